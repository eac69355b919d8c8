/*
 * Resizes a FAT volume into a new region and supplies the helpers the move needs.
 * fat_resize_volume opens the old volume, rejects a new size below its computed minimum, builds
 * the target region and runs fat_resize, which checks sizes and FAT copies once before
 * fat_resize_run. fat_resize_prepare picks the new type (asking through fat_throw when both fit),
 * a cluster size and a free-space check. It then builds the new volume's info, with its data area
 * aligned to the old clusters, and wraps both volumes in a FatResizeJob. A FatProgressClock holds
 * start, current and predicted times, and every change reaches its callback.
 */
#include "fat/tools/FatResize.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/EngineLog.h"
#include "common/Fault.h"
#include "fat/tools/FatLayout.h"
#include "fat/tools/FatSizeLimits.h"
#include "fat/tools/FatVolumeCheck.h"
#include "fat/volume/FatEngineException.h"
#include "fat/volume/FatMemory.h"
#include "fat/volume/FatOpen.h"
#include "fat/volume/FatTableImage.h"

namespace {

// fat_resize_ask_type joins these texts into its questions: a Keep text when the volume already
// has that type, a Convert text otherwise.
constexpr const char* kFat16Keep = "If leave your file system as FAT16, then you will have no problems.";
constexpr const char* kFat16Convert =
    "If you convert to FAT16, and MS Windows is installed on this partition, then you must re-install the MS "
    "Windows boot loader.  If you want to do this, you should consult the Tessaly manual (or your distribution's "
    "manual).";
constexpr const char* kFat32Keep = "If you leave your file system as FAT32, then you will not introduce any new problems.";
constexpr const char* kFat32Convert =
    "If you convert to FAT32, and MS Windows is installed on this partition, then you must re-install the MS "
    "Windows boot loader.  If you want to do this, you should consult the Tessaly manual (or your distribution's "
    "manual).  Also, converting to FAT32 will make the file system unreadable by MS DOS, MS Windows 95a, and MS "
    "Windows NT.";

// Shared by fat_resize_job_new and fat_resize_prepare when the device's sector size fails
// ValidSectorSize.
void InvalidSectorSizeBox() {
    ReportFault(EngineBoxFault("Meeting the invalid bytes_per_sector.", "Error.", kMbIconError));
}

// A nonzero multiple of 512: 4096 passes, 520 and 0 fail.
bool ValidSectorSize(uint32_t bytesPerSector) { return bytesPerSector != 0 && bytesPerSector % 512 == 0; }

// FAT16 root directory sectors of the new volume: the old one's, or 16 KiB's worth.
int64_t Fat16RootSectors(const FatVolumeInfo& info, uint32_t bytesPerSector) {
    // A FAT32 source has no root area, so the fallback applies. With 512-byte sectors that is 32
    // sectors, which hold 512 entries of 32 bytes.
    return info.qwRootDirSectors > 0 ? info.qwRootDirSectors : 16384 / bytesPerSector;
}

// Nothing here checks for null: the volume, its region and the region's device must all be set.
uint32_t DeviceSectorBytes(const FatVolume* volume) { return volume->pRegion->pDevice->nBytesPerSector; }

} // namespace

// ---- progress clock -------------------------------------------------------

void fat_clock_update(FatProgressClock* clock) {
    if (!clock) return;
    clock->qwNow = static_cast<int64_t>(std::time(nullptr));
    // A prediction that has already passed is moved up to now, so the predicted finish is never
    // earlier than the current time.
    if (clock->qwPredicted < clock->qwNow) clock->qwPredicted = clock->qwNow;
    if (clock->pfnCallback) clock->pfnCallback(clock, clock->pUser);
}

void fat_clock_start(FatProgressClock* clock) {
    if (!clock) return;
    // All three times start equal, and the update below hands this first state to the callback.
    clock->qwStart = clock->qwNow = clock->qwPredicted = static_cast<int64_t>(std::time(nullptr));
    clock->fFraction = 0;
    clock->pszState = nullptr;
    fat_clock_update(clock);
}

