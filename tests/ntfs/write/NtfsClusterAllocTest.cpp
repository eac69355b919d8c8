// Cluster allocation and freeing, bit runs and writes through runlists on
// builder volumes; every test ends with a fresh mount whose bitmap matches
// the runlists, the toolkit's reading, and the bytes around the partition.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

#include "ntfs/write/NtfsAttributeWrite.h"
#include "ntfs/write/NtfsClusterAlloc.h"
#include "ntfs/write/NtfsMappingPairsWrite.h"
#include "tests/ntfs/NtfsWriteFixture.h"

namespace ntfsmt {
namespace {

using Runs = std::vector<runlist_element>;

// 128 MiB in 512-byte clusters: 262,144 clusters, a cluster bitmap of four
// 8 KiB pieces, $MFTMirr in the middle.
tb::NtfsOptions SmallClusters() {
    tb::NtfsOptions o;
    o.sectorsPerCluster = 1;
    o.totalSectors = 128 * 2048;
    return o;
}

Bytes Filled(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

Runs Copy(const runlist_element* rl) {
    Runs r;
    do r.push_back(*rl);
    while ((rl++)->length);
    return r;
}

int64_t RealClusters(const runlist_element* rl) {
    int64_t n = 0;
    for (; rl->length; ++rl)
        if (rl->lcn >= 0) n += rl->length;
    return n;
}

class NtfsClusterAlloc : public NtfsWriteFixture {
protected:
    Bytes Bitmap() {
        Bytes b(static_cast<size_t>((vol->clusterCount + 7) / 8));
        EXPECT_EQ(static_cast<int64_t>(b.size()),
                  ntfs_attr_pread(vol->bitmapData, 0, static_cast<int64_t>(b.size()), b.data(), partitionOffset));
        return b;
    }
    static bool Used(const Bytes& bitmap, int64_t c) { return bitmap[static_cast<size_t>(c / 8)] >> (c % 8) & 1; }
    int64_t FreeIn(const Bytes& bitmap, int64_t from, int64_t to) {
        int64_t n = 0;
        for (int64_t c = from; c < to; ++c) n += !Used(bitmap, c);
        return n;
    }

    // The unnamed $DATA of a record, its whole runlist mapped.
    ntfs_attr* Data(uint64_t record) {
        inode = ntfs_inode_open(vol, record, partitionOffset);
        EXPECT_NE(nullptr, inode);
        if (!inode) return nullptr;
        attr = ntfs_attr_open(inode, kNtfsData, nullptr, 0, partitionOffset);
        EXPECT_NE(nullptr, attr);
        if (attr) {
            EXPECT_EQ(0, ntfs_attr_map_whole_runlist(attr, partitionOffset));
        }
        return attr;
    }
    void CloseData() {
        if (attr) ntfs_attr_close(attr);
        if (inode) {
            EXPECT_EQ(0, ntfs_inode_close(inode, partitionOffset));
        }
        attr = nullptr;
        inode = nullptr;
    }
    void TearDown() override {
        CloseData();
        NtfsWriteFixture::TearDown();
    }

    ntfs_inode* inode = nullptr;
    ntfs_attr* attr = nullptr;
};

TEST(NtfsBitSearch, LowestSetAndClearBits) {
    const struct {
        uint32_t value;
        int ffs, ffz;
    } cases[] = {{0, 0, 0}, {1, 1, 1}, {0xFF, 1, 8}, {0x80000000u, 32, 0}, {0xFFFFFFFFu, 1, -1}, {0x7FFFFFFF, 1, 31}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.ffs, ntfs_ffs(c.value)) << c.value;
        EXPECT_EQ(c.ffz, ntfs_ffz(c.value)) << c.value;
    }
}

// Clusters taken right after a file's last run, where the free clusters go
// on across the end of the first 8 KiB bitmap piece read, come back as one
// run; the file then owns them and the bytes written through its runlist are
// what the toolkit reads.
TEST_F(NtfsClusterAlloc, GrowsAFileAcrossBitmapPieces) {
    constexpr int64_t kFrom = 140000, kFile = kFrom + 65528;  // the first piece read: [kFrom, kFrom + 65536)
    tb::NtfsVolume v(SmallClusters());
    tb::NtfsEntryOptions o;
    o.layout = tb::NtfsLayout::Explicit;
    o.runs = {{kFile, 4}};
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "grow.bin", Filled(4 * 512, 1), o);
    ASSERT_NO_FATAL_FAILURE(Open(v));
    ASSERT_EQ(kFile - kFrom, FreeIn(Bitmap(), kFrom, kFile));
    ASSERT_EQ(0, ntfs_bitmap_set_run(vol->bitmapData, kFrom, kFile - kFrom, partitionOffset));
    runlist_element* added = ntfs_cluster_alloc(vol, 4, 20, kFrom, kNtfsDataZone, partitionOffset);
    ASSERT_EQ(0, ntfs_bitmap_clear_run(vol->bitmapData, kFrom, kFile - kFrom, partitionOffset));
    ASSERT_NE(nullptr, added) << g_ntfs_errno;
    const Runs got = Copy(added);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(4, got[0].vcn);
    EXPECT_EQ(kFile + 4, got[0].lcn);
    EXPECT_EQ(20, got[0].length);
    EXPECT_EQ(24, got[1].vcn);
    EXPECT_EQ(LCN_NOT_MAPPED, got[1].lcn);
    EXPECT_EQ(kFile + 24, vol->dataZone1Pos);
    std::free(added);

