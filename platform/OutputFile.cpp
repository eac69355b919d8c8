/*
 * Creates files and folders through the wide-character system calls. WidePath converts each path
 * from the ANSI code page and puts long absolute paths in "\\?\" form. An OutputFile owns one
 * write handle, opened with read sharing only; Write, Extend, MakeSparse and Close keep the system
 * error for LastError. MakeSparse must come before Extend for the added range to become a hole.
 * The destructor closes the handle.
 */
#include "platform/OutputFile.h"

#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <cstdint>
#include <cwchar>

#include "platform/CodePage.h"

namespace plm {

namespace {

// Below this many characters every call takes the path as it is (the folder
// calls are limited to 248, the file calls to 260); at and above it the
// long-path form "\\?\" is used, which lifts the limit for absolute paths.
constexpr size_t kShortPathChars = 240;

// The path in UTF-16 for the wide-character calls, in the long-path form
// when it is long and absolute ("C:\..." or "\\server\share\...").
std::wstring WidePath(const std::string& path) {
    const std::u16string w = ToUtf16(path, CodePage::Ansi);
    std::wstring out(w.begin(), w.end());
    // A short path, or one already in long form, is returned unchanged. A long relative path gets
    // its separators converted but no prefix.
    if (out.size() < kShortPathChars || out.rfind(L"\\\\?\\", 0) == 0) return out;
    for (wchar_t& c : out)
        if (c == L'/') c = L'\\';  // the long form takes no other separator
    if (out.size() >= 3 && out[1] == L':' && out[2] == L'\\') return L"\\\\?\\" + out;
    // Example: "\\srv\share\x" becomes "\\?\UNC\srv\share\x".
    if (out.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + out.substr(2);
    return out;
}

void* Create(const std::string& path, DWORD disposition, uint32_t* error) {
    HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // `*error` is set to 0 on success.
    if (error) *error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}
} // namespace

OutputFile::~OutputFile() { Close(); }

std::unique_ptr<OutputFile> OutputFile::CreateNew(const std::string& path, uint32_t* error) {
    void* h = Create(path, CREATE_NEW, error);
    if (!h) return nullptr;
    std::unique_ptr<OutputFile> f(new OutputFile());
    f->m_handle = h;
    return f;
}

std::unique_ptr<OutputFile> OutputFile::CreateAlways(const std::string& path, uint32_t* error) {
    void* h = Create(path, CREATE_ALWAYS, error);
    if (!h) return nullptr;
    std::unique_ptr<OutputFile> f(new OutputFile());
    f->m_handle = h;
    return f;
}

bool OutputFile::Write(const void* data, uint32_t length) {
    if (!m_handle) return false;
    auto* p = static_cast<const uint8_t*>(data);
    while (length) {
        DWORD put = 0;
        // A partial write carries on from where it stopped. A reported zero-byte write counts as
        // failure, so the loop cannot spin forever.
        if (!WriteFile(m_handle, p, length, &put, nullptr) || put == 0) {
            m_error = GetLastError();
            return false;
        }
        p += put;
        length -= put;
    }
    return true;
}

bool OutputFile::Extend(uint64_t length) {
    if (!m_handle) return false;
    // A zero length succeeds without touching the file.
    if (length == 0) return true;
    LARGE_INTEGER move, at;
    move.QuadPart = static_cast<LONGLONG>(length);
    at.QuadPart = 0;
    // The first call only reads the current position into `at`, the second moves past it by
    // `length`, and SetEndOfFile sets the end there. Example: at position 4096 with length 1000,
    // the end becomes 5096.
    if (length > static_cast<uint64_t>(INT64_MAX) || !SetFilePointerEx(m_handle, at, &at, FILE_CURRENT) ||
        !SetFilePointerEx(m_handle, move, nullptr, FILE_CURRENT) || !SetEndOfFile(m_handle)) {
        m_error = GetLastError();
        return false;
    }
    if (m_sparse) {
        // The new range is declared a hole, so no file system fills it.
        FILE_ZERO_DATA_INFORMATION zero;
        zero.FileOffset = at;
        zero.BeyondFinalZero.QuadPart = at.QuadPart + move.QuadPart;
        DWORD returned = 0;
        // The result is not checked: the lengthened file stands whether or not the hole was
        // declared.
        DeviceIoControl(m_handle, FSCTL_SET_ZERO_DATA, &zero, sizeof zero, nullptr, 0, &returned, nullptr);
    }
    return true;
}

bool OutputFile::MakeSparse() {
    if (!m_handle) return false;
    if (m_sparse) return true;
    DWORD returned = 0;
    if (!DeviceIoControl(m_handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr)) {
        m_error = GetLastError();
        return false;
    }
    m_sparse = true;
    return true;
}

namespace {
std::atomic<int> g_sparseAnswer{-1};
} // namespace

void OutputFile::SetSparseSupportForTests(int answer) { g_sparseAnswer = answer; }

bool OutputFile::SupportsSparseFiles(const std::string& path) {
    // Any answer of 0 or above overrides the system; 0 means false.
    if (g_sparseAnswer >= 0) return g_sparseAnswer != 0;
    const std::wstring wide = WidePath(path);
    // The buffer is the path's length plus eight characters. It is trimmed afterwards at the first
    // null.
    std::wstring root(wide.size() + 8, L'\0');
    if (!GetVolumePathNameW(wide.c_str(), root.data(), static_cast<DWORD>(root.size()))) return false;
    root.resize(wcslen(root.c_str()));
    DWORD flags = 0;
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0)) return false;
    return (flags & FILE_SUPPORTS_SPARSE_FILES) != 0;
}

bool OutputFile::Close() {
    // Calling Close again is harmless. The handle is cleared even when closing fails.
    if (!m_handle) return true;
    BOOL ok = CloseHandle(m_handle);
    m_handle = nullptr;
    if (!ok) m_error = GetLastError();
    return ok;
}

bool OutputFile::CreateFolder(const std::string& path, uint32_t* error) {
    const std::wstring wide = WidePath(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
    DWORD e = GetLastError();
    // An existing name counts as success only when it is a folder; a file of that name fails with
    // the error.
    if (e == ERROR_ALREADY_EXISTS) {
        DWORD a = GetFileAttributesW(wide.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return true;
    }
    if (error) *error = e;
    return false;
}

bool OutputFile::CreateFolderPath(const std::string& path, uint32_t* error) {
    // Walk the path from its top; a drive root ("C:\") or server part is never created.
    size_t start = 0;
    // Example: "\\srv\share\a" finds the backslash after "srv", then the one after "share", and
    // starts just past it. With fewer parts there is nothing to create, and the call returns true.
    if (path.size() >= 2 && path[1] == ':') start = 3;
    else if (path.rfind("\\\\", 0) == 0) {
        size_t p = path.find('\\', 2);
        p = p == std::string::npos ? std::string::npos : path.find('\\', p + 1);
        if (p == std::string::npos) return true;
        start = p + 1;
    }
    for (size_t i = start; i <= path.size(); ++i) {
        // Each separator, and the end of the string, creates the prefix before it. Doubled
        // separators repeat a prefix, which then succeeds as already existing.
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (i > start && !CreateFolder(path.substr(0, i), error)) return false;
        }
    }
    return true;
}

bool OutputFile::Exists(const std::string& path) {
    // Any readable attributes count, whether the path is a file or a folder.
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool OutputFile::Remove(const std::string& path) { return DeleteFileW(WidePath(path).c_str()) != 0; }

bool OutputFile::RemoveEmptyFolder(const std::string& path) { return RemoveDirectoryW(WidePath(path).c_str()) != 0; }

} // namespace plm
