// "deep-fz-pairs": the deep scan of two generated volumes of random bytes
// holding 150 and 300 pairs of archives: a deflated archive streamed to a
// pipe as Python's zipfile writes it (descriptors after the data, sizes 0 in
// the local headers), cut at a sector inside an entry's data by a file of
// random bytes written over its end, and 64 KiB after the cut a whole
// archive as `zip -fz -` writes it to a pipe, whose end record gives the
// directory's offset as 0xFFFFFFFF with no ZIP64 end record before it: only
// the directory's own last entry places that archive. Every archive's first
// entry is "[Content_Types].xml", as every office document's is. The 300-pair
// volume begins with the 150 pairs of the other, byte for byte: a broken
// archive must cost the same whatever lies after it, so the scan of twice the
// pairs should cost about twice the time. Each volume is scanned with no type
// and with every type on (alternated); then the times, their ratios, the read
// figure, how the archives were carved and the process's peak working set.
// With --keep both images stay, each with a list of its pairs beside it, for
// the `deep-image` case of builds that lack this one.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/DeepScanRun.h"
#include "bench/MapOverlay.h"
#include "bench/StreamedZipWriter.h"
#include "carver/DeepFileType.h"
#include "carver/LengthFinders.h"

namespace bench {

namespace {

constexpr uint64_t kFzKiB = 1024;
constexpr uint64_t kFzSector = 512;
constexpr uint64_t kFzGapAfterCut = 64 * kFzKiB;
constexpr int kFzFewPairs = 150, kFzManyPairs = 300;

uint64_t FzPick(uint64_t& rng, uint64_t low, uint64_t high) { return low + NextRandom(rng) % (high - low + 1); }

tb::Bytes FzRandomBytes(size_t n, uint64_t& rng) {
    tb::Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(NextRandom(rng) >> 24);
    return b;
}

tb::Bytes FzText(const char* text) { return tb::Bytes(text, text + std::char_traits<char>::length(text)); }

// The same in every document a word processor writes.
const char kFzContentTypes[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/></Types>";

const char kFzRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "extended-properties\" Target=\"docProps/app.xml\"/><Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
    "officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";

// One pair, placed: offsets on the volume.
struct FzPair {
    uint64_t cutAt, cutBytes;  // the cut archive: what is left of it
    uint64_t fzAt, fzBytes;    // the zip -fz - archive after it
    const char* cutIn;         // the entry the cut lies in
};

// Pair `k` at volume byte `at` (a sector start): its two archives, each pair
// from its own seed, so that a pair is the same in both volumes. `bytes`
// receives the pair's stretch of the volume: the archives over random bytes,
// and random bytes after the second up to where the next pair begins.
FzPair MakeFzPair(int k, uint64_t at, tb::Bytes& bytes) {
    uint64_t rng = 0x9E3779B97F4A7C15ull ^ (uint64_t(k + 1) * 0xD1B54A32D192ED03ull);
    for (int i = 0; i < 4; ++i) NextRandom(rng);
    // A document streamed by zipfile: the cut lies in its text or, for every
    // other pair, in its picture (which deflate keeps in stored blocks).
    StreamedZipWriter doc(ZipWriterKind::Python, at);
    doc.AddFile("[Content_Types].xml", FzText(kFzContentTypes), 8);
    doc.AddFile("_rels/.rels", FzText(kFzRels), 8);
    const bool inPicture = k % 2 == 1;
    uint64_t dataAt = doc.NextDataAt("word/document.xml") - at;
    doc.AddFile("word/document.xml", CompressibleText(FzPick(rng, 20, 120) * kFzKiB, NextRandom(rng)), 8);
    uint64_t dataEnd = doc.Bytes().size() - 16;
    if (inPicture) {
        dataAt = doc.NextDataAt("word/media/image1.jpeg") - at;
        doc.AddFile("word/media/image1.jpeg", FzRandomBytes(FzPick(rng, 32, 160) * kFzKiB, rng), 8);
        dataEnd = doc.Bytes().size() - 16;
    }
    // At a sector inside the entry's data, past its first byte.
    const uint64_t lowest = (dataAt / kFzSector + 1) * kFzSector, highest = (dataEnd - 1) / kFzSector * kFzSector;
    FzPair p;
    p.cutAt = at;
    p.cutIn = inPicture ? "word/media/image1.jpeg" : "word/document.xml";
    p.cutBytes = lowest + kFzSector * (NextRandom(rng) % ((highest - lowest) / kFzSector + 1));
    p.fzAt = at + p.cutBytes + kFzGapAfterCut;
    // zip -fz - [Content_Types].xml notes.txt scan.jpg
    StreamedZipWriter fz(ZipWriterKind::InfoZipFz, p.fzAt);
    fz.AddFile("[Content_Types].xml", FzText(kFzContentTypes), 8);
    fz.AddFile("notes.txt", CompressibleText(FzPick(rng, 8, 64) * kFzKiB, NextRandom(rng)), 8);
    fz.AddFile("scan.jpg", FzRandomBytes(FzPick(rng, 16, 128) * kFzKiB, rng), 8);
    const tb::Bytes& fzBytes = fz.Finish();
    p.fzBytes = fzBytes.size();
    const uint64_t fzEnd = (p.fzAt + p.fzBytes + kFzSector - 1) / kFzSector * kFzSector;
    const uint64_t next = fzEnd + FzPick(rng, 32, 192) * kFzSector;
    bytes = FzRandomBytes(next - at, rng);
    std::copy(doc.Bytes().begin(), doc.Bytes().begin() + p.cutBytes, bytes.begin());
    std::copy(fzBytes.begin(), fzBytes.end(), bytes.begin() + (p.fzAt - at));
    return p;
}

struct FzVolume {
    const char* label;
    int pairs;
    std::string path;
    uint64_t bytes = 0;
    std::vector<FzPair> layout;
};

// Both volumes at once, pair by pair (no more than a pair in memory, so that
// the peak working set is the scans'): a MiB of random bytes, the pairs, and
// a MiB of random bytes after them. The smaller volume is the larger one's
// beginning.
bool WriteFzVolumes(std::vector<FzVolume>& volumes) {
    std::vector<FILE*> out;
    bool ok = true;
    for (FzVolume& v : volumes) {
        out.push_back(std::fopen(v.path.c_str(), "wb"));
        ok = ok && out.back();
    }
    uint64_t rng = 0x2545F4914F6CDD1Dull;
    auto put = [&](size_t i, const tb::Bytes& b) {
        ok = ok && std::fwrite(b.data(), 1, b.size(), out[i]) == b.size();
        volumes[i].bytes += b.size();
    };
    const tb::Bytes lead = FzRandomBytes(1 << 20, rng);
    for (size_t i = 0; ok && i < volumes.size(); ++i) put(i, lead);
    int most = 0;
    for (const FzVolume& v : volumes) most = std::max(most, v.pairs);
    tb::Bytes stretch;
    uint64_t at = lead.size();
    for (int k = 0; ok && k < most; ++k) {
        const FzPair p = MakeFzPair(k, at, stretch);
        at += stretch.size();
        for (size_t i = 0; i < volumes.size(); ++i) {
            if (k >= volumes[i].pairs) continue;
            volumes[i].layout.push_back(p);
            put(i, stretch);
            if (k + 1 == volumes[i].pairs) put(i, FzRandomBytes(1 << 20, rng));
        }
    }
    for (FILE* f : out)
        if (f && std::fclose(f) != 0) ok = false;
    return ok;
}

// The pairs, one a line, beside the image: for builds whose `deep-image`
// carves it without knowing what lies where.
void WriteFzLayout(const FzVolume& v) {
    FILE* f = std::fopen((v.path + ".pairs.txt").c_str(), "w");
    if (!f) return;
    std::fprintf(f, "# pair, cut archive at, its bytes, the entry cut, zip -fz - archive at, its bytes\n");
    for (size_t k = 0; k < v.layout.size(); ++k) {
        const FzPair& p = v.layout[k];
        std::fprintf(f, "%zu %llu %llu %s %llu %llu\n", k, static_cast<unsigned long long>(p.cutAt),
                     static_cast<unsigned long long>(p.cutBytes), p.cutIn, static_cast<unsigned long long>(p.fzAt),
                     static_cast<unsigned long long>(p.fzBytes));
    }
    std::fclose(f);
}

bool FzZipFamily(uint32_t type) {
    const DeepTypeInfo* info = DeepType(static_cast<DeepFileType>(type));
    return info && info->deviceFinder == GetZipLength;
}

// The process's peak working set (the emulator keeps it; its peak pagefile
// figure follows the current one down).
uint64_t FzPeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS c{};
    c.cb = sizeof c;
    return GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c) ? c.PeakWorkingSetSize : 0;
}

// How the scan carved the pairs: the whole archives exactly or not, and how
// far each cut one reaches against its cut and the whole archive after it.
void PrintFzCarved(const ScanFigures& f, const FzVolume& v) {
    uint64_t exact = 0, fzOther = 0, fzMissed = 0, atCut = 0, intoGap = 0, intoNext = 0, shortOfCut = 0,
             cutMissed = 0, elsewhere = 0;
    std::vector<uint64_t> past;  // carved bytes past the cut, of those that reach into the gap
    size_t k = 0;
    std::vector<const CarvedFile*> zips;
    for (const CarvedFile& c : f.carved)
        if (FzZipFamily(c.type)) zips.push_back(&c);
    std::sort(zips.begin(), zips.end(), [](const CarvedFile* a, const CarvedFile* b) { return a->offset < b->offset; });
    size_t printed = 0;
    for (const FzPair& p : v.layout) {
        const CarvedFile* cut = nullptr;
        const CarvedFile* fz = nullptr;
        for (const CarvedFile* c : zips) {
            if (c->offset == p.cutAt) cut = c;
            else if (c->offset == p.fzAt) fz = c;
        }
        if (!fz) ++fzMissed;
        else if (fz->length == p.fzBytes) ++exact;
        else ++fzOther;
        if (fz && fz->length != p.fzBytes && printed++ < 8)
            std::printf("  zip -fz - archive of pair %zu at byte %llu: carved %llu of its %llu bytes\n", k,
                        static_cast<unsigned long long>(p.fzAt), static_cast<unsigned long long>(fz->length),
                        static_cast<unsigned long long>(p.fzBytes));
        if (!cut) ++cutMissed;
        else if (cut->length < p.cutBytes) ++shortOfCut;
        else if (cut->length == p.cutBytes) ++atCut;
        else if (p.cutAt + cut->length <= p.fzAt) {
            ++intoGap;
            past.push_back(cut->length - p.cutBytes);
        } else {
            ++intoNext;
        }
        ++k;
    }
    for (const CarvedFile* c : zips) {
        bool start = false;
        for (const FzPair& p : v.layout) start = start || c->offset == p.cutAt || c->offset == p.fzAt;
        elsewhere += !start;
    }
    std::sort(past.begin(), past.end());
    std::printf("  zip -fz - archives: %llu of %zu carved exactly, %llu at another length, %llu not carved\n",
                static_cast<unsigned long long>(exact), v.layout.size(), static_cast<unsigned long long>(fzOther),
                static_cast<unsigned long long>(fzMissed));
    std::printf("  cut archives: %llu end at the cut, %llu on into the %llu KiB after it",
                static_cast<unsigned long long>(atCut), static_cast<unsigned long long>(intoGap),
                static_cast<unsigned long long>(kFzGapAfterCut / kFzKiB));
    if (!past.empty())
        std::printf(" (by %llu to %llu bytes, median %llu)", static_cast<unsigned long long>(past.front()),
                    static_cast<unsigned long long>(past.back()),
                    static_cast<unsigned long long>(past[past.size() / 2]));
    std::printf(", %llu into the whole archive after it, %llu short of the cut, %llu not carved\n",
                static_cast<unsigned long long>(intoNext), static_cast<unsigned long long>(shortOfCut),
                static_cast<unsigned long long>(cutMissed));
    std::printf("  archives of the ZIP family carved elsewhere: %llu\n", static_cast<unsigned long long>(elsewhere));
}

} // namespace