void fat_clock_set_fraction(FatProgressClock* clock, float fraction) {
    if (!clock) return;
    clock->fFraction = fraction;
    clock->qwNow = static_cast<int64_t>(std::time(nullptr));
    // A zero fraction keeps the previous prediction. Example: started at T, now T+30 s, fraction
    // 0.25 gives a predicted finish of T+120 s.
    if (fraction != 0)
        clock->qwPredicted = clock->qwStart + static_cast<int64_t>((clock->qwNow - clock->qwStart) / fraction);
    fat_clock_update(clock);
}

void fat_clock_set_state(FatProgressClock* clock, const char* state) {
    if (!clock) return;
    // Only the pointer is stored, so the text must stay alive for as long as the clock may report
    // it.
    clock->pszState = state;
    fat_clock_update(clock);
}

// ---- texts ----------------------------------------------------------------

void fat_size_text(uint64_t bytes, char* text, size_t size) {
    if (!text || size == 0) return;
    const double b = static_cast<double>(bytes);
    // Binary units: 1536 bytes gives "1.50 KB". Exactly 2^40 bytes still takes the GB branch, as
    // "1024.00 GB". From 2^60 bytes upward nothing is written, which is why callers start with an
    // empty text.
    if (bytes < 1024) std::snprintf(text, size, "%.2f bite", b);
    else if (bytes < (1ull << 20)) std::snprintf(text, size, "%.2f KB", b / 1024);
    else if (bytes < (1ull << 30)) std::snprintf(text, size, "%.2f MB", b / (1ull << 20));
    else if (bytes <= (1ull << 40)) std::snprintf(text, size, "%.2f GB", b / (1ull << 30));
    else if (bytes < (1ull << 50)) std::snprintf(text, size, "%.2f TB", b / (1ull << 40));
    else if (bytes < (1ull << 60)) std::snprintf(text, size, "%.2f EB", b / (1ull << 50));
}

int fat_move_is_small(int64_t oldStart, int64_t oldEnd, int64_t newStart, int64_t newEnd) {
    // The sum of how far both ends move, in sectors. Example: old 0..999,999 and new 0..1,099,999
    // give 100,000. That is above 20,480, but 100,000/1,100,000 and 100,000/1,000,000 are both at
    // most 0.1, so the move counts as small.
    const int64_t e = std::llabs(newStart - oldStart) + std::llabs(newEnd - oldEnd);
    if (e <= 20480) return 1;
    const double newLength = static_cast<double>(newEnd - newStart + 1);
    const double oldLength = static_cast<double>(oldEnd - oldStart + 1);
    // Ends are inclusive, hence the +1 above. A zero or negative length answers 0 and is never
    // used as a divisor.
    if (newLength <= 0 || oldLength <= 0) return 0;
    return e / newLength <= 0.1 && e / oldLength <= 0.1 ? 1 : 0;
}

// ---- the front ------------------------------------------------------------

