// What scripts/check-engine-decoding.sh must catch in an engine source (the
// lines that end in "seeded") and what it must let pass (the others). Never
// compiled: its self-test reads it.
#include <cstring>

#include "fat/format/FatStructures.h"
#include "platform/ByteView.h"

void Readers(plm::ByteView e, const uint8_t* sector, const uint8_t* boot, uint8_t* buffer, size_t off) {
    uint16_t bps = e.u16(11);  // seeded
    uint32_t size = 0;
    e.U32(28, size);  // seeded
    uint64_t lcn = 0;
    e.UVar(off, 3, lcn);  // seeded
    plm::ByteView line = e.Sub(446, 16);  // seeded
    const bool ntfs = e.Matches(3, "NTFS", 4);  // seeded
    auto* words = reinterpret_cast<const uint16_t*>(sector);  // seeded
    auto* text = reinterpret_cast<const char*>(boot);  // seeded
    uint32_t total = *(uint32_t*)(boot + 32);  // seeded
    auto* fields = static_cast<const uint32_t*>(static_cast<const void*>(sector));  // seeded
    const bool dot = buffer[0] == '.';  // seeded
    const uint8_t attribute = buffer[off + 11];  // seeded
    const uint8_t flags = sector[22];  // seeded
    const bool isNtfs = std::memcmp(boot + 3, "NTFS", 4) == 0;  // seeded

    // Decoders called, arrays declared, names and paths indexed, sentinels made.
    const uint8_t role = FatEntryAttribute(e);
    const uint64_t first = FatEntryFirstCluster(e);
    uint8_t head[64] = {};
    char name[260] = {};
    const bool unnamed = name[0] == 0;
    const char drive = path[4];
    const void* none = reinterpret_cast<const void*>(~uintptr_t(0));
    const uint8_t* bytes = static_cast<const uint8_t*>(static_cast<const void*>(buffer));
    std::memcpy(head, buffer, sizeof head);
}
