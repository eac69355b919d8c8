// A move that fails part-way, whichever write the disk refuses, leaves the
// volume at its old start reading every file as before (through the engine
// and the forensic toolkit) and says so; the move is swept over the writes
// of its run (all at both ends, a sample between), towards the disk's end
// (the copy from the top down) and towards its start (from cluster 0 up),
// by less than a chunk and by half the volume, always overlapping the old
// place. An undo that cannot write back says plainly that the volume is
// damaged, and where each cluster lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/EngineProgress.h"
#include "common/Globals.h"
#include "ntfs/tools/NtfsChecker.h"
#include "ntfs/tools/NtfsMove.h"
#include "tests/ntfs/NtfsMoveDisk.h"
#include "tests/ntfs/NtfsVolumeReads.h"
#include "tests/ntfs/WriteSweep.h"
#include "tests/support/ToolkitBatch.h"

namespace {

using ntfsmove::kVolumeSectors;

constexpr uint64_t kSweepBase = 2048;
constexpr uint64_t kSweepShift = 163;  // less than a chunk, and not whole clusters
constexpr uint64_t kSweepHalf = kVolumeSectors / 2;  // many chunks apart
constexpr uint64_t kSweepOther = kSweepBase + kSweepHalf + kVolumeSectors + 1024;
constexpr uint64_t kSweepDisk = kSweepOther + 512 + 8;
const char* const kWriteRefused = "Write destination device failed in move ntfs volume.";
const char* const kUndone = "The move was undone";

// Where the log of a failed move says the volume's clusters in use lie: all
// at the old start when it was undone; else [first, last] whole at the new
// start, the others at the old start, and perhaps one cluster in two parts.
struct Placement {
    bool undone = false;
    long long first = 0, last = -1;
    long long split = -1, splitSectors = 0;
    bool splitHeadAtOld = true;  // the first splitSectors sectors at the old start, the rest at the new

