// The front of the FAT engine, which measures, opens and checks FAT16 and
// FAT32 volumes on a raw disk. Its operations are plain functions over
// fixed-layout records; the object only marks a use of the engine: every
// construction resets the engine-wide state below. One thread at a time uses
// the engine (the start-up disk scan's partition checks).
#pragma once
#include <cstdint>

struct FatDevice;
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
};

// Engine-wide state, reset by every CFatEngine.
extern FatTypeTag g_fatTypeFat16;
extern FatTypeTag g_fatTypeFat32;
extern FatTypeTag* g_pFatRegisteredTypes;  // the list of registered tags: empty
extern FatSectorGrain g_fatAnyGrain;       // offset 0, grain 1
