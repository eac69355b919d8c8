/*
 * Writes bytes into an attribute's value. A write that runs past the data size first grows the
 * attribute through ntfs_attr_truncate. A resident value is patched in the MFT record a search
 * context holds, and that record is written. A non-resident write raises the initialized size,
 * zeroing the gap before the write, and gives clusters to holes that receive nonzero bytes. It
 * then writes run by run to the device. WriteState records each size or runlist change so that
 * Undo can put them back on failure, and ntfs_attr_mst_pwrite wraps the same path with
 * update-sequence fixups applied before the write and removed after it.
 */
#include "ntfs/write/NtfsAttributeWrite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "common/WebPages.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttributeTruncate.h"
#include "ntfs/write/NtfsClusterAlloc.h"
#include "ntfs/write/NtfsMappingPairsUpdate.h"
#include "ntfs/write/NtfsMappingPairsWrite.h"
#include "platform/ByteView.h"

namespace {

// Size of the zero buffer RaiseInitialized uses; a longer gap is written by ZeroRange in pieces of
// this size.
constexpr int64_t kZeroPiece = 8192;
constexpr char kEeekRecover[] =
    "Eeek! Failed to recover from error. Leaving metadata in inconsistent state! Please click MENU 'Partition - "
    "Check file system' to fix the problem and try again.\n";
// The support address, without its "mailto:".
const char* const kSupport = kSupportMail + sizeof("mailto:") - 1;

using namespace ntfshelp;

// True for n <= 0 as well, since neither loop runs; memcpy reads each word without needing p to be
// aligned.
bool AllZero(const uint8_t* p, int64_t n) {
    // Four bytes at a time where they line up, then one at a time.
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t word;
        std::memcpy(&word, p + i, 4);
        if (word) return false;
    }
    for (; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// Positions ctx at the attribute's record holding lowest VCN 0, by its type and name; same result
// as ntfs_attr_lookup.
int Lookup(ntfs_attr* na, ntfs_attr_search_ctx* ctx, uint64_t partitionOffset) {
    return ntfs_attr_lookup(na->type, na->name, na->nameLength, false, 0, nullptr, 0, ctx, partitionOffset);
}

// The value of a resident attribute changed in its record and the record
// written. On failure the record's bytes are put back as they were.
int64_t WriteResident(ntfs_attr* na, int64_t pos, int64_t count, const uint8_t* buf, uint64_t partitionOffset) {
    ntfs_volume* vol = na->inode->volume;
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(na->inode, nullptr);
    if (!ctx) return -1;
    int64_t result = -1;
    if (Lookup(na, ctx, partitionOffset) == 0) {
        // Offset of the attribute within the record, so the value's place can be checked against
        // the record size.
        const uint64_t at = static_cast<uint64_t>(ctx->attribute - ctx->record);
        const NtfsAttribute a = ContextAttribute(ctx, vol->mftRecordSize);
        const uint64_t valueAt = at + a.ValueOffset(), length = a.ValueLength();
        // Refuses a value running past the record or a range past the value's length; the caller
        // has already made pos and count non-negative and non-overflowing, so the unsigned sum is
        // exact.
        if (a.bytes.size() < kResidentHeader || a.nonResident || valueAt + length > vol->mftRecordSize ||
            static_cast<uint64_t>(pos) + static_cast<uint64_t>(count) > length) {
            g_ntfs_errno = kNtfsErrIo;
        } else {
            uint8_t* dst = ctx->record + valueAt + pos;
            // Copy of the bytes about to be overwritten, so a failed record write can restore the
            // in-memory record.
            std::vector<uint8_t> old(dst, dst + count);
            std::memcpy(dst, buf, static_cast<size_t>(count));
            if (ntfs_mft_record_write(vol, ctx->inode->mftNumber, ctx->record, partitionOffset) == 0) {
                result = count;
            } else {
                if (g_ntfs_errno == 0) g_ntfs_errno = kNtfsErrIo;
                std::memcpy(dst, old.data(), old.size());
            }
        }
    } else if (g_ntfs_errno == kNtfsErrNotFound) {
        // An attribute that cannot be found here is reported as an I/O error rather than as
        // not-found.
        g_ntfs_errno = kNtfsErrIo;
    }
    // Keeps the error of the failed step across releasing the context.
    NtfsErrnoKeeper keep;
    ntfs_attr_put_search_ctx(ctx);
    return result;
}

// Sets the initialized size in the attribute's first record and writes that
// record: 0 or -1 (the record's old value put back in memory).
int WriteInitializedSize(ntfs_attr* na, ntfs_attr_search_ctx* ctx, int64_t size, uint64_t partitionOffset) {
    ntfs_volume* vol = na->inode->volume;
    const NtfsAttribute a = ContextAttribute(ctx, vol->mftRecordSize);
    // Requires the initialized-size field to lie within the bytes and the attribute to be
    // non-resident.
    if (a.bytes.size() < ntfsfield::attr::kInitializedSize + 8 || !a.nonResident)
        return static_cast<int>(Fail(kNtfsErrIo));
    const uint64_t old = a.InitializedSize();
    const NtfsAttributeSetter set = NtfsAttributeSetterOf(ctx->attribute, a.length);
    set.SetInitializedSize(size);
    // The in-memory record is changed before the write; if the write fails, the old value is set
    // back and written again, and a second failure is only logged.
    if (ntfs_mft_record_write(vol, ctx->inode->mftNumber, ctx->record, partitionOffset) == 0) return 0;
    NtfsErrnoKeeper keep;
    set.SetInitializedSize(static_cast<int64_t>(old));
    if (ntfs_mft_record_write(vol, ctx->inode->mftNumber, ctx->record, partitionOffset) != 0)
        EngineLog("%s", kEeekRecover);
    return -1;
}

// What one non-resident write has changed so far, undone by Undo.
struct WriteState {
    ntfs_attr* na;
    uint64_t partitionOffset;
    // Data size before the write; Undo truncates back to it when sizeRaised is set.
    int64_t oldDataSize;
    bool sizeRaised = false;
    // Initialized size before RaiseInitialized changed it, meaningful only when initializedRaised
    // is set.
    int64_t oldInitialized = 0;
    bool initializedRaised = false;
    // Set once FillHole merged new clusters into the runlist; Undo then writes the mapping pairs
    // so that the records name them.
    bool holesFilled = false;
    // Search context owned by this state while RaiseInitialized holds it, released by the
    // destructor or by Undo.
    ntfs_attr_search_ctx* ctx = nullptr;

    ~WriteState() {
        if (ctx) ntfs_attr_put_search_ctx(ctx);
    }

    // Puts back what the write raised; the first error stays. -1.
    int64_t Undo() {
        // Undoes in the reverse order of the raising: initialized size, then mapping pairs, then
        // data size. It returns -1 so callers can write return st.Undo().
        NtfsErrnoKeeper keep;
        if (initializedRaised) {
            na->initializedSize = oldInitialized;
            // A context left over from RaiseInitialized is reused; otherwise a fresh one is taken.
            if (ctx) ntfs_attr_reinit_search_ctx(ctx);
            else ctx = ntfs_attr_get_search_ctx(na->inode, nullptr);
            if (!ctx || Lookup(na, ctx, partitionOffset) != 0 ||
                WriteInitializedSize(na, ctx, oldInitialized, partitionOffset) != 0)
                EngineLog("%s", kEeekRecover);
        }
        // Released and nulled here so the destructor does not release it a second time.
        if (ctx) {
            ntfs_attr_put_search_ctx(ctx);
            ctx = nullptr;
        }
        if (holesFilled && ntfs_attr_update_mapping_pairs(na, 0, partitionOffset) != 0)
            EngineLog("%s", kEeekRecover);
        if (sizeRaised && ntfs_attr_truncate(na, oldDataSize, partitionOffset) != 0) EngineLog("%s", kEeekRecover);
        return -1;
    }
};

// Zeros over [pos, pos + count) of the attribute through its runlist, from
// a zero buffer of `zeros` bytes. 0 or -1.
int ZeroRange(ntfs_attr* na, int64_t pos, int64_t count, const uint8_t* zeros, int64_t zeroBytes,
              uint64_t partitionOffset) {
    // Writes at most zeroBytes at a time and advances by what actually went through. For example,
    // count 20000 with an 8192-byte buffer takes writes of 8192, 8192 and 3616 when each goes
    // through whole.
    while (count > 0) {
        const int64_t n = std::min(count, zeroBytes);
        const int64_t put = ntfs_rl_pwrite(na->inode->volume, na->runlist, pos, n, zeros, partitionOffset);
        if (put <= 0) {
            // A write that moved nothing is an I/O error, and so is a failure that left no error
            // set.
            if (put == 0 || g_ntfs_errno == 0) g_ntfs_errno = kNtfsErrIo;
            return -1;
        }
        pos += put;
        count -= put;
    }
    return 0;
}

// Gives clusters to the part of the hole at *prl that the bytes
// [pos, pos + n) fall in, and zeros the new clusters' bytes outside that
// range. *prl becomes the real run holding pos. 0 or -1.
int FillHole(WriteState& st, runlist_element** prl, int64_t pos, int64_t n) {
    ntfs_attr* na = st.na;
    ntfs_volume* vol = na->inode->volume;
    const int64_t cs = vol->clusterSize;
    // The hole's starting VCN; after mapping, the run is found again by this VCN rather than
    // through *prl.
    const int64_t holeVcn = (*prl)->vcn;
    const int64_t fromVcn = pos / cs;
    // Clusters covering the bytes. With cs 4096, pos 5000 and n 10000, the last byte is 14999, so
    // VCNs 1 to 3 give three clusters.
    const int64_t clusters = (pos + n - 1) / cs - fromVcn + 1;
    if (ntfs_attr_map_whole_runlist(na, st.partitionOffset) != 0) return -1;
    runlist_element* rl = ntfs_attr_find_vcn(na, holeVcn, st.partitionOffset);
    if (!rl) {
        EngineLog("BUG! Failed to find run after mapping whole runlist. Please report to the %s.\n", kSupport);
        return static_cast<int>(Fail(kNtfsErrIo));
    }
    // Close to the clusters around the hole, so the file stays in few runs.
    int64_t lcn = -1;
    // Walks back from the hole to the nearest real run and projects its LCN forward to fromVcn; it
    // stops at the runlist's first element.
    for (const runlist_element* r = rl; lcn < 0; --r) {
        if (r->lcn >= 0) lcn = r->lcn + (fromVcn - r->vcn);
        if (r == na->runlist) break;
    }
    // Failing that, walks forward up to the zero-length terminator and projects a later run's LCN
    // back to fromVcn.
    for (const runlist_element* r = rl; lcn < 0 && r->length; ++r)
        if (r->lcn >= 0) lcn = r->lcn - (r->vcn - fromVcn);
    // A backward projection that came out negative is dropped, and -1 leaves the placement to the
    // allocator.
    if (lcn < 0) lcn = -1;
    runlist_element* fresh = ntfs_cluster_alloc(vol, fromVcn, clusters, lcn, kNtfsDataZone, st.partitionOffset);
    if (!fresh) {
        EngineLog("Failed to allocate clusters for hole instantiating.\n");
        return -1;
    }
    // On merge failure the clusters just taken are given back to the bitmap and their run array is
    // freed.
    runlist_element* merged = ntfs_runlists_merge(na->runlist, fresh);
    if (!merged) {
        EngineLog("Failed to merge runlists.\n");
        NtfsErrnoKeeper keep;
        if (ntfs_cluster_free_from_rl(vol, fresh, st.partitionOffset) != 0)
            EngineLog("Failed to free just allocated clusters. Leaving inconstant metadata. Please click MENU "
                      "'Partition - Check file system' to fix the problem and try again.");
        std::free(fresh);
        return -1;
    }
    na->runlist = merged;
    // From here, Undo must rewrite the mapping pairs, because the runlist names clusters the
    // records do not.
    st.holesFilled = true;
    // Looked up anew because rl pointed into the runlist as it was before the merge.
    rl = ntfs_attr_find_vcn(na, fromVcn, st.partitionOffset);
    if (!rl) {
        EngineLog("BUG! Failed to find run after instantiating. Please report to the %s.\n", kSupport);
        return static_cast<int>(Fail(kNtfsErrIo));
    }
    if (rl->lcn < 0) {
        EngineLog("BUG! LCN is lesser than 0. Please report to the %s.\n", kSupport);
        return static_cast<int>(Fail(kNtfsErrIo));
    }
    // New clusters hold whatever the disk held: the bytes of their first and
    // last cluster outside the write must read as the zeros the hole gave.
    std::vector<uint8_t> zeros(static_cast<size_t>(cs), 0);
    // With cs 4096, pos 5000 and n 10000, head is 5000 - 4096 = 904 bytes from byte 4096, end is
    // 15000, and tail is (4096 - 15000 % 4096) % 4096 = 1384 bytes up to 16384; the outer % makes
    // tail 0 when end falls on a cluster boundary.
    const int64_t head = pos - fromVcn * cs;
    const int64_t end = pos + n;
    const int64_t tail = (cs - end % cs) % cs;
    if ((head && ZeroRange(na, fromVcn * cs, head, zeros.data(), cs, st.partitionOffset) != 0) ||
        (tail && ZeroRange(na, end, tail, zeros.data(), cs, st.partitionOffset) != 0)) {
        EngineLog("Failed to zero area.\n");
        return -1;
    }
    *prl = rl;
    return 0;
}

// Raises the initialized size to `end`, zeroing the gap in front of `pos`
// first. 0 or -1.
int RaiseInitialized(WriteState& st, int64_t pos, int64_t end) {
    ntfs_attr* na = st.na;
    // The whole runlist is mapped so the zeroing and any later hole filling find every run.
    if (ntfs_attr_map_whole_runlist(na, st.partitionOffset) != 0) return -1;
    // Kept in st so that Undo can reuse it if a step fails before it is released below.
    st.ctx = ntfs_attr_get_search_ctx(na->inode, nullptr);
    if (!st.ctx) return -1;
    if (Lookup(na, st.ctx, st.partitionOffset) != 0) {
        if (g_ntfs_errno == kNtfsErrNotFound) g_ntfs_errno = kNtfsErrIo;
        return -1;
    }
    // Bytes from the old initialized size up to pos would otherwise read back whatever the
    // clusters held.
    if (pos > na->initializedSize) {
        auto* zeros = static_cast<uint8_t*>(std::calloc(1, kZeroPiece));
        if (!zeros) {
            EngineLog("Not enough memory.\n");
            return static_cast<int>(Fail(kNtfsErrNoMemory));
        }
        const int r = ZeroRange(na, na->initializedSize, pos - na->initializedSize, zeros, kZeroPiece,
                                st.partitionOffset);
        std::free(zeros);
        if (r != 0) {
            EngineLog("Failed to zero space between initialized size and @pos_recode_bite.\n");
            return -1;
        }
    }
    // The record is written before the in-memory size changes, so a failed write leaves both at
    // the old value.
    if (WriteInitializedSize(na, st.ctx, end, st.partitionOffset) != 0) return -1;
    // na still holds the old value here; initializedRaised tells Undo to restore it.
    st.oldInitialized = na->initializedSize;
    st.initializedRaised = true;
    na->initializedSize = end;
    // Filling holes may rewrite the records: an undo looks the record up anew.
    ntfs_attr_put_search_ctx(st.ctx);
    st.ctx = nullptr;
    return 0;
}

} // namespace

int64_t ntfs_attr_pwrite(ntfs_attr* na, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset) {
    // count > INT64_MAX - pos rejects a range whose end would overflow int64.
    if (!na || !na->inode || !na->inode->volume || !buf || pos < 0 || count < 0 || count > INT64_MAX - pos)
        return Fail(kNtfsErrInvalid);
    // Encryption refuses only a non-resident value; a resident encrypted one is written.
    if ((na->state & kNtfsAttrStateNonResident) && (na->state & kNtfsAttrStateEncrypted))
        return Fail(kNtfsErrAccess);
    if (na->state & kNtfsAttrStateCompressed) return Fail(kNtfsErrNotSupported);
    // Time stamps are updated for these types even when count is 0.
    if (na->type == kNtfsData || na->type == kNtfsIndexRoot || na->type == kNtfsIndexAllocation)
        ntfs_inode_update_time(na->inode);
    if (!count) return 0;
    ntfs_volume* vol = na->inode->volume;
    const auto* in = static_cast<const uint8_t*>(buf);

    // Data size captured before any extension, so Undo truncates back to it.
    WriteState st{na, partitionOffset, na->dataSize};
    // Growing can also make a resident value non-resident, so the residency test comes after this.
    if (pos + count > na->dataSize) {
        if (ntfs_attr_truncate(na, pos + count, partitionOffset) != 0) {
            EngineLog("Attribute extend failed.\n");
            return -1;
        }
        st.sizeRaised = true;
    }

    if (!(na->state & kNtfsAttrStateNonResident)) {
        const int64_t written = WriteResident(na, pos, count, in, partitionOffset);
        // A short or failed resident write also undoes the extension.
        return written == count ? written : st.Undo();
    }
    // The record reader keeps a window of $MFT's bytes: it must not outlive them.
    if (na->inode->mftNumber == 0 && na->type == kNtfsData) ntfs_mft_window_drop(vol);

    // The initialized size is raised to the write's end before any byte goes to disk.
    if (pos + count > na->initializedSize && RaiseInitialized(st, pos, pos + count) != 0) return st.Undo();

    const int64_t cs = vol->clusterSize;
    // Run holding the write's first VCN; with cs 4096 and pos 5000, that is VCN 1.
    runlist_element* rl = ntfs_attr_find_vcn(na, pos / cs, partitionOffset);
    if (!rl) {
        if (g_ntfs_errno == kNtfsErrNotFound) g_ntfs_errno = kNtfsErrIo;
        return st.Undo();
    }
    int64_t total = 0;
    int32_t stopError = 0;
    while (count > 0) {
        // An unmapped run is mapped by a fresh lookup at the current VCN.
        if (rl->lcn == LCN_NOT_MAPPED) {
            rl = ntfs_attr_find_vcn(na, pos / cs, partitionOffset);
            if (!rl) {
                stopError = g_ntfs_errno == kNtfsErrNotFound ? kNtfsErrIo : g_ntfs_errno;
                break;
            }
        }
        // A terminator, an LCN that is neither real nor a hole, or a run starting after pos means
        // the runlist does not match the position.
        if (!rl->length || (rl->lcn < 0 && rl->lcn != LCN_HOLE) || pos < rl->vcn * cs) {
            stopError = kNtfsErrIo;
            break;
        }
        // End of the run in bytes, clamped to INT64_MAX where (vcn + length) * cs would overflow.
        const int64_t runEnd = rl->length > INT64_MAX / cs - rl->vcn ? INT64_MAX : (rl->vcn + rl->length) * cs;
        int64_t n = std::min(count, runEnd - pos);
        if (rl->lcn == LCN_HOLE) {
            // All-zero data over a hole counts as written without allocating anything.
            if (AllZero(in, n)) {
                // Zeros in a hole are already there.
                pos += n;
                in += n;
                count -= n;
                total += n;
                ++rl;
                continue;
            }
            if (FillHole(st, &rl, pos, n) != 0) return st.Undo();
            // n is recomputed against the real run FillHole left, which may end before the hole
            // did.
            n = std::min(count, (rl->vcn + rl->length) * cs - pos);
        }
        const int64_t ofs = pos - rl->vcn * cs;
        // Refuses a disk offset rl->lcn * cs + ofs that would overflow.
        if (rl->lcn > (INT64_MAX - ofs) / cs) {
            stopError = kNtfsErrIo;
            break;
        }
        int64_t put = n;
        // On a read-only volume the bytes count as written without touching the device.
        if (!vol->readOnly) put = ntfs_pwrite(vol->device, rl->lcn * cs + ofs, n, in, partitionOffset);
        if (put <= 0) {
            stopError = put == 0 || g_ntfs_errno == 0 ? kNtfsErrIo : g_ntfs_errno;
            break;
        }
        pos += put;
        in += put;
        count -= put;
        total += put;
        // Only a full write of the piece moves to the next run; a short one goes round again in
        // the same run with pos advanced.
        if (put == n) ++rl;
    }

    // A stop with some bytes written and no raised size returns the partial count, with stopError
    // left as the error.
    if (stopError) {
        g_ntfs_errno = stopError;
        // Bytes past a raised initialized size cannot be cut back to the part
        // written: the whole write fails and the size goes back.
        if (!total) return st.Undo();
        if (st.initializedRaised || st.sizeRaised) {
            g_ntfs_errno = kNtfsErrNotSupported;
            return st.Undo();
        }
    }
    // Mapping pairs are written once, after all the data, so the records name every cluster
    // FillHole added.
    if (st.holesFilled && ntfs_attr_update_mapping_pairs(na, 0, partitionOffset) != 0) {
        // Clusters the records do not name would hold the data: not a success.
        st.holesFilled = false;
        return st.Undo();
    }
    return total;
}

int64_t ntfs_attr_mst_pwrite(ntfs_attr* na, int64_t pos, int64_t blockCount, uint32_t blockSize, void* buf,
                             uint64_t partitionOffset) {
    // The block size must be a nonzero multiple of 512.
    if (blockCount < 0 || blockSize == 0 || blockSize % 512) return Fail(kNtfsErrInvalid);
    if (!blockCount) return 0;
    // blockCount * blockSize must fit in an int64.
    if (!buf || blockCount > INT64_MAX / blockSize) return Fail(kNtfsErrInvalid);
    auto* blocks = static_cast<uint8_t*>(buf);
    int64_t prepared = 0;
    // Fixups are applied block by block and stop at the first failure; only the blocks before it
    // are written, and a failure on the first block returns its result.
    for (; prepared < blockCount; ++prepared) {
        const int fixed = ntfs_mst_pre_write_fixup(blocks + prepared * blockSize, blockSize);
        if (fixed != 0) {
            if (!prepared) return fixed;
            break;
        }
    }
    const int64_t written = ntfs_attr_pwrite(na, pos, prepared * blockSize, buf, partitionOffset);
    {
        NtfsErrnoKeeper keep;
        // Every prepared block is put back even when the write failed, keeping the write's error.
        for (int64_t i = 0; i < prepared; ++i) ntfs_mst_post_write_fixup(blocks + i * blockSize, blockSize);
    }
    if (written <= 0) return written;
    // Bytes turned into whole blocks, dropping any partial one: 5000 bytes with blockSize 1024
    // gives 4.
    return written / blockSize;
}
