// ZIP archives and the formats built on them: Java archives ("META-INF" as
// the first entry) and Office Open XML documents ("[Content_Types].xml" as
// the first entry).
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "carver/DeepFileType.h"
#include "carver/DeviceWindow.h"
#include "carver/IdentifyFileType.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"
#include "common/CompareNoCase.h"
#include "common/Globals.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

constexpr size_t kLocalHeaderBytes = 30;
constexpr size_t kCentralHeaderBytes = 46;
// How far into the archive the part names of an Office document are looked
// for: the first entries ([Content_Types].xml, the relationships) are small.
constexpr uint32_t kSniffBytes = 16384;

struct PartFolder {
    const char* prefix;
    size_t length;
    DeepFileType type;
};
const PartFolder kPartFolders[] = {{"word/", 5, kDeepDocx}, {"xl/", 3, kDeepXlsx}, {"ppt/", 4, kDeepPptx}};

DeepFileType TypeOfPartName(const plm::ByteView& b, uint64_t nameAt, uint16_t nameLength) {
    if (!b.Has(nameAt, nameLength)) return kDeepNone;
    const char* name = reinterpret_cast<const char*>(b.data() + nameAt);
    for (const PartFolder& f : kPartFolders)
        if (nameLength >= f.length && CompareNoCaseN(name, f.prefix, f.length)) return f.type;
    return kDeepNone;
}

// The first entry, local or central, whose name lies in the main part's
// folder of a word-processing, spreadsheet or presentation document. The
// entries are found by their signatures rather than walked by their sizes:
// writers that put the sizes after the data leave them zero in the local
// header.
DeepFileType TypeFromPartNames(const plm::ByteView& b) {
    const size_t end = b.size() < kSniffBytes ? b.size() : kSniffBytes;
    const uint8_t* p = b.data();
    for (size_t at = 0; at + 4 <= end;) {
        const uint8_t* hit = FindByte(p + at, end - at, 'P');
        if (!hit) break;
        at = static_cast<size_t>(hit - p);
        if (at + 4 > end) break;
        DeepFileType t = kDeepNone;
        if (p[at + 1] == 'K' && p[at + 2] == 3 && p[at + 3] == 4)
            t = TypeOfPartName(b, at + kLocalHeaderBytes, b.u16(at + 26));
        else if (p[at + 1] == 'K' && p[at + 2] == 1 && p[at + 3] == 2)
            t = TypeOfPartName(b, at + kCentralHeaderBytes, b.u16(at + 28));
        if (t != kDeepNone) return t;
        ++at;
    }
    return kDeepNone;
}

// An Office Open XML document, told by the first byte of the first entry's
// compressed data where that byte is one of the three that the document
// writers produce, else by its part names. kDeepNone when neither decides.
DeepFileType OfficeDocumentType(const plm::ByteView& b) {
    // The first entry's data follows its name (the low byte of the name
    // length is enough for this name) and its extra field.
    const uint64_t dataAt = kLocalHeaderBytes + b.u8(26) + b.u16(28);
    if (b.Has(dataAt, 1)) {
        switch (b.u8(dataAt)) {
        case 0xB4: return kDeepDocx;
        case 0xAC: return kDeepXlsx;
        case 0xC4: return kDeepPptx;
        default: break;
        }
    }
    return TypeFromPartNames(b);
}

plm::DeviceReadRules SniffRules() {
    plm::DeviceReadRules rules;
    rules.passes = plm::ReadPasses::WholeThenRest;
    rules.unread = plm::UnreadSectors::EndRead;
    return rules;
}

SignatureResult TestZip(const SectorBytes& s) {
    const plm::ByteView& b = s.bytes;
    if (!BytesAre(b, 0, "PK\x03\x04")) return kNoMatch;
    char name[20] = {};
    b.Copy(kLocalHeaderBytes, name, 19);
    if (CompareNoCaseN(name, "[Content_Types].xml", 18)) {
        if (DeepFileType t = OfficeDocumentType(b)) return Matched(t);
        // The scan had only the end of its block in memory: look at the
        // start of the archive on the device.
        if (b.size() < kSniffBytes) {
            if (auto device = plm::Device::Open(s.devicePath, plm::DeviceAccess::Read)) {
                // As far as the device reads from there (an unreadable
                // sector ends what is looked at).
                std::vector<uint8_t> head(kSniffBytes);
                const uint32_t got = static_cast<uint32_t>(
                    plm::ReadDeviceRange(*device, s.sectorOffset, head.data(), kSniffBytes, SniffRules()).bytes);
                if (got > b.size())
                    if (DeepFileType t = OfficeDocumentType(plm::ByteView(head.data(), got))) return Matched(t);
            }
        }
        // A package of some other kind is still a ZIP archive.
        return Matched(kDeepZip);
    }
    if (CompareNoCaseN(name, "META-INF", 8)) return Matched(kDeepJar);
    return Matched(kDeepZip);
}

} // namespace

constinit const SignatureTest kZipSignature{"zip", 0, 1, {'P'}, TestZip};

