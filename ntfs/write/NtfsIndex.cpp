/*
 * Looks up a key in an inode's index tree. ntfs_index_lookup finds the $INDEX_ROOT attribute and
 * walks its node with WalkNtfsIndexNode. When that walk says to descend, it reads index blocks
 * from $INDEX_ALLOCATION by VCN, checks each one with CheckNtfsIndexBlock and walks it in turn.
 * The context from ntfs_index_ctx_get holds the result between calls: the entry and key the lookup
 * stopped at, plus the search context or block buffer that entry lives in. Every lookup, and
 * ntfs_index_ctx_put, first releases what the previous lookup held, writing back any block that
 * ntfs_index_entry_mark_dirty flagged.
 */
#include "ntfs/write/NtfsIndex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "common/EngineLog.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsCollate.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttributeWrite.h"

// Walks one node's entries in order and stops at the first whose key is not less than `key`; the
// end entry counts as greater than any key. The result is Found when the keys are equal, Leaf when
// the entry is where the key would be inserted, or Child with the VCN to descend to. A malformed
// header or entry returns the step as constructed.
NtfsIndexStep WalkNtfsIndexNode(plm::ByteView node, uint32_t headerAt, const void* key, int keyLength,
                                const ntfs_volume* volume, uint32_t rule) {
    NtfsIndexStep step;
    uint32_t first = 0, inUse = 0;
    uint8_t nodeFlags = 0;
    const NtfsIndexHeaderView header{node.From(headerAt)};
    if (!header.FirstEntry(first) || !header.BytesInUse(inUse) || !header.NodeFlags(nodeFlags)) return step;
    // The entries end where the header's bytes in use end, and never past the node.
    const uint64_t end = uint64_t(headerAt) + inUse;
    if (end > node.size()) return step;
    uint64_t at = uint64_t(headerAt) + first;
    // A first-entry offset smaller than the index header would overlap the header.
    if (first < kNtfsIndexHeaderBytes) return step;
    // Every entry is at least a header long, so the walk ends within the node.
    for (;;) {
        if (at > end || end - at < kNtfsIndexEntryHeader) return step;
        const NtfsIndexEntryView entry{node.From(at)};
        const uint16_t length = entry.Length(), keyBytes = entry.KeyLength(), flags = entry.Flags();
        if (length < kNtfsIndexEntryHeader || length > end - at) return step;
        const bool hasChild = flags & kNtfsIndexEntryNode, last = flags & kNtfsIndexEntryEnd;
        if (hasChild && !(nodeFlags & kNtfsIndexNodeHasChildren)) {
            step.stop = NtfsIndexStop::ChildInLeaf;
            return step;
        }
        // A child entry needs room for its 8-byte VCN.
        if (hasChild && length < kNtfsIndexEntryHeader + 8) return step;
        // The child's VCN takes the entry's last 8 bytes; the key lies before them.
        const uint32_t room = length - kNtfsIndexEntryHeader - (hasChild ? 8u : 0u);
        // The end entry carries no key, so its key length is not checked.
        if (!last && keyBytes > room) return step;

        int order = -1;  // the end entry stands after every key
        if (!last) {
            const uint8_t* entryKey = node.data() + at + kNtfsIndexEntryHeader;
            // Identical bytes count as equal without collating. Otherwise ntfs_collate orders
            // `key` against the entry's key by the root's rule.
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
        // order <= 0 means `key` sorts at or before this entry.
        if (order <= 0) {
            step.entry = static_cast<uint32_t>(at);
            if (order == 0) step.stop = NtfsIndexStop::Found;
            else if (!hasChild) step.stop = NtfsIndexStop::Leaf;
            else {
                step.stop = NtfsIndexStop::Child;
                step.childVcn = NtfsIndexEntryChildVcn(NtfsIndexEntryView{node.Sub(at, length)});
            }
            return step;
        }
        at += length;
    }
}

// Checks in this order and reports the first fault found: size and magic; the block's own VCN
// against the one asked for; bytes allocated, plus the header offset, exactly filling the block;
// bytes in use not running past it.
NtfsIndexBlockFault CheckNtfsIndexBlock(plm::ByteView block, uint32_t blockSize, int64_t vcn) {
    if (block.size() < blockSize || !block.Has(0, kNtfsBlockHeaderAt + kNtfsIndexHeaderBytes) ||
        !IsNtfsIndexBlock(block))
        return NtfsIndexBlockFault::Magic;
    if (NtfsIndexBlockVcn(block) != vcn) return NtfsIndexBlockFault::Vcn;
    const NtfsIndexHeaderView header{block.From(kNtfsBlockHeaderAt)};
    if (uint64_t(header.BytesAllocated()) + kNtfsBlockHeaderAt != blockSize) return NtfsIndexBlockFault::Allocated;
    if (uint64_t(header.BytesInUse()) + kNtfsBlockHeaderAt > blockSize) return NtfsIndexBlockFault::InUse;
    return NtfsIndexBlockFault::None;
}

// ---- the lookup over a mounted volume ---------------------------------------

ntfs_index_context* ntfs_index_ctx_get(ntfs_inode* inode, ntfschar* name, uint32_t nameLength) {
    if (!inode) {
        g_ntfs_errno = kNtfsErrInvalid;
        return nullptr;
    }
    // Lookups run on the base inode.
    if (inode->extentCount < 0) inode = inode->base;
    // calloc leaves every lookup field empty, so the first release has nothing to free.
    auto* ctx = static_cast<ntfs_index_context*>(std::calloc(1, sizeof(ntfs_index_context)));
    if (!ctx) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return nullptr;
    }
    ctx->inode = inode;
    // The name pointer is stored, not copied, so it must outlive the context.
    ctx->name = name;
    ctx->nameLength = nameLength;
    return ctx;
}

