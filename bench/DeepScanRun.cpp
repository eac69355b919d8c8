/*
 * Runs the program's deep scan on a device under a timer, gathers what it carved, and can then
 * drive the deep recovery writer over every carved file. It also supplies the generator,
 * compressible text and image writer that the deep-scan cases build their data from. TimeDeepScan
 * swaps in its own I/O buffer and resets the progress globals the engine's worker reads, starts
 * the scan and waits on the worker thread. It then walks the result tree folder by folder, file by
 * file, and restores the buffer before freeing the tree. TimePairedScans calls it with types off
 * and on in turn; one NextRandom seed fixes both CompressibleText and WriteFilledImage output.
 */
#include "bench/DeepScanRun.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/BenchCases.h"
#include "bench/BenchEngine.h"
#include "carver/DeepScanStarter.h"
#include "carver/DeviceWindow.h"
#include "common/Globals.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"
#include "platform/WorkerThread.h"
#include "tests/engine/EngineResults.h"

namespace bench {

namespace {

// The committed private memory of the process, region by region: the heap
// grows by such regions, and the emulator's process counters leave private
// bytes at 0.
uint64_t PrivateBytes() {
    uint64_t total = 0;
    MEMORY_BASIC_INFORMATION info{};
    // Walks the address space up from null; once past the highest address VirtualQuery returns
    // less than the structure's size and the loop ends.
    for (uint8_t* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        uint8_t* next = static_cast<uint8_t*>(info.BaseAddress) + info.RegionSize;
        // A region reaching the top of the address space wraps next to or below at, so this stops
        // what would otherwise loop forever.
        if (next <= at) break;
        at = next;
    }
    return total;
}

} // namespace

// The deep scan as the main window runs it, every type switched on (or
// none: then every sector is still identified, and nothing is measured or
// carved). With `outFolder`, every carved file is then written below it
// through the deep recovery writer, and that is timed too.
ScanFigures TimeDeepScan(const char* device, uint64_t sectors, bool typesOn, const std::string& outFolder,
                         uint64_t firstSector) {
    ScanFigures f;
    RegisterDeepScanCarver(&g_DeepScanStarter);
    auto engine = std::make_unique<CRecoveryEngine>();
    engine->InitRoots();
    // The start is passed in bytes, 512 to a sector, while the length stays in sectors.
    engine->SetTarget(device, "", firstSector * 512, sectors);
    // Only the indices from kDeepFirstType to kDeepLastType are set; every other switch stays 0.
    int32_t flags[kDeepTypeSwitches] = {};
    for (int c = kDeepFirstType; c <= kDeepLastType; ++c) flags[c] = typesOn ? 1 : 0;
    engine->SetDeepTypeFlags(flags);
    std::vector<uint8_t> io(kIoBufferBytes);
    // The engine reads through g_pIoBuffer, so the caller's buffer is put back only after both
    // workers have finished, and io outlives every use.
    uint8_t* saved = g_pIoBuffer;
    g_pIoBuffer = io.data();
    g_qwProgressTotal = sectors;
    g_qwProgressDone = 0;
    g_bWorkerRunning = true;
    g_bDeepScanFailed = false;
    // As the program does at start.
    WindowLease::PrepareMemory();
    // Taken after PrepareMemory, so what it sets up is not counted as growth.
    const uint64_t before = PrivateBytes();
    const DeviceReads reads;
    const double t0 = Seconds();
    // StartDeepScan answers 0 once started; on any other answer ok stays false and seconds 0, yet
    // memory and the result tree are still read below.
    if (engine->StartDeepScan(firstSector, sectors, &g_qwProgressDone, &g_qwDeepFoundFiles, &g_bWorkerRunning,
                              &g_bDeepScanFailed) == 0) {
        engine->m_hWorker->Wait(~0u);
        f.seconds = Seconds() - t0;
        f.readTimes = reads.Per(sectors * 512);
        f.ok = !g_bDeepScanFailed;
    }
    const uint64_t after = PrivateBytes();
    // Clamped to 0 when private memory shrank, since the difference is unsigned.
    f.memoryGrowth = after > before ? after - before : 0;
    uint64_t carvedBytes = 0;
    // The tree runs holder, root, one folder per type, then files. A folder whose type is above
    // kDeepLastType adds nothing to perType or files, yet its files still enter carved.
    if (DeepScanNode* root = engine->m_pDeepHolder->pChild)
        for (DeepScanNode* folder = root->pChild; folder; folder = folder->pNext) {
            if (folder->dwType <= kDeepLastType) {
                f.perType[folder->dwType] += folder->dwFileCount;
                f.files += folder->dwFileCount;
            }
            for (DeepScanNode* file = folder->pChild; file; file = file->pNext) {
                // Every file is checked, so the recovery below is asked for all of them.
                file->bChecked = 1;
                carvedBytes += file->dwLength;
                f.carved.push_back({folder->dwType, file->qwStartOffset, file->dwLength});
            }
        }
    // Writes only after a successful scan that counted files and with a folder given.
    if (f.ok && !outFolder.empty() && f.files) {
        // The progress total is now in bytes rather than sectors; writtenBytes is read back from
        // the same progress counter.
        g_qwProgressTotal = carvedBytes;
        g_qwProgressDone = 0;
        g_bWorkerRunning = true;
        std::atomic<uint64_t> unwritten{0};
        const double w0 = Seconds();
        // Here a true answer means the worker started, unlike StartDeepScan's 0.
        if (engine->StartDeepRecovery(outFolder.c_str(), &g_szRecoverStatus, &g_qwProgressDone, &g_bWorkerRunning,
                                      &unwritten)) {
            engine->m_hWorker->Wait(~0u);
            f.written = true;
            f.writeSeconds = Seconds() - w0;
            f.writtenBytes = g_qwProgressDone.load();
            f.unwritten = unwritten.load();
        }
    }
    g_pIoBuffer = saved;
    enginet::FreeResults(*engine);
    return f;
}

// Each run scans with no type and then every type, so the pair sits close in time. The median is
// the sorted element at runs / 2: for 3 runs index 1, the middle one; for 4 runs index 2, the
// upper middle. runs must be at least 1, or the vectors are indexed empty.
PairedScans TimePairedScans(const char* device, uint64_t sectors, const char* noneLabel, const char* allLabel,
                            int runs) {
    PairedScans p;
    p.ok = true;
    std::vector<double> noneSeconds, allSeconds;
    for (int run = 0; run < runs; ++run) {
        const ScanFigures none = TimeDeepScan(device, sectors, false);
        Report(noneLabel, none.files, "files", sectors * 512, none.seconds, none.readTimes);
        p.last = TimeDeepScan(device, sectors, true);
        Report(allLabel, p.last.files, "files", sectors * 512, p.last.seconds, p.last.readTimes);
        noneSeconds.push_back(none.seconds);
        allSeconds.push_back(p.last.seconds);
        // Stays true only if every scan of every run succeeded.
        p.ok = p.ok && none.ok && p.last.ok;
    }
    std::sort(noneSeconds.begin(), noneSeconds.end());
    std::sort(allSeconds.begin(), allSeconds.end());
    p.noneMedian = noneSeconds[runs / 2];
    p.allMedian = allSeconds[runs / 2];
    // The ratio is none over all: 2.0 s with no type and 5.0 s with all types prints 0.40.
    std::printf("  medians: no type %.3f s, all types %.3f s: all types at %.2f of the no-type speed\n", p.noneMedian,
                p.allMedian, p.allMedian > 0 ? p.noneMedian / p.allMedian : 0.0);
    return p;
}

void PrintPerType(const ScanFigures& f) {
    std::printf("  carved:");
    for (int c = kDeepFirstType; c <= kDeepLastType; ++c)
        if (f.perType[c]) std::printf(" %s %llu", DeepType(c)->ext, static_cast<unsigned long long>(f.perType[c]));
    std::printf("%s\n", f.files ? "" : " nothing");
}

// Xorshift with shifts 13, 7 and 17 on 64 bits; a zero state stays zero forever, so seeds must be
// non-zero.
uint64_t NextRandom(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// Random words from a fixed list, each followed by a separator, until at least n bytes are out;
// the last word may overshoot, hence the 16 spare bytes reserved, and resize cuts the text to
// exactly n. An n of 0 gives an empty result.
tb::Bytes CompressibleText(size_t n, uint64_t seed) {
    static const char* const kWords[] = {
        "the", "file", "disk", "sector", "volume", "record", "length", "archive", "entry", "stream", "data", "of",
        "and", "to", "in", "is", "that", "for", "with", "as", "on", "by", "table", "cluster", "folder", "name",
        "size", "time", "read", "write", "found", "lost", "every", "after", "before", "end", "start", "header",
        "picture", "sound", "music", "letter", "report", "number", "count", "list", "tree", "node", "type", "block",
        "free", "space", "copy", "mirror", "boot", "root", "index", "page", "line", "word", "text", "mark", "gap",
        "run"};
    constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
    tb::Bytes out;
    out.reserve(n + 16);
    while (out.size() < n) {
        const char* w = kWords[NextRandom(seed) % kCount];
        out.insert(out.end(), w, w + std::strlen(w));
        // r of 0 gives a newline and 1 a comma, each 1 time in 16; the other 14 give a space.
        const uint64_t r = NextRandom(seed) % 16;
        out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
    }
    out.resize(n);
    return out;
}

// Written in big blocks, each filled and then the files' bytes laid over it.
bool WriteFilledImage(const std::string& path, uint64_t bytes, const std::vector<PlacedFile>& files, bool zeroFree) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    // A fixed seed, so the same arguments always give the same image.
    uint64_t seed = 0x2545F4914F6CDD1Dull;
    std::vector<uint8_t> block(4u << 20);
    bool ok = true;
    for (uint64_t at = 0; at < bytes && ok; at += block.size()) {
        // The last block shrinks to the remainder: 10 MiB in 4 MiB blocks writes 4, 4 and 2 MiB.
        if (bytes - at < block.size()) block.resize(static_cast<size_t>(bytes - at));
        if (zeroFree) {
            std::fill(block.begin(), block.end(), uint8_t(0));
        } else {
            for (size_t i = 0; i + 8 <= block.size(); i += 8) {
                const uint64_t r = NextRandom(seed);
                std::memcpy(&block[i], &r, 8);
            }
        }
        for (const PlacedFile& f : files) {
            // The overlap of the file with this block. For a block at 4 MiB and a 300-byte file at
            // 4 MiB − 100, from is 4 MiB and to is 4 MiB + 200, so file bytes 100 to 299 land at
            // the block's start. A later file overwrites an earlier one where they overlap.
            const uint64_t from = std::max(at, f.offset), to = std::min(at + block.size(), f.offset + f.bytes.size());
            if (from < to) std::memcpy(&block[from - at], f.bytes.data() + (from - f.offset), to - from);
        }
        ok = std::fwrite(block.data(), 1, block.size(), out) == block.size();
    }
    // The file is closed even after a failed write, and the answer is false if any write or the
    // close failed.
    return std::fclose(out) == 0 && ok;
}

} // namespace bench
