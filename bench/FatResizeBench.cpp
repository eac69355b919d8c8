// FAT resize figures: a 1.1 GiB FAT32 volume whose 10,000 files (400 MB)
// lie in its upper half is shrunk to half its size, so every file moves
// down; the MB/s moved beside a plain copy of the same bytes through the
// same device layer in windows of the same size, into fresh space beyond the
// volume as the resize's are. The volume is made for the
// run (sparse) and removed afterwards.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/ResizeBench.h"
#include "fat/tools/FatResize.h"
#include "fat/volume/FatDevice.h"
#include "fat/volume/FatEngine.h"
#include "platform/Device.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/SparseImage.h"

namespace bench {

namespace {

constexpr uint64_t kFatVolumeSectors = 2300000;  // 1.1 GiB
constexpr uint64_t kFatNewSectors = 1100000;
constexpr int kFatFiles = 10000;
constexpr size_t kFatFileBytes = 40960;
constexpr uint32_t kFatWindowBytes = 1024 * 512;  // the resize's copy window
// Beyond the volume, where the plain copy writes: fresh space, as the
// resize's destination is.
constexpr uint64_t kFatCopyRoom = uint64_t(kFatFiles) * kFatFileBytes;

// Writes the volume; answers the byte offset of the first file's data.
uint64_t WriteFatResizeVolume(const std::string& path) {
    tb::FatFormat f;
    f.kind = tb::FatKind::Fat32;
    f.sectorsPerCluster = 8;
    f.sectors = kFatVolumeSectors;
    tb::SparseImage image(path, kFatVolumeSectors * 512 + kFatCopyRoom);
    tb::FatVolume vol(image, 0, f);
    // A filler holds the lower half while the files are placed, then goes.
    vol.AddFileOfSize("/FILLER.BIN", 600ull << 20);
    std::vector<uint8_t> data(kFatFileBytes);
    uint64_t first = 0;
    char name[32];
    for (int i = 0; i < kFatFiles; ++i) {
        if (i % 100 == 0) {
            std::snprintf(name, sizeof name, "/D%03d", i / 100);
            vol.AddFolder(name);
        }
        for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(i * 31 + k * 7);
        std::snprintf(name, sizeof name, "/D%03d/F%05d.BIN", i / 100, i);
        const auto e = vol.AddFile(name, data);
        if (i == 0) first = vol.ClusterOffset(e.firstCluster);
    }
    vol.Delete("/FILLER.BIN");
    vol.Flush();
    return first;
}

} // namespace

bool FatResizeBench(const Options& opt) {
    const std::string path = ScratchPath(opt, "palimor-bench-fat-resize.img");
    uint64_t firstFile = 0;
    if (!WriteCaseVolume("fat-resize", path, [&] { firstFile = WriteFatResizeVolume(path); })) return false;

    bool ok = false;
    {
        ServedDisk served(path, "fat-resize");
        plm::Device* disk = served.Disk();
        if (disk) {
            const uint64_t bytes = uint64_t(kFatFiles) * kFatFileBytes;
            CFatEngine engine;
            FatDevice device{};
            fat_device_init(&device, disk, "disk 0", 512, kFatVolumeSectors + kFatCopyRoom / 512);
            uint64_t movedA = 0, movedB = 0;
            int result = 0, type = -1;
            FatProgressClock clock{};
            const double t0 = Seconds();
            fat_resize_volume(&device, disk, 0, kFatVolumeSectors, kFatVolumeSectors - 1, 0, kFatNewSectors,
                              kFatNewSectors - 1, 512, &movedA, &movedB, &result, &clock, &type);
            const double seconds = Seconds() - t0;
            Report("FAT32 shrink to half (data moved)", movedA, "sectors", movedA * 512, seconds);
            // The files' old places still hold their bytes: the plain copy reads them there.
            const double copySeconds = PlainCopy(disk, firstFile, kFatVolumeSectors * 512, bytes, kFatWindowBytes);
            Report("plain copy of the files' bytes", bytes / 512, "sectors", bytes, copySeconds);
            // The resize waits nowhere on a clock of its own.
            std::printf("%-40s %9.3f s\n", "fixed pauses of the resize", 0.0);
            ok = result == 1 && type == kFatType32 && movedA * 512 >= bytes;
            if (!ok) std::printf("fat-resize: result %d, type %d, %llu sectors moved\n", result, type,
                                 static_cast<unsigned long long>(movedA));
        }
    }
    DeleteFileA(path.c_str());
    return ok;
}

} // namespace bench
