// File-type identification: every carved type named by its own header, the
// order of the tests where signatures overlap, the subtypes of compound and
// ZIP files, and the sectors a disk made by another system holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "carver/DeepFileType.h"
#include "carver/IdentifyFileType.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/CarvedSamples.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr int kNothingStored = -1;

// What the identification stores for `bytes` laid at the start of 16 KiB of
// a block (the rest zero), the way the scan shows a sector: all that the
// tests look at is in memory.
int Identify(std::vector<uint8_t> bytes, const char* devicePath = "\\\\.\\q:", uint64_t offset = 0) {
    if (bytes.size() < 16384) bytes.resize(16384, 0);
    int type = kNothingStored;
    EXPECT_EQ(2, IdentifyFileType(plm::ByteView(bytes.data(), bytes.size()), &type, devicePath, offset));
    return type;
}

// Only the sector itself in memory: the end of a block.
int IdentifyLastSector(std::vector<uint8_t> bytes, const char* devicePath = "\\\\.\\q:", uint64_t offset = 0) {
    bytes.resize(512, 0);
    int type = kNothingStored;
    IdentifyFileType(plm::ByteView(bytes.data(), bytes.size()), &type, devicePath, offset);
    return type;
}

std::vector<uint8_t> Sector(std::initializer_list<std::pair<size_t, std::string>> fields) {
    std::vector<uint8_t> b(512, 0);
    for (const auto& [at, text] : fields) std::memcpy(b.data() + at, text.data(), text.size());
    return b;
}

std::string Hex(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

} // namespace

TEST(IdentifyFileType, EveryCarvedTypeIsNamedByItsOwnHeader) {
    for (int code = kDeepFirstType; code <= kDeepLastType; ++code) {
        // No signature leads to wmv: an ASF video is filed as wma.
        const int expected = code == kDeepWmv ? kDeepWma : code;
        EXPECT_EQ(expected, Identify(tb::CarvedHeader(code))) << "type " << code << " (" << DeepType(code)->ext << ")";
    }
}

TEST(IdentifyFileType, SectorsOfNoKnownSignatureGiveZero) {
    EXPECT_EQ(kDeepNone, Identify(std::vector<uint8_t>(512, 0)));
    EXPECT_EQ(kDeepNone, Identify(std::vector<uint8_t>(512, 0xFF)));
    EXPECT_EQ(kDeepNone, Identify(Sector({{0, "Hello, world"}})));
    // Big-endian TIFF is not among the signatures.
    EXPECT_EQ(kDeepNone, Identify(Sector({{0, Hex({'M', 'M', 0x00, 0x2A, 0, 0, 0, 8, 0, 12})}})));
}

