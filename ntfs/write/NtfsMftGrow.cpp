/*
 * Grows the MFT bitmap and $MFT's data in two stages each: first the runlist in memory, then the
 * on-disk attribute records. The two allocation growers take clusters, either in place behind the
 * last run or as a new run merged into the runlist, and then call Commit. Commit uses
 * ExtentRewrite to rebuild the mapping pairs of the extent holding the last run and to raise the
 * allocated size in the first extent. If that fails, Commit puts back the extent's saved bytes,
 * returns the clusters through a callback and cuts the runlist back to its old end. Growing the
 * initialized part only changes sizes in the first extent and zeroes the new bytes.
 */
#include "ntfs/write/NtfsMftGrow.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttributeRecord.h"
#include "ntfs/write/NtfsAttributeWrite.h"
#include "ntfs/write/NtfsClusterAlloc.h"
#include "ntfs/write/NtfsMappingPairsWrite.h"
#include "platform/ByteView.h"

namespace {

using namespace ntfshelp;

// The VCN just past the last run, read from the zero-length element that ends the runlist: runs at
// VCN 0-3 and 4-5 end at 6. The list must have that terminator.
int64_t TerminatorVcn(const runlist_element* rl) {
    while (rl->length) ++rl;
    return rl->vcn;
}

// The last run of an attribute's allocation, or null (-24 when the element
// found is not a real run).
runlist_element* LastRun(ntfs_attr* na, const char* message, uint64_t partitionOffset) {
    const int64_t clusterBits = na->inode->volume->clusterSizeBits;
    // The VCN of the last allocated cluster: an allocated size of 8192 with 12 cluster bits gives
    // 8191 >> 12 = 1. A hole (negative LCN) or the terminator is rejected, because the caller
    // needs a real LCN to grow from.
    runlist_element* rl = ntfs_attr_find_vcn(na, (na->allocatedSize - 1) >> clusterBits, partitionOffset);
    if (rl && rl->length && rl->lcn >= 0) return rl;
    if (message) EngineLog("%s", message);
    // A null result keeps the lookup's own error; a found but unusable element is reported as an
    // I/O error.
    if (rl) g_ntfs_errno = kNtfsErrIo;
    return nullptr;
}

// The extent record that holds an attribute's last run, its mapping pairs
// rebuilt from the runlist in memory, and the allocated size in the first
// extent; Restore puts the extent back as it was.
class ExtentRewrite {
public:
    ExtentRewrite(ntfs_attr* na, bool data, uint64_t off) : m_na(na), m_data(data), m_offset(off) {}
    ~ExtentRewrite() {
        if (m_ctx) ntfs_attr_put_search_ctx(m_ctx);
    }
    ExtentRewrite(const ExtentRewrite&) = delete;
    ExtentRewrite& operator=(const ExtentRewrite&) = delete;

