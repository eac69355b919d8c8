#include "ntfs/tools/NtfsResizeRelocate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "common/EngineLog.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/tools/NtfsRecordJudgement.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsMappingPairsWrite.h"
#include "platform/ByteView.h"

int64_t g_qwFreeSearchPos = 0;
int64_t g_qwLargestFreeRun = 0;

void resize_reset_free_search() {
    g_qwFreeSearchPos = 0;
    g_qwLargestFreeRun = 0;
}

namespace {

// Clusters are copied in pieces of this many bytes (a whole number of clusters
// of any size up to 64 KiB).
constexpr int64_t kCopyBytes = 1 << 20;

using namespace ntfshelp;

// Fields of an attribute record whose header the search has checked.
int64_t LowestVcn(const uint8_t* a) { return static_cast<int64_t>(NtfsCheckedAttribute(a).LowestVcn()); }
int64_t HighestVcn(const uint8_t* a) { return static_cast<int64_t>(NtfsCheckedAttribute(a).HighestVcn()); }

// Elements of a runlist, its terminator included.
int RunCount(const runlist_element* rl) {
    int n = 0;
    while (rl[n].length) ++n;
    return n + 1;
}

// Whether the attribute is (an extent of) $MFT's data: record 0's, or one
// in a record whose base is record 0.
bool IsMftData(const ntfs_resize* r, const uint8_t* a) {
    const NtfsAttribute attribute = NtfsCheckedAttribute(a);
    // A named stream is not $MFT's data.
    if (attribute.type != kNtfsData || attribute.nameLength != 0) return false;
    if (r->mref == kNtfsMftRecord) return true;
    const uint64_t base = NtfsRecordHeaderOf(r->mrec).BaseReference();
    return (base & kNtfsRecordNumberMask) == 0 && (base >> 48) != 0;
}

// Gives [vcn, vcn + length) of the engine's runlist the clusters from `lcn`
// on: $MFT's records are read and written through it, so it must follow
// $MFT's data the moment that has moved.
int RemapVcns(runlist_element** arl, int64_t vcn, int64_t lcn, int64_t length) {
    std::vector<runlist_element> out;
    const runlist_element* rl = *arl;
    const int count = RunCount(rl);
    bool placed = false;
    for (int i = 0; i < count; ++i) {
        const runlist_element e = rl[i];
        const int64_t end = e.vcn + e.length;
        if (e.length == 0 || end <= vcn || e.vcn >= vcn + length) {
            if (!placed && e.vcn >= vcn + length) {
                out.push_back({vcn, lcn, length});
                placed = true;
            }
            out.push_back(e);
            continue;
        }
        if (e.lcn < 0 && e.lcn != LCN_HOLE) return Fail(kNtfsErrIo);
        if (e.vcn < vcn) out.push_back({e.vcn, e.lcn, vcn - e.vcn});
        if (!placed) {
            out.push_back({vcn, lcn, length});
            placed = true;
        }
        if (end > vcn + length)
            out.push_back({vcn + length, e.lcn < 0 ? e.lcn : e.lcn + (vcn + length - e.vcn), end - vcn - length});
    }
    if (!placed) return Fail(kNtfsErrIo);
    runlist_element* grown = ntfs_rl_realloc(*arl, count, static_cast<int>(out.size()));
    if (!grown) return Fail(kNtfsErrNoMemory);
    std::copy(out.begin(), out.end(), grown);
    *arl = grown;
    return 0;
}

// Clusters [first, first + count) of the bitmap set to `value` (those it holds).
void SetBits(lcn_bitmap* bm, int64_t first, int64_t count, int value) {
    const int64_t bits = bm->size * 8;
    for (int64_t c = std::max<int64_t>(first, 0); c < first + count && c < bits; ++c)
        ntfs_bit_set(bm->bm, uint64_t(c), value);
}

int RecordWriteLogged(ntfs_volume* vol, uint64_t mref, uint8_t* record, uint64_t partitionOffset,
                      const char* message) {
    if (ntfs_mft_record_write(vol, mref, record, partitionOffset) == 0) return 0;
    if (message) EngineLog("%s", message);
    return -1;
}

// The mapping pairs of a runlist the relocation rewrote: a leading piece that
// another extent maps is dropped (the pairs count from this extent's first
// VCN), a trailing one becomes the terminator.
int FixUnmappedEnds(runlist_element** arl) {
    runlist_element* rl = *arl;
    if (rl[0].lcn == LCN_NOT_MAPPED) {
        const int64_t skip = rl[0].length;
        if (skip == 0) return Fail(kNtfsErrIo);
        const int count = RunCount(rl);
        ntfs_rl_mm(rl, 0, 1, count - 1);
        for (int i = 0; i < count - 1; ++i) rl[i].vcn -= skip;
    }
    for (int i = 0;; ++i) {
        if (rl[i].lcn == LCN_NOT_MAPPED) {
            if (rl[i].length && rl[i + 1].length) return Fail(kNtfsErrIo);
            rl[i].lcn = LCN_ENOENT;
            rl[i].length = 0;
            return 0;
        }
        if (!rl[i].length) return 0;
    }
}

// Writes the sectors of $Bitmap's data that hold the bits of clusters
// [lcn, lcn + count) from the rebuilt bitmap, which marks every cluster a
// record owns and every one handed out since: one write, nothing read.
int MarkOnDisk(ntfs_resize* r, int64_t lcn, int64_t count, uint64_t partitionOffset) {
    const lcn_bitmap& bm = r->lcnBitmap;
    const int64_t first = lcn / 8 / 512 * 512;
    const int64_t end = std::min(bm.size, ((lcn + count + 7) / 8 + 511) / 512 * 512);
    if (first >= end) return Fail(kNtfsErrInvalid);
    const int64_t put =
        ntfs_rl_pwrite(r->vol, r->vol->bitmapData->runlist, first, end - first, bm.bm + first, partitionOffset);
    return put == end - first ? 0 : Fail(put < 0 ? g_ntfs_errno : kNtfsErrIo);
}

// The first pass writes in batches: the copies of many small files (joined
// where sources and destinations follow on), then the $Bitmap sectors that
// mark their new clusters, then their records (neighbours in one write).
// Each step of a batch ends before the next begins, so a record never names
// clusters whose data or bitmap bits are not on disk yet; a resize that
// stops part way leaves every file where one record says.
struct PendingCopy {
    int64_t destination, source, count;
};
struct WriteBatch {
    std::vector<PendingCopy> copies;
    int64_t copyClusters = 0;
    int64_t markFirst = INT64_MAX, markEnd = 0;  // clusters whose bits $Bitmap must get
    std::vector<uint64_t> records;               // ascending
    std::vector<uint8_t> recordBytes;
};
// The batch of the resize running on this thread, or none (write at once).
thread_local WriteBatch* t_batch = nullptr;
// A batch is written once it holds this much data or this many records.
constexpr int64_t kBatchBytes = 8 << 20;
constexpr size_t kBatchRecords = 256;

// Writes `count` neighbouring records (none of them mirrored) through
// $MFT's runlist in one transfer, each under a new update sequence.
int WriteRecordRun(ntfs_volume* vol, uint64_t first, size_t count, uint8_t* bytes, uint64_t partitionOffset) {
    const uint32_t size = vol->mftRecordSize;
    size_t fixed = 0;
    while (fixed < count && ntfs_mst_pre_write_fixup(bytes + fixed * size, size) == 0) ++fixed;
    ntfs_mft_window_drop(vol);
    const int64_t total = int64_t(count) * size;
    const int64_t put = fixed == count ? ntfs_rl_pwrite(vol, vol->mftData->runlist, int64_t(first) * size, total,
                                                        bytes, partitionOffset)
                                       : -1;
    for (size_t i = 0; i < fixed; ++i) ntfs_mst_post_write_fixup(bytes + i * size, size);
    return put == total ? 0 : Fail(put < 0 && g_ntfs_errno ? g_ntfs_errno : kNtfsErrIo);
}

int FlushBatch(ntfs_resize* r, uint64_t* margin, uint64_t* accumulator, uint64_t partitionOffset) {
    WriteBatch* b = t_batch;
    if (!b) return 0;
    int result = 0;
    for (const PendingCopy& c : b->copies) {
        if (result == 0)
            result = resize_copy_clusters(r, c.destination, c.source, c.count, margin, accumulator, partitionOffset);
    }
    if (result == 0 && b->markFirst < b->markEnd)
        result = MarkOnDisk(r, b->markFirst, b->markEnd - b->markFirst, partitionOffset);
    const uint32_t size = r->vol->mftRecordSize;
    for (size_t i = 0; result == 0 && i < b->records.size();) {
        size_t n = 1;
        while (i + n < b->records.size() && b->records[i + n] == b->records[i] + n) ++n;
        if (WriteRecordRun(r->vol, b->records[i], n, b->recordBytes.data() + i * size, partitionOffset)) {
            EngineLog("Couldn't update records %llu-%llu.", static_cast<unsigned long long>(b->records[i]),
                      static_cast<unsigned long long>(b->records[i] + n - 1));
            result = -1;
        }
        i += n;
    }
    *b = WriteBatch();
    return result;
}

// Copies now, or queues the copy in the batch.
int CopyClusters(ntfs_resize* r, int64_t destination, int64_t source, int64_t count, uint64_t* margin,
                 uint64_t* accumulator, uint64_t partitionOffset) {
    WriteBatch* b = t_batch;
    if (!b) return resize_copy_clusters(r, destination, source, count, margin, accumulator, partitionOffset);
    if (!b->copies.empty()) {
        PendingCopy& last = b->copies.back();
        if (last.destination + last.count == destination && last.source + last.count == source) {
            last.count += count;
            b->copyClusters += count;
            return 0;
        }
    }
    b->copies.push_back({destination, source, count});
    b->copyClusters += count;
    return 0;
}

// Marks new clusters in $Bitmap now, or widens the batch's range.
int MarkClusters(ntfs_resize* r, int64_t lcn, int64_t count, uint64_t partitionOffset) {
    WriteBatch* b = t_batch;
    if (!b) return MarkOnDisk(r, lcn, count, partitionOffset);
    b->markFirst = std::min(b->markFirst, lcn);
    b->markEnd = std::max(b->markEnd, lcn + count);
    return 0;
}

// The boot sector's 512 bytes given the total sectors (unless -1) and, when
// the mirror moved, $MFTMirr's first cluster; its checksum follows when it
// has one.
void ComposeBootSector(const ntfs_resize* r, int64_t totalSectors, uint8_t* boot) {
    const NtfsBootSectorSetter set{NtfsFieldSpan(boot, kNtfsBootSectorBytes)};
    if (totalSectors >= 0) set.SetTotalSectors(static_cast<uint64_t>(totalSectors));
    if (r->mftmirOld) set.SetMirrorCluster(static_cast<uint64_t>(r->mftmirRl.lcn));
    const NtfsBootSectorView view{plm::ByteView(boot, kNtfsBootSectorBytes)};
    if (view.Checksum()) set.SetChecksum(view.ChecksumOfWords());
}

// Rewrites the boot sector: its total sectors (unless -1) and, when the
// mirror moved, $MFTMirr's first cluster; its checksum follows when it has
// one. A read that fails is never followed by a write.
int WriteBootSector(ntfs_resize* r, int64_t totalSectors, uint64_t partitionOffset) {
    ntfs_volume* vol = r->vol;
    uint8_t boot[kNtfsBootSectorBytes];
    if (ntfs_pread(vol->device, 0, sizeof boot, boot, partitionOffset) != int64_t(sizeof boot)) {
        EngineLog("Couldn't read the boot sector.");
        return Fail(g_ntfs_errno ? g_ntfs_errno : kNtfsErrIo);
    }
    ComposeBootSector(r, totalSectors, boot);
    if (ntfs_pwrite(vol->device, 0, sizeof boot, boot, partitionOffset) != int64_t(sizeof boot)) {
        EngineLog("Couldn't write the boot sector.");
        return Fail(g_ntfs_errno ? g_ntfs_errno : kNtfsErrIo);
    }
    return 0;
}

} // namespace

