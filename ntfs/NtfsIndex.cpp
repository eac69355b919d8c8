/*
 * Searches one NTFS index node for a key and checks index blocks. WalkNtfsIndexNode reads the
 * index header at headerAt, then steps entry by entry, collating the key against each. It stops at
 * the first entry the key does not sort after, reporting Found, Leaf, or Child with the VCN to
 * descend into. A malformed header or entry returns the step as first constructed.
 * CheckNtfsIndexBlock tests a block's magic, VCN and sizes in that order and reports the first
 * fault.
 */
#include "ntfs/NtfsIndex.h"

#include <cstring>

#include "ntfs/NtfsCollate.h"
#include "ntfs/NtfsRecords.h"

NtfsIndexStep WalkNtfsIndexNode(plm::ByteView node, uint32_t headerAt, const void* key, int keyLength,
                                const ntfs_volume* volume, uint32_t rule) {
    NtfsIndexStep step;
    uint32_t first = 0, inUse = 0;
    uint8_t nodeFlags = 0;
    if (!node.U32(headerAt, first) || !node.U32(headerAt + 4, inUse) || !node.U8(headerAt + 0x0C, nodeFlags))
        return step;
    // The entries end where the header's bytes in use end, and never past the node.
    const uint64_t end = uint64_t(headerAt) + inUse;
    if (end > node.size()) return step;
    uint64_t at = uint64_t(headerAt) + first;
    // An entries offset inside the header itself would make the walk read header bytes as entries.
    if (first < kNtfsIndexHeaderBytes) return step;
    // Every entry is at least a header long, so the walk ends within the node.
    for (;;) {
        if (at > end || end - at < kNtfsIndexEntryHeader) return step;
        const uint16_t length = node.u16(at + 8), keyBytes = node.u16(at + 0x0A), flags = node.u16(at + 0x0C);
        // A length below the entry header would stall the walk, and one reaching past end would
        // read outside the entries.
        if (length < kNtfsIndexEntryHeader || length > end - at) return step;
        const bool hasChild = flags & kNtfsIndexEntryNode, last = flags & kNtfsIndexEntryEnd;
        // The child's VCN takes the entry's last 8 bytes; the key lies before them.
        const uint32_t room = length - kNtfsIndexEntryHeader - (hasChild ? 8u : 0u);
        if (hasChild && length < kNtfsIndexEntryHeader + 8) return step;
        // The end entry's key is never compared, so only ordinary entries need their key to fit.
        if (!last && keyBytes > room) return step;
        if (hasChild && !(nodeFlags & kNtfsIndexNodeHasChildren)) return step;

        int order = -1;  // the end entry stands after every key
        if (!last) {
            const uint8_t* entryKey = node.data() + at + kNtfsIndexEntryHeader;
            // Byte-equal keys match without collating, so an exact match never depends on the
            // collation rule.
            if (keyBytes == keyLength && std::memcmp(entryKey, key, keyBytes) == 0) order = 0;
            else {
                const int c = ntfs_collate(volume, rule, key, keyLength, entryKey, keyBytes);
                if (c == kNtfsCollationError) {
                    step.stop = NtfsIndexStop::Uncollatable;
                    return step;
                }
                order = c;
            }
        }
        if (order <= 0) {
            step.entry = static_cast<uint32_t>(at);
            if (order == 0) step.stop = NtfsIndexStop::Found;
            else if (!hasChild) step.stop = NtfsIndexStop::Leaf;
            else {
                step.stop = NtfsIndexStop::Child;
                // The child VCN is the entry's last 8 bytes: an entry at 0x40 of length 0x18 keeps
                // it at 0x50.
                step.childVcn = static_cast<int64_t>(node.u64(at + length - 8));
            }
            return step;
        }
        at += length;
    }
}

NtfsIndexBlockFault CheckNtfsIndexBlock(plm::ByteView block, uint32_t blockSize, int64_t vcn) {
    if (block.size() < blockSize || !block.Has(0, kNtfsBlockHeaderAt + kNtfsIndexHeaderBytes) ||
        !IsNtfsIndexBlock(block))
        return NtfsIndexBlockFault::Magic;
    if (static_cast<int64_t>(block.u64(0x10)) != vcn) return NtfsIndexBlockFault::Vcn;
    // The allocated size counts from the header at kNtfsBlockHeaderAt, so header offset plus
    // allocated must equal blockSize exactly, while bytes in use need only fit within it.
    if (uint64_t(block.u32(kNtfsBlockHeaderAt + 8)) + kNtfsBlockHeaderAt != blockSize)
        return NtfsIndexBlockFault::Allocated;
    if (uint64_t(block.u32(kNtfsBlockHeaderAt + 4)) + kNtfsBlockHeaderAt > blockSize) return NtfsIndexBlockFault::InUse;
    return NtfsIndexBlockFault::None;
}
