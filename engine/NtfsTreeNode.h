// A node of the NTFS result tree (quick and full partition scans).
#pragma once
#include <cstdint>

#include "engine/NodeAttributes.h"

struct NtfsTreeNode {
    char szName[260];        // OEM code page, terminated
    char szExt[5];
    uint64_t qwMftRecord;    // 0 for the volume node, all ones for "Lost Files"
    uint64_t qwSize;
    int32_t nAttribute;      // kAttrFolder, kAttrFile, kAttrLostFiles or 0
    uint8_t bHasDeletedBelow;
    uint8_t bIndexLost;
    uint8_t bDeleted;
    uint64_t qwParentRecord;
    int32_t anTimes[kTimeValues];
    NtfsTreeNode* pNextSibling;
    NtfsTreeNode* pFirstChild;
    NtfsTreeNode* pPrevSibling;
    NtfsTreeNode* pParent;
    uint8_t bChecked;
};
