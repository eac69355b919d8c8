#include "ntfs/tools/NtfsRecordJudgement.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "common/EngineLog.h"
#include "common/WebPages.h"
#include "ntfs/format/NtfsAttributeList.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsNames.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/ByteView.h"
#include "platform/SoundSeam.h"

namespace {

// Every attribute of this record sounds the question alert once while the
// cluster usage is rebuilt, as the tool has always done.
constexpr uint64_t kBeepRecord = 46;
using namespace ntfshelp;


int64_t SaturatingAdd(int64_t a, int64_t b) { return b > INT64_MAX - a ? INT64_MAX : a + b; }

// Marks `count` clusters from `first` (all inside the bitmap) in use and
// counts those that were in use already.
void ClaimClusters(ntfs_usage_check* u, uint64_t first, uint64_t count) {
    uint8_t* bits = u->lcnBitmap.bm;
    uint64_t shared = 0, c = first;
    const uint64_t end = first + count;
    for (; c < end && (c & 7); ++c) shared += uint64_t(ntfs_bit_get_and_set(bits, c, 1));
    // Whole bytes at once: a long run costs an eighth of the bit walk.
    for (; end - c >= 8; c += 8) {
        shared += uint64_t(std::popcount(bits[c >> 3]));
        bits[c >> 3] = 0xFF;
    }
    for (; c < end; ++c) shared += uint64_t(ntfs_bit_get_and_set(bits, c, 1));
    const uint64_t total = uint64_t(u->multiRef) + shared;
    u->multiRef = total > INT_MAX ? INT_MAX : int(total);
}

// An extension record (its base reference set, sequence number included:
// $MFT's own extensions name record 0) is reached through its base.
bool IsExtension(const uint8_t* record, uint32_t size) {
    return NtfsRecordHeader{plm::ByteView(record, size)}.BaseReference() != 0;
}
uint64_t NtfsBaseRecord(const uint8_t* record, uint32_t size) {
    return NtfsRecordBaseRecord(plm::ByteView(record, size));
}

// Claims the clusters of one runlist the judgement found sound.
void AccountRuns(const ntfs_volume* vol, ntfs_usage_check* u, const runlist_element* rl) {
    const uint64_t clusters = uint64_t(vol->clusterCount);
    for (const runlist_element* run = rl; run->length; ++run) {
        if (run->lcn == LCN_HOLE || run->lcn == LCN_NOT_MAPPED) continue;
        const uint64_t first = uint64_t(run->lcn), length = uint64_t(run->length);
        // The part of the run at and past the volume's end is outside it.
        const uint64_t inside = first >= clusters ? 0 : (length < clusters - first ? length : clusters - first);
        if (inside) ClaimClusters(u, first, inside);
        if (inside < length) u->outsider = SaturatingAdd(u->outsider, int64_t(length - inside));
        u->inuse = SaturatingAdd(u->inuse, run->length);
    }
}

// Every run of a decoded runlist a hole, not mapped here, or clusters from 0
// up: a run of no clusters, or at a cluster below 0, claims nothing a tool
// can move.
bool RunsSound(const runlist_element* rl) {
    for (const runlist_element* run = rl; run->length; ++run) {
        if (run->lcn == LCN_HOLE || run->lcn == LCN_NOT_MAPPED) continue;
        if (run->lcn < 0 || run->length <= 0) return false;
    }
    return true;
}

// Visits the attributes the context finds (`next`), each by `visit`: 0, or
// -1 when `visit` fails or the walk stops before the end of the attributes
// (logged, naming the record).
template <class Next, class Visit>
int VisitAttributes(ntfs_attr_search_ctx* ctx, uint64_t mref, Next next, Visit visit) {
    for (;;) {
        if (next()) {
            // Only the end of the attributes ends the walk of a sound record.
            if (g_ntfs_errno == kNtfsErrNotFound) return 0;
            ntfs_log_damaged_record(mref, "is in use but its attributes cannot be walked");
            return -1;
        }
        if (AttrType(ctx->attribute) == kNtfsEndMarker) return 0;
        if (visit()) return -1;
    }
}

// Notes the records other than `base` that the inode's attribute list names.
void NoteListedRecords(const ntfs_inode* ni, uint64_t base, NtfsRecordLinks* links) {
    if (!links || !ni->attrList) return;
    std::vector<NtfsAttributeListEntry> entries;
    // A damaged entry ends the walk through the list as well, which fails
    // the record before the links are judged.
    DecodeNtfsAttributeList(plm::ByteView(ni->attrList, ni->attrListSize), entries);
    std::vector<uint64_t> named;
    for (const NtfsAttributeListEntry& e : entries)
        if (e.record != base) named.push_back(e.record);
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    links->NoteList(base, named.data(), named.size());
}

// Every attribute of one base record in use (fixed up in `record`), handed
// to `visit` while `ctx` stands on it: from the record itself, or through
// the inode (`ni`) when an attribute list spreads them over extension
// records (whose numbers go to `links`, when given). 0, or -1: `visit`
// failed, or the record in use does not load (logged, naming it). `ctx` and
// `ni` are null again afterwards.
template <class Visit>
int WalkRecord(ntfs_volume* vol, ntfs_attr_search_ctx*& ctx, ntfs_inode*& ni, uint8_t* record, uint64_t mref,
               uint64_t partitionOffset, NtfsRecordLinks* links, Visit visit) {
    ctx = ntfs_attr_get_search_ctx(nullptr, record);
    if (!ctx) return -1;
    const bool list = ntfs_attr_find(kNtfsAttributeList, nullptr, 0, false, nullptr, 0, ctx) == 0;
    int result = 0;
    if (!list && g_ntfs_errno != kNtfsErrNotFound) {
        ntfs_log_damaged_record(mref, "is in use but its attributes cannot be walked");
        result = -1;
    } else if (!list) {
        ntfs_attr_reinit_search_ctx(ctx);
        ntfs_attr_search_ctx* const c = ctx;
        result = VisitAttributes(c, mref, [c] { return ntfs_attr_find(0, nullptr, 0, false, nullptr, 0, c); }, visit);
    }
    ntfs_attr_put_search_ctx(ctx);
    ctx = nullptr;
    if (!list || result) return result;

    // The list names extension records: a file whose list or extensions do
    // not load has clusters no walk here would see.
    ni = ntfs_inode_open(vol, mref, partitionOffset);
    if (!ni) {
        ntfs_log_damaged_record(mref, "is in use but its attribute list cannot be walked");
        return -1;
    }
    NoteListedRecords(ni, mref, links);
    ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    if (!ctx) result = -1;
    else {
        ntfs_attr_search_ctx* const c = ctx;
        result = VisitAttributes(c, mref, [c, partitionOffset] {
            return ntfs_attr_lookup(0, nullptr, 0, false, 0, nullptr, 0, c, partitionOffset);
        }, visit);
    }
    ntfs_attr_put_search_ctx(ctx);
    ctx = nullptr;
    if (ntfs_inode_close(ni, partitionOffset)) {
        ntfs_inode_release(ni);  // nothing was changed: nothing is lost
        result = -1;
    }
    ni = nullptr;
    return result;
}

} // namespace

