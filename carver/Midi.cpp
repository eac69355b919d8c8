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
// it, and is never counted whole). The last track's header lost, its events
// past the gap are read as events (a delta time, then a channel message of
// data bytes below 80, a meta event or a system exclusive one) up to its
// end event: a run of them that no other bytes keep up for long ends the
// file.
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

// Events that must read as such before the end event past a gap: a data
// byte is below 80 but half the time in other bytes, and a status byte among
// them names no event now and then.
constexpr unsigned kEventsPast = 24;
// How far past the gap an event is looked for: events are a few bytes long.
constexpr uint64_t kEventSearch = 256;

// A variable-length number of up to four bytes at `q`, stepped over.
bool Vlq(DeviceWindow& w, uint64_t& q, uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b = 0;
        if (!w.U8(q++, b)) return false;
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Past the end event of the track whose events go on at `q` (kNone where
// they do not read as events to one, kEventsPast of them at least).
// `running`: the status the first event goes on with where it names none.
uint64_t EventsEnd(DeviceWindow& w, uint64_t q, uint8_t running) {
    for (unsigned events = 0;; ++events) {
        w.Step();
        if (w.Stopped() || q > kMidiCap) return GapResume::kNone;
        uint32_t delta = 0, bytes = 0;
        uint8_t status = 0;
        if (!Vlq(w, q, delta) || !w.U8(q, status)) return GapResume::kNone;
        if (status & 0x80) ++q;
        else status = running;
        if (status >= 0x80 && status < 0xF0) {
            running = status;
            const uint32_t data = (status & 0xE0) == 0xC0 ? 1 : 2;  // program and channel pressure: one
            for (uint32_t k = 0; k < data; ++k) {
                uint8_t b = 0;
                if (!w.U8(q++, b) || (b & 0x80)) return GapResume::kNone;
            }
            continue;
        }
        uint8_t type = 0;
        if (status == 0xFF) {
            if (!w.U8(q++, type) || (type & 0x80)) return GapResume::kNone;
        } else if (status != 0xF0 && status != 0xF7) {
            return GapResume::kNone;
        }
        if (!Vlq(w, q, bytes) || bytes > kTrackSearch) return GapResume::kNone;  // no event is that long
        if (status == 0xFF && type == 0x2F) return bytes == 0 && events >= kEventsPast ? q : GapResume::kNone;
        q += bytes;
    }
}

// Past the last track's header at `p`, which lies in an unreadable sector:
// the file's end, where the track's events past the gap end (kNone where
// they do not read as events).
uint64_t LastTrackPast(DeviceWindow& w, uint64_t p) {
    GapResume g(w, p, 8, kMidiCap);
    if (!g.Readable()) return GapResume::kNone;
    const uint64_t from = g.From();
    uint64_t end = GapResume::kNone;
    auto ends = [&](uint64_t q) {
        for (const uint8_t running : {uint8_t(0x90), uint8_t(0xC0)}) {
            end = EventsEnd(w, q, running);
            if (end != GapResume::kNone) return !g.OtherFileIn(from, end - 1);
        }
        return false;
    };
    return g.Find(from + kEventSearch, [](uint8_t) { return true; }, ends) == GapResume::kNone ? GapResume::kNone
                                                                                               : end;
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
                const uint64_t end = tracksSeen + 1 == tracks ? LastTrackPast(w, p) : GapResume::kNone;
                p = end == GapResume::kNone ? w.PastGap(p, 8) : end;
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
