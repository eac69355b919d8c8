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

    // Whether the NTFS engine mounts the volume whose boot sector lies
    // `bootOffset` bytes into `disk` (it is unmounted at once): 1 with
    // *status 1, or 0 with *status 2 (also for no disk). The engine reads
    // only inside the partition of `sectorCount` sectors of `bytesPerSector`
    // bytes. Nothing is written.
    uint8_t TestMount(plm::Device* disk, uint64_t sectorCount, int64_t newSize, int64_t usedClusters,
                      uint32_t unused, uint32_t bytesPerSector, int shrink, uint32_t* minimumSize,
                      int64_t* sizeOut, int* status, uint64_t bootOffset);

    // The smallest size, in sectors of `bytesPerSector` bytes, that the
    // mounted volume could shrink to: past the end of $MFT's first run and
    // past the `usedClusters` in use, plus 2 clusters. On success *status
    // is 1, *minimumSize receives it (saturated at the 32-bit maximum, never
    // wrapped), *minimumSectors (when given) the whole 64-bit value, and the
    // result is the last unsupported cluster. A volume that does not mount,
    // or whose constraints cannot be taken, gives 0 with *status 2
    // (*sizeOut = newSize when the advice failed); no disk or no memory
    // gives 9 with *status 2. Nothing is written.
    int64_t GetMinimumSize(plm::Device* disk, uint64_t sectorCount, int64_t newSize, int64_t usedClusters,
                           uint32_t unused, uint32_t bytesPerSector, int shrink, uint32_t* minimumSize,
                           int64_t* sizeOut, int* status, uint64_t bootOffset, uint64_t* minimumSectors = nullptr);

    // Whether the volume at `bootOffset` of `disk` may be changed: its boot
    // sector counts no more sectors than `currentSectors`, the table's
    // partition and the disk hold (`ntfs_boot_sector_fits`), it mounts,
    // its bad clusters can be counted, no run reaches past the last cluster
    // and no cluster is claimed twice. 1, else 0. `currentSectors` (the
    // partition, sectors of `bytesPerSector` bytes) bounds what the engine
    // reads; `newSectors` and `newClusters` are the size the caller means to
    // give it. Nothing is written.
    int CheckVolume(plm::Device* disk, uint64_t bootOffset, uint64_t currentSectors, uint64_t newSectors,
                    int32_t newClusters, uint32_t bytesPerSector, int shrink);
};
