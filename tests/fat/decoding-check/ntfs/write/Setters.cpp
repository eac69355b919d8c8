// The write side's shapes the decoding check must catch (lines ending in
// "seeded"). Never compiled.
#include "ntfs/volume/NtfsEngineHelpers.h"

void Setters(uint8_t* a, uint8_t* entry, uint16_t offset) {
    ntfshelp::Put16(a + 0x0C, 0);  // seeded
    Put32(a + 4, 0x48);  // seeded
    Put64(entry + 8, 0);  // seeded
    a[8] = 1;  // seeded
    entry[6] = 2;  // seeded

    Put16(a, offset);
    Put32(a + offset, 0);
}
