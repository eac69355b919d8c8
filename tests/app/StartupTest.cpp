/*
 * Tests the checks made at start-up: the Windows version gate, the search for runtime libraries in
 * a lib folder beside the program, the placement of the main and assistant windows, and the splash
 * screen that waits for the disk scan. The fixture replaces message boxes and process exit through
 * their seams, so a refusal shows up as a recorded "caption|text" string and a thrown exit code
 * instead of ending the test run. The library tests build scratch folders holding empty files
 * whose names are the libraries.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/tavrel.h"
#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "controls/SplashDlg.h"
#include "platform/MessageBoxSeam.h"
#include "platform/OsVersion.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WindowDriver.h"

namespace {

// Carries the exit code from the hook to the test's catch.
struct ExitCalled {
    int code;
};

// Records every box and turns the end of the process into an exception.
class StartupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Joins caption and text with '|' and answers IDOK, as if the user clicked; messages are
        // later matched by substring, so text around them is allowed.
        plm::SetMessageBoxHandler([this](void*, const std::string& text, const std::string& caption, unsigned) {
            boxes.push_back(caption + "|" + text);
            return IDOK;
        });
        // Throwing instead of returning unwinds out of the checked function at the point where it
        // would end the process.
        SetExitHook([](int code) { throw ExitCalled{code}; });
    }
    // All three seams are reset, including the version source the tests set, so no replacement
    // outlives its test.
    void TearDown() override {
        SetExitHook({});
        plm::SetMessageBoxHandler({});
        plm::SetOsVersionSource({});
    }
    std::vector<std::string> boxes;
};

const std::string kVersionFailed = "One error happened while getting windows version.Process will exit!";
const std::string kUnsupported =
    "We are so sorry we do not support this windows operating system.Minimum supported client is Windows XP,Minimum "
    "supported server is Windows Server 2003.Process will exit!";

TEST_F(StartupFixture, VersionGateRefusesBelowXpAndPassesEverythingFromXpOn) {
    struct Case {
        int major, minor;
        bool passes;
    } cases[] = {{4, 10, false}, {5, 0, false}, {5, 1, true}, {5, 2, true}, {6, 0, true}, {6, 1, true}, {10, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        boxes.clear();
        plm::SetOsVersionSource([&](plm::OsVersion& v) {
            v.major = c.major;
            v.minor = c.minor;
            return true;
        });
        // Stays -1 when no exit was asked for.
        int code = -1;
        try {
            CTavrelApp::CheckWindowsVersion();
        } catch (const ExitCalled& e) {
            code = e.code;
        }
        if (c.passes) {
            EXPECT_EQ(code, -1);
            EXPECT_TRUE(boxes.empty());
        } else {
            // A refusal shows exactly one box and exits with 99.
            EXPECT_EQ(code, 99);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(kUnsupported), std::string::npos) << boxes[0];
        }
    }
}

TEST_F(StartupFixture, FailedVersionQueryShowsItsOwnMessageAndExits99) {
    // A version source that returns false stands for a failed query, which has its own message but
    // the same exit code.
    plm::SetOsVersionSource([](plm::OsVersion&) { return false; });
    int code = -1;
    try {
        CTavrelApp::CheckWindowsVersion();
    } catch (const ExitCalled& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 99);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(kVersionFailed), std::string::npos) << boxes[0];
}

// ---- runtime libraries ------------------------------------------------------

void Touch(const std::string& path) {
    // Creates or empties the file; the checks only need it to exist.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    CloseHandle(h);
}

// The libraries are checked in the order GdiPlus, msvcp80, msvcr80, and only the first missing one
// is named; the program file itself need not exist, only the lib folder beside it.
TEST(RuntimeFiles, FirstMissingLibraryInOrderIsNamed) {
    struct Case {
        std::vector<std::string> present;
        const char* missing;  // null: all there
    } cases[] = {
        {{"GdiPlus", "msvcp80", "msvcr80"}, nullptr},
        {{"GdiPlus", "msvcp80"}, "msvcr80"},
        {{"msvcp80"}, "GdiPlus"},  // GdiPlus and msvcr80 missing: only GdiPlus
        {{}, "GdiPlus"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string folder = tst::ScratchFolder("runtime" + std::to_string(n++));
        CreateDirectoryA((folder + "\\lib").c_str(), nullptr);
        for (const std::string& name : c.present) Touch(folder + "\\lib\\" + name + ".dll");
        const char* missing = CTavrelDlg::FindMissingRuntimeFile((folder + "\\palimor.exe").c_str());
        if (c.missing) {
            ASSERT_NE(missing, nullptr);
            EXPECT_STREQ(missing, c.missing);
        } else {
            EXPECT_EQ(missing, nullptr);
        }
    }
}

TEST(RuntimeFiles, FolderNamedLikeALibraryPasses) {
    std::string folder = tst::ScratchFolder("runtimedir");
    CreateDirectoryA((folder + "\\lib").c_str(), nullptr);
    // A directory with the library's file name counts as present.
    CreateDirectoryA((folder + "\\lib\\GdiPlus.dll").c_str(), nullptr);
    Touch(folder + "\\lib\\msvcp80.dll");
    Touch(folder + "\\lib\\msvcr80.dll");
    EXPECT_EQ(CTavrelDlg::FindMissingRuntimeFile((folder + "\\palimor.exe").c_str()), nullptr);
}

TEST(RuntimeFiles, OverlongProgramPathCountsAsMissingWithoutOverrun) {
    // A path of more than 300 characters, longer than MAX_PATH, is reported as missing the first
    // library, GdiPlus.
    std::string path = "C:\\" + std::string(300, 'a') + "\\palimor.exe";
    EXPECT_STREQ(CTavrelDlg::FindMissingRuntimeFile(path.c_str()), "GdiPlus");
}

// ---- placement --------------------------------------------------------------

TEST(MainPlacement, WideScreensGet800x600NarrowOnesFillRightOfAssistant) {
    CRect main, assistant;
    // On 1280×1000 the main window is 800×600, with left edge 240 = (1280 − 800) / 2.
    CTavrelDlg::ComputePlacement(1280, 1000, main, assistant);
    EXPECT_EQ(main, CRect(240, 250, 1040, 850));
    // On 800×570 the assistant takes the left 200 pixels at full height and the main window fills
    // the remaining 600×570.
    CTavrelDlg::ComputePlacement(800, 570, main, assistant);
    EXPECT_EQ(main, CRect(200, 0, 800, 570));
    EXPECT_EQ(assistant, CRect(0, 0, 200, 570));
}

// ---- splash -------------------------------------------------------------------

TEST(Splash, ClosesOnTheFirstTickAfterTheDiskScanIsDone) {
    // Cleared so the splash stays up, and cleared again at the end so later tests start the same
    // way.
    g_bDiskScanDone = false;
    CSplashDlg splash(nullptr);
    INT_PTR result = tst::WindowDriver::RunModal(splash, [&] {
        HWND wnd = splash.m_hWnd;
        // The keyboard cannot dismiss it.
        tst::WindowDriver::PressKey(wnd, VK_ESCAPE);
        tst::WindowDriver::PressKey(wnd, VK_RETURN);
        tst::WindowDriver::PumpPending();
        EXPECT_TRUE(IsWindow(wnd));
        CRect rc;
        GetWindowRect(wnd, &rc);
        // The size comes from the class constants, not from the screen.
        EXPECT_EQ(rc.Width(), CSplashDlg::kWidth);
        EXPECT_EQ(rc.Height(), CSplashDlg::kHeight);
        EXPECT_EQ(tst::WindowDriver::Text(wnd), "Palimor");
        // Setting the flag lets the splash's timer close it on its next tick.
        g_bDiskScanDone = true;
        // Ended: hidden at once, destroyed only once its loop has returned.
        EXPECT_TRUE(tst::WindowDriver::PumpUntil([&] { return !IsWindow(wnd) || !IsWindowVisible(wnd); }));
    });
    // Closing because the scan is done ends the modal loop with IDOK.
    EXPECT_EQ(result, IDOK);
    g_bDiskScanDone = false;
}

} // namespace
