// The file-system size services of the program as far as its engines go:
// the NTFS volume tools measure the used sectors of NTFS partitions, and the
// FAT engine opens FAT16/FAT32 partitions, counts their used sectors and
// finds their smallest sizes. The NTFS mount test and minimum size answer as
// the absent services do, and the checks do not ask for them.
#pragma once
#include "disk/AbsentFsSizeServices.h"
#include "fat/FatDevice.h"
#include "ntfs/NtfsResize.h"

class NtfsToolsFsSizeServices : public AbsentFsSizeServices {
public:
    bool Present() const override { return true; }
    bool Offers(FsMeasurement m) const override { return m != FsMeasurement::NtfsMinimum; }

    uint64_t GetUsedSectors(plm::Device& disk, int nDisk, uint64_t bootOffset, uint64_t sectorCount,
                            int sectorsPerCluster, int bytesPerSector, uint64_t* fsSize) override;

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
