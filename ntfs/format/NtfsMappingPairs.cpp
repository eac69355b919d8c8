/*
 * Out-of-line parts of the mapping-pairs decoder: the magnitude of a negative run offset, and the
 * scans' reader that appends every run the shared walk yields.
 */
#include "ntfs/format/NtfsMappingPairs.h"

int NegateRunOffset(uint64_t* v) {
    unsigned digits = 1;
    // Example: v = 0x1F4 has 3 hex digits, so power is 0x1000 and v becomes 0xE0C.
    for (uint64_t x = *v >> 4; x; x >>= 4) ++digits;
    // 16^16 is 2^64, which wraps to 0: the magnitude of an 8-byte offset is -v.
    const uint64_t power = digits >= 16 ? 0 : uint64_t(1) << (4 * digits);
    *v = power - *v;
    return 1;
}

NtfsRunlistEnd DecodeNtfsRunlist(plm::ByteView attribute, uint64_t offset, std::vector<NtfsRun>& runs,
                                 uint64_t* fieldBytes) {
    const NtfsPairsEnd end =
        WalkNtfsMappingPairs(attribute, offset, NtfsRunlistRules::Scans(), [&](const NtfsRun& run, unsigned bytes) {
            runs.push_back(run);
            if (fieldBytes) *fieldBytes += bytes;
            return true;
        });
    // The scans' visitor never stops and their rules never check LCNs, so any other end is
    // Damaged.
    return end == NtfsPairsEnd::End ? NtfsRunlistEnd::End : NtfsRunlistEnd::Damaged;
}
