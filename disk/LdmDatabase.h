// The LDM database of a dynamic disk: its records name disks, volumes,
// components and partitions by object ids. These lookups find the record of
// the disk being listed and turn every partition record on that disk into a
// volume entry with its place, file system, label, the drive letter the
// database remembers for its volume and the sizes the system reports for that
// letter.
//
// The database is the area `databaseStart` ... + `databaseSize` - 1 (sectors);
// every lookup reads it whole, sector by sector, and looks at the four
// 128-byte blocks at the start of each sector.
#pragma once
#include <cstdint>
#include <functional>

#include "common/Fault.h"
#include "disk/PartitionEntry.h"
#include "disk/VblkBlock.h"

namespace plm {
class Device;
}

// Calls `visit` for each "VBLK" block of the database in order until it
// returns false. 1 when the walk ended (either way), 0 when a sector could
// not be read.
int WalkLdmDatabase(plm::Device& device, uint32_t bytesPerSector, uint64_t databaseStart, uint64_t databaseSize,
                    const std::function<bool(const VblkBlock&)>& visit);

// 1 and the object id of the disk record whose identifier matches
// `diskIdText` (the first 32 characters, any case); 0 when none matches or a
// sector cannot be read ("Read disk failed.").
int FindLdmDiskObjectId(plm::Device& device, int nDisk, uint32_t bytesPerSector, uint64_t databaseStart,
                        uint64_t databaseSize, const char* diskIdText, uint64_t& objectId);

// Inserts a volume entry for the partition record `block` (128 bytes) when
// it lies on the disk whose object id is `diskObjectId`, in start order. 1
// when the block was handled (an entry inserted or the record passed over),
// 0 on a fault that ends the list (with its box).
int BuildLdmVolumes(plm::Device& device, int nDisk, const uint8_t* block, uint64_t diskObjectId,
                    uint64_t logicalDiskStart, uint64_t databaseStart, uint64_t databaseSize, int style,
                    uint32_t bytesPerSector, uint64_t totalSectors, PartitionEntry* head);
// The same, its fault returned instead of shown (code 1 or 0 as above).
Fault AddLdmVolume(plm::Device& device, int nDisk, const uint8_t* block, uint64_t diskObjectId,
                   uint64_t logicalDiskStart, uint64_t databaseStart, uint64_t databaseSize, int style,
                   uint32_t bytesPerSector, uint64_t totalSectors, PartitionEntry* head);

// The parent volume of component `componentId`: 1 after the walk (`found`
// tells), 0 when a sector cannot be read ("Read disk failed.").
int FindLdmComponentVolume(plm::Device& device, int nDisk, uint64_t databaseStart, uint64_t databaseSize,
                           uint64_t componentId, uint32_t bytesPerSector, uint64_t totalSectors, uint64_t& volumeId,
                           uint8_t& found);
// The drive letter volume `volumeId` remembers (0 for none): 1 after the
// walk, 0 when a sector cannot be read ("Read disk error.").
int FindLdmVolumeLetter(plm::Device& device, int nDisk, uint64_t volumeId, uint64_t databaseStart,
                        uint64_t databaseSize, uint32_t bytesPerSector, uint64_t totalSectors, char& letter);

// 1 when the first `n` bytes of both are equal after upper-casing each byte
// (zero bytes do not end the comparison).
int LdmTextEqualsNoCase(const char* a, const char* b, size_t n);

// Group numbers of volume records that continue past their first block.
constexpr int kLdmLongRecordSlots = 1024;
extern uint32_t g_anLdmLongRecordGroups[kLdmLongRecordSlots];
// For a volume record: notes its group when it is longer than one block and
// tells whether its object id is `objectId`. 0 (after "Invalid LDM 0x51
// format.") for a block of another type.
int CheckLdmVolumeRecord(const uint8_t* block, uint64_t objectId, uint8_t& matches);