// ---- Length ------------------------------------------------------------------
// The archive is walked record by record from its first local header, each
// record stepped over by the sizes it holds, up to the end of the central
// directory. An entry whose sizes follow its data (in a data descriptor) is
// proven by that descriptor: it must stand right where the data ends, its
// compressed size being the data's length (for a stored entry its
// uncompressed size too, and its CRC-32 that of the data; for a deflated
// entry that was decoded, the decoded length and CRC-32). A proof stands
// over every guess: whatever the data holds (pictures, sound, programs whose
// bytes pass another type's test at a sector start), a proven entry is the
// archive's.
// A stored entry (or one that cannot be decoded: encrypted, or another
// method) can prove its end only by its descriptor, which is looked for up to
// the cap (in a deep scan, past a short read-ahead, by the scan as it reads
// on: PendingEnd). A deflated entry's descriptor is looked for first without decoding,
// as far as the guesses below allow: decoding costs far more than looking, and
// almost every entry is found so. Where it is not, the entry is decoded and its
// descriptor must stand where its stream ends.
// Guesses cut only what is unproven. Where an entry's end is not proven (its
// stream breaks, or ends with no descriptor after it, or nothing is found),
// the archive's proven part ends at the earliest of where the stream stopped,
// the start of a run of free space it ran into (zeros, or the 0xFF of erased
// flash: see DecodeStream), and the first sector where the deep scan would
// start a file (inside compressed data an archive of the ZIP family too:
// nothing of this archive starts there). The next proving record (this
// entry's descriptor, a record the walk can follow, the end record) is then
// looked for a little further, short of another file: one damaged byte does
// not end a whole archive. A record followed so is the archive's when it
// stands right where the entry's data is known to end, or once its own
// directory names it (ZipWalk). Nothing past the last proven record is
// verified, so the deep scan examines the sectors after it. A deflated entry
// whose size its header states is decoded only when no record follows that
// size: cut, it ends where its stream does.
// Every decision depends on the bytes alone, never on where the archive lies
// in the scan's blocks or the reader's windows: a sector's identification
// sees a fixed look-ahead, and the decoder takes its input in pieces that end
// on the archive's sector boundaries.
// An unreadable sector costs the archive what its own structure reaches: a
// record header or a descriptor that lies in one, or a stream that runs into
// one, takes it in when what follows is not found after it (the writer then
// counts the archive not whole). A search that finds nothing takes in no gap
// that it met.
namespace {

constexpr uint32_t kLocalHeader = 0x04034B50;
constexpr uint32_t kCentralHeader = 0x02014B50;
constexpr uint32_t kEndOfCentralDirectory = 0x06054B50;
constexpr uint32_t kDigitalSignature = 0x05054B50;
constexpr uint32_t kZip64End = 0x06064B50;
constexpr uint32_t kZip64Locator = 0x07064B50;
constexpr uint32_t kArchiveExtraData = 0x08064B50;
constexpr uint32_t kDataDescriptor = 0x08074B50;
constexpr uint64_t kZipCap = 600000000;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint64_t kNowhere = ~uint64_t(0);
// The sectors the deep scan examines, one by one, for the start of a file.
constexpr uint64_t kScanSector = kSectorBytes;
// What the identification of one sector is shown: as much as its tests read
// (an MPEG frame and the next one's header, an icon directory).
constexpr uint32_t kLookAhead = 4096;
// How far bytes that are no record (padding, a block some writer adds) are
// searched for the end record: beyond that they are taken for the end of a
// damaged archive rather than read through. A signing block of an Android
// package, which may be larger, is stepped over by its own size instead.
constexpr uint64_t kGapSearch = 64 << 10;
// How far a deflated entry's descriptor is looked for before its data is
// decoded: decoding costs many times what looking does, and only entries
// larger than this are decoded whole. What a search of a cut entry reads
// past the archive the deep scan takes from its finders' reads (ReadCache),
// which keep more than this.
constexpr uint64_t kUndecodedSearch = 48 << 20;
// How far the next proving record is looked for after an entry whose end is
// not proven, or after an unreadable sector that a stream ran into.
constexpr uint64_t kRecordSearch = 1 << 20;
// Runs of equal bytes: free space is zeros, or the 0xFF of erased flash. A
// deflate stream holds runs of kSameRun and more where its data holds far
// longer ones (a sparse file, a disk image), and decodes on after them; one
// still decoding after kSameRunLimit of them in a row has stopped where they
// began (a damaged Huffman block can decode all-zero bits for ever). A
// stored entry holds such data as it is: its search passes every run.
constexpr uint64_t kSameRun = 512;
constexpr uint64_t kSameRunLimit = 1 << 20;
// No deflate stream holds a longer run than this: a stored block holds at
// most 65,535 bytes and its neighbours' headers add three, and the writers'
// Huffman blocks end after some thousands of codes. A stream that decodes
// through a longer run has run into free space.
constexpr uint64_t kLongestOwnRun = 72 << 10;
// In a deep scan, how far past what its structure proved a search for a
// stored entry's end reads ahead of the scan; further on, the scan looks for
// that end as it reads (PendingEnd), so the disk is read once however far
// the end lies.
constexpr uint64_t kAheadOfScan = 8 << 20;
// Where an end record can lie after a gap in the central directory: the
// directory's remaining headers (each at most this long), the ZIP64 end
// record and locator, and the end record with the longest comment.
constexpr uint64_t kLongestCentralHeader = 46 + 3 * 65535;
constexpr uint64_t kLongestEnd = 56 + 20 + 22 + 65535;
// How much of the file a search looks at in one step.
constexpr size_t kSearchStep = 32 << 10;
// The decoder's output is only counted and checked, never kept.
constexpr uint32_t kInflatedChunk = 64 << 10;

uint64_t SectorUp(uint64_t pos) { return (pos + kScanSector - 1) & ~(kScanSector - 1); }
uint64_t SectorDown(uint64_t pos) { return pos & ~(kScanSector - 1); }

bool IsRecord(uint32_t sig) {
    switch (sig) {
    case kLocalHeader: case kCentralHeader: case kEndOfCentralDirectory: case kDigitalSignature:
    case kZip64End: case kZip64Locator: case kArchiveExtraData:
        return true;
    default:
        return false;
    }
}

// The bytes of the file from a position on, a piece at a time: `view` holds
// what the window has from there, and its first `n` bytes are the piece. The
// piece is cut so that each sector starting in it has kLookAhead bytes after
// it in `view`, or all the readable bytes there are.
struct Stretch {
    plm::ByteView view;
    size_t n = 0;
};

Stretch StretchAt(DeviceWindow& w, uint64_t pos) {
    const uint64_t first = SectorUp(pos);
    Stretch piece;
    piece.view = w.Ahead(pos, static_cast<uint32_t>(first - pos) + kLookAhead);
    piece.n = piece.view.size();
    const uint64_t end = pos + piece.view.size();
    if (first >= end || w.StopsAt(end) || end - first < kLookAhead) return piece;
    piece.n = static_cast<size_t>(std::min(end, SectorDown(end - kLookAhead) + kScanSector) - pos);
    return piece;
}

// Where the deep scan would start a file, from a position on: the first
// sector where the test of a type that this finder does not measure passes
// (`Other`), and the first where an archive of the ZIP family begins (`Zip`,
// from `zipFrom` on). An MPEG frame sync, two bytes that random data holds
// about once in 32,768 sectors (compressed entry data included), counts only
// where a second frame of the same stream follows it.
class FileStarts {
public:
    FileStarts(uint64_t from, bool zip, uint64_t zipFrom = 0)
        : m_next(std::max(kScanSector, SectorUp(from))), m_wantZip(zip), m_zipFrom(zipFrom) {}

    // Tests the sectors that start in the piece at `pos` and were not
    // tested yet, until each kind wanted is found.
    void In(uint64_t pos, const Stretch& piece) {
        uint64_t s = std::max(m_next, SectorUp(pos));
        for (; s < pos + piece.n && (m_other == kNowhere || (m_wantZip && m_zip == kNowhere)); s += kScanSector) {
            const plm::ByteView tail = piece.view.From(s - pos);
            const plm::ByteView bytes = tail.Sub(0, std::min<uint64_t>(tail.size(), kLookAhead));
            int type = kDeepNone;
            IdentifyFileType(bytes, &type, nullptr, 0);
            const DeepTypeInfo* info = DeepType(static_cast<DeepFileType>(type));
            if (!info) continue;
            if (info->deviceFinder == GetZipLength) {
                if (m_zip == kNowhere && s >= m_zipFrom) m_zip = s;
                continue;
            }
            if (type == kDeepMp3 && bytes.u8(0) == 0xFF && !MpegFramesFollow(bytes)) continue;
            if (m_other == kNowhere) m_other = s;
        }
        m_next = std::max(m_next, s);
    }
    uint64_t Other() const { return m_other; }
    uint64_t Zip() const { return m_wantZip ? m_zip : kNowhere; }
    uint64_t First() const { return std::min(Other(), Zip()); }

private:
    uint64_t m_next;
    bool m_wantZip;
    uint64_t m_zipFrom;
    uint64_t m_other = kNowhere;
    uint64_t m_zip = kNowhere;
};

uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// True when the 256 bytes at `p` are all alike.
bool Uniform256(const uint8_t* p) {
    const uint64_t first = Load64(p);
    if (first != p[0] * 0x0101010101010101ull) return false;
    for (int i = 8; i < 256; i += 8)
        if (Load64(p + i) != first) return false;
    return true;
}

// Free space holds zeros, or the 0xFF of erased flash; a run of any other
// byte is some file's data (a compressor's output for long runs of its input).
bool FreeSpaceByte(uint8_t v) { return v == 0x00 || v == 0xFF; }

// Runs of equal bytes in the bytes fed in order (positions from the file's
// start): where the first run of at least `threshold` bytes began, and how
// long the run is that the bytes fed so far end with. A run that long always
// holds a whole 256-byte block, aligned in the file, of its byte: only such
// blocks are looked at closely. With `freeOnly`, only runs of the bytes free
// space holds count.
class SameRuns {
public:
    explicit SameRuns(uint64_t threshold, bool freeOnly = false) : m_threshold(threshold), m_freeOnly(freeOnly) {}

    void Feed(uint64_t pos, const uint8_t* p, size_t n) {
        if (n == 0 || pos + n <= m_fedTo) return;
        if (pos < m_fedTo) {
            p += m_fedTo - pos;
            n -= static_cast<size_t>(m_fedTo - pos);
            pos = m_fedTo;
        }
        if (pos != m_fedTo) m_live = false;
        size_t i = 0;
        if (m_live) {
            // The run the bytes before ended with goes on here.
            const uint64_t word = m_byte * 0x0101010101010101ull;
            while (i + 8 <= n && Load64(p + i) == word) i += 8;
            while (i < n && p[i] == m_byte) ++i;
            Note(m_byte, m_start, pos + i);
            if (i == n) {
                m_fedTo = pos + n;
                return;
            }
        }
        for (uint64_t b = ((pos + i + 255) & ~uint64_t(255)) - pos; b + 256 <= n;) {
            if (!Uniform256(p + b)) {
                b += 256;
                continue;
            }
            const uint8_t v = p[b];
            size_t start = static_cast<size_t>(b), end = static_cast<size_t>(b) + 256;
            while (start > i && p[start - 1] == v) --start;
            while (end < n && p[end] == v) ++end;
            Note(v, pos + start, pos + end);
            if (end == n) {
                Live(v, pos + start, pos + n);
                return;
            }
            b = ((pos + end + 255) & ~uint64_t(255)) - pos;
        }
        size_t k = n - 1;
        while (k > i && p[k - 1] == p[n - 1]) --k;
        Live(p[n - 1], pos + k, pos + n);
    }
    // An unreadable sector: no run goes on over it.
    void Break() { m_live = false; }

