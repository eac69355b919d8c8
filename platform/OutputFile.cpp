#include "platform/OutputFile.h"

#include <windows.h>

#include <cstdint>

namespace plm {

namespace {
void* Create(const std::string& path, DWORD disposition, uint32_t* error) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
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
    if (length == 0) return true;
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(length);
    if (length > static_cast<uint64_t>(INT64_MAX) || !SetFilePointerEx(m_handle, move, nullptr, FILE_CURRENT) ||
        !SetEndOfFile(m_handle)) {
        m_error = GetLastError();
        return false;
    }
    return true;
}

bool OutputFile::Close() {
    if (!m_handle) return true;
    BOOL ok = CloseHandle(m_handle);
    m_handle = nullptr;
    if (!ok) m_error = GetLastError();
    return ok;
}

bool OutputFile::CreateFolder(const std::string& path, uint32_t* error) {
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    DWORD e = GetLastError();
    if (e == ERROR_ALREADY_EXISTS) {
        DWORD a = GetFileAttributesA(path.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return true;
    }
    if (error) *error = e;
    return false;
}

bool OutputFile::CreateFolderPath(const std::string& path, uint32_t* error) {
    // Walk the path from its top; a drive root ("C:\") or server part is never created.
    size_t start = 0;
    if (path.size() >= 2 && path[1] == ':') start = 3;
    else if (path.rfind("\\\\", 0) == 0) {
        size_t p = path.find('\\', 2);
        p = p == std::string::npos ? std::string::npos : path.find('\\', p + 1);
        if (p == std::string::npos) return true;
        start = p + 1;
    }
    for (size_t i = start; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\' || path[i] == '/') {
            if (i > start && !CreateFolder(path.substr(0, i), error)) return false;
        }
    }
    return true;
}

bool OutputFile::Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool OutputFile::Remove(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

} // namespace plm
