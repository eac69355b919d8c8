// The entries of one node of a folder index ($I30): the node an $INDEX_ROOT
// value holds, or one "INDX" block. Pure decoding over bytes already read
// (a block already fixed up); every field is read through plm::ByteView and
// no entry is taken that does not lie whole inside the node's used part.
#pragma once
#include <cstdint>

#include "ntfs/format/NtfsRecords.h"
#include "platform/ByteView.h"

// Where the index header lies: in an $INDEX_ROOT value behind its 16 bytes
// of root fields, in a block behind the block header.
constexpr uint32_t kNtfsIndexRootHeader = 0x10;
constexpr uint32_t kNtfsIndexBlockHeader = 0x18;

// Entry flags: the entry points to a lower block; the entry ends the node
// (it holds no key).
constexpr uint16_t kNtfsIndexEntryNode = 0x01;
constexpr uint16_t kNtfsIndexEntryEnd = 0x02;

// The entries of a node lie from `first` to `end`: the index header at
// `headerAt` gives both, counted from the header (entries offset, used
// length); `end` is cut to the node's bytes. False when the header does not
// fit or the first entry does not lie inside the used part.
bool NtfsIndexNodeBounds(plm::ByteView node, uint32_t headerAt, uint64_t& first, uint64_t& end);

// A block's allocated size (at 0x20, counted from the header) must describe
// exactly the block that was read.
bool NtfsIndexBlockSizeMatches(plm::ByteView block, uint32_t blockSize);

// One entry of a folder index: the file's reference and its name key.
struct NtfsIndexEntry {
    uint64_t offset = 0;     // in the node
    uint64_t reference = 0;  // the record number in the low 48 bits, the sequence above
    uint16_t flags = 0;
    NtfsFileName key;
};

enum class NtfsIndexWalkEnd {
    Last,     // the entry that ends the node
    Limit,    // the offset reached the end of the used part
    Damaged,  // an entry shorter than its fields, with an empty name, or reaching past the end
    Stopped,  // the visitor asked to stop
};

// Walks the entries of a folder index node from `first` while the offset is
// below `end` (cut to the node). `visit(const NtfsIndexEntry&)` returns false
// to stop. Every entry advances by its own length, which covers at least its
// fixed fields and its name, so the walk always ends inside the node.
template <class Visit>
NtfsIndexWalkEnd WalkNtfsIndexEntries(plm::ByteView node, uint64_t first, uint64_t end, Visit visit) {
    if (end > node.size()) end = node.size();
    const plm::ByteView used = node.Sub(0, end);
    for (uint64_t at = first; at < end;) {
        uint16_t length = 0, flags = 0;
        if (!used.U16(at + 0x08, length) || !used.U16(at + 0x0C, flags) || length < 0x10 || !used.Has(at, length))
            return NtfsIndexWalkEnd::Damaged;
        if (flags & kNtfsIndexEntryEnd) return NtfsIndexWalkEnd::Last;
        // The key is a $FILE_NAME value: 0x42 bytes of fields, then the name.
        const plm::ByteView entry = used.Sub(at, length);
        const uint8_t nameLength = entry.u8(0x10 + 0x40);
        if (nameLength == 0 || !entry.Has(0x10, 0x42 + uint64_t(nameLength) * 2)) return NtfsIndexWalkEnd::Damaged;
        NtfsIndexEntry e;
        e.offset = at;
        e.reference = entry.u64(0);
        e.flags = flags;
        if (!ParseNtfsFileName(entry.From(0x10), e.key)) return NtfsIndexWalkEnd::Damaged;
        if (!visit(static_cast<const NtfsIndexEntry&>(e))) return NtfsIndexWalkEnd::Stopped;
        at += length;
    }
    return NtfsIndexWalkEnd::Limit;
}
