// New globally unique identifiers from the system (the disk layer makes the
// tokens of its disks and partitions from them).
#pragma once
#include <cstdint>

namespace plm {

// Fills `out` with a new GUID in its stored byte order; false (and zeros)
// when the system gives none.
bool NewGuid(uint8_t (&out)[16]);

} // namespace plm
