// ZIP archives and the formats built on them: Java archives ("META-INF" as
// the first entry) and Office Open XML documents ("[Content_Types].xml" as
// the first entry).
#include <algorithm>
#include <cstring>
#include <vector>

#include "carver/DeviceWindow.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"
#include "common/CompareNoCase.h"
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
// directory. Where the walk cannot go on by sizes (an entry whose sizes
// follow its data in a data descriptor, a ZIP64 entry, or bytes that are no
// record, such as a signing block before the central directory), the end of
// central directory record is looked for instead, and taken only when the
// central directory that it names ends right before it. An entry whose sizes
// follow its data is stepped over by its data descriptor, found by its
// signature and taken only when the size it gives is the distance to it.
// Without an end record the archive ends where its walked structure does,
// never at the device's end: whatever follows may be other files.
// An unreadable sector in an entry's data is stepped over by the sizes, or
// passed by the search for the data descriptor; a record header that lies in
// one is lost, and the end record is looked for after it. Where that is not
// found either, the archive takes in the unreadable sector, so that it is
// never counted whole. So does an archive whose search for a data descriptor
// or for the end record went over an unreadable sector and found neither
// after it: what it looked for (the descriptor, the central directory, the
// end record) may have been in the sector.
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
// How far bytes that are no record (padding, a block some writer adds) are
// searched for the end record: beyond that they are taken for the end of a
// damaged archive rather than read through. A signing block of an Android
// package, which may be larger, is stepped over by its own size instead.
constexpr uint64_t kGapSearch = 64 << 10;

bool IsRecord(uint32_t sig) {
    switch (sig) {
    case kLocalHeader: case kCentralHeader: case kEndOfCentralDirectory: case kDigitalSignature:
    case kZip64End: case kZip64Locator: case kArchiveExtraData:
        return true;
    default:
        return false;
    }
}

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

// The position after the data descriptor of an entry whose data starts at
// `dataAt`, when a descriptor whose compressed size is the data's length
// (32 or 64 bits) is found before `limit`: by its signature, or, for one
// written without, by the record that follows it.
bool FindDataDescriptor(DeviceWindow& w, uint64_t dataAt, uint64_t limit, uint64_t& next) {
    for (uint64_t pos = dataAt; pos <= limit;) {
        w.Step();
        const plm::ByteView view = w.From(pos);
        if (view.empty()) {
            // An unreadable sector in the data: the descriptor may follow it.
            if (w.Unreadable(pos) && w.ReadableFrom(pos, limit)) continue;
            return false;
        }
        const uint8_t* p = view.data();
        const size_t n = view.size();
        size_t i = 0;
        while (i < n) {
            const void* hit = std::memchr(p + i, 'P', n - i);
            if (!hit) {
                i = n;
                break;
            }
            i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
            const uint64_t at = pos + i;
            if (at > limit) return false;
            if (w.Matches(at, "PK\x07\x08", 4)) {
                const uint64_t data = at - dataAt;
                uint32_t size32 = 0, sig = 0;
                uint64_t size64 = 0;
                // Sizes of 32 bits, or of 64 (ZIP64): where both fit, the
                // record that follows tells them apart.
                const bool fits32 = w.U32(at + 8, size32) && size32 == data;
                const bool fits64 = w.U64(at + 8, size64) && size64 == data;
                if (fits64 && !(fits32 && w.U32(at + 16, sig) && IsRecord(sig)) && w.U32(at + 24, sig) &&
                    IsRecord(sig)) {
                    next = at + 24;
                    return true;
                }
                if (fits32) {
                    next = at + 16;
                    return true;
                }
            } else if (at >= dataAt + 12 && (w.Matches(at, "PK\x03\x04", 4) || w.Matches(at, "PK\x01\x02", 4))) {
                // A record right after a descriptor without its signature
                // (CRC and the two sizes, of 32 or 64 bits).
                uint32_t size32 = 0;
                uint64_t size64 = 0;
                if ((w.U32(at - 8, size32) && size32 == at - 12 - dataAt) ||
                    (at >= dataAt + 20 && w.U64(at - 16, size64) && size64 == at - 20 - dataAt)) {
                    next = at;
                    return true;
                }
            }
            // The reads above may have moved the window: go on from here.
            ++i;
            if (w.From(pos + i).data() != p + i) break;
        }
        pos += i;
    }
    return false;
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

// Looks for the end of central directory record from `from` on, up to `limit`.
uint64_t FindEndOfArchive(DeviceWindow& w, uint64_t from, uint64_t limit) {
    for (uint64_t pos = from; pos <= limit;) {
        w.Step();
        const plm::ByteView view = w.From(pos);
        if (view.empty()) {
            if (w.Unreadable(pos) && w.ReadableFrom(pos, limit)) continue;
            return 0;
        }
        const uint8_t* p = view.data();
        const size_t n = view.size();
        size_t i = 0;
        for (;;) {
            const void* hit = std::memchr(p + i, 'P', n - i);
            if (!hit) {
                i = n;
                break;
            }
            i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - p);
            // The signature's other bytes, where the window holds them
            // (else read across the window's end).
            const bool sig = i + 4 <= n ? p[i + 1] == 'K' && p[i + 2] == 5 && p[i + 3] == 6
                                        : w.Matches(pos + i, "PK\x05\x06", 4);
            if (sig)
                if (const uint64_t end = EndOfArchiveAt(w, pos + i)) return end;
            if (pos + i >= limit) return 0;
            ++i;
            if (i >= n) break;
            // EndOfArchiveAt may have moved the window: go on from here.
            if (w.From(pos + i).data() != p + i) break;
        }
        pos += i;
    }
    return 0;
}

} // namespace

int GetZipLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    uint64_t p = 0;
    bool search = false;   // look for the end record from p on
    uint64_t limit = kZipCap;
    bool ended = false;    // the walk reached the end record
    // The record whose header could not be read for an unreadable sector.
    uint64_t lostAt = 0;
    uint32_t lostBytes = 0;
    auto lost = [&](uint64_t at, uint32_t bytes) {
        if (!w.Unreadable(at, bytes)) return;
        lostAt = at;
        lostBytes = bytes;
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
            uint16_t flags = 0, m = 0, e = 0;
            uint32_t c = 0;
            if (!w.U16(p + 6, flags) || !w.U32(p + 18, c) || !w.U16(p + 26, m) || !w.U16(p + 28, e)) {
                lost(p, kLocalHeaderBytes);
                break;
            }
            if (c == 0xFFFFFFFF || ((flags & kFlagDataDescriptor) && c == 0)) {
                // The data's size is not in this header.
                p += 30 + uint64_t(m) + e;
                uint64_t next = 0;
                if ((flags & kFlagDataDescriptor) && FindDataDescriptor(w, p, kZipCap, next)) {
                    p = next;
                    continue;
                }
                search = true;
                break;
            }
            p += 30 + uint64_t(c) + m + e;
            if (flags & kFlagDataDescriptor) {
                // Sizes given here and again in a descriptor after the data:
                // step over the descriptor (with or without its signature).
                const uint64_t descriptor = p;
                uint32_t next = 0;
                if (w.U32(p, next) && next == kDataDescriptor) p += 4;
                p += 12;
                if (!w.U32(p, next) || !IsRecord(next)) {
                    lost(descriptor, 20);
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
    bool found = false;
    if (!ended && search) {
        if (const uint64_t end = FindEndOfArchive(w, p, limit)) {
            p = end;
            w.Verified(end);
            found = true;
        }
    }
    if (!ended && !found) {
        if (lostBytes) p = std::max(p, w.PastGap(lostAt, lostBytes));
        else if (search && p <= limit) p = w.PastGap(p, limit - p + 1);  // the bytes the searches went over
    }
    *length = w.Clamp(p);
    return 2;
}
