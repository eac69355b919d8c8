// Raw disk and volume access. Every open of "\\.\PHYSICALDRIVEn" and "\\.\X:"
// in the program goes through Device::Open: on Windows it reaches the system,
// under the emulator (with a disk map installed) it reaches disk-image files.
#pragma once
#include <cstdint>
#include <memory>

namespace plm {

// Error numbers as the system reports them, so callers can compare either way.
enum DeviceError : uint32_t {
    kErrNone = 0,
    kErrInvalidFunction = 1,
    kErrFileNotFound = 2,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrNotEnoughMemory = 8,
    kErrWriteProtect = 19,
    kErrNotReady = 21,
    kErrCrc = 23,
    kErrSectorNotFound = 27,
    kErrWriteFault = 29,
    kErrSharingViolation = 32,
    kErrHandleEof = 38,
    kErrNotSupported = 50,
    kErrInvalidParameter = 87,
    kErrInsufficientBuffer = 122,
    kErrMoreData = 234,
};

enum class DeviceAccess { Read, ReadWrite };

class Device {
public:
    virtual ~Device() = default;

    // Opens a disk, a volume or any other path the system can open.
    // Returns null and sets *error (and the thread's last error) on failure.
    static std::unique_ptr<Device> Open(const char* path, DeviceAccess access, uint32_t* error = nullptr);

    // Absolute byte position of the next read or write.
    virtual bool Seek(uint64_t offset) = 0;
    // Whole sectors at a sector-aligned position; a read that runs over the
    // end is short, one that starts at or past the end fails. Every read of
    // every device passes here, and is counted (DeviceBytesRead).
    bool Read(void* buffer, uint32_t length, uint32_t* done);
    virtual bool Write(const void* buffer, uint32_t length, uint32_t* done) = 0;
    // The disk control requests, with the system's codes and structures.
    virtual bool IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                           uint32_t* returned) = 0;

    uint32_t LastError() const { return m_error; }

    // The device's own sector size (the geometry request; asked once), or
    // `fallback` when the device does not say.
    uint32_t SectorBytes(uint32_t fallback = 512);

    // Seek and read (write) in one; true only when all `length` bytes moved.
    bool ReadAt(uint64_t offset, void* buffer, uint32_t length, uint32_t* done = nullptr);
    bool WriteAt(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done = nullptr);

protected:
    // The device's own read, as Read describes it; *done is always given.
    virtual bool ReadSectors(void* buffer, uint32_t length, uint32_t* done) = 0;
    bool Fail(uint32_t error);
    bool Succeed() { m_error = kErrNone; return true; }
    uint32_t m_error = kErrNone;
    uint32_t m_sectorBytes = 0;  // 0: not asked yet; ~0u: the device did not say
};

// The bytes that every device of the process has given to its readers so
// far. The bench divides what a scan added by the size it scanned: a finder
// that reads the disk again and again shows there long before it shows in
// seconds.
uint64_t DeviceBytesRead();

// True when the program runs under the emulator rather than on Windows.
bool RunningUnderEmulator();

} // namespace plm
