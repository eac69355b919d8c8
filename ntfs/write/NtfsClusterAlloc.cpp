/*
 * Hands out free clusters by scanning $Bitmap through the volume's zones, and gives clusters back
 * by clearing their bits. ntfs_cluster_alloc builds a ClusterSearch. Its Run reads the bitmap 8
 * KiB at a time from a start position, sets each clear bit it takes and appends that cluster to a
 * growing runlist. Each changed piece is written back before the next is read. The volume's zone
 * bounds and per-zone search positions are state shared across allocations: Run reads them to
 * choose where to start, moves them as it leaves each zone, and may shrink the MFT zone. On any
 * failure, ntfs_cluster_free_from_rl frees whatever was already taken, using
 * ntfs_bitmap_clear_run.
 */
#include "ntfs/write/NtfsClusterAlloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttributeWrite.h"

namespace {

// One piece of 8192 bytes covers 65536 clusters. ntfs_bitmap_set_bits_in_run uses the same cap for
// each write.
constexpr int64_t kBitmapPiece = 8192;  // bytes of bitmap per read or write
using namespace ntfshelp;


// The error of a write that did not move every byte.
int32_t ShortWriteError(int64_t written) { return written < 0 ? g_ntfs_errno : kNtfsErrIo; }

// Zones as the allocator numbers them; their OR is the set searched through.
constexpr int kZoneMft = 1, kZoneData1 = 2, kZoneData2 = 4, kAllZones = 7;

// One allocation's walk over the bitmap.
class ClusterSearch {
public:
    // `count` is the number of clusters still wanted and counts down in Run. The first run's VCN
    // is startVcn.
    ClusterSearch(ntfs_volume* v, int64_t startVcn, int64_t count, uint64_t off)
        : vol(v), firstVcn(startVcn), wanted(count), offset(off) {}
    // Frees a runlist that Run did not hand over. On success Run sets rl to null, so the caller
    // owns the result.
    ~ClusterSearch() { std::free(rl); }

    runlist_element* Run(int64_t startLcn, int zone);

private:
    // Where the MFT zone's position goes once a search runs past the zone's end: vol->mftCluster
    // while the zone has an end, otherwise 0.
    int64_t MftZonePosAfterEnd() const { return vol->mftZoneEnd ? vol->mftCluster : 0; }
    // Moves the search position of the zone just left (or finished) past
    // tc, the end of the last run taken.
    void MovePosition(int leaving, int64_t tc);
    void EnterData1();
    void EnterData2();
    bool Take(int64_t cluster);
    bool WriteBack(const std::vector<uint8_t>& buf, int64_t at, int64_t bytes, const char* message);
    runlist_element* Undo(int32_t error);

