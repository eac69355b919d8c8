// The summary of one MFT record during an NTFS scan, filed in the MFT
// child-list table (engine/MftTable.h) in the slot of its parent's record.
#pragma once
#include <cstdint>

#include "engine/NodeAttributes.h"

struct MftEntry {
    char szName[260];        // from $FILE_NAME, OEM code page
    char szExt[5];
    uint64_t qwRecord;
    uint64_t qwParentRecord;
    uint64_t qwDataSize;     // size of the unnamed $DATA
    int32_t nAttribute;      // kAttrFile, kAttrFolder or 0
    uint8_t bDeleted;        // the record is not in use
    uint8_t bIndexLost;
    int32_t anTimes[kTimeValues];
    MftEntry* pNextInSlot;
    MftEntry* pPrevInSlot;
};
