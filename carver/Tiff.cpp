// TIFF pictures in little-endian byte order only ("II*"), told by their
// first image file directory: it lies at 8 or beyond, on the device, and
// holds a plausible number of entries of which the first has a known field
// type and a value count. Writers that put the image data first leave the
// directory at 64 KiB and further; a test of the offset's high bytes would
// turn those pictures away.
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "carver/DeviceWindow.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

constexpr uint32_t kMaxDirectoryEntries = 4096;

bool PlausibleDirectory(const uint8_t* d) {
    const plm::ByteView v(d, 14);
    const uint16_t count = v.u16(0), type = v.u16(4);
    return count >= 1 && count <= kMaxDirectoryEntries && type >= 1 && type <= 13 && v.u32(6) != 0;
}

SignatureResult TestTiff(const SectorBytes& s) {
    const plm::ByteView& b = s.bytes;
    if (!BytesAre(b, 0, "II*") || b.u8(3) != 0) return kNoMatch;
    const uint32_t first = b.u32(4);
    if (first < 8) return kNoMatch;
    // The entry count and the first entry (2 + 12 bytes), from the block in
    // memory or else from the device.
    uint8_t d[14];
    if (!b.Copy(first, d, sizeof d)) {
        auto device = plm::Device::Open(s.devicePath, plm::DeviceAccess::Read);
        const uint64_t at = s.sectorOffset + (first & ~511u);
        uint8_t sectors[1024];
        const uint32_t inSector = first & 511u;
        const uint32_t want = inSector + sizeof d > 512 ? 1024 : 512;
        if (!device || plm::ReadDeviceRange(*device, at, sectors, want, 512, plm::ShortRead::None) != want)
            return kNoMatch;  // not on the device
        std::memcpy(d, sectors + inSector, sizeof d);
    }
    return PlausibleDirectory(d) ? Matched(kDeepTif) : kNoMatch;
}

} // namespace

constinit const SignatureTest kTiffSignature{"tif", 0, 1, {'I'}, TestTiff};

// ---- Length ------------------------------------------------------------------
// Offset of the first directory + 378 covers a file whose directory comes
// last (image data first). A file whose image data follows its directories
// is longer: the directories are walked (the chain of next-directory links,
// and the sub-, Exif, GPS and interoperability directories they name) and
// the file ends with the furthest thing any of them references: a
// directory, an out-of-line value, a strip, a tile or a JPEG stream. A
// directory that lies in an unreadable sector is referenced all the same:
// the file takes that sector in (it goes on at least into it, and is never
// counted whole).
namespace {

constexpr uint64_t kTiffCap = 600000000;
constexpr uint32_t kMaxDirectories = 4096;
constexpr uint32_t kMaxArrayEntries = 1u << 20;
// Strip and tile entries read over the whole walk: every directory of a
// damaged file may name the same huge arrays.
constexpr uint32_t kMaxWalkEntries = 4 * kMaxArrayEntries;
constexpr uint32_t kRun = 4096;

enum : uint16_t {
    kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325, kSubIfds = 330,
    kJpegStream = 513, kJpegStreamLength = 514, kExifIfd = 34665, kGpsIfd = 34853, kInteropIfd = 40965,
};

uint32_t TypeBytes(uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;   // byte, ascii, sbyte, undefined
    case 3: case 8: return 2;                    // short, sshort
    case 4: case 9: case 11: case 13: return 4;  // long, slong, float, ifd
    case 5: case 10: case 12: return 8;          // rationals, double
    default: return 0;
    }
}

struct Entry {
    bool present = false;
    uint16_t type = 0;
    uint32_t count = 0;
    uint64_t valueAt = 0;  // where the values are: in the entry, or at its offset
};

class TiffMeasure {
public:
    explicit TiffMeasure(DeviceWindow& w) : m_w(w) {}

    uint64_t Furthest() const { return m_furthest; }

    void Walk(uint32_t firstIfd) {
        std::vector<uint32_t> pending;
        Queue(firstIfd, pending);
        while (!pending.empty()) {
            m_w.Step();
            const uint32_t ifd = pending.back();
            pending.pop_back();
            Directory(ifd, pending);
        }
    }

private:
    // Each directory is walked once, and no more than kMaxDirectories of
    // them: a directory naming the same sub-directory thousands of times
    // queues it once.
    void Queue(uint32_t ifd, std::vector<uint32_t>& pending) {
        if (ifd >= 8 && !QueueFull() && m_queued.insert(ifd).second) pending.push_back(ifd);
    }
    bool QueueFull() const { return m_queued.size() >= kMaxDirectories; }

    void Reach(uint64_t end) {
        if (end <= kTiffCap && end > m_furthest) m_furthest = end;
    }