    // False when the log says neither.
    bool Parse(const std::string& log) {
        if (log.find(kUndone) != std::string::npos) return undone = true;
        if (log.find("could not be undone: the volume is damaged") == std::string::npos) return false;
        const size_t at = log.find("Its clusters in use from ");
        if (at != std::string::npos &&
            std::sscanf(log.c_str() + at, "Its clusters in use from %lld to %lld", &first, &last) != 2)
            return false;
        const size_t two = log.find("lies in two parts");
        if (two != std::string::npos) {
            char head[4] = {};
            if (std::sscanf(log.c_str() + log.rfind("Cluster ", two), "Cluster %lld lies in two parts: its first %lld "
                            "sectors at the %3s start", &split, &splitSectors, head) != 3)
                return false;
            splitHeadAtOld = std::string(head) == "old";
        }
        return true;
    }
    bool AtNewStart(uint64_t cluster, uint64_t sector) const {
        if (undone) return false;
        if (int64_t(cluster) == split) return (int64_t(sector) < splitSectors) != splitHeadAtOld;
        return int64_t(cluster) >= first && int64_t(cluster) <= last;
    }
};

// The volume's clusters in use, by its own $Bitmap as it was made.
std::vector<uint64_t> ClustersInUse(const ntfsmove::MoveDisk& d) {
    std::vector<uint64_t> used;
    const tb::NtfsRun bitmap = d.volume->BitmapRuns().at(0);
    const size_t at = size_t(d.start * 512 + bitmap.lcn * 4096);
    for (uint64_t c = 0; c < d.volume->TotalClusters(); ++c)
        if ((d.before.at(at + c / 8) >> (c % 8)) & 1) used.push_back(c);
    return used;
}

// Every sector of every cluster in use holds its bytes at the place the log
// names: nothing lost, nothing said wrongly.
void ExpectWhereTheLogSays(const ntfsmove::MoveDisk& d, uint64_t to, const std::string& log) {
    Placement where;
    ASSERT_TRUE(where.Parse(log)) << log;
    const ntfsmove::Bytes now = d.ReadImage();
    size_t misplaced = 0;
    std::string first;
    for (const uint64_t c : ClustersInUse(d))
        for (uint64_t s = 0; s < 8; ++s) {
            const size_t was = size_t((d.start + c * 8 + s) * 512);
            const size_t is = size_t(((where.AtNewStart(c, s) ? to : d.start) + c * 8 + s) * 512);
            if (std::equal(now.begin() + long(is), now.begin() + long(is + 512), d.before.begin() + long(was)))
                continue;
            if (!misplaced++) first = "cluster " + std::to_string(c) + " sector " + std::to_string(s);
        }
    EXPECT_EQ(0u, misplaced) << "first: " << first << "\n" << log;
}


class NtfsMoveFailure : public ::testing::Test {
protected:
    void TearDown() override { d.Unserve(); }
    void Make(uint64_t oldStart, void (*fill)(tb::NtfsVolume&) = writesweep::FillMany) {
        d.Make(tst::ScratchFolder(std::string("ntfs-move-fail-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name()),
               oldStart, kSweepOther, 512, kSweepDisk, fill);
    }
    // The write requests of a move that succeeds.
    uint64_t CountWrites(uint64_t to) {
        EXPECT_NO_FATAL_FAILURE(d.Serve());
        EXPECT_EQ(1, d.Move(to)) << g_strEngineLog.Get();
        const uint64_t writes = d.Writes();
        d.Unserve();
        d.Restore();
        return writes;
    }
    // The volume at `at` reads whole through the engine and passes the
    // checker.
    void ExpectReads(uint64_t at) {
        ASSERT_NO_FATAL_FAILURE(d.Serve());
        ntfsreads::ExpectEngineReads(*d.handle, at, kVolumeSectors * 512, d.volume->Manifest());
        const uint32_t pause = SetEngineProgressPause(0);
        CNtfsChecker checker;
        int verdict = -1;
        EXPECT_EQ(1, checker.Check(d.handle.get(), at * 512, &verdict, 0, 0));
        SetEngineProgressPause(pause);
        d.Unserve();
    }
    // The write requests of a move to `to` that the disk map's `faults` make
    // fail; the volume is put back as it was made afterwards.
    uint64_t WritesOfAFailedMove(uint64_t to, const std::string& faults) {
        EXPECT_NO_FATAL_FAILURE(d.Serve(faults));
        EXPECT_EQ(0, d.Move(to));
        const uint64_t writes = d.Writes();
        d.Unserve();
        d.Restore();
        return writes;
    }
    // The move to `to` run with the disk map's `faults` (the k-th write
    // refused for good among them): it fails, says a write was refused, and
    // the log of the run is returned.
    std::string FailedMove(uint64_t to, const std::string& faults) {
        EXPECT_NO_FATAL_FAILURE(d.Serve(faults));
        const size_t mark = g_strEngineLog.Length();
        EXPECT_EQ(0, d.Move(to));
        const std::string log = g_strEngineLog.Get().substr(mark);
        d.Unserve();
        EXPECT_NE(std::string::npos, log.find(kWriteRefused)) << log;
        return log;
    }
    // The move run again with its k-th write refused for good, for k over
    // the run: each fails, is undone and says so, and the old start reads.
    void Sweep(uint64_t from, uint64_t to) {
        ASSERT_NO_FATAL_FAILURE(Make(from));
        const uint64_t writes = CountWrites(to);
        ASSERT_GT(writes, 10u);
        // The toolkit looks at a handful of runs spread over the sweep: their
        // disks, copied as they were left, in one batch after it.
        const std::set<uint64_t> toolkit = {1, writes / 2, writes};
        tst::ToolkitBatch batch;
        std::vector<std::pair<size_t, std::string>> reads;  // in the batch, and the run
        for (const uint64_t k : writesweep::Points(writes, 6, 14)) {
            const std::string run = "write " + std::to_string(k) + " of " + std::to_string(writes) + " refused";
            SCOPED_TRACE(run);
            const std::string log = FailedMove(to, "writestuck=" + std::to_string(k));
            if (HasFatalFailure()) return;
            EXPECT_NE(std::string::npos, log.find(kUndone)) << log;
            ASSERT_NO_FATAL_FAILURE(ExpectReads(from));
            if (toolkit.count(k)) reads.emplace_back(batch.AddCopy(d.Path(), from), run);
            if (HasFailure()) break;
            d.Restore();
        }
        EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
        for (const auto& [at, run] : reads) {
            SCOPED_TRACE(run);
            ntfsreads::ExpectToolkitRead(batch[at], d.volume->Manifest());
        }
    }

    ntfsmove::MoveDisk d;
};

struct SweepCase {
    const char* name;
    uint64_t from, to;
};

const SweepCase kSweeps[] = {
    {"TowardsTheEndByLessThanAChunk", kSweepBase, kSweepBase + kSweepShift},
    {"TowardsTheEndByHalfTheVolume", kSweepBase, kSweepBase + kSweepHalf},
    {"TowardsTheStartByLessThanAChunk", kSweepBase + kSweepHalf, kSweepBase + kSweepHalf - kSweepShift},
    {"TowardsTheStartByHalfTheVolume", kSweepBase + kSweepHalf, kSweepBase + 5},
};

class NtfsMoveFailureSweep : public NtfsMoveFailure, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(NtfsMoveFailureSweep, EachWriteRefusedLeavesTheOldStartReading) {
    Sweep(GetParam().from, GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(Overlapping, NtfsMoveFailureSweep, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<SweepCase>& i) { return std::string(i.param.name); });

// A write the undo needs refused too: a destination sector half way up
// never takes a write, so the move fails half way and is undone; then
// each of the undo's last writes is refused in turn. Where that write lands
// on old sectors the copy had written over, the volume cannot be put back:
// the log says plainly that it is damaged and where its data lies; else the
// undo still succeeds and the old start reads.
TEST_F(NtfsMoveFailure, AnUndoThatCannotWriteSaysTheVolumeIsDamaged) {
    ASSERT_NO_FATAL_FAILURE(Make(kSweepBase));
    const uint64_t to = kSweepBase + kSweepShift;
    // The first cluster of a file half way up: the move fails half way.
    std::vector<uint64_t> starts;
    for (const auto& e : d.volume->Manifest())
        for (const auto& r : e.runs)
            if (!r.sparse && !e.deleted) starts.push_back(r.lcn);
    ASSERT_FALSE(starts.empty());
    std::sort(starts.begin(), starts.end());
    const std::string refused = "writebad=" + std::to_string(to + starts[starts.size() / 2] * 8);
    const uint64_t writes = WritesOfAFailedMove(to, refused);
    if (HasFatalFailure()) return;
    size_t damaged = 0;
    for (uint64_t k = writes > 10 ? writes - 10 : 1; k <= writes; ++k) {
        SCOPED_TRACE("undo write " + std::to_string(k) + " of " + std::to_string(writes) + " refused");
        const std::string log = FailedMove(to, refused + " writestuck=" + std::to_string(k));
        if (HasFatalFailure()) return;
        if (log.find("could not be undone") != std::string::npos) {
            ++damaged;
            EXPECT_NE(std::string::npos, log.find("the volume is damaged")) << log;
            EXPECT_EQ(std::string::npos, log.find(kUndone)) << log;
            // Where the message says each cluster lies, it lies whole.
            ExpectWhereTheLogSays(d, to, log);
        } else {
            EXPECT_NE(std::string::npos, log.find(kUndone)) << log;
            ASSERT_NO_FATAL_FAILURE(ExpectReads(kSweepBase));
        }
        d.Restore();
    }
    EXPECT_GT(damaged, 0u);
}

// Two refused writes on a move shorter than a chunk, so that every write of
// the undo lands on sectors the copy wrote over: the destination of a chunk
// half way along never takes a write, so the move fails and is undone, and
// the put-back of the chunk copied before it meets those sectors first; then
// each write of the run is refused for good in turn (a sample: the undo
// writes in pieces no longer than the move). After every run each cluster in
// use lies whole where the log says, to the sector, and none is lost.
struct ShortMove {
    const char* name;
    int64_t shift;  // sectors; towards the disk's end when positive
};

class NtfsMoveDoubleFault : public NtfsMoveFailure, public ::testing::WithParamInterface<ShortMove> {};

// Four files of a megabyte each in one run of clusters, so that the copy
// goes in whole chunks, and a few small ones.
void FillLarge(tb::NtfsVolume& v) {
    const uint64_t folder = v.AddFolder(tb::NtfsVolume::kRoot, "Large");
    tb::NtfsEntryOptions whole;
    whole.layout = tb::NtfsLayout::Contiguous;
    for (int i = 0; i < 4; ++i)
        v.AddFile(folder, "part" + std::to_string(i) + ".bin", writesweep::Fill(1 << 20, uint32_t(i + 1)), whole);
    for (int i = 0; i < 6; ++i)
        v.AddFile(tb::NtfsVolume::kRoot, "small" + std::to_string(i) + ".txt", writesweep::Fill(700 + 900 * i, 50 + i));
}

TEST_P(NtfsMoveDoubleFault, EachWriteRefusedAfterTheFirstLeavesEveryClusterWhereTheLogSays) {
    const uint64_t from = kSweepBase + 64, to = uint64_t(int64_t(from) + GetParam().shift);
    const bool down = to > from;
    ASSERT_NO_FATAL_FAILURE(Make(from, FillLarge));
    // The chunks of the copy, in its order: clusters in use in runs of at
    // most 100 (400 KiB), from the top down when the volume moves up.
    std::vector<uint64_t> used = ClustersInUse(d);
    if (down) std::reverse(used.begin(), used.end());
    std::vector<std::pair<uint64_t, uint64_t>> chunks;  // first and last cluster, in copy order
    for (const uint64_t c : used) {
        if (!chunks.empty() && chunks.back().second - chunks.back().first < 99 &&
            (down ? chunks.back().first == c + 1 : chunks.back().second + 1 == c))
            (down ? chunks.back().first : chunks.back().second) = c;
        else
            chunks.push_back({c, c});
    }
    // The destination of a chunk half way along, right next to the one
    // copied before it, never takes a write: the put-back of that one meets
    // those sectors first.
    size_t f = chunks.size() / 2;
    const auto next = [&](size_t i) {
        return down ? chunks[i].second + 1 == chunks[i - 1].first : chunks[i - 1].second + 1 == chunks[i].first;
    };
    while (f < chunks.size() && !next(f)) ++f;
    ASSERT_LT(f, chunks.size());
    const auto failed = chunks[f];
    const std::string refused = "writebad=" + std::to_string(to + failed.first * 8) + "-" +
                                std::to_string(to + failed.second * 8 + 7);
    const uint64_t writes = WritesOfAFailedMove(to, refused);
    if (HasFatalFailure()) return;
    size_t damaged = 0;
    for (const uint64_t k : writesweep::Points(writes, 3, 12)) {
        SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes) + " refused too");
        const std::string log = FailedMove(to, refused + " writestuck=" + std::to_string(k));
        if (HasFatalFailure()) return;
        damaged += log.find("could not be undone") != std::string::npos;
        ASSERT_NO_FATAL_FAILURE(ExpectWhereTheLogSays(d, to, log));
        if (HasFailure()) return;
        d.Restore();
    }
    // The sample reached the undo's writes over copied data.
    EXPECT_GT(damaged, 0u);
}

const ShortMove kShortMoves[] = {
    {"TowardsTheEndByThreeSectors", 3},
    {"TowardsTheStartByEightSectors", -8},
};

INSTANTIATE_TEST_SUITE_P(ShorterThanAChunk, NtfsMoveDoubleFault, ::testing::ValuesIn(kShortMoves),
                         [](const ::testing::TestParamInfo<ShortMove>& i) { return std::string(i.param.name); });

} // namespace
