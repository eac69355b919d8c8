/*
 * Fills `out` from the first $DATA that the query accepts during one attribute walk, taking the
 * value of a resident piece, or the sizes, highest VCN, compression unit and decoded runs of a
 * non-resident one. NtfsRunsMapTheirData then checks those runs against the header.
 */
#include "ntfs/format/NtfsDataAttribute.h"

namespace {

constexpr uint16_t kAttrFlagCompressionMask = 0x00FF;

} // namespace

NtfsWalkEnd FindNtfsData(plm::ByteView record, uint64_t limit, const NtfsDataQuery& query, NtfsDataAttribute& out) {
    // Reset first, so a walk that finds nothing leaves `found` false.
    out = NtfsDataAttribute();
    return WalkNtfsAttributes(record, limit, [&](const NtfsAttribute& a) {
        // Returning true goes on to the next attribute; false stops the walk.
        if (a.type != kNtfsData || (a.nameLength != 0 && !query.anyName)) return true;
        if (query.firstPieceOnly && a.LowestVcn() != 0) return true;
        if (query.atVcn && a.LowestVcn() != query.lowestVcn) return true;
        out.found = true;
        out.offset = a.offset;
        out.nonResident = a.nonResident;
        if (!a.nonResident) {
            out.value = a.Value();
            out.initializedSize = out.value.size();
            out.realSize = out.value.size();
            return false;
        }
        if (!a.RealSize(out.realSize)) out.realSize = 0;
        if (!a.InitializedSize(out.initializedSize)) out.initializedSize = 0;
        out.highestVcn = a.HighestVcn();
        if ((a.Flags() & kAttrFlagCompressionMask) && a.CompressionUnit()) out.compressionUnit = a.CompressionUnit();
        out.runlistEnd = DecodeNtfsRunlist(a.bytes, a.MappingPairsOffset(), out.runs);
        return false;
    });
}

bool NtfsRunsMapTheirData(const NtfsDataAttribute& data) {
    uint64_t clusters = 0;
    bool mapped = false;
    for (const NtfsRun& r : data.runs) {
        // Refuses a total that would overflow 64 bits.
        if (r.length > ~uint64_t(0) - clusters) return false;
        clusters += r.length;
        mapped |= !r.sparse && r.length != 0;
    }
    if (!mapped) return false;
    // With highestVcn 9, the runs must total at least 10 clusters. An all-ones value is refused,
    // because adding 1 would wrap.
    return data.highestVcn == 0 || (data.highestVcn != ~uint64_t(0) && clusters >= data.highestVcn + 1);
}
