#include "platform/FolderBrowserSeam.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <mutex>

namespace plm {

namespace {
std::mutex g_lock;
FolderBrowserHandler g_handler;
} // namespace

bool BrowseForFolder(void* owner, const char* title, unsigned flags, std::string& path) {
    path.clear();
    FolderBrowserHandler h;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        h = g_handler;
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
    std::lock_guard<std::mutex> lock(g_lock);
    g_handler = std::move(handler);
}

} // namespace plm
