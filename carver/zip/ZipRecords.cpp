#include "carver/zip/ZipRecords.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace zipfind {

bool IsRecord(uint32_t sig) {
    switch (sig) {
    case kLocalHeader: case kCentralHeader: case kEndOfCentralDirectory: case kDigitalSignature:
    case kZip64End: case kZip64Locator: case kArchiveExtraData:
        return true;
    default:
        return false;
    }
}

uint64_t AfterDescriptorAt(DeviceWindow& w, uint64_t at, uint64_t dataAt, const DataCheck& check, bool* crcChecked) {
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
    const bool damaged = crcKnown && !(w.U32(crcAt, crc) && crc == wanted);
    if (damaged && !check.damagedEnds) return 0;
    if (crcChecked) *crcChecked = crcKnown && !damaged;
    auto recordAt = [&w](uint64_t pos) {
        uint32_t next = 0;
        return w.U32(pos, next) && IsRecord(next);
    };
    if (damaged) {
        const uint64_t next = AfterDescriptorAt(w, at, dataAt, [&] {
            DataCheck sizesOnly = check;
            sizesOnly.storedCrc = nullptr;
            sizesOnly.damagedEnds = false;
            return sizesOnly;
        }());
        return next && (sig == kDataDescriptor || recordAt(next)) ? next : 0;
    }
    // A ZIP64 entry's descriptor has 64-bit sizes, unless the record after
    // it says the writer wrote them in 32 bits (which the format allows).
    if (check.wide) {
        if (fits64 && (!fits32 || recordAt(sizes + 16) || !recordAt(sizes + 8))) return sizes + 16;
        return fits32 ? sizes + 8 : 0;
    }
    if (fits64 && !(fits32 && recordAt(sizes + 8)) && recordAt(sizes + 16)) return sizes + 16;
    if (fits32) return sizes + 8;
    return fits64 ? sizes + 16 : 0;
}

bool DescriptorFits(DeviceWindow& w, uint64_t at, uint64_t next, uint64_t dataAt, uint64_t& plain) {
    const uint64_t data = at - dataAt;
    uint32_t plain32 = 0, sig = 0;
    const uint64_t n = next - at;
    if (n == 12 || n == 16) {
        if (!w.U32(next - 4, plain32)) return false;
        plain = plain32;
    } else if (n != 20 && n != 24) {
        return false;
    } else if (!w.U64(next - 8, plain)) {
        return false;
    }
    if (!DeflateCanGive(plain, data)) return false;
    return (w.U32(next, sig) && IsRecord(sig)) || w.StopsAt(next);
}

bool DeflateCanGive(uint64_t plain, uint64_t packed) {
    // Deflate keeps what it cannot shrink in stored blocks (a few bytes of
    // header each), and shrinks nothing more than 1,032 to 1.
    return plain / 1032 <= packed + 1 && packed <= plain + plain / 8 + 64;
}

uint64_t DescriptorPrefixEnd(DeviceWindow& w, uint64_t at, uint64_t dataAt, uint64_t plain, uint32_t crc, bool wide) {
    uint32_t v = 0;
    uint64_t q = at;
    if (w.U32(q, v) && v == kDataDescriptor) q += 4;
    if (!(w.U32(q, v) && v == crc)) return 0;
    q += 4;
    uint64_t v64 = 0;
    const uint64_t data = at - dataAt;
    if (!wide && w.U32(q, v) && v == static_cast<uint32_t>(data) && data <= 0xFFFFFFFFu) {
        q += 4;
        if (w.U32(q, v) && v == static_cast<uint32_t>(plain) && plain <= 0xFFFFFFFFu) q += 4;
    } else if (w.U64(q, v64) && v64 == data) {
        q += 8;
        if (w.U64(q, v64) && v64 == plain) q += 8;
    }
    return q;
}

