// Giving a FAT16 or FAT32 volume a new place and size on its disk, and
// converting it to the other type when the new size calls for it (or a
// handler asks for it): the request's checks, the new layout, the copy of
// every piece of data that would not survive where it lies, the new FAT, the
// directories' first clusters and the boot sectors.
//
// Data moves in fragments, the smaller of the two cluster sizes. The new
// volume's cluster area is placed a whole number of its clusters away from
// the old one, so a fragment that stays in place simply keeps its bytes.
// Nothing is written over data still to be read: the places of everything in
// use and the old metadata are reserved in the new FAT before the first copy.
//
// Every write is checked; the first one that fails ends the resize with its
// failure code, and the old volume reads every file again: moved data and the
// new directories lie only in clusters the old volume does not use, and what
// the new metadata area lies over is kept before the first write and put
// back (FatResizeUndo.h). Each sector of that area is written once, the new
// boot sector last, so a success means the new volume is whole and a failure
// means the old one is (unless the put-back itself is refused: then the log
// says the volume is damaged and where). A raise that nobody answers ends it
// as "cancel".
//
// Unanswered, the type question keeps the volume's type when it can. A copy whose place cannot be written is marked
// bad and placed again. The root of a converted volume is read whole before the new one is written; every directory
// of the new tree is then rewritten by `fat_dir_walk`. A FAT16 root area is composed whole with its new first
// clusters; the reserved sectors go in one write (on FAT32 with FSInfo and backup boot sector, zeros where no FAT32
// reserved sector of the old volume is copied, so no FAT or boot sector of the old volume stays behind), then the
// FAT copies, and the new boot sector last.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fat/volume/FatRegion.h"
#include "fat/volume/FatVolume.h"

namespace plm {
class Device;
}

// The resize's progress: how far, since when, and the state text.
struct FatProgressClock;
using FatClockCallback = void (*)(FatProgressClock* clock, void* user);
struct FatProgressClock {
    float fFraction;
    int64_t qwStart;      // seconds
    int64_t qwNow;
    int64_t qwPredicted;  // predicted end, never before now
    const char* pszState;
    FatClockCallback pfnCallback;  // may be null
    void* pUser;
};

struct FatResizeJob {
    FatVolume* pOld;
    FatVolume* pNew;
    int64_t qwFragmentSectors;
    uint8_t bDirection;      // the old cluster area starts at or after the new one
    int64_t qwShift;         // the distance between the two cluster areas, in fragments
    int64_t qwWindowStart;   // the first old fragment of the copy window
    int64_t qwWindowSize;    // fragments the old volume's buffer holds
    int64_t* pWindowMap;     // per window slot: its new fragment, or -1
    int64_t qwMovedCount;
    int64_t* pFragmentMap;   // per old fragment: the new fragment that holds its data, or -1
    int64_t* pRootChain;     // FAT16 becoming FAT32: the new root's clusters, ended by 0
};

// ---- FatResize.cpp: the progress clock, the request and its entry points, the type question, the new layout,
//      the job's making, the size texts.
void fat_clock_start(FatProgressClock* clock);
void fat_clock_set_fraction(FatProgressClock* clock, float fraction);
void fat_clock_set_state(FatProgressClock* clock, const char* state);
void fat_clock_update(FatProgressClock* clock);

// The whole request on disk sectors [oldStart, oldEnd] to [newStart, newEnd]
// (inclusive): *result 1 on success, 2 on any failure; the counters grow by
// the sectors moved; *chosenType (may be null) gets the type of the new
// volume (kFatType16 or kFatType32) once it is chosen. The handle is stored
// into the device.
int fat_resize_volume(FatDevice* device, plm::Device* handle, int64_t oldStart, int64_t oldLength, int64_t oldEnd,
                      int64_t newStart, int64_t newSize, int64_t newEnd, uint32_t bytesPerSector, uint64_t* movedA,
                      uint64_t* movedB, int* result, FatProgressClock* clock, int* chosenType = nullptr);
// Opens the holder's region (checked open) and resizes it; the resized volume or null.
FatVolume* fat_resize_open(const FatRegion* holder, const FatRegion* newRegion, uint32_t bytesPerSector,
                           uint64_t* movedA, uint64_t* movedB, FatProgressClock* clock);
// Resizes an open, walked volume onto `newRegion`; on success the volume
// describes the resized file system.
int fat_resize(FatVolume* volume, const FatRegion* newRegion, uint32_t bytesPerSector, uint64_t* movedA,
               uint64_t* movedB, FatProgressClock* clock);

FatResizeJob* fat_resize_prepare(FatVolume* volume, const FatRegion* newRegion);
int fat_resize_choose_type(const FatVolume* volume, const FatRegion* newRegion, int* type);
int fat_resize_ask_type(const FatVolume* volume, bool fat16Possible, bool fat32Possible, int* type);
int fat_resize_space_check(const FatVolume* volume, const FatRegion* newRegion, int64_t newClusterSectors,
                           int64_t newClusterCount);
int64_t fat_resize_align_sectors(const FatVolume* newVolume, const FatVolume* oldVolume);
FatResizeJob* fat_resize_job_new(FatVolume* newVolume, FatVolume* oldVolume);

// Fragment values of a volume's info; 0 when its clusters are no whole number of fragments.
int fat_volume_set_fragments(FatVolume* volume, int64_t fragmentSectors, uint32_t bytesPerSector);

// "%.2f bite" ... "%.2f EB" into `text` of `size` bytes; from 2^60 bytes the text is left as it was.
void fat_size_text(uint64_t bytes, char* text, size_t size);
// 1 when the place and size change little (no caller in the program).
int fat_move_is_small(int64_t oldStart, int64_t oldEnd, int64_t newStart, int64_t newEnd);

// ---- FatResizeMove.cpp: the job's mapping of fragments, the new FAT's reservations, the data move through copy
//      windows.
// The mapping of the job: old fragment -> new fragment at the same place
// (-1: none); whether it must move; the next fragment of its chain (-1: none);
// the new cluster now holding an old cluster's data (0: none).
int64_t fat_resize_shifted(const FatResizeJob* job, int64_t fragment);
bool fat_resize_must_move(const FatResizeJob* job, int64_t fragment);
int64_t fat_resize_next_fragment(const FatResizeJob* job, int64_t fragment);
uint64_t fat_resize_new_cluster(const FatResizeJob* job, uint64_t oldCluster);

int fat_resize_reserve_fat(FatResizeJob* job);
int fat_resize_move_data(FatResizeJob* job, uint32_t bytesPerSector, uint64_t* movedA, uint64_t* movedB,
                         FatProgressClock* clock);

// ---- FatResizeRun.cpp: the run from start to end, the new FAT, the root of a converted volume, the directories'
//      first clusters, the job's end (the put-back of the old sectors is FatResizeUndo.h's).
int fat_resize_run(FatVolume* volume, const FatRegion* newRegion, uint32_t bytesPerSector, uint64_t* movedA,
                   uint64_t* movedB, FatProgressClock* clock);
int fat_resize_new_root_chain(FatResizeJob* job);
int fat_resize_build_fat(FatResizeJob* job);
int fat_resize_free_old_root(FatResizeJob* job);
int fat_resize_rewrite_dirs(FatResizeJob* job, uint32_t bytesPerSector);
// The old volume takes the new one's layout / the new one is dropped; both free the job.
void fat_resize_job_finish(FatResizeJob* job);
void fat_resize_job_abort(FatResizeJob* job);
