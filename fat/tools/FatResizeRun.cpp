// The resize from start to end, and what follows the data move: the new FAT,
// the root directory of a converted volume, the directories' first clusters,
// the FAT copies, the reserved sectors and the boot sectors.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/EngineLog.h"
#include "fat/tools/FatResize.h"
#include "fat/tools/FatResizeUndo.h"
#include "fat/volume/FatBootRecord.h"
#include "fat/volume/FatClusterIo.h"
#include "fat/volume/FatClusterUsage.h"
#include "fat/volume/FatDirCursor.h"
#include "fat/volume/FatDirEntry.h"
#include "fat/volume/FatDirWalk.h"
#include "fat/volume/FatEngineException.h"
#include "fat/volume/FatMemory.h"
#include "fat/volume/FatTableImage.h"

namespace {

constexpr int kEntryBytes = 32;

bool Converting16To32(const FatResizeJob* job) {
    return job->pOld->pInfo->nFatType == kFatType16 && job->pNew->pInfo->nFatType == kFatType32;
}
bool Converting32To16(const FatResizeJob* job) {
    return job->pOld->pInfo->nFatType == kFatType32 && job->pNew->pInfo->nFatType == kFatType16;
}

// An entry of the new volume that names a chain of the old one gets the new
// cluster of its first cluster: 0 (logged) when that data did not move, else 1.
int GiveNewFirstCluster(FatResizeJob* job, const char* path, uint8_t* entry, bool* changed) {
    *changed = false;
    if (fat_entry_is_deleted(entry) || !fat_entry_has_chain(job->pOld, entry)) return 1;
    const uint64_t oldFirst = fat_entry_first_cluster(job->pOld, entry);
    uint64_t cluster = fat_resize_new_cluster(job, oldFirst);
    // ".." naming the old FAT32 root names the root: 0 on the new volume.
    if (fat_entry_is_dot(entry) && entry[1] == '.' && job->pOld->pInfo->nFatType == kFatType32 &&
        oldFirst == uint64_t(job->pOld->pInfo->qwRootCluster))
        cluster = 0;
    else if (cluster == 0) {
        char name[16];
        fat_entry_name_text(entry, name, sizeof name);
        EngineLog("The data of %s%s was not moved.", path, name);
        return 0;
    }
    if (job->pNew->pInfo->nFatType == kFatType16) entry[20] = entry[21] = 0;
    if (cluster == 0) {
        entry[20] = entry[21] = entry[26] = entry[27] = 0;
    } else if (!fat_entry_set_first_cluster(job->pNew, entry, cluster)) {
        return 0;
    }
    *changed = true;
    return 1;
}

// The walk's visitor. A FAT16 root area was given its new first clusters
// before it was written (it is written once), so its entries are left alone.
int RewriteEntry(void* user, FatDirCursor* dir, uint8_t* entry) {
    if (dir->bFixedRoot) return 1;
    bool changed = false;
    if (!GiveNewFirstCluster(static_cast<FatResizeJob*>(user), dir->pszPath, entry, &changed)) return 0;
    if (changed) fat_dir_mark_dirty(dir);
    return 1;
}

// The live entries of the old root directory, read before anything is written over it.
bool ReadOldRoot(FatResizeJob* job, uint32_t bytesPerSector, std::vector<uint8_t>* entries) {
    const FatVolumeInfo& o = *job->pOld->pInfo;
    const uint64_t root = o.nFatType == kFatType32 ? uint64_t(o.qwRootCluster) : 0;
    FatDirCursor* cursor = fat_dir_open(job->pOld, root, "\\", bytesPerSector);
    if (!cursor) return false;
    for (uint8_t* e; (e = fat_dir_next(cursor)) != nullptr && !fat_entry_is_end(e);)
        if (fat_entry_is_active(e) && !fat_entry_is_deleted(e)) entries->insert(entries->end(), e, e + kEntryBytes);
    const bool ok = !cursor->bFailed;
    fat_dir_discard(cursor);
    return ok;
}

// Puts the old root's entries into the new (empty) root directory.
bool CopyRoot(FatResizeJob* job, uint32_t bytesPerSector, const std::vector<uint8_t>& entries) {
    const FatVolumeInfo& n = *job->pNew->pInfo;
    const uint64_t root = n.nFatType == kFatType32 ? uint64_t(n.qwRootCluster) : 0;
    FatDirCursor* cursor = fat_dir_open(job->pNew, root, "\\", bytesPerSector);
    if (!cursor) return false;
    for (size_t at = 0; at < entries.size(); at += kEntryBytes) {
        uint8_t* e = fat_dir_next(cursor);
        if (!e) {
            if (cursor->bFailed) {
                fat_dir_discard(cursor);
                return false;
            }
            const int answer = fat_throw(kFatExError, kFatExIgnoreCancel, "%s",
                                         "There's not enough room in the root directory, for all of the files.  "
                                         "Either cancel, or ignore to lose the files.");
            if (answer != kFatExIgnore) {
                fat_dir_discard(cursor);
                return false;
            }
            break;
        }
        std::memcpy(e, entries.data() + at, kEntryBytes);
        fat_dir_mark_dirty(cursor);
    }
    if (fat_dir_close(cursor)) return true;
    fat_dir_discard(cursor);
    return false;
}

// The new FAT16 root area whole in memory: the old FAT16 root's sectors, or
// the old FAT32 root's live entries, each entry already naming its new first
// cluster. The area may lie over the old FATs or root; written in one piece
// and never again, a sector of it that refuses the write still holds what
// the old volume had there, and the put-back can restore all the others.
bool ComposeFat16Root(FatResizeJob* job, uint32_t bytesPerSector, std::vector<uint8_t>* area) {
    const FatVolumeInfo& o = *job->pOld->pInfo;
    const FatVolumeInfo& n = *job->pNew->pInfo;
    if (n.qwRootDirSectors <= 0 || n.qwRootDirSectors > 0x10000 || n.nRootEntries <= 0) return false;
    area->assign(static_cast<size_t>(n.qwRootDirSectors) * bytesPerSector, 0);
    const size_t room = std::min(area->size(), static_cast<size_t>(n.nRootEntries) * kEntryBytes);
    if (o.nFatType == kFatType16) {
        if (o.qwRootDirSectors != n.qwRootDirSectors ||
            !fat_region_read(job->pOld->pRegion, area->data(), o.qwRootDirOffset, o.qwRootDirSectors))
            return false;
    } else {
        std::vector<uint8_t> entries;
        if (!ReadOldRoot(job, bytesPerSector, &entries)) return false;
        if (entries.size() > room) {
            if (fat_throw(kFatExError, kFatExIgnoreCancel, "%s",
                          "There's not enough room in the root directory, for all of the files.  "
                          "Either cancel, or ignore to lose the files.") != kFatExIgnore)
                return false;
            entries.resize(room);
        }
        if (!entries.empty()) std::memcpy(area->data(), entries.data(), entries.size());
    }
    for (size_t at = 0; at + kEntryBytes <= room; at += kEntryBytes) {
        uint8_t* e = area->data() + at;
        if (fat_entry_is_end(e)) break;
        bool changed = false;
        if (!GiveNewFirstCluster(job, "\\", e, &changed)) return false;
    }
    return true;
}

// Sectors 1 to the first FAT of the new volume, composed whole and written
// once: on FAT32 the old reserved sectors where the old volume was FAT32 too
// (as far as the smaller reserved area reaches), the FSInfo and the backup
// boot sector over them; zeros elsewhere. Nothing else of the old volume may
// stay there: its FAT, FSInfo or backup boot sector may lie there, and its
// boot sector too when the volume moved back by a few sectors, where a search
// for lost volumes would still find it.
bool WriteReservedSectors(FatResizeJob* job) {
    const FatVolumeInfo& o = *job->pOld->pInfo;
    const FatVolumeInfo& n = *job->pNew->pInfo;
    const FatRegion* region = job->pNew->pRegion;
    const uint32_t bps = region->pDevice->nBytesPerSector;
    const int64_t sectors = n.qwFatOffset - 1;
    if (sectors == 0) return true;
    const bool fat32 = n.nFatType == kFatType32;
    const int64_t copied = fat32 && o.nFatType == kFatType32 ? std::min(o.qwFatOffset, n.qwFatOffset) - 1 : 0;
    if (sectors < 0 || sectors > 0xFFFF || copied < 0 || bps < kFatBootImageBytes) return false;
    if (fat32 && (n.qwFsInfoSector < 1 || n.qwFsInfoSector > sectors || n.qwBackupBootSector < 1 ||
                  n.qwBackupBootSector > sectors))
        return false;
    std::vector<uint8_t> image(static_cast<size_t>(sectors) * bps, 0);
    if (copied > 0 && !fat_region_read(job->pOld->pRegion, image.data(), 1, copied)) return false;
    if (fat32) {
        std::memcpy(image.data() + static_cast<size_t>(n.qwFsInfoSector - 1) * bps, n.abFsInfo, kFatBootImageBytes);
        std::memcpy(image.data() + static_cast<size_t>(n.qwBackupBootSector - 1) * bps, n.abBoot, kFatBootImageBytes);
    }
    return fat_region_write(region, image.data(), 1, sectors) != 0;
}

// The new boot sector alone (a larger device sector keeps its bytes past the image).
bool WriteResizedBootSector(const FatVolume* volume) {
    const uint32_t bps = volume->pRegion->pDevice->nBytesPerSector;
    if (bps < kFatBootImageBytes) return false;
    std::vector<uint8_t> sector(bps);
    if (bps > kFatBootImageBytes && !fat_region_read(volume->pRegion, sector.data(), 0, 1)) return false;
    std::memcpy(sector.data(), volume->pInfo->abBoot, kFatBootImageBytes);
    return fat_region_write(volume->pRegion, sector.data(), 0, 1) != 0;
}

// The metadata of the new volume outside its root: the reserved sectors (on
// FAT32 with FSInfo and backup boot sector), then the FAT copies, and last
// the boot sector, which makes the new layout the one that counts. A failure
// before it leaves the old boot sector in charge.
bool WriteNewMetadata(FatResizeJob* job, uint32_t bytesPerSector) {
    FatVolume* nv = job->pNew;
    FatVolumeInfo& n = *nv->pInfo;
    if (!fat_boot_compose(&n, nv)) return false;
    if (n.nFatType == kFatType32 && !fat_fsinfo_compose(n.abFsInfo, nv)) return false;
    return WriteReservedSectors(job) && fat_table_store_all(n.pFat, nv, bytesPerSector) &&
           WriteResizedBootSector(nv);
}

} // namespace

