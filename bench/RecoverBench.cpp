// Recovery figures. With --image: every deleted file that the quick scan of
// the NTFS or FAT32 volume finds is recovered into --out (or a temporary
// folder), under the paths the writer makes, as the Recover command does.
// Then, always: a generated set of 1 GiB of deleted files (64 files of
// 16 MiB on a sparse NTFS volume made for the run) is recovered beside a
// plain copy of the same clusters into files; the volume and both copies are
// removed afterwards.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/BenchEngine.h"
#include "common/Globals.h"
#include "engine/MftTable.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"
#include "engine/WorkStack.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "platform/OutputFile.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/engine/EngineResults.h"

namespace bench {

namespace {

constexpr int kSetFiles = 64;
constexpr uint64_t kSetFileBytes = 16ull << 20;
// Beyond the middle of the volume, where its own files are not.
constexpr uint64_t kSetFirstLcn = 330000;

bool RecoverImage(const Options& opt) {
    auto dev = plm::Device::Open("\\\\.\\x:", plm::DeviceAccess::Read);
    uint8_t boot[512] = {};
    if (!dev || !dev->ReadAt(0, boot, sizeof boot)) {
        std::printf("recover: the volume X: cannot be read\n");
        return false;
    }
    dev.reset();
    const bool ntfs = std::memcmp(boot + 3, "NTFS    ", 8) == 0;
    const bool fat32 = std::memcmp(boot + 82, "FAT32   ", 8) == 0;
    if (!ntfs && !fat32) {
        std::printf("recover: X: is neither NTFS nor FAT32\n");
        return false;
    }
    BenchEngine engine;
    const double t0 = Seconds();
    if (!(ntfs ? engine.ScanNtfs("\\\\.\\x:") : engine.ScanFat32("\\\\.\\x:"))) {
        std::printf("recover: the quick scan of X: failed\n");
        return false;
    }
    uint64_t files = 0, bytes = 0;
    if (ntfs) CheckDeleted(engine.e->m_pNtfsHolder, files, bytes);
    else CheckDeleted(engine.e->m_pFatHolder, files, bytes);
    Report(ntfs ? "quick NTFS scan of X:" : "quick FAT32 scan of X: (root level)", files, "deleted", bytes,
           Seconds() - t0);
    const std::string root = MakeOutputRoot(OutputFolder(opt));
    uint64_t failed = 0;
    const double t = engine.Recover(ntfs, root, bytes, &failed);
    Report("recovery of every deleted file", files, "files", g_qwProgressDone, t);
    std::printf("%-40s %llu files not whole; output in %s\n", "", static_cast<unsigned long long>(failed),
                root.c_str());
    return true;
}

// The plain copy the writer is measured against: each file's clusters read
// in 409,600-byte windows and appended to a file of its own.
double RawCopy(const char* device, const std::string& folder, uint64_t clusterBytes, uint64_t* bytes) {
    auto dev = plm::Device::Open(device, plm::DeviceAccess::Read);
    std::vector<uint8_t> buf(kIoBufferBytes);
    *bytes = 0;
    const double t0 = Seconds();
    for (int i = 0; dev && i < kSetFiles; ++i) {
        auto out = plm::OutputFile::CreateNew(folder + "raw" + std::to_string(i) + ".bin");
        if (!out) break;
        const uint64_t at = (kSetFirstLcn + uint64_t(i) * (kSetFileBytes / clusterBytes + 4)) * clusterBytes;
        for (uint64_t done = 0; done < kSetFileBytes; done += buf.size()) {
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(buf.size(), kSetFileBytes - done));
            uint32_t got = 0;
            dev->Seek(at + done);
            dev->Read(buf.data(), n, &got);
            if (!out->Write(buf.data(), n)) break;
            *bytes += n;
        }
        out->Close();
    }
    return Seconds() - t0;
}

bool RecoverGeneratedSet(const Options& opt) {
    const std::string folder = OutputFolder(opt);
    const std::string image = folder + "palimor-bench-recover.img";
    tb::NtfsOptions o;
    o.totalSectors = 5242880;  // 2.5 GiB of address space, 1 GiB of it written
    o.label = "BENCH";
    o.mftRunClusters = {100};
    const double t0 = Seconds();
    uint64_t clusterBytes = 0;
    try {
        tb::NtfsVolume vol(o);
        clusterBytes = vol.ClusterBytes();
        const uint64_t clusters = kSetFileBytes / clusterBytes;
        tb::NtfsEntryOptions del;
        del.deleted = true;
        del.layout = tb::NtfsLayout::Explicit;
        del.declaredSize = kSetFileBytes;
        tb::NtfsEntryOptions deletedFolder;
        deletedFolder.deleted = true;
        const uint64_t folderRecord = vol.AddFolder(5, "Deleted videos", deletedFolder);
        for (int i = 0; i < kSetFiles; ++i) {
            del.runs = {tb::NtfsRun{kSetFirstLcn + uint64_t(i) * (clusters + 4), clusters, false}};
            vol.AddFile(folderRecord, "clip " + std::to_string(i) + ".mp4", std::vector<uint8_t>(clusterBytes, 1), del);
        }
        tb::SparseImage img(image, o.totalSectors * 512);
        vol.Write(img);
        // The files' clusters, written here so that the set never sits in memory whole.
        std::vector<uint8_t> block(1 << 20);
        uint32_t x = 1;
        for (int i = 0; i < kSetFiles; ++i)
            for (uint64_t done = 0; done < kSetFileBytes; done += block.size()) {
                for (auto& b : block) {
                    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                    b = static_cast<uint8_t>(x);
                }
                img.Write((kSetFirstLcn + uint64_t(i) * (clusters + 4)) * clusterBytes + done, block);
            }
    } catch (const std::exception& e) {
        std::printf("recover: cannot write the volume %s: %s\n", image.c_str(), e.what());
        return false;
    }
    // Both copies below should start with the image's bytes on disk, not
    // still waiting in the system's cache to be written.
    HANDLE h = CreateFileA(image.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(h);
        CloseHandle(h);
    }
    std::printf("recover: 1 GiB set written in %.3f s (%s)\n", Seconds() - t0, image.c_str());

    bool ok = false;
    {
        ServedVolume served('W', image, "recover");
        BenchEngine engine;
        if (engine.ScanNtfs("\\\\.\\w:")) {
            uint64_t files = 0, bytes = 0;
            CheckDeleted(engine.e->m_pNtfsHolder, files, bytes);
            const std::string raw = folder + "palimor-bench-raw";
            CreateDirectoryA(raw.c_str(), nullptr);
            uint64_t rawBytes = 0;
            const double rawSeconds = RawCopy("\\\\.\\w:", raw + "\\", clusterBytes, &rawBytes);
            Report("plain copy of the same clusters", kSetFiles, "files", rawBytes, rawSeconds);
            RemoveTree(raw);
            const std::string root = MakeOutputRoot(folder);
            uint64_t failed = 0;
            const double t = engine.Recover(true, root, bytes, &failed);
            Report("NTFS recovery writer", files, "files", g_qwProgressDone, t);
            RemoveTree(root.substr(0, root.size() - 1));
            // Once more after the writer, so that the order of the two does not decide the figures.
            CreateDirectoryA(raw.c_str(), nullptr);
            const double again = RawCopy("\\\\.\\w:", raw + "\\", clusterBytes, &rawBytes);
            Report("plain copy of the same clusters, again", kSetFiles, "files", rawBytes, again);
            RemoveTree(raw);
            ok = files == kSetFiles && failed == 0 && g_qwProgressDone == uint64_t(kSetFiles) * kSetFileBytes;
            if (!ok)
                std::printf("recover: %llu files, %llu not whole\n", static_cast<unsigned long long>(files),
                            static_cast<unsigned long long>(failed));
        } else {
            std::printf("recover: the generated volume was not accepted\n");
        }
    }
    DeleteFileA(image.c_str());
    return ok;
}

} // namespace

bool RecoverBench(const Options& opt) {
    bool ok = true;
    if (!opt.image.empty() || !opt.map.empty()) ok = RecoverImage(opt);
    return RecoverGeneratedSet(opt) && ok;
}

} // namespace bench
