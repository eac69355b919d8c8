// "deep-zips": the deep scan of a generated volume that is mostly whole ZIP
// archives as the common writers stream them to a pipe (sizes after each
// entry's data), a little free space of random bytes between them. Their
// entries hold what disks hold: text, programs with runs of zeros, small
// pictures that zlib leaves uncompressed (a stored block), songs kept
// uncompressed or at deflate level 0, and a few big entries. Where an entry's
// data is kept as it is, another type's signature may start a sector of the
// volume (an MPEG frame, a picture's header, the version table of a program
// that passes the icon test, "FWS" in a text): the scan must carve each
// archive whole and nothing from inside it. The scan runs with no type on
// and with every type on; what counts is the ratio of their speeds (every
// deflated entry measured by its stream costs time), the bytes read per byte
// of the volume, and how each archive was carved. With --bad-end one
// archive's end record lies in an unreadable sector.
#include <windows.h>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/DeepScanRun.h"
#include "bench/MapOverlay.h"
#include "bench/StreamedZipWriter.h"
#include "carver/DeepFileType.h"
#include "carver/IdentifyFileType.h"
#include "carver/LengthFinders.h"
#include "common/Globals.h"
#include "platform/ByteView.h"

namespace bench {

namespace {

constexpr uint64_t kZipsImageBytes = 384ull << 20;
constexpr uint64_t kZipsSector = 512;
constexpr uint64_t kZipsMiB = 1ull << 20;

uint64_t Below(uint64_t& rng, uint64_t n) { return n ? NextRandom(rng) % n : 0; }
uint64_t Between(uint64_t& rng, uint64_t low, uint64_t high) { return low + Below(rng, high - low + 1); }

// Bytes of about 7.5 bits each (one in `zeroOneIn` is 0): compressed audio
// and video, which deflate makes a few per cent smaller, so that zlib codes
// them rather than storing them.
tb::Bytes DenseBytes(size_t n, uint64_t& rng, uint32_t zeroOneIn) {
    tb::Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t r = NextRandom(rng);
        b[i] = r % zeroOneIn == 0 ? 0 : static_cast<uint8_t>(r >> 24);
    }
    return b;
}

void AppendBe32(tb::Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Machine code as a compiler leaves it: a few opcodes and operand bytes
// again and again, between bytes of any value.
void AppendCode(tb::Bytes& b, size_t n, uint64_t& rng) {
    static const uint8_t kCommon[] = {0x48, 0x89, 0x8B, 0xE8, 0x0F, 0x85, 0x84, 0xC3, 0x83, 0xC7, 0x45, 0xF8,
                                      0x24, 0x31, 0xC0, 0x74, 0x75, 0xEB, 0x4C, 0x8D, 0x05, 0x00, 0x01, 0xFF,
                                      0x41, 0x5D, 0x55, 0x53, 0x5B, 0x39, 0x10, 0x08};
    for (size_t i = 0; i < n; ++i) {
        const uint64_t r = NextRandom(rng);
        b.push_back((r & 7) < 5 ? kCommon[(r >> 8) % sizeof kCommon] : static_cast<uint8_t>(r >> 16));
    }
}

// A symbol version table (.gnu.version): a 16-bit version per dynamic
// symbol, 0 for the first, mostly 1 and 2 after. Its start, 00 00 01 00
// 01 00 and small numbers after, passes the icon test.
void PutVersionTable(tb::Bytes& b, size_t at, size_t symbols, uint64_t& rng) {
    for (size_t i = 0; i < symbols && at + 2 * i + 2 <= b.size(); ++i) {
        uint16_t v = static_cast<uint16_t>(1 + Below(rng, 3));
        if (i == 0) v = 0;
        if (i == 1 || i == 2 || i == 5) v = 1;
        b[at + 2 * i] = static_cast<uint8_t>(v);
        b[at + 2 * i + 1] = 0;
    }
}

// A program (an ELF file): its header, code, tables, strings and the zero
// bytes that pad its segments to pages; a version table at each of
// `tablesAt` (else at a place of its own).
tb::Bytes Program(size_t n, uint64_t& rng, const std::vector<size_t>& tablesAt) {
    tb::Bytes b = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0x3E, 0, 1, 0, 0, 0};
    b.resize(64, 0);
    while (b.size() < n) {
        switch (Below(rng, 4)) {
        case 0:
        case 1: AppendCode(b, Between(rng, 2048, 32768), rng); break;
        case 2: {
            const tb::Bytes names = CompressibleText(Between(rng, 256, 4096), NextRandom(rng));
            for (uint8_t c : names) b.push_back(c == ' ' || c == '\n' ? 0 : c);
            break;
        }
        default:
            // Padding up to the next page.
            b.resize((b.size() + 4096) & ~size_t(4095), 0);
            break;
        }
    }
    b.resize(n);
    if (tablesAt.empty() && n > 4096) PutVersionTable(b, Between(rng, 64, n / 2) & ~size_t(1), 200, rng);
    for (size_t at : tablesAt) PutVersionTable(b, at, 120, rng);
    return b;
}

// A Java class: its magic and version, then names and code.
tb::Bytes JavaClass(size_t n, uint64_t& rng) {
    tb::Bytes b = {0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 0x34};
    while (b.size() < n) {
        const tb::Bytes names = CompressibleText(Between(rng, 64, 1024), NextRandom(rng));
        b.insert(b.end(), names.begin(), names.end());
        AppendCode(b, Between(rng, 128, 2048), rng);
    }
    b.resize(n);
    return b;
}

uint8_t Kbps(uint8_t index) { return static_cast<uint8_t>(index == 9 ? 128 : index == 10 ? 160 : 192); }

// A song: an ID3v2 tag with padding, MPEG-1 layer III frames at 44.1 kHz of
// 128 to 192 kbit/s, and the ID3v1 tag.
tb::Bytes TaggedSong(size_t n, uint64_t& rng) {
    const size_t tag = 2048 + Below(rng, 8) * 512;
    const uint32_t size = static_cast<uint32_t>(tag - 10);
    const uint8_t head[] = {'I', 'D', '3', 3, 0, 0, static_cast<uint8_t>((size >> 21) & 0x7F),
                            static_cast<uint8_t>((size >> 14) & 0x7F), static_cast<uint8_t>((size >> 7) & 0x7F),
                            static_cast<uint8_t>(size & 0x7F), 'T', 'I', 'T', '2', 0, 0, 0, 24, 0, 0, 0};
    const char* title = "A song of the test disk";
    tb::Bytes m(tag, 0);
    std::memcpy(m.data(), head, sizeof head);
    std::memcpy(m.data() + sizeof head, title, std::strlen(title));
    while (m.size() + 700 + 128 < n) {
        const uint8_t index = static_cast<uint8_t>(9 + Below(rng, 3));
        const uint32_t padding = static_cast<uint32_t>(Below(rng, 2));
        const uint32_t frame = 144000u * Kbps(index) / 44100u + padding;
        m.insert(m.end(), {0xFF, 0xFB, static_cast<uint8_t>(index << 4 | padding << 1), 0x64});
        const tb::Bytes audio = DenseBytes(frame - 4, rng, 8);
        m.insert(m.end(), audio.begin(), audio.end());
    }
    const char* v1 = "TAGA song of the test disk";
    m.insert(m.end(), v1, v1 + std::strlen(v1));
    m.resize(m.size() + 128 - std::strlen(v1), 0);
    return m;
}

void PngChunk(tb::Bytes& p, const char* type, const tb::Bytes& data) {
    AppendBe32(p, static_cast<uint32_t>(data.size()));
    const size_t typeAt = p.size();
    p.insert(p.end(), type, type + 4);
    p.insert(p.end(), data.begin(), data.end());
    AppendBe32(p, static_cast<uint32_t>(crc32(0, p.data() + typeAt, static_cast<uInt>(p.size() - typeAt))));
}

// A picture of about `n` bytes, a GIF or a PNG, whose image data is already
// compressed (random bytes): zlib keeps such a file as a stored block.
tb::Bytes Picture(bool gif, size_t n, uint64_t& rng) {
    tb::Bytes p;
    if (gif) {
        p = {'G', 'I', 'F', '8', '9', 'a', 0x40, 0x01, 0xF0, 0x00, 0xF7, 0, 0};
        const tb::Bytes palette = DenseBytes(768, rng, 1000);
        p.insert(p.end(), palette.begin(), palette.end());
        p.insert(p.end(), {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0, 0, 0, 0, 0x40, 0x01, 0xF0, 0x00,
                           0x00, 0x08});
        while (p.size() + 258 < n) {
            p.push_back(255);
            const tb::Bytes lzw = DenseBytes(255, rng, 1000);
            p.insert(p.end(), lzw.begin(), lzw.end());
        }
        p.insert(p.end(), {0x00, 0x3B});
        return p;
    }
    p = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    tb::Bytes header;
    AppendBe32(header, 320);
    AppendBe32(header, 240);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PngChunk(p, "IHDR", header);
    while (p.size() + 12 + 12 < n) {
        const size_t chunk = std::min<size_t>(8192, n - p.size() - 24);
        PngChunk(p, "IDAT", DenseBytes(std::max<size_t>(chunk, 1), rng, 1000));
    }
    PngChunk(p, "IEND", {});
    return p;
}

// Standard input of `zip - -`: a tar stream of texts and media.
tb::Bytes TarStream(size_t n, uint64_t& rng) {
    tb::Bytes t;
    for (int file = 0; t.size() < n; ++file) {
        const bool text = Below(rng, 5) < 2;
        const size_t size = text ? Between(rng, 4096, 3 * kZipsMiB) : Between(rng, 64 << 10, 6 * kZipsMiB);
        tb::Bytes header(512, 0);
        std::snprintf(reinterpret_cast<char*>(header.data()), 100, "home/user/%s/%05d.%s", text ? "notes" : "media",
                      file, text ? "txt" : "bin");
        std::snprintf(reinterpret_cast<char*>(header.data()) + 100, 24, "0000644");
        std::snprintf(reinterpret_cast<char*>(header.data()) + 124, 12, "%011llo",
                      static_cast<unsigned long long>(size));
        std::memcpy(header.data() + 257, "ustar", 5);
        t.insert(t.end(), header.begin(), header.end());
        const tb::Bytes body = text ? CompressibleText(size, NextRandom(rng)) : DenseBytes(size, rng, 4);
        t.insert(t.end(), body.begin(), body.end());
        t.resize((t.size() + 511) & ~size_t(511), 0);
    }
    t.resize(t.size() + 1024, 0);
    return t;
}

// The offsets into an entry's content that start a sector of the volume,
// its data starting at `dataAt` and holding the content as it is, or in
// the stored blocks of deflate level 0 (a 5-byte header before each 65,535
// bytes), at least `tail` bytes before the content's end.
std::vector<size_t> SectorStartsIn(uint64_t dataAt, size_t n, bool level0, size_t tail) {
    std::vector<size_t> out;
    for (uint64_t c = (kZipsSector - dataAt % kZipsSector) % kZipsSector;; c += kZipsSector) {
        uint64_t k = c;
        if (level0) {
            const uint64_t block = c / 65540, in = c % 65540;
            if (in < 5) continue;
            k = block * 65535 + in - 5;
        }
        if (k + tail > n) break;
        out.push_back(static_cast<size_t>(k));
    }
    return out;
}

enum class Content { Text, Program, Picture, Song, Media };

struct ZipsPlan {
    ZipWriterKind kind;
    const char* what;
    const char* top;
    uint32_t mib;          // the archive's size, about
    uint16_t method;       // of its files: 0 stored, 8 deflated
    int level;
    // Shares of the files by content: text, programs, pictures, songs, media.
    uint8_t shares[5];
    uint32_t bigMiB;       // one entry of about this many MiB of data, or none
};

const ZipsPlan kZipsPlans[] = {
    {ZipWriterKind::Python, "zipfile, deflated", "documents", 24, 8, 6, {50, 10, 30, 0, 10}, 0},
    {ZipWriterKind::InfoZip, "zip -r -", "project", 40, 8, 6, {40, 30, 20, 5, 5}, 22},
    {ZipWriterKind::Python, "zipfile, ZIP_STORED", "music", 48, 0, 0, {5, 0, 15, 80, 0}, 0},
    {ZipWriterKind::InfoZipStored, "zip -0 -r -", "tools", 20, 0, 0, {25, 60, 15, 0, 0}, 0},
    {ZipWriterKind::InfoZipStdin, "tar | zip - -", "-", 32, 8, 6, {0, 0, 0, 0, 0}, 0},
    {ZipWriterKind::Jar, "jar c", "app", 12, 8, 6, {30, 60, 10, 0, 0}, 0},
    {ZipWriterKind::Python, "zipfile, deflate level 0", "holiday", 30, 8, 0, {20, 10, 30, 40, 0}, 0},
    {ZipWriterKind::InfoZipCrypt, "zip -P word -r -", "private", 8, 8, 6, {60, 20, 20, 0, 0}, 0},
    {ZipWriterKind::InfoZip, "zip -r -", "mail", 20, 8, 6, {80, 0, 20, 0, 0}, 0},
    {ZipWriterKind::Python, "zipfile, deflated", "backup", 40, 8, 6, {40, 20, 30, 0, 10}, 28},
    {ZipWriterKind::Jar, "jar c", "library", 8, 8, 6, {20, 80, 0, 0, 0}, 0},
    {ZipWriterKind::InfoZipStored, "zip -0 -r -", "site", 14, 0, 0, {50, 10, 40, 0, 0}, 0},
    {ZipWriterKind::Python, "zipfile, ZIP_STORED", "recordings", 16, 0, 0, {10, 0, 0, 90, 0}, 0},
};

struct ZipsArchive {
    std::string what;
    uint64_t at = 0;
    tb::Bytes bytes;
    uint64_t entries = 0;
};

const char* const kFolderOf[] = {"docs", "bin", "images", "music", "media"};

// The archive of `plan` at byte `at` of the volume (what counts is where
// within a sector).
ZipsArchive BuildArchive(const ZipsPlan& plan, uint64_t at, uint64_t& rng) {
    StreamedZipWriter w(plan.kind, at);
    const bool level0 = plan.method == 8 && plan.level == 0;
    const bool plain = plan.method == 0 || level0;  // the content lies in the data as it is
    const bool infoZip = plan.kind == ZipWriterKind::InfoZip || plan.kind == ZipWriterKind::InfoZipStored ||
                         plan.kind == ZipWriterKind::InfoZipCrypt;
    std::set<std::string> folders;
    auto folder = [&](const std::string& name) {
        if ((infoZip || plan.kind == ZipWriterKind::Jar) && folders.insert(name).second) w.AddFolder(name);
    };
    if (plan.kind == ZipWriterKind::InfoZipStdin) {
        w.AddFile("-", TarStream(plan.mib * kZipsMiB * 3 / 2, rng), 8, plan.level);
    } else {
        if (plan.kind == ZipWriterKind::Jar) {
            folder("META-INF/");
            const char* manifest = "Manifest-Version: 1.0\r\nCreated-By: 17.0.9 (Debian)\r\n\r\n";
            w.AddFile("META-INF/MANIFEST.MF", tb::Bytes(manifest, manifest + std::strlen(manifest)), 8, 6);
        }
        const std::string top = std::string(plan.top) + "/";
        folder(top);
        unsigned total = 0;
        for (uint8_t s : plan.shares) total += s;
        bool bigDone = plan.bigMiB == 0;
        for (int n = 0; w.Bytes().size() < plan.mib * kZipsMiB; ++n) {
            if (!bigDone && w.Bytes().size() > plan.mib * kZipsMiB / 3) {
                bigDone = true;
                folder(top + "media/");
                w.AddFile(top + "media/recording-full.mkv", DenseBytes(plan.bigMiB * kZipsMiB * 106 / 100, rng, 8),
                          plan.method, plan.level);
                continue;
            }
            unsigned pick = static_cast<unsigned>(Below(rng, total));
            int kind = 0;
            while (pick >= static_cast<unsigned>(plan.shares[kind])) pick -= plan.shares[kind++];
            const Content c = static_cast<Content>(kind);
            const uint64_t r = Below(rng, 100);
            size_t size = 0;
            std::string dir = top + kFolderOf[kind] + "/", stem, ext;
            char number[16];
            std::snprintf(number, sizeof number, "%04d", n);
            switch (c) {
            case Content::Text:
                size = r < 70 ? Between(rng, 1024, 48 << 10) : r < 95 ? Between(rng, 48 << 10, kZipsMiB)
                                                                      : Between(rng, kZipsMiB, 4 * kZipsMiB);
                stem = std::string("notes-") + number;
                ext = r % 3 == 0 ? ".html" : r % 3 == 1 ? ".txt" : ".c";
                break;
            case Content::Program:
                size = r < 60 ? Between(rng, 8 << 10, 200 << 10) : r < 95 ? Between(rng, 200 << 10, 2 * kZipsMiB)
                                                                           : Between(rng, 2 * kZipsMiB, 6 * kZipsMiB);
                stem = std::string("lib") + number;
                ext = plan.kind == ZipWriterKind::Jar ? ".class" : ".so";
                if (plan.kind == ZipWriterKind::Jar) dir = top + "com/palimor/" + kFolderOf[kind] + "/";
                break;
            case Content::Picture:
                size = r < 85 ? Between(rng, 1024, 40 << 10) : Between(rng, 40 << 10, 300 << 10);
                stem = std::string("IMG_") + number;
                ext = r % 2 ? ".gif" : ".png";
                break;
            case Content::Song:
                size = Between(rng, 2 * kZipsMiB, 7 * kZipsMiB);
                stem = std::string("track-") + number;
                ext = ".mp3";
                break;
            case Content::Media:
                size = Between(rng, 16 << 10, 2 * kZipsMiB);
                stem = std::string("data-") + number;
                ext = ".bin";
                break;
            }
            if (plan.kind == ZipWriterKind::Jar && c == Content::Program) {
                folder(top + "com/");
                folder(top + "com/palimor/");
            }
            folder(dir);
            // A picture's name long enough that its header starts a sector
            // (after the stored block's 5-byte head when deflated), for some.
            if (c == Content::Picture && Below(rng, 2) == 0) {
                const uint64_t lead = plan.method == 8 ? 5 : 0;
                const uint64_t dataAt = w.NextDataAt(dir + stem + ext) + lead;
                const uint64_t need = (kZipsSector - dataAt % kZipsSector) % kZipsSector;
                static const char kWords[] =
                    "-at-the-lake-in-the-evening-light-with-friends-and-family-after-the-long-walk-round-the-hills-"
                    "before-the-rain";
                if (need < sizeof kWords) stem += std::string(kWords, need);
            }
            const std::string name = dir + stem + ext;
            const uint64_t dataAt = w.NextDataAt(name);
            const std::vector<size_t> starts = plain ? SectorStartsIn(dataAt, size, level0, 64) : std::vector<size_t>();
            tb::Bytes content;
            switch (c) {
            case Content::Text:
                content = CompressibleText(size, NextRandom(rng));
                // Some texts name a Flash movie's signature at a sector start.
                if (!starts.empty() && Below(rng, 3) == 0)
                    std::memcpy(&content[starts[Below(rng, starts.size())]], Below(rng, 2) ? "FWS " : "CWS ", 4);
                break;
            case Content::Program:
                if (plan.kind == ZipWriterKind::Jar) {
                    content = JavaClass(size, rng);
                } else {
                    std::vector<size_t> tables;
                    for (size_t k = 0; k < 2 && !starts.empty(); ++k) tables.push_back(starts[Below(rng, starts.size())]);
                    content = Program(size, rng, tables);
                }
                break;
            case Content::Picture: content = Picture(ext == ".gif", size, rng); break;
            case Content::Song: content = TaggedSong(size, rng); break;
            case Content::Media: content = DenseBytes(size, rng, 8); break;
            }
            w.AddFile(name, content, plan.method, plan.level);
        }
    }
    ZipsArchive a;
    a.what = std::string(plan.what) + " (" + plan.top + ")";
    a.at = at;
    a.bytes = w.Finish();
    a.entries = w.Entries();
    return a;
}

bool ZipFamily(uint32_t type) {
    const DeepTypeInfo* info = DeepType(static_cast<DeepFileType>(type));
    return info && info->deviceFinder == GetZipLength;
}

// The sectors of the archives (their first apart) where the test of a type
// that the ZIP finder does not measure passes: where the scan would start
// another file if it did not skip the archive.
void PrintSignaturesInside(const std::vector<ZipsArchive>& archives) {
    std::map<int, uint64_t> found;
    uint64_t framesFollow = 0;
    for (const ZipsArchive& a : archives)
        for (uint64_t s = a.at + kZipsSector; s < a.at + a.bytes.size(); s += kZipsSector) {
            const plm::ByteView view(a.bytes.data() + (s - a.at), a.bytes.size() - (s - a.at));
            int type = kDeepNone;
            IdentifyFileType(view, &type, nullptr, 0);
            if (type == kDeepNone || ZipFamily(static_cast<uint32_t>(type)) || !DeepType(static_cast<DeepFileType>(type)))
                continue;
            ++found[type];
            if (type == kDeepMp3 && MpegFramesFollow(view)) ++framesFollow;
        }
    std::printf("  sectors inside the archives where another type's test passes:");
    for (const auto& [type, count] : found)
        std::printf(" %s %llu", DeepType(static_cast<DeepFileType>(type))->ext, static_cast<unsigned long long>(count));
    std::printf("%s (mp3: %llu with a second frame right after)\n", found.empty() ? " none" : "",
                static_cast<unsigned long long>(framesFollow));
}

// How the scan carved the archives, and what it carved inside them;
// `badEnd` is the archive whose end record is unreadable (past the list: none).
void PrintCarvedArchives(const ScanFigures& f, const std::vector<ZipsArchive>& archives, size_t badEnd) {
    uint64_t exact = 0, shorter = 0, longer = 0, missed = 0, elsewhere = 0;
    std::map<uint32_t, uint64_t> inside;
    uint64_t insideCount = 0, firstBlock = 0;
    for (size_t i = 0; i < archives.size(); ++i) {
        const ZipsArchive& a = archives[i];
        const CarvedFile* carved = nullptr;
        for (const CarvedFile& c : f.carved)
            if (c.offset == a.at && ZipFamily(c.type)) carved = &c;
        if (!carved) ++missed;
        else if (carved->length == a.bytes.size()) ++exact;
        else if (carved->length < a.bytes.size()) ++shorter;
        else ++longer;
        if (carved && carved->length != a.bytes.size())
            std::printf("  %s at byte %llu: carved %llu of its %llu bytes%s\n", a.what.c_str(),
                        static_cast<unsigned long long>(a.at), static_cast<unsigned long long>(carved->length),
                        static_cast<unsigned long long>(a.bytes.size()),
                        i == badEnd ? " (its end record unreadable)" : "");
    }
    for (const CarvedFile& c : f.carved) {
        bool within = false, start = false;
        for (const ZipsArchive& a : archives) {
            start |= c.offset == a.at;
            if (c.offset > a.at && c.offset < a.at + a.bytes.size()) {
                within = true;
                // The scan examines the rest of the block it found the
                // archive in whatever the finder verified.
                firstBlock += c.offset < a.at + kIoBufferBytes;
            }
        }
        if (within) {
            ++inside[c.type];
            ++insideCount;
        } else if (!start) {
            ++elsewhere;
        }
    }
    std::printf("  archives: %zu; carved at exactly their length %llu, short %llu, long %llu, not carved %llu\n",
                archives.size(), static_cast<unsigned long long>(exact), static_cast<unsigned long long>(shorter),
                static_cast<unsigned long long>(longer), static_cast<unsigned long long>(missed));
    std::printf("  files carved from inside archives: %llu", static_cast<unsigned long long>(insideCount));
    const char* separator = " (";
    for (const auto& [type, count] : inside) {
        const DeepTypeInfo* info = DeepType(static_cast<DeepFileType>(type));
        std::printf("%s%s %llu", separator, info ? info->ext : "?", static_cast<unsigned long long>(count));
        separator = ", ";
    }
    std::printf("%s, %llu of them in their archive's first 409,600 bytes; in free space: %llu\n",
                inside.empty() ? "" : ")", static_cast<unsigned long long>(firstBlock),
                static_cast<unsigned long long>(elsewhere));
}

} // namespace

