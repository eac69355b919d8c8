// MPEG audio: a frame header of layer III without CRC (FF FB, FF FA), or an
// ID3v2 tag header: major version 2 to 4, a revision below FF, no undefined
// flag, and a size of four 7-bit groups (each byte below 80). A tag of any
// size is taken; ordinary tags with cover pictures are 16 KiB and more.
#include <algorithm>

#include "carver/DeviceWindow.h"
#include "carver/GapResume.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult TestMp3(const SectorBytes& s) {
    static const uint8_t kFrame[] = {0xFF, 0xFB};
    static const uint8_t kFrameProtected[] = {0xFF, 0xFA};
    const plm::ByteView& b = s.bytes;
    if (BytesAre(b, 0, kFrame) || BytesAre(b, 0, kFrameProtected)) return Matched(kDeepMp3);
    if (BytesAre(b, 0, "ID3") && b.Has(0, 10)) {
        const uint8_t* t = b.data();
        const bool version = t[3] >= 2 && t[3] <= 4 && t[4] != 0xFF && (t[5] & 0x0F) == 0;
        const bool syncsafe = ((t[6] | t[7] | t[8] | t[9]) & 0x80) == 0;
        if (version && syncsafe) return Matched(kDeepMp3);
    }
    return kNoMatch;
}

} // namespace

constinit const SignatureTest kMp3Signature{"mp3", 0, 2, {0xFF, 'I'}, TestMp3};

// ---- Length ------------------------------------------------------------------
// An ID3v2 tag at the start is stepped over by its size; then the MPEG audio
// frames are walked, each measured by its own header (bitrate, sampling
// rate, padding), so variable-bitrate files are followed frame by frame.
// The frames end at the first position without a frame header of the same
// stream; an APE tag and an ID3v1 "TAG" block found there are counted, and
// 128 bytes more are added at the end. The search for the first frame after
// an ID3v2 tag goes on after an unreadable sector; a first frame not found
// after one ends the walk there, the sector taken in (the sound goes on into
// it, and is never counted whole).
// A frame header that lies in an unreadable sector costs the song only the
// sectors that do not read: past them the frames go on at the first header
// of the same stream (version, layer, sampling rate) that a chain of frames
// after it confirms, within one frame's length of the gap. Another song that
// begins at a sector start past the gap (an ID3 tag, a frame with a Xing or
// Info header, any other file) is not taken for the song's frames; where
// none of its frames follows, the frames end where a Xing frame at the start
// says the stream's bytes do (its last frames lay in the gap, the song's
// tags may follow), or else in the gap, taken in. An APE tag whose header
// lies in the gap where the frames end is found by its footer past it, whose
// size leads back to that place.
namespace {

constexpr uint64_t kMp3Cap = 60000000;
constexpr uint64_t kTail = 128;
// How far after an ID3v2 tag the first frame is looked for (writers leave
// padding there that the tag's size does not count).
constexpr uint64_t kFirstFrameSearch = 65536;

// kbit/s by [MPEG-1 or not][layer I, II, III][index 1 to 14].
const uint16_t kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
// Hz by [version bits 00 2.5, 10 MPEG-2, 11 MPEG-1][index].
const uint32_t kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

struct FrameHeader {
    uint8_t version = 0;  // bits 4-3 of the second byte
    uint8_t layer = 0;    // bits 2-1: 3 layer I, 2 layer II, 1 layer III
    uint8_t rateIndex = 0;
    bool mono = false;
    bool crc = false;     // a 16-bit CRC follows the header
    uint32_t bytes = 0;   // the frame's length
};

// The frame header at `b` (4 bytes); false when there is none or it
// describes no measurable frame (free bitrate, reserved values).
bool ParseFrame(const uint8_t* b, FrameHeader& f) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    f.version = (b[1] >> 3) & 3;
    f.layer = (b[1] >> 1) & 3;
    const uint8_t bitrateIndex = b[2] >> 4;
    f.rateIndex = (b[2] >> 2) & 3;
    const uint32_t padding = (b[2] >> 1) & 1;
    f.mono = (b[3] >> 6) == 3;
    f.crc = (b[1] & 1) == 0;
    if (f.version == 1 || f.layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || f.rateIndex == 3) return false;
    const bool mpeg1 = f.version == 3;
    const uint64_t kbps = kBitrates[mpeg1 ? 0 : 1][3 - f.layer][bitrateIndex];
    const uint64_t hz = kRates[f.version][f.rateIndex];
    if (f.layer == 3)
        f.bytes = static_cast<uint32_t>((12000 * kbps / hz + padding) * 4);
    else if (f.layer == 1 && !mpeg1)
        f.bytes = static_cast<uint32_t>(72000 * kbps / hz + padding);
    else
        f.bytes = static_cast<uint32_t>(144000 * kbps / hz + padding);
    return f.bytes >= 4;
}

