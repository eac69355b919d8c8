#include "disk/NtfsToolsFsSizeServices.h"

uint64_t NtfsToolsFsSizeServices::GetUsedSectors(plm::Device& disk, int nDisk, uint64_t bootOffset,
                                                 uint64_t sectorCount, int sectorsPerCluster, int bytesPerSector,
                                                 uint64_t* fsSize) {
    return m_tools.GetUsedSectors(disk, nDisk, bootOffset, sectorCount, static_cast<uint32_t>(sectorsPerCluster),
                                static_cast<uint32_t>(bytesPerSector), fsSize);
}