int resize_find_free_clusters(lcn_bitmap* bitmap, runlist_element* run, int64_t limit, int hint) {
    if (!bitmap || !bitmap->bm || !run || run->length <= 0 || limit <= 0) return Fail(kNtfsErrInvalid);
    limit = std::min(limit, bitmap->size * 8);
    const int64_t wanted = run->length;
    if (g_qwFreeSearchPos >= limit) g_qwFreeSearchPos = 0;
    if (g_qwLargestFreeRun == 0) g_qwLargestFreeRun = limit;
    const int64_t start = hint ? limit / 2 : g_qwFreeSearchPos;
    int64_t bestLcn = 0, bestLength = 0, stretch = 0, i = start;
    const uint8_t* bits = bitmap->bm;
    auto endStretch = [&](int64_t end) {
        if (stretch > bestLength) {
            bestLength = stretch;
            bestLcn = end - stretch;
        }
        stretch = 0;
    };
    for (;;) {
        // Whole used bytes are passed at once when no stretch is open.
        if (stretch == 0 && (i & 7) == 0 && i + 8 <= limit && bits[i >> 3] == 0xFF) {
            const int64_t next = i + 8;
            if (start > i && start < next) {
                i = start;
                break;
            }
            i = next;
        } else {
            if (!(bits[i >> 3] & (1u << (i & 7)))) {
                if (++stretch == wanted) {
                    bestLength = wanted;
                    bestLcn = i + 1 - wanted;
                    break;
                }
            } else {
                endStretch(i);
            }
            ++i;
        }
        if (i >= limit) {
            endStretch(limit);
            i = 0;
        }
        if (bestLength >= g_qwLargestFreeRun || i == start) {
            endStretch(i == 0 ? limit : i);
            break;
        }
    }
    if (bestLength == 0 || bestLcn == 0) return Fail(kNtfsErrNoSpace);
    if (bestLength < wanted && bestLength < g_qwLargestFreeRun) g_qwLargestFreeRun = bestLength;
    g_qwFreeSearchPos = bestLcn + wanted == limit ? 0 : bestLcn + wanted;
    SetBits(bitmap, bestLcn, bestLength, 1);
    run->lcn = bestLcn;
    run->length = bestLength;
    return 0;
}

