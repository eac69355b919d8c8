/*
 * Routes each open by path, then gives every device the same base behaviour. With a disk map
 * active, disk and volume paths open image devices; any other path, or any path without a map,
 * opens a system device. Read counts the bytes it moves in one process-wide counter. Fail records
 * an error both in the device and as the thread's last error. SectorBytes asks for the geometry
 * once and caches the answer.
 */
#include "platform/Device.h"

#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/DiskMap.h"
#include "platform/ImageDevice.h"
#include "platform/SystemDevice.h"

namespace plm {

namespace {

// "\\.\PHYSICALDRIVEn", any case, n of one to three digits.
bool ParseDiskPath(const char* path, int* disk) {
    static const char kPrefix[] = "\\\\.\\PHYSICALDRIVE";
    // sizeof counts the terminating NUL, so n is the length of the prefix alone.
    size_t n = sizeof kPrefix - 1;
    // The `<=` rejects a bare prefix with no digits after it.
    if (std::strlen(path) <= n || _strnicmp(path, kPrefix, n) != 0) return false;
    const char* p = path + n;
    int v = 0, digits = 0;
    for (; *p; ++p, ++digits) {
        // A fourth digit fails before it is added, so "...DRIVE1234" is rejected, while leading
        // zeros pass ("007" gives 7).
        if (!std::isdigit(static_cast<unsigned char>(*p)) || digits >= 3) return false;
        v = v * 10 + (*p - '0');
    }
    *disk = v;
    return true;
}

// "\\.\X:" for a letter a-z in any case.
bool ParseVolumePath(const char* path, char* letter) {
    // Exactly four prefix characters, one letter and a colon, for example "\\.\c:", which gives
    // 'C'.
    if (std::strlen(path) != 6 || std::strncmp(path, "\\\\.\\", 4) != 0 || path[5] != ':') return false;
    if (!std::isalpha(static_cast<unsigned char>(path[4]))) return false;
    *letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[4])));
    return true;
}

// Relaxed ordering is enough because only the running total is read.
std::atomic<uint64_t> g_deviceBytesRead{0};

} // namespace

uint64_t DeviceBytesRead() { return g_deviceBytesRead.load(std::memory_order_relaxed); }

bool RunningUnderEmulator() {
    static const bool emulated = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return emulated;
}

std::unique_ptr<Device> Device::Open(const char* path, DeviceAccess access, uint32_t* error) {
    if (!path) {
        if (error) *error = kErrInvalidParameter;
        return nullptr;
    }
    if (auto map = DiskMap::Active()) {
        int disk;
        char letter;
        if (ParseDiskPath(path, &disk)) return ImageDevice::OpenDisk(map, disk, access, error);
        if (ParseVolumePath(path, &letter)) return ImageDevice::OpenVolume(map, letter, access, error);
    }
    return SystemDevice::Open(path, access, error);
}

bool Device::Fail(uint32_t error) {
    m_error = error;
    SetLastError(error);
    return false;
}

uint32_t Device::SectorBytes(uint32_t fallback) {
    if (m_sectorBytes == 0) {
        DISK_GEOMETRY g{};
        uint32_t returned = 0;
        const uint32_t saved = m_error;
        // The ~0u mark is set before the request, so a device that gives no answer is never asked
        // again.
        m_sectorBytes = ~0u;
        // Only powers of two from 512 to 65536 are kept: 520 fails because 520 & 519 is nonzero.
        if (IoControl(IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof g, &returned) &&
            returned >= sizeof g && g.BytesPerSector >= 512 && g.BytesPerSector <= 65536 &&
            (g.BytesPerSector & (g.BytesPerSector - 1)) == 0)
            m_sectorBytes = g.BytesPerSector;
        // Restoring the saved error keeps the geometry request from changing LastError.
        m_error = saved;
    }
    return m_sectorBytes == ~0u ? fallback : m_sectorBytes;
}

bool Device::Read(void* buffer, uint32_t length, uint32_t* done) {
    uint32_t got = 0;
    const bool ok = ReadSectors(buffer, length, &got);
    // Bytes from a read that fails part way are counted too.
    g_deviceBytesRead.fetch_add(got, std::memory_order_relaxed);
    if (done) *done = got;
    return ok;
}

bool Device::ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done) {
    uint32_t got = 0;
    bool ok = Seek(offset) && Read(buffer, length, &got);
    if (done) *done = got;
    return ok && got == length;
}

bool Device::WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done) {
    uint32_t put = 0;
    bool ok = Seek(offset) && Write(buffer, length, &put);
    if (done) *done = put;
    return ok && put == length;
}

} // namespace plm
