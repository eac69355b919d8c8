// The volume's start-up steps that need no record: which boot sectors are
// NTFS, the geometry parsed from them, and the allocation zones.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/TestPaths.h"

namespace {

// A sound boot sector: 512-byte sectors, 8 per cluster, 1 KiB records, 4 KiB
// index records, 1,000,000 sectors, $MFT at cluster 4, mirror at 2.
std::vector<uint8_t> Boot() {
    // Bytes 0 to 2 are a jump, 3 the OEM name, 0x0B bytes per sector, 0x0D sectors per cluster,
    // 0x15 the media byte, 0x28 total sectors, 0x30 and 0x38 the LCNs of $MFT and its mirror. 0x40
    // and 0x44 are clusters per record: 0xF6 is -10 and so 2^10 = 1024 bytes, while 1 index
    // cluster is 4096 bytes. The checksum word at 0x50 stays 0.
    std::vector<uint8_t> s(512, 0);
    s[0] = 0xEB, s[1] = 0x52, s[2] = 0x90;
    std::memcpy(&s[3], "NTFS    ", 8);
    tb::PutU16(s, 0x0B, 512);
    s[0x0D] = 8;
    s[0x15] = 0xF8;
    tb::PutU64(s, 0x28, 1000000);
    tb::PutU64(s, 0x30, 4);
    tb::PutU64(s, 0x38, 2);
    s[0x40] = 0xF6;
    s[0x44] = 1;
    return s;
}

void Checksum(std::vector<uint8_t>& s) {
    uint32_t sum = 0;
    // Sums the 20 little-endian 32-bit words before 0x50. The top byte is cast to uint32_t so that
    // its shift by 24 cannot overflow an int.
    for (size_t at = 0; at < 0x50; at += 4) sum += s[at] | s[at + 1] << 8 | s[at + 2] << 16 | uint32_t(s[at + 3]) << 24;
    tb::PutU32(s, 0x50, sum);
}

struct TestCase {
    const char* what;
    void (*change)(std::vector<uint8_t>&);
    // The expected return: 1 or 0 for the NTFS test, 0 or -1 for the parse.
    int ntfs;
};

TEST(NtfsBootSectorIsNtfs, WhichSectorsAreNtfs) {
    // A checksum of 0 is accepted, and so is a matching one. Clusters pass at 512 × 128 = 64 KiB
    // but fail at 4096 × 32 = 128 KiB. The FAT fields at 0x0E to 0x23 must be zero. Records of
    // 0xF7 (2^9 = 512 bytes) pass, while 0xF8 (256 bytes) fails.
    const TestCase cases[] = {
        {"sound, checksum word 0", [](std::vector<uint8_t>&) {}, 1},
        {"right checksum", [](std::vector<uint8_t>& s) { Checksum(s); }, 1},
        {"wrong checksum", [](std::vector<uint8_t>& s) { Checksum(s), s[0x50] ^= 1; }, 0},
        {"OEM identifier reversed", [](std::vector<uint8_t>& s) { std::memcpy(&s[3], "    SFTN", 8); }, 1},
        {"OEM identifier of FAT", [](std::vector<uint8_t>& s) { std::memcpy(&s[3], "MSDOS5.0", 8); }, 0},
        {"255 bytes per sector", [](std::vector<uint8_t>& s) { tb::PutU16(s, 0x0B, 255); }, 0},
        {"8,192 bytes per sector", [](std::vector<uint8_t>& s) { tb::PutU16(s, 0x0B, 8192); }, 0},
        {"64 KiB clusters", [](std::vector<uint8_t>& s) { s[0x0D] = 128; }, 1},
        {"128 KiB clusters", [](std::vector<uint8_t>& s) { tb::PutU16(s, 0x0B, 4096), s[0x0D] = 32; }, 0},
        {"2 MiB clusters written as 0xF4", [](std::vector<uint8_t>& s) { s[0x0D] = 0xF4; }, 0},
        {"three sectors per cluster", [](std::vector<uint8_t>& s) { s[0x0D] = 3; }, 0},
        {"reserved sectors", [](std::vector<uint8_t>& s) { s[0x0E] = 1; }, 0},
        {"a FAT count", [](std::vector<uint8_t>& s) { s[0x10] = 2; }, 0},
        {"root entries", [](std::vector<uint8_t>& s) { s[0x11] = 1; }, 0},
        {"a 16-bit sector count", [](std::vector<uint8_t>& s) { s[0x14] = 1; }, 0},
        {"sectors per FAT", [](std::vector<uint8_t>& s) { s[0x16] = 1; }, 0},
        {"a 32-bit sector count", [](std::vector<uint8_t>& s) { s[0x23] = 1; }, 0},
        {"512-byte records (0xF7)", [](std::vector<uint8_t>& s) { s[0x40] = 0xF7; }, 1},
        {"256-byte records (0xF8)", [](std::vector<uint8_t>& s) { s[0x40] = 0xF8; }, 0},
        {"two clusters per record", [](std::vector<uint8_t>& s) { s[0x40] = 2; }, 1},
        {"three clusters per record", [](std::vector<uint8_t>& s) { s[0x40] = 3; }, 0},
        {"no clusters per index record", [](std::vector<uint8_t>& s) { s[0x44] = 0; }, 0},
        {"128 clusters per index record", [](std::vector<uint8_t>& s) { s[0x44] = 128; }, 0},
    };
    for (const TestCase& c : cases) {
        auto s = Boot();
        c.change(s);
        EXPECT_EQ(c.ntfs, ntfs_boot_sector_is_ntfs(s.data())) << c.what;
    }
    // A null sector is not NTFS.
    EXPECT_EQ(0, ntfs_boot_sector_is_ntfs(nullptr));
}

struct VolumeGeometry {
    const char* what;
    uint16_t bps;
    uint8_t spc;
    uint8_t record;
    uint32_t clusterSize, clusterBits, recordSize, recordBits;
    int mirror;
};

TEST(NtfsBootSectorParse, GeometryAndMirrorSize) {
    // The mirror size counts records: 4, unless one cluster holds more, as 65536 / 1024 = 64 does.
    // 0xF4 is -12, so 2^12 = 4096-byte records.
    const VolumeGeometry cases[] = {
        {"4 KiB clusters, 1 KiB records: 4 records in 1 cluster", 512, 8, 0xF6, 4096, 12, 1024, 10, 4},
        {"64 KiB clusters: 64 records in 1 cluster", 512, 128, 0xF6, 65536, 16, 1024, 10, 64},
        {"512-byte clusters: 4 records in 8 clusters", 512, 1, 0xF6, 512, 9, 1024, 10, 4},
        {"4 KiB sectors and records", 4096, 1, 0xF4, 4096, 12, 4096, 12, 4},
    };
    for (const VolumeGeometry& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = Boot();
        tb::PutU16(s, 0x0B, c.bps);
        s[0x0D] = c.spc;
        s[0x40] = c.record;
        ASSERT_EQ(1, ntfs_boot_sector_is_ntfs(s.data()));
        ntfs_volume v{};
        g_ntfs_errno = 0;
        ASSERT_EQ(0, ntfs_boot_sector_parse("", &v, s.data()));
        EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);  // left set on success too
        EXPECT_EQ(c.bps, v.sectorSize);
        EXPECT_EQ(c.clusterSize, v.clusterSize);
        EXPECT_EQ(c.clusterBits, v.clusterSizeBits);
        EXPECT_EQ(c.recordSize, v.mftRecordSize);
        EXPECT_EQ(c.recordBits, v.mftRecordSizeBits);
        EXPECT_EQ(c.mirror, v.mirrorSize);
        // 1,000,000 sectors at 8 per cluster give 125,000 clusters; 1 cluster per index record
        // makes the index size the cluster size.
        EXPECT_EQ(int64_t(1000000 / c.spc), v.clusterCount);
        EXPECT_EQ(4, v.mftCluster);
        EXPECT_EQ(2, v.mirrorCluster);
        EXPECT_EQ(c.clusterSize, v.indexRecordSize);
    }
}

