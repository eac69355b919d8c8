// RIFF containers: animated cursors, CorelDRAW pictures, WAVE sound and AVI
// video. All begin "RIFF"; the form type at 8 tells them apart (only its
// first three letters are compared).
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

template <DeepFileType Type, size_t N>
SignatureResult RiffForm(const SectorBytes& s, const char (&form)[N]) {
    if (BytesAre(s.bytes, 0, "RIFF") && BytesAre(s.bytes, 8, form)) return Matched(Type);
    return kNoMatch;
}

SignatureResult TestAni(const SectorBytes& s) { return RiffForm<kDeepAni>(s, "ACO"); }
SignatureResult TestCdr(const SectorBytes& s) { return RiffForm<kDeepCdr>(s, "CDR"); }
SignatureResult TestWav(const SectorBytes& s) { return RiffForm<kDeepWav>(s, "WAV"); }
SignatureResult TestAvi(const SectorBytes& s) { return RiffForm<kDeepAvi>(s, "AVI"); }

} // namespace

constinit const SignatureTest kAniSignature{"ani", 0, 1, {'R'}, TestAni};
constinit const SignatureTest kCdrSignature{"cdr", 0, 1, {'R'}, TestCdr};
constinit const SignatureTest kWavSignature{"wav", 0, 1, {'R'}, TestWav};
constinit const SignatureTest kAviSignature{"avi", 0, 1, {'R'}, TestAvi};

// ---- Length ------------------------------------------------------------------
// A RIFF file is its size field plus the 8 bytes of the "RIFF" header. The
// sum is taken in 64 bits: a size near 2^32 is clamped, not wrapped to a
// few bytes.
namespace {

uint32_t RiffLength(const plm::ByteView& b) { return ClampLength(uint64_t(b.u32(4)) + 8); }

} // namespace

int GetAniLength(plm::ByteView sector, uint32_t* length) {
    *length = BytesAre(sector, 0, "RIFF") ? RiffLength(sector) : 2056;
    return 2;
}

int GetCdrLength(plm::ByteView sector, uint32_t* length) {
    *length = BytesAre(sector, 0, "RIFF") ? RiffLength(sector) : 2056;
    return 2;
}

int GetWavLength(plm::ByteView sector, uint32_t* length) {
    *length = RiffLength(sector);
    return 2;
}

// Any "AVI " form is measured by its size field, whatever its first chunk:
// writers put "JUNK" or "LIST" first, and both are whole files.
int GetAviLength(plm::ByteView sector, uint32_t* length) {
    *length = BytesAre(sector, 0, "RIFF") && BytesAre(sector, 8, "AVI ") ? RiffLength(sector) : 2048;
    return 2;
}
