// A header of the NTFS read side as the decoding check's self-test sees it:
// the byte buffers its members name are buffers wherever they are reached.
// Never compiled.
#pragma once
#include <cstdint>

struct Inode {
    uint8_t* attrList;
    uint32_t state;
    Inode** extents;
};
