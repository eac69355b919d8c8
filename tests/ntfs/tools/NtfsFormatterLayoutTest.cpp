// The formatter's geometry check and cluster-size choice, the placement of
// the fixed system data, its extent list and its cluster allocator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/tools/NtfsFormatter.h"

namespace {

// The subclass reaches the formatter's protected members and owns its volume. Its destructor frees
// each runlist, the MFT bitmap and the extent list that a test may have built.
struct Formatter : CNtfsFormatter {
    ntfs_volume volume{};
    Formatter() { m_pVolume = &volume; }
    ~Formatter() {
        for (runlist_element* rl : {m_pRlMft, m_pRlMftBitmap, m_pRlMftMirr, m_pRlLogFile, m_pRlBoot, m_pRlBadClus})
            std::free(rl);
        std::free(m_pMftBitmap);
        FreeExtents();
    }
    std::vector<std::pair<int64_t, int64_t>> Extents() const {
        std::vector<std::pair<int64_t, int64_t>> out;
        // Copies the linked extent list, in list order, into (first cluster, count) pairs.
        for (const AllocatedExtent* e = m_pExtents; e; e = e->next) out.emplace_back(e->lcn, e->count);
        return out;
    }
    // Geometry and every placement step, as volume creation runs them.
    bool Lay(uint32_t sectorSize, int64_t sectors, uint32_t cluster) {
        volume.clusterSize = cluster;
        return ValidateGeometry(&volume, 0, 63, sectorSize, sectors) && InitClusterBitmap() &&
               InitMftRunlists(sectors) && InitLogFileRunlist() && InitBootRunlist() && InitBadClusRunlist();
    }
};

class NtfsFormatterLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        // ValidateGeometry copies these drive globals into m_qwSectorsPerTrack and m_qwHeads, as
        // the checks at the end of the loop confirm.
        g_aDiskGeometry[0].nSectorsPerTrack = 63;
        g_aDiskGeometry[0].nTracksPerCylinder = 255;
        g_strEngineLog.Clear();
    }
};