    // Rewrites the extent holding `lastVcn` (the new last VCN): 0 or -1.
    int Rewrite(int64_t lastVcn) {
        ntfs_volume* vol = m_na->inode->volume;
        m_ctx = ntfs_attr_get_search_ctx(m_na->inode, nullptr);
        if (!m_ctx) {
            EngineLog("Failed to get search context.\n");
            return -1;
        }
        // Finds the extent whose VCN range holds lastVcn, so only that one record's mapping pairs
        // are rebuilt.
        if (Lookup(lastVcn)) {
            if (m_data) EngineLog("Failed to find last attribute extent of mft data attribute.\n");
            return -1;
        }
        m_record = m_ctx->record;
        m_owner = m_ctx->inode;
        m_attr = m_ctx->attribute;
        // Mapping pairs are rebuilt from this extent's lowest VCN to the runlist's end, which
        // takes in the newly added runs.
        m_lowest = static_cast<int64_t>(NtfsCheckedAttribute(m_attr).LowestVcn());
        const runlist_element* rl = ntfs_attr_find_vcn(m_na, m_lowest, m_offset);
        if (!rl || !rl->length) {
            if (m_data) EngineLog("Failed to determine previous last allocated cluster of mft data attribute.\n");
            if (rl) g_ntfs_errno = kNtfsErrIo;
            return -1;
        }
        const int64_t size = ntfs_get_size_for_mapping_pairs(vol, m_na->runlist, m_lowest);
        if (size <= 0) {
            if (m_data) EngineLog("Get size for mapping pairs failed for mft data attribute extent.\n");
            return -1;
        }
        const NtfsAttribute extent = NtfsCheckedAttribute(m_attr);
        const uint32_t pairsAt = extent.MappingPairsOffset();
        const uint32_t oldLength = extent.length;
        // The whole old record is saved so Restore can put back both its length and its bytes.
        m_saved.assign(m_attr, m_attr + oldLength);
        // Header up to the pairs plus the pairs, rounded up to 8 bytes: pairs at 64 taking 13
        // bytes give 77, rounded to 80.
        const uint32_t newLength = static_cast<uint32_t>((pairsAt + size + 7) & ~int64_t(7));
        if (ntfs_attr_record_resize(m_record, m_attr, newLength)) {
            if (m_data && g_ntfs_errno == kNtfsErrNoSpace)
                EngineLog("Not enough space in this mft record to accommodate extended mft data attribute extent.  "
                          "Cannot handle this yet.\n");
            else if (m_data)
                EngineLog("Failed to resize attribute record for mft data attribute.\n");
            // A record too small for the longer extent is reported as not supported, since no
            // other record is tried here.
            if (g_ntfs_errno == kNtfsErrNoSpace) g_ntfs_errno = kNtfsErrNotSupported;
            return -1;
        }
        // From here the record has changed, so any later failure must go through Restore.
        m_resized = true;
        if (ntfs_mapping_pairs_build(vol, m_attr + pairsAt, static_cast<int>(newLength - pairsAt), m_na->runlist,
                                     m_lowest, nullptr)) {
            if (m_data) EngineLog("Failed to build mapping pairs array of mft data attribute.\n");
            return Fail(kNtfsErrIo);
        }
        // The extent now ends at the new last VCN; marking its owner dirty gets the record written
        // back.
        NtfsCheckedAttributeSetter(m_attr).SetHighestVcn(lastVcn);
        m_owner->state |= kNtfsInodeDirty;
        return 0;
    }

    // Adds `bytes` to the allocated size in the attribute and its first extent.
    int AddAllocated(int64_t bytes) {
        // The allocated size is kept in the first extent (lowest VCN 0); when the rewritten extent
        // starts later, the context is reset and that extent looked up. This returns -1 only
        // before any size changes, so Commit's Restore has no sizes to undo.
        uint8_t* first = m_attr;
        if (m_lowest) {
            ntfs_attr_reinit_search_ctx(m_ctx);
            if (Lookup(0)) {
                if (m_data) EngineLog("Failed to find first attribute extent of mft data attribute.\n");
                return -1;
            }
            first = m_ctx->attribute;
        }
        NtfsCheckedAttributeSetter(first).SetAllocatedSize(
            static_cast<int64_t>(NtfsCheckedAttribute(first).AllocatedSize()) + bytes);
        m_na->allocatedSize += bytes;
        (m_lowest ? m_ctx->inode : m_owner)->state |= kNtfsInodeDirty;
        return 0;
    }

    // The extent record as it was before Rewrite.
    void Restore() {
        // Nothing to undo unless Rewrite got as far as resizing the record.
        if (!m_resized) return;
        // The record returns to its saved length before the saved bytes are copied in; if that
        // resize fails, the record stays as Rewrite left it.
        if (ntfs_attr_record_resize(m_record, m_attr, static_cast<uint32_t>(m_saved.size())) == 0) {
            std::memcpy(m_attr, m_saved.data(), m_saved.size());
        } else if (m_data) {
            EngineLog("Failed to restore attribute record ");
        }
        m_owner->state |= kNtfsInodeDirty;
    }

private:
    int Lookup(int64_t vcn) {
        return ntfs_attr_lookup(m_na->type, m_na->name, m_na->nameLength, false, vcn, nullptr, 0, m_ctx, m_offset);
    }

