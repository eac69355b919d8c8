// Deep-scan carving figures: a volume of files of every carved type (made by
// the test writers, several rounds of varied sizes, each file on a sector
// boundary with a little empty space after it) is deep-scanned; per type the
// carved files are counted exact, too long, too short or missed against the
// files laid down, and each type's length finder is timed on its own. The
// volume is made for the run and removed afterwards.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "carver/DeepFileType.h"
#include "carver/DeepScanStarter.h"
#include "common/Globals.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "platform/WorkerThread.h"
#include "tests/builder/CarvedFiles.h"
#include "tests/builder/SparseImage.h"
#include "tests/engine/EngineResults.h"

namespace bench {

namespace {

// The number of rounds of samples laid down; each round's set comes from AllCarvedSamples(round).
constexpr int kRounds = 12;

// One laid-down file: its type code, its byte offset on the volume, and the length actually
// written, which is what carved lengths are judged against.
struct Placed {
    int code;
    uint64_t offset;
    uint64_t bytes;
};

// Counts per type, where every file is exactly one of exact, longer, shorter or missed. The bytes
// and finder time feed the MB/s column.
struct Tally {
    int files = 0, exact = 0, longer = 0, shorter = 0, missed = 0;
    uint64_t bytes = 0;
    double finderSeconds = 0;
};

// Finder calls take microseconds: a finer clock than the bench's.
double FineSeconds() {
    // The counter frequency is read once, on the first call.
    static const double freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return double(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / freq;
}

uint64_t WriteVolume(const std::string& path, std::vector<Placed>& placed) {
    std::vector<tb::CarvedSample> all;
    for (int round = 0; round < kRounds; ++round)
        for (tb::CarvedSample& s : tb::AllCarvedSamples(round)) all.push_back(std::move(s));
    // The first file starts at sector 64, leaving the first 32 KiB empty.
    uint64_t sector = 64;
    for (size_t i = 0; i < all.size(); ++i) {
        placed.push_back({all[i].code, sector * 512, all[i].bytes.size()});
        // Each slot spans the larger of the written length and the sample's expected length.
        const uint64_t span = std::max<uint64_t>(all[i].bytes.size(), all[i].expected);
        // After the slot's whole sectors come one empty sector and 0 to 12 more from (i * 7) % 13.
        // For example, 1,000 bytes at i = 3 take 2 sectors, plus 1, plus 8, so the next file
        // begins 11 sectors on.
        sector += (span + 511) / 512 + 1 + (i * 7) % 13;
    }
    // The volume ends 800 empty sectors after the last slot.
    const uint64_t bytes = (sector + 800) * 512;
    tb::SparseImage image(path, bytes);
    for (size_t i = 0; i < all.size(); ++i) image.Write(placed[i].offset, all[i].bytes);
    return bytes;
}

} // namespace

bool CarveAllTypesBench(const Options& opt) {
    const std::string path = ScratchPath(opt, "palimor-bench-carve.img");
    std::vector<Placed> placed;
    uint64_t volumeBytes = 0;
    double t0 = Seconds();
    try {
        volumeBytes = WriteVolume(path, placed);
    } catch (const std::exception& e) {
        std::printf("carve: cannot write the volume %s: %s\n", path.c_str(), e.what());
        return false;
    }
    std::printf("carve: %zu files of %d rounds written in %.3f s (%s, %llu bytes)\n", placed.size(), kRounds,
                Seconds() - t0, path.c_str(), static_cast<unsigned long long>(volumeBytes));

    // The map that was active is kept so it can come back at the end.
    auto previous = plm::DiskMap::Active();
    auto map = std::make_shared<plm::DiskMap>();
    std::string error;
    // The image is served as volume V, read-only, for the scan, the digest and the finder timing.
    if (!map->Parse("volume V file=\"" + path + "\" ro\n", "", &error)) {
        std::printf("carve: %s\n", error.c_str());
        return false;
    }
    plm::DiskMap::Install(map);

    // The whole deep scan, as the main window starts it.
    std::vector<uint8_t> io(kIoBufferBytes);
    // The scan uses the global I/O buffer, pointed at a block of this case's own while the scan
    // runs.
    uint8_t* savedBuffer = g_pIoBuffer;
    g_pIoBuffer = io.data();
    RegisterDeepScanCarver(&g_DeepScanStarter);
    auto engine = std::make_unique<CRecoveryEngine>();
    engine->InitRoots();
    engine->ClearTarget();
    // Every type from the first to the last is switched on; switches below kDeepFirstType stay 0.
    int32_t flags[kDeepTypeSwitches] = {};
    for (int c = kDeepFirstType; c <= kDeepLastType; ++c) flags[c] = 1;
    engine->SetDeepTypeFlags(flags);
    const uint64_t sectors = volumeBytes / 512;
    engine->SetTarget("\\\\.\\v:", "", 0, sectors);
    g_qwProgressTotal = sectors;
    g_qwProgressDone = 0;
    g_bWorkerRunning = true;
    const DeviceReads reads;
    t0 = Seconds();
    // Success needs the start to return 0, the wait on the worker to succeed, and no failure flag.
    // If the start fails, the worker handle is never touched.
    bool ok = engine->StartDeepScan(0, sectors, &g_qwProgressDone, &g_qwDeepFoundFiles, &g_bWorkerRunning,
                                    &g_bDeepScanFailed, 0, "NTFS", 0) == 0 &&
              engine->m_hWorker->Wait(~0u) && !g_bDeepScanFailed.load();
    const double scanSeconds = Seconds() - t0;
    // The device bytes read per byte of volume, measured over the scan alone.
    const double readTimes = reads.Per(volumeBytes);
    g_pIoBuffer = savedBuffer;
    if (!ok) std::printf("carve: the deep scan failed\n");

    // Carved files are keyed by start offset, so each laid-down file is looked up where it was
    // written. The key order also fixes the order in which the digest takes the files.
    std::map<uint64_t, const DeepScanNode*> carved;
    if (engine->m_pDeepHolder && engine->m_pDeepHolder->pChild)
        for (const DeepScanNode* f = engine->m_pDeepHolder->pChild->pChild; f; f = f->pNext)
            for (const DeepScanNode* n = f->pChild; n; n = n->pNext) carved[n->qwStartOffset] = n;

    std::map<int, Tally> tally;
    for (const Placed& p : placed) {
        Tally& t = tally[p.code];
        ++t.files;
        t.bytes += p.bytes;
        const auto it = carved.find(p.offset);
        // A file counts as missed when nothing carved starts at its offset, or when what starts
        // there is of another type; lengths are compared only otherwise.
        if (it == carved.end() || it->second->dwType != uint32_t(p.code)) ++t.missed;
        else if (it->second->dwLength == p.bytes) ++t.exact;
        else if (it->second->dwLength > p.bytes) ++t.longer;
        else ++t.shorter;
    }

    // Each finder on its own, on the files of its type.
    auto device = plm::Device::Open("\\\\.\\v:", plm::DeviceAccess::Read);
    // What was carved, byte for byte: the type, place and length of every
    // carved file and the bytes it holds, in one digest. Two builds that carve
    // alike print the same digest.
    uint64_t digest = 0xCBF29CE484222325ull, carvedBytes = 0;
    // Each byte is folded in with an xor and a multiply, so both the values and the order of the
    // bytes change the result.
    auto mix = [&digest](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) digest = (digest ^ p[i]) * 0x100000001B3ull;
    };
    std::vector<uint8_t> chunk(kIoBufferBytes);
    for (const auto& [offset, node] : carved) {
        // Type, offset and length are each widened to 64 bits so that the digest sees fixed-width
        // fields.
        const uint64_t fields[] = {node->dwType, offset, node->dwLength};
        mix(reinterpret_cast<const uint8_t*>(fields), sizeof fields);
        for (uint64_t at = 0; device && at < node->dwLength;) {
            const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(chunk.size(), node->dwLength - at));
            uint32_t got = 0;
            // Reads are rounded up to whole sectors, say 1,000 bytes to 1,024. Only the wanted
            // bytes are mixed, so padding past the carved length never enters the digest.
            device->ReadAt(offset + at, chunk.data(), (want + 511) / 512 * 512, &got);
            const uint32_t n = std::min(want, got);
            mix(chunk.data(), n);
            carvedBytes += n;
            // A short read ends this file's mixing, and carvedBytes then falls below the sum of
            // the carved lengths.
            if (n < want) break;
            at += n;
        }
    }
    std::printf("carve: %zu carved files, %llu bytes, digest %016llx\n", carved.size(),
                static_cast<unsigned long long>(carvedBytes), static_cast<unsigned long long>(digest));
    std::vector<uint8_t> sector(512);
    for (const Placed& p : placed) {
        const DeepTypeInfo* info = DeepType(p.code);
        // A missing device or a code without type info stops the timing of all the files left, not
        // just this one.
        if (!device || !info) break;
        uint32_t length = 0;
        const double f0 = FineSeconds();
        // For device finders only the finder call is timed. A sector finder is given just the
        // file's first sector, and its time includes reading that sector. The length found is not
        // used.
        if (info->kind == FinderKind::Device && info->deviceFinder) {
            info->deviceFinder(*device, p.offset, &length);
        } else if (info->kind == FinderKind::Sector && info->sectorFinder) {
            device->ReadAt(p.offset, sector.data(), 512);
            info->sectorFinder(plm::ByteView(sector.data(), 512), &length);
        }
        tally[p.code].finderSeconds += FineSeconds() - f0;
    }
    // The device is closed before the image file is deleted.
    device.reset();