bool DeepScanFzPairsBench(const Options& opt) {
    const double t0 = Seconds();
    std::vector<FzVolume> volumes = {
        {"150 pairs", kFzFewPairs, ScratchPath(opt, "palimor-bench-fz-150.img"), 0, {}},
        {"300 pairs", kFzManyPairs, ScratchPath(opt, "palimor-bench-fz-300.img"), 0, {}},
    };
    bool written = false;
    try {
        written = WriteFzVolumes(volumes);
    } catch (const std::exception& e) {
        std::printf("deep-fz-pairs: cannot make the archives: %s\n", e.what());
    }
    auto remove = [&] {
        for (const FzVolume& v : volumes) {
            if (opt.keep) continue;
            DeleteFileA(v.path.c_str());
        }
    };
    if (!written) {
        std::printf("deep-fz-pairs: cannot write %s or %s\n", volumes[0].path.c_str(), volumes[1].path.c_str());
        remove();
        return false;
    }
    std::printf("deep-fz-pairs: images of %d and %d pairs written in %.3f s; peak working set %.1f MiB\n",
                kFzFewPairs, kFzManyPairs, Seconds() - t0, FzPeakWorkingSet() / 1048576.0);
    bool ok = true;
    double allMedian[2] = {}, noneMedian[2] = {};
    for (size_t i = 0; i < volumes.size(); ++i) {
        const FzVolume& v = volumes[i];
        uint64_t cut = 0, fz = 0;
        for (const FzPair& p : v.layout) {
            cut += p.cutBytes;
            fz += p.fzBytes;
        }
        std::printf("%s: %.1f MiB image (%s): %d cut archives (%.1f KiB each on average), each %llu KiB before a "
                    "zip -fz - archive (%.1f KiB each)\n",
                    v.label, v.bytes / 1048576.0, v.path.c_str(), v.pairs, cut / 1024.0 / v.pairs,
                    static_cast<unsigned long long>(kFzGapAfterCut / kFzKiB), fz / 1024.0 / v.pairs);
        if (opt.keep) WriteFzLayout(v);
        MapOverlay overlay(ImageVolume(v.path, v.bytes / kFzSector));
        if (!overlay.ok()) {
            ok = false;
            continue;
        }
        if (i == 0) {
            // What the scan itself holds (its buffers and kept reads), for
            // the peaks after the scans with every type on.
            TimeDeepScan("\\\\.\\w:", v.bytes / kFzSector, false);
            std::printf("  peak working set after a scan with no type on: %.1f MiB\n", FzPeakWorkingSet() / 1048576.0);
        }
        const std::string none = std::string(v.label) + ", no type on";
        const std::string all = std::string(v.label) + ", all types";
        const PairedScans scans = TimePairedScans("\\\\.\\w:", v.bytes / kFzSector, none.c_str(), all.c_str());
        ok = ok && scans.ok;
        noneMedian[i] = scans.noneMedian;
        allMedian[i] = scans.allMedian;
        std::printf("  all types cost %.1f times the no-type scan; read %.2fx; %.1f MiB more private memory after "
                    "the last; peak working set so far %.1f MiB\n",
                    scans.noneMedian > 0 ? scans.allMedian / scans.noneMedian : 0.0, scans.last.readTimes,
                    scans.last.memoryGrowth / 1048576.0, FzPeakWorkingSet() / 1048576.0);
        PrintPerType(scans.last);
        PrintFzCarved(scans.last, v);
    }
    std::printf("deep-fz-pairs: %d pairs against %d: all types %.2f times the time, no type %.2f times "
                "(the image %.2f times the bytes)\n",
                kFzManyPairs, kFzFewPairs, allMedian[0] > 0 ? allMedian[1] / allMedian[0] : 0.0,
                noneMedian[0] > 0 ? noneMedian[1] / noneMedian[0] : 0.0,
                double(volumes[1].bytes) / double(volumes[0].bytes));
    if (opt.keep)
        for (const FzVolume& v : volumes) std::printf("  kept: %s and %s.pairs.txt\n", v.path.c_str(), v.path.c_str());
    remove();
    return ok;
}

} // namespace bench
