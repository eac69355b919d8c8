// RAR archives (the marker block of version 1.5 to 4).
#include "carver/DeviceWindow.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"

namespace {

SignatureResult TestRar(const SectorBytes& s) {
    static const uint8_t kMarker[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    return BytesAre(s.bytes, 0, kMarker) ? Matched(kDeepRar) : kNoMatch;
}

} // namespace

constinit const SignatureTest kRarSignature{"rar", 0, 1, {'R'}, TestRar};

// ---- Length ------------------------------------------------------------------
// Blocks of a 7-byte base header (CRC, type at 2, flags at 3, header size at
// 5) and, for file and sub-blocks or any block whose flags say so (0x8000),
// a 32-bit data size at 7; file headers with the large-file flag (0x0100)
// carry the data size's high half at 32. The walk ends at the
// end-of-archive block (type 7B), which is counted whole, or at a byte that
// is no block type, after which 7 bytes are counted as the end block's.
// A block header that lies in an unreadable sector ends the walk there, the
// sector taken in (the archive goes on into it, and is never counted whole).
// An archive whose archive header says that the block headers after it are
// encrypted (0x0080) cannot be walked: its end is nowhere to be read, and a
// walk would stop at the first encrypted byte, a few dozen bytes in. Such
// an archive is not carved.
namespace {

constexpr uint64_t kRarCap = 500000000;
constexpr uint8_t kArchiveBlock = 0x73;
constexpr uint16_t kEncryptedHeaders = 0x0080;
constexpr uint8_t kFileBlock = 0x74;
constexpr uint8_t kOldSubBlock = 0x77;
constexpr uint8_t kSubBlock = 0x7A;
constexpr uint8_t kEndBlock = 0x7B;
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kLargeFile = 0x0100;
constexpr uint64_t kEndBlockBytes = 7;

} // namespace

int GetRarLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    uint64_t p = 0;
    uint64_t tail = kEndBlockBytes;
    uint64_t lost = 0;  // past the unreadable sector a block header lies in
    for (;;) {
        w.Step();
        uint8_t t = 0;
        uint16_t flags = 0, h = 0;
        if (!w.U8(p + 2, t) || !w.U16(p + 3, flags) || !w.U16(p + 5, h)) {
            if (w.Unreadable(p, 7)) lost = w.PastGap(p, 7);
            break;
        }
        if (t == kEndBlock) {
            tail = h >= kEndBlockBytes ? h : kEndBlockBytes;
            w.Verified(p + tail);
            break;
        }
        if (t < 0x72 || t > 0x7A || h < 7) break;
        if (t == kArchiveBlock && (flags & kEncryptedHeaders)) return 2;
        w.Verified(p);
        uint64_t added = 0;
        if (t == kFileBlock || t == kOldSubBlock || t == kSubBlock || (flags & kLongBlock)) {
            uint32_t low = 0;
            if (!w.U32(p + 7, low)) {
                if (w.Unreadable(p + 7, 4)) lost = w.PastGap(p + 7, 4);
                break;
            }
            added = low;
            uint32_t high = 0;
            if (t == kFileBlock && (flags & kLargeFile) && h >= 36 && w.U32(p + 32, high))
                added += uint64_t(high) << 32;
        }
        p = AddSaturated(p + h, added);
        if (p > kRarCap) break;
    }
    const uint64_t walked = AddSaturated(p, tail);
    *length = w.Clamp(walked > lost ? walked : lost);
    return 2;
}