namespace {

// Lets go of what a lookup left in the context (not the context).
void ReleaseLookup(ntfs_index_context* ctx) {
    if (ctx->actx) ntfs_attr_put_search_ctx(ctx->actx);
    // A block flagged as changed is written back before its buffer is freed. A failed write is
    // only logged.
    if (ctx->blockChanged && ctx->block && ctx->allocation) {
        NtfsErrnoKeeper keep;
        if (ntfs_attr_mst_pwrite(ctx->allocation, ctx->blockVcn * ctx->vcnSize, 1, ctx->blockSize, ctx->block,
                                 ctx->partitionOffset) != 1)
            EngineLog("Failed to write out index block.\n");
    }
    std::free(ctx->block);
    if (ctx->allocation) ntfs_attr_close(ctx->allocation);
    // The reset lets a later release, such as ntfs_index_ctx_put after a lookup, run without
    // freeing anything twice.
    ctx->actx = nullptr;
    ctx->block = nullptr;
    ctx->allocation = nullptr;
    ctx->root = nullptr;
    ctx->entry = ctx->key = nullptr;
    ctx->keyLength = 0;
    ctx->inRoot = 0;
    ctx->blockChanged = 0;
}

// The resident $INDEX_ROOT value the search context stands on; empty when it
// is not resident or does not lie inside its attribute and the record.
plm::ByteView RootValue(const ntfs_attr_search_ctx* actx, uint32_t recordSize) {
    if (!actx->record || actx->attribute < actx->record) return {};
    const NtfsAttribute attr = ntfshelp::ContextAttribute(actx, recordSize);
    if (attr.bytes.size() < ntfsfield::attr::kResidentHeader || attr.nonResident) return {};
    return attr.Value();
}

void SetEntry(ntfs_index_context* ctx, uint8_t* entry) {
    ctx->entry = entry;
    ctx->key = entry + kNtfsIndexEntryHeader;
    ctx->keyLength = NtfsIndexEntryView{plm::ByteView(entry, kNtfsIndexEntryHeader)}.KeyLength();
}

using namespace ntfshelp;

} // namespace

void ntfs_index_ctx_put(ntfs_index_context* ctx) {
    if (!ctx) return;
    ReleaseLookup(ctx);
    std::free(ctx);
}

