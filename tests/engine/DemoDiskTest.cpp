// The demo disk that the run command attaches, as a first-time user meets
// it: the quick scan of its NTFS volume finds the deleted file whose folder
// record was wiped, and files it under "Lost Files" (its folder's record
// number lies inside the MFT, so the scan can tell the folder is gone).
#include <gtest/gtest.h>

#include <windows.h>

#include "tests/engine/NtfsFixture.h"
#include "tests/support/HangLimit.h"

namespace {

class DemoDisk : public ntfst::NtfsFixture {};

TEST_F(DemoDisk, OrphanedFileLandsUnderLostFiles) {
    const std::string maker = tst::SystemPath(tst::BinaryDir() + "/tests/mkdemo.exe");
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(maker.c_str())) << "build the mkdemo target: " << maker;
    std::string command = "\"" + maker + "\" \"" + dir + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessA(maker.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, tst::kHangLimitMs));
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(0u, code);

    // The demo's NTFS partition starts at sector 2048 (drive D: in its own map).
    Install(tb::DiskMapFile().Disk(0, "demo-disk.img", true).Volume('X', 0, 2048));
    ASSERT_TRUE(QuickScan());
    std::string found;
    for (const auto& [path, node] : Paths())
        if (path.rfind("\\orphan.txt") != std::string::npos || path == "orphan.txt") found = path;
    EXPECT_EQ(0u, found.rfind("Lost Files\\", 0)) << "orphan.txt is at \"" << found << "\"";
}

} // namespace