bool DeepScanZipsBench(const Options& opt) {
    const double t0 = Seconds();
    // Built side by side: an archive's bytes depend on where it starts only
    // through its place within a sector, and every one starts a cluster.
    std::vector<ZipsArchive> archives(std::size(kZipsPlans));
    std::atomic<size_t> nextPlan{0};
    std::atomic<bool> built{true};
    auto build = [&archives, &nextPlan, &built] {
        for (size_t i; (i = nextPlan++) < archives.size();) {
            uint64_t rng = 0x243F6A8885A308D3ull + 0x9E3779B97F4A7C15ull * (i + 1);
            try {
                archives[i] = BuildArchive(kZipsPlans[i], 0, rng);
            } catch (const std::exception& e) {
                std::printf("deep-zips: %s\n", e.what());
                built = false;
            }
        }
    };
    {
        std::vector<std::thread> builders;
        for (int k = 0; k < 4; ++k) builders.emplace_back(build);
        for (std::thread& t : builders) t.join();
    }
    if (!built) return false;
    uint64_t rng = 0x13198A2E03707344ull;
    uint64_t at = kZipsMiB, entries = 0, archiveBytes = 0;
    for (ZipsArchive& a : archives) {
        a.at = at;
        entries += a.entries;
        archiveBytes += a.bytes.size();
        // A little free space after it, then the next on a cluster's start.
        at = ((at + a.bytes.size() + 4095) & ~uint64_t(4095)) + Between(rng, 1, 48) * 4096;
    }
    if (at > kZipsImageBytes) {
        std::printf("deep-zips: the archives take %llu bytes, more than the image\n", static_cast<unsigned long long>(at));
        return false;
    }
    // --bad-end: the end record of an archive that holds no other type's
    // signature at a sector start unreadable (every sector it touches).
    const size_t badEnd = 1;
    const uint64_t endRecordAt = archives[badEnd].at + archives[badEnd].bytes.size() - 22;
    const uint64_t badFirst = endRecordAt / kZipsSector, badLast = (endRecordAt + 21) / kZipsSector;

    std::vector<PlacedFile> files;
    for (const ZipsArchive& a : archives) files.push_back({a.what, a.at, a.bytes});
    const std::string path = ScratchPath(opt, "palimor-bench-zips.img");
    if (!WriteFilledImage(path, kZipsImageBytes, files)) {
        std::printf("deep-zips: cannot write %s\n", path.c_str());
        DeleteFileA(path.c_str());
        return false;
    }
    files.clear();
    std::printf("deep-zips: 384 MiB image of %zu streamed ZIPs (%llu bytes, %llu entries) in random free space "
                "written in %.3f s (%s)\n",
                archives.size(), static_cast<unsigned long long>(archiveBytes), static_cast<unsigned long long>(entries),
                Seconds() - t0, path.c_str());
    for (const ZipsArchive& a : archives)
        std::printf("  at byte %11llu: %-36s %10llu bytes, %5llu entries\n", static_cast<unsigned long long>(a.at),
                    a.what.c_str(), static_cast<unsigned long long>(a.bytes.size()),
                    static_cast<unsigned long long>(a.entries));
    PrintSignaturesInside(archives);
    if (opt.badEnd)
        std::printf("  sectors %llu-%llu unreadable: the end record of %s\n", static_cast<unsigned long long>(badFirst),
                    static_cast<unsigned long long>(badLast), archives[badEnd].what.c_str());

    // Served as a volume of a disk, so that the disk map's fault applies.
    std::string map = ImageVolume(path, kZipsImageBytes / kZipsSector);
    if (opt.badEnd) map += "fault 9 bad=" + std::to_string(badFirst) + "-" + std::to_string(badLast) + "\n";
    bool ok = false;
    {
        MapOverlay overlay(map);
        if (overlay.ok()) {
            const PairedScans scans =
                TimePairedScans("\\\\.\\w:", kZipsImageBytes / kZipsSector, "deep scan of the ZIP image, no type on",
                                "deep scan of the ZIP image, all types");
            ok = scans.ok;
            const ScanFigures& f = scans.last;
            PrintPerType(f);
            PrintCarvedArchives(f, archives, opt.badEnd ? badEnd : archives.size());
            if (opt.badEnd) {
                const ZipsArchive& a = archives[badEnd];
                uint64_t carved = 0;
                for (const CarvedFile& c : f.carved)
                    if (c.offset == a.at && ZipFamily(c.type)) carved = c.length;
                std::printf("  the archive whose end record is unreadable: carved %llu bytes; it has %llu, and the "
                            "unreadable sectors end at byte %llu of it\n",
                            static_cast<unsigned long long>(carved), static_cast<unsigned long long>(a.bytes.size()),
                            static_cast<unsigned long long>((badLast + 1) * kZipsSector - a.at));
            }
        }
    }
    DeleteFileA(path.c_str());
    return ok;
}

} // namespace bench
