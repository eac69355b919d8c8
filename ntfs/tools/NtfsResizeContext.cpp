/*
 * Measures, for the resize planner, the highest cluster a resize cannot move and how many clusters
 * a shrink would have to move, then turns that cluster into a minimum size.
 * resize_collect_constraints_mft opens record 0 and walks its attributes through
 * resize_collect_inode_constraints, which hands each attribute to resize_collect_attr_constraints;
 * that decodes a non-resident runlist and passes each allocated run to RunConstraint and, when
 * shrinking, to Relocation. All of them share the ntfs_resize: r->ctx, r->ni and r->mref must name
 * the current attribute and record while runs are judged, and lastUnsupp and relocations only
 * grow. resize_set_disk_usage_constraint and resize_advise_min_size come after the walk, in that
 * order.
 */
#include "ntfs/tools/NtfsResizeContext.h"

#include <cstdint>
#include <cstdlib>

#include "common/EngineLog.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsNames.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/tools/NtfsRecordJudgement.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/ByteView.h"

namespace {

// Header fields of an attribute record (its header was checked by the search).
using namespace ntfshelp;
uint16_t AttrFlags(const uint8_t* a) { return NtfsCheckedAttribute(a).Flags(); }

// The cluster after a run (saturating: a damaged run can claim any number).
int64_t RunEnd(const runlist_element& run) {
    return run.length > INT64_MAX - run.lcn ? INT64_MAX : run.lcn + run.length;
}

bool HasAttrList(const ntfs_inode* ni) { return ni && (ni->state & kNtfsInodeAttrList); }

// Whether the run [vcn, lcn, length] of the current attribute can be moved;
// -1 for a $Bitmap spread over an attribute list, which the resize refuses.
int RunSupported(const ntfs_resize* r, const uint8_t* a, const runlist_element* rl, const runlist_element& run) {
    const bool data = AttrType(a) == kNtfsData;
    // Only $Bitmap's data reached through an attribute list gives -1; any other $Bitmap run is
    // movable.
    if (r->mref == kNtfsBitmapRecord) return data && HasAttrList(r->ni) ? -1 : 1;
    // $MFT's data run at VCN 0 stays in place; its other runs, and its other attributes, can move.
    if (r->mref == kNtfsMftRecord) return !(data && run.vcn == 0);
    // With an attribute list every run counts as movable except $MFTMirr's.
    if (HasAttrList(r->ni)) return r->mref != kNtfsMftMirrRecord;
    if (AttrFlags(a) & (kNtfsAttrSparse | kNtfsAttrCompressed)) return 1;
    // $MFTMirr's data is movable only as one run starting at VCN 0: rl[1].length of 0 means the
    // list has a single run.
    if (r->mref == kNtfsMftMirrRecord && data && (rl[0].vcn != 0 || rl[1].length != 0 || run.vcn != 0)) return 0;
    return 1;
}

int RunConstraint(ntfs_resize* r, const uint8_t* a, const runlist_element* rl, const runlist_element& run) {
    // The "$Bad" stream of $BadClus maps the whole volume, so its runs set no constraint.
    const int bad = resize_is_badclus_list(r->mref, a);
    if (bad < 0) return -1;
    if (bad) return 0;
    const int supported = RunSupported(r, a, rl, run);
    if (supported < 0) return -1;
    // A run at cluster 100 of length 5 gives last 104, which raises lastUnsupp when the run cannot
    // move.
    const int64_t last = RunEnd(run) - 1;
    if (!supported && last > r->lastUnsupp) r->lastUnsupp = last;
    return 0;
}

// Counts the clusters of a run that lie at or past the new size; with size 1000, a run at 990 of
// 20 clusters adds 10. $Bitmap's data is never counted, and the relocation pass skips it too.
int Relocation(ntfs_resize* r, const uint8_t* a, const runlist_element& run) {
    const int64_t s = r->newVolumeSize;
    if (RunEnd(run) <= s) return 0;
    if (r->mref == kNtfsBitmapRecord && AttrType(a) == kNtfsData) return 0;
    int64_t moved = run.length;
    if (run.lcn < s) {
        moved = run.length - (s - run.lcn);
        if (r->mref == kNtfsMftMirrRecord) {
            EngineLog("$MFTMirr can't be split up yet. Please try a different size.");
            return -1;
        }
    }
    r->relocations += uint64_t(moved);
    // The count is added first; a new size of 0 then ends the walk with -1.
    return s == 0 ? -1 : 0;
}

} // namespace