int fat_resize_new_root_chain(FatResizeJob* job) {
    if (!job) return 0;
    FatVolumeInfo& n = *job->pNew->pInfo;
    const int64_t sectors = std::max<int64_t>(16, job->pOld->pInfo->qwRootDirSectors);
    const int64_t clusters = (sectors + n.qwClusterSectors - 1) / n.qwClusterSectors;
    // The chain is as long as the root needs, not cut at a fixed count.
    fat_free(job->pRootChain);
    job->pRootChain = static_cast<int64_t*>(fat_alloc(static_cast<size_t>(clusters + 1) * sizeof(int64_t)));
    if (!job->pRootChain) return 0;
    for (int64_t i = 0; i < clusters; ++i) {
        const uint64_t cluster = fat_cluster_alloc_readable(n.pFat, job->pNew);
        if (cluster == 0 || !fat_table_mark_end(n.pFat, cluster)) {
            EngineLog("No free cluster is left for the root directory.");
            return 0;
        }
        job->pRootChain[i] = static_cast<int64_t>(cluster);
        if (!fat_cluster_write_zero(job->pNew, cluster)) return 0;
    }
    job->pRootChain[clusters] = 0;
    n.qwRootCluster = job->pRootChain[0];
    return 1;
}

int fat_resize_build_fat(FatResizeJob* job) {
    if (!job) return 0;
    const FatVolumeInfo& o = *job->pOld->pInfo;
    FatVolumeInfo& n = *job->pNew->pInfo;
    fat_table_reset(n.pFat);
    if (!fat_table_set_cluster_count(n.pFat, uint64_t(n.qwClusterCount))) return 0;
    for (int64_t f = 0; f < o.nFragmentCount; ++f) {
        const int usage = fat_fragment_usage(job->pOld, f);
        if (usage == kFatUnused) continue;
        if (usage == kFatBadCluster) {
            const int64_t place = fat_resize_shifted(job, f);
            if (place >= 0 && !fat_table_mark_bad(n.pFat, uint64_t(place / n.nClusterFragments) + 2)) return 0;
            continue;
        }
        if (job->pFragmentMap[f] < 0) {
            EngineLog("Fragment %lld was not moved.", static_cast<long long>(f));
            return 0;
        }
        const uint64_t v = uint64_t(job->pFragmentMap[f] / n.nClusterFragments) + 2;
        const int64_t next = fat_resize_next_fragment(job, f);
        if (next < 0) {
            if (!fat_table_mark_end(n.pFat, v)) return 0;
            continue;
        }
        if (job->pFragmentMap[next] < 0) {
            EngineLog("Fragment %lld was not moved.", static_cast<long long>(next));
            return 0;
        }
        const uint64_t w = uint64_t(job->pFragmentMap[next] / n.nClusterFragments) + 2;
        if (w == v) {
            EngineLog("Two pieces of one chain landed in cluster %llu.", static_cast<unsigned long long>(v));
            return 0;
        }
        if (!fat_table_set(n.pFat, v, static_cast<uint32_t>(w))) return 0;
    }
    if (o.nFatType == kFatType32 && n.nFatType == kFatType32) {
        n.qwRootCluster = static_cast<int64_t>(fat_resize_new_cluster(job, uint64_t(o.qwRootCluster)));
        if (n.qwRootCluster == 0) return 0;
    }
    if (Converting16To32(job)) {
        if (!job->pRootChain) return 0;
        for (int64_t i = 0; job->pRootChain[i] != 0; ++i) {
            const int64_t next = job->pRootChain[i + 1];
            if (!(next ? fat_table_set(n.pFat, uint64_t(job->pRootChain[i]), static_cast<uint32_t>(next))
                       : fat_table_mark_end(n.pFat, uint64_t(job->pRootChain[i]))))
                return 0;
        }
    }
    return 1;
}

