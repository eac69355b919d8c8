#include "ntfs/format/NtfsMappingPairs.h"

int NegateRunOffset(uint64_t* v) {
    unsigned digits = 1;
    for (uint64_t x = *v >> 4; x; x >>= 4) ++digits;
    // 16^16 is 2^64, which wraps to 0: the magnitude of an 8-byte offset is -v.
    const uint64_t power = digits >= 16 ? 0 : uint64_t(1) << (4 * digits);
    *v = power - *v;
    return 1;
}

NtfsRunlistEnd DecodeNtfsRunlist(plm::ByteView attribute, uint64_t offset, std::vector<NtfsRun>& runs,
                                 uint64_t* fieldBytes) {
    uint64_t previous = 0;  // start of the last run that has clusters
    for (;;) {
        uint8_t h = 0;
        if (!attribute.U8(offset, h)) return NtfsRunlistEnd::Damaged;
        const unsigned lengthBytes = h & 0x0F, offsetBytes = h >> 4;
        // 0 ends the list; a header with no length or more than eight bytes
        // in a field (0xCC among them) cannot start a run and ends it too.
        if (h == 0 || lengthBytes == 0 || lengthBytes > 8 || offsetBytes > 8) return NtfsRunlistEnd::End;
        if (!attribute.Has(offset + 1, lengthBytes + offsetBytes)) return NtfsRunlistEnd::Damaged;
        NtfsRun run;
        attribute.UVar(offset + 1, lengthBytes, run.length);
        if (offsetBytes == 0) {
            run.sparse = true;
        } else {
            uint64_t v = 0;
            attribute.UVar(offset + 1 + lengthBytes, offsetBytes, v);
            if (attribute.u8(offset + lengthBytes + offsetBytes) & 0x80) {
                NegateRunOffset(&v);
                run.start = previous - v;
            } else {
                run.start = previous + v;
            }
            previous = run.start;
        }
        runs.push_back(run);
        if (fieldBytes) *fieldBytes += lengthBytes + offsetBytes;
        offset += 1 + lengthBytes + offsetBytes;
    }
}