runlist_element* resize_alloc_clusters(ntfs_resize*, lcn_bitmap* bitmap, int64_t wanted, int64_t limit, int hint) {
    if (wanted <= 0) {
        Fail(kNtfsErrInvalid);
        return nullptr;
    }
    std::vector<runlist_element> runs;
    int64_t vcn = 0;
    while (vcn < wanted) {
        runlist_element run{vcn, 0, wanted - vcn};
        if (resize_find_free_clusters(bitmap, &run, limit, hint && runs.empty())) {
            NtfsErrnoKeeper keep;
            for (const runlist_element& r : runs) SetBits(bitmap, r.lcn, r.length, 0);
            return nullptr;
        }
        runs.push_back(run);
        vcn += run.length;
    }
    runs.push_back({vcn, LCN_HOLE, 0});
    runlist_element* rl = ntfs_rl_realloc(nullptr, 0, static_cast<int>(runs.size()));
    if (!rl) {
        for (const runlist_element& r : runs) SetBits(bitmap, r.lcn, r.length, 0);
        Fail(kNtfsErrNoMemory);
        return nullptr;
    }
    std::copy(runs.begin(), runs.end(), rl);
    return rl;
}

int resize_copy_clusters(ntfs_resize* r, int64_t destination, int64_t source, int64_t count, uint64_t* margin,
                         uint64_t* accumulator, uint64_t partitionOffset) {
    ntfs_volume* vol = r ? r->vol : nullptr;
    // Cluster 0 holds the boot sector: nothing is ever copied over it.
    if (!vol || destination <= 0 || source < 0 || count < 0) return Fail(kNtfsErrInvalid);
    const int64_t cluster = vol->clusterSize;
    const int64_t perCopy = std::min(count, std::max<int64_t>(1, kCopyBytes / cluster));
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(perCopy * cluster)]);
    if (!buffer) return Fail(kNtfsErrNoMemory);
    // Each read is followed by a write, which would drop a read-ahead window unused.
    struct NoReadAhead {
        NtfsDevice* dev;
        bool was;
        ~NoReadAhead() { dev->UseReadAhead(was); }
    } noReadAhead{vol->device, vol->device->UseReadAhead(false)};
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min(perCopy, count - done), bytes = n * cluster;
        const int64_t from = (source + done) * cluster, to = (destination + done) * cluster;
        // A read that fails leaves the buffer's bytes unknown: they are never written.
        if (ntfs_pread(vol->device, from, bytes, buffer.get(), partitionOffset) != bytes) {
            EngineLog("Couldn't read clusters %lld-%lld.", static_cast<long long>(source + done),
                      static_cast<long long>(source + done + n - 1));
            return Fail(g_ntfs_errno ? g_ntfs_errno : kNtfsErrIo);
        }
        if (ntfs_pwrite(vol->device, to, bytes, buffer.get(), partitionOffset) != bytes) {
            EngineLog("Couldn't write clusters %lld-%lld.", static_cast<long long>(destination + done),
                      static_cast<long long>(destination + done + n - 1));
            return Fail(g_ntfs_errno ? g_ntfs_errno : kNtfsErrIo);
        }
        done += n;
        if (margin) *margin += uint64_t(n);
        if (accumulator) *accumulator += uint64_t(n);
    }
    return 0;
}

