// "deep-recordings": the deep scan of a generated volume holding one ZIP
// archive of recordings (eight deflated entries of 8-42 MiB of MPEG-like
// frames, which deflate makes barely smaller), random bytes around it,
// against a volume of the same size of random bytes alone, both with every
// type on. A few sectors of any big entry's deflated data pass some type's
// test by chance; what each of them costs shows as the archive's time over
// the free space's. With --keep both images stay (their paths printed), for
// the `deep-image` case of builds that lack this one.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/DeepScanRun.h"
#include "bench/MapOverlay.h"
#include "carver/DeepFileType.h"
#include "tests/builder/CarvedFiles.h"

namespace bench {

namespace {

constexpr uint64_t kRecMiB = 1ull << 20;
constexpr uint64_t kRecImageBytes = 200 * kRecMiB;

// A recording as an encoder leaves it: 417-byte MPEG audio frames (a
// 4-byte header, then bytes of about 7.5 bits each), which deflate codes as
// literals a few per cent shorter.
tb::Bytes Recording(size_t n, uint64_t seed) {
    tb::Bytes b(n);
    uint64_t rng = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < n; ++i) {
        if (i % 417 < 4) {
            static const uint8_t kHeader[4] = {0xFF, 0xFB, 0x90, 0x64};
            b[i] = kHeader[i % 417];
            continue;
        }
        const uint64_t r = NextRandom(rng);
        b[i] = r % 23 == 0 ? 0 : static_cast<uint8_t>(r >> 24);
    }
    return b;
}

// The archive as Python's zipfile writes it to a file (sizes in the local
// headers), each entry compressed on a thread of its own.
tb::Bytes RecordingsArchive() {
    static const uint32_t kEntryMiB[] = {8, 42, 12, 30, 16, 24, 20, 34};
    constexpr size_t kEntries = sizeof kEntryMiB / sizeof kEntryMiB[0];
    std::vector<tb::Bytes> streams(kEntries);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < kEntries; ++k)
        threads.emplace_back([&streams, k] {
            streams[k] = tb::Deflated(Recording(kEntryMiB[k] * kRecMiB + 1234 * k, 700 + k));
        });
    for (std::thread& t : threads) t.join();
    tb::ZipSpec spec;
    for (size_t k = 0; k < kEntries; ++k) {
        tb::ZipEntry e;
        e.name = "recordings/take" + std::to_string(k + 1) + ".mp3";
        e.data = std::move(streams[k]);
        e.method = 8;
        spec.entries.push_back(std::move(e));
    }
    return tb::Zip(spec);
}

} // namespace

bool DeepScanRecordingsBench(const Options& opt) {
    const double t0 = Seconds();
    const std::string archivePath = ScratchPath(opt, "palimor-bench-recordings.img");
    const std::string randomPath = ScratchPath(opt, "palimor-bench-recordings-free.img");
    std::vector<PlacedFile> files;
    try {
        files.push_back({"a ZIP of eight recordings, deflated", 4 * kRecMiB + 7 * 512, RecordingsArchive()});
    } catch (const std::exception& e) {
        std::printf("deep-recordings: cannot make the archive: %s\n", e.what());
        return false;
    }
    if (files[0].offset + files[0].bytes.size() > kRecImageBytes) {
        std::printf("deep-recordings: the archive does not fit\n");
        return false;
    }
    const bool written = WriteFilledImage(archivePath, kRecImageBytes, files) &&
                         WriteFilledImage(randomPath, kRecImageBytes, {});
    auto remove = [&] {
        if (opt.keep) return;
        DeleteFileA(archivePath.c_str());
        DeleteFileA(randomPath.c_str());
    };
    if (!written) {
        std::printf("deep-recordings: cannot write %s or %s\n", archivePath.c_str(), randomPath.c_str());
        remove();
        return false;
    }
    std::printf("deep-recordings: two 200 MiB images written in %.3f s (%s, %s)\n", Seconds() - t0,
                archivePath.c_str(), randomPath.c_str());
    std::printf("  at byte %11llu: %s, %llu bytes\n", static_cast<unsigned long long>(files[0].offset),
                files[0].what.c_str(), static_cast<unsigned long long>(files[0].bytes.size()));
    const std::string map =
        ImageVolume(archivePath, kRecImageBytes / 512) + ImageVolume(randomPath, kRecImageBytes / 512, 8, 'V');
    bool ok = false;
    {
        MapOverlay overlay(map);
        if (overlay.ok()) {
            // Alternated, for a machine that may be shared: what counts is
            // the ratio of the medians.
            constexpr int kRuns = 5;
            std::vector<double> freeSeconds, archiveSeconds;
            ScanFigures archive;
            ok = true;
            for (int run = 0; run < kRuns; ++run) {
                const ScanFigures free = TimeDeepScan("\\\\.\\v:", kRecImageBytes / 512, true);
                Report("deep scan of random bytes, all types", free.files, "files", kRecImageBytes, free.seconds,
                       free.readTimes);
                archive = TimeDeepScan("\\\\.\\w:", kRecImageBytes / 512, true);
                Report("deep scan of the recordings, all types", archive.files, "files", kRecImageBytes,
                       archive.seconds, archive.readTimes);
                freeSeconds.push_back(free.seconds);
                archiveSeconds.push_back(archive.seconds);
                ok = ok && free.ok && archive.ok;
            }
            std::sort(freeSeconds.begin(), freeSeconds.end());
            std::sort(archiveSeconds.begin(), archiveSeconds.end());
            const double freeMedian = freeSeconds[kRuns / 2], archiveMedian = archiveSeconds[kRuns / 2];
            std::printf("  medians: random bytes %.3f s, the recordings %.3f s: %.2f times the random bytes' time, "
                        "read %.2fx\n",
                        freeMedian, archiveMedian, freeMedian > 0 ? archiveMedian / freeMedian : 0.0,
                        archive.readTimes);
            PrintPerType(archive);
            for (const CarvedFile& c : archive.carved) {
                if (c.type != kDeepZip) continue;
                std::printf("  zip at byte %11llu: %10llu bytes%s\n", static_cast<unsigned long long>(c.offset),
                            static_cast<unsigned long long>(c.length),
                            c.offset == files[0].offset && c.length == files[0].bytes.size() ? " (exact)" : "");
            }
        }
    }
    remove();
    return ok;
}

} // namespace bench
