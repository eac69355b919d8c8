#include "ntfs/tools/NtfsResize.h"

#include <algorithm>
#include <cstdlib>
#include <bit>
#include <memory>
#include <new>
#include <vector>

#include "common/EngineLog.h"
#include "common/EngineProgress.h"
#include "common/Fault.h"
#include "ntfs/format/NtfsBootSector.h"
#include "ntfs/format/NtfsMappingPairs.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/tools/NtfsDiskRoom.h"
#include "ntfs/tools/NtfsRecordJudgement.h"
#include "ntfs/tools/NtfsResizeContext.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/ByteView.h"
#include "platform/DeviceRange.h"
#include "platform/SoundSeam.h"

namespace {

// The bitmap is read through one buffer of this size (800 sectors of 512 bytes).
constexpr uint32_t kWorkBytes = 409600;
constexpr uint32_t kResizeBootBytes = 1024;
// The run table's capacity: a bitmap in more pieces than this is not measured.
constexpr size_t kMaxBitmapRuns = 50;

// a * b, or false when it does not fit 64 bits.
bool Mul(uint64_t a, uint64_t b, uint64_t& out) {
    if (a != 0 && b > UINT64_MAX / a) return false;
    out = a * b;
    return true;
}

// The runs of the unnamed $DATA of a fixed-up $Bitmap record, clusters only
// (a run without clusters has nothing to count). False when the record does
// not describe them usably.
bool BitmapRuns(plm::ByteView record, std::vector<NtfsRun>& runs) {
    bool found = false, usable = false;
    uint64_t fieldBytes = 0;
    std::vector<NtfsRun> decoded;
    WalkNtfsAttributes(
        record, record.size(),
        [&](const NtfsAttribute& a) {
            if (a.type != kNtfsData) return true;
            found = true;
            // A resident bitmap, or mapping pairs outside the attribute, is
            // no runlist to go by.
            if (!a.nonResident || a.MappingPairsOffset() >= a.length) return false;
            usable = DecodeNtfsRunlist(a.bytes, a.MappingPairsOffset(), decoded, &fieldBytes) ==
                     NtfsRunlistEnd::End;
            return false;
        },
        NtfsZeroLength::Ends);
    // The tool sounds the question alert for every byte of a run's length
    // and offset that it takes in.
    plm::QuestionBeeps(fieldBytes);
    if (!found || !usable) return false;
    for (const NtfsRun& r : decoded)
        if (!r.sparse) runs.push_back(r);
    return runs.size() <= kMaxBitmapRuns;
}

} // namespace

CNtfsResize::CNtfsResize() = default;
CNtfsResize::~CNtfsResize() = default;

