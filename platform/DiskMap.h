// The disk map: which image files stand for which disks and drive letters
// when the program runs under the emulator. Read from the file named by the
// platform setting PALIMOR_DISKS, or installed directly by tests.
//
// Format: one entry per line, '#' starts a comment, values may be quoted.
//   disk N file=PATH [ro] [sector=BYTES]
//   volume X disk=N start=SECTOR [sectors=COUNT] [ro] [label=TEXT] [fs=NAME] [free=BYTES] [type=fixed|removable]
//   volume X file=PATH [ro] [label=TEXT] [fs=NAME] [free=BYTES] [type=fixed|removable]
//   fault N [open=ERROR] [fail=REQUEST,...] [bad=FIRST-LAST,...] [short=BYTES]
// Relative paths are taken from the map file's folder; Linux paths ("/...")
// work as they are. REQUEST is one of geometry, geometry_ex, layout,
// layout_ex, partition_info, partition_info_ex, device_number, writable,
// set_layout, set_layout_ex, update_properties. short=BYTES: a read or write
// request of more than BYTES moves only that many (whole sectors, at least
// one) and reports success, as a device that stops early does.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plm {

struct DiskFaults {
    uint32_t openError = 0;                 // every open of the disk fails with this
    std::vector<uint32_t> failingRequests;  // control codes that fail (not supported)
    std::vector<std::pair<uint64_t, uint64_t>> badSectors;  // inclusive disk-sector ranges
    uint32_t shortTransfer = 0;             // 0, or the most bytes one request moves
    bool Fails(uint32_t code) const;
    bool Bad(uint64_t firstSector, uint64_t count) const;
};

struct MappedDisk {
    int number = -1;
    std::string path;  // as the system opens it
    bool readOnly = false;
    uint32_t sectorSize = 512;
    DiskFaults faults;
};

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
};

class DiskMap {
public:
    // Parses map text; relative paths are taken from `folder`.
    bool Parse(const std::string& text, const std::string& folder, std::string* error);
    // Reads a map file; `error` then says "FILE, line N: reason" (or that
    // the file cannot be read).
    bool Load(const std::string& file, std::string* error);

    std::vector<MappedDisk> disks;
    std::vector<MappedVolume> volumes;

    const MappedDisk* Disk(int number) const;
    MappedDisk* Disk(int number);
    const MappedVolume* Volume(char letter) const;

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
