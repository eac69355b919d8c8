/*
 * Decodes FAT boot sectors, derives from them the byte positions a reader needs, and reads single
 * fields out of 32-byte directory entries and DOS date and time words. DecodeFatBootSector only
 * copies bytes into fields. CheckFatGeometry is the gate that DescribeLayout and
 * ReadFatBootSectorAt apply before sector and cluster sizes are used in arithmetic. DescribeFat32
 * and DescribeFat16 both run DescribeLayout, which fills a Fat32Geometry that HasCluster and
 * ClusterOffset then answer from. The entry helpers hold no state: each reads its bytes through a
 * ByteView.
 */
#include "fat/format/FatStructures.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

// DescribeLayout compares the data cluster count against this: 4,084 data clusters give 12-bit
// entries, 4,085 give 16-bit ones.
constexpr uint64_t kFat12Clusters = 4085;  // fewer data clusters than this: FAT12
// The highest cluster number each entry width may name. DescribeLayout caps lastCluster here, so a
// FAT with spare entries past this number never turns a mark value into a cluster.
constexpr uint64_t kFat12LastCluster = 0xFF6;
constexpr uint64_t kFat16LastCluster = 0xFFF6;
constexpr uint64_t kFat32LastCluster = 0x0FFFFFF6;

} // namespace

void DecodeFatBootSector(plm::ByteView b, FatBootLayout layout, FatBootSector& boot) {
    boot = FatBootSector{};
    b.Copy(0, boot.abJump, 3);
    b.Copy(3, boot.szOemName, 8);
    boot.nBytesPerSector = b.u16(11);
    boot.nSectorsPerCluster = b.u8(13);
    boot.nReservedSectors = b.u16(14);
    boot.nFatCount = b.u8(16);
    boot.nRootEntries = b.u16(17);
    boot.nTotalSectors16 = b.u16(19);
    boot.bMedia = b.u8(21);
    boot.nSectorsPerFat16 = b.u16(22);
    boot.nSectorsPerTrack = b.u16(24);
    boot.nHeads = b.u16(26);
    boot.nHiddenSectors = static_cast<int32_t>(b.u32(28));
    uint32_t total = b.u32(32);
    boot.nTotalSectors32 = static_cast<int32_t>(total ? total : b.u16(19));
    size_t ext = 36;
    if (layout == FatBootLayout::Fat32) {
        boot.nSectorsPerFat32 = static_cast<int32_t>(b.u32(36));
        b.Copy(40, boot.abExtFlags, 2);
        b.Copy(42, boot.abFsVersion, 2);
        boot.nRootCluster = static_cast<int32_t>(b.u32(44));
        b.Copy(48, boot.abFsInfoSector, 2);
        boot.nBackupBootSector = b.u16(50);
        b.Copy(52, boot.abReserved, 12);
        ext = 64;
    }
    boot.nDriveNumber = b.u8(ext);
    boot.nReserved1 = b.u8(ext + 1);
    boot.nBootSignature = b.u8(ext + 2);
    b.Copy(ext + 3, boot.abVolumeId, 4);
    b.Copy(ext + 7, boot.szVolumeLabel, 11);
    b.Copy(ext + 18, boot.szFsType, 8);
    // Boot code is taken from offset 90 in both layouts. On FAT12/16 the extended fields end at
    // 62, so bytes 62 to 89 go into no field.
    b.Copy(90, boot.abBootCode, 420);
    b.Copy(510, boot.abSignature, 2);
}

// The bounds on the two sizes, for example: 512 bytes by 64 sectors is 32,768 bytes and passes,
// while 4,096 by 128 is 524,288 and is refused.
int CheckFatGeometry(const FatBootSector& boot) {
    const uint32_t bps = static_cast<uint32_t>(boot.nBytesPerSector);
    const uint32_t spc = static_cast<uint32_t>(boot.nSectorsPerCluster);
    if (bps == 0 || bps % 128 != 0) return -1;
    if (spc == 0 || uint64_t(bps) * spc > kFatIoBytes) return -1;
    return 0;
}

// Cluster 2 lies at dataStart. With 4,096-byte clusters, cluster 5 lies at dataStart + 12,288.
bool Fat32Geometry::ClusterOffset(uint64_t cluster, uint64_t& offset) const {
    if (!HasCluster(cluster)) return false;
    offset = dataStart + (cluster - 2) * clusterBytes;
    return true;
}

