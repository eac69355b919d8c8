/*
 * Checks made on a folder index node before its entries are walked: where the entries lie, counted
 * from the index header, and whether a block's allocated size matches the block read.
 */
#include "ntfs/format/NtfsIndexEntries.h"

bool NtfsIndexNodeBounds(plm::ByteView node, uint32_t headerAt, uint64_t& first, uint64_t& end) {
    uint32_t entries = 0, used = 0;
    if (!node.U32(headerAt, entries) || !node.U32(headerAt + 4, used)) return false;
    first = uint64_t(headerAt) + entries;
    end = uint64_t(headerAt) + used;
    // A used length past the node is cut to the node, not refused; only an empty or inverted range
    // fails.
    if (end > node.size()) end = node.size();
    return first < end;
}

bool NtfsIndexBlockSizeMatches(plm::ByteView block, uint32_t blockSize) {
    uint32_t allocated = 0;
    return block.size() == blockSize && block.U32(kNtfsIndexBlockHeader + 8, allocated) &&
           uint64_t(allocated) + kNtfsIndexBlockHeader == blockSize;
}
