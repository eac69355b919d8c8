// The FAT12/16 twin of the chain routines (engine/Fat32Chain.h): the same
// walk over 12- or 16-bit entries, which DescribeFat16 tells apart by the
// volume's cluster count.
#pragma once
#include <cstdint>

#include "engine/ClusterLink.h"
#include "engine/Fat32Chain.h"
#include "fat/format/FatBootSector.h"

// The chain on the device: 0 when the window buffer cannot be had or the
// device cannot be opened ("Open device failed."; nothing appended), else 2.
int GetFat16ClusterChain(ClusterLink* head, uint64_t start, const char* devicePath, uint64_t partitionOffset,
                         FatBootSector boot);