int resize_relocate_run(ntfs_resize* r, runlist_element** arl, int run, uint64_t* margin, uint64_t* accumulator,
                        uint64_t partitionOffset) {
    runlist_element* rl = *arl;
    const int64_t s = r->newVolumeSize, lcn = rl[run].lcn, length = rl[run].length;
    if (lcn + length <= s) return 0;
    const int count = RunCount(rl);
    if (lcn < s) {
        // The head stays; the tail, from S on, is the next element and moves.
        runlist_element* grown = ntfs_rl_realloc(rl, count, count + 1);
        if (!grown) return Fail(kNtfsErrNoMemory);
        *arl = rl = grown;
        ntfs_rl_mm(rl, run + 2, run + 1, count - run - 1);
        rl[run + 1] = {rl[run].vcn + (s - lcn), s, length - (s - lcn)};
        rl[run].length = s - lcn;
        return 0;
    }
    runlist_element* moved = resize_alloc_clusters(r, &r->lcnBitmap, length, s, r->mref == kNtfsMftMirrRecord);
    if (!moved) {
        EngineLog("Cluster allocation failed for %llu:%lld", static_cast<unsigned long long>(r->mref),
                  static_cast<long long>(length));
        return -1;
    }
    std::unique_ptr<runlist_element, decltype(&std::free)> hold(moved, &std::free);
    const int added = RunCount(moved) - 1;
    const bool mirror = r->mref == kNtfsMftMirrRecord && AttrType(r->ctx->attribute) == kNtfsData;
    if (mirror) {
        // The boot sector names the mirror by one first cluster: it must stay one run.
        if (r->mftmirOld || added != 1) {
            EngineLog("Multi-run $MFTMirr.  Please report!");
            return Fail(kNtfsErrNotSupported);
        }
        r->mftmirRl = moved[0];
        r->mftmirOld = lcn;
    }
    for (int i = 0; i < added; ++i) {
        if (CopyClusters(r, moved[i].lcn, lcn + moved[i].vcn, moved[i].length, margin, accumulator,
                         partitionOffset))
            return -1;
        // The volume's own bitmap learns of the new clusters before a record
        // names them: a resize that fails later leaves no file on clusters
        // that $Bitmap calls free (the old ones stay marked, a mere leak).
        if (MarkClusters(r, moved[i].lcn, moved[i].length, partitionOffset)) {
            EngineLog("Couldn't mark clusters %lld-%lld in use.", static_cast<long long>(moved[i].lcn),
                      static_cast<long long>(moved[i].lcn + moved[i].length - 1));
            return -1;
        }
    }
    if (mirror) {
        // Records 0 to 3 are mirrored to the new place from now on.
        if (RemapVcns(&r->vol->mirrorData->runlist, 0, moved[0].lcn, moved[0].length)) return -1;
        r->vol->mirrorCluster = moved[0].lcn;
    }
    if (added > 1) {
        runlist_element* grown = ntfs_rl_realloc(rl, count, count + added - 1);
        if (!grown) return Fail(kNtfsErrNoMemory);
        *arl = rl = grown;
        ntfs_rl_mm(rl, run + added, run + 1, count - run - 1);
    }
    const int64_t vcn = rl[run].vcn;
    for (int i = 0; i < added; ++i) rl[run + i] = {vcn + moved[i].vcn, moved[i].lcn, moved[i].length};
    r->dirtyInode = 2;
    return 0;
}

