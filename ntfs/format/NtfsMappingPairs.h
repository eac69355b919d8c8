// Runlists (mapping pairs) of non-resident attributes, decoded into runs of
// clusters: one decoder for the scans and the engine, its strictness the
// caller's rules.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/ByteView.h"

// One decoded run: `length` clusters from `start`, or a sparse run (no
// offset bytes: no clusters, reads as zeros; start 0).
struct NtfsRun {
    uint64_t start = 0;
    uint64_t length = 0;
    bool sparse = false;
};

enum class NtfsRunlistEnd {
    End,      // a header byte 0 (or one that cannot start a run, such as 0xCC)
    Damaged,  // a run whose bytes lie outside the attribute
};

// How strictly mapping pairs are read. The scans keep what they can of
// damaged pairs (part of a file found is better than none); the engine, which
// writes through its runlists, refuses any run it could not map. The members
// are the rules on which the two differ; everything else is read alike.
struct NtfsRunlistRules {
    // A header byte that cannot start a run (no length bytes, or a field of
    // more than 8 bytes, 0xCC among them) ends the list; otherwise the pairs
    // are damaged.
    bool unusableHeaderEnds = true;
    // A length whose last byte has its top bit set is negative, and damage;
    // otherwise it is a count of clusters as it stands.
    bool signedLengths = false;
    // The runs must end inside signed 64-bit VCNs counted from `firstVcn`
    // (the extent's lowest VCN); otherwise VCNs are not counted at all.
    bool boundedVcns = false;
    int64_t firstVcn = 0;
    // An LCN that leaves signed 64 bits or falls below -1 is damage;
    // otherwise starts wrap modulo 2^64.
    bool checkedLcns = false;
    // A run of 0 clusters is damage; otherwise it is handed on as it is. The
    // engine's runlist ends at its first element of length 0, so a run of 0
    // clusters there would hide every run after it, and the tools would take
    // their clusters for free.
    bool zeroLengthIsDamage = false;

    static constexpr NtfsRunlistRules Scans() { return {}; }
    static constexpr NtfsRunlistRules Engine(int64_t firstVcn) { return {false, true, true, firstVcn, true, true}; }
};

// How a walk of mapping pairs stopped.
enum class NtfsPairsEnd {
    End,      // as NtfsRunlistEnd::End
    Damaged,  // a run outside the attribute, or one the rules refuse
    BadLcn,   // damaged by an LCN the rules refuse
    Stopped,  // the visitor asked to stop
};

// The magnitude of a negative run offset: v becomes 16^k - v (modulo 2^64),
// k the number of significant hexadecimal digits of v (v = 0 counts as one).
// For an offset of L bytes with its top bit set that is 256^L - v. Returns 1.
int NegateRunOffset(uint64_t* v);
inline int NegateRunOffsetB(uint64_t* v) { return NegateRunOffset(v); }
inline int NegateRunOffsetC(uint64_t* v) { return NegateRunOffset(v); }

// The one decoder of mapping pairs: walks the pairs that start `offset`
// bytes into `attribute` and hands each run, in order, to
// `visit(const NtfsRun&, unsigned fieldBytes)` (fieldBytes: the run's length
// and offset bytes), which returns false to stop. Lengths and offsets of up
// to 8 bytes each, in 64 bits; offsets are signed and relative to the
// previous run that has clusters, so the first run's offset is its absolute
// start cluster.
template <class Visit>
NtfsPairsEnd WalkNtfsMappingPairs(plm::ByteView attribute, uint64_t offset, const NtfsRunlistRules& rules,
                                  Visit visit) {
    uint64_t previous = 0;  // start of the last run that has clusters
    uint64_t vcn = static_cast<uint64_t>(rules.firstVcn);
    for (;;) {
        uint8_t h = 0;
        if (!attribute.U8(offset, h)) return NtfsPairsEnd::Damaged;
        if (h == 0) return NtfsPairsEnd::End;
        const unsigned lengthBytes = h & 0x0F, offsetBytes = h >> 4;
        if (lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8)
            return rules.unusableHeaderEnds ? NtfsPairsEnd::End : NtfsPairsEnd::Damaged;
        if (!attribute.Has(offset + 1, lengthBytes + offsetBytes)) return NtfsPairsEnd::Damaged;
        NtfsRun run;
        attribute.UVar(offset + 1, lengthBytes, run.length);
        if (rules.signedLengths && (attribute.u8(offset + lengthBytes) & 0x80)) return NtfsPairsEnd::Damaged;
        if (rules.zeroLengthIsDamage && run.length == 0) return NtfsPairsEnd::Damaged;
        if (rules.boundedVcns) {
            if (run.length > uint64_t(INT64_MAX) - vcn) return NtfsPairsEnd::Damaged;
            vcn += run.length;
        }
        if (offsetBytes == 0) {
            run.sparse = true;
        } else {
            uint64_t v = 0;
            attribute.UVar(offset + 1 + lengthBytes, offsetBytes, v);
            const bool back = (attribute.u8(offset + lengthBytes + offsetBytes) & 0x80) != 0;
            if (back) NegateRunOffset(&v);
            if (rules.checkedLcns) {
                const int64_t change = static_cast<int64_t>(back ? uint64_t(0) - v : v);
                int64_t lcn = 0;
                if (__builtin_add_overflow(static_cast<int64_t>(previous), change, &lcn) || lcn < -1)
                    return NtfsPairsEnd::BadLcn;
            }
            run.start = back ? previous - v : previous + v;
            previous = run.start;
        }
        if (!visit(static_cast<const NtfsRun&>(run), lengthBytes + offsetBytes)) return NtfsPairsEnd::Stopped;
        offset += 1 + lengthBytes + offsetBytes;
    }
}

// The scans' reading: the runs appended to `runs`, by the scans' rules.
// `fieldBytes`, when given, is added the number of length and offset bytes
// of the runs decoded.
NtfsRunlistEnd DecodeNtfsRunlist(plm::ByteView attribute, uint64_t offset, std::vector<NtfsRun>& runs,
                                 uint64_t* fieldBytes = nullptr);
