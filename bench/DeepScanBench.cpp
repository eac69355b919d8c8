// Deep-scan figures. "deep-image": the scan of the image given with --image
// (served as volume X:). "deep-generated": the scan of a generated 1 GiB
// volume of random data with a file header about every megabyte. Each is
// scanned with no type switched on (every sector is still identified; no
// file is measured or carved) and with every type on, beside the raw read
// rate of the same device in the scan's blocks; the generated case also
// times the identification alone over data in memory. The classification
// must cost little next to reading. "deep-memory": the scan of a generated
// volume with a carvable header in every sector, and the memory that each
// carved file takes. "deep-cut-zip": the scan of a generated 320 MiB volume
// of random data (or zeros) holding two streamed ZIPs whose tails were
// overwritten (one by a picture, one by random bytes) and files of other
// types between them, optionally with one unreadable sector a given distance
// after the first, or cut inside their data with zeros and a JPEG after each:
// the bytes the scan read per byte of the volume, the carved ZIPs' lengths,
// and the files the writer could not write whole. Every scan line ends with
// the bytes read through the device layer per byte scanned.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "bench/BenchCases.h"
#include "bench/BenchEngine.h"
#include "bench/DeepScanRun.h"
#include "bench/MapOverlay.h"
#include "carver/DeepFileType.h"
#include "carver/IdentifyFileType.h"
#include "common/Globals.h"
#include "engine/DeepScanNode.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/CarvedFiles.h"
#include "tests/builder/CarvedSamples.h"
#include "tests/builder/SparseImage.h"

