// The FAT on-disk structures as the program's own reader takes them: boot
// sectors, the geometry derived from them (FAT12, FAT16 and FAT32), 32-byte
// directory entries, DOS dates and times. Everything here parses bytes that
// came from a disk and checks every length first.
//
// FAT12/16 layout: the FATs follow the reserved sectors; the root directory
// is a fixed region after the FATs, and cluster 2 begins where it ends. The
// region fills whole sectors: a root of 500 entries (16,000 bytes) takes 32
// sectors of 512 bytes, not 31, or every cluster would be read one sector
// early. A volume with fewer than 4,085 clusters is FAT12 whatever the type
// text of its boot sector says, and its entries are 12 bits wide.
#pragma once
#include <cstdint>
#include <string>

#include "fat/format/FatBootSector.h"
#include "platform/ByteView.h"

namespace plm {
class Device;
}

// The readers' window: FAT windows and directory clusters are read into
// buffers of this size, so a cluster must not be larger.
constexpr uint32_t kFatIoBytes = 409600;
constexpr uint32_t kFat32EndOfChain = 0x0FFFFFFF;
constexpr uint8_t kFatDeletedMark = 0xE5;
constexpr uint8_t kFatAttrLongName = 0x0F;
constexpr uint8_t kFatAttrLabel = 0x08;
constexpr uint8_t kFatAttrFolder = 0x10;
constexpr uint32_t kFatEntryBytes = 32;

// Where the extended boot fields lie: at 64 on FAT32, at 36 on FAT12/16.
enum class FatBootLayout { Fat32, Fat16 };

// Fills `boot` from a boot sector (its first 512 bytes; fields the view does
// not hold stay zero). nTotalSectors32 takes the 16-bit count when the
// 32-bit field is 0. Nothing is checked here.
void DecodeFatBootSector(plm::ByteView sector, FatBootLayout layout, FatBootSector& boot);

// 0 when the geometry can be read, -1 when not: bytes per sector 0 or not a
// multiple of 128, no sectors per cluster, or a cluster larger than the
// readers' 409,600-byte buffer (such clusters could not be read whole).
int CheckFatGeometry(const FatBootSector& boot);

// The byte positions of a FAT32 volume on its device, all 64-bit.
//
// The readers take one FAT: the first, or on a FAT32 volume whose FATs are
// not mirrored (bit 7 of the extended flags set) the one its flags name as
// in use, since the others then keep what they held when mirroring stopped.
// Mirrored FATs (always on FAT12/16) are copies of the first: a sector of it
// that does not read is taken from the next FAT that reads.
struct Fat32Geometry {
    uint64_t partitionOffset = 0;  // 0 for a volume opened by drive letter
    uint32_t bytesPerSector = 0;
    uint32_t clusterBytes = 0;
    uint64_t fatStart = 0;         // first byte of the FAT the readers take
    uint64_t fatEnd = 0;           // one past its last byte
    uint32_t fatCount = 1;         // the FATs the boot sector counts
    uint64_t fatBytes = 0;         // the size of each
    bool fatsMirrored = false;     // the FATs after the one read are copies of it
    uint64_t dataStart = 0;        // cluster 2
    uint64_t lastCluster = 0;      // highest cluster with both a FAT entry and a place in the data area
    uint32_t readUnit = 512;       // device reads are aligned to this
    uint32_t entryBits = 32;       // width of a FAT entry: 12 and 16 on FAT12/16 (DescribeFat16)
    uint64_t rootStart = 0;        // FAT12/16: the fixed root directory region
    uint32_t rootBytes = 0;        //   and its length in whole sectors

    bool HasCluster(uint64_t cluster) const { return cluster >= 2 && cluster <= lastCluster; }
    // How many FATs after the one read hold a copy of it: copy k (from 1)
    // begins at fatStart + k * fatBytes.
    uint32_t FatCopies() const { return fatsMirrored && fatCount > 1 ? fatCount - 1 : 0; }
    // Where the root directory lies: a FAT32 root is a cluster chain from
    // the boot sector's root cluster, a FAT12/16 root the fixed region at
    // rootStart.
    bool RootIsChain() const { return entryBits == 32; }
    // False for a cluster outside 2 .. lastCluster.
    bool ClusterOffset(uint64_t cluster, uint64_t& offset) const;

