// The cluster size the engine would choose for a size, the sizes a volume
// may be resized to or made with, sector grains, and the typed probe.
#include <gtest/gtest.h>

#include <string>

#include "fat/tools/FatLayout.h"
#include "fat/tools/FatSizeLimits.h"
#include "fat/tools/FatVolumeCheck.h"
#include "fat/volume/FatBootRecord.h"
#include "fat/volume/FatMemory.h"
#include "fat/volume/FatOpen.h"
#include "fat/volume/FatTableImage.h"
#include "tests/fat/FatEngineFixture.h"

namespace {

using FatSizeLimitsTest = fatengt::FatEngineFixture;

} // namespace

TEST(FatPickClusterSize, ChoosesLikeTheEngineFormats) {
    struct Case {
        int64_t size;
        int type;
        int64_t root;
        int64_t clusterSectors;  // 0: no layout
    };
    const Case cases[] = {
        {8000000, kFatType32, 0, 4},     // start value 4 fits at once
        {70000, kFatType32, 0, 1},
        {200000, kFatType16, 32, 4},     // 2 gives too many clusters
        {40000, kFatType16, 32, 1},      // only the last tries (4, 2, 1) go below 2
        {20000, kFatType16, 32, 0},      // too few clusters at any size
        {4000000, kFatType16, 32, 64},
    };
    for (const Case& c : cases) {
        int64_t sectors = 0, count = 0, fat = 0;
        EXPECT_EQ(c.clusterSectors ? 1 : 0,
                  fat_pick_cluster_size(c.size, 0, c.type, c.root, &sectors, &count, &fat, 512))
            << c.size;
        if (!c.clusterSectors) continue;
        EXPECT_EQ(c.clusterSectors, sectors) << c.size;
        int64_t count2 = 0, fat2 = 0;
        ASSERT_EQ(1, fat_layout_for_cluster_size(c.size, 0, c.type, c.root, sectors, &count2, &fat2, 512));
        EXPECT_EQ(count2, count);
        EXPECT_EQ(fat2, fat);
    }
    // The bisection finds the smallest size whose layout reaches a wanted one.
    int64_t sectors = 0, count = 0, fat = 0;
    ASSERT_EQ(1, fat_pick_cluster_size(200000, 0, kFatType16, 16, &sectors, &count, &fat, 512));
    EXPECT_EQ(0, fat_compare_layout(200000, kFatType16, sectors, count));
    EXPECT_EQ(1, fat_compare_layout(200100, kFatType16, sectors, count));
    EXPECT_EQ(-1, fat_compare_layout(199900, kFatType16, sectors, count));
    const int64_t found = fat_size_for_layout(131072, 262144, kFatType16, sectors, count);
    EXPECT_EQ(0, fat_compare_layout(found, kFatType16, sectors, count));
    EXPECT_EQ(-1, fat_compare_layout(found - 1, kFatType16, sectors, count));
}