int fat_resize_free_old_root(FatResizeJob* job) {
    if (!job) return 0;
    const FatVolumeInfo& o = *job->pOld->pInfo;
    FatVolumeInfo& n = *job->pNew->pInfo;
    uint64_t cluster = uint64_t(o.qwRootCluster);
    // The chain was walked when the volume opened; the count still bounds it.
    for (int64_t steps = 0; cluster >= 2 && cluster < uint64_t(o.qwClusterCount) + 2 && steps <= o.qwClusterCount;
         ++steps) {
        for (int64_t k = 0; k < o.nClusterFragments; ++k) {
            const int64_t f = int64_t(cluster - 2) * o.nClusterFragments + k;
            if (fat_fragment_usage(job->pOld, f) == kFatUnused || job->pFragmentMap[f] < 0) continue;
            if (!fat_table_mark_free(n.pFat, uint64_t(job->pFragmentMap[f] / n.nClusterFragments) + 2)) return 0;
        }
        const uint32_t next = fat_table_get(o.pFat, cluster);
        if (!fat_value_is_used(o.pFat, next) || fat_value_is_end(o.pFat, next)) break;
        cluster = next;
    }
    return 1;
}

int fat_resize_rewrite_dirs(FatResizeJob* job, uint32_t bytesPerSector) {
    if (!job) return 0;
    const FatVolumeInfo& o = *job->pOld->pInfo;
    const FatVolumeInfo& n = *job->pNew->pInfo;
    if (n.nFatType == kFatType16) {
        std::vector<uint8_t> area;
        if (!ComposeFat16Root(job, bytesPerSector, &area)) return 0;
        if (!fat_region_write(job->pNew->pRegion, area.data(), n.qwRootDirOffset, n.qwRootDirSectors)) {
            // The root names every file: a root area not written whole ends the resize.
            fat_throw(kFatExError, kFatExCancel, "%s", "Error writing to the root directory.");
            return 0;
        }
    } else if (o.nFatType != n.nFatType) {
        std::vector<uint8_t> entries;
        if (!ReadOldRoot(job, bytesPerSector, &entries)) return 0;
        if (!CopyRoot(job, bytesPerSector, entries)) return 0;
    }
    // Every directory of the new tree gets its entries' new clusters.
    return fat_dir_walk(job->pNew, bytesPerSector, RewriteEntry, job);
}

