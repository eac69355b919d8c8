// Quick NTFS scan figures: phase 1 (the MFT reader) in records and MB of
// $MFT per second beside a raw read of the same bytes, and phase 2 (the tree
// builder) in nodes. An NTFS volume given with --image is scanned as it is;
// otherwise a volume of about 250,000 MFT records in three runs is made for
// the run (sparse, 1 GiB of address space, about 270 MB written) and removed
// afterwards.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/BenchEngine.h"
#include "common/Globals.h"
#include "engine/MftTable.h"
#include "engine/NtfsRunlists.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"
#include "engine/WorkStack.h"
#include "ntfs/format/NtfsBootSector.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/engine/EngineResults.h"

namespace bench {

namespace {

// 500 folders of 500 files give 250,000 files, the floor that the generated-volume check in
// NtfsQuickScanBench demands of phase 1's record count.
constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 500;

} // namespace

std::string NtfsScratchImage(const Options& opt) { return ScratchPath(opt, "palimor-bench-ntfs.img"); }

void WriteNtfsVolume(const std::string& path) {
    tb::NtfsOptions o;
    o.totalSectors = 2 * 1024 * 1024;  // 1 GiB
    o.label = "BENCH";
    // Three MFT runs of 100,000, 80,000 and 72,000 records hold 252,000 records in all, so the
    // reader has to follow more than one extent.
    o.mftRunRecords = {100000, 80000, 72000};
    tb::NtfsVolume vol(o);
    tb::NtfsEntryOptions file, deleted;
    file.nameSpace = deleted.nameSpace = tb::NtfsNamespace::Win32;
    deleted.deleted = true;
    char name[64];
    for (int f = 0; f < kFolders; ++f) {
        std::snprintf(name, sizeof name, "Folder %03d", f);
        // Record 5 is the NTFS root folder, so every folder sits directly under the root.
        const uint64_t folder = vol.AddFolder(5, name);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            std::snprintf(name, sizeof name, "document %06d.txt", f * kFilesPerFolder + i);
            // Each file gets 64 bytes of the value i, truncated to a byte. i % 5 < 3 marks three
            // of every five files deleted (i = 0, 1, 2 deleted; 3, 4 kept), which is 150,000
            // deleted files against 100,000 live ones.
            vol.AddFile(folder, name, std::vector<uint8_t>(64, static_cast<uint8_t>(i)), i % 5 < 3 ? deleted : file);
        }
    }
    // The image is sparse over the full 1 GiB; only what Write puts there takes space.
    tb::SparseImage image(path, o.totalSectors * 512);
    vol.Write(image);
}

namespace {

// Sector 0 is taken as NTFS when its OEM ID at byte 3 reads "NTFS" followed by four spaces. A
// failed open or read counts as not NTFS.
bool IsNtfs(const char* device) {
    auto dev = plm::Device::Open(device, plm::DeviceAccess::Read);
    uint8_t boot[512] = {};
    return dev && dev->ReadAt(0, boot, sizeof boot) && std::memcmp(boot + 3, "NTFS    ", 8) == 0;
}

// The $MFT's bytes, read extent by extent in the readers' 409,600-byte blocks.
uint64_t RawReadMft(const char* device, const MftExtent* head, const NtfsBootSector& boot, double* seconds) {
    auto dev = plm::Device::Open(device, plm::DeviceAccess::Read);
    if (!dev) return 0;
    std::vector<uint8_t> buf(kIoBufferBytes);
    const uint64_t cluster = uint64_t(boot.nBytesPerSector) * boot.nSectorsPerCluster;
    const uint64_t record = static_cast<uint32_t>(boot.nMftRecordBytes);
    uint64_t bytes = 0;
    const double t0 = Seconds();
    // The walk starts at head->pNextExtent, so `head` itself is never read. Each extent's byte
    // count is its record count times the record size, read from its first cluster onward.
    for (const MftExtent* e = head->pNextExtent; e; e = e->pNextExtent) {
        uint64_t at = e->nStartCluster * cluster;
        uint64_t left = (e->nLastRecord - e->nFirstRecord + 1) * record;
        while (left) {
            uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, buf.size()));
            uint32_t got = 0;
            // A failed or empty read ends only this extent; the next extent is still tried.
            if (!dev->Seek(at) || !dev->Read(buf.data(), n, &got) || got == 0) break;
            bytes += got;
            at += got;
            // The min keeps `left` from wrapping if a read returns more than was left.
            left -= std::min<uint64_t>(left, got);
        }
    }
    *seconds = Seconds() - t0;
    return bytes;
}

} // namespace

