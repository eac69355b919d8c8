#include "ntfs/NtfsVolume.h"

#include <cstring>

#include "common/Globals.h"
#include "ntfs/NtfsBootSector.h"
#include "ntfs/NtfsErrors.h"
#include "platform/ByteView.h"

namespace {

constexpr uint32_t kBootBytes = 512;
constexpr uint32_t kMaxClusterBytes = 65536;

bool PowerOfTwo(uint64_t v) { return v && !(v & (v - 1)); }

uint32_t LowestBit(uint64_t v) {
    uint32_t bits = 0;
    while (v && !(v & 1)) {
        v >>= 1;
        ++bits;
    }
    return bits;
}

// The byte at 0x40 or 0x44: -31 to -9 give 2^-v bytes, 1 to 64 (a power of
// two) that many clusters; 0 for any other value.
uint64_t RecordSize(int8_t v, uint64_t clusterSize) {
    if (v >= -31 && v <= -9) return uint64_t(1) << -v;
    if (v >= 1 && v <= 64 && PowerOfTwo(static_cast<uint64_t>(v))) return static_cast<uint64_t>(v) * clusterSize;
    return 0;
}

} // namespace

int ntfs_boot_sector_is_ntfs(const uint8_t* bootSector) {
    if (!bootSector) return 0;
    const plm::ByteView b(bootSector, kBootBytes);
    const uint32_t checksum = b.u32(0x50);
    if (checksum != 0) {
        uint32_t sum = 0;
        for (uint32_t at = 0; at < 0x50; at += 4) sum += b.u32(at);
        if (sum != checksum) return 0;
    }
    if (!b.Matches(0x03, "NTFS    ", 8) && !b.Matches(0x03, "    SFTN", 8)) return 0;
    NtfsBootSector boot{};
    DecodeNtfsBootSector(b, boot);
    const uint32_t bps = static_cast<uint32_t>(boot.nBytesPerSector);
    const uint32_t spc = static_cast<uint32_t>(boot.nSectorsPerCluster);
    if (bps < 256 || bps > 4096) return 0;
    if (!PowerOfTwo(spc) || spc > 128) return 0;
    if (uint64_t(bps) * spc > kMaxClusterBytes) return 0;
    // Fields only a FAT boot sector uses.
    if (b.u16(0x0E) || b.u8(0x10) || b.u16(0x11) || b.u16(0x13) || b.u16(0x16) || b.u32(0x20)) return 0;
    const uint64_t cluster = uint64_t(bps) * spc;
    if (!RecordSize(static_cast<int8_t>(boot.nClustersPerMftRecord & 0xFF), cluster)) return 0;
    if (!RecordSize(static_cast<int8_t>(boot.nClustersPerIndexBlock & 0xFF), cluster)) return 0;
    return 1;
}

int ntfs_boot_sector_parse(const char*, ntfs_volume* volume, const uint8_t* bootSector) {
    g_ntfs_errno = kNtfsErrInvalid;
    if (!volume || !bootSector) return -1;
    NtfsBootSector boot{};
    DecodeNtfsBootSector(plm::ByteView(bootSector, kBootBytes), boot);
    const uint32_t spc = static_cast<uint32_t>(boot.nSectorsPerCluster);
    volume->sectorSize = static_cast<uint32_t>(boot.nBytesPerSector);
    if (!PowerOfTwo(spc)) return -1;

    // The stored counts are signed; a negative total gives no clusters.
    volume->clusterCount = static_cast<int64_t>(boot.qwTotalSectors) / static_cast<int64_t>(spc);
    volume->mftCluster = static_cast<int64_t>(boot.qwMftCluster);
    volume->mirrorCluster = static_cast<int64_t>(boot.qwMftMirrCluster);
    if (volume->mftCluster > volume->clusterCount || volume->mirrorCluster > volume->clusterCount) return -1;

    const uint64_t cluster = uint64_t(spc) * volume->sectorSize;
    if (!PowerOfTwo(cluster) || cluster > kMaxClusterBytes) return -1;
    volume->clusterSize = static_cast<uint32_t>(cluster);
    volume->clusterSizeBits = LowestBit(cluster);

    const uint64_t record = RecordSize(static_cast<int8_t>(boot.nClustersPerMftRecord & 0xFF), cluster);
    if (!PowerOfTwo(record)) return -1;
    volume->mftRecordSize = static_cast<uint32_t>(record);
    volume->mftRecordSizeBits = LowestBit(record);

    // An index record size of 0 or not a power of two would divide and
    // shift by nonsense later: the volume is refused here.
    const uint64_t index = RecordSize(static_cast<int8_t>(boot.nClustersPerIndexBlock & 0xFF), cluster);
    if (!PowerOfTwo(index)) return -1;
    volume->indexRecordSize = static_cast<uint32_t>(index);
    volume->indexRecordSizeBits = LowestBit(index);

    volume->mirrorSize = cluster < 4 * record ? 4 : static_cast<int>(cluster / record);
    return 0;
}

void ntfs_volume_set_zones(ntfs_volume* volume) {
    volume->mftZoneMultiplier = 1;
    int64_t zoneSize = volume->clusterCount >> 3;
    volume->mftZonePos = volume->mftZoneStart = volume->mftCluster;
    // The clusters the first records of a fresh $MFT take (16 at the least).
    const uint32_t cluster = volume->clusterSize, record = volume->mftRecordSize;
    uint32_t standard = cluster ? (2 * cluster + 8 * record - 1) / cluster : 0;
    if (cluster && standard * cluster < 16 * record) standard = (16 * record + cluster - 1) / cluster;
    if (volume->mftZoneStart <= static_cast<int64_t>(standard)) volume->mftZoneStart = 0;
    volume->mftZoneEnd = volume->mftCluster + zoneSize;
    // An $MFT at the volume's last cluster can never have a zone that ends
    // inside the volume: the halving stops when nothing is left to halve.
    while (volume->mftZoneEnd >= volume->clusterCount && zoneSize > 0) {
        zoneSize >>= 1;
        volume->mftZoneEnd = volume->mftCluster + zoneSize;
    }
    volume->dataZone1Pos = volume->mftZoneEnd;
    volume->dataZone2Pos = 0;
    volume->nextMftRecord = kNtfsFirstUserRecord;
}
