// What a resize writes over the old volume, kept before its first write and
// put back when it stops part-way, so that a refused write leaves the old
// volume reading every file instead of a volume between two layouts.
//
// Only the new volume's metadata area (boot and reserved sectors, FATs, the
// FAT16 root area) lies over anything the old volume still names: moved data
// and the new directories go to clusters that are free in the old layout
// while its metadata and every cluster in use are reserved in the new FAT. So
// the old region's share of that area is all that is kept. The new boot
// sector is the resize's last write; until it is on the disk, the old boot
// sector is the one that describes the volume.
#pragma once
#include <cstdint>

struct FatRegion;
struct FatResizeJob;
struct FatVolume;

struct FatResizeUndo {
    const FatRegion* pRegion;  // the old volume's; the sectors below count from its start
    const FatVolume* pVolume;  // the old volume, whose cluster walk says which kept sectors held nothing; may be null
    int64_t qwFirst;           // the first kept sector
    int64_t qwCount;           // 0: the new metadata lies over no sector of the old volume
    uint32_t nSectorBytes;
    uint8_t* pBytes;           // qwCount sectors as they were
    // Filled by the put-back:
    int64_t qwRestored;        // sectors written back
    int64_t qwDamaged;         // sectors that could not be given their bytes back
    int64_t qwFirstDamaged;    // the first of them, from the start of the disk; -1: none
    int64_t qwLeft;            // sectors that could not be either, but held nothing of the old volume
};

// Reads the old volume's sectors under the new one's metadata area; 0
// (logged) when they cannot be read or held, before anything is written.
int fat_resize_undo_keep(FatResizeUndo* undo, const FatResizeJob* job);
// Writes back every kept sector whose bytes changed; 1 when all of them hold
// their old bytes again (a sector that refuses the write but still holds them
// counts as whole). A sector that refuses the write in a cluster the old
// volume does not use (or past its last cluster) held nothing of it: it is
// counted as left, not as damage.
int fat_resize_undo_put_back(FatResizeUndo* undo);
void fat_resize_undo_free(FatResizeUndo* undo);
