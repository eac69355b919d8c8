#include "platform/DeviceRange.h"

#include <algorithm>
#include <cstring>

#include "platform/Device.h"
#include "platform/InterfaceBoxes.h"

namespace plm {
namespace {
// One read moves at most this much, so a long unaligned range never needs one
// huge covering buffer; a small range (a FAT entry) allocates only its units.
constexpr uint32_t kPieceBytes = 1u << 20;
constexpr unsigned kIconWarning = 0x30;
} // namespace

uint32_t ReadDeviceRange(Device& device, uint64_t offset, void* out, uint32_t length, uint32_t unit,
                         ShortRead rule) {
    if (length == 0) return 0;
    auto* dest = static_cast<uint8_t*>(out);
    std::memset(dest, 0, length);
    if (unit == 0) unit = 512;
    if (unit % 512 != 0 || offset > UINT64_MAX - length - unit) return 0;
    const auto finish = [&](uint32_t done) -> uint32_t {
        if (rule == ShortRead::None && done < length) {
            std::memset(dest, 0, length);
            return 0;
        }
        return done;
    };
    if (offset % unit == 0 && length % unit == 0) {
        uint32_t got = 0;
        if (!device.Seek(offset)) return 0;
        device.Read(dest, length, &got);
        return finish(std::min(got, length));
    }
    const uint64_t end = offset + length;
    uint64_t pos = offset - offset % unit;
    const uint64_t covering = (end - pos + unit - 1) / unit * unit;
    const uint32_t pieceMax = std::max(unit, kPieceBytes / unit * unit);
    std::vector<uint8_t> piece(static_cast<size_t>(std::min<uint64_t>(pieceMax, covering)));
    uint32_t done = 0;
    while (pos < end) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(piece.size(), (end - pos + unit - 1) / unit * unit));
        uint32_t read = 0;
        if (!device.Seek(pos)) break;
        device.Read(piece.data(), n, &read);
        read = std::min(read, n);
        const uint64_t from = std::max(pos, offset);
        const uint64_t to = std::min(pos + read, end);
        if (to > from) {
            std::memcpy(dest + (from - offset), piece.data() + (from - pos), static_cast<size_t>(to - from));
            done += static_cast<uint32_t>(to - from);
        }
        if (read < n) break;
        pos += n;
    }
    return finish(done);
}

bool ReadDeviceRange(Device& device, uint64_t offset, uint32_t length, uint32_t unit, std::vector<uint8_t>& out) {
    out.assign(length, 0);
    // A disk that reports no sector size is unusable here rather than 512.
    if (unit == 0 || unit % 512 != 0) return false;
    if (length == 0) return true;
    return ReadDeviceRange(device, offset, out.data(), length, unit, ShortRead::None) == length;
}

std::unique_ptr<Device> OpenSourceDevice(const char* path) {
    auto device = Device::Open(path, DeviceAccess::Read);
    // Readers run on workers: the box comes up on the interface thread.
    if (!device) PostMessageBox("Open device failed.", "", kIconWarning);
    return device;
}

} // namespace plm