    uint64_t First() const { return m_first; }
    // The length of the run the bytes fed so far end with.
    uint64_t Last() const { return m_live ? m_fedTo - m_start : 0; }
    // Where that run began, and its byte.
    uint64_t LastStart() const { return m_live ? m_start : kNowhere; }
    uint8_t LastByte() const { return m_byte; }

private:
    void Note(uint8_t v, uint64_t from, uint64_t to) {
        if (m_first == kNowhere && to - from >= m_threshold && (!m_freeOnly || FreeSpaceByte(v))) m_first = from;
    }
    void Live(uint8_t v, uint64_t from, uint64_t to) {
        if (m_freeOnly && !FreeSpaceByte(v)) {
            m_live = false;
            m_fedTo = to;
            return;
        }
        m_live = true;
        m_byte = v;
        m_start = from;
        m_fedTo = to;
    }

    uint64_t m_threshold;
    bool m_freeOnly;
    uint64_t m_fedTo = 0;
    bool m_live = false;
    uint8_t m_byte = 0;
    uint64_t m_start = 0;
    uint64_t m_first = kNowhere;
};

// The CRC-32 of a stored entry's data from its start up to any point among
// the last kLag bytes that a search went over: a descriptor found there is
// checked against the data before it. The CRC runs over everything fed, so
// that the CRC of bytes fed to several entries at once (the deep scan's look
// at what it reads) is worked out once and combined into each; the CRC up to
// an earlier point takes the last bytes off again.
class DataCrc {
public:
    explicit DataCrc(uint64_t from) : m_fedTo(from) {}

    // The bytes at `pos`, which follow those fed before; `crc` their CRC-32.
    void Feed(uint64_t pos, const uint8_t* p, size_t n, uint32_t crc) {
        if (m_broken || n == 0) return;
        if (pos != m_fedTo) {
            m_broken = true;
            return;
        }
        m_crc = static_cast<uint32_t>(crc32_combine(m_crc, crc, static_cast<z_off_t>(n)));
        if (n >= kLag) {
            std::memcpy(m_tail, p + (n - kLag), kLag);
            m_tailBytes = kLag;
        } else {
            const size_t keep = std::min(m_tailBytes, kLag - n);
            std::memmove(m_tail, m_tail + (m_tailBytes - keep), keep);
            std::memcpy(m_tail + keep, p, n);
            m_tailBytes = keep + n;
        }
        m_fedTo += n;
    }
    void Feed(uint64_t pos, const uint8_t* p, size_t n) {
        if (!m_broken && n > 0) Feed(pos, p, n, static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n))));
    }
    void Break() { m_broken = true; }

    // The CRC of the data up to `end`; false when it cannot be told (a gap
    // in the data, or `end` not among the last bytes fed).
    bool Of(uint64_t end, uint32_t& crc) const {
        if (m_broken || end > m_fedTo || m_fedTo - end > m_tailBytes) return false;
        // The CRC register steps back over a byte: the table entry it was
        // stepped with is the one whose top byte it now has (the top bytes
        // of the CRC-32 table differ), and the byte tells the rest.
        static const std::array<uint8_t, 256> kByTopByte = [] {
            std::array<uint8_t, 256> by{};
            const z_crc_t* table = get_crc_table();
            for (int i = 0; i < 256; ++i) by[(static_cast<uint32_t>(table[i]) >> 24) & 0xFF] = uint8_t(i);
            return by;
        }();
        const z_crc_t* table = get_crc_table();
        uint32_t reg = ~m_crc;
        for (size_t k = m_tailBytes; k > m_tailBytes - (m_fedTo - end); --k) {
            const uint8_t i = kByTopByte[reg >> 24];
            reg = ((reg ^ static_cast<uint32_t>(table[i])) << 8) | uint8_t(i ^ m_tail[k - 1]);
        }
        crc = ~reg;
        return true;
    }

private:
    static constexpr size_t kLag = 32;
    uint32_t m_crc = 0;  // of the data up to m_fedTo
    uint64_t m_fedTo;
    uint8_t m_tail[kLag] = {};  // the last bytes fed
    size_t m_tailBytes = 0;
    bool m_broken = false;
};

// What a data descriptor must say of the entry's data besides its length.
struct DataCheck {
    bool storedSizes = false;        // the uncompressed size is the data's length too
    const DataCrc* storedCrc = nullptr;  // and the CRC that of the data, where it can be told
    bool decoded = false;            // the entry's stream was decoded to `plain` bytes of CRC `crc`
    uint64_t plain = 0;
    uint32_t crc = 0;
};

// The position after a data descriptor that stands at `at`, right after the
// data of the entry that starts at `dataAt`: with or without its signature,
// with sizes of 32 or 64 bits (ZIP64), its compressed size being the data's
// length and the rest as `check` asks. Where both widths fit, the record
// that follows tells them apart. 0 when no such descriptor stands there.
uint64_t AfterDescriptorAt(DeviceWindow& w, uint64_t at, uint64_t dataAt, const DataCheck& check) {
    const uint64_t data = at - dataAt;
    uint32_t sig = 0, crc = 0, size32 = 0, plain32 = 0;
    uint64_t size64 = 0, plain64 = 0;
    // The CRC comes first, after the signature where there is one.
    const uint64_t crcAt = w.U32(at, sig) && sig == kDataDescriptor ? at + 4 : at;
    const uint64_t sizes = crcAt + 4;
    bool fits32 = w.U32(sizes, size32) && size32 == data;
    bool fits64 = w.U64(sizes, size64) && size64 == data;
    if (!fits32 && !fits64) return 0;
    const bool plainKnown = check.decoded || check.storedSizes;
    const uint64_t plain = check.decoded ? check.plain : data;
    if (plainKnown) {
        fits32 = fits32 && w.U32(sizes + 4, plain32) && plain32 == static_cast<uint32_t>(plain);
        fits64 = fits64 && w.U64(sizes + 8, plain64) && plain64 == plain;
    }
    uint32_t wanted = check.crc;
    const bool crcKnown = check.decoded || (check.storedCrc && check.storedCrc->Of(at, wanted));
    if (crcKnown && !(w.U32(crcAt, crc) && crc == wanted)) return 0;
    auto recordAt = [&w](uint64_t pos) {
        uint32_t next = 0;
        return w.U32(pos, next) && IsRecord(next);
    };
    if (fits64 && !(fits32 && recordAt(sizes + 8)) && recordAt(sizes + 16)) return sizes + 16;
    if (fits32) return sizes + 8;
    return fits64 ? sizes + 16 : 0;
}

// The data descriptor of the entry whose data starts at `dataAt`, written
// without its signature (CRC and two sizes of 32 or 64 bits), ending right
// before the record at `at`.
bool DescriptorEndsAt(DeviceWindow& w, uint64_t dataAt, uint64_t at, const DataCheck& check) {
    for (uint64_t bytes : {uint64_t(12), uint64_t(20)})
        if (at >= dataAt + bytes && AfterDescriptorAt(w, at - bytes, dataAt, check) == at) return true;
    return false;
}

// A local or central header at `at` that the walk can follow: a version and
// a method that writers use, and a name.
bool FollowableRecordAt(DeviceWindow& w, uint64_t at, bool central) {
    uint16_t version = 0, method = 0, name = 0;
    const uint64_t base = central ? at + 2 : at;
    if (!w.U16(base + 4, version) || !w.U16(base + 8, method) || !w.U16(at + (central ? 28 : 26), name)) return false;
    const bool knownMethod = method <= 20 || (method >= 93 && method <= 99);
    return (version & 0xFF) <= 63 && knownMethod && name >= 1 && name <= 4096;
}

// Where an archive's central directory lies, by its end record.
struct Directory {
    uint64_t start = 0, end = 0;
};

