/*
 * Drives the program's windows from a test, on the test's own thread, through the message queue.
 * Schedule queues steps that a thread timer runs from inside whatever message loop is pumping;
 * this is how RunModal gets a script into a dialog's DoModal loop. The Pump methods run the queue
 * from the test itself, bounded by the hang deadline. Input is posted as window messages or, with
 * SendKey, sent as real key input, and the control readers query controls by message. Capture and
 * CaptureOnScreen paint what is pending and then copy the window's own device context into a
 * WindowImage.
 */
#include "tests/support/WindowDriver.h"

#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <utility>

#include "platform/framework/Afx.h"
#include "tests/support/HangLimit.h"
#include "tests/support/TestPaths.h"

namespace tst {

namespace {

std::deque<std::function<void()>>& Steps() {
    static std::deque<std::function<void()>> steps;
    return steps;
}

// Nonzero while a step timer is pending; it keeps Schedule from setting a second timer for steps
// already waiting.
UINT_PTR g_stepTimer = 0;

void CALLBACK RunSteps(HWND, UINT, UINT_PTR, DWORD) {
    // The timer is used once: it is killed and cleared first, so a step that schedules more steps
    // sets a fresh timer.
    KillTimer(nullptr, g_stepTimer);
    g_stepTimer = 0;
    // Steps scheduled while these run wait for the next turn of the loop.
    std::deque<std::function<void()>> now;
    now.swap(Steps());
    for (auto& step : now) step();
}

bool PumpOne() {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        // WM_QUIT is posted again so the loop that owns it still sees it, and the pump stops here.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
    }
    // Only messages that AfxPreTranslateMessage does not take are translated and dispatched.
    if (!AfxPreTranslateMessage(&msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

// Coordinates are cut to 16 bits each, as mouse messages pack them, so x = -1 becomes 0xFFFF in
// the low word.
LPARAM PointParam(POINT pt) { return MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)); }

} // namespace

void WindowDriver::Schedule(const std::function<void()>& step) {
    Steps().push_back(step);
    // With a null window, SetTimer returns a fresh id, and RunSteps runs when a message loop
    // dispatches the WM_TIMER.
    if (!g_stepTimer) g_stepTimer = SetTimer(nullptr, 0, 1, RunSteps);
}

namespace {

// Runs the script once the dialog shows (the modal loop shows it when it
// first has nothing to do) or, when it need not, at the loop's first turn;
// until then the step goes back to the loop, up to the hang limit. A dialog
// that closes before it ever shows takes its script with it: the step must
// not outlive the dialog object and run in a later test.
void RunWhenShown(CDialog* dialog, const std::function<void()>& script, bool waitShown,
                  HangClock::time_point deadline, const std::shared_ptr<bool>& modal) {
    // Set to false once DoModal has returned, so a step left over from a closed dialog does
    // nothing.
    if (!*modal) return;
    // Past the deadline, the script runs even on a dialog that never showed rather than waiting
    // forever.
    if (waitShown && !(dialog->m_hWnd && dialog->IsWindowVisible()) && !Passed(deadline)) {
        WindowDriver::Schedule(
            [dialog, script, deadline, modal] { RunWhenShown(dialog, script, true, deadline, modal); });
        return;
    }
    script();
    if (!dialog->m_hWnd || !IsWindow(dialog->m_hWnd)) return;
    // A script that left the dialog open ends it with kLeftOpen, which DoModal then returns. With
    // waitShown the test is visibility; otherwise it is whether the modal loop still runs.
    if (waitShown ? dialog->IsWindowVisible() : dialog->ContinueModal()) dialog->EndDialog(WindowDriver::kLeftOpen);
}

INT_PTR RunModalScript(CDialog& dialog, const std::function<void()>& script, bool waitShown) {
    CDialog* target = &dialog;
    auto modal = std::make_shared<bool>(true);
    const HangClock::time_point deadline = HangDeadline();
    // Scheduled before DoModal, since DoModal does not return until the dialog ends; the timer
    // fires inside its loop.
    WindowDriver::Schedule(
        [target, script, waitShown, deadline, modal] { RunWhenShown(target, script, waitShown, deadline, modal); });
    const INT_PTR result = dialog.DoModal();
    *modal = false;
    return result;
}

} // namespace

INT_PTR WindowDriver::RunModal(CDialog& dialog, const std::function<void()>& script) {
    return RunModalScript(dialog, script, true);
}

INT_PTR WindowDriver::RunModalUnshown(CDialog& dialog, const std::function<void()>& script) {
    return RunModalScript(dialog, script, false);
}

void WindowDriver::PumpPending() {
    while (PumpOne()) {
    }
    AfxDeleteTempMaps();
}

bool WindowDriver::PumpUntil(const std::function<bool()>& done) {
    const HangClock::time_point deadline = HangDeadline();
    while (!done()) {
        if (Passed(deadline)) return false;
        // With no message waiting it sleeps up to 10 ms or until input arrives, so done() is
        // polled about every 10 ms without spinning.
        if (!PumpOne()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

void WindowDriver::PumpFor(int milliseconds) {
    const HangClock::time_point end = HangClock::now() + std::chrono::milliseconds(milliseconds);
    // Pumps for the whole time even when messages run out, sleeping at most 10 ms between checks.
    while (HangClock::now() < end) {
        if (!PumpOne()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Posted, so the click takes effect only when a pump dispatches it.
void WindowDriver::ClickButton(HWND button) { PostMessageA(button, BM_CLICK, 0, 0); }

bool WindowDriver::ClickTreeCheckBox(HWND tree, HTREEITEM item) {
    TreeView_EnsureVisible(tree, item);
    RECT rc{};
    // TRUE asks for the rectangle of the item's text alone; the state icon lies to its left.
    if (!TreeView_GetItemRect(tree, item, &rc, TRUE)) return false;
    const int y = (rc.top + rc.bottom) / 2;
    // Walks left along the item's middle row, from just before its text, until a hit test lands on
    // the item's state icon. Returns false when the item has no rectangle or no state icon is
    // found.
    for (int x = rc.left - 1; x >= 0; --x) {
        TVHITTESTINFO hit{};
        hit.pt = POINT{x, y};
        if (TreeView_HitTest(tree, &hit) == item && (hit.flags & TVHT_ONITEMSTATEICON)) {
            ClickAt(tree, hit.pt);
            return true;
        }
    }
    return false;
}

void WindowDriver::ClickAt(HWND wnd, POINT client, bool right, UINT keys) {
    UINT down = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
    UINT up = right ? WM_RBUTTONUP : WM_LBUTTONUP;
    // `keys` carries the modifier flags for all three messages; the button flag is added only to
    // the down message, since the up message reports the button released.
    UINT button = right ? MK_RBUTTON : MK_LBUTTON;
    // Some controls ask where the cursor is rather than read the message.
    POINT screen = client;
    ClientToScreen(wnd, &screen);
    SetCursorPos(screen.x, screen.y);
    PostMessageA(wnd, WM_MOUSEMOVE, keys, PointParam(client));
    PostMessageA(wnd, down, keys | button, PointParam(client));
    PostMessageA(wnd, up, keys, PointParam(client));
}

void WindowDriver::DoubleClickAt(HWND wnd, POINT client) {
    ClickAt(wnd, client);
    // Windows sends down, up, double-click, up for a real double click, and ClickAt supplies the
    // first two.
    PostMessageA(wnd, WM_LBUTTONDBLCLK, MK_LBUTTON, PointParam(client));
    PostMessageA(wnd, WM_LBUTTONUP, 0, PointParam(client));
}

void WindowDriver::MoveMouse(HWND wnd, POINT client) {
    POINT screen = client;
    ClientToScreen(wnd, &screen);
    SetCursorPos(screen.x, screen.y);
    PostMessageA(wnd, WM_MOUSEMOVE, 0, PointParam(client));
}

void WindowDriver::PressKey(HWND wnd, UINT virtualKey) {
    UINT scan = MapVirtualKeyA(virtualKey, 0);
    // The low word is a repeat count of 1 and the high word holds the scan code. KF_REPEAT and
    // KF_UP on the key-up mark the key as down before and released now.
    PostMessageA(wnd, WM_KEYDOWN, virtualKey, MAKELPARAM(1, scan));
    PostMessageA(wnd, WM_KEYUP, virtualKey, MAKELPARAM(1, scan | KF_REPEAT | KF_UP));
}

// Unlike PressKey, these keys go through the system's input queue to whichever window has the
// focus.
void WindowDriver::SendKey(UINT virtualKey) {
    INPUT keys[2] = {};
    keys[0].type = keys[1].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = keys[1].ki.wVk = static_cast<WORD>(virtualKey);
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

void WindowDriver::TypeText(HWND wnd, const std::string& gbk) {
    // Each byte is its own WM_CHAR, so a two-byte GBK character arrives as two messages.
    for (unsigned char c : gbk) PostMessageA(wnd, WM_CHAR, c, 1);
}

std::string WindowDriver::Text(HWND wnd) {
    int n = GetWindowTextLengthA(wnd) * 2 + 1;  // rich edit counts characters
    // Leaves a spare byte past n; resizing to the first NUL drops whatever the doubled length left
    // unused.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(wnd, text.data(), n + 1);
    text.resize(strlen(text.c_str()));
    return text;
}

bool WindowDriver::IsChecked(HWND button) { return SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

int WindowDriver::ListRowCount(HWND list) { return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)); }

std::string WindowDriver::ListCellText(HWND list, int row, int column) {
    char buf[1024] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buf;
    item.cchTextMax = sizeof(buf);
    // The row goes in wParam and the column in iSubItem. Text longer than 1023 characters is cut,
    // and a failed call leaves an empty string.
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buf;
}

bool WindowDriver::IsListRowSelected(HWND list, int row) {
    return (SendMessageA(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED) & LVIS_SELECTED) != 0;
}

int WindowDriver::TreeStateImage(HWND tree, HTREEITEM item) {
    UINT state = static_cast<UINT>(SendMessageA(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_STATEIMAGEMASK));
    // The state image index sits in bits 12 to 15, so a state of 0x2000 gives 2.
    return static_cast<int>((state & TVIS_STATEIMAGEMASK) >> 12);
}

std::string WindowDriver::TreeItemText(HWND tree, HTREEITEM item) {
    char buf[1024] = {};
    TVITEMA tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = buf;
    tv.cchTextMax = sizeof(buf);
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    return buf;
}

POINT WindowDriver::CenterOf(HWND wnd) {
    RECT rc;
    GetClientRect(wnd, &rc);
    // Returns client coordinates, which is what ClickAt and MoveMouse take.
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

HWND WindowDriver::FindThreadWindow(const std::string& caption) {
    struct Search {
        std::string caption;
        HWND found = nullptr;
    } search{caption};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND wnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (IsWindowVisible(wnd) && Text(wnd) == s->caption) {
                s->found = wnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

COLORREF WindowImage::At(int x, int y) const {
    // Returns CLR_INVALID outside the image and for pixels that CaptureOnScreen could not read.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return CLR_INVALID;
    uint32_t p = m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
    if (p == kOffScreen) return CLR_INVALID;
    // Pixels are stored as 0x00RRGGBB, so 0x00336699 gives red 0x33, green 0x66 and blue 0x99.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

bool WindowImage::SaveBmp(const std::string& path) const {
    if (m_width <= 0 || m_height <= 0) return false;
    // Rows are padded to four bytes, so a width of 5 takes 15 bytes and is stored as 16.
    int stride = (m_width * 3 + 3) & ~3;
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof(ih);
    ih.biWidth = m_width;
    ih.biHeight = m_height;  // bottom-up
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biCompression = BI_RGB;
    ih.biSizeImage = static_cast<DWORD>(stride * m_height);
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof(fh) + sizeof(ih);
    fh.bfSize = fh.bfOffBits + ih.biSizeImage;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite(&fh, sizeof(fh), 1, f);
    fwrite(&ih, sizeof(ih), 1, f);
    std::vector<unsigned char> row(static_cast<size_t>(stride), 0);
    // A bottom-up bitmap starts with the image's last row, and each pixel is written blue, green,
    // red.
    for (int y = m_height - 1; y >= 0; --y) {
        for (int x = 0; x < m_width; ++x) {
            uint32_t p = m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
            row[static_cast<size_t>(x) * 3 + 0] = static_cast<unsigned char>(p & 0xFF);
            row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>((p >> 8) & 0xFF);
            row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>((p >> 16) & 0xFF);
        }
        fwrite(row.data(), 1, row.size(), f);
    }
    bool ok = ferror(f) == 0;
    fclose(f);
    return ok;
}

namespace {

// Paints all that waits in the window and its children, then handles what
// that painting posted (which may ask for more painting) until nothing is
// left: a window's look is whole only when no part of it awaits a paint.
void PaintPending(HWND wnd) {
    RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE | RDW_FRAME);
    WindowDriver::PumpPending();
}

// Copies `part` (window coordinates) of the window's pixels into `image`
// at the same place. The pixels come from the window's own device context,
// not from the screen: the screen shows any other program's window lying
// over this one (the test programs share one display), and under Wine it
// shows only what the window's painting has already handed on to the X
// server, which lags behind the painting on a busy machine. The window's own
// surface holds what it and its children painted the moment they did.
bool ReadWindow(HWND wnd, const RECT& part, int width, std::vector<uint32_t>& pixels) {
    const int w = part.right - part.left;
    const int h = part.bottom - part.top;
    if (w <= 0 || h <= 0) return false;
    HDC source = GetWindowDC(wnd);
    if (!source) return false;
    HDC mem = CreateCompatibleDC(source);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    // A 32-bit top-down DIB puts row y of the copy at y*w, which the copying loop below relies on.
    HBITMAP dib = CreateDIBSection(source, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (dib) {
        HGDIOBJ old = SelectObject(mem, dib);
        ok = BitBlt(mem, 0, 0, w, h, source, part.left, part.top, SRCCOPY) != FALSE;
        // Flushes batched GDI work so the bits are complete before they are read.
        GdiFlush();
        if (ok) {
            const auto* from = static_cast<const uint32_t*>(bits);
            // Copies into the caller's buffer at the part's own offset, with rows `width` pixels
            // long, so the buffer must cover the part; the top byte is masked off, leaving
            // 0x00RRGGBB.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    pixels[static_cast<size_t>(part.top + y) * static_cast<size_t>(width) + static_cast<size_t>(part.left + x)] =
                        from[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] & 0x00FFFFFF;
        }
        SelectObject(mem, old);
        DeleteObject(dib);
    }
    DeleteDC(mem);
    ReleaseDC(wnd, source);
    return ok;
}

} // namespace

WindowImage WindowDriver::Capture(HWND wnd) {
    WindowImage image;
    PaintPending(wnd);
    RECT rc;
    // Uses the whole window rectangle, frame included, to match GetWindowDC's origin. A zero size
    // or a failed read gives an empty 0x0 image.
    GetWindowRect(wnd, &rc);
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return image;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    if (!ReadWindow(wnd, RECT{0, 0, w, h}, w, pixels)) return image;
    image.m_width = w;
    image.m_height = h;
    image.m_pixels = std::move(pixels);
    return image;
}

WindowImage WindowDriver::CaptureOnScreen(HWND wnd) {
    WindowImage image;
    PaintPending(wnd);
    RECT rc, visible;
    GetWindowRect(wnd, &rc);
    const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const int w = rc.right - rc.left;
    const int h = rc.bottom - rc.top;
    // Only the part inside the primary screen is read; the rest keeps kOffScreen, which At reports
    // as CLR_INVALID. A window with nothing on screen gives an empty image.
    if (w <= 0 || h <= 0 || !IntersectRect(&visible, &rc, &screen)) return image;
    // Shifts the visible part from screen to window coordinates, so a window at x = -50 has its
    // first visible column at 50.
    OffsetRect(&visible, -rc.left, -rc.top);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h), WindowImage::kOffScreen);
    if (!ReadWindow(wnd, visible, w, pixels)) return image;
    image.m_width = w;
    image.m_height = h;
    image.m_pixels = std::move(pixels);
    return image;
}

std::string WindowDriver::SaveScreenshot(HWND wnd, const std::string& name) {
    // One folder per test program, emptied at its first screenshot.
    static std::string folder = [] {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string exe = path;
        exe = exe.substr(exe.find_last_of('\\') + 1);
        exe = exe.substr(0, exe.find_last_of('.'));
        // The folder is named after the executable without its extension, such as
        // "screenshots-test_fat" for test_fat.exe.
        return ScratchFolder("screenshots-" + exe);
    }();
    std::string path = folder + "\\" + name + ".bmp";
    // Returns the path written, or an empty string when the capture or the write failed.
    return Capture(wnd).SaveBmp(path) ? path : std::string();
}

} // namespace tst
