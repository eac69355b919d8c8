// Maya binary scenes: an IFF "FOR" group whose form type is "Maya".
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult TestMaya(const SectorBytes& s) {
    return BytesAre(s.bytes, 0, "FOR") && BytesAre(s.bytes, 8, "MayaFOR") ? Matched(kDeepMaya) : kNoMatch;
}

} // namespace

constinit const SignatureTest kMayaSignature{"maya", 0, 1, {'F'}, TestMaya};

// ---- Length ------------------------------------------------------------------
// The outer IFF group: its big-endian size counts what follows the 8-byte
// group header ("FOR4" and the size itself), so the file is 8 bytes longer.
int GetMayaLength(plm::ByteView sector, uint32_t* length) {
    *length = BytesAre(sector, 0, "FOR") && BytesAre(sector, 8, "MayaFOR") ? ClampLength(uint64_t(sector.u32be(4)) + 8)
                                                                        : 2048;
    return 2;
}