int fat_resize_volume(FatDevice* device, plm::Device* handle, int64_t oldStart, int64_t oldLength, int64_t oldEnd,
                      int64_t newStart, int64_t /*newSize: the end decides*/, int64_t newEnd, uint32_t bytesPerSector,
                      uint64_t* movedA, uint64_t* movedB, int* result, FatProgressClock* clock, int* chosenType) {
    // *result is 0 while running, 2 after any failure through fail(), and 1 on success.
    if (result) *result = 0;
    auto fail = [result]() {
        if (result) *result = 2;
        return 0;
    };
    if (!device) return fail();
    // The device is pointed at the caller's disk before either region is built on it.
    device->hDisk = handle;
    // The old region takes the caller's values as they are. The new one is derived from its
    // inclusive end: newStart 2048 and newEnd 4095 give 2048 sectors.
    FatRegion oldRegion{device, handle, oldStart, oldLength, oldEnd};
    FatRegion newRegion{};
    if (!fat_region_init(&newRegion, device, newStart, newEnd - newStart + 1)) return fail();
    FatVolume* volume = fat_open_checked(&oldRegion);
    if (!volume) {
        EngineLog("Open file system failed.");
        return fail();
    }
    // From here on, every path frees the limits with fat_size_limits_free.
    FatSizeLimits* limits = fat_resize_limits(volume);
    if (!limits) {
        fat_volume_close(volume);
        return fail();
    }
    const int64_t newSize = newRegion.qwLength;
    if (limits->qwMinSize > newSize) {
        char newText[256] = "", minText[256] = "";
        // The limit and the new size are compared in sectors. Only the message turns them into
        // bytes, through bytesPerSector.
        fat_size_text(static_cast<uint64_t>(newSize) * bytesPerSector, newText, sizeof newText);
        fat_size_text(static_cast<uint64_t>(limits->qwMinSize) * bytesPerSector, minText, sizeof minText);
        EngineLog("The new size of the partition is too small.Please specify another one.The new size is :%s.The "
                  "minimum size is :%s.",
                  newText, minText);
        fat_volume_close(volume);
        fat_size_limits_free(limits);
        return fail();
    }
    FatRegion target{};
    int ok = fat_target_region(&target, device, limits, newStart, newEnd);
    // The limits are needed only to build the target region, so they are freed before the
    // long-running resize.
    fat_size_limits_free(limits);
    if (ok) ok = fat_resize(volume, &target, bytesPerSector, movedA, movedB, clock);
    // The type is reported only on success, read from the volume's info after fat_resize and
    // before the volume is closed.
    if (ok && chosenType) *chosenType = volume->pInfo->nFatType;
    // The volume is closed on both outcomes. The caller receives only the result codes.
    fat_volume_close(volume);
    if (!ok) return fail();
    if (result) *result = 1;
    return 1;
}

FatVolume* fat_resize_open(const FatRegion* holder, const FatRegion* newRegion, uint32_t bytesPerSector,
                           uint64_t* movedA, uint64_t* movedB, FatProgressClock* clock) {
    // On success the caller owns the open, resized volume and must close it. On failure the volume
    // is closed here and null is returned.
    if (!holder) return nullptr;
    FatVolume* volume = fat_open_checked(holder);
    if (!volume) return nullptr;
    if (!fat_resize(volume, newRegion, bytesPerSector, movedA, movedB, clock)) {
        fat_volume_close(volume);
        return nullptr;
    }
    return volume;
}

int fat_resize(FatVolume* volume, const FatRegion* newRegion, uint32_t bytesPerSector, uint64_t* movedA,
               uint64_t* movedB, FatProgressClock* clock) {
    if (!volume || !newRegion || !volume->pType || !volume->pInfo || !volume->pRegion) return 0;
    // The size and FAT-copy check runs only when the volume is not already marked as checked.
    if (!volume->bChecked && !fat_check_sizes_and_copies(volume, bytesPerSector)) return 0;
    // Foreign signatures in the new part of the region would be wiped here by
    // the registered file-system types; none are registered.
    return fat_resize_run(volume, newRegion, bytesPerSector, movedA, movedB, clock);
}

// ---- the new layout -------------------------------------------------------

int fat_resize_ask_type(const FatVolume* volume, bool fat16Possible, bool fat32Possible, int* type) {
    if (!volume || !volume->pInfo || !type) return 0;
    const int old = volume->pInfo->nFatType;
    const char* fat16Text = old == kFatType16 ? kFat16Keep : kFat16Convert;
    const char* fat32Text = old == kFatType32 ? kFat32Keep : kFat32Convert;
    // With both types possible: Yes chooses FAT32 and No chooses FAT16. Cancel stops with 0, and
    // any other answer keeps the old type.
    if (fat16Possible && fat32Possible) {
        const int answer = fat_throw(kFatExInformation, kFatExYesNoCancel, "%s  %s  %s",
                                     "Would you like to use FAT32?", fat16Text, fat32Text);
        if (answer == kFatExCancel) return 0;
        if (answer == kFatExYes) *type = kFatType32;
        else if (answer == kFatExNo) *type = kFatType16;
        else *type = old;  // nobody answered: the volume keeps its type
        return 1;
    }
    if (fat16Possible) {
        // With only one type possible, the warning appears only when it means a conversion.
        // Confirming it goes ahead; Cancel stops.
        if (old != kFatType16 &&
            fat_throw(kFatExWarning, kFatExOkCancel, "%s  %s",
                      "The file system can only be resized to this size by converting to FAT16.",
                      fat16Text) == kFatExCancel)
            return 0;
        *type = kFatType16;
        return 1;
    }
    if (fat32Possible) {
        if (old != kFatType32 &&
            fat_throw(kFatExWarning, kFatExOkCancel, "%s  %s",
                      "The file system can only be resized to this size by converting to FAT32.",
                      fat32Text) == kFatExCancel)
            return 0;
        *type = kFatType32;
        return 1;
    }
    // Neither type fits the new region: the user is told, and 0 stops the resize.
    fat_throw(kFatExNoImplementation, kFatExCancel, "%s",
              "Tessaly can not resize this partition to this size.  We're working on it!");
    return 0;
}