// The end of the archive when an end of central directory record stands at
// `at` and the central directory it names ends right before it; 0 otherwise.
// The directory's offset counts from the archive's first byte, so an end
// record of another archive that lies after this one's start does not pass.
uint64_t EndOfArchiveAt(DeviceWindow& w, uint64_t at, Directory* directory = nullptr) {
    uint16_t disk = 0, cdDisk = 0, comment = 0;
    uint32_t cdSize = 0, cdOffset = 0, sig = 0;
    if (!w.U16(at + 4, disk) || !w.U16(at + 6, cdDisk) || !w.U32(at + 12, cdSize) || !w.U32(at + 16, cdOffset) ||
        !w.U16(at + 20, comment))
        return 0;
    if (disk != 0 || cdDisk != 0) return 0;
    uint64_t dirStart = cdOffset, dirSize = cdSize, dirEnd = at;
    // A ZIP64 end record, named by the locator right before the end record,
    // stands between the directory and the end record; it holds the
    // directory's size and offset when the end record has no room for them.
    uint64_t zip64End = 0;
    if (at >= 20 && w.U32(at - 20, sig) && sig == kZip64Locator && w.U64(at - 20 + 8, zip64End) && zip64End < at &&
        w.U32(zip64End, sig) && sig == kZip64End) {
        dirEnd = zip64End;
        if (cdOffset == 0xFFFFFFFF || cdSize == 0xFFFFFFFF)
            if (!w.U64(zip64End + 40, dirSize) || !w.U64(zip64End + 48, dirStart)) return 0;
    } else if (cdOffset == 0xFFFFFFFF || cdSize == 0xFFFFFFFF) {
        return 0;
    }
    if (dirSize == 0 || dirStart > dirEnd || dirEnd - dirStart != dirSize) return 0;
    // The directory's first header, unless it lies in an unreadable sector.
    if (w.U32(dirStart, sig) ? sig != kCentralHeader : !w.Unreadable(dirStart, 4)) return 0;
    if (directory) *directory = {dirStart, dirEnd};
    return at + 22 + comment;
}

// True when the central directory names a local header at each of `offsets`
// (from the archive's first byte). A header that cannot be read names
// nothing; one lost in an unreadable sector is not held against the archive.
bool DirectoryNames(DeviceWindow& w, const Directory& d, const std::vector<uint64_t>& offsets) {
    // Those not named yet (a few: the records followed past unproven
    // points). A header of the directory itself is the archive's.
    std::vector<uint64_t> left = offsets;
    left.erase(std::remove_if(left.begin(), left.end(), [&d](uint64_t at) { return at >= d.start && at < d.end; }),
               left.end());
    for (uint64_t q = d.start; q < d.end && !left.empty();) {
        w.Step();
        uint32_t sig = 0, offset32 = 0, plain32 = 0, size32 = 0;
        uint16_t m = 0, e = 0, r = 0;
        if (!w.U32(q, sig) || sig != kCentralHeader || !w.U32(q + 20, size32) || !w.U32(q + 24, plain32) ||
            !w.U16(q + 28, m) || !w.U16(q + 30, e) || !w.U16(q + 32, r) || !w.U32(q + 42, offset32)) {
            if (w.Unreadable(q, kCentralHeaderBytes)) return true;
            break;
        }
        uint64_t offset = offset32;
        if (offset32 == 0xFFFFFFFF) {
            // The ZIP64 extra field holds, in this order, the sizes that do
            // not fit their fields and then the offset.
            const uint64_t extra = q + 46 + m, extraEnd = extra + e;
            for (uint64_t x = extra; x + 4 <= extraEnd;) {
                uint16_t id = 0, bytes = 0;
                if (!w.U16(x, id) || !w.U16(x + 2, bytes)) break;
                if (id == 1) {
                    const uint64_t at = x + 4 + (plain32 == 0xFFFFFFFF ? 8 : 0) + (size32 == 0xFFFFFFFF ? 8 : 0);
                    if (at + 8 <= x + 4 + bytes) w.U64(at, offset);
                    break;
                }
                x += 4 + uint64_t(bytes);
            }
        }
        left.erase(std::remove(left.begin(), left.end(), offset), left.end());
        q += 46 + uint64_t(m) + e + r;
    }
    return left.empty();
}

// What a search looks for, and where it stops looking.
struct SearchFor {
    uint64_t dataAt = kNowhere;  // the entry whose descriptor is looked for (kNowhere: none)
    DataCheck check;             // what that descriptor must say besides the data's length
    bool records = false;        // also a local or central header the walk can follow
    bool otherFiles = true;      // stop at the first sector where another type's test passes
    uint64_t zipFrom = kNowhere; // and at one where a ZIP-family archive begins, from here on
    uint64_t sameRun = 0;        // and where a run of this many equal bytes begins (0: never)
};

struct SearchResult {
    enum Kind { Nothing, Descriptor, Record, EndRecord } kind = Nothing;
    uint64_t next = 0;  // after the descriptor; the record; the archive's end
    uint64_t at = 0;    // the end record
    Directory directory;  // the directory that end record names
    uint64_t stop = 0;  // with Nothing: where the search stopped looking
};

// One pass from `from` on, below `limit`: the first of what `f` asks for.
// Unreadable sectors on the way are passed over.
SearchResult SearchOn(DeviceWindow& w, uint64_t from, uint64_t limit, const SearchFor& f, DataCrc* crc = nullptr) {
    SearchResult found;
    FileStarts files(from, f.zipFrom != kNowhere, f.zipFrom);
    SameRuns runs(f.sameRun ? f.sameRun : kNowhere);
    DataCheck check = f.check;
    check.storedCrc = crc;
    uint64_t pos = from;
    while (pos < limit) {
        w.Step();
        Stretch piece = StretchAt(w, pos);
        // A step at a time: most searches end soon, and the sectors ahead
        // are identified only as far as the search goes.
        piece.n = std::min(piece.n, kSearchStep);
        if (piece.view.empty()) {
            if (!w.Unreadable(pos)) break;
            // A descriptor without its signature right before the sector:
            // the record it would be known by lies in the sector.
            if (f.dataAt != kNowhere && DescriptorEndsAt(w, f.dataAt, pos, check)) {
                found.kind = SearchResult::Descriptor;
                found.next = pos;
                return found;
            }
            runs.Break();
            if (crc) crc->Break();
            if (!w.ReadableFrom(pos, limit)) break;
            continue;
        }
        if (f.otherFiles || f.zipFrom != kNowhere) {
            files.In(pos, piece);
            limit = std::min(limit, f.otherFiles ? files.First() : files.Zip());
        }
        if (f.sameRun) {
            runs.Feed(pos, piece.view.data(), piece.n);
            limit = std::min(limit, runs.First());
        }
        if (pos >= limit) break;
        const uint8_t* p = piece.view.data();
        const size_t n = static_cast<size_t>(std::min<uint64_t>(piece.n, limit - pos));
        size_t fed = 0;  // of the piece, into the CRC
        size_t i = 0;
        while (i < n) {
            const uint8_t* hit = FindByte(p + i, n - i, 'P');
            if (!hit) {
                i = n;
                break;
            }
            i = static_cast<size_t>(hit - p);
            const uint64_t at = pos + i;
            const plm::ByteView sig = piece.view.Sub(i, 4);
            if (sig.empty() || sig.u8(1) != 'K') {
                ++i;
                continue;
            }
            const uint8_t k1 = sig.u8(2), k2 = sig.u8(3);
            // Into the CRC up to the signature's first byte while the bytes
            // are at hand: the checks below may move the window.
            if (crc) {
                crc->Feed(pos + fed, p + fed, i + 1 - fed);
                fed = i + 1;
            }
            if (k1 == 5 && k2 == 6) {
                if (const uint64_t end = EndOfArchiveAt(w, at, &found.directory)) {
                    found.kind = SearchResult::EndRecord;
                    found.next = end;
                    found.at = at;
                    return found;
                }
            } else if (f.dataAt != kNowhere && k1 == 7 && k2 == 8) {
                if (const uint64_t next = AfterDescriptorAt(w, at, f.dataAt, check)) {
                    found.kind = SearchResult::Descriptor;
                    found.next = next;
                    return found;
                }
            } else if ((k1 == 3 && k2 == 4) || (k1 == 1 && k2 == 2)) {
                if (f.dataAt != kNowhere && DescriptorEndsAt(w, f.dataAt, at, check)) {
                    found.kind = SearchResult::Descriptor;
                    found.next = at;
                    return found;
                }
                if (f.records && FollowableRecordAt(w, at, k1 == 1)) {
                    found.kind = SearchResult::Record;
                    found.next = at;
                    return found;
                }
            }
            ++i;
            // The reads above may have moved the window: go on from here.
            if (w.From(at + 1).data() != p + i) break;
        }
        if (crc && i > fed) crc->Feed(pos + fed, p + fed, i - fed);
        pos += i;
    }
    found.stop = pos;
    return found;
}

