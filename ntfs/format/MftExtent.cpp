/*
 * Turns the $MFT's runlist into extents of whole records, and over the engine's linked list of
 * them answers which extent holds a record, where that record lies and how many records there are.
 * DecodeMftExtents only fills values; the caller links them after a head record, which
 * FindMftExtent and MftRecordCount both skip.
 */
#include "ntfs/format/MftExtent.h"

#include <algorithm>

std::vector<MftExtent> DecodeMftExtents(const std::vector<NtfsRun>& runs, const NtfsBootSector& boot) {
    std::vector<MftExtent> extents;
    const uint64_t size = static_cast<uint32_t>(boot.nMftRecordBytes);
    const uint64_t cluster = NtfsClusterBytes(boot);
    if (size == 0 || cluster == 0) return extents;
    const uint64_t volumeBytes = NtfsVolumeBytes(boot);
    const uint64_t cap = volumeBytes ? volumeBytes / size : ~uint64_t(0);

    uint64_t vcnBytes = 0;
    for (const NtfsRun& r : runs) {
        const uint64_t runBytes = r.length * cluster;
        if ((r.length != 0 && runBytes / r.length != cluster) || runBytes > ~uint64_t(0) - vcnBytes)
            break;  // would not fit 64 bits: no volume holds such a run
        // first rounds up and endRecord rounds down, so a record split across two runs is in
        // neither: with 512-byte clusters, 1,024-byte records and two runs of 3 clusters, the
        // extents hold records 0 and 2, record 1 lies in none, and the second extent starts one
        // cluster into its run.
        const uint64_t first = (vcnBytes + size - 1) / size;
        const uint64_t endRecord = std::min((vcnBytes + runBytes) / size, cap);
        if (!r.sparse && endRecord > first) {
            MftExtent e{};
            e.nStartCluster = r.start + (first * size - vcnBytes) / cluster;
            e.nFirstRecord = first;
            e.nLastRecord = endRecord - 1;
            e.nClusterCount = ((endRecord - first) * size + cluster - 1) / cluster;
            extents.push_back(e);
        }
        vcnBytes += runBytes;
        if (vcnBytes / size >= cap) break;
    }
    return extents;
}

const MftExtent* FindMftExtent(const MftExtent* head, uint64_t record) {
    for (const MftExtent* e = head ? head->pNextExtent : nullptr; e; e = e->pNextExtent)
        if (e->nFirstRecord <= record && record <= e->nLastRecord) return e;
    return nullptr;
}

uint64_t MftRecordPosition(const MftExtent& extent, uint64_t record, const NtfsBootSector& boot) {
    return extent.nStartCluster * NtfsClusterBytes(boot) +
           (record - extent.nFirstRecord) * static_cast<uint32_t>(boot.nMftRecordBytes);
}

uint64_t MftRecordCount(const MftExtent* head) {
    const MftExtent* last = nullptr;
    // This takes the last extent linked, not the one with the highest record number.
    for (const MftExtent* e = head ? head->pNextExtent : nullptr; e; e = e->pNextExtent) last = e;
    return last ? last->nLastRecord + 1 : 0;
}
