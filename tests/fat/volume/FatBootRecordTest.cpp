// The FAT engine's boot-sector and FSInfo reading on volumes the builder
// wrote onto a disk at sector 63: the refusals and their texts, FAT12
// against FAT16 against FAT32, the derived layout against the builder's own,
// and a wrong FSInfo signature that is reported without stopping the open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fat/volume/FatBootRecord.h"
#include "tests/fat/FatEngineFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using FatBootRecord = fatengt::FatEngineFixture;
using fatengt::kStart;

} // namespace

// Each refusal has its own text and the first that applies is the one logged.
TEST_F(FatBootRecord, RefusalsInTheirOrder) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat16, 40000));
    const Bytes good = BootSector();
    struct Case {
        size_t at;
        std::vector<uint8_t> bytes;
        const char* log;  // "" when accepted
    };
    const Case cases[] = {
        {510, {0x55, 0xAB}, "File system has an invalid signature for a FAT file systems.\r\n"},
        {3, {0}, "File system has an invalid signature for a FAT file system.\r\n"},
        {11, {0xE8, 0x03}, "File system has an invalid sector size for a FAT file system.\r\n"},  // 1,000
        {11, {0, 0}, "File system has an invalid sector size for a FAT file system.\r\n"},
        {11, {0x00, 0x10}, ""},  // 4,096
        {13, {0}, "File system has an invalid cluster size for a FAT file system.\r\n"},
        {14, {0, 0}, "File system has an invalid number of reserved sectors for a FAT filesystem.\r\n"},
        {16, {5}, "File system has an invalid number of FATS.\r\n"},
        {16, {0}, "File system has an invalid number of FATS.\r\n"},
        {16, {4}, ""},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + static_cast<long>(c.at));
        PutBootSector(b);
        const size_t mark = LogMark();
        EXPECT_EQ(*c.log ? 0 : 1, fat_boot_load_check(volume->pInfo, &region)) << c.at;
        EXPECT_EQ(c.log, LogSince(mark)) << c.at;
    }
    // Two faults: the first in order is told.
    Bytes b = good;
    b[3] = 0;
    b[13] = 0;
    PutBootSector(b);
    const size_t mark = LogMark();
    EXPECT_EQ(0, fat_boot_load_check(volume->pInfo, &region));
    EXPECT_EQ("File system has an invalid signature for a FAT file system.\r\n", LogSince(mark));
}

// The derived layout is where the builder put everything, on FAT16 and FAT32.
TEST_F(FatBootRecord, DerivedLayoutMatchesTheVolume) {
    for (tb::FatKind kind : {tb::FatKind::Fat16, tb::FatKind::Fat32}) {
        const uint64_t sectors = kind == tb::FatKind::Fat32 ? 70000 : 40000;
        ASSERT_NO_FATAL_FAILURE(MakeVolume(kind, sectors));
        FatVolumeInfo& info = *volume->pInfo;
        ASSERT_EQ(1, fat_boot_load_check(&info, &region));
        ASSERT_EQ(1, fat_boot_derive(&info, volume));
        EXPECT_EQ(kind == tb::FatKind::Fat32 ? 2 : 1, info.nFatType);
        EXPECT_EQ(sectors, info.qwSectorCount);
        EXPECT_EQ(fatOffset, info.qwFatOffset);
        EXPECT_EQ(clusterOffset, info.qwClusterOffset);
        EXPECT_EQ(clusterCount, info.qwClusterCount);
        EXPECT_EQ(rootDir, info.qwRootDirOffset);
        EXPECT_EQ(rootCluster, info.qwRootCluster);
        EXPECT_EQ(2, info.nFatCount);
        EXPECT_EQ(0x5A3C1E07u, info.dwSerial);
        EXPECT_EQ(info.nClusterBytes / 32, info.nDirEntriesPerCluster);
        if (kind == tb::FatKind::Fat32) {
            Bytes fsInfo(512);
            const size_t mark = LogMark();
            EXPECT_EQ(1, fat_fsinfo_load(fsInfo.data(), volume));
            EXPECT_EQ("", LogSince(mark));
            EXPECT_EQ('R', fsInfo[0]);
        }
        fat_volume_close(volume);
        volume = nullptr;
        disk.reset();
        plm::DiskMap::Uninstall();
    }
}