// Returns 0 with the context on the matching entry. Returns -1 with not-found when the context is
// on the entry the key would go before. Other errors leave nothing held.
int ntfs_index_lookup(const void* key, int keyLength, ntfs_index_context* ctx, uint64_t partitionOffset) {
    if (!key || keyLength <= 0 || !ctx || !ctx->inode || !ctx->inode->volume) return Fail(kNtfsErrInvalid);
    // The previous lookup's changed block is written with its own partitionOffset, before the new
    // offset replaces it.
    ReleaseLookup(ctx);
    ctx->partitionOffset = partitionOffset;
    ntfs_inode* ni = ctx->inode;
    const ntfs_volume* vol = ni->volume;

    ntfs_attr_search_ctx* actx = ntfs_attr_get_search_ctx(ni, nullptr);
    if (!actx) return Fail(kNtfsErrNoMemory);
    if (ntfs_attr_lookup(kNtfsIndexRoot, ctx->name, ctx->nameLength, false, 0, nullptr, 0, actx, partitionOffset)) {
        // An index without $INDEX_ROOT is corrupt, so not-found is reported as an I/O error.
        const int32_t e = g_ntfs_errno == kNtfsErrNotFound ? kNtfsErrIo : g_ntfs_errno;
        ntfs_attr_put_search_ctx(actx);
        return Fail(e);
    }
    plm::ByteView root = RootValue(actx, vol->mftRecordSize);
    if (root.size() < kNtfsRootHeaderAt + kNtfsIndexHeaderBytes) {
        ntfs_attr_put_search_ctx(actx);
        return Fail(kNtfsErrIo);
    }
    const NtfsIndexRootView rootFields{root};
    const uint32_t rule = rootFields.CollationRule();
    ctx->blockSize = rootFields.BlockSize();
    // Block VCNs count clusters when a block fills at least one cluster, and sectors otherwise.
    // Example: 4096-byte blocks on 8192-byte clusters with 512-byte sectors, so VCN 8 is the
    // second block, at byte 4096.
    ctx->vcnSize = ctx->blockSize >= vol->clusterSize ? vol->clusterSize : vol->sectorSize;
    if (!ntfs_is_collation_rule_supported(rule)) {
        ntfs_attr_put_search_ctx(actx);
        return Fail(kNtfsErrNotSupported);
    }

    NtfsIndexStep step = WalkNtfsIndexNode(root, kNtfsRootHeaderAt, key, keyLength, vol, rule);
    // The search context stays open because root and entry point into its record.
    if (step.stop == NtfsIndexStop::Found || step.stop == NtfsIndexStop::Leaf) {
        ctx->inRoot = 1;
        ctx->actx = actx;
        ctx->root = const_cast<uint8_t*>(root.data());
        SetEntry(ctx, ctx->root + step.entry);
        return step.stop == NtfsIndexStop::Found ? 0 : Fail(kNtfsErrNotFound);
    }
    ntfs_attr_put_search_ctx(actx);
    if (step.stop == NtfsIndexStop::Uncollatable) return Fail(kNtfsErrRange);
    if (step.stop != NtfsIndexStop::Child) return Fail(kNtfsErrIo);

    // Blocks are multi-sector records: whole sectors, one update-sequence unit each.
    const uint32_t bs = ctx->blockSize;
    // The block size must be a power of two of at least 512, and vcnSize must be nonzero for the
    // offset vcn * vcnSize.
    if (bs < 512 || (bs & (bs - 1)) || ctx->vcnSize == 0) return Fail(kNtfsErrIo);
    ntfs_attr* ia = ntfs_attr_open(ni, kNtfsIndexAllocation, ctx->name, ctx->nameLength, partitionOffset);
    if (!ia) return Fail(kNtfsErrIo);
    auto* block = static_cast<uint8_t*>(std::calloc(1, bs));
    if (!block) {
        ntfs_attr_close(ia);
        return Fail(kNtfsErrNoMemory);
    }
    // Until a lookup ends in a block, the buffer and attribute are freed here. Once it does, the
    // context owns them.
    auto fail = [&](int32_t error) {
        std::free(block);
        ntfs_attr_close(ia);
        return Fail(error);
    };

    // A corrupt tree may point back up or down for ever: the descent ends at
    // a block it has read already, or past any depth a real tree reaches.
    std::vector<int64_t> seen;
    int64_t vcn = step.childVcn;
    for (;;) {
        // vcn * vcnSize must not overflow. A VCN seen before, or a path already kNtfsIndexMaxDepth
        // blocks long, ends the descent.
        if (vcn < 0 || vcn > std::numeric_limits<int64_t>::max() / ctx->vcnSize ||
            std::find(seen.begin(), seen.end(), vcn) != seen.end() || seen.size() >= size_t(kNtfsIndexMaxDepth)) {
            EngineLog("Index of inode 0x%llx loops or is too deep.\n", (unsigned long long)ni->mftNumber);
            return fail(kNtfsErrIo);
        }
        seen.push_back(vcn);
        // Reads one multi-sector block; the same buffer is reused at every level.
        if (ntfs_attr_mst_pread(ia, vcn * ctx->vcnSize, 1, bs, block, partitionOffset) != 1) return fail(kNtfsErrIo);
        plm::ByteView view(block, bs);
        switch (CheckNtfsIndexBlock(view, bs, vcn)) {
        case NtfsIndexBlockFault::None: break;
        case NtfsIndexBlockFault::Magic:
            EngineLog("Index record with vcn is corrupt.Please click MENU 'Partition - Check file system' to fix the "
                      "problem and try again.\n");
            return fail(kNtfsErrIo);
        case NtfsIndexBlockFault::Vcn: return fail(kNtfsErrIo);
        case NtfsIndexBlockFault::Allocated:
            EngineLog("error malloc %d.\n", int(bs));
            return fail(kNtfsErrIo);
        case NtfsIndexBlockFault::InUse:
            EngineLog("Size of index buffer (VCN 0x%llx) of inode 0x%llx exceeds maximum size.\n",
                      (unsigned long long)vcn, (unsigned long long)ni->mftNumber);
            return fail(kNtfsErrIo);
        }
        step = WalkNtfsIndexNode(view, kNtfsBlockHeaderAt, key, keyLength, vol, rule);
        switch (step.stop) {
        case NtfsIndexStop::Found:
        case NtfsIndexStop::Leaf:
            if (step.stop == NtfsIndexStop::Leaf) EngineLog("Entry not found.\n");
            // ReleaseLookup later frees these and writes the block back if it was marked changed.
            ctx->block = block;
            ctx->allocation = ia;
            ctx->blockVcn = vcn;
            SetEntry(ctx, block + step.entry);
            return step.stop == NtfsIndexStop::Found ? 0 : Fail(kNtfsErrNotFound);
        // The next iteration checks the new VCN before reading it.
        case NtfsIndexStop::Child: vcn = step.childVcn; break;
        case NtfsIndexStop::ChildInLeaf:
            EngineLog("Index entry with child node found in a leaf node in inode.\n");
            return fail(kNtfsErrIo);
        case NtfsIndexStop::Uncollatable:
            EngineLog("Collation error. Probably filename .contain invalid characters.\n");
            return fail(kNtfsErrRange);
        case NtfsIndexStop::Corrupt:
            EngineLog("Index entry out of bounds in inode 0x%llx.\n", (unsigned long long)ni->mftNumber);
            return fail(kNtfsErrIo);
        }
    }
}

// A changed root entry reaches disk by marking the inode that holds its record dirty. A changed
// block entry is written by ReleaseLookup at the next lookup or at ntfs_index_ctx_put.
void ntfs_index_entry_mark_dirty(ntfs_index_context* ctx) {
    if (!ctx || !ctx->entry) return;
    // The root may lie in an extent record: that record is the one to write.
    if (ctx->inRoot) ntfs_inode_mark_dirty(ctx->actx ? ctx->actx->inode : ctx->inode);
    else ctx->blockChanged = 1;
}
