// Personal folder files (mail stores).
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult TestPst(const SectorBytes& s) { return BytesAre(s.bytes, 0, "!BDN") ? Matched(kDeepPst) : kNoMatch; }

} // namespace

constinit const SignatureTest kPstSignature{"pst", 0, 1, {'!'}, TestPst};

// ---- Length ------------------------------------------------------------------
// The file size field of the header (low 32 bits).
int GetPstLength(plm::ByteView sector, uint32_t* length) {
    *length = sector.u32(184);
    return 2;
}