namespace bench {

namespace {

constexpr uint64_t kGeneratedBytes = 1ull << 30;

// The device read from start to end in the scan's 409,600-byte blocks.
bool TimeRawRead(const char* device, const char* label) {
    auto dev = plm::Device::Open(device, plm::DeviceAccess::Read);
    if (!dev) {
        std::printf("%s: cannot open %s\n", label, device);
        return false;
    }
    std::vector<uint8_t> buf(kIoBufferBytes);
    uint64_t bytes = 0;
    uint32_t got = 0;
    const double t0 = Seconds();
    dev->Seek(0);
    while (dev->Read(buf.data(), kIoBufferBytes, &got) && got) bytes += got;
    Report(label, bytes / 512, "sectors", bytes, Seconds() - t0);
    return true;
}

// 1 GiB of random bytes with the opening sectors of a carved file (the types
// in turn) at a random sector every 512 KiB to 1.5 MiB.
bool WriteGeneratedImage(const std::string& path, uint64_t* headers) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    std::vector<std::vector<uint8_t>> samples;
    for (int c = kDeepFirstType; c <= kDeepLastType; ++c) samples.push_back(tb::CarvedHeader(c));
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    std::vector<uint8_t> block(kIoBufferBytes);
    uint64_t nextHeader = 1 << 20, sample = 0;
    *headers = 0;
    bool ok = true;
    for (uint64_t at = 0; at < kGeneratedBytes && ok; at += block.size()) {
        if (kGeneratedBytes - at < block.size()) block.resize(static_cast<size_t>(kGeneratedBytes - at));
        for (size_t i = 0; i < block.size(); i += 8) {
            const uint64_t r = NextRandom(seed);
            std::memcpy(&block[i], &r, 8);
        }
        while (nextHeader + 2048 <= at + block.size()) {
            if (nextHeader >= at) {
                const auto& s = samples[sample++ % samples.size()];
                std::memcpy(&block[nextHeader - at], s.data(), std::min<size_t>(s.size(), at + block.size() - nextHeader));
                ++*headers;
            }
            nextHeader += ((NextRandom(seed) % 2048) + 1024) * 512;
        }
        ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
    }
    return std::fclose(out) == 0 && ok;
}

// The identification alone over the first 256 MiB of the device, in memory,
// sector by sector as the scan shows them.
void TimeIdentification(const char* device) {
    auto dev = plm::Device::Open(device, plm::DeviceAccess::Read);
    if (!dev) return;
    std::vector<uint8_t> data(256u << 20);
    uint32_t got = 0;
    size_t filled = 0;
    dev->Seek(0);
    while (filled < data.size() && dev->Read(data.data() + filled, kIoBufferBytes, &got) && got) filled += got;
    uint64_t bytes = 0, named = 0;
    const double t0 = Seconds();
    double seconds = 0;
    do {
        for (size_t block = 0; block + kIoBufferBytes <= filled; block += kIoBufferBytes)
            for (size_t i = 0; i < kIoBufferBytes; i += 512) {
                int type = 0;
                IdentifyFileType(plm::ByteView(data.data() + block + i, kIoBufferBytes - i), &type, device,
                                 block + i);
                named += type != 0;
            }
        bytes += filled / kIoBufferBytes * kIoBufferBytes;
        seconds = Seconds() - t0;
    } while (seconds < 1.0);
    Report("identification alone, in memory", named, "named", bytes, seconds);
}

// A volume of `bytes` whose every sector begins with the header of a carved
// type that its own sector measures (a bitmap), so that every sector is
// carved.
bool WriteHeaderInEverySector(const std::string& path, uint64_t bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const std::vector<uint8_t> header = tb::CarvedHeader(kDeepBmp);
    std::vector<uint8_t> block(kIoBufferBytes);
    for (size_t i = 0; i < block.size(); i += 512) std::memcpy(&block[i], header.data(), 512);
    bool ok = true;
    for (uint64_t at = 0; at < bytes && ok; at += block.size())
        ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
    return std::fclose(out) == 0 && ok;
}

// ---- deep-cut-zip ------------------------------------------------------------
// Streamed ZIPs (sizes after each entry's data, in a descriptor) whose tail
// was overwritten, the everyday case in free space: the scan must not read
// the disk again looking for an end that is gone.

constexpr uint64_t kCutZipImageBytes = 320ull << 20;

// A ZIP of deflated entries whose sizes follow their data (flag 8), as a
// writer that cannot seek makes it; the descriptors and the central
// directory carry each entry's own CRC and sizes. With `alignLastData`, the
// last entry's local header gets a padding field so that its data ends on a
// sector of the volume: what is written over the archive from there on takes
// exactly its descriptor, directory and end record. `descriptorAt` gets where
// the last entry's descriptor starts, `lastDataAt` where its data does.
tb::Bytes StreamedZip(const std::vector<std::pair<std::string, tb::Bytes>>& files, bool alignLastData,
                      uint64_t* descriptorAt, uint64_t* lastDataAt = nullptr) {
    tb::ZipSpec spec;
    std::vector<uint32_t> crcs;
    std::vector<size_t> plain;
    uint64_t at = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        tb::ZipEntry e;
        e.name = files[i].first;
        e.data = tb::Deflated(files[i].second);
        e.method = 8;
        e.descriptor = true;
        crcs.push_back(static_cast<uint32_t>(
            crc32(0, files[i].second.data(), static_cast<uInt>(files[i].second.size()))));
        plain.push_back(files[i].second.size());
        const uint64_t dataEnd = at + 30 + e.name.size() + e.data.size();
        if (alignLastData && i + 1 == files.size() && dataEnd % 512) {
            // Padding as an office suite pads its entries: field 0xA220.
            size_t pad = static_cast<size_t>(512 - dataEnd % 512);
            if (pad < 4) pad += 512;
            e.extra.assign(pad, 0);
            e.extra[0] = 0x20;
            e.extra[1] = 0xA2;
            e.extra[2] = static_cast<uint8_t>((pad - 4) & 0xFF);
            e.extra[3] = static_cast<uint8_t>((pad - 4) >> 8);
        }
        if (lastDataAt) *lastDataAt = at + 30 + e.name.size() + e.extra.size();
        at += 30 + e.name.size() + e.extra.size() + e.data.size();
        *descriptorAt = at;
        at += 16;
        spec.entries.push_back(std::move(e));
    }
    tb::Bytes z = tb::Zip(spec);
    // The builder leaves the CRC and the uncompressed size to the caller.
    uint64_t local = 0, central = at;
    for (size_t i = 0; i < spec.entries.size(); ++i) {
        const tb::ZipEntry& e = spec.entries[i];
        const uint64_t descriptor = local + 30 + e.name.size() + e.extra.size() + e.data.size();
        tb::PutU32(z, descriptor + 4, crcs[i]);
        tb::PutU32(z, descriptor + 12, static_cast<uint32_t>(plain[i]));
        tb::PutU32(z, central + 16, crcs[i]);
        tb::PutU32(z, central + 24, static_cast<uint32_t>(plain[i]));
        local = descriptor + 16;
        central += 46 + e.name.size();
    }
    return z;
}