uint64_t DescriptorEndingAt(DeviceWindow& w, uint64_t dataAt, uint64_t at, const DataCheck& check, bool* crcChecked) {
    for (uint64_t bytes : {uint64_t(12), uint64_t(20)})
        if (at >= dataAt + bytes && AfterDescriptorAt(w, at - bytes, dataAt, check, crcChecked) == at)
            return at - bytes;
    return kNowhere;
}

uint64_t LocalHeaderCutAt(DeviceWindow& w, uint64_t at) {
    const plm::ByteView v = w.Ahead(at, static_cast<uint32_t>(kLocalHeaderBytes + kSameRun));
    if (v.size() < kLocalHeaderBytes + kSameRun) return at;
    // The run, read back from its far end: where it begins.
    const uint8_t free = v.u8(kLocalHeaderBytes + kSameRun - 1);
    if (free != 0x00 && free != 0xFF) return at;
    size_t k = kLocalHeaderBytes + kSameRun - 1;
    while (k > 4 && v.u8(k - 1) == free) --k;
    if (k >= kLocalHeaderBytes) return at;
    // A field whose first bytes stand is kept whole: its last bytes (a
    // version's or a method's high byte) are often the very bytes free
    // space holds.
    static constexpr size_t kFieldEnds[] = {4, 6, 8, 10, 12, 14, 18, 22, 26, 28, 30};
    for (const size_t end : kFieldEnds)
        if (end >= k) return at + end;
    return at;
}

bool FollowableRecordAt(DeviceWindow& w, uint64_t at, bool central) {
    uint16_t version = 0, method = 0, name = 0;
    const uint64_t base = central ? at + 2 : at;
    if (!w.U16(base + 4, version) || !w.U16(base + 8, method) || !w.U16(at + (central ? 28 : 26), name)) return false;
    const bool knownMethod = method <= 20 || (method >= 93 && method <= 99);
    return (version & 0xFF) <= 63 && knownMethod && name >= 1 && name <= kLongestName;
}