bool FrameAt(DeviceWindow& w, uint64_t p, FrameHeader& f) {
    uint8_t b[4];
    return w.Copy(p, b, 4) && ParseFrame(b, f);
}

bool SameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.rateIndex == b.rateIndex;
}

// A frame that holds a Xing (Info, for a constant bitrate) or VBRI header in
// place of sound, as writers put first, and the bytes of the stream from the
// frame's first byte on that it states (0 when it states none).
bool InfoFrame(plm::ByteView b, uint32_t* streamBytes = nullptr) {
    FrameHeader f;
    if (!b.Has(0, 4) || !ParseFrame(b.data(), f) || f.layer != 1) return false;
    const uint64_t side = f.version == 3 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    const uint64_t at = 4 + (f.crc ? 2 : 0) + side;
    uint32_t flags = 0, bytes = 0;
    if ((b.Matches(at, "Xing", 4) || b.Matches(at, "Info", 4)) && b.U32BE(at + 4, flags)) {
        if (flags & 2) b.U32BE(at + 8 + ((flags & 1) ? 4 : 0), bytes);
    } else if (b.Matches(36, "VBRI", 4)) {
        b.U32BE(36 + 10, bytes);
    } else {
        return false;
    }
    if (streamBytes) *streamBytes = bytes;
    return true;
}

// The longest frame of the stream: its highest bitrate, padded.
uint32_t LongestFrame(const FrameHeader& f) {
    const uint8_t b[4] = {0xFF, uint8_t(0xE0 | f.version << 3 | f.layer << 1 | 1),
                          uint8_t(14 << 4 | f.rateIndex << 2 | 2), 0};
    FrameHeader longest;
    return ParseFrame(b, longest) ? longest.bytes : f.bytes;
}

// ---- Past an unreadable sector ---------------------------------------------
constexpr uint64_t kNone = GapResume::kNone;
// Frames that must follow one another where the song is taken up: four
// frame headers of the stream by chance in what follows a song are about
// one in 2^60. Where the song ends sooner, two that follow one another
// (about one in 2^30) are its last frames.
constexpr int kChain = 4;
constexpr int kLastFrames = 2;

// Where the frames end by what the song's first frame states (a Xing
// header's bytes); kNone when it states nothing.
uint64_t StatedEnd(DeviceWindow& w, uint64_t firstAt, const FrameHeader& first) {
    uint8_t b[56];
    uint32_t bytes = 0;
    if (!w.Copy(firstAt, b, sizeof b) || !InfoFrame(plm::ByteView(b, sizeof b), &bytes) || bytes <= first.bytes)
        return kNone;
    return firstAt + bytes;
}

// True when the frames from `q` on follow one another, kChain of them, or
// end on the song's tags or where the song's first frame states the stream
// ends (`statedEnd`) after one, or end on anything else after two; none of
// them another song's first.
bool ChainFrom(DeviceWindow& w, GapResume& g, uint64_t q, const FrameHeader& first, uint64_t statedEnd) {
    uint64_t r = q;
    for (int i = 0; i < kChain; ++i) {
        FrameHeader f;
        if (i >= 1 && r == statedEnd) return true;
        if (!FrameAt(w, r, f) || !SameStream(first, f)) {
            if (i >= kLastFrames) return true;
            return i >= 1 && (w.Matches(r, "APETAGEX", 8) || w.Matches(r, "TAG", 3));
        }
        if (r != q && g.OtherFileIn(r, r)) return false;
        r += f.bytes;
    }
    return true;
}

// Past the frame header at `p`, which lies in an unreadable sector: where the
// frames go on (kNone when nothing confirms they do). Where they do not,
// `end` is set to the stream's stated end (`statedEnd`) when it lies in the
// gap or within a frame after it, before anything else begins.
uint64_t FramesPast(DeviceWindow& w, uint64_t p, const FrameHeader& first, uint64_t statedEnd, uint64_t& end) {
    end = kNone;
    // A frame of the song at a sector start is the song's, unless it opens
    // a song of its own.
    auto own = [&first](plm::ByteView v, int type) {
        FrameHeader f;
        return type == kDeepMp3 && v.Has(0, 4) && ParseFrame(v.data(), f) && SameStream(first, f) && !InfoFrame(v);
    };
    GapResume g(w, p, 4, kMp3Cap, own);
    if (!g.Readable()) return kNone;
    const uint64_t reach = g.From() + LongestFrame(first);
    const uint64_t q = g.Find(reach, [](uint8_t b) { return b == 0xFF; },
                              [&](uint64_t at) { return ChainFrom(w, g, at, first, statedEnd); });
    if (q != kNone) return q;
    if (statedEnd != kNone && statedEnd <= reach && (statedEnd <= g.From() || !g.OtherFileIn(g.From(), statedEnd - 1)))
        end = statedEnd;
    return kNone;
}

// How far past an unreadable sector an APE tag's footer is looked for.
constexpr uint64_t kApeSearch = 1 << 20;

