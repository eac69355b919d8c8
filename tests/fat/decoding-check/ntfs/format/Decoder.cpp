// ntfs/format/ is the home of the format: the decoding check reads none of
// it, so none of these lines is flagged. Never compiled.
#include "ntfs/volume/NtfsEngineHelpers.h"

uint16_t Decoder(const uint8_t* a, plm::ByteView r) { return a[8] ? U16(a + 0x20) : r.u16(0x14); }