namespace {

// A ZIP64 value: one past any cap is as good as another, and kept short of
// 2^64 so that no position it is added to wraps.
uint64_t Wide(uint64_t v) { return std::min<uint64_t>(v, uint64_t(1) << 48); }

// The ZIP64 extra field (id 1) among the `bytes` of extra fields at `at`:
// where its data begins and how many of its bytes lie inside the extra.
bool Zip64Field(DeviceWindow& w, uint64_t at, uint16_t bytes, uint64_t& data, uint64_t& n) {
    const uint64_t end = at + bytes;
    for (uint64_t x = at; x + 4 <= end;) {
        uint16_t id = 0, size = 0;
        if (!w.U16(x, id) || !w.U16(x + 2, size)) return false;
        if (id == 1) {
            data = x + 4;
            n = std::min<uint64_t>(size, end - data);
            return true;
        }
        x += 4 + uint64_t(size);
    }
    return false;
}

// The values of a ZIP64 field, in the order of the 32-bit fields they stand
// for (`wide`: those that hold 0xFFFFFFFF). The field holds those values
// alone, or, long enough for all of them, every one in its place (some
// writers always write both sizes). Values it lacks stay kNowhere.
template <size_t N>
void Zip64Values(DeviceWindow& w, uint64_t data, uint64_t n, const bool (&wide)[N], uint64_t (&out)[N]) {
    const bool all = n >= 8 * N;
    uint64_t q = data;
    for (size_t k = 0; k < N; ++k) {
        if (!wide[k] && !all) continue;
        uint64_t v = 0;
        if (wide[k] && q + 8 <= data + n && w.U64(q, v)) out[k] = Wide(v);
        q += 8;
    }
}

// Where the archive whose central directory [dirStart, dirEnd) no end
// record gives the offset of (Info-ZIP writing ZIP64 to a pipe) begins, by
// the directory's own numbers: its last entry names a local header at the
// offset it states from the archive's start, and that header bears the
// entry's name, and its data (of the size the entry states), with its
// descriptor where the entry has one, ends right where the directory
// begins; that data's CRC-32 and sizes, in the header or the descriptor,
// are the entry's. kNowhere when no such header stands there, or it would
// place the archive before the first byte. A name alone places nothing: every
// archive of a kind begins with the same one (mimetype).
// The local header that places the archive (its position in `w`), and the
// offset the directory gives it from the archive's first byte.
struct Placing {
    uint64_t header = kNowhere, offset = 0;
};

Placing PlacingHeader(DeviceWindow& w, uint64_t dirStart, uint64_t dirEnd) {
    // The last header: the one that ends where the directory does (found
    // from there back, so that a sector lost among the ones before it
    // costs nothing). Its bytes are read once, not a sector at a time
    // backwards.
    CentralEntry last;
    uint64_t lastAt = kNowhere;
    const uint64_t lowest = dirEnd - std::min(dirEnd - dirStart, kLongestCentralHeader);
    if (dirEnd < lowest + kCentralHeaderBytes) return {};
    const plm::ByteView span = w.Ahead(lowest, static_cast<uint32_t>(dirEnd - lowest));
    for (uint64_t q = dirEnd - kCentralHeaderBytes + 1; q-- > lowest;) {
        const uint64_t k = q - lowest;
        if (k + 4 <= span.size()) {
            if (span.u8(k) != 'P' || span.u8(k + 1) != 'K' || span.u8(k + 2) != 1 || span.u8(k + 3) != 2) continue;
        } else {
            uint32_t sig = 0;
            if (!w.U32(q, sig) || sig != kCentralHeader) continue;
        }
        if (CentralHeaderAt(w, q, last) && q + last.length == dirEnd) {
            lastAt = q;
            break;
        }
    }
    if (lastAt == kNowhere || last.packed == kNowhere || last.plain == kNowhere || last.offset == kNowhere ||
        last.packed > dirStart)
        return {};
    const bool descriptor = (last.flags & kFlagDataDescriptor) != 0;
    uint8_t name[256];
    auto sameName = [&](uint64_t local) {
        for (uint32_t k = 0; k < last.nameBytes; k += 256) {
            const uint32_t n = std::min<uint32_t>(256, last.nameBytes - k);
            if (!w.Copy(local + 30 + k, name, n) || !w.Matches(lastAt + 46 + k, name, n)) return false;
        }
        return true;
    };
    // The header that ends right there: its local extra field's length,
    // which may differ from the directory's, is what places it.
    auto fits = [&](uint64_t local, uint64_t dataAt) {
        uint32_t sig = 0, crc = 0;
        uint16_t nameBytes = 0;
        StatedSizes sizes;
        if (!w.U32(local, sig) || sig != kLocalHeader || !w.U16(local + 26, nameBytes) ||
            nameBytes != last.nameBytes || !w.U32(local + 14, crc) || !LocalHeaderSizes(w, local, sizes) ||
            !sameName(local))
            return false;
        if (!descriptor)
            return crc == last.crc && sizes.packed == last.packed && sizes.plain == last.plain &&
                   dataAt + last.packed == dirStart;
        DataCheck check;
        check.decoded = true;
        check.plain = last.plain;
        check.crc = last.crc;
        check.wide = sizes.zip64;
        return AfterDescriptorAt(w, dataAt + last.packed, dataAt, check) == dirStart;
    };
    static constexpr uint64_t kDescriptors[] = {12, 16, 20, 24}, kNone[] = {0};
    const std::span<const uint64_t> afters = descriptor ? std::span<const uint64_t>(kDescriptors) : kNone;
    for (const uint64_t after : afters) {
        if (dirStart - last.packed < after + 30 + last.nameBytes) continue;
        const uint64_t dataAt = dirStart - last.packed - after;
        // The headers that a local extra field of 0 to 65,535 bytes would
        // place: those among the bytes there that begin with a signature.
        const uint64_t highest = dataAt - 30 - last.nameBytes;
        const uint64_t low = highest - std::min<uint64_t>(highest, 0xFFFF);
        const plm::ByteView span = w.Ahead(low, static_cast<uint32_t>(highest - low + 4));
        for (uint64_t local = highest + 1; local-- > low;) {
            const uint64_t k = local - low;
            if (k + 4 <= span.size() &&
                (span.u8(k) != 'P' || span.u8(k + 1) != 'K' || span.u8(k + 2) != 3 || span.u8(k + 3) != 4))
                continue;
            uint16_t x = 0;
            if (!w.U16(local + 28, x) || x != highest - local || !fits(local, dataAt)) continue;
            return {local, last.offset};
        }
    }
    return {};
}

uint64_t PlacedByLastEntry(DeviceWindow& w, uint64_t dirStart, uint64_t dirEnd) {
    // Every archive cut before this one whose search passes its end record
    // asks the same: it is worked out once in a scan, by device offsets.
    const uint64_t key = w.DeviceOffset(dirEnd), check = w.DeviceOffset(dirStart);
    uint64_t placed = kNowhere;
    if (!w.Recall(key, check, placed)) {
        const Placing p = PlacingHeader(w, dirStart, dirEnd);
        if (p.header != kNowhere && w.DeviceOffset(p.header) >= p.offset) placed = w.DeviceOffset(p.header) - p.offset;
        w.Keep(key, check, placed);
    }
    // Before this file's first byte: not this file's.
    return placed != kNowhere && placed >= w.DeviceOffset(0) ? placed - w.DeviceOffset(0) : kNowhere;
}

} // namespace

