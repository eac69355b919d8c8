#include "ntfs/format/NtfsAttributeList.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "ntfs/format/MftRecordWindow.h"
#include "ntfs/format/NtfsRecords.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

constexpr uint32_t kEntryHeaderBytes = 0x1A;  // up to the attribute id; the name follows
constexpr uint64_t kReferenceRecordMask = 0xFFFFFFFFFFFFull;
// Passes over the pieces of the $MFT's own list that wait for the pieces
// that map their records. Windows keeps the $MFT's extension records in its
// first run, so one pass is the rule; the bound keeps a hostile list cheap.
constexpr int kMaxMftPasses = 16;

// The list's bytes: the value of a resident list, or the clusters of a
// non-resident one (at most kNtfsMaxAttributeList, only runs inside the
// volume; a read that fails ends the list there).
plm::ByteView ListBytes(const NtfsAttribute& a, const NtfsRecordSource& src, std::vector<uint8_t>& bytes) {
    if (!a.nonResident) return a.Value();
    uint64_t size = 0;
    const uint64_t cluster = NtfsClusterBytes(src.boot);
    const uint64_t total = NtfsTotalClusters(src.boot);
    if (!src.device || cluster == 0 || !a.RealSize(size)) return plm::ByteView();
    size = std::min<uint64_t>(size, kNtfsMaxAttributeList);
    std::vector<NtfsRun> runs;
    DecodeNtfsRunlist(a.bytes, a.MappingPairsOffset(), runs);
    bytes.clear();
    for (const NtfsRun& r : runs) {
        const uint64_t have = bytes.size();
        if (have >= size) break;
        const uint64_t clusters = std::min(r.length, (size - have + cluster - 1) / cluster);
        const uint32_t want = static_cast<uint32_t>(std::min(size - have, clusters * cluster));
        if (r.sparse) {
            bytes.resize(have + want, 0);
            continue;
        }
        if (r.start == 0 || r.start >= total || r.length > total - r.start) break;
        bytes.resize(have + want);
        const uint32_t got = plm::ReadDeviceRange(*src.device, src.partitionOffset + r.start * cluster,
                                                  bytes.data() + have, want, NtfsSectorUnit(src.boot));
        if (got < want) {
            bytes.resize(have + got);
            break;
        }
    }
    return plm::ByteView(bytes.data(), bytes.size());
}

struct Piece {
    uint64_t vcn = 0;
    bool inBase = false;
    NtfsDataAttribute data;
};

struct Joined {
    std::vector<NtfsRun> runs;
    const Piece* first = nullptr;  // the piece at VCN 0
    bool gap = false;              // a piece is missing between two others
    bool damaged = false;          // a piece's runlist runs past its attribute
    uint64_t clusters = 0;
};

// The pieces' runs in VCN order from 0; a piece named twice (or one that
// overlaps the runs before it) counts once, a gap ends the runs.
Joined Join(std::vector<Piece>& pieces) {
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.vcn < b.vcn; });
    Joined j;
    for (const Piece& p : pieces) {
        if (p.vcn < j.clusters || (p.vcn == 0 && j.first)) continue;
        if (p.vcn > j.clusters) {
            j.gap = true;
            break;
        }
        if (p.vcn == 0) j.first = &p;
        if (!p.data.nonResident) break;  // a resident $DATA is the whole data
        if (p.data.runlistEnd == NtfsRunlistEnd::Damaged) j.damaged = true;
        for (const NtfsRun& r : p.data.runs) {
            if (r.length > ~uint64_t(0) - j.clusters) break;
            j.runs.push_back(r);
            j.clusters += r.length;
        }
    }
    return j;
}

} // namespace

NtfsListEnd DecodeNtfsAttributeList(plm::ByteView list, std::vector<NtfsAttributeListEntry>& out) {
    for (uint64_t at = 0; at < list.size();) {
        uint16_t length = 0;
        if (!list.U16(at + 4, length) || length < kEntryHeaderBytes || !list.Has(at, length))
            return NtfsListEnd::Damaged;
        const plm::ByteView e = list.Sub(at, length);
        const uint8_t nameLength = e.u8(6);
        const uint8_t nameOffset = e.u8(7);
        if (nameLength && (nameOffset < kEntryHeaderBytes || !e.Has(nameOffset, 2ull * nameLength)))
            return NtfsListEnd::Damaged;
        NtfsAttributeListEntry x;
        x.type = e.u32(0);
        x.lowestVcn = e.u64(8);
        const uint64_t reference = e.u64(0x10);
        x.record = reference & kReferenceRecordMask;
        x.sequence = static_cast<uint16_t>(reference >> 48);
        x.id = e.u16(0x18);
        x.offset = static_cast<uint32_t>(at);
        x.length = length;
        for (unsigned i = 0; i < nameLength; ++i) x.name.push_back(static_cast<char16_t>(e.u16(nameOffset + 2 * i)));
        out.push_back(std::move(x));
        at += length;
    }
    return NtfsListEnd::End;
}