bool NtfsQuickScanBench(const Options& opt) {
    // The volume already mapped as x: is used when it holds NTFS. Otherwise a scratch volume is
    // built and mapped as W, replacing the map in force until the end of the run.
    std::string device = "\\\\.\\x:";
    std::string path;
    auto previous = plm::DiskMap::Active();
    if (!IsNtfs(device.c_str())) {
        path = NtfsScratchImage(opt);
        if (!WriteCaseVolume("ntfs", path, [&] { WriteNtfsVolume(path); })) return false;
        auto map = std::make_shared<plm::DiskMap>();
        std::string error;
        if (!map->Parse("volume W file=\"" + path + "\" ro\n", "", &error)) {
            std::printf("ntfs: %s\n", error.c_str());
            return false;
        }
        plm::DiskMap::Install(map);
        device = "\\\\.\\w:";
    }

    std::vector<uint8_t> io(kIoBufferBytes);
    // The engine reads through the global g_pIoBuffer, so it points at a local buffer for the run
    // and is restored afterwards.
    uint8_t* savedIo = g_pIoBuffer;
    g_pIoBuffer = io.data();
    auto engine = std::make_unique<CRecoveryEngine>();
    engine->InitRoots();
    engine->SetTarget(device.c_str(), "", 0, 0);
    bool ok = engine->ReadNtfsBootSector() == 0;
    if (ok) {
        // Phase 1 as the main window runs it, on its worker thread.
        g_qwProgressDone = 0;
        g_bWorkerRunning = true;
        g_bWorkerStopped = false;
        // `reads` is made just before the worker starts, so its figure covers phase 1 only. The
        // volume's size in bytes is what that figure is measured against.
        const uint64_t volumeBytes = engine->m_NtfsBoot.qwTotalSectors * NtfsSectorUnit(engine->m_NtfsBoot);
        DeviceReads reads;
        double t0 = Seconds();
        engine->StartReadMft(&g_qwProgressDone, &g_bWorkerRunning);
        WaitForWorker(*engine);
        const double scan = Seconds() - t0;
        const double phase1Reads = reads.Per(volumeBytes);
        const uint64_t records = g_qwProgressDone;
        const uint64_t mftBytes = records * static_cast<uint32_t>(engine->m_NtfsBoot.nMftRecordBytes);
        uint64_t entries = 0;
        // Entries are counted by walking each hash slot's chain in the MFT table.
        for (uint64_t s = 0; s < MftTableSlotCount(engine->m_pMftTable); ++s)
            for (const MftEntry* e = engine->m_pMftTable[s]; e; e = e->pNextInSlot) ++entries;

        double raw = 0;
        // The raw read runs after phase 1 because it needs the $MFT extents that phase 1 filled
        // in.
        const uint64_t rawBytes = RawReadMft(device.c_str(), engine->m_pMftExtents, engine->m_NtfsBoot, &raw);
        Report("raw read of the $MFT's bytes", rawBytes / 1024, "KiB", rawBytes, raw);
        Report("NTFS phase 1: MFT reader", records, "records", mftBytes, scan, phase1Reads);
        std::printf("%-40s %12.0f records/s, %llu entries filed\n", "", scan > 0 ? records / scan : 0.0,
                    static_cast<unsigned long long>(entries));

        g_qwProgressDone = 0;
        // The progress total for phase 2 is the number of deleted-table units.
        g_qwProgressTotal = engine->CountDeletedTableUnits();
        g_bWorkerRunning = true;
        reads = DeviceReads();
        t0 = Seconds();
        engine->StartBuildNtfsTree(&g_qwProgressDone, &g_bWorkerRunning);
        WaitForWorker(*engine);
        const double build = Seconds() - t0;
        const double phase2Reads = reads.Per(volumeBytes);
        uint64_t nodes = 0;
        WalkBelow(engine->m_pNtfsHolder, [&](NtfsTreeNode*) { ++nodes; });
        Report("NTFS phase 2: tree builder", nodes, "nodes", 0, build, phase2Reads);
        // For a generated volume, the scan must also reach the 250,000 records the volume was
        // built with.
        ok = records > 0 && (!path.empty() ? records >= 250000 : true);
    } else {
        std::printf("ntfs: the boot sector of %s was not accepted\n", device.c_str());
    }
    // Results are freed whether or not the boot sector was accepted.
    enginet::FreeResults(*engine);
    g_pIoBuffer = savedIo;
    // Only a run that built its own volume replaced the map, so only such a run restores it and
    // deletes the scratch file.
    if (!path.empty()) {
        if (previous) plm::DiskMap::Install(previous);
        else plm::DiskMap::Uninstall();
        DeleteFileA(path.c_str());
    }
    return ok;
}

} // namespace bench
