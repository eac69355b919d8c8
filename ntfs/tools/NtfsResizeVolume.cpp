#include "ntfs/tools/NtfsResizeVolume.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "common/EngineLog.h"
#include "common/ProgressTicks.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/tools/NtfsDiskRoom.h"
#include "ntfs/tools/NtfsRecordJudgement.h"
#include "ntfs/tools/NtfsResizeRelocate.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsLogFile.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsLogFileReset.h"
#include "platform/ByteView.h"

namespace {

const char kNoMemory[] = "Can not get more memory.";
const char kBadPartitionSize[] = "The partition size is incorrect.Please click MENU 'Partition - Check file system' "
                                 "to fix the problem and try again.";
const char kCheckFailed[] = "Check cluster allocation error. please click MENU 'Partition - Check file system' to "
                            "fix the problem and try again.";

using namespace ntfshelp;

// One resize or estimate: the request in its units, the device, the volume
// and the context, released together whatever way the call ends.
struct ResizeRun {
    plm::Device* disk = nullptr;
    uint64_t partitionOffset = 0;
    uint64_t deviceBytes = 0;     // D
    uint64_t currentSectors = 0;  // O
    uint64_t newSectors = 0;      // N
    uint64_t newBytes = 0;        // Nb: the partition the volume is made to fit
    uint32_t sectorsPerCluster = 0;
    uint32_t bytesPerSector = 0;
    int shrink = 0;

    std::unique_ptr<NtfsDevice> device;
    ntfs_resize r{};

