// NTFS resize figures: a 1 GiB NTFS volume whose 10,000 files (400 MB, in
// 100 folders) lie in its upper half is shrunk to 47 % of its size, so every
// file moves down; the MB/s moved beside a plain copy of the same bytes
// through the same device layer in windows of the resize's size, into fresh
// space beyond the volume (the files are read once before either, so both
// find them in the cache alike). The resize's fixed pauses (progress ticks) are
// printed apart. The volume is made for the run (sparse) and removed after.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/ResizeBench.h"
#include "common/Globals.h"
#include "ntfs/tools/NtfsResizeVolume.h"
#include "platform/Device.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"

namespace bench {

namespace {

constexpr uint64_t kVolumeSectors = 2 * 1024 * 1024;  // 1 GiB
constexpr uint64_t kNewSectors = 1000000;
constexpr int kResizeFolders = 100;
constexpr int kFiles = 10000;
constexpr uint64_t kFileClusters = 10;
constexpr uint64_t kClusterBytes = 4096;
constexpr uint64_t kFirstCluster = 140000;  // the files from here on, back to back
constexpr uint32_t kWindowBytes = 1 << 20;  // the resize's copy window
constexpr uint64_t kDataBytes = uint64_t(kFiles) * kFileClusters * kClusterBytes;
// Beyond the volume, where the plain copy writes: fresh space.
constexpr uint64_t kCopyRoom = kDataBytes;

void WriteNtfsResizeVolume(const std::string& path) {
    tb::NtfsOptions o;
    o.totalSectors = kVolumeSectors;
    o.label = "BENCH";
    o.logFile = tb::NtfsLogFileState::Empty;
    o.mftRecords = kFiles + kResizeFolders + 64;
    tb::NtfsVolume vol(o);
    tb::NtfsEntryOptions file;
    file.nameSpace = tb::NtfsNamespace::Win32;
    file.layout = tb::NtfsLayout::Explicit;
    std::vector<uint8_t> data(kFileClusters * kClusterBytes);
    char name[64];
    uint64_t folder = 0;
    for (int i = 0; i < kFiles; ++i) {
        if (i % (kFiles / kResizeFolders) == 0) {
            std::snprintf(name, sizeof name, "Folder %03d", i / (kFiles / kResizeFolders));
            folder = vol.AddFolder(5, name);
        }
        std::snprintf(name, sizeof name, "file %05d.bin", i);
        for (size_t k = 0; k < data.size(); k += 64) data[k] = static_cast<uint8_t>(i * 31 + k);
        file.runs = {tb::NtfsRun{kFirstCluster + uint64_t(i) * kFileClusters, kFileClusters, false}};
        vol.AddFile(folder, name, data, file);
    }
    tb::SparseImage image(path, kVolumeSectors * 512 + kCopyRoom);
    vol.Write(image);
}

} // namespace

bool NtfsResizeBench(const Options& opt) {
    const std::string path = ScratchPath(opt, "palimor-bench-ntfs-resize.img");
    if (!WriteCaseVolume("ntfs-resize", path, [&] { WriteNtfsResizeVolume(path); })) return false;

    bool ok = false;
    {
        ServedDisk served(path, "ntfs-resize");
        plm::Device* disk = served.Disk();
        if (disk) {
            uint32_t minimum = 0;
            int64_t sizeOut = 0;
            uint64_t estimate = 0, margin = 0, accumulator = 0;
            int status = 0;
            // Both runs read the files' bytes from the cache: one untimed pass reads them first.
            {
                std::vector<uint8_t> buf(kWindowBytes);
                const double w0 = Seconds();
                for (uint64_t done = 0; done < kDataBytes; done += buf.size())
                    disk->ReadAt(kFirstCluster * kClusterBytes + done, buf.data(), kWindowBytes);
                std::printf("%-40s %9.3f s\n", "files read once beforehand", Seconds() - w0);
            }
            const uint64_t ticks = g_qwTickCounterA;
            const double t0 = Seconds();
            const int result = ntfs_resize_volume(disk, 0, kVolumeSectors, kVolumeSectors - 1, kNewSectors, 8,
                                                  512, 1, &minimum, &sizeOut, &estimate, &margin, &accumulator,
                                                  &status);
            const double seconds = Seconds() - t0;
            // Each progress tick waits 20 ms: those waits are not the resize's work.
            const double pauses = double(g_qwTickCounterA - ticks) * 0.020;
            // The margin starts at a fifth of the clusters to move (the
            // estimate is those plus the fifth) and counts every cluster copied.
            uint64_t fifth = 0;
            for (uint64_t r = estimate * 5 / 6 > 2 ? estimate * 5 / 6 - 2 : 0; r <= estimate; ++r)
                if (r + r / 5 == estimate) {
                    fifth = r / 5;
                    break;
                }
            const uint64_t movedClusters = margin > fifth ? margin - fifth : 0;
            Report("NTFS shrink to 47 % (data moved)", movedClusters, "clusters", movedClusters * kClusterBytes,
                   seconds - pauses);
            // The files' old places still hold their bytes: the plain copy reads them there.
            const double copySeconds =
                PlainCopy(disk, kFirstCluster * kClusterBytes, kVolumeSectors * 512, kDataBytes, kWindowBytes);
            Report("plain copy of the files' bytes", kDataBytes / 512, "sectors", kDataBytes, copySeconds);
            std::printf("%-40s %9.3f s\n", "fixed pauses of the resize", pauses);
            ok = result == 0 && status == 1 && movedClusters * kClusterBytes >= kDataBytes;
            if (!ok)
                std::printf("ntfs-resize: result %d, status %d, %llu clusters moved\n%s\n", result, status,
                            static_cast<unsigned long long>(movedClusters), g_strEngineLog.Get().c_str());
        }
    }
    DeleteFileA(path.c_str());
    return ok;
}

} // namespace bench
