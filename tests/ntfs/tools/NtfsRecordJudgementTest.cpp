// The checks the NTFS tools run before they change a volume: the bit
// helpers, the cluster usage rebuilt from every runlist (clean volumes, a
// cluster claimed twice, runs past the end), the bad-cluster count and the
// volume check that puts both behind a mount.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/EngineProgress.h"
#include "common/Globals.h"
#include "ntfs/tools/NtfsRecordJudgement.h"
#include "ntfs/tools/NtfsResize.h"
#include "platform/SoundSeam.h"
#include "tests/ntfs/NtfsClusterCheck.h"
#include "tests/ntfs/NtfsMountFixture.h"

namespace {

using ntfsmt::Bytes;

// A run of mapping pairs to write: `length` clusters at `lcn`, or a hole.
struct PairRun {
    int64_t lcn;
    int64_t length;
    bool hole = false;
};

// The smallest signed little-endian field that holds v.
void PutSigned(Bytes& out, int64_t v, uint8_t& count) {
    count = 0;
    do {
        out.push_back(static_cast<uint8_t>(v));
        ++count;
        const bool sign = out.back() & 0x80;
        v >>= 8;
        if ((v == 0 && !sign) || (v == -1 && sign)) break;
    } while (true);
}

Bytes EncodePairs(const std::vector<PairRun>& runs) {
    Bytes out;
    int64_t previous = 0;
    for (const PairRun& r : runs) {
        const size_t head = out.size();
        out.push_back(0);
        uint8_t lengthBytes = 0, offsetBytes = 0;
        PutSigned(out, r.length, lengthBytes);
        if (!r.hole) {
            PutSigned(out, r.lcn - previous, offsetBytes);
            previous = r.lcn;
        }
        out[head] = static_cast<uint8_t>(offsetBytes << 4 | lengthBytes);
    }
    out.push_back(0);
    return out;
}

// The offset of the first attribute of `type` with a name of `nameLength`
// units in a builder record (0 when there is none).
size_t FindAttribute(const Bytes& rec, uint32_t type, uint8_t nameLength = 0) {
    const plm::ByteView v(rec.data(), rec.size());
    for (size_t at = v.u16(0x14); at + 8 <= rec.size() && v.u32(at) != kNtfsEndMarker; at += v.u32(at + 4)) {
        if (v.u32(at) == type && rec[at + 9] == nameLength) return at;
        if (v.u32(at + 4) == 0) break;
    }
    return 0;
}

// Gives the non-resident attribute at `at` new mapping pairs for these runs
// (its highest VCN and sizes to match), moving the rest of the record.
void SetRuns(Bytes& rec, size_t at, const std::vector<PairRun>& runs) {
    const Bytes pairs = EncodePairs(runs);
    const plm::ByteView v(rec.data(), rec.size());
    const uint32_t oldLength = v.u32(at + 4), inUse = v.u32(0x18);
    const uint32_t newLength = (v.u16(at + 0x20) + static_cast<uint32_t>(pairs.size()) + 7) & ~7u;
    Bytes rest(rec.begin() + static_cast<long>(at + oldLength), rec.begin() + inUse);
    ASSERT_LE(inUse - oldLength + newLength, rec.size());
    std::memcpy(rec.data() + at + newLength, rest.data(), rest.size());
    std::memset(rec.data() + at + v.u16(at + 0x20), 0, newLength - v.u16(at + 0x20));
    std::memcpy(rec.data() + at + v.u16(at + 0x20), pairs.data(), pairs.size());
    int64_t clusters = 0;
    for (const PairRun& r : runs) clusters += r.length;
    tb::PutU32(rec, at + 4, newLength);
    tb::PutU64(rec, at + 0x18, static_cast<uint64_t>(clusters - 1));
    // Sizes to match, in the builder's 4 KiB clusters.
    const uint64_t allocated = static_cast<uint64_t>(clusters) * 4096;
    tb::PutU64(rec, at + 0x28, allocated);
    for (size_t field : {0x30, 0x38})
        if (plm::ByteView(rec.data(), rec.size()).u64(at + field) > allocated) tb::PutU64(rec, at + field, allocated);
    tb::PutU32(rec, 0x18, inUse - oldLength + newLength);
}

class NtfsRecordJudgementTest : public ntfsmt::NtfsMountFixture {
protected:
    void SetUp() override { oldPause = SetEngineProgressPause(0); }
    void TearDown() override {
        if (vol) ntfs_umount(vol, partitionOffset);
        vol = nullptr;
        std::free(usage.lcnBitmap.bm);
        SetEngineProgressPause(oldPause);
        NtfsMountFixture::TearDown();
    }

