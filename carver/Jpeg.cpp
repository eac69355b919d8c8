// JPEG pictures.
#include <cstring>

#include "carver/DeviceWindow.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

// A start-of-image marker claims the sector: without a JFIF or Exif
// application segment right after it nothing is named, and no later test
// gets to look at the sector.
SignatureResult TestJpeg(const SectorBytes& s) {
    static const uint8_t kSoi[] = {0xFF, 0xD8};
    const plm::ByteView& b = s.bytes;
    if (!BytesAre(b, 0, kSoi)) return kNoMatch;
    if (BytesAre(b, 6, "JFIF") || BytesAre(b, 6, "Exif")) return Matched(kDeepJpg);
    return kClaimed;
}

} // namespace

constinit const SignatureTest kJpegSignature{"jpg", 0, 1, {0xFF}, TestJpeg};

// ---- Length ------------------------------------------------------------------
// A JPEG ends with the end-of-image marker (FF D9) that follows its last
// scan. The segments are stepped over by their lengths (so a thumbnail's
// own markers inside an application segment are never seen); after each
// start of scan the entropy-coded data runs to the next marker that is not
// a stuffed FF 00 or a restart marker. Baseline and progressive pictures
// alike end this way. When no end marker is found (a damaged picture, one
// cut short, or one longer than the cap) the picture is carved as far as its
// segments were followed, or to the pixel count of its last baseline frame
// (an estimate of the length) where that is further.
namespace {

constexpr uint64_t kJpegCap = 40000000;
constexpr uint8_t kSof0 = 0xC0;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kEoi = 0xD9;

bool Standalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// The position of the next marker's FF after entropy-coded data starting at
// `pos`; false when none is found before the cap or the data runs out.
bool NextMarker(DeviceWindow& w, uint64_t pos, uint64_t& at) {
    while (pos <= kJpegCap) {
        w.Step();
        const plm::ByteView view = w.From(pos);
        if (view.empty()) return false;
        const uint8_t* p = view.data();
        const uint8_t* hit = static_cast<const uint8_t*>(std::memchr(p, 0xFF, view.size()));
        if (!hit) {
            pos += view.size();
            continue;
        }
        pos += static_cast<uint64_t>(hit - p);
        uint8_t next = 0;
        if (!w.U8(pos + 1, next)) return false;
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
            // Stuffed byte, restart marker, or the first of several fill bytes.
            pos += next == 0xFF ? 1 : 2;
            continue;
        }
        at = pos;
        return true;
    }
    return false;
}

} // namespace

int GetJpgLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    static const uint8_t kSoi[] = {0xFF, 0xD8};
    if (!w.Has(0, 10) || !w.Matches(0, kSoi, 2) || !(w.Matches(6, "JFIF", 4) || w.Matches(6, "Exif", 4))) {
        *length = 2048;
        return 2;
    }
    uint64_t pixels = 0;  // of the last baseline frame
    uint64_t p = 2;
    uint64_t walked = 2;  // the segments end here: a marker was found where the one before ended
    bool ranOut = false;  // the data ended (device end or unreadable) before the picture did
    // A marker found by searching scan data may be a stray FF in whatever
    // follows a picture cut short: it confirms the picture only once a
    // segment stepped from it lands on the next marker.
    bool searched = false;
    bool fromSearched = false;  // p was reached by a segment of such a marker
    for (;;) {
        w.Step();
        if (p > kJpegCap) break;
        uint8_t ff = 0, marker = 0;
        if (!w.U8(p, ff) || !w.U8(p + 1, marker)) {
            ranOut = true;
            break;
        }
        if (ff != 0xFF) {
            // The segment before p was stepped over whole.
            if (!fromSearched) walked = p;
            break;
        }
        walked = p;
        if (!searched) w.Verified(p);
        if (marker == 0xFF) {  // fill byte before a marker
            ++p;
            continue;
        }
        if (marker == kEoi) {
            if (!searched) w.Verified(p + 2);
            *length = w.Clamp(p + 2);
            return 2;
        }
        if (Standalone(marker)) {
            p += 2;
            continue;
        }
        if (marker == 0x00 || marker == 0xD8) break;
        fromSearched = searched;
        uint16_t segment = 0;
        if (!w.U16BE(p + 2, segment)) {
            ranOut = true;
            break;
        }
        if (segment < 2) break;
        if (marker == kSof0) {
            uint16_t height = 0, width = 0;
            if (w.U16BE(p + 5, height) && w.U16BE(p + 7, width)) pixels = uint64_t(height) * width;
        }
        p += 2 + uint64_t(segment);
        searched = false;
        if (marker == kSos) {
            uint64_t at = 0;
            if (!NextMarker(w, p, at)) {
                ranOut = p <= kJpegCap;
                if (ranOut && w.EndKnown()) p = w.DeviceEnd();
                break;
            }
            p = at;
            searched = true;
        }
    }
    uint64_t result = pixels > walked ? pixels : walked;
    // Cut off by the end of the device: all that is left of the picture.
    if (ranOut && w.EndKnown() && w.DeviceEnd() > result) result = w.DeviceEnd();
    *length = w.Clamp(result);
    return 2;
}
