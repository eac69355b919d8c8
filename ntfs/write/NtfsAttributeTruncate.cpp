/*
 * Changes an attribute's data size. ntfs_attr_truncate checks the request and hands it to one of
 * three paths. A resident resize runs in rounds, each of which either finishes or makes room in
 * the MFT record and asks for another round. A non-resident shrink rewrites the mapping pairs
 * before it frees the clusters past the new end, and a non-resident expansion adds a hole or new
 * clusters, rewrites the pairs and undoes both when a later step fails. A resident value that
 * outgrows its record is made non-resident and then truncated again through the non-resident path,
 * and each path ends by writing the new size into the attribute's first record.
 */
#include "ntfs/write/NtfsAttributeTruncate.h"

#include <cstdlib>
#include <cstring>

#include "common/EngineLog.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttributeRecord.h"
#include "ntfs/write/NtfsAttrlist.h"
#include "ntfs/write/NtfsClusterAlloc.h"
#include "ntfs/write/NtfsMappingPairsUpdate.h"
#include "ntfs/write/NtfsMappingPairsWrite.h"
#include "ntfs/write/NtfsMftAlloc.h"
#include "platform/ByteView.h"

namespace {

using namespace ntfshelp;
// Every new round of a resident resize follows a change that made room; a
// damaged volume that keeps asking for room must still end.
constexpr int kMaxResidentRounds = 32;


// A size outside the $AttrDef bounds fails as the check says; a type the
// table does not list is a damaged volume.
int BoundsCheck(const ntfs_attr* na, int64_t size) {
    if (ntfs_attr_size_bounds_check(na->inode->volume, na->type, size) == 0) return 0;
    if (g_ntfs_errno == kNtfsErrNotFound) g_ntfs_errno = kNtfsErrIo;
    return -1;
}

// A search context on the attribute's inode, positioned at its first
// record; null with the error (-24 for a record not found).
ntfs_attr_search_ctx* FirstRecord(ntfs_attr* na, uint64_t off) {
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(na->inode, nullptr);
    if (!ctx) return nullptr;
    // Lowest VCN 0 with no value gives the attribute's first record, the one whose size fields
    // hold the whole attribute's sizes when it is non-resident.
    if (ntfs_attr_lookup(na->type, na->name, na->nameLength, false, 0, nullptr, 0, ctx, off) == 0) return ctx;
    if (g_ntfs_errno == kNtfsErrNotFound) g_ntfs_errno = kNtfsErrIo;
    // The keeper holds the lookup's error while the context is released, so the caller sees that
    // error and not whatever the release leaves.
    NtfsErrnoKeeper keep;
    ntfs_attr_put_search_ctx(ctx);
    return nullptr;
}

// The new data size in the attribute, its first record (the context's) and
// for the unnamed $DATA the inode; the initialized size never above it.
void SetDataSize(ntfs_attr* na, ntfs_attr_search_ctx* ctx, int64_t size) {
    // The context stands on a non-resident record the search checked: its
    // length holds the non-resident header.
    const NtfsAttributeSetter set = NtfsCheckedAttributeSetter(ctx->attribute);
    na->dataSize = size;
    set.SetDataSize(size);
    // Only a shrink lowers the initialized size. A grown data size leaves it where it was, so the
    // bytes between the two are never written here.
    if (na->initializedSize > size) {
        na->initializedSize = size;
        set.SetInitializedSize(size);
    }
    // The unnamed $DATA's size is also copied into the inode, which is flagged file-name dirty as
    // well as dirty.
    if (UnnamedData(na)) {
        na->inode->dataSize = size;
        na->inode->state |= kNtfsInodeFileNameDirty;
    }
    // The context's inode is the one whose MFT record holds the changed record, so that is the
    // inode marked dirty.
    ntfs_inode_mark_dirty(ctx->inode);
}

// The runs of the runlist from `vcn` on (the run holding it cut to start
// there), as a runlist of their own; null with -4, or -2 for none.
runlist_element* CopyTail(const runlist_element* rl, int64_t vcn) {
    int count = 0;
    while (rl[count].length) ++count;
    // The copy has room for every run plus a terminator, rounded up to whole kRunlistBlock bytes.
    const size_t bytes = sizeof(runlist_element) * static_cast<size_t>(count + 1);
    auto* tail = static_cast<runlist_element*>(std::calloc(1, (bytes + kRunlistBlock - 1) / kRunlistBlock * kRunlistBlock));
    if (!tail) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return nullptr;
    }
    int n = 0;
    for (const runlist_element* e = rl; e->length; ++e) {
        const int64_t end = e->vcn + e->length;
        // Runs that end at or before vcn stay with the head and are skipped.
        if (end <= vcn) continue;
        // The run holding vcn is cut. A run at VCN 0, LCN 100, length 10 cut at VCN 4 becomes VCN
        // 4, LCN 104, length 6, while a negative LCN such as a hole keeps its marker.
        const int64_t skip = e->vcn < vcn ? vcn - e->vcn : 0;
        tail[n++] = {e->vcn + skip, e->lcn >= 0 ? e->lcn + skip : e->lcn, e->length - skip};
    }
    // A vcn at or past the runlist's end leaves nothing to copy.
    if (!n) {
        std::free(tail);
        g_ntfs_errno = kNtfsErrInvalid;
        return nullptr;
    }
    // The terminator starts where the last copied run ends, with LCN_ENOENT and length 0.
    tail[n] = {tail[n - 1].vcn + tail[n - 1].length, LCN_ENOENT, 0};
    return tail;
}

