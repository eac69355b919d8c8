/*
 * Keeps the old volume's sectors that the new volume's metadata area will cover, and writes them
 * back if a resize stops part-way. fat_resize_undo_keep must run before the resize's first write.
 * It records the old region and volume, the kept range and a copy of those sectors.
 * fat_resize_undo_put_back compares each kept sector with the disk, 64 at a time, and rewrites
 * runs that differ, sorting sectors that refuse the write into damaged or left.
 * fat_resize_undo_free drops the bytes and zeroes the count, so a later put-back returns 1 without
 * writing.
 */
#include "fat/tools/FatResizeUndo.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/EngineLog.h"
#include "fat/tools/FatResize.h"
#include "fat/volume/FatClusterUsage.h"
#include "fat/volume/FatMemory.h"
#include "fat/volume/FatRegion.h"
#include "fat/volume/FatVolume.h"
#include "fat/volume/FatVolumeInfo.h"

namespace {

// Sectors compared and written back at a time.
constexpr int64_t kUndoChunkSectors = 64;

bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// Whether the old volume kept nothing at `sector` (from its start): a free
// cluster, or the tail its last cluster leaves. Its metadata and every
// cluster its walk counted (files, directories, bad ones) hold something.
bool HeldNothing(const FatVolume* volume, int64_t sector) {
    // Without the cluster walk a sector cannot be shown empty, so it counts as damage rather than
    // as left.
    if (!volume || !volume->pInfo || !volume->pInfo->pClusterFlags) return false;
    const FatVolumeInfo& info = *volume->pInfo;
    // Sectors before the cluster area are the old metadata and always hold something.
    if (sector < info.qwClusterOffset || info.qwClusterSectors <= 0) return false;
    // Clusters are numbered from 2: with the cluster area at 100 and 8 sectors a cluster, sector
    // 117 gives 17 / 8 = 2, which is cluster 4.
    const uint64_t cluster = uint64_t((sector - info.qwClusterOffset) / info.qwClusterSectors) + 2;
    // Cluster qwClusterCount + 2 and beyond is the tail past the last cluster.
    if (cluster >= uint64_t(info.qwClusterCount) + 2) return true;
    return fat_cluster_usage(volume, cluster) == kFatUnused;
}

} // namespace

// Returns 1 when the record is ready, which includes having nothing to keep (qwCount 0), and 0
// when something is missing or cannot be held or read.
int fat_resize_undo_keep(FatResizeUndo* undo, const FatResizeJob* job) {
    if (!undo) return 0;
    // Zeroing first means every early return leaves qwCount at 0 and pBytes null.
    std::memset(undo, 0, sizeof *undo);
    undo->qwFirstDamaged = -1;
    if (!job || !job->pOld || !job->pNew || !job->pOld->pRegion || !job->pNew->pRegion || !job->pNew->pInfo)
        return 0;
    const FatRegion& o = *job->pOld->pRegion;
    const FatRegion& n = *job->pNew->pRegion;
    undo->pRegion = &o;
    undo->pVolume = job->pOld;
    // Two records of one disk are one disk here: only another disk keeps nothing.
    if (!o.pDevice || !n.pDevice) return 0;
    // A different disk, or one with another sector size, cannot be overlapped by the new metadata,
    // so nothing is kept.
    if (o.pDevice != n.pDevice &&
        (o.pDevice->hDisk != n.pDevice->hDisk || o.pDevice->nBytesPerSector != n.pDevice->nBytesPerSector))
        return 1;
    undo->nSectorBytes = o.pDevice->nBytesPerSector;
    // The overlap is the old region against the new metadata, which runs from the new start up to
    // its cluster area: old 2048..10000, new start 4096, cluster offset 600 gives 4096 up to 4696,
    // which is 600 sectors.
    const int64_t first = std::max(o.qwStart, n.qwStart);
    const int64_t end = std::min(o.qwEnd + 1, n.qwStart + job->pNew->pInfo->qwClusterOffset);
    if (end <= first) return 1;
    const uint64_t count = static_cast<uint64_t>(end - first);
    // Refuses a zero sector size and a byte count that would overflow size_t.
    if (undo->nSectorBytes == 0 || count > SIZE_MAX / undo->nSectorBytes) {
        EngineLog("Can not get more memory.");
        return 0;
    }
    undo->pBytes = static_cast<uint8_t*>(fat_alloc(static_cast<size_t>(count) * undo->nSectorBytes));
    if (!undo->pBytes) return 0;
    // Stored relative to the old region's start, as fat_region_read and put-back use it: 4096 -
    // 2048 = 2048.
    undo->qwFirst = first - o.qwStart;
    undo->qwCount = static_cast<int64_t>(count);
    if (!fat_region_read(&o, undo->pBytes, undo->qwFirst, undo->qwCount)) {
        EngineLog("The sectors the new file system's metadata takes can not be read; nothing was changed.");
        fat_resize_undo_free(undo);
        return 0;
    }
    return 1;
}

