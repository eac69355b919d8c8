// Writers of small files of the carved formats, for the carver's tests and
// the bench: each lays down the structure that the format's length finder
// follows (headers, records, chunks, boxes, frames) around filler data.
// Checksums are not computed: no finder reads them.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tb {

using Bytes = std::vector<uint8_t>;

// Deterministic filler; with `noFF` it holds no byte 0xFF (data that must
// not look like JPEG markers or MPEG frame syncs).
Bytes Filler(size_t n, uint32_t seed, bool noFF = false);

void PutU16BE(Bytes& b, size_t at, uint16_t v);
void PutU32BE(Bytes& b, size_t at, uint32_t v);
void PutU64BE(Bytes& b, size_t at, uint64_t v);
void Append(Bytes& b, const Bytes& more);

// ---- Compound files ------------------------------------------------------------
struct CompoundFileSpec {
    uint32_t sectorBytes = 512;              // 512 (version 3) or 4096 (version 4)
    uint32_t streamSectors = 16;             // sectors of the one stream
    std::string secondEntry = "WordDocument";
    uint16_t secondEntryFirstChar = 0;       // when set, the name's first character (0x4840: installer tables)
    // Leaves the stream's second-to-last sector out of its chain (a free FAT
    // entry before the last used one), as a deleted stream leaves it.
    bool freeHole = false;
};
// Directory sector first, then the stream, then the FAT (and DIFAT) sectors.
Bytes OleFile(const CompoundFileSpec& spec);

// ---- ZIP --------------------------------------------------------------------
struct ZipEntry {
    std::string name;
    Bytes data;
    uint16_t method = 0;             // 0 stored, 8 deflated (data is taken as it is: see Deflated)
    bool descriptor = false;         // sizes after the data (flag 8)
    bool sizesInHeader = false;      // with `descriptor`: sizes in the local header too
    bool descriptorSignature = true;
    Bytes extra;
    bool encrypted = false;          // flag 1: `data` stands for encrypted bytes (its CRC is no one's)
    // ZIP64 as Python's zipfile (force_zip64) and Info-ZIP's `zip -fz` write
    // it: 0xFFFFFFFF in the local header's sizes and both sizes in its zip64
    // extra field (zeros where they follow the data), 64-bit sizes in the
    // descriptor, and 0xFFFFFFFF in the central header's uncompressed size
    // with that size in its own zip64 extra field.
    bool zip64 = false;
};
struct ZipSpec {
    std::vector<ZipEntry> entries;
    std::string comment;
    Bytes beforeCentral;             // bytes between the last entry and the central directory
    bool zip64End = false;           // ZIP64 end record and locator, 0xFFFFFFFF in the end record
    // 0xFFFFFFFF in the end record's directory offset, and no ZIP64 end
    // record: Info-ZIP's `zip -fz` writing to a pipe.
    bool directoryOffsetUnknown = false;
};
// The CRC-32 and the uncompressed size go where the format puts them: of
// `data` for a stored entry, of what it decodes to for a deflated one.
Bytes Zip(const ZipSpec& spec);
// An entry as a writer to a file writes it: its CRC and sizes in its local
// header.
ZipEntry SizedEntry(const std::string& name, Bytes data, uint16_t method);
// An entry as a writer that cannot seek (one writing to a pipe) writes it:
// its CRC and sizes after its data, in a descriptor with its signature.
ZipEntry StreamedEntry(const std::string& name, Bytes data, uint16_t method);
// Text of a few words over and over, as documents are: it deflates into
// blocks of Huffman codes and matches.
Bytes WordText(size_t bytes, uint32_t seed);
// `data` compressed as a ZIP entry of method 8 holds it: a raw deflate stream.
// `strategy`: zlib's (0 default, 1 filtered, 2 Huffman codes only, 3 runs,
// 4 fixed codes).
Bytes Deflated(const Bytes& data, int level = 6, int strategy = 0);
// A raw deflate stream decoded: whether it ended, the bytes of `stream` it
// took (up to its end or where it broke), and what it gave.
struct Inflation {
    bool ended = false;
    size_t taken = 0;
    uint64_t plain = 0;
    uint32_t crc = 0;
};
Inflation Inflate(const Bytes& stream);

// ---- RAR (versions 1.5 to 4) ---------------------------------------------------
struct RarSpec {
    std::vector<std::pair<std::string, Bytes>> files;
    bool endBlock = true;
    uint32_t recoveryRecordBytes = 0;  // an old-style recovery record (type 78, long block)
    uint16_t endFlags = 0x4000;        // 0x0002: a data CRC follows (end block of 11 bytes)
};
Bytes Rar(const RarSpec& spec);