    ntfs_attr* m_na;
    bool m_data;
    uint64_t m_offset;
    // Released in the destructor, so every return path through Commit frees it.
    ntfs_attr_search_ctx* m_ctx = nullptr;
    // m_record is the record holding the rewritten extent and m_attr that extent inside it;
    // Rewrite sets both.
    uint8_t* m_record = nullptr;
    uint8_t* m_attr = nullptr;
    ntfs_inode* m_owner = nullptr;
    // Lowest VCN of the rewritten extent; zero means it is also the first extent.
    int64_t m_lowest = 0;
    std::vector<uint8_t> m_saved;
    bool m_resized = false;
};

// Writes the new runs into the attribute's records; on failure undoes that
// and cuts the runlist back at `oldEnd`, after `giveBack` returned the clusters.
template <typename GiveBack>
int Commit(ntfs_attr* na, bool data, int64_t oldEnd, int64_t addedBytes, GiveBack giveBack, uint64_t off) {
    ExtentRewrite extent(na, data, off);
    // The new last VCN is one before the terminator: runs now ending at 6 give 5. AddAllocated
    // runs only after Rewrite returns 0.
    if (extent.Rewrite(TerminatorVcn(na->runlist) - 1) == 0 && extent.AddAllocated(addedBytes) == 0) return 0;
    // Keeps the failing step's error across the cleanup calls below.
    NtfsErrnoKeeper keep;
    extent.Restore();
    // Clusters are returned before the runlist is cut, because $MFT data's callback finds them
    // through the runlist from oldEnd.
    giveBack();
    ntfs_rl_truncate(&na->runlist, oldEnd);
    return -1;
}

} // namespace

int ntfs_mft_bitmap_extend_allocation(ntfs_volume* vol, uint64_t off) {
    // The cluster bitmap is needed both to test the cluster behind the last run and to allocate
    // one elsewhere.
    if (!vol || !vol->mftBitmap || !vol->bitmapData) return Fail(kNtfsErrInvalid);
    ntfs_attr* bm = vol->mftBitmap;
    runlist_element* rl =
        LastRun(bm, "Failed to determine last allocated cluster of mft bitmap attribute.\n", off);
    if (!rl) return -1;
    // The cluster right after the last run, and the terminator's VCN (rl[1] is the element after
    // the last run).
    int64_t lcn = rl->lcn + rl->length;
    const int64_t oldEnd = rl[1].vcn;
    uint8_t byte = 0;
    // Byte lcn / 8 of the cluster bitmap, bit lcn % 8: LCN 1000 is byte 125, mask 1. Reading less
    // than one byte, as at the bitmap's end, falls through to the general allocation.
    const int64_t got = ntfs_attr_pread(vol->bitmapData, lcn >> 3, 1, &byte, off);
    if (got < 0) {
        EngineLog("Failed to read from lcn bitmap.\n");
        return -1;
    }
    const uint8_t mask = static_cast<uint8_t>(1u << (lcn & 7));
    if (got == 1 && byte != 0xFF && !(byte & mask)) {
        // The cluster right behind the bitmap is free: take it by hand, even
        // inside the MFT zone, so that the bitmap stays one run.
        byte |= mask;
        const int64_t put = ntfs_attr_pwrite(vol->bitmapData, lcn >> 3, 1, &byte, off);
        if (put != 1) return Fail(put < 0 ? g_ntfs_errno : kNtfsErrIo);
        // The last run and the terminator both move on by one cluster, so the runlist keeps the
        // same number of runs.
        ++rl->length;
        ++rl[1].vcn;
    } else {
        // One cluster from the data zone, mapped at the old end VCN, with the cluster behind the
        // last run as a hint.
        runlist_element* added = ntfs_cluster_alloc(vol, oldEnd, 1, lcn, kNtfsDataZone, off);
        if (!added) return -1;
        // giveBack clears this cluster's bit, so lcn must track what was actually allocated.
        lcn = added->lcn;
        runlist_element* merged = ntfs_runlists_merge(bm->runlist, added);
        if (!merged) {
            // The new clusters are freed in the bitmap and their list released, while the merge's
            // error is kept.
            NtfsErrnoKeeper keep;
            ntfs_cluster_free_from_rl(vol, added, off);
            std::free(added);
            return -1;
        }
        bm->runlist = merged;
    }
    // Adds one cluster to the allocated size; on failure only the bit at lcn is cleared.
    return Commit(
        bm, false, oldEnd, vol->clusterSize, [&] { ntfs_bitmap_clear_run(vol->bitmapData, lcn, 1, off); }, off);
}