// The decoder of one archive's entries, set up on the first one and reset
// for each after it (a jar may hold thousands).
class Inflater {
public:
    Inflater() = default;
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (m_ready) inflateEnd(&m_z);
    }
    // The decoder, ready for a new raw stream; null when it cannot be had.
    z_stream* Start() {
        if (m_ready) return inflateReset(&m_z) == Z_OK ? &m_z : nullptr;
        m_out.reset(new (std::nothrow) uint8_t[kInflatedChunk]);
        if (!m_out || inflateInit2(&m_z, -MAX_WBITS) != Z_OK) return nullptr;
        m_ready = true;
        return &m_z;
    }
    uint8_t* Out() const { return m_out.get(); }

private:
    z_stream m_z{};
    std::unique_ptr<uint8_t[]> m_out;
    bool m_ready = false;
};

struct DecodedStream {
    enum End { Ended, Broke, Gap, Undecodable } how = Broke;
    uint64_t stop = 0;            // where it ended, stopped decoding, or the unreadable sector it ran into
    uint64_t guess = kNowhere;    // the first run of free space or file start it took in
    uint64_t plain = 0;           // bytes decoded
    uint32_t crc = 0;             // their CRC-32
};

// Where the run of free space (zeros or 0xFF) that ends right before `at`
// begins (`at` when the byte before it is none or cannot be read), looking
// back no further than kSameRunLimit.
uint64_t RunBefore(DeviceWindow& w, uint64_t at) {
    uint8_t last = 0;
    if (at == 0 || !w.U8(at - 1, last) || !FreeSpaceByte(last)) return at;
    // No further back than the sector that holds the byte kSameRunLimit
    // before `at`.
    const uint64_t floor = at > kSameRunLimit ? SectorDown(at - kSameRunLimit) : 0;
    uint64_t q = at;
    // Back in pieces that grow while the run goes on: a long run costs a few
    // reads, not one for each of its sectors. A piece that does not read
    // whole holds an unreadable sector, where the run is known no further:
    // sector by sector down to it (the piece's read holds those above it).
    constexpr uint64_t kLargestPiece = 256 << 10;
    uint64_t piece = kSearchStep;
    bool sectors = false;
    while (q > floor) {
        const uint64_t below = sectors ? q - 1 : q > piece ? q - piece : 0;
        const uint64_t from = std::max(floor, SectorDown(below));
        const plm::ByteView v = w.Ahead(from, static_cast<uint32_t>(q - from));
        if (v.size() < q - from) {
            if (sectors) break;
            sectors = true;
            continue;
        }
        size_t k = static_cast<size_t>(q - from);
        while (k > 0 && v.u8(k - 1) == last) --k;
        q = from + k;
        if (k > 0) break;
        piece = std::min(piece * 2, kLargestPiece);
    }
    return q;
}