// The record is the attribute's own (same type and name).
bool IsAttribute(const ntfs_attr* na, const NtfsAttribute& a) {
    // A null name, or one whose first character is zero, counts as unnamed whatever nameLength
    // says.
    const uint32_t nameLength = na->name && na->name[0] ? na->nameLength : 0;
    // Names are compared as raw two-byte units, with no case folding.
    return a.type == na->type && a.nameLength == nameLength &&
           (!nameLength || std::memcmp(a.bytes.data() + a.NameOffset(), na->name, 2u * nameLength) == 0);
}

// The outcome of one ResidentResizeRound, as read by the loop in ntfs_resident_attr_resize.
enum class Round { Done, Again, Failed };

// One round of a resident resize: Done, Again after room was made, or
// Failed. A value made non-resident is finished by ntfs_attr_truncate.
Round ResidentResizeRound(ntfs_attr* na, int64_t newSize, uint64_t off, bool& nowNonResident) {
    ntfs_volume* vol = na->inode->volume;
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(na->inode, nullptr);
    if (!ctx) return Round::Failed;
    // failed keeps the error across the release. Once release() has set ctx to null, it releases
    // nothing.
    const auto failed = [&]() {
        NtfsErrnoKeeper keep;
        if (ctx) ntfs_attr_put_search_ctx(ctx);
        return Round::Failed;
    };
    const auto release = [&]() {
        ntfs_attr_put_search_ctx(ctx);
        ctx = nullptr;
    };
    // Each round looks the record up anew, because an earlier round may have moved records within
    // the MFT record or into another one.
    if (ntfs_attr_lookup(na->type, na->name, na->nameLength, false, 0, nullptr, 0, ctx, off)) return failed();
    if (BoundsCheck(na, newSize)) return failed();

    // Only a value smaller than an MFT record is tried in place. A larger value goes straight to
    // the non-resident attempt.
    if (newSize < vol->mftRecordSize) {
        if (ntfs_resident_attr_value_resize(ctx->record, ctx->attribute, static_cast<uint32_t>(newSize)) == 0) {
            na->dataSize = na->initializedSize = newSize;
            // A resident value is allocated its length rounded up to 8, so a new size of 13 gives
            // an allocated size of 16.
            na->allocatedSize = (newSize + 7) & ~int64_t(7);
            if (na->state & (kNtfsAttrStateCompressed | kNtfsAttrStateSparse)) na->compressedSize = na->allocatedSize;
            if (UnnamedData(na)) {
                na->inode->dataSize = newSize;
                na->inode->allocatedSize = na->allocatedSize;
                na->inode->state |= kNtfsInodeFileNameDirty;
            }
            ntfs_inode_mark_dirty(ctx->inode);
            release();
            return Round::Done;
        }
        // Only lack of room falls through to making the attribute non-resident. Any other failure
        // ends the resize.
        if (g_ntfs_errno != kNtfsErrNoSpace) {
            EngineLog("Eeek!  Failed to resize resident part of attribute.  Aborting...\n");
            return failed();
        }
    }

    if (ntfs_attr_make_non_resident(na, ctx, off) == 0) {
        ntfs_inode_mark_dirty(ctx->inode);
        release();
        nowNonResident = true;
        return Round::Done;
    }
    // Lack of room and an access error both lead on to making room. Any other error ends the
    // resize.
    if (g_ntfs_errno != kNtfsErrNoSpace && g_ntfs_errno != kNtfsErrAccess) {
        EngineLog("Eeek!  Failed to make attribute non-resident. Aborting...\n");
        return failed();
    }

    // Room made by turning other resident attributes of the record
    // non-resident: those longer than a non-resident header with their name
    // and 8 bytes of mapping pairs.
    ntfs_attr_init_search_ctx(ctx, na->inode, nullptr);
    // Walks the record's attributes in turn until the search stops.
    while (ntfs_attr_find(0, nullptr, 0, false, nullptr, 0, ctx) == 0) {
        const NtfsAttribute a = NtfsCheckedAttribute(ctx->attribute);
        // Skipped are records already non-resident, those no longer than a non-resident header
        // plus their padded name (turning them would free nothing), and the attribute being
        // resized.
        if (a.nonResident || a.length <= ntfsfield::attr::kCompressedHeader + ((2u * a.nameLength + 7) & ~7u) || IsAttribute(na, a)) continue;
        ntfs_attr* other = ntfs_attr_open(
            na->inode, a.type,
            a.nameLength ? NtfsNameAt(a.bytes.data() + a.NameOffset()) : nullptr,
            a.nameLength, off);
        if (!other) {
            EngineLog("Couldn't open attribute.\n");
            return failed();
        }
        // An attribute that cannot be made non-resident is closed, and the walk moves on to the
        // next.
        if (ntfs_attr_make_non_resident(other, ctx, off)) {
            ntfs_attr_close(other);
            continue;
        }
        ntfs_inode_mark_dirty(ctx->inode);
        ntfs_attr_close(other);
        release();
        // Moving one attribute out is enough for this round. The next round retries the resize
        // with the space that was freed.
        return Round::Again;
    }
    // The walk is expected to end with not found. Any other error is a failed lookup.
    if (g_ntfs_errno != kNtfsErrNotFound) {
        EngineLog("Attribute lookup failed.\n");
        return failed();
    }

    // For the attribute list itself, ntfs_inode_free_space is asked for a non-resident header's
    // worth of room, instead of moving the list to another record.
    if (na->type == kNtfsAttributeList) {
        release();
        if (ntfs_inode_free_space(na->inode, ntfsfield::attr::kCompressedHeader, off)) {
            EngineLog("Couldn't free space in the MFT record to make attribute list non resident.\n");
            return Round::Failed;
        }
        return Round::Again;
    }

    // Last, the attribute moves to an MFT record of its own.
    ntfs_attr_init_search_ctx(ctx, na->inode, nullptr);
    // The walk moved the context, so the attribute's record is looked up again.
    if (ntfs_attr_lookup(na->type, na->name, na->nameLength, false, 0, nullptr, 0, ctx, off)) {
        EngineLog("Attribute lookup failed.\n");
        return failed();
    }
    const NtfsRecordHeader header = NtfsRecordHeaderOf(ctx->record);
    // If the record holds only this attribute and the 8-byte end marker, moving the attribute
    // would free nothing, so the round fails with no room.
    if (header.BytesInUse() == header.FirstAttribute() + NtfsCheckedAttribute(ctx->attribute).length + 8u) {
        g_ntfs_errno = kNtfsErrNoSpace;
        return failed();
    }
    // An extentCount of -1 marks an extent inode, and its base is the inode that carries the
    // attribute list.
    ntfs_inode* base = na->inode->extentCount == -1 ? na->inode->base : na->inode;
    // Moving a record into an extent needs an attribute list on the base. When there is none,
    // adding the list is this round's step.
    if (!(base->state & kNtfsInodeAttrList)) {
        release();
        return ntfs_inode_add_attrlist(base, off) ? Round::Failed : Round::Again;
    }
    ntfs_inode* extent = ntfs_mft_record_alloc(vol, base, off);
    if (!extent) {
        EngineLog("Couldn't allocate new MFT record.\n");
        return failed();
    }
    // If the move fails, the new extent record is given back and the move's error is kept.
    if (ntfs_attr_record_move_to(ctx, extent, off)) {
        EngineLog("Couldn't move attribute to new MFT record.\n");
        NtfsErrnoKeeper keep;
        ntfs_mft_record_free(vol, extent, off);
        return failed();
    }
    // When na->inode was an extent, it is switched to the new extent that now holds the record, so
    // later rounds start from there.
    if (na->inode->extentCount == -1) na->inode = extent;
    release();
    return Round::Again;
}