int ntfs_bit_get(const uint8_t* bits, uint64_t bit) { return (bits[bit >> 3] >> (bit & 7)) & 1; }

void ntfs_bit_set(uint8_t* bits, uint64_t bit, int value) {
    const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    if (value == 1) bits[bit >> 3] |= mask;
    else if (value == 0) bits[bit >> 3] &= static_cast<uint8_t>(~mask);
}

int ntfs_bit_get_and_set(uint8_t* bits, uint64_t bit, int value) {
    if (value != 0 && value != 1) return -1;
    const int old = ntfs_bit_get(bits, bit);
    if (old != value) ntfs_bit_set(bits, bit, value);
    return old;
}

void ntfs_bit_toggle(uint8_t* bits, uint64_t bit) { bits[bit >> 3] ^= static_cast<uint8_t>(1u << (bit & 7)); }

void lcn_bitmap_fill_tail(lcn_bitmap* bitmap, int64_t clusters) {
    if (clusters < 0 || !bitmap->bm) return;
    const uint64_t end = uint64_t(bitmap->size) * 8;
    for (uint64_t c = uint64_t(clusters); c < end; ++c) ntfs_bit_set(bitmap->bm, c, 1);
}

int lcn_bitmap_setup(lcn_bitmap* bitmap, int64_t clusters) {
    std::free(bitmap->bm);
    bitmap->bm = nullptr;
    bitmap->size = 0;
    if (clusters < 0 || clusters > INT64_MAX - 7) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    const uint64_t bytes = (uint64_t(clusters) + 7) / 8;
    if (bytes > SIZE_MAX) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return -1;
    }
    bitmap->bm = static_cast<uint8_t*>(std::calloc(bytes ? size_t(bytes) : 1, 1));
    if (!bitmap->bm) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return -1;
    }
    bitmap->size = int64_t(bytes);
    lcn_bitmap_fill_tail(bitmap, clusters);
    return 0;
}

