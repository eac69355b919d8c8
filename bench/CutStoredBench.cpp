// "deep-cut-stored": the deep scan of a generated 512 MiB volume of random
// bytes holding cut ZIPs whose last entry only its descriptor ends (stored
// without sizes, encrypted, compressed by a method the scan does not decode).
// Nothing in such an entry's data shows where it was cut: the search for its
// end must go on as the scan reads, never read the disk again.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/DeepScanRun.h"
#include "bench/MapOverlay.h"
#include "carver/DeepFileType.h"
#include "tests/builder/CarvedFiles.h"

namespace bench {

bool DeepScanCutStoredBench(const Options& opt) {
    constexpr uint64_t MiB = 1ull << 20, kImageBytes = 512 * MiB;
    const double t0 = Seconds();
    struct Kind {
        const char* what;
        uint16_t method;
        bool encrypted;
    };
    const Kind kinds[] = {{"stored", 0, false}, {"encrypted, stored", 0, true}, {"encrypted, deflated", 8, true},
                          {"bzip2", 12, false}};
    std::vector<PlacedFile> files;
    for (int i = 0; i < 8; ++i) {
        const Kind& k = kinds[i % 4];
        tb::ZipSpec spec;
        spec.entries = {tb::StreamedEntry("notes.txt", tb::WordText(20000, 40 + i), 0),
                        tb::StreamedEntry("data.bin", tb::Filler(3 * MiB, 50 + i), k.method)};
        spec.entries[1].encrypted = k.encrypted;
        tb::Bytes zip = tb::Zip(spec);
        // Cut inside the last entry's data: random bytes were written over
        // the rest of it, its descriptor, directory and end record.
        zip.resize(zip.size() / 2);
        files.push_back({std::string("a cut ZIP, its last entry ") + k.what, (8 + 60 * i) * MiB + 7 * 512,
                         std::move(zip)});
    }
    const std::string path = ScratchPath(opt, "palimor-bench-cutstored.img");
    if (!WriteFilledImage(path, kImageBytes, files)) {
        std::printf("deep-cut-stored: cannot write %s\n", path.c_str());
        DeleteFileA(path.c_str());
        return false;
    }
    std::printf("deep-cut-stored: 512 MiB image of random filler written in %.3f s (%s)\n", Seconds() - t0,
                path.c_str());
    for (const PlacedFile& f : files)
        std::printf("  at byte %11llu: %s, %llu bytes\n", static_cast<unsigned long long>(f.offset), f.what.c_str(),
                    static_cast<unsigned long long>(f.bytes.size()));
    const std::string map = ImageVolume(path, kImageBytes / 512);
    bool ok = false;
    {
        MapOverlay overlay(map);
        if (overlay.ok()) {
            const PairedScans scans = TimePairedScans("\\\\.\\w:", kImageBytes / 512,
                                                      "deep scan of the cut-stored image, no type on",
                                                      "deep scan of the cut-stored image, all types");
            ok = scans.ok;
            for (const CarvedFile& c : scans.last.carved) {
                if (c.type != kDeepZip) continue;
                std::printf("  zip at byte %11llu: %10llu bytes\n", static_cast<unsigned long long>(c.offset),
                            static_cast<unsigned long long>(c.length));
            }
        }
    }
    DeleteFileA(path.c_str());
    return ok;
}

} // namespace bench
