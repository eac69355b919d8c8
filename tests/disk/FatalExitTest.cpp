// The disk layer's fatal ends, in a child process: the program really ends
// with the exit code the windows and the user would see.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/ProgramExit.h"
#include "platform/MessageBoxSeam.h"
#include "tests/disk/DiskFixture.h"

namespace {

// 100,000 sectors of 512 bytes set the size of the sparse image each test builds.
constexpr uint64_t kExitTotal = 100000;

class DiskFatalDeathTest : public dtst::DiskTest {
protected:
    // Writes one primary partition of type 0x07 from sector 2048 to 5000. With damaged set, sector
    // 0 is then overwritten with zeros, which wipes the MBR just written. The image object ends
    // with its block before the map names the file. An empty fault string adds no fault line.
    void MakeMbrDisk(const std::string& fault, bool damaged = false) {
        {
            tb::SparseImage img(Path("d0.img"), kExitTotal * 512);
            tb::MbrDisk().Primary(0, 0x07, 2048, 5000).Write(img);
            if (damaged) img.WriteSector(0, std::vector<uint8_t>(512, 0));
        }
        tb::DiskMapFile map;
        map.Disk(0, "d0.img");
        if (!fault.empty()) map.Fault(0, fault);
        Attach(map);
    }
};

// In the child: no hook, boxes answered at once, then the step that ends it.
void RunToTheEnd(const std::function<void()>& step) {
    // With the hook cleared, the fatal path is left to end the child process itself.
    SetExitHook(nullptr);
    // Every message box is answered with 1 at once, so no box in the child waits for a user.
    plm::SetMessageBoxHandler([](void*, const std::string&, const std::string&, unsigned) { return 1; });
    step();
    // A step that returns ends the child with code 0, which fails ExitedWithCode and shows the
    // fatal end never came.
    std::exit(0);  // the step came back: not what the test expects
}

TEST_F(DiskFatalDeathTest, DiskInUseEndsWithCode32) {
    // The threadsafe style runs each child as a fresh run of the test binary rather than a plain
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MakeMbrDisk("open=32");
    // Each EXPECT_EXIT is a separate child that allocates its own tables. The "open=32" fault is
    // expected to end both detection and the geometry pass with the same 32.
    EXPECT_EXIT(RunToTheEnd([] {
                    g_Partition.AllocateTables();
                    DetectPartitionStyles();
                }),
                ::testing::ExitedWithCode(32), "");
    EXPECT_EXIT(RunToTheEnd([] {
                    g_Partition.AllocateTables();
                    ReadDiskGeometries(g_Partition.m_pDiskTable);
                }),
                ::testing::ExitedWithCode(32), "");
}

TEST_F(DiskFatalDeathTest, NoDriveLayoutInTheFirstPassEndsWithCode32) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both drive-layout queries fail, so the first pass finds no layout at all.
    MakeMbrDisk("fail=layout_ex,layout");
    EXPECT_EXIT(RunToTheEnd([] {
                    g_Partition.AllocateTables();
                    DetectPartitionStyles();
                }),
                ::testing::ExitedWithCode(32), "");
}

TEST_F(DiskFatalDeathTest, UnreadableMbrListEndsWithCode99) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    MakeMbrDisk("", /*damaged=*/true);
    EXPECT_EXIT(RunToTheEnd([] {
                    g_Partition.AllocateTables();
                    ReadDiskGeometries(g_Partition.m_pDiskTable);
                    BuildMbrPartitionList(0, g_Partition.m_pDiskTable, nullptr);
                }),
                ::testing::ExitedWithCode(99), "");
    // The second child gets an undamaged MBR, but both layout queries fail, and the MBR list
    // builder still ends with 99.
    MakeMbrDisk("fail=layout_ex,layout");
    EXPECT_EXIT(RunToTheEnd([] {
                    g_Partition.AllocateTables();
                    ReadDiskGeometries(g_Partition.m_pDiskTable);
                    BuildMbrPartitionList(0, g_Partition.m_pDiskTable, nullptr);
                }),
                ::testing::ExitedWithCode(99), "");
}

} // namespace
