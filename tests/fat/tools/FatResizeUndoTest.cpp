// The put-back of what a resize wrote over the old volume: only sectors that
// changed are written (a refused write that never reached its sector leaves
// nothing to put back), and a sector that neither takes the write nor holds
// its old bytes is reported with its place, as damage only where the old
// volume kept something.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fat/tools/FatResizeUndo.h"
#include "fat/volume/FatClusterUsage.h"
#include "fat/volume/FatMemory.h"
#include "fat/volume/FatRegion.h"
#include "fat/volume/FatVolume.h"
#include "tests/fat/FatTestDisk.h"

namespace {

using fat_test::SectorPattern;

class FatResizeUndoTest : public fat_test::FatTestDisk {
protected:
    static constexpr int64_t kRegionStart = 100;
    static constexpr int64_t kFirst = 10;   // kept sectors, relative to the region
    static constexpr int64_t kCount = 150;  // more than one chunk of the put-back

    // Keeps sectors [kFirst, kFirst + kCount) of the region as the fresh disk holds them.
    void Keep() {
        ASSERT_EQ(1, fat_region_init(&region, &device, kRegionStart, 1000));
        undo = FatResizeUndo{};
        undo.pRegion = &region;
        undo.qwFirst = kFirst;
        undo.qwCount = kCount;
        undo.nSectorBytes = 512;
        undo.pBytes = static_cast<uint8_t*>(fat_alloc(size_t(kCount) * 512));
        ASSERT_TRUE(undo.pBytes);
        for (int64_t s = 0; s < kCount; ++s) {
            const auto p = SectorPattern(uint64_t(kRegionStart + kFirst + s));
            std::memcpy(undo.pBytes + s * 512, p.data(), 512);
        }
    }
    // Overwrites disk sectors with something else, straight into the image.
    void Scribble(std::initializer_list<int64_t> diskSectors) {
        for (const int64_t s : diskSectors) image->Write(uint64_t(s) * 512, std::vector<uint8_t>(512, 0xEE));
    }
    bool Holds(int64_t diskSector) {
        return image->Read(uint64_t(diskSector) * 512, 512) == SectorPattern(uint64_t(diskSector));
    }
    void TearDown() override {
        fat_resize_undo_free(&undo);
        fat_test::FatTestDisk::TearDown();
    }

    FatRegion region{};
    FatResizeUndo undo{};
};

TEST_F(FatResizeUndoTest, ChangedSectorsAreWrittenBackAndNothingElse) {
    const int64_t base = kRegionStart + kFirst;
    Scribble({base, base + 1, base + 70, base + kCount - 1});
    ASSERT_NO_FATAL_FAILURE(Attach());
    ASSERT_NO_FATAL_FAILURE(Keep());
    EXPECT_EQ(1, fat_resize_undo_put_back(&undo));
    EXPECT_EQ(4, undo.qwRestored);
    EXPECT_EQ(0, undo.qwDamaged);
    EXPECT_EQ(-1, undo.qwFirstDamaged);
    EXPECT_EQ(3u, WriteRequests());  // two sectors in one run, and two alone
    for (int64_t s = base; s < base + kCount; ++s) EXPECT_TRUE(Holds(s)) << s;
}

TEST_F(FatResizeUndoTest, ARefusingSectorThatChangedIsReportedAsDamaged) {
    const int64_t base = kRegionStart + kFirst;
    // 5 changed and refusing: damaged; 6 changed, taking the write; 7 refusing
    // but never changed (the refused write did not reach it): left alone.
    Scribble({base + 5, base + 6});
    ASSERT_NO_FATAL_FAILURE(Attach("writebad=" + std::to_string(base + 5) + "," + std::to_string(base + 7)));
    ASSERT_NO_FATAL_FAILURE(Keep());
    EXPECT_EQ(0, fat_resize_undo_put_back(&undo));
    EXPECT_EQ(1, undo.qwRestored);
    EXPECT_EQ(1, undo.qwDamaged);
    EXPECT_EQ(base + 5, undo.qwFirstDamaged);
    EXPECT_TRUE(Holds(base + 6));
    EXPECT_TRUE(Holds(base + 7));
    EXPECT_FALSE(Holds(base + 5));
}

// The old volume's metadata, a cluster of its files, a free cluster and the
// tail past its last cluster, each under a sector that changed and refuses
// the put-back: only the first two were damage.
TEST_F(FatResizeUndoTest, ARefusingSectorThatHeldNothingIsNoDamage) {
    const int64_t base = kRegionStart;  // sectors below count from the region's start
    FatVolumeInfo info{};
    info.qwClusterOffset = 50;  // clusters 2 .. 21 in sectors 50 .. 129
    info.qwClusterSectors = 4;
    info.qwClusterCount = 20;
    std::vector<uint32_t> flags(22, 0);
    flags[3] = uint32_t(kFatFileData) << 6;  // sectors 54 .. 57
    info.pClusterFlags = flags.data();
    FatVolume old{nullptr, nullptr, &info, 0};
    struct Case {
        std::vector<int64_t> refusing;
        int answer;
        int64_t damaged, left, firstDamaged;
    };
    const Case cases[] = {
        {{59, 140}, 1, 0, 2, -1},              // a free cluster, the tail
        {{20, 55, 59, 140}, 0, 2, 2, base + 20},  // and the metadata, a file's cluster
    };
    for (const Case& c : cases) {
        std::string bad;
        for (const int64_t s : c.refusing) {
            Scribble({base + s});
            bad += (bad.empty() ? "" : ",") + std::to_string(base + s);
        }
        ASSERT_NO_FATAL_FAILURE(Attach("writebad=" + bad));
        ASSERT_NO_FATAL_FAILURE(Keep());
        undo.pVolume = &old;
        EXPECT_EQ(c.answer, fat_resize_undo_put_back(&undo)) << bad;
        EXPECT_EQ(c.damaged, undo.qwDamaged) << bad;
        EXPECT_EQ(c.left, undo.qwLeft) << bad;
        EXPECT_EQ(c.firstDamaged, undo.qwFirstDamaged) << bad;
        fat_resize_undo_free(&undo);
    }
}

TEST_F(FatResizeUndoTest, NothingKeptIsNothingToPutBack) {
    ASSERT_NO_FATAL_FAILURE(Attach());
    FatResizeUndo none{};
    EXPECT_EQ(1, fat_resize_undo_put_back(&none));
    EXPECT_EQ(0u, WriteRequests());
}

} // namespace
