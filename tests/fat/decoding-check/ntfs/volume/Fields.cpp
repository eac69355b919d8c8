// What scripts/check-engine-decoding.sh must catch in a source of the NTFS
// read side, write side and tools (the lines that end in "seeded") and what
// it must let pass (the others). Never compiled: its self-test reads it.
#include <cstring>

#include "ntfs/volume/Inode.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "platform/ByteView.h"

using namespace ntfshelp;

struct Run {
    int64_t vcn, lcn, length;
};

void Fields(Inode* ni, const uint8_t* a, uint8_t* mrec, std::vector<uint8_t> value, const char16_t* name,
            Run* rl, size_t at, plm::ByteView r) {
    const uint16_t pairsAt = U16(a + 0x20);  // seeded
    const uint32_t length = ntfshelp::U32(a + 4);  // seeded
    const int64_t lowest = S64(a + 16);  // seeded
    const uint64_t size = U64(mrec + at + 0x30);  // seeded
    const bool nonResident = a[8] != 0;  // seeded
    const uint8_t nameLength = a[9];  // seeded
    const uint8_t flags = value[0x0C];  // seeded
    const uint8_t units = mrec[at + 64];  // seeded
    const uint8_t first = ni->attrList[4];  // seeded
    const uint16_t used = r.u16(at + 0x18);  // seeded
    auto* bytes = static_cast<uint8_t*>(ni->attrList);
    const uint8_t type = bytes[0];  // seeded

    // Decoders and named offsets, runlists and other arrays indexed, arrays
    // declared, names indexed, what must stay raw saying why.
    const uint32_t kind = U32(a);
    const uint16_t at2 = U16(a + pairsAt);
    uint8_t head[64] = {};
    const int64_t start = rl[0].vcn + rl[1].length;
    Inode* extent = ni->extents[0];
    const bool unnamed = name[0] == 0;
    int64_t lsns[2] = {0, 0};
    const bool newer = lsns[1] > lsns[0];
    mrec[0x30] = head[0];  // raw: the fix-up puts the sector's last bytes back
}