namespace {

// The geometry of either layout: FAT32 has no root region and 32-bit
// entries; FAT12/16 have the root region after the FATs, and their entry
// width follows from the cluster count.
bool DescribeLayout(const FatBootSector& boot, uint64_t partitionOffset, bool fat32, Fat32Geometry& g) {
    // The geometry is reset before the check, so a refused boot sector leaves a zeroed geometry
    // behind as well as a false result.
    g = Fat32Geometry{};
    if (CheckFatGeometry(boot) != 0) return false;
    const uint64_t bps = static_cast<uint32_t>(boot.nBytesPerSector);
    const uint64_t spc = static_cast<uint32_t>(boot.nSectorsPerCluster);
    const uint64_t reserved = static_cast<uint32_t>(boot.nReservedSectors);
    const uint64_t fats = static_cast<uint32_t>(boot.nFatCount);
    const uint64_t perFat = static_cast<uint32_t>(fat32 ? boot.nSectorsPerFat32 : boot.nSectorsPerFat16);
    const uint64_t rootEntries = fat32 ? 0 : static_cast<uint32_t>(boot.nRootEntries);
    const uint64_t total = static_cast<uint32_t>(boot.nTotalSectors32);
    const uint64_t rootSectors = (rootEntries * kFatEntryBytes + bps - 1) / bps;

    g.partitionOffset = partitionOffset;
    g.bytesPerSector = static_cast<uint32_t>(bps);
    g.clusterBytes = static_cast<uint32_t>(bps * spc);
    const uint64_t firstFat = partitionOffset + reserved * bps;
    g.fatCount = static_cast<uint32_t>(fats);
    g.fatBytes = perFat * bps;
    // FAT32 keeps one FAT alone when bit 7 of its extended flags is set: the
    // one that bits 0-3 name. A number past the FATs counted names none, and
    // the first is read as when the flags are not looked at.
    const uint32_t flags = fat32 ? uint32_t(boot.abExtFlags[0]) | uint32_t(boot.abExtFlags[1]) << 8 : 0;
    // An example with 2 FATs: flags 0x81 clear fatsMirrored, name FAT 1, and move fatStart on by
    // one fatBytes. Flags 0x85 name FAT 5, which is not below 2, so fatStart stays at the first
    // FAT.
    const uint32_t active = flags & 0x0F;
    g.fatsMirrored = (flags & 0x80) == 0;
    g.fatStart = firstFat + (!g.fatsMirrored && active < fats ? active * g.fatBytes : 0);
    g.fatEnd = g.fatStart + g.fatBytes;
    // The data area (and the FAT12/16 root) begins after every FAT the boot sector counts,
    // whichever one is read.
    const uint64_t afterFats = firstFat + fats * g.fatBytes;
    if (!fat32) {
        g.rootStart = afterFats;
        g.rootBytes = static_cast<uint32_t>(rootSectors * bps);
    }
    g.dataStart = afterFats + rootSectors * bps;

    // All counts here are in sectors. When the metadata fills the whole volume, dataClusters is 0,
    // not a wrapped-around value.
    const uint64_t meta = reserved + fats * perFat + rootSectors;
    const uint64_t dataClusters = total > meta ? (total - meta) / spc : 0;
    g.entryBits = fat32 ? 32 : dataClusters < kFat12Clusters ? 12 : 16;
    // The last cluster is the lower of what the data area holds and what the
    // FAT has entries for; the values above it are the bad-cluster and
    // end marks (0xFF7, 0xFFF7, 0x0FFFFFF7 and up), never clusters.
    const uint64_t fatEntries = perFat * bps * 8 / g.entryBits;
    uint64_t last = dataClusters + 1;
    // No FAT entries gives lastCluster 0, and HasCluster then refuses every cluster.
    if (fatEntries == 0) last = 0;
    else if (last > fatEntries - 1) last = fatEntries - 1;
    last = std::min(last, fat32 ? kFat32LastCluster : g.entryBits == 12 ? kFat12LastCluster : kFat16LastCluster);
    g.lastCluster = last;
    // Sector sizes that are multiples of 512 read in their own size (1,024 reads by 1,024). The
    // smaller multiples of 128 allowed by CheckFatGeometry (128, 256, 384) read by 512.
    g.readUnit = bps % 512 == 0 ? static_cast<uint32_t>(bps) : 512;
    return true;
}

} // namespace

bool DescribeFat32(const FatBootSector& boot, uint64_t partitionOffset, Fat32Geometry& g) {
    return DescribeLayout(boot, partitionOffset, true, g);
}

bool DescribeFat16(const FatBootSector& boot, uint64_t partitionOffset, Fat32Geometry& g) {
    return DescribeLayout(boot, partitionOffset, false, g);
}

bool DescribeFatVolume(const FatBootSector& boot, uint64_t partitionOffset, Fat32Geometry& geometry) {
    return boot.nSectorsPerFat16 != 0 ? DescribeFat16(boot, partitionOffset, geometry)
                                      : DescribeFat32(boot, partitionOffset, geometry);
}

int ReadFatBootSectorAt(const char* devicePath, uint64_t offset, FatBootLayout layout, FatBootSector& boot) {
    uint8_t sector[512];
    const uint32_t got = plm::ReadSourceSector(devicePath, offset, sector);
    if (got == 0) return 1;
    // The view covers only the bytes actually read, so a short read decodes only those and leaves
    // the rest zero.
    DecodeFatBootSector(plm::ByteView(sector, got), layout, boot);
    return CheckFatGeometry(boot);
}

