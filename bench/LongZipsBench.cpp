// "deep-long-zips": the deep scan of two generated volumes, each holding one
// archive longer than what the scan keeps of the finders' reads, random
// bytes around it: a jar streamed to a pipe (every entry deflated, its sizes
// in a descriptor after its data: the walk finds each descriptor by reading
// the data) of programs and files of random bytes; and an archive of one
// deflated entry as 7-Zip writes it to a file (sizes in the local header), a
// tar of log text with a song in the middle, which the compressor left in
// stored blocks, so that the scan finds MPEG frames inside the entry far
// from its start and asks for the entry's CRC-32. Each volume is scanned
// with no type and with every type on: the disk must be read once (the read
// figure) whatever the archive's length, and the times say what the archive
// costs over the scan's own look.
#include <windows.h>

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/DeepScanRun.h"
#include "bench/MapOverlay.h"
#include "bench/StreamedZipWriter.h"
#include "carver/DeepFileType.h"
#include "tests/builder/CarvedFiles.h"

namespace bench {

namespace {

constexpr uint64_t kLongMiB = 1ull << 20;
constexpr uint64_t kLongImageBytes = 192 * kLongMiB;

void PutLe(tb::Bytes& b, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t Pick(uint64_t& rng, uint64_t low, uint64_t high) { return low + NextRandom(rng) % (high - low + 1); }

// A shared library as a compiler and linker leave it: runs of machine code
// (a few opcodes again and again, between bytes of any value), tables of
// names, and zeros that pad its segments to pages.
tb::Bytes SharedLibrary(size_t n, uint64_t& rng) {
    static const uint8_t kOpcodes[] = {0x48, 0x89, 0x8B, 0xE8, 0x0F, 0x85, 0x84, 0xC3, 0x83, 0xC7, 0x45, 0xF8,
                                       0x24, 0x31, 0xC0, 0x74, 0x75, 0xEB, 0x4C, 0x8D, 0x05, 0x00, 0x01, 0xFF,
                                       0x41, 0x5D, 0x55, 0x53, 0x5B, 0x39, 0x10, 0x08};
    tb::Bytes b = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0x3E, 0, 1, 0, 0, 0};
    b.resize(64, 0);
    b.reserve(n + 4096);
    while (b.size() < n) {
        switch (NextRandom(rng) % 4) {
        case 0:
        case 1:
            for (size_t k = Pick(rng, 2048, 32768); k > 0; --k) {
                const uint64_t r = NextRandom(rng);
                b.push_back((r & 7) < 5 ? kOpcodes[(r >> 8) % sizeof kOpcodes] : static_cast<uint8_t>(r >> 16));
            }
            break;
        case 2: {
            const tb::Bytes names = CompressibleText(Pick(rng, 256, 4096), NextRandom(rng));
            for (uint8_t c : names) b.push_back(c == ' ' || c == '\n' ? 0 : c);
            break;
        }
        default: b.resize((b.size() + 4096) & ~size_t(4095), 0); break;
        }
    }
    b.resize(n);
    return b;
}

tb::Bytes RandomBytes(size_t n, uint64_t& rng) {
    tb::Bytes b(n);
    for (size_t i = 0; i + 8 <= n; i += 8) {
        const uint64_t r = NextRandom(rng);
        std::memcpy(&b[i], &r, 8);
    }
    return b;
}

// `jar cf` to a pipe of a folder of shared libraries and files of random
// bytes (which deflate keeps in stored blocks), about `bytes` long.
tb::Bytes LongJar(uint64_t bytes) {
    uint64_t rng = 0x6A09E667F3BCC908ull;
    StreamedZipWriter w(ZipWriterKind::Jar, 0);
    w.AddFolder("META-INF/");
    const char* manifest = "Manifest-Version: 1.0\r\nCreated-By: 17.0.9 (Debian)\r\n\r\n";
    w.AddFile("META-INF/MANIFEST.MF", tb::Bytes(manifest, manifest + std::strlen(manifest)), 8, 6);
    w.AddFolder("lib/");
    for (int n = 0; w.Bytes().size() < bytes; ++n) {
        char name[48];
        const bool library = n % 2 == 0;
        std::snprintf(name, sizeof name, library ? "lib/libpart%04d.so" : "lib/blob%04d.bin", n);
        const size_t size = static_cast<size_t>(Pick(rng, 200 << 10, 4 * kLongMiB));
        w.AddFile(name, library ? SharedLibrary(size, rng) : RandomBytes(size, rng), 8, 6);
    }
    return w.Finish();
}

// One line of a server's log.
void AppendLogLine(tb::Bytes& b, uint64_t& rng, uint64_t& clock) {
    static const char* const kLevels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"};
    static const char* const kWhat[] = {"request served", "cache miss", "session opened", "session closed",
                                        "query done", "retrying upstream", "payload parsed", "lock held"};
    clock += NextRandom(rng) % 900;
    const uint64_t s = clock / 1000;
    char line[160];
    const int n = std::snprintf(
        line, sizeof line, "2024-03-%02u %02u:%02u:%02u.%03u %-5s [worker-%u] %s id=%u in %u ms from 10.0.%u.%u\n",
        static_cast<unsigned>(1 + s / 86400 % 28), static_cast<unsigned>(s / 3600 % 24),
        static_cast<unsigned>(s / 60 % 60), static_cast<unsigned>(s % 60), static_cast<unsigned>(clock % 1000),
        kLevels[NextRandom(rng) % 6], static_cast<unsigned>(NextRandom(rng) % 16), kWhat[NextRandom(rng) % 8],
        static_cast<unsigned>(NextRandom(rng) % 1000000), static_cast<unsigned>(NextRandom(rng) % 400),
        static_cast<unsigned>(NextRandom(rng) % 8), static_cast<unsigned>(NextRandom(rng) % 256));
    b.insert(b.end(), line, line + n);
}

// A song: MPEG-1 layer III frames at 128 kbit/s, 44.1 kHz (417 or 418
// bytes), of bytes of about 7.5 bits each.
tb::Bytes Song(size_t n, uint64_t& rng) {
    tb::Bytes m;
    m.reserve(n + 512);
    while (m.size() + 418 < n) {
        const uint8_t padding = static_cast<uint8_t>(NextRandom(rng) % 2);
        m.insert(m.end(), {0xFF, 0xFB, static_cast<uint8_t>(0x90 | padding << 1), 0x64});
        for (uint32_t k = 0; k < 413u + padding; ++k) {
            const uint64_t r = NextRandom(rng);
            m.push_back(r % 8 == 0 ? 0 : static_cast<uint8_t>(r >> 24));
        }
    }
    return m;
}

// A ustar header for a file of `size` bytes.
tb::Bytes TarHeader(const char* name, uint64_t size) {
    tb::Bytes h(512, 0);
    std::snprintf(reinterpret_cast<char*>(h.data()), 100, "%s", name);
    std::snprintf(reinterpret_cast<char*>(h.data()) + 100, 8, "0000644");
    std::snprintf(reinterpret_cast<char*>(h.data()) + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    std::memcpy(h.data() + 257, "ustar", 5);
    return h;
}

// A deflate stream fed piece by piece; the plain bytes' CRC-32 and size.
class Deflater {
public:
    explicit Deflater(int level) {
        if (deflateInit2(&m_z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("no deflate");
    }
    ~Deflater() { deflateEnd(&m_z); }
    // The pieces after it are compressed at `level` (0: kept in stored blocks).
    void Level(int level) {
        uint8_t out[1 << 16];
        for (;;) {
            m_z.next_out = out;
            m_z.avail_out = sizeof out;
            const int r = deflateParams(&m_z, level, Z_DEFAULT_STRATEGY);
            m_stream.insert(m_stream.end(), out, out + (sizeof out - m_z.avail_out));
            if (r != Z_BUF_ERROR || m_z.avail_out != 0) break;
        }
    }
    void Feed(const tb::Bytes& plain, bool last = false) {
        m_crc = crc32(m_crc, plain.data(), static_cast<uInt>(plain.size()));
        m_plain += plain.size();
        m_z.next_in = const_cast<Bytef*>(plain.data());
        m_z.avail_in = static_cast<uInt>(plain.size());
        uint8_t out[1 << 16];
        int r = Z_OK;
        do {
            m_z.next_out = out;
            m_z.avail_out = sizeof out;
            r = deflate(&m_z, last ? Z_FINISH : Z_NO_FLUSH);
            m_stream.insert(m_stream.end(), out, out + (sizeof out - m_z.avail_out));
        } while (m_z.avail_in > 0 || (last && r != Z_STREAM_END));
    }
    tb::Bytes& Stream() { return m_stream; }
    uint32_t Crc() const { return static_cast<uint32_t>(m_crc); }
    uint64_t Plain() const { return m_plain; }

private:
    z_stream m_z{};
    tb::Bytes m_stream;
    uLong m_crc = crc32(0, nullptr, 0);
    uint64_t m_plain = 0;
};

// `7zz a -tzip -mx=1` of a tar of `beforeMiB` MiB of log text, a song and
// `afterMiB` MiB more: one deflated entry, its sizes in the local header.
// The song's frames lie in stored blocks, as they are. *songAt: where in
// the archive the song's data begins, about.
tb::Bytes OneBigEntry(uint64_t beforeMiB, uint64_t afterMiB, uint64_t* songAt) {
    uint64_t rng = 0xBB67AE8584CAA73Bull, clock = 0;
    Deflater d(1);
    auto logText = [&](uint64_t mib, const char* name) {
        d.Feed(TarHeader(name, 0));
        for (uint64_t made = 0; made < mib; made += 4) {
            tb::Bytes text;
            text.reserve(4 * kLongMiB + 256);
            while (text.size() < 4 * kLongMiB) AppendLogLine(text, rng, clock);
            d.Feed(text);
        }
    };
    logText(beforeMiB, "var/log/server.log");
    *songAt = 30 + 8 + d.Stream().size();
    d.Feed(TarHeader("home/user/music/track01.mp3", 0));
    d.Level(0);
    d.Feed(Song(6 * kLongMiB, rng));
    d.Level(1);
    logText(afterMiB, "var/log/server.log.1");
    d.Feed(tb::Bytes(1024, 0), true);
    const tb::Bytes& data = d.Stream();
    tb::Bytes z;
    const std::string name = "logs.tar";
    auto fields = [&](tb::Bytes& b) {
        PutLe(b, 20, 2);      // version needed
        PutLe(b, 0x0006, 2);  // flags: the fastest compression
        PutLe(b, 8, 2);
        PutLe(b, 0x847D, 2);
        PutLe(b, 0x5D8F, 2);
        PutLe(b, d.Crc(), 4);
        PutLe(b, data.size(), 4);
        PutLe(b, d.Plain(), 4);
        PutLe(b, name.size(), 2);
        PutLe(b, 0, 2);
    };
    PutLe(z, 0x04034B50, 4);
    fields(z);
    z.insert(z.end(), name.begin(), name.end());
    z.insert(z.end(), data.begin(), data.end());
    const uint64_t centralAt = z.size();
    PutLe(z, 0x02014B50, 4);
    PutLe(z, 0x003F, 2);  // made by: 6.3
    fields(z);
    PutLe(z, 0, 2);
    PutLe(z, 0, 2);
    PutLe(z, 0, 2);
    PutLe(z, 0x20, 4);
    PutLe(z, 0, 4);
    z.insert(z.end(), name.begin(), name.end());
    const uint64_t centralBytes = z.size() - centralAt;
    PutLe(z, 0x06054B50, 4);
    PutLe(z, 0, 4);
    PutLe(z, 1, 2);
    PutLe(z, 1, 2);
    PutLe(z, centralBytes, 4);
    PutLe(z, centralAt, 4);
    PutLe(z, 0, 2);
    return z;
}

// One volume of `what` at byte `at` in random bytes, scanned with no type
// and with every type on; how the archive was carved.
bool ScanOne(const Options& opt, const char* label, const char* file, const PlacedFile& archive) {
    const std::string path = ScratchPath(opt, file);
    if (!WriteFilledImage(path, kLongImageBytes, {archive})) {
        std::printf("%s: cannot write %s\n", label, path.c_str());
        DeleteFileA(path.c_str());
        return false;
    }
    std::printf("%s: %llu MiB image (%s)\n  at byte %11llu: %s, %llu bytes\n", label,
                static_cast<unsigned long long>(kLongImageBytes / kLongMiB), path.c_str(),
                static_cast<unsigned long long>(archive.offset), archive.what.c_str(),
                static_cast<unsigned long long>(archive.bytes.size()));
    const std::string map = ImageVolume(path, kLongImageBytes / 512);
    bool ok = false;
    {
        MapOverlay overlay(map);
        if (overlay.ok()) {
            const std::string none = std::string(label) + ", no type on";
            const std::string all = std::string(label) + ", all types";
            const PairedScans scans = TimePairedScans("\\\\.\\w:", kLongImageBytes / 512, none.c_str(), all.c_str());
            ok = scans.ok;
            std::printf("  the archive costs %.2f times the no-type scan; read %.2fx\n",
                        scans.noneMedian > 0 ? scans.allMedian / scans.noneMedian : 0.0, scans.last.readTimes);
            PrintPerType(scans.last);
            for (const CarvedFile& c : scans.last.carved) {
                const DeepTypeInfo* info = DeepType(static_cast<DeepFileType>(c.type));
                if (c.offset < archive.offset || c.offset >= archive.offset + archive.bytes.size()) continue;
                std::printf("  %s at byte %11llu: %10llu bytes%s\n", info ? info->ext : "?",
                            static_cast<unsigned long long>(c.offset), static_cast<unsigned long long>(c.length),
                            c.offset == archive.offset && c.length == archive.bytes.size() ? " (exact)" : "");
            }
        }
    }
    if (opt.keep) std::printf("  kept: %s\n", path.c_str());
    else DeleteFileA(path.c_str());
    return ok;
}

} // namespace

bool DeepScanLongZipsBench(const Options& opt) {
    const double t0 = Seconds();
    PlacedFile jar{"jar cf to a pipe of shared libraries and random bytes", kLongMiB + 3 * 512, {}};
    PlacedFile big{"7zz a -tzip -mx=1 of a tar of log text, a song in stored blocks, more text", kLongMiB + 5 * 512,
                   {}};
    uint64_t songAt = 0;
    try {
        std::thread other([&jar] { jar.bytes = LongJar(150 * kLongMiB); });
        big.bytes = OneBigEntry(480, 160, &songAt);
        other.join();
    } catch (const std::exception& e) {
        std::printf("deep-long-zips: cannot make the archives: %s\n", e.what());
        return false;
    }
    if (jar.offset + jar.bytes.size() + kLongMiB > kLongImageBytes ||
        big.offset + big.bytes.size() + kLongMiB > kLongImageBytes) {
        std::printf("deep-long-zips: an archive does not fit\n");
        return false;
    }
    std::printf("deep-long-zips: archives made in %.3f s; the song's frames from about byte %llu of the second\n",
                Seconds() - t0, static_cast<unsigned long long>(songAt));
    const bool a = ScanOne(opt, "deep scan of the long jar", "palimor-bench-long-jar.img", jar);
    const bool b = ScanOne(opt, "deep scan of the one big entry", "palimor-bench-long-entry.img", big);
    return a && b;
}

} // namespace bench
