#include "disk/DiskBytes.h"

#include <algorithm>
#include <cstring>

#include "platform/Device.h"

namespace {
// One read moves at most this much, so a long range never needs one huge buffer.
constexpr uint32_t kChunkBytes = 1u << 20;
}

bool ReadDiskBytes(plm::Device& device, uint64_t offset, uint32_t length, uint32_t bytesPerSector,
                   std::vector<uint8_t>& out) {
    out.assign(length, 0);
    if (bytesPerSector == 0 || bytesPerSector % 512 != 0) return false;
    if (length == 0) return true;
    if (offset > UINT64_MAX - length - bytesPerSector) return false;
    const uint64_t first = offset / bytesPerSector;
    const uint64_t end = offset + length;  // one past the last byte wanted
    const uint64_t last = (end - 1) / bytesPerSector;
    const uint32_t chunkSectors = std::max<uint32_t>(1, kChunkBytes / bytesPerSector);
    std::vector<uint8_t> buffer;
    for (uint64_t s = first; s <= last;) {
        uint64_t n = std::min<uint64_t>(chunkSectors, last - s + 1);
        buffer.resize(static_cast<size_t>(n * bytesPerSector));
        if (!device.ReadAt(s * bytesPerSector, buffer.data(), static_cast<uint32_t>(buffer.size()))) {
            std::fill(out.begin(), out.end(), 0);
            return false;
        }
        // The part of these sectors that lies inside [offset, end).
        uint64_t from = std::max(offset, s * bytesPerSector);
        uint64_t to = std::min(end, (s + n) * bytesPerSector);
        std::memcpy(out.data() + (from - offset), buffer.data() + (from - s * bytesPerSector),
                    static_cast<size_t>(to - from));
        s += n;
    }
    return true;
}
