// The FAT engine's in-memory FAT: its size, reset values, counts, the
// allocation search, reads and writes outside the table, FAT32 reserved
// bits, and loading, storing and comparing the copies of builder volumes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat/volume/FatBootRecord.h"
#include "fat/volume/FatTableImage.h"
#include "platform/ByteView.h"
#include "tests/fat/FatEngineFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using FatTable = fatengt::FatEngineFixture;

struct ImageFree {
    void operator()(FatTableImage* image) const { fat_table_free(image); }
};
using Image = std::unique_ptr<FatTableImage, ImageFree>;

} // namespace

TEST_F(FatTable, SizesResetValuesAndCounts) {
    Image fat16(fat_table_create(1, 1000, 512));
    ASSERT_TRUE(fat16);
    EXPECT_EQ(1024u, fat16->qwCapacity);
    EXPECT_EQ(2048, fat16->qwDataBytes);
    EXPECT_EQ(998u, fat16->qwClusterCount);
    EXPECT_EQ(998u, fat16->qwFreeCount);
    EXPECT_EQ(0xFFF8u, fat_table_get(fat16.get(), 0));
    EXPECT_EQ(0xFFFFu, fat_table_get(fat16.get(), 1));
    Image fat32(fat_table_create(2, 1000, 512));
    ASSERT_TRUE(fat32);
    EXPECT_EQ(0x0FFFFFF8u, fat_table_get(fat32.get(), 0));
    EXPECT_EQ(0x0FFFFFFFu, fat_table_get(fat32.get(), 1));
    EXPECT_EQ(nullptr, fat_table_create(1, 1000, 500));

    EXPECT_EQ(1, fat_table_set(fat16.get(), 10, 5));
    EXPECT_EQ(997u, fat16->qwFreeCount);
    EXPECT_EQ(1, fat_table_set(fat16.get(), 10, 0));
    EXPECT_EQ(998u, fat16->qwFreeCount);
    EXPECT_EQ(1, fat_table_mark_bad(fat16.get(), 11));
    EXPECT_EQ(1, fat_table_mark_bad(fat16.get(), 11));
    EXPECT_EQ(1u, fat16->qwBadCount);
    EXPECT_TRUE(fat_cluster_is_bad(fat16.get(), 11));
    EXPECT_TRUE(fat_value_is_end(fat16.get(), 0xFFF7));
    EXPECT_TRUE(fat_value_is_end(fat16.get(), 0xFFF8));
    EXPECT_FALSE(fat_value_is_end(fat16.get(), 0xFFF6));
    fat_table_recount(fat16.get());
    EXPECT_EQ(1u, fat16->qwBadCount);
    EXPECT_EQ(997u, fat16->qwFreeCount);
    EXPECT_EQ(1, fat_table_mark_free(fat16.get(), 11));
    EXPECT_EQ(0u, fat16->qwBadCount);
    EXPECT_EQ(1, fat_table_mark_end(fat16.get(), 12));
    EXPECT_EQ(0xFFF8u, fat_table_get(fat16.get(), 12));
    EXPECT_TRUE(fat_cluster_is_in_use(fat16.get(), 12));
    EXPECT_EQ(0, fat_table_set_cluster_count(fat16.get(), 1023));
    EXPECT_EQ(1, fat_table_set_cluster_count(fat16.get(), 1022));
    EXPECT_EQ(1021u, fat16->qwFreeCount);
}

// Outside the table: a write is refused and logged, a read logs and gives
// the end of the chain, and the program goes on. The allocation search
// starts after the last cluster it gave, wraps, and says once when all are
// used.
TEST_F(FatTable, OutsideTheTableAndAllocation) {
    Image image(fat_table_create(1, 12, 512));  // clusters 2 to 11
    ASSERT_TRUE(image);
    size_t mark = LogMark();
    EXPECT_EQ(0, fat_table_set(image.get(), 12, 5));
    EXPECT_EQ("fat_table_set: cluster 12 outside filesystem\r\n", LogSince(mark));
    EXPECT_EQ(0u, fat_table_get(image.get(), 11));
    mark = LogMark();
    EXPECT_EQ(0xFFF8u, fat_table_get(image.get(), 12));
    EXPECT_EQ("fat_table_get: cluster outside filesystem\r\n", LogSince(mark));

    EXPECT_EQ(2u, fat_table_alloc_cluster(image.get()));
    EXPECT_EQ(0u, fat_table_get(image.get(), 2)) << "the entry is the caller's to mark";
    EXPECT_EQ(3u, fat_table_alloc_cluster(image.get())) << "the search starts after the last one given";
    fat_table_mark_end(image.get(), 2);
    image->qwLastAllocated = 11;
    EXPECT_EQ(3u, fat_table_alloc_cluster(image.get())) << "wraps round after the last, past the used 2";
    for (uint64_t c = 2; c <= 11; ++c) fat_table_mark_end(image.get(), c);
    mark = LogMark();
    EXPECT_EQ(0u, fat_table_alloc_cluster(image.get()));
    EXPECT_EQ("fat table alloc cluster: no free clusters\r\n", LogSince(mark));
}