TEST_F(NtfsFormatterLayoutTest, GeometryIsCheckedAndTheClusterSizeChosen) {
    struct Case {
        uint32_t sectorSize;
        int64_t sectors;  // the partition's, backup boot sector included
        uint32_t cluster;  // 0: automatic
        bool compress, force;
        uint32_t wantCluster;  // 0: refused
        const char* message;
    };
    // k16TiB is 2^44 / 512 = 2^35 sectors. After the one reserved sector, that many sectors make a
    // volume one sector short of 16 TiB, which still gets 4096-byte clusters. One sector more
    // makes exactly 16 TiB, which needs 8192. For the smallest case, 2049 - 1 = 2048 sectors × 512
    // bytes = 1 MiB.
    const int64_t k16TiB = (int64_t(1) << 44) / 512;
    const Case cases[] = {
        {512, 2049, 0, false, false, 4096, ""},  // exactly 1 MiB after the reserve
        {512, 2048, 0, false, false, 0, "Device is too small.  Minimum NTFS volume size is 7MB.\n"},
        {256, 4098, 0, false, false, 4096, ""},  // 256-byte sectors reserve two
        {256, 4097, 0, false, false, 0, "Device is too small."},
        {512, 300, 0, false, false, 0, "Minimum NTFS volume size is 7MB."},
        {512, 20971521, 0, false, false, 4096, ""},  // 10 GiB
        {512, k16TiB, 0, false, false, 4096, ""},   // one sector short of 16 TiB of volume
        {512, k16TiB + 1, 0, false, false, 8192, ""},
        {4096, 1000, 0, false, false, 4096, ""},
        {512, k16TiB * 16 + 1, 0, false, false, 0, "Device is too large to hold an NTFS volume"},
        {512, 2000000, 65536, false, false, 65536, ""},
        {1024, 2000000, 512, false, false, 0, "It must be equal to, or larger than, the sector size."},
        {512, 2000000, 3072, false, false, 0, "It must be a power of two"},
        {256, 2000000, 65536, false, false, 0, "It cannot be more that 128 times"},
        {4096, 200000, 131072, false, false, 0, "The maximum cluster size is 65536 bytes"},
        {512, 2000000, 8192, true, false, 0, "Windows cannot use compression"},
        {512, 2000000, 8192, true, true, 8192, ""},
        {200, 2000000, 0, false, false, 0, "The sector size is invalid."},
        {8192, 2000000, 0, false, false, 0, "The sector size is invalid."},
        {512, -1, 0, false, false, 0, "Couldn't determine the size of 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectorSize) + " x " + std::to_string(c.sectors) + " / " +
                     std::to_string(c.cluster));
        g_strEngineLog.Clear();
        Formatter f;
        f.volume.clusterSize = c.cluster;
        f.m_bEnableCompression = c.compress;
        f.m_bForce = c.force;
        // A refusal returns 0 and an acceptance returns 1. An empty expected message is always
        // found, so accepted cases check only that the call did not fail.
        const int ok = f.ValidateGeometry(&f.volume, 0, 63, c.sectorSize, c.sectors);
        EXPECT_EQ(ok, c.wantCluster ? 1 : 0);
        EXPECT_NE(g_strEngineLog.Get().find(c.message), std::string::npos) << g_strEngineLog.Get();
        if (!c.wantCluster) continue;
        EXPECT_EQ(f.volume.clusterSize, c.wantCluster);
        EXPECT_EQ(1u << f.volume.clusterSizeBits, c.wantCluster);
        const int64_t reserve = c.sectorSize < 512 ? 2 : 1;
        // For the 10 GiB case: (20971521 - 1) × 512 / 4096 = 2621440 clusters.
        EXPECT_EQ(f.volume.clusterCount, (c.sectors - reserve) * c.sectorSize / c.wantCluster);
        EXPECT_EQ(f.volume.mftRecordSize, c.sectorSize > 1024 ? c.sectorSize : 1024u);
        EXPECT_EQ(f.volume.indexRecordSize, 4096u);
        // Every accepted case leaves compression off, including the forced 8192-byte case that
        // asked for it.
        EXPECT_EQ(f.m_bEnableCompression, 0);
        EXPECT_EQ(f.m_qwSectorsPerTrack, 63);
        EXPECT_EQ(f.m_qwHeads, 255);
        EXPECT_EQ(f.m_qwStartSector, 63);
    }
}