bool LocalHeaderSizes(DeviceWindow& w, uint64_t at, StatedSizes& sizes) {
    uint32_t packed = 0, plain = 0;
    uint16_t flags = 0, m = 0, e = 0;
    if (!w.U16(at + 6, flags) || !w.U32(at + 18, packed) || !w.U32(at + 22, plain) || !w.U16(at + 26, m) ||
        !w.U16(at + 28, e))
        return false;
    const bool wide[2] = {plain == 0xFFFFFFFF, packed == 0xFFFFFFFF};
    uint64_t values[2] = {wide[0] ? kNowhere : plain, wide[1] ? kNowhere : packed};
    uint64_t data = 0, n = 0;
    // Its extra fields are looked through where a size needs them, or where
    // a descriptor's form does and a writer's name length puts them (a
    // damaged header's might lie far off, in another file's bytes).
    const bool field = (wide[0] || wide[1] || ((flags & kFlagDataDescriptor) && m <= kLongestName)) && e >= 4 &&
                       Zip64Field(w, at + 30 + uint64_t(m), e, data, n);
    if ((wide[0] || wide[1]) && field) Zip64Values(w, data, n, wide, values);
    sizes.plain = values[0];
    sizes.packed = values[1];
    sizes.zip64 = wide[0] || wide[1] || field;
    return true;
}

bool NamedLocalHeader(DeviceWindow& w, uint64_t at, uint64_t& offset) {
    CentralEntry e;
    if (!CentralHeaderAt(w, at, e)) return false;
    offset = e.offset;
    return offset != kNowhere;
}

