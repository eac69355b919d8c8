// The file-system size services of a program built without the FAT engine
// and the NTFS volume tools: nothing is measured, so the checks keep the
// sizes the partition lists found.
#pragma once
#include "disk/FsSizeServices.h"

class AbsentFsSizeServices : public FsSizeServices {
public:
    bool Present() const override { return false; }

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
};
