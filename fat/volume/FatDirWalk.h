// The walk of a volume's whole directory tree, from the root, with one
// cursor per level kept on an explicit stack: the depth of a tree that the
// volume's bytes decide never becomes the depth of the program's own stack.
//
// A damaged tree ends the walk as an error (logged) instead of looping: a
// directory whose chain leads back to one of the directories above it, a
// directory reached a second time, a directory cluster read a second time
// (chains of two directories that run together), or a tree deeper than
// kFatWalkMaxDepth levels.
#pragma once
#include <cstdint>

struct FatVolume;
struct FatDirCursor;

// Each open level holds one cluster; no tree a system makes comes near this.
constexpr int kFatWalkMaxDepth = 1024;

// Called for every entry before the end entry, in directory order; a
// directory's own entries follow it at once. `dir` is the cursor the entry
// lies in (its path names the directory; mark it dirty after a change).
// Answer 1 to go on, 0 to end the walk as a failure.
using FatDirVisit = int (*)(void* user, FatDirCursor* dir, uint8_t* entry);

// Walks from the root (the FAT16 root area, or the FAT32 root cluster's
// chain), entering every live directory with a chain except "." and "..".
// 1 when the whole tree was walked and every change written back, else 0.
int fat_dir_walk(FatVolume* volume, uint32_t bytesPerSector, FatDirVisit visit, void* user);