TEST(NtfsBootSectorParse, Refusals) {
    // With 125,000 clusters, $MFT at 125,000 still parses but 125,001 is refused. 384 × 8 = 3072
    // bytes is not a power of two. Every case, even the one that parses, leaves kNtfsErrInvalid.
    const TestCase cases[] = {
        {"$MFT beyond the clusters", [](std::vector<uint8_t>& s) { tb::PutU64(s, 0x30, 125001); }, -1},
        {"$MFT at the cluster count", [](std::vector<uint8_t>& s) { tb::PutU64(s, 0x30, 125000); }, 0},
        {"$MFTMirr beyond the clusters", [](std::vector<uint8_t>& s) { tb::PutU64(s, 0x38, 125001); }, -1},
        {"three sectors per cluster", [](std::vector<uint8_t>& s) { s[0x0D] = 3; }, -1},
        {"a cluster that is not a power of two", [](std::vector<uint8_t>& s) { tb::PutU16(s, 0x0B, 384); }, -1},
        {"an index record size of 0", [](std::vector<uint8_t>& s) { s[0x44] = 0; }, -1},
        {"an index record size of 3 clusters", [](std::vector<uint8_t>& s) { s[0x44] = 3; }, -1},
    };
    for (const TestCase& c : cases) {
        auto s = Boot();
        c.change(s);
        ntfs_volume v{};
        g_ntfs_errno = 0;
        EXPECT_EQ(c.ntfs, ntfs_boot_sector_parse("", &v, s.data())) << c.what;
        EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno) << c.what;
    }
}

