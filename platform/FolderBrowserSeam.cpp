#include "platform/FolderBrowserSeam.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <mutex>

namespace plm {

namespace {
std::mutex g_folderBrowserLock;
FolderBrowserHandler g_folderBrowserHandler;

// Centres the browser on the top-level window that owns it (on the work
// area when it has none): left alone, the shell puts it in a screen corner,
// far from the window the user was looking at.
int CALLBACK CentreOnOwner(HWND browser, UINT message, LPARAM, LPARAM data) {
    if (message != BFFM_INITIALIZED) return 0;
    RECT around{};
    HWND owner = reinterpret_cast<HWND>(data);
    if (!owner || !::IsWindowVisible(owner) || !::GetWindowRect(owner, &around))
        ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &around, 0);
    RECT self{};
    if (!::GetWindowRect(browser, &self)) return 0;
    const int width = self.right - self.left, height = self.bottom - self.top;
    const int x = (around.left + around.right) / 2 - width / 2;
    const int y = (around.top + around.bottom) / 2 - height / 2;
    ::SetWindowPos(browser, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}
} // namespace

bool BrowseForFolder(void* owner, const char* title, unsigned flags, std::string& path) {
    path.clear();
    FolderBrowserHandler h;
    {
        std::lock_guard<std::mutex> lock(g_folderBrowserLock);
        h = g_folderBrowserHandler;
    }
    if (h) return h(owner, title ? title : "", flags, path);

    // The browser talks to the shell's folders through COM.
    const HRESULT com = CoInitialize(nullptr);
    char displayName[MAX_PATH] = {};
    BROWSEINFOA info{};
    info.hwndOwner = static_cast<HWND>(owner);
    info.pidlRoot = nullptr;
    info.pszDisplayName = displayName;
    info.lpszTitle = title;
    info.ulFlags = flags;
    info.lpfn = CentreOnOwner;
    info.lParam = reinterpret_cast<LPARAM>(owner ? ::GetAncestor(static_cast<HWND>(owner), GA_ROOT) : nullptr);
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    bool taken = false;
    if (chosen) {
        taken = true;
        char folder[MAX_PATH] = {};
        if (SHGetPathFromIDListA(chosen, folder)) path = folder;
        CoTaskMemFree(chosen);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return taken;
}

void SetFolderBrowserHandler(FolderBrowserHandler handler) {
    std::lock_guard<std::mutex> lock(g_folderBrowserLock);
    g_folderBrowserHandler = std::move(handler);
}

} // namespace plm