TEST_F(NtfsFormatterLayoutTest, SystemDataIsPlacedByTheClusterSize) {
    struct Case {
        uint32_t cluster;
        int64_t mftBitmapLcn, mftLcn, mftSize, bootClusters;
    };
    const int64_t sectors = 2000000;
    // With 2,000,000 sectors, the MFT bitmap always starts at byte 8192 (16 × 512, 2 × 4096) and
    // the MFT right after it. 64 KiB clusters take one cluster each, and the MFT size is rounded
    // up to that whole cluster, 65536. Boot clusters cover the first 8192 bytes, or one cluster
    // when that is larger.
    for (const Case& c : {Case{512, 16, 32, 27648, 16}, Case{4096, 2, 4, 27648, 2}, Case{65536, 1, 2, 65536, 1},
                          Case{1024, 8, 16, 27648, 8}}) {
        SCOPED_TRACE(c.cluster);
        Formatter f;
        ASSERT_TRUE(f.Lay(512, sectors, c.cluster));
        EXPECT_EQ(f.m_pRlMftBitmap[0].lcn, c.mftBitmapLcn);
        EXPECT_EQ(f.m_qwMftLcn, c.mftLcn);
        EXPECT_EQ(f.m_nMftSize, c.mftSize);
        // For example, 27648 bytes in 4096-byte clusters rounds up to 7 clusters.
        EXPECT_EQ(f.m_pRlMft[0].length, (c.mftSize + c.cluster - 1) / c.cluster);
        EXPECT_EQ(f.m_qwZoneEnd, c.mftLcn);
        // The mirror sits at the volume's middle: 2000000 × 512 / 2 / 4096 = 125000 for 4 KiB
        // clusters. $LogFile follows directly after the mirror's clusters.
        EXPECT_EQ(f.m_qwMftMirrLcn, sectors * 512 / 2 / c.cluster);
        EXPECT_EQ(f.m_pRlMftMirr[0].length, (4096 + c.cluster - 1) / c.cluster);
        EXPECT_EQ(f.m_qwLogFileLcn, f.m_qwMftMirrLcn + f.m_pRlMftMirr[0].length);
        EXPECT_EQ(f.m_pRlBoot[0].lcn, 0);
        EXPECT_EQ(f.m_pRlBoot[0].length, c.bootClusters);
        // $BadClus is one hole spanning every cluster. It is closed by a terminator element at vcn
        // clusterCount with length 0.
        EXPECT_EQ(f.m_pRlBadClus[0].lcn, LCN_HOLE);
        EXPECT_EQ(f.m_pRlBadClus[0].length, f.volume.clusterCount);
        EXPECT_EQ(f.m_pRlBadClus[1].vcn, f.volume.clusterCount);
        EXPECT_EQ(f.m_pRlBadClus[1].length, 0);
        // Bits past the last cluster are in use; the bitmap is whole sectors.
        EXPECT_EQ(f.m_nClusterBitmapSize % 512, 0);
        // The last extent starts at clusterCount and runs to the bitmap's bit capacity, so no
        // allocation can land past the end.
        EXPECT_EQ(f.Extents().back(),
                  std::make_pair(f.volume.clusterCount, int64_t(f.m_nClusterBitmapSize) * 8 - f.volume.clusterCount));
        // Boot area, $MFT:$BITMAP and $MFT lie as one run of extents from 0
        // when nothing separates them.
        EXPECT_EQ(f.Extents().front().first, 0);
    }
}

TEST_F(NtfsFormatterLayoutTest, LogFileSizeFollowsTheVolumeSize) {
    const int64_t MiB = 1048576;
    struct Case {
        int64_t volumeBytes;
        int32_t logBytes;
    };
    // Volumes up to 200 MiB get a 2 MiB log and 201 MiB gets 64 MiB. Smaller volumes get 512 KiB
    // at 3 MiB and 256 KiB at 1.5 MiB. One sector is added to each size for the reserve.
    for (const Case& c : {Case{100 * MiB, int32_t(2 * MiB)}, Case{200 * MiB, int32_t(2 * MiB)},
                          Case{201 * MiB, int32_t(64 * MiB)}, Case{3 * MiB, 512 * 1024},
                          Case{3 * MiB / 2, 256 * 1024}}) {
        SCOPED_TRACE(c.volumeBytes);
        Formatter f;
        ASSERT_TRUE(f.Lay(512, c.volumeBytes / 512 + 1, 4096));
        EXPECT_EQ(f.m_nLogFileSize, c.logBytes);
        EXPECT_EQ(f.m_pRlLogFile[0].lcn, f.m_qwLogFileLcn);
        // For example, a 2 MiB log is 512 clusters of 4096 bytes, starting where the layout put
        // m_qwLogFileLcn.
        EXPECT_EQ(f.m_pRlLogFile[0].length * 4096, c.logBytes);
    }
    // The smallest volume still holds the smallest log after its middle.
    Formatter small;
    // 2049 sectors leave 1 MiB, 256 clusters. The 256 KiB log takes 64 of them and must end inside
    // the volume.
    ASSERT_TRUE(small.Lay(512, 2049, 4096));
    EXPECT_EQ(small.m_nLogFileSize, 256 * 1024);
    EXPECT_LE(small.m_qwLogFileLcn + 64, small.volume.clusterCount);
}