// Returns 1 only when no kept sector is left damaged. Sectors counted as left do not make it fail.
int fat_resize_undo_put_back(FatResizeUndo* undo) {
    if (!undo) return 0;
    // The counters are reset so that each call reports only its own pass.
    undo->qwRestored = undo->qwDamaged = undo->qwLeft = 0;
    undo->qwFirstDamaged = -1;
    if (undo->qwCount == 0) return 1;
    if (!undo->pBytes || !undo->pRegion) return 0;
    const size_t sb = undo->nSectorBytes;
    std::vector<uint8_t> now(static_cast<size_t>(kUndoChunkSectors) * sb);
    std::vector<uint8_t> one(sb);
    const FatRegion* region = undo->pRegion;
    for (int64_t at = 0; at < undo->qwCount; at += kUndoChunkSectors) {
        const int64_t count = std::min(kUndoChunkSectors, undo->qwCount - at);
        const uint8_t* kept = undo->pBytes + static_cast<size_t>(at) * sb;
        // An unreadable chunk is written back whole.
        const bool readable = fat_region_read(region, now.data(), undo->qwFirst + at, count) != 0;
        // A failed chunk read makes every sector in it count as changed.
        auto unchanged = [&](int64_t s) {
            return readable && SameBytes(now.data() + static_cast<size_t>(s) * sb, kept + static_cast<size_t>(s) * sb, sb);
        };
        // Groups changed sectors into runs: if sectors 3..5 differ, a single 3-sector write starts
        // at 3.
        for (int64_t s = 0; s < count;) {
            if (unchanged(s)) {
                ++s;
                continue;
            }
            int64_t e = s + 1;
            while (e < count && !unchanged(e)) ++e;
            if (fat_region_write(region, kept + static_cast<size_t>(s) * sb, undo->qwFirst + at + s, e - s)) {
                undo->qwRestored += e - s;
            } else {
                // After a refused run write, each sector is retried alone so that one bad sector
                // does not mark its neighbours as damaged.
                for (int64_t k = s; k < e; ++k) {
                    const int64_t sector = undo->qwFirst + at + k;
                    const uint8_t* want = kept + static_cast<size_t>(k) * sb;
                    if (fat_region_write(region, want, sector, 1)) {
                        ++undo->qwRestored;
                        continue;
                    }
                    // The refused write may never have reached the sector.
                    if (fat_region_read(region, one.data(), sector, 1) && SameBytes(one.data(), want, sb)) continue;
                    if (HeldNothing(undo->pVolume, sector)) {
                        ++undo->qwLeft;
                        continue;
                    }
                    // Only the first damaged sector is stored, as an absolute disk sector: the
                    // region start plus the region-relative sector.
                    if (undo->qwDamaged++ == 0) undo->qwFirstDamaged = region->qwStart + sector;
                }
            }
            s = e;
        }
    }
    return undo->qwDamaged == 0 ? 1 : 0;
}

// Only the kept bytes are released. The counters from the last put-back stay readable.
void fat_resize_undo_free(FatResizeUndo* undo) {
    if (!undo) return;
    fat_free(undo->pBytes);
    undo->pBytes = nullptr;
    undo->qwCount = 0;
}