int resize_is_badclus_list(uint64_t mref, const uint8_t* attribute) {
    if (!attribute) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    if (mref != kNtfsBadClusRecord || AttrType(attribute) != kNtfsData) return 0;
    int length = 0;
    // The converted name is compared unit by unit with the attribute's name and freed on both
    // paths.
    ntfschar* bad = ntfs_str2ucs("$Bad", &length);
    if (!bad) {
        EngineLog("Couldn't convert '$Bad' to Unicode.");
        return -1;
    }
    // The attribute search has checked that the name lies inside the attribute.
    const NtfsAttribute a = NtfsCheckedAttribute(attribute);
    const uint32_t nameLength = a.nameLength;
    const plm::ByteView name = a.bytes.Sub(a.NameOffset(), 2u * nameLength);
    bool equal = int(nameLength) == length;
    for (uint32_t i = 0; equal && i < nameLength; ++i) equal = name.u16(2 * i) == bad[i];  // raw: the name's UTF-16 units
    ntfs_ucsfree(bad);
    return equal ? 1 : 0;
}

int resize_collect_attr_constraints(ntfs_resize* r) {
    const uint8_t* a = r->ctx->attribute;
    if (!NonResident(a)) return 0;
    runlist_element* rl = ntfs_decompress_mapping_pairs(r->vol, a, nullptr);
    if (!rl) return -1;
    int result = 0;
    for (const runlist_element* run = rl; run->length; ++run) {
        if (run->lcn < 0) continue;  // holes and pieces not mapped here have no clusters
        // The first run that fails stops the walk; the runlist is freed either way.
        if (RunConstraint(r, a, rl, *run) || (r->shrink && Relocation(r, a, *run))) {
            result = -1;
            break;
        }
    }
    std::free(rl);
    return result;
}

int resize_collect_inode_constraints(ntfs_resize* r, uint64_t partitionOffset, uint8_t* record) {
    // With an open inode the search follows its attribute list; without one it reads the given
    // record's attributes only.
    r->ctx = r->ni ? ntfs_attr_get_search_ctx(r->ni, nullptr) : ntfs_attr_get_search_ctx(nullptr, record);
    if (!r->ctx) return -1;
    int result = 0;
    for (;;) {
        if (ntfs_attr_lookup(0, nullptr, 0, false, 0, nullptr, 0, r->ctx, partitionOffset)) {
            // Only the end of the attributes ends the walk: one that stops
            // earlier would leave runs out of the constraints.
            if (g_ntfs_errno != kNtfsErrNotFound) {
                ntfs_log_damaged_record(r->mref, "is in use but its attributes cannot be walked");
                result = -1;
            }
            break;
        }
        if (AttrType(r->ctx->attribute) == kNtfsEndMarker) break;
        if (resize_collect_attr_constraints(r)) {
            result = -1;
            break;
        }
    }
    ntfs_attr_put_search_ctx(r->ctx);
    r->ctx = nullptr;
    return result;
}

int resize_collect_constraints_mft(ntfs_resize* r, uint64_t partitionOffset) {
    ntfs_inode* ni = ntfs_inode_open(r->vol, kNtfsMftRecord, partitionOffset);
    if (!ni) return -1;
    int result = 0;
    // Only a base record 0 is walked; an extent in that slot yields 0 with no constraints. r->ni
    // is cleared before the inode is closed.
    if (NtfsRecordHeaderOf(ni->record).BaseReference() == 0) {
        r->ni = ni;
        r->mref = kNtfsMftRecord;
        result = resize_collect_inode_constraints(r, partitionOffset);
        r->ni = nullptr;
    }
    if (ntfs_inode_close(ni, partitionOffset)) result = -1;
    return result;
}

void resize_set_disk_usage_constraint(ntfs_resize* r) {
    // With 1000 clusters in use the last one, 999, cannot lie past the new end.
    if (r->inuse - 1 > r->lastUnsupp) r->lastUnsupp = r->inuse - 1;
}

int resize_advise_min_size(ntfs_resize* r, uint32_t unit, uint64_t* minimum) {
    // Two clusters beyond the last unmovable one; lastUnsupp 999 becomes 1001 clusters.
    r->lastUnsupp = r->lastUnsupp > INT64_MAX - 2 ? INT64_MAX : r->lastUnsupp + 2;
    if (r->lastUnsupp > r->vol->clusterCount) {
        EngineLog("Very rare, unsupported fragmentation type detected. \nTry to defragment your NTFS and retry the "
                  "operation.");
        return -1;
    }
    if (unit == 0 || r->lastUnsupp < 0) return -1;
    const uint64_t clusters = uint64_t(r->lastUnsupp), size = r->vol->clusterSize;
    // Whole units, without a product that could pass 64 bits.
    const uint64_t q = clusters / unit, m = clusters % unit;
    uint64_t result = UINT64_MAX;
    if (q <= UINT64_MAX / size) {
        const uint64_t whole = q * size, part = m * size / unit + (m * size % unit ? 1 : 0);
        if (part <= UINT64_MAX - whole) result = whole + part;
    }
    if (minimum) *minimum = result;
    return 0;
}
