// PNG pictures.
#include <algorithm>
#include <cstring>

#include "carver/DeviceWindow.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"
#include "common/Globals.h"

namespace {

SignatureResult TestPng(const SectorBytes& s) {
    static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return BytesAre(s.bytes, 0, kSignature) ? Matched(kDeepPng) : kNoMatch;
}

} // namespace

constinit const SignatureTest kPngSignature{"png", 0, 1, {0x89}, TestPng};

// ---- Length ------------------------------------------------------------------
// After the 8-byte signature, chunks of a big-endian data length, a type of
// four letters, the data and a CRC, up to the IEND chunk, which ends the
// file. Chunks of any length below 2^31 are stepped over, empty ones too
// (only IEND ends the walk). A chunk whose length or type is not valid ends
// the walk where it stands, and 12 bytes are counted for it. A chunk header
// that lies in an unreadable sector ends the walk there, the sector taken in
// (the picture goes on into it, and is never counted whole), unless the end
// chunk (always the same 12 bytes) follows it, before another picture or an
// archive (which may hold pictures) begins a sector: the picture is then
// measured to it, an unreadable sector costing it no more than that sector.
// The end chunk is told by its empty length and its type, eight bytes no
// picture's data holds by chance.
namespace {

constexpr uint64_t kPngCap = 40000000;
// How far past a lost chunk header the end chunk is looked for.
constexpr uint64_t kEndSearch = 16 << 20;
constexpr uint8_t kEndChunk[8] = {0, 0, 0, 0, 'I', 'E', 'N', 'D'};
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kZipLocalHeader[4] = {'P', 'K', 3, 4};

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Where the end chunk that follows `from` ends (0: none before another
// picture, the device's end or the search's limit).
uint64_t EndChunkAfter(DeviceWindow& w, uint64_t from) {
    const uint64_t limit = std::min(from + kEndSearch, kPngCap);
    for (uint64_t pos = from; pos < limit;) {
        w.Step();
        const plm::ByteView v = w.Ahead(pos, 64 << 10);
        if (v.size() < sizeof kEndChunk + 4) {
            if (!w.Unreadable(pos) || !w.ReadableFrom(pos, limit)) return 0;
            continue;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(v.size() - sizeof kEndChunk - 3, limit - pos));
        for (size_t k = 0; k < n; ++k) {
            if ((pos + k) % kSectorBytes == 0 && (v.Matches(k, kPngSignature, sizeof kPngSignature) ||
                                                   v.Matches(k, kZipLocalHeader, sizeof kZipLocalHeader)))
                return 0;
            if (v.u8(k) == 0 && v.Matches(k, kEndChunk, sizeof kEndChunk)) return pos + k + sizeof kEndChunk + 4;
        }
        pos += n;
    }
    return 0;
}

} // namespace

int GetPngLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    uint64_t p = 8;
    uint64_t lost = 0;  // past the unreadable sector a chunk header lies in
    for (;;) {
        w.Step();
        uint32_t data = 0;
        uint8_t type[4] = {};
        if (!w.U32BE(p, data) || !w.Copy(p + 4, type, 4)) {
            if (w.Unreadable(p, 8)) {
                lost = w.PastGap(p, 8);
                if (const uint64_t end = EndChunkAfter(w, lost)) lost = end;
            }
            break;
        }
        if (data > 0x7FFFFFFF || !IsLetter(type[0]) || !IsLetter(type[1]) || !IsLetter(type[2]) || !IsLetter(type[3]))
            break;
        w.Verified(p);
        if (std::memcmp(type, "IEND", 4) == 0) {
            p += data;
            w.Verified(p + 12);
            w.EndMarked();
            break;
        }
        p += 12 + uint64_t(data);
        if (p > kPngCap) break;
    }
    *length = w.Clamp(std::max(p + 12, lost));
    return 2;
}
