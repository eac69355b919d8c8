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

namespace {

// One read by its rules. The requests cover the range with whole sectors from
// `m_start` to `m_stop`; a range that is whole sectors is read straight into
// the caller's buffer, any other through a buffer of whole sectors.
class RangeReader {
public:
    RangeReader(Device& device, uint64_t offset, uint8_t* out, uint64_t length, const DeviceReadRules& rules)
        : m_device(device), m_out(out), m_offset(offset), m_end(offset + length), m_rules(rules), m_unit(rules.unit),
          m_start(offset - offset % m_unit), m_stop((m_end + m_unit - 1) / m_unit * m_unit),
          m_direct(offset % m_unit == 0 && length % m_unit == 0),
          m_requestMax(std::max<uint64_t>(
              m_unit, std::min<uint64_t>(rules.requestMax, m_direct ? UINT64_MAX : kPieceBytes) / m_unit * m_unit)) {}

    void Run(DeviceReadReport& r) {
        if (m_rules.passes == ReadPasses::Sectors) {
            SectorPass(m_start, m_stop);
        } else {
            for (uint64_t pos = m_start; pos < m_stop && !m_ended;) {
                const uint64_t n = std::min(m_requestMax, m_stop - pos);
                uint64_t moved = 0;
                if (Request(pos, n, &moved)) {
                    pos += n;
                    continue;
                }
                if (m_rules.passes == ReadPasses::Whole ||
                    (m_rules.beforeRetry && !m_rules.beforeRetry(m_requestError))) {
                    End(pos + moved, m_requestError);
                    break;
                }
                if (m_rules.passes == ReadPasses::WholeThenAll) {
                    SectorPass(m_start, m_stop);
                    break;
                }
                SectorPass(pos + moved / m_unit * m_unit, pos + n);
                pos += n;
            }
        }
        Finish(r);
    }

private:
    // The part of [from, to) that lies in the range, as positions in `m_out`.
    uint64_t InFrom(uint64_t at) const { return std::max(at, m_offset) - m_offset; }
    uint64_t InTo(uint64_t at) const { return std::min(std::max(at, m_offset), m_end) - m_offset; }

    // One request of `n` bytes at `at`; true when it read them all. *moved:
    // the bytes it read, whose part in the range is in `m_out`.
    bool Request(uint64_t at, uint64_t n, uint64_t* moved) {
        uint8_t* into = nullptr;
        if (m_direct) {
            into = m_out + (at - m_offset);
        } else {
            if (m_piece.empty()) m_piece.resize(static_cast<size_t>(std::min(m_requestMax, m_stop - m_start)));
            into = m_piece.data();
        }
        uint32_t got = 0;
        const bool ok = m_device.Seek(at) && m_device.Read(into, static_cast<uint32_t>(n), &got);
        *moved = std::min<uint64_t>(got, n);
        if (!m_direct && InTo(at + *moved) > InFrom(at))
            std::memcpy(m_out + InFrom(at), into + (m_offset > at ? m_offset - at : 0),
                        static_cast<size_t>(InTo(at + *moved) - InFrom(at)));
        if (ok && *moved == n) return true;
        m_requestError = ok ? 0 : m_device.LastError();
        return false;
    }

    // One request per sector of [from, to). A sector that lies in the range
    // whole is read straight into it; one it covers in part through the
    // sector buffer, so nothing lands outside the range.
    void SectorPass(uint64_t from, uint64_t to) {
        for (uint64_t at = from; at < to && !m_ended; at += m_unit) {
            const bool inside = at >= m_offset && at + m_unit <= m_end;
            if (!inside && m_sector.empty()) m_sector.resize(m_unit);
            uint8_t* into = inside ? m_out + (at - m_offset) : m_sector.data();
            uint32_t got = 0;
            const bool ok = m_device.Seek(at) && m_device.Read(into, m_unit, &got) && got >= m_unit;
            const uint64_t a = InFrom(at), b = InTo(at + m_unit);
            if (ok) {
                if (!inside && b > a)
                    std::memcpy(m_out + a, into + (m_offset > at ? m_offset - at : 0), static_cast<size_t>(b - a));
                continue;
            }
            const uint32_t error = m_device.LastError();
            if (b > a) std::memset(m_out + a, 0, static_cast<size_t>(b - a));
            if (m_unread.empty()) m_firstError = error;
            m_unread.push_back(at);
            if (m_rules.unread != UnreadSectors::Skipped) End(at, error);
            else m_lost += b - a;
        }
    }