    ntfs_volume* vol;
    int64_t firstVcn, wanted;
    uint64_t offset;
    runlist_element* rl = nullptr;
    size_t held = 0;  // bytes
    int64_t used = 0; // elements
    // `search` is the zone being scanned. Pass 1 runs from the start position to the zone's end;
    // pass 2 then covers the part of the zone before that start.
    int search = 0, pass = 1;
    // zoneStart and zoneEnd bound the current pass. `initial` is where the search entered the
    // zone; MovePosition compares against it.
    int64_t zoneStart = 0, zoneEnd = 0, initial = 0;
};

// Nothing moves when no cluster was taken. A zone's position only moves forward, unless the search
// began at or past it. A run ending past the zone's end wraps the position back to the zone's
// beginning. Example: dataZone1Pos 5000, search begun at 5000, last run ending at 5200, so
// dataZone1Pos becomes 5200.
void ClusterSearch::MovePosition(int leaving, int64_t tc) {
    if (!used) return;
    if (leaving == kZoneMft) {
        if (tc >= vol->mftZoneEnd)
            vol->mftZonePos = MftZonePosAfterEnd();
        else if ((initial >= vol->mftZonePos || tc > vol->mftZonePos) && tc >= vol->mftCluster)
            vol->mftZonePos = tc;
    } else if (leaving == kZoneData1) {
        if (tc >= vol->clusterCount)
            vol->dataZone1Pos = vol->mftZoneEnd;
        else if ((initial >= vol->dataZone1Pos || tc > vol->dataZone1Pos) && tc >= vol->mftZoneEnd)
            vol->dataZone1Pos = tc;
    } else {
        // Data zone 2 ends where the MFT zone starts, so reaching that point wraps the position to
        // cluster 0.
        if (tc >= vol->mftZoneStart)
            vol->dataZone2Pos = 0;
        else if (initial >= vol->dataZone2Pos || tc > vol->dataZone2Pos)
            vol->dataZone2Pos = tc;
    }
}

// Data zone 1 runs from mftZoneEnd to clusterCount, starting at its stored position. A start
// already at the zone's beginning needs only one pass. A stored position at or past the zone's end
// is reset to the beginning.
void ClusterSearch::EnterData1() {
    search = kZoneData1;
    zoneStart = initial = vol->dataZone1Pos;
    zoneEnd = vol->clusterCount;
    pass = zoneStart == vol->mftZoneEnd ? 2 : 1;
    if (zoneStart >= zoneEnd) {
        vol->dataZone1Pos = zoneStart = initial = vol->mftZoneEnd;
        pass = 2;
    }
}

// Data zone 2 runs from 0 to mftZoneStart, with the same single-pass and reset rules as data zone
// 1.
void ClusterSearch::EnterData2() {
    search = kZoneData2;
    zoneStart = initial = vol->dataZone2Pos;
    zoneEnd = vol->mftZoneStart;
    pass = zoneStart == 0 ? 2 : 1;
    if (zoneStart >= zoneEnd) {
        vol->dataZone2Pos = zoneStart = initial = 0;
        pass = 2;
    }
}

// Adds the cluster to the runlist: false when out of memory.
bool ClusterSearch::Take(int64_t cluster) {
    // Grows by kRunlistBlock bytes whenever fewer than two free elements would remain. So after
    // each successful Take, rl[used] has room for the terminator that Undo and the success path
    // write.
    if ((static_cast<size_t>(used) + 2) * sizeof(runlist_element) >= held) {
        void* grown = std::realloc(rl, held + kRunlistBlock);
        if (!grown) return false;
        rl = static_cast<runlist_element*>(grown);
        held += kRunlistBlock;
    }
    runlist_element* last = used ? &rl[used - 1] : nullptr;
    // A cluster directly after the last run extends it; otherwise a new run starts at the next
    // VCN. Example: last run vcn 0, lcn 100, length 3. Cluster 103 makes its length 4; cluster 200
    // instead adds a run with vcn 3, lcn 200, length 1.
    if (last && last->lcn + last->length == cluster) {
        ++last->length;
    } else {
        rl[used] = runlist_element{last ? last->vcn + last->length : firstVcn, cluster, 1};
        ++used;
    }
    return true;
}

// Gives back what was taken and fails with the error.
runlist_element* ClusterSearch::Undo(int32_t error) {
    // Terminates the runlist so that ntfs_cluster_free_from_rl, which stops at a zero length,
    // clears exactly the clusters taken. With nothing taken there is nothing to clear.
    if (rl && used) {
        rl[used] = runlist_element{rl[used - 1].vcn + rl[used - 1].length, LCN_NOT_MAPPED, 0};
        ntfs_cluster_free_from_rl(vol, rl, offset);
    }
    g_ntfs_errno = error;
    return nullptr;
}

runlist_element* ClusterSearch::Run(int64_t startLcn, int zone) {
    std::vector<uint8_t> buf(kBitmapPiece);
    int64_t start;
    // A start in the wrong zone moves to that zone's usual position and is searched in one pass.
    // An explicit start in the right zone gets two passes, so the clusters before it are searched
    // too.
    if (startLcn == -1) {
        start = zone == kNtfsDataZone ? vol->dataZone1Pos : vol->mftZonePos;
        if (!start) pass = 2;
    } else if (zone == kNtfsDataZone && startLcn >= vol->mftZoneStart && startLcn < vol->mftZoneEnd) {
        start = vol->mftZoneEnd;
        pass = 2;
    } else if (zone == kNtfsMftZone && (startLcn < vol->mftZoneStart || startLcn >= vol->mftZoneEnd)) {
        start = MftZonePosAfterEnd();
        pass = 2;
    } else {
        start = startLcn;
    }
    int done = 0;
    if (zone == kNtfsMftZone) {
        search = kZoneMft;
        zoneEnd = vol->mftZoneEnd;
    } else {
        // Data requests mark the MFT zone done from the outset. They reach it only through the
        // shrinking step further down.
        done = kZoneMft;
        search = start >= vol->mftZoneEnd ? kZoneData1 : kZoneData2;
        zoneEnd = search == kZoneData1 ? vol->clusterCount : vol->mftZoneStart;
    }
    int64_t pos = zoneStart = initial = start;
    for (;;) {
        while (pos < zoneEnd) {
            // Reads from the byte holding pos. A read near the bitmap's end returns fewer bytes,
            // and 0 means the end has been reached.
            const int64_t got = ntfs_attr_pread(vol->bitmapData, pos >> 3, kBitmapPiece, buf.data(), offset);
            if (got < 0) return Undo(g_ntfs_errno);
            if (got == 0) break;
            // `bit` counts from the byte-aligned pos, so pos + bit is the cluster number and
            // buf[bit >> 3] is its byte.
            int64_t bit = pos & 7;
            pos &= ~int64_t(7);
            bool changed = false;
            // Stops at the end of the piece or the end of the zone, whichever comes first.
            while (bit < got * 8 && pos + bit < zoneEnd) {
                uint8_t& byte = buf[static_cast<size_t>(bit >> 3)];
                if (byte == 0xFF) {
                    bit = (bit + 8) & ~int64_t(7);
                    continue;
                }
                const uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
                if (byte & mask) {
                    ++bit;
                    continue;
                }
                if (!Take(pos + bit)) {
                    EngineLog("Failed to allocate memory, going to wb_err_ret.\n");
                    // Bits already set in this piece are written out first, and then Undo clears
                    // every cluster taken so far.
                    if (changed && !WriteBack(buf, pos, got, nullptr)) return Undo(g_ntfs_errno);
                    return Undo(kNtfsErrNoMemory);
                }
                byte |= mask;
                changed = true;
                // Enough clusters have been taken. The zone's position moves past the last one,
                // the runlist is terminated, and the piece is written back before ownership passes
                // to the caller.
                if (--wanted == 0) {
                    MovePosition(search, pos + bit + 1);
                    rl[used] = runlist_element{rl[used - 1].vcn + rl[used - 1].length, LCN_NOT_MAPPED, 0};
                    if (!WriteBack(buf, pos, got, "Bitmap writeback failed in done code path with error code %i.\n"))
                        return Undo(g_ntfs_errno);
                    runlist_element* result = rl;
                    rl = nullptr;
                    return result;
                }
                ++bit;
            }
            if (changed &&
                !WriteBack(buf, pos, got, "Bitmap writeback failed in read next buffer code path with error code %i.\n"))
                return Undo(g_ntfs_errno);
            pos += got * 8;
        }
        if (pass == 1) {
            // The second pass covers the zone up to where the first began.
            pass = 2;
            // Example: data zone 1 spans 1000 to 9000 and was entered at 5000, so pass 2 scans
            // 1000 to 5000. The clamp leaves an empty range when the first pass began at or before
            // the zone's beginning.
            zoneEnd = zoneStart;
            zoneStart = search == kZoneMft ? vol->mftZoneStart : search == kZoneData1 ? vol->mftZoneEnd : 0;
            if (zoneEnd < zoneStart) zoneEnd = zoneStart;
            pos = zoneStart;
            continue;
        }
        done |= search;
        // tc is the cluster after the last run taken and moves the position of the zone being
        // left. It is 0 when nothing was taken, which MovePosition ignores.
        const int64_t tc = used ? rl[used - 1].lcn + rl[used - 1].length : 0;
        // Moves on to the next zone: after the MFT zone or data zone 2 comes data zone 1, and
        // after data zone 1 comes data zone 2. Empty zones are marked done and skipped.
        while (done < kAllZones) {
            MovePosition(search, tc);
            if (search == kZoneData1)
                EnterData2();
            else
                EnterData1();
            pos = zoneStart;
            if (zoneStart != zoneEnd) break;
            EngineLog("Empty zone, going to done_zones_check.\n");
            done |= search;
        }
        if (done < kAllZones) continue;
        // An MFT-zone request gets here only after the MFT zone and both data zones are searched,
        // and it fails. A data request fails once the MFT zone has nothing left.
        if (zone == kNtfsMftZone || vol->mftZoneEnd - vol->mftZoneStart <= 0) {
            EngineLog("No free clusters left, going to err_ret.\n");
            return Undo(kNtfsErrNoSpace);
        }
        // Every data cluster is taken: the upper half of the MFT zone is
        // given over to data, and halved again each time it fills.
        zoneEnd = vol->mftZoneEnd;
        // Example: MFT zone 1000 to 1400. Data takes 1200 to 1400 and the zone becomes 1000 to
        // 1200. A one-cluster zone has no half, so the zone is removed and the search covers 0 up
        // to its old end.
        const int64_t half = (vol->mftZoneEnd - vol->mftZoneStart) >> 1;
        if (half > 0) {
            vol->mftZoneEnd = vol->mftZoneStart + half;
        } else {
            vol->mftZoneStart = vol->mftZoneEnd = vol->dataZone2Pos = 0;
        }
        if (vol->mftZonePos >= vol->mftZoneEnd) vol->mftZonePos = MftZonePosAfterEnd();
        vol->dataZone1Pos = pos = zoneStart = initial = vol->mftZoneEnd;
        search = kZoneData1;
        pass = 2;
        // Clearing the zone-1 bit makes this range the next zone searched, in a single pass. When
        // it fills, the loop reaches this shrinking step again.
        done &= ~kZoneData1;
    }
}

// Writes the changed bitmap piece back: false with the error set (and the
// message logged when one is given).
bool ClusterSearch::WriteBack(const std::vector<uint8_t>& buf, int64_t at, int64_t bytes, const char* message) {
    // `at` is byte aligned, so at >> 3 is the piece's first byte. Only the bytes that were read
    // are written.
    const int64_t written = ntfs_attr_pwrite(vol->bitmapData, at >> 3, bytes, buf.data(), offset);
    if (written == bytes) return true;
    g_ntfs_errno = ShortWriteError(written);
    if (message) EngineLog(message, g_ntfs_errno);
    return false;
}

} // namespace

