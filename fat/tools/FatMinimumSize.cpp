// The smallest size a FAT16 or FAT32 volume could shrink to, as the start-up
// partition checks record it: the used clusters and a third more, fitted by
// bisection into the smallest FAT16 or FAT32 layout that holds them.
//
// The search stays below the sizes no layout reaches, so a partition larger than any volume still measures.
#include <algorithm>
#include <cstring>

#include "fat/format/FatStructures.h"
#include "fat/tools/FatLayout.h"
#include "fat/volume/FatDevice.h"
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatRegion.h"
#include "platform/ByteView.h"
#include "platform/DeviceRange.h"

namespace {

constexpr uint64_t kSearchMargin = 64;

struct Header {
    FatBootSector b16, b32;
    plm::ByteView view;
    uint64_t total;
};

// The boot sector and the sector after it; false when they cannot be read.
bool ReadHeader(plm::Device* handle, uint64_t bootOffset, uint32_t unit, uint8_t (&bytes)[1024], Header& h) {
    if (!handle || plm::ReadDeviceRange(*handle, bootOffset, bytes, sizeof bytes, unit, plm::ShortRead::None) !=
                       sizeof bytes)
        return false;
    h.view = plm::ByteView(bytes, sizeof bytes);
    DecodeFatBootSector(h.view.Sub(0, 512), FatBootLayout::Fat16, h.b16);
    DecodeFatBootSector(h.view.Sub(0, 512), FatBootLayout::Fat32, h.b32);
    h.total = h.b16.nTotalSectors16 ? static_cast<uint32_t>(h.b16.nTotalSectors16)
                                    : static_cast<uint32_t>(h.b16.nTotalSectors32);
    return true;
}

uint32_t UnitOf(const FatDevice* device) {
    return device && device->nBytesPerSector % 512 == 0 && device->nBytesPerSector ? device->nBytesPerSector : 512;
}

// The bisection for `used` clusters and a third more, never below the
// recorded used bytes.
uint64_t FitUsed(CFatEngine& engine, FatDevice* device, const Header& h, uint64_t fatSectors, uint64_t used,
                 uint64_t usedBytes, uint64_t start, uint64_t sectorCount) {
    const uint64_t spc = static_cast<uint32_t>(h.b16.nSectorsPerCluster);
    const uint64_t target = (used + used / 3) * spc;
    const uint32_t unit = UnitOf(device);
    const int64_t found = engine.SearchMinimumSize(device, static_cast<int64_t>(start),
                                                   static_cast<int64_t>(sectorCount), static_cast<int64_t>(spc),
                                                   h.b16.nRootEntries, static_cast<int64_t>(fatSectors),
                                                   static_cast<int64_t>(target), unit);
    return std::max<uint64_t>(static_cast<uint64_t>(found), usedBytes / unit);
}

} // namespace

int CFatEngine::SetTrialRegion(FatRegion* region, FatDevice* device, int64_t start, int64_t length) {
    if (!region) return 0;
    region->pDevice = device;
    return fat_region_set(region, start, length);
}

int64_t CFatEngine::DataCapacity(int64_t fatSectors, int64_t clusterSectors, int64_t clusterCount,
                                 int64_t newFatSectors) {
    return clusterSectors * clusterCount - 2 * (fatSectors - newFatSectors);
}

bool CFatEngine::SizeFits(FatDevice* device, int64_t start, int64_t /*sectorCount*/, int64_t clusterSectors,
                          int64_t rootEntries, int64_t fatSectors, int64_t trial, int64_t target,
                          uint32_t bytesPerSector) {
    FatRegion region{};
    if (!SetTrialRegion(&region, device, start, trial) || bytesPerSector < 32) return false;
    for (const int type : {1, 2}) {
        const int64_t root = type == 1 ? (rootEntries * 32 + bytesPerSector - 1) / bytesPerSector : 0;
        int64_t chosen = 0, clusters = 0, newFat = 0;
        if (fat_choose_cluster_size(&region, clusterSectors, type, root, clusterSectors, &chosen, &clusters, &newFat,
                                    bytesPerSector) &&
            DataCapacity(fatSectors, chosen, clusters, newFat) >= target)
            return true;
    }
    return false;
}

