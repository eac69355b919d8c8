// What the partition-list builders share: making entries, keeping each
// disk's list in order of start sector, free stretches, telling a file
// system from its boot sector, and whole-sector reads of a raw disk.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "disk/DiskTable.h"
#include "disk/PartitionEntry.h"

namespace plm {
class Device;
}

// Work buffers of the drive-layout requests.
constexpr uint32_t kLayoutBufferBytes = 204800;
// One zeroed work buffer of kLayoutBufferBytes; null when memory is short.
std::unique_ptr<uint8_t[]> NewLayoutBuffer();
// Free stretches smaller than this many sectors get no entry of their own.
constexpr uint64_t kMinimumGapSectors = 4000;

// A token for a disk or a partition: tells entries apart in the windows, not
// unique by construction. A 32-bit value, high half 0.
uint64_t NewDiskToken();

// Copies `from` into `to`, cut to fit; the copy always ends with its terminator.
void CopyText(char* to, size_t size, const char* from);
template <size_t N> void CopyText(char (&to)[N], const char* from) { CopyText(to, N, from); }

// A zeroed entry; a failed allocation ends the process (ExitOutOfMemory).
PartitionEntry* AllocatePartitionEntry();
// Frees every entry after `head`, last one first; the head stays, without successor.
void EmptyPartitionList(PartitionEntry* head);
// The first entry after `head` that starts at `sector`, or null.
PartitionEntry* FindEntryStartingAt(PartitionEntry* head, uint64_t sector);
PartitionEntry* LastPartitionEntry(PartitionEntry* head);  // the head itself when the list is empty
// Links `entry` in directly after `at`.
void InsertEntryAfter(PartitionEntry* at, PartitionEntry* entry);
// Links `entry` in before the first entry whose start is not below `key`, or
// at the end when there is none.
void PlaceEntryByStart(PartitionEntry* head, PartitionEntry* entry, uint64_t key);
// Unlinks and frees one entry (never the head).
void RemovePartitionEntry(PartitionEntry* entry);

// A free stretch ("(*)", "Unallocated") from `first` to `last`.
PartitionEntry* NewGapEntry(int nDisk, uint64_t first, uint64_t last, int32_t nKind, uint32_t bytesPerSector);
// Sector count of a stretch: last - first + 1 when last > first, else 0.
uint64_t StretchSectors(uint64_t first, uint64_t last);
// The last sector of `count` sectors from `start`. An entry never ends
// before it begins: a count of 0 (a table slot of size 0) gives `start`.
uint64_t LastSectorOf(uint64_t start, uint64_t count);
// Where a whole-disk stretch that normally begins at `usual` begins on a
// disk whose last sector is `last`: at `usual`, or on a disk too small to
// reach it (fewer than 2,048 sectors, say) at `last`, so that the stretch
// never ends before it begins.
uint64_t StretchStartOn(uint64_t usual, uint64_t last);
// Puts a gap entry between neighbours that leave at least kMinimumGapSectors
// free sectors between them (each stretch gets at most one entry).
void InsertGapsBetween(PartitionEntry* head, int nDisk, int32_t nKind, uint32_t bytesPerSector);
// One past the highest last sector of the list (signed comparison, from 0).
int64_t EndOfUsedArea(PartitionEntry* head);
// The same for a built list, which must end above sector 0: ends the program
// ("error : 965", exit code 9) when it does not.
uint64_t EndOfUsedAreaOrExit(PartitionEntry* head);

// "NTFS", "FAT32" or "FAT16" (also FAT12) as the boot sector's own texts
// tell; "" for none and for a buffer shorter than a sector.
const char* BootSectorFileSystem(const std::vector<uint8_t>& bootSector);
// Fills szFileSystem, nBytesPerSector and nSectorsPerCluster of `entry` from
// the partition's boot sector: "NTFS", "FAT32", "FAT16" (also FAT12) or
// "Unformatted". A recognised boot sector gives its own sector size and
// cluster size when that size is a non-zero multiple of 512.
void RecogniseFileSystem(const std::vector<uint8_t>& bootSector, uint32_t diskBytesPerSector, PartitionEntry& entry);

// "\\.\PHYSICALDRIVEn", read/write, shared.
std::unique_ptr<plm::Device> OpenPhysicalDrive(int nDisk, uint32_t* error = nullptr);
// Reads one whole sector of `bytesPerSector` bytes (at least 512 bytes come
// back). A sector that cannot be read comes back as zeros; false then.
bool ReadDiskSector(plm::Device& device, uint64_t sector, uint32_t bytesPerSector, std::vector<uint8_t>& out);
// True when bytes 510 and 511 hold 0x55 0xAA.
bool HasBootSignature(const std::vector<uint8_t>& sector);

// A list head a caller may not use: null, or the all-ones value that stands
// for an invalid handle.
inline bool IsInvalidHead(const PartitionEntry* head) {
    return !head || reinterpret_cast<uintptr_t>(head) == ~uintptr_t(0);
}

// MBR and EBR entry types: an extended partition (CHS or LBA addressed); an
// EBR entry that links to the next EBR (0x85 as well).
inline bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F; }
inline bool IsLinkType(uint8_t type) { return IsExtendedType(type) || type == 0x85; }

// False for a disk number inside the disk table; else reports "Invalid disk
// ID." and answers true.
bool RefuseDiskNumber(int nDisk);

// Adds one to a builder's partition counter (when there is one).
inline void CountPartition(std::atomic<int32_t>* counter) {
    if (counter) counter->fetch_add(1);
}
