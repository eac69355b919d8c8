// The file-system size services of the program as far as its engines go:
// the NTFS volume tools measure the used sectors of NTFS partitions. The
// mount test, the minimum sizes and the FAT measurements answer as the absent
// services do, and the checks do not ask for them.
#pragma once
#include "disk/AbsentFsSizeServices.h"
#include "ntfs/NtfsResize.h"

class NtfsToolsFsSizeServices : public AbsentFsSizeServices {
public:
    bool Present() const override { return true; }
    bool Offers(FsMeasurement m) const override { return m == FsMeasurement::NtfsUsage; }

    uint64_t GetUsedSectors(plm::Device& disk, int nDisk, uint64_t bootOffset, uint64_t sectorCount,
                            int sectorsPerCluster, int bytesPerSector, uint64_t* fsSize) override;

private:
    // One tools object per check, as each check makes one object of these.
    CNtfsResize m_tools;
};
