// Flash movies, plain ("FWS") or compressed ("CWS").
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult TestSwf(const SectorBytes& s) {
    return BytesAre(s.bytes, 0, "FWS") || BytesAre(s.bytes, 0, "CWS") ? Matched(kDeepSwf) : kNoMatch;
}

} // namespace

constinit const SignatureTest kSwfSignature{"swf", 0, 2, {'F', 'C'}, TestSwf};

// ---- Length ------------------------------------------------------------------
// The file length field; for a compressed movie it is the uncompressed
// length, which is more than the file holds.
int GetSwfLength(plm::ByteView sector, uint32_t* length) {
    *length = sector.u32(4);
    return 2;
}