    // A volume with files of every layout the builder writes.
    static void AddFiles(tb::NtfsVolume& v) {
        const uint64_t dir = v.AddFolder(tb::NtfsVolume::kRoot, "dir", {.indexBlocks = true});
        for (int i = 0; i < 12; ++i) v.AddFile(dir, "f" + std::to_string(i) + ".bin", Bytes(3000 + 700 * i, 'a'));
        v.AddFile(dir, "frag.bin", Bytes(40000, 'b'), {.layout = tb::NtfsLayout::Fragmented, .fragments = 4});
        v.AddFile(dir, "sparse.bin", Bytes(60000, 'c'), {.layout = tb::NtfsLayout::Sparse});
        v.AddFile(dir, "list.bin", Bytes(90000, 'd'),
                  {.layout = tb::NtfsLayout::Fragmented, .fragments = 4, .dataExtensionRecords = 2});
        v.AddFile(tb::NtfsVolume::kRoot, "gone.bin", Bytes(9000, 'e'), {.deleted = true});
    }

    void Mount(tb::NtfsVolume& v) {
        ServeBuilt(v);
        vol = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, vol) << g_ntfs_errno;
    }

    int Check(NtfsSharedClusters shared = NtfsSharedClusters::Refuse) {
        std::free(usage.lcnBitmap.bm);
        usage.lcnBitmap.bm = nullptr;
        return resize_check_cluster_allocation(vol, &usage, partitionOffset, shared);
    }

    // A file's data in one run at a cluster the builder leaves free.
    static constexpr int64_t kFree = 14000;
    static tb::NtfsEntryOptions AtCluster(int64_t lcn, uint64_t clusters) {
        return {.layout = tb::NtfsLayout::Explicit, .runs = {{uint64_t(lcn), clusters}}};
    }

    uint32_t oldPause = 0;
    ntfs_volume* vol = nullptr;
    ntfs_usage_check usage{};
};

TEST_F(NtfsRecordJudgementTest, BitHelpers) {
    uint8_t bits[2] = {0x00, 0x80};
    EXPECT_EQ(1, ntfs_bit_get(bits, 15));
    ntfs_bit_set(bits, 3, 1);
    ntfs_bit_set(bits, 15, 0);
    ntfs_bit_set(bits, 9, 2);  // neither 0 nor 1: nothing
    EXPECT_EQ(0x08, bits[0]);
    EXPECT_EQ(0x00, bits[1]);
    EXPECT_EQ(0, ntfs_bit_get_and_set(bits, 9, 1));
    EXPECT_EQ(1, ntfs_bit_get_and_set(bits, 9, 1));
    EXPECT_EQ(-1, ntfs_bit_get_and_set(bits, 9, 5));
    EXPECT_EQ(0x02, bits[1]);
    ntfs_bit_toggle(bits, 0);
    EXPECT_EQ(0x09, bits[0]);

    // 1,001 clusters: 126 bytes, the seven bits past the last cluster in use.
    lcn_bitmap bm{};
    ASSERT_EQ(0, lcn_bitmap_setup(&bm, 1001));
    EXPECT_EQ(126, bm.size);
    for (int64_t c = 0; c < 126 * 8; ++c) ASSERT_EQ(c >= 1001 ? 1 : 0, ntfs_bit_get(bm.bm, uint64_t(c))) << c;
    ASSERT_EQ(0, lcn_bitmap_setup(&bm, 1008));  // the old bits are given back
    EXPECT_EQ(0, bm.bm[125]);
    EXPECT_EQ(-1, lcn_bitmap_setup(&bm, -1));
    EXPECT_EQ(nullptr, bm.bm);
}

// On a sound volume the rebuilt usage is what the cluster bitmap says, and
// every cluster the runs claim is counted once.
TEST_F(NtfsRecordJudgementTest, CleanVolumeMatchesItsBitmap) {
    tb::NtfsVolume v;
    AddFiles(v);
    // Every attribute of record 46 sounds the question alert once.
    v.AddFile(tb::NtfsVolume::kRoot, "beep.bin", Bytes(5000, 'p'), {.record = 46});
    ASSERT_NO_FATAL_FAILURE(Mount(v));
    const size_t log = LogLength();
    uint64_t beeps = 0;
    const plm::QuestionBeepHandler old = plm::SetQuestionBeepHandler([&beeps](uint64_t n) { beeps += n; });
    ASSERT_EQ(0, Check());
    plm::SetQuestionBeepHandler(old);
    EXPECT_EQ(3u, beeps);  // $STANDARD_INFORMATION, $FILE_NAME, $DATA
    EXPECT_EQ(0, usage.multiRef);
    EXPECT_EQ(0, usage.outsider);
    EXPECT_EQ(0, resize_compare_bitmaps(vol, &usage.lcnBitmap, partitionOffset));
    EXPECT_EQ("", LogSince(log));
    EXPECT_EQ(0u, Writes());
    const int64_t inuse = usage.inuse;
    ntfs_umount(vol, partitionOffset);
    vol = nullptr;
    const ntfsmt::ClusterOwnership own = ntfsmt::CheckClusterOwnership(dev.get(), partitionOffset);
    ASSERT_TRUE(own.Sound()) << own.Describe();
    EXPECT_EQ(own.owned, inuse);
}