namespace {

// Where the directory that the end record at `at` ends lies, and the offset
// its own archive's first byte counts it from (kNowhere: no offset, or none
// of its fields hold). False when no directory stands there.
bool DirectoryBefore(DeviceWindow& w, uint64_t at, uint64_t& dirStart, uint64_t& dirEnd, uint64_t& offset) {
    uint16_t disk = 0, cdDisk = 0;
    uint32_t cdSize = 0, cdOffset = 0, sig = 0;
    if (!w.U16(at + 4, disk) || !w.U16(at + 6, cdDisk) || !w.U32(at + 12, cdSize) || !w.U32(at + 16, cdOffset))
        return false;
    if (disk != 0 || cdDisk != 0) return false;
    uint64_t dirSize = cdSize;
    dirEnd = at;
    offset = cdOffset;
    const bool wide = cdOffset == 0xFFFFFFFF || cdSize == 0xFFFFFFFF;
    // The ZIP64 end record as writers put it: no extensible data, right
    // before its locator. Its own offset in the locator counts from the
    // archive's start, which is what is looked for here.
    uint64_t size64 = 0;
    const uint64_t zip64End = at >= 20 + 56 ? at - 20 - 56 : kNowhere;
    if (zip64End != kNowhere && w.U32(at - 20, sig) && sig == kZip64Locator && w.U32(zip64End, sig) &&
        sig == kZip64End && w.U64(zip64End + 4, size64) && size64 == 44) {
        dirEnd = zip64End;
        if (wide && (!w.U64(zip64End + 40, dirSize) || !w.U64(zip64End + 48, offset))) return false;
    } else if (cdSize == 0xFFFFFFFF) {
        return false;
    } else if (cdOffset == 0xFFFFFFFF) {
        offset = kNowhere;
    }
    if (dirSize == 0 || dirSize > dirEnd) return false;
    dirStart = dirEnd - dirSize;
    // (One with no offset is checked by its own last entry.)
    return offset == kNowhere || (w.U32(dirStart, sig) && sig == kCentralHeader);
}

} // namespace

uint64_t PlacedStart(DeviceWindow& w, uint64_t at) {
    uint64_t dirStart = 0, dirEnd = 0, offset = 0;
    if (!DirectoryBefore(w, at, dirStart, dirEnd, offset)) return kNowhere;
    // No offset to count back by: the directory's own last entry places the
    // archive.
    if (offset == kNowhere) return PlacedByLastEntry(w, dirStart, at);
    return offset > dirStart ? kNowhere : dirStart - offset;
}

bool DirectoryHolds(DeviceWindow& w, uint64_t at, uint64_t local) {
    uint64_t dirStart = 0, dirEnd = 0, offset = 0;
    if (!DirectoryBefore(w, at, dirStart, dirEnd, offset) || offset == kNowhere || local + offset < dirStart)
        return false;
    Directory d;
    d.start = dirStart;
    d.end = dirEnd;
    return DirectoryNames(w, d, {local + offset - dirStart});
}

bool NamesFirstLocalHeader(DeviceWindow& w, uint64_t at) {
    uint16_t nameBytes = 0, firstName = 0;
    if (!w.U16(at + 28, nameBytes) || nameBytes == 0 || !w.U16(26, firstName) || firstName != nameBytes) return false;
    for (uint32_t k = 0; k < nameBytes; k += 256) {
        const uint32_t n = std::min<uint32_t>(256, nameBytes - k);
        uint8_t own[256], named[256];
        if (!w.Copy(30 + k, own, n) || !w.Copy(at + 46 + k, named, n) || std::memcmp(own, named, n) != 0) return false;
    }
    return true;
}

uint64_t EndOfArchiveAt(DeviceWindow& w, uint64_t at, Directory* directory, bool selfExtractor) {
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
    } else if (cdSize == 0xFFFFFFFF) {
        return 0;
    } else if (cdOffset == 0xFFFFFFFF) {
        if (dirSize == 0 || dirSize > at || PlacedByLastEntry(w, at - dirSize, at) != 0) return 0;
        dirStart = at - dirSize;
    }
    uint64_t before = 0;
    if (selfExtractor && dirSize != 0 && dirSize <= dirEnd && dirStart > dirEnd - dirSize) {
        const uint64_t placed = dirEnd - dirSize;
        uint64_t first = 0;
        if (NamedLocalHeader(w, placed, first) && first == dirStart - placed && NamesFirstLocalHeader(w, placed)) {
            before = first;
            dirStart = placed;
        }
    }
    if (dirSize == 0 || dirStart > dirEnd || dirEnd - dirStart != dirSize) return 0;
    // The directory's first header, unless it lies in an unreadable sector.
    if (w.U32(dirStart, sig) ? sig != kCentralHeader : !w.Unreadable(dirStart, 4)) return 0;
    if (directory) *directory = {dirStart, dirEnd, before};
    return at + 22 + comment;
}

