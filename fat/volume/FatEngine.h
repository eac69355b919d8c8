// The FAT engine's front. The engine is plain `fat_` functions over
// fixed-layout records (FatDevice, FatRegion, FatVolume ...); this class
// groups the operations its callers use. Its users make one on the stack for
// each call and drop it afterwards; making one resets the engine-wide state
// below, so each call starts from the same state.
//
// One thread at a time uses the engine (the start-up disk scan); the
// engine-wide state has no locks.
#pragma once
#include <cstdint>

struct FatDevice;
struct FatRegion;
struct FatVolume;
namespace plm {
class Device;
}

// A file-system type tag: a volume points at the one of its FAT type.
struct FatTypeTag {
    FatTypeTag* pNext;  // always null
    const char* pszName;
};

// Sector positions a resize may use: offset + n x grain size.
struct FatSectorGrain {
    int64_t qwOffset;
    int64_t qwGrainSize;
};

// FAT types as the engine numbers them (FatVolumeInfo::nFatType).
enum FatType { kFatType12 = 0, kFatType16 = 1, kFatType32 = 2 };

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

    // Lays a new, empty file system of `typeName` ("FAT32"; "FAT16" or
    // "FAT") on sectors first .. last (count of them) of the disk, whose
    // first byte `byteOffset` must be: clusters of `code` sectors (1: the
    // engine chooses), then the label when it is not empty. The handle is
    // stored into *device. *percent is set and *counter raised at fixed
    // steps (15 to 30). 1, or 0 at the first step that fails.
    int FormatVolume(FatDevice** device, plm::Device* handle, int code, uint64_t byteOffset, const char* label,
                     uint64_t first, uint64_t count, uint64_t last, const char* typeName, uint64_t* percent,
                     uint64_t* counter);
    bool FormatVolumeOk(FatDevice** device, plm::Device* handle, int code, uint64_t byteOffset, const char* label,
                        uint64_t first, uint64_t count, uint64_t last, const char* typeName, uint64_t* percent,
                        uint64_t* counter);
    int Format(FatRegion* region, int code, const char* label, const char* typeName, uint64_t* percent,
               uint64_t* counter);
    // Whether a layout of `code` exists for the region; writes nothing.
    bool CanFormat(FatRegion* region, int code, const char* typeName);
    // A code other than 1 tries exactly that many sectors per cluster; 1 lets the engine choose.
    int PickClusterSize(int64_t size, int code, int64_t extra, int type, int64_t rootSectors,
                        int64_t* clusterSectors, int64_t* clusterCount, int64_t* fatSectors,
                        uint32_t bytesPerSector);
    // Writes `label` into the root directory of the volume at `byteOffset`
    // with the writer of `typeName` ("FAT32"; "FAT16" or "FAT"); the
    // writer's answer, 0 for another name.
    int WriteLabel(plm::Device* handle, uint64_t byteOffset, const char* typeName, const char* label,
                   uint32_t bytesPerSector);
    // The system's question sound.
    void Beep();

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
    // fits, plus 64. These four hold no state: the volume check uses them too.
    static int64_t SearchMinimumSize(FatDevice* device, int64_t start, int64_t sectorCount, int64_t clusterSectors,
                                     int64_t rootEntries, int64_t fatSectors, int64_t target,
                                     uint32_t bytesPerSector);
    static bool SizeFits(FatDevice* device, int64_t start, int64_t sectorCount, int64_t clusterSectors,
                         int64_t rootEntries, int64_t fatSectors, int64_t trial, int64_t target,
                         uint32_t bytesPerSector);
    static int64_t DataCapacity(int64_t fatSectors, int64_t clusterSectors, int64_t clusterCount,
                                int64_t newFatSectors);
    // Sets a region as fat_region_set does, storing the device but not its handle.
    static int SetTrialRegion(FatRegion* region, FatDevice* device, int64_t start, int64_t length);

    // The standalone check of the FAT16 or FAT32 file system in `count`
    // sectors from `start` of the disk (a device of `deviceLength` sectors):
    // its chains, its layout against the one the engine would choose, the
    // FAT32 free count and the FAT copies. Writes nothing; *result (may be
    // null) and the answer are 1 when it passes. Clears g_bEngineBusy.
    int CheckVolume(plm::Device* handle, int64_t start, int64_t count, uint64_t deviceLength,
                    uint32_t bytesPerSector, int* result);
    // The check itself on an allocated volume, which it frees whatever the answer.
    int VerifyVolume(FatVolume* volume, const FatRegion* region);
};

// The engine-wide "FAT16" tag for kFatType16, the "FAT32" tag for kFatType32,
// null for another type.
const FatTypeTag* fat_type_tag(int fatType);
// The head of the list of registered type tags (none are registered).
const FatTypeTag* fat_registered_types();
// The "any" grain: offset 0, grain size 1.
const FatSectorGrain* fat_any_sector_grain();

// Resets the engine-wide state (what the constructor does).
void fat_engine_reset();
