// The data of one FAT32 file as byte ranges on the device, for the recovery
// writers and the preview.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/ClusterLink.h"
#include "engine/ExtentCopy.h"
#include "fat/format/FatStructures.h"

class FatTableWindow;

namespace plm {
class Device;
}

// Whether a cluster's FAT entry is free (0). An entry that cannot be read is
// not free.
using FatFreeTest = std::function<bool(uint64_t cluster)>;

// The chain behind `head` as ranges of consecutive clusters, up to the first
// cluster that is not one of the volume's (below 2 or past the last; such a
// cluster is never read). When `freed` is given (a deleted file) and the
// chain ends before `size`, the clusters that follow its last one are taken
// in order up to the size while each of them is free: the FAT entries of a
// deleted file are zero, so its chain is only its first cluster, and its data
// most often lies on unbroken. A cluster in use belongs to a live file, whose
// bytes are never the deleted file's: the data ends before it, and the copy
// comes out short (not whole). Stepping over it to later free clusters would
// be a guess.
std::vector<ByteExtent> FatFileExtents(const Fat32Geometry& geometry, const ClusterLink* head, uint64_t size,
                                       const FatFreeTest& freed);

// The free test over the FAT as `table` holds it (the window reads
// further pieces of the FAT as the clusters asked about need them). The test
// keeps references to its arguments.
FatFreeTest FreeClustersOf(plm::Device& device, const Fat32Geometry& geometry, FatTableWindow& table);

