// Bytes written into attribute values on builder volumes: resident values
// that grow into clusters, writes past the end and past the initialized
// size, holes given clusters, writes that start or end inside a sector,
// multi-sector blocks, and transfers that fail. Each ends with a fresh mount
// reading the file, the cluster bitmap matched against the runlists and the
// forensic toolkit reading names, sizes and content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ntfs/write/NtfsAttributeWrite.h"
#include "ntfs/write/NtfsClusterAlloc.h"
#include "tests/ntfs/NtfsOpenFileFixture.h"

namespace ntfsmt {
namespace attrwrite {

constexpr int64_t kCluster = 4096;

Bytes Content(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8) + 1);
    return b;
}

// Puts `part` into `whole` at `at`, growing it with zeros as needed.
void Overlay(Bytes& whole, size_t at, const Bytes& part) {
    if (whole.size() < at + part.size()) whole.resize(at + part.size(), 0);
    std::copy(part.begin(), part.end(), whole.begin() + static_cast<long>(at));
}

int64_t Holes(const runlist_element* rl) {
    int64_t n = 0;
    for (; rl->length; ++rl) n += rl->lcn == LCN_HOLE;
    return n;
}

// The initialized size in the record of a file's unnamed non-resident $DATA.
void SetInitialized(tb::NtfsVolume& v, uint64_t record, uint64_t size) {
    v.PatchRecord(record, [size](Bytes& rec) {
        size_t at = rec[0x14] | rec[0x15] << 8;
        while (!(rec[at] == 0x80 && rec[at + 9] == 0)) at += rec[at + 4] | rec[at + 5] << 8;
        tb::PutU64(rec, at + 0x38, size);
    });
}

class NtfsAttrWrite : public NtfsOpenFileFixture {};

// A small resident value changed in place, then written far past its end:
// it moves into clusters, the gap reads as zeros, and the new size and times
// reach the standard information and the folder's entry.
TEST_F(NtfsAttrWrite, ResidentValueGrowsIntoClustersPastAGap) {
    tb::NtfsVolume v;
    Bytes want = Content(100, 1);
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "small.txt", want);
    ASSERT_NO_FATAL_FAILURE(Open(v));
    // A tool that changes files keeps their times.
    vol->noAccessTime = 0;
    ASSERT_NO_FATAL_FAILURE(OpenFile(file));
    ASSERT_FALSE(na->state & kNtfsAttrStateNonResident);

    const Bytes middle = Content(20, 2);
    ASSERT_EQ(20, ntfs_attr_pwrite(na, 50, 20, middle.data(), partitionOffset));
    Overlay(want, 50, middle);
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    const Bytes farBytes = Content(8000, 3);
    ASSERT_EQ(8000, ntfs_attr_pwrite(na, 3000, 8000, farBytes.data(), partitionOffset)) << g_strEngineLog.Get();
    Overlay(want, 3000, farBytes);
    EXPECT_TRUE(na->state & kNtfsAttrStateNonResident);
    EXPECT_EQ(11000, na->dataSize);
    EXPECT_EQ(11000, na->initializedSize);
    EXPECT_TRUE(ni->state & kNtfsInodeFileNameDirty);

    ASSERT_NO_FATAL_FAILURE(ExpectEngineReads(file, want));
    ntfs_inode* again = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, again);
    EXPECT_GE(again->lastDataChangeTime, before);
    EXPECT_GE(again->lastMftChangeTime, before);
    EXPECT_EQ(11000, again->dataSize);
    ASSERT_EQ(0, ntfs_inode_close(again, partitionOffset));
    const Bytes key = IndexKey(tb::NtfsVolume::kRoot, u"small.txt");
    EXPECT_EQ(11000u, KeyU64(key, 0x30)) << "the folder's entry carries the new size";
    EXPECT_EQ(12288u, KeyU64(key, 0x28));
    EXPECT_GE(ntfs_time_to_unix(static_cast<int64_t>(KeyU64(key, 0x10))), before);
    Finish({{file, want}});
    EXPECT_EQ(11000, IstatSize(file));
}

