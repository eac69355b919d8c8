// The benchmark's cases. Each later engine adds its own case to Cases().
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Options {
    std::string image;  // a disk or volume image: served as disk 0 and as volume X:
    std::string map;    // or a whole disk map
    std::string out;    // where recovered or carved files go, when given
    uint64_t start = 0; // the partition's first sector on disk 0 (full partition scan)
    bool keep = false;  // the quick scan cases leave the volume they wrote, for other tools to read
    double badAfterMiB = -1;  // deep-cut-zip: one unreadable sector this far after the first cut ZIP (< 0: none)
    bool zeroFree = false;    // deep-cut-zip: free space of zeros rather than of random bytes
    uint64_t cutGapKiB = 0;   // deep-cut-zip: the ZIPs cut inside a stream that decodes on through this many
                              // KiB of zeros, a JPEG after them (0: cut at a descriptor, overwritten)
    bool badEnd = false;      // deep-zips: one archive's end record in an unreadable sector
};

struct Case {
    const char* name;
    const char* what;
    bool (*run)(const Options&);
};

const std::vector<Case>& Cases();

// The cases of the engines, each in its own file.
bool Fat32ChainAndQuickScan(const Options& opt);
bool NtfsQuickScanBench(const Options& opt);
bool NtfsEngineReadBench(const Options& opt);
bool CarveAllTypesBench(const Options& opt);
bool DeepScanImageBench(const Options& opt);
bool DeepScanGeneratedBench(const Options& opt);
bool DeepScanMemoryBench(const Options& opt);
bool DeepScanCutZipBench(const Options& opt);
bool DeepScanZipsBench(const Options& opt);
bool DeepScanCutStoredBench(const Options& opt);
bool DeepScanRecordingsBench(const Options& opt);
bool DeepScanLongZipsBench(const Options& opt);
bool DeepScanFzPairsBench(const Options& opt);
bool ZipMatrixBench(const Options& opt);
bool Crc32Bench(const Options& opt);
bool RecoverBench(const Options& opt);
bool FatResizeBench(const Options& opt);
bool NtfsResizeBench(const Options& opt);
bool Prepare(const Options& opt);

// The volumes the fat32 and ntfs cases write (the quick scan cases scan them
// when no --image or --map is given), and where they go. WriteFatVolume
// returns the root directory's bytes and the big file's first cluster.
std::string FatScratchImage(const Options& opt);
uint64_t WriteFatVolume(const std::string& path, uint32_t* chainStart);
std::string NtfsScratchImage(const Options& opt);
void WriteNtfsVolume(const std::string& path);
// The scan-kind cases (quick scans, full partition scan, small files).
void AddScanKindCases(std::vector<Case>& cases);

// --out, or the temporary folder; ends with "\". Generated volumes and
// recovered files go there.
std::string OutputFolder(const Options& opt);

// One line of figures: what was done, counts, bytes, seconds, MB/s.
void Report(const char* what, uint64_t count, const char* unit, uint64_t bytes, double seconds);
// The same for a scan, with the bytes it read through the device layer per
// byte of what it scanned ("read 1.02x"): a scan reads each byte about once,
// and a finder or reader that reads the disk again shows here first.
void Report(const char* what, uint64_t count, const char* unit, uint64_t bytes, double seconds, double readTimes);

// The bytes read through the device layer (every device of the process)
// from the making of the object on.
class DeviceReads {
public:
    DeviceReads();
    uint64_t Bytes() const;
    // Per byte of `size`; 0 for a size of 0.
    double Per(uint64_t size) const;

private:
    uint64_t m_start;
};
double Seconds();
// A file named `name` in the --out folder, or else in the temporary folder.
std::string ScratchPath(const Options& opt, const char* name);
// The size of a file (a system path); 0 when it does not open.
uint64_t FileBytes(const std::string& systemPath);
// Writes a case's own volume at `path` with `write` and says how long that
// took; false, with the reason printed, when it cannot.
bool WriteCaseVolume(const char* label, const std::string& path, const std::function<void()>& write);

} // namespace bench