    // The read ends at device byte `at`: nothing after it counts.
    void End(uint64_t at, uint32_t error) {
        m_ended = true;
        m_through = InTo(at);
        m_endError = error;
        const uint64_t length = m_end - m_offset;
        if (m_through < length) std::memset(m_out + m_through, 0, static_cast<size_t>(length - m_through));
    }

    void Finish(DeviceReadReport& r) {
        const uint64_t length = m_end - m_offset;
        r.through = m_ended ? m_through : length;
        r.error = m_ended ? m_endError : m_unread.empty() ? 0 : m_firstError;
        r.bytes = r.through - std::min(r.through, m_lost);
        if (m_rules.unread == UnreadSectors::FailRead && r.bytes < length) {
            std::memset(m_out, 0, static_cast<size_t>(length));
            r.bytes = 0;
            r.through = 0;
        }
        r.unread = std::move(m_unread);
    }

    Device& m_device;
    uint8_t* const m_out;
    const uint64_t m_offset, m_end;
    const DeviceReadRules& m_rules;
    const uint32_t m_unit;
    const uint64_t m_start, m_stop;
    const bool m_direct;
    const uint64_t m_requestMax;
    std::vector<uint8_t> m_piece, m_sector;
    std::vector<uint64_t> m_unread;
    uint64_t m_lost = 0;  // bytes of the range in unread sectors
    bool m_ended = false;
    uint64_t m_through = 0;
    uint32_t m_requestError = 0, m_firstError = 0, m_endError = 0;
};

} // namespace

bool DeviceReadReport::Holds(uint64_t pos, uint64_t n) const {
    if (pos > through || n > through - pos) return false;
    if (n == 0 || unread.empty()) return true;
    const uint64_t first = offset + pos, last = first + n - 1;
    // The last unread sector that begins at or before the last byte.
    const auto after = std::upper_bound(unread.begin(), unread.end(), last);
    return after == unread.begin() || *std::prev(after) + unit <= first;
}

DeviceReadReport ReadDeviceRange(Device& device, uint64_t offset, void* out, uint64_t length,
                                 const DeviceReadRules& rules) {
    DeviceReadReport r;
    r.offset = offset;
    r.length = length;
    r.unit = rules.unit;
    if (length == 0) return r;
    auto* dest = static_cast<uint8_t*>(out);
    if (!dest || length > SIZE_MAX) {
        r.error = kErrInvalidParameter;
        return r;
    }
    if (rules.unit == 0 || rules.unit % 512 != 0 || length > UINT64_MAX - rules.unit ||
        offset > UINT64_MAX - rules.unit - length) {
        std::memset(dest, 0, static_cast<size_t>(length));
        r.error = kErrInvalidParameter;
        return r;
    }
    // No zero-fill ahead of the requests: every byte the read does not bring
    // is zeroed where it is found missing (a failed sector, the rest after the
    // read ended), so a read that meets no fault costs only its requests.
    RangeReader reader(device, offset, dest, length, rules);
    reader.Run(r);
    return r;
}

uint32_t ReadDeviceRange(Device& device, uint64_t offset, void* out, uint32_t length, uint32_t unit,
                         ShortRead rule) {
    if (length == 0) return 0;
    DeviceReadRules rules;
    rules.unit = unit == 0 ? 512 : unit;
    rules.passes = ReadPasses::Whole;
    rules.unread = rule == ShortRead::None ? UnreadSectors::FailRead : UnreadSectors::EndRead;
    return static_cast<uint32_t>(ReadDeviceRange(device, offset, out, uint64_t(length), rules).bytes);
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
