// ZIP archives and the formats built on them: Java archives ("META-INF" as
// the first entry) and Office Open XML documents ("[Content_Types].xml" as
// the first entry).
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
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
        const void* hit = std::memchr(p + at, 'P', end - at);
        if (!hit) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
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
// measured by its own data: a deflated entry's data ends where its deflate
// stream ends, and the descriptor must stand right there; any other entry's
// descriptor is looked for by its signature (or, written without one, by the
// record after it) and taken only when the size it gives is the distance to
// it. Where the walk cannot go on by sizes (bytes that are no record, such as
// a signing block before the central directory; a record header lost in an
// unreadable sector; a descriptor after which no record stands), the end of
// central directory record is looked for instead, and taken only when the
// central directory that it names ends right before it.
// Searches stop at the cap and at the first sector where the deep scan would
// start another file: whatever follows the archive may be other files, and a
// search that read on would read the rest of the disk for every cut archive.
// Without an end record the archive ends where its proven structure does,
// never at the device's end.
// An unreadable sector costs the archive what its own data runs into: a
// deflate stream or a record header that reaches one, or a search that meets
// one before it stops, takes it in when what was looked for is not found
// after it, so that the archive is never counted whole (the descriptor, the
// central directory or the end record may have been in it). A stream that
// ended or broke before any unreadable sector takes none in.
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
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kMethodDeflated = 8;
// How far bytes that are no record (padding, a block some writer adds) are
// searched for the end record: beyond that they are taken for the end of a
// damaged archive rather than read through. A signing block of an Android
// package, which may be larger, is stepped over by its own size instead.
constexpr uint64_t kGapSearch = 64 << 10;
// The sectors the deep scan examines, one by one, for the start of a file.
constexpr uint64_t kScanSector = kSectorBytes;
constexpr uint64_t kNowhere = ~uint64_t(0);
// The decoder's output is only counted, never kept.
constexpr uint32_t kInflatedChunk = 64 << 10;

bool IsRecord(uint32_t sig) {
    switch (sig) {
    case kLocalHeader: case kCentralHeader: case kEndOfCentralDirectory: case kDigitalSignature:
    case kZip64End: case kZip64Locator: case kArchiveExtraData:
        return true;
    default:
        return false;
    }
}

// Where the deep scan would start another file after the archive's start:
// the first sector (from a search's start on) where the test of a type that
// this finder does not measure passes; the archive's own local headers may
// start sectors. An MPEG frame sync, two bytes that random data holds about
// once in 32,768 sectors (compressed entry data included), counts only where
// a second frame of the same stream follows it.
class NextFileStart {
public:
    explicit NextFileStart(uint64_t from) : m_next(std::max(kScanSector, (from + kScanSector - 1) & ~(kScanSector - 1))) {}

    // The first such sector among those that start in `view` (the bytes at
    // `pos`), testing each sector once; kNowhere when none does.
    uint64_t In(uint64_t pos, plm::ByteView view) {
        if (m_found != kNowhere) return m_found;
        uint64_t s = std::max(m_next, (pos + kScanSector - 1) & ~(kScanSector - 1));
        for (; s < pos + view.size(); s += kScanSector) {
            const plm::ByteView bytes = view.From(s - pos);
            int type = kDeepNone;
            IdentifyFileType(bytes, &type, nullptr, 0);
            const DeepTypeInfo* info = DeepType(static_cast<DeepFileType>(type));
            if (!info || info->deviceFinder == GetZipLength) continue;
            if (type == kDeepMp3 && bytes.u8(0) == 0xFF && !MpegFramesFollow(bytes)) continue;
            m_found = s;
            return s;
        }
        m_next = s;
        return kNowhere;
    }
    uint64_t Found() const { return m_found; }

private:
    uint64_t m_next;
    uint64_t m_found = kNowhere;
};

// The end of the archive when an end of central directory record stands at
// `at` and the central directory it names ends right before it; 0 otherwise.
uint64_t EndOfArchiveAt(DeviceWindow& w, uint64_t at) {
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
    return at + 22 + comment;
}