// Gives back what a failed expansion added: clusters from the old end, the
// runlist cut there, the allocated size and the records as they were. -1.
int RollBackExpansion(ntfs_attr* na, int64_t oldAllocated, int64_t oldLastVcn, uint64_t off) {
    ntfs_volume* vol = na->inode->volume;
    // The triggering error is what gets reported, unless freeing the clusters also fails, which
    // turns it into an I/O error.
    int32_t error = g_ntfs_errno;
    if (ntfs_cluster_free(vol, na, oldLastVcn, -1, off) < 0) {
        EngineLog("Eeek!  Leaking clusters. Please click MENU 'Partition - Check file system' to fix the problem and "
                  "try again.");
        error = kNtfsErrIo;
    }
    // If the runlist cannot be cut back, it is dropped, and the records and allocated size stay as
    // the expansion left them.
    if (ntfs_rl_truncate(&na->runlist, oldLastVcn)) {
        std::free(na->runlist);
        na->runlist = nullptr;
    } else {
        // With the runlist back at its old end, the old allocated size returns and the pairs are
        // rewritten. A failed rewrite is only logged.
        na->allocatedSize = oldAllocated;
        if (ntfs_attr_update_mapping_pairs(na, 0, off)) EngineLog("%s", kUpdateFailed);
    }
    return Fail(error);
}

} // namespace

