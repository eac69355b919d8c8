// One drive of the volume picker's table (CRecoveryEngine::m_aVolumes).
#pragma once
#include <cstdint>

struct VolumeEntry {
    char szDrive[260];       // letter, colon, terminator; two spaces when cleared
    int32_t nDriveType;      // 3 fixed, 2 removable
    char szFileSystem[260];  // as the system reports it ("NTFS", "FAT32", "FAT" ...)
    char szLabel[260];       // label, or "Local Disk" / "Removable Medium"
    uint64_t qwTotalBytes;
    uint64_t qwFreeBytes;
};
