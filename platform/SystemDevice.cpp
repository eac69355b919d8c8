/*
 * Opens an existing file or device through CreateFileA and forwards seeks, reads, writes and
 * control codes to its handle. Each call's outcome goes through the Device base's Succeed, or
 * through Fail with the system's last error.
 */
#include "platform/SystemDevice.h"

#include <windows.h>

namespace plm {

std::unique_ptr<Device> SystemDevice::Open(const char* path, DeviceAccess access, uint32_t* error) {
    // Read access is always asked for; write access is added only for ReadWrite.
    DWORD rights = GENERIC_READ | (access == DeviceAccess::ReadWrite ? GENERIC_WRITE : 0);
    // Other openers may keep reading and writing the same device, and OPEN_EXISTING never creates
    // a file.
    HANDLE h = CreateFileA(path, rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error) *error = GetLastError();
        return nullptr;
    }
    // The error is set to zero on success, so a caller can reuse one variable across opens.
    if (error) *error = 0;
    return std::unique_ptr<Device>(new SystemDevice(h));
}

SystemDevice::~SystemDevice() { CloseHandle(m_handle); }

bool SystemDevice::Seek(uint64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    // The offset counts from the start of the device.
    return SetFilePointerEx(m_handle, to, nullptr, FILE_BEGIN) ? Succeed() : Fail(GetLastError());
}

bool SystemDevice::ReadSectors(void* buffer, uint32_t length, uint32_t* done) {
    DWORD got = 0;
    BOOL ok = ReadFile(m_handle, buffer, length, &got, nullptr);
    // The count is written even when the read fails, so a partial transfer is still reported.
    if (done) *done = got;
    return ok ? Succeed() : Fail(GetLastError());
}

bool SystemDevice::Write(const void* buffer, uint32_t length, uint32_t* done) {
    DWORD put = 0;
    BOOL ok = WriteFile(m_handle, buffer, length, &put, nullptr);
    if (done) *done = put;
    return ok ? Succeed() : Fail(GetLastError());
}

bool SystemDevice::IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                             uint32_t* returned) {
    DWORD got = 0;
    BOOL ok = DeviceIoControl(m_handle, code, const_cast<void*>(in), inLength, out, outLength, &got, nullptr);
    if (returned) *returned = got;
    return ok ? Succeed() : Fail(GetLastError());
}

} // namespace plm