int resize_replace_attribute_runlist(ntfs_resize*, ntfs_volume* vol, ntfs_attr_search_ctx* ctx,
                                     runlist_element** arl) {
    if (!vol || !ctx || !arl || !*arl) return Fail(kNtfsErrInvalid);
    if (FixUnmappedEnds(arl)) return -1;
    const int64_t size = ntfs_get_size_for_mapping_pairs(vol, *arl, 0);
    if (size < 0) {
        EngineLog("ntfs_get_size_for_mapping_pairs failed");
        return -1;
    }
    uint8_t* a = ctx->attribute;
    uint8_t* record = ctx->record;
    const NtfsAttribute attribute = NtfsCheckedAttribute(a);
    const uint16_t pairsAt = static_cast<uint16_t>(attribute.MappingPairsOffset());
    if (attribute.nameLength && attribute.NameOffset() >= pairsAt) {
        EngineLog("Attribute name is after mapping pairs! Please report!");
        return Fail(kNtfsErrIo);
    }
    uint32_t length = attribute.length;
    if (pairsAt > length) return Fail(kNtfsErrIo);
    if (uint64_t(length - pairsAt) < uint64_t(size)) {
        const uint32_t grow = static_cast<uint32_t>((size + 7) / 8 * 8 - (length - pairsAt));
        const NtfsRecordHeader header = NtfsRecordHeaderOf(record);
        const uint32_t used = header.BytesInUse(), allocated = header.BytesAllocated();
        const uint32_t tail = static_cast<uint32_t>(a + length - record);
        if (tail > used || used + uint64_t(grow) > allocated) return Fail(kNtfsErrNoSpace);
        std::memmove(a + length + grow, a + length, used - tail);
        NtfsRecordHeaderSetterOf(record).SetBytesInUse(used + grow);
        length += grow;
        NtfsCheckedAttributeSetter(a).SetLength(length);
    }
    std::memset(a + pairsAt, 0, length - pairsAt);
    return ntfs_mapping_pairs_build(vol, a + pairsAt, static_cast<int>(length - pairsAt), *arl, 0, nullptr) ? -1 : 0;
}

int resize_relocate_attribute(ntfs_resize* r, uint64_t* margin, uint64_t* accumulator, uint64_t partitionOffset) {
    const uint8_t* a = r->ctx->attribute;
    if (!NonResident(a)) return 0;
    runlist_element* rl = ntfs_decompress_mapping_pairs(r->vol, a, nullptr);
    if (!rl) {
        EngineLog("ntfs_decompress_mapping_pairs failed");
        return -1;
    }
    const int before = r->dirtyInode;
    r->dirtyInode = 0;
    int result = 0;
    // The list grows while it is walked: a split leaves the moving tail next.
    for (int i = 0; rl[i].length; ++i) {
        if (rl[i].lcn == LCN_HOLE || rl[i].lcn == LCN_NOT_MAPPED) continue;
        // A run outside the volume (a damaged record the check did not reach)
        // is refused before anything is copied from it.
        const bool outside = rl[i].lcn < 0 || rl[i].length < 0 || rl[i].lcn > r->vol->clusterCount - rl[i].length;
        if (outside) g_ntfs_errno = kNtfsErrIo;
        if (outside || resize_relocate_run(r, &rl, i, margin, accumulator, partitionOffset)) {
            result = -1;
            break;
        }
    }
    if (result == 0 && r->dirtyInode == 2) {
        if (IsMftData(r, a)) {
            // Records are read and written through $MFT's runlist from now on.
            for (int i = 0; result == 0 && rl[i].length; ++i)
                if (rl[i].lcn >= 0) result = RemapVcns(&r->vol->mftData->runlist, rl[i].vcn, rl[i].lcn, rl[i].length);
            ntfs_mft_window_drop(r->vol);
        }
        if (result == 0) result = resize_replace_attribute_runlist(r, r->vol, r->ctx, &rl);
        if (result == 0) r->dirtyInode = 1;
    } else if (result == 0) {
        r->dirtyInode = before;
    }
    std::free(rl);
    return result;
}