// Example: 0b1000 gives 4.
int ntfs_ffs(uint32_t value) { return value ? __builtin_ctz(value) + 1 : 0; }

// Example: 0b0111 gives 3, since ~value's lowest set bit is at index 3 and ntfs_ffs returns 4.
// 0xFFFFFFFF gives ntfs_ffs(0) - 1, which is -1.
int ntfs_ffz(uint32_t value) { return ntfs_ffs(~value) - 1; }

runlist_element* ntfs_cluster_alloc(ntfs_volume* volume, int64_t startVcn, int64_t count, int64_t startLcn, int zone,
                                    uint64_t partitionOffset) {
    if (!volume || count < 0 || startLcn < -1 || !volume->bitmapData ||
        (zone != kNtfsMftZone && zone != kNtfsDataZone)) {
        EngineLog("Invalid arguments!\n");
        g_ntfs_errno = kNtfsErrInvalid;
        return nullptr;
    }
    // Zero clusters yields a runlist holding only its terminator at startVcn, without touching the
    // bitmap.
    if (count == 0) {
        auto* rl = static_cast<runlist_element*>(std::malloc(kRunlistBlock));
        if (!rl) {
            g_ntfs_errno = kNtfsErrNoMemory;
            return nullptr;
        }
        rl[0] = runlist_element{startVcn, LCN_NOT_MAPPED, 0};
        return rl;
    }
    // The search's destructor frees any runlist that Run did not return.
    ClusterSearch search(volume, startVcn, count, partitionOffset);
    return search.Run(startLcn, zone);
}

