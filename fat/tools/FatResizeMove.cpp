// The resize's writing half: the data move through copy windows, the new
// FAT, the root directory of a converted volume, the directories' first
// clusters, then the FAT copies, the reserved sectors and the boot sectors.
#include <cstring>
#include <vector>

#include "common/EngineLog.h"
#include "fat/tools/FatResize.h"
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

const FatVolumeInfo& Old(const FatResizeJob* job) { return *job->pOld->pInfo; }
const FatVolumeInfo& New(const FatResizeJob* job) { return *job->pNew->pInfo; }

// The new cluster holding new fragment `place`.
uint64_t ClusterOfPlace(const FatResizeJob* job, int64_t place) {
    // New clusters are numbered from 2 and each holds nClusterFragments fragments, so with 4
    // fragments per cluster, place 9 lies in cluster 9/4+2 = 4.
    return static_cast<uint64_t>(place / New(job).nClusterFragments) + 2;
}

// Sector of fragment `fragment` in its volume's region.
int64_t FragmentSector(const FatVolumeInfo& info, int64_t fragment) {
    // Fragments count from the start of the cluster area: with an offset of 100 and 2 sectors per
    // fragment, fragment 5 starts at sector 110.
    return info.qwClusterOffset + fragment * info.qwFragmentSectors;
}

} // namespace

int64_t fat_resize_shifted(const FatResizeJob* job, int64_t fragment) {
    // A negative fragment, or two volumes on different devices, has no shared place, so the result
    // is -1.
    if (!job || fragment < 0) return -1;
    if (job->pOld->pRegion->pDevice != job->pNew->pRegion->pDevice) return -1;
    int64_t place;
    // bDirection set means the old area starts at or after the new one, so old fragment f lies at
    // new fragment f+shift; otherwise it lies at f-shift, and fragments below the shift lie before
    // the new area. With shift 3 and bDirection 0, fragment 2 gives -1 and fragment 5 gives 2.
    if (job->bDirection) place = fragment + job->qwShift;
    else if (fragment < job->qwShift) return -1;
    else place = fragment - job->qwShift;
    // A place past the new volume's last fragment counts as no place either.
    return place < New(job).nFragmentCount ? place : -1;
}

bool fat_resize_must_move(const FatResizeJob* job, int64_t fragment) {
    const int usage = fat_fragment_usage(job->pOld, fragment);
    // Directory fragments always move, so rewriting their entries touches only clusters the old
    // volume does not use. File data moves only when it has no place in the new area, and no other
    // usage ever moves.
    return usage == kFatDirectory || (usage == kFatFileData && fat_resize_shifted(job, fragment) == -1);
}

int64_t fat_resize_next_fragment(const FatResizeJob* job, int64_t fragment) {
    const FatVolumeInfo& o = Old(job);
    // Inside a cluster, the chain goes on to the next fragment only while that fragment is in use.
    if ((fragment + 1) % o.nClusterFragments != 0)
        return fat_fragment_usage(job->pOld, fragment + 1) != kFatUnused ? fragment + 1 : -1;
    // At a cluster's last fragment the chain goes on through the old FAT: with 4 fragments per
    // cluster, fragment 7 ends cluster 3, and a FAT value of 10 there gives fragment (10-2)*4 =
    // 32.
    const uint64_t cluster = static_cast<uint64_t>(fragment / o.nClusterFragments) + 2;
    const uint32_t next = fat_table_get(o.pFat, cluster);
    // A free value, an end value or an out-of-range value ends the chain with -1.
    if (!fat_value_is_used(o.pFat, next) || fat_value_is_end(o.pFat, next) || next < 2 ||
        next >= uint64_t(o.qwClusterCount) + 2)
        return -1;
    return static_cast<int64_t>(next - 2) * o.nClusterFragments;
}

uint64_t fat_resize_new_cluster(const FatResizeJob* job, uint64_t oldCluster) {
    const FatVolumeInfo& o = Old(job);
    if (oldCluster < 2 || oldCluster >= uint64_t(o.qwClusterCount) + 2) return 0;
    // Only the map of the cluster's first fragment counts, so the result holds once
    // fat_resize_move_data has filled pFragmentMap; it is 0 when that fragment has no new place.
    const int64_t place = job->pFragmentMap[static_cast<int64_t>(oldCluster - 2) * o.nClusterFragments];
    return place < 0 ? 0 : ClusterOfPlace(job, place);
}