// Where to cut `zip` inside its last entry's data (from `dataAt` up to its
// descriptor at `descriptorAt`) so that the stream decodes on through `gap`
// zeros after the cut without breaking or ending, as a cut stream's Huffman
// codes often take all-zero bits for a symbol: the finder decodes through
// the free space up to the next file and looks back for where the free space
// began. The byte before the cut is no zero. 0 when there is no such place.
uint64_t CutThroughZeros(const tb::Bytes& zip, uint64_t dataAt, uint64_t descriptorAt, uint64_t gap) {
    const tb::Bytes zeros(static_cast<size_t>(gap), 0);
    for (uint64_t cut = dataAt + (descriptorAt - dataAt) / 2; cut < descriptorAt; cut += 97) {
        if (zip[cut - 1] == 0) continue;
        tb::Bytes stream(zip.begin() + long(dataAt), zip.begin() + long(cut));
        tb::Append(stream, zeros);
        const tb::Inflation i = tb::Inflate(stream);
        if (!i.ended && i.taken == stream.size()) return cut;
    }
    return 0;
}

} // namespace

bool DeepScanCutZipBench(const Options& opt) {
    constexpr uint64_t MiB = 1ull << 20;
    const double t0 = Seconds();
    std::vector<PlacedFile> files;
    auto place = [&files](const std::string& what, uint64_t offset, tb::Bytes bytes) {
        files.push_back({what, offset, std::move(bytes)});
    };
    // With --cut-gap, each ZIP is cut inside its last entry's data, and
    // zeros lie between the cut and a JPEG.
    const uint64_t gap = opt.cutGapKiB << 10;
    tb::JpegSpec afterGap;
    afterGap.scans = {90000};
    const char* const kAfterGap = "a JPEG after the zeros";
    // Cuts `zip` where its stream decodes on through the gap, and places it,
    // the gap and the JPEG after it. Returns where the cut ZIP ends; 0 when no
    // such cut is found.
    auto cutBeforeGap = [&](tb::Bytes& zip, uint64_t at, uint64_t dataAt, uint64_t descriptorAt, const char* what) {
        const uint64_t cut = CutThroughZeros(zip, dataAt, descriptorAt, gap);
        if (!cut) {
            std::printf("deep-cut-zip: no cut in %s decodes on through %llu KiB of zeros\n", what,
                        static_cast<unsigned long long>(opt.cutGapKiB));
            return uint64_t(0);
        }
        zip.resize(static_cast<size_t>(cut));
        const uint64_t end = at + cut, jpegAt = (end + gap + 511) / 512 * 512;
        place(std::string(what) + " (cut inside its data)", at, std::move(zip));
        place("zeros after it", end, tb::Bytes(static_cast<size_t>(jpegAt - end), 0));
        place(kAfterGap, jpegAt, tb::Jpeg(afterGap));
        return end;
    };
    // The first cut ZIP: a picture written over it from its last descriptor on.
    uint64_t firstDescriptor = 0, secondDescriptor = 0, wholeDescriptor = 0, firstData = 0, secondData = 0;
    const uint64_t firstAt = 2 * MiB + 7 * 512;
    tb::Bytes first = StreamedZip({{"report/chapter1.txt", CompressibleText(260000, 11)},
                                   {"report/chapter2.txt", CompressibleText(330000, 12)},
                                   {"report/chapter3.txt", CompressibleText(410000, 13)}},
                                  true, &firstDescriptor, &firstData);
    uint64_t firstEnd = firstAt + firstDescriptor;
    if (gap) {
        firstEnd = cutBeforeGap(first, firstAt, firstData, firstDescriptor, "the first cut ZIP");
        if (!firstEnd) return false;
    } else {
        first.resize(static_cast<size_t>(firstDescriptor));
        place("the first cut ZIP (its tail under a PNG)", firstAt, std::move(first));
        tb::PngSpec over;
        over.idat = {8192, 24000, 8192};
        place("the PNG over its tail", firstEnd, tb::Png(over));
    }
    // Between the two: files of other types and one whole streamed ZIP.
    tb::PngSpec png;
    png.idat = {8192, 90000, 8192};
    place("a PNG", 12 * MiB, tb::Png(png));
    tb::JpegSpec jpeg;
    jpeg.scans = {150000};
    place("a JPEG", 20 * MiB + 3 * 512, tb::Jpeg(jpeg));
    place("a BMP", 28 * MiB, tb::Bmp(300054));
    place("a WAV", 36 * MiB + 11 * 512, tb::Riff("WAVE", 400000, "fmt "));
    place("a whole streamed ZIP", 44 * MiB,
          StreamedZip({{"src/main.txt", CompressibleText(120000, 21)},
                       {"src/util.txt", CompressibleText(210000, 22)},
                       {"doc/notes.txt", CompressibleText(160000, 23)}},
                      false, &wholeDescriptor));
    // The second cut ZIP: random bytes over it from its last descriptor on.
    const uint64_t secondAt = 70 * MiB + 5 * 512;
    tb::Bytes second = StreamedZip({{"mail/inbox.txt", CompressibleText(90000, 31)},
                                    {"mail/sent.txt", CompressibleText(70000, 32)}},
                                   false, &secondDescriptor, &secondData);
    if (gap) {
        if (!cutBeforeGap(second, secondAt, secondData, secondDescriptor, "the second cut ZIP")) return false;
    } else {
        second.resize(static_cast<size_t>(secondDescriptor));
        place("the second cut ZIP (its tail under random bytes)", secondAt, std::move(second));
    }

    // One unreadable sector at a distance after the first cut ZIP, in free space.
    uint64_t badSector = 0;
    if (opt.badAfterMiB >= 0) {
        badSector = (firstEnd + static_cast<uint64_t>(opt.badAfterMiB * MiB) + 511) / 512;
        for (bool moved = true; moved;) {
            moved = false;
            for (const PlacedFile& f : files)
                if (badSector * 512 + 512 > f.offset && badSector * 512 < f.offset + f.bytes.size()) {
                    badSector = (f.offset + f.bytes.size() + 511) / 512;
                    moved = true;
                }
        }
        if (badSector >= kCutZipImageBytes / 512) {
            std::printf("deep-cut-zip: --bad-after %.3f MiB lies past the image\n", opt.badAfterMiB);
            return false;
        }
    }

    const std::string path = ScratchPath(opt, "palimor-bench-cutzip.img");
    if (!WriteFilledImage(path, kCutZipImageBytes, files, opt.zeroFree)) {
        std::printf("deep-cut-zip: cannot write %s\n", path.c_str());
        DeleteFileA(path.c_str());
        return false;
    }
    std::printf("deep-cut-zip: 320 MiB image of %s filler written in %.3f s (%s)\n",
                opt.zeroFree ? "zero" : "random", Seconds() - t0, path.c_str());
    for (const PlacedFile& f : files)
        std::printf("  at byte %11llu: %s, %llu bytes\n", static_cast<unsigned long long>(f.offset), f.what.c_str(),
                    static_cast<unsigned long long>(f.bytes.size()));
    if (opt.badAfterMiB >= 0)
        std::printf("  sector %llu unreadable (byte %llu, %.3f MiB after the first cut ZIP's end)\n",
                    static_cast<unsigned long long>(badSector), static_cast<unsigned long long>(badSector * 512),
                    double(badSector * 512 - firstEnd) / MiB);

    // Served as a volume of a disk, so that the disk map's fault applies.
    std::string map = ImageVolume(path, kCutZipImageBytes / 512);
    if (opt.badAfterMiB >= 0) map += "fault 9 bad=" + std::to_string(badSector) + "\n";
    // Every carved file is written, so that the files a search took in show
    // in the bytes written and in the count of files not written whole.
    const std::string outFolder = opt.out.empty() ? ScratchPath(opt, "palimor-bench-cutzip-out") : OutputFolder(opt);
    if (opt.out.empty()) CreateDirectoryA(outFolder.c_str(), nullptr);
    const std::string root = MakeOutputRoot(opt.out.empty() ? outFolder + "\\" : outFolder);
    bool ok = false;
    {
        MapOverlay overlay(map);
        if (overlay.ok()) {
            const ScanFigures f = TimeDeepScan("\\\\.\\w:", kCutZipImageBytes / 512, true, root);
            Report("deep scan of the cut-ZIP image, all types", f.files, "files", kCutZipImageBytes, f.seconds,
                   f.readTimes);
            PrintPerType(f);
            uint64_t carvedBytes = 0;
            for (const CarvedFile& c : f.carved) carvedBytes += c.length;
            std::printf("  %llu bytes carved\n", static_cast<unsigned long long>(carvedBytes));
            for (const CarvedFile& c : f.carved) {
                if (c.type != kDeepZip) continue;
                const char* what = "";
                for (const PlacedFile& p : files)
                    if (p.offset == c.offset) what = p.what.c_str();
                std::printf("  zip at byte %11llu: %10llu bytes  %s\n", static_cast<unsigned long long>(c.offset),
                            static_cast<unsigned long long>(c.length), what);
            }
            // The files after the gaps: each carved at its place, exactly.
            for (const PlacedFile& p : files) {
                if (p.what != kAfterGap) continue;
                uint64_t length = 0;
                for (const CarvedFile& c : f.carved)
                    if (c.offset == p.offset && c.type == kDeepJpg) length = c.length;
                std::printf("  jpg at byte %11llu: %10llu bytes  %s of %llu bytes%s\n",
                            static_cast<unsigned long long>(p.offset), static_cast<unsigned long long>(length),
                            kAfterGap, static_cast<unsigned long long>(p.bytes.size()),
                            length == p.bytes.size() ? "" : ": NOT CARVED EXACTLY");
            }
            if (f.written) {
                Report("carved files written", f.files, "files", f.writtenBytes, f.writeSeconds);
                std::printf("  %llu not written whole; below %s%s\n", static_cast<unsigned long long>(f.unwritten),
                            root.c_str(), opt.out.empty() ? " (removed after the run)" : "");
            }
            ok = f.ok;
        }
    }
    if (opt.out.empty()) RemoveTree(outFolder);
    DeleteFileA(path.c_str());
    return ok;
}

