// Helpers of the main-window tests: the runtime libraries the window insists
// on, top-level windows of the test's thread found by caption, a log of the
// top-level windows created while it lives, and the tree's item texts.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "disk/MyPartition.h"
#include "platform/Clock.h"
#include "platform/DiskMap.h"
#include "platform/FolderBrowserSeam.h"
#include "platform/PrivateFolder.h"
#include "platform/WorkerThread.h"
#include "tests/support/HangLimit.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorkerEnd.h"

namespace appt {

// The window needs its runtime libraries in "lib\" beside the program, or it
// ends the process; empty stand-ins are enough for that check.
inline void ProvideRuntimeFiles() {
    char exe[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof(exe)), 0u);
    std::string folder(exe);
    folder = folder.substr(0, folder.find_last_of('\\') + 1) + "lib";
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* name : {"GdiPlus.dll", "msvcp80.dll", "msvcr80.dll"}) {
        std::string path = folder + "\\" + name;
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }
}

// The start-up disk scan over the disks served now, as the application runs
// it behind the splash.
inline void RunStartupDiskScan() {
    g_bDiskScanDone = false;
    g_Partition.AllocateTables();
    ASSERT_EQ(1, g_Partition.StartDiskScan());
    ASSERT_TRUE(g_hDiskScanThread && tst::WaitForWorkerEnd(g_hDiskScanThread));
    g_hDiskScanThread.reset();
}

// What a recovery run starts from: a fixed local time (the output folder's
// name holds it), the folder browser answering `*folder` (and noting its
// title in `*title`), and nothing selected (earlier tests' windows leave
// their selection behind).
inline void StartRecoveryRun(const std::string* folder, std::string* title = nullptr) {
    plm::SetLocalTimeSource([] {
        plm::LocalTime t;
        t.year = 2015, t.month = 3, t.day = 7, t.hour = 9, t.minute = 5, t.second = 4, t.millisecond = 120;
        return t;
    });
    plm::SetFolderBrowserHandler([folder, title](void*, const std::string& caption, unsigned, std::string& path) {
        if (title) *title = caption;
        path = *folder;
        return true;
    });
    g_qwSelectedCount = 0;
    g_qwSelectedBytes = 0;
}

inline void EndRecoveryRun() {
    plm::SetFolderBrowserHandler(nullptr);
    plm::SetLocalTimeSource(nullptr);
    plm::DiskMap::Uninstall();
    plm::RemovePrivateFolder();
}

// Runs `step` (from the message loop that runs then, nested ones included)
// as soon as a window with `caption` shows; gives up at the hang limit.
inline void WhenWindowShows(const std::string& caption, std::function<void(HWND)> step,
                            tst::HangClock::time_point deadline = tst::HangDeadline()) {
    tst::WindowDriver::Schedule([caption, step, deadline] {
        if (HWND wnd = tst::WindowDriver::FindThreadWindow(caption)) {
            step(wnd);
        } else if (!tst::Passed(deadline)) {
            WhenWindowShows(caption, step, deadline);
        } else {
            ADD_FAILURE() << "no window \"" << caption << "\" showed";
        }
    });
}

// The captions of the top-level windows this thread creates while the log
// lives; `onCreate` sees each as it is made (before it shows).
class CreatedWindows {
public:
    CreatedWindows() {
        s_current = this;
        m_hook = SetWindowsHookExA(WH_CBT, Hook, nullptr, GetCurrentThreadId());
    }
    ~CreatedWindows() {
        if (m_hook) UnhookWindowsHookEx(m_hook);
        s_current = nullptr;
    }
    CreatedWindows(const CreatedWindows&) = delete;
    CreatedWindows& operator=(const CreatedWindows&) = delete;

    int Count(const std::string& caption) const {
        int n = 0;
        for (const std::string& c : captions)
            if (c == caption) ++n;
        return n;
    }

    std::vector<std::string> captions;
    std::function<void(HWND, const std::string&)> onCreate;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_CREATEWND && s_current) {
            const CREATESTRUCTA* cs = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
            if (!(cs->style & WS_CHILD)) {
                std::string caption = (cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) ? cs->lpszName : "";
                s_current->captions.push_back(caption);
                if (s_current->onCreate) s_current->onCreate(reinterpret_cast<HWND>(wParam), caption);
            }
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline CreatedWindows* s_current = nullptr;
    HHOOK m_hook = nullptr;
};

// Texts of the child items of `item` (the root items for null).
inline std::vector<std::string> TreeChildTexts(HWND tree, HTREEITEM item) {
    std::vector<std::string> out;
    HTREEITEM c = item ? TreeView_GetChild(tree, item) : TreeView_GetRoot(tree);
    for (; c; c = TreeView_GetNextSibling(tree, c)) out.push_back(tst::WindowDriver::TreeItemText(tree, c));
    return out;
}

inline HTREEITEM TreeChildNamed(HWND tree, HTREEITEM item, const std::string& text) {
    for (HTREEITEM c = TreeView_GetChild(tree, item); c; c = TreeView_GetNextSibling(tree, c))
        if (tst::WindowDriver::TreeItemText(tree, c) == text) return c;
    return nullptr;
}

// Clicks the item's label, as the user opens a folder of the result.
inline void ClickTreeLabel(HWND tree, HTREEITEM item) {
    RECT rc{};
    ASSERT_TRUE(TreeView_GetItemRect(tree, item, &rc, TRUE));
    tst::WindowDriver::ClickAt(tree, POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
    tst::WindowDriver::PumpPending();
}

} // namespace appt