// Past the APE tag whose header at `p` (where the frames end) lies in an
// unreadable sector: the end of its footer, whose size places the header
// there (kNone when none is found).
uint64_t ApeFooterPast(DeviceWindow& w, uint64_t p) {
    GapResume g(w, p, 32, kMp3Cap);
    if (!g.Readable()) return kNone;
    auto footer = [&](uint64_t f) {
        uint32_t size = 0, flags = 1u << 29;
        return w.Matches(f, "APETAGEX", 8) && w.U32(f + 12, size) && w.U32(f + 20, flags) && !(flags & (1u << 29)) &&
               p + size == f;
    };
    const uint64_t f = g.Find(g.From() + kApeSearch, [](uint8_t b) { return b == 'A'; }, footer);
    return f == kNone ? kNone : f + 32;
}

// The first frame at or after `from` that the next frame confirms; an
// unreadable sector on the way is passed over.
bool FindFirstFrame(DeviceWindow& w, uint64_t from, uint64_t& at, FrameHeader& f) {
    for (uint64_t p = from; p < from + kFirstFrameSearch; ++p) {
        FrameHeader next;
        uint8_t b = 0;
        if (!w.U8(p, b)) {
            if (!w.Unreadable(p) || !w.ReadableFrom(p, from + kFirstFrameSearch - 1)) return false;
            --p;  // the loop's step comes back to the first readable byte
            continue;
        }
        if (b == 0xFF && FrameAt(w, p, f) && FrameAt(w, p + f.bytes, next) && SameStream(f, next)) {
            at = p;
            return true;
        }
    }
    return false;
}

} // namespace

bool MpegFramesFollow(plm::ByteView bytes) {
    FrameHeader first, next;
    return bytes.Has(0, 4) && ParseFrame(bytes.data(), first) && bytes.Has(first.bytes, 4) &&
           ParseFrame(bytes.data() + first.bytes, next) && SameStream(first, next);
}

int GetMp3Length(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    uint64_t p = 0;
    FrameHeader first;
    uint8_t id3[10];
    if (w.Copy(0, id3, 10) && id3[0] == 'I' && id3[1] == 'D' && id3[2] == '3' &&
        !((id3[6] | id3[7] | id3[8] | id3[9]) & 0x80)) {
        // ID3v2: a 10-byte header, a size in four 7-bit groups, and a 10-byte
        // footer when flag 0x10 is set.
        p = 10 + (uint64_t(id3[6]) << 21 | uint64_t(id3[7]) << 14 | uint64_t(id3[8]) << 7 | id3[9]);
        if (id3[5] & 0x10) p += 10;
        if (!FindFirstFrame(w, p, p, first)) {
            // The frames may have begun in an unreadable sector it went over.
            *length = w.Clamp(std::max(p + kTail, w.PastGap(p, kFirstFrameSearch)));
            return 2;
        }
    } else if (!FrameAt(w, 0, first)) {
        *length = 512;
        w.FirstRecordAlone();
        return 2;
    }
    const bool tagged = p > 0;
    const uint64_t firstAt = p;
    uint64_t lost = 0;  // past the unreadable sector where the frames could not be taken up
    bool gapMet = false;
    uint64_t statedEnd = kNone;  // looked up at the first unreadable sector
    unsigned frames = 0;
    for (;;) {
        w.Step();
        FrameHeader f;
        if (!FrameAt(w, p, f)) {
            if (!w.Unreadable(p, 4)) break;
            if (!gapMet) {
                gapMet = true;
                statedEnd = StatedEnd(w, firstAt, first);
                if (statedEnd <= p) statedEnd = kNone;  // the frames went on past it: it is wrong
            }
            uint64_t end = kNone;
            const uint64_t q = FramesPast(w, p, first, statedEnd, end);
            if (q == kNone) {
                lost = w.PastGap(p, 4);
                if (end != kNone) p = end;
                break;
            }
            p = q;
            continue;
        }
        if (!SameStream(first, f)) break;
        w.Verified(p);
        p += f.bytes;
        ++frames;
        if (p > kMp3Cap) break;
    }
    // Tags after the last frame: an APE tag with its header, then ID3v1.
    const uint64_t framesEnd = p;
    uint32_t apeSize = 0, apeFlags = 0;
    if (w.Matches(p, "APETAGEX", 8) && w.U32(p + 12, apeSize) && w.U32(p + 20, apeFlags) && (apeFlags & (1u << 29)))
        p += 32 + uint64_t(apeSize);
    else if (const uint64_t ape = w.Unreadable(p, 32) ? ApeFooterPast(w, p) : kNone; ape != kNone)
        p = ape;
    if (w.Matches(p, "TAG", 3)) p += 128;
    // One frame header that no second frame follows, with no tag before or
    // after it, is four bytes that any data holds by chance now and then.
    if (!tagged && frames <= 1 && lost == 0 && p == framesEnd) w.FirstRecordAlone();
    *length = w.Clamp(std::max(p + kTail, lost));
    return 2;
}
