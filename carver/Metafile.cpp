// Windows metafiles: placeable WMF (its key 9AC6CDD7 and a zero handle) and
// enhanced metafiles (header record type 1 with the " EMF" signature).
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult TestWmf(const SectorBytes& s) {
    static const uint8_t kPlaceable[] = {0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00};
    return BytesAre(s.bytes, 0, kPlaceable) ? Matched(kDeepWmf) : kNoMatch;
}

SignatureResult TestEmf(const SectorBytes& s) {
    static const uint8_t kHeaderRecord[] = {0x01, 0x00, 0x00, 0x00};
    return BytesAre(s.bytes, 0, kHeaderRecord) && BytesAre(s.bytes, 40, " EMF") ? Matched(kDeepEmf) : kNoMatch;
}

} // namespace

constinit const SignatureTest kWmfSignature{"wmf", 0, 1, {0xD7}, TestWmf};
constinit const SignatureTest kEmfSignature{"emf", 0, 1, {0x01}, TestEmf};

// ---- Length ------------------------------------------------------------------
// Placeable WMF: the metafile size at 28 counts 16-bit words; with the
// 22-byte placeable header and some room to spare, 512 bytes are added.
int GetWmfLength(plm::ByteView sector, uint32_t* length) {
    *length = ClampLength(2 * uint64_t(sector.u32(28)) + 512);
    return 2;
}

// EMF: the header record's file size.
int GetEmfLength(plm::ByteView sector, uint32_t* length) {
    *length = sector.u32(48);
    return 2;
}
