/*
 * Creates, once per run, a fresh folder under the temporary path and hands out its path;
 * RemovePrivateFolder deletes the files in it and then the folder. Both functions hold the same
 * lock over the cached path. The folder is therefore made at most once until RemovePrivateFolder
 * clears the cache, and the next call after that makes a new one.
 */
#include "platform/PrivateFolder.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

namespace plm {

namespace {

std::mutex g_privateFolderLock;
std::string g_folder;

} // namespace

std::string PrivateFolder() {
    std::lock_guard<std::mutex> lock(g_privateFolderLock);
    // The cached path is returned as it is. A failed attempt leaves it empty, so each later call
    // tries again.
    if (!g_folder.empty()) return g_folder;
    char temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof temp, temp);
    // Zero means the call failed. A value above MAX_PATH is the size the path would need, which
    // this buffer cannot hold.
    if (n == 0 || n > MAX_PATH) return {};
    std::string base(temp, n);
    if (base.back() != '\\') base += '\\';
    // A name that did not exist before: CreateDirectory fails on any
    // existing file or folder, so a folder planted in advance is never used.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, "Palimor-%lx-%lx-%u", static_cast<unsigned long>(GetCurrentProcessId()),
                      static_cast<unsigned long>(GetTickCount()), attempt);
        const std::string path = base + name;
        if (CreateDirectoryA(path.c_str(), nullptr)) {
            g_folder = path + "\\";
            return g_folder;
        }
        // Only a name clash is worth another try with the next attempt number. Any other error
        // ends the search and yields an empty path.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    return {};
}

void RemovePrivateFolder() {
    std::lock_guard<std::mutex> lock(g_privateFolderLock);
    if (g_folder.empty()) return;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((g_folder + "*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((g_folder + found.cFileName).c_str());
        } while (FindNextFileA(h, &found));
        FindClose(h);
    }
    RemoveDirectoryA(g_folder.substr(0, g_folder.size() - 1).c_str());
    g_folder.clear();
}

} // namespace plm