NtfsWalkEnd FindWholeNtfsData(plm::ByteView base, uint64_t number, uint64_t limit, const NtfsDataQuery& query,
                              const NtfsRecordSource& src, NtfsDataAttribute& out) {
    const NtfsWalkEnd walk = FindNtfsData(base, limit, query, out);
    std::optional<NtfsAttribute> listAttribute;
    WalkNtfsAttributes(base, limit, [&](const NtfsAttribute& a) {
        if (a.type != kNtfsAttributeList) return true;
        listAttribute = a;
        return false;
    });
    if (!listAttribute) return walk;
    std::vector<uint8_t> listBytes;
    std::vector<NtfsAttributeListEntry> entries;
    DecodeNtfsAttributeList(ListBytes(*listAttribute, src, listBytes), entries);

    // The pieces of the $DATA asked for (any name: the first $DATA's), each
    // (record, VCN) once.
    std::vector<const NtfsAttributeListEntry*> pending;
    std::set<std::pair<uint64_t, uint64_t>> named;
    const std::u16string* dataName = nullptr;
    for (const NtfsAttributeListEntry& e : entries) {
        if (e.type != kNtfsData || (!query.anyName && !e.name.empty())) continue;
        if (!dataName) dataName = &e.name;
        if (e.name != *dataName || !named.insert({e.record, e.lowestVcn}).second) continue;
        pending.push_back(&e);
    }
    if (pending.empty()) return walk;

    const uint32_t size = static_cast<uint32_t>(src.boot.nMftRecordBytes);
    const bool readable = src.device && size >= 256 && size <= kNtfsBufferBytes;
    std::vector<uint8_t> record(readable ? size : 0);
    std::vector<Piece> pieces;
    std::vector<MftExtent> ownExtents;
    bool missing = false;
    for (int pass = 0; !pending.empty(); ++pass) {
        // The $MFT's own extension records lie in the part of it mapped so far.
        MftExtent ownHead{};
        const MftExtent* extents = src.extents;
        if (!extents) {
            ownExtents = DecodeMftExtents(Join(pieces).runs, src.boot);
            for (size_t i = 0; i < ownExtents.size(); ++i)
                (i ? ownExtents[i - 1].pNextExtent : ownHead.pNextExtent) = &ownExtents[i];
            extents = &ownHead;
        }
        std::vector<const NtfsAttributeListEntry*> later;
        for (const NtfsAttributeListEntry* e : pending) {
            NtfsDataQuery q = query;
            q.firstPieceOnly = false;
            q.atVcn = true;
            q.lowestVcn = e->lowestVcn;
            Piece p;
            p.vcn = e->lowestVcn;
            p.inBase = e->record == number;
            if (p.inBase) {
                FindNtfsData(base, limit, q, p.data);
            } else if (readable) {
                const MftRecordRead read = ReadMftRecord(*src.device, src.partitionOffset, extents, src.boot,
                                                         e->record, record.data(), src.window);
                if (read == MftRecordRead::NoExtent && !src.extents && pass + 1 < kMaxMftPasses) {
                    later.push_back(e);
                    continue;
                }
                const plm::ByteView rec(record.data(), record.size());
                // Only a sound extension record of this very base holds a piece
                // of it: a reused record, or one of another file, does not.
                if (read == MftRecordRead::Ok && NtfsRecordBaseRecord(rec) == number)
                    FindNtfsData(rec, NtfsRecordBytesInUse(rec), q, p.data);
                // A resident value outside the base record is not kept.
                if (!p.data.nonResident) p.data.found = false;
            }
            if (!p.data.found) {
                missing = true;
                continue;
            }
            pieces.push_back(std::move(p));
        }
        if (later.size() == pending.size()) {
            missing = true;  // none of them became readable
            break;
        }
        pending.swap(later);
    }

    Joined joined = Join(pieces);
    if (!joined.first || !joined.first->data.nonResident) return walk;
    NtfsDataAttribute result = joined.first->data;
    result.runs = std::move(joined.runs);
    result.pieced = true;
    const uint64_t cluster = NtfsClusterBytes(src.boot);
    const bool covered = cluster == 0 || joined.clusters >= (result.realSize + cluster - 1) / cluster;
    result.piecesMissing = missing || joined.gap || !covered;
    if (joined.damaged) result.runlistEnd = NtfsRunlistEnd::Damaged;
    out = std::move(result);
    return NtfsWalkEnd::Stopped;
}
