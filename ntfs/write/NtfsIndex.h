// Index lookup: a key looked up in an NTFS index (a folder's file names or a
// view index), from the $INDEX_ROOT of the indexed file down through the
// "INDX" blocks of its $INDEX_ALLOCATION. The index context holds the search
// and, after a lookup, the entry found or the one where the search stopped.
#pragma once
#include <cstdint>

#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsIndexEntries.h"
#include "ntfs/format/NtfsNames.h"
#include "platform/ByteView.h"

struct ntfs_volume;
struct ntfs_inode;
struct ntfs_attr;
struct ntfs_attr_search_ctx;

struct ntfs_index_context {
    ntfs_inode* inode;                 // set by whoever makes the context
    ntfschar* name;                    // e.g. "$I30"
    uint32_t nameLength;               // units
    uint8_t* entry;                    // the entry found, or the one where the search stopped
    uint8_t* key;
    uint16_t keyLength;
    int inRoot;
    uint8_t* root;                     // the $INDEX_ROOT value (in the root)
    ntfs_attr_search_ctx* actx;        // holds the root's MFT record (in the root; owned)
    uint8_t* block;                    // the index block (in a block; owned)
    ntfs_attr* allocation;             // $INDEX_ALLOCATION (in a block; owned)
    int64_t blockVcn;
    int blockChanged;
    uint32_t blockSize;
    uint32_t vcnSize;                  // bytes per block VCN
    uint64_t partitionOffset;          // of the lookup: a changed block is written back there
};

// ---- one index node, read from bytes already in memory ----------------------

// The fixed fields of an index entry (ntfs/format/NtfsFields.h names them).
constexpr uint32_t kNtfsIndexEntryHeader = ntfsfield::index::kEntryHeader;
// (the entry flags kNtfsIndexEntryNode and kNtfsIndexEntryEnd: NtfsIndexEntries.h)
// The index header's size; entry offsets count from its start.
constexpr uint32_t kNtfsIndexHeaderBytes = ntfsfield::index::kHeaderBytes;
constexpr uint8_t kNtfsIndexNodeHasChildren = 0x01;
// Where the index header lies in an $INDEX_ROOT value and in an INDX block.
constexpr uint32_t kNtfsRootHeaderAt = kNtfsIndexRootHeader;
constexpr uint32_t kNtfsBlockHeaderAt = kNtfsIndexBlockHeader;

enum class NtfsIndexStop {
    Found,      // an entry holds the key
    Leaf,       // the key would stand before the stop entry, and nothing lies below it
    Child,      // the key lies below the stop entry's child node
    Corrupt,    // an entry or the header does not fit the node
    ChildInLeaf,  // an entry with a child in a node whose header says it has none
    Uncollatable,
};
struct NtfsIndexStep {
    NtfsIndexStop stop = NtfsIndexStop::Corrupt;
    uint32_t entry = 0;    // the entry's offset in the node's bytes (Found, Leaf, Child)
    int64_t childVcn = 0;  // Child
};

// Walks the entries of the node whose index header lies at `headerAt` of
// `node`, in order, comparing `key` by the collation `rule`. Every entry must
// lie inside the node's bytes in use (and the node), be at least a header
// long, hold its key and, with a child, the child's VCN after the key; a node
// whose header says it has no children may have no entry with a child.
NtfsIndexStep WalkNtfsIndexNode(plm::ByteView node, uint32_t headerAt, const void* key, int keyLength,
                                const ntfs_volume* volume, uint32_t rule);

enum class NtfsIndexBlockFault {
    None,
    Magic,      // not "INDX"
    Vcn,        // not the block that was asked for
    Allocated,  // its bytes allocated do not make the block size
    InUse,      // its entries would reach past the block
};
// Checks an index block read (and fixed up) for VCN `vcn`.
NtfsIndexBlockFault CheckNtfsIndexBlock(plm::ByteView block, uint32_t blockSize, int64_t vcn);

// A lookup never descends further than this; NTFS trees are far shallower.
constexpr int kNtfsIndexMaxDepth = 32;

// ---- the lookup over a mounted volume ---------------------------------------

// A new context on `inode`'s index `name` (an extent inode is replaced by its
// base), or null: -2 without an inode, -4 without memory.
ntfs_index_context* ntfs_index_ctx_get(ntfs_inode* inode, ntfschar* name, uint32_t nameLength);
// Releases what a lookup left in the context, then the context; an index
// block marked changed is written back first (a failure is logged).
void ntfs_index_ctx_put(ntfs_index_context* ctx);

// Looks `key` up: 0 when found; -1 with -34 when not (the context then holds
// the entry where the search stopped); -1 with -2 for no key, -4 without
// memory, -10 for a collation rule that is not supported, +34 for a key that
// cannot be collated, -24 for a corrupt index (also a descent deeper than
// kNtfsIndexMaxDepth or one that meets a block it has read already).
int ntfs_index_lookup(const void* key, int keyLength, ntfs_index_context* ctx, uint64_t partitionOffset);

// Marks the entry found as changed: the inode when it lies in the root, the
// block otherwise (written back when the context is released).
void ntfs_index_entry_mark_dirty(ntfs_index_context* ctx);
