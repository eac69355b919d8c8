// Help files: WinHelp (.hlp) and compiled HTML help (.chm, "ITSF" version 3).
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult TestHlp(const SectorBytes& s) {
    static const uint8_t kMagic[] = {0x3F, 0x5F, 0x03, 0x00};
    return BytesAre(s.bytes, 0, kMagic) ? Matched(kDeepHlp) : kNoMatch;
}

SignatureResult TestChm(const SectorBytes& s) {
    static const uint8_t kHeader[] = {'I', 'T', 'S', 'F', 0x03};
    return BytesAre(s.bytes, 0, kHeader) ? Matched(kDeepChm) : kNoMatch;
}

} // namespace

constinit const SignatureTest kHlpSignature{"hlp", 0, 1, {0x3F}, TestHlp};
constinit const SignatureTest kChmSignature{"chm", 0, 1, {'I'}, TestChm};

// ---- Length ------------------------------------------------------------------
// WinHelp: the file size in the header.
int GetHlpLength(plm::ByteView sector, uint32_t* length) {
    *length = sector.u32(12);
    return 2;
}

// Compiled help: the file size in the header section that follows the ITSF
// header (low 32 bits).
int GetChmLength(plm::ByteView sector, uint32_t* length) {
    *length = sector.u32(104);
    return 2;
}