int ntfs_attr_truncate(ntfs_attr* na, int64_t newSize, uint64_t off) {
    // $DATA of MFT record 0, which is $MFT's own data, is never resized here.
    if (!na || newSize < 0 || !na->inode || !na->inode->volume ||
        (na->inode->mftNumber == 0 && na->type == kNtfsData))
        return Fail(kNtfsErrInvalid);
    // An unchanged size succeeds without touching anything, not even the times.
    if (newSize == na->dataSize) return 0;
    if (na->state & kNtfsAttrStateEncrypted) return Fail(kNtfsErrAccess);
    if (na->state & kNtfsAttrStateCompressed) return Fail(kNtfsErrNotSupported);
    int result;
    // Resident values go through the round loop. Non-resident ones shrink when the size does not
    // grow, and expand otherwise.
    if (!(na->state & kNtfsAttrStateNonResident))
        result = ntfs_resident_attr_resize(na, newSize, off);
    else if (newSize <= na->dataSize)
        result = ntfs_non_resident_attr_shrink(na, newSize, off);
    else
        result = ntfs_non_resident_attr_expand(na, newSize, off);
    // Times are updated for data and index attributes whatever the result.
    if (na->type == kNtfsData || na->type == kNtfsIndexRoot || na->type == kNtfsIndexAllocation)
        ntfs_inode_update_time(na->inode);
    return result;
}

