/*
 * Wraps a file or block device handle for positioned reads and writes that loop until done. Open
 * finds the size, and ReadAt clips every read to it, reporting fewer bytes rather than failing at
 * the end. WriteAt may go past that size and grows it. The handle is closed when the last shared
 * owner lets go.
 */
#include "platform/ImageFile.h"

#include <windows.h>
#include <winioctl.h>

namespace plm {

ImageFile::~ImageFile() {
    if (m_handle && m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
}

std::shared_ptr<ImageFile> ImageFile::Open(const std::string& path, bool write, uint32_t* error) {
    DWORD access = GENERIC_READ | (write ? GENERIC_WRITE : 0);
    // Other handles may read and write the same image, since every device open opens its own
    // ImageFile on the disk's image.
    HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = GetLastError();
        return nullptr;
    }
    std::shared_ptr<ImageFile> f(new ImageFile());
    f->m_handle = h;
    LARGE_INTEGER size;
    // An empty or unsized file falls through to the device length request; if that fails too, the
    // size keeps its initial value.
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0) {
        f->m_size = static_cast<uint64_t>(size.QuadPart);
    } else {
        // A block device has no file size; ask it for its length instead.
        GET_LENGTH_INFORMATION len{};
        DWORD got = 0;
        if (DeviceIoControl(h, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &len, sizeof len, &got, nullptr))
            f->m_size = static_cast<uint64_t>(len.Length.QuadPart);
    }
    return f;
}

bool ImageFile::ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done, uint32_t* error) {
    *done = 0;
    // At or past the end nothing is read and the call still succeeds with *done 0, which callers
    // turn into zeros.
    if (offset >= m_size) return true;
    if (length > m_size - offset) length = static_cast<uint32_t>(m_size - offset);
    auto* p = static_cast<uint8_t*>(buffer);
    while (*done < length) {
        OVERLAPPED ov{};
        uint64_t at = offset + *done;
        // The OVERLAPPED offset gives each read its own position, split into low and high 32 bits,
        // instead of the handle's file pointer.
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!ReadFile(m_handle, p + *done, length - *done, &got, &ov)) {
            if (error) *error = GetLastError();
            return false;
        }
        // A zero-byte read ends the loop early, so *done can come back short of length.
        if (got == 0) break;
        *done += got;
    }
    return true;
}

bool ImageFile::WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done, uint32_t* error) {
    *done = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (*done < length) {
        OVERLAPPED ov{};
        uint64_t at = offset + *done;
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD put = 0;
        // A write that takes no bytes counts as a failure, which keeps the loop from spinning
        // forever.
        if (!WriteFile(m_handle, p + *done, length - *done, &put, &ov) || put == 0) {
            if (error) *error = GetLastError();
            return false;
        }
        *done += put;
    }
    // Writing past the end extends the size that ReadAt clips against.
    if (offset + length > m_size) m_size = offset + length;
    return true;
}

} // namespace plm