bool CentralHeaderAt(DeviceWindow& w, uint64_t at, CentralEntry& e) {
    uint32_t sig = 0, packed32 = 0, plain32 = 0, offset32 = 0;
    uint16_t comment = 0;
    if (!w.U32(at, sig) || sig != kCentralHeader || !w.U16(at + 8, e.flags) || !w.U16(at + 10, e.method) ||
        !w.U32(at + 16, e.crc) || !w.U32(at + 20, packed32) || !w.U32(at + 24, plain32) ||
        !w.U16(at + 28, e.nameBytes) || !w.U16(at + 30, e.extraBytes) || !w.U16(at + 32, comment) ||
        !w.U32(at + 42, offset32))
        return false;
    e.length = 46 + uint64_t(e.nameBytes) + e.extraBytes + comment;
    const bool wide[3] = {plain32 == 0xFFFFFFFF, packed32 == 0xFFFFFFFF, offset32 == 0xFFFFFFFF};
    uint64_t values[3] = {wide[0] ? kNowhere : plain32, wide[1] ? kNowhere : packed32,
                          wide[2] ? kNowhere : offset32};
    uint64_t data = 0, n = 0;
    if ((wide[0] || wide[1] || wide[2]) && Zip64Field(w, at + 46 + uint64_t(e.nameBytes), e.extraBytes, data, n))
        Zip64Values(w, data, n, wide, values);
    // A value the ZIP64 field lacks is unknown: kNowhere.
    e.plain = values[0];
    e.packed = values[1];
    e.offset = values[2];
    return true;
}

std::vector<CentralEntry> DirectoryEntries(DeviceWindow& w, const Directory& d, uint64_t from) {
    std::vector<CentralEntry> entries;
    for (uint64_t q = d.start; q < d.end;) {
        w.Step();
        CentralEntry e;
        if (!CentralHeaderAt(w, q, e)) break;
        q += e.length;
        if (e.offset < d.before) continue;
        e.offset -= d.before;
        // Local headers lie before the directory.
        if (e.offset >= from && e.offset < d.start) {
            if (entries.size() == kMostNamedEntries) return {};
            entries.push_back(e);
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const CentralEntry& a, const CentralEntry& b) { return a.offset < b.offset; });
    for (size_t k = 0; k < entries.size(); ++k) {
        size_t j = k + 1;
        while (j < entries.size() && entries[j].offset == entries[k].offset) ++j;
        entries[k].next = j < entries.size() ? entries[j].offset : d.start;
    }
    return entries;
}

const CentralEntry* EntryNaming(const std::vector<CentralEntry>& entries, uint64_t offset) {
    const auto it = std::lower_bound(entries.begin(), entries.end(), offset,
                                     [](const CentralEntry& e, uint64_t at) { return e.offset < at; });
    return it != entries.end() && it->offset == offset ? &*it : nullptr;
}

bool StatedSizesLeadOn(DeviceWindow& w, uint64_t at) {
    uint16_t flags = 0, m = 0, e = 0;
    uint32_t c = 0, sig = 0;
    StatedSizes sizes;
    if (!w.U16(at + 6, flags) || !w.U32(at + 18, c) || !w.U16(at + 26, m) || !w.U16(at + 28, e) ||
        !LocalHeaderSizes(w, at, sizes))
        return false;
    if (c == 0xFFFFFFFF || ((flags & kFlagDataDescriptor) && c == 0)) return false;
    const uint64_t dataAt = at + 30 + uint64_t(m) + e;
    uint64_t q = dataAt + c;
    DataCheck check;
    check.wide = sizes.zip64;
    // Where the scan does not read (past its range, past the device), a
    // record it would lead to costs a read of its own: it is not looked for.
    if (q >= w.ScanReach()) return false;
    if (flags & kFlagDataDescriptor)
        if (const uint64_t next = AfterDescriptorAt(w, q, dataAt, check)) q = next;
    if (!w.U32(q, sig)) return false;
    if (sig == kLocalHeader) return FollowableRecordAt(w, q, false);
    // The central directory: the headers there, as far as they run.
    for (CentralEntry ce; q < kZipCap && CentralHeaderAt(w, q, ce); q += ce.length) {
        w.Step();
        if (ce.offset == at) return true;
    }
    return false;
}

