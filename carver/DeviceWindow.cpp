#include "carver/DeviceWindow.h"

#include <new>

#include "carver/LengthFinders.h"
#include "common/Globals.h"
#include "engine/ProgressClock.h"
#include "platform/Clock.h"
#include "platform/Device.h"

namespace {

constexpr uint64_t kSector = 512;
// No carved file is measured past 4 GiB; positions beyond that are never
// read, which also keeps every device offset far from overflowing.
constexpr uint64_t kFarthest = uint64_t(1) << 33;
constexpr uint64_t kTickMilliseconds = 250;
// The first read at a new place; each read that goes on where the last one
// ended doubles, up to the whole window.
constexpr uint32_t kFirstReadBytes = 8192;

thread_local WindowLease* t_lease = nullptr;

} // namespace

WindowLease::WindowLease() : m_buffer(new (std::nothrow) uint8_t[DeviceWindow::kWindowBytes]) {
    if (!t_lease) t_lease = this;
}

WindowLease::~WindowLease() {
    if (t_lease == this) t_lease = nullptr;
}

void WindowLease::Offer(const plm::Device* device, uint64_t fileStart, plm::ByteView inMemory) {
    m_device = device;
    m_fileStart = fileStart;
    m_inMemory = inMemory;
    m_verified = 0;
}

DeviceWindow::DeviceWindow(plm::Device& device, uint64_t fileStart) : m_device(device), m_start(fileStart) {
    WindowLease* lease = t_lease;
    if (lease && lease->m_buffer && !lease->m_busy && lease->m_device == &device && lease->m_fileStart == fileStart) {
        lease->m_busy = true;
        m_lease = lease;
        m_buffer = lease->m_buffer.get();
        // The scan read these bytes a moment ago: they serve until the walk
        // needs more.
        if (!lease->m_inMemory.empty()) {
            m_data = lease->m_inMemory.data();
            m_valid = static_cast<uint32_t>(lease->m_inMemory.size() < kWindowBytes ? lease->m_inMemory.size()
                                                                                     : kWindowBytes);
            m_readable = m_valid;
            m_lastRead = m_valid;
        }
        return;
    }
    m_own.reset(new (std::nothrow) uint8_t[kWindowBytes]);
    m_buffer = m_own.get();
}

DeviceWindow::~DeviceWindow() {
    if (!m_lease) return;
    m_lease->m_verified = m_verified;
    m_lease->m_busy = false;
}

uint32_t DeviceWindow::ReadSize(uint64_t base) const {
    if (m_valid == 0 || base != m_base + m_valid) return kFirstReadBytes;
    const uint64_t next = m_lastRead < kFirstReadBytes ? kFirstReadBytes : uint64_t(m_lastRead) * 2;
    return next > kWindowBytes ? kWindowBytes : static_cast<uint32_t>(next);
}

bool DeviceWindow::Has(uint64_t pos, uint32_t length) {
    if (!m_buffer || length == 0 || length > kWindowBytes - kSector) return false;
    if (pos >= m_base && pos - m_base <= m_valid && length <= m_valid - (pos - m_base)) return true;
    if (pos > kFarthest) return false;
    if (m_endKnown && pos + length > m_end) return false;
    const uint64_t base = pos & ~(kSector - 1);
    // Enough for the field, and more where the walk reads on.
    const uint64_t need = (pos + length - base + kSector - 1) & ~(kSector - 1);
    uint32_t size = ReadSize(base);
    if (size < need) size = static_cast<uint32_t>(need);
    if (Load(base, size) && pos + length <= m_base + m_valid) return true;
    if (m_endKnown) return false;
    // The window could not be read whole (a damaged sector somewhere in
    // it): try the sectors of the field alone.
    const uint64_t last = (pos + length + kSector - 1) & ~(kSector - 1);
    return Load(base, static_cast<uint32_t>(last - base)) && pos + length <= m_base + m_valid;
}

bool DeviceWindow::Load(uint64_t base, uint32_t bytes) {
    m_base = base;
    m_valid = 0;
    m_data = m_buffer;
    m_lastRead = bytes;
    if (m_start > ~uint64_t(0) - base) return false;
    ++m_reads;
    uint32_t got = 0;
    const bool ok = m_device.Seek(m_start + base) && m_device.Read(m_buffer, bytes, &got);
    if (!ok) {
        const uint32_t error = m_device.LastError();
        // Refused at the position: the device ends at or before it.
        if (error == plm::kErrSectorNotFound || error == plm::kErrHandleEof) EndBefore(base);
        return false;
    }
    m_valid = got > bytes ? bytes : got;
    if (base + m_valid > m_readable) m_readable = base + m_valid;
    if (m_valid < bytes) {
        const uint64_t end = base + m_valid;
        if (!m_endKnown || end < m_end) {
            m_endKnown = true;
            m_end = end;
        }
    }
    return m_valid > 0;
}

int DeviceWindow::Probe(uint64_t pos) {
    uint8_t sector[kSector];
    if (m_start > ~uint64_t(0) - pos) return 0;
    ++m_reads;
    uint32_t got = 0;
    if (m_device.Seek(m_start + pos) && m_device.Read(sector, sizeof sector, &got) && got == sizeof sector) {
        if (pos + kSector > m_readable) m_readable = pos + kSector;
        return 1;
    }
    const uint32_t error = m_device.LastError();
    return error == plm::kErrSectorNotFound || error == plm::kErrHandleEof || got < sizeof sector ? 0 : -1;
}

void DeviceWindow::EndBefore(uint64_t refused) {
    if (m_endKnown && m_end <= refused) return;
    // The end lies between the furthest sector read (readable) and the
    // refused one: halve the sectors between them until one is left.
    uint64_t lo = m_readable & ~(kSector - 1), hi = refused;
    while (hi > lo + kSector) {
        const uint64_t mid = lo + ((hi - lo) / 2 & ~(kSector - 1));
        if (Probe(mid) == 0) hi = mid;
        else lo = mid + kSector;  // read, or failing for another reason: the device holds it
    }
    if (hi > lo && Probe(lo) == 1) lo = hi;
    m_endKnown = true;
    m_end = lo > m_readable ? lo : m_readable;
}

plm::ByteView DeviceWindow::From(uint64_t pos) {
    if (!Has(pos, 1)) return plm::ByteView();
    return plm::ByteView(m_data + (pos - m_base), static_cast<size_t>(m_valid - (pos - m_base)));
}

uint32_t DeviceWindow::Clamp(uint64_t length) {
    if (length > 0xFFFFFFFFull) length = 0xFFFFFFFFull;
    if (m_buffer && !m_endKnown && length > m_readable) {
        // Does the device hold the file's last byte?
        const uint64_t last = (length - 1) & ~(kSector - 1);
        if (Probe(last) == 0) EndBefore(last);
    }
    if (m_endKnown && length > m_end) length = m_end;
    return ClampLength(length);
}

void DeviceWindow::Step() {
    const uint64_t tick = plm::TickMilliseconds();
    if (m_ticked && tick - m_lastTick < kTickMilliseconds) return;
    m_ticked = true;
    m_lastTick = tick;
    const int64_t now = ReadClockSeconds();
    g_qwNowSeconds = now;
    UpdateElapsedTime(g_qwStartSeconds.load(), now);
}