// FAT32 entries whose reserved upper bits are set read as the chain they
// hold, and a write keeps those bits.
TEST_F(FatTable, Fat32ReservedBitsAreMaskedAndKept) {
    uint32_t start = 0;
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat32, 70000, [&](tb::FatVolume& v) {
        tb::FatEntryOptions at;
        at.clusters = {500, 501, 700};
        start = v.AddFile("TOP.BIN", std::vector<uint8_t>(3 * 512, 1), at).firstCluster;
        v.SetFatEntry(500, 0xF0000000u | 501);
        v.SetFatEntry(501, 0x30000000u | 700);
        v.SetFatEntry(700, 0xF0000000u | 0x0FFFFFFF);
    }));
    ASSERT_EQ(500u, start);
    FatVolumeInfo& info = *volume->pInfo;
    ASSERT_EQ(1, fat_boot_load_check(&info, &region));
    ASSERT_EQ(1, fat_boot_derive(&info, volume));
    ASSERT_EQ(1, fat_table_load_first(volume, 512));
    FatTableImage* fat = info.pFat;
    EXPECT_EQ(501u, fat_table_get(fat, 500));
    EXPECT_EQ(700u, fat_table_get(fat, 501));
    EXPECT_TRUE(fat_value_is_end(fat, fat_table_get(fat, 700)));
    EXPECT_EQ(1, fat_table_set(fat, 501, 800));
    EXPECT_EQ(0x30000000u | 800, plm::ByteView(fat->pEntries, fat->qwDataBytes).u32(501 * 4));
}

// Copies load with their media byte checked, compare, and store.
TEST_F(FatTable, CopiesLoadCompareAndStore) {
    for (tb::FatKind kind : {tb::FatKind::Fat16, tb::FatKind::Fat32}) {
        ASSERT_NO_FATAL_FAILURE(MakeVolume(kind, kind == tb::FatKind::Fat32 ? 70000 : 40000, [](tb::FatVolume& v) {
            v.AddFile("A.BIN", std::vector<uint8_t>(5000, 2));
        }));
        FatVolumeInfo& info = *volume->pInfo;
        ASSERT_EQ(1, fat_boot_load_check(&info, &region));
        ASSERT_EQ(1, fat_boot_derive(&info, volume));
        ASSERT_EQ(1, fat_table_load_first(volume, 512));
        EXPECT_EQ(info.qwClusterCount, info.pFat->qwClusterCount);
        EXPECT_EQ(freeClusters - (5000 + info.nClusterBytes - 1) / info.nClusterBytes, info.pFat->qwFreeCount)
            << "the builder counted before the file was added";
        EXPECT_EQ(1, fat_table_check_copies(volume, 512));

        // Copy 2 differs: with no handler of its own the engine gives up.
        ASSERT_EQ(1, fat_table_set(info.pFat, 40, 41));
        ASSERT_EQ(1, fat_table_store_copy(info.pFat, volume, 1, 512));
        ASSERT_EQ(1, fat_table_set(info.pFat, 40, 0));
        EXPECT_EQ(0, fat_table_check_copies(volume, 512));
        ASSERT_EQ(1, fat_table_store_all(info.pFat, volume, 512));
        EXPECT_EQ(1, fat_table_check_copies(volume, 512));

        // A media byte that differs from the boot sector's refuses the copy.
        Bytes sector(512);
        const uint64_t fatAt = (fatengt::kStart + info.qwFatOffset) * 512;
        ASSERT_TRUE(disk->ReadAt(fatAt, sector.data(), 512));
        sector[0] = 0xF0;
        ASSERT_TRUE(disk->WriteAt(fatAt, sector.data(), 512));
        fat_table_free(info.pFat);
        info.pFat = nullptr;
        const size_t mark = LogMark();
        EXPECT_EQ(0, fat_table_load_first(volume, 512));
        EXPECT_EQ(nullptr, info.pFat);
        EXPECT_EQ("FAT 1 media f0 doesn't match the boot sector's media f8.  You should probably run scandisk.\r\n",
                  LogSince(mark));
        fat_volume_close(volume);
        volume = nullptr;
        disk.reset();
        plm::DiskMap::Uninstall();
    }
}
