// Takes the README's picture of the program as a user first sees it working:
// waits for the main window of a Palimor already running in this emulator
// session, runs the quick scan of D: through the volume picker, opens the
// found volume in the tree, and saves the main window alone as a .bmp.
// Usage: shoot OUT.bmp
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/support/HangLimit.h"
#include "tests/support/RealClick.h"

namespace {

// Every wait below waits for a state; only a hang reaches the tests' limit.
constexpr DWORD kHangLimit = tst::kHangLimitMs;

bool WaitFor(const std::function<bool()>& done, DWORD limit) {
    for (DWORD waited = 0; waited < limit; waited += 100) {
        if (done()) return true;
        Sleep(100);
    }
    return done();
}

HWND Visible(const char* caption) {
    HWND wnd = FindWindowA(nullptr, caption);
    return wnd && IsWindowVisible(wnd) ? wnd : nullptr;
}

bool SaveWindow(HWND wnd, const char* path) {
    RECT rc{};
    GetWindowRect(wnd, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
    GdiFlush();
    const DWORD stride = static_cast<DWORD>((w * 3 + 3) & ~3);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + stride * static_cast<DWORD>(h);
    bool ok = false;
    if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(&fh, sizeof fh, 1, f);
        std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
        std::fwrite(bits, stride, static_cast<size_t>(h), f);
        ok = std::fclose(f) == 0;
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

int Fail(const char* why) {
    std::fprintf(stderr, "shoot: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Fail("usage: shoot OUT.bmp");
    HWND main = nullptr;
    // The splash bears the same caption: the main window is the one with the scan buttons.
    auto mainWindow = [] {
        HWND wnd = Visible("Palimor");
        return wnd && GetDlgItem(wnd, IDC_QUICK_SCAN) ? wnd : nullptr;
    };
    if (!WaitFor([&] { return (main = mainWindow()) != nullptr; }, kHangLimit)) return Fail("no main window");
    // The window shows while its initialisation still runs: commands go to it
    // once its program waits for input. Then one press, which waits in the
    // queue until the window's loop takes it (a second press after a late
    // first would open a second picker behind this one's back).
    DWORD pid = 0;
    GetWindowThreadProcessId(main, &pid);
    if (HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid)) {
        const DWORD idle = WaitForInputIdle(process, kHangLimit);
        CloseHandle(process);
        if (idle != 0) return Fail("the program does not wait for input");
    }
    PostMessageA(main, WM_COMMAND, MAKEWPARAM(IDC_QUICK_SCAN, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(main, IDC_QUICK_SCAN)));
    HWND picker = nullptr;
    if (!WaitFor([&] { return (picker = Visible("Devices")) != nullptr; }, kHangLimit)) return Fail("no volume picker");
    HWND volumes = GetDlgItem(picker, IDC_VOLUME_LIST);
    WaitFor([&] { return SendMessageA(volumes, LVM_GETITEMCOUNT, 0, 0) > 0; }, kHangLimit);
    PostMessageA(volumes, WM_CHAR, 'D', 1);
    if (!WaitFor([&] { return SendMessageA(volumes, LVM_GETSELECTEDCOUNT, 0, 0) == 1; }, kHangLimit))
        return Fail("D: is not offered");
    PostMessageA(GetDlgItem(picker, IDOK), BM_CLICK, 0, 0);
    HWND tree = GetDlgItem(main, IDC_FOLDER_TREE), list = GetDlgItem(main, IDC_FILE_LIST);
    // The scan has ended when its progress window is gone and the main window
    // takes input again; only then is the click on the tree served.
    if (!WaitFor([&] { return SendMessageA(tree, TVM_GETCOUNT, 0, 0) > 0 && !Visible("进度") && !Visible("Devices") &&
                              IsWindowEnabled(main); },
                 kHangLimit))
        return Fail("the scan found nothing");
    const int itemHeight = static_cast<int>(SendMessageA(tree, TVM_GETITEMHEIGHT, 0, 0));
    if (!tst::RealClick(tree, POINT{100, itemHeight / 2})) return Fail("something lies over the tree");
    if (!WaitFor([&] { return SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) > 0; }, kHangLimit))
        return Fail("the volume's files did not show");
    SetCursorPos(0, 0);
    Sleep(1500);  // the window's timer repaints the status texts
    return SaveWindow(main, argv[1]) ? 0 : Fail("cannot save the picture");
}