uint64_t CNtfsResize::GetUsedSectors(plm::Device& disk, int, uint64_t bootOffset, uint64_t sectorCount, uint32_t,
                                     uint32_t bytesPerSector, uint64_t* fsSize) {
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kWorkBytes]());
    if (!work) {
        // Called on the start-up scan's thread: the box goes on without waiting.
        ReportFault(ErrorBoxFault("Run out of the memory."));
        return sectorCount;
    }
    const uint32_t unit = bytesPerSector;
    if (plm::ReadDeviceRange(disk, bootOffset, work.get(), kResizeBootBytes, unit, plm::ShortRead::None) != kResizeBootBytes)
        return sectorCount;
    NtfsBootSector boot;
    const bool usable = DecodeNtfsBootSector(plm::ByteView(work.get(), kResizeBootBytes), boot) == 0;
    if (!HasNtfsOemName(boot)) return sectorCount;
    const uint64_t total = boot.qwTotalSectors;
    if (fsSize) *fsSize = total;
    if (total > sectorCount) return sectorCount;
    const uint64_t spc = static_cast<uint32_t>(boot.nSectorsPerCluster);
    if (spc == 0) return sectorCount;
    // From here on the file system's own structures decide; where they are
    // unusable the whole file system counts as used.
    uint64_t clusterBytes = 0, volumeBytes = 0;
    if (!usable || bytesPerSector == 0 || !Mul(spc, bytesPerSector, clusterBytes) ||
        !Mul(total, bytesPerSector, volumeBytes) || bootOffset > UINT64_MAX - volumeBytes)
        return total;
    const uint64_t clusters = total / spc;
    const uint32_t recordBytes = static_cast<uint32_t>(boot.nMftRecordBytes);

    // $Bitmap's record, the seventh of the $MFT (always in its first extent),
    // with its fix-up applied, so that runs crossing a stride end read true.
    if (boot.qwMftCluster >= clusters) return total;
    const uint64_t recordAt = boot.qwMftCluster * clusterBytes + kNtfsBitmapRecord * recordBytes;
    if (recordAt > volumeBytes || recordBytes > volumeBytes - recordAt) return total;
    if (plm::ReadDeviceRange(disk, bootOffset + recordAt, work.get(), recordBytes, unit, plm::ShortRead::None) !=
        recordBytes)
        return sectorCount;
    plm::ByteView record(work.get(), recordBytes);
    if (!IsNtfsFileRecord(record) || !ApplyNtfsFixup(work.get(), recordBytes)) return total;
    std::vector<NtfsRun> runs;
    if (!BitmapRuns(record, runs)) return total;
    for (const NtfsRun& r : runs)
        if (r.start >= clusters || r.length > clusters - r.start) return total;

    // Bit i of bitmap byte n stands for cluster 8n + i, 0 for free. A byte
    // counts only while all its eight clusters lie inside the file system.
    uint64_t bytesLeft = total / spc / 8;
    uint64_t freeClusters = 0;
    for (const NtfsRun& r : runs) {
        uint64_t at = bootOffset + r.start * clusterBytes;
        uint64_t left = r.length * clusterBytes;
        while (left != 0 && bytesLeft != 0) {
            const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(left, kWorkBytes));
            if (plm::ReadDeviceRange(disk, at, work.get(), chunk, unit, plm::ShortRead::None) != chunk)
                return sectorCount;
            const uint32_t counted = static_cast<uint32_t>(std::min<uint64_t>(chunk, bytesLeft));
            for (uint32_t i = 0; i < counted; ++i) freeClusters += 8 - std::popcount(work[i]);
            bytesLeft -= counted;
            at += chunk;
            left -= chunk;
        }
    }
    const uint64_t freeSectors = freeClusters * spc;
    // A bitmap that shows every cluster free leaves the total, not 0.
    return freeSectors < total ? total - freeSectors : total;
}

namespace {

// The partition the engine may read: the table's sectors of the disk's size.
NtfsDevice PartitionDevice(plm::Device& disk, uint64_t bootOffset, uint64_t sectorCount, uint32_t bytesPerSector) {
    uint64_t bytes = 0;
    if (!Mul(sectorCount, bytesPerSector ? bytesPerSector : 512, bytes)) bytes = UINT64_MAX;
    return NtfsDevice(disk, bootOffset, bytes);
}

using namespace ntfshelp;

} // namespace

uint8_t CNtfsResize::TestMount(plm::Device* disk, uint64_t sectorCount, int64_t, int64_t, uint32_t,
                               uint32_t bytesPerSector, int, uint32_t*, int64_t*, int* status, uint64_t bootOffset) {
    if (!disk) {
        SetStatus(status, 2);
        return 0;
    }
    NtfsDevice device = PartitionDevice(*disk, bootOffset, sectorCount, bytesPerSector);
    ntfs_volume* vol = ntfs_mount(&device, bootOffset);
    if (!vol) {
        SetStatus(status, 2);
        return 0;
    }
    ntfs_umount(vol, bootOffset);
    SetStatus(status, 1);
    return 1;
}