void ntfs_log_damaged_record(uint64_t mref, const char* what) {
    EngineLog("MFT record %llu %s: the volume cannot be read whole,%s", (unsigned long long)mref, what, kRepairHint);
}

void NtfsRecordLinks::NoteList(uint64_t base, const uint64_t* records, size_t count) {
    for (size_t i = 0; i < count; ++i) m_listed.push_back({records[i], base});
}

void NtfsRecordLinks::NoteExtension(uint64_t extension, uint64_t base) { m_inUse.push_back({extension, base}); }

void NtfsRecordLinks::NoteDamaged(uint64_t base) { m_damaged.push_back(base); }

int NtfsRecordLinks::Judge() {
    std::sort(m_listed.begin(), m_listed.end());
    std::sort(m_inUse.begin(), m_inUse.end());
    std::sort(m_damaged.begin(), m_damaged.end());
    const auto damaged = [this](uint64_t base) { return std::binary_search(m_damaged.begin(), m_damaged.end(), base); };
    // Each record named once, in record order on each side.
    std::vector<uint64_t> unused, unlisted;
    char what[96];
    for (const Link& l : m_listed) {
        if (damaged(l.base) || std::binary_search(m_inUse.begin(), m_inUse.end(), l)) continue;
        if (!unused.empty() && unused.back() == l.extension) continue;
        unused.push_back(l.extension);
        std::snprintf(what, sizeof what, "is named by the attribute list of MFT record %llu but is not in use as its "
                      "extension", (unsigned long long)l.base);
        ntfs_log_damaged_record(l.extension, what);
    }
    for (const Link& l : m_inUse) {
        if (damaged(l.base) || std::binary_search(m_listed.begin(), m_listed.end(), l)) continue;
        if (std::binary_search(unused.begin(), unused.end(), l.extension)) continue;
        if (!unlisted.empty() && unlisted.back() == l.extension) continue;
        unlisted.push_back(l.extension);
        std::snprintf(what, sizeof what, "is in use but its base, MFT record %llu, does not list it",
                      (unsigned long long)l.base);
        ntfs_log_damaged_record(l.extension, what);
    }
    return int(std::min<size_t>(unused.size() + unlisted.size(), INT_MAX));
}

void ntfs_log_unmountable_record(const NtfsMountFailure& failed) {
    const int64_t mref = failed.record;
    if (mref < 0) return;
    // The volume's own files the mount loads.
    static const char* const kNames[] = {"$MFT", "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", "",
                                         "$Bitmap", "", "", "", "$UpCase"};
    const char* name = uint64_t(mref) < std::size(kNames) ? kNames[mref] : "";
    // Record 0 is named "$MFT" like its first copy: the copy that failed is
    // said apart.
    char copy[48] = "";
    if (failed.copy) std::snprintf(copy, sizeof copy, " from its copy in %s", failed.copy);
    char what[96];
    std::snprintf(what, sizeof what, "%s%s%sdoes not load%s", *name ? "(" : "", name, *name ? ") " : "", copy);
    ntfs_log_damaged_record(uint64_t(mref), what);
}

void ntfs_name_failed_record(ntfs_volume* vol, uint64_t mref, const char* what, uint64_t partitionOffset) {
    const NtfsErrnoKeeper keep;
    if (ntfs_judge_record(vol, mref, partitionOffset) != NtfsRecordUse::Damaged && what)
        ntfs_log_damaged_record(mref, what);
}

