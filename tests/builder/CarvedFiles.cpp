/*
 * Builds, in memory, byte images of many file formats for tests of code that finds and measures
 * files on a disk image: compound documents, ZIP, RAR, JPEG, GIF, PNG, icons, TIFF, MPEG audio,
 * MIDI, ASF, FLV, MP4 and QuickTime boxes, and formats whose length sits in their first sector.
 * Each builder starts from an empty or Filler-made vector and writes fields through small append
 * helpers or Put calls at fixed offsets. Filler content is deterministic, so a given spec always
 * yields the same bytes. AllCarvedSamples calls most builders once per type code and pairs each
 * image with the length a reader is expected to measure.
 */
#include "tests/builder/CarvedFiles.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

#include "tests/builder/SparseImage.h"

namespace tb {

namespace {

void Text(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
void U8(Bytes& b, uint8_t v) { b.push_back(v); }
// Passing the current size as the position turns a positioned write into an append. U16BE and
// U32BE reach PutU16BE, which resizes first.
void U16(Bytes& b, uint16_t v) { PutU16(b, b.size(), v); }
void U32(Bytes& b, uint32_t v) { PutU32(b, b.size(), v); }
void U64(Bytes& b, uint64_t v) { PutU64(b, b.size(), v); }
void U16BE(Bytes& b, uint16_t v) { PutU16BE(b, b.size(), v); }
void U32BE(Bytes& b, uint32_t v) { PutU32BE(b, b.size(), v); }
void Zeros(Bytes& b, size_t n) { b.insert(b.end(), n, 0); }

} // namespace

// Deterministic noise: the seed is scrambled once, then each byte is the top byte of a linear
// congruential step. The high byte is used because the low bits of a power-of-two modulus
// generator repeat quickly. The same seed with a larger n gives the same prefix, so Filler(100, s)
// is the start of Filler(200, s).
Bytes Filler(size_t n, uint32_t seed, bool noFF) {
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        uint8_t v = static_cast<uint8_t>(x >> 24);
        // With noFF no byte is 0xFF. JPEG scan data and MPEG frame bodies ask for this because
        // that byte would begin a marker or a frame sync there.
        if (noFF && v == 0xFF) v = 0x7F;
        b[i] = v;
    }
    return b;
}

// The vector grows to at + 2 when it is shorter, so any bytes it skips over are zero. For example,
// writing at 10 into a 4-byte vector leaves it 12 bytes long with bytes 4 to 9 zero.
void PutU16BE(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
// Big-endian order: the high half goes to the lower address, and each half call grows the vector
// on its own.
void PutU32BE(Bytes& b, size_t at, uint32_t v) {
    PutU16BE(b, at, uint16_t(v >> 16));
    PutU16BE(b, at + 2, uint16_t(v));
}
void PutU64BE(Bytes& b, size_t at, uint64_t v) {
    PutU32BE(b, at, uint32_t(v >> 32));
    PutU32BE(b, at + 4, uint32_t(v));
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// ---- Compound files ------------------------------------------------------------

Bytes OleFile(const CompoundFileSpec& spec) {
    // epf is the number of 4-byte sector numbers one FAT sector holds, so 512-byte sectors give
    // 128.
    const uint32_t sb = spec.sectorBytes;
    const uint32_t epf = sb / 4;
    const uint32_t stream = spec.streamSectors;
    // Sectors: directory (0), stream (1 .. stream), FAT, DIFAT.
    uint32_t nFat = 1, nDifat = 0;
    // Iterates to a fixed point because the FAT must also cover its own sectors and the DIFAT's.
    // Example with sb = 512 and 1200 stream sectors: the first pass gives 1202 sectors and
    // ceil(1202 / 128) = 10 FAT sectors. The second pass gives 1211 sectors, which still need 10,
    // so the loop stops.
    for (;;) {
        const uint32_t total = 1 + stream + nFat + nDifat;
        const uint32_t needFat = (total + epf - 1) / epf;
        // The header lists 109 FAT sectors, and each DIFAT sector lists epf - 1 more because its
        // last slot is a link. This is ceil((needFat - 109) / (epf - 1)).
        const uint32_t needDifat = needFat > 109 ? (needFat - 109 + epf - 2) / (epf - 1) : 0;
        if (needFat == nFat && needDifat == nDifat) break;
        nFat = needFat;
        nDifat = needDifat;
    }
    const uint32_t firstFat = 1 + stream, firstDifat = firstFat + nFat;
    const uint32_t total = firstDifat + nDifat;
    // The header takes the first sb bytes, so sector s starts at sb * (s + 1). The image is one
    // sector longer than the sector count.
    Bytes f(size_t(sb) * (1 + total), 0);
    auto sectorAt = [&](uint32_t s) { return size_t(sb) * (s + 1); };

    // Header.
    static const uint8_t kMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // Header fields sit at fixed offsets. Only sb == 4096 selects the 4096-byte variant; any other
    // sectorBytes is written with the 512-byte version and shift.
    std::memcpy(f.data(), kMagic, 8);
    PutU16(f, 24, 0x3E);
    PutU16(f, 26, sb == 4096 ? 4 : 3);
    PutU16(f, 28, 0xFFFE);
    // The sector size as a power of two: 2^12 = 4096, 2^9 = 512.
    PutU16(f, 30, sb == 4096 ? 12 : 9);
    PutU16(f, 32, 6);
    PutU32(f, 40, sb == 4096 ? 1 : 0);
    PutU32(f, 44, nFat);
    PutU32(f, 48, 0);
    // The directory chain starts at sector 0, which matches where the entry lambda writes.
    PutU32(f, 56, 4096);
    PutU32(f, 60, 0xFFFFFFFE);
    PutU32(f, 68, nDifat ? firstDifat : 0xFFFFFFFE);
    PutU32(f, 72, nDifat);
    // The header's 109 slots hold FAT sectors 0 to 108 in order, and any slot past nFat is all
    // ones.
    for (uint32_t i = 0; i < 109; ++i) PutU32(f, 76 + 4 * i, i < nFat ? firstFat + i : 0xFFFFFFFF);
    // DIFAT sectors: the numbers of FAT sectors 109 on, then the next link.
    for (uint32_t d = 0; d < nDifat; ++d) {
        // DIFAT sector d lists FAT sectors from 109 + d * (epf - 1) on. Its last word links to the
        // next DIFAT sector, or to the end value when it is the last one.
        const size_t at = sectorAt(firstDifat + d);
        for (uint32_t k = 0; k < epf - 1; ++k) {
            const uint32_t i = 109 + d * (epf - 1) + k;
            PutU32(f, at + 4 * k, i < nFat ? firstFat + i : 0xFFFFFFFF);
        }
        PutU32(f, at + 4 * (epf - 1), d + 1 < nDifat ? firstDifat + d + 1 : 0xFFFFFFFE);
    }
    // FAT.
    std::vector<uint32_t> fat(size_t(nFat) * epf, 0xFFFFFFFF);
    // The FAT is indexed by sector number. Sector 0 is the directory, a chain one sector long.
    fat[0] = 0xFFFFFFFE;
    // With freeHole and at least 3 stream sectors, sector stream - 1 is left out of the chain. For
    // stream = 5 the chain runs 1, 2, 3, 5, and sector 4 keeps the all-ones value. Sector 0 never
    // belongs to the stream, so hole = 0 skips nothing.
    const uint32_t hole = spec.freeHole && stream >= 3 ? stream - 1 : 0;  // a sector left free
    uint32_t prev = 0;
    for (uint32_t s = 1; s <= stream; ++s) {
        if (s == hole) continue;
        if (prev) fat[prev] = s;
        prev = s;
    }
    // The last sector linked gets the same value that ends the directory's chain.
    fat[prev] = 0xFFFFFFFE;
    // The FAT's and DIFAT's own sectors are marked with their own values, so they are not read as
    // free.
    for (uint32_t i = 0; i < nFat; ++i) fat[firstFat + i] = 0xFFFFFFFD;
    for (uint32_t i = 0; i < nDifat; ++i) fat[firstDifat + i] = 0xFFFFFFFC;
    // Copies the FAT vector into the FAT sectors, epf words each.
    for (uint32_t i = 0; i < nFat; ++i)
        for (uint32_t k = 0; k < epf; ++k) PutU32(f, sectorAt(firstFat + i) + 4 * k, fat[size_t(i) * epf + k]);
    // Directory: the root entry and the stream.
    auto entry = [&](uint32_t index, const std::string& name, uint8_t type, uint32_t start, uint64_t size) {
        // Entries are 128 bytes. Each name byte is widened to a 16-bit unit, and at most 31 are
        // written.
        const size_t at = sectorAt(0) + 128 * size_t(index);
        for (size_t i = 0; i < name.size() && i < 31; ++i) PutU16(f, at + 2 * i, uint8_t(name[i]));
        // Replaces the stream entry's first name unit with a raw 16-bit value, which the name's
        // bytes could not express.
        if (index == 1 && spec.secondEntryFirstChar) PutU16(f, at, spec.secondEntryFirstChar);
        // The name length in bytes includes the terminator: "WordDocument" has 12 characters,
        // giving 26.
        PutU16(f, at + 64, uint16_t(2 * (name.size() + 1)));
        f[at + 66] = type;
        f[at + 67] = 1;
        PutU32(f, at + 68, 0xFFFFFFFF);
        PutU32(f, at + 72, 0xFFFFFFFF);
        // The root's child is entry 1. Neither entry has siblings, and the stream entry has no
        // child.
        PutU32(f, at + 76, index == 0 ? 1 : 0xFFFFFFFF);
        PutU32(f, at + 116, start);
        PutU64(f, at + 120, size);
    };
    entry(0, "Root Entry", 5, 0xFFFFFFFE, 0);
    // The stream size leaves out the skipped sector, so 5 sectors with a hole give 4 * sb.
    entry(1, spec.secondEntry, 2, 1, uint64_t(stream - (hole ? 1 : 0)) * sb);
    // Every stream sector, the hole included, gets its own filler seeded by its sector number.
    for (uint32_t s = 1; s <= stream; ++s) {
        Bytes data = Filler(sb, s);
        std::memcpy(f.data() + sectorAt(s), data.data(), sb);
    }
    return f;
}

// ---- ZIP --------------------------------------------------------------------

namespace {

// What an entry holds once decoded: its CRC-32 and length. Data that is no
// deflate stream (random bytes standing in for one) gets a CRC that fits no
// data and its own length.
struct PlainOf {
    // Defaults kept whenever no real decode succeeds: a CRC that matches nothing, and the stored
    // length.
    uint32_t crc = 0x12345678;
    uint32_t size = 0;
};

PlainOf Plain(const ZipEntry& e) {
    PlainOf plain;
    plain.size = uint32_t(e.data.size());
    // Encrypted data is never decoded, so it keeps both defaults.
    if (e.encrypted) return plain;
    if (e.method == 0) {
        plain.crc = uint32_t(crc32(0, e.data.data(), uInt(e.data.size())));
        return plain;
    }
    // Any method other than 8 gets a default Inflation, the same value Inflate returns when its
    // setup fails.
    const Inflation i = e.method == 8 ? Inflate(e.data) : Inflation();
    // The decoded values are used only if the stream ends and consumes exactly the entry's bytes.
    // Data with trailing bytes keeps the defaults.
    if (i.ended && i.taken == e.data.size()) {
        plain.crc = i.crc;
        plain.size = uint32_t(i.plain);
    }
    return plain;
}

} // namespace

Bytes Zip(const ZipSpec& spec) {
    Bytes z;
    std::vector<uint32_t> offsets;
    std::vector<PlainOf> plains;
    for (const ZipEntry& e : spec.entries) {
        // Local header offsets are kept so the central directory can point back at them.
        offsets.push_back(uint32_t(z.size()));
        const uint32_t size = uint32_t(e.data.size());
        const PlainOf plain = Plain(e);
        plains.push_back(plain);
        // Sizes and CRC go in the local header unless a descriptor carries them, in which case
        // sizesInHeader puts them in both places.
        const bool sizesHere = !e.descriptor || e.sizesInHeader;
        const uint16_t flags = uint16_t((e.descriptor ? 0x0008 : 0) | (e.encrypted ? 0x0001 : 0));
        U32(z, 0x04034B50);
        U16(z, e.zip64 ? 45 : 20);
        U16(z, flags);
        U16(z, e.method);
        // Fixed time and date words keep the output the same from run to run.
        U16(z, 0x6000);
        U16(z, 0x5A21);
        U32(z, sizesHere ? plain.crc : 0);
        // With zip64 both 32-bit sizes become all ones, and the real sizes move to extra field 1.
        // That field holds the uncompressed size first, then the compressed size, 4 + 16 = 20
        // bytes.
        U32(z, e.zip64 ? 0xFFFFFFFF : sizesHere ? size : 0);
        U32(z, e.zip64 ? 0xFFFFFFFF : sizesHere ? plain.size : 0);
        U16(z, uint16_t(e.name.size()));
        U16(z, uint16_t(e.extra.size() + (e.zip64 ? 20 : 0)));
        Text(z, e.name);
        if (e.zip64) {
            U16(z, 1);
            U16(z, 16);
            U64(z, sizesHere ? plain.size : 0);
            U64(z, sizesHere ? size : 0);
        }
        Append(z, e.extra);
        Append(z, e.data);
        if (e.descriptor) {
            // The descriptor's signature word is optional. With zip64 its two sizes are 8 bytes
            // each, compressed first.
            if (e.descriptorSignature) U32(z, 0x08074B50);
            U32(z, plain.crc);
            if (e.zip64) {
                U64(z, size);
                U64(z, plain.size);
            } else {
                U32(z, size);
                U32(z, plain.size);
            }
        }
    }
    // Bytes inserted between the last entry's data and the central directory.
    Append(z, spec.beforeCentral);
    const uint32_t cdStart = uint32_t(z.size());
    // Central records always hold the CRC and the real 32-bit compressed size. With zip64 only the
    // uncompressed size is all ones, so their extra field carries just that one 8-byte value, 4 +
    // 8 = 12 bytes.
    for (size_t i = 0; i < spec.entries.size(); ++i) {
        const ZipEntry& e = spec.entries[i];
        U32(z, 0x02014B50);
        U16(z, 20);
        U16(z, 20);
        U16(z, uint16_t((e.descriptor ? 0x0008 : 0) | (e.encrypted ? 0x0001 : 0)));
        U16(z, e.method);
        U16(z, 0x6000);
        U16(z, 0x5A21);
        U32(z, plains[i].crc);
        U32(z, uint32_t(e.data.size()));
        U32(z, e.zip64 ? 0xFFFFFFFF : plains[i].size);
        U16(z, uint16_t(e.name.size()));
        U16(z, e.zip64 ? 12 : 0);
        U16(z, 0);
        U16(z, 0);
        U16(z, 0);
        U32(z, 0);
        // The record points back to its local header through the offset saved above.
        U32(z, offsets[i]);
        Text(z, e.name);
        if (e.zip64) {
            U16(z, 1);
            U16(z, 8);
            U64(z, plains[i].size);
        }
    }
    const uint32_t cdSize = uint32_t(z.size()) - cdStart;
    // The zip64 end record is followed by its locator, which holds the record's own offset. Its
    // length field of 44 counts the bytes after that field: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8.
    if (spec.zip64End) {
        const uint64_t record = z.size();
        U32(z, 0x06064B50);
        U64(z, 44);
        U16(z, 45);
        U16(z, 45);
        U32(z, 0);
        U32(z, 0);
        U64(z, spec.entries.size());
        U64(z, spec.entries.size());
        U64(z, cdSize);
        U64(z, cdStart);
        U32(z, 0x07064B50);
        U32(z, 0);
        U64(z, record);
        U32(z, 1);
    }
    U32(z, 0x06054B50);
    U16(z, 0);
    U16(z, 0);
    U16(z, spec.zip64End ? 0xFFFF : uint16_t(spec.entries.size()));
    U16(z, spec.zip64End ? 0xFFFF : uint16_t(spec.entries.size()));
    U32(z, spec.zip64End ? 0xFFFFFFFF : cdSize);
    // directoryOffsetUnknown sets the classic end record's directory offset to all ones without
    // writing a zip64 record, so a reader has to find the directory some other way.
    U32(z, spec.zip64End || spec.directoryOffsetUnknown ? 0xFFFFFFFF : cdStart);
    U16(z, uint16_t(spec.comment.size()));
    Text(z, spec.comment);
    return z;
}

ZipEntry SizedEntry(const std::string& name, Bytes data, uint16_t method) {
    ZipEntry e;
    e.name = name;
    e.data = std::move(data);
    e.method = method;
    return e;
}

ZipEntry StreamedEntry(const std::string& name, Bytes data, uint16_t method) {
    // Same as SizedEntry, except the sizes follow the data in a descriptor.
    ZipEntry e = SizedEntry(name, std::move(data), method);
    e.descriptor = true;
    return e;
}

Bytes WordText(size_t bytes, uint32_t seed) {
    static const char* const kWords[] = {"disk ", "sector ", "file ", "volume ", "record ", "folder "};
    Bytes text;
    // Appends whole words until the text is at least `bytes` long, then cuts it to exactly that
    // length. The last word may be cut off: "disk " then "sector " gives 12 bytes, cut to 7.
    for (uint32_t x = seed; text.size() < bytes;) {
        x = x * 1103515245u + 12345u;
        const char* w = kWords[(x >> 16) % 6];
        text.insert(text.end(), w, w + std::strlen(w));
    }
    text.resize(bytes);
    return text;
}

Inflation Inflate(const Bytes& stream) {
    Inflation result;
    z_stream z{};
    // Negative window bits read a raw deflate stream with no zlib wrapper, the same form Deflated
    // writes.
    if (inflateInit2(&z, -15) != Z_OK) return result;
    Bytes out(64 << 10);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    int r = Z_OK;
    // One 64 KiB buffer is reused. Each pass adds its output to the CRC and the count. The loop
    // ends on stream end, or on any other return, such as running out of input before the end.
    while (r == Z_OK) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        r = inflate(&z, Z_NO_FLUSH);
        const uInt got = uInt(out.size()) - z.avail_out;
        result.crc = uint32_t(crc32(result.crc, out.data(), got));
        result.plain += got;
    }
    result.ended = r == Z_STREAM_END;
    // taken counts the input bytes consumed, which lets Plain reject streams followed by extra
    // bytes.
    result.taken = stream.size() - z.avail_in;
    inflateEnd(&z);
    return result;
}

Bytes Deflated(const Bytes& data, int level, int strategy) {
    z_stream z{};
    // Negative window bits: no zlib header or trailer around the stream.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound is large enough for a single Z_FINISH call, so one deflate call should end the
    // stream.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&z, Z_FINISH);
    // The size is read from z before deflateEnd, and deflateEnd runs before the throw so the
    // stream's memory is released either way.
    out.resize(z.total_out);
    deflateEnd(&z);
    if (r != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

// ---- RAR --------------------------------------------------------------------

Bytes Rar(const RarSpec& spec) {
    // Each block begins with a 16-bit check word (fixed here, not computed), a type byte, flags
    // and the header size. The archive header is 13 bytes including its 6 reserved zeros.
    Bytes r = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    // Archive header.
    U16(r, 0x90CF);
    U8(r, 0x73);
    U16(r, 0);
    U16(r, 13);
    Zeros(r, 6);
    for (const auto& [name, data] : spec.files) {
        U16(r, 0x1234);
        U8(r, 0x74);
        U16(r, 0x8000);
        // A file header is 32 bytes before its name. The two size fields both hold the data
        // length, so the data is stored as-is.
        U16(r, uint16_t(32 + name.size()));
        U32(r, uint32_t(data.size()));
        U32(r, uint32_t(data.size()));
        U8(r, 2);
        U32(r, 0xDEADBEEF);
        U32(r, 0x5A216000);
        U8(r, 29);
        U8(r, 0x30);
        U16(r, uint16_t(name.size()));
        U32(r, 0x20);
        Text(r, name);
        Append(r, data);
    }
    if (spec.recoveryRecordBytes) {
        U16(r, 0x4321);
        U8(r, 0x78);
        U16(r, 0x8000);
        // 7 bytes of common header plus the 4-byte length of the data that follows.
        U16(r, 11);
        U32(r, spec.recoveryRecordBytes);
        Append(r, Filler(spec.recoveryRecordBytes, 77));
    }
    if (spec.endBlock) {
        U16(r, 0x3DC4);
        U8(r, 0x7B);
        U16(r, spec.endFlags);
        // Bit 0x0002 of endFlags adds a 4-byte field, which makes the header 11 bytes instead of
        // 7.
        const bool crc = spec.endFlags & 0x0002;
        U16(r, crc ? 11 : 7);
        if (crc) U32(r, 0xCAFEF00D);
    }
    return r;
}

// ---- JPEG -------------------------------------------------------------------

namespace {

void Segment(Bytes& j, uint8_t marker, const Bytes& body) {
    U8(j, 0xFF);
    U8(j, marker);
    // The length counts its own two bytes: the 65-byte quantization body gets 67. A body above
    // 65533 bytes would not fit the field.
    U16BE(j, uint16_t(body.size() + 2));
    Append(j, body);
}

// Entropy-coded bytes: filler with stuffed FF 00 pairs and, when asked,
// restart markers.
Bytes ScanData(size_t n, uint32_t seed, size_t restart) {
    // raw has no 0xFF bytes, so any 0xFF in the output is one of the pairs inserted below.
    Bytes raw = Filler(n, seed, true), out;
    uint8_t rst = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        // A stuffed FF 00 pair is inserted before byte 50 of every 97, to be read as data and not
        // as a marker.
        if (i % 97 == 50) {
            U8(out, 0xFF);
            U8(out, 0x00);
        }
        // A restart marker is inserted before every restart-th raw byte, but never before the
        // first. Their numbers cycle through eight values: with restart = 100, markers come before
        // bytes 100, 200, and so on.
        if (restart && i && i % restart == 0) {
            U8(out, 0xFF);
            U8(out, uint8_t(0xD0 + (rst++ & 7)));
        }
        U8(out, raw[i]);
    }
    return out;
}

} // namespace

Bytes Jpeg(const JpegSpec& spec) {
    Bytes j = {0xFF, 0xD8};
    if (spec.exif) {
        // APP1 with a little TIFF structure and an embedded thumbnail, whose
        // own start, frame and end markers must not be taken for the file's.
        Bytes body = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', '*', 0, 8, 0, 0, 0};
        // The 14-byte prefix holds the Exif name and a little-endian TIFF header whose first
        // directory is at offset 8.
        Append(body, Filler(200, 3));
        // The thumbnail's frame and scan headers describe a 16 x 16 image with three components,
        // so its markers look like real ones.
        Bytes thumb = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 3, 1, 0x22, 0, 2, 0x11, 1, 3,
                       0x11, 1, 0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0};
        Append(thumb, Filler(300, 4, true));
        thumb.push_back(0xFF);
        thumb.push_back(0xD9);
        Append(body, thumb);
        Segment(j, 0xE1, body);
    } else {
        // Used when exif is not set.
        Segment(j, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    }
    Bytes dqt = {0x00};
    // A single table whose 64 values are all 16.
    Append(dqt, Bytes(64, 0x10));
    Segment(j, 0xDB, dqt);
    Bytes sof = {0x08, uint8_t(spec.height >> 8), uint8_t(spec.height), uint8_t(spec.width >> 8), uint8_t(spec.width),
                 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    // Height and width are written big-endian. The marker chosen depends only on spec.progressive.
    Segment(j, spec.progressive ? 0xC2 : 0xC0, sof);
    // The restart interval is written only when set, and the same value spaces the markers inside
    // each scan.
    if (spec.restartInterval) Segment(j, 0xDD, {uint8_t(spec.restartInterval >> 8), uint8_t(spec.restartInterval)});
    uint32_t seed = 10;
    // Each scan gets its own Huffman table segment, scan header and data. The data seeds start at
    // 10 and go up by one.
    for (size_t scan : spec.scans) {
        Bytes dht = {0x00, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3};
        Segment(j, 0xC4, dht);
        Segment(j, 0xDA, {3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0});
        Append(j, ScanData(scan, seed++, spec.restartInterval));
    }
    U8(j, 0xFF);
    U8(j, 0xD9);
    // Bytes after the end marker are not part of the image, so a reader that stops at the marker
    // leaves them out of the length.
    Append(j, Filler(spec.trailing, 99));
    return j;
}

// ---- GIF --------------------------------------------------------------------

namespace {

// Splits data into blocks of at most 255 bytes, each with a length byte, then writes a zero
// terminator. 600 bytes become 255, 255, 90 and then 0. Empty data gives only the terminator.
void SubBlocks(Bytes& g, const Bytes& data) {
    for (size_t i = 0; i < data.size();) {
        const size_t n = data.size() - i < 255 ? data.size() - i : 255;
        U8(g, uint8_t(n));
        g.insert(g.end(), data.begin() + long(i), data.begin() + long(i + n));
        i += n;
    }
    U8(g, 0);
}

} // namespace

Bytes Gif(const GifSpec& spec) {
    Bytes g;
    Text(g, "GIF89a");
    U16(g, 100);
    U16(g, 80);
    // With a non-negative globalTableBits the packed byte sets the table flag and the table size
    // bits. Otherwise no global table is written.
    U8(g, spec.globalTableBits >= 0 ? uint8_t(0x80 | 0x70 | spec.globalTableBits) : 0x70);
    U8(g, 0);
    U8(g, 0);
    // The table holds 3 * 2^(bits + 1) bytes: bits = 1 gives 12 bytes, 4 colours.
    if (spec.globalTableBits >= 0) Append(g, Filler(3u << (spec.globalTableBits + 1), 5));
    if (spec.netscape) {
        Bytes app = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
        Append(g, app);
    }
    if (!spec.comment.empty()) {
        U8(g, 0x21);
        U8(g, 0xFE);
        SubBlocks(g, Bytes(spec.comment.begin(), spec.comment.end()));
    }
    uint32_t seed = 20;
    for (size_t frame : spec.frames) {
        // Each frame has a fixed graphic control block, then an image descriptor covering the full
        // 100 x 80 screen.
        Append(g, {0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00});
        U8(g, 0x2C);
        U16(g, 0);
        U16(g, 0);
        U16(g, 100);
        U16(g, 80);
        U8(g, 0x81);  // a local colour table of 4 colours
        Append(g, Filler(12, seed));
        U8(g, 8);
        // Minimum code size 8, then filler split into sub-blocks. The block lengths are correct,
        // but the content is not valid compressed data.
        SubBlocks(g, Filler(frame, seed++));
    }
    U8(g, 0x3B);
    return g;
}

// ---- PNG --------------------------------------------------------------------

namespace {

void Chunk(Bytes& p, const char* type, const Bytes& data) {
    // Length, type, data, then a fixed word where the chunk's CRC goes. The CRC is never computed.
    U32BE(p, uint32_t(data.size()));
    p.insert(p.end(), type, type + 4);
    Append(p, data);
    U32BE(p, 0x12345678);
}

} // namespace

Bytes Png(const PngSpec& spec) {
    Bytes p = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes ihdr;
    U32BE(ihdr, 100);
    U32BE(ihdr, 80);
    // 100 x 80 pixels, bit depth 8, colour type 2, with default compression, filter and interlace.
    Append(ihdr, {8, 2, 0, 0, 0});
    Chunk(p, "IHDR", ihdr);
    if (spec.emptyChunk) Chunk(p, "prIv", {});
    uint32_t seed = 30;
    for (uint32_t n : spec.idat) Chunk(p, "IDAT", Filler(n, seed++));
    Chunk(p, "IEND", {});
    return p;
}

// ---- Icons and cursors ----------------------------------------------------------

Bytes IconFile(uint16_t type, const std::vector<uint32_t>& imageBytes, bool reversed) {
    Bytes f;
    // A 6-byte header, 16-byte directory entries in index order, then the images.
    U16(f, 0);
    U16(f, type);
    U16(f, uint16_t(imageBytes.size()));
    const size_t n = imageBytes.size();
    std::vector<uint32_t> offsets(n);
    uint32_t at = uint32_t(6 + 16 * n);
    // reversed lays the images out last first while the directory keeps index order. For sizes
    // {766, 3240} the data starts at 6 + 32 = 38: in order, the offsets are 38 and 804; reversed,
    // image 1 is at 38 and image 0 at 3278.
    for (size_t k = 0; k < n; ++k) {
        const size_t i = reversed ? n - 1 - k : k;
        offsets[i] = at;
        at += imageBytes[i];
    }
    for (size_t i = 0; i < n; ++i) {
        // Width and height cycle 16, 32, 64, 128, which keeps them within one byte.
        Append(f, {uint8_t(16 << (i % 4)), uint8_t(16 << (i % 4)), 0, 0});
        U16(f, 0);   // planes (icons) or hot-spot column (cursors): 0
        U16(f, 32);  // bits per pixel or hot-spot row
        U32(f, imageBytes[i]);
        U32(f, offsets[i]);
    }
    // The file ends right after the last image placed, and Filler bytes then overwrite each
    // image's area.
    f.resize(at);
    for (size_t i = 0; i < n; ++i) {
        Bytes img = Filler(imageBytes[i], uint32_t(40 + i));
        std::memcpy(f.data() + offsets[i], img.data(), img.size());
    }
    return f;
}

// ---- TIFF -------------------------------------------------------------------

namespace {

struct IfdEntry {
    uint16_t tag, type;
    uint32_t count, value;
};

// A directory at `at`: entries, next link; out-of-line arrays are written
// where `values` says (and `values` moves past them).
void WriteIfd(Bytes& t, size_t at, std::vector<IfdEntry> entries, uint32_t next) {
    // Writes the entry count, 12 bytes per entry and the next link. Callers must have sized t, or
    // the Put calls grow it.
    PutU16(t, at, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t e = at + 2 + 12 * i;
        PutU16(t, e, entries[i].tag);
        PutU16(t, e + 2, entries[i].type);
        PutU32(t, e + 4, entries[i].count);
        PutU32(t, e + 8, entries[i].value);
    }
    PutU32(t, at + 2 + 12 * entries.size(), next);
}

} // namespace

Bytes Tiff(const TiffSpec& spec) {
    // Each page: its directory, the directory's arrays and its strips (or the
    // strips first), then for the first page an Exif directory when asked.
    Bytes t = {'I', 'I', '*', 0, 0, 0, 0, 0};
    // The offset of the first directory is patched at byte 4. After each page, linkAt moves to
    // that page's next-directory word.
    size_t linkAt = 4;
    for (int page = 0; page < spec.pages; ++page) {
        const bool exif = spec.exif && page == 0;
        const uint32_t n = spec.strips;
        const size_t dirEntries = exif ? 11 : 10;
        // dirEntries must equal the final entries.size(). Otherwise the directory would overrun
        // the arrays placed right after it.
        const size_t dirBytes = 2 + 12 * dirEntries + 4;
        const size_t arrays = 4 * size_t(n) * 2 + 8;  // offsets, counts, resolution
        const size_t dataBytes = size_t(n) * spec.stripBytes;
        const size_t base = t.size();
        size_t dataAt, dirAt;
        if (spec.dataFirst) {
            dataAt = base;
            dirAt = base + dataBytes;
        } else {
            dirAt = base;
            // Example with 4 strips, 3000 bytes each and base 8: the directory takes 2 + 48 + 4...
            // 2 + 12 * 10 + 4 = 126 bytes, the arrays start at 134 and take 40 bytes, and the
            // strips start at 174, strip i at 174 + 3000 * i.
            dataAt = base + dirBytes + arrays;
        }
        const size_t arraysAt = dirAt + dirBytes;
        t.resize(base + dirBytes + arrays + dataBytes);
        Bytes data = Filler(dataBytes, uint32_t(50 + page));
        std::memcpy(t.data() + dataAt, data.data(), dataBytes);
        for (uint32_t i = 0; i < n; ++i) {
            // Two arrays, the strip offsets and then the strip lengths, followed by one rational,
            // 72 over 1, at arraysAt + 8 * n.
            PutU32(t, arraysAt + 4 * i, uint32_t(dataAt + size_t(i) * spec.stripBytes));
            PutU32(t, arraysAt + 4 * n + 4 * i, spec.stripBytes);
        }
        PutU32(t, arraysAt + 8 * n, 72);
        PutU32(t, arraysAt + 8 * n + 4, 1);
        std::vector<IfdEntry> entries = {
            {256, 4, 1, 100},
            {257, 4, 1, n},
            {258, 3, 1, 8},
            {259, 3, 1, 1},
            {262, 3, 1, 1},
            {273, 4, n, n == 1 ? uint32_t(dataAt) : uint32_t(arraysAt)},
            {278, 4, 1, 1},
            {279, 4, n, n == 1 ? spec.stripBytes : uint32_t(arraysAt + 4 * n)},
            {282, 5, 1, uint32_t(arraysAt + 8 * n)},
            {284, 3, 1, 1},
        };
        if (exif) {
            // The Exif directory after everything else of the page, with an
            // out-of-line text of 100 bytes after it.
            const size_t exifAt = t.size();
            // The Exif directory takes 18 bytes, with 100 bytes of 'x' after it. Its one entry
            // points at exifAt + 18. WriteIfd overwrites the 'x' fill under the directory.
            t.resize(exifAt + 2 + 12 + 4 + 100, 'x');
            WriteIfd(t, exifAt, {{0x9003, 2, 100, uint32_t(exifAt + 18)}}, 0);
            entries.push_back({34665, 4, 1, uint32_t(exifAt)});
        }
        WriteIfd(t, dirAt, entries, 0);
        PutU32(t, linkAt, uint32_t(dirAt));
        // Since the Exif entry is in entries, its 12 bytes are counted here too, so the link lands
        // right after the last entry.
        linkAt = dirAt + 2 + 12 * entries.size();
    }
    return t;
}

// ---- MPEG audio -------------------------------------------------------------

uint32_t Mp3FrameBytes(uint8_t bitrateIndex, bool padding) {
    static const uint16_t kKbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    // Example for index 9, which is 128 in the table: 144000 * 128 / 44100 = 417 after truncation,
    // 418 with padding. Index 0 gives 0.
    return 144000u * kKbps[bitrateIndex] / 44100u + (padding ? 1 : 0);
}

Bytes Mp3(const Mp3Spec& spec) {
    Bytes m;
    if (spec.id3Bytes) {
        // The tag size excludes the 10-byte header and is stored 7 bits per byte. For id3Bytes =
        // 2048, 2038 = 15 * 128 + 118 gives 0, 0, 15, 118.
        const uint32_t size = uint32_t(spec.id3Bytes - 10);
        Append(m, {'I', 'D', '3', 3, 0, 0, uint8_t((size >> 21) & 0x7F), uint8_t((size >> 14) & 0x7F),
                   uint8_t((size >> 7) & 0x7F), uint8_t(size & 0x7F)});
        Text(m, "TIT2");
        U32BE(m, 20);
        U16(m, 0);
        Append(m, Filler(20, 61, true));
        // The tag is zero-padded to id3Bytes. zerosAfterId3 then adds more zeros that the tag's
        // size does not cover.
        m.resize(spec.id3Bytes + spec.zerosAfterId3, 0);
    }
    uint32_t seed = 70;
    // first is the offset of the first frame, where the Info block below is written.
    const size_t first = m.size();
    for (uint8_t br : spec.bitrates) {
        const uint32_t n = Mp3FrameBytes(br, spec.padding);
        // The bitrate index goes in the high nibble of the third header byte, and padding sets bit
        // 0x02.
        Append(m, {0xFF, 0xFB, uint8_t(br << 4 | (spec.padding ? 2 : 0)), 0x44});
        Append(m, Filler(n - 4, seed++, true));
    }
    // The byte count is taken before the APE tag and the ID3v1 block are appended, so it covers
    // the frames only. The first frame has to be at least 52 bytes long.
    if (spec.info.size() == 4 && !spec.bitrates.empty()) {
        // After the side information of a joint-stereo frame: the tag, its
        // flags (frame count and byte count present), the two counts.
        for (size_t i = 0; i < 4; ++i) m[first + 36 + i] = uint8_t(spec.info[i]);
        PutU32BE(m, first + 40, 3);
        PutU32BE(m, first + 44, uint32_t(spec.bitrates.size()));
        PutU32BE(m, first + 48, uint32_t(m.size() - first));
    }
    if (spec.apeTag) {
        // Header, one item, footer.
        Bytes items;
        // One item: the value length 5, flags 0, the key "Title" with its terminator, then the
        // value, 19 bytes in all.
        U32(items, 5);
        U32(items, 0);
        Text(items, "Title");
        U8(items, 0);
        Text(items, "hello");
        auto apeHeader = [&](bool header) {
            Text(m, "APETAGEX");
            U32(m, 2000);
            // The size counts the items plus one 32-byte block, not both header and footer. Here
            // that is 19 + 32 = 51.
            U32(m, uint32_t(items.size() + 32));
            U32(m, 1);
            U32(m, header ? 0xA0000000u : 0x80000000u);
            Zeros(m, 8);
        };
        apeHeader(true);
        Append(m, items);
        apeHeader(false);
    }
    if (spec.id3v1) {
        // "TAG" plus 125 bytes makes a 128-byte block at the very end.
        Text(m, "TAG");
        Append(m, Filler(125, 80, true));
    }
    return m;
}

// ---- MIDI -------------------------------------------------------------------

Bytes Midi(const std::vector<uint32_t>& trackBytes, bool alienChunk) {
    Bytes m;
    Text(m, "MThd");
    U32BE(m, 6);
    // Format 1, the track count and 96 ticks per quarter note.
    U16BE(m, 1);
    U16BE(m, uint16_t(trackBytes.size()));
    U16BE(m, 96);
    if (alienChunk) {
        // A chunk of a type that is not a track, placed between the header and the tracks, so a
        // reader must skip it by its length.
        Text(m, "XFIH");
        U32BE(m, 12);
        Append(m, Filler(12, 90));
    }
    uint32_t seed = 91;
    for (uint32_t n : trackBytes) {
        Text(m, "MTrk");
        U32BE(m, n);
        Bytes data = Filler(n, seed++);
        // Tracks of 3 bytes or more end with the end-of-track meta event FF 2F 00. Shorter ones
        // are filler only.
        if (n >= 3) {
            data[n - 3] = 0xFF;
            data[n - 2] = 0x2F;
            data[n - 1] = 0x00;
        }
        Append(m, data);
    }
    return m;
}

// ---- ASF --------------------------------------------------------------------

Bytes Asf(const AsfSpec& spec) {
    static const uint8_t kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const uint8_t kFileProps[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                           0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    static const uint8_t kPadding[16] = {0x74, 0xD4, 0x06, 0x18, 0xDF, 0xCA, 0x09, 0x45,
                                         0xA4, 0xBA, 0x9A, 0xAB, 0xCB, 0x96, 0xAA, 0xE8};
    static const uint8_t kData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const uint8_t kSimpleIndex[16] = {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11,
                                             0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB};
    static const uint8_t kStreamProps[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                             0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    static const uint8_t kVideoMedia[16] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                            0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
    Bytes a(kHeader, kHeader + 16);
    // The header size is patched once every header object has been written.
    U64(a, 0);  // header size, below
    // The object count matches the objects written below: file properties, plus padding and stream
    // properties when they are asked for.
    U32(a, 1 + (spec.headerPadding ? 1 : 0) + (spec.video ? 1 : 0));
    U8(a, 1);
    U8(a, 2);
    if (spec.video) {
        // Stream type, error correction type, time offset, the two data
        // lengths, flags and a reserved field: 78 bytes with its header.
        a.insert(a.end(), kStreamProps, kStreamProps + 16);
        // The stream properties object is 78 bytes in all, and the first 40 are its GUID, size and
        // media GUID.
        U64(a, 78);
        a.insert(a.end(), kVideoMedia, kVideoMedia + 16);
        Zeros(a, 78 - 40);
    }
    if (spec.headerPadding) {
        a.insert(a.end(), kPadding, kPadding + 16);
        // The object size counts its 24-byte GUID and size field as well as the padding bytes.
        U64(a, 24 + uint64_t(spec.headerPadding));
        Append(a, Filler(spec.headerPadding, 95));
    }
    const size_t props = a.size();
    a.insert(a.end(), kFileProps, kFileProps + 16);
    // The file size field sits 40 bytes into this object, after the GUID, size and file ID. It is
    // zero unless fileSizeKnown patches it at the end.
    U64(a, 104);
    Append(a, Filler(16, 96));
    U64(a, 0);  // file size, below
    Zeros(a, 104 - 48);
    // The header object holds everything written so far, so its size is the current length.
    PutU64(a, 16, a.size());
    a.insert(a.end(), kData, kData + 16);
    // 50 bytes of data header: GUID, size, file ID, packet count and two bytes, then the packet
    // data.
    U64(a, 50 + uint64_t(spec.dataBytes));
    Append(a, Filler(16, 96));
    U64(a, 1);
    Append(a, {1, 1});
    Append(a, Filler(spec.dataBytes, 97));
    if (spec.index) {
        a.insert(a.end(), kSimpleIndex, kSimpleIndex + 16);
        // 56 bytes of fixed fields, then one index entry of 4 + 2 bytes.
        U64(a, 56 + 6);
        Append(a, Filler(16, 98));
        U64(a, 10000000);
        U32(a, 1);
        U32(a, 1);
        U32(a, 0);
        U16(a, 1);
    }
    // Set after the index is appended, so the size covers the whole file.
    if (spec.fileSizeKnown) PutU64(a, props + 40, a.size());
    return a;
}

// ---- FLV --------------------------------------------------------------------

Bytes Flv(const std::vector<uint32_t>& tagBytes) {
    // A 9-byte header, then a zero previous-tag-size word before the first tag.
    Bytes f = {'F', 'L', 'V', 0x01, 0x05, 0, 0, 0, 9};
    U32BE(f, 0);
    uint32_t seed = 100, time = 0;
    for (size_t i = 0; i < tagBytes.size(); ++i) {
        const uint32_t n = tagBytes[i];
        // The first tag type is 18, and after it odd indexes get 9 and even indexes get 8.
        U8(f, i == 0 ? 18 : (i % 2 ? 9 : 8));
        Append(f, {uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        Append(f, {uint8_t(time >> 16), uint8_t(time >> 8), uint8_t(time), 0});
        Append(f, {0, 0, 0});
        Append(f, Filler(n, seed++));
        // Each tag is followed by its total size, the 11-byte tag header plus n. The timestamp
        // goes up by 40 per tag.
        U32BE(f, 11 + n);
        time += 40;
    }
    return f;
}

// ---- QuickTime and ISO media ------------------------------------------------

namespace {

void Boxes(Bytes& m, const std::vector<Box>& boxes) {
    uint32_t seed = 110;
    for (const Box& b : boxes) {
        const size_t at = m.size();
        // b.bytes is the whole box size, header included. A large box writes 1 in the 32-bit field
        // and the real size as 64 bits after the type, which takes the header from 8 to 16 bytes.
        if (b.largeSize) {
            U32BE(m, 1);
            Text(m, b.type);
            PutU64BE(m, m.size(), b.bytes);
        } else {
            U32BE(m, uint32_t(b.bytes));
            Text(m, b.type);
        }
        const size_t head = m.size() - at;
        // The body fills the box out to b.bytes: {"moov", 4000} gets 3992 filler bytes, so b.bytes
        // must be at least the header size.
        Append(m, Filler(size_t(b.bytes) - head, seed++));
    }
}

} // namespace

Bytes Mp4(const std::string& brand, const std::vector<Box>& after) {
    Bytes m;
    // A 24-byte first box: size, the 8-character brand argument (box type and major brand
    // together), minor version 0, then two compatible brands.
    U32BE(m, 24);
    Text(m, brand);
    U32BE(m, 0);
    Text(m, "isom");
    Text(m, "mp42");
    Boxes(m, after);
    return m;
}

Bytes Mov(const std::vector<Box>& after) {
    Bytes m;
    // A 440-byte skip box, 8 header bytes plus 432 filler, comes before the caller's boxes.
    U32BE(m, 440);
    Text(m, "skip");
    Append(m, Filler(432, 120));
    Boxes(m, after);
    return m;
}

// ---- Formats measured from their first sector ----------------------------------

Bytes Riff(const char (&form)[5], size_t bytes, const char (&firstChunk)[5]) {
    Bytes r;
    Text(r, "RIFF");
    // The first chunk's size covers everything after its 20 header bytes: 4 + 4 + 4 + 4 + 4 +
    // (bytes - 20) = bytes.
    U32(r, uint32_t(bytes - 8));
    Text(r, form);
    Text(r, firstChunk);
    U32(r, uint32_t(bytes - 20));
    Append(r, Filler(bytes - 20, 130));
    return r;
}

Bytes Cab(size_t bytes) {
    // The header is written over filler, so the file is exactly `bytes` long and its total size is
    // at offset 8.
    Bytes c = Filler(bytes, 131);
    std::memcpy(c.data(), "MSCF", 4);
    PutU32(c, 4, 0);
    PutU32(c, 8, uint32_t(bytes));
    PutU32(c, 12, 0);
    PutU32(c, 16, 44);
    PutU32(c, 20, 0);
    PutU16(c, 24, 0x0103);
    PutU16(c, 26, 1);
    PutU16(c, 28, 1);
    PutU16(c, 30, 0);
    PutU32(c, 36, 60);  // folder: data offset, blocks, compression
    // The one file's size is everything after the 60-byte header area.
    PutU32(c, 44, uint32_t(bytes - 60));  // file: size, offset in folder (0)
    PutU32(c, 48, 0);
    return c;
}

Bytes Mesh3ds(size_t bytes) {
    Bytes m = Filler(bytes, 132);
    PutU16(m, 0, 0x4D4D);
    // The first chunk's length is the whole file.
    PutU32(m, 2, uint32_t(bytes));
    PutU16(m, 6, 0x0002);
    PutU32(m, 8, 10);
    PutU32(m, 12, 3);
    return m;
}

Bytes Wmf(size_t bytes) {
    Bytes w = Filler(bytes, 133);
    const uint8_t key[] = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0};
    std::memcpy(w.data(), key, 6);
    PutU16(w, 22, 1);
    PutU16(w, 24, 9);
    PutU16(w, 26, 0x300);
    // The size at 28 counts 16-bit words after the first 22 bytes: 6022 bytes give 3000.
    PutU32(w, 28, uint32_t((bytes - 22) / 2));
    return w;
}

Bytes Emf(size_t bytes) {
    Bytes e = Filler(bytes, 134);
    PutU32(e, 0, 1);
    PutU32(e, 4, 108);
    std::memcpy(e.data() + 40, " EMF", 4);
    PutU32(e, 44, 0x10000);
    // The total file size goes at 48, with the signature at 40.
    PutU32(e, 48, uint32_t(bytes));
    return e;
}

Bytes Bmp(size_t bytes) {
    Bytes b = Filler(bytes, 135);
    b[0] = 'B';
    b[1] = 'M';
    PutU32(b, 2, uint32_t(bytes));
    PutU32(b, 6, 0);
    // Pixel data starts at 54, right after the 14-byte file header and the 40-byte info header.
    // The image is 10 x 10, 24 bits per pixel, and the rest of the file is filler.
    PutU32(b, 10, 54);
    PutU32(b, 14, 40);
    PutU32(b, 18, 10);
    PutU32(b, 22, 10);
    PutU16(b, 26, 1);
    PutU16(b, 28, 24);
    return b;
}

Bytes Pst(size_t bytes) {
    Bytes p = Filler(bytes, 136);
    std::memcpy(p.data(), "!BDN", 4);
    // The file size is stored at 184, with zero in the following word.
    PutU32(p, 184, uint32_t(bytes));
    PutU32(p, 188, 0);
    return p;
}

Bytes Hlp(size_t bytes) {
    Bytes h = Filler(bytes, 137);
    PutU32(h, 0, 0x00035F3F);
    PutU32(h, 4, 16);
    PutU32(h, 8, 0xFFFFFFFF);
    // The file size is stored at 12.
    PutU32(h, 12, uint32_t(bytes));
    return h;
}

Bytes Chm(size_t bytes) {
    Bytes c = Filler(bytes, 138);
    std::memcpy(c.data(), "ITSF", 4);
    PutU32(c, 4, 3);
    PutU32(c, 8, 96);
    PutU32(c, 96, 0x1FE);
    // The file size is stored at 104, in the section starting at the header length of 96.
    PutU32(c, 104, uint32_t(bytes));
    PutU32(c, 108, 0);
    return c;
}

Bytes Swf(size_t bytes) {
    Bytes s = Filler(bytes, 139);
    std::memcpy(s.data(), "FWS", 3);
    s[3] = 10;
    // The uncompressed form, with the total size right after the version byte.
    PutU32(s, 4, uint32_t(bytes));
    return s;
}

Bytes Maya(size_t bytes) {
    Bytes m = Filler(bytes, 140);
    std::memcpy(m.data(), "FOR4", 4);
    // A big-endian size covering everything after its first 8 bytes, then the form type and a HEAD
    // chunk of 100.
    PutU32BE(m, 4, uint32_t(bytes - 8));
    std::memcpy(m.data() + 8, "MayaFOR4", 8);
    PutU32BE(m, 16, 100);
    std::memcpy(m.data() + 20, "HEAD", 4);
    return m;
}

// ---- One file of every carved type ------------------------------------------------

std::vector<CarvedSample> AllCarvedSamples(int round) {
    const uint32_t r = uint32_t(round);
    // small ranges from 3000 to 8862 and large from 150000 to 639872, so each round gives
    // different sizes.
    const size_t small = 3000 + 977 * (r % 7), large = 150000 + 61234 * (r % 9);  // large: up to ~640 KB
    std::vector<CarvedSample> out;
    // The expected length is normally the built size. The WMF and MP3 samples push their own
    // values below.
    auto add = [&](int code, const std::string& what, Bytes b) {
        const uint64_t n = b.size();
        out.push_back({code, what, std::move(b), n});
    };
    // Each compound-file sample is named after its second entry, or "msi" when that name is empty.
    auto ole = [&](int code, const std::string& entry, uint16_t firstChar, uint32_t sectors) {
        CompoundFileSpec s;
        s.secondEntry = entry;
        s.secondEntryFirstChar = firstChar;
        s.streamSectors = sectors;
        add(code, entry.empty() ? "msi" : entry, OleFile(s));
    };
    ole(1, "WordDocument", 0, 40 + 30 * (r % 5));
    ole(2, "Workbook", 0, 300 + 500 * (r % 3));
    ole(3, "PowerPoint Document", 0, 20);
    ole(4, "VisioDocument", 0, 90);
    ole(11, "Scene", 0, 1200);
    // This sample's first name unit is replaced by a raw 16-bit value.
    ole(31, "xxTable", 0x4840, 64);
    add(5, "flv", Flv({300, uint32_t(large / 2), 4000, uint32_t(large / 3)}));
    add(6, "ani", Riff("ACON", small, "anih"));
    add(7, "mp4", Mp4("ftypMSNV", {{"moov", 4000 + r * 10}, {"mdat", large}}));
    {
        ZipSpec z;
        // Deflated entries hold real deflate streams: an entry whose sizes
        // follow its data is measured by its stream.
        z.entries = {{"a/readme.txt", Filler(small, r), 0, false, false, true, {}},
                     {"a/data.bin", Deflated(Filler(large, r + 1)), 8, (r % 2) == 1, false, true, {}}};
        // Code 8 has one stored entry and one real deflate stream, and the jar below has two
        // deflated entries.
        add(8, "zip", Zip(z));
        ZipSpec j;
        j.entries = {{"META-INF/MANIFEST.MF", Deflated(Filler(200, r)), 8, true, false, true, {}},
                     {"pkg/A.class", Deflated(Filler(small, r + 2)), 8, true, false, true, {}}};
        add(22, "jar", Zip(j));
        const uint8_t first[3] = {0xB4, 0xAC, 0xC4};
        const char* part[3] = {"word/document.xml", "xl/workbook.xml", "ppt/presentation.xml"};
        // Codes 38 to 40 differ only in the first byte of the [Content_Types].xml data and in the
        // name of the second entry.
        for (int k = 0; k < 3; ++k) {
            ZipSpec o;
            Bytes types = Filler(900, r + 3);
            types[0] = first[k];
            o.entries = {{"[Content_Types].xml", types, 8, false, false, true, {}},
                         {part[k], Filler(small * 3, r + 4), 8, false, false, true, {}}};
            add(38 + k, part[k], Zip(o));
        }
    }
    {
        RarSpec s;
        s.files = {{"one.txt", Filler(small, r)}, {"two.bin", Filler(large, r + 5)}};
        add(9, "rar", Rar(s));
    }
    add(10, "cab", Cab(small * 4));
    add(12, "3ds", Mesh3ds(small * 2));
    add(13, "cdr", Riff("CDR9", large / 2, "vrsn"));
    {
        JpegSpec j;
        // Odd rounds are progressive and rounds with r % 3 == 2 carry Exif, so over the rounds
        // both flags are tested in each combination.
        j.progressive = (r % 2) == 1;
        j.exif = (r % 3) == 2;
        j.scans = j.progressive ? std::vector<size_t>{small, large / 4, small / 2} : std::vector<size_t>{large / 3};
        add(14, j.progressive ? "progressive jpg" : "baseline jpg", Jpeg(j));
    }
    {
        GifSpec g;
        g.frames = {small, large / 5};
        add(15, "gif", Gif(g));
    }
    {
        Bytes w = Wmf(small * 2 + 22);
        const uint64_t n = w.size();
        // Expected length: the built size minus 22 plus 512.
        out.push_back({16, "wmf", std::move(w), n - 22 + 512});
    }
    add(17, "emf", Emf(small * 3));
    {
        PngSpec p;
        p.idat = {8192, uint32_t(large / 2), 8192};
        add(18, "png", Png(p));
    }
    add(19, "bmp", Bmp(small * 5 + 54));
    add(20, "cur", IconFile(2, {766, 3240}));
    add(21, "ico", IconFile(1, {1128, 4264, uint32_t(small * 4)}));
    {
        AsfSpec a;
        a.dataBytes = uint32_t(large);
        add(23, "wma", Asf(a));
    }
    {
        Mp3Spec m;
        // Indexes run from 1 to 14 and are never 0, so every frame is longer than its 4-byte
        // header. Round 0 starts with index 1: 144000 * 32 / 44100 = 104 bytes.
        for (size_t i = 0; i < 400 + 30 * (r % 11); ++i) m.bitrates.push_back(uint8_t(1 + (i * 3 + r) % 14));
        m.id3Bytes = (r % 2) ? 2048 : 0;
        m.id3v1 = true;
        Bytes b = Mp3(m);
        const uint64_t n = b.size();
        // Expected length: the built size plus 128.
        out.push_back({25, "mp3", std::move(b), n + 128});
    }
    add(26, "mov", Mov({{"wide", 8}, {"mdat", large}, {"moov", 3000}}));
    add(27, "mid", Midi({uint32_t(small), 700, uint32_t(small * 2)}));
    add(28, "wav", Riff("WAVE", large, "fmt "));
    add(29, "avi", Riff("AVI ", large, "LIST"));
    add(30, "pst", Pst(small * 20));
    add(33, "3gp4", Mp4("ftyp3gp4", {{"moov", 2000}, {"mdat", small * 10}}));
    add(34, "hlp", Hlp(small * 6));
    add(35, "chm", Chm(small * 7));
    add(36, "swf", Swf(small * 3));
    {
        TiffSpec t;
        // Between 4 and 8 strips, so the strip entries always point at arrays and are never
        // inline.
        t.strips = 4 + r % 5;
        t.stripBytes = uint32_t(small);
        add(37, "tif", Tiff(t));
    }
    add(41, "maya", Maya(small * 9));
    return out;
}

} // namespace tb