int resize_relocate_attributes(ntfs_resize* r, int mftPass, uint64_t* margin, uint64_t* accumulator,
                               uint64_t partitionOffset) {
    r->ctx = ntfs_attr_get_search_ctx(nullptr, r->mrec);
    if (!r->ctx) return -1;
    int result = 0;
    while (result == 0 && ntfs_attr_lookup(0, nullptr, 0, false, 0, nullptr, 0, r->ctx, partitionOffset) == 0) {
        const uint8_t* a = r->ctx->attribute;
        if (AttrType(a) == kNtfsEndMarker) break;
        if (IsMftData(r, a)) {
            // $MFT's data moves last, one extent at a time from the top.
            if (!mftPass) {
                r->mftHighestVcn = std::max(r->mftHighestVcn, HighestVcn(a));
                continue;
            }
            if (HighestVcn(a) != r->mftHighestVcn) continue;
            const int64_t lowest = LowestVcn(a);
            r->mftHighestVcn = lowest ? lowest - 1 : 0;
            result = resize_relocate_attribute(r, margin, accumulator, partitionOffset);
            continue;
        }
        if (mftPass) continue;
        const int bad = resize_is_badclus_list(r->mref, a);
        if (bad < 0) {
            EngineLog("Bad sector list check failed.");
            result = -1;
        } else if (bad == 0 && !(r->mref == kNtfsBitmapRecord && AttrType(a) == kNtfsData)) {
            result = resize_relocate_attribute(r, margin, accumulator, partitionOffset);
        }
    }
    ntfs_attr_put_search_ctx(r->ctx);
    r->ctx = nullptr;
    return result;
}

int resize_relocate_inode(ntfs_resize* r, uint64_t mref, int mftPass, uint64_t* margin, uint64_t* accumulator,
                          uint64_t partitionOffset) {
    if (!ntfs_mft_record_is_file(r->vol, mref, partitionOffset)) return 0;
    uint8_t* record = r->mrec;
    if (ntfs_file_record_read(r->vol, mref, &record, nullptr, partitionOffset)) {
        // A damaged or vanished record holds nothing the resize could move.
        return g_ntfs_errno == kNtfsErrIo || g_ntfs_errno == kNtfsErrNotFound ? 0 : -1;
    }
    if (!(NtfsRecordHeaderOf(r->mrec).Flags() & kInUse)) return 0;
    r->mref = mref;
    r->dirtyInode = 0;
    if (resize_relocate_attributes(r, mftPass, margin, accumulator, partitionOffset)) return -1;
    const uint64_t ownRecords = uint64_t(std::max<int64_t>(kNtfsFirstUserRecord, r->vol->mirrorSize));
    if (r->dirtyInode == 1 && t_batch && mref >= ownRecords) {
        WriteBatch& b = *t_batch;
        b.records.push_back(mref);
        b.recordBytes.insert(b.recordBytes.end(), r->mrec, r->mrec + r->vol->mftRecordSize);
        const bool full = b.records.size() >= kBatchRecords || b.copyClusters * r->vol->clusterSize >= kBatchBytes;
        return full ? FlushBatch(r, margin, accumulator, partitionOffset) : 0;
    }
    // $MFTMirr's record as it is on disk, naming the old place, in case the
    // boot sector cannot follow it to the new one.
    const bool mirrorMoves = mref == kNtfsMftMirrRecord && r->mftmirOld && r->dirtyInode == 1;
    std::vector<uint8_t> oldRecord;
    if (mirrorMoves) {
        oldRecord.resize(r->vol->mftRecordSize);
        if (ntfs_attr_pread(r->vol->mftData, int64_t(mref) * r->vol->mftRecordSize, int64_t(oldRecord.size()),
                            oldRecord.data(), partitionOffset) != int64_t(oldRecord.size())) {
            EngineLog("Couldn't read record %llu.", static_cast<unsigned long long>(mref));
            return -1;
        }
    }
    // The volume's own records go at once, after what the batch holds.
    if (r->dirtyInode == 1 && (FlushBatch(r, margin, accumulator, partitionOffset) ||
                               ntfs_mft_record_write(r->vol, mref, r->mrec, partitionOffset))) {
        EngineLog("Couldn't update record %llu.", static_cast<unsigned long long>(mref));
        return -1;
    }
    // The boot sector names the mirror's new place as soon as its record
    // does: the two must agree for the volume to mount, whatever fails later.
    // When the boot sector refuses, the record goes back to the old place
    // (whose clusters still hold the mirror), and so does the engine's map.
    if (mirrorMoves && WriteBootSector(r, -1, partitionOffset)) {
        const NtfsErrnoKeeper keep;
        if (ntfs_mft_record_put_back(r->vol, mref, oldRecord.data(), partitionOffset))
            EngineLog("Couldn't put record %llu back: $MFTMirr and the boot sector disagree.",
                      static_cast<unsigned long long>(mref));
        else if (RemapVcns(&r->vol->mirrorData->runlist, 0, r->mftmirOld, r->mftmirRl.length) == 0)
            r->vol->mirrorCluster = r->mftmirOld;
        return -1;
    }
    return 0;
}