TEST_F(NtfsRecordJudgementTest, RealVolumesPass) {
    const struct {
        const char* file;
        uint64_t start;
    } images[] = {{"ntfs-lastaccess.raw", 128}, {"ntfs_index.raw", 128}, {"ntfs3_attrlist.raw", 0},
                  {"7-undel-ntfs/7-ntfs-undel.dd", 0}, {"8-jpeg-search/8-jpeg-search.dd", 0}};
    for (const auto& image : images) {
        SCOPED_TRACE(image.file);
        if (!ServeReal(image.file, image.start)) GTEST_SKIP() << "unpacked image missing: " << image.file;
        vol = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, vol) << g_ntfs_errno;
        const size_t log = LogLength();
        EXPECT_EQ(0, Check());
        EXPECT_EQ(0, usage.multiRef);
        EXPECT_GT(usage.inuse, 0);
        EXPECT_EQ(0, resize_count_bad_clusters(nullptr, vol, partitionOffset));
        EXPECT_EQ("", LogSince(log));
        ntfs_umount(vol, partitionOffset);
        vol = nullptr;
        EXPECT_EQ(0u, Writes());
        Unserve();
    }
}

// A cluster claimed by two files is counted; a tool that is about to change
// the volume refuses it, a tool that only reports goes on.
TEST_F(NtfsRecordJudgementTest, ClusterClaimedTwice) {
    tb::NtfsVolume v;
    v.AddFile(tb::NtfsVolume::kRoot, "a.bin", Bytes(3 * 4096, 'a'), AtCluster(kFree, 3));
    const uint64_t b = v.AddFile(tb::NtfsVolume::kRoot, "b.bin", Bytes(2 * 4096, 'b'));
    const int64_t at = kFree;
    v.PatchRecord(b, [at](Bytes& rec) { SetRuns(rec, FindAttribute(rec, kNtfsData), {{at + 1, 2}}); });
    ASSERT_NO_FATAL_FAILURE(Mount(v));
    const size_t log = LogLength();
    EXPECT_EQ(-1, Check(NtfsSharedClusters::Refuse));
    EXPECT_EQ(2, usage.multiRef);
    EXPECT_NE(std::string::npos, LogSince(log).find("Detected 2 clusters referenced more than once,"));
    EXPECT_EQ(0, Check(NtfsSharedClusters::Count));
    EXPECT_EQ(2, usage.multiRef);
    EXPECT_EQ(0u, Writes());
}

// Runs that reach past the last cluster fail the check, with the clusters
// outside counted; a run wholly outside counts whole.
TEST_F(NtfsRecordJudgementTest, RunsPastTheEnd) {
    struct Case {
        int64_t fromEnd;  // the run starts this many clusters before the end
        int64_t outside;
    } cases[] = {{1, 2}, {-5, 3}};
    for (const Case& c : cases) {
        tb::NtfsVolume v;
        const uint64_t f = v.AddFile(tb::NtfsVolume::kRoot, "f.bin", Bytes(3 * 4096, 'f'));
        // The backup boot sector takes the volume's last sector: one cluster less.
        const int64_t end = int64_t((v.Options().totalSectors - 1) / v.Options().sectorsPerCluster);
        v.PatchRecord(f, [&](Bytes& rec) { SetRuns(rec, FindAttribute(rec, kNtfsData), {{end - c.fromEnd, 3}}); });
        ASSERT_NO_FATAL_FAILURE(Mount(v));
        ASSERT_EQ(end, vol->clusterCount);
        const size_t log = LogLength();
        EXPECT_EQ(-1, Check(NtfsSharedClusters::Count));
        EXPECT_EQ(c.outside, usage.outsider);
        EXPECT_EQ("Detected some errors in ntfs bitmap file,please click MENU 'Partition - Check file system' to fix "
                  "the problem and try again.\r\n",
                  LogSince(log));
        ntfs_umount(vol, partitionOffset);
        vol = nullptr;
        Unserve();
    }
}

