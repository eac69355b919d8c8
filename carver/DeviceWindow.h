// The reader of the length finders that follow a file's structure across the
// device: it keeps one 409,600-byte window of the file in memory and moves
// the window wherever the walk asks for a field.
//
// Positions count bytes from the file's first byte. A field is read only
// when all its bytes came from the device: a field that straddles the end of
// the window is read after the window has moved to cover it, never from
// stale or zero bytes. A read that comes back short marks the device's end;
// lengths the finders answer are clamped there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/ByteView.h"

namespace plm {
class Device;
}

class DeviceWindow {
public:
    static constexpr uint32_t kWindowBytes = 409600;

    DeviceWindow(plm::Device& device, uint64_t fileStart);
    DeviceWindow(const DeviceWindow&) = delete;
    DeviceWindow& operator=(const DeviceWindow&) = delete;

    // False when the work buffer could not be had (the finder then answers 0).
    bool Allocated() const { return m_buffer != nullptr; }

    // True when the `length` bytes at `pos` (at most a few sectors) are in
    // memory, reading them from the device when they are not.
    bool Has(uint64_t pos, uint32_t length);

    bool U8(uint64_t pos, uint8_t& v) { return Has(pos, 1) && View().U8(pos - m_base, v); }
    bool U16(uint64_t pos, uint16_t& v) { return Has(pos, 2) && View().U16(pos - m_base, v); }
    bool U32(uint64_t pos, uint32_t& v) { return Has(pos, 4) && View().U32(pos - m_base, v); }
    bool U64(uint64_t pos, uint64_t& v) { return Has(pos, 8) && View().U64(pos - m_base, v); }
    bool U16BE(uint64_t pos, uint16_t& v) { return Has(pos, 2) && View().U16BE(pos - m_base, v); }
    bool U32BE(uint64_t pos, uint32_t& v) { return Has(pos, 4) && View().U32BE(pos - m_base, v); }
    bool U64BE(uint64_t pos, uint64_t& v) { return Has(pos, 8) && View().U64BE(pos - m_base, v); }
    bool Matches(uint64_t pos, const void* bytes, uint32_t n) {
        return Has(pos, n) && View().Matches(pos - m_base, bytes, n);
    }
    // Copies `n` bytes (at most a few sectors); false when they cannot be read.
    bool Copy(uint64_t pos, void* out, uint32_t n) { return Has(pos, n) && View().Copy(pos - m_base, out, n); }

    // The bytes in memory from `pos` to the end of the window (after a
    // successful Has(pos, 1)); empty otherwise. For scans over file data.
    plm::ByteView From(uint64_t pos);

    // True once a read has shown where the device ends; DeviceEnd() is then
    // the number of the file's bytes that the device holds.
    bool EndKnown() const { return m_endKnown; }
    uint64_t DeviceEnd() const { return m_end; }
    // The length as a finder answers it: never past the device's end, never
    // wrapped to 32 bits. A length beyond everything read so far is checked
    // against the device with one more read.
    uint32_t Clamp(uint64_t length);

    // One step of a walk: keeps the elapsed-time text moving while a long
    // file is walked (at most a few refreshes a second).
    void Step();

    // Reads done so far (for tests and the bench).
    uint32_t Reads() const { return m_reads; }

private:
    plm::ByteView View() const { return plm::ByteView(m_buffer.get(), m_valid); }
    bool Load(uint64_t base, uint32_t bytes);
    // Reads one sector at `pos` into a buffer of its own: 1 read, 0 refused
    // because the device ends before it, -1 failed otherwise.
    int Probe(uint64_t pos);
    // The device was found to end at or before `refused`: finds the exact
    // end between what has been read and there.
    void EndBefore(uint64_t refused);

    plm::Device& m_device;
    uint64_t m_start;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint64_t m_base = 0;    // file position of the buffer's first byte
    uint32_t m_valid = 0;   // bytes of the buffer that came from the device
    bool m_endKnown = false;
    uint64_t m_end = 0;
    uint64_t m_readable = 0;  // the end of the furthest bytes read
    uint64_t m_lastTick = 0;
    bool m_ticked = false;
    uint32_t m_reads = 0;
};
