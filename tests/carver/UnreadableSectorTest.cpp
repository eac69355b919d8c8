// Files with an unreadable sector inside, measured by their finders: the
// walk passes over the sector to the end mark or length field it can still
// read, and the file keeps its own length; where the sector held that end
// mark or field, the type's rule for an unknown end applies. Either way the
// carved range takes in the unreadable sector, so the writer counts the
// file not whole.
#include <algorithm>
#include <string>

#include "platform/ByteView.h"
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using UnreadableSector = FinderTest;

constexpr uint64_t kFileAt = 8192;  // where each file starts (sector 16)

size_t FindBytes(const Bytes& b, std::initializer_list<uint8_t> what, size_t from = 0) {
    return size_t(std::search(b.begin() + long(from), b.end(), what.begin(), what.end()) - b.begin());
}

tb::ZipEntry ZipEntryOf(const std::string& name, size_t bytes, bool descriptor) {
    tb::ZipEntry e;
    e.name = name;
    e.data = tb::Filler(bytes, uint32_t(bytes));
    e.descriptor = descriptor;
    return e;
}

TEST_F(UnreadableSector, FindersWalkPastItOrApplyTheirUnknownEnd) {
    struct Case {
        const char* what;
        DeviceFinder finder;
        Bytes bytes;          // the file, and whatever follows it on the disk
        uint64_t badSector;   // of the file, from its first
        uint64_t expected;
        uint64_t deviceBytes = 0;  // the image ends here (from the file's start); else 1 MiB after the bytes
        // False where the sector lies behind the file, in bytes its data
        // never reached: it costs the file nothing.
        bool reachesTheSector = true;
    };
    std::vector<Case> cases;
    {
        // A picture whose pixel count (the estimate when no end marker is
        // found) is far beyond its end.
        tb::JpegSpec s;
        s.width = 640;
        s.height = 480;
        s.scans = {60000};
        const Bytes f = tb::Jpeg(s);
        cases.push_back({"JPEG: scan data", GetJpgLength, f, 40, f.size()});
    }
    {
        tb::JpegSpec s;
        s.progressive = true;
        s.scans = {3000, 9000, 5000};
        const Bytes f = tb::Jpeg(s);
        const size_t secondScan = FindBytes(f, {0xFF, 0xDA}, FindBytes(f, {0xFF, 0xDA}) + 2);
        cases.push_back({"JPEG: the segments between two scans", GetJpgLength, f, secondScan / 512, f.size()});
    }
    {
        // An application segment that puts the next marker at 512: with that
        // sector goes every segment up to the scan data.
        tb::JpegSpec s;
        s.scans = {20000};
        Bytes f = tb::Jpeg(s);
        Bytes app = {0xFF, 0xE2, 0x01, 0xEA};  // 490: a body of 488 bytes
        tb::Append(app, tb::Filler(488, 7));
        f.insert(f.begin() + 20, app.begin(), app.end());
        EXPECT_EQ(f[512], 0xFF);
        cases.push_back({"JPEG: the segments before the scan", GetJpgLength, f, 1, f.size()});
    }
    {
        // Its end marker lost, the picture runs on to the next one.
        tb::JpegSpec s;
        s.scans = {20000};
        Bytes f = tb::Jpeg(s);
        const uint64_t endMarker = f.size() - 2;
        f.resize((f.size() + 511) / 512 * 512 + 512);
        const uint64_t next = f.size();
        tb::Append(f, tb::Jpeg(tb::JpegSpec()));
        cases.push_back({"JPEG: the end marker", GetJpgLength, f, endMarker / 512, next});
    }
    {
        tb::JpegSpec s;
        s.scans = {300000};
        const Bytes f = tb::Jpeg(s);
        const uint64_t kept = 200 * 1024;
        const Bytes cut(f.begin(), f.begin() + long(kept));
        cases.push_back({"JPEG: cut off by the device's end", GetJpgLength, cut, 1000, kept, kept});
        cases.push_back({"JPEG: scan data, then the device's end", GetJpgLength, cut, 100, kept, kept});
    }
    {
        const Bytes f = tb::Midi({1002, 3000, 2000});  // the second track's header starts sector 2
        cases.push_back({"MIDI: a track", GetMidiLength, f, 4, f.size()});
        // Past a track's header the next track is taken up.
        cases.push_back({"MIDI: a track's header", GetMidiLength, f, 2, f.size()});
    }
    {
        // Sub-blocks of 255 bytes: one's size lies in every sector of the
        // image. Those after the sector walk on to the trailer.
        const Bytes f = tb::Gif(tb::GifSpec());
        cases.push_back({"GIF: image data", GetGifLength, f, 4, f.size()});
        // Nothing after the sector to walk to: it is taken in.
        const Bytes cut(f.begin(), f.begin() + 5 * 512);
        cases.push_back({"GIF: image data, cut after the sector", GetGifLength, cut, 4, 5 * 512});
    }
    {
        tb::ZipSpec s;
        s.entries = {ZipEntryOf("a.bin", 20000, true), ZipEntryOf("b.bin", 3000, true)};
        const Bytes f = tb::Zip(s);
        cases.push_back({"ZIP: data whose sizes follow it", GetZipLength, f, 10, f.size()});
    }
    {
        tb::ZipSpec s;
        s.entries = {ZipEntryOf("a.bin", 5120 - 35, false), ZipEntryOf("b.bin", 3000, false)};  // b's header at 5,120
        const Bytes f = tb::Zip(s);
        cases.push_back({"ZIP: a local header", GetZipLength, f, 10, f.size()});
    }
    {
        tb::ZipSpec s;
        s.entries = {ZipEntryOf("a.bin", 8 * 512 - 86, false)};  // the end record at 4,096
        const Bytes f = tb::Zip(s);
        cases.push_back({"ZIP: the end record", GetZipLength, f, 8, 9 * 512});
    }
    {
        // The last entry's descriptor, the central directory and the end
        // record share one sector: nothing after that entry's data reads.
        // A stored entry's data shows no end of its own, and runs into the
        // sector: its end may lie there, and the archive takes it in.
        tb::ZipSpec s;
        s.entries = {ZipEntryOf("a.bin", 20000, true), ZipEntryOf("b.bin", 3466, true)};
        const Bytes f = tb::Zip(s);
        const size_t descriptor = f.size() - 22 - 2 * 51 - 16;
        EXPECT_EQ(descriptor, 46u * 512);
        EXPECT_EQ(FindBytes(f, {'P', 'K', 7, 8}, descriptor), descriptor);
        cases.push_back({"ZIP: a stored entry's data descriptor, nothing readable after it", GetZipLength, f, 46,
                         47 * 512});
    }
    {
        // 16 bytes in a stored entry's data that read as its descriptor (a
        // crafted file's: the signature, a CRC-32 that the bytes before it
        // do not have, their length as both sizes), past an unreadable
        // sector of that data: the CRC-32 cannot be told, so it proves
        // nothing, and the directory's word holds over it.
        tb::ZipSpec s;
        s.entries = {ZipEntryOf("a.bin", 200000, true), ZipEntryOf("b.bin", 5000, true)};
        tb::PutU32(s.entries[0].data, 6000, 0x08074B50);
        tb::PutU32(s.entries[0].data, 6004, 0x5A5A5A5A);
        tb::PutU32(s.entries[0].data, 6008, 6000);
        tb::PutU32(s.entries[0].data, 6012, 6000);
        const Bytes f = tb::Zip(s);
        cases.push_back({"ZIP: a descriptor of a stored entry's bytes before it, past a sector of them", GetZipLength,
                         f, 4, f.size()});
    }
    {
        // Descriptors without their signature are told by the record after
        // them: the last one reads, the central directory after it does not.
        tb::ZipEntry a = ZipEntryOf("a.bin", 20000, true), b = ZipEntryOf("b.bin", 3458, true);
        a.descriptorSignature = b.descriptorSignature = false;
        tb::ZipSpec s;
        s.entries = {a, b};
        const Bytes f = tb::Zip(s);
        EXPECT_EQ(f.size() - 22 - 2 * 51, 46u * 512);
        cases.push_back({"ZIP: the central directory after entries whose sizes follow their data", GetZipLength, f,
                         46, 47 * 512});
    }
    {
        // Info-ZIP's zip -fz on a pipe: the end record's directory offset
        // is 0xFFFFFFFF with no ZIP64 end record. Past a header lost in the
        // sector, the directory is the one that stands right before it.
        tb::ZipSpec s;
        for (int n = 0; n < 40; ++n) {
            tb::ZipEntry e = ZipEntryOf("f" + std::to_string(100 + n) + ".bin", 300, true);
            e.zip64 = e.sizesInHeader = true;
            s.entries.push_back(e);
        }
        s.directoryOffsetUnknown = true;
        const Bytes f = tb::Zip(s);
        const uint64_t directory = f.size() - 22 - 40 * 66, bad = (directory + 66) / 512 + 1;
        ASSERT_LT((bad + 1) * 512, f.size() - 22);
        cases.push_back({"ZIP: a ZIP64 directory whose offset its end record does not give", GetZipLength, f, bad,
                         f.size()});
    }
    {
        // Bytes that are no record where the next one should be: the end
        // record, looked for a little way, is not found. A search that
        // finds nothing takes in no sector that it met.
        tb::ZipSpec s;
        s.entries = {ZipEntryOf("a.bin", 3000, false)};
        s.beforeCentral = tb::Filler(1061, 5);
        const Bytes f = tb::Zip(s);
        EXPECT_EQ(f.size() - 22 - 51, 8u * 512);
        cases.push_back({"ZIP: the central directory after bytes that are no record", GetZipLength, f, 8, 3035, 0,
                         false});
    }
    {
        // Streamed archives (sizes after the data) cut after their last
        // entry's data: a deflated one overwritten by random bytes ends with
        // its last stream, a stored one overwritten by a picture where the
        // picture starts. A sector behind them, near or far, is not theirs.
        tb::ZipSpec s;
        s.entries = {ZipEntryOf("a.txt", 0, true), ZipEntryOf("b.txt", 0, true)};
        for (auto& e : s.entries) {
            e.data = tb::Deflated(Bytes(90000, 'x'));
            e.method = 8;
        }
        const Bytes whole = tb::Zip(s);
        const uint64_t dataEnd = whole.size() - 22 - 2 * 51 - 16;  // before b's descriptor
        Bytes f(whole.begin(), whole.begin() + long(dataEnd));
        tb::Append(f, tb::Filler(300000, 4));
        for (const uint64_t mib : {1, 40}) {
            const uint64_t bad = (dataEnd + (mib << 20)) / 512;
            cases.push_back({"ZIP: deflated, cut, a sector behind it", GetZipLength, f, bad, dataEnd,
                             (mib + 1) << 20, false});
        }
        // Cut inside its data, zeros after it: a Huffman block would decode
        // them for ever, and meet the sector.
        tb::ZipSpec text;
        text.entries = {ZipEntryOf("a.txt", 0, true)};
        Bytes words;
        for (uint32_t i = 0; words.size() < 200000; ++i) tb::Append(words, {uint8_t('a' + i * 7 % 26), ' '});
        text.entries[0].data = tb::Deflated(words);
        text.entries[0].method = 8;
        const Bytes textZip = tb::Zip(text);
        const Bytes cutText(textZip.begin(), textZip.begin() + 35 + 300);
        cases.push_back({"ZIP: deflated, cut inside its data, zeros after it, a sector behind", GetZipLength, cutText,
                         (35 + 300 + (64 << 10)) / 512, 35 + 300, 1 << 20, false});
        tb::ZipSpec stored;
        stored.entries = {ZipEntryOf("a.bin", 20000, true), ZipEntryOf("b.bin", 3000, true)};
        const Bytes storedWhole = tb::Zip(stored);
        const uint64_t bData = 30 + 5 + 20000 + 16 + 30 + 5;
        Bytes g(storedWhole.begin(), storedWhole.begin() + long(bData + 3000));
        g.resize((g.size() + 511) / 512 * 512);
        tb::PngSpec png;
        png.idat = {3000};
        tb::Append(g, tb::Png(png));
        cases.push_back({"ZIP: stored, cut, a picture after it, a sector behind that", GetZipLength, g,
                         (bData + (1 << 20)) / 512, bData, 2 << 20, false});
        // Random bytes over the rest of it, then another archive, more random
        // bytes and the sector: the search for the stored entry's end went
        // past the other archive's end record, so its data had ended before.
        Bytes h(storedWhole.begin(), storedWhole.begin() + long(bData + 1000));
        tb::Append(h, tb::Filler(50000, 8));
        h.resize((h.size() + 511) / 512 * 512);
        tb::ZipSpec other;
        other.entries = {ZipEntryOf("c.bin", 5000, false)};
        tb::Append(h, tb::Zip(other));
        tb::Append(h, tb::Filler(60000, 9));
        cases.push_back({"ZIP: stored, cut, random bytes and another archive after it, a sector behind that",
                         GetZipLength, h, (h.size() - 20000) / 512, bData, 0, false});
    }
    {
        // Info-ZIP's zip -0 on a pipe: sizes in the local header and again
        // in a descriptor. Cut after its last entry's data, random bytes
        // over the rest: the search for what follows finds nothing, and a
        // sector behind the cut is not the archive's.
        tb::ZipSpec s;
        s.entries = {ZipEntryOf("a.bin", 20000, true), ZipEntryOf("b.bin", 3000, true)};
        for (auto& e : s.entries) e.sizesInHeader = true;
        const Bytes whole = tb::Zip(s);
        const uint64_t cut = 30 + 5 + 20000 + 16 + 30 + 5 + 3000;
        Bytes f(whole.begin(), whole.begin() + long(cut));
        tb::Append(f, tb::Filler(1200000, 6));
        cases.push_back({"ZIP: stored, sizes in its headers, cut, a sector 1 MiB behind", GetZipLength, f,
                         (cut + (1 << 20)) / 512, cut, 0, false});
    }
    {
        // A deflated entry's stream ends right before the sector that holds
        // its descriptor: the archive's next record is found after it, and
        // the sector is the archive's.
        tb::ZipSpec s;
        s.entries = {ZipEntryOf("a.txt", 0, true), ZipEntryOf("b.txt", 3000, true)};
        Bytes words;
        for (uint32_t i = 0; words.size() < 90000; ++i) tb::Append(words, {uint8_t('a' + i * 11 % 26), ' '});
        s.entries[0].data = tb::Deflated(words);
        s.entries[0].method = 8;
        const uint64_t dataEnd = 30 + 5 + s.entries[0].data.size();
        s.entries[0].name.insert(0, size_t(512 - dataEnd % 512), 'd');
        const Bytes f = tb::Zip(s);
        const uint64_t descriptor = (dataEnd + 511) / 512 * 512;
        EXPECT_EQ(FindBytes(f, {'P', 'K', 7, 8}), descriptor);
        cases.push_back({"ZIP: the descriptor right after a deflated entry's stream", GetZipLength, f,
                         descriptor / 512, f.size()});
    }
    {
        // A deflated entry's stream runs into the sector: its descriptor is
        // found after it; where it is not, the sector is taken in.
        tb::ZipSpec s;
        s.entries = {ZipEntryOf("a.txt", 0, true), ZipEntryOf("b.txt", 3000, true)};
        s.entries[0].data = tb::Deflated(tb::Filler(60000, 3), 9);
        s.entries[0].method = 8;
        const Bytes f = tb::Zip(s);
        cases.push_back({"ZIP: a deflated entry's stream", GetZipLength, f, 40, f.size()});
        const Bytes cut(f.begin(), f.begin() + 35 + 30000);
        cases.push_back({"ZIP: a deflated entry's stream, nothing after it", GetZipLength, cut, 40, 41 * 512});
    }
    {
        tb::PngSpec s;
        s.idat = {2000, 3000};
        const Bytes f = tb::Png(s);
        const uint64_t end = f.size() - 12;
        cases.push_back({"PNG: the end chunk", GetPngLength, f, end / 512, (end / 512 + 1) * 512});
        // The second data chunk's header: the end chunk after it is found.
        const uint64_t second = 8 + 25 + 12 + 2000;
        cases.push_back({"PNG: a chunk header, the end chunk after it", GetPngLength, f, second / 512, f.size()});
        // An archive that begins a sector after it, a picture stored in it:
        // that picture's end chunk is another file's.
        Bytes g = f;
        g.resize((g.size() + 511) / 512 * 512, 0);
        tb::ZipSpec next;
        next.entries = {tb::SizedEntry("p.png", f, 0)};
        tb::Append(g, tb::Zip(next));
        cases.push_back({"PNG: the end chunk, an archive with a picture after it", GetPngLength, g, end / 512,
                         (end / 512 + 1) * 512});
    }
    {
        // Frames of 417 bytes: the first header in sector 10 is at 5,421.
        tb::Mp3Spec s;
        s.bitrates.assign(30, 9);
        const Bytes f = tb::Mp3(s);
        EXPECT_EQ(tb::Mp3FrameBytes(9, false), 417u);
        // Past it the frames go on at the next header.
        cases.push_back({"MP3: a frame header", GetMp3Length, f, 10, f.size() + 128});
    }
    {
        // The first frame is looked for after the tag, in its padding.
        tb::Mp3Spec s;
        s.id3Bytes = 1000;
        s.zerosAfterId3 = 2000;
        s.bitrates.assign(20, 9);
        const Bytes f = tb::Mp3(s);
        cases.push_back({"MP3: the padding after its tag", GetMp3Length, f, 3, f.size() + 128});
    }
    {
        // The third and last tag's header at 2,048: no tag after it to take up.
        const Bytes f = tb::Flv({1000, 1005, 3000});
        EXPECT_EQ(f[2048], 8);
        cases.push_back({"FLV: a tag header", GetFlvLength, f, 4, 5 * 512});
    }
    {
        const Bytes f = tb::Mp4("ftypMSNV", {{"moov", 2024}, {"mdat", 5000}});  // mdat at 2,048
        cases.push_back({"MP4: a box header", GetMp4Length, f, 4, 5 * 512});
    }
    {
        // No file size in the header: the objects after it are walked.
        tb::AsfSpec s;
        s.fileSizeKnown = false;
        s.dataBytes = 4936;  // the index object at 5,120
        const Bytes f = tb::Asf(s);
        cases.push_back({"ASF: the index object", GetWmaLength, f, 10, 11 * 512});
    }
    {
        // Entries 31 to 39 lie in the second sector; the 31 before them read.
        const Bytes f = tb::IconFile(1, std::vector<uint32_t>(40, 100));
        cases.push_back({"icon: directory entries", GetIcoLength, f, 1, 6 + 16 * 40 + 31 * 100});
    }
    {
        tb::TiffSpec s;
        s.pages = 2;
        s.strips = 2;
        s.stripBytes = 1969;
        const Bytes f = tb::Tiff(s);
        EXPECT_EQ(plm::ByteView(f.data(), f.size()).u32(8 + 2 + 12 * 10), 8u * 512);  // the next page's directory
        cases.push_back({"TIFF: the second page's directory", GetTifLength, f, 8, 9 * 512});
    }
    {
        tb::CompoundFileSpec s;
        s.streamSectors = 16;  // directory, stream, FAT: file sectors 1 to 18
        const Bytes f = tb::OleFile(s);
        cases.push_back({"compound file: a stream sector", GetOleLength, f, 5, f.size()});
        // Without its FAT the file is every sector that FAT could describe.
        cases.push_back({"compound file: its FAT", GetOleLength, f, 18, 512 + 65536});
    }
    for (const Case& c : cases) {
        const uint64_t bad = kFileAt / 512 + c.badSector;
        const uint64_t end = c.deviceBytes ? kFileAt + c.deviceBytes : kFileAt + c.bytes.size() + (1 << 20);
        Image(end, {{kFileAt, c.bytes}}, "fault 7 bad=" + std::to_string(bad) + "\n");
        const uint32_t length = Measure(c.finder, kFileAt);
        EXPECT_EQ(length, c.expected) << c.what;
        // The writer reads the unreadable sector, to its end, with the file.
        if (c.reachesTheSector && c.badSector * 512 < end - kFileAt) {
            EXPECT_GE(length, (c.badSector + 1) * 512) << c.what << ": counted whole";
        }
    }
}