TEST_F(NtfsRecordJudgementTest, BadClusterCount) {
    struct Case {
        const char* what;
        std::vector<PairRun> runs;  // empty: as the builder wrote it (one hole)
        int count;
        const char* log;
    };
    const int64_t n = 16383;  // clusters of the builder's default volume
    const Case cases[] = {
        {"one hole", {}, 0, ""},
        {"two bad runs", {{0, 100, true}, {n - 40, 3}, {0, 30, true}, {n - 7, 2}, {0, n - 135, true}}, 5, ""},
        {"more than the volume", {{100, 9000}, {100, 9000}}, -1, "Decompressing $BadClust:$Bad mapping pairs failed\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::NtfsVolume v;
        if (!c.runs.empty())
            v.PatchRecord(8, [&](Bytes& rec) { SetRuns(rec, FindAttribute(rec, kNtfsData, 4), c.runs); });
        ASSERT_NO_FATAL_FAILURE(Mount(v));
        ASSERT_EQ(n, vol->clusterCount);
        ntfs_resize r{};
        const size_t log = LogLength();
        EXPECT_EQ(c.count, resize_count_bad_clusters(&r, vol, partitionOffset));
        if (c.count >= 0) {
            EXPECT_EQ(c.count, r.badclusters);
        }
        EXPECT_EQ(c.log, LogSince(log));
        ntfs_umount(vol, partitionOffset);
        vol = nullptr;
        Unserve();
    }
}

TEST_F(NtfsRecordJudgementTest, LookupDataStreamByExactName) {
    tb::NtfsVolume v;
    const uint64_t f = v.AddFile(tb::NtfsVolume::kRoot, "s.bin", Bytes(10, 's'), {.streams = {{"Zone", Bytes(4)}}});
    ASSERT_NO_FATAL_FAILURE(Mount(v));
    ntfs_attr_search_ctx* ctx = nullptr;
    ASSERT_EQ(0, resize_lookup_data_attr(vol, f, "Zone", &ctx, partitionOffset));
    EXPECT_EQ(4, ctx->attribute[9]);
    resize_put_data_attr(ctx, partitionOffset);
    ASSERT_EQ(0, resize_lookup_data_attr(vol, f, nullptr, &ctx, partitionOffset));
    EXPECT_EQ(0, ctx->attribute[9]);
    resize_put_data_attr(ctx, partitionOffset);
    EXPECT_EQ(-1, resize_lookup_data_attr(vol, f, "zone", &ctx, partitionOffset));  // case counts
    EXPECT_EQ(nullptr, ctx);
    EXPECT_EQ(-1, resize_lookup_data_attr(vol, 4000, nullptr, &ctx, partitionOffset));
}

// The check behind one call: a mount, the two checks, the progress steps.
TEST_F(NtfsRecordJudgementTest, CheckVolume) {
    const auto run = [this](tb::NtfsVolume& v, uint32_t sectorsOfPartition = 0) {
        ServeBuilt(v);
        const uint64_t sectors = sectorsOfPartition ? sectorsOfPartition : v.Options().totalSectors;
        g_qwEngineProgressTotal = 1000;
        g_qwEngineProgressDone = 0;
        CNtfsResize tools;
        const int result = tools.CheckVolume(disk.get(), partitionOffset, sectors, sectors / 2,
                                             int32_t(sectors / 16), 512, 0);
        EXPECT_EQ(0u, Writes());
        Unserve();
        return result;
    };
    tb::NtfsVolume clean;
    AddFiles(clean);
    EXPECT_EQ(1, run(clean));
    EXPECT_EQ(290u, g_qwEngineProgressDone.load());

    tb::NtfsVolume shared;
    shared.AddFile(tb::NtfsVolume::kRoot, "a.bin", Bytes(3 * 4096, 'a'), AtCluster(kFree, 3));
    const uint64_t b = shared.AddFile(tb::NtfsVolume::kRoot, "b.bin", Bytes(4096, 'b'));
    const int64_t at = kFree;
    shared.PatchRecord(b, [at](Bytes& rec) { SetRuns(rec, FindAttribute(rec, kNtfsData), {{at, 1}}); });
    EXPECT_EQ(0, run(shared));
    EXPECT_EQ(190u, g_qwEngineProgressDone.load());

    // A partition too small for its volume does not mount: no step is taken.
    tb::NtfsVolume small;
    EXPECT_EQ(0, run(small, 4096));
    EXPECT_EQ(0u, g_qwEngineProgressDone.load());
    CNtfsResize tools;
    EXPECT_EQ(0, tools.CheckVolume(nullptr, 0, 1, 1, 1, 512, 0));
}

} // namespace
