/*
 * Asks COM for a new GUID and copies its 16 bytes out, all zero when creation fails.
 */
#include "platform/Guid.h"

#include <objbase.h>

#include <cstring>

namespace plm {

bool NewGuid(uint8_t (&out)[16]) {
    GUID g{};
    bool ok = SUCCEEDED(CoCreateGuid(&g));
    if (!ok) std::memset(&g, 0, sizeof g);
    std::memcpy(out, &g, sizeof out);
    return ok;
}

} // namespace plm
