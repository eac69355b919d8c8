// How every recovery writer thread starts and ends, called on its block
// directly: what it returns, that the running flag is cleared on every way
// out, that a cancel asked for before the start is taken and ends the run
// before anything is opened, which starts bring a box, and that the deep
// writer with no results ends before it touches the shared buffer or the
// source.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "common/SharedText.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "engine/RecoveryWriters.h"
#include "platform/DiskMap.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/common/Traps.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr char kOpenFailed[] = "Open device failed.";
constexpr char kStarting[] = "正在计算...";
constexpr char kMappedDisk[] = "\\\\.\\PHYSICALDRIVE0";
constexpr char kNoSuchVolume[] = "\\\\.\\q:";

enum class WriterKind { Ntfs, Fat, Deep };

const char* KindName(WriterKind k) {
    switch (k) {
    case WriterKind::Ntfs: return "ntfs";
    case WriterKind::Fat: return "fat";
    case WriterKind::Deep: return "deep";
    }
    return "?";
}

class RecoveryWriterFrame : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tst::ScratchFolder(std::string("frame-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        io.assign(kIoBufferBytes, 0);
        savedIo = g_pIoBuffer;
        g_pIoBuffer = io.data();
        g_bCancelRequest = false;
        {
            tb::SparseImage img(dir + "\\disk.img", 1 << 20);
            img.Write(0, std::vector<uint8_t>(512, 7));
        }
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile().Disk(0, "disk.img", true).Text(), dir));
    }
    void TearDown() override {
        g_pIoBuffer = savedIo;
        g_bCancelRequest = false;
        plm::DiskMap::Uninstall();
    }

    // What one thread call left behind.
    struct Outcome {
        unsigned result = 99;
        bool running = true;
        bool cancelRequest = true;
        std::string elapsed;
        bool clockSet = false;
        std::vector<std::string> boxes;
        int64_t liveRecordsAdded = 0;
    };

    // Runs one writer's thread function on a block of its own, the way its
    // starter leaves it, with nothing checked. `results`: the deep tree has
    // a result root (the others have no tree at all).
    Outcome Run(const tst::BoxRecorder& boxes, WriterKind kind, const char* devicePath, bool cancelFirst,
                bool results = true) {
        Outcome o;
        std::atomic<bool> running{true};
        std::atomic<uint64_t> progress{0}, failed{0};
        SharedText status;
        g_strElapsed = "-";
        g_qwStartSeconds = kNoClock;
        g_bCancelRequest = cancelFirst;
        const int64_t live = LiveRecordCount();
        auto fill = [&](auto& p) {
            p.pszStatus = &status;
            std::snprintf(p.szOutputFolder, sizeof p.szOutputFolder, "%s\\out\\", dir.c_str());
            std::snprintf(p.szDevicePath, sizeof p.szDevicePath, "%s", devicePath);
            p.pqwProgress = &progress;
            p.pbRunning = &running;
            p.pqwFailed = &failed;
        };
        switch (kind) {
        case WriterKind::Ntfs: {
            NtfsRecoverParams p{};
            fill(p);
            o.result = NtfsRecoveryThread(&p);
            break;
        }
        case WriterKind::Fat: {
            FatRecoverParams p{};
            fill(p);
            o.result = FatRecoveryThread(&p);
            break;
        }
        case WriterKind::Deep: {
            DeepScanNode holder{}, top{};
            if (results) holder.pChild = &top;
            DeepRecoverParams p{};
            fill(p);
            p.pHolder = &holder;
            o.result = DeepRecoveryThread(&p);
            break;
        }
        }
        o.running = running;
        o.cancelRequest = g_bCancelRequest;
        o.elapsed = g_strElapsed.Get();
        o.clockSet = g_qwStartSeconds != kNoClock;
        for (const auto& b : boxes.Boxes()) o.boxes.push_back(b.text);
        o.liveRecordsAdded = LiveRecordCount() - live;
        return o;
    }

    static constexpr int64_t kNoClock = -12345;
    std::string dir;
    std::vector<uint8_t> io;
    uint8_t* savedIo = nullptr;
};