// The position after a data descriptor that stands at `at`, right after
// `data` bytes of an entry's data: with or without its signature, with
// sizes of 32 or 64 bits (ZIP64), its compressed size being `data`. Where
// both widths fit, the record that follows tells them apart. 0 when no such
// descriptor stands there.
uint64_t AfterDescriptorAt(DeviceWindow& w, uint64_t at, uint64_t data) {
    uint32_t sig = 0, size32 = 0;
    uint64_t size64 = 0;
    // The CRC comes first, after the signature where there is one.
    const uint64_t sizes = (w.U32(at, sig) && sig == kDataDescriptor ? at + 4 : at) + 4;
    const bool fits32 = w.U32(sizes, size32) && size32 == data;
    const bool fits64 = w.U64(sizes, size64) && size64 == data;
    auto recordAt = [&w](uint64_t pos) {
        uint32_t next = 0;
        return w.U32(pos, next) && IsRecord(next);
    };
    if (fits64 && !(fits32 && recordAt(sizes + 8)) && recordAt(sizes + 16)) return sizes + 16;
    if (fits32) return sizes + 8;
    return fits64 ? sizes + 16 : 0;
}

// The data descriptor of the entry whose data starts at `dataAt` ending right
// before the record at `at`, written without its signature (CRC and two
// sizes of 32 or 64 bits).
bool DescriptorEndsAt(DeviceWindow& w, uint64_t dataAt, uint64_t at) {
    for (uint64_t bytes : {uint64_t(12), uint64_t(20)})
        if (at >= dataAt + bytes && AfterDescriptorAt(w, at - bytes, at - bytes - dataAt) == at) return true;
    return false;
}

struct SearchResult {
    enum Kind { Nothing, Descriptor, EndRecord } kind = Nothing;
    uint64_t next = 0;  // the position after what was found
    uint64_t end = 0;   // where a search that found nothing stopped looking
};

// One pass from `from` on, up to `limit` and, with `bound`, to where another
// file starts: for the data descriptor of the entry whose data starts at
// `dataAt` (kNowhere: none is looked for) and for the end of central
// directory record. Unreadable sectors on the way are passed over.
SearchResult SearchOn(DeviceWindow& w, uint64_t from, uint64_t limit, uint64_t dataAt, NextFileStart* bound) {
    SearchResult r;
    for (uint64_t pos = from; pos <= limit;) {
        w.Step();
        const plm::ByteView view = w.From(pos);
        if (view.empty()) {
            if (w.Unreadable(pos) && w.ReadableFrom(pos, limit)) continue;
            break;
        }
        if (bound) {
            const uint64_t stop = bound->In(pos, view);
            if (stop != kNowhere) limit = std::min(limit, stop - 1);
            if (pos > limit) break;
        }
        const uint8_t* p = view.data();
        const size_t n = static_cast<size_t>(std::min<uint64_t>(view.size(), limit - pos + 1));
        size_t i = 0;
        while (i < n) {
            const void* hit = std::memchr(p + i, 'P', n - i);
            if (!hit) {
                i = n;
                break;
            }
            i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
            const uint64_t at = pos + i;
            // The signature's other bytes, where the window holds them
            // (else read across the window's end).
            uint8_t k[3] = {};
            if (i + 4 <= view.size()) std::memcpy(k, p + i + 1, 3);
            else if (!w.Copy(at + 1, k, 3)) k[0] = 0;
            if (k[0] == 'K') {
                if (k[1] == 5 && k[2] == 6) {
                    if (const uint64_t end = EndOfArchiveAt(w, at)) {
                        r.kind = SearchResult::EndRecord;
                        r.next = end;
                        return r;
                    }
                } else if (dataAt != kNowhere && k[1] == 7 && k[2] == 8) {
                    if (const uint64_t next = AfterDescriptorAt(w, at, at - dataAt)) {
                        r.kind = SearchResult::Descriptor;
                        r.next = next;
                        return r;
                    }
                } else if (dataAt != kNowhere && ((k[1] == 3 && k[2] == 4) || (k[1] == 1 && k[2] == 2)) &&
                           DescriptorEndsAt(w, dataAt, at)) {
                    r.kind = SearchResult::Descriptor;
                    r.next = at;
                    return r;
                }
            }
            ++i;
            // The reads above may have moved the window: go on from here.
            if (i < n && w.From(pos + i).data() != p + i) break;
        }
        pos += i;
    }
    r.end = limit + 1;
    return r;
}

enum class StreamEnd { Ended, Broke, Gap, Undecodable };

// A damaged stream can read on through bytes that are all alike (a Huffman
// block may take all-zero or all-one bits for one code over and over), and
// free space is often all zeros, or all 0xFF on flash memory. A stream that
// meets an unreadable sector, another file, the device's end or its own break
// after at least kSameRun such bytes in a row stopped where they began; one
// still going after kSameRunLimit of them is taken to have stopped there too.
// Real compressed data holds such runs only for files with about a thousand
// times as many equal bytes in a row.
constexpr uint64_t kSameRun = 512;
constexpr uint64_t kSameRunLimit = 1 << 20;
// What the decoder takes at a time, so that a run of bytes alike is noticed soon.
constexpr size_t kInflatePiece = 64 << 10;

