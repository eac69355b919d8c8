// What the deep-scan cases share: the scan run as the main window runs it
// (every type on, or none), what it carved, and the generated images of
// files laid over free space.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "carver/DeepFileType.h"
#include "tests/builder/CarvedFiles.h"

namespace bench {

struct CarvedFile {
    uint32_t type;
    uint64_t offset, length;
};

struct ScanFigures {
    bool ok = false;
    uint64_t files = 0;
    double seconds = 0;
    double readTimes = 0;  // bytes read through the device layer per byte scanned
    std::array<uint64_t, kDeepLastType + 1> perType{};
    std::vector<CarvedFile> carved;  // in the order of the tree: by type, then as found
    uint64_t memoryGrowth = 0;  // private bytes of the process, after the scan less before
    bool written = false;  // through the deep recovery writer
    uint64_t writtenBytes = 0, unwritten = 0;
    double writeSeconds = 0;
};

// The deep scan of `sectors` sectors of `device` as the main window runs it,
// every type switched on (or none: then every sector is still identified,
// and nothing is measured or carved). With `outFolder`, every carved file is
// then written below it through the deep recovery writer, and that is timed
// too. With `firstSector`, the `sectors` from there, as the main window scans a
// range of a disk.
ScanFigures TimeDeepScan(const char* device, uint64_t sectors, bool typesOn = true, const std::string& outFolder = "",
                         uint64_t firstSector = 0);
// The scan with no type and with every type on, in turn, `runs` times each
// (the machine may be shared: what counts is the ratio of the medians), each
// reported on its line under `noneLabel` and `allLabel`; then a line of the
// medians. The figures of the last scan with every type on.
struct PairedScans {
    bool ok = false;
    double noneMedian = 0, allMedian = 0;
    ScanFigures last;
};
PairedScans TimePairedScans(const char* device, uint64_t sectors, const char* noneLabel, const char* allLabel,
                            int runs = 3);
// "  carved: zip 3 png 1 ...", the files of each type.
void PrintPerType(const ScanFigures& f);

// The generator every case's made-up data comes from (xorshift): the same
// seed gives the same image.
uint64_t NextRandom(uint64_t& state);
// Text that deflates about as well as documents and source do.
tb::Bytes CompressibleText(size_t n, uint64_t seed);

struct PlacedFile {
    std::string what;
    uint64_t offset;
    tb::Bytes bytes;
};
// An image of `bytes` whose free space holds random bytes (the remains of
// older files), or zeros with `zeroFree`, with `files` laid over it.
bool WriteFilledImage(const std::string& path, uint64_t bytes, const std::vector<PlacedFile>& files,
                      bool zeroFree = false);

} // namespace bench