// Writes into a non-resident value past its initialized size zero what lies
// between first (the stale bytes there must not come back), and writes past
// the end grow it.
TEST_F(NtfsAttrWrite, GapsBeforeTheWriteReadAsZeros) {
    struct Case {
        const char* what;
        int64_t initialized;  // 0: the whole value
        int64_t pos;
        size_t count;
    };
    const Case cases[] = {
        {"1 byte at 10,000 of 4,096 initialized", 4096, 10000, 1},
        {"inside the initialized part and past it", 4096, 4000, 5000},
        {"past the end of the value", 0, 20000, 100},
        {"at the end of the value", 0, 16384, 3 * kCluster + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::NtfsVolume v;
        const Bytes original = Content(4 * kCluster, 4);
        const uint64_t file =
            v.AddFile(tb::NtfsVolume::kRoot, "gap.bin", original, {.layout = tb::NtfsLayout::Contiguous});
        if (c.initialized) SetInitialized(v, file, static_cast<uint64_t>(c.initialized));
        ASSERT_NO_FATAL_FAILURE(Open(v));
        ASSERT_NO_FATAL_FAILURE(OpenFile(file));
        Bytes want = original;
        if (c.initialized) std::fill(want.begin() + c.initialized, want.end(), 0);
        const Bytes data = Content(c.count, 5);
        ASSERT_EQ(static_cast<int64_t>(c.count), ntfs_attr_pwrite(na, c.pos, static_cast<int64_t>(c.count),
                                                                  data.data(), partitionOffset))
            << g_ntfs_errno << g_strEngineLog.Get();
        Overlay(want, static_cast<size_t>(c.pos), data);
        EXPECT_EQ(static_cast<int64_t>(want.size()), na->dataSize);
        EXPECT_EQ(std::max<int64_t>(c.pos + static_cast<int64_t>(c.count), c.initialized ? c.initialized : 16384),
                  na->initializedSize);
        // A later write inside the raised part leaves the zeros around it.
        FinishWith(file, want);
        if (HasFatalFailure()) return;
    }
}

// Zeros written into a hole leave it; data there takes clusters for the
// clusters it touches only, the rest of those clusters reading as zeros
// whatever the disk held before.
TEST_F(NtfsAttrWrite, HolesTakeClustersOnlyForData) {
    struct Case {
        const char* what;
        int64_t pos;
        size_t count;
        bool zeros;
        int64_t clustersTaken;
    };
    // The file: 16 stored clusters, a 16-cluster hole, 16 stored clusters.
    const Case cases[] = {
        {"zeros over the whole hole", 16 * kCluster, 16 * kCluster, true, 0},
        {"one byte in the middle of the hole", 24 * kCluster + 100, 1, false, 1},
        {"across two clusters of the hole", 20 * kCluster + 4000, 200, false, 2},
        {"from the stored run into the hole", 16 * kCluster - 10, 30, false, 1},
        {"the hole's last bytes and the next run", 32 * kCluster - 3, 10, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::NtfsVolume v;
        Bytes want = Content(48 * kCluster, 6);
        std::fill(want.begin() + 16 * kCluster, want.begin() + 32 * kCluster, 0);
        const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "sparse.bin", want,
                                        {.layout = tb::NtfsLayout::Sparse, .sparseClusters = 16});
        ASSERT_NO_FATAL_FAILURE(Open(v));
        ASSERT_NO_FATAL_FAILURE(OpenFile(file));
        ASSERT_EQ(0, ntfs_attr_map_whole_runlist(na, partitionOffset));
        // Whatever the free clusters near the file held must not show through.
        int64_t first = INT64_MAX, last = 0;
        for (const runlist_element* r = na->runlist; r->length; ++r) {
            if (r->lcn < 0) continue;
            first = std::min(first, r->lcn);
            last = std::max(last, r->lcn + r->length);
        }
        first = std::max<int64_t>(0, first - 64);
        last = std::min(vol->clusterCount, last + 256);
        Bytes bitmap(static_cast<size_t>((vol->clusterCount + 7) / 8));
        ASSERT_EQ(static_cast<int64_t>(bitmap.size()), ntfs_attr_pread(vol->bitmapData, 0,
                                                                       static_cast<int64_t>(bitmap.size()),
                                                                       bitmap.data(), partitionOffset));
        const Bytes junk(kCluster, 0xA5);
        for (int64_t lcn = first; lcn < last; ++lcn) {
            if (bitmap[static_cast<size_t>(lcn / 8)] >> (lcn % 8) & 1) continue;
            ASSERT_EQ(kCluster, ntfs_pwrite(dev.get(), lcn * kCluster, kCluster, junk.data(), partitionOffset));
        }
        const int64_t holesBefore = Holes(na->runlist);
        int64_t realBefore = 0;
        for (const runlist_element* r = na->runlist; r->length; ++r)
            if (r->lcn >= 0) realBefore += r->length;

        const Bytes data = c.zeros ? Bytes(c.count, 0) : Content(c.count, 7);
        ASSERT_EQ(static_cast<int64_t>(c.count), ntfs_attr_pwrite(na, c.pos, static_cast<int64_t>(c.count),
                                                                  data.data(), partitionOffset))
            << g_ntfs_errno << g_strEngineLog.Get();
        Overlay(want, static_cast<size_t>(c.pos), data);
        int64_t realAfter = 0;
        for (const runlist_element* r = na->runlist; r->length; ++r) {
            if (r->lcn < 0) continue;
            realAfter += r->length;
            EXPECT_TRUE(r->lcn >= first && r->lcn + r->length <= last) << "a cluster the test filled with junk";
        }
        EXPECT_EQ(c.clustersTaken, realAfter - realBefore);
        if (c.zeros) {
            EXPECT_EQ(holesBefore, Holes(na->runlist));
        }
        FinishWith(file, want);
        if (HasFatalFailure()) return;
    }
}

// A write that starts or ends inside a sector changes only its own bytes,
// reading nothing past the caller's buffer (each buffer is exactly its size).
TEST_F(NtfsAttrWrite, PartialSectorsKeepTheBytesAround) {
    tb::NtfsVolume v;
    Bytes want = Content(6 * kCluster, 8);
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "frag.bin", want,
                                    {.layout = tb::NtfsLayout::Fragmented, .fragments = 3});
    ASSERT_NO_FATAL_FAILURE(Open(v));
    ASSERT_NO_FATAL_FAILURE(OpenFile(file));
    const std::pair<int64_t, size_t> writes[] = {
        {510, 3}, {1, 1}, {2 * kCluster - 1, 2}, {700, 1500}, {4 * kCluster - 300, 600}, {6 * kCluster - 1, 1},
    };
    uint8_t seed = 9;
    for (const auto& [pos, count] : writes) {
        const Bytes data = Content(count, seed++);
        auto* exact = new uint8_t[count];
        std::memcpy(exact, data.data(), count);
        EXPECT_EQ(static_cast<int64_t>(count), ntfs_attr_pwrite(na, pos, static_cast<int64_t>(count), exact,
                                                                partitionOffset))
            << pos;
        delete[] exact;
        Overlay(want, static_cast<size_t>(pos), data);
    }
    FinishWith(file, want);
}

