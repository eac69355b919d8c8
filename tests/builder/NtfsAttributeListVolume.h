// A volume whose $MFT and files need attribute lists: the $MFT in many runs,
// record 0 keeping the first piece of its runlist and extension records the
// rest; files whose $DATA lies in many runs spread over extension records
// (one with its list in clusters of its own, one deleted), and files whose
// records lie in the $MFT's last runs, which a reader reaches only through
// the extension records.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/builder/NtfsVolume.h"

namespace tb {

NtfsOptions FragmentedMftOptions();

struct AttributeListFiles {
    uint64_t folder = 0;            // a live folder holding the files below
    uint64_t extended = 0;          // live, $DATA in extension records, resident list
    uint64_t listInClusters = 0;    // live, the same with a non-resident list
    uint64_t deleted = 0;           // deleted, $DATA in extension records
    std::vector<uint64_t> late;     // small files in records of the $MFT's last runs (live and deleted)
};
AttributeListFiles AddAttributeListFiles(NtfsVolume& volume);

// Distinct bytes for a file of `n` bytes.
std::vector<uint8_t> AttributeListContent(size_t n, uint8_t seed);

} // namespace tb
