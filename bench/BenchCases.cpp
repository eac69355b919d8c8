/*
 * Holds the benchmark's case table and the helpers the cases share. Prepare installs the disk map
 * that names disk 0 and volume X: before any case runs. The two raw-read cases then read those
 * names straight through the device layer. Every case reports through Report, which formats one
 * line of figures and flushes it. DeviceReads and Seconds give the byte and time deltas the
 * reports print, while ScratchPath, OutputFolder, FileBytes and WriteCaseVolume place, size and
 * time the volumes that cases write for themselves.
 */
#include "bench/BenchCases.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"

namespace bench {

namespace {

// Reads the device from start to end in the engines' 409,600-byte windows:
// the yardstick every scan is measured against.
bool RawRead(const char* path, const char* label) {
    // Open fills this with the error code that is printed when the device cannot be opened.
    uint32_t err = 0;
    auto dev = plm::Device::Open(path, plm::DeviceAccess::Read, &err);
    if (!dev) {
        std::printf("%s: cannot open %s (error %u)\n", label, path, err);
        return false;
    }
    // 409,600 bytes is 800 sectors of 512 bytes per read.
    std::vector<uint8_t> buf(409600);
    uint64_t bytes = 0;
    uint32_t got = 0;
    double t0 = Seconds();
    // Reading starts at byte 0 whatever position the device had. The loop ends at the first failed
    // or empty read, so an unreadable sector cuts the count short rather than failing the case.
    dev->Seek(0);
    while (dev->Read(buf.data(), static_cast<uint32_t>(buf.size()), &got) && got) bytes += got;
    // The count is whole 512-byte sectors of what was read; for example, 819,200,000 bytes are
    // reported as 1,600,000 sectors.
    Report(label, bytes / 512, "sectors", bytes, Seconds() - t0);
    return true;
}

// With neither --image nor --map these names fail to open, so the case prints the error and counts
// as failed.
bool RawReadDisk(const Options&) { return RawRead("\\\\.\\PHYSICALDRIVE0", "raw read of disk 0"); }
bool RawReadVolume(const Options&) { return RawRead("\\\\.\\X:", "raw read of volume X:"); }

} // namespace

const std::vector<Case>& Cases() {
    // The lambda runs only on the first call, and the function-local static keeps the table for
    // the whole process. Later calls return the same vector, so a case's position is fixed for
    // both the help listing and the run order.
    static const std::vector<Case> cases = [] {
        std::vector<Case> all = {
            {"read-disk", "raw read of disk 0 in 409,600-byte blocks", RawReadDisk},
            {"read-volume", "raw read of volume X: in 409,600-byte blocks", RawReadVolume},
            {"fat32", "a 1,000,000-cluster FAT32 chain and the quick scan of a root of 20,000 nodes (own volume)",
             Fat32ChainAndQuickScan},
            {"fat-resize", "a 1.1 GiB FAT32 volume of 10,000 files shrunk to half, every file moved, beside a plain "
                           "copy of the same bytes (own volume)", FatResizeBench},
            {"ntfs-resize", "a 1 GiB NTFS volume of 10,000 files in its upper half shrunk to 47 %, every file moved, "
                            "beside a plain copy of the same bytes; the fixed pauses apart (own volume)",
             NtfsResizeBench},
            {"ntfs", "quick NTFS scan: 250,000 MFT records (own volume, or an NTFS volume given with --image)",
             NtfsQuickScanBench},
            {"ntfs-read", "every file of an NTFS volume read through the mounted engine beside a raw read (own volume "
                          "of 100,000 files, or --image at --start)",
             NtfsEngineReadBench},
            {"deep-image", "deep scan of the --image volume with every type on, beside its raw read", DeepScanImageBench},
            {"deep-generated", "deep scan of a generated 1 GiB volume of random data and headers, beside its raw read "
                               "and the identification alone", DeepScanGeneratedBench},
            {"deep-memory", "deep scan of a generated 64 MiB volume with a carvable header in every sector: bytes of "
                            "memory per carved file", DeepScanMemoryBench},
            {"deep-cut-zip", "deep scan of a generated 320 MiB volume of random data with two streamed ZIPs cut by "
                             "overwrite and files between them: bytes read per byte, carved ZIP lengths, files not "
                             "written whole (--bad-after MiB: one unreadable sector that far after the first; "
                             "--zeros: free space of zeros; --cut-gap KiB: each cut inside a stream that decodes "
                             "on through that many KiB of zeros, a JPEG after them)",
             DeepScanCutZipBench},
            {"deep-zips", "deep scan of a generated 384 MiB volume of whole streamed ZIPs as real writers stream them, "
                          "with no type and with every type on: speed ratio, bytes read per byte, archives carved "
                          "exactly, short or long, files carved from inside them (--bad-end: one end record "
                          "unreadable)",
             DeepScanZipsBench},
            {"deep-cut-stored", "deep scan of a generated 512 MiB volume of random data with eight ZIPs cut inside "
                                "an entry that only its descriptor ends (stored, encrypted, bzip2), with no type and "
                                "with every type on: speed ratio, bytes read per byte, carved ZIP lengths",
             DeepScanCutStoredBench},
            {"deep-recordings", "deep scan with every type on of a generated 200 MiB volume holding one ZIP of eight "
                                "deflated recordings of 8-42 MiB in random data, against 200 MiB of random data: "
                                "both times, their ratio, bytes read per byte (--keep: both images stay)",
             DeepScanRecordingsBench},
            {"deep-long-zips", "deep scan of two generated 192 MiB volumes, each of one archive longer than the "
                               "finders' reads the scan keeps, in random data: a jar streamed to a pipe (150 MiB of "
                               "shared libraries and random bytes), and one deflated entry of log text with a song "
                               "in stored blocks far inside; with no type and with every type on: times, bytes read "
                               "per byte, carved lengths (--keep: the images stay)",
             DeepScanLongZipsBench},
            {"deep-fz-pairs", "deep scan of two generated volumes of random data, of 150 and 300 pairs of a "
                              "deflated archive streamed by zipfile and cut inside an entry and, 64 KiB after the "
                              "cut, a whole zip -fz - archive (no directory offset in its end record); with no type "
                              "and with every type on: times, their ratios, bytes read per byte, archives carved "
                              "exactly, the cut ones' lengths, peak working set (--keep: the images stay)",
             DeepScanFzPairsBench},
            {"zip-matrix", "deep scan of the --image of real writers' ZIPs that scripts/make-zip-matrix.py makes: "
                           "per row, the carved length against the right one, and the file after a cut",
             ZipMatrixBench},
            {"crc32", "the CRC-32 that checks stored ZIP entries in a deep scan: MB/s of zlib's, of the tables and of "
                      "the folding with the carry-less multiply, over 256 KiB and 64 MiB pieces",
             Crc32Bench},
            {"carve", "deep scan of a generated volume of files of every carved type: exact, too long, too short and "
                      "missed per type, and each length finder's MB/s", CarveAllTypesBench},
            {"recover", "recovery of every deleted file the quick scan of X: finds (into --out), and of a generated "
                        "1 GiB file set beside a plain copy of the same clusters", RecoverBench},
        };
        // The scan-kind cases are appended after the listed ones, so they are listed and run last.
        AddScanKindCases(all);
        return all;
    }();
    return cases;
}

// Installs the disk map that every case reads through. Returns false, with the reason printed,
// when --map cannot be loaded or the text built from --image does not parse. When both options are
// given, --map wins and --image is ignored.
bool Prepare(const Options& opt) {
    auto map = std::make_shared<plm::DiskMap>();
    std::string error;
    if (!opt.map.empty()) {
        if (!map->Load(plm::DiskMap::SystemPath(opt.map, ""), &error)) {
            std::printf("bench: %s\n", error.c_str());
            return false;
        }
    } else if (!opt.image.empty()) {
        // For --image the map text is built here: the same image serves as disk 0 and as volume
        // X:, one line each, both marked ro.
        std::string path = plm::DiskMap::SystemPath(opt.image, "");
        std::string text = "disk 0 file=\"" + path + "\" ro\nvolume X file=\"" + path + "\" ro\n";
        if (!map->Parse(text, "", &error)) {
            std::printf("bench: %s\n", error.c_str());
            return false;
        }
    }
    // With neither, there is no disk 0 and no X:, and only the cases that
    // write their own volume have something to measure.
    plm::DiskMap::Install(map);
    return true;
}

// ScratchPath with an empty name gives just the folder, ending with a backslash.
std::string OutputFolder(const Options& opt) { return ScratchPath(opt, ""); }

namespace {

// Prints the figures without a newline so that each Report overload can finish the line its own
// way. MB here is 1,048,576 bytes: 1,048,576,000 bytes in 2 s print as 500.0 MB/s. A time of 0
// prints 0.0 instead of dividing by zero.
void PrintFigures(const char* what, uint64_t count, const char* unit, uint64_t bytes, double seconds) {
    double mb = bytes / 1048576.0;
    std::printf("%-40s %12llu %-8s %14llu bytes %9.3f s %10.1f MB/s", what, static_cast<unsigned long long>(count),
                unit, static_cast<unsigned long long>(bytes), seconds, seconds > 0 ? mb / seconds : 0.0);
}

} // namespace

void Report(const char* what, uint64_t count, const char* unit, uint64_t bytes, double seconds) {
    PrintFigures(what, count, unit, bytes, seconds);
    std::printf("\n");
    // Flushing after each line makes the figures appear at once when stdout is buffered, as it is
    // for a pipe or a file.
    std::fflush(stdout);
}

void Report(const char* what, uint64_t count, const char* unit, uint64_t bytes, double seconds, double readTimes) {
    PrintFigures(what, count, unit, bytes, seconds);
    // Small figures (a quick scan reads a little of its volume) keep their digits.
    std::printf(readTimes >= 0.1 || readTimes == 0 ? "  read %.2fx\n" : "  read %.4fx\n", readTimes);
    std::fflush(stdout);
}

// The counter is sampled once here. Assigning a fresh DeviceReads is how a caller restarts the
// count between phases.
DeviceReads::DeviceReads() : m_start(plm::DeviceBytesRead()) {}

// Reads made meanwhile by any thread through any device are included, not just the caller's own.
uint64_t DeviceReads::Bytes() const { return plm::DeviceBytesRead() - m_start; }

// For example, 1,073,741,824 bytes read while scanning a 536,870,912-byte volume give 2.0.
double DeviceReads::Per(uint64_t size) const { return size ? double(Bytes()) / double(size) : 0.0; }

// This clock is only as fine as the millisecond tick.
double Seconds() { return plm::TickMilliseconds() / 1000.0; }

// Only the call of write is timed. An exception derived from std::exception becomes a printed
// reason and false; any other kind passes on to the caller.
bool WriteCaseVolume(const char* label, const std::string& path, const std::function<void()>& write) {
    const double t0 = Seconds();
    try {
        write();
    } catch (const std::exception& e) {
        std::printf("%s: cannot write the volume %s: %s\n", label, path.c_str(), e.what());
        return false;
    }
    std::printf("%s: volume written in %.3f s (%s)\n", label, Seconds() - t0, path.c_str());
    return true;
}

uint64_t FileBytes(const std::string& systemPath) {
    // Sharing both read and write lets the size be taken even while another handle still has the
    // file open for writing.
    HANDLE h = CreateFileA(systemPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size{};
    // If GetFileSizeEx fails, size keeps its zero start, so the result is 0, the same as for an
    // empty file or one that does not open.
    GetFileSizeEx(h, &size);
    CloseHandle(h);
    return static_cast<uint64_t>(size.QuadPart);
}

std::string ScratchPath(const Options& opt, const char* name) {
    std::string folder = opt.out;
    if (folder.empty()) {
        char tmp[MAX_PATH] = {};
        // If GetTempPathA fails, tmp stays empty, and the name is then returned alone, relative to
        // the current folder.
        GetTempPathA(MAX_PATH, tmp);
        folder = tmp;
    }
    // The temporary path normally ends in a backslash already, but --out may not; either way,
    // "out" and "a.img" give "out\a.img".
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder + name;
}

} // namespace bench