int ntfs_bitmap_set_bits_in_run(ntfs_attr* bitmap, int64_t start, int64_t count, int value,
                                uint64_t partitionOffset) {
    if (!bitmap || start < 0 || count < 0) return Fail(kNtfsErrInvalid);
    const uint8_t fill = value ? 0xFF : 0x00;
    std::vector<uint8_t> buf;
    while (count > 0) {
        // This piece covers bits [start, start + bits) in whole bytes, the
        // partial bytes at its ends read first so that their other bits stay.
        const int64_t firstByte = start >> 3;
        // endByte rounds the run's end up to a whole byte, capped one piece past firstByte; `bits`
        // is what fits in that range. Example: start 5, count 10 covers bytes 0 and 1, bits 10.
        const int64_t endByte = std::min((start + count + 7) >> 3, firstByte + kBitmapPiece);
        const int64_t bytes = endByte - firstByte;
        const int64_t bits = std::min(count, endByte * 8 - start);
        buf.assign(static_cast<size_t>(bytes), fill);
        const bool partialFirst = (start & 7) != 0 || bits < 8;
        // The last byte is read only when the run ends inside it and it is not the byte already
        // read for the start. Example: start 5, count 10 ends inside byte 1, so both bytes are
        // read. Start 8, count 3 fits in byte 1, which is read once as the first byte.
        const bool partialLast = ((start + bits) & 7) != 0 && (bytes > 1 || !partialFirst);
        if (partialFirst && ntfs_attr_pread(bitmap, firstByte, 1, buf.data(), partitionOffset) != 1)
            return Fail(kNtfsErrIo);
        if (partialLast && ntfs_attr_pread(bitmap, endByte - 1, 1, &buf[static_cast<size_t>(bytes - 1)],
                                           partitionOffset) != 1) {
            EngineLog("Eeek! Read of last byte failed. Leaving inconsistent metadata.\n");
            return Fail(kNtfsErrIo);
        }
        for (int64_t b = start; b < start + bits; ++b) {
            // Whole bytes already hold the fill; only the edges need bits.
            if ((b & 7) == 0 && b + 8 <= start + bits) {
                b += 7;
                continue;
            }
            uint8_t& byte = buf[static_cast<size_t>((b >> 3) - firstByte)];
            const uint8_t mask = static_cast<uint8_t>(1u << (b & 7));
            byte = value ? (byte | mask) : (byte & ~mask);
        }
        // A failure here leaves earlier pieces already changed on disk.
        if (ntfs_attr_pwrite(bitmap, firstByte, bytes, buf.data(), partitionOffset) != bytes) {
            EngineLog("Eeek! Failed to write buffer to bitmap. Leaving inconsistent metadata.\n");
            return Fail(kNtfsErrIo);
        }
        start += bits;
        count -= bits;
    }
    return 0;
}