int ntfs_mft_bitmap_extend_initialized(ntfs_volume* vol, uint64_t off) {
    if (!vol || !vol->mftBitmap) return Fail(kNtfsErrInvalid);
    ntfs_attr* bm = vol->mftBitmap;
    // Saved so the sizes in memory and on disk can be put back if the write fails.
    const int64_t oldData = bm->dataSize, oldInitialized = bm->initializedSize;
    // Sets the sizes in the attribute and its first record.
    const auto setSizes = [&](int64_t dataSize, int64_t initialized, const char* message) {
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(bm->inode, nullptr);
        if (!ctx) {
            EngineLog("Failed to get search context.\n");
            return -1;
        }
        if (ntfs_attr_lookup(kNtfsBitmap, bm->name, bm->nameLength, false, 0, nullptr, 0, ctx, off)) {
            NtfsErrnoKeeper keep;
            if (message) EngineLog("%s", message);
            ntfs_attr_put_search_ctx(ctx);
            return -1;
        }
        bm->dataSize = dataSize;
        bm->initializedSize = initialized;
        const NtfsAttributeSetter set = NtfsCheckedAttributeSetter(ctx->attribute);
        set.SetDataSize(dataSize);
        set.SetInitializedSize(initialized);
        ctx->inode->state |= kNtfsInodeDirty;
        ntfs_attr_put_search_ctx(ctx);
        return 0;
    };
    // Eight more bytes of bitmap cover 64 records. The data size rises only when it is below the
    // new initialized size: data 16 and initialized 16 become 24 and 24, while data 32 gives 32
    // and 24.
    const int64_t initialized = oldInitialized + 8;
    if (setSizes(std::max(oldData, initialized), initialized,
                 "Failed to find first attribute extent of mft bitmap attribute.\n"))
        return -1;
    // Zero bits mark the 64 new records free; they are written at the old initialized end.
    const uint8_t zeros[8] = {};
    const int64_t put = ntfs_attr_pwrite(bm, oldInitialized, 8, zeros, off);
    if (put == 8) {
        EngineLog("Wrote eight initialized bytes to mft bitmap.\n");
        return 0;
    }
    // The error is read before setSizes runs, since its lookup could overwrite g_ntfs_errno; a
    // short write counts as an I/O error.
    const int32_t error = put < 0 ? g_ntfs_errno : kNtfsErrIo;
    // Rollback whose own failure is not reported.
    setSizes(oldData, oldInitialized, nullptr);
    return Fail(error);
}

int ntfs_mft_data_extend_allocation(ntfs_volume* vol, uint64_t off) {
    if (!vol || !vol->mftData || !vol->bitmapData) return Fail(kNtfsErrInvalid);
    ntfs_attr* md = vol->mftData;
    const runlist_element* rl = LastRun(md, nullptr, off);
    if (!rl) return -1;
    // A hint for a contiguous run, and the VCN at which the new clusters are mapped.
    const int64_t lcn = rl->lcn + rl->length;
    const int64_t oldEnd = TerminatorVcn(rl);
    // At least one record's worth of clusters, and never below one: 1024-byte records with 12
    // cluster bits give 1024 >> 12 = 0, raised to 1; with 512-byte clusters it is 2.
    const int64_t minimum = std::max<int64_t>(1, vol->mftRecordSize >> vol->clusterSizeBits);
    // Sixteen records' worth: 16 * 1024 >> 12 = 4 clusters. With 32768-byte clusters and 1024-byte
    // records this is 0, so the minimum is used.
    int64_t count = (16 * static_cast<int64_t>(vol->mftRecordSize)) >> vol->clusterSizeBits;
    if (!count) count = minimum;
    // Only when this fails for lack of space is one smaller request tried, for the minimum.
    runlist_element* added = ntfs_cluster_alloc(vol, oldEnd, count, lcn, kNtfsMftZone, off);
    if (!added && g_ntfs_errno == kNtfsErrNoSpace && count != minimum) {
        count = minimum;
        added = ntfs_cluster_alloc(vol, oldEnd, count, lcn, kNtfsMftZone, off);
    }
    if (!added) {
        // count is the minimum after a retry, or the first request when the failure had another
        // cause.
        EngineLog("Failed to allocate the minimal number of clusters (%lli) for the mft data attribute.\n",
                  static_cast<long long>(count));
        return -1;
    }
    runlist_element* merged = ntfs_runlists_merge(md->runlist, added);
    if (!merged) {
        NtfsErrnoKeeper keep;
        ntfs_cluster_free_from_rl(vol, added, off);
        std::free(added);
        return -1;
    }
    md->runlist = merged;
    // The callback returns the clusters mapped from oldEnd through md's runlist, which Commit cuts
    // only afterwards.
    return Commit(
        md, true, oldEnd, count * vol->clusterSize, [&] { ntfs_cluster_free(vol, md, oldEnd, -1, off); }, off);
}