// FAT12 is told apart by its estimated cluster count and refused; the
// 16-bit sector count goes before the 32-bit one; a FAT too small for the
// clusters cuts their count; a cluster area past the end is refused.
TEST_F(FatBootRecord, TypeGuessAndLayoutLimits) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat16, 40000));
    Bytes b(512, 0);
    b[3] = 'M';
    b[12] = 0x02;  // 512 bytes per sector
    b[13] = 1;
    b[14] = 1;     // reserved
    b[16] = 2;
    b[18] = 0x02;  // 512 root entries: 32 sectors
    b[22] = 16;    // sectors per FAT: first data sector 1 + 32 + 32 = 65
    b[510] = 0x55;
    b[511] = 0xAA;
    FatRegion r{};
    for (const auto& [length, type] : {std::pair{65 + 4087, 1}, std::pair{65 + 4086, 0}}) {
        ASSERT_EQ(1, fat_region_init(&r, &device, kStart, length));
        EXPECT_EQ(type, fat_boot_guess_type(b.data(), &r, 512)) << length;
    }
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Case {
        uint16_t total16;
        uint32_t total32;
        uint8_t perFat;
        int result;
        uint64_t sectors, clusters;
        const char* log;
    };
    const Case cases[] = {
        {4112, 0xFFFFFF, 16, 1, 4112, 4047, ""},        // the 16-bit count when it is set
        {0, 40000, 4, 1, 40000, 1022, ""},              // a FAT of 1,024 entries: 1,022 clusters
        {50, 0, 16, 0, 50, 0, "File system has no room for clusters after its FATs.\r\n"},
    };
    FatVolumeInfo& info = *volume->pInfo;
    for (const Case& c : cases) {
        b[19] = static_cast<uint8_t>(c.total16);
        b[20] = static_cast<uint8_t>(c.total16 >> 8);
        put32(32, c.total32);
        b[22] = c.perFat;
        PutBootSector(b);
        ASSERT_EQ(1, fat_boot_load_check(&info, &region));
        const size_t mark = LogMark();
        EXPECT_EQ(c.result, fat_boot_derive(&info, volume)) << c.total16 << " " << c.total32;
        EXPECT_EQ(c.sectors, info.qwSectorCount);
        if (c.result) {
            EXPECT_EQ(c.clusters, info.qwClusterCount);
        }
        EXPECT_EQ(c.log, LogSince(mark));
    }

    ASSERT_EQ(1, fat_region_init(&region, &device, kStart, 65 + 4086));
    fat_volume_close(volume);
    volume = fat_volume_alloc(&region);
    ASSERT_TRUE(volume);
    ASSERT_EQ(1, fat_boot_load_check(volume->pInfo, &region));
    const size_t mark = LogMark();
    EXPECT_EQ(0, fat_boot_derive(volume->pInfo, volume));
    EXPECT_EQ("Filesystem is FAT12, which is unsupported.\r\n", LogSince(mark));
}

// A wrong FSInfo signature is logged; with no handler of its own the engine
// carries on and the volume still opens.
TEST_F(FatBootRecord, WrongFsInfoSignatureIsReportedNotFatal) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat32, 70000));
    FatVolumeInfo& info = *volume->pInfo;
    ASSERT_EQ(1, fat_boot_load_check(&info, &region));
    ASSERT_EQ(1, fat_boot_derive(&info, volume));
    Bytes sector(512);
    ASSERT_TRUE(disk->ReadAt((kStart + info.qwFsInfoSector) * 512, sector.data(), 512));
    sector[484] = 'x';
    ASSERT_TRUE(disk->WriteAt((kStart + info.qwFsInfoSector) * 512, sector.data(), 512));
    const size_t mark = LogMark();
    EXPECT_EQ(1, fat_fsinfo_load(info.abFsInfo, volume));
    EXPECT_NE(std::string::npos, LogSince(mark).find("The information sector has the wrong signature (61417278)."));
}