int ntfs_resident_attr_resize(ntfs_attr* na, int64_t newSize, uint64_t off) {
    if (!na || newSize < 0 || !na->inode || !na->inode->volume) return Fail(kNtfsErrInvalid);
    // Each Again means room was made somewhere, so the resize is tried again. After 32 rounds
    // without finishing, the resize fails with no room.
    for (int round = 0; round < kMaxResidentRounds; ++round) {
        bool nowNonResident = false;
        const Round r = ResidentResizeRound(na, newSize, off, nowNonResident);
        if (r == Round::Failed) return -1;
        // A value that was just made non-resident has not been resized yet, so ntfs_attr_truncate
        // is called again and now takes the non-resident path.
        if (r == Round::Done) return nowNonResident ? ntfs_attr_truncate(na, newSize, off) : 0;
    }
    return Fail(kNtfsErrNoSpace);
}

int ntfs_non_resident_attr_shrink(ntfs_attr* na, int64_t newSize, uint64_t off) {
    if (!na || newSize < 0 || !na->inode || !na->inode->volume) return Fail(kNtfsErrInvalid);
    ntfs_volume* vol = na->inode->volume;
    if (BoundsCheck(na, newSize)) return -1;
    // This is the first cluster past the new end. With 4096-byte clusters, a size of 5000 gives
    // (5000 + 4095) >> 12 = 2.
    const int64_t firstFreeVcn = (newSize + vol->clusterSize - 1) >> vol->clusterSizeBits;
    bool leaked = false;
    // Clusters are freed only when the cluster count changes. A shrink within the last cluster
    // only rewrites the sizes.
    if (firstFreeVcn != na->allocatedSize >> vol->clusterSizeBits) {
        if (ntfs_attr_map_whole_runlist(na, off)) return -1;
        // The records are rewritten before the clusters are given back, so
        // that no record ever names a free cluster; a failed rewrite puts
        // the runs back and leaves the allocation as it was.
        runlist_element* tail = CopyTail(na->runlist, firstFreeVcn);
        if (!tail) return -1;
        // If the cut fails, the runlist is dropped, and nothing in the records or the allocation
        // has changed.
        if (ntfs_rl_truncate(&na->runlist, firstFreeVcn)) {
            NtfsErrnoKeeper keep;
            std::free(tail);
            std::free(na->runlist);
            na->runlist = nullptr;
            return -1;
        }
        const int64_t oldAllocated = na->allocatedSize;
        na->allocatedSize = firstFreeVcn << vol->clusterSizeBits;
        if (ntfs_attr_update_mapping_pairs(na, 0, off)) {
            EngineLog("%s", kUpdateFailed);
            NtfsErrnoKeeper keep;
            // The rewrite failed, so the tail is merged back, the old allocated size restored and
            // the pairs rewritten once more. Only a log follows if that rewrite fails too.
            runlist_element* whole = ntfs_runlists_merge(na->runlist, tail);
            if (!whole) {
                std::free(tail);
                std::free(na->runlist);
                na->runlist = nullptr;
                return -1;
            }
            na->runlist = whole;
            na->allocatedSize = oldAllocated;
            if (ntfs_attr_update_mapping_pairs(na, 0, off)) EngineLog("%s", kUpdateFailed);
            return -1;
        }
        // A failure here only leaks clusters. The records are already right, so the shrink goes on
        // and reports an I/O error at the end.
        if (ntfs_cluster_free_from_rl(vol, tail, off)) {
            EngineLog("Eeek!  Leaking clusters. Please click MENU 'Partition - Check file system' to fix the "
                      "problem and try again.");
            leaked = true;
        }
        std::free(tail);
    }
    ntfs_attr_search_ctx* ctx = FirstRecord(na, off);
    if (!ctx) return -1;
    SetDataSize(na, ctx, newSize);
    if (newSize == 0) {
        NtfsErrnoKeeper keep;
        // An empty value is turned back resident. A failure is ignored with the error kept, since
        // the non-resident attribute already has the right size.
        if (ntfs_attr_make_resident(na, ctx, off) == 0) ntfs_inode_mark_dirty(ctx->inode);
    }
    ntfs_attr_put_search_ctx(ctx);
    return leaked ? Fail(kNtfsErrIo) : 0;
}

