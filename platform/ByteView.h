// A read-only window over bytes that came from a disk. Every read is checked
// against the window: a field that does not fit answers false (or the fallback)
// instead of reading outside the buffer. All on-disk parsers read through it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plm {

class ByteView {
public:
    ByteView() = default;
    ByteView(const void* data, size_t size) : m_p(static_cast<const uint8_t*>(data)), m_n(size) {}

    const uint8_t* data() const { return m_p; }
    size_t size() const { return m_n; }
    bool empty() const { return m_n == 0; }

    // True when [offset, offset + length) lies inside the view (no overflow).
    bool Has(uint64_t offset, uint64_t length) const { return offset <= m_n && length <= m_n - offset; }

    // A sub-window; empty when it does not fit.
    ByteView Sub(uint64_t offset, uint64_t length) const {
        return Has(offset, length) ? ByteView(m_p + offset, static_cast<size_t>(length)) : ByteView();
    }
    ByteView From(uint64_t offset) const { return offset <= m_n ? ByteView(m_p + offset, m_n - offset) : ByteView(); }

    bool U8(uint64_t off, uint8_t& v) const { return Get(off, 1, v); }
    bool U16(uint64_t off, uint16_t& v) const { return Get(off, 2, v); }
    bool U32(uint64_t off, uint32_t& v) const { return Get(off, 4, v); }
    bool U64(uint64_t off, uint64_t& v) const { return Get(off, 8, v); }
    bool U16BE(uint64_t off, uint16_t& v) const { return GetBE(off, 2, v); }
    bool U32BE(uint64_t off, uint32_t& v) const { return GetBE(off, 4, v); }
    bool U64BE(uint64_t off, uint64_t& v) const { return GetBE(off, 8, v); }

    // Little-endian reads that give 0 past the end, for fields whose absence
    // the caller has already ruled out with Has().
    uint8_t u8(uint64_t off) const { uint8_t v = 0; U8(off, v); return v; }
    uint16_t u16(uint64_t off) const { uint16_t v = 0; U16(off, v); return v; }
    uint32_t u32(uint64_t off) const { uint32_t v = 0; U32(off, v); return v; }
    uint64_t u64(uint64_t off) const { uint64_t v = 0; U64(off, v); return v; }
    uint16_t u16be(uint64_t off) const { uint16_t v = 0; U16BE(off, v); return v; }
    uint32_t u32be(uint64_t off) const { uint32_t v = 0; U32BE(off, v); return v; }
    uint64_t u64be(uint64_t off) const { uint64_t v = 0; U64BE(off, v); return v; }

    // Unsigned little-endian number of 1 to 8 bytes (runlist fields).
    bool UVar(uint64_t off, unsigned width, uint64_t& v) const {
        if (width == 0 || width > 8 || !Has(off, width)) return false;
        v = 0;
        for (unsigned i = 0; i < width; ++i) v |= uint64_t(m_p[off + i]) << (8 * i);
        return true;
    }
    // Signed little-endian number of 1 to 8 bytes, sign-extended.
    bool SVar(uint64_t off, unsigned width, int64_t& v) const {
        uint64_t u;
        if (!UVar(off, width, u)) return false;
        if (width < 8 && (u >> (8 * width - 1)) & 1) u |= ~uint64_t(0) << (8 * width);
        v = static_cast<int64_t>(u);
        return true;
    }

    // Copies `length` bytes at `off` into `out`; false (and nothing copied) when they do not fit.
    bool Copy(uint64_t off, void* out, uint64_t length) const {
        if (!Has(off, length)) return false;
        if (length) std::memcpy(out, m_p + off, static_cast<size_t>(length));
        return true;
    }
    // True when the bytes at `off` equal `sig` (length `n`).
    bool Matches(uint64_t off, const void* sig, size_t n) const {
        return Has(off, n) && std::memcmp(m_p + off, sig, n) == 0;
    }

private:
    template <typename T> bool Get(uint64_t off, unsigned n, T& v) const {
        if (!Has(off, n)) return false;
        uint64_t x = 0;
        for (unsigned i = 0; i < n; ++i) x |= uint64_t(m_p[off + i]) << (8 * i);
        v = static_cast<T>(x);
        return true;
    }
    template <typename T> bool GetBE(uint64_t off, unsigned n, T& v) const {
        if (!Has(off, n)) return false;
        uint64_t x = 0;
        for (unsigned i = 0; i < n; ++i) x = (x << 8) | m_p[off + i];
        v = static_cast<T>(x);
        return true;
    }

    const uint8_t* m_p = nullptr;
    size_t m_n = 0;
};

} // namespace plm