// Decodes the raw deflate stream that starts at `from`, up to its end, a
// break, an unreadable sector, the device's end, the cap, or a run of
// kSameRunLimit equal bytes, noting the guesses it passes.
DecodedStream DecodeStream(DeviceWindow& w, Inflater& inflater, uint64_t from) {
    DecodedStream s;
    s.stop = from;
    z_stream* zs = inflater.Start();
    if (!zs) {
        s.how = DecodedStream::Undecodable;
        return s;
    }
    z_stream& z = *zs;
    uint8_t* const out = inflater.Out();
    FileStarts files(from, true);
    SameRuns runs(kSameRun, true), longRuns(kLongestOwnRun + 1, true);
    // Where the first run of free space began that the stream read as
    // Huffman codes: only a stream that ran past its end does.
    uint64_t foreign = kNowhere;
    uint64_t pos = from;
    for (;;) {
        w.Step();
        if (pos >= kZipCap) break;
        const Stretch piece = StretchAt(w, pos);
        if (piece.view.empty()) {
            if (w.Unreadable(pos)) s.how = DecodedStream::Gap;
            break;
        }
        files.In(pos, piece);
        // The input goes in pieces that end on sector boundaries, so that
        // where a damaged stream is found broken does not depend on where
        // the window ends.
        size_t used = 0;
        int r = Z_OK;
        while (used < piece.n) {
            const uint64_t at = pos + used;
            const size_t len =
                static_cast<size_t>(std::min<uint64_t>(piece.n - used, SectorDown(at) + kScanSector - at));
            const uint8_t* const in = piece.view.data() + used;
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(len);
            // A sector of free space: what it decodes to tells whose it is.
            const bool freeSector = foreign == kNowhere && len == kScanSector && FreeSpaceByte(in[0]) &&
                                    Uniform256(in) && Uniform256(in + 256) && in[0] == in[256];
            const uint64_t plainBefore = s.plain;
            int outByte = -1;  // the one byte it decoded to, while there is one
            bool outUniform = true;
            do {
                z.next_out = out;
                z.avail_out = kInflatedChunk;
                r = inflate(&z, Z_NO_FLUSH);
                const uInt produced = kInflatedChunk - z.avail_out;
                s.crc = static_cast<uint32_t>(crc32(s.crc, out, produced));
                s.plain += produced;
                if (freeSector && outUniform && produced > 0) {
                    if (outByte < 0) outByte = out[0];
                    outUniform = std::all_of(out, out + produced, [outByte](uint8_t b) { return b == outByte; });
                }
            } while (r == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
            const size_t taken = len - z.avail_in;
            runs.Feed(at, in, taken);
            longRuns.Feed(at, in, taken);
            if (freeSector && taken == kScanSector) {
                // Its own: the data of a stored block (the same bytes out),
                // or the matches that a long run of its data compresses to
                // (one byte out, more than literals can give). Huffman codes
                // read from free space give literals, or matches that copy
                // what came before.
                const uint64_t produced = s.plain - plainBefore;
                const bool copied = produced == taken && outUniform && outByte == in[0];
                const bool compressedRun = outUniform && produced > 8 * uint64_t(taken);
                if (!copied && !compressedRun) foreign = runs.LastStart();
            }
            used += taken;
            if (r == Z_BUF_ERROR && z.avail_in == 0) r = Z_OK;  // wants more input
            if (r != Z_OK || runs.Last() >= kSameRunLimit) break;
        }
        pos += used;
        if (r == Z_STREAM_END) {
            s.how = DecodedStream::Ended;
            break;
        }
        if (r != Z_OK || runs.Last() >= kSameRunLimit) break;
    }
    s.stop = pos;
    // Runs that the stream decoded as its data and left are its own (a
    // sparse file, a disk image). Free space it ran into is a run it read as
    // Huffman codes, one it is still in where it stops, one longer than a
    // stream holds, or one that ends where another file begins.
    uint64_t other = files.First();
    if (other < s.stop) {
        const uint64_t run = RunBefore(w, other);
        if (run + kSameRun <= other && run >= from) other = run;
    }
    // The run it stops in counts with the bytes of it that follow: a stream
    // that broke a few bytes into free space stopped there too.
    uint64_t inRun = kNowhere;
    if (runs.Last() >= kSameRun) {
        inRun = runs.LastStart();
    } else if (runs.Last() > 0 && s.how == DecodedStream::Broke) {
        const plm::ByteView after = w.Ahead(s.stop, static_cast<uint32_t>(kSameRun));
        uint64_t k = 0;
        while (k < after.size() && runs.Last() + k < kSameRun && after.u8(k) == runs.LastByte()) ++k;
        if (runs.Last() + k >= kSameRun) inRun = runs.LastStart();
    }
    s.guess = std::min({inRun, longRuns.First(), other, foreign});
    if (s.guess >= s.stop) s.guess = kNowhere;
    return s;
}

// The position after an Android package signing block at `at` (its size,
// pairs of IDs and values, its size again and its magic text), when one
// stands there and a central directory header follows it; 0 otherwise.
uint64_t AfterSigningBlock(DeviceWindow& w, uint64_t at) {
    uint64_t size = 0, again = 0;
    uint32_t sig = 0;
    if (!w.U64(at, size) || size < 24 || size > kZipCap) return 0;
    const uint64_t end = at + 8 + size;
    if (!w.Matches(end - 16, "APK Sig Block 42", 16) || !w.U64(end - 24, again) || again != size) return 0;
    return w.U32(end, sig) && sig == kCentralHeader ? end : 0;
}

// Where an entry whose sizes follow its data ends, as far as it is known.
struct EntryEnd {
    enum Kind {
        Proven,      // its descriptor: the walk goes on at `at`
        Followed,    // not proven, but a record the walk can follow stands at `at`
        ArchiveEnd,  // an end record whose directory ends right before it ends the archive at `at`
        Unproven,    // the archive's proven part ends at `at`
        Gap,         // its structure reaches the unreadable sector at `at`, and nothing follows it
    } kind = Unproven;
    uint64_t at = 0;
    uint64_t provenTo = 0;  // with Followed: where the entry's proven part ended
    uint64_t recordAt = 0;  // with ArchiveEnd: the end record, and the directory it names
    Directory directory = {};
    // With Followed: where the entry's data is known to end (its stream's
    // end, its stated size), though nothing there proved it.
    uint64_t endedAt = kNowhere;
};

EntryEnd EntryEndOf(const SearchResult& f, uint64_t otherwise, EntryEnd::Kind nothing = EntryEnd::Unproven) {
    switch (f.kind) {
    case SearchResult::Descriptor: return {EntryEnd::Proven, f.next};
    case SearchResult::Record: return {EntryEnd::Followed, f.next, otherwise};
    case SearchResult::EndRecord: return {EntryEnd::ArchiveEnd, f.next, otherwise, f.at, f.directory};
    case SearchResult::Nothing: break;
    }
    return {nothing, otherwise};
}

// After `from`, where an entry's end was not proven: this entry's
// descriptor, a record the walk can follow or the end record, a little
// further and short of another file. A ZIP-family archive that begins a
// sector is another file, unless it stands where a descriptor right at
// `from` would be followed by the next record. Runs of equal bytes are
// passed: a damaged entry may hold them.
SearchResult RecordAfter(DeviceWindow& w, uint64_t from, uint64_t dataAt) {
    SearchFor f;
    f.dataAt = dataAt;
    f.records = true;
    f.zipFrom = from + 25;
    return SearchOn(w, from, std::min(from + kRecordSearch, kZipCap), f);
}

// A deflated entry's end. `undecodable` is set when no decoder could be had:
// the entry is then measured as a stored one.
EntryEnd DeflatedEntryEnd(DeviceWindow& w, Inflater& inflater, uint64_t dataAt, bool& undecodable) {
    // The descriptor, looked for without decoding as far as no guess says
    // the data has ended.
    SearchFor first;
    first.dataAt = dataAt;
    first.sameRun = kSameRun;
    const SearchResult found = SearchOn(w, dataAt, std::min(dataAt + kUndecodedSearch, kZipCap), first);
    if (found.kind != SearchResult::Nothing) return EntryEndOf(found, dataAt);
    const DecodedStream s = DecodeStream(w, inflater, dataAt);
    if (s.how == DecodedStream::Undecodable) {
        undecodable = true;
        return {};
    }
    if (s.how == DecodedStream::Ended) {
        DataCheck check;
        check.decoded = true;
        check.plain = s.plain;
        check.crc = s.crc;
        if (const uint64_t next = AfterDescriptorAt(w, s.stop, dataAt, check)) return {EntryEnd::Proven, next};
        // Damaged data decodes to other bytes, but where its descriptor
        // stands, giving the data's length, the data ends: it is carved as
        // it is.
        if (const uint64_t next = AfterDescriptorAt(w, s.stop, dataAt, DataCheck())) return {EntryEnd::Proven, next};
        // The descriptor lies in an unreadable sector: the gap is the archive's.
        if (s.guess == kNowhere && w.Unreadable(s.stop, 12)) {
            uint64_t after = s.stop;
            if (!w.ReadableFrom(after, kZipCap)) return {EntryEnd::Gap, s.stop};
            return EntryEndOf(RecordAfter(w, after, dataAt), s.stop, EntryEnd::Gap);
        }
    }
    if (s.how == DecodedStream::Gap && s.guess == kNowhere) {
        // The data runs into an unreadable sector: its end, the descriptor
        // or the next record may follow it.
        uint64_t after = s.stop;
        if (!w.ReadableFrom(after, kZipCap)) return {EntryEnd::Gap, s.stop};
        return EntryEndOf(RecordAfter(w, after, dataAt), s.stop, EntryEnd::Gap);
    }
    const uint64_t provenTo = std::min(s.stop, s.guess);
    EntryEnd end = EntryEndOf(RecordAfter(w, provenTo, dataAt), provenTo);
    if (s.how == DecodedStream::Ended && s.guess == kNowhere) end.endedAt = s.stop;
    return end;
}

// A deflated entry whose size its local header states, and after which
// what should follow does not stand, measured by its stream (none when the
// stream tells nothing new: it is whole up to that size and the damage lies
// after it, or an unreadable sector stops it):
// - where its stream ends before that size, the entry ends: at a descriptor
//   that proves it (with `descriptor`: a writer that states the sizes twice,
//   one of them damaged), or where the archive goes on after it;
// - where the stream breaks, or runs into free space or another file,
//   before that size, the entry was cut there.
std::optional<EntryEnd> StatedEntryEnd(DeviceWindow& w, Inflater& inflater, uint64_t dataAt, uint64_t statedEnd,
                                       bool descriptor) {
    const DecodedStream s = DecodeStream(w, inflater, dataAt);
    if (s.how == DecodedStream::Gap || s.how == DecodedStream::Undecodable) return std::nullopt;
    if (s.how == DecodedStream::Ended && s.guess == kNowhere) {
        if (descriptor) {
            DataCheck check;
            check.decoded = true;
            check.plain = s.plain;
            check.crc = s.crc;
            if (const uint64_t next = AfterDescriptorAt(w, s.stop, dataAt, check))
                return EntryEnd{EntryEnd::Proven, next};
        }
        if (s.stop >= statedEnd) return std::nullopt;
        EntryEnd end = EntryEndOf(RecordAfter(w, s.stop, kNowhere), s.stop);
        end.endedAt = s.stop;
        return end;
    }
    const uint64_t end = std::min(s.stop, s.guess);
    if (end >= statedEnd) return std::nullopt;
    return EntryEnd{EntryEnd::Unproven, end};
}

// The first sector from `from` up to `to` where the deep scan would start a
// file, an archive of the ZIP family too; kNowhere when there is none.
uint64_t FileStartIn(DeviceWindow& w, uint64_t from, uint64_t to) {
    FileStarts files(from, true, from);
    for (uint64_t pos = from; pos < to;) {
        w.Step();
        Stretch piece = StretchAt(w, pos);
        piece.n = std::min(piece.n, kSearchStep);
        if (piece.view.empty()) {
            if (!w.Unreadable(pos) || !w.ReadableFrom(pos, to)) break;
            continue;
        }
        files.In(pos, piece);
        if (files.First() < to) return files.First();
        pos += piece.n;
    }
    return kNowhere;
}

// The walk of one archive from its first local header, each record stepped
// over by the sizes it holds, up to the end of the central directory. In a
// deep scan it may stop where the search for a stored entry's end has read
// as far ahead of the scan as it may, and go on when the scan has read on.
//
// Past a point where an entry's end is not proven, a record continues the
// archive only when the archive proves it. One that stands right where the
// damaged entry's data is known to end (or one descriptor after) does. The
// walk follows others, but what it walks stays unproven until an end record
// whose directory lies where it says (its offset counts from this archive's
// first byte) names or holds each of them; otherwise the archive ends at
// that point, and whatever began there (another archive, a document) is a
// file of its own.
class ZipWalk {
public:
    // How far a search for a stored entry's end may read: `bytes` past what
    // the walk proved, or up to `limit` of the file.
    void AheadOfProven(uint64_t bytes) {
        m_reach = bytes;
        m_fromProven = true;
    }
    void Reach(uint64_t limit) {
        m_reach = limit;
        m_fromProven = false;
    }
    // Walks on from where it stopped. True when the archive's length is
    // known, false when a search waits for bytes past its reach.
    bool Run(DeviceWindow& w, Inflater& inflater);
    // What the walk measured (unclamped), and proved.
    uint64_t Length() const { return m_length; }
    uint64_t Verified() const { return m_s.verified; }
    // Where the search that waits began; what the walk would measure if that
    // entry's end were never found.
    uint64_t WaitsAt() const { return m_waitData; }
    uint64_t SearchedTo() const { return m_searchedTo; }
    uint64_t Unfound(DeviceWindow& w) const;
    // The search that waits goes on at `at`, passing what lies before it
    // (whose CRC-32 is then not known, unless the bytes were fed).
    void JumpTo(uint64_t at) {
        if (at <= m_searchedTo) return;
        m_searchedTo = at;
        m_crc.Break();
    }
    // The bytes at `at` that the deep scan read on and looked at for the
    // records that may end the search that waits (null where a sector did
    // not read), and their CRC-32: what the search passes, and what its
    // CRC-32 is of.
    void Feed(uint64_t at, const uint8_t* p, uint64_t n, uint32_t crc) {
        if (!m_waiting || at + n <= m_searchedTo) return;
        if (!p || at > m_searchedTo) m_crc.Break();
        if (p && m_waitPlain) {
            if (at < m_searchedTo) m_crc.Feed(m_searchedTo, p + (m_searchedTo - at), size_t(at + n - m_searchedTo));
            else m_crc.Feed(at, p, static_cast<size_t>(n), crc);
        }
        m_searchedTo = at + n;
    }
    bool ChecksBytes() const { return m_waiting && m_waitPlain; }
    // The search that waits finds nothing: the walk ends.
    void GiveUp(DeviceWindow& w);

private:
    // All that the walk knows, as it was at a point where it may have to
    // go back.
    struct State {
        uint64_t p = 0;
        bool proven = true;          // the walk came to p by the sizes of what it proved
        bool ended = false;          // the walk reached the end record
        uint64_t gapAt = kNowhere;   // an unreadable sector the archive's structure reaches
        uint64_t lostAt = 0;         // the record whose header could not be read for an unreadable sector
        uint32_t lostBytes = 0;
        bool search = false;         // look for the end record from p on, up to `limit`
        uint64_t limit = kZipCap;
        uint64_t entries = 0, centrals = 0;
        uint64_t verified = 0;
        uint64_t spanFrom = kNowhere;  // the data of an entry stepped over by its stated size, no record after it yet
    };

    bool Walk(DeviceWindow& w, Inflater& inflater);
    // Where an entry's end leaves the walk: true when it goes on at p.
    bool After(DeviceWindow& w, const EntryEnd& end);
    // The end record at `recordAt` ends the walk: the archive's end when it
    // proves what was walked after an unproven point, else that point.
    void EndRecord(DeviceWindow& w, uint64_t recordAt, const Directory& d);
    // The search for a stored entry's descriptor: false while it waits.
    bool StoredSearch(DeviceWindow& w, EntryEnd& end);
    void Finish(DeviceWindow& w);
    void Verify(uint64_t bytes) {
        if (!m_fallback && bytes > m_s.verified) m_s.verified = bytes;
    }
    void Lost(DeviceWindow& w, uint64_t at, uint32_t bytes) {
        if (!w.Unreadable(at, bytes)) return;
        m_s.lostAt = at;
        m_s.lostBytes = bytes;
    }
    void GoBack() {
        m_s = *m_fallback;
        m_fallback.reset();
        m_followed.clear();
    }

    State m_s;
    std::optional<State> m_fallback;  // the walk's state at the first unproven point
    std::vector<uint64_t> m_followed; // the records followed past unproven points
    bool m_walked = false;            // the walk has stopped; only Finish is left
    bool m_waiting = false;
    uint64_t m_waitData = 0;          // the stored entry whose end is searched for
    bool m_waitPlain = false;
    uint64_t m_searchedTo = 0;
    DataCrc m_crc{0};
    uint64_t m_reach = kZipCap;
    bool m_fromProven = false;
    uint64_t m_length = 0;
};

bool ZipWalk::Run(DeviceWindow& w, Inflater& inflater) {
    if (m_waiting) {
        EntryEnd end;
        if (!StoredSearch(w, end)) return false;
        if (!After(w, end)) m_walked = true;
    }
    if (!m_walked) {
        if (!Walk(w, inflater)) return false;
        m_walked = true;
    }
    Finish(w);
    return true;
}

void ZipWalk::GiveUp(DeviceWindow& w) {
    if (m_waiting) {
        m_waiting = false;
        After(w, {EntryEnd::Unproven, m_waitData});
        m_walked = true;
    }
    if (m_walked) Finish(w);
}

uint64_t ZipWalk::Unfound(DeviceWindow& w) const {
    ZipWalk guess = *this;
    guess.GiveUp(w);
    return guess.m_length;
}

bool ZipWalk::StoredSearch(DeviceWindow& w, EntryEnd& end) {
    SearchFor f;
    f.dataAt = m_waitData;
    f.check.storedSizes = m_waitPlain;
    f.otherFiles = false;
    const uint64_t limit = std::min(m_fromProven ? AddSaturated(m_s.verified, m_reach) : m_reach, kZipCap);
    const SearchResult r = SearchOn(w, m_searchedTo, limit, f, m_waitPlain ? &m_crc : nullptr);
    if (r.kind == SearchResult::Nothing && r.stop >= limit && limit < kZipCap) {
        m_searchedTo = std::max(m_searchedTo, r.stop);
        m_waiting = true;
        return false;
    }
    m_waiting = false;
    end = EntryEndOf(r, m_waitData);
    return true;
}

bool ZipWalk::After(DeviceWindow& w, const EntryEnd& end) {
    m_s.p = end.at;
    switch (end.kind) {
    case EntryEnd::Proven:
        Verify(m_s.p);
        return true;
    case EntryEnd::Followed:
        // A record right where the entry's data ends, or one descriptor
        // after it (12, 16, 20 or 24 bytes: sizes of 32 or 64 bits, with or
        // without the signature), is where the archive goes on: the damage
        // lay in the entry's own bytes.
        if (end.endedAt != kNowhere && end.at >= end.endedAt) {
            const uint64_t after = end.at - end.endedAt;
            if (after == 0 || after == 12 || after == 16 || after == 20 || after == 24) {
                Verify(m_s.p);
                return true;
            }
        }
        if (!m_fallback) {
            m_fallback = m_s;
            m_fallback->p = end.provenTo;
        }
        m_followed.push_back(end.at);
        m_s.proven = false;
        return true;
    case EntryEnd::ArchiveEnd:
        EndRecord(w, end.recordAt, end.directory);
        return false;
    case EntryEnd::Gap:
        m_s.gapAt = end.at;
        return false;
    case EntryEnd::Unproven:
        return false;
    }
    return false;
}

void ZipWalk::EndRecord(DeviceWindow& w, uint64_t recordAt, const Directory& d) {
    if (m_fallback) {
        Directory own = d;
        if ((d.end == 0 && !EndOfArchiveAt(w, recordAt, &own)) || !DirectoryNames(w, own, m_followed)) {
            GoBack();
            return;
        }
        m_fallback.reset();
        m_followed.clear();
    }
    m_s.ended = true;
    Verify(m_s.p);
}

bool ZipWalk::Walk(DeviceWindow& w, Inflater& inflater) {
    State& s = m_s;
    for (;;) {
        w.Step();
        uint32_t sig = 0;
        if (!w.U32(s.p, sig)) {
            Lost(w, s.p, 4);
            return true;
        }
        if (IsRecord(sig)) {
            if (s.proven) Verify(s.p);
            s.spanFrom = kNowhere;
        }
        s.proven = true;
        if (sig == kLocalHeader) {
            ++s.entries;
            uint16_t flags = 0, method = 0, m = 0, e = 0;
            uint32_t c = 0;
            if (!w.U16(s.p + 6, flags) || !w.U16(s.p + 8, method) || !w.U32(s.p + 18, c) ||
                !w.U16(s.p + 26, m) || !w.U16(s.p + 28, e)) {
                Lost(w, s.p, kLocalHeaderBytes);
                return true;
            }
            const uint64_t dataAt = s.p + 30 + uint64_t(m) + e;
            const bool descriptor = (flags & kFlagDataDescriptor) != 0;
            const bool encrypted = (flags & kFlagEncrypted) != 0;
            if (c == 0xFFFFFFFF || (descriptor && c == 0)) {
                // The data's size is not in this header: its descriptor proves it.
                EntryEnd end;
                bool undecodable = method != kMethodDeflated || encrypted;
                if (!undecodable) end = DeflatedEntryEnd(w, inflater, dataAt, undecodable);
                if (undecodable) {
                    m_waitData = m_searchedTo = dataAt;
                    m_waitPlain = method == kMethodStored && !encrypted;
                    m_crc = DataCrc(dataAt);
                    if (!StoredSearch(w, end)) return false;
                }
                if (After(w, end)) continue;
                return true;
            }
            s.p = dataAt + c;
            const bool decodable = method == kMethodDeflated && !encrypted;
            if (!descriptor) {
                s.spanFrom = dataAt;
                uint32_t sig2 = 0;
                if (decodable && !(w.U32(s.p, sig2) && IsRecord(sig2)) && !w.Unreadable(s.p, 4)) {
                    if (const std::optional<EntryEnd> end = StatedEntryEnd(w, inflater, dataAt, s.p, false)) {
                        s.spanFrom = kNowhere;
                        if (After(w, *end)) continue;
                        return true;
                    }
                }
            } else {
                // Sizes given here and again in a descriptor after the data.
                const uint64_t at = s.p;
                uint64_t next = AfterDescriptorAt(w, at, dataAt, DataCheck());
                // Info-ZIP on a pipe states an encrypted entry's plain size
                // here; the data is 12 bytes longer (the encryption header),
                // as its descriptor says.
                if (!next && encrypted) next = AfterDescriptorAt(w, at + 12, dataAt, DataCheck());
                uint32_t sig2 = 0;
                if (next && w.U32(next, sig2) && IsRecord(sig2)) {
                    s.p = next;
                    Verify(s.p);
                    continue;
                }
                if (!next && w.Unreadable(at, 16)) {
                    Lost(w, at, 16);
                    return true;
                }
                if (next && w.Unreadable(next, 4)) {
                    Lost(w, next, 4);
                    return true;
                }
                // The descriptor, or the record after it, is not there: the
                // archive was cut here, or a record is damaged. The stated
                // size proves nothing: the data ends where its stream breaks,
                // and no later than another file that begins inside it.
                if (decodable && !next) {
                    if (const std::optional<EntryEnd> end = StatedEntryEnd(w, inflater, dataAt, at, true)) {
                        if (After(w, *end)) continue;
                        return true;
                    }
                }
                const uint64_t other = FileStartIn(w, dataAt, std::min(at, dataAt + kUndecodedSearch));
                if (other != kNowhere) {
                    s.p = other;
                    return true;
                }
                const uint64_t provenTo = next ? next : at;
                EntryEnd end = EntryEndOf(RecordAfter(w, provenTo, kNowhere), provenTo);
                end.endedAt = at;
                if (After(w, end)) continue;
                return true;
            }
        } else if (sig == kCentralHeader) {
            ++s.centrals;
            uint16_t m = 0, e = 0, r = 0;
            if (!w.U16(s.p + 28, m) || !w.U16(s.p + 30, e) || !w.U16(s.p + 32, r)) {
                Lost(w, s.p, kCentralHeaderBytes);
                return true;
            }
            s.p += 46 + uint64_t(m) + e + r;
        } else if (sig == kEndOfCentralDirectory) {
            uint16_t r = 0;
            if (!w.U16(s.p + 20, r)) {
                Lost(w, s.p, 22);
                return true;
            }
            const uint64_t recordAt = s.p;
            s.p += 22 + uint64_t(r);
            EndRecord(w, recordAt, Directory());
            return true;
        } else if (sig == kDigitalSignature) {
            uint16_t n = 0;
            if (!w.U16(s.p + 4, n)) {
                Lost(w, s.p, 6);
                return true;
            }
            s.p += 6 + uint64_t(n);
        } else if (sig == kZip64End) {
            uint64_t n = 0;
            if (!w.U64(s.p + 4, n)) {
                Lost(w, s.p, 12);
                return true;
            }
            if (n > kZipCap) return true;
            s.p += 12 + n;
        } else if (sig == kZip64Locator) {
            s.p += 20;
        } else if (sig == kArchiveExtraData) {
            uint32_t n = 0;
            if (!w.U32(s.p + 4, n)) {
                Lost(w, s.p, 8);
                return true;
            }
            s.p += 8 + uint64_t(n);
        } else {
            // No record where one should be: unless this is the archive's
            // very first byte, the central directory may still follow.
            if (const uint64_t signing = AfterSigningBlock(w, s.p)) {
                s.p = signing;
                continue;
            }
            s.search = s.p > 0;
            s.limit = std::min(s.p + kGapSearch, kZipCap);
            return true;
        }
        if (s.p > kZipCap) return true;
    }
}

void ZipWalk::Finish(DeviceWindow& w) {
    State& s = m_s;
    // A record lost in an unreadable sector: the rest of the archive, up to
    // its end record, may follow. In the central directory the end record
    // lies no further than the headers left and the end records can reach.
    const bool inDirectory = s.lostBytes && s.centrals > 0;
    if (s.lostBytes) {
        s.search = true;
        s.limit = kZipCap;
        if (inDirectory) {
            const uint64_t left = s.entries > s.centrals ? s.entries - s.centrals : 0;
            s.limit = std::min(s.limit, s.lostAt + (left + 1) * kLongestCentralHeader + kLongestEnd);
        }
    }
    if (!s.ended && s.search && s.p < s.limit) {
        SearchFor f;
        if (inDirectory) f.zipFrom = s.p;
        const SearchResult r = SearchOn(w, s.p, s.limit, f);
        if (r.kind == SearchResult::EndRecord) {
            s.p = r.next;
            EndRecord(w, r.at, r.directory);
        }
    }
    if (!m_s.ended && m_fallback) GoBack();
    if (!m_s.ended) {
        // A stated size that nothing after it proved ends no later than
        // another file that begins inside the data it states.
        if (m_s.spanFrom != kNowhere && m_s.p > m_s.spanFrom) {
            const uint64_t other = FileStartIn(w, m_s.spanFrom, std::min(m_s.p, m_s.spanFrom + kUndecodedSearch));
            if (other != kNowhere) m_s.p = other;
        }
        if (m_s.lostBytes) m_s.p = std::max(m_s.p, w.PastGap(m_s.lostAt, m_s.lostBytes));
        else if (m_s.gapAt != kNowhere) m_s.p = std::max(m_s.p, w.PastGap(m_s.gapAt, 24));
    }
    m_length = m_s.p;
}

// An archive whose walk waits for the deep scan to meet the record that ends
// a stored entry.
class ZipPending : public PendingEnd {
public:
    ZipPending(const ZipWalk& walk, uint64_t guess)
        : m_walk(walk), m_guess(ClampLength(guess)), m_guessFor(walk.WaitsAt()) {}

    uint64_t WaitsFor() const override { return m_walk.WaitsAt(); }
    uint64_t LookedTo() const override { return m_walk.SearchedTo(); }
    uint64_t Cap() const override { return kZipCap; }

    bool LookAt(plm::Device& device, uint64_t fileStart, uint64_t at) override {
        if (at < m_walk.SearchedTo()) return false;
        DeviceWindow w(device, fileStart);
        if (!w.Allocated()) return false;
        m_walk.JumpTo(at);
        m_walk.Reach(at + 1);
        if (!m_walk.Run(w, m_inflater)) {
            if (m_walk.WaitsAt() != m_guessFor) {
                m_guessFor = m_walk.WaitsAt();
                m_guess = w.Clamp(m_walk.Unfound(w));
            }
            return false;
        }
        m_guess = w.Clamp(m_walk.Length());
        return true;
    }
    bool ChecksBytes() const override { return m_walk.ChecksBytes(); }
    void Feed(uint64_t at, const uint8_t* bytes, uint64_t n, uint32_t crc) override { m_walk.Feed(at, bytes, n, crc); }
    void SearchOn(plm::Device& device, uint64_t fileStart) override {
        DeviceWindow w(device, fileStart);
        if (!w.Allocated()) return;
        m_walk.Reach(kZipCap);
        if (!m_walk.Run(w, m_inflater)) m_walk.GiveUp(w);
        m_guess = w.Clamp(m_walk.Length());
    }
    void GiveUp(plm::Device& device, uint64_t fileStart) override {
        DeviceWindow w(device, fileStart);
        if (!w.Allocated()) return;
        m_walk.GiveUp(w);
        m_guess = w.Clamp(m_walk.Length());
    }
    uint32_t Length() const override { return m_guess; }
    uint64_t Verified() const override { return m_walk.Verified(); }

private:
    ZipWalk m_walk;
    Inflater m_inflater;
    uint32_t m_guess;
    uint64_t m_guessFor;
};

} // namespace

int GetZipLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    Inflater inflater;
    ZipWalk walk;
    // In a deep scan, a search for a stored entry's end reads only so far
    // ahead of the scan, which then hands it the bytes it reads.
    if (w.MayDefer()) walk.AheadOfProven(kAheadOfScan);
    if (walk.Run(w, inflater)) {
        *length = w.Clamp(walk.Length());
    } else {
        const uint64_t guess = walk.Unfound(w);
        *length = w.Clamp(guess);
        w.Defer(std::make_unique<ZipPending>(walk, *length));
    }
    w.Verified(walk.Verified());
    return 2;
}