    std::printf("%-6s %6s %6s %9s %10s %7s %14s %12s\n", "type", "files", "exact", "too long", "too short", "missed",
                "bytes", "finder MB/s");
    Tally total;
    for (const auto& [code, t] : tally) {
        // Finder MB/s divides the bytes laid down for the type by its summed finder time, not by
        // the bytes the finders actually read.
        std::printf("%-6s %6d %6d %9d %10d %7d %14llu %12.1f\n", DeepType(code)->ext, t.files, t.exact, t.longer,
                    t.shorter, t.missed, static_cast<unsigned long long>(t.bytes),
                    t.finderSeconds > 0 ? t.bytes / 1048576.0 / t.finderSeconds : 0.0);
        total.files += t.files;
        total.exact += t.exact;
        total.longer += t.longer;
        total.shorter += t.shorter;
        total.missed += t.missed;
        total.bytes += t.bytes;
        total.finderSeconds += t.finderSeconds;
    }
    std::printf("%-6s %6d %6d %9d %10d %7d %14llu %12.1f\n", "all", total.files, total.exact, total.longer,
                total.shorter, total.missed, static_cast<unsigned long long>(total.bytes),
                total.finderSeconds > 0 ? total.bytes / 1048576.0 / total.finderSeconds : 0.0);
    Report("deep scan of the volume (all types on)", carved.size(), "files", volumeBytes, scanSeconds, readTimes);

    // The results are freed while the engine still exists, before the engine is destroyed.
    enginet::FreeResults(*engine);
    engine.reset();
    // The previous map comes back, or no map at all when none was active.
    if (previous) plm::DiskMap::Install(previous);
    else plm::DiskMap::Uninstall();
    DeleteFileA(path.c_str());
    // The case passes when the scan succeeded and no file was carved short or missed; files carved
    // too long still pass.
    return ok && total.shorter == 0 && total.missed == 0;
}

} // namespace bench
