// Each scan kind on the --image or --map volume as it is (nothing generated):
// the quick scans of X: (FAT12, FAT16, FAT32 with every folder opened, NTFS)
// and the full partition scan of disk 0 at --start, each followed by the
// recovery of every deleted file into --out. And the writer's cost per file:
// 10,000 small deleted files recovered beside a plain loop that creates and
// writes the same files through the same file API.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/BenchEngine.h"
#include "common/Globals.h"
#include "engine/NtfsFileData.h"
#include "engine/OutputPaths.h"
#include "engine/PreviewCopy.h"
#include "engine/ProgressClock.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "platform/OutputFile.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"

namespace bench {

namespace {

// Unknown stands both for a boot sector that could not be read and for one that matches none of
// the four signatures.
enum class Kind { Unknown, Fat12, Fat16, Fat32, Ntfs };

const char* KindName(Kind k) {
    switch (k) {
    case Kind::Fat12: return "FAT12";
    case Kind::Fat16: return "FAT16";
    case Kind::Fat32: return "FAT32";
    case Kind::Ntfs: return "NTFS";
    case Kind::Unknown: break;
    }
    return "unknown";
}

// The file system of the boot sector at `offset` of `device`, with its
// sector count (and its bytes: the size a scan's reads are measured by).
Kind ReadKind(const char* device, uint64_t offset, uint64_t* sectors, uint64_t* bytes = nullptr) {
    // If the device does not open, the 512-byte buffer is only a placeholder, because the next
    // line returns Unknown before reading.
    auto dev = plm::Device::Open(device, plm::DeviceAccess::Read);
    std::vector<uint8_t> b(dev ? dev->SectorBytes() : 512);
    if (!dev || !dev->ReadAt(offset, b.data(), static_cast<uint32_t>(b.size()))) return Kind::Unknown;
    // Boot-sector fields are little-endian; u32 joins two u16 reads, low half first.
    auto u16 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const Kind kind = [&] {
        // NTFS is recognised by its name at byte 3, and its sector count is the 64-bit field at
        // 0x28.
        if (std::memcmp(&b[3], "NTFS    ", 8) == 0) {
            *sectors = u32(0x28) | uint64_t(u32(0x2C)) << 32;
            return Kind::Ntfs;
        }
        *sectors = u16(0x13) ? u16(0x13) : u32(0x20);
        // The FAT32 label at byte 82 is tested before the FAT16 and FAT12 labels at byte 54.
        if (std::memcmp(&b[82], "FAT32   ", 8) == 0) return Kind::Fat32;
        if (std::memcmp(&b[54], "FAT16   ", 8) == 0) return Kind::Fat16;
        if (std::memcmp(&b[54], "FAT12   ", 8) == 0) return Kind::Fat12;
        return Kind::Unknown;
    }();
    // The sector size comes from 0x0B, or 512 when that field is zero. For example, 1,000,000
    // sectors of 512 bytes are 512,000,000 bytes.
    if (bytes) *bytes = *sectors * (u16(0x0B) ? u16(0x0B) : 512);
    return kind;
}

// Ticks every deleted file of the last scan and recovers it into --out.
bool RecoverEveryDeleted(BenchEngine& engine, bool ntfs, RecoveryStarter start, const Options& opt) {
    uint64_t files = 0, bytes = 0;
    if (ntfs) CheckDeleted(engine.e->m_pNtfsHolder, files, bytes);
    else CheckDeleted(engine.e->m_pFatHolder, files, bytes);
    const std::string root = MakeOutputRoot(OutputFolder(opt));
    uint64_t failed = 0;
    // The starter passed in decides which recovery runs. bytes, the total of the ticked files,
    // goes to the engine with them.
    const double t = engine.Recover(start, root, bytes, &failed);
    Report("recovery of every deleted file", files, "files", g_qwProgressDone, t);
    std::printf("%-40s %llu files not whole; output in %s\n", "", static_cast<unsigned long long>(failed),
                root.c_str());
    // A recovery with files not whole still returns true; the count is only printed.
    return true;
}

// Without --image or --map, quick-fat32 and quick-ntfs scan the volume the
// fat32 or ntfs case writes, served as X: for the run and removed after
// (kept with --keep).
bool WriteOwnVolume(const Options& opt, Kind want, std::string* path) {
    // Any kind other than FAT32 gets the NTFS image here. QuickScanOf calls this only for FAT32
    // and NTFS.
    if (want == Kind::Fat32) {
        *path = FatScratchImage(opt);
        uint32_t chainStart = 0;
        return WriteCaseVolume("quick-FAT32", *path, [&] { WriteFatVolume(*path, &chainStart); });
    }
    *path = NtfsScratchImage(opt);
    return WriteCaseVolume("quick-NTFS", *path, [&] { WriteNtfsVolume(*path); });
}

bool ScanAndRecover(const Options& opt, Kind want) {
    uint64_t sectors = 0, volumeBytes = 0;
    // X: must already hold the wanted kind; an unreadable X: reads as Unknown and fails here too.
    const Kind kind = ReadKind("\\\\.\\x:", 0, &sectors, &volumeBytes);
    if (kind != want) {
        std::printf("quick-%s: X: is %s\n", KindName(want), KindName(kind));
        return false;
    }
    BenchEngine engine;
    const DeviceReads reads;
    const double t0 = Seconds();
    bool scanned = false;
    // The NTFS starter is the default, and the two non-NTFS branches replace it.
    RecoveryStarter start = &CRecoveryEngine::StartNtfsRecovery;
    switch (kind) {
    case Kind::Ntfs: scanned = engine.ScanNtfs("\\\\.\\x:"); break;
    case Kind::Fat32:
        scanned = engine.ScanFat32("\\\\.\\x:");
        start = &CRecoveryEngine::StartFatRecovery;
        break;
    // FAT12 lands here as well as FAT16, so both are scanned and recovered as FAT16. Unknown never
    // reaches this switch, because kind equals want and every caller passes one of the four kinds.
    default:
        scanned = engine.ScanFat16("\\\\.\\x:");
        start = &CRecoveryEngine::StartFat16Recover;
        break;
    }
    if (!scanned) {
        std::printf("quick-%s: the quick scan of X: failed\n", KindName(want));
        return false;
    }
    // Opening the folders happens before the elapsed time is taken, so it counts in the scan's
    // figure. The argument is true for FAT12 and FAT16 and false for FAT32.
    if (kind != Kind::Ntfs) engine.OpenEveryFatFolder(kind != Kind::Fat32);
    uint64_t files = 0, bytes = 0;
    if (kind == Kind::Ntfs) CheckDeleted(engine.e->m_pNtfsHolder, files, bytes);
    else CheckDeleted(engine.e->m_pFatHolder, files, bytes);
    const std::string what = std::string("quick ") + KindName(kind) + " scan of X:" +
                             (kind == Kind::Ntfs ? "" : ", every folder opened");
    Report(what.c_str(), files, "deleted", bytes, Seconds() - t0, reads.Per(volumeBytes));
    // Each phase's read bytes are given as a share of the volume's bytes, or 0 when the boot
    // sector gave no size.
    for (const ScanPhase& p : engine.phases)
        Report(("  " + p.what).c_str(), p.count, p.unit, 0, p.seconds,
               volumeBytes ? double(p.readBytes) / double(volumeBytes) : 0.0);
    return RecoverEveryDeleted(engine, kind == Kind::Ntfs, start, opt);
}

bool QuickScanOf(const Options& opt, Kind want) {
    // With --image or --map, and always for FAT12 and FAT16, X: is scanned as it stands, since
    // only FAT32 and NTFS have a volume of their own to write.
    if (!opt.image.empty() || !opt.map.empty() || (want != Kind::Fat32 && want != Kind::Ntfs))
        return ScanAndRecover(opt, want);
    std::string path;
    if (!WriteOwnVolume(opt, want, &path)) return false;
    bool ok = false;
    {
        ServedVolume served('X', path, "quick scan");
        // The scan runs only if the volume was served. The image is deleted only after the served
        // volume has gone out of scope.
        ok = served.Served() && ScanAndRecover(opt, want);
    }
    if (!opt.keep) DeleteFileA(path.c_str());
    return ok;
}

bool QuickFat12(const Options& opt) { return QuickScanOf(opt, Kind::Fat12); }
bool QuickFat16(const Options& opt) { return QuickScanOf(opt, Kind::Fat16); }
bool QuickFat32(const Options& opt) { return QuickScanOf(opt, Kind::Fat32); }
bool QuickNtfs(const Options& opt) { return QuickScanOf(opt, Kind::Ntfs); }

bool PartitionScan(const Options& opt) {
    const char* disk = "\\\\.\\PHYSICALDRIVE0";
    auto dev = plm::Device::Open(disk, plm::DeviceAccess::Read);
    // The start sector is scaled by the disk's sector size, or 512 if the disk does not open. For
    // example, --start 2048 on 512-byte sectors gives offset 1,048,576.
    const uint64_t offset = opt.start * (dev ? dev->SectorBytes() : 512);
    dev.reset();
    uint64_t sectors = 0, volumeBytes = 0;
    const Kind kind = ReadKind(disk, offset, &sectors, &volumeBytes);
    if (kind == Kind::Unknown) {
        std::printf("partition: no NTFS or FAT boot sector at sector %llu of disk 0\n",
                    static_cast<unsigned long long>(opt.start));
        return false;
    }
    BenchEngine engine;
    const DeviceReads reads;
    const double t0 = Seconds();
    // A FAT12 volume is handed to the partition scan under the name FAT16.
    const std::string fs = kind == Kind::Fat12 ? "FAT16" : KindName(kind);
    if (!engine.ScanPartition(disk, offset, sectors, fs)) {
        std::printf("partition: the full partition scan failed\n");
        return false;
    }
    uint64_t files = 0, bytes = 0;
    if (kind == Kind::Ntfs) CheckDeleted(engine.e->m_pNtfsHolder, files, bytes);
    else CheckDeleted(engine.e->m_pFatHolder, files, bytes);
    const std::string what = std::string("full partition scan, ") + KindName(kind) + " at sector " +
                             std::to_string(opt.start);
    Report(what.c_str(), files, "deleted", bytes, Seconds() - t0, reads.Per(volumeBytes));
    // For lost partitions, FAT12 and FAT16 share the FAT16 starter.
    const RecoveryStarter start = kind == Kind::Ntfs    ? &CRecoveryEngine::StartLostNtfsRecover
                                  : kind == Kind::Fat32 ? &CRecoveryEngine::StartLostFat32Recover
                                                        : &CRecoveryEngine::StartLostFat16Recover;
    return RecoverEveryDeleted(engine, kind == Kind::Ntfs, start, opt);
}

constexpr int kSmallFiles = 10000;
constexpr size_t kSmallFileBytes = 3000;

// Where a writer's time per file goes besides the file itself: the clock
// readings of its time texts, the record and data reads, the output path.
void PerFileParts(BenchEngine& engine) {
    // n serves twice: as the number of clock readings and as the cap on the file nodes sampled.
    const int n = 2000;
    double t0 = Seconds();
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) sum += ReadClockSeconds();
    // Microseconds per reading: the elapsed seconds divided by 2,000, times 1,000,000.
    const double clock = (Seconds() - t0) / n * 1e6;
    auto device = plm::Device::Open("\\\\.\\w:", plm::DeviceAccess::Read);
    std::vector<uint8_t> a(kIoBufferBytes), b(kIoBufferBytes);
    PreviewCopy copy;
    std::vector<NtfsTreeNode*> nodes;
    // The walk starts at the NTFS holder and keeps only nodes whose attribute is kAttrFile, at
    // most 2,000 of them.
    WalkBelow(engine.e->m_pNtfsHolder, [&](NtfsTreeNode* node) {
        if (node->nAttribute == kAttrFile && nodes.size() < size_t(n)) nodes.push_back(node);
    });
    t0 = Seconds();
    for (NtfsTreeNode* node : nodes) {
        NtfsFileData data;
        copy.Clear();
        PreviewMemorySink sink(copy);
        // Each file's record is read and its data is copied into memory, not to disk. The sink is
        // cleared before each file. A file whose record is not found still counts in the average,
        // and so does every file when W: failed to open.
        if (device && data.Read(*device, 0, engine.e->m_pMftExtents, engine.e->m_NtfsBoot, node->qwMftRecord) ==
                          NtfsDataFind::Ok)
            data.Copy(*device, 0, engine.e->m_NtfsBoot, node->qwSize, a.data(), b.data(), kIoBufferBytes, sink);
    }
    // With no nodes, 0 is reported instead of dividing by zero.
    const double reads = nodes.empty() ? 0 : (Seconds() - t0) / nodes.size() * 1e6;
    std::string folder, file;
    t0 = Seconds();
    // Only the path strings are built; nothing is created under the fixed root.
    for (NtfsTreeNode* node : nodes) MakeNtfsOutputPath(node, "Z:\\out\\", folder, file);
    const double paths = nodes.empty() ? 0 : (Seconds() - t0) / nodes.size() * 1e6;
    // sum only chooses between an empty and a one-space suffix, so the clock readings' result
    // reaches the output.
    std::printf("%-40s clock %.1f us, record and data %.1f us, paths %.1f us a file%s\n", "", clock, reads, paths,
                sum ? "" : " ");
}

// The yardstick: the same files created and written one by one through the
// writer's own file API, into one folder.
double PlainLoop(const std::string& folder, const std::vector<uint8_t>& bytes) {
    // The loop stops at the first failed create or write, and the time up to that point is still
    // returned. Removing the folder falls outside the timing.
    CreateDirectoryA(folder.c_str(), nullptr);
    const double t0 = Seconds();
    for (int i = 0; i < kSmallFiles; ++i) {
        auto out = plm::OutputFile::CreateNew(folder + "\\note " + std::to_string(i) + ".txt");
        if (!out || !out->Write(bytes.data(), static_cast<uint32_t>(bytes.size()))) break;
        out->Close();
    }
    const double t = Seconds() - t0;
    RemoveTree(folder);
    return t;
}

bool RecoverSmallFiles(const Options& opt) {
    const std::string folder = OutputFolder(opt);
    const std::string image = folder + "palimor-bench-small.img";
    tb::NtfsOptions o;
    // About 307 MB of address space, with 64 MFT records beyond one per file.
    o.totalSectors = 600000;
    o.mftRecords = kSmallFiles + 64;
    o.label = "SMALL";
    // Every file holds the same 3,000 bytes.
    const std::vector<uint8_t> bytes(kSmallFileBytes, 'x');
    try {
        tb::NtfsVolume vol(o);
        tb::NtfsEntryOptions del;
        del.deleted = true;
        del.layout = tb::NtfsLayout::Contiguous;
        tb::NtfsEntryOptions deletedFolder;
        deletedFolder.deleted = true;
        const uint64_t notes = vol.AddFolder(5, "Deleted notes", deletedFolder);
        for (int i = 0; i < kSmallFiles; ++i) vol.AddFile(notes, "note " + std::to_string(i) + ".txt", bytes, del);
        tb::SparseImage img(image, o.totalSectors * 512);
        vol.Write(img);
    } catch (const std::exception& e) {
        std::printf("recover-small: cannot write the volume %s: %s\n", image.c_str(), e.what());
        return false;
    }
    bool ok = false;
    {
        ServedVolume served('W', image, "recover-small");
        BenchEngine engine;
        if (engine.ScanNtfs("\\\\.\\w:")) {
            uint64_t files = 0, total = 0;
            CheckDeleted(engine.e->m_pNtfsHolder, files, total);
            // The per-file breakdown runs on the scanned tree before any timed copy.
            PerFileParts(engine);
            // The plain loop runs once before the writer and once after, and the faster of the two
            // is the one compared. For example, a writer at 6 s against loops of 3 s and 2 s reads
            // as 3.00 times.
            const double plain = PlainLoop(folder + "palimor-bench-plain", bytes);
            Report("plain create and write of the files", kSmallFiles, "files", kSmallFiles * kSmallFileBytes, plain);
            const std::string root = MakeOutputRoot(folder);
            uint64_t failed = 0;
            const double t = engine.Recover(true, root, total, &failed);
            Report("NTFS writer, the same files", files, "files", g_qwProgressDone, t);
            // The root's last character is dropped before its tree is removed.
            RemoveTree(root.substr(0, root.size() - 1));
            const double again = PlainLoop(folder + "palimor-bench-plain", bytes);
            Report("plain create and write, again", kSmallFiles, "files", kSmallFiles * kSmallFileBytes, again);
            const double best = std::min(plain, again);
            std::printf("%-40s %.0f files/s; %.2f times the plain loop\n", "", t > 0 ? files / t : 0.0,
                        best > 0 ? t / best : 0.0);
            // Success requires all 10,000 files found and none failed; the bytes written are not
            // checked here.
            ok = files == uint64_t(kSmallFiles) && failed == 0;
            if (!ok)
                std::printf("recover-small: %llu files, %llu not whole\n", static_cast<unsigned long long>(files),
                            static_cast<unsigned long long>(failed));
        } else {
            std::printf("recover-small: the generated volume was not accepted\n");
        }
    }
    // The image is removed whether or not --keep was given.
    DeleteFileA(image.c_str());
    return ok;
}

} // namespace

// Registers six cases by name, description and function; the four quick cases share QuickScanOf
// and differ only in the kind they want.
void AddScanKindCases(std::vector<Case>& cases) {
    cases.push_back({"quick-fat12", "quick FAT12 scan of X: with every folder opened, then recovery of every "
                                    "deleted file (into --out)", QuickFat12});
    cases.push_back({"quick-fat16", "the same for a FAT16 volume X:", QuickFat16});
    cases.push_back({"quick-fat32", "the same for a FAT32 volume X: (without --image or --map: the fat32 case's "
                                    "volume)", QuickFat32});
    cases.push_back({"quick-ntfs", "quick NTFS scan of X:, then recovery of every deleted file (into --out; "
                                   "without --image or --map: the ntfs case's volume)", QuickNtfs});
    cases.push_back({"partition", "full partition scan of disk 0 at --start SECTOR (NTFS, FAT32, FAT16 or FAT12), "
                                  "then recovery of every deleted file (into --out)", PartitionScan});
    cases.push_back({"recover-small", "10,000 small deleted files recovered, beside a plain loop creating and "
                                      "writing the same files through the same file API", RecoverSmallFiles});
}

} // namespace bench
