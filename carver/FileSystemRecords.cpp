// Sectors that belong to file-system structures rather than to files: NTFS
// file records and index blocks, the first cluster of a FAT directory ("."
// and ".." entries) and deleted FAT directory entries. They are recognised
// so that nothing later takes them for the start of a file; the scan
// ignores them.
#include "carver/Signatures.h"

namespace {

SignatureResult TestNtfsRecord(const SectorBytes& s) {
    const plm::ByteView& b = s.bytes;
    if (!BytesAre(b, 0, "FILE")) return kNoMatch;
    const uint8_t next = b.u8(4);
    return (next == '0' || next == '*') && ZerosAt(b, 5, 1) ? Matched(kDeepNtfsRecord) : kNoMatch;
}

SignatureResult TestFatDirectory(const SectorBytes& s) {
    return BytesAre(s.bytes, 0, ".       ") && BytesAre(s.bytes, 32, "..      ") ? Matched(kDeepFatDirectory)
                                                                                   : kNoMatch;
}

// A deleted entry's first byte is E5; its attribute byte says directory,
// archive or long-name part.
SignatureResult TestFatDeletedEntry(const SectorBytes& s) {
    const plm::ByteView& b = s.bytes;
    if (b.u8(0) != 0xE5) return kNoMatch;
    const uint8_t attribute = b.u8(11);
    return attribute == 0x10 || attribute == 0x20 || attribute == 0x0F ? Matched(kDeepFatDeletedEntry) : kNoMatch;
}

SignatureResult TestNtfsIndex(const SectorBytes& s) {
    return BytesAre(s.bytes, 0, "INDX") ? Matched(kDeepNtfsIndex) : kNoMatch;
}

} // namespace

constinit const SignatureTest kNtfsRecordSignature{"ntfs record", 0, 1, {'F'}, TestNtfsRecord};
constinit const SignatureTest kFatDirectorySignature{"fat directory", 0, 1, {'.'}, TestFatDirectory};
constinit const SignatureTest kFatDeletedEntrySignature{"fat deleted entry", 0, 1, {0xE5}, TestFatDeletedEntry};
constinit const SignatureTest kNtfsIndexSignature{"ntfs index", 0, 1, {'I'}, TestNtfsIndex};