int fat_resize_choose_type(const FatVolume* volume, const FatRegion* newRegion, int* type) {
    if (!volume || !volume->pInfo || !newRegion) return 0;
    const FatVolumeInfo& info = *volume->pInfo;
    const uint32_t bps = DeviceSectorBytes(volume);
    int64_t cs = 0, count = 0, fat = 0;
    // The old cluster size serves both as the extra sectors and as the first size tried. These are
    // the same arguments fat_resize_prepare passes later, so a type offered here is one prepare
    // can lay out. Both calls share the output variables, and only their success is kept.
    const bool fat16 = fat_choose_cluster_size(newRegion, info.qwClusterSectors, kFatType16,
                                               Fat16RootSectors(info, bps), info.qwClusterSectors, &cs, &count, &fat,
                                               bps) != 0;
    const bool fat32 = fat_choose_cluster_size(newRegion, info.qwClusterSectors, kFatType32, 0,
                                               info.qwClusterSectors, &cs, &count, &fat, bps) != 0;
    return fat_resize_ask_type(volume, fat16, fat32, type);
}

int fat_resize_space_check(const FatVolume* volume, const FatRegion* /*newRegion*/, int64_t newClusterSectors,
                           int64_t newClusterCount) {
    if (!volume || !volume->pInfo || !volume->pInfo->pFat) return 0;
    // A count above FAT32's cluster maximum fits no type.
    if (newClusterCount > fat_cluster_limit_high(kFatType32)) return 0;
    const FatVolumeInfo& info = *volume->pInfo;
    const int64_t cs = info.qwClusterSectors;
    // The free sectors must cover the directory clusters plus the old data sectors minus the new
    // ones. Example: 8-sector clusters, 10,000 old clusters, 50 directory clusters, new 16×4,000:
    // 400+80,000−64,000 = 16,400 sectors, so at least 2,050 free clusters. When growing, the right
    // side is negative and the check passes.
    if (info.pFat->qwFreeCount * cs >=
        info.qwDirClusters * cs + info.qwClusterCount * cs - newClusterSectors * newClusterCount)
        return 1;
    EngineLog("You need more free space to shrink this partition to this size.");
    return 0;
}

int64_t fat_resize_align_sectors(const FatVolume* newVolume, const FatVolume* oldVolume) {
    const FatVolumeInfo& n = *newVolume->pInfo;
    const FatVolumeInfo& o = *oldVolume->pInfo;
    // Uses the new info's type, FAT size, root sectors, cluster size and count, so
    // fat_resize_prepare sets these before calling.
    int64_t metadata = fat_min_reserved(n.nFatType) + 2 * n.qwFatSectors;
    if (n.nFatType == kFatType16) metadata += n.qwRootDirSectors;
    const int64_t oldStart = oldVolume->pRegion->qwStart + o.qwClusterOffset;
    const int64_t newStart = newVolume->pRegion->qwStart + metadata;
    const int64_t cs = n.qwClusterSectors;
    // Extra sectors that bring the new data start to the same position modulo the cluster size as
    // the old one. Example: old data at 1000, new at 603, 8-sector clusters: 397 mod 8 = 5.
    int64_t a = oldStart >= newStart ? (oldStart - newStart) % cs : (cs - (newStart - oldStart) % cs) % cs;
    while (n.qwClusterCount * cs + a + cs <= newVolume->pRegion->qwLength - metadata) a += cs;
    return a;
}