namespace {

// A record in use that a system marked "BAAD" when its fix-up failed: the
// file is still there for a reader that puts the strides back. Logged.
bool MarkedBadInUse(uint64_t mref, const uint8_t* record, uint32_t size) {
    if (std::memcmp(record, "BAAD", 4) != 0 || !(NtfsRecordFlags(plm::ByteView(record, size)) & 1)) return false;
    ntfs_log_damaged_record(mref, "is in use but marked \"BAAD\"");
    return true;
}

// Judges the header of MFT record `mref` by its bytes as written (`record`),
// or by them fixed up already (`fixedUp`: the read undid a matching update
// sequence), undoing the update sequence in place when it is in use.
NtfsRecordUse JudgeHeader(uint64_t mref, uint8_t* record, uint32_t size, bool fixedUp) {
    const plm::ByteView view(record, size);
    if (MarkedBadInUse(mref, record, size)) return NtfsRecordUse::Damaged;
    if (!IsNtfsFileRecord(view) || !(NtfsRecordFlags(view) & 1)) return NtfsRecordUse::Free;
    // An array the fix-up does not take was never applied: the strides
    // still end with the sequence number instead of the record's bytes.
    if (!ntfs_mst_layout_fits(record, size)) {
        ntfs_log_damaged_record(mref, "is in use but its update sequence does not fit it");
        return NtfsRecordUse::Damaged;
    }
    if (fixedUp || ntfs_mst_post_read_fixup(record, size) == 0) return NtfsRecordUse::InUse;
    ntfs_log_damaged_record(mref, "is in use but its update sequence does not match");
    return NtfsRecordUse::Damaged;
}

// The runs an attribute's mapping pairs give end before the last cluster
// its header names: a reader asked for the clusters between finds no run
// and fails, and a tool would count them free. A last cluster of 0 says
// nothing (the decoder's rule too): an attribute of no clusters may give it.
bool RunsEndShort(const uint8_t* attribute, const runlist_element* rl) {
    // The walk found the attribute whole inside its record.
    const NtfsAttribute a = NtfsCheckedAttribute(attribute);
    const int64_t highest = int64_t(a.HighestVcn()), lowest = int64_t(a.LowestVcn());
    if (highest == 0) return false;
    // The decoder puts the clusters before the lowest in one element not
    // mapped here, and those after the pairs' runs, when the attribute's
    // size reaches past them, in another: the pairs' runs end at the first
    // element not mapped, or the end, past the first.
    const runlist_element* run = rl;
    if (lowest > 0 && run->length && run->lcn == LCN_NOT_MAPPED) ++run;
    while (run->length && run->lcn != LCN_NOT_MAPPED) ++run;
    return run->vcn - 1 < highest;
}

// Every runlist of a record's attributes decoded, checked and kept in `runs`
// (when given): 0, or -1 (logged, naming the record).
int JudgeRunlist(ntfs_volume* vol, const uint8_t* attribute, uint64_t mref, NtfsRecordRuns* runs) {
    if (runs) ++runs->attributes;
    if (!NonResident(attribute)) return 0;
    runlist_element* rl = ntfs_decompress_mapping_pairs(vol, attribute, nullptr);
    // The cluster usage has always named the decoder's own failure besides the record.
    if (!rl && runs && g_ntfs_errno == kNtfsErrIo) EngineLog("ntfs_decompress_mapping_pairs.");
    if (rl && !RunsSound(rl)) {
        std::free(rl);
        rl = nullptr;
        g_ntfs_errno = kNtfsErrIo;
    }
    if (!rl) {
        ntfs_log_damaged_record(mref, "is in use but a runlist of it cannot be decoded");
        return -1;
    }
    if (RunsEndShort(attribute, rl)) {
        std::free(rl);
        ntfs_log_damaged_record(mref, "is in use but a runlist of it ends before the attribute's last cluster");
        return -1;
    }
    if (!runs) {
        std::free(rl);
        return 0;
    }
    if (runs->Keep(rl)) return 0;
    g_ntfs_errno = kNtfsErrNoMemory;
    return -1;
}

} // namespace

void NtfsRecordRuns::Clear() {
    for (runlist_element* rl : runlists) std::free(rl);
    runlists.clear();
    attributes = 0;
}

bool NtfsRecordRuns::Keep(runlist_element* rl) {
    try {
        runlists.push_back(rl);
        return true;
    } catch (const std::bad_alloc&) {
        std::free(rl);
        return false;
    }
}