// Where two signatures fit one sector, the earlier test decides; a JPEG start
// marker without JFIF or Exif ends the identification with nothing stored.
TEST(IdentifyFileType, OverlappingSignaturesFollowTheOrderOfTheTests) {
    struct Case {
        const char* what;
        std::vector<uint8_t> sector;
        int expected;
    } cases[] = {
        {"MP4 brand over an icon directory", Sector({{0, Hex({0, 0, 2, 0})}, {4, "ftypMSNV"}}), kDeepMp4},
        {"EMF header over a 3GPP brand", Sector({{0, Hex({1, 0, 0, 0})}, {4, "ftyp3gp4"}, {40, " EMF"}}), kDeepEmf},
        {"3GPP brand over an icon directory", Sector({{0, Hex({0, 0, 1, 0})}, {4, "ftyp3gp4"}}), kDeep3gp4},
        {"JPEG marker without JFIF over a 3GPP brand", Sector({{0, Hex({0xFF, 0xD8, 0xFF, 0xE0})}, {4, "ftyp3gp4"}}),
         kNothingStored},
        {"MP4 brand over a JPEG marker", Sector({{0, Hex({0xFF, 0xD8, 0xFF, 0xE0})}, {4, "ftypMSNV"}}), kDeepMp4},
        {"JPEG marker without JFIF over nothing", Sector({{0, Hex({0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F'})}}),
         kNothingStored},
        {"JPEG with Exif", Sector({{0, Hex({0xFF, 0xD8, 0xFF, 0xE1, 0x12, 0x34})}, {6, "Exif"}}), kDeepJpg},
        {"RIFF animated cursor", Sector({{0, "RIFF"}, {8, "ACON"}}), kDeepAni},
        {"RIFF wave", Sector({{0, "RIFF"}, {8, "WAVE"}}), kDeepWav},
        {"RIFF other form", Sector({{0, "RIFF"}, {8, "RMID"}}), kDeepNone},
        {"ID3 tag of version 3", Sector({{0, Hex({'I', 'D', '3', 3, 0, 0, 0, 0, 0x0A})}}), kDeepMp3},
        {"MPEG frame FF FA", Sector({{0, Hex({0xFF, 0xFA, 0x90})}}), kDeepMp3},
        {"HTML type declaration in lower case", Sector({{0, "<!doctype html "}}), kDeepNone},
        {"compressed Flash movie", Sector({{0, "CWS"}}), kDeepSwf},
        {"NTFS file record", Sector({{0, "FILE0"}}), kDeepNtfsRecord},
        {"NTFS file record of an old volume", Sector({{0, "FILE*"}}), kDeepNtfsRecord},
        {"FILE followed by something else", Sector({{0, "FILE1"}}), kDeepNone},
        {"FAT directory", Sector({{0, ".       "}, {32, "..      "}}), kDeepFatDirectory},
        {"deleted FAT entry of a file", Sector({{0, Hex({0xE5, 'O', 'O'})}, {11, Hex({0x20})}}), kDeepFatDeletedEntry},
        {"deleted FAT long-name part", Sector({{0, Hex({0xE5})}, {11, Hex({0x0F})}}), kDeepFatDeletedEntry},
        {"E5 with a volume-label attribute", Sector({{0, Hex({0xE5})}, {11, Hex({0x08})}}), kDeepNone},
        {"NTFS index block", Sector({{0, "INDX"}}), kDeepNtfsIndex},
        {"RAR 5 marker", Sector({{0, Hex({'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00})}}), kDeepNone},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Identify(c.sector)) << c.what;
}

// The tables that skip the tests a sector's first bytes rule out must never
// change an answer: sectors that begin with pieces of every signature,
// shuffled, get what trying every test in order gives.
TEST(IdentifyFileType, FirstByteTablesAgreeWithTryingEveryTest) {
    std::vector<std::vector<uint8_t>> pieces;
    for (int code = kDeepFirstType; code <= kDeepLastType; ++code) pieces.push_back(tb::CarvedHeader(code));
    pieces.push_back(Sector({{0, "FILE0"}}));
    pieces.push_back(Sector({{0, ".       "}, {32, "..      "}}));
    pieces.push_back(Sector({{0, Hex({0xE5})}, {11, Hex({0x10})}}));
    pieces.push_back(Sector({{0, "INDX"}}));
    std::mt19937 rng(20240613);
    int matched = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> s = pieces[rng() % pieces.size()];
        s.resize(16384, 0);
        // Keep a prefix of the signature and scramble what follows it.
        const size_t keep = rng() % 16;
        for (size_t i = keep; i < 64; ++i)
            if (rng() % 4 == 0) s[i] = static_cast<uint8_t>(rng());
        if (rng() % 8 == 0) s[0] = static_cast<uint8_t>(rng());
        int fast = kNothingStored, slow = kNothingStored;
        IdentifyFileType(plm::ByteView(s.data(), s.size()), &fast, "\\\\.\\q:", 0);
        IdentifyFileTypeInOrder(plm::ByteView(s.data(), s.size()), &slow, "\\\\.\\q:", 0);
        ASSERT_EQ(slow, fast) << "round " << round;
        matched += fast > 0;
    }
    EXPECT_GT(matched, 1000);
}

TEST(IdentifyFileType, TestsAreTriedInTheirFixedOrder) {
    const char* expected[] = {"compound file", "flv", "ani", "mp4", "zip", "rar", "cab", "3ds", "cdr", "jpg",
                              "gif", "wmf", "emf", "png", "bmp", "cur", "ico", "wma", "mp3", "mov", "mid",
                              "wav", "avi", "pst", "htm", "3gp4", "hlp", "chm", "swf", "tif", "maya",
                              "ntfs record", "fat directory", "fat deleted entry", "ntfs index"};
    ASSERT_EQ(static_cast<int>(std::size(expected)), IdentificationTestCount());
    for (int i = 0; i < IdentificationTestCount(); ++i) EXPECT_STREQ(expected[i], IdentificationTestName(i));
}

// ---------------------------------------------------------------- compound files

TEST(IdentifyFileType, CompoundFilesAreNamedByTheirStreams) {
    struct Case {
        const char* what;
        std::vector<std::u16string> names;
        int expected;
    } cases[] = {
        {"stream name in another case", {u"Root Entry", u"wordDOCUMENT"}, kDeepDoc},
        {"PowerPoint stream", {u"Root Entry", u"Powerpoint Document"}, kDeepPpt},
        {"Workspace State", {u"Root Entry", u"Workspace State"}, kDeepOleWorkspace},
        {"3ds Max scene", {u"Root Entry", u"Scene"}, kDeepMax},
        // Writers that put CompObj or a summary stream first.
        {"Word stream third", {u"Root Entry", u"\x01" u"CompObj", u"WordDocument"}, kDeepDoc},
        {"Word stream fourth", {u"Root Entry", u"Data", u"1Table", u"WordDocument"}, kDeepDoc},
        {"Excel stream fourth", {u"Root Entry", u"\x05" u"SummaryInformation", u"\x01" u"CompObj", u"Workbook"},
         kDeepXls},
        {"Visio stream third", {u"Root Entry", u"\x05" u"SummaryInformation", u"VisioDocument"}, kDeepVsd},
        // The whole directory is searched, along its chain of sectors.
        {"Word stream in the second directory sector",
         {u"Root Entry", u"Data", u"1Table", u"\x01" u"CompObj", u"WordDocument"}, kDeepDoc},
        {"PowerPoint stream last of eight",
         {u"Root Entry", u"\x05" u"SummaryInformation", u"\x05" u"DocumentSummaryInformation", u"Pictures",
          u"\x01" u"CompObj", u"Current User", u"Data", u"PowerPoint Document"},
         kDeepPpt},
        // "Workspace State" decides only as the second entry.
        {"Workspace State third", {u"Root Entry", u"Data", u"Workspace State"}, kDeepOleOther},
        {"installer tables after the root", {u"Root Entry", u"\x4840\x3F3F\x4577\x446C"}, kDeepMsi},
        {"first entry beginning U+4840", {u"\x4840\x3F3F", u"Data"}, kDeepMsi},
        {"picture thumbnails", {u"Root Entry", u"1", u"Catalog"}, kDeepOleOther},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Identify(tb::CompoundFile(c.names))) << c.what;
}

// The directory of a compound file that begins at the end of a block lies
// beyond the bytes in memory: it is read from the device. A device that
// cannot be read leaves the file a compound file of no known kind.
TEST(IdentifyFileType, CompoundDirectoryBeyondTheBlockIsReadFromTheDevice) {
    const std::string dir = tst::ScratchFolder("identify-ole-device");
    {
        tb::SparseImage image(dir + "\\volume.img", 64 * 512);
        std::vector<uint8_t> file = tb::CompoundFile({u"Root Entry", u"\x01" u"CompObj", u"Workbook"}, 5);
        image.Write(20 * 512, file);
    }
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile().VolumeImage('Q', "volume.img", "ro").Text(), dir));
    const std::vector<uint8_t> header = tb::CompoundFile({u"Root Entry", u"\x01" u"CompObj", u"Workbook"}, 5);
    const std::vector<uint8_t> headerSector(header.begin(), header.begin() + 512);
    EXPECT_EQ(kDeepXls, IdentifyLastSector(headerSector, "\\\\.\\q:", 20 * 512));
    // The same header where the device holds no directory.
    EXPECT_EQ(kDeepOleOther, IdentifyLastSector(headerSector, "\\\\.\\q:", 40 * 512));
    // Past the end of the device, and a device that is not there.
    EXPECT_EQ(kDeepOleOther, IdentifyLastSector(headerSector, "\\\\.\\q:", 62 * 512));
    EXPECT_EQ(kDeepOleOther, IdentifyLastSector(headerSector, "\\\\.\\r:", 20 * 512));
    plm::DiskMap::Uninstall();
}

// A directory whose chain loops, or runs off the device, is read as far as it
// goes.
TEST(IdentifyFileType, CompoundDirectoryChainThatLoops) {
    std::vector<uint8_t> file = tb::CompoundFile({u"Root Entry", u"Data", u"1Table", u"Pictures", u"WordDocument"});
    // FAT entry of directory sector 1 points back to sector 0.
    const size_t fat = 512 + 2 * 512;
    file[fat + 4] = 0;
    file[fat + 5] = file[fat + 6] = file[fat + 7] = 0;
    EXPECT_EQ(kDeepDoc, Identify(file));
    // Entry 0 points at itself: the second sector is never reached.
    file[fat] = file[fat + 1] = file[fat + 2] = file[fat + 3] = 0;
    EXPECT_EQ(kDeepOleOther, Identify(file));
}

// ---------------------------------------------------------------- structure tests

namespace {

// An icon (1) or cursor (2) directory of `count` images; each entry as given.
struct IconEntry {
    uint16_t planes;
    uint32_t size;
    uint32_t offset;
};
std::vector<uint8_t> IconDirectory(uint16_t kind, uint16_t count, std::initializer_list<IconEntry> entries) {
    std::vector<uint8_t> b(512, 0);
    tb::PutU16(b, 2, kind);
    tb::PutU16(b, 4, count);
    size_t at = 6;
    for (const IconEntry& e : entries) {
        tb::PutU8(b, at, 32);
        tb::PutU8(b, at + 1, 32);
        tb::PutU16(b, at + 4, e.planes);
        tb::PutU16(b, at + 6, 32);
        tb::PutU32(b, at + 8, e.size);
        tb::PutU32(b, at + 12, e.offset);
        at += 16;
    }
    return b;
}

// A little-endian TIFF header naming its first directory at `ifd`, with that
// directory (`count` entries, the first of field type `type`) laid there.
std::vector<uint8_t> Tiff(uint32_t ifd, uint16_t count, uint16_t type, size_t bytes = 16384) {
    std::vector<uint8_t> b(bytes, 0);
    std::memcpy(b.data(), "II*", 4);
    tb::PutU32(b, 4, ifd);
    if (ifd >= 8 && ifd + 14 <= bytes) {
        tb::PutU16(b, ifd, count);
        tb::PutU16(b, ifd + 2, 256);
        tb::PutU16(b, ifd + 4, type);
        tb::PutU32(b, ifd + 6, 1);
    }
    return b;
}

} // namespace

// Ordinary files of the carved types that fixed bytes turned away are told
// by their structure: icons with a plane count of 1, TIFF pictures whose
// first directory lies at 64 KiB or beyond, MP3 files with an ID3 tag of
// 16 KiB and more. Damaged or foreign headers still are not taken.
TEST(IdentifyFileType, HeadersAreCheckedByTheirStructure) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int expected;
    } cases[] = {
        {"icon with a plane count of 1", IconDirectory(1, 1, {{1, 2216, 22}}), kDeepIco},
        {"icon with a plane count of 0", IconDirectory(1, 1, {{0, 2216, 22}}), kDeepIco},
        {"icon of three images", IconDirectory(1, 3, {{1, 1128, 54}, {1, 4264, 1182}, {1, 9640, 5446}}), kDeepIco},
        {"icon directory of no images", IconDirectory(1, 0, {}), kDeepNone},
        {"cursor directory of no images", IconDirectory(2, 0, {}), kDeepNone},
        {"icon with a plane count of 2", IconDirectory(1, 1, {{2, 2216, 22}}), kDeepNone},
        {"icon image inside its directory", IconDirectory(1, 2, {{1, 2216, 22}, {1, 100, 3000}}), kDeepNone},
        {"icon image of no bytes", IconDirectory(1, 1, {{1, 0, 22}}), kDeepNone},
        {"icon image of 256 x 256 pixels of 32 bits", IconDirectory(1, 1, {{1, 270376, 22}}), kDeepIco},
        {"icon image larger than 256 x 256 pixels of 32 bits", IconDirectory(1, 1, {{1, 270377, 22}}), kDeepNone},
        {"cursor of two images", IconDirectory(2, 2, {{0, 1128, 38}, {0, 4264, 1166}}), kDeepCur},
        {"cursor image of 3.5 GB", IconDirectory(2, 2, {{0, 1128, 38}, {0, 0xD0000000u, 1166}}), kDeepNone},
        {"TIFF directory at 8", Tiff(8, 12, 3), kDeepTif},
        {"TIFF directory at 70,000", Tiff(70000, 15, 4, 80000), kDeepTif},
        {"TIFF directory at 4", Tiff(4, 12, 3), kDeepNone},
        {"TIFF directory of no entries", Tiff(4096, 0, 3), kDeepNone},
        {"TIFF directory of 5,000 entries", Tiff(4096, 5000, 3), kDeepNone},
        {"TIFF first entry of an unknown type", Tiff(4096, 12, 0), kDeepNone},
        {"ID3 tag of 200 KB", Sector({{0, Hex({'I', 'D', '3', 3, 0, 0, 0, 0x0C, 0x35, 0})}}), kDeepMp3},
        {"ID3 version 4 tag of 16 KiB", Sector({{0, Hex({'I', 'D', '3', 4, 0, 0, 0, 0, 0x7F, 0x76})}}), kDeepMp3},
        {"ID3 size byte of 80 or more", Sector({{0, Hex({'I', 'D', '3', 3, 0, 0, 0, 0x80, 0, 0})}}), kDeepNone},
        {"ID3 of version 0", Sector({{0, "ID3"}}), kDeepNone},
        {"ID3 of version 5", Sector({{0, Hex({'I', 'D', '3', 5, 0, 0, 0, 0, 0x0A})}}), kDeepNone},
        {"ID3 with undefined flags", Sector({{0, Hex({'I', 'D', '3', 3, 0, 0x01, 0, 0, 0x0A})}}), kDeepNone},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Identify(c.bytes)) << c.what;
}

// A TIFF directory beyond the block is read from the device; one beyond the
// device's end is no directory.
TEST(IdentifyFileType, TiffDirectoryBeyondTheBlockIsReadFromTheDevice) {
    const std::string dir = tst::ScratchFolder("identify-tiff-device");
    const std::vector<uint8_t> file = Tiff(300025, 9, 3, 300100);  // its first entry crosses a sector end
    {
        tb::SparseImage image(dir + "\\volume.img", 1 << 20);
        image.Write(8 * 512, file);
    }
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile().VolumeImage('Q', "volume.img", "ro").Text(), dir));
    EXPECT_EQ(kDeepTif, IdentifyLastSector(file, "\\\\.\\q:", 8 * 512));
    // The same header where the device holds zeros, and where it has ended.
    EXPECT_EQ(kDeepNone, IdentifyLastSector(file, "\\\\.\\q:", 1000 * 512));
    EXPECT_EQ(kDeepNone, IdentifyLastSector(file, "\\\\.\\q:", 2040 * 512));
    plm::DiskMap::Uninstall();
}

// ---------------------------------------------------------------- ZIP files

TEST(IdentifyFileType, ZipFilesAreToldApartByTheirFirstEntry) {
    using tb::Joined;
    using tb::ZipCentralEntry;
    using tb::ZipLocalEntry;
    const std::vector<uint8_t> contentTypes = ZipLocalEntry("[Content_Types].xml", {0x8D, 0x91, 0x4D, 0x4E});
    const std::vector<uint8_t> rels = ZipLocalEntry("_rels/.rels", std::vector<uint8_t>(300, 0x55));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int expected;
    } cases[] = {
        {"first data byte B4", ZipLocalEntry("[Content_Types].xml", {0xB4, 0x01}), kDeepDocx},
        {"first data byte AC after an extra field", ZipLocalEntry("[Content_Types].xml", {0xAC}, 28), kDeepXlsx},
        {"first data byte C4", ZipLocalEntry("[Content_Types].xml", {0xC4}), kDeepPptx},
        // Only the first 18 characters of the name are compared, ignoring case.
        {"name differing in its last character", ZipLocalEntry("[Content_Types].xmZ", {0xB4}), kDeepDocx},
        {"name in another case", ZipLocalEntry("[content_types].XML", {0xC4}), kDeepPptx},
        // Other first bytes: the part names decide.
        {"word part", Joined(Joined(contentTypes, rels), ZipLocalEntry("word/document.xml", {1})), kDeepDocx},
        {"xl part", Joined(Joined(contentTypes, rels), ZipLocalEntry("xl/workbook.xml", {1})), kDeepXlsx},
        {"ppt part", Joined(contentTypes, ZipLocalEntry("ppt/presentation.xml", {1})), kDeepPptx},
        {"part names in capitals", Joined(contentTypes, ZipLocalEntry("WORD/document.xml", {1})), kDeepDocx},
        // Entries whose sizes follow their data cannot be stepped over.
        {"sizes after the data",
         Joined(Joined(ZipLocalEntry("[Content_Types].xml", std::vector<uint8_t>(200, 0x33), 0, true),
                       ZipLocalEntry("docProps/app.xml", std::vector<uint8_t>(100, 0x44), 0, true)),
                ZipLocalEntry("xl/styles.xml", {1}, 0, true)),
         kDeepXlsx},
        {"central directory only", Joined(contentTypes, ZipCentralEntry("ppt/slides/slide1.xml")), kDeepPptx},
        {"a package of no known kind", Joined(contentTypes, ZipLocalEntry("visio/document.xml", {1})), kDeepZip},
        {"a part name too short for its folder", Joined(contentTypes, ZipLocalEntry("xl", {1})), kDeepZip},
        {"Java archive", ZipLocalEntry("META-INF/MANIFEST.MF", {1}), kDeepJar},
        {"Java archive in lower case", ZipLocalEntry("meta-inf/", {}), kDeepJar},
        {"plain archive", ZipLocalEntry("readme.txt", {1}), kDeepZip},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, Identify(c.bytes)) << c.what;
}

// An Office document that begins in the last sector of a block: its first
// data byte and its part names lie past the bytes in memory and are read
// from the device; without the device it is still a ZIP archive.
TEST(IdentifyFileType, ZipAtTheEndOfABlockIsLookedAtOnTheDevice) {
    const std::string dir = tst::ScratchFolder("identify-zip-device");
    std::vector<uint8_t> docx = tb::Joined(tb::ZipLocalEntry("[Content_Types].xml", {0xB4}, 600),
                                           tb::ZipLocalEntry("word/document.xml", {1}));
    std::vector<uint8_t> xlsx = tb::Joined(tb::ZipLocalEntry("[Content_Types].xml", std::vector<uint8_t>(700, 0x21)),
                                           tb::ZipLocalEntry("xl/workbook.xml", {1}));
    {
        tb::SparseImage image(dir + "\\volume.img", 64 * 512);
        image.Write(10 * 512, docx);
        image.Write(30 * 512, xlsx);
    }
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile().VolumeImage('Q', "volume.img", "ro").Text(), dir));
    EXPECT_EQ(kDeepDocx, IdentifyLastSector(docx, "\\\\.\\q:", 10 * 512));
    EXPECT_EQ(kDeepXlsx, IdentifyLastSector(xlsx, "\\\\.\\q:", 30 * 512));
    EXPECT_EQ(kDeepZip, IdentifyLastSector(xlsx, "\\\\.\\r:", 30 * 512));
    plm::DiskMap::Uninstall();
}

// ---------------------------------------------------------------- a generated volume

// A volume holding each type's header at known sectors, read back through
// the device layer in the scan's blocks: every header is named at its
// sector and nothing else is.
TEST(IdentifyFileType, GeneratedVolumeHoldsEachTypeAtItsSector) {
    const std::string dir = tst::ScratchFolder("identify-volume");
    constexpr uint64_t kSectors = 6000;
    std::map<uint64_t, int> expected;
    {
        tb::SparseImage image(dir + "\\volume.img", kSectors * 512);
        // Old data around the files: a pattern that starts no signature.
        image.Fill(0, kSectors, {0x5A, 0xA5, 0x3C, 0xC3});
        uint64_t next = 37, lastOfBlock = 799;
        for (int code = kDeepFirstType; code <= kDeepLastType; ++code) {
            // Every seventh header in the last sector of a block, where the
            // bytes in memory end with the sector.
            uint64_t at = code % 7 == 0 ? lastOfBlock : next;
            if (code % 7 == 0) lastOfBlock += 800;
            else next += 97;
            image.Write(at * 512, tb::CarvedHeader(code));
            expected[at] = code == kDeepWmv ? kDeepWma : code;
        }
    }
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile().VolumeImage('Q', "volume.img", "ro").Text(), dir));
    auto device = plm::Device::Open("\\\\.\\q:", plm::DeviceAccess::Read);
    ASSERT_TRUE(device);
    std::vector<uint8_t> block(409600);
    std::map<uint64_t, int> found;
    for (uint64_t first = 0; first < kSectors; first += 800) {
        uint32_t got = 0;
        ASSERT_TRUE(device->Seek(first * 512));
        ASSERT_TRUE(device->Read(block.data(), 409600, &got) || got == 0);
        for (uint32_t i = 0; i < got / 512; ++i) {
            int type = kNothingStored;
            IdentifyFileType(plm::ByteView(block.data() + i * 512, got - i * 512), &type, "\\\\.\\q:",
                             (first + i) * 512);
            if (type != kDeepNone) found[first + i] = type;
        }
    }
    plm::DiskMap::Uninstall();
    EXPECT_EQ(expected, found);
}

