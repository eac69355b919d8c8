// A node of the deep-scan result tree: holder, the root "Recovered Files",
// a type folder or a carved file.
#pragma once
#include <cstdint>

#include "engine/NodeAttributes.h"

struct DeepScanNode {
    int32_t nAttribute;      // kAttrFolder (holder, root, type folder) or kAttrFile
    uint64_t qwStartOffset;  // files: byte offset on the scanned device
    uint32_t dwLength;       // files: length in bytes
    int32_t nNumber;         // files: number within the type, from 0
    uint32_t dwFileCount;    // type folders: files in the folder
    char szName[256];        // OEM code page, terminated
    char szExt[6];           // files: extension, at most 5 characters and a zero
    uint32_t dwType;         // type code of folders and files; 0 for holder and root
    uint8_t bChecked;
    // files: 1 when the scan was cancelled before it knew where the file
    // ends (its length is what was proven by then): never written whole.
    uint8_t bCutShort;
    DeepScanNode* pPrev;
    DeepScanNode* pNext;
    DeepScanNode* pChild;
    DeepScanNode* pParent;
};
