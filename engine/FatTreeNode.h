// A node of the FAT result tree (FAT32 and FAT16 alike).
#pragma once
#include <cstdint>

#include "engine/NodeAttributes.h"

struct FatTreeNode {
    char szName[260];        // long name or short name, OEM code page, terminated
    char szExt[4];           // the short entry's three extension bytes, spaces as zeros
    uint64_t qwFirstCluster; // high word << 16 | low word
    uint64_t qwSize;         // 0 for folders
    int32_t nAttribute;      // kAttrFolder or kAttrFile
    uint8_t bDirDataLost;    // the folder's first cluster no longer holds "." and ".."
    uint8_t bDeleted;        // first name byte was 0xE5
    int32_t anTimes[kTimeValues];
    uint8_t bChecked;
    FatTreeNode* pNextSibling;
    FatTreeNode* pFirstChild;
    FatTreeNode* pPrevSibling;
    FatTreeNode* pParent;
};