int fat_resize_reserve_fat(FatResizeJob* job) {
    if (!job) return 0;
    FatVolume* nv = job->pNew;
    FatVolumeInfo& n = *nv->pInfo;
    const uint32_t bps = nv->pRegion->pDevice->nBytesPerSector;
    // The new FAT gets as many entries as its sectors hold: 8 sectors of 512 bytes with 4-byte
    // entries give 1024.
    n.pFat = fat_table_create(n.nFatType, uint64_t(n.qwFatSectors) * bps / fat_entry_size(n.nFatType), bps);
    if (!n.pFat || !fat_table_set_cluster_count(n.pFat, uint64_t(n.qwClusterCount))) return 0;
    const FatVolumeInfo& o = Old(job);
    for (int64_t f = 0; f < o.nFragmentCount; ++f) {
        const int usage = fat_fragment_usage(job->pOld, f);
        // Each old fragment in use that keeps its place reserves its new cluster, a bad one as
        // bad, so no later allocation can place moved data over it.
        const int64_t place = usage ? fat_resize_shifted(job, f) : -1;
        if (place < 0) continue;
        const uint64_t cluster = ClusterOfPlace(job, place);
        if (!(usage == kFatBadCluster ? fat_table_mark_bad(n.pFat, cluster) : fat_table_mark_end(n.pFat, cluster)))
            return 0;
    }
    // Nothing may be placed over the old boot sector, FATs and root area while they are still read.
    for (int64_t s = 0; s < o.qwClusterOffset; ++s) {
        // mapped is compared against the new cluster area, so it is read as a sector of the new
        // region; only a sector inside that area reserves its cluster.
        const int64_t mapped = fat_region_map_sector(nv->pRegion, job->pOld->pRegion, s);
        if (mapped >= n.qwClusterOffset && mapped < n.qwClusterOffset + n.qwClusterCount * n.qwClusterSectors &&
            !fat_table_mark_end(n.pFat, uint64_t((mapped - n.qwClusterOffset) / n.qwClusterSectors) + 2))
            return 0;
    }
    return 1;
}

namespace {

// Writes the window slots [b, a] (their new places ascending, within one
// window) to the new volume; holes between them keep their bytes.
bool WriteRun(FatResizeJob* job, int64_t b, int64_t a, uint64_t* written) {
    FatVolume* nv = job->pNew;
    const FatVolumeInfo& n = New(job);
    const FatVolumeInfo& o = Old(job);
    const int64_t fs = n.qwFragmentSectors;
    const size_t fragmentBytes = static_cast<size_t>(n.nFragmentBytes);
    // The run's places ascend, so first and last bound it, and fat_resize_move_data keeps
    // last-first below qwWindowSize.
    const int64_t first = job->pWindowMap[b], last = job->pWindowMap[a];
    bool ok = true;
    // Errors during the bulk read and write are held and then cleared, because a failure falls
    // back to writing slot by slot below.
    fat_exception_hold();
    // Holes: places in [first, last] that no slot of the run fills.
    std::vector<bool> filled(static_cast<size_t>(last - first + 1), false);
    for (int64_t i = b; i <= a; ++i)
        if (job->pWindowMap[i] >= 0) filled[static_cast<size_t>(job->pWindowMap[i] - first)] = true;
    int64_t holeFirst = -1, holeLast = -1;
    for (int64_t p = 0; p <= last - first; ++p)
        if (!filled[static_cast<size_t>(p)]) {
            if (holeFirst < 0) holeFirst = p;
            holeLast = p;
        }
    // One read covers everything from the first hole to the last; filled places caught in between
    // are overwritten by the memcpy that follows.
    if (holeFirst >= 0 &&
        !fat_region_read(nv->pRegion, n.pBuffer + holeFirst * fragmentBytes, FragmentSector(n, first + holeFirst),
                         (holeLast - holeFirst + 1) * fs))
        ok = false;
    if (ok) {
        for (int64_t i = b; i <= a; ++i)
            if (job->pWindowMap[i] >= 0)
                std::memcpy(n.pBuffer + (job->pWindowMap[i] - first) * fragmentBytes,
                            o.pBuffer + i * fragmentBytes, fragmentBytes);
        ok = fat_region_write(nv->pRegion, n.pBuffer, FragmentSector(n, first), (last - first + 1) * fs) != 0;
        if (ok) *written += static_cast<uint64_t>(last - first + 1) * fs;
    }
    fat_exception_clear();
    fat_exception_release();
    if (!ok) {
        // Slot by slot: a place that cannot be written is marked bad and another is taken.
        for (int64_t i = b; i <= a; ++i) {
            if (job->pWindowMap[i] < 0) continue;
            // Each fragment is written straight from the old buffer, so no hole needs reading
            // here.
            while (!fat_region_write(nv->pRegion, o.pBuffer + i * fragmentBytes,
                                     FragmentSector(n, job->pWindowMap[i]), fs)) {
                // The refused place's cluster is marked bad and a fresh cluster is taken at its
                // first fragment; the loop retries until a write succeeds or no cluster is left.
                if (!fat_table_mark_bad(n.pFat, ClusterOfPlace(job, job->pWindowMap[i]))) return false;
                const uint64_t cluster = fat_table_alloc_cluster(n.pFat);
                if (cluster == 0 || !fat_table_mark_end(n.pFat, cluster)) {
                    EngineLog("No free cluster is left to move data to.");
                    return false;
                }
                job->pWindowMap[i] = static_cast<int64_t>(cluster - 2) * n.nClusterFragments;
            }
            *written += static_cast<uint64_t>(fs);
        }
    }
    // The final places, including any retaken ones, go into pFragmentMap for fat_resize_build_fat
    // and fat_resize_new_cluster.
    for (int64_t i = b; i <= a; ++i)
        if (job->pWindowMap[i] >= 0) job->pFragmentMap[job->qwWindowStart + i] = job->pWindowMap[i];
    return true;
}

// Reads the marked old fragments of the window [0, lastSlot] into the old buffer.
bool LoadWindow(FatResizeJob* job, int64_t lastSlot) {
    const FatVolumeInfo& o = Old(job);
    const int64_t fs = o.qwFragmentSectors;
    fat_exception_hold();
    // One read of the whole window through lastSlot is tried first, with its errors held.
    const bool whole =
        fat_region_read(job->pOld->pRegion, o.pBuffer, FragmentSector(o, job->qwWindowStart), (lastSlot + 1) * fs);
    fat_exception_clear();
    fat_exception_release();
    if (whole) return true;
    // After a failed bulk read only the slots marked 1 are read, so an unreadable fragment that
    // need not move does not end the resize.
    for (int64_t i = 0; i <= lastSlot; ++i)
        if (job->pWindowMap[i] == 1 &&
            !fat_region_read(job->pOld->pRegion, o.pBuffer + i * o.nFragmentBytes,
                             FragmentSector(o, job->qwWindowStart + i), fs))
            return false;
    return true;
}

} // namespace

