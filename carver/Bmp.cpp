// Windows bitmaps: "BM", the two reserved words zero, one colour plane.
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult TestBmp(const SectorBytes& s) {
    const plm::ByteView& b = s.bytes;
    return BytesAre(b, 0, "BM") && ZerosAt(b, 6, 4) && b.u8(26) == 0x01 ? Matched(kDeepBmp) : kNoMatch;
}

} // namespace

constinit const SignatureTest kBmpSignature{"bmp", 0, 1, {'B'}, TestBmp};

// ---- Length ------------------------------------------------------------------
// The file size field of the bitmap file header.
int GetBmpLength(plm::ByteView sector, uint32_t* length) {
    *length = BytesAre(sector, 0, "BM") && ZerosAt(sector, 6, 4) && sector.u8(26) == 0x01 ? sector.u32(2) : 2048;
    return 2;
}
