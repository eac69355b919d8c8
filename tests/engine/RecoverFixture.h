// Helpers of the recovery-writer and preview tests: an output root, a writer
// run as the main window starts it, and reading back what was written.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "common/SharedText.h"
#include "engine/RecoveryEngine.h"
#include "engine/WorkStack.h"
#include "platform/CodePage.h"
#include "tests/builder/PartitionTables.h"
#include "tests/support/WorkerEnd.h"

namespace rect {

using Bytes = std::vector<uint8_t>;

// What a writer run left for the caller.
struct WriterRun {
    SharedText status;
    std::atomic<uint64_t> progress{0};
    std::atomic<bool> running{false};
    std::atomic<uint64_t> failed{0};
    bool started = false;
    bool ended = false;

    // Starts through `start` (a starter of `engine`, bound to it) the way the
    // main window does, then waits as the window does before it reads the
    // counts: for the writer's thread to end, having cleared the running
    // flag (up to the hang limit).
    template <class Start>
    void Run(const CRecoveryEngine& engine, Start start, const std::string& root, uint64_t total) {
        g_qwProgressTotal = total;
        progress = 0;
        running = true;
        started = start(root.c_str(), &status, &progress, &running, &failed);
        ended = tst::WaitForWorkerEnd(started ? engine.m_hWorker : nullptr, &running);
    }
};

// A file's bytes (a path of any length: long ones in the "\\?\" form).
inline Bytes ReadAll(const std::string& path) {
    Bytes out;
    std::u16string wide = plm::ToUtf16(path, plm::CodePage::Ansi);
    if (wide.size() >= MAX_PATH && wide.size() > 2 && wide[1] == u':') wide = u"\\\\?\\" + wide;
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(wide.c_str()), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    uint8_t buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.insert(out.end(), buf, buf + got);
    CloseHandle(h);
    return out;
}

// `length` bytes at `offset` of a file (fewer at its end).
inline Bytes ReadAt(const std::string& path, uint64_t offset, uint32_t length) {
    Bytes out(length);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    ReadFile(h, out.data(), length, &got, nullptr);
    CloseHandle(h);
    out.resize(got);
    return out;
}

// The file's size, or -1 when it does not exist.
inline int64_t SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return -1;
    return (int64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// Every file below `root` by its path relative to it ("a\b\c.txt").
inline std::map<std::string, int64_t> FilesBelow(std::string root) {
    if (!root.empty() && root.back() == '\\') root.pop_back();
    std::map<std::string, int64_t> out;
    std::vector<std::string> todo{""};
    while (!todo.empty()) {
        const std::string rel = todo.back();
        todo.pop_back();
        WIN32_FIND_DATAA f;
        HANDLE h = FindFirstFileA((root + (rel.empty() ? "" : "\\" + rel) + "\\*").c_str(), &f);
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            const std::string name = f.cFileName;
            if (name == "." || name == "..") continue;
            const std::string child = rel.empty() ? name : rel + "\\" + name;
            if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) todo.push_back(child);
            else out[child] = (int64_t(f.nFileSizeHigh) << 32) | f.nFileSizeLow;
        } while (FindNextFileA(h, &f));
        FindClose(h);
    }
    return out;
}

// Every folder below `root`, relative to it.
inline std::vector<std::string> FoldersBelow(std::string root) {
    if (!root.empty() && root.back() == '\\') root.pop_back();
    std::vector<std::string> out;
    std::vector<std::string> todo{""};
    while (!todo.empty()) {
        const std::string rel = todo.back();
        todo.pop_back();
        WIN32_FIND_DATAA f;
        HANDLE h = FindFirstFileA((root + (rel.empty() ? "" : "\\" + rel) + "\\*").c_str(), &f);
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            const std::string name = f.cFileName;
            if (name == "." || name == ".." || !(f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
            const std::string child = rel.empty() ? name : rel + "\\" + name;
            out.push_back(child);
            todo.push_back(child);
        } while (FindNextFileA(h, &f));
        FindClose(h);
    }
    return out;
}

// The output root the main window makes: a new folder in the chosen one,
// passed with its trailing backslash.
inline std::string MakeOutputRoot(const std::string& dir) {
    const std::string chosen = dir + "\\chosen folder";
    CreateDirectoryA(chosen.c_str(), nullptr);
    const std::string root = chosen + "\\RecoveredFiles(2024229120000)";
    CreateDirectoryA(root.c_str(), nullptr);
    return root + "\\";
}

// Ticks every file node below the holder (folders are left as they are).
template <class Node>
void CheckAllFiles(Node* holder) {
    WalkBelow(holder, [](Node* n) {
        if (n->nAttribute == 32) n->bChecked = 1;
    });
}

// `data` with the bytes [from, from + length) made zero.
inline Bytes WithHole(Bytes data, size_t from, size_t length) {
    for (size_t i = from; i < from + length && i < data.size(); ++i) data[i] = 0;
    return data;
}

// A disk that is the volume image itself, served as `letter`, so that the
// disk's faults (unreadable sectors) reach the volume.
inline tb::DiskMapFile VolumeOnFaultyDisk(char letter, const std::string& faults) {
    return tb::DiskMapFile().Disk(0, "volume.img", true).Volume(letter, 0, 0).Fault(0, faults);
}

inline Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b[i] = static_cast<uint8_t>(x);
    }
    return b;
}

} // namespace rect