// Follows the raw deflate stream that starts at `from`. `at` is then where
// it ended (Ended), where it stopped decoding (Broke: damaged or cut, by
// other data, the device's end or the cap), or the first unreadable sector
// it ran into before its end (Gap). Undecodable when the decoder could not
// be set up. A stream still going where another file starts is cut there.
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

StreamEnd FollowDeflate(DeviceWindow& w, Inflater& inflater, uint64_t from, NextFileStart& bound, uint64_t& at) {
    at = from;
    z_stream* zs = inflater.Start();
    if (!zs) return StreamEnd::Undecodable;
    z_stream& z = *zs;
    uint8_t* const out = inflater.Out();
    StreamEnd result = StreamEnd::Broke;
    uint64_t pos = from;
    // Where the bytes alike that the input taken so far ends with begin.
    uint64_t sameFrom = from;
    uint8_t same = 0;
    bool sameRanOn = false;
    while (pos <= kZipCap) {
        w.Step();
        const plm::ByteView view = w.From(pos);
        if (view.empty()) {
            if (w.Unreadable(pos)) result = StreamEnd::Gap;
            break;
        }
        const uint64_t stop = bound.In(pos, view);
        const size_t n = stop == kNowhere ? view.size() : static_cast<size_t>(stop - pos);
        size_t used = 0;
        int r = Z_OK;
        while (r == Z_OK && used < n && !sameRanOn) {
            const uint8_t* in = view.data() + used;
            const size_t piece = std::min(n - used, kInflatePiece);
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(piece);
            while (r == Z_OK && z.avail_in > 0) {
                z.next_out = out;
                z.avail_out = kInflatedChunk;
                r = inflate(&z, Z_NO_FLUSH);
            }
            const size_t taken = piece - z.avail_in;
            if (taken > 0) {
                const uint8_t last = in[taken - 1];
                size_t k = taken - 1;
                while (k > 0 && in[k - 1] == last) --k;
                // A piece all alike goes on the run before it when the byte is the same.
                if (k > 0 || last != same || pos + used == from) sameFrom = pos + used + k;
                same = last;
            }
            used += taken;
            sameRanOn = pos + used - sameFrom >= kSameRunLimit;
        }
        pos += used;
        if (r == Z_STREAM_END) result = StreamEnd::Ended;
        if (r != Z_OK || stop != kNowhere || sameRanOn) break;
    }
    at = pos;
    if (result != StreamEnd::Ended && pos - sameFrom >= kSameRun) {
        result = StreamEnd::Broke;
        at = sameFrom;
    }
    return result;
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

} // namespace

int GetZipLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    Inflater inflater;
    uint64_t p = 0;
    bool search = false;   // look for the end record from p on
    uint64_t limit = kZipCap;
    bool ended = false;    // the walk reached the end record
    // Where a search that found nothing stopped: the gaps it met before
    // that are the archive's.
    uint64_t searchedTo = 0;
    // The record whose header could not be read for an unreadable sector.
    uint64_t lostAt = 0;
    uint32_t lostBytes = 0;
    auto lost = [&](uint64_t at, uint32_t bytes) {
        if (!w.Unreadable(at, bytes)) return;
        lostAt = at;
        lostBytes = bytes;
    };
    // What a search in an entry's data found: true when the walk goes on.
    auto searched = [&](const SearchResult& r, uint64_t dataAt) {
        if (r.kind == SearchResult::Descriptor) {
            p = r.next;
            return true;
        }
        if (r.kind == SearchResult::EndRecord) {
            p = r.next;
            ended = true;
            w.Verified(p);
        } else {
            p = dataAt;
            searchedTo = r.end;
        }
        return false;
    };
    for (;;) {
        w.Step();
        uint32_t sig = 0;
        if (!w.U32(p, sig)) {
            lost(p, 4);
            break;
        }
        // A record where the one before said the next would be.
        if (IsRecord(sig)) w.Verified(p);
        if (sig == kLocalHeader) {
            uint16_t flags = 0, method = 0, m = 0, e = 0;
            uint32_t c = 0;
            if (!w.U16(p + 6, flags) || !w.U16(p + 8, method) || !w.U32(p + 18, c) || !w.U16(p + 26, m) ||
                !w.U16(p + 28, e)) {
                lost(p, kLocalHeaderBytes);
                break;
            }
            const bool descriptor = (flags & kFlagDataDescriptor) != 0;
            if (c == 0xFFFFFFFF || (descriptor && c == 0)) {
                // The data's size is not in this header: the data measures
                // itself where it can.
                const uint64_t dataAt = p + 30 + uint64_t(m) + e;
                const uint64_t wanted = descriptor ? dataAt : kNowhere;
                p = dataAt;
                NextFileStart next(dataAt);
                if (method == kMethodDeflated) {
                    uint64_t at = 0;
                    const StreamEnd end = FollowDeflate(w, inflater, dataAt, next, at);
                    if (end == StreamEnd::Ended) {
                        w.Verified(at);
                        p = at;
                        if (!descriptor) continue;  // the next record follows the data
                        if (const uint64_t next = AfterDescriptorAt(w, at, at - dataAt)) {
                            p = next;
                            continue;
                        }
                        break;  // no descriptor after the data: the archive's proven part ends there
                    }
                    if (end == StreamEnd::Broke) {
                        p = at;
                        break;
                    }
                    if (end == StreamEnd::Gap) {
                        // The data runs into an unreadable sector: its end,
                        // the descriptor or the end record may follow it.
                        if (searched(SearchOn(w, at, kZipCap, wanted, &next), dataAt)) continue;
                        break;
                    }
                }
                if (searched(SearchOn(w, dataAt, kZipCap, wanted, &next), dataAt)) continue;
                break;
            }
            p += 30 + uint64_t(c) + m + e;
            if (descriptor) {
                // Sizes given here and again in a descriptor after the data:
                // step over the descriptor (with or without its signature).
                const uint64_t at = p;
                uint32_t next = 0;
                if (w.U32(p, next) && next == kDataDescriptor) p += 4;
                p += 12;
                if (!w.U32(p, next) || !IsRecord(next)) {
                    lost(at, 20);
                    search = true;  // the sizes describe no record after the data: look from here
                    break;
                }
            }
        } else if (sig == kCentralHeader) {
            uint16_t m = 0, e = 0, r = 0;
            if (!w.U16(p + 28, m) || !w.U16(p + 30, e) || !w.U16(p + 32, r)) {
                lost(p, kCentralHeaderBytes);
                break;
            }
            p += 46 + uint64_t(m) + e + r;
        } else if (sig == kEndOfCentralDirectory) {
            uint16_t r = 0;
            if (!w.U16(p + 20, r)) {
                lost(p, 22);
                break;
            }
            p += 22 + uint64_t(r);
            ended = true;
            w.Verified(p);
            break;
        } else if (sig == kDigitalSignature) {
            uint16_t n = 0;
            if (!w.U16(p + 4, n)) {
                lost(p, 6);
                break;
            }
            p += 6 + uint64_t(n);
        } else if (sig == kZip64End) {
            uint64_t n = 0;
            if (!w.U64(p + 4, n)) {
                lost(p, 12);
                break;
            }
            if (n > kZipCap) break;
            p += 12 + n;
        } else if (sig == kZip64Locator) {
            p += 20;
        } else if (sig == kArchiveExtraData) {
            uint32_t n = 0;
            if (!w.U32(p + 4, n)) {
                lost(p, 8);
                break;
            }
            p += 8 + uint64_t(n);
        } else {
            // No record where one should be: unless this is the archive's
            // very first byte, the central directory may still follow.
            if (const uint64_t after = AfterSigningBlock(w, p)) {
                p = after;
                continue;
            }
            search = p > 0;
            limit = p + kGapSearch < kZipCap ? p + kGapSearch : kZipCap;
            break;
        }
        if (p > kZipCap) break;
    }
    // A record lost in an unreadable sector: the rest of the archive, up to
    // its end record, may follow.
    if (lostBytes) {
        search = true;
        limit = kZipCap;
    }
    if (!ended && search && p <= limit) {
        NextFileStart next(p);
        const SearchResult r = SearchOn(w, p, limit, kNowhere, &next);
        if (r.kind == SearchResult::EndRecord) {
            p = r.next;
            w.Verified(p);
            ended = true;
        } else {
            searchedTo = r.end;
        }
    }
    if (!ended) {
        if (lostBytes) p = std::max(p, w.PastGap(lostAt, lostBytes));
        else if (searchedTo > p) p = w.PastGap(p, searchedTo - p);  // the bytes the search went over
    }
    *length = w.Clamp(p);
    return 2;
}