    ~ResizeRun() {
        if (r.vol) ntfs_umount(r.vol, partitionOffset);
        std::free(r.mrec);
        std::free(r.lcnBitmap.bm);
    }
};

// The checks and measurements both entries share. 0: go on; 1: nothing to
// do (logged); -1: failed (logged).
int SetUp(ResizeRun& run, bool changing) {
    resize_reset_free_search();
    const uint64_t spc = run.sectorsPerCluster, bps = run.bytesPerSector;
    if (run.deviceBytes == 0 || spc == 0 || bps == 0) {
        EngineLog(kBadPartitionSize);
        return -1;
    }
    // The boot sector is the volume's own word on its size: clusters past the
    // partition are not the volume's to keep or move, whatever the caller says.
    if (!ntfs_boot_sector_fits(*run.disk, run.partitionOffset, run.deviceBytes)) return -1;
    run.device = std::make_unique<NtfsDevice>(*run.disk, run.partitionOffset, run.deviceBytes);
    NtfsMountFailure failed;
    ntfs_volume* vol = ntfs_mount(run.device.get(), run.partitionOffset, &failed);
    if (!vol) {
        EngineLog("Open NTFS volume failed.");
        ntfs_log_unmountable_record(failed);
        return -1;
    }
    run.r.vol = vol;
    // Sector counts whose byte size would wrap are refused before they are multiplied.
    if (run.currentSectors > UINT64_MAX / bps || run.newSectors > UINT64_MAX / bps) {
        EngineLog(kBadPartitionSize);
        return -1;
    }
    const uint64_t oldBytes = run.currentSectors * bps;
    // Sizes in clusters of another cluster size than the volume's would cut it anywhere.
    if (oldBytes > run.deviceBytes || spc * bps != vol->clusterSize) {
        EngineLog(kBadPartitionSize);
        return -1;
    }
    uint64_t newBytes = run.newSectors * bps;
    const int64_t oldClusters = int64_t(run.currentSectors / spc);
    int64_t newClusters = int64_t(run.newSectors / spc);
    if (newBytes == 0) newBytes = run.deviceBytes;
    run.newBytes = newBytes;
    if (newClusters) --newClusters;
    if (newBytes > run.deviceBytes) {
        char text[256] = "";
        ntfs_size_to_text(double(newBytes), text);
        EngineLog("The new size of the partition is too big.Please specify another one.The new size is :%s", text);
        return -1;
    }
    if (newClusters == oldClusters || (newBytes == run.deviceBytes && newClusters == oldClusters - 1)) {
        EngineLog("Nothing to do: NTFS volume size is already OK.");
        return 1;
    }
    // A journal that still holds changes would be replayed over the moved
    // data, and a dirty volume may hold damage the checks below cannot see.
    if (changing && ((vol->volumeFlags & kNtfsVolumeDirty) || ntfs_volume_check_logfile(vol, run.partitionOffset))) {
        EngineLog("%s", ntfshelp::kUncleanVolume);
        // A journal whose record does not load is named, as other records are.
        if (!(vol->volumeFlags & kNtfsVolumeDirty))
            ntfs_name_failed_record(vol, kNtfsLogFileRecord, nullptr, run.partitionOffset);
        return -1;
    }
    ntfs_resize& r = run.r;
    r.newVolumeSize = newClusters;
    r.shrink = run.shrink || newClusters < oldClusters;
    if (resize_count_bad_clusters(&r, vol, run.partitionOffset) < 0) {
        EngineLog(kCheckFailed);
        return -1;
    }
    ntfs_usage_check check{};
    const int checked = resize_check_cluster_allocation(vol, &check, run.partitionOffset);
    r.inuse = check.inuse;
    r.lcnBitmap = check.lcnBitmap;
    if (checked) {
        EngineLog(kCheckFailed);
        return -1;
    }
    if (resize_collect_constraints_mft(&r, run.partitionOffset) ||
        resize_collect_constraints_all(&r, run.partitionOffset)) {
        EngineLog("set resize constraints error.");
        return -1;
    }
    return 0;
}

// The run of one call, *status 0; or none (logged, *status 2) without memory or a disk.
std::unique_ptr<ResizeRun> StartRun(plm::Device* disk, uint64_t partitionOffset, uint64_t deviceSectors,
                                    uint64_t currentSectors, uint64_t newSectors, uint32_t sectorsPerCluster,
                                    uint32_t bytesPerSector, int shrink, int* status) {
    SetStatus(status, 0);
    std::unique_ptr<ResizeRun> run(disk ? new (std::nothrow) ResizeRun() : nullptr);
    if (!run) {
        EngineLog(kNoMemory);
        SetStatus(status, 2);
    } else {
        run->disk = disk;
        run->partitionOffset = partitionOffset;
        // A size past 64 bits cannot be a disk's: it fails as a size of 0.
        run->deviceBytes = deviceSectors > UINT64_MAX / (bytesPerSector ? bytesPerSector : 1)
                               ? 0
                               : deviceSectors * bytesPerSector;
        run->currentSectors = currentSectors;
        run->newSectors = newSectors;
        run->sectorsPerCluster = sectorsPerCluster;
        run->bytesPerSector = bytesPerSector;
        run->shrink = shrink;
    }
    return run;
}

// The clusters to move plus a fifth of them as a margin; 100 when none move.
uint64_t Estimate(uint64_t relocations, uint64_t* margin) {
    const uint64_t fifth = relocations / 5;
    if (margin) *margin = relocations ? fifth : 0;
    return relocations ? relocations + fifth : 100;
}

} // namespace