int fat_resize_move_data(FatResizeJob* job, uint32_t bytesPerSector, uint64_t* movedA, uint64_t* movedB,
                         FatProgressClock* clock) {
    if (!job) return 0;
    const FatVolumeInfo& o = Old(job);
    const FatVolumeInfo& n = New(job);
    int64_t toMove = 0;
    for (int64_t f = 0; f < o.nFragmentCount; ++f) {
        // Each fragment's map starts at its shifted place, so data that stays keeps its bytes with
        // no copy; toMove counts the fragments that must move.
        job->pFragmentMap[f] = fat_resize_shifted(job, f);
        if (fat_resize_must_move(job, f)) ++toMove;
    }
    if (bytesPerSector == 0) {
        EngineLog("Byte per sector can not be 0.");
        return 0;
    }
    if (bytesPerSector % 512) {
        EngineLog("Invalid byte per sector.");
        return 0;
    }
    fat_clock_start(clock);
    fat_clock_set_state(clock, "moving data");
    job->qwWindowStart = 0;
    job->qwMovedCount = 0;
    for (;;) {
        // The window starts at the next fragment that must move, which skips whole stretches that
        // need nothing.
        while (job->qwWindowStart < o.nFragmentCount && !fat_resize_must_move(job, job->qwWindowStart))
            ++job->qwWindowStart;
        if (job->qwWindowStart >= o.nFragmentCount) break;
        // With 30 of 120 moved the fraction is 0.25; with nothing to move it is 1.
        fat_clock_set_fraction(clock, toMove ? float(job->qwMovedCount) / float(toMove) : 1.0f);
        int64_t lastSlot = -1;
        for (int64_t i = 0; i < job->qwWindowSize; ++i) {
            const int64_t f = job->qwWindowStart + i;
            // Slot i stands for old fragment qwWindowStart+i: 1 marks it for moving, and -1 leaves
            // it where it is.
            job->pWindowMap[i] = f < o.nFragmentCount && fat_resize_must_move(job, f) ? 1 : -1;
            if (job->pWindowMap[i] == 1) lastSlot = i;
        }
        // The window must be loaded before the loop below replaces the 1 markers with new places.
        if (!LoadWindow(job, lastSlot)) return 0;
        uint64_t written = 0;
        int64_t runStart = -1, runLast = -1;
        for (int64_t i = 0; i <= lastSlot; ++i) {
            if (job->pWindowMap[i] != 1) continue;
            ++job->qwMovedCount;
            // Each moved fragment takes one new cluster and goes to its first fragment;
            // fat_resize_reserve_fat has already kept in-use clusters away from the allocator.
            const uint64_t cluster = fat_table_alloc_cluster(n.pFat);
            if (cluster == 0 || !fat_table_mark_end(n.pFat, cluster)) {
                EngineLog("No free cluster is left to move data to.");
                return 0;
            }
            job->pWindowMap[i] = static_cast<int64_t>(cluster - 2) * n.nClusterFragments;
            // A place below the run's start (the search wrapped round) or
            // beyond the buffer's reach starts a new run.
            if (runStart >= 0 && (job->pWindowMap[i] < job->pWindowMap[runLast] ||
                                  job->pWindowMap[i] - job->pWindowMap[runStart] >= job->qwWindowSize)) {
                if (!WriteRun(job, runStart, runLast, &written)) return 0;
                runStart = -1;
            }
            if (runStart < 0) runStart = i;
            runLast = i;
        }
        if (runStart >= 0 && !WriteRun(job, runStart, runLast, &written)) return 0;
        // Both counters grow by the same number of sectors written.
        if (movedA) *movedA += written;
        if (movedB) *movedB += written;
        // The next window starts just past this one; the loop's top then skips fragments that need
        // no move.
        job->qwWindowStart += job->qwWindowSize;
    }
    fat_clock_set_fraction(clock, 1.0f);
    return 1;
}
