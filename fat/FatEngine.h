// The front of the FAT engine, which measures, opens and checks FAT16 and
// FAT32 volumes on a raw disk. Its operations are plain functions over
// fixed-layout records; the object only marks a use of the engine: every
// construction resets the engine-wide state below. One thread at a time uses
// the engine (the start-up disk scan's partition checks).
#pragma once
#include <cstdint>

struct FatDevice;
struct FatRegion;
namespace plm {
class Device;
}

// A file-system type tag: a FatVolume points at the one of its FAT type.
struct FatTypeTag {
    FatTypeTag* pNext;  // always null
    const char* szName; // "FAT16" or "FAT32"
};

// A grain of sectors that sizes are rounded to (the resize limits).
struct FatSectorGrain {
    uint64_t qwOffset;
    uint64_t qwGrain;
};

class CFatEngine {
public:
    CFatEngine();
    virtual ~CFatEngine();

    // Whether the partition [start, end] of the disk (device sectors; count
    // = end - start + 1) holds a FAT16 or FAT32 file system that opens: the
    // handle is stored into *device, which carries its bytes per sector and
    // its length in sectors. The volume is closed again; nothing is written.
    // The reasons of a refusal go to the engine message log.
    bool OpenVolume(FatDevice** device, plm::Device* handle, uint64_t start, uint64_t count, uint64_t end,
                    int bytesPerSector);

    // Sectors in use of the FAT16 or FAT32 file system whose boot sector lies
    // at byte `bootOffset` of the disk, from the FAT32 FSInfo free count or
    // from the free entries of the first FAT; *fsSectors receives the file
    // system's own sector count. Never above that count: a volume that cannot
    // be read, or whose boot sector names neither type, counts as full. 0
    // (after "Run out of the memory.") when the work buffer cannot be had.
    uint64_t ScanFatUsage(plm::Device* handle, int disk, uint64_t bootOffset, int bytesPerSector,
                          uint64_t* fsSectors);

    // The smallest partition, in sectors, that the file system's data (its
    // used clusters and a third more) would fit in, plus 64 sectors; 0 for
    // FAT32 when it cannot be measured, the partition's own size for FAT16.
    uint64_t GetFat32MinimumSize(FatDevice* device, plm::Device* handle, uint64_t bootOffset, uint64_t usedBytes,
                                 uint64_t start, uint64_t sectorCount);
    uint64_t GetFat16MinimumSize(FatDevice* device, plm::Device* handle, uint64_t bootOffset, uint64_t usedBytes,
                                 uint64_t usageCount, uint64_t start, uint64_t sectorCount);
    // The bisection over partition sizes 0 .. sectorCount: the smallest that
    // fits, plus 64.
    int64_t SearchMinimumSize(FatDevice* device, int64_t start, int64_t sectorCount, int64_t clusterSectors,
                              int64_t rootEntries, int64_t fatSectors, int64_t target, uint32_t bytesPerSector);
    bool SizeFits(FatDevice* device, int64_t start, int64_t sectorCount, int64_t clusterSectors, int64_t rootEntries,
                  int64_t fatSectors, int64_t trial, int64_t target, uint32_t bytesPerSector);
    int64_t DataCapacity(int64_t fatSectors, int64_t clusterSectors, int64_t clusterCount, int64_t newFatSectors);
    // Sets a region as fat_region_set does, storing the device but not its handle.
    int SetTrialRegion(FatRegion* region, FatDevice* device, int64_t start, int64_t length);
};

// Engine-wide state, reset by every CFatEngine.
extern FatTypeTag g_fatTypeFat16;
extern FatTypeTag g_fatTypeFat32;
extern FatTypeTag* g_pFatRegisteredTypes;  // the list of registered tags: empty
extern FatSectorGrain g_fatAnyGrain;       // offset 0, grain 1
