// What a disk says of itself, asked as the system answers (its own
// structures, not a disk's bytes): its length and the partitions of its
// table. The tools that judge or change a volume learn here how much room
// the volume has, and refuse a boot sector that claims more: its clusters
// past the partition are a neighbour's bytes or no bytes at all.
#pragma once
#include <cstdint>
#include <vector>

namespace plm {
class Device;
}

// One entry of the disk's table, in bytes.
struct NtfsDiskPartition {
    uint64_t start;
    uint64_t length;
    bool container;  // an extended container (or a link of its chain): a table sector, not a volume
};

struct NtfsDiskFacts {
    uint64_t diskBytes = 0;    // the geometry's length; 0 when the disk does not say
    uint64_t deviceBytes = 0;  // what the handle reaches (the disk, or a volume it names); 0: not said
    bool tableKnown = false;   // the layout was answered whole
    bool gpt = false;
    uint64_t usableFirst = 0, usableLength = 0;  // GPT: the bytes between the tables
    std::vector<NtfsDiskPartition> partitions;   // entries of no length left out

    // The length of the table's volume partition that starts at `offset`; 0 when none does.
    uint64_t PartitionAt(uint64_t offset) const;
};

NtfsDiskFacts ntfs_disk_facts(plm::Device& disk);

// Whether the NTFS boot sector `offset` bytes into `disk` counts no more
// sectors than its room: the device from that offset on, the table's
// partition that starts there, and `partitionBytes` when the caller names
// the partition itself (0: it does not). A count of the partition less one
// sector (the backup boot sector after it) is the normal one; the whole
// partition passes too. False with one line in the engines' log that names
// the sizes. A sector that does not read or is no NTFS boot sector, and a
// disk that does not say, pass: the mount judges them. Nothing is written.
bool ntfs_boot_sector_fits(plm::Device& disk, uint64_t offset, uint64_t partitionBytes = 0);