TEST(NtfsVolumeZones, MftZoneAndDataZones) {
    struct Zone {
        const char* what;
        int64_t clusters, mft;
        uint32_t clusterSize;
        int64_t start, end;
    };
    const Zone cases[] = {
        {"an eighth of the volume from $MFT", 800000, 262144, 4096, 262144, 362144},
        {"halved until it ends inside the volume", 800000, 750000, 4096, 750000, 775000},
        {"$MFT where a fresh one lies: the zone starts at 0", 800000, 4, 4096, 0, 100004},
        {"$MFT at the last cluster: the zone shrinks to nothing", 1000, 1000, 4096, 1000, 1000},
    };
    for (const Zone& c : cases) {
        SCOPED_TRACE(c.what);
        ntfs_volume v{};
        v.clusterCount = c.clusters;
        v.mftCluster = c.mft;
        v.clusterSize = c.clusterSize;
        v.mftRecordSize = 1024;
        // In every case the first data zone starts where the $MFT zone ends, the second at 0, and
        // the next record is 24.
        ntfs_volume_set_zones(&v);
        EXPECT_EQ(c.start, v.mftZoneStart);
        EXPECT_EQ(c.mft, v.mftZonePos);
        EXPECT_EQ(c.end, v.mftZoneEnd);
        EXPECT_EQ(c.end, v.dataZone1Pos);
        EXPECT_EQ(0, v.dataZone2Pos);
        EXPECT_EQ(24, v.nextMftRecord);
        EXPECT_EQ(1u, v.mftZoneMultiplier);
    }
}

// Boot sectors written by Windows pass the test and parse.
TEST(NtfsBootSectorIsNtfs, VolumesMadeByWindows) {
    struct Real {
        const char* file;
        uint64_t at;
        uint32_t clusterSize;
    };
    const Real images[] = {
        {"7-undel-ntfs/7-ntfs-undel.dd", 0, 1024},
        {"8-jpeg-search/8-jpeg-search.dd", 0, 512},
        {"ntfs-ramslack.raw", 128 * 512, 4096},
    };
    for (const Real& r : images) {
        SCOPED_TRACE(r.file);
        const std::string path = tst::SystemPath(tst::BinaryDir() + "/realdata/" + r.file);
        std::ifstream in(path, std::ios::binary);
        // GTEST_SKIP returns from the test, so a missing image skips the images after it too.
        if (!in) GTEST_SKIP() << "unpacked image missing: " << path;
        std::vector<uint8_t> s(512);
        // The third image's volume starts at sector 128 of 512 bytes.
        in.seekg(static_cast<std::streamoff>(r.at));
        in.read(reinterpret_cast<char*>(s.data()), 512);
        ASSERT_EQ(1, ntfs_boot_sector_is_ntfs(s.data()));
        ntfs_volume v{};
        ASSERT_EQ(0, ntfs_boot_sector_parse("", &v, s.data()));
        EXPECT_EQ(r.clusterSize, v.clusterSize);
        EXPECT_EQ(1024u, v.mftRecordSize);
    }
}

} // namespace