int resize_relocate_inodes(ntfs_resize* r, uint64_t* margin, uint64_t* accumulator, uint64_t partitionOffset) {
    if (!r || !r->vol || !r->vol->mftData) return Fail(kNtfsErrInvalid);
    r->relocations = 0;
    std::free(r->mrec);
    r->mrec = static_cast<uint8_t*>(std::malloc(r->vol->mftRecordSize));
    if (!r->mrec) return Fail(kNtfsErrNoMemory);
    // A damaged $MFT size must not stretch the walk past what the clusters hold.
    const int64_t records =
        std::min(r->vol->mftData->initializedSize / int64_t(r->vol->mftRecordSize), NtfsVolumeRecordLimit(r->vol));
    int result = 0;
    {
        WriteBatch batch;
        t_batch = &batch;
        for (int64_t mref = 0; result == 0 && mref < records; ++mref)
            result = resize_relocate_inode(r, uint64_t(mref), 0, margin, accumulator, partitionOffset);
        if (result == 0) result = FlushBatch(r, margin, accumulator, partitionOffset);
        t_batch = nullptr;
    }
    while (result == 0 && r->mftHighestVcn != 0) {
        const int64_t highest = r->mftHighestVcn;
        for (int64_t mref = records - 1; result == 0 && mref >= 0 && r->mftHighestVcn != 0; --mref)
            result = resize_relocate_inode(r, uint64_t(mref), 1, margin, accumulator, partitionOffset);
        if (result == 0 && r->mftHighestVcn == highest) {
            EngineLog("Sanity check failed!  Highest_vcn = %lld. Please report! ", static_cast<long long>(highest));
            result = Fail(kNtfsErrIo);
        }
    }
    std::free(r->mrec);
    r->mrec = nullptr;
    return result;
}

int resize_shrink_badclus(ntfs_resize* r, uint64_t partitionOffset) {
    ntfs_volume* vol = r->vol;
    ntfs_attr_search_ctx* ctx = nullptr;
    if (resize_lookup_data_attr(vol, kNtfsBadClusRecord, "$Bad", &ctx, partitionOffset)) return -1;
    const int64_t s = r->newVolumeSize;
    uint8_t* a = ctx->attribute;
    runlist_element* rl = NonResident(a) ? ntfs_decompress_mapping_pairs(vol, a, nullptr) : nullptr;
    int result = rl ? 0 : -1;
    if (rl) {
        const int last = RunCount(rl) - 1;
        const int64_t end = rl[last].vcn;
        if (end > s) {
            result = ntfs_rl_truncate(&rl, s);
        } else if (end < s) {
            if (last > 0 && rl[last - 1].lcn == LCN_HOLE) {
                rl[last - 1].length += s - end;
                rl[last].vcn = s;
            } else if (last > 0 && rl[last - 1].lcn >= 0) {
                runlist_element* grown = ntfs_rl_realloc(rl, last + 1, last + 2);
                if (grown) {
                    rl = grown;
                    rl[last] = {end, LCN_HOLE, s - end};
                    rl[last + 1] = {s, LCN_ENOENT, 0};
                } else {
                    result = Fail(kNtfsErrNoMemory);
                }
            } else {
                result = Fail(kNtfsErrIo);
            }
        }
    }
    if (result == 0) {
        a = ctx->attribute;
        const int64_t bytes = s * vol->clusterSize;
        const NtfsAttributeSetter set = NtfsCheckedAttributeSetter(a);
        set.SetHighestVcn(s - 1);
        set.SetAllocatedSize(bytes);
        set.SetDataSize(bytes);
        // The part written is never longer than the stream.
        if (static_cast<int64_t>(NtfsCheckedAttribute(a).InitializedSize()) > bytes) set.SetInitializedSize(bytes);
        result = resize_replace_attribute_runlist(r, vol, ctx, &rl);
    }
    if (result == 0) result = ntfs_mft_record_write(vol, kNtfsBadClusRecord, ctx->record, partitionOffset);
    std::free(rl);
    resize_put_data_attr(ctx, partitionOffset);
    return result;
}

