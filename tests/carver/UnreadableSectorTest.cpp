// Files with an unreadable sector inside, measured by their finders: the
// walk passes over the sector to the end mark or length field it can still
// read, and the file keeps its own length; where the sector held that end
// mark or field, the type's rule for an unknown end applies. Either way the
// carved range takes in the unreadable sector, so the writer counts the
// file not whole.
#include <algorithm>

#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using UnreadableSector = FinderTest;

constexpr uint64_t kAt = 8192;  // where each file starts (sector 16)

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
        cases.push_back({"MIDI: a track's header", GetMidiLength, f, 2, 3 * 512});
    }
    {
        // Sub-blocks of 255 bytes: one's size lies in every sector of the image.
        const Bytes f = tb::Gif(tb::GifSpec());
        cases.push_back({"GIF: image data", GetGifLength, f, 4, 5 * 512});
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
        tb::CompoundFileSpec s;
        s.streamSectors = 16;  // directory, stream, FAT: file sectors 1 to 18
        const Bytes f = tb::OleFile(s);
        cases.push_back({"compound file: a stream sector", GetOleLength, f, 5, f.size()});
        // Without its FAT the file is every sector that FAT could describe.
        cases.push_back({"compound file: its FAT", GetOleLength, f, 18, 512 + 65536});
    }
    for (const Case& c : cases) {
        const uint64_t bad = kAt / 512 + c.badSector;
        const uint64_t end = c.deviceBytes ? kAt + c.deviceBytes : kAt + c.bytes.size() + (1 << 20);
        Image(end, {{kAt, c.bytes}}, "fault 7 bad=" + std::to_string(bad) + "\n");
        const uint32_t length = Measure(c.finder, kAt);
        EXPECT_EQ(length, c.expected) << c.what;
        // The writer reads the unreadable sector with the file.
        if (c.badSector * 512 < end - kAt) {
            EXPECT_GT(length, c.badSector * 512) << c.what << ": counted whole";
        }
    }
}

} // namespace
} // namespace cvt
