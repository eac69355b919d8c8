// Duplicate names among the children of one FAT folder: a deleted folder or
// file often has the name of a live one (or of another deleted one), and
// nodes are found again by their path of names. Each folder node, in list
// order, renames the first later node (file or folder) whose name equals its
// own to "$Dir" and the counter; a third namesake keeps its name unless a
// later folder in turn finds it.
#pragma once
#include "engine/FatTreeNode.h"

// Walks the sibling list from `first`; *counter starts at 0 for each scan
// and goes up by one per rename.
void RenameFatDuplicates(FatTreeNode* first, int* counter);