NtfsRecordUse ntfs_judge_record_header(ntfs_volume* vol, uint64_t mref, uint8_t* record, uint64_t partitionOffset) {
    const uint32_t size = vol->mftRecordSize;
    // Through the volume's MFT window, fixed up when the update sequence matches.
    if (ntfs_mft_record_read(vol, mref, record, partitionOffset) == 0 && std::memcmp(record, "BAAD", 4) != 0)
        return JudgeHeader(mref, record, size, true);
    // A torn record reads back as "BAAD" and a failed read as nothing: the
    // header as written decides whether the record was in use.
    const uint64_t pos = (mref & kNtfsRecordNumberMask) * size;
    if (pos > uint64_t(INT64_MAX) ||
        ntfs_attr_pread(vol->mftData, int64_t(pos), size, record, partitionOffset) != int64_t(size)) {
        ntfs_log_damaged_record(mref, "cannot be read");
        return NtfsRecordUse::Damaged;
    }
    return JudgeHeader(mref, record, size, false);
}

NtfsRecordUse ntfs_judge_record(ntfs_volume* vol, uint64_t mref, uint64_t partitionOffset, uint8_t* record,
                                NtfsRecordBytes bytes, NtfsRecordLinks* links, NtfsRecordRuns* runs) {
    if (runs) runs->Clear();
    if (!vol || !vol->mftData || vol->mftRecordSize == 0) return NtfsRecordUse::Damaged;
    const uint32_t size = vol->mftRecordSize;
    std::unique_ptr<uint8_t[]> own;
    if (!record) {
        if (bytes == NtfsRecordBytes::AsWritten) return NtfsRecordUse::Damaged;
        own.reset(new (std::nothrow) uint8_t[size]);
        if (!own) return NtfsRecordUse::Damaged;
        record = own.get();
    }
    const NtfsRecordUse use = bytes == NtfsRecordBytes::AsWritten
                                  ? JudgeHeader(mref, record, size, false)
                                  : ntfs_judge_record_header(vol, mref, record, partitionOffset);
    if (use == NtfsRecordUse::InUse && IsExtension(record, size)) {
        if (links) links->NoteExtension(mref, NtfsBaseRecord(record, size));
        return use;
    }
    if (use != NtfsRecordUse::InUse) {
        if (use == NtfsRecordUse::Damaged && links) links->NoteDamaged(mref);
        return use;
    }
    ntfs_attr_search_ctx* ctx = nullptr;
    ntfs_inode* ni = nullptr;
    const int walked = WalkRecord(vol, ctx, ni, record, mref, partitionOffset, links,
                                  [vol, &ctx, mref, runs] { return JudgeRunlist(vol, ctx->attribute, mref, runs); });
    if (!walked) return NtfsRecordUse::InUse;
    if (links) links->NoteDamaged(mref);
    // No run of a damaged record counts; the attributes visited still do.
    if (runs) {
        for (runlist_element* rl : runs->runlists) std::free(rl);
        runs->runlists.clear();
    }
    return NtfsRecordUse::Damaged;
}

int resize_check_cluster_allocation(ntfs_volume* vol, ntfs_usage_check* u, uint64_t partitionOffset,
                                    NtfsSharedClusters shared) {
    if (!vol || !u || !vol->mftData || vol->mftRecordSize == 0) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    std::memset(u, 0, sizeof *u);
    if (lcn_bitmap_setup(&u->lcnBitmap, vol->clusterCount)) return -1;
    // A damaged $MFT size is no reason to walk past what the volume can hold.
    const int64_t records =
        std::min(vol->mftData->initializedSize / int64_t(vol->mftRecordSize), NtfsVolumeRecordLimit(vol));
    std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[vol->mftRecordSize]);
    if (!record) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return -1;
    }
    NtfsRecordLinks links;
    NtfsRecordRuns runs;
    for (int64_t mref = 0; mref < records; ++mref) {
        // A record in use that does not load fails the check: its clusters
        // would be left out of what the tool keeps. Only the runs of records
        // found in use count; an extension record's are reached through its
        // base's attribute list.
        const NtfsRecordUse use =
            ntfs_judge_record(vol, uint64_t(mref), partitionOffset, record.get(), NtfsRecordBytes::Read, &links, &runs);
        if (uint64_t(mref) == kBeepRecord) plm::QuestionBeeps(runs.attributes);
        if (use == NtfsRecordUse::Damaged) return -1;
        for (const runlist_element* rl : runs.runlists) AccountRuns(vol, u, rl);
    }
    if (links.Judge()) return -1;
    if (u->outsider) {
        EngineLog("Detected some errors in ntfs bitmap file,%s", kRepairHint);
        return -1;
    }
    // A cluster that two files claim would be moved or cut for one of them
    // and corrupt the other: a tool about to change the volume refuses it.
    if (u->multiRef && shared == NtfsSharedClusters::Refuse) {
        EngineLog("Detected %d clusters referenced more than once,%s", u->multiRef, kRepairHint);
        return -1;
    }
    return 0;
}

