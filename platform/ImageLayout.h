// The partition table of a disk image as the system would report it: an MBR
// disk lists its four slots and then four entries per extended boot record;
// a GPT disk lists its used entries. Also writes an MBR layout back.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace plm {

using Guid16 = std::array<uint8_t, 16>;

struct LayoutEntry {
    uint64_t startSector = 0;
    uint64_t sectorCount = 0;
    uint32_t number = 0;         // partition number, 0 for empty slots and links
    // MBR
    uint8_t type = 0;
    bool boot = false;
    bool recognized = false;
    uint32_t hiddenSectors = 0;
    // GPT
    Guid16 typeGuid{};
    Guid16 idGuid{};
    uint64_t attributes = 0;
    std::array<uint16_t, 36> name{};
};

class ImageLayout {
public:
    enum class Style { Mbr, Gpt, Raw };
    using SectorReader = std::function<bool(uint64_t sector, void* buffer)>;  // one sector
    using SectorWriter = std::function<bool(uint64_t sector, const void* buffer)>;

    // Reads the tables; false only when sector 0 cannot be read.
    bool Read(const SectorReader& read, uint32_t sectorSize, uint64_t totalSectors);

    Style style = Style::Raw;
    uint32_t signature = 0;
    Guid16 diskId{};
    uint64_t firstUsable = 0, lastUsable = 0;
    uint32_t maxEntries = 0;
    std::vector<LayoutEntry> entries;
    std::vector<uint64_t> ebrSectors;  // where each group of four after the MBR came from

    // The entry of a partition (not a link) beginning at `sector`.
    const LayoutEntry* FindByStart(uint64_t sector) const;

    static bool IsContainer(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }
    static bool IsRecognized(uint8_t type);

    // Writes an MBR layout (four slots, then four entries per EBR) back to the
    // disk: each EBR sits where the extended entry before it points. Boot code
    // and other bytes of the sectors are kept.
    static bool WriteMbr(const std::vector<LayoutEntry>& entries, uint32_t signature, uint32_t sectorSize,
                         uint64_t totalSectors, const SectorReader& read, const SectorWriter& write);

private:
    bool ReadGpt(const SectorReader& read, uint32_t sectorSize, uint64_t totalSectors);
};

} // namespace plm
