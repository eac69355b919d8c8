// QuickTime and ISO media files (boxes of a big-endian size and a type):
// MP4 of the "MSNV" brand, 3GPP of the "3gp4" brand, and QuickTime movies
// that begin with a 440-byte "skip" atom.
#include "carver/DeviceWindow.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"
#include "common/CompareNoCase.h"

namespace {

// The brand tests look at the first box's type and brand, whatever its size.
SignatureResult TestMp4(const SectorBytes& s) {
    return BytesAre(s.bytes, 4, "ftypMSNV") ? Matched(kDeepMp4) : kNoMatch;
}

SignatureResult Test3gp4(const SectorBytes& s) {
    return BytesAre(s.bytes, 4, "ftyp3gp4") ? Matched(kDeep3gp4) : kNoMatch;
}

SignatureResult TestMov(const SectorBytes& s) {
    static const uint8_t kSkipAtom[] = {0x00, 0x00, 0x01, 0xB8, 's', 'k', 'i', 'p'};
    return BytesAre(s.bytes, 0, kSkipAtom) ? Matched(kDeepMov) : kNoMatch;
}

} // namespace

constinit const SignatureTest kMp4Signature{"mp4", 4, 1, {'f'}, TestMp4};
constinit const SignatureTest k3gp4Signature{"3gp4", 4, 1, {'f'}, Test3gp4};
constinit const SignatureTest kMovSignature{"mov", 0, 1, {0x00}, TestMov};

// ---- Length ------------------------------------------------------------------
// The files are walked box by box from the first: a big-endian 32-bit size
// (1: a 64-bit size follows the type; 0: the box runs to the file's end and
// cannot be measured) and a 4-character type. The walk goes on while the
// type is one that such files hold at their top level, and ends where it
// is not. A box header that lies in an unreadable sector ends the walk
// there, the sector taken in (the file goes on into it, and is never counted
// whole).
namespace {

constexpr uint64_t kBoxCap = 400000000;
constexpr uint64_t kMovCap = 2000000000;

// The box names that the walk follows, compared ignoring case: the ones
// the format's writers are known to put anywhere in the file ("url" over
// three characters), and the ones that stand at the top level of ISO media
// and QuickTime files (metadata, fragments, segment indexes, padding).
const char* const kBoxNames[] = {
    "ftyp", "hdlr", "mdat", "mdhd", "moov", "mvhd", "stbl", "stsd", "trak", "stts", "free", "uuid", "tjhd", "edts",
    "elst", "minf", "smhd", "dinf", "dref", "url",  "stsc", "stsz", "stco", "mp4a", "mp4v", "esds", "vmhd",
    "skip", "wide", "meta", "moof", "mfra", "sidx", "ssix", "styp", "prft", "emsg", "pdin", "udta", "junk", "pnot",
};

bool KnownBox(const char* type) {
    for (const char* name : kBoxNames) {
        const size_t n = name[3] ? 4 : 3;
        if (CompareNoCaseN(type, name, n)) return true;
    }
    return false;
}

// The position after the last box of the walk from `p` on.
uint64_t WalkBoxes(DeviceWindow& w, uint64_t p, uint64_t cap) {
    for (;;) {
        w.Step();
        char type[5] = {};
        uint32_t size = 0;
        if (!w.U32BE(p, size) || !w.Copy(p + 4, type, 4)) {
            if (w.Unreadable(p, 8)) return w.PastGap(p, 8);
            break;  // the device ends
        }
        if (!KnownBox(type)) break;
        w.Verified(p);
        uint64_t bytes = size;
        if (size == 1) {
            if (!w.U64BE(p + 8, bytes)) {
                if (w.Unreadable(p + 8, 8)) return w.PastGap(p + 8, 8);
                break;
            }
            if (bytes < 16) break;
        } else if (size < 8) {
            break;  // 0 (to the end of the file) or a size that would not advance
        }
        p = AddSaturated(p, bytes);
        if (p > cap) break;
    }
    return p;
}

uint32_t BoxFileLength(plm::Device& device, uint64_t sectorOffset, const char* brand) {
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 0;
    if (brand && !w.Matches(4, brand, 8)) return ClampLength(DeviceWindow::kWindowBytes);
    return w.Clamp(WalkBoxes(w, 0, kBoxCap));
}

} // namespace

int GetMp4Length(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = BoxFileLength(device, sectorOffset, "ftypMSNV");
    return 2;
}

int Get3gpLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = BoxFileLength(device, sectorOffset, nullptr);
    return 2;
}

// QuickTime movies that begin with a 440-byte "skip" atom: the atom and the
// two that follow it at least; where more atoms follow at the top level
// they are walked as well.
int GetMovLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    static const uint8_t kSkipAtom[] = {0x00, 0x00, 0x01, 0xB8, 's', 'k', 'i', 'p'};
    if (!w.Matches(0, kSkipAtom, 8)) {
        *length = 2048;
        return 2;
    }
    uint32_t second = 0, third = 0;
    const uint64_t q = 440 + (w.U32BE(440, second) ? uint64_t(second) : 0);
    w.U32BE(q, third);
    const uint64_t total = q + third;
    if (total > kMovCap) {
        *length = 512;
        return 2;
    }
    const uint64_t walked = WalkBoxes(w, 0, kMovCap);
    *length = w.Clamp(walked > total ? walked : total);
    return 2;
}
