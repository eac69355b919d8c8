// GIF pictures of both versions.
#include <algorithm>

#include "carver/DeviceWindow.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult TestGif(const SectorBytes& s) {
    return BytesAre(s.bytes, 0, "GIF87a") || BytesAre(s.bytes, 0, "GIF89a") ? Matched(kDeepGif) : kNoMatch;
}

} // namespace

constinit const SignatureTest kGifSignature{"gif", 0, 1, {'G'}, TestGif};

// ---- Length ------------------------------------------------------------------
// After the header, the logical screen descriptor and the global colour
// table come blocks: extensions (21, a label, then data sub-blocks up to an
// empty one), images (2C, a 10-byte descriptor, a local colour table, the
// LZW code size, then data sub-blocks up to an empty one) and the trailer
// (3B), which ends the file. Every sub-block is stepped over by its size
// byte, so images of any number of sub-blocks are measured whole. A block or
// sub-block whose size lies in an unreadable sector ends the walk there, the
// sector taken in (the picture goes on into it, and is never counted whole),
// unless the sub-blocks after the sector, found where one of them began,
// walk on to the trailer: the picture is then measured to it.
namespace {

constexpr uint64_t kGifCap = 20000000;
constexpr uint64_t kNoGap = ~uint64_t(0);

uint64_t ColourTableBytes(uint8_t flags) { return (flags & 0x80) ? 3ull << ((flags & 7) + 1) : 0; }

// Steps over data sub-blocks from `p` up to and including the empty one.
bool SkipSubBlocks(DeviceWindow& w, uint64_t& p) {
    for (;;) {
        w.Step();
        uint8_t n = 0;
        if (!w.U8(p, n)) return false;  // p stays on the size that could not be read
        p += 1 + uint64_t(n);
        if (n == 0) return true;
        if (p > kGifCap) return false;
    }
}

} // namespace

namespace {

// The blocks from `p` on, up to the trailer: where the walk stops, with
// `lost` set where a block's sizes lie in an unreadable sector and `broken`
// where a byte starts no block. True when the trailer ended it (p on it).
bool WalkBlocks(DeviceWindow& w, uint64_t& p, uint64_t& lost, bool& broken, bool verify) {
    for (;;) {
        w.Step();
        if (p > kGifCap) return false;
        uint8_t introducer = 0;
        if (!w.U8(p, introducer)) {
            if (w.Unreadable(p)) lost = p;
            return false;
        }
        if (verify) w.Verified(p);
        if (introducer == 0x3B) {  // trailer: the file's last byte
            if (verify) w.Verified(p + 1);
            return true;
        }
        if (introducer == 0x21) {
            p += 2;  // introducer and label
        } else if (introducer == 0x2C) {
            uint8_t imageFlags = 0;
            if (!w.U8(p + 9, imageFlags)) {
                if (w.Unreadable(p, 10)) lost = p;
                return false;
            }
            p += 10 + ColourTableBytes(imageFlags) + 1;  // descriptor, colour table, LZW code size
        } else {
            broken = true;
            return false;
        }
        if (!SkipSubBlocks(w, p)) {
            if (w.Unreadable(p)) lost = p;
            return false;
        }
    }
}

// Past a sub-block size lost in the unreadable sector at `at`: the sub-blocks
// went on through the sector, most often 255 bytes each (as writers fill
// them), and one of them ends within 256 bytes past it. From each place one
// may have ended, the sub-blocks that follow are walked on to the trailer;
// the first place from which they reach it, every block after it holding,
// is where the picture went on. 0 when none does.
uint64_t TrailerPast(DeviceWindow& w, uint64_t at) {
    auto walksToTrailer = [&w](uint64_t q) {
        uint64_t lost = kNoGap;
        bool broken = false;
        uint8_t size = 0;
        if (!w.U8(q, size) || size == 0 || !SkipSubBlocks(w, q)) return uint64_t(0);
        return WalkBlocks(w, q, lost, broken, false) ? q + 1 : 0;
    };
    const uint64_t readable = w.PastGap(at);
    // The first readable place one of 255-byte sub-blocks reaches, first.
    const uint64_t filled = at + 256 + (readable > at + 256 ? (readable - at - 1) / 256 * 256 : 0);
    if (const uint64_t end = w.Unreadable(filled) ? 0 : walksToTrailer(filled)) return end;
    for (uint64_t q = readable; q < readable + 256; ++q)
        if (const uint64_t end = w.Unreadable(q) ? 0 : walksToTrailer(q)) return end;
    return 0;
}

} // namespace

int GetGifLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    uint8_t flags = 0;
    if (!w.U8(10, flags)) return 2;
    const uint64_t blocks = 13 + ColourTableBytes(flags);
    uint64_t p = blocks;
    bool broken = false;  // a byte that starts no block
    uint64_t lost = kNoGap;  // a block whose sizes lie in an unreadable sector
    // The trailer where the blocks from the start lead: a picture whole on
    // its own.
    if (WalkBlocks(w, p, lost, broken, true)) w.EndMarked();
    uint64_t result = p + 1;
    // A picture whose blocks cannot be followed: when the bytes at 1,528 to
    // 1,535 are zero it is taken as a small file followed by empty space, and
    // 1,536 bytes after its colour table are counted.
    static const uint8_t kZeros[8] = {};
    if (broken && w.Matches(1528, kZeros, 8) && blocks + 1536 > result) result = blocks + 1536;
    if (lost != kNoGap) result = std::max(result, w.PastGap(lost, 10));
    // A sub-block's size lost: the sub-blocks after the sector may still lead
    // to the trailer.
    if (lost != kNoGap && lost == p)
        if (const uint64_t end = TrailerPast(w, lost)) result = std::max(result, end);
    *length = w.Clamp(result);
    return 2;
}
