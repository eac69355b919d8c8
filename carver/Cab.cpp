// Cabinet archives: "MSCF" and a reserved zero field.
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult TestCab(const SectorBytes& s) {
    return BytesAre(s.bytes, 0, "MSCF") && ZerosAt(s.bytes, 4, 4) ? Matched(kDeepCab) : kNoMatch;
}

} // namespace

constinit const SignatureTest kCabSignature{"cab", 0, 1, {'M'}, TestCab};

// ---- Length ------------------------------------------------------------------
// The cabinet's size field, plus the value at 48 (the first file's offset in
// its folder when the header has no reserve area, usually 0): never short.
int GetCabLength(plm::ByteView sector, uint32_t* length) {
    *length = BytesAre(sector, 0, "MSCF") && ZerosAt(sector, 4, 4)
                  ? ClampLength(uint64_t(sector.u32(8)) + sector.u32(48))
                  : 2048;
    return 2;
}
