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

namespace {

// One write by its rules. Positions inside the range are relative to its
// start; the disk sees offset + position.
class RangeWriter {
public:
    RangeWriter(Device& device, uint64_t offset, const uint8_t* data, uint64_t length, const DeviceWriteRules& rules)
        : m_device(device), m_offset(offset), m_data(data), m_length(length), m_rules(rules), m_unit(rules.unit),
          m_requestMax(std::max(m_unit, rules.requestMax / m_unit * m_unit)) {}

    uint32_t Error() const { return m_error; }

    bool Run() {
        if (m_rules.passes == WritePasses::Sectors) return SectorPass(0, m_length);
        for (uint64_t pos = 0; pos < m_length;) {
            const uint64_t at = m_offset + pos;
            const uint32_t into = static_cast<uint32_t>(at % m_unit);
            const uint64_t left = m_length - pos;
            uint64_t n = 0;
            uint32_t moved = 0;
            bool ok = false;
            if (m_rules.partial != PartialSectors::Refused && (into != 0 || left < m_unit)) {
                n = std::min<uint64_t>(left, m_unit - into);
                ok = Partial(at - into, into, m_data + pos, static_cast<uint32_t>(n));
            } else {
                n = std::min<uint64_t>(m_rules.partial == PartialSectors::Refused ? left : left - left % m_unit,
                                       m_requestMax);
                ok = Request(at, m_data + pos, static_cast<uint32_t>(n), &moved);
            }
            if (!ok) {
                if (m_rules.passes == WritePasses::WholeThenAll) return Retry(0, m_length);
                // Only the sectors the request did not move are written again.
                if (!Retry(pos + moved / m_unit * m_unit, pos + n)) return false;
            }
            pos += n;
        }
        return true;
    }

private:
    // One request; true only when it moved every byte.
    bool Request(uint64_t at, const uint8_t* from, uint32_t n, uint32_t* moved) {
        uint32_t done = 0;
        const bool ok = m_device.WriteAt(at, from, n, &done);
        *moved = std::min(done, n);
        if (!ok) m_error = m_device.LastError();
        return ok;
    }

    // The buffer of one sector, made when a write first needs it (most
    // writes are whole sectors that go straight from the caller's data).
    uint8_t* Sector() {
        if (m_sector.empty()) m_sector.resize(m_unit);
        return m_sector.data();
    }

    // One whole sector from the sector buffer.
    bool SectorRequest(uint64_t at) {
        uint32_t moved = 0;
        return Request(at, Sector(), m_unit, &moved);
    }

    // `n` bytes at `into` of the sector at `start`, the rest of it as the
    // rules keep it.
    bool Partial(uint64_t start, uint32_t into, const uint8_t* from, uint32_t n) {
        if (m_rules.partial == PartialSectors::Merged) {
            if (ReadDeviceRange(m_device, start, Sector(), m_unit, m_unit, ShortRead::None) != m_unit) {
                m_error = m_device.LastError();
                return false;
            }
        } else {
            std::memset(Sector(), 0, m_unit);
        }
        std::memcpy(Sector() + into, from, n);
        return SectorRequest(start);
    }

    bool Retry(uint64_t from, uint64_t to) {
        if (m_rules.beforeRetry && !m_rules.beforeRetry(m_error)) return false;
        return SectorPass(from, to);
    }

    // One request per sector of [from, to); every sector goes from the
    // sector buffer, so the disk is never handed the caller's bytes past the
    // range. Pieces end on the sector grid when partial sectors are merged,
    // else they are sectors from `from` on.
    bool SectorPass(uint64_t from, uint64_t to) {
        if (m_rules.partial == PartialSectors::Refused && (to - from) % m_unit) {
            m_error = kErrInvalidParameter;
            return false;
        }
        while (from < to) {
            const uint64_t at = m_offset + from;
            const uint32_t into =
                m_rules.partial == PartialSectors::Merged ? static_cast<uint32_t>(at % m_unit) : 0;
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(to - from, m_unit - into));
            bool ok = false;
            if (n == m_unit) {
                std::memcpy(Sector(), m_data + from, m_unit);
                ok = SectorRequest(at);
            } else {
                ok = Partial(at - into, into, m_data + from, n);
            }
            if (!ok) return false;
            from += n;
        }
        return true;
    }

    Device& m_device;
    const uint64_t m_offset;
    const uint8_t* const m_data;
    const uint64_t m_length;
    const DeviceWriteRules& m_rules;
    const uint32_t m_unit;
    const uint32_t m_requestMax;
    std::vector<uint8_t> m_sector;
    uint32_t m_error = 0;
};

} // namespace

bool WriteDeviceRange(Device& device, uint64_t offset, const void* data, uint64_t length,
                      const DeviceWriteRules& rules, uint32_t* error) {
    if (error) *error = 0;
    if (length == 0) return true;
    const uint32_t unit = rules.unit;
    if (!data || unit == 0 || unit % 512 != 0 || offset > UINT64_MAX - length ||
        (rules.partial == PartialSectors::ZeroPadded && offset % unit != 0)) {
        if (error) *error = kErrInvalidParameter;
        return false;
    }
    RangeWriter writer(device, offset, static_cast<const uint8_t*>(data), length, rules);
    if (writer.Run()) return true;
    if (error) *error = writer.Error();
    return false;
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

uint32_t ReadSourceSector(const char* path, uint64_t offset, uint8_t (&sector)[512]) {
    auto device = OpenSourceDevice(path);
    if (!device) return 0;
    const uint32_t got = ReadDeviceRange(*device, offset, sector, sizeof sector, 512);
    return got ? got : ReadDeviceRange(*device, offset, sector, sizeof sector, 4096);
}

} // namespace plm
