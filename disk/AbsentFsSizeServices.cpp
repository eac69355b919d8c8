#include "disk/AbsentFsSizeServices.h"

// Each answer is the one that changes nothing: the sizes stay, no volume
// opens, and no minimum is known. The checks do not ask at all while
// Present() is false; the answers only keep a careless caller harmless.

uint64_t AbsentFsSizeServices::GetUsedSectors(plm::Device&, int, uint64_t, uint64_t sectorCount, int, int,
                                              uint64_t*) {
    return sectorCount;
}

bool AbsentFsSizeServices::TestMount(plm::Device*, const NtfsSizeArgs&, uint64_t*, uint64_t*, int* status) {
    if (status) *status = 2;
    return false;
}

int AbsentFsSizeServices::GetMinimumSize(plm::Device*, const NtfsSizeArgs&, uint64_t*, uint64_t*, int* status) {
    if (status) *status = 2;
    return 0;
}

bool AbsentFsSizeServices::OpenVolume(FatVolumeGeometry&, plm::Device&, uint64_t, uint64_t, uint64_t, int) {
    return false;
}

uint64_t AbsentFsSizeServices::ScanFatUsage(plm::Device&, int, uint64_t, int, uint64_t*) { return 0; }

uint32_t AbsentFsSizeServices::GetFat32MinimumSize(FatVolumeGeometry&, plm::Device&, uint64_t, uint64_t, uint64_t,
                                                   uint64_t) {
    return 0;
}

uint32_t AbsentFsSizeServices::GetFat16MinimumSize(FatVolumeGeometry&, plm::Device&, uint64_t, uint64_t, uint64_t,
                                                   uint64_t, uint64_t) {
    return 0;
}
