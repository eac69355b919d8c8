// Drives real windows from a test: schedules a test script inside a modal
// loop, pumps messages until a condition holds, posts clicks and keys, reads
// control state and captures a window to a bitmap file for review.
//
//     CMyDlg dlg;
//     INT_PTR result = tst::WindowDriver::RunModal(dlg, [&] {
//         tst::WindowDriver::ClickButton(dlg.GetDlgItem(IDC_SCAN)->m_hWnd);
//         tst::WindowDriver::PumpUntil([&] { return dlg.m_scanned; });
//         tst::WindowDriver::ClickButton(dlg.GetDlgItem(IDOK)->m_hWnd);
//     });
//
// Messages pumped here take the framework's route (PreTranslateMessage of the
// window and its parents, then dispatch), as in a modal loop.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDialog;

namespace tst {

// The pixels of a window, with its frame and children, as it painted them.
class WindowImage {
public:
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // 0x00BBGGRR like COLORREF; points outside (or, from CaptureOnScreen,
    // off the screen) give CLR_INVALID.
    COLORREF At(int x, int y) const;
    // A 24-bit .bmp file (a Windows path; see tst::ScratchFolder).
    bool SaveBmp(const std::string& path) const;

private:
    friend class WindowDriver;
    int m_width = 0;
    int m_height = 0;
    static constexpr uint32_t kOffScreen = 0xFF000000;
    std::vector<uint32_t> m_pixels;  // top-down rows of 0x00RRGGBB, or kOffScreen
};

class WindowDriver {
public:
    // Runs `script` inside the dialog's modal loop once the dialog shows and
    // returns what DoModal returned. A dialog the script leaves open is
    // ended with kLeftOpen, so a failing script never hangs the test.
    static constexpr int kLeftOpen = -77;
    static INT_PTR RunModal(CDialog& dialog, const std::function<void()>& script);
    // The same from the loop's first turn, shown or not: for a script that
    // reads only what the dialog's initialisation made, in a dialog whose
    // loop may never run out of messages (and so never shows it).
    static INT_PTR RunModalUnshown(CDialog& dialog, const std::function<void()>& script);
    // Runs `step` from the next message loop of this thread.
    static void Schedule(const std::function<void()>& step);

    // Handles every message that waits now.
    static void PumpPending();
    // Pumps until `done` holds; false when it still does not at the hang
    // limit (tests/support/HangLimit.h: a net for a hang, not a measurement).
    static bool PumpUntil(const std::function<bool()>& done);
    // Pumps for a fixed short time: only for a check that something does
    // NOT happen meanwhile, never to wait for something that should.
    static void PumpFor(int milliseconds);

    // Input, posted as the system would post it.
    static void ClickButton(HWND button);  // BM_CLICK
    static void ClickAt(HWND wnd, POINT client, bool right = false, UINT keys = 0);
    static void DoubleClickAt(HWND wnd, POINT client);
    static void MoveMouse(HWND wnd, POINT client);
    static void PressKey(HWND wnd, UINT virtualKey);  // key down (and WM_CHAR for characters), key up
    // Key down and up as the keyboard gives them, to whichever window has
    // the focus then (what a user's key press reaches, not a chosen window).
    static void SendKey(UINT virtualKey);
    // Clicks the check box (state image) of a tree item, brought into view
    // first; false when the item shows none.
    static bool ClickTreeCheckBox(HWND tree, HTREEITEM item);
    static void TypeText(HWND wnd, const std::string& gbk);

    // Control state.
    static std::string Text(HWND wnd);
    static bool IsChecked(HWND button);
    static bool IsEnabled(HWND wnd) { return IsWindowEnabled(wnd) != FALSE; }
    static bool IsVisible(HWND wnd) { return IsWindowVisible(wnd) != FALSE; }
    static int ListRowCount(HWND list);
    static std::string ListCellText(HWND list, int row, int column);
    static bool IsListRowSelected(HWND list, int row);
    static int TreeStateImage(HWND tree, HTREEITEM item);  // the check state value (bits 12-15)
    static std::string TreeItemText(HWND tree, HTREEITEM item);
    static POINT CenterOf(HWND wnd);
    // A visible top-level window of this thread with this caption, or null.
    static HWND FindThreadWindow(const std::string& caption);

    // The window as it shows now, once no part of it or of its children
    // awaits a paint, read from the window itself: what other windows lie
    // over it and how far the display has caught up do not matter.
    static WindowImage Capture(HWND wnd);
    // The same for a window that may reach beyond the screen's edges: only
    // the part on the screen is read, the rest gives CLR_INVALID.
    static WindowImage CaptureOnScreen(HWND wnd);
    // Capture and save under the build folder's scratch area for review;
    // returns the file's path (empty on failure).
    static std::string SaveScreenshot(HWND wnd, const std::string& name);
};

} // namespace tst