// A record lost in an unreadable sector (the last descriptor, written after
// sizes the local header states too, as Info-ZIP writes to a pipe, with the
// directory and end record behind it in the sector): the end record is
// looked for as far as the archive's own records lead, a mebibyte on, never
// over all that follows the archive. It is taken to that sector's end.
TEST_F(UnreadableSector, ALostRecordsEndRecordIsLookedForAsFarAsTheArchiveLeads) {
    tb::ZipSpec s;
    s.entries = {ZipEntryOf("a.bin", 20000, true), ZipEntryOf("b.bin", 3466, true)};
    for (tb::ZipEntry& e : s.entries) e.sizesInHeader = true;
    const Bytes f = tb::Zip(s);
    ASSERT_EQ(f.size() - 22 - 2 * 51 - 16, 46u * 512);
    constexpr uint64_t kAfter = 24 << 20;
    Image(kFileAt + f.size() + kAfter, {{kFileAt, f}, {kFileAt + f.size(), tb::Filler(kAfter, 5)}},
          "fault 7 bad=" + std::to_string(kFileAt / 512 + 46) + "\n");
    const uint64_t before = plm::DeviceBytesRead();
    EXPECT_EQ(Measure(GetZipLength, kFileAt), 47u * 512);
    EXPECT_LT(plm::DeviceBytesRead() - before, 3u << 20);
}

} // namespace
} // namespace cvt