void fat_resize_job_abort(FatResizeJob* job) {
    if (!job) return;
    fat_volume_destroy(job->pNew);
    fat_free(job->pWindowMap);
    fat_free(job->pFragmentMap);
    fat_free(job->pRootChain);
    fat_free(job);
}

void fat_resize_job_finish(FatResizeJob* job) {
    if (!job) return;
    FatVolume* old = job->pOld;
    FatVolume* created = job->pNew;
    fat_volume_free_buffers(old);
    fat_table_free(old->pInfo->pFat);
    fat_free(old->pInfo);
    fat_free(old->pRegion);
    old->pInfo = created->pInfo;
    old->pRegion = created->pRegion;
    old->pType = fat_type_tag(created->pInfo->nFatType);
    created->pInfo = nullptr;
    created->pRegion = nullptr;
    fat_free(created);
    fat_free(job->pWindowMap);
    fat_free(job->pFragmentMap);
    fat_free(job->pRootChain);
    fat_free(job);
}

int fat_resize_run(FatVolume* volume, const FatRegion* newRegion, uint32_t bytesPerSector, uint64_t* movedA,
                   uint64_t* movedB, FatProgressClock* clock) {
    FatResizeJob* job = fat_resize_prepare(volume, newRegion);
    if (!job) return 0;
    // What the new metadata will lie over is read before the first write, so
    // that a resize stopping at any write can give the old volume back.
    FatResizeUndo undo;
    if (!fat_resize_undo_keep(&undo, job)) {
        fat_resize_job_abort(job);
        return 0;
    }
    // Data and directories first (only to clusters the old volume does not
    // use), then the metadata, the boot sector last; every step's result counts.
    const bool ok = fat_resize_move_data(job, bytesPerSector, movedA, movedB, clock) &&
                    (!Converting16To32(job) || fat_resize_new_root_chain(job)) && fat_resize_build_fat(job) &&
                    (!Converting32To16(job) || fat_resize_free_old_root(job)) &&
                    fat_resize_rewrite_dirs(job, bytesPerSector) && WriteNewMetadata(job, bytesPerSector);
    if (!ok) {
        EngineLog("The resize stopped before it was complete.");
        if (!fat_resize_undo_put_back(&undo)) {
            EngineLog("The file system is damaged: %lld of the old file system's sectors, the first at sector %lld "
                      "of the disk, could not be put back; the files' data still lies where the old file system "
                      "has it.",
                      static_cast<long long>(undo.qwDamaged), static_cast<long long>(undo.qwFirstDamaged));
        } else if (undo.qwLeft > 0) {
            // Sectors of clusters the old volume does not use took the new
            // metadata and refuse to give it up: nothing of the old volume
            // lay there.
            EngineLog("The old file system is whole: %lld of the sectors written over it were put back; %lld others, "
                      "in clusters it does not use, could not be and hold other bytes now.",
                      static_cast<long long>(undo.qwRestored), static_cast<long long>(undo.qwLeft));
        } else if (undo.qwRestored > 0) {
            EngineLog("The old file system is whole: the %lld sectors written over it were put back.",
                      static_cast<long long>(undo.qwRestored));
        } else {
            EngineLog("The old file system is whole: nothing was written over it.");
        }
        fat_resize_undo_free(&undo);
        fat_resize_job_abort(job);
        return 0;
    }
    fat_resize_undo_free(&undo);
    fat_resize_job_finish(job);
    return 1;
}
