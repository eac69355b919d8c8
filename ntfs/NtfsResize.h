// The front of the NTFS size tools. The start-up partition checks ask it how
// many sectors an NTFS partition's file system occupies and how large the
// file system says it is. It holds no data: every operation works on its
// arguments only, and it never writes.
#pragma once
#include <cstdint>

namespace plm {
class Device;
}

class CNtfsResize {
public:
    CNtfsResize();
    virtual ~CNtfsResize();

    // Sectors in use on the NTFS volume whose boot sector lies `bootOffset`
    // bytes into `disk`, counted from the free clusters of its cluster
    // bitmap. `bytesPerSector` is the disk's sector size: it turns clusters
    // into byte positions. `*fsSize` receives the boot sector's total sectors
    // once the "NTFS" signature is seen, and is left alone otherwise.
    //
    // A volume that cannot be measured counts as full, never as empty: the
    // partition's `sectorCount` when there is no signature, the file system
    // is larger than the partition, a read fails or memory runs out; the
    // file system's total sectors when its own structures are unusable.
    // `nDisk` and `unused` are not used.
    uint64_t GetUsedSectors(plm::Device& disk, int nDisk, uint64_t bootOffset, uint64_t sectorCount,
                            uint32_t unused, uint32_t bytesPerSector, uint64_t* fsSize);
};
