// ASF (Windows Media) files begin with the header object. Audio and video
// files are not told apart: every ASF file is filed as wma.
#include <cstring>

#include "carver/DeviceWindow.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult TestAsf(const SectorBytes& s) {
    static const uint8_t kHeaderObject[] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    return BytesAre(s.bytes, 0, kHeaderObject) ? Matched(kDeepWma) : kNoMatch;
}

} // namespace

constinit const SignatureTest kAsfSignature{"wma", 0, 1, {0x30}, TestAsf};

// ---- Length ------------------------------------------------------------------
// The header object (its 64-bit size at 16, its objects from 30) holds the
// file properties object, whose file size at 40 is the file's length. The
// header's objects are walked by their sizes within the header, however
// long it is (embedded pictures make it long). When the file size is not
// given there (0, as in files written for broadcast), the top-level objects
// that follow the header (the data object and the index objects) are walked
// instead. With neither, the length is 2,000,000 bytes. An object header
// (or the file size) that lies in an unreadable sector ends its walk there;
// whatever the length then comes to, it takes that sector in (the file goes
// on into it, and is never counted whole).
namespace {

constexpr uint64_t kAsfUnknownLength = 2000000;
constexpr uint64_t kAsfCap = 0xFFFFFFFFull;
constexpr uint64_t kObjectHeader = 24;  // identifier and size
constexpr uint32_t kMaxObjects = 65536;  // far more than any header or file holds

const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                     0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// Objects that may follow the header at the top level.
const uint8_t kTopLevel[][16] = {
    {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C},  // data
    {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB},  // simple index
    {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE},  // index
    // media object index
    {0xF8, 0x03, 0xB1, 0xFE, 0xAD, 0x12, 0x64, 0x4C, 0x84, 0x0F, 0x2A, 0x1D, 0x2F, 0x7A, 0xD4, 0x8C},
    {0xD0, 0x3F, 0xB7, 0x3C, 0x4A, 0x0C, 0x03, 0x48, 0x95, 0x3D, 0xED, 0xF7, 0xB6, 0x22, 0x8F, 0x0C},  // timecode index
};

bool IsTopLevel(const uint8_t* id) {
    for (const auto& g : kTopLevel)
        if (std::memcmp(id, g, 16) == 0) return true;
    return false;
}

uint32_t AsfLength(plm::Device& device, uint64_t sectorOffset) {
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 0;
    uint64_t header = 0;
    if (!w.U64(16, header)) return ClampLength(kAsfUnknownLength);
    uint64_t lost = 0;  // past the first unreadable sector a walk could not read on in
    auto lose = [&](uint64_t at, uint32_t bytes) {
        if (!lost && w.Unreadable(at, bytes)) lost = w.PastGap(at, bytes);
    };
    // The header's objects.
    uint32_t objects = 0;
    for (uint64_t p = 30; p + kObjectHeader <= header && p <= kAsfCap && ++objects <= kMaxObjects;) {
        w.Step();
        uint8_t id[16];
        uint64_t size = 0;
        if (!w.Copy(p, id, 16) || !w.U64(p + 16, size)) {
            lose(p, kObjectHeader);
            break;
        }
        if (std::memcmp(id, kFileProperties, 16) == 0) {
            uint64_t fileSize = 0;
            if (w.U64(p + 40, fileSize) && fileSize != 0) return w.Clamp(fileSize);
            lose(p + 40, 8);
            break;
        }
        if (size < kObjectHeader || size > header - p) break;  // would not advance, or leaves the header
        p += size;
    }
    // The top-level objects after the header.
    uint64_t p = header;
    bool any = false;
    objects = 0;
    while (header >= kObjectHeader && p <= kAsfCap && ++objects <= kMaxObjects) {
        w.Step();
        uint8_t id[16];
        uint64_t size = 0;
        if (!w.Copy(p, id, 16) || !w.U64(p + 16, size)) {
            lose(p, kObjectHeader);
            break;
        }
        if (!IsTopLevel(id) || size < kObjectHeader) break;
        w.Verified(p);
        p = AddSaturated(p, size);
        any = true;
    }
    if (lost > (any ? p : kAsfUnknownLength)) return w.Clamp(lost);
    return any ? w.Clamp(p) : ClampLength(kAsfUnknownLength);
}

} // namespace

int GetWmaLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = AsfLength(device, sectorOffset);
    return 2;
}

int GetWmvLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = AsfLength(device, sectorOffset);
    return 2;
}
