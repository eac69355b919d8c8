/*
 * Decodes the NTFS boot sector fields and the geometry derived from them: cluster bytes, read
 * unit, total clusters and volume bytes. Each is computed in 64 bits and clamped so that no
 * product wraps.
 */
#include "ntfs/format/NtfsBootSector.h"

#include <algorithm>
#include <bit>
#include <cstring>

int DecodeNtfsBootSector(plm::ByteView s, NtfsBootSector& boot) {
    // The name is zeroed first, so any bytes the copy does not write stay zero.
    std::memset(boot.szOemName, 0, sizeof boot.szOemName);
    s.Copy(0x03, boot.szOemName, sizeof boot.szOemName);
    boot.nBytesPerSector = s.u16(0x0B);
    boot.nSectorsPerCluster = s.u8(0x0D);
    boot.nMedia = s.u8(0x15);
    boot.qwTotalSectors = s.u64(0x28);
    boot.qwMftCluster = s.u64(0x30);
    boot.qwMftMirrCluster = s.u64(0x38);
    boot.nClustersPerMftRecord = static_cast<int32_t>(s.u32(0x40));
    boot.nClustersPerIndexBlock = static_cast<int32_t>(s.u32(0x44));
    // This stays zero until every check has passed, so a -1 return always leaves the record size
    // at 0.
    boot.nMftRecordBytes = 0;

    const uint64_t bps = static_cast<uint32_t>(boot.nBytesPerSector);
    const uint64_t spc = static_cast<uint32_t>(boot.nSectorsPerCluster);
    if (bps == 0 || bps % 128 != 0) return -1;
    // has_single_bit also refuses 0. The byte is taken as the count itself, so a stored exponent
    // form such as 0xF4 (244) is refused here.
    if (!std::has_single_bit(spc)) return -1;
    const uint64_t cluster = bps * spc;
    if (cluster > kNtfsBufferBytes) return -1;

    // The byte at 0x40 taken as signed: negative gives 2^-b bytes, otherwise
    // the 32-bit value counts clusters.
    const int8_t b = static_cast<int8_t>(s.u8(0x40));
    // A byte of -10 (0xF6) gives 1,024-byte records; a value of 1 with 4,096-byte clusters gives
    // 4,096. The 256-byte multiple and the 409,600-byte limit below reject the rest.
    uint64_t record;
    if (b < 0) {
        if (-b < 8 || -b > 18) return -1;  // 256 bytes to 256 KiB
        record = uint64_t(1) << -b;
    } else {
        record = uint64_t(static_cast<uint32_t>(boot.nClustersPerMftRecord)) * cluster;
    }
    if (record == 0 || record % 256 != 0 || record > kNtfsBufferBytes) return -1;
    boot.nMftRecordBytes = static_cast<int32_t>(record);
    return 0;
}

bool HasNtfsOemName(const NtfsBootSector& boot) { return std::memcmp(boot.szOemName, "NTFS", 4) == 0; }

uint64_t NtfsClusterBytes(const NtfsBootSector& boot) {
    return uint64_t(static_cast<uint32_t>(boot.nBytesPerSector)) * static_cast<uint32_t>(boot.nSectorsPerCluster);
}

uint32_t NtfsSectorUnit(const NtfsBootSector& boot) {
    const uint32_t bps = static_cast<uint32_t>(boot.nBytesPerSector);
    return bps >= 512 ? bps : 512;
}

uint64_t NtfsTotalClusters(const NtfsBootSector& boot) {
    const uint32_t spc = static_cast<uint32_t>(boot.nSectorsPerCluster);
    const uint64_t cluster = NtfsClusterBytes(boot);
    if (spc == 0 || cluster == 0) return 0;
    // The min keeps total clusters times cluster bytes within 64 bits.
    return std::min(boot.qwTotalSectors / spc, ~uint64_t(0) / cluster);
}

uint64_t NtfsVolumeBytes(const NtfsBootSector& boot) {
    const uint64_t bps = static_cast<uint32_t>(boot.nBytesPerSector);
    if (bps == 0) return 0;
    return boot.qwTotalSectors > ~uint64_t(0) / bps ? ~uint64_t(0) : boot.qwTotalSectors * bps;
}

uint64_t NtfsSectorsPerCluster(uint8_t stored) {
    if (stored <= 0x80) return stored;
    // 0xF4 gives shift 12, which is 4,096 sectors; 0x81 gives shift 127, which returns 0.
    const unsigned shift = 256u - stored;
    return shift < 32 ? uint64_t(1) << shift : 0;
}
