// The used-space scan of the start-up partition checks: straight from the
// disk, without opening the volume. Never writes.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/ErrorBox.h"
#include "fat/format/FatChain.h"
#include "fat/format/FatStructures.h"
#include "fat/volume/FatEngine.h"
#include "platform/ByteView.h"
#include "platform/DeviceRange.h"

namespace {

constexpr uint32_t kChunkBytes = 409600;

bool TypeIs(const char (&field)[8], const char* name) { return std::strncmp(field, name, 5) == 0; }

// The FSInfo count as it stands, unless it holds both an 0xFF byte and a
// zero byte (a half-written count): then the FAT is counted instead.
bool CountTaken(uint32_t count) {
    bool ff = false, zero = false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t b = static_cast<uint8_t>(count >> (8 * i));
        ff = ff || b == 0xFF;
        zero = zero || b == 0;
    }
    return !(ff && zero);
}

} // namespace

uint64_t CFatEngine::ScanFatUsage(plm::Device* handle, int /*disk*/, uint64_t bootOffset, int bytesPerSector,
                                  uint64_t* fsSectors) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunkBytes]);
    if (!buffer) {
        ShowErrorBox("Run out of the memory.", kMbOk);
        return 0;
    }
    uint64_t ignored = 0;
    if (!fsSectors) fsSectors = &ignored;
    const uint32_t unit = bytesPerSector > 0 && bytesPerSector % 512 == 0 ? static_cast<uint32_t>(bytesPerSector) : 512;
    uint8_t head[1024] = {};
    const bool headRead =
        handle && plm::ReadDeviceRange(*handle, bootOffset, head, sizeof head, unit, plm::ShortRead::None) == sizeof head;
    FatBootSector b16{}, b32{};
    DecodeFatBootSector(plm::ByteView(head, 512), FatBootLayout::Fat16, b16);
    DecodeFatBootSector(plm::ByteView(head, 512), FatBootLayout::Fat32, b32);
    const uint64_t spc = static_cast<uint32_t>(b16.nSectorsPerCluster);
    const uint64_t reserved = static_cast<uint32_t>(b16.nReservedSectors);
    const uint64_t total = b16.nTotalSectors16 ? static_cast<uint32_t>(b16.nTotalSectors16)
                                               : static_cast<uint32_t>(b16.nTotalSectors32);
    *fsSectors = total;
    // What cannot be read or named counts as full: the checks then never take space for free.
    if (!headRead) return total;
    const bool fat32 = TypeIs(b32.szFsType, "FAT32");
    if (!fat32 && !TypeIs(b16.szFsType, "FAT16")) return total;
    const uint64_t fatSize = fat32 ? static_cast<uint32_t>(b32.nSectorsPerFat32) : static_cast<uint32_t>(b16.nSectorsPerFat16);
    const uint64_t meta = 2 * fatSize + reserved;

    const uint32_t fsInfoFree = plm::ByteView(head + 512, 512).u32(488);
    if (fat32 && CountTaken(fsInfoFree)) {
        const uint64_t x = uint64_t(fsInfoFree) * spc + meta;
        if (total + 100 <= x) return total;  // more free space than the volume has: the count is not to be believed
        return total > x ? total - x : 0;
    }

    // Free entries of the first FAT, for the clusters 2 .. last of the data
    // area (after the reserved area, the FATs and a FAT16 root directory):
    // the entries a FAT has past its last cluster are free but hold nothing.
    const uint64_t fats = b16.nFatCount ? static_cast<uint32_t>(b16.nFatCount) : 2;
    const uint64_t rootSectors = fat32 ? 0 : (uint64_t(static_cast<uint32_t>(b16.nRootEntries)) * 32 + unit - 1) / unit;
    const uint64_t dataStart = reserved + fats * fatSize + rootSectors;
    const uint64_t lastCluster = spc && total > dataStart ? (total - dataStart) / spc + 1 : 0;
    const uint64_t entryBytes = fat32 ? 4 : 2;
    const uint64_t fatBytes = fatSize * unit;
    uint64_t freeClusters = 0, k = 0;
    bool past = false;
    for (uint64_t done = 0; done < fatBytes && !past; done += kChunkBytes) {
        // Only the first FAT's own bytes are counted, and each must be read.
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kChunkBytes, fatBytes - done));
        std::memset(buffer.get(), 0, kChunkBytes);
        const uint64_t at = bootOffset + reserved * unit + done;
        if (plm::ReadDeviceRange(*handle, at, buffer.get(), want, unit, plm::ShortRead::None) != want) return total;
        const plm::ByteView chunk(buffer.get(), want);
        for (uint64_t off = 0; off + entryBytes <= want; off += entryBytes) {
            const uint64_t cluster = k++;
            if (cluster > lastCluster) {
                past = true;
                break;
            }
            if (cluster < 2) continue;
            // Whole entries: one that holds only reserved bits is no free cluster.
            uint32_t v = 0;
            FatEntryFromTable(chunk, fat32 ? 32 : 16, cluster, v, true, done);
            if (v == 0) ++freeClusters;
        }
    }
    const uint64_t freeSectors = freeClusters * spc;
    return total >= freeSectors + meta ? total - freeSectors : total;
}
