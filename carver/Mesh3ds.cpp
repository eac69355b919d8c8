// 3D Studio meshes: the main chunk 0x4D4D, then the version chunk 0x0002
// whose length (10 bytes) the test checks.
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult Test3ds(const SectorBytes& s) {
    const plm::ByteView& b = s.bytes;
    return BytesAre(b, 0, "MM") && b.u8(8) == 0x0A && ZerosAt(b, 9, 3) ? Matched(kDeep3ds) : kNoMatch;
}

} // namespace

constinit const SignatureTest k3dsSignature{"3ds", 0, 1, {'M'}, Test3ds};

// ---- Length ------------------------------------------------------------------
// The main chunk's length, which counts its own 6-byte header.
int Get3dsLength(plm::ByteView sector, uint32_t* length) {
    *length = BytesAre(sector, 0, "MM") && sector.u8(8) == 0x0A && ZerosAt(sector, 9, 3) ? sector.u32(2) : 2048;
    return 2;
}
