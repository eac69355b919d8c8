// JPEG pictures.
#include <algorithm>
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
//
// An unreadable sector is passed over: in scan data the search for the next
// marker goes on after it, and a marker or segment length that lies in it is
// replaced by the next marker found after it, as after scan data. The
// picture then keeps its own length where its end marker still reads; where
// the end marker was lost, the picture goes on at least into the sector, so
// that it is never counted whole.
namespace {

constexpr uint64_t kJpegCap = 40000000;
constexpr uint64_t kNoJpegGap = ~uint64_t(0);
constexpr uint8_t kSof0 = 0xC0;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kEoi = 0xD9;

bool Standalone(uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// The position of the next marker's FF after entropy-coded data starting at
// `pos`; false when none is found before the cap or the data runs out.
// Unreadable sectors are passed over (a marker whose second byte lies in one
// is lost with it); the first position of the first one goes to `gap`.
bool NextMarker(DeviceWindow& w, uint64_t pos, uint64_t& at, uint64_t& gap) {
    while (pos <= kJpegCap) {
        w.Step();
        const plm::ByteView view = w.From(pos);
        if (view.empty()) {
            if (!w.Unreadable(pos)) return false;
            if (gap == kNoJpegGap) gap = pos;
            if (!w.ReadableFrom(pos, kJpegCap)) return false;
            continue;
        }
        const uint8_t* p = view.data();
        const uint8_t* hit = FindByte(p, view.size(), 0xFF);
        if (!hit) {
            pos += view.size();
            continue;
        }
        pos += static_cast<uint64_t>(hit - p);
        uint8_t next = 0;
        if (!w.U8(pos + 1, next)) {
            if (!w.Unreadable(pos + 1)) return false;
            ++pos;
            continue;
        }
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
    bool ranOut = false;  // the data ended (device end) before the picture did
    uint64_t gap = kNoJpegGap;  // the first unreadable position the walk met
    // A marker found by searching scan data may be a stray FF in whatever
    // follows a picture cut short: it confirms the picture only once a
    // segment stepped from it lands on the next marker.
    bool searched = false;
    bool fromSearched = false;  // p was reached by a segment of such a marker
    // Goes on at the next marker from `from` on; false (the walk ends) when
    // none comes before the cap or the device's end.
    auto searchOn = [&](uint64_t from) {
        uint64_t at = 0;
        if (!NextMarker(w, from, at, gap)) {
            ranOut = from <= kJpegCap;
            if (ranOut && w.EndKnown()) p = w.DeviceEnd();
            return false;
        }
        p = at;
        searched = true;
        return true;
    };
    for (;;) {
        w.Step();
        if (p > kJpegCap) break;
        uint8_t ff = 0, marker = 0;
        if (!w.U8(p, ff) || !w.U8(p + 1, marker)) {
            if (!w.Unreadable(p, 2)) {
                ranOut = true;
                break;
            }
            if (gap == kNoJpegGap) gap = p;
            if (searchOn(p)) continue;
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
            // Its end marker, found where the segments walked from its start
            // lead (after the last scan's data): a picture whole on its own.
            w.EndMarked();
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
            if (!w.Unreadable(p + 2, 2)) {
                ranOut = true;
                break;
            }
            if (gap == kNoJpegGap) gap = p + 2;
            if (searchOn(p + 2)) continue;
            break;
        }
        if (segment < 2) break;
        if (marker == kSof0) {
            uint16_t height = 0, width = 0;
            if (w.U16BE(p + 5, height) && w.U16BE(p + 7, width)) pixels = uint64_t(height) * width;
        }
        p += 2 + uint64_t(segment);
        searched = false;
        if (marker == kSos && !searchOn(p)) break;
    }
    uint64_t result = pixels > walked ? pixels : walked;
    // Cut off by the end of the device: all that is left of the picture.
    if (ranOut && w.EndKnown() && w.DeviceEnd() > result) result = w.DeviceEnd();
    // The picture went on into an unreadable sector and its end was not
    // found after it.
    if (gap != kNoJpegGap) result = std::max(result, w.PastGap(gap));
    *length = w.Clamp(result);
    return 2;
}
