// Counting cluster chains into a volume's cluster flags: each damaged chain
// ends with its own text (and a chain that runs back into itself ends too),
// the last cluster's fill in 64ths, and the usage of clusters and fragments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat/volume/FatClusterUsage.h"
#include "fat/volume/FatOpen.h"
#include "fat/volume/FatTableImage.h"
#include "tests/fat/FatEngineFixture.h"

namespace {

using FatClusterUsageTest = fatengt::FatEngineFixture;

} // namespace

TEST_F(FatClusterUsageTest, DamagedChainsEndWithTheirText) {
    struct Case {
        const char* name;
        std::vector<uint32_t> links;  // FAT entries of clusters 100, 101, ...
        int64_t sizeSectors;
        const char* log;  // "" when the chain counts
    };
    const Case cases[] = {
        {"whole", {101, 102, 0xFFFF}, 12, ""},
        {"unterminated", {101, 0}, 0,
         "Bad FAT: unterminated chain for \\F.Please click MENU 'Partition - Check file system' to fix the problem "
         "and try again.\n\r\n"},
        {"outside", {101, 60000}, 0,
         "Bad FAT: cluster 60000 outside filesystem in chain for \\F.  You should run dosfsck or scandisk.\r\n"},
        {"reserved cluster", {1}, 0,
         "Bad FAT: cluster 1 outside filesystem in chain for \\F.  You should run dosfsck or scandisk.\r\n"},
        {"cycle", {101, 102, 100}, 0,
         "Bad FAT: cluster 100 is cross-linked for \\F.  You should run dosfsck or scandisk.\r\n"},
        {"shorter than its size", {101, 0xFFF8}, 9,
         "Error: \\F is 4k, but it has 2 clusters (4k).\r\n"},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat16, 40000));
        ASSERT_NO_FATAL_FAILURE(OpenLoaded());
        for (size_t i = 0; i < c.links.size(); ++i)
            ASSERT_EQ(1, fat_table_set(volume->pInfo->pFat, 100 + i, c.links[i]));
        const size_t mark = LogMark();
        EXPECT_EQ(*c.log ? 0 : 1, fat_record_chain(volume, "\\F", 100, kFatDirectory, c.sizeSectors)) << c.name;
        EXPECT_EQ(c.log, LogSince(mark)) << c.name;
        if (!*c.log) {
            EXPECT_EQ(3, volume->pInfo->qwDirClusters);
            for (uint64_t cluster : {100, 101, 102}) EXPECT_EQ(kFatDirectory, fat_cluster_usage(volume, cluster));
            EXPECT_EQ(kFatUnused, fat_cluster_usage(volume, 103));
        }
        fat_volume_close(volume);
        volume = nullptr;
    }
}

// Two chains that share a cluster: the second is told; a first cluster that
// is the end-of-chain value is raised as an error.
TEST_F(FatClusterUsageTest, CrossLinkAndEndMarkerEntries) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat32, 70000));
    ASSERT_NO_FATAL_FAILURE(OpenLoaded());
    FatTableImage* fat = volume->pInfo->pFat;
    ASSERT_EQ(1, fat_table_set(fat, 200, 201));
    ASSERT_EQ(1, fat_table_set(fat, 201, 0x0FFFFFFF));
    ASSERT_EQ(1, fat_table_set(fat, 300, 201));
    size_t mark = LogMark();
    EXPECT_EQ(1, fat_record_chain(volume, "\\A.TXT", 200, kFatFileData, 1));
    EXPECT_EQ(0, fat_record_chain(volume, "\\DIR\\B.TXT", 300, kFatFileData, 1));
    EXPECT_EQ("Bad FAT: cluster 201 is cross-linked for \\DIR\\B.TXT.  You should run dosfsck or scandisk.\r\n",
              LogSince(mark));
    mark = LogMark();
    EXPECT_EQ(0, fat_record_chain(volume, "\\C", 0x0FFFFFF8, kFatFileData, 0));
    EXPECT_EQ("Error: Bad directory entry for \\C: first cluster is the end of file marker.\r\n", LogSince(mark));
}

// The fill of the last cluster in 64ths, rounded up, a full one stored as 0;
// used sectors and fragment usage read it back.
TEST_F(FatClusterUsageTest, FillOfTheLastCluster) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat16, 40000));
    ASSERT_NO_FATAL_FAILURE(OpenLoaded());
    FatVolumeInfo& info = *volume->pInfo;
    info.qwClusterSectors = 8;
    info.nClusterFragments = 4;  // fragments of 2 sectors
    info.qwFragmentSectors = 2;
    struct Case {
        int64_t sectors;
        uint32_t fill;
        int64_t used;
        int fragments;  // fragments of the last cluster in use
    };
    const Case cases[] = {{1, 8, 1, 1}, {8, 0, 8, 4}, {3, 24, 3, 2}, {12, 32, 4, 2}, {0, 0, 8, 4}};
    uint64_t first = 400;
    for (const Case& c : cases) {
        const uint64_t count = c.sectors > 8 ? 2 : 1;
        if (count == 2) {
            ASSERT_EQ(1, fat_table_set(info.pFat, first, uint32_t(first + 1)));
        }
        ASSERT_EQ(1, fat_table_mark_end(info.pFat, first + count - 1));
        ASSERT_EQ(1, fat_record_chain(volume, "\\F", first, kFatFileData, c.sectors)) << c.sectors;
        const uint64_t last = first + count - 1;
        EXPECT_EQ(c.fill, info.pClusterFlags[last] & 0x3F) << c.sectors;
        EXPECT_EQ(c.used, fat_cluster_used_sectors(volume, last)) << c.sectors;
        const int64_t base = int64_t(last - 2) * 4;
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(f < c.fragments ? kFatFileData : kFatUnused, fat_fragment_usage(volume, base + f))
                << c.sectors << " fragment " << f;
        first += 10;
    }
    EXPECT_EQ(0, fat_cluster_used_sectors(volume, 900));
    EXPECT_EQ(kFatUnused, fat_cluster_usage(volume, info.qwClusterCount + 2));
    EXPECT_EQ(kFatUnused, fat_fragment_usage(volume, int64_t(info.qwClusterCount) * 4));
}