int fat_volume_set_fragments(FatVolume* volume, int64_t fragmentSectors, uint32_t bytesPerSector) {
    if (!volume || !volume->pInfo || fragmentSectors <= 0) return 0;
    FatVolumeInfo& info = *volume->pInfo;
    // The fragment must divide the cluster size. Example: 8-sector clusters with 4-sector
    // fragments give 2 fragments per cluster and twice the cluster count in fragments.
    if (info.qwClusterSectors < fragmentSectors || info.qwClusterSectors % fragmentSectors) return 0;
    info.qwFragmentSectors = fragmentSectors;
    info.nFragmentBytes = static_cast<int>(fragmentSectors * bytesPerSector);
    info.nBufferFragments = static_cast<int>(info.qwBufferSectors / fragmentSectors);
    info.nClusterFragments = static_cast<int>(info.qwClusterSectors / fragmentSectors);
    info.nFragmentCount = static_cast<int>(info.qwClusterCount * info.nClusterFragments);
    return 1;
}

FatResizeJob* fat_resize_job_new(FatVolume* newVolume, FatVolume* oldVolume) {
    const uint32_t bps = DeviceSectorBytes(oldVolume);
    if (!ValidSectorSize(bps)) {
        InvalidSectorSizeBox();
        return nullptr;
    }
    FatVolumeInfo& o = *oldVolume->pInfo;
    FatVolumeInfo& n = *newVolume->pInfo;
    // The smaller cluster size of the two divides both: old 8 and new 16 give fragments of 8
    // sectors.
    const int64_t fragment = std::min(o.qwClusterSectors, n.qwClusterSectors);
    if (o.qwBufferSectors < fragment) return nullptr;
    if (!fat_volume_set_fragments(oldVolume, fragment, bps) || !fat_volume_set_fragments(newVolume, fragment, bps))
        return nullptr;
    const int64_t oldData = oldVolume->pRegion->qwStart + o.qwClusterOffset;
    const int64_t newData = newVolume->pRegion->qwStart + n.qwClusterOffset;
    const int64_t distance = oldData >= newData ? oldData - newData : newData - oldData;
    // fat_resize_align_sectors makes this distance a multiple of the new cluster size. Any other
    // layout is refused here.
    if (distance % n.qwClusterSectors) {
        EngineLog("Cluster start delta is not a multiple of the cluster size.");
        return nullptr;
    }
    auto* job = fat_alloc_record<FatResizeJob>();
    if (!job) return nullptr;
    job->pOld = oldVolume;
    job->pNew = newVolume;
    job->qwFragmentSectors = fragment;
    // bDirection is 1 when the new data area starts at or before the old one. qwShift counts the
    // distance in fragments.
    job->bDirection = oldData >= newData ? 1 : 0;
    job->qwShift = distance / fragment;
    job->qwWindowSize = o.qwBufferSectors / fragment;
    job->pWindowMap = static_cast<int64_t*>(fat_alloc(static_cast<size_t>(job->qwWindowSize) * sizeof(int64_t)));
    // One map entry per fragment of the old volume, plus one.
    job->pFragmentMap =
        static_cast<int64_t*>(fat_alloc((static_cast<size_t>(o.nFragmentCount) + 1) * sizeof(int64_t)));
    // On a failed allocation all three blocks are freed. The fragment fields already set on both
    // volumes stay as they are.
    if (!job->pWindowMap || !job->pFragmentMap) {
        fat_free(job->pWindowMap);
        fat_free(job->pFragmentMap);
        fat_free(job);
        return nullptr;
    }
    return job;
}