TEST_F(NtfsFormatterLayoutTest, ExtentsStaySortedAndDisjoint) {
    using E = std::vector<std::pair<int64_t, int64_t>>;
    Formatter f;
    // Each call returns 1 when the range is recorded or merged, and 0 when it overlaps an existing
    // extent.
    EXPECT_EQ(f.AddAllocatedExtent(10, 5), 1);
    EXPECT_EQ(f.AddAllocatedExtent(15, 3), 1);  // touches the end: grows it
    EXPECT_EQ(f.AddAllocatedExtent(0, 2), 1);
    // A zero-length range is accepted but adds nothing to the list.
    EXPECT_EQ(f.AddAllocatedExtent(30, 0), 1);
    EXPECT_EQ(f.Extents(), (E{{0, 2}, {10, 8}}));
    EXPECT_EQ(f.AddAllocatedExtent(17, 4), 0);  // overlaps the end of [10, 18)
    // [1, 4) overlaps [0, 2), and [5, 11) reaches cluster 10 of the next extent.
    EXPECT_EQ(f.AddAllocatedExtent(1, 3), 0);
    EXPECT_EQ(f.AddAllocatedExtent(5, 6), 0);  // reaches into the next one
    EXPECT_EQ(f.Extents(), (E{{0, 2}, {10, 8}})) << "an overlapping range must not be inserted";
    // Removing [12, 15) from the middle of [10, 18) splits it into [10, 12) and [15, 18).
    EXPECT_EQ(f.RemoveAllocatedExtent(12, 3), 1);
    EXPECT_EQ(f.Extents(), (E{{0, 2}, {10, 2}, {15, 3}}));
    // The call returns 1 when the cluster is already in use. For a free cluster it marks it and
    // returns 0, so the second call on 13 sees it taken.
    EXPECT_EQ(f.TestAndMarkCluster(16, 1), 1);
    EXPECT_EQ(f.TestAndMarkCluster(13, 1), 0);
    EXPECT_EQ(f.TestAndMarkCluster(13, 1), 1);
    EXPECT_EQ(f.TestAndMarkCluster(40, 2), 0);
    EXPECT_EQ(f.Extents(), (E{{0, 2}, {10, 2}, {13, 1}, {15, 3}}));
}

TEST_F(NtfsFormatterLayoutTest, AllocationSearchesFromTheZoneThenBelowIt) {
    Formatter f;
    f.volume.clusterCount = 100;
    ASSERT_EQ(f.AddAllocatedExtent(0, 4), 1);
    ASSERT_EQ(f.AddAllocatedExtent(40, 10), 1);
    ASSERT_EQ(f.AddAllocatedExtent(92, 8), 1);
    f.m_qwZoneEnd = 40;
    runlist_element* rl = f.AllocateClusters(45);  // 42 free from 50 to 92, then from 20 up
    ASSERT_NE(rl, nullptr);
    // The runlist ends with a terminator element at vcn 45 with length 0, after runs of 42 and 3
    // clusters.
    EXPECT_EQ(rl[0].vcn, 0);
    EXPECT_EQ(rl[0].lcn, 50);
    EXPECT_EQ(rl[0].length, 42);
    EXPECT_EQ(rl[1].vcn, 42);
    EXPECT_EQ(rl[1].lcn, 20);
    EXPECT_EQ(rl[1].length, 3);
    EXPECT_EQ(rl[2].vcn, 45);
    EXPECT_EQ(rl[2].length, 0);
    std::free(rl);

    // More than is free: nothing, and the same clusters in use as before.
    const auto before = f.Extents();
    // The second search starts from the same zone end as the first.
    f.m_qwZoneEnd = 40;
    // When the request cannot be met, the call returns null and the extent list is left exactly as
    // it was.
    EXPECT_EQ(f.AllocateClusters(1000), nullptr);
    EXPECT_EQ(f.Extents(), before);
}

TEST(NtfsFormatterTime, UnixSecondsBecomeNtfsTime) {
    // NTFS time counts 100 ns units from 1601, so Unix time 0 maps to the fixed offset. One second
    // adds 10,000,000 units, and 250 ns truncates to 2 units.
    EXPECT_EQ(CNtfsFormatter::UnixToNtfsTime(0, 0), 116444736000000000LL);
    EXPECT_EQ(CNtfsFormatter::UnixToNtfsTime(1, 250), 116444736010000002LL);
}

} // namespace
