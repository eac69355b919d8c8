// Standard MIDI files: the header chunk with its length of 6.
#include "carver/DeviceWindow.h"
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
// still to come ends the walk there, the sector taken in (the file goes on
// into it, and is never counted whole).
namespace {

constexpr uint64_t kMidiCap = 200000000;

bool IsIdCharacter(uint8_t c) { return c >= 0x20 && c < 0x7F; }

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
            if (tracksSeen < tracks && w.Unreadable(p, 8)) p = w.PastGap(p, 8);
            break;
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