bool DirectoryNames(DeviceWindow& w, const Directory& d, const std::vector<uint64_t>& offsets) {
    // Those not named yet (a few: the records followed past unproven
    // points). A header of the directory itself is the archive's.
    std::vector<uint64_t> left = offsets;
    left.erase(std::remove_if(left.begin(), left.end(), [&d](uint64_t at) { return at >= d.start && at < d.end; }),
               left.end());
    for (uint64_t q = d.start; q < d.end && !left.empty();) {
        w.Step();
        CentralEntry e;
        if (!CentralHeaderAt(w, q, e)) {
            if (w.Unreadable(q, kCentralHeaderBytes)) return true;
            break;
        }
        left.erase(std::remove(left.begin(), left.end(), e.offset), left.end());
        q += e.length;
    }
    return left.empty();
}

uint64_t AfterSigningBlock(DeviceWindow& w, uint64_t at) {
    uint64_t size = 0, again = 0;
    uint32_t sig = 0;
    if (!w.U64(at, size) || size < 24 || size > kZipCap) return 0;
    const uint64_t end = at + 8 + size;
    if (!w.Matches(end - 16, "APK Sig Block 42", 16) || !w.U64(end - 24, again) || again != size) return 0;
    return w.U32(end, sig) && sig == kCentralHeader ? end : 0;
}

bool LocalHeaderAgrees(DeviceWindow& w, uint64_t header, const CentralEntry& e, const LocalFixed* kept) {
    uint32_t sig = 0, crc = 0;
    uint16_t flags = 0, method = 0, m = 0;
    if (kept) {
        crc = kept->crc;
        flags = kept->flags;
        method = kept->method;
        m = kept->nameBytes;
    } else if (!w.U32(header, sig) || sig != kLocalHeader || !w.U16(header + 6, flags) || !w.U16(header + 8, method) ||
               !w.U32(header + 14, crc) || !w.U16(header + 26, m)) {
        return false;
    }
    return method == e.method && m == e.nameBytes && ((flags & kFlagDataDescriptor) || crc == e.crc);
}

uint64_t NamedDataStart(DeviceWindow& w, uint64_t header, const CentralEntry& e, const LocalFixed* kept) {
    const bool descriptor = (e.flags & kFlagDataDescriptor) != 0;
    if (e.packed > e.next) return kNowhere;
    // The data ends where the next named record begins, or one descriptor
    // before it.
    auto endsRight = [&](uint64_t dataAt) {
        const uint64_t end = dataAt + e.packed;
        if (!descriptor) return end == e.next;
        return end < e.next && AfterDescriptorAt(w, end, dataAt, DataCheck()) == e.next;
    };
    uint16_t m = kept ? kept->nameBytes : 0, x = kept ? kept->extraBytes : 0;
    if (!kept) {
        w.U16(header + 26, m);
        w.U16(header + 28, x);
    }
    const uint64_t named = header + 30 + e.nameBytes;
    for (const uint64_t dataAt : {header + 30 + m + x, named + x, named + e.extraBytes})
        if (endsRight(dataAt)) return dataAt;
    // Neither local length holds: the data is the stated size that ends
    // right there.
    static constexpr uint64_t kDescriptors[] = {16, 12, 24, 20}, kNone[] = {0};
    const std::span<const uint64_t> afters = descriptor ? std::span<const uint64_t>(kDescriptors) : kNone;
    for (const uint64_t after : afters) {
        if (e.next < named + after + e.packed) continue;
        const uint64_t dataAt = e.next - after - e.packed;
        if (endsRight(dataAt)) return dataAt;
    }
    return kNowhere;
}

} // namespace zipfind
