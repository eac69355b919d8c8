// A cursor over the entries of one directory of an open volume: the FAT16
// root area read whole, or a directory's cluster chain read cluster by
// cluster from the volume's FAT image. A caller that changes an entry marks
// the cursor dirty, and the changed buffer is written back before the cursor
// moves on or closes.
//
// A chain that leaves the volume, or runs into a cluster it already passed,
// ends the cursor with a logged text instead of looping for ever.
#pragma once
#include <cstdint>

struct FatVolume;
class ClusterSet;

struct FatDirCursor {
    FatVolume* pVolume;
    uint8_t bFixedRoot;    // the FAT16 root area
    uint8_t bDirty;
    uint8_t bAtEnd;
    uint8_t bFailed;       // a read or write-back failed: the cursor answers nothing more
    uint8_t* pBuffer;      // one cluster, or the whole root area
    int nEntryIndex;       // -1 before the first entry
    int64_t qwThisCluster;
    int64_t qwNextCluster;
    int nBufferBytes;      // entries live in the first nBufferBytes bytes
    int nReadSectors;      // sectors held in pBuffer (the root area's whole sectors)
    char* pszPath;         // "\" for the root, "\DIR\SUB\" below it; a copy of any length
    ClusterSet* pChain;    // the clusters of the directory read so far
};

// A cursor on the directory whose chain starts at `firstCluster` (0 on
// FAT16: the root area), named `path`; null (logged) when it cannot be read.
FatDirCursor* fat_dir_open(FatVolume* volume, uint64_t firstCluster, const char* path, uint32_t bytesPerSector);
// The next entry's 32 bytes inside the cursor's buffer, or null at the end or on a failure.
uint8_t* fat_dir_next(FatDirCursor* cursor);
void fat_dir_mark_dirty(FatDirCursor* cursor);
int fat_dir_flush(FatDirCursor* cursor);
// 0 when a pending change could not be written (the cursor stays open);
// else frees the cursor and answers 1.
int fat_dir_close(FatDirCursor* cursor);
// Frees the cursor whatever it holds (a failed walk ends with this).
void fat_dir_discard(FatDirCursor* cursor);
// A cursor on the directory of `entry`, named by the cursor's path, the
// entry's 8.3 name and "\".
FatDirCursor* fat_dir_open_sub(const FatDirCursor* cursor, const uint8_t* entry, uint32_t bytesPerSector);