int64_t CNtfsResize::GetMinimumSize(plm::Device* disk, uint64_t sectorCount, int64_t newSize, int64_t usedClusters,
                                    uint32_t, uint32_t bytesPerSector, int shrink, uint32_t* minimumSize,
                                    int64_t* sizeOut, int* status, uint64_t bootOffset, uint64_t* minimumSectors) {
    SetStatus(status, 2);
    if (!disk) return 9;
    std::unique_ptr<ntfs_resize> resize(new (std::nothrow) ntfs_resize());
    if (!resize) return 9;
    NtfsDevice device = PartitionDevice(*disk, bootOffset, sectorCount, bytesPerSector);
    ntfs_volume* vol = ntfs_mount(&device, bootOffset);
    if (!vol) {
        EngineLog("Couldn't open the volume.");
        return 0;
    }
    ntfs_resize& r = *resize;
    r.vol = vol;
    r.newVolumeSize = newSize;
    r.shrink = shrink;
    r.inuse = usedClusters;
    int64_t result = 0;
    if (resize_collect_constraints_mft(&r, bootOffset) == 0) {
        resize_set_disk_usage_constraint(&r);
        uint64_t minimum = 0;
        if (resize_advise_min_size(&r, bytesPerSector, &minimum) == 0) {
            if (minimumSize) *minimumSize = minimum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(minimum);
            if (minimumSectors) *minimumSectors = minimum;
            SetStatus(status, 1);
            result = r.lastUnsupp;
        } else if (sizeOut) {
            *sizeOut = newSize;
        }
    }
    std::free(r.mrec);
    std::free(r.lcnBitmap.bm);
    ntfs_umount(vol, bootOffset);
    return result;
}

int CNtfsResize::CheckVolume(plm::Device* disk, uint64_t bootOffset, uint64_t currentSectors, uint64_t newSectors,
                             int32_t newClusters, uint32_t bytesPerSector, int shrink) {
    if (!disk) return 0;
    uint64_t partitionBytes = 0;
    if (!Mul(currentSectors, bytesPerSector ? bytesPerSector : 512, partitionBytes)) partitionBytes = UINT64_MAX;
    if (!ntfs_boot_sector_fits(*disk, bootOffset, partitionBytes)) return 0;
    std::unique_ptr<ntfs_resize> resize(new (std::nothrow) ntfs_resize());
    if (!resize) return 0;
    NtfsDevice device = PartitionDevice(*disk, bootOffset, currentSectors, bytesPerSector);
    NtfsMountFailure failed;
    ntfs_volume* vol = ntfs_mount(&device, bootOffset, &failed);
    if (!vol) {
        ntfs_log_unmountable_record(failed);
        return 0;
    }
    AdvanceEngineProgress(10, 19);
    ntfs_resize& r = *resize;
    r.vol = vol;
    r.newVolumeSize = newClusters ? int64_t(newClusters) - 1 : 0;
    // Sizes compared in bytes; a product past 64 bits counts as the largest.
    uint64_t newBytes = 0, currentBytes = 0;
    if (!Mul(newSectors, bytesPerSector, newBytes)) newBytes = UINT64_MAX;
    if (!Mul(currentSectors, bytesPerSector, currentBytes)) currentBytes = UINT64_MAX;
    if (int64_t(newSectors) <= 0) newBytes = 0;
    r.shrink = newBytes < currentBytes ? 1 : shrink;
    int result = 0;
    ntfs_usage_check usage{};
    if (resize_count_bad_clusters(&r, vol, bootOffset) >= 0 &&
        resize_check_cluster_allocation(vol, &usage, bootOffset, NtfsSharedClusters::Refuse) == 0) {
        AdvanceEngineProgress(20, 29);
        result = 1;
    }
    std::free(usage.lcnBitmap.bm);
    std::free(r.mrec);
    std::free(r.lcnBitmap.bm);
    ntfs_umount(vol, bootOffset);
    return result;
}
