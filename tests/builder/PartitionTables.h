// Partition tables for test disks: MBR with extended chains (including the
// damaged shapes real disks show) and GPT with its backup copy.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/builder/SparseImage.h"

namespace tb {

using Guid = std::array<uint8_t, 16>;

// A GUID from its text form, stored the way GPT stores it (first three
// groups little-endian).
Guid ParseGuid(const std::string& text);

struct MbrSlot {
    uint8_t type = 0;
    uint32_t start = 0;  // as stored: absolute for the MBR, relative in an EBR
    uint32_t count = 0;
    bool boot = false;
};

class MbrDisk {
public:
    explicit MbrDisk(uint32_t signature = 0x1A2B3C4D) : m_signature(signature) {}

    MbrDisk& Primary(int slot, uint8_t type, uint64_t start, uint64_t count, bool boot = false);
    MbrDisk& Extended(int slot, uint64_t start, uint64_t count, uint8_t type = 0x05);
    // A logical drive whose EBR sits at `ebrSector`, starting at absolute
    // `start`; successive calls chain the EBRs in call order.
    MbrDisk& Logical(uint64_t ebrSector, uint8_t type, uint64_t start, uint64_t count);
    // Overrides one entry of an EBR as stored (for self-links, cycles, a
    // third entry, links out of the extended partition...).
    MbrDisk& RawEbrEntry(uint64_t ebrSector, int index, const MbrSlot& slot);

    void Write(SparseImage& image) const;

private:
    struct LogicalDrive { uint64_t ebr; uint8_t type; uint64_t start, count; };
    uint32_t m_signature;
    std::array<MbrSlot, 4> m_slots{};
    uint64_t m_extStart = 0, m_extCount = 0;
    std::vector<LogicalDrive> m_logicals;
    std::map<uint64_t, std::map<int, MbrSlot>> m_raw;
};

struct GptPartition {
    Guid type{};
    Guid id{};
    uint64_t first = 0, last = 0;  // inclusive sectors
    uint64_t attributes = 0;
    std::u16string name;
};

class GptDisk {
public:
    static const Guid kBasicData, kMsReserved, kLdmMetadata, kLdmData, kEfiSystem;

    explicit GptDisk(const Guid& diskId = ParseGuid("6E3F1A52-9C1D-4B7E-8A11-0F2C5D7E9B30")) : m_diskId(diskId) {}
    GptDisk& Add(const Guid& type, uint64_t first, uint64_t last, const std::u16string& name = u"");
    // Writes the protective MBR, both headers and both entry arrays.
    void Write(SparseImage& image) const;
    // First sector a partition may use for the given sector size.
    static uint64_t FirstUsable(uint32_t sectorSize);

    std::vector<GptPartition> partitions;

private:
    Guid m_diskId;
};

// The disk-map file that tells the device layer which image is which disk.
class DiskMapFile {
public:
    DiskMapFile& Disk(int number, const std::string& path, bool readOnly = false, uint32_t sectorSize = 512);
    DiskMapFile& Volume(char letter, int disk, uint64_t startSector, const std::string& extra = "");
    DiskMapFile& VolumeImage(char letter, const std::string& path, const std::string& extra = "");
    DiskMapFile& Fault(int disk, const std::string& what);
    const std::string& Text() const { return m_text; }
    void Write(const std::string& path) const;

private:
    std::string m_text;
};

} // namespace tb