// Only what a boot sector can describe and every reader takes for the type
// meant: FAT32 from 65,525 clusters, clusters of at most 128 sectors and
// 64 KiB, at most 0xFFFFFFFF sectors.
TEST(FatLayoutLimits, OnlyWhatTheBootSectorAndTheStandardAllow) {
    struct Case {
        const char* what;
        int64_t size;
        int64_t clusterSectors;  // 0: the automatic pick
        uint32_t bytesPerSector;
        int64_t expectSectors;   // 0: no layout
        int64_t expectCount;     // 0: not checked
    };
    const Case cases[] = {
        {"65,524 FAT32 clusters", 66588, 1, 512, 0, 0},
        {"65,525 FAT32 clusters", 66589, 1, 512, 1, 65525},
        {"the pick's start capped at 128 sectors", 300000000, 0, 512, 128, 0},
        {"just below 2^32 sectors", 0xFFFFFFFF, 0, 512, 128, 0},
        {"2^32 sectors", 0x100000000, 0, 512, 0, 0},
        {"2^32 sectors at 64 KiB", 0x100000000, 128, 512, 0, 0},
        {"256-sector clusters", 8800000, 256, 512, 0, 0},
        {"64 KiB clusters of 4 KiB sectors", 1200000, 16, 4096, 16, 0},
        {"128 KiB clusters of 4 KiB sectors", 1200000, 32, 4096, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t sectors = c.clusterSectors, count = 0, fat = 0;
        const int ok = c.clusterSectors
                           ? fat_layout_for_cluster_size(c.size, 0, kFatType32, 0, c.clusterSectors, &count, &fat,
                                                         c.bytesPerSector)
                           : fat_pick_cluster_size(c.size, 0, kFatType32, 0, &sectors, &count, &fat, c.bytesPerSector);
        ASSERT_EQ(c.expectSectors ? 1 : 0, ok);
        if (!ok) continue;
        EXPECT_EQ(c.expectSectors, sectors);
        if (c.expectCount) {
            EXPECT_EQ(c.expectCount, count);
        }
        EXPECT_LE(count, fat_cluster_limit_high(kFatType32));
    }
}

TEST(FatSectorGrain, OffsetReducedByTheGrain) {
    struct Case {
        int64_t offset, grain, expected;
    };
    for (const Case& c : {Case{10, 4, 2}, Case{-3, 4, 1}, Case{-8, 4, 0}, Case{7, 0, 7}, Case{5, 1, 0}}) {
        FatSectorGrain* g = fat_sector_grain_new(c.offset, c.grain);
        ASSERT_TRUE(g);
        EXPECT_EQ(c.expected, g->qwOffset) << c.offset << " " << c.grain;
        EXPECT_EQ(c.grain, g->qwGrainSize);
        fat_free(g);
    }
    EXPECT_EQ(nullptr, fat_sector_grain_new(5, -1));
}

TEST_F(FatSizeLimitsTest, FixedAndResizeLimits) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat32, 70000));
    struct Fixed {
        FatSizeLimits* limits;
        int64_t min, max;
    };
    const int64_t length = static_cast<int64_t>(device.qwLength);
    for (const Fixed& f : {Fixed{fat_create_limits_fat16(&device), 65794, 2097153},
                           Fixed{fat_create_limits_fat32(&device), 525224, length},
                           Fixed{fat_create_limits_any(&device), 1, length}}) {
        ASSERT_TRUE(f.limits);
        EXPECT_EQ(f.min, f.limits->qwMinSize);
        EXPECT_EQ(f.max, f.limits->qwMaxSize);
        for (const FatRegion* r : {f.limits->pStartRange, f.limits->pEndRange}) {
            EXPECT_EQ(0, r->qwStart);
            EXPECT_EQ(length - 1, r->qwLength);
        }
        EXPECT_EQ(1, f.limits->pStartGrain->qwGrainSize);
        EXPECT_NE(fat_any_sector_grain(), f.limits->pEndGrain);  // a copy of its own
        fat_size_limits_free(f.limits);
    }

    ASSERT_NO_FATAL_FAILURE(OpenLoaded(false));
    const FatVolumeInfo& info = *volume->pInfo;
    FatSizeLimits* limits = fat_resize_limits(volume);
    ASSERT_TRUE(limits);
    EXPECT_EQ(length, limits->qwMaxSize);
    // The smallest size is the first at which the used clusters fit, plus 64.
    const int64_t target = (info.qwClusterCount - info.pFat->qwFreeCount + info.qwDirClusters) * info.qwClusterSectors;
    const auto fits = [&](int64_t size) {
        return CFatEngine::SizeFits(&device, region.qwStart, region.qwLength, info.qwClusterSectors, 0,
                                    info.qwFatSectors, size, target, 512);
    };
    EXPECT_TRUE(fits(limits->qwMinSize - 64));
    EXPECT_FALSE(fits(limits->qwMinSize - 65));
    fat_size_limits_free(limits);

    FatRegion target1{};
    EXPECT_EQ(1, fat_target_region(&target1, &device, nullptr, 100, 199));
    EXPECT_EQ(100, target1.qwLength);
    const size_t mark = LogMark();
    EXPECT_EQ(0, fat_target_region(&target1, &device, nullptr, 100, length));
    EXPECT_EQ("Can't have a partition outside the disk!\r\n", LogSince(mark));
}

// The typed probe answers the file system's own extent for its own type only.
TEST_F(FatSizeLimitsTest, TypedProbe) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat32, 70000));
    FatRegion whole{};
    ASSERT_EQ(1, fat_region_init(&whole, &device, static_cast<int64_t>(fatengt::kStart), 70050));
    struct Case {
        const char* name;
        bool found;
    };
    for (const Case& c : {Case{"FAT32", true}, Case{"fat32", true}, Case{"FAT16", false}, Case{"ntfs", false}}) {
        FatRegion* extent = fat_probe_typed(&whole, c.name);
        EXPECT_EQ(c.found, extent != nullptr) << c.name;
        if (extent) {
            EXPECT_EQ(whole.qwStart, extent->qwStart);
            EXPECT_EQ(70000, extent->qwLength);
        }
        fat_free(extent);
    }
    // A wiped boot sector is no FAT boot sector any more: nothing to guess at.
    ASSERT_EQ(1, fat_boot_wipe_signature(&whole));
    EXPECT_EQ(nullptr, fat_probe_typed(&whole, "FAT32"));
}
