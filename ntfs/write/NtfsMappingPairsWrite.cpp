#include "ntfs/write/NtfsMappingPairsWrite.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsVolume.h"

namespace {

using namespace ntfshelp;


// An element that cannot be encoded: -2 for one not mapped yet, -24 else.
bool BadElement(const runlist_element& r) {
    if (r.length >= 0 && r.lcn >= LCN_HOLE) return false;
    g_ntfs_errno = r.lcn == LCN_NOT_MAPPED ? kNtfsErrInvalid : kNtfsErrIo;
    return true;
}

// The element holding startVcn, or null with -2 when the VCN lies outside
// the runlist (before it, or past its end).
const runlist_element* Seek(const runlist_element* rl, int64_t startVcn) {
    while (rl->length && startVcn >= rl[1].vcn) ++rl;
    if ((!rl->length && startVcn > rl->vcn) || startVcn < rl->vcn) {
        g_ntfs_errno = kNtfsErrInvalid;
        return nullptr;
    }
    return rl;
}

// Holes carry an LCN change only before NTFS 3.0.
bool HasLcnBytes(const ntfs_volume* volume, const runlist_element& r) {
    return r.lcn >= 0 || volume->majorVersion < 3;
}

// The pairs from startVcn, counted (dst null) or written into [dst, last]:
// the bytes, terminator included; -1 with the error. On -15 *stopVcn is
// the VCN of the first pair that did not fit and the array ends before it.
int64_t Encode(const ntfs_volume* volume, const runlist_element* rl, int64_t startVcn, uint8_t* dst,
               const uint8_t* last, int64_t* stopVcn) {
    rl = Seek(rl, startVcn);
    if (!rl) return -1;
    int64_t size = 0, previous = 0;
    uint8_t* at = dst;
    for (bool first = true; rl->length; ++rl, first = false) {
        if (BadElement(*rl)) return -1;
        const int64_t delta = first ? startVcn - rl->vcn : 0;
        const int64_t length = rl->length - delta;
        const bool lcnBytes = HasLcnBytes(volume, *rl);
        const int64_t lcn = rl->lcn >= 0 ? rl->lcn + delta : rl->lcn;
        const int lengthBytes = ntfs_get_nr_significant_bytes(length);
        const int changeBytes = lcnBytes ? ntfs_get_nr_significant_bytes(lcn - previous) : 0;
        if (dst) {
            // The pair and the byte that must follow it (the next header or
            // the terminator) both lie inside the destination.
            if (at + 1 + lengthBytes + changeBytes > last) {
                if (at <= last) *at = 0;
                if (stopVcn) *stopVcn = rl->vcn + delta;
                g_ntfs_errno = kNtfsErrNoSpace;
                return -1;
            }
            ntfs_write_significant_bytes(at + 1, last, length);
            if (lcnBytes) ntfs_write_significant_bytes(at + 1 + lengthBytes, last, lcn - previous);
            *at = static_cast<uint8_t>(changeBytes << 4 | lengthBytes);
            at += 1 + lengthBytes + changeBytes;
        }
        size += 1 + lengthBytes + changeBytes;
        if (lcnBytes) previous = lcn;
    }
    if (dst) {
        if (at > last) return Fail(kNtfsErrNoSpace);
        *at = 0;
    }
    if (stopVcn) *stopVcn = rl->vcn;
    return size + 1;
}

} // namespace

int ntfs_get_nr_significant_bytes(int64_t value) {
    int bytes = 0;
    int64_t rest = value;
    do {
        rest >>= 8;
        ++bytes;
    } while (rest != 0 && rest != -1);
    const uint8_t top = static_cast<uint8_t>(value >> (8 * (bytes - 1)));
    // The top byte kept must carry the sign.
    if ((value < 0 && !(top & 0x80)) || (value >= 0 && (top & 0x80))) ++bytes;
    return bytes;
}

