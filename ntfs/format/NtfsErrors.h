// The NTFS engine's error numbers. A function reports failure by its result
// (-1, null, 0 or false) and leaves one of these in g_ntfs_errno
// (common/Globals.h); 0 means no error.
#pragma once
#include <cstdint>

#include "common/Globals.h"

constexpr int32_t kNtfsErrInvalid = -2;       // invalid argument; not NTFS; a size or layout that does not fit
constexpr int32_t kNtfsErrAccess = -3;        // encrypted data; an attribute that may not be resident
constexpr int32_t kNtfsErrNoMemory = -4;
constexpr int32_t kNtfsErrBusy = -5;          // a changed inode could not be written back
constexpr int32_t kNtfsErrNotSupported = -10;
constexpr int32_t kNtfsErrNoSpace = -15;
constexpr int32_t kNtfsErrIo = -24;           // input/output error, a corrupt structure, a transfer out of range
constexpr int32_t kNtfsErrTooLong = -25;      // a name of 256 units or more; data that would overflow
constexpr int32_t kNtfsErrExists = -27;
constexpr int32_t kNtfsErrNotFound = -34;
constexpr int32_t kNtfsErrRange = 34;         // overlapping runlists; a key that cannot be collated

// A failure path that frees memory keeps the first cause: the error number
// is saved when the keeper is made and put back when it goes.
class NtfsErrnoKeeper {
public:
    NtfsErrnoKeeper() : m_saved(g_ntfs_errno) {}
    ~NtfsErrnoKeeper() { g_ntfs_errno = m_saved; }
    NtfsErrnoKeeper(const NtfsErrnoKeeper&) = delete;
    NtfsErrnoKeeper& operator=(const NtfsErrnoKeeper&) = delete;

private:
    int32_t m_saved;
};
