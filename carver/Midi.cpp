// Standard MIDI files: the header chunk with its length of 6.
#include "carver/DeviceWindow.h"
#include "carver/GapResume.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"
#include "common/CompareNoCase.h"

namespace {

SignatureResult TestMidi(const SectorBytes& s) {
    static const uint8_t kHeader[] = {'M', 'T', 'h', 'd', 0x00, 0x00, 0x00, 0x06};
    return BytesAre(s.bytes, 0, kHeader) ? Matched(kDeepMid) : kNoMatch;
}

} // namespace

constinit const SignatureTest kMidiSignature{"mid", 0, 1, {'M'}, TestMidi};

// ---- Length ------------------------------------------------------------------
// The 14-byte header chunk, then chunks of a 4-letter id and a big-endian
// length. Track chunks ("MTrk") are followed as long as they come; a chunk
// of another id (some writers add their own chunks among the tracks) is
// stepped over too, but only while the header's number of tracks has not
// been seen yet, so that the walk does not wander into whatever follows the
// file. A chunk header that lies in an unreadable sector while tracks are
// still to come costs the file only the sectors that do not read: the walk
// goes on at the next track past them, an "MTrk" whose length leads to the
// track's end event (FF 2F 00), as every track ends. Where no track follows
// (before another file begins a sector), or the header's number of tracks
// is reached, the walk ends in the sector, taken in (the file goes on into
// it, and is never counted whole).
namespace {

constexpr uint64_t kMidiCap = 200000000;

// How far past an unreadable sector the next track is looked for: the
// track whose header was lost runs on past it, most often a few KiB.
constexpr uint64_t kTrackSearch = 1 << 20;

bool IsIdCharacter(uint8_t c) { return c >= 0x20 && c < 0x7F; }

// Past the chunk header at `p`, which lies in an unreadable sector: the
// next track's header (kNone when none is found).
uint64_t TrackPast(DeviceWindow& w, uint64_t p) {
    GapResume g(w, p, 8, kMidiCap);
    if (!g.Readable()) return GapResume::kNone;
    auto isTrack = [&w](uint64_t q) {
        char id[4];
        uint32_t size = 0;
        if (!w.Copy(q, id, 4) || !CompareNoCaseN(id, "MTrk", 4) || !w.U32BE(q + 4, size) || size < 3) return false;
        static const uint8_t kEndOfTrack[3] = {0xFF, 0x2F, 0x00};
        const uint64_t end = q + 8 + uint64_t(size);
        if (w.Matches(end - 3, kEndOfTrack, 3)) return true;
        // Its end lies in another unreadable sector: the next track confirms it.
        return w.Unreadable(end - 3, 3) && w.Copy(end, id, 4) && CompareNoCaseN(id, "MTrk", 4);
    };
    return g.Find(g.From() + kTrackSearch, [](uint8_t b) { return b == 'M' || b == 'm'; }, isTrack);
}

} // namespace

int GetMidiLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    uint16_t tracks = 0;
    w.U16BE(10, tracks);
    uint32_t tracksSeen = 0;
    uint64_t p = 14;
    for (;;) {
        w.Step();
        char id[5] = {};
        uint32_t size = 0;
        if (!w.Copy(p, id, 4) || !w.U32BE(p + 4, size)) {
            if (tracksSeen >= tracks || !w.Unreadable(p, 8)) break;
            // At least one track's header lay there.
            const uint64_t next = tracksSeen + 1 < tracks ? TrackPast(w, p) : GapResume::kNone;
            if (next == GapResume::kNone) {
                p = w.PastGap(p, 8);
                break;
            }
            ++tracksSeen;
            p = next;
            continue;
        }
        if (CompareNoCaseN(id, "MTrk", 4)) {
            w.Verified(p);
            ++tracksSeen;
        } else {
            const bool chunkId = IsIdCharacter(uint8_t(id[0])) && IsIdCharacter(uint8_t(id[1])) &&
                                 IsIdCharacter(uint8_t(id[2])) && IsIdCharacter(uint8_t(id[3]));
            if (!chunkId || tracksSeen >= tracks) break;
        }
        p += 8 + uint64_t(size);
        if (p > kMidiCap) break;
    }
    *length = w.Clamp(p);
    return 2;
}