int resize_collect_constraints_all(ntfs_resize* r, uint64_t partitionOffset) {
    if (!r || !r->vol || !r->vol->mftData) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    // A damaged $MFT size must not stretch the walk past what the clusters hold.
    const int64_t records =
        std::min(r->vol->mftData->initializedSize / int64_t(r->vol->mftRecordSize), NtfsVolumeRecordLimit(r->vol));
    const uint32_t size = r->vol->mftRecordSize;
    std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[size]);
    if (!record) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return -1;
    }
    for (int64_t mref = 0; mref < records; ++mref) {
        // A record in use by its own header that does not load would keep
        // its runs out of the constraints: a shrink would cut them off.
        const NtfsRecordUse use = ntfs_judge_record_header(r->vol, uint64_t(mref), record.get(), partitionOffset);
        if (use == NtfsRecordUse::Damaged) return -1;
        // An extension record's runs are reached through its base's list.
        if (use == NtfsRecordUse::Free || NtfsRecordHeaderOf(record.get()).BaseReference() != 0) continue;
        r->mref = uint64_t(mref);
        ntfs_attr_search_ctx* probe = ntfs_attr_get_search_ctx(nullptr, record.get());
        if (!probe) return -1;
        const bool list = ntfs_attr_find(kNtfsAttributeList, nullptr, 0, false, nullptr, 0, probe) == 0;
        const bool walkable = list || g_ntfs_errno == kNtfsErrNotFound;
        ntfs_attr_put_search_ctx(probe);
        if (!walkable) {
            ntfs_log_damaged_record(uint64_t(mref), "is in use but its attributes cannot be walked");
            return -1;
        }
        // Only a list spread over extension records needs the inode; the
        // attributes of any other record are taken from the record itself.
        if (!list) {
            if (resize_collect_inode_constraints(r, partitionOffset, record.get())) return -1;
            continue;
        }
        ntfs_inode* ni = ntfs_inode_open(r->vol, uint64_t(mref), partitionOffset);
        if (!ni) {
            ntfs_log_damaged_record(uint64_t(mref), "is in use but its attribute list cannot be walked");
            return -1;
        }
        r->ni = ni;
        const int result = resize_collect_inode_constraints(r, partitionOffset);
        r->ni = nullptr;
        if (ntfs_inode_close(ni, partitionOffset) || result) return -1;
    }
    return 0;
}

int resize_check_shrink_constraints(ntfs_resize* r) {
    if (!r->shrink) return 0;
    if (r->inuse == r->vol->clusterCount) {
        EngineLog("Volume is full.  To shrink it, delete unused files.");
        return -1;
    }
    if (r->newVolumeSize < r->inuse) {
        EngineLog("New size can't be less than the space already occupied by data. \nYou need to delete unused "
                  "files.");
        return -1;
    }
    if (r->newVolumeSize <= r->lastUnsupp) {
        EngineLog("The fragmentation type you have isn't supported yet.  \nThe requested size is less than the "
                  "smallest shrunken volume size supported.");
        return -1;
    }
    return 0;
}

int resize_prepare_volume_fixup(ntfs_resize*, ntfs_volume* volume, uint64_t partitionOffset) {
    if (!volume) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    if (ntfs_volume_write_flags(volume, volume->volumeFlags | kNtfsVolumeDirty, partitionOffset)) return -1;
    return ntfs_logfile_reset(volume, partitionOffset) ? -1 : 0;
}

int ntfs_size_to_text(double bytes, char* text) {
    const double k = 1024.0;
    if (!text) return 1;
    if (bytes < k) {
        std::snprintf(text, 256, "%.2f bite", bytes);
    } else if (bytes < k * k) {
        std::snprintf(text, 256, "%.2f KB", bytes / k);
    } else if (bytes < k * k * k) {
        std::snprintf(text, 256, "%.2f MB", bytes / (k * k));
    } else if (bytes <= k * k * k * k) {
        std::snprintf(text, 256, "%.2f GB", bytes / (k * k * k));
    } else if (bytes < k * k * k * k * k) {
        std::snprintf(text, 256, "%.2f TB", bytes / (k * k * k * k));
    } else if (bytes < k * k * k * k * k * k) {
        std::snprintf(text, 256, "%.2f EB", bytes / (k * k * k * k * k));
    }
    return 1;
}

int ntfs_size_byte_magnitude(uint32_t value) { return 256 - int(value & 0xFF); }

int ntfs_resize_estimate(plm::Device* disk, uint64_t partitionOffset, uint64_t deviceSectors,
                         uint64_t currentSectors, uint64_t newSectors, uint32_t sectorsPerCluster,
                         uint32_t bytesPerSector, int shrink, uint32_t, uint32_t, uint64_t* estimate,
                         uint64_t* accumulator, int* status) {
    std::unique_ptr<ResizeRun> run = StartRun(disk, partitionOffset, deviceSectors, currentSectors, newSectors,
                                              sectorsPerCluster, bytesPerSector, shrink, status);
    if (!run) return 0;
    const int setUp = SetUp(*run, false);
    if (setUp < 0) {
        SetStatus(status, 2);
        return -1;
    }
    if (setUp == 0) {
        const uint64_t value = Estimate(run->r.relocations, nullptr);
        if (estimate) *estimate = value;
        if (accumulator) *accumulator += value;
    }
    SetStatus(status, 1);
    return 0;
}