bool DeepScanMemoryBench(const Options& opt) {
    constexpr uint64_t kBytes = 64ull << 20;
    const std::string path = ScratchPath(opt, "palimor-bench-memory.img");
    if (!WriteHeaderInEverySector(path, kBytes)) {
        std::printf("deep-memory: cannot write %s\n", path.c_str());
        DeleteFileA(path.c_str());
        return false;
    }
    bool ok = false;
    {
        MapOverlay overlay("volume W file=\"" + path + "\" ro\n");
        if (overlay.ok()) {
            const ScanFigures f = TimeDeepScan("\\\\.\\w:", kBytes / 512);
            Report("deep scan, a header in every sector", f.files, "files", kBytes, f.seconds, f.readTimes);
            std::printf("  memory per carved file: %.0f bytes (%llu bytes for %llu files; a node is %zu bytes)\n",
                        f.files ? double(f.memoryGrowth) / double(f.files) : 0.0,
                        static_cast<unsigned long long>(f.memoryGrowth), static_cast<unsigned long long>(f.files),
                        sizeof(DeepScanNode));
            ok = f.ok && f.files > 0;
        }
    }
    DeleteFileA(path.c_str());
    return ok;
}

bool DeepScanImageBench(const Options& opt) {
    if (opt.image.empty()) {
        std::printf("deep-image: give the image with --image\n");
        return false;
    }
    const uint64_t sectors = FileBytes(plm::DiskMap::SystemPath(opt.image, "")) / 512;
    if (!TimeRawRead("\\\\.\\X:", "raw read of the image")) return false;
    const ScanFigures none = TimeDeepScan("\\\\.\\x:", sectors, false);
    Report("deep scan of the image, no type on", none.files, "files", sectors * 512, none.seconds, none.readTimes);
    const std::string out = opt.out.empty() ? std::string() : plm::DiskMap::SystemPath(opt.out, "");
    const ScanFigures f = TimeDeepScan("\\\\.\\x:", sectors, true, out);
    Report("deep scan of the image, all types", f.files, "files", sectors * 512, f.seconds, f.readTimes);
    PrintPerType(f);
    if (f.written) {
        Report("carved files written", f.files, "files", f.writtenBytes, f.writeSeconds);
        std::printf("  below %s%s\n", out.c_str(), f.unwritten ? "; some not written whole" : "");
    }
    return f.ok;
}

bool DeepScanGeneratedBench(const Options& opt) {
    const std::string path = ScratchPath(opt, "palimor-bench-deep.img");
    uint64_t headers = 0;
    double t0 = Seconds();
    if (!WriteGeneratedImage(path, &headers)) {
        std::printf("deep-generated: cannot write %s\n", path.c_str());
        DeleteFileA(path.c_str());
        return false;
    }
    std::printf("deep-generated: 1 GiB image with %llu headers written in %.3f s (%s)\n",
                static_cast<unsigned long long>(headers), Seconds() - t0, path.c_str());
    bool ok = false;
    {
        MapOverlay overlay("volume Y file=\"" + path + "\" ro\n");
        if (overlay.ok()) {
            TimeRawRead("\\\\.\\Y:", "raw read of the generated image");
            const PairedScans scans = TimePairedScans("\\\\.\\y:", kGeneratedBytes / 512,
                                                      "deep scan, no type switched on", "deep scan, all types");
            ok = scans.ok;
            PrintPerType(scans.last);
            TimeIdentification("\\\\.\\y:");
        }
    }
    DeleteFileA(path.c_str());
    return ok;
}

} // namespace bench