FatResizeJob* fat_resize_prepare(FatVolume* volume, const FatRegion* newRegion) {
    if (!volume || !volume->pInfo || !volume->pRegion || !newRegion) return nullptr;
    const uint32_t bps = DeviceSectorBytes(volume);
    if (!ValidSectorSize(bps)) {
        InvalidSectorSizeBox();
        return nullptr;
    }
    // No boot sector can count more sectors than its 32-bit total holds.
    if (newRegion->qwLength > kFatMaxSectorCount) {
        EngineLog("Partition too big/small for a %s file system.Please try other cluster size.", "FAT32");
        return nullptr;
    }
    const FatVolumeInfo& o = *volume->pInfo;
    const int64_t rootSectors = Fat16RootSectors(o, bps);
    int type = o.nFatType;
    // This may ask the user. A cancel or no fitting type ends preparation before anything is
    // allocated.
    if (!fat_resize_choose_type(volume, newRegion, &type)) return nullptr;
    int64_t cs = 0, count = 0, fatSectors = 0;
    if (!fat_choose_cluster_size(newRegion, o.qwClusterSectors, type, type == kFatType16 ? rootSectors : 0,
                                 o.qwClusterSectors, &cs, &count, &fatSectors, bps))
        return nullptr;
    if (!fat_resize_space_check(volume, newRegion, cs, count)) return nullptr;

    FatVolume* created = fat_volume_alloc(newRegion);
    if (!created) return nullptr;
    FatVolumeInfo& n = *created->pInfo;
    // The new volume starts from the old boot sector and FSInfo bytes. Only the geometry fields
    // set below differ.
    std::memcpy(n.abBoot, o.abBoot, sizeof n.abBoot);
    std::memcpy(n.abFsInfo, o.abFsInfo, sizeof n.abFsInfo);
    n.nSectorScale = o.nSectorScale;
    n.nBiosSectorsPerTrack = o.nBiosSectorsPerTrack;
    n.nBiosHeads = o.nBiosHeads;
    n.qwSectorCount = newRegion->qwLength;
    n.qwClusterSectors = cs;
    n.qwClusterCount = count;
    n.qwFatSectors = fatSectors;
    n.nClusterBytes = static_cast<int>(cs * bps);
    // Entries per cluster follow the new cluster size, which may be smaller.
    n.nDirEntriesPerCluster = n.nClusterBytes / 32;
    n.dwSerial = o.dwSerial;
    n.qwDirClusters = o.qwDirClusters;
    n.nFatType = type;
    n.nFatCount = 2;
    created->pType = fat_type_tag(type);
    if (type == kFatType32) {
        n.qwFsInfoSector = 1;
        n.qwBackupBootSector = 6;
        // FAT32 keeps its root in the data area: no root offset, root entries or root sectors.
        n.qwRootDirOffset = n.nRootEntries = 0;
        n.qwRootDirSectors = 0;
        // The reserved area grows by the alignment so the new clusters line up with the old ones.
        // Cluster size, count, FAT size and type are already set, because the alignment reads
        // them.
        n.qwFatOffset = 32 + fat_resize_align_sectors(created, volume);
        n.qwClusterOffset = n.qwFatOffset + 2 * fatSectors;
    } else {
        // Set before the alignment call, which counts the root sectors into the FAT16 metadata.
        n.qwRootDirSectors = rootSectors;
        // Example: 32 root sectors of 512 bytes hold 512 entries.
        n.nRootEntries = static_cast<int>(rootSectors * bps / 32);
        n.qwFatOffset = 1 + fat_resize_align_sectors(created, volume);
        n.qwRootDirOffset = n.qwFatOffset + 2 * fatSectors;
        n.qwClusterOffset = n.qwRootDirOffset + rootSectors;
    }
    // The boot sector's reserved-sectors field is 16 bits wide.
    FatResizeJob* job = nullptr;
    // With a reserved area past 0xFFFF sectors no buffers are allocated and no job is made, so the
    // new volume is destroyed below.
    if (n.qwFatOffset <= 0xFFFF && fat_volume_alloc_buffers(created, bps)) {
        job = fat_resize_job_new(created, volume);
        // When the FAT reservation fails, the job goes to fat_resize_job_abort; this path does not
        // call fat_volume_destroy itself.
        if (job && !fat_resize_reserve_fat(job)) {
            fat_resize_job_abort(job);
            return nullptr;
        }
    }
    // On success the returned job holds the new volume through pNew.
    if (!job) fat_volume_destroy(created);
    return job;
}