    bool Value(const Entry& e, uint32_t i, uint32_t& v) {
        if (e.type == 3) {
            uint16_t s = 0;
            if (!m_w.U16(e.valueAt + 2 * uint64_t(i), s)) return false;
            v = s;
            return true;
        }
        if (e.type == 4 || e.type == 13) return m_w.U32(e.valueAt + 4 * uint64_t(i), v);
        return false;
    }

    // Offsets and byte counts are read in runs of each array in turn, so
    // that two arrays far apart do not make every entry move the window.
    void Pieces(const Entry& offsets, const Entry& counts) {
        if (!offsets.present || !counts.present) return;
        uint32_t n = offsets.count < counts.count ? offsets.count : counts.count;
        if (n > kMaxArrayEntries) n = kMaxArrayEntries;
        if (n > m_entriesLeft) n = m_entriesLeft;
        m_entriesLeft -= n;
        std::vector<uint32_t> o, c;
        for (uint32_t first = 0; first < n; first += kRun) {
            const uint32_t run = n - first < kRun ? n - first : kRun;
            if (!Values(offsets, first, run, o) || !Values(counts, first, run, c)) return;
            for (uint32_t i = 0; i < run; ++i) Reach(uint64_t(o[i]) + c[i]);
        }
    }

    bool Values(const Entry& e, uint32_t first, uint32_t run, std::vector<uint32_t>& out) {
        out.resize(run);
        m_w.Step();
        for (uint32_t i = 0; i < run; ++i)
            if (!Value(e, first + i, out[i])) return false;
        return true;
    }

    void Directory(uint32_t ifd, std::vector<uint32_t>& pending) {
        uint16_t count = 0;
        if (!m_w.U16(ifd, count)) {
            if (m_w.Unreadable(ifd, 2)) Reach(m_w.PastGap(ifd, 2));
            return;
        }
        if (count == 0 || count > kMaxDirectoryEntries) return;
        const uint64_t entries = uint64_t(ifd) + 2;
        const uint64_t end = entries + 12 * uint64_t(count) + 4;
        if (end > kTiffCap) return;
        Reach(end);
        m_w.Verified(entries - 2);  // a directory where its parent said
        Entry stripOffsets, stripCounts, tileOffsets, tileCounts, jpeg, jpegLength;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = entries + 12 * uint64_t(i);
            uint16_t tag = 0, type = 0;
            uint32_t n = 0, value = 0;
            if (!m_w.U16(at, tag) || !m_w.U16(at + 2, type) || !m_w.U32(at + 4, n) || !m_w.U32(at + 8, value)) return;
            const uint64_t bytes = uint64_t(TypeBytes(type)) * n;
            Entry e{true, type, n, bytes > 4 ? uint64_t(value) : at + 8};
            if (bytes > 4) Reach(uint64_t(value) + bytes);
            switch (tag) {
            case kStripOffsets: stripOffsets = e; break;
            case kStripByteCounts: stripCounts = e; break;
            case kTileOffsets: tileOffsets = e; break;
            case kTileByteCounts: tileCounts = e; break;
            case kJpegStream: jpeg = e; break;
            case kJpegStreamLength: jpegLength = e; break;
            case kSubIfds:
                for (uint32_t k = 0; k < n && k < 64 && !QueueFull(); ++k) {
                    uint32_t sub = 0;
                    if (Value(e, k, sub)) Queue(sub, pending);
                }
                break;
            case kExifIfd: case kGpsIfd: case kInteropIfd:
                if (type == 4 || type == 13) Queue(value, pending);
                break;
            default: break;
            }
        }
        Pieces(stripOffsets, stripCounts);
        Pieces(tileOffsets, tileCounts);
        Pieces(jpeg, jpegLength);
        uint32_t next = 0;
        if (m_w.U32(entries + 12 * uint64_t(count), next) && next != 0) Queue(next, pending);
    }

    DeviceWindow& m_w;
    uint64_t m_furthest = 0;
    std::set<uint32_t> m_queued;
    uint32_t m_entriesLeft = kMaxWalkEntries;
};

} // namespace

int GetTifLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    uint8_t head[8] = {};
    if (!w.Copy(0, head, 8)) return 2;
    if (head[0] != 'I' || head[1] != 'I' || head[2] != '*' || head[3] != 0) {
        *length = 2048;
        return 2;
    }
    const uint32_t firstIfd = plm::ByteView(head, 8).u32(4);
    const uint64_t pastDirectory = uint64_t(firstIfd) + 378;
    TiffMeasure m(w);
    m.Walk(firstIfd);
    *length = w.Clamp(m.Furthest() > pastDirectory ? m.Furthest() : pastDirectory);
    return 2;
}