int resize_lookup_data_attr(ntfs_volume* vol, uint64_t mref, const char* name, ntfs_attr_search_ctx** ctx,
                            uint64_t partitionOffset) {
    if (!ctx) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    *ctx = nullptr;
    ntfs_inode* ni = ntfs_inode_open(vol, mref, partitionOffset);
    if (!ni) return -1;
    ntfs_attr_search_ctx* c = ntfs_attr_get_search_ctx(ni, nullptr);
    ntfschar* uname = nullptr;
    int length = 0;
    if (c && name) {
        uname = ntfs_str2ucs(name, &length);
        if (!uname) EngineLog("Couldn't convert '%s' to Unicode.", name);
    }
    const bool found = c && (!name || uname) &&
                       ntfs_attr_lookup(kNtfsData, uname, uint32_t(length), false, 0, nullptr, 0, c,
                                        partitionOffset) == 0;
    if (uname) ntfs_ucsfree(uname);
    if (!found) {
        resize_put_data_attr(c, partitionOffset);
        if (!c) ntfs_inode_close(ni, partitionOffset);
        return -1;
    }
    *ctx = c;
    return 0;
}

void resize_put_data_attr(ntfs_attr_search_ctx* ctx, uint64_t partitionOffset) {
    if (!ctx) return;
    // The context's inode may be an extent of the base one: close the base.
    ntfs_inode* ni = ctx->baseInode ? ctx->baseInode : ctx->inode;
    ntfs_attr_put_search_ctx(ctx);
    if (ni && ntfs_inode_close(ni, partitionOffset)) ntfs_inode_release(ni);
}

int resize_count_bad_clusters(ntfs_resize* resize, ntfs_volume* vol, uint64_t partitionOffset) {
    // A record that does not give the list is named, as every record that stops a tool is.
    const char* const kNoList = "($BadClus) does not give its list of bad clusters";
    ntfs_attr_search_ctx* ctx = nullptr;
    if (resize_lookup_data_attr(vol, kNtfsBadClusRecord, "$Bad", &ctx, partitionOffset)) {
        ntfs_name_failed_record(vol, kNtfsBadClusRecord, kNoList, partitionOffset);
        return -1;
    }
    int64_t bad = -1;
    bool undecoded = false;
    const ntfs_inode* ni = ctx->baseInode ? ctx->baseInode : ctx->inode;
    runlist_element* rl = nullptr;
    if (ni->state & kNtfsInodeAttrList) {
        EngineLog("Hopelessly many bad sectors has been detected!");
    } else if (!NonResident(ctx->attribute)) {
        EngineLog("Resident attribute in $BadClust! Please report to %s", kSupportMail + 7);
    } else if (!(rl = ntfs_decompress_mapping_pairs(vol, ctx->attribute, nullptr))) {
        EngineLog("Decompressing $BadClust:$Bad mapping pairs failed");
        undecoded = true;
    } else {
        bad = 0;
        for (const runlist_element* run = rl; run->length; ++run) {
            if (run->lcn == LCN_HOLE || run->lcn == LCN_NOT_MAPPED) continue;
            // A list that claims more clusters than the volume has is damaged,
            // not a count: it would wrap the 32-bit result.
            if (run->length > vol->clusterCount - bad) {
                EngineLog("Decompressing $BadClust:$Bad mapping pairs failed");
                g_ntfs_errno = kNtfsErrIo;
                bad = -1;
                break;
            }
            bad += run->length;
        }
        std::free(rl);
    }
    resize_put_data_attr(ctx, partitionOffset);
    if (undecoded) ntfs_name_failed_record(vol, kNtfsBadClusRecord, kNoList, partitionOffset);
    if (bad < 0 || bad > INT_MAX) return -1;
    if (resize) resize->badclusters = bad;
    return int(bad);
}