TEST_F(RecoveryWriterFrame, StartsAndEndsOfEveryWriter) {
    struct Case {
        WriterKind kind;
        const char* start;  // what the case is
        const char* device;
        bool cancelFirst;
        bool results;
        unsigned result;
        bool box;  // "Open device failed."
    };
    const Case cases[] = {
        // Nothing checked: the run goes through.
        {WriterKind::Ntfs, "through", kMappedDisk, false, true, 2, false},
        {WriterKind::Fat, "through", kMappedDisk, false, true, 2, false},
        {WriterKind::Deep, "through", kMappedDisk, false, true, 2, false},
        // A cancel asked for before the start is taken; nothing is opened.
        {WriterKind::Ntfs, "cancel first", kNoSuchVolume, true, true, 0, false},
        {WriterKind::Fat, "cancel first", kNoSuchVolume, true, true, 0, false},
        {WriterKind::Deep, "cancel first", kNoSuchVolume, true, true, 0, false},
        // A source that will not open.
        {WriterKind::Ntfs, "no source", kNoSuchVolume, false, true, 0, true},
        {WriterKind::Fat, "no source", kNoSuchVolume, false, true, 0, true},
        {WriterKind::Deep, "no source", kNoSuchVolume, false, true, 0, true},
        // A deep tree without results ends before the source is opened.
        {WriterKind::Deep, "no results", kNoSuchVolume, false, false, 0, false},
        {WriterKind::Deep, "no results", kMappedDisk, false, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + ": " + c.start + " on " + c.device);
        tst::BoxRecorder boxes;
        const Outcome o = Run(boxes, c.kind, c.device, c.cancelFirst, c.results);
        EXPECT_EQ(o.result, c.result);
        EXPECT_FALSE(o.running);
        EXPECT_FALSE(o.cancelRequest);
        EXPECT_EQ(o.elapsed, kStarting);
        EXPECT_TRUE(o.clockSet);
        EXPECT_EQ(o.boxes, c.box ? std::vector<std::string>{kOpenFailed} : std::vector<std::string>{});
        EXPECT_EQ(o.liveRecordsAdded, 0);
    }
}

// The deep writer with no results never touches the shared buffer, so it
// ends quietly even while there is none.
TEST_F(RecoveryWriterFrame, DeepWriterWithoutResultsNeedsNoSharedBuffer) {
    g_pIoBuffer = nullptr;
    tst::BoxRecorder boxes;
    const Outcome o = Run(boxes, WriterKind::Deep, kMappedDisk, false, false);
    EXPECT_EQ(o.result, 0u);
    EXPECT_FALSE(o.running);
    EXPECT_TRUE(o.boxes.empty());
}

// Without memory for the FAT writer's chain list, or without the shared
// buffer, a writer that has something to do ends the program, before its
// source is opened (no "Open device failed." box first).
TEST_F(RecoveryWriterFrame, WithoutMemoryTheProgramEndsBeforeTheSourceIsOpened) {
    struct Case {
        WriterKind kind;
        bool noChainRecord;
        const char* device;
    };
    const Case cases[] = {
        {WriterKind::Fat, true, kMappedDisk},       {WriterKind::Fat, true, kNoSuchVolume},
        {WriterKind::Ntfs, false, kNoSuchVolume},   {WriterKind::Fat, false, kNoSuchVolume},
        {WriterKind::Deep, false, kNoSuchVolume},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + (c.noChainRecord ? ": no record" : ": no buffer") + " on " +
                     c.device);
        if (!c.noChainRecord) g_pIoBuffer = nullptr;
        tst::BoxRecorder boxes;
        if (c.noChainRecord) FailNextRecordAllocations(1);
        const int code = tst::ExitCodeOf([&] { Run(boxes, c.kind, c.device, false); });
        FailNextRecordAllocations(0);
        g_pIoBuffer = io.data();
        EXPECT_EQ(code, kExitOutOfMemory);
        std::vector<std::string> shown;
        for (const auto& b : boxes.Boxes()) shown.push_back(b.text);
        EXPECT_EQ(shown, std::vector<std::string>{"Can not get more memory,programe will exit!"});
    }
}

} // namespace
