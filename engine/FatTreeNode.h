// A node of the FAT result tree (FAT32 and FAT16 alike).
#pragma once
#include <cstdint>
#include <string>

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

// The name field from `name`: at most 259 bytes, zero-filled behind.
void SetFatNodeName(FatTreeNode* node, const std::string& name);

// Whether `cluster` is the first cluster of `folder` or of one of its
// ancestors: an entry that points there would lead the walk back up the tree.
bool FatClusterOnAncestorLine(const FatTreeNode* folder, uint64_t cluster);

// Frees everything below `holder` and hangs a new volume folder named `name`
// there as its only child.
FatTreeNode* NewFatVolumeNode(FatTreeNode* holder, const std::string& name);
