// Moving an NTFS volume on its disk: forward and back, by less and by more
// than its length (source and destination overlapping or not); the moved
// volume mounts and every file reads back whole through the engine and
// through the forensic toolkit, and no byte outside the destination changes.
// Destinations past the disk, over another partition or over the table are
// refused before anything is written (on GPT disks the tables at both ends
// too); a failed read or write fails the move.
#include <gtest/gtest.h>

#include <string>

#include "common/Globals.h"
#include "ntfs/tools/NtfsMove.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsVolume.h"
#include "tests/ntfs/NtfsMoveDisk.h"
#include "tests/ntfs/NtfsVolumeReads.h"

namespace {

using ntfsmove::Bytes;
using ntfsmove::kVolumeSectors;

constexpr uint64_t kL = kVolumeSectors;
constexpr uint64_t kBase = 2048;
constexpr uint64_t kOther = kBase + 3 * kL + 1024;  // the second partition, kL / 2 long
constexpr uint64_t kMoveDiskSectors = kBase + 5 * kL;
const char* const kChunkFailed = "Write destination device failed in move ntfs volume.";

class NtfsMove : public ::testing::Test {
protected:
    void TearDown() override { d.Unserve(); }
    void Make(uint64_t oldStart) {
        d.Make(tst::ScratchFolder(std::string("ntfs-move-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name()),
               oldStart, kOther, kL / 2, kMoveDiskSectors);
    }
    // The disk sectors of the first cluster of the contiguous file, at the
    // volume start `at`.
    std::string FileSectors(uint64_t at) const {
        for (const auto& e : d.volume->Manifest())
            if (e.name == "photo.jpg") {
                const uint64_t first = at + e.runs.at(0).lcn * 8;
                return std::to_string(first) + "-" + std::to_string(first + 7);
            }
        return "";
    }

    // The volume at `at` mounts, and the engine reads every live file as it was written.
    void ExpectEngineReads(uint64_t at) { ntfsreads::ExpectEngineReads(*d.handle, at, kL * 512, d.volume->Manifest()); }
    // The toolkit reads the volume at `at` as NTFS, lists every live entry
    // by its path and gives each live file's bytes.
    void ExpectToolkitReads(uint64_t at) { ntfsreads::ExpectToolkitReads(d.Path(), at, d.volume->Manifest()); }

    ntfsmove::MoveDisk d;
};

struct MoveCase {
    const char* name;
    uint64_t oldStart;
    uint64_t newStart;
    const char* faults;  // the device layer's fault words while the move runs
};

const MoveCase kMoves[] = {
    {"ForwardByLessThanItsLength", kBase, kBase + 163, ""},
    {"ForwardByMoreThanItsLength", kBase, kBase + kL + 777, ""},
    {"BackByLessThanItsLength", kBase + 2 * kL, kBase + 2 * kL - 163, ""},
    {"BackByMoreThanItsLength", kBase + 2 * kL, kBase + 5, ""},
    // Every request larger than 5 sectors moves only 5 and says so: each is
    // done again sector by sector, never taken as whole.
    {"ForwardWithShortTransfers", kBase, kBase + 163, "short=5"},
};

class NtfsMoveCases : public NtfsMove, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(NtfsMoveCases, MovedVolumeReadsWholeAndNothingElseChanges) {
    const MoveCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Make(c.oldStart));
    ASSERT_NO_FATAL_FAILURE(d.Serve(c.faults));
    uint64_t estimate = 0, accumulator = 100;
    ASSERT_EQ(1, ntfs_move_estimate(d.handle.get(), 0, c.oldStart, 512, 8, &estimate, &accumulator))
        << g_strEngineLog.Get();
    const size_t mark = g_strEngineLog.Length();
    ASSERT_EQ(1, d.Move(c.newStart)) << g_strEngineLog.Get().substr(mark);
    // Both counters saw every sector of every cluster in use, and the
    // estimate is that plus a fifth, as the estimate alone says.
    EXPECT_GT(d.progress, 0u);
    EXPECT_EQ(0u, d.progress % 8);
    EXPECT_EQ(d.progress, d.progress2);
    EXPECT_EQ(d.progress + d.progress / 5, d.estimate);
    EXPECT_EQ(d.estimate, estimate);
    EXPECT_EQ(100 + estimate, accumulator);
    ASSERT_NO_FATAL_FAILURE(d.ExpectOnlyChanged(c.newStart, kL));
    // The backup boot sector in the partition's last sector went along.
    const Bytes now = d.ReadImage();
    const auto sector = [&](uint64_t s) { return Bytes(now.begin() + long(s * 512), now.begin() + long(s * 512 + 512)); };
    EXPECT_TRUE(sector(c.newStart + kL - 1) == sector(c.oldStart + kL - 1));
    EXPECT_TRUE(sector(c.newStart + kL - 1) == sector(c.newStart));

    ASSERT_NO_FATAL_FAILURE(d.PointTableAt(c.newStart));
    ExpectEngineReads(c.newStart);
    d.Unserve();
    ExpectToolkitReads(c.newStart);
}

INSTANTIATE_TEST_SUITE_P(Table, NtfsMoveCases, ::testing::ValuesIn(kMoves),
                         [](const ::testing::TestParamInfo<MoveCase>& i) { return std::string(i.param.name); });

// Destinations the disk cannot take, and a cluster size that is not the
// volume's: refused before anything is written.
TEST_F(NtfsMove, RefusedMovesWriteNothing) {
    struct Case {
        const char* what;
        uint64_t to;
        uint32_t sectorsPerCluster;
        const char* log;
    };
    const Case cases[] = {
        {"past the disk's end", kMoveDiskSectors - kL / 2, 8, "does not lie inside the disk"},
        {"wholly past the disk's end", kMoveDiskSectors + 10, 8, "does not lie inside the disk"},
        {"over the other partition's start", kOther - kL / 2, 8, "overlaps another partition"},
        {"over the other partition's end", kOther + kL / 4, 8, "overlaps another partition"},
        {"over the table", 0, 8, "does not lie inside the disk"},
        {"wrong cluster size", kBase + kL, 4, "not the volume's"},
    };
    ASSERT_NO_FATAL_FAILURE(Make(kBase));
    ASSERT_NO_FATAL_FAILURE(d.Serve());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t mark = g_strEngineLog.Length();
        uint64_t p = 0, p2 = 0, e = 0;
        EXPECT_EQ(0, ntfs_volume_move(d.handle.get(), c.to, kBase, 512, c.sectorsPerCluster, &p, &e, &p2));
        EXPECT_NE(std::string::npos, g_strEngineLog.Get().substr(mark).find(c.log)) << g_strEngineLog.Get();
        EXPECT_EQ(0u, p + p2);
    }
    EXPECT_EQ(0u, d.Writes());
    d.Unserve();
    d.ExpectOnlyChanged(0, 0);
}

// A disk that does not tell its size or its table cannot have the
// destination checked: refused too.
TEST_F(NtfsMove, RefusedWhenTheDiskHidesItsTable) {
    ASSERT_NO_FATAL_FAILURE(Make(kBase));
    for (const char* fault : {"fail=layout_ex", "fail=geometry_ex"}) {
        SCOPED_TRACE(fault);
        ASSERT_NO_FATAL_FAILURE(d.Serve(fault));
        EXPECT_EQ(0, d.Move(kBase + kL));
        EXPECT_EQ(0u, d.Writes());
    }
}

// A read of the source or a write of the destination that fails ends the
// move as failed; nothing outside the destination is written.
TEST_F(NtfsMove, FailedReadOrWriteFailsTheMove) {
    const uint64_t to = kBase + kL + 777;
    for (const bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "write");
        ASSERT_NO_FATAL_FAILURE(Make(kBase));
        ASSERT_NO_FATAL_FAILURE(
            d.Serve(read ? "bad=" + FileSectors(kBase) : "writebad=" + FileSectors(to)));
        const size_t mark = g_strEngineLog.Length();
        EXPECT_EQ(0, d.Move(to));
        EXPECT_NE(std::string::npos, g_strEngineLog.Get().substr(mark).find(kChunkFailed)) << g_strEngineLog.Get();
        // The destination lies clear of the old place: nothing is written back there.
        if (!read) {
            EXPECT_NE(std::string::npos, g_strEngineLog.Get().substr(mark).find("wrote nothing over the volume"))
                << g_strEngineLog.Get().substr(mark);
        }
        d.Unserve();
        d.ExpectOnlyChanged(to, kL);
    }
}