int ntfs_bitmap_set_run(ntfs_attr* bitmap, int64_t start, int64_t count, uint64_t partitionOffset) {
    return ntfs_bitmap_set_bits_in_run(bitmap, start, count, 1, partitionOffset);
}

int ntfs_bitmap_clear_run(ntfs_attr* bitmap, int64_t start, int64_t count, uint64_t partitionOffset) {
    return ntfs_bitmap_set_bits_in_run(bitmap, start, count, 0, partitionOffset);
}

int64_t ntfs_cluster_free(ntfs_volume* volume, ntfs_attr* attr, int64_t startVcn, int64_t count,
                          uint64_t partitionOffset) {
    // A count of -1 frees to the attribute's end; any other negative count is refused.
    if (!volume || !volume->bitmapData || !attr || startVcn < 0 || count < -1) return Fail(kNtfsErrInvalid);
    const runlist_element* rl = ntfs_attr_find_vcn(attr, startVcn, partitionOffset);
    // A start past the mapped runs frees nothing and is not treated as an error.
    if (!rl) return g_ntfs_errno == kNtfsErrNotFound ? 0 : -1;
    int64_t freed = 0;
    // Walks runs until the terminator (length 0) or until count is spent. Only the first run
    // starts partway in, delta clusters from its beginning. Example: run vcn 10, lcn 100, length
    // 8, with startVcn 13 and count 3: delta 3, n 5 capped to 3, so clusters 103 to 105 are
    // cleared.
    for (bool first = true; rl->length && count; ++rl, first = false) {
        // Holes pass through and count against `count` without freeing anything; any other
        // unmapped run stops the walk.
        if (rl->lcn < 0 && rl->lcn != LCN_HOLE) return Fail(kNtfsErrIo);
        const int64_t delta = first ? startVcn - rl->vcn : 0;
        int64_t n = rl->length - delta;
        if (count >= 0 && n > count) n = count;
        if (rl->lcn >= 0) {
            if (ntfs_bitmap_clear_run(volume->bitmapData, rl->lcn + delta, n, partitionOffset)) {
                // Runs cleared before this one stay cleared, so only a failure after the first run
                // reports inconsistent metadata.
                if (!first) EngineLog("Eeek!  bitmap clear run failed. Leaving inconsistent metadata!\n");
                return -1;
            }
            freed += n;
        }
        if (count >= 0) count -= n;
    }
    // Runs ran out before count was used up, meaning the attribute was shorter than asked.
    if (count != 0 && count != -1) {
        EngineLog("Eeek!  count still not zero (= %lli).  Leaving inconsistent metadata!\n",
                  static_cast<long long>(count));
        return Fail(kNtfsErrIo);
    }
    return freed;
}

int ntfs_cluster_free_from_rl(ntfs_volume* volume, const runlist_element* rl, uint64_t partitionOffset) {
    if (!volume || !volume->bitmapData || !rl) return Fail(kNtfsErrInvalid);
    // Only runs with a real LCN touch the bitmap. Runs cleared before a failure stay cleared.
    for (; rl->length; ++rl) {
        if (rl->lcn >= 0 && ntfs_bitmap_clear_run(volume->bitmapData, rl->lcn, rl->length, partitionOffset)) {
            NtfsErrnoKeeper keep;
            EngineLog("Eeek! Deallocation of clusters failed.\n");
            return -1;
        }
    }
    return 0;
}
