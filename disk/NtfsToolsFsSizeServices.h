// The file-system size services of the program: the NTFS volume tools
// measure the used sectors of NTFS partitions, test that they mount and find
// their smallest sizes, and the FAT engine opens FAT16/FAT32 partitions,
// counts their used sectors and finds their smallest sizes.
#pragma once
#include "disk/FsSizeServices.h"
#include "fat/volume/FatDevice.h"
#include "ntfs/tools/NtfsResize.h"

class NtfsToolsFsSizeServices : public FsSizeServices {
public:
    bool Present() const override { return true; }

    uint64_t GetUsedSectors(plm::Device& disk, int nDisk, uint64_t bootOffset, uint64_t sectorCount,
                            int sectorsPerCluster, int bytesPerSector, uint64_t* fsSize) override;
    bool TestMount(plm::Device* disk, const NtfsSizeArgs& args, uint64_t* minimumSize, uint64_t* size,
                   int* status) override;
    int GetMinimumSize(plm::Device* disk, const NtfsSizeArgs& args, uint64_t* minimumSize, uint64_t* size,
                       int* status) override;

    bool OpenVolume(FatVolumeGeometry& geometry, plm::Device& disk, uint64_t startSector, uint64_t sectorCount,
                    uint64_t lastSector, int bytesPerSector) override;
    uint64_t ScanFatUsage(plm::Device& disk, int nDisk, uint64_t bootOffset, int bytesPerSector,
                          uint64_t* fsSize) override;
    uint32_t GetFat32MinimumSize(FatVolumeGeometry& geometry, plm::Device& disk, uint64_t bootOffset,
                                 uint64_t usedBytes, uint64_t startSector, uint64_t sectorCount) override;
    uint32_t GetFat16MinimumSize(FatVolumeGeometry& geometry, plm::Device& disk, uint64_t bootOffset,
                                 uint64_t usedBytes, uint64_t usedSectors, uint64_t startSector,
                                 uint64_t sectorCount) override;

private:
    // The FAT engine's record of the disk the caller's geometry describes.
    FatDevice& FatDeviceFor(const FatVolumeGeometry& geometry, plm::Device& disk);

    // One tools object per check, as each check makes one object of these.
    CNtfsResize m_tools;
    FatDevice m_fatDevice{};
};