    // The file's one run now covers 24 clusters: its mapping pairs keep their size.
    ASSERT_NE(nullptr, Data(file));
    const Runs grown = {{0, kFile, 24}, {24, LCN_ENOENT, 0}};
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(inode, nullptr);
    ASSERT_EQ(0, ntfs_attr_lookup(kNtfsData, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset));
    uint8_t* a = ctx->attribute;
    const uint16_t pairsAt = plm::ByteView(a, 0x40).u16(0x20);
    const uint32_t length = plm::ByteView(a, 8).u32(4);
    ASSERT_EQ(ntfs_get_size_for_mapping_pairs(vol, grown.data(), 0),
              ntfs_get_size_for_mapping_pairs(vol, attr->runlist, 0));
    ASSERT_EQ(0, ntfs_mapping_pairs_build(vol, a + pairsAt, static_cast<int>(length - pairsAt), grown.data(), 0,
                                          nullptr));
    const int64_t bytes = 24 * 512;
    for (const auto& [at, value] : {std::pair<int, int64_t>{0x18, 23}, {0x28, bytes}, {0x30, bytes}, {0x38, bytes}})
        std::memcpy(a + at, &value, 8);
    ctx->inode->state |= kNtfsInodeDirty;
    ntfs_attr_put_search_ctx(ctx);
    const Bytes data = Filled(static_cast<size_t>(bytes), 9);
    EXPECT_EQ(bytes, ntfs_rl_pwrite(vol, grown.data(), 0, bytes, data.data(), partitionOffset));
    CloseData();
    Finish({{file, data}});
}

// Data-zone requests fill the data zones first, then the upper half of the
// MFT zone, halving it; an MFT-zone request that finds its zone full goes on
// in the data zones and fails with -15 once nothing is free, leaving the
// zone as it was. Freeing everything again gives back the bitmap as it was.
TEST_F(NtfsClusterAlloc, DataZonesFullTakeTheMftZoneByHalves) {
    tb::NtfsVolume v;
    v.AddFile(tb::NtfsVolume::kRoot, "keep.bin", Filled(20000, 3));
    ASSERT_NO_FATAL_FAILURE(Open(v));
    const Bytes before = Bitmap();
    const int64_t zoneStart = vol->mftZoneStart, zoneEnd = vol->mftZoneEnd;
    ASSERT_GT(zoneEnd - zoneStart, 4);
    const int64_t inZone = FreeIn(before, zoneStart, zoneEnd);
    const int64_t outside = FreeIn(before, 0, vol->clusterCount) - inZone;
    std::vector<runlist_element*> taken;

    taken.push_back(ntfs_cluster_alloc(vol, 0, outside, -1, kNtfsDataZone, partitionOffset));
    ASSERT_NE(nullptr, taken.back()) << g_ntfs_errno;
    for (const runlist_element* r = taken.back(); r->length; ++r)
        EXPECT_TRUE(r->lcn + r->length <= zoneStart || r->lcn >= zoneEnd) << r->lcn;
    EXPECT_EQ(zoneEnd, vol->mftZoneEnd);

    taken.push_back(ntfs_cluster_alloc(vol, 0, 1, -1, kNtfsDataZone, partitionOffset));
    ASSERT_NE(nullptr, taken.back()) << g_ntfs_errno;
    const int64_t half = zoneStart + ((zoneEnd - zoneStart) >> 1);
    EXPECT_EQ(half, vol->mftZoneEnd);
    EXPECT_GE(taken.back()->lcn, half);
    EXPECT_LT(taken.back()->lcn, zoneEnd);

    // Everything left, asked of the MFT zone, then one more.
    const int64_t left = inZone - 1;
    taken.push_back(ntfs_cluster_alloc(vol, 0, left, -1, kNtfsMftZone, partitionOffset));
    ASSERT_NE(nullptr, taken.back()) << g_ntfs_errno;
    EXPECT_EQ(left, RealClusters(taken.back()));
    const Bytes full = Bitmap();
    EXPECT_EQ(nullptr, ntfs_cluster_alloc(vol, 0, 1, -1, kNtfsMftZone, partitionOffset));
    EXPECT_EQ(kNtfsErrNoSpace, g_ntfs_errno);
    EXPECT_EQ(half, vol->mftZoneEnd);
    EXPECT_EQ(0, FreeIn(full, 0, vol->clusterCount));

    for (runlist_element* rl : taken) {
        EXPECT_EQ(0, ntfs_cluster_free_from_rl(vol, rl, partitionOffset));
        std::free(rl);
    }
    EXPECT_TRUE(before == Bitmap());
    Finish();
}

TEST_F(NtfsClusterAlloc, RefusesBadArguments) {
    tb::NtfsVolume v;
    ASSERT_NO_FATAL_FAILURE(Open(v));
    const struct {
        int64_t count, lcn;
        int zone;
    } cases[] = {{-1, -1, kNtfsDataZone}, {1, -2, kNtfsDataZone}, {1, -1, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(nullptr, ntfs_cluster_alloc(vol, 0, c.count, c.lcn, c.zone, partitionOffset));
        EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    }
    runlist_element* none = ntfs_cluster_alloc(vol, 7, 0, -1, kNtfsDataZone, partitionOffset);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(7, none[0].vcn);
    EXPECT_EQ(LCN_NOT_MAPPED, none[0].lcn);
    EXPECT_EQ(0, none[0].length);
    std::free(none);
    Finish();
}

// Bit runs change exactly their bits: partial bytes at either end keep
// their other bits, and a run longer than one 8 KiB piece is written in two.
TEST_F(NtfsClusterAlloc, BitRunsChangeOnlyTheirBits) {
    tb::NtfsVolume v(SmallClusters());
    ASSERT_NO_FATAL_FAILURE(Open(v));
    const Bytes before = Bitmap();
    const struct {
        int64_t start, count;
    } cases[] = {{40002, 3}, {40006, 20}, {40008, 16}, {40001, 1}, {140001, 70000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        ASSERT_EQ(0, FreeIn(before, c.start, c.start + c.count) - c.count);
        // Neighbours set, so that a byte rewritten from the fill would show.
        ASSERT_EQ(0, ntfs_bitmap_set_run(vol->bitmapData, c.start - 1, 1, partitionOffset));
        ASSERT_EQ(0, ntfs_bitmap_set_run(vol->bitmapData, c.start + c.count, 1, partitionOffset));
        const Bytes edged = Bitmap();
        ASSERT_EQ(0, ntfs_bitmap_set_run(vol->bitmapData, c.start, c.count, partitionOffset));
        const Bytes set = Bitmap();
        for (int64_t b = 0; b < vol->clusterCount; ++b) {
            const bool inRun = b >= c.start && b < c.start + c.count;
            if (Used(set, b) != (inRun || Used(edged, b))) {
                ADD_FAILURE() << "bit " << b;
                break;
            }
        }
        ASSERT_EQ(0, ntfs_bitmap_clear_run(vol->bitmapData, c.start - 1, c.count + 2, partitionOffset));
        EXPECT_TRUE(before == Bitmap());
    }
    EXPECT_EQ(-1, ntfs_bitmap_set_run(vol->bitmapData, -1, 2, partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    Finish();
}

// Freeing a sparse file's clusters by VCN skips its holes; giving them back
// to the bitmap restores the volume.
TEST_F(NtfsClusterAlloc, FreesTheRealRunsOfASparseFile) {
    tb::NtfsVolume v;
    tb::NtfsEntryOptions o;
    o.layout = tb::NtfsLayout::Sparse;
    o.sparseClusters = 2;
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "sparse.bin", Filled(10 * 4096, 5), o);
    ASSERT_NO_FATAL_FAILURE(Open(v));
    const Bytes before = Bitmap();
    ASSERT_NE(nullptr, Data(file));
    const int64_t real = RealClusters(attr->runlist);
    ASSERT_EQ(1, ntfs_rl_sparse(attr->runlist));
    EXPECT_EQ(1, ntfs_cluster_free(vol, attr, 1, 2, partitionOffset));  // the last of a run, then a hole
    EXPECT_EQ(real, ntfs_cluster_free(vol, attr, 0, -1, partitionOffset));
    const Bytes freed = Bitmap();
    for (const runlist_element* r = attr->runlist; r->length; ++r) {
        if (r->lcn < 0) continue;
        EXPECT_EQ(r->length, FreeIn(freed, r->lcn, r->lcn + r->length));
        EXPECT_EQ(0, ntfs_bitmap_set_run(vol->bitmapData, r->lcn, r->length, partitionOffset));
    }
    EXPECT_EQ(0, ntfs_cluster_free(vol, attr, 10, -1, partitionOffset));  // past the end: nothing
    EXPECT_TRUE(before == Bitmap());
    CloseData();
    Finish();
}

// Writes through a runlist: one byte inside a sector keeps the sector's
// other bytes; zeros into a hole need no disk; data into a hole, a range the
// device does not open for writing, and a short write fail; a read-only
// volume writes nothing.
TEST_F(NtfsClusterAlloc, WritesThroughARunlist) {
    tb::NtfsVolume v;
    tb::NtfsEntryOptions o;
    o.layout = tb::NtfsLayout::Sparse;
    o.sparseClusters = 1;
    const Bytes original = Filled(4 * 4096, 11);
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "w.bin", original, o);
    ASSERT_NO_FATAL_FAILURE(Open(v));
    ASSERT_NE(nullptr, Data(file));
    const Runs rl = Copy(attr->runlist);
    ASSERT_EQ(LCN_HOLE, rl[1].lcn);
    Bytes want = v.Entry(file).data;

    const uint8_t one = 0xA5;
    EXPECT_EQ(1, ntfs_rl_pwrite(vol, rl.data(), 700, 1, &one, partitionOffset));
    want[700] = one;

    const uint64_t writes = Writes();
    const Bytes zeros(4096, 0);
    EXPECT_EQ(4096, ntfs_rl_pwrite(vol, rl.data(), 4096, 4096, zeros.data(), partitionOffset));
    EXPECT_EQ(writes, Writes());
    EXPECT_EQ(-1, ntfs_rl_pwrite(vol, rl.data(), 4096 + 5, 1, &one, partitionOffset));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    // From the first run into the hole: part of it could be written, yet the
    // call fails rather than report the part as done.
    Bytes across(200, 0x77);
    EXPECT_EQ(-1, ntfs_rl_pwrite(vol, rl.data(), 4096 - 100, 200, across.data(), partitionOffset));
    std::fill(want.begin() + 4096 - 100, want.begin() + 4096, 0x77);
    EXPECT_EQ(-1, ntfs_rl_pwrite(vol, rl.data(), 5 * 4096, 1, &one, partitionOffset));  // past the end

    vol->readOnly = 1;
    const uint64_t beforeReadOnly = Writes();
    EXPECT_EQ(2, ntfs_rl_pwrite(vol, rl.data(), 10, 2, across.data(), partitionOffset));
    EXPECT_EQ(beforeReadOnly, Writes());
    vol->readOnly = 0;

    dev->AllowWrites(0, static_cast<uint64_t>(rl[0].lcn) * 4096);
    EXPECT_EQ(-1, ntfs_rl_pwrite(vol, rl.data(), 8, 1, &one, partitionOffset));
    dev->AllowWrites(0, dev->PartitionBytes());
    CloseData();
    Finish({{file, want}});
}

// Faults injected into the cluster bitmap's sectors: the allocation fails
// and a fresh mount shows the bitmap as it was. A write through a runlist
// whose second run cannot be written fails as a whole.
TEST_F(NtfsClusterAlloc, WriteFaultsFailAndLeaveTheVolumeSound) {
    tb::NtfsVolume v;
    tb::NtfsEntryOptions o;
    o.layout = tb::NtfsLayout::Fragmented;
    o.fragments = 2;
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "two.bin", Filled(4 * 4096, 21), o);
    ASSERT_NO_FATAL_FAILURE(Open(v));
    const auto& bitmapRun = v.BitmapRuns().front();
    const auto& second = v.Entry(file).runs.at(1);
    ASSERT_NO_FATAL_FAILURE(Reopen("writebad=" + ClusterSectors(bitmapRun.lcn, bitmapRun.length) + "," +
                                   ClusterSectors(second.lcn, second.length)));
    EXPECT_EQ(nullptr, ntfs_cluster_alloc(vol, 0, 3, -1, kNtfsDataZone, partitionOffset));
    EXPECT_NE(0, g_ntfs_errno);
    EXPECT_EQ(-1, ntfs_bitmap_set_run(vol->bitmapData, 9000, 1, partitionOffset));

    ASSERT_NE(nullptr, Data(file));
    Bytes want = v.Entry(file).data;
    const Bytes all(want.size(), 0x3C);
    EXPECT_EQ(-1, ntfs_rl_pwrite(vol, attr->runlist, 0, static_cast<int64_t>(all.size()), all.data(), partitionOffset));
    std::fill(want.begin(), want.begin() + static_cast<long>(attr->runlist[0].length * 4096), 0x3C);
    CloseData();
    Finish({{file, want}});
}

} // namespace
} // namespace ntfsmt