    bool operator==(const Fat32Geometry&) const = default;
};

// The geometry of a FAT32 volume at `partitionOffset`; false when
// CheckFatGeometry refuses the boot sector.
bool DescribeFat32(const FatBootSector& boot, uint64_t partitionOffset, Fat32Geometry& geometry);

// The geometry of a FAT12 or FAT16 volume at `partitionOffset`, with
// entryBits 12 or 16 and the root region; false when CheckFatGeometry
// refuses the boot sector.
bool DescribeFat16(const FatBootSector& boot, uint64_t partitionOffset, Fat32Geometry& geometry);

// Any FAT volume (12, 16 or 32 bits): a FAT32 boot sector has 0 in its
// 16-bit sectors-per-FAT field, a FAT12/16 one never. The geometry of
// DescribeFat16 or DescribeFat32; false when the boot sector is refused.
bool DescribeFatVolume(const FatBootSector& boot, uint64_t partitionOffset, Fat32Geometry& geometry);

// A FAT boot sector of the given layout at byte `offset` of the device into
// `boot`: 0 usable, 1 nothing read (also when the device would not open,
// after "Open device failed."), -1 unusable geometry (CheckFatGeometry).
int ReadFatBootSectorAt(const char* devicePath, uint64_t offset, FatBootLayout layout, FatBootSector& boot);

// ---- Directory entries ----

// What a short entry stands for. The directory bit makes a folder whatever
// the other bits; an entry that is neither label nor folder is a file,
// whatever its read-only, hidden, system or archive bits.
enum class FatEntryRole { LongName, Label, Folder, File };
FatEntryRole FatEntryRoleOf(uint8_t attribute);

bool FatEntryIsEnd(plm::ByteView entry);  // 32 zero bytes (or fewer than 32 bytes)
bool FatEntryIsDot(plm::ByteView entry);  // "." and ".." entries
bool FatEntryIsDeleted(plm::ByteView entry);
uint8_t FatEntryAttribute(plm::ByteView entry);
// High word at 20, low word at 26.
uint64_t FatEntryFirstCluster(plm::ByteView entry);
uint64_t FatEntrySize(plm::ByteView entry);

// Whether a deleted entry (marked 0xE5, or lying in a deleted folder) can
// stand for a file or folder of this volume: its first cluster is 0 or one
// of the volume's, a file is no larger than the volume's data area, and its
// eleven name bytes are ones an 8.3 name allows (no control bytes, none of
// " * + , . / : ; < = > ? [ \ ] |; a first byte 0xE5 or 0x05 stands for the
// lost or real 0xE5). Anything else is some other data read as an entry.
bool FatDeletedEntryPlausible(plm::ByteView entry, const Fat32Geometry& geometry, bool folder);

// The 8.3 name as text: the base name without its trailing spaces (a first
// byte 0xE5 shown as '_', a first byte 0x05 as the 0xE5 it stands for), then
// a dot and the extension when the extension is not blank.
std::string FatShortName(plm::ByteView entry);
// The three extension bytes with spaces as zeros, and a terminator.
void FatEntryExtension(plm::ByteView entry, char ext[4]);

// Date word: year = (d >> 9 & 127) + 1980, month = d >> 5 & 15, day = d & 31.
// Time word: hour = t >> 11, minute = t >> 5 & 63, second = (t & 31) * 2.
// Values are kept as decoded, without range checks.
void DecodeDosDate(uint16_t date, int32_t* ymd);
void DecodeDosTime(uint16_t time, int32_t* hms);
// The 15 time values of a node: created date and time (16, 14), modified
// date and time (24, 22), accessed date (18).
void DecodeFatEntryTimes(plm::ByteView entry, int32_t* times15);
