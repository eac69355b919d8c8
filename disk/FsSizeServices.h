// What the file-system size checks of the start-up scan need from the FAT
// engine and the NTFS volume tools: the used space and own size of a file
// system, whether it opens, and the smallest size it would fit in. The checks
// reach those engines only through this seam; each check makes one object
// when it starts and drops it when it ends, the way it would make one FAT
// engine and one NTFS tool object.
//
// The object that is made measures with the program's engines
// (NtfsToolsFsSizeServices: used sectors, mount test and smallest size of
// NTFS partitions, used sectors and smallest sizes of FAT partitions); a
// measurement an object does not offer leaves the sizes the partition lists
// gave the entry. The absent object (AbsentFsSizeServices) measures nothing.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

namespace plm {
class Device;
}

// The FAT engine's description of the partition it is asked to open. The
// caller fills in the partition's bytes per sector and the disk's size; the
// engine stores the device, the start, the count and the last sector.
struct FatVolumeGeometry {
    uint32_t nBytesPerSector = 0;
    uint64_t qwDiskBytes = 0;
    uint64_t aqwSpare[3] = {0, 0, 0};
    plm::Device* pDevice = nullptr;
    uint64_t qwStartSector = 0;
    uint64_t qwSectorCount = 0;
    uint64_t qwLastSector = 0;
};

// The arguments of the NTFS mount test and minimum-size search.
struct NtfsSizeArgs {
    uint64_t qwSectorCount = 0;
    uint64_t qwSectorCountAgain = 0;
    uint64_t qwUsedClusters = 0;
    int32_t nSectorsPerCluster = 0;
    int32_t nBytesPerSector = 0;
    int32_t nFlag = 0;
    uint64_t qwBootOffset = 0;  // byte offset of the boot sector on the disk
};

// The measurements the checks make, each answered by its own calls.
enum class FsMeasurement {
    NtfsUsage,    // GetUsedSectors
    NtfsMinimum,  // TestMount, GetMinimumSize
    FatUsage,     // ScanFatUsage
    FatMinimum,   // OpenVolume, ScanFatUsage, GetFat32MinimumSize, GetFat16MinimumSize
};

class FsSizeServices {
public:
    virtual ~FsSizeServices() = default;

    // False when the engines are not there to ask: the checks leave every
    // entry as it is.
    virtual bool Present() const = 0;
    // Whether the object can make this measurement; the checks leave the
    // entries it cannot measure as they are. All of them while present,
    // unless an object says otherwise.
    virtual bool Offers(FsMeasurement) const { return Present(); }

    // ---- NTFS volume tools ---------------------------------------------------
    // Sectors in use, counted from the volume's bitmap; *fsSize receives the
    // boot sector's total sectors. The sector count unchanged (and *fsSize
    // untouched) when the boot sector is no NTFS one; a volume that cannot be
    // measured counts as full, never as empty.
    virtual uint64_t GetUsedSectors(plm::Device& disk, int nDisk, uint64_t bootOffset, uint64_t sectorCount,
                                    int sectorsPerCluster, int bytesPerSector, uint64_t* fsSize) = 0;
    // Mounts and unmounts the volume: true with *status 1, false with *status 2.
    virtual bool TestMount(plm::Device* disk, const NtfsSizeArgs& args, uint64_t* minimumSize, uint64_t* size,
                           int* status) = 0;
    // The smallest size the volume fits in, in sectors (64 bits), into
    // *minimumSize. *status 1 is success; anything else (the result may
    // still be non-zero) leaves *minimumSize unwritten.
    virtual int GetMinimumSize(plm::Device* disk, const NtfsSizeArgs& args, uint64_t* minimumSize, uint64_t* size,
                               int* status) = 0;

    // ---- FAT engine ----------------------------------------------------------
    // True when the FAT file system of the partition opens (it is closed again).
    virtual bool OpenVolume(FatVolumeGeometry& geometry, plm::Device& disk, uint64_t startSector, uint64_t sectorCount,
                            uint64_t lastSector, int bytesPerSector) = 0;
    // Sectors in use; *fsSize receives the boot sector's 32-bit total sectors.
    virtual uint64_t ScanFatUsage(plm::Device& disk, int nDisk, uint64_t bootOffset, int bytesPerSector,
                                  uint64_t* fsSize) = 0;
    // The smallest partition size the file system fits in, in sectors; 0 for none.
    virtual uint32_t GetFat32MinimumSize(FatVolumeGeometry& geometry, plm::Device& disk, uint64_t bootOffset,
                                         uint64_t usedBytes, uint64_t startSector, uint64_t sectorCount) = 0;
    virtual uint32_t GetFat16MinimumSize(FatVolumeGeometry& geometry, plm::Device& disk, uint64_t bootOffset,
                                         uint64_t usedBytes, uint64_t usedSectors, uint64_t startSector,
                                         uint64_t sectorCount) = 0;
};

// A new services object for one check (the program's engines unless a maker
// is set).
std::unique_ptr<FsSizeServices> MakeFsSizeServices();
// Replaces the maker of services objects (a test's scripted services, or the
// absent ones); an empty maker puts the program's engines back.
// Returns the maker it replaces.
using FsSizeServicesMaker = std::function<std::unique_ptr<FsSizeServices>()>;
FsSizeServicesMaker SetFsSizeServicesMaker(FsSizeServicesMaker maker);
