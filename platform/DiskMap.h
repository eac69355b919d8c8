// The disk map: which image files stand for which disks and drive letters
// when the program runs under the emulator. Read from the file named by the
// platform setting PALIMOR_DISKS, or installed directly by tests.
//
// Format: one entry per line, '#' starts a comment, values may be quoted.
//   disk N file=PATH [ro] [sector=BYTES]
//   volume X disk=N start=SECTOR [sectors=COUNT] [ro] [label=TEXT] [fs=NAME] [free=BYTES] [type=fixed|removable]
//   volume X file=PATH [ro] [label=TEXT] [fs=NAME] [free=BYTES] [type=fixed|removable]
//   fault N [open=ERROR] [fail=REQUEST,...] [bad=FIRST-LAST,...] [short=SECTORS]
//           [writebad=FIRST-LAST,...] [writefail=N] [writestuck=N]
// Relative paths are taken from the map file's folder; Linux paths ("/...")
// work as they are. A map read from a file is refused when an image it names
// does not open for reading or is shorter than one sector (the line and the
// reason are said), except the image of a disk whose opens fail on purpose
// ("fault N open="). REQUEST is
// one of geometry, geometry_ex, layout, layout_ex, partition_info,
// partition_info_ex, device_number, writable, set_layout, set_layout_ex,
// update_properties. "bad" sectors fail reads and writes, "writebad"
// sectors only writes; "short" cuts every read or write of
// more sectors than that to that many (reported as done, the way a device
// answers a request it only partly served); "writefail" makes the disk's N-th
// write request (counting from 1 since the map was made) fail; "writestuck"
// fails the N-th write request too, and the sectors it covered then refuse every
// later write (a sector that never takes a write, which a sector-by-sector retry
// cannot get past). Tests sweep N over a tool's whole run with it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plm {

struct DiskFaults {
    uint32_t openError = 0;                 // every open of the disk fails with this
    std::vector<uint32_t> failingRequests;  // control codes that fail (not supported)
    std::vector<std::pair<uint64_t, uint64_t>> badSectors;  // inclusive disk-sector ranges
    std::vector<std::pair<uint64_t, uint64_t>> badWriteSectors;  // only writes fail there
    uint64_t shortSectors = 0;              // 0: requests move all they ask for
    uint64_t failingWrite = 0;              // 0: none; else the number of the write request that fails
    uint64_t stuckWrite = 0;                // 0: none; else the write request whose sectors stay unwritable
    // Told the disk sectors of every read request the disk is about to
    // serve (set by a test on the parsed map: to act at a chosen point of a
    // long run of reads, as a user would while they run).
    std::function<void(uint64_t firstSector, uint64_t count)> readWatch;
    bool Fails(uint32_t code) const;
    bool Bad(uint64_t firstSector, uint64_t count) const;
    bool BadForWrite(uint64_t firstSector, uint64_t count) const;  // the write-only ranges
};

// What was done to a disk through every device opened on it (the disk and its
// volumes) since the map was made, so a test can tell that nothing wrote.
struct DiskActivity {
    std::atomic<uint64_t> writeRequests{0};  // every write request, refused ones too
    std::atomic<uint64_t> readRequests{0};   // every read request, refused ones too
    std::atomic<uint64_t> sectorsWritten{0};
    // The sectors the "writestuck" request covered (count 0: none yet).
    std::atomic<uint64_t> stuckFirst{0};
    std::atomic<uint64_t> stuckCount{0};
    bool Stuck(uint64_t firstSector, uint64_t count) const;
};

struct MappedDisk {
    int number = -1;
    std::string path;  // as the system opens it
    bool readOnly = false;
    uint32_t sectorSize = 512;
    DiskFaults faults;
    std::shared_ptr<DiskActivity> activity = std::make_shared<DiskActivity>();
    int line = 0;      // of the map text, for what is said about the entry
};

// A volume image of its own is served in sectors of this many bytes.
constexpr uint32_t kVolumeImageSectorBytes = 512;

struct MappedVolume {
    char letter = 0;             // upper case
    int disk = -1;               // -1: a volume image of its own
    uint64_t startSector = 0;    // on the disk
    uint64_t sectorCount = 0;    // 0: from the partition table, else to the disk's end
    std::string path;            // volume image
    bool readOnly = false;
    bool removable = false;
    std::string label;           // empty: read from the volume's boot sector where it has one
    std::string fileSystem;      // empty: told from the boot sector
    uint64_t freeBytes = 0;
    bool labelGiven = false;
    int line = 0;                // of the map text, for what is said about the entry
};

class DiskMap {
public:
    // Parses map text; relative paths are taken from `folder`.
    bool Parse(const std::string& text, const std::string& folder, std::string* error);
    // Reads a map file and checks that every image it names opens (see
    // CheckImages); `error` then says "FILE, line N: reason" (or that the
    // file cannot be read).
    bool Load(const std::string& file, std::string* error);
    // Opens every image file the map names for reading, except those of a
    // disk whose opens fail on purpose ("fault N open="); the first that
    // does not open gives "line N: cannot open PATH (error E: reason)", the
    // first shorter than one sector "line N: PATH is B bytes long, shorter
    // than one sector (S bytes)".
    bool CheckImages(std::string* error) const;

    std::vector<MappedDisk> disks;
    std::vector<MappedVolume> volumes;

    const MappedDisk* Disk(int number) const;
    MappedDisk* Disk(int number);
    const MappedVolume* Volume(char letter) const;
    // Write (read) requests made to disk `number` so far (0 for a disk not listed).
    uint64_t WriteRequests(int number) const;
    uint64_t ReadRequests(int number) const;

    // The map in force: one installed by a test, else (under the emulator)
    // the file named by PALIMOR_DISKS, else none (devices reach the system).
    static std::shared_ptr<const DiskMap> Active();
    static void Install(std::shared_ptr<const DiskMap> map);
    static void Uninstall();
    static std::string LoadError();  // why PALIMOR_DISKS was not taken, if so

    // A path as the system opens it: Linux paths become Z:\ paths.
    static std::string SystemPath(const std::string& path, const std::string& folder);
};

} // namespace plm
