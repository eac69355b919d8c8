// The tools' shapes the decoding check must catch (lines ending in
// "seeded"). Never compiled.
#include "platform/ByteView.h"

void Checker(plm::ByteView r, const uint8_t* boot, size_t at) {
    const uint16_t flags = r.u16(at + 0x0C);  // seeded
    const uint8_t spc = boot[0x0D];  // seeded
    const bool jump = boot[0] == 0xEB;  // seeded
}