// On a GPT disk the tables at both ends are off limits; a destination
// between them is taken.
TEST_F(NtfsMove, GptTablesAreOffLimits) {
    const std::string dir = tst::ScratchFolder("ntfs-move-gpt");
    const uint64_t total = kBase + 3 * kL;
    tb::NtfsOptions o;
    o.totalSectors = kL;
    o.logFile = tb::NtfsLogFileState::Empty;
    tb::NtfsVolume volume(o);
    ntfsmove::FillVolume(volume);
    {
        tb::SparseImage img(dir + "\\disk.img", total * 512);
        img.Fill(0, total, {0x5A, 0xC3});
        tb::GptDisk().Add(tb::GptDisk::kBasicData, kBase, kBase + kL - 1).Write(img);
        volume.Write(img, kBase);
    }
    d.dir = dir;
    d.start = kBase;
    d.sectors = total;
    d.before = d.ReadImage();
    ASSERT_NO_FATAL_FAILURE(d.Serve());
    for (const uint64_t to : {uint64_t(10), total - kL}) {
        SCOPED_TRACE(to);
        const size_t mark = g_strEngineLog.Length();
        EXPECT_EQ(0, d.Move(to));
        EXPECT_NE(std::string::npos, g_strEngineLog.Get().substr(mark).find("overlaps another partition or the "
                                                                            "partition table"));
    }
    EXPECT_EQ(0u, d.Writes());
    ASSERT_EQ(1, d.Move(kBase + kL + 5)) << g_strEngineLog.Get();
    d.Unserve();
    d.ExpectOnlyChanged(kBase + kL + 5, kL);
}

} // namespace
