// Attribute values shrunk and grown, and changed runlists written back into
// the attribute records across extents, on builder volumes. Every test ends
// with a fresh mount reading the files, the cluster bitmap matched against
// the runlists and the forensic toolkit reading sizes and content.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ntfs/write/NtfsAttributeRecord.h"
#include "ntfs/write/NtfsAttributeTruncate.h"
#include "ntfs/write/NtfsAttributeWrite.h"
#include "ntfs/write/NtfsClusterAlloc.h"
#include "ntfs/write/NtfsMappingPairsUpdate.h"
#include "tests/ntfs/NtfsOpenFileFixture.h"

namespace ntfsmt {
namespace {

// The builder volumes use 4096-byte clusters, and every size in this file is counted in them.
constexpr uint32_t kCluster = 4096;

// Adding i >> 9 shifts the pattern by one every 512 bytes. 512-byte blocks at different offsets
// therefore differ, so a misplaced sector shows.
Bytes Content(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return b;
}

// A runlist of its own (freed with std::free) from {lcn, length} pairs.
runlist_element* MakeRunlist(const std::vector<std::pair<int64_t, int64_t>>& runs) {
    // The memory is zeroed and has room for the runs, the terminator and 4096 spare bytes. The
    // tests hand it to na->runlist and release it with std::free.
    auto* rl = static_cast<runlist_element*>(std::calloc(1, (runs.size() + 1) * sizeof(runlist_element) + 4096));
    int64_t vcn = 0;
    size_t i = 0;
    for (const auto& r : runs) {
        // VCNs run on from 0, and holes advance them like real runs. For example,
        // {{5,2},{LCN_HOLE,3}} gives {0,5,2}, {2,HOLE,3}, {5,ENOENT,0}.
        rl[i++] = {vcn, r.first, r.second};
        vcn += r.second;
    }
    // The terminator carries the total length as its VCN, LCN_ENOENT and length 0.
    rl[i] = {vcn, LCN_ENOENT, 0};
    return rl;
}

class NtfsTruncate : public NtfsOpenFileFixture {
protected:
    // Opens the attribute with its whole runlist mapped when it is non-resident.
    void OpenFile(uint64_t record, uint32_t type = kNtfsData, const ntfschar* name = nullptr,
                  uint32_t nameLength = 0) {
        ASSERT_NO_FATAL_FAILURE(NtfsOpenFileFixture::OpenFile(record, type, name, nameLength));
        // Mapping the whole runlist lets the tests read na->runlist directly, or replace it.
        if (na->state & kNtfsAttrStateNonResident) {
            ASSERT_EQ(0, ntfs_attr_map_whole_runlist(na, partitionOffset)) << g_ntfs_errno;
        }
    }
    // The first record of the open attribute (a copy).
    Bytes FirstExtent() {
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
        EXPECT_EQ(0, ntfs_attr_lookup(na->type, na->name, na->nameLength, false, 0, nullptr, 0, ctx,
                                      partitionOffset));
        // The length field at +4 bounds the copy, so the bytes outlive the released context.
        const Bytes a(ctx->attribute, ctx->attribute + U32(ctx->attribute + 4));
        ntfs_attr_put_search_ctx(ctx);
        return a;
    }
    // The records that the base's attribute list names for that type.
    std::vector<uint64_t> ListedRecords(uint32_t type) const {
        std::vector<uint64_t> records;
        // Each list entry holds its type at 0, its length at +4 and the record number in the low
        // 32 bits at +16. The loop needs 26 bytes per entry, and a zero entry length stops it so
        // it can't spin.
        for (uint32_t at = 0; at + 26 <= ni->attrListSize; at += U16(ni->attrList + at + 4)) {
            if (U32(ni->attrList + at) == type) records.push_back(U32(ni->attrList + at + 16));
            if (!U16(ni->attrList + at + 4)) break;
        }
        return records;
    }
    int ListEntries(uint32_t type) const { return static_cast<int>(ListedRecords(type).size()); }
    // Grows the open resident value until the inode's record is full.
    void FillRecord() {
        // Free space is allocated bytes (0x1C) minus bytes in use (0x18). Growing the value by
        // that much fills the record, for example by 0x100 when 0x300 of 1024 are used.
        const uint32_t free = U32(ni->record + 0x1C) - U32(ni->record + 0x18);
        ASSERT_EQ(0, ntfs_attr_truncate(na, na->dataSize + free, partitionOffset)) << g_ntfs_errno;
        ASSERT_EQ(U32(ni->record + 0x1C), U32(ni->record + 0x18));
    }
    bool RecordInUse(uint64_t record) {
        Bytes r(vol->mftRecordSize);
        EXPECT_EQ(0, ntfs_mft_record_read(vol, record, r.data(), partitionOffset));
        // Bit 0 of the record header flags at 0x16 marks the record in use.
        return U16(&r[0x16]) & 1;
    }
    int64_t FreeClusters() {
        // The bitmap has one bit per cluster, read least significant bit first. The result is the
        // number of clear bits.
        Bytes bitmap(static_cast<size_t>((vol->clusterCount + 7) / 8));
        EXPECT_EQ(static_cast<int64_t>(bitmap.size()),
                  ntfs_attr_pread(vol->bitmapData, 0, static_cast<int64_t>(bitmap.size()), bitmap.data(),
                                  partitionOffset));
        int64_t used = 0;
        for (int64_t c = 0; c < vol->clusterCount; ++c) used += bitmap[static_cast<size_t>(c / 8)] >> (c % 8) & 1;
        return vol->clusterCount - used;
    }
};

TEST_F(NtfsTruncate, RefusesWhatItMustAndLeavesTheSameSizeAlone) {
    tb::NtfsVolume v;
    const uint64_t small = v.AddFile(tb::NtfsVolume::kRoot, "small.txt", Content(100, 1));
    const uint64_t big = v.AddFile(tb::NtfsVolume::kRoot, "big.bin", Content(3 * kCluster, 2));
    ASSERT_NO_FATAL_FAILURE(Open(v));

    ntfs_attr* mft = vol->mftData;
    // $MFT's own data is refused as invalid, and so is a null attribute.
    EXPECT_EQ(-1, ntfs_attr_truncate(mft, mft->dataSize + kCluster, partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    EXPECT_EQ(-1, ntfs_attr_truncate(nullptr, 0, partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);

    ASSERT_NO_FATAL_FAILURE(OpenFile(big));
    const Bytes before = FirstExtent();
    const uint64_t writes = Writes();
    EXPECT_EQ(-1, ntfs_attr_truncate(na, -1, partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    // The same size succeeds as a no-op and leaves the inode clean.
    EXPECT_EQ(0, ntfs_attr_truncate(na, na->dataSize, partitionOffset));
    EXPECT_FALSE(ni->state & kNtfsInodeDirty);

    // The update rewrites the whole attribute or nothing.
    const size_t log = LogLength();
    // Any start VCN other than 0 is refused. The log message, the unchanged record and the
    // unchanged write count show that nothing was touched.
    EXPECT_EQ(-1, ntfs_attr_update_mapping_pairs(na, 1, partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    EXPECT_NE(std::string::npos, LogSince(log).find("Invalid parameters passed."));
    EXPECT_TRUE(before == FirstExtent());
    EXPECT_EQ(writes, Writes());
    CloseFile();

    ASSERT_NO_FATAL_FAILURE(OpenFile(small));
    // A resident value has no mapping pairs to update.
    EXPECT_EQ(-1, ntfs_attr_update_mapping_pairs(na, 0, partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    // Encrypted and compressed values are not changed.
    const uint32_t state = na->state;
    const struct {
        uint32_t bit;
        int32_t error;
    } refused[] = {{kNtfsAttrStateEncrypted, kNtfsErrAccess}, {kNtfsAttrStateCompressed, kNtfsErrNotSupported}};
    // Each flag is set on top of the saved state in turn. The state is restored afterwards so the
    // file closes normally.
    for (const auto& r : refused) {
        na->state = state | r.bit;
        EXPECT_EQ(-1, ntfs_attr_truncate(na, 10, partitionOffset));
        EXPECT_EQ(r.error, g_ntfs_errno);
    }
    na->state = state;
    CloseFile();
    Finish();
}

// Shrinking frees the clusters past the new end; growing adds a hole for
// $DATA from NTFS 3.0 on, clusters right after the last run on older volumes.
TEST_F(NtfsTruncate, ShrinksAndGrowsNonResidentData) {
    const struct {
        const char* what;
        size_t clusters;
        int64_t newSize;
        uint8_t major;
        bool sparse;
        int64_t clustersTaken;  // by the change (negative: freed)
    } cases[] = {
        {"shrink inside the clusters", 8, 5000, 3, false, -6},
        {"shrink to a cluster boundary", 8, 2 * kCluster, 3, false, -6},
        {"grow by a hole", 1, 100 * kCluster, 3, true, 0},
        {"grow by clusters on an old volume", 1, 100 * kCluster - 10, 1, false, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tb::NtfsVolume v;
        const Bytes original = Content(c.clusters * kCluster, 9);
        const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "file.bin", original,
                                        {.layout = tb::NtfsLayout::Contiguous});
        ASSERT_NO_FATAL_FAILURE(Open(v));
        const int64_t freeBefore = FreeClusters();
        ASSERT_NO_FATAL_FAILURE(OpenFile(file));
        // This is one past the last cluster of the single run; new clusters on an old volume must
        // lie at or beyond it.
        const int64_t lastLcn = na->runlist[0].lcn + na->runlist[0].length;
        // The version is changed only for the call, to choose between a hole and real clusters. It
        // is set back to 3 before any check.
        vol->majorVersion = c.major;
        ASSERT_EQ(0, ntfs_attr_truncate(na, c.newSize, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();
        vol->majorVersion = 3;
        EXPECT_EQ(c.newSize, na->dataSize);
        // The allocated size rounds up to whole clusters, so 5000 becomes 8192.
        EXPECT_EQ((c.newSize + kCluster - 1) / kCluster * kCluster, na->allocatedSize);
        EXPECT_EQ(c.sparse, (na->state & kNtfsAttrStateSparse) != 0);
        const Bytes first = FirstExtent();
        EXPECT_EQ(c.sparse, (U16(&first[12]) & kNtfsAttrSparse) != 0);
        EXPECT_EQ(c.newSize, S64(&first[0x30]));
        EXPECT_EQ(na->allocatedSize, S64(&first[0x28]));
        if (c.sparse) {
            // The compressed size counts only real clusters, so it stays at the original 4096
            // bytes when a hole is added.
            EXPECT_EQ(int64_t(c.clusters * kCluster), S64(&first[0x40]));
        }
        if (c.clustersTaken > 0) {
            EXPECT_LE(lastLcn, ntfs_rl_vcn_to_lcn(na->runlist, int64_t(c.clusters)));
        }
        EXPECT_EQ(freeBefore - c.clustersTaken, FreeClusters());
        Bytes want = original;
        // Bytes past the old end must read as zeros.
        want.resize(static_cast<size_t>(c.newSize), 0);
        FinishWith(file, want);
        // A failing case stops the loop. Otherwise the fixture is torn down so the next case
        // starts from a new volume.
        if (HasFailure()) break;
        TearDown();
    }
}

TEST_F(NtfsTruncate, ToZeroAndBack) {
    const struct {
        const char* what;
        size_t bytes;
        tb::NtfsLayout layout;
        bool smallFirst;  // regrown to a small resident value first
    } cases[] = {
        {"resident", 300, tb::NtfsLayout::Resident, false},
        {"contiguous", 5 * kCluster + 10, tb::NtfsLayout::Contiguous, true},
        {"fragmented", 6 * kCluster, tb::NtfsLayout::Fragmented, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tb::NtfsVolume v;
        const uint64_t file =
            v.AddFile(tb::NtfsVolume::kRoot, "file.bin", Content(c.bytes, 3), {.layout = c.layout});
        ASSERT_NO_FATAL_FAILURE(Open(v));
        const int64_t freeBefore = FreeClusters();
        ASSERT_NO_FATAL_FAILURE(OpenFile(file));
        // Truncating to zero leaves the value resident, whatever its layout was before.
        ASSERT_EQ(0, ntfs_attr_truncate(na, 0, partitionOffset)) << g_ntfs_errno;
        EXPECT_FALSE(na->state & kNtfsAttrStateNonResident);
        EXPECT_EQ(0, FirstExtent()[8]);
        ASSERT_NO_FATAL_FAILURE(ExpectEngineReads(file, {}));
        // The freed count is the old size in whole clusters: 5*4096+10 bytes give 6, and 6*4096
        // gives 6. A resident value frees none.
        EXPECT_EQ(freeBefore + int64_t(c.layout == tb::NtfsLayout::Resident ? 0 : (c.bytes + kCluster - 1) / kCluster),
                  FreeClusters());

        // Back to a small resident value, then past the record: non-resident.
        if (c.smallFirst) {
            ASSERT_NO_FATAL_FAILURE(OpenFile(file));
            ASSERT_EQ(0, ntfs_attr_truncate(na, 200, partitionOffset)) << g_ntfs_errno;
            EXPECT_FALSE(na->state & kNtfsAttrStateNonResident);
            ASSERT_NO_FATAL_FAILURE(ExpectEngineReads(file, Bytes(200, 0)));
        }
        ASSERT_NO_FATAL_FAILURE(OpenFile(file));
        const int64_t grown = 3 * kCluster + 100;
        // 3*4096+100 zero bytes no longer fit the record, so the value must turn non-resident.
        ASSERT_EQ(0, ntfs_attr_truncate(na, grown, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();
        EXPECT_TRUE(na->state & kNtfsAttrStateNonResident);
        EXPECT_EQ(grown, na->dataSize);
        FinishWith(file, Bytes(static_cast<size_t>(grown), 0));
        if (HasFailure()) break;
        TearDown();
    }
}

// A hole punched into the runlist turns the first extent sparse (header of
// 72 bytes, the name moved up, compression unit 4, the compressed size);
// filled again, the record is back byte for byte.
TEST_F(NtfsTruncate, FirstExtentTurnsSparseAndBack) {
    tb::NtfsVolume v;
    const Bytes original = Content(8 * kCluster, 5);
    const uint64_t file =
        v.AddFile(tb::NtfsVolume::kRoot, "file.bin", original, {.layout = tb::NtfsLayout::Contiguous});
    tb::NtfsEntryOptions blocks;
    blocks.indexBlocks = true;
    const uint64_t folder = v.AddFolder(tb::NtfsVolume::kRoot, "dir", blocks);
    v.AddFile(folder, "inside.txt", Content(20, 6));
    ASSERT_NO_FATAL_FAILURE(Open(v));

    const struct {
        uint64_t record;
        uint32_t type;
        const ntfschar* name;
        uint32_t nameLength;
        int64_t holeAt, holeLength;
    } cases[] = {{file, kNtfsData, nullptr, 0, 2, 4}, {folder, kNtfsIndexAllocation, g_ntfs_i30_name, 4, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_NO_FATAL_FAILURE(OpenFile(c.record, c.type, c.name, c.nameLength));
        const Bytes before = FirstExtent();
        const uint16_t nameAt = U16(&before[10]), pairsAt = U16(&before[32]);
        runlist_element* whole = na->runlist;
        const int64_t lcn = whole[0].lcn, clusters = whole[0].length;
        // Both attributes must start as a single run, so one base LCN and length describe them.
        ASSERT_EQ(LCN_ENOENT, whole[1].lcn);
        std::vector<std::pair<int64_t, int64_t>> runs;
        if (c.holeAt) runs.push_back({lcn, c.holeAt});
        runs.push_back({LCN_HOLE, c.holeLength});
        if (c.holeAt + c.holeLength < clusters)
            runs.push_back({lcn + c.holeAt + c.holeLength, clusters - c.holeAt - c.holeLength});
        na->runlist = MakeRunlist(runs);
        // The mapped runlist is released only after its LCN and length have been copied out.
        std::free(whole);
        ASSERT_EQ(0, ntfs_attr_update_mapping_pairs(na, 0, partitionOffset)) << g_ntfs_errno;
        const Bytes sparse = FirstExtent();
        EXPECT_EQ(kNtfsAttrSparse, U16(&sparse[12]) & kNtfsAttrSparse);
        // Byte 34 is the compression unit. The 8 extra header bytes for the compressed size push
        // the pairs, and any name, 8 bytes further on.
        EXPECT_EQ(4, sparse[34]);
        EXPECT_EQ(pairsAt + 8, U16(&sparse[32]));
        if (c.name) {
            EXPECT_EQ(nameAt + 8, U16(&sparse[10]));
            EXPECT_EQ(0, std::memcmp(&before[nameAt], &sparse[nameAt + 8], 2 * c.nameLength));
        }
        // Worked number: for the file, (8 - 4) * 4096 = 16384 bytes of real clusters.
        EXPECT_EQ((clusters - c.holeLength) * kCluster, S64(&sparse[0x40]));
        EXPECT_TRUE(na->state & kNtfsAttrStateSparse);
        if (c.type == kNtfsData) {
            Bytes want = original;
            std::fill(want.begin() + c.holeAt * kCluster, want.begin() + (c.holeAt + c.holeLength) * kCluster, 0);
            ASSERT_NO_FATAL_FAILURE(ExpectEngineReads(c.record, want));
            // The attribute is opened again before its runlist is restored.
            ASSERT_NO_FATAL_FAILURE(OpenFile(c.record, c.type, c.name, c.nameLength));
        }
        std::free(na->runlist);
        na->runlist = MakeRunlist({{lcn, clusters}});
        ASSERT_EQ(0, ntfs_attr_update_mapping_pairs(na, 0, partitionOffset)) << g_ntfs_errno;
        EXPECT_FALSE(na->state & kNtfsAttrStateSparse);
        const Bytes after = FirstExtent();
        // Bytes are compared over the common length, and each differing offset is reported with
        // both values.
        for (size_t i = 0; i < before.size() && i < after.size(); ++i)
            if (before[i] != after[i]) ADD_FAILURE() << i << ": " << int(before[i]) << " " << int(after[i]);
        CloseFile();
    }
    FinishWith(file, original);
}

// A runlist of hundreds of runs no longer fits the base record: the file
// gains an attribute list and new extent records; shrunk again, the extents
// it no longer needs go, and with them their list entries.
TEST_F(NtfsTruncate, ManyRunsSpreadOverNewExtentsAndShrinkBack) {
    tb::NtfsVolume v;
    constexpr int64_t kClusters = 600;
    const Bytes original = Content(kClusters * kCluster, 7);
    const uint64_t file =
        v.AddFile(tb::NtfsVolume::kRoot, "runs.bin", original, {.layout = tb::NtfsLayout::Contiguous});
    ASSERT_NO_FATAL_FAILURE(Open(v));
    ASSERT_NO_FATAL_FAILURE(OpenFile(file));
    const int64_t lcn = na->runlist[0].lcn;
    std::vector<std::pair<int64_t, int64_t>> runs;
    Bytes want = original;
    // Every odd cluster becomes a one-cluster hole: 300 real runs alternate with 300 holes. Each
    // odd cluster is also cleared in the bitmap and zeroed in the expected content, so all three
    // agree.
    for (int64_t c = 0; c < kClusters; c += 2) {
        runs.push_back({lcn + c, 1});
        runs.push_back({LCN_HOLE, 1});
        ASSERT_EQ(0, ntfs_bitmap_clear_run(vol->bitmapData, lcn + c + 1, 1, partitionOffset));
        std::fill(want.begin() + (c + 1) * kCluster, want.begin() + (c + 2) * kCluster, 0);
    }
    std::free(na->runlist);
    na->runlist = MakeRunlist(runs);
    // The pairs for 600 runs can't fit the base record, so the update must spread them over new
    // extents named in an attribute list.
    ASSERT_EQ(0, ntfs_attr_update_mapping_pairs(na, 0, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();
    EXPECT_TRUE(ni->state & kNtfsInodeAttrList);
    const int extents = ListEntries(kNtfsData);
    EXPECT_GE(extents, 2);
    std::vector<uint64_t> extentRecords = ListedRecords(kNtfsData);
    // The first $DATA entry is left out. The rest are the extent records that must be out of use
    // after the shrink.
    extentRecords.erase(extentRecords.begin());
    ASSERT_NO_FATAL_FAILURE(ExpectEngineReads(file, want));

    // Shrunk to five clusters: one extent is left.
    ASSERT_NO_FATAL_FAILURE(OpenFile(file));
    // 5*4096-1 bytes still need 5 clusters: VCNs 0-4, that is real, hole, real, hole, real.
    const int64_t newSize = 5 * kCluster - 1;
    ASSERT_EQ(0, ntfs_attr_truncate(na, newSize, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();
    // The list itself goes once it names no other record.
    EXPECT_EQ((ni->state & kNtfsInodeAttrList) ? 1 : 0, ListEntries(kNtfsData));
    CloseFile();
    // Each record is read raw from the MFT after the file is closed.
    for (const uint64_t r : extentRecords) EXPECT_FALSE(RecordInUse(r)) << r;
    want.resize(static_cast<size_t>(newSize));
    FinishWith(file, want);
}

// A file whose $DATA lies in three extension records, shrunk to one cluster:
// the first extent holds it all, the other two records go with their entries.
TEST_F(NtfsTruncate, SurplusExtentsAreRemoved) {
    tb::NtfsVolume v;
    tb::NtfsEntryOptions o;
    o.layout = tb::NtfsLayout::Fragmented;
    o.fragments = 9;
    o.dataExtensionRecords = 3;
    const Bytes original = Content(18 * kCluster, 4);
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "pieces.bin", original, o);
    ASSERT_NO_FATAL_FAILURE(Open(v));
    const std::vector<uint64_t> pieces = v.Entry(file).extensionRecords;
    ASSERT_EQ(3u, pieces.size());
    ASSERT_NO_FATAL_FAILURE(OpenFile(file));
    EXPECT_EQ(3, ListEntries(kNtfsData));
    // 18 clusters in 9 fragments over three extension records shrink to 100 bytes, one cluster.
    // Only the first extension record stays in use.
    ASSERT_EQ(0, ntfs_attr_truncate(na, 100, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();
    EXPECT_EQ(1, ListEntries(kNtfsData));
    CloseFile();
    EXPECT_TRUE(RecordInUse(pieces[0]));
    EXPECT_FALSE(RecordInUse(pieces[1]));
    EXPECT_FALSE(RecordInUse(pieces[2]));
    FinishWith(file, Bytes(original.begin(), original.begin() + 100));
}

// One byte written into the middle of a 16-cluster hole takes one cluster
// and splits the hole around it.
TEST_F(NtfsTruncate, OneClusterInsideAHole) {
    tb::NtfsVolume v;
    const Bytes original = Content(kCluster, 8);
    const uint64_t file =
        v.AddFile(tb::NtfsVolume::kRoot, "hole.bin", original, {.layout = tb::NtfsLayout::Contiguous});
    ASSERT_NO_FATAL_FAILURE(Open(v));
    const int64_t freeBefore = FreeClusters();
    ASSERT_NO_FATAL_FAILURE(OpenFile(file));
    // Growing 1 cluster to 17 adds a 16-cluster hole at VCNs 1-16.
    ASSERT_EQ(0, ntfs_attr_truncate(na, 17 * kCluster, partitionOffset)) << g_ntfs_errno;
    const uint8_t x = 'X';
    const int64_t at = 9 * kCluster + 123;
    // Offset 9*4096+123 falls in VCN 9. The hole splits into 8 clusters before it and 7 after, and
    // only that one cluster is taken.
    ASSERT_EQ(1, ntfs_attr_pwrite(na, at, 1, &x, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();
    ASSERT_EQ(0, ntfs_attr_map_whole_runlist(na, partitionOffset));
    const runlist_element* rl = na->runlist;
    const int64_t want[][2] = {{0, 1}, {1, 8}, {9, 1}, {10, 7}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(want[i][0], rl[i].vcn);
        EXPECT_EQ(want[i][1], rl[i].length);
        EXPECT_EQ(i % 2 == 1, rl[i].lcn == LCN_HOLE);
    }
    EXPECT_EQ(0, rl[4].length);
    EXPECT_EQ(freeBefore - 1, FreeClusters());
    Bytes content = original;
    content.resize(17 * kCluster, 0);
    content[static_cast<size_t>(at)] = x;
    FinishWith(file, content);
}

// Failed bitmap writes are reported: a growth gives everything back; a
// shrink rewrites the records before it frees, so a failed free leaks the
// clusters and never leaves a record naming a free one.
TEST_F(NtfsTruncate, BitmapWriteFaultsAreReported) {
    for (const bool grow : {true, false}) {
        SCOPED_TRACE(grow ? "grow" : "shrink");
        tb::NtfsVolume v;
        const Bytes original = Content(8 * kCluster, 2);
        const uint64_t file =
            v.AddFile(tb::NtfsVolume::kRoot, "file.bin", original, {.layout = tb::NtfsLayout::Contiguous});
        ASSERT_NO_FATAL_FAILURE(Open(v));
        std::string bad;
        // Every cluster of the volume's bitmap is made bad for writes, so any bitmap update fails.
        for (const tb::NtfsRun& r : v.BitmapRuns()) bad += (bad.empty() ? "" : ",") + ClusterSectors(r.lcn, r.length);
        ASSERT_NO_FATAL_FAILURE(Reopen("writebad=" + bad));
        ASSERT_NO_FATAL_FAILURE(OpenFile(file));
        const Bytes before = FirstExtent();
        const int64_t lcn = na->runlist[0].lcn;
        // Version 1 makes growth take real clusters instead of a hole, so it has to write the
        // bitmap.
        vol->majorVersion = 1;
        EXPECT_EQ(-1, ntfs_attr_truncate(na, grow ? 20 * kCluster : kCluster, partitionOffset));
        vol->majorVersion = 3;
        EXPECT_NE(0, g_ntfs_errno);
        if (grow) {
            // A failed growth leaves the sizes at 8 clusters and the first extent unchanged.
            EXPECT_EQ(8 * kCluster, na->allocatedSize);
            EXPECT_EQ(8 * kCluster, na->dataSize);
            EXPECT_TRUE(before == FirstExtent());
            CloseFile();
            ASSERT_NO_FATAL_FAILURE(Reopen(""));
            FinishWith(file, original);
        } else {
            // The shrink to one cluster has already been written into the record when the free
            // fails.
            EXPECT_EQ(kCluster, na->allocatedSize);
            CloseFile();
            ASSERT_NO_FATAL_FAILURE(Reopen(""));
            ASSERT_NO_FATAL_FAILURE(ExpectEngineReads(file, Bytes(original.begin(), original.begin() + kCluster)));
            // The volume is unmounted so the ownership check reads the device on its own.
            ntfs_umount(vol, partitionOffset);
            vol = nullptr;
            const ClusterOwnership own = CheckClusterOwnership(dev.get(), partitionOffset);
            EXPECT_TRUE(own.twice.empty() && own.ownedFree.empty()) << own.Describe();
            // The 7 clusters after the first stay marked used but belong to no file. None is owned
            // twice, and none is owned while free.
            EXPECT_EQ((std::vector<int64_t>{lcn + 1, lcn + 2, lcn + 3, lcn + 4, lcn + 5, lcn + 6, lcn + 7}),
                      own.lost);
        }
        if (HasFailure()) break;
        TearDown();
    }
}

// A value that must stay resident grows in a full record: another resident
// attribute is made non-resident to make room, its bytes kept.
TEST_F(NtfsTruncate, ResidentOnlyValueMakesRoomInAFullRecord) {
    tb::NtfsVolume v;
    tb::NtfsEntryOptions o;
    o.layout = tb::NtfsLayout::Resident;
    o.streams = {{"big", Content(400, 1)}};
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "streams.txt", Content(20, 2), o);
    ASSERT_NO_FATAL_FAILURE(Open(v));
    const ntfschar big[] = {'b', 'i', 'g'};
    constexpr uint32_t kObjectId = 0x40;
    const Bytes id = Content(16, 3);

    ASSERT_NO_FATAL_FAILURE(OpenFile(file, kNtfsData, big, 3));
    // A 16-byte $OBJECT_ID value (type 0x40) is added before the record is filled, so it has to
    // grow inside a full record.
    ASSERT_GE(ntfs_resident_attr_record_add(ni, kObjectId, nullptr, 0, id.data(), 16, 0, partitionOffset), 0);
    ASSERT_NO_FATAL_FAILURE(FillRecord());
    Bytes stream = Content(400, 1);
    // The filled stream is its 400 original bytes followed by zeros up to the grown size.
    stream.resize(static_cast<size_t>(na->dataSize), 0);
    ntfs_attr_close(na);

    na = ntfs_attr_open(ni, kObjectId, nullptr, 0, partitionOffset);
    ASSERT_NE(nullptr, na);
    // Growing the value to 256 bytes needs room that only moving the "big" stream out of the
    // record can give.
    ASSERT_EQ(0, ntfs_attr_truncate(na, 256, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();
    EXPECT_FALSE(na->state & kNtfsAttrStateNonResident);
    ASSERT_NO_FATAL_FAILURE(Remount());

    ASSERT_NO_FATAL_FAILURE(OpenFile(file, kObjectId));
    Bytes got(256);
    EXPECT_EQ(256, ntfs_attr_pread(na, 0, 256, got.data(), partitionOffset));
    Bytes want = id;
    want.resize(256, 0);
    EXPECT_TRUE(got == want);
    ntfs_attr_close(na);
    na = ntfs_attr_open(ni, kNtfsData, big, 3, partitionOffset);
    ASSERT_NE(nullptr, na);
    EXPECT_TRUE(na->state & kNtfsAttrStateNonResident);
    // Filling the buffer with 0xEE first shows any byte the read leaves unwritten.
    got.assign(stream.size(), 0xEE);
    EXPECT_EQ(static_cast<int64_t>(got.size()),
              ntfs_attr_pread(na, 0, static_cast<int64_t>(got.size()), got.data(), partitionOffset));
    EXPECT_TRUE(got == stream);
    CloseFile();
    Finish();
}

// A hole in a file whose first extent has 8 bytes of pairs in a full record:
// the file is given an attribute list to make room, and the update starts
// over and turns the extent sparse.
TEST_F(NtfsTruncate, SparseFirstExtentInAFullRecordMakesRoomFirst) {
    tb::NtfsVolume v;
    tb::NtfsEntryOptions o;
    o.layout = tb::NtfsLayout::Contiguous;
    o.streams = {{"fill", Content(100, 1)}};
    const Bytes original = Content(8 * kCluster, 6);
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "full.bin", original, o);
    ASSERT_NO_FATAL_FAILURE(Open(v));
    const ntfschar fill[] = {'f', 'i', 'l', 'l'};
    ASSERT_NO_FATAL_FAILURE(OpenFile(file, kNtfsData, fill, 4));
    ASSERT_NO_FATAL_FAILURE(FillRecord());
    ntfs_attr_close(na);
    na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, partitionOffset);
    ASSERT_NE(nullptr, na);
    ASSERT_EQ(0, ntfs_attr_map_whole_runlist(na, partitionOffset));
    const Bytes before = FirstExtent();
    // The unnamed $DATA has exactly 8 bytes of pairs, and the record is full, so the 8 extra bytes
    // of a sparse header can't fit.
    ASSERT_EQ(8u, before.size() - U16(&before[32]));
    const int64_t lcn = na->runlist[0].lcn;
    std::free(na->runlist);
    na->runlist = MakeRunlist({{lcn, 2}, {LCN_HOLE, 4}, {lcn + 6, 2}});
    // The 4 hole clusters are cleared in the bitmap, so it matches the new runlist.
    ASSERT_EQ(0, ntfs_bitmap_clear_run(vol->bitmapData, lcn + 2, 4, partitionOffset));
    ASSERT_EQ(0, ntfs_attr_update_mapping_pairs(na, 0, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();
    EXPECT_TRUE(ni->state & kNtfsInodeAttrList);
    const Bytes sparse = FirstExtent();
    EXPECT_EQ(kNtfsAttrSparse, U16(&sparse[12]) & kNtfsAttrSparse);
    // Worked number: 2 + 2 real clusters, 4 * 4096 = 16384 bytes.
    EXPECT_EQ(4 * int64_t(kCluster), S64(&sparse[0x40]));
    Bytes want = original;
    std::fill(want.begin() + 2 * kCluster, want.begin() + 6 * kCluster, 0);
    FinishWith(file, want);
}

} // namespace
} // namespace ntfsmt
