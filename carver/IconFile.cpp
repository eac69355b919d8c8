// Cursor and icon files: a reserved zero word, the resource type (2 cursor,
// 1 icon), the number of images (at least one), then a 16-byte entry per
// image. A cursor's first entry has zero bytes at 10 (the low byte of its
// hot-spot column) and at 20 and 21 (the high bytes of its image's offset).
// An icon is told by the structure of its entries instead: ordinary icons
// have a plane count of 1 at 10, which a test for a zero byte there would
// turn away.
#include "carver/DeviceWindow.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

constexpr size_t kDirectoryHead = 6;
constexpr size_t kIconEntryBytes = 16;
// Images larger than this (or lying further) are taken for damage.
constexpr uint64_t kMaxImageEnd = 16u << 20;

// The largest image an entry can describe: 256 x 256 pixels (a width or
// height byte of 0 means 256) of 32 bits, with its 40-byte header and its
// 1-bit mask (32 bytes a row): 40 + 262,144 + 8,192. An entry claiming more
// is no icon's or cursor's.
constexpr uint32_t kLargestIconImage = 40 + 256 * 256 * 4 + 256 * 32;
static_assert(kLargestIconImage == 270376);

// Whether every entry that the sector holds claims an image size that an
// icon or cursor image can have.
bool EntrySizesPossible(const plm::ByteView& b) {
    const uint16_t count = b.u16(4);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t e = kDirectoryHead + kIconEntryBytes * size_t(i);
        if (!b.Has(e, kIconEntryBytes)) break;
        if (b.u32(e + 8) > kLargestIconImage) return false;
    }
    return true;
}

bool HeadIs(const plm::ByteView& b, uint8_t resourceType) {
    const uint8_t head[] = {0x00, 0x00, resourceType, 0x00};
    return b.Matches(0, head, sizeof head) && b.u16(4) >= 1;
}

SignatureResult TestCur(const SectorBytes& s) {
    const plm::ByteView& b = s.bytes;
    return HeadIs(b, 0x02) && ZerosAt(b, 10, 1) && ZerosAt(b, 20, 2) && EntrySizesPossible(b) ? Matched(kDeepCur)
                                                                                                : kNoMatch;
}

// Each entry that the sector holds: a zero reserved byte, a plane count of 0
// or 1, an image of some bytes that lies after the directory.
SignatureResult TestIco(const SectorBytes& s) {
    const plm::ByteView& b = s.bytes;
    if (!HeadIs(b, 0x01) || !EntrySizesPossible(b)) return kNoMatch;
    const uint16_t count = b.u16(4);
    const uint64_t directoryEnd = kDirectoryHead + kIconEntryBytes * uint64_t(count);
    for (uint16_t i = 0; i < count; ++i) {
        const size_t e = kDirectoryHead + kIconEntryBytes * size_t(i);
        if (!b.Has(e, kIconEntryBytes)) break;
        const uint32_t size = b.u32(e + 8), offset = b.u32(e + 12);
        if (b.u8(e + 3) != 0 || b.u16(e + 4) > 1 || size == 0 || offset < directoryEnd ||
            uint64_t(offset) + size > kMaxImageEnd)
            return kNoMatch;
    }
    return Matched(kDeepIco);
}

} // namespace

constinit const SignatureTest kCurSignature{"cur", 0, 1, {0x00}, TestCur};
constinit const SignatureTest kIcoSignature{"ico", 0, 1, {0x00}, TestIco};

// ---- Length ------------------------------------------------------------------
// The directory's entries give each image's size (at 8 in the 16-byte entry)
// and offset (at 12). The images normally follow the directory one after
// another, so the first image's offset plus the sum of the sizes is the
// file's length (409,600 bytes when the sum is larger); an entry claiming an
// image larger than any an entry can describe makes the directory no icon's
// or cursor's (no file). Where the entries
// are consistent (sizes above 0, images after the directory, within 8 MB),
// the end of the furthest image is taken when it lies further: large icons
// and images stored out of order are then measured whole. An entry that lies
// in an unreadable sector (a directory of 32 images or more goes on past
// the first sector) is passed over: the file is measured by the entries that
// read, and takes that sector in (it goes on at least into it, and is never
// counted whole).
namespace {

constexpr uint64_t kIconCap = 8000000;
constexpr uint64_t kIconSumLimit = 409599;

// `planes`: the highest value byte 10 may hold (an icon's plane count 1; a
// cursor's hot-spot column 0).
uint32_t IconLength(plm::Device& device, uint64_t sectorOffset, uint8_t planes) {
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 0;
    uint8_t count = 0, b10 = 0, b20 = 0, b21 = 0;
    if (!w.U8(4, count) || !w.U8(10, b10) || !w.U8(20, b20) || !w.U8(21, b21)) return 0;
    if (count == 0) return 0;  // a directory of no images is no file
    if (b10 > planes || b20 != 0 || b21 != 0) return 2048;
    uint32_t first = 0;
    w.U32(18, first);
    const uint64_t directoryEnd = 6 + 16 * uint64_t(count);
    uint64_t sum = 0, furthest = 0;
    bool consistent = true;
    uint64_t lost = 0;  // past the first unreadable sector an entry lies in
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0, offset = 0;
        const uint64_t field = 14 + 16 * uint64_t(i);
        if (!w.U32(field, size) || !w.U32(field + 4, offset)) {
            if (!w.Unreadable(field, 8)) return 0;
            if (!lost) lost = w.PastGap(field, 8);
            continue;
        }
        if (size > kLargestIconImage) return 0;  // no such image: no icon or cursor
        sum += size;
        const uint64_t end = uint64_t(offset) + size;
        if (size == 0 || offset < directoryEnd || end > kIconCap) consistent = false;
        if (end > furthest) furthest = end;
    }
    const uint64_t bySum = sum > kIconSumLimit ? kIconSumLimit + 1 : sum + first;
    uint64_t result = consistent && furthest > bySum ? furthest : bySum;
    if (lost > result) result = lost;
    return w.Clamp(result);
}

} // namespace

int GetIcoLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = IconLength(device, sectorOffset, 1);
    return 2;
}

int GetCurLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = IconLength(device, sectorOffset, 0);
    return 2;
}