int ntfs_non_resident_attr_expand(ntfs_attr* na, int64_t newSize, uint64_t off) {
    if (!na || newSize < 0 || !na->inode || !na->inode->volume) return Fail(kNtfsErrInvalid);
    ntfs_volume* vol = na->inode->volume;
    if (BoundsCheck(na, newSize)) return -1;
    const int64_t oldAllocated = na->allocatedSize;
    // firstFreeVcn is the cluster count the new size needs, and oldLastVcn is the count already
    // allocated. 9000 bytes with 4096-byte clusters need 3, so an attribute with 2 gains 1.
    const int64_t firstFreeVcn = (newSize + vol->clusterSize - 1) >> vol->clusterSizeBits;
    const int64_t oldLastVcn = oldAllocated >> vol->clusterSizeBits;
    bool grown = false;
    if (oldLastVcn < firstFreeVcn) {
        if (oldAllocated == 0) {
            // No clusters, nothing to map: the pairs of an empty value hold
            // no run to decode.
            std::free(na->runlist);
            na->runlist = nullptr;
        } else if (ntfs_attr_map_whole_runlist(na, off)) {
            EngineLog("Eeek! ntfs_attr_map_whole_runlist failed.\n");
            return -1;
        }
        runlist_element* added;
        // For $DATA on major version 3 or later, the added range is a single LCN_HOLE run, so no
        // clusters are allocated.
        if (na->type == kNtfsData && vol->majorVersion >= 3) {
            added = static_cast<runlist_element*>(std::calloc(1, kRunlistBlock));
            if (!added) {
                EngineLog("Not enough memory.\n");
                return Fail(kNtfsErrNoMemory);
            }
            added[0] = {oldLastVcn, LCN_HOLE, firstFreeVcn - oldLastVcn};
            added[1] = {firstFreeVcn, LCN_ENOENT, 0};
        } else {
            // Other attributes get real clusters, hinted to start right after the last run that
            // has clusters. A last real run at LCN 1000 of length 8 gives a hint of 1008, and the
            // hint is -1 when no run has clusters.
            int64_t startLcn = -1;
            if (const runlist_element* rl = na->runlist) {
                int last = 0;
                while (rl[last].length) ++last;
                for (int i = last - 1; i >= 0; --i)
                    if (rl[i].lcn >= 0) {
                        startLcn = rl[i].lcn + rl[i].length;
                        break;
                    }
            }
            added = ntfs_cluster_alloc(vol, oldLastVcn, firstFreeVcn - oldLastVcn, startLcn, kNtfsDataZone, off);
            if (!added) {
                EngineLog("Eeek! Cluster allocation failed.\n");
                return -1;
            }
        }
        runlist_element* merged = ntfs_runlists_merge(na->runlist, added);
        // If the merge fails, the clusters just added are freed again and the attribute is left as
        // it was.
        if (!merged) {
            EngineLog("Eeek! Run list merge failed.\n");
            NtfsErrnoKeeper keep;
            ntfs_cluster_free_from_rl(vol, added, off);
            std::free(added);
            return -1;
        }
        na->runlist = merged;
        grown = true;
        // The allocated size covers whole clusters, here 3 clusters of 4096 bytes, so 12288 bytes
        // for the example above.
        na->allocatedSize = firstFreeVcn << vol->clusterSizeBits;
        if (ntfs_attr_update_mapping_pairs(na, 0, off)) {
            EngineLog("Eeek! Mapping pairs update failed.\n");
            return RollBackExpansion(na, oldAllocated, oldLastVcn, off);
        }
    }
    ntfs_attr_search_ctx* ctx = FirstRecord(na, off);
    // Without the first record the new size cannot be written, so any clusters that were added are
    // given back. If nothing was added, there is nothing to undo.
    if (!ctx) return grown ? RollBackExpansion(na, oldAllocated, oldLastVcn, off) : -1;
    SetDataSize(na, ctx, newSize);
    ntfs_attr_put_search_ctx(ctx);
    return 0;
}
