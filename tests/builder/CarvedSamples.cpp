/*
 * Builds byte vectors holding the opening bytes of sample files, one per carving type code. Small
 * local helpers write a RIFF prefix, an ASF header with one stream properties object, and a ZIP
 * entry whose data starts with a chosen byte. The exported builders make compound files and ZIP
 * local and central headers, join buffers and pad them to whole 512-byte sectors. CarvedHeader
 * either returns a finished buffer directly or fills one through the Put helpers at absolute
 * offsets, often on a vector that starts empty, and pads it once at the end.
 */
#include "tests/builder/CarvedSamples.h"

#include "tests/builder/CarvedFiles.h"
#include "tests/builder/SparseImage.h"

namespace tb {

namespace {

// Writes "RIFF", the size at offset 4 and `form` from offset 8; callers pass eight characters, so
// the second four land at offset 12, where the first chunk's tag sits.
std::vector<uint8_t> RiffStart(const char* form, uint32_t size) {
    std::vector<uint8_t> b;
    PutText(b, 0, "RIFF");
    PutU32(b, 4, size);
    PutText(b, 8, form);
    return b;
}

// ASF header object, then a stream properties object of the given stream type.
std::vector<uint8_t> AsfStart(bool video) {
    // The header object's size field at 16 is 30 + 78: its own 30 bytes plus the single 78-byte
    // stream properties object written from offset 30.
    std::vector<uint8_t> b = Bytes({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C});
    PutU64(b, 16, 30 + 78);
    PutU32(b, 24, 1);  // one header object
    PutU8(b, 28, 1);
    PutU8(b, 29, 2);
    const auto streamProperties = Bytes({0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                         0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65});
    const auto audio = Bytes({0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                              0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
    const auto videoType = Bytes({0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                  0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B});
    // The stream properties object starts at 30 with its identifier, then its size 78 at 46, then
    // at 54 the stream type chosen by `video`. The buffer ends at 70 bytes, which Sectors pads to
    // 512.
    PutBytes(b, 30, streamProperties.data(), 16);
    PutU64(b, 46, 78);
    PutBytes(b, 54, (video ? videoType : audio).data(), 16);
    return b;
}

// A ZIP local entry named [Content_Types].xml whose six data bytes begin with `firstDataByte`,
// which is the only difference among codes 38 to 40. ZipLocalEntry gives it sizes of 6 and 18.
std::vector<uint8_t> OfficeDocument(uint8_t firstDataByte) {
    return ZipLocalEntry("[Content_Types].xml", {firstDataByte, 0x92, 0x4D, 0x4F, 0xC3, 0x30});
}

} // namespace

// `head` is taken by value, so the caller's vector is untouched and the joined copy is returned.
std::vector<uint8_t> Joined(std::vector<uint8_t> head, const std::vector<uint8_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Example: 70 bytes gives n = 1 and a 512-byte result; 513 bytes gives n = 2 and 1024; 0 bytes
// gives n = 0, which still becomes one zero sector.
std::vector<uint8_t> Sectors(std::vector<uint8_t> bytes) {
    size_t n = (bytes.size() + 511) / 512;
    bytes.resize((n ? n : 1) * 512, 0);
    return bytes;
}

// The result is 512 bytes of header, 512 * directorySector of zero filler, 1024 of directory and
// 512 of FAT. Sector numbers count from the end of the header, so the directory occupies sectors
// directorySector and directorySector + 1, and the FAT is sector directorySector + 2. Example:
// directorySector 0 gives 2048 bytes, with the directory at byte 512 and the FAT at byte 1536.
std::vector<uint8_t> CompoundFile(const std::vector<std::u16string>& entryNames, uint32_t directorySector) {
    std::vector<uint8_t> b(512, 0);
    const uint8_t magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    PutBytes(b, 0, magic, sizeof magic);
    PutU16(b, 24, 0x003E);   // minor version
    PutU16(b, 26, 3);        // major version: 512-byte sectors
    PutU16(b, 28, 0xFFFE);   // byte order
    PutU16(b, 30, 9);        // sector shift
    PutU16(b, 32, 6);        // mini sector shift
    PutU32(b, 44, 1);        // FAT sectors
    PutU32(b, 48, directorySector);
    PutU32(b, 56, 4096);     // mini stream cutoff
    PutU32(b, 60, 0xFFFFFFFE);
    PutU32(b, 68, 0xFFFFFFFE);
    for (int i = 0; i < 109; ++i) PutU32(b, 76 + 4 * i, 0xFFFFFFFF);
    PutU32(b, 76, directorySector + 2);  // the FAT sector after the directory
    // Grows the header by the filler sectors so that the directory, joined next, starts exactly at
    // sector `directorySector`.
    b.resize(512 + 512 * size_t(directorySector), 0);
    std::vector<uint8_t> dir(1024, 0);
    // Only the first eight names fit the two 512-byte directory sectors of 128-byte entries; any
    // further names are ignored. Names are written as UTF-16 units, at most 31, and the field at
    // 64 takes the byte length including the terminating zero: "Root Entry" has 10 units, so 22.
    for (size_t e = 0; e < entryNames.size() && e < 8; ++e) {
        const std::u16string& name = entryNames[e];
        const size_t at = e * 128;
        for (size_t i = 0; i < name.size() && i < 31; ++i) PutU16(dir, at + 2 * i, name[i]);
        PutU16(dir, at + 64, static_cast<uint16_t>(2 * (name.size() + 1)));
        PutU8(dir, at + 66, e == 0 ? 5 : 2);  // root storage, then streams
        PutU32(dir, at + 68, 0xFFFFFFFF);
        // The field at 72 links each entry to the next, with 0xFFFFFFFF after the last. The root's
        // field at 76 names entry 1 when there is a second entry, so every stream hangs off the
        // root in one line.
        PutU32(dir, at + 72, e + 1 < entryNames.size() ? uint32_t(e + 1) : 0xFFFFFFFF);
        PutU32(dir, at + 76, e == 0 && entryNames.size() > 1 ? 1 : 0xFFFFFFFF);
        // The root's start sector gets the same end marker the FAT uses below; streams start at
        // sector 0, and the size fields are left zero.
        PutU32(dir, at + 116, e == 0 ? 0xFFFFFFFE : 0);
    }
    // The FAT: the filler sectors, the directory's chain of two sectors and
    // the FAT sector itself; the rest free.
    std::vector<uint8_t> fat(512, 0xFF);
    // Each filler sector is marked as a one-sector chain. Only 128 four-byte entries fit this
    // single FAT sector, so the directory chain and the FAT's own entry are written only when all
    // three fit. Example: directorySector 3 marks sectors 0 to 2, links 3 to 4, ends the chain at
    // 4 and marks 5 as the FAT.
    for (uint32_t s = 0; s < directorySector && s < 128; ++s) PutU32(fat, 4 * s, 0xFFFFFFFE);
    if (directorySector + 2 < 128) {
        PutU32(fat, 4 * directorySector, directorySector + 1);
        PutU32(fat, 4 * (directorySector + 1), 0xFFFFFFFE);
        PutU32(fat, 4 * (directorySector + 2), 0xFFFFFFFD);
    }
    return Joined(Joined(b, dir), fat);
}

// The size fields follow a fixed rule: compressed is data.size() and uncompressed three times
// that, both zero when bit 3 of the flags says the sizes follow the data. The method is 8 for
// nonempty data and 0 for empty data.
std::vector<uint8_t> ZipLocalEntry(const std::string& name, const std::vector<uint8_t>& data, uint16_t extraLength,
                                   bool sizesAfterData) {
    std::vector<uint8_t> b;
    PutU32(b, 0, 0x04034B50);
    PutU16(b, 4, 20);
    PutU16(b, 6, sizesAfterData ? 0x0008 : 0);
    PutU16(b, 8, data.empty() ? 0 : 8);  // deflated
    // A fixed CRC value; nothing here computes one from `data`.
    PutU32(b, 14, 0x12345678);
    PutU32(b, 18, sizesAfterData ? 0 : static_cast<uint32_t>(data.size()));
    PutU32(b, 22, sizesAfterData ? 0 : static_cast<uint32_t>(data.size() * 3));
    PutU16(b, 26, static_cast<uint16_t>(name.size()));
    PutU16(b, 28, extraLength);
    PutText(b, 30, name);
    // The resize appends `extraLength` zero bytes after the name as the extra field, before the
    // data is joined on.
    b.resize(30 + name.size() + extraLength, 0);
    return Joined(b, data);
}

// Only the signature, the two version fields, the name length at 28, the local header offset at 42
// and the name from 46 are set.
std::vector<uint8_t> ZipCentralEntry(const std::string& name, uint32_t localOffset) {
    std::vector<uint8_t> b;
    PutU32(b, 0, 0x02014B50);
    PutU16(b, 4, 20);
    PutU16(b, 6, 20);
    PutU16(b, 28, static_cast<uint16_t>(name.size()));
    PutU32(b, 42, localOffset);
    PutText(b, 46, name);
    return b;
}

// Cases that build a compound file, an ASF header or an office document return their own buffer;
// all the others fill `b` and break to the shared Sectors call at the end.
std::vector<uint8_t> CarvedHeader(int code) {
    std::vector<uint8_t> b;
    switch (code) {
    case 1: return CompoundFile({u"Root Entry", u"WordDocument", u"1Table"});
    case 2: return CompoundFile({u"Root Entry", u"Workbook"});
    case 3: return CompoundFile({u"Root Entry", u"PowerPoint Document", u"Current User"});
    case 4: return CompoundFile({u"Root Entry", u"VisioDocument"});
    case 5:
        b = Bytes({'F', 'L', 'V', 0x01, 0x05, 0x00, 0x00, 0x00, 0x09});
        break;
    case 6: b = RiffStart("ACONanih", 4000); break;
    case 7:
        PutU32BE(b, 0, 0x18);
        PutText(b, 4, "ftypMSNV");
        PutText(b, 16, "isom");
        break;
    // Forty data bytes, so the local header's size fields read 40 and 120.
    case 8: b = ZipLocalEntry("notes.txt", std::vector<uint8_t>(40, 'n')); break;
    case 9: b = Bytes({'R', 'a', 'r', '!', 0x1A, 0x07, 0x00, 0xCF, 0x90, 0x73, 0x00, 0x00, 0x0D}); break;
    case 10:
        PutText(b, 0, "MSCF");
        PutU32(b, 8, 5000);
        PutU32(b, 16, 44);
        PutU8(b, 24, 3);
        PutU8(b, 25, 1);
        break;
    case 11: return CompoundFile({u"Root Entry", u"Scene", u"Config"});
    case 12:
        PutText(b, 0, "MM");
        PutU32(b, 2, 6000);
        PutU16(b, 6, 0x0002);
        PutU32(b, 8, 10);
        PutU32(b, 12, 3);
        break;
    case 13: b = RiffStart("CDR9vrsn", 7000); break;
    case 14:
        b = Bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10});
        // The explicit length keeps the terminating zero, which a plain literal would drop, so the
        // text takes five bytes.
        PutText(b, 6, std::string("JFIF\0", 5));
        PutU16(b, 11, 0x0101);
        // A baseline frame of 16 x 16 after APP0: without an end marker its
        // pixel count is the length.
        PutBytes(b, 20, "\xFF\xC0\x00\x11\x08\x00\x10\x00\x10\x03", 10);
        break;
    case 15:
        PutText(b, 0, "GIF89a");
        PutU16(b, 6, 32);
        PutU16(b, 8, 32);
        break;
    case 16:
        b = Bytes({0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00});
        PutU16(b, 10, 1000);
        PutU16(b, 12, 1000);
        PutU16(b, 14, 1440);
        break;
    case 17:
        PutU32(b, 0, 1);
        PutU32(b, 4, 108);
        PutText(b, 40, " EMF");
        PutU32(b, 44, 0x10000);
        PutU32(b, 48, 4000);
        break;
    case 18:
        b = Bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13});
        PutText(b, 12, "IHDR");
        break;
    case 19:
        PutText(b, 0, "BM");
        PutU32(b, 2, 3126);
        PutU32(b, 10, 54);
        PutU32(b, 14, 40);
        PutU32(b, 18, 32);
        PutU32(b, 22, 32);
        PutU16(b, 26, 1);
        PutU16(b, 28, 24);
        break;
    case 20:
    case 21:
        // Codes 20 and 21 share one layout and differ only in the 16-bit value at offset 2: 2 for
        // code 20 and 1 for code 21.
        PutU16(b, 2, code == 20 ? 2 : 1);
        PutU16(b, 4, 1);
        PutU8(b, 6, 32);
        PutU8(b, 7, 32);
        PutU32(b, 14, 2216);
        PutU32(b, 18, 22);
        break;
    // An entry with no data, so ZipLocalEntry writes method 0 and zero sizes.
    case 22: b = ZipLocalEntry("META-INF/", {}); break;
    // The 70-byte ASF buffers are padded to one sector here rather than at the shared exit.
    case 23: return Sectors(AsfStart(false));
    case 24: return Sectors(AsfStart(true));
    case 25: b = Bytes({0xFF, 0xFB, 0x90, 0x64}); break;
    case 26:
        b = Bytes({0x00, 0x00, 0x01, 0xB8, 's', 'k', 'i', 'p'});
        break;
    case 27: b = Bytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 0x60}); break;
    case 28: b = RiffStart("WAVEfmt ", 44000); break;
    case 29: b = RiffStart("AVI LIST", 90000); break;
    case 30:
        PutText(b, 0, "!BDN");
        PutU16(b, 8, 0x4D53);
        PutU32(b, 184, 271360);
        break;
    // Like codes 1 to 4 and 11, a compound file, here with its two stream names given as raw
    // UTF-16 units.
    case 31: return CompoundFile({u"Root Entry", u"\x4840\x3F3F\x4577\x446C\x3B6A\x45E4\x4824", u"\x4840\x3B3F\x43F2\x4438\x45B1"});
    case 32: PutText(b, 0, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\r\n<html><body>"); break;
    case 33:
        PutU32BE(b, 0, 0x14);
        PutText(b, 4, "ftyp3gp4");
        break;
    case 34:
        b = Bytes({0x3F, 0x5F, 0x03, 0x00});
        PutU32(b, 4, 16);
        PutU32(b, 12, 9000);
        break;
    case 35:
        PutText(b, 0, "ITSF");
        PutU32(b, 4, 3);
        PutU32(b, 8, 0x60);
        PutU32(b, 104, 12000);
        break;
    case 36:
        PutText(b, 0, "FWS");
        PutU8(b, 3, 6);
        PutU32(b, 4, 3000);
        break;
    case 37:
        PutText(b, 0, "II*");
        PutU8(b, 3, 0);
        PutU32(b, 4, 8);
        PutU16(b, 8, 1);     // a directory of one entry: the image width, 32
        PutU16(b, 10, 256);
        PutU16(b, 12, 3);
        PutU32(b, 14, 1);
        PutU32(b, 18, 32);
        break;
    case 38: return Sectors(OfficeDocument(0xB4));
    case 39: return Sectors(OfficeDocument(0xAC));
    case 40: return Sectors(OfficeDocument(0xC4));
    case 41:
        PutText(b, 0, "FOR4");
        PutU32BE(b, 4, 2000);
        PutText(b, 8, "MayaFOR4");
        break;
    // Unknown codes give an empty vector, not a padded zero sector.
    default: return {};
    }
    // Example: the 14-byte header of code 27 becomes one 512-byte sector.
    return Sectors(b);
}

} // namespace tb
