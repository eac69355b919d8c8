/*
 * Backs test disk images with a fixed-size sparse file and supplies little-endian byte stores and
 * a repeatable fill pattern. The constructor creates or empties the file, marks it sparse and
 * extends it, and the one handle it keeps serves every positioned read and write until the
 * destructor closes it. Fill and the sector helpers all funnel into Write, which checks bounds
 * against the size fixed at construction.
 */
#include "tests/builder/SparseImage.h"

#include <windows.h>
#include <winioctl.h>

#include <stdexcept>

namespace tb {

SparseImage::SparseImage(const std::string& path, uint64_t bytes, uint32_t sectorSize)
    : m_path(path), m_size(bytes), m_sectorSize(sectorSize) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create image " + path);
    DWORD got = 0;
    // Marking the file sparse before extending it lets the new length stay a hole instead of
    // allocated zeros.
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &got, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(bytes);
    if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
        CloseHandle(h);
        throw std::runtime_error("cannot size image " + path);
    }
    m_handle = h;
}

SparseImage::~SparseImage() { CloseHandle(m_handle); }

void SparseImage::Write(uint64_t offset, const void* data, size_t length) {
    // Comparing length with the room left avoids overflow in offset + length. In a 1024-byte
    // image, offset 1000 accepts 24 bytes and rejects 25.
    if (offset > m_size || length > m_size - offset) throw std::runtime_error("write past the image end");
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD put = 0;
    if (!WriteFile(m_handle, data, static_cast<DWORD>(length), &put, &ov) || put != length)
        throw std::runtime_error("image write failed");
}

void SparseImage::Fill(uint64_t firstSector, uint64_t count, const std::vector<uint8_t>& pattern) {
    std::vector<uint8_t> chunk(64 * 1024);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = pattern[i % pattern.size()];
    // The phase counts from the first filled byte, so pattern byte 0 lands at the start of
    // firstSector. With a 1000-byte pattern, the second 64 KB chunk has phase 65536 % 1000 = 536
    // and gets a shifted copy, while phase-0 chunks reuse the prebuilt one.
    uint64_t at = firstSector * m_sectorSize, end = (firstSector + count) * m_sectorSize;
    while (at < end) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - at));
        // keep the pattern continuous across chunks
        size_t phase = static_cast<size_t>((at - firstSector * m_sectorSize) % pattern.size());
        if (phase == 0) Write(at, chunk.data(), n);
        else {
            std::vector<uint8_t> c(n);
            for (size_t i = 0; i < n; ++i) c[i] = pattern[(phase + i) % pattern.size()];
            Write(at, c.data(), n);
        }
        at += n;
    }
}

std::vector<uint8_t> SparseImage::Read(uint64_t offset, size_t length) const {
    // The buffer is zeroed before the read and always has exactly `length` bytes.
    std::vector<uint8_t> out(length, 0);
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    ReadFile(m_handle, out.data(), static_cast<DWORD>(length), &got, &ov);
    return out;
}

void PutU8(std::vector<uint8_t>& b, size_t at, uint8_t v) {
    // Growing here lets every wider store and PutBytes write past the end of a short buffer.
    // Multi-byte values go lowest byte first.
    if (b.size() < at + 1) b.resize(at + 1);
    b[at] = v;
}
void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    for (int i = 0; i < 2; ++i) PutU8(b, at + i, static_cast<uint8_t>(v >> (8 * i)));
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) PutU8(b, at + i, static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
    for (int i = 0; i < 8; ++i) PutU8(b, at + i, static_cast<uint8_t>(v >> (8 * i)));
}
void PutBytes(std::vector<uint8_t>& b, size_t at, const void* data, size_t n) {
    if (b.size() < at + n) b.resize(at + n);
    auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) b[at + i] = p[i];
}
void PutText(std::vector<uint8_t>& b, size_t at, const std::string& s) { PutBytes(b, at, s.data(), s.size()); }

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    // 7 * 256 is a multiple of 256, so without the i / 251 term, bytes 256 apart would match. That
    // term adds 1 or 2 across any 256-byte gap, so they always differ.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return b;
}

} // namespace tb