// ---------------------------------------------------------------- a volume made by another system

// DFTT test image #8: an NTFS volume with JPEG pictures as files, inside a
// ZIP archive and a Word document, two files that begin FF D8 without being
// pictures, and bytes in the document that begin like a cursor. Unpacked by the test command into the build folder.
TEST(IdentifyFileType, DfttJpegSearchImage) {
    const std::string image = tst::UnpackedRealImage("8-jpeg-search/8-jpeg-search.dd");
    if (image.empty()) GTEST_SKIP() << "DFTT image #8 not unpacked (scripts/realdata.sh puts it below the build folder)";
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap("volume Q file=\"" + image + "\" ro\n", ""));
    auto device = plm::Device::Open("\\\\.\\q:", plm::DeviceAccess::Read);
    ASSERT_TRUE(device);
    std::vector<uint8_t> block(409600);
    std::map<uint64_t, int> carvedTypes, claimed;
    int records = 0, indexBlocks = 0;
    for (uint64_t first = 0;; first += 800) {
        uint32_t got = 0;
        if (!device->Seek(first * 512) || !device->Read(block.data(), 409600, &got) || got == 0) break;
        for (uint32_t i = 0; i < got / 512; ++i) {
            int type = kNothingStored;
            IdentifyFileType(plm::ByteView(block.data() + i * 512, got - i * 512), &type, "\\\\.\\q:",
                             (first + i) * 512);
            if (type == kNothingStored) claimed[first + i] = type;
            else if (type >= kDeepFirstType && type <= kDeepLastType) carvedTypes[first + i] = type;
            records += type == kDeepNtfsRecord;
            indexBlocks += type == kDeepNtfsIndex;
        }
    }
    plm::DiskMap::Uninstall();
    const std::map<uint64_t, int> expected = {
        {530, kDeepJpg},   {1066, kDeepJpg},  {1705, kDeepJpg}, {6688, kDeepJpg}, {10056, kDeepJpg},
        {10810, kDeepZip}, {11466, kDeepZip},  // file8.zip and file9.boo, each holding a picture
        {12574, kDeepDoc},                     // file12.doc: its Word stream is the fourth entry
    };
    // Sector 12,807, inside file12.doc, begins like a cursor directory of five
    // images, but its entries claim images of up to 3.5 GB: no cursor.
    EXPECT_EQ(expected, carvedTypes);
    // invalid/file4.jpg and file5.rtf begin FF D8 without a JFIF segment.
    EXPECT_EQ((std::map<uint64_t, int>{{2121, kNothingStored}, {9635, kNothingStored}}), claimed);
    EXPECT_GT(records, 30);
    EXPECT_EQ(2, indexBlocks);
}
