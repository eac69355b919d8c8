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
#include <vector>

#include "common/EngineProgress.h"
#include "common/Globals.h"
#include "ntfs/tools/NtfsChecker.h"
#include "ntfs/tools/NtfsMove.h"
#include "tests/ntfs/NtfsMoveDisk.h"
#include "tests/ntfs/NtfsVolumeReads.h"
#include "tests/ntfs/WriteSweep.h"

namespace {

using ntfsmove::kVolumeSectors;

constexpr uint64_t kSweepBase = 2048;
constexpr uint64_t kSweepShift = 163;  // less than a chunk, and not whole clusters
constexpr uint64_t kSweepHalf = kVolumeSectors / 2;  // many chunks apart
constexpr uint64_t kSweepOther = kSweepBase + kSweepHalf + kVolumeSectors + 1024;
constexpr uint64_t kSweepDisk = kSweepOther + 512 + 8;
const char* const kWriteRefused = "Write destination device failed in move ntfs volume.";
const char* const kUndone = "The move was undone";


class NtfsMoveFailure : public ::testing::Test {
protected:
    void TearDown() override { d.Unserve(); }
    void Make(uint64_t oldStart) {
        d.Make(tst::ScratchFolder(std::string("ntfs-move-fail-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name()),
               oldStart, kSweepOther, 512, kSweepDisk, writesweep::FillMany);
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
    // checker; with `toolkit`, through the toolkit too.
    void ExpectReads(uint64_t at, bool toolkit) {
        ASSERT_NO_FATAL_FAILURE(d.Serve());
        ntfsreads::ExpectEngineReads(*d.handle, at, kVolumeSectors * 512, d.volume->Manifest());
        const uint32_t pause = SetEngineProgressPause(0);
        CNtfsChecker checker;
        int verdict = -1;
        EXPECT_EQ(1, checker.Check(d.handle.get(), at * 512, &verdict, 0, 0));
        SetEngineProgressPause(pause);
        d.Unserve();
        if (toolkit) ntfsreads::ExpectToolkitReads(d.Path(), at, d.volume->Manifest());
    }
    // The move run again with its k-th write refused for good, for k over
    // the run: each fails, is undone and says so, and the old start reads.
    void Sweep(uint64_t from, uint64_t to) {
        ASSERT_NO_FATAL_FAILURE(Make(from));
        const uint64_t writes = CountWrites(to);
        ASSERT_GT(writes, 10u);
        // The toolkit looks at a handful of runs spread over the sweep.
        const std::set<uint64_t> toolkit = {1, writes / 2, writes};
        for (const uint64_t k : writesweep::Points(writes, 6, 14)) {
            SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes) + " refused");
            ASSERT_NO_FATAL_FAILURE(d.Serve("writestuck=" + std::to_string(k)));
            const size_t mark = g_strEngineLog.Length();
            EXPECT_EQ(0, d.Move(to));
            const std::string log = g_strEngineLog.Get().substr(mark);
            EXPECT_NE(std::string::npos, log.find(kWriteRefused)) << log;
            EXPECT_NE(std::string::npos, log.find(kUndone)) << log;
            d.Unserve();
            ASSERT_NO_FATAL_FAILURE(ExpectReads(from, toolkit.count(k) != 0));
            if (HasFailure()) return;
            d.Restore();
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
    ASSERT_NO_FATAL_FAILURE(d.Serve(refused));
    ASSERT_EQ(0, d.Move(to));
    const uint64_t writes = d.Writes();
    d.Unserve();
    d.Restore();
    size_t damaged = 0;
    for (uint64_t k = writes > 10 ? writes - 10 : 1; k <= writes; ++k) {
        SCOPED_TRACE("undo write " + std::to_string(k) + " of " + std::to_string(writes) + " refused");
        ASSERT_NO_FATAL_FAILURE(d.Serve(refused + " writestuck=" + std::to_string(k)));
        const size_t mark = g_strEngineLog.Length();
        EXPECT_EQ(0, d.Move(to));
        const std::string log = g_strEngineLog.Get().substr(mark);
        d.Unserve();
        EXPECT_NE(std::string::npos, log.find(kWriteRefused)) << log;
        if (log.find("could not be undone") != std::string::npos) {
            ++damaged;
            EXPECT_NE(std::string::npos, log.find("the volume is damaged")) << log;
            EXPECT_EQ(std::string::npos, log.find(kUndone)) << log;
            // Where the message says each file cluster lies, it lies whole.
            const size_t at = log.find("from ");
            long long first = -1, last = -1;
            ASSERT_NE(std::string::npos, at) << log;
            ASSERT_EQ(2, std::sscanf(log.c_str() + at, "from %lld to %lld", &first, &last)) << log;
            const ntfsmove::Bytes now = d.ReadImage();
            size_t misplaced = 0;
            for (const auto& e : d.volume->Manifest())
                for (const auto& r : e.runs) {
                    if (r.sparse || e.deleted) continue;
                    for (uint64_t c = r.lcn; c < r.lcn + r.length; ++c) {
                        const bool moved = int64_t(c) >= first && int64_t(c) <= last;
                        const size_t was = size_t((kSweepBase + c * 8) * 512);
                        const size_t is = size_t(((moved ? to : kSweepBase) + c * 8) * 512);
                        misplaced += !std::equal(now.begin() + long(is), now.begin() + long(is + 4096),
                                                 d.before.begin() + long(was));
                    }
                }
            EXPECT_EQ(0u, misplaced) << log;
        } else {
            EXPECT_NE(std::string::npos, log.find(kUndone)) << log;
            ASSERT_NO_FATAL_FAILURE(ExpectReads(kSweepBase, false));
        }
        d.Restore();
    }
    EXPECT_GT(damaged, 0u);
}

} // namespace
