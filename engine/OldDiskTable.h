// Records of the older volume list that the engine object still carries
// (m_aOldDiskTables); no path of the program fills or reads them.
#pragma once
#include <cstdint>

struct OldVolumeSlot {
    int32_t nDisk;
    char szDefaultName[256];
    char szLabelName[256];
    char szFileSystem[12];
    int32_t nType;
    uint64_t qwAreaStart;
    uint64_t qwFsStart;
    uint64_t qwBytes;
    uint8_t bHasLetter;
};

struct OldDiskTable {
    OldVolumeSlot aSlots[26];
    int32_t nVolumeCount;
    uint64_t qwTotalBytes;
};
