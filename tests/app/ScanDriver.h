// Runs the quick scan from the main window as a user does: the button, then
// the volume picker, where the test's drive is chosen.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/tavrelDlg.h"
#include "res/resource.h"
#include "tests/app/AppWindows.h"
#include "tests/support/WindowDriver.h"

namespace appt {

// Answers the volume picker "Devices" as soon as it shows: runs
// `whenPicked`, then chooses `letter` (or cancels for 0) and sets `picked`.
inline void PickVolume(char letter, bool& picked, const std::function<void()>& whenPicked = {}) {
    using tst::WindowDriver;
    WhenWindowShows("Devices", [&picked, letter, whenPicked](HWND picker) {
        picked = true;
        if (whenPicked) whenPicked();
        if (!letter) {
            WindowDriver::ClickButton(GetDlgItem(picker, IDCANCEL));
            return;
        }
        HWND list = GetDlgItem(picker, IDC_VOLUME_LIST);
        int row = -1;
        for (int i = 0; i < WindowDriver::ListRowCount(list); ++i)
            if (_stricmp(WindowDriver::ListCellText(list, i, 0).c_str(), (std::string(1, letter) + ":").c_str()) == 0)
                row = i;
        if (row < 0) {
            std::string offered;
            for (int i = 0; i < WindowDriver::ListRowCount(list); ++i)
                offered += WindowDriver::ListCellText(list, i, 0) + " ";
            ADD_FAILURE() << "drive " << letter << " is not offered; the picker lists " << offered;
            WindowDriver::ClickButton(GetDlgItem(picker, IDCANCEL));
            return;
        }
        LVITEMA item{};
        item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        WindowDriver::ClickButton(GetDlgItem(picker, IDOK));
    });
}

// Clicks "快速扫描" and, when the picker shows, chooses `letter` (or cancels
// it for 0) after running `whenPicked`. Returns when the command has ended.
inline void QuickScan(CTavrelDlg& dlg, char letter, const std::function<void()>& whenPicked = {}) {
    using tst::WindowDriver;
    bool picked = false;
    PickVolume(letter, picked, whenPicked);
    WindowDriver::ClickButton(dlg.GetDlgItem(IDC_QUICK_SCAN)->m_hWnd);
    // The whole command runs inside the dispatch of the click.
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return picked; }));
    WindowDriver::PumpPending();
}

} // namespace appt
