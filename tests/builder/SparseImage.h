// An image file that tests write piece by piece. Only written ranges take
// space on disk: the rest stays a hole and reads as zeros.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tb {

class SparseImage {
public:
    // Creates (or empties) the file at `path` (a system path) with `bytes` bytes.
    SparseImage(const std::string& path, uint64_t bytes, uint32_t sectorSize = 512);
    ~SparseImage();
    SparseImage(const SparseImage&) = delete;
    SparseImage& operator=(const SparseImage&) = delete;

    const std::string& Path() const { return m_path; }
    uint64_t Size() const { return m_size; }
    uint32_t SectorSize() const { return m_sectorSize; }
    uint64_t Sectors() const { return m_size / m_sectorSize; }

    void Write(uint64_t offset, const void* data, size_t length);
    void Write(uint64_t offset, const std::vector<uint8_t>& data) { Write(offset, data.data(), data.size()); }
    void WriteSector(uint64_t sector, const std::vector<uint8_t>& data) { Write(sector * m_sectorSize, data); }
    // Fills sectors with a repeating pattern (bytes of `pattern`), e.g. to stand for old data.
    void Fill(uint64_t firstSector, uint64_t count, const std::vector<uint8_t>& pattern);
    std::vector<uint8_t> Read(uint64_t offset, size_t length) const;
    std::vector<uint8_t> ReadSector(uint64_t sector) const { return Read(sector * m_sectorSize, m_sectorSize); }

private:
    std::string m_path;
    uint64_t m_size;
    uint32_t m_sectorSize;
    void* m_handle;
};

// Little-endian stores into a byte vector, growing it when needed.
void PutU8(std::vector<uint8_t>& b, size_t at, uint8_t v);
void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v);
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v);
void PutU64(std::vector<uint8_t>& b, size_t at, uint64_t v);
void PutBytes(std::vector<uint8_t>& b, size_t at, const void* data, size_t n);
void PutText(std::vector<uint8_t>& b, size_t at, const std::string& s);

// File contents whose bytes differ from cluster to cluster (a read from the
// wrong cluster shows), the same for the same length and seed.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed);

} // namespace tb