int resize_load_volume_bitmap(ntfs_volume* vol, ntfs_usage_check* u, int64_t vcnLimit, uint64_t partitionOffset) {
    if (!vol || !u || !vol->bitmapData || !vol->bitmapData->runlist) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    if (lcn_bitmap_setup(&u->lcnBitmap, vol->clusterCount)) return -1;
    const uint32_t cluster = vol->clusterSize;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(cluster));
    if (!buffer) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return -1;
    }
    int64_t at = 0;  // bitmap bytes filled
    int result = 0;
    for (const runlist_element* run = vol->bitmapData->runlist; run->length && run->vcn < vcnLimit; ++run) {
        if (run->lcn == LCN_HOLE) {
            // A hole reads as zeros, which the buffer already holds; what follows keeps its place.
            const int64_t left = u->lcnBitmap.size - at;
            at = run->length > left / int64_t(cluster) ? u->lcnBitmap.size : at + run->length * int64_t(cluster);
            continue;
        }
        if (run->lcn < 0) {
            g_ntfs_errno = kNtfsErrIo;
            result = -1;
            break;
        }
        for (int64_t i = 0; i < run->length && at < u->lcnBitmap.size; ++i) {
            if (ntfs_pread(vol->device, (run->lcn + i) * int64_t(cluster), cluster, buffer, partitionOffset) !=
                cluster) {
                result = -1;
                break;
            }
            const int64_t n = u->lcnBitmap.size - at < cluster ? u->lcnBitmap.size - at : cluster;
            std::memcpy(u->lcnBitmap.bm + at, buffer, size_t(n));
            for (int64_t k = 0; k < n; ++k) u->inuse += std::popcount(buffer[k]);
            at += n;
        }
        if (result) break;
    }
    std::free(buffer);
    return result;
}

int resize_compare_bitmaps(ntfs_volume* vol, const lcn_bitmap* bitmap, uint64_t partitionOffset) {
    constexpr int64_t kBlock = 8192;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(kBlock));
    if (!buffer) {
        EngineLog("Not enough memory.");
        return -1;
    }
    const int64_t clusters = vol->clusterCount;
    int64_t mismatches = 0, pos = 0;
    bool forgiven = false;
    int result = 0;
    while (pos < bitmap->size) {
        const int64_t want = bitmap->size - pos < kBlock ? bitmap->size - pos : kBlock;
        const int64_t got = ntfs_attr_pread(vol->bitmapData, pos, want, buffer, partitionOffset);
        if (got < 0) {
            EngineLog("Couldn't get $Bitmap $DATA.");
            result = -1;
            break;
        }
        if (got == 0) {
            EngineLog("$Bitmap size is smaller than expected (%lld != %lld)", (long long)pos,
                      (long long)bitmap->size);
            result = -1;
            break;
        }
        for (int64_t i = 0; i < got; ++i) {
            if (buffer[i] == bitmap->bm[pos + i]) continue;
            for (int b = 0; b < 8; ++b) {
                const uint64_t c = uint64_t(pos + i) * 8 + uint64_t(b);
                // Past the last cluster the rebuilt bits are set by rule and
                // $Bitmap's are whatever its writer left.
                if (c >= uint64_t(clusters)) break;
                const int rebuilt = ntfs_bit_get(bitmap->bm, c);
                if (rebuilt == ((buffer[i] >> b) & 1)) continue;
                // The cluster in the middle of the volume holds the boot
                // sector's second copy on some volumes without a file claiming it.
                if (!forgiven && int64_t(c) == clusters / 2 && rebuilt == 0) {
                    forgiven = true;
                    continue;
                }
                ++mismatches;
            }
        }
        pos += got;
    }
    std::free(buffer);
    if (result == 0 && mismatches) {
        EngineLog("Filesystem check failed!  Total of %d cluster accounting mismatches.",
                  mismatches > INT_MAX ? INT_MAX : int(mismatches));
        result = -1;
    }
    return result;
}
