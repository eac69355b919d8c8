// What the builders of one FAT tree learn that outlives each of them, for a
// tree that several builders grow one after the other (the quick scans load
// one folder per builder): the directory clusters already parsed, and which
// entry of the root level reads each directory. Built once for the tree, the
// root's readers cost a folder load nothing however large the root is.
#pragma once
#include <cstdint>
#include <unordered_map>

#include "engine/FatTreeNode.h"
#include "fat/format/ClusterSet.h"

struct FatTreeRecord {
    ClusterSet parsed;
    // The volume node `rootReaders` was made for (null: not made yet).
    const FatTreeNode* rootReadersOf = nullptr;
    std::unordered_map<uint64_t, const FatTreeNode*> rootReaders;
};