namespace {

// The rebuilt bitmap made B bytes long: new bytes free, every bit from S on used.
int ResizeBitmap(lcn_bitmap* bm, int64_t bytes, int64_t s) {
    auto* bits = static_cast<uint8_t*>(std::realloc(bm->bm, size_t(bytes)));
    if (!bits) return Fail(kNtfsErrNoMemory);
    if (bytes > bm->size) std::memset(bits + bm->size, 0, size_t(bytes - bm->size));
    bm->bm = bits;
    bm->size = bytes;
    SetBits(bm, s, bytes * 8 - s, 1);
    return 0;
}

// $Bitmap's own clusters given back, the clusters the volume gains freed,
// and C clusters below S found for the new data.
runlist_element* NewBitmapClusters(ntfs_resize* r, const uint8_t* a, int64_t clusters) {
    runlist_element* old = ntfs_decompress_mapping_pairs(r->vol, a, nullptr);
    if (!old) return nullptr;
    for (const runlist_element* e = old; e->length; ++e)
        if (e->lcn >= 0) SetBits(&r->lcnBitmap, e->lcn, e->length, 0);
    std::free(old);
    g_qwLargestFreeRun = 0;
    const int64_t oldCount = r->vol->clusterCount;
    if (r->newVolumeSize > oldCount) SetBits(&r->lcnBitmap, oldCount, r->newVolumeSize - oldCount, 0);
    return resize_alloc_clusters(r, &r->lcnBitmap, clusters, r->newVolumeSize, 0);
}

} // namespace

int resize_update_bitmap(ntfs_resize* r, uint64_t partitionOffset) {
    ntfs_volume* vol = r->vol;
    ntfs_attr_search_ctx* ctx = nullptr;
    if (resize_lookup_data_attr(vol, kNtfsBitmapRecord, nullptr, &ctx, partitionOffset)) {
        EngineLog("Locate $Bitmap data attribute failed.");
        return -1;
    }
    const int64_t s = r->newVolumeSize, cluster = vol->clusterSize;
    const int64_t bytes = ((s + 7) / 8 + 7) / 8 * 8 + 511, b = bytes / 512 * 512;
    const int64_t clusters = (b + cluster - 1) / cluster;
    uint8_t* a = ctx->attribute;
    runlist_element* rl = nullptr;
    int result = NonResident(a) ? 0 : Fail(kNtfsErrIo);
    if (result == 0) {
        if (s < vol->clusterCount) {
            rl = NewBitmapClusters(r, a, clusters);
            result = rl ? ResizeBitmap(&r->lcnBitmap, b, s) : -1;
        } else {
            result = ResizeBitmap(&r->lcnBitmap, b, s);
            if (result == 0 && !(rl = NewBitmapClusters(r, a, clusters))) result = -1;
        }
    }
    if (result == 0) {
        const NtfsAttributeSetter set = NtfsCheckedAttributeSetter(a);
        set.SetHighestVcn(clusters - 1);
        set.SetAllocatedSize(clusters * cluster);
        set.SetDataSize(b);
        set.SetInitializedSize(b);
        result = resize_replace_attribute_runlist(r, vol, ctx, &rl);
    }
    if (result == 0) {
        const int64_t written = ntfs_rl_pwrite(vol, rl, 0, b, r->lcnBitmap.bm, partitionOffset);
        if (written == -1) EngineLog("Couldn't write $Bitmap");
        if (written != b) result = Fail(written == -1 ? g_ntfs_errno : kNtfsErrIo);
    }
    if (result) {
        EngineLog("truncate $Bitmap data attribute failed.");
    } else {
        result = RecordWriteLogged(vol, kNtfsBitmapRecord, ctx->record, partitionOffset, "Couldn't update $Bitmap");
    }
    std::free(rl);
    resize_put_data_attr(ctx, partitionOffset);
    return result;
}

int resize_update_boot_sector(ntfs_resize* r, uint64_t partitionOffset) {
    return WriteBootSector(r, r->newVolumeSize * (r->vol->clusterSize / r->vol->sectorSize), partitionOffset);
}

int resize_update_backup_boot_sector(ntfs_resize* r, uint64_t partitionBytes, uint64_t partitionOffset) {
    ntfs_volume* vol = r->vol;
    const int64_t bytes = std::max<int64_t>(512, vol->device->SectorBytes());
    const int64_t at = int64_t(partitionBytes) - bytes;
    // The backup never lies inside the volume.
    if (at < r->newVolumeSize * vol->clusterSize) return Fail(kNtfsErrInvalid);
    std::vector<uint8_t> boot(size_t(bytes), 0);
    if (ntfs_pread(vol->device, 0, bytes, boot.data(), partitionOffset) != bytes) {
        EngineLog("Couldn't read the boot sector.");
        return Fail(g_ntfs_errno ? g_ntfs_errno : kNtfsErrIo);
    }
    ComposeBootSector(r, r->newVolumeSize * (vol->clusterSize / vol->sectorSize), boot.data());
    if (ntfs_pwrite(vol->device, at, bytes, boot.data(), partitionOffset) != bytes) {
        EngineLog("Couldn't write the backup boot sector.");
        return Fail(g_ntfs_errno ? g_ntfs_errno : kNtfsErrIo);
    }
    return 0;
}