// Index blocks go out with a new update sequence each and come back from the
// write as they went in; a block that cannot be prepared ends the write there.
TEST_F(NtfsAttrWrite, MultiSectorBlocksAreProtectedAndGivenBack) {
    tb::NtfsVolume v;
    const uint64_t folder = v.AddFolder(tb::NtfsVolume::kRoot, "many", {.indexBlocks = true});
    // Long names: few entries fill many blocks.
    for (int i = 0; i < 24; ++i) v.AddFile(folder, std::string(240, 'n') + std::to_string(i) + ".txt", {});
    ASSERT_NO_FATAL_FAILURE(Open(v));
    std::u16string i30(u"$I30");
    ASSERT_NO_FATAL_FAILURE(OpenFile(folder, kNtfsIndexAllocation, i30.data(), 4));
    const uint32_t bs = vol->indexRecordSize;
    ASSERT_GE(na->dataSize, 3 * static_cast<int64_t>(bs));
    Bytes blocks(3 * bs);
    ASSERT_EQ(3, ntfs_attr_mst_pread(na, 0, 3, bs, blocks.data(), partitionOffset));
    for (int i = 0; i < 3; ++i) tb::PutU64(blocks, i * bs + 8, 0x1000u + i);  // the blocks' LSNs
    const Bytes given = blocks;
    EXPECT_EQ(3, ntfs_attr_mst_pwrite(na, 0, 3, bs, blocks.data(), partitionOffset));
    // As they were, but for the update sequence number each write takes anew.
    for (int i = 0; i < 3; ++i) {
        const size_t usn = i * bs + plm::ByteView(given.data(), given.size()).u16(i * bs + 4);
        Bytes expected(given.begin() + i * bs, given.begin() + (i + 1) * bs);
        expected[usn - i * bs] = blocks[usn];
        expected[usn - i * bs + 1] = blocks[usn + 1];
        EXPECT_TRUE(Bytes(blocks.begin() + i * bs, blocks.begin() + (i + 1) * bs) == expected) << "block " << i;
    }

    EXPECT_EQ(0, ntfs_attr_mst_pwrite(na, 0, 0, bs, blocks.data(), partitionOffset));
    EXPECT_EQ(-1, ntfs_attr_mst_pwrite(na, 0, 1, 1000, blocks.data(), partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    // The second block's update sequence array lies outside it: only the first goes.
    tb::PutU64(blocks, 8, 0x2000);
    tb::PutU64(blocks, bs + 8, 0x2001);
    tb::PutU16(blocks, bs + 4, static_cast<uint16_t>(bs));
    EXPECT_EQ(1, ntfs_attr_mst_pwrite(na, 0, 2, bs, blocks.data(), partitionOffset));
    tb::PutU16(blocks, 4, static_cast<uint16_t>(bs));
    EXPECT_EQ(-1, ntfs_attr_mst_pwrite(na, 0, 1, bs, blocks.data(), partitionOffset));

    ASSERT_NO_FATAL_FAILURE(Remount());
    ASSERT_NO_FATAL_FAILURE(OpenFile(folder, kNtfsIndexAllocation, i30.data(), 4));
    Bytes back(3 * bs);
    ASSERT_EQ(3, ntfs_attr_mst_pread(na, 0, 3, bs, back.data(), partitionOffset));
    EXPECT_EQ(0x2000u, plm::ByteView(back.data(), back.size()).u64(8));
    EXPECT_EQ(0x1001u, plm::ByteView(back.data(), back.size()).u64(bs + 8));
    EXPECT_EQ(0x1002u, plm::ByteView(back.data(), back.size()).u64(2 * bs + 8));
    CloseFile();
    Finish();
}

// Transfers that fail are failures, and what the write raised goes back:
// the initialized size, the data size and the clusters taken for them; a
// write that stops part way inside the initialized part says how far it
// got; a resident value keeps its old bytes in the record in memory.
TEST_F(NtfsAttrWrite, FailedTransfersAreReportedAndUndone) {
    tb::NtfsVolume v;
    const Bytes small = Content(100, 10);
    const uint64_t resident = v.AddFile(tb::NtfsVolume::kRoot, "res.txt", small);
    const Bytes original = Content(4 * kCluster, 11);
    const uint64_t file =
        v.AddFile(tb::NtfsVolume::kRoot, "data.bin", original, {.layout = tb::NtfsLayout::Contiguous});
    SetInitialized(v, file, kCluster);
    const Bytes fullOriginal = Content(4 * kCluster, 12);
    const uint64_t full = v.AddFile(tb::NtfsVolume::kRoot, "full.bin", fullOriginal,
                                    {.layout = tb::NtfsLayout::Fragmented, .fragments = 2});
    Bytes want = original;
    std::fill(want.begin() + kCluster, want.end(), 0);
    ASSERT_NO_FATAL_FAILURE(Open(v));
    std::string bad = "writebad=" + RecordSectors(resident);
    // The third cluster of each file: in data.bin's one run, at the start
    // of full.bin's second run.
    for (const uint64_t record : {file, full}) {
        ASSERT_NO_FATAL_FAILURE(OpenFile(record));
        ASSERT_EQ(0, ntfs_attr_map_whole_runlist(na, partitionOffset));
        ASSERT_NE(LCN_HOLE, ntfs_rl_vcn_to_lcn(na->runlist, 2));
        if (record == full) {
            ASSERT_EQ(2, na->runlist[1].vcn);
        }
        bad += "," + ClusterSectors(static_cast<uint64_t>(ntfs_rl_vcn_to_lcn(na->runlist, 2)));
        CloseFile();
    }
    ASSERT_NO_FATAL_FAILURE(Reopen(bad));

    const Bytes data = Content(3 * kCluster, 13);
    ASSERT_NO_FATAL_FAILURE(OpenFile(full));
    EXPECT_EQ(kCluster, ntfs_attr_pwrite(na, kCluster, 2 * kCluster, data.data(), partitionOffset))
        << "the first run written, the second one not";
    EXPECT_EQ(-1, ntfs_attr_pwrite(na, 2 * kCluster + 10, 100, data.data(), partitionOffset));
    EXPECT_NE(0, g_ntfs_errno);
    Bytes fullWant = fullOriginal;
    Overlay(fullWant, kCluster, Bytes(data.begin(), data.begin() + kCluster));
    CloseFile();

    ASSERT_NO_FATAL_FAILURE(OpenFile(file));
    // Zeroing the gap meets the bad cluster: the initialized size stays.
    EXPECT_EQ(-1, ntfs_attr_pwrite(na, 3 * kCluster, 10, data.data(), partitionOffset));
    EXPECT_EQ(kCluster, na->initializedSize);
    // Past the end, through the bad cluster: the sizes and the new cluster go back.
    EXPECT_EQ(-1, ntfs_attr_pwrite(na, 2 * kCluster, 3 * kCluster, data.data(), partitionOffset));
    EXPECT_EQ(4 * kCluster, na->dataSize);
    EXPECT_EQ(kCluster, na->initializedSize);
    // A write before the bad cluster still works.
    ASSERT_EQ(3000, ntfs_attr_pwrite(na, 100, 3000, data.data(), partitionOffset));
    Overlay(want, 100, Bytes(data.begin(), data.begin() + 3000));
    CloseFile();

    ASSERT_NO_FATAL_FAILURE(OpenFile(resident));
    Bytes record(ni->record, ni->record + vol->mftRecordSize);
    EXPECT_EQ(-1, ntfs_attr_pwrite(na, 10, 5, data.data(), partitionOffset));
    // Unchanged but for the update sequence number the write took.
    const size_t usn = plm::ByteView(record.data(), record.size()).u16(4);
    record[usn] = ni->record[usn];
    record[usn + 1] = ni->record[usn + 1];
    EXPECT_TRUE(Bytes(ni->record, ni->record + vol->mftRecordSize) == record) << "the record in memory is unchanged";
    CloseFile();

    ASSERT_NO_FATAL_FAILURE(Reopen(""));
    ASSERT_NO_FATAL_FAILURE(ExpectEngineReads(resident, small));
    ASSERT_NO_FATAL_FAILURE(ExpectEngineReads(full, fullWant));
    ASSERT_NO_FATAL_FAILURE(ExpectEngineReads(file, want));
    Finish({{file, want}, {full, fullWant}});
}

} // namespace attrwrite
} // namespace ntfsmt
