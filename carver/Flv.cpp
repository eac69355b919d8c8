// Flash video.
#include <algorithm>

#include "carver/DeviceWindow.h"
#include "carver/GapResume.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

// "FLV", version 1, and the high byte of the header size.
SignatureResult TestFlv(const SectorBytes& s) {
    const plm::ByteView& b = s.bytes;
    if (BytesAre(b, 0, "FLV") && b.u8(3) == 0x01 && ZerosAt(b, 5, 1)) return Matched(kDeepFlv);
    return kNoMatch;
}

} // namespace

constinit const SignatureTest kFlvSignature{"flv", 0, 1, {'F'}, TestFlv};

// ---- Length ------------------------------------------------------------------
// After the header (its size, big-endian, at 5) come tags, each preceded by
// the 4-byte size of the tag before it: an 11-byte tag header (type, 24-bit
// data size, time stamp, stream id 0) and the data. The walk ends at the
// first position that holds no tag (a type other than audio 8, video 9 or
// script data 18, or a stream id other than 0); the size of the last tag
// (4 bytes) is counted. Empty tags are stepped over like any other. A tag
// header that lies in an unreadable sector costs the video only the sectors
// that do not read: the walk goes on at the next tag past them whose
// previous-tag size places the tag before it in the gap, and whose own size
// after its data holds (or, that size lost too, the tag after it). Where no
// tag follows (before another file begins a sector), the walk ends in the
// sector, taken in (the video goes on into it, and is never counted whole).
namespace {

constexpr uint64_t kFlvCap = 400000000;
constexpr uint32_t kTagHeader = 11;

// How far past an unreadable sector the next tag is looked for: the tag
// whose header was lost runs on past it (a video frame, most often a few
// KiB, a key frame more).
constexpr uint64_t kTagSearch = 1 << 20;

bool IsTagType(uint8_t t) {
    t &= 0x1F;  // the high bits mark filtered (encrypted) tags
    return t == 8 || t == 9 || t == 18;
}

// A tag header at `t`: its type and stream id, and its data's size.
bool TagAt(DeviceWindow& w, uint64_t t, uint32_t& data) {
    uint8_t tag[kTagHeader];
    if (!w.Copy(t, tag, kTagHeader) || !IsTagType(tag[0]) || (tag[0] & 0xC0) || tag[8] || tag[9] || tag[10])
        return false;
    data = uint32_t(tag[1]) << 16 | uint32_t(tag[2]) << 8 | tag[3];
    return true;
}

// Past the tag header at `lost`, which lies in an unreadable sector: the
// size field before the next tag (kNone when none is found).
uint64_t TagPast(DeviceWindow& w, uint64_t lost) {
    GapResume g(w, lost, kTagHeader, kFlvCap);
    if (!g.Readable()) return GapResume::kNone;
    const uint64_t gapEnd = g.From();
    auto isTag = [&](uint64_t t) {
        uint32_t data = 0, own = 0, before = 0, next = 0;
        if (t < lost + 4 || !TagAt(w, t, data)) return false;
        const uint64_t after = t + kTagHeader + data;
        if (w.U32BE(t - 4, before)) {
            // The tag before it began where the walk lost its way, or in the gap.
            const uint64_t began = t - 4 - before;
            if (before < kTagHeader || before > t - 4 - lost || began >= gapEnd) return false;
            if (w.U32BE(after, own)) return own == kTagHeader + data;
        } else if (w.U32BE(after, own) && own != kTagHeader + data) {
            return false;
        }
        return TagAt(w, after + 4, next);
    };
    const uint64_t t = g.Find(gapEnd + kTagSearch, [](uint8_t b) { return IsTagType(b) && !(b & 0xC0); }, isTag);
    return t == GapResume::kNone ? t : t - 4;
}

} // namespace

int GetFlvLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    uint8_t head[9] = {};
    if (!w.Copy(0, head, 9) || head[0] != 'F' || head[1] != 'L' || head[2] != 'V' || head[3] != 0x01 || head[5] != 0) {
        *length = 512;
        return 2;
    }
    const uint32_t h = uint32_t(head[5]) << 24 | uint32_t(head[6]) << 16 | uint32_t(head[7]) << 8 | head[8];
    if (h == 0 || h > DeviceWindow::kWindowBytes) return 2;
    uint64_t p = h;  // at the size of the previous tag
    uint64_t lost = 0;  // past the unreadable sector a tag header lies in
    for (;;) {
        w.Step();
        uint8_t tag[kTagHeader];
        if (!w.Copy(p + 4, tag, kTagHeader)) {
            if (!w.Unreadable(p + 4, kTagHeader)) break;
            const uint64_t next = TagPast(w, p + 4);
            if (next == GapResume::kNone) {
                lost = w.PastGap(p + 4, kTagHeader);
                break;
            }
            p = next;
            continue;
        }
        if (!IsTagType(tag[0]) || tag[8] != 0 || tag[9] != 0 || tag[10] != 0) break;
        w.Verified(p);
        const uint32_t data = uint32_t(tag[1]) << 16 | uint32_t(tag[2]) << 8 | tag[3];
        p += 4 + kTagHeader + uint64_t(data);
        if (p > kFlvCap) break;
    }
    *length = w.Clamp(std::max(p + 4, lost));
    return 2;
}