// ---- JPEG -------------------------------------------------------------------
struct JpegSpec {
    bool progressive = false;        // SOF2 and several scans
    bool exif = false;               // APP1 "Exif" first (with an embedded thumbnail), else APP0 "JFIF"
    uint16_t width = 64, height = 48;
    std::vector<size_t> scans{4000};  // entropy-coded bytes of each scan
    size_t restartInterval = 0;      // a restart marker every n bytes of scan data
    size_t trailing = 0;             // bytes after the end marker (not part of the picture)
};
Bytes Jpeg(const JpegSpec& spec);

// ---- GIF --------------------------------------------------------------------
struct GifSpec {
    int globalTableBits = 7;               // 2^(bits+1) colours; -1 for none
    std::vector<size_t> frames{3000};      // LZW bytes of each image
    bool netscape = true;
    std::string comment = "made by the test writer";
};
Bytes Gif(const GifSpec& spec);

// ---- PNG --------------------------------------------------------------------
struct PngSpec {
    std::vector<uint32_t> idat{2000};
    bool emptyChunk = false;               // a private chunk of length 0 before the image data
};
Bytes Png(const PngSpec& spec);

// ---- Icons and cursors ----------------------------------------------------------
// `type` 1 icon, 2 cursor; images follow the directory in order (or in the
// reverse order of their entries).
Bytes IconFile(uint16_t type, const std::vector<uint32_t>& imageBytes, bool reversed = false);

// ---- TIFF -------------------------------------------------------------------
struct TiffSpec {
    bool dataFirst = false;          // strips before the directory (directory last)
    uint32_t strips = 4;
    uint32_t stripBytes = 3000;
    int pages = 1;                   // directories chained by their next links
    bool exif = false;               // an Exif directory after the image data
};
Bytes Tiff(const TiffSpec& spec);

// ---- MPEG audio -------------------------------------------------------------
struct Mp3Spec {
    size_t id3Bytes = 0;             // an ID3v2 tag of this many bytes (size field and padding)
    size_t zerosAfterId3 = 0;        // padding after the tag that its size does not count
    std::vector<uint8_t> bitrates;   // bitrate index of each frame (MPEG-1 layer III, 44.1 kHz)
    bool padding = false;            // padding bit on every frame
    bool apeTag = false;
    bool id3v1 = false;              // the 128-byte "TAG" block
    std::string info;                // "Xing" or "Info": the first frame holds that header and the stream's bytes
};
Bytes Mp3(const Mp3Spec& spec);
// The frame length of MPEG-1 layer III at 44.1 kHz for a bitrate index.
uint32_t Mp3FrameBytes(uint8_t bitrateIndex, bool padding);

// ---- MIDI -------------------------------------------------------------------
Bytes Midi(const std::vector<uint32_t>& trackBytes, bool alienChunk = false);

// ---- ASF --------------------------------------------------------------------
struct AsfSpec {
    uint32_t headerPadding = 0;      // a padding object before the file properties object
    uint32_t dataBytes = 20000;      // packets of the data object
    bool fileSizeKnown = true;       // else the file size field is 0
    bool index = true;               // a simple index object after the data
    bool video = false;              // a video stream's properties object in the header (a .wmv file)
};
Bytes Asf(const AsfSpec& spec);

// ---- FLV --------------------------------------------------------------------
Bytes Flv(const std::vector<uint32_t>& tagBytes);

// ---- QuickTime and ISO media ------------------------------------------------
struct Box {
    std::string type;
    uint64_t bytes;                  // whole box, header included
    bool largeSize = false;          // size 1 and a 64-bit size
};
// Boxes one after another; the first should be "ftyp" with its brand.
Bytes Mp4(const std::string& brand, const std::vector<Box>& after);
// A 440-byte skip atom, then the atoms.
Bytes Mov(const std::vector<Box>& after);

// ---- Formats measured from their first sector ----------------------------------
Bytes Riff(const char (&form)[5], size_t bytes, const char (&firstChunk)[5]);
Bytes Cab(size_t bytes);
Bytes Mesh3ds(size_t bytes);
Bytes Wmf(size_t bytes);           // placeable; bytes - 22 must be even
Bytes Emf(size_t bytes);
Bytes Bmp(size_t bytes);
Bytes Pst(size_t bytes);
Bytes Hlp(size_t bytes);
Bytes Chm(size_t bytes);
Bytes Swf(size_t bytes);
Bytes Maya(size_t bytes);

// ---- One file of every carved type ------------------------------------------------
struct CarvedSample {
    int code;               // the type the deep scan files it under
    std::string what;
    Bytes bytes;
    uint64_t expected;      // the length its finder gives: the file, or more where its finder counts extra bytes
};
// A file of each carved type (htm and wmv excepted: htm is never carved, an
// ASF video is filed as wma); `round` varies the sizes, from a few KB to
// past the 409,600-byte window.
std::vector<CarvedSample> AllCarvedSamples(int round);

} // namespace tb