int64_t CFatEngine::SearchMinimumSize(FatDevice* device, int64_t start, int64_t sectorCount, int64_t clusterSectors,
                                      int64_t rootEntries, int64_t fatSectors, int64_t target,
                                      uint32_t bytesPerSector) {
    // No size fits above what a boot sector can count, nor where clusters of
    // the volume's size would outnumber FAT32's most (smaller ones only add
    // clusters): a search over a larger partition stays below both, where the
    // sizes that fit are one range. When none fits there, the partition's
    // own size is the answer, as when none fits at all.
    int64_t cap = std::min(sectorCount, kFatMaxSectorCount);
    if (clusterSectors > 0 && clusterSectors <= kFatMaxClusterSectors)
        cap = std::min(cap, clusterSectors * fat_cluster_limit_high(kFatType32));
    int64_t low = 0, high = cap;
    while (low < high - 1) {
        const int64_t mid = low + (high - low) / 2;
        if (SizeFits(device, start, sectorCount, clusterSectors, rootEntries, fatSectors, mid, target, bytesPerSector))
            high = mid;
        else
            low = mid;
    }
    if (high == cap && cap < sectorCount &&
        !SizeFits(device, start, sectorCount, clusterSectors, rootEntries, fatSectors, cap, target, bytesPerSector))
        high = sectorCount;
    return high + static_cast<int64_t>(kSearchMargin);
}

uint64_t CFatEngine::GetFat32MinimumSize(FatDevice* device, plm::Device* handle, uint64_t bootOffset,
                                         uint64_t usedBytes, uint64_t start, uint64_t sectorCount) {
    uint8_t bytes[1024] = {};
    Header h{};
    if (!ReadHeader(handle, bootOffset, UnitOf(device), bytes, h)) return 0;
    if (h.view.u8(510) != 0x55 || h.view.u8(511) != 0xAA || !h.view.Matches(512, "RRaA", 4) ||
        !h.view.Matches(996, "rrAa", 4))
        return 0;
    const uint64_t bps = static_cast<uint32_t>(h.b16.nBytesPerSector);
    if (bps == 0 || bps % 512 != 0) return 0;
    const uint64_t reserved = static_cast<uint32_t>(h.b16.nReservedSectors);
    const uint64_t spc = static_cast<uint32_t>(h.b16.nSectorsPerCluster);
    const uint64_t fat = static_cast<uint32_t>(h.b32.nSectorsPerFat32);
    const uint32_t freeCount = h.view.u32(1000);
    if (freeCount == 0xFFFFFFFF) return reserved + 4 * fat;  // nothing is known to be used
    if (spc == 0 || h.total <= reserved + 2 * fat) return 0;
    const uint64_t clusters = (h.total - reserved - 2 * fat) / spc;
    if (clusters == 0) return 0;
    // A free count larger than the volume leaves nothing in use, not a count that wraps.
    const uint64_t used = freeCount < clusters ? clusters - freeCount : 0;
    const uint64_t result = FitUsed(*this, device, h, fat, used, usedBytes, start, sectorCount);
    return result > used * spc ? result : 0;
}

uint64_t CFatEngine::GetFat16MinimumSize(FatDevice* device, plm::Device* handle, uint64_t bootOffset,
                                         uint64_t usedBytes, uint64_t usageCount, uint64_t start,
                                         uint64_t sectorCount) {
    uint8_t bytes[1024] = {};
    Header h{};
    if (!ReadHeader(handle, bootOffset, UnitOf(device), bytes, h)) return sectorCount;
    const uint64_t bps = static_cast<uint32_t>(h.b16.nBytesPerSector);
    const uint64_t spc = static_cast<uint32_t>(h.b16.nSectorsPerCluster);
    if (bps == 0 || bps % 512 != 0 || spc == 0) return sectorCount;
    const uint64_t reserved = static_cast<uint32_t>(h.b16.nReservedSectors);
    const uint64_t fat = static_cast<uint32_t>(h.b16.nSectorsPerFat16);
    if (h.total <= reserved + 2 * fat) return sectorCount;
    const uint64_t clusters = (h.total - reserved - 2 * fat) / spc;
    if (clusters == 0) return sectorCount;
    const uint64_t used = std::min(usageCount / spc, clusters);
    const uint64_t result = FitUsed(*this, device, h, fat, used, usedBytes, start, sectorCount);
    return result > used * spc ? std::min(result, sectorCount) : used * spc;
}