int ntfs_resize_volume(plm::Device* disk, uint64_t partitionOffset, uint64_t deviceSectors, uint64_t currentSectors,
                       uint64_t newSectors, uint32_t sectorsPerCluster, uint32_t bytesPerSector, int shrink,
                       uint32_t* minimumSize, int64_t* sizeOut, uint64_t* estimate, uint64_t* margin,
                       uint64_t* accumulator, int* status) {
    std::unique_ptr<ResizeRun> run = StartRun(disk, partitionOffset, deviceSectors, currentSectors, newSectors,
                                              sectorsPerCluster, bytesPerSector, shrink, status);
    if (!run) return 0;
    const int setUp = SetUp(*run, true);
    if (setUp) {
        SetStatus(status, setUp > 0 ? 1 : 2);
        return setUp > 0 ? 0 : -1;
    }
    ntfs_resize& r = run->r;
    ntfs_volume* vol = r.vol;
    const auto failed = [&](const char* message) {
        if (message) EngineLog("%s", message);
        SetStatus(status, 2);
        return -1;
    };
    resize_set_disk_usage_constraint(&r);
    if (resize_check_shrink_constraints(&r)) return failed("check resize constraints error.");
    uint64_t minimum = 0;
    if (resize_advise_min_size(&r, bytesPerSector, &minimum)) {
        if (sizeOut) *sizeOut = int64_t(currentSectors);
        return failed("Get min blocks of the partition error.");
    }
    if (minimumSize) *minimumSize = minimum > UINT32_MAX ? UINT32_MAX : uint32_t(minimum);
    if (newSectors < minimum) {
        char wanted[256] = "", least[256] = "";
        ntfs_size_to_text(double(newSectors) * bytesPerSector, wanted);
        ntfs_size_to_text(double(minimum) * bytesPerSector, least);
        EngineLog("The new size of the partition is too small.Please specify another one.The new size is :%s.The "
                  "minimum size is :%s.",
                  wanted, least);
        return failed(nullptr);
    }
    // From here on the volume changes, and only inside its partition.
    run->device->AllowWrites(0, run->deviceBytes);
    if (resize_prepare_volume_fixup(&r, vol, partitionOffset)) return failed("Prepare volume fix up error.");
    const uint64_t relocations = r.relocations;
    uint64_t fifth = 0;
    const uint64_t value = Estimate(relocations, &fifth);
    if (estimate) *estimate = value;
    if (margin) *margin = fifth;
    if (accumulator) *accumulator += fifth;
    if (relocations == 0) {
        AdvanceProgressTicks(10);
    } else if (resize_relocate_inodes(&r, margin, accumulator, partitionOffset)) {
        return failed("Relocating inodes error.");
    }
    if (resize_shrink_badclus(&r, partitionOffset)) return failed("Modify $Bad file error.");
    if (relocations == 0) AdvanceProgressTicks(20);
    if (resize_update_bitmap(&r, partitionOffset)) return failed("Modify $Bitmap file error.");
    if (relocations == 0) AdvanceProgressTicks(20);
    // The backup boot sector lies past the volume, in the partition's last
    // sector: the new partition's, which the caller makes of run->newBytes.
    // It goes first: the boot sector is the resize's last write, so a
    // failure of either leaves the old size named, never a resized volume
    // reported as failed.
    if (resize_update_backup_boot_sector(&r, run->newBytes, partitionOffset) ||
        resize_update_boot_sector(&r, partitionOffset))
        return failed("Update boot sector error.");
    if (relocations == 0) AdvanceProgressTicks(50);
    SetStatus(status, 1);
    return 0;
}
