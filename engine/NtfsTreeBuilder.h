// Phase 2 of the NTFS scans: the MFT child-list table becomes the result
// tree under the engine's NTFS holder. A volume node; "Lost Files" as its
// first child; the root folder's entries; every folder expanded from the
// table slot of its own record number; deleted files whose folder is gone
// grouped under "Lost Files" into "$Dir" folders; folders that lead to a
// deleted file marked. The table is emptied on the way.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "engine/MftEntry.h"
#include "engine/NtfsTreeNode.h"
#include "engine/ThreadParams.h"

struct NtfsTreeOptions {
    // Null: the volume node is named after the drive of the device path and
    // its label; otherwise after this text.
    const char* displayText = nullptr;
    // Mark the folders above every file, not only above deleted ones.
    bool markEveryFile = false;
};

// The quick scan's tree builder thread (parameter: the engine's NtfsScanParams).
unsigned BuildNtfsTreeThread(void* params);
// The builder with the differences of the scan that runs it. Returns 0.
unsigned RunNtfsTreeBuilder(NtfsScanParams* params, const NtfsTreeOptions& options);

// Volume node, "Lost Files" and the root folder's entries (slot 5) under
// `holder`, whose old tree is freed first. 2 built, 0 when the table has no
// slot 5 (the volume node then stands alone).
int BuildNtfsTree(MftEntry** table, NtfsTreeNode* holder, const char* devicePath);
int BuildNtfsTreeLost(MftEntry** table, NtfsTreeNode* holder, const char* displayText);

// The entries of the folder's own slot as its children (named ones only);
// the slot is emptied. 1 done, 0 when there is no table.
int AttachNtfsChildren(NtfsTreeNode* folder, MftEntry** table, uint8_t check, std::atomic<uint64_t>* progress);

// Name of the n-th synthetic folder (n from 1): "$Dir" and seven digits up
// to 9,999,999, "$LostDir" for every later one.
std::string LostFolderName(uint64_t counter);

// Deleted files of every slot whose folder has no node, grouped under
// `lostFiles` into one "$Dir" folder per missing parent; every slot is
// emptied. 1 done, 0 when there is no table.
int GroupLostNtfsFiles(NtfsTreeNode* lostFiles, MftEntry** table, uint8_t check, std::atomic<uint64_t>* progress);