int ntfs_write_significant_bytes(uint8_t* dst, const uint8_t* last, int64_t value) {
    const int bytes = ntfs_get_nr_significant_bytes(value);
    if (!dst || !last || dst + bytes - 1 > last) return Fail(kNtfsErrNoSpace);
    for (int i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    return bytes;
}

int64_t ntfs_get_size_for_mapping_pairs(const ntfs_volume* volume, const runlist_element* rl, int64_t startVcn) {
    if (startVcn < 0) {
        EngineLog("start_vcn %I64d (should be >= 0)\n", startVcn);
        return Fail(kNtfsErrInvalid);
    }
    if (!volume) return Fail(kNtfsErrInvalid);
    if (!rl) {
        if (startVcn == 0) return 1;
        EngineLog("rl NULL, start_vcn %I64d (should be > 0)\n", startVcn);
        return Fail(kNtfsErrInvalid);
    }
    return Encode(volume, rl, startVcn, nullptr, nullptr, nullptr);
}

int ntfs_mapping_pairs_build(const ntfs_volume* volume, uint8_t* dst, int dstSize, const runlist_element* rl,
                             int64_t startVcn, int64_t* stopVcn) {
    if (!volume || !dst || dstSize < 0 || startVcn < 0) return Fail(kNtfsErrInvalid);
    if (!rl) {
        if (startVcn) return Fail(kNtfsErrInvalid);
        if (stopVcn) *stopVcn = 0;
        if (dstSize < 1) return Fail(kNtfsErrNoSpace);
        *dst = 0;
        return 0;
    }
    if (dstSize < 1) return Fail(kNtfsErrNoSpace);
    return Encode(volume, rl, startVcn, dst, dst + dstSize - 1, stopVcn) < 0 ? -1 : 0;
}

int ntfs_rl_truncate(runlist_element** arl, int64_t startVcn) {
    if (!arl || !*arl) return Fail(kNtfsErrInvalid);
    runlist_element* rl = *arl;
    if (startVcn < rl->vcn) {
        EngineLog("Eeek! start_vcn lies outside front of runlist! Aborting.\n");
        return Fail(kNtfsErrIo);
    }
    while (rl->length && startVcn >= rl[1].vcn) ++rl;
    if (!rl->length) {
        EngineLog("Weird!  Asking to truncate already truncated runlist?!?  Abort.\n");
        return Fail(kNtfsErrIo);
    }
    if (startVcn < rl->vcn) {
        EngineLog("Eeek!  start_vcn < rl->vcn!  Aborting.\n");
        return Fail(kNtfsErrIo);
    }
    const bool wasLast = !rl[1].length;
    rl->length = startVcn - rl->vcn;
    if (rl->length) {
        ++rl;
        rl->vcn = startVcn;
        rl->length = 0;
    }
    rl->lcn = LCN_ENOENT;
    if (!wasLast || rl != *arl) {
        const size_t bytes = (static_cast<size_t>(rl - *arl + 1) * sizeof(runlist_element) + kRunlistBlock - 1) / kRunlistBlock * kRunlistBlock;
        if (bytes < _msize(*arl)) {
            // A failed shrink keeps the larger block, which still holds everything.
            if (void* smaller = std::realloc(*arl, bytes)) *arl = static_cast<runlist_element*>(smaller);
        }
    }
    return 0;
}

int64_t ntfs_rl_pwrite(const ntfs_volume* volume, const runlist_element* rl, int64_t pos, int64_t count,
                       const void* buf, uint64_t partitionOffset) {
    if (!volume || !rl || !buf || pos < 0 || count < 0) return Fail(kNtfsErrInvalid);
    if (!count) return 0;
    const int64_t cluster = volume->clusterSize;
    int64_t offset = pos;
    rl = ntfs_rl_seek_bytes(rl, cluster, &offset);
    const auto* in = static_cast<const uint8_t*>(buf);
    const int64_t wanted = count;
    for (; count > 0; ++rl, offset = 0) {
        if (!rl->length || (rl->lcn < 0 && rl->lcn != LCN_HOLE)) return Fail(kNtfsErrIo);
        const int64_t n = std::min(count, ntfs_rl_run_bytes(*rl, cluster) - offset);
        if (rl->lcn == LCN_HOLE) {
            // A hole can only be "written" with zeros: anything else needs
            // clusters, which this routine does not allocate.
            if (std::any_of(in, in + n, [](uint8_t b) { return b != 0; })) return Fail(kNtfsErrIo);
        } else if (!volume->readOnly) {
            if (rl->lcn > (INT64_MAX - offset) / cluster) return Fail(kNtfsErrIo);
            const int64_t put = ntfs_pwrite(volume->device, rl->lcn * cluster + offset, n, in, partitionOffset);
            if (put < 0) return -1;
            // A short write leaves the attribute half written: a failure,
            // never a count the caller might take for the whole.
            if (put != n) return Fail(kNtfsErrIo);
        }
        in += n;
        count -= n;
    }
    return wanted;
}

int ntfs_rl_sparse(const runlist_element* rl) {
    if (!rl) {
        EngineLog("Invalid argument passed.\n");
        return Fail(kNtfsErrInvalid);
    }
    for (; rl->length; ++rl) {
        if (rl->lcn >= 0) continue;
        if (rl->lcn == LCN_HOLE) return 1;
        EngineLog("Received unmapped runlist.\n");
        return Fail(kNtfsErrInvalid);
    }
    return 0;
}

int64_t ntfs_rl_get_compressed_size(const ntfs_volume* volume, const runlist_element* rl) {
    if (!volume || !rl) {
        EngineLog("Invalid argument passed.\n");
        return Fail(kNtfsErrInvalid);
    }
    int64_t clusters = 0;
    for (; rl->length; ++rl) {
        if (rl->lcn >= 0) {
            clusters += rl->length;
        } else if (rl->lcn != LCN_HOLE) {
            EngineLog("Received unmapped runlist.\n");
            return Fail(kNtfsErrInvalid);
        }
    }
    return clusters * volume->clusterSize;
}