// The order matters: 0x0F includes the label bit 0x08, so the long-name test must come first.
// Label is tested before folder, so 0x18 counts as a label.
FatEntryRole FatEntryRoleOf(uint8_t attribute) {
    if (attribute == kFatAttrLongName) return FatEntryRole::LongName;
    if (attribute & kFatAttrLabel) return FatEntryRole::Label;
    if (attribute & kFatAttrFolder) return FatEntryRole::Folder;
    return FatEntryRole::File;
}

bool FatEntryIsEnd(plm::ByteView e) {
    if (!e.Has(0, kFatEntryBytes)) return true;
    for (uint32_t i = 0; i < kFatEntryBytes; ++i)
        if (e.u8(i)) return false;
    return true;
}

bool FatEntryIsDot(plm::ByteView e) { return e.u8(0) == '.'; }
bool FatEntryIsDeleted(plm::ByteView e) { return e.u8(0) == kFatDeletedMark; }
uint8_t FatEntryAttribute(plm::ByteView e) { return e.u8(11); }

uint64_t FatEntryFirstCluster(plm::ByteView e) { return uint64_t(e.u16(20)) << 16 | e.u16(26); }

uint64_t FatEntrySize(plm::ByteView e) { return e.u32(28); }

bool FatDeletedEntryPlausible(plm::ByteView e, const Fat32Geometry& g, bool folder) {
    const uint64_t cluster = FatEntryFirstCluster(e);
    if (cluster != 0 && !g.HasCluster(cluster)) return false;
    // Clusters 2..lastCluster number lastCluster - 1. For example, lastCluster 1,001 with
    // 4,096-byte clusters allows files up to 4,096,000 bytes. Folders skip this bound.
    const uint64_t dataBytes = g.lastCluster >= 2 ? (g.lastCluster - 1) * g.clusterBytes : 0;
    if (!folder && FatEntrySize(e) > dataBytes) return false;
    static constexpr char kNotInNames[] = "\"*+,./:;<=>?[\\]|";
    for (uint32_t i = 0; i < 11; ++i) {
        const uint8_t c = e.u8(i);
        if (i == 0 && (c == kFatDeletedMark || c == 0x05)) continue;
        // The control-byte test runs before strchr, so a zero byte never reaches strchr, where it
        // would match the string's terminator. Spaces are allowed after the first byte as padding.
        if (c < 0x20 || (i == 0 && c == ' ') || std::strchr(kNotInNames, c)) return false;
    }
    return true;
}

std::string FatShortName(plm::ByteView e) {
    std::string base, ext;
    for (int i = 0; i < 8; ++i) {
        uint8_t c = e.u8(i);
        if (i == 0 && c == kFatDeletedMark) c = '_';
        else if (i == 0 && c == 0x05) c = 0xE5;  // a name whose first byte really is 0xE5
        base += static_cast<char>(c);
    }
    for (int i = 8; i < 11; ++i) ext += static_cast<char>(e.u8(i));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    // A zero byte would end the name early; the entry's bytes go no further.
    base = base.substr(0, std::min(base.size(), std::strlen(base.c_str())));
    ext = ext.substr(0, std::min(ext.size(), std::strlen(ext.c_str())));
    // For example, "README  TXT" gives "README.TXT", and "FOO        " gives "FOO".
    return ext.empty() ? base : base + "." + ext;
}

void FatEntryExtension(plm::ByteView e, char ext[4]) {
    for (int i = 0; i < 3; ++i) {
        uint8_t c = e.u8(8 + i);
        // Each space becomes a terminator in place, so "C  " yields 'C' followed by three zeros.
        ext[i] = c == ' ' ? '\0' : static_cast<char>(c);
    }
    ext[3] = '\0';
}

void DecodeDosDate(uint16_t d, int32_t* ymd) {
    ymd[0] = ((d >> 9) & 0x7F) + 1980;
    ymd[1] = (d >> 5) & 0x0F;
    ymd[2] = d & 0x1F;
}

// For example, t = 0x7BBF gives hour 15, minute 29 and second 62: the seconds field of 31 doubles
// past 59 and is kept as it is.
void DecodeDosTime(uint16_t t, int32_t* hms) {
    hms[0] = t >> 11;
    hms[1] = (t >> 5) & 0x3F;
    hms[2] = (t & 0x1F) * 2;
}

// Layout of the 15 values: 0-2 created date, 3-5 created time, 6-8 modified date, 9-11 modified
// time, 12-14 accessed date (no accessed time).
void DecodeFatEntryTimes(plm::ByteView e, int32_t* times) {
    DecodeDosDate(e.u16(16), times);
    DecodeDosTime(e.u16(14), times + 3);
    DecodeDosDate(e.u16(24), times + 6);
    DecodeDosTime(e.u16(22), times + 9);
    DecodeDosDate(e.u16(18), times + 12);
}
