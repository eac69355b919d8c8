#include "engine/Fat16Chain.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/ErrorBox.h"
#include "engine/ClusterSet.h"
#include "engine/ExtentCopy.h"
#include "engine/Fat32Chain.h"
#include "platform/Device.h"
#include "platform/MessageBoxSeam.h"
#include "platform/DeviceRange.h"

namespace {

constexpr uint64_t kFat12Clusters = 4085;  // fewer data clusters than this: FAT12
constexpr uint64_t kFat12LastCluster = 0xFF6;
constexpr uint64_t kFat16LastCluster = 0xFFF6;


// Bytes of a FAT that hold the entries of clusters 0 to `last`.
uint64_t TableBytesFor(uint32_t entryBits, uint64_t last) {
    const uint64_t entries = last + 1;
    return entryBits == 12 ? (entries * 3 + 1) / 2 : entries * (entryBits / 8);
}

} // namespace

bool DescribeFat16(const FatBootSector& boot, uint64_t partitionOffset, Fat32Geometry& g) {
    g = Fat32Geometry{};
    if (CheckFatGeometry(boot) != 0) return false;
    const uint64_t bps = static_cast<uint32_t>(boot.nBytesPerSector);
    const uint64_t spc = static_cast<uint32_t>(boot.nSectorsPerCluster);
    const uint64_t reserved = static_cast<uint32_t>(boot.nReservedSectors);
    const uint64_t fats = static_cast<uint32_t>(boot.nFatCount);
    const uint64_t perFat = static_cast<uint32_t>(boot.nSectorsPerFat16);
    const uint64_t rootEntries = static_cast<uint32_t>(boot.nRootEntries);
    const uint64_t total = static_cast<uint32_t>(boot.nTotalSectors32);
    const uint64_t rootSectors = (rootEntries * kFatEntryBytes + bps - 1) / bps;

    g.partitionOffset = partitionOffset;
    g.bytesPerSector = static_cast<uint32_t>(bps);
    g.clusterBytes = static_cast<uint32_t>(bps * spc);
    g.fatStart = partitionOffset + reserved * bps;
    g.fatEnd = g.fatStart + perFat * bps;
    g.rootStart = g.fatStart + fats * perFat * bps;
    g.rootBytes = static_cast<uint32_t>(rootSectors * bps);
    g.dataStart = g.rootStart + g.rootBytes;

    const uint64_t meta = reserved + fats * perFat + rootSectors;
    const uint64_t dataClusters = total > meta ? (total - meta) / spc : 0;
    g.entryBits = dataClusters < kFat12Clusters ? 12 : 16;
    // The last cluster is the lower of what the data area holds and what the
    // first FAT has entries for; the values above it are the bad-cluster and
    // end marks.
    const uint64_t fatEntries = perFat * bps * 8 / g.entryBits;
    uint64_t last = dataClusters + 1;
    if (fatEntries == 0) last = 0;
    else if (last > fatEntries - 1) last = fatEntries - 1;
    last = std::min(last, g.entryBits == 12 ? kFat12LastCluster : kFat16LastCluster);
    g.lastCluster = last;
    g.readUnit = bps % 512 == 0 ? static_cast<uint32_t>(bps) : 512;
    return true;
}

bool FatEntryFromTable(plm::ByteView table, uint32_t entryBits, uint64_t cluster, uint32_t& value) {
    // No FAT has 2^32 entries; the products below cannot wrap.
    if (cluster > 0xFFFFFFFFull) return false;
    switch (entryBits) {
    case 12: {
        uint16_t pair = 0;
        if (!table.U16(cluster + cluster / 2, pair)) return false;
        value = cluster & 1 ? pair >> 4 : pair & 0x0FFF;
        return true;
    }
    case 16: {
        uint16_t v = 0;
        if (!table.U16(cluster * 2, v)) return false;
        value = v;
        return true;
    }
    case 32: {
        uint32_t v = 0;
        if (!table.U32(cluster * 4, v)) return false;
        value = v & 0x0FFFFFFF;
        return true;
    }
    default:
        return false;
    }
}

bool ReadFatEntry(plm::Device& device, const Fat32Geometry& g, uint64_t cluster, uint32_t& value) {
    if (!g.HasCluster(cluster)) return false;
    // The bytes that hold the entry: two for FAT12 (the entry straddles them)
    // and FAT16, four for FAT32.
    const uint64_t at = g.entryBits == 12 ? cluster + cluster / 2 : cluster * (g.entryBits / 8);
    const uint32_t width = g.entryBits == 32 ? 4 : 2;
    if (g.fatStart + at + width > g.fatEnd) return false;
    uint8_t bytes[4] = {};
    if (plm::ReadDeviceRange(device, g.fatStart + at, bytes, width, g.readUnit) < width) return false;
    const plm::ByteView v(bytes, width);
    switch (g.entryBits) {
    case 12: value = cluster & 1 ? v.u16(0) >> 4 : v.u16(0) & 0x0FFF; return true;
    case 16: value = v.u16(0); return true;
    case 32: value = v.u32(0) & 0x0FFFFFFF; return true;
    default: return false;
    }
}

int NextFat16Cluster(const uint8_t* window, uint64_t windowFirst, uint64_t cluster, uint64_t* next) {
    auto inWindow = [&](uint64_t c) { return c >= windowFirst && (c - windowFirst) * 2 + 1 < kFatIoBytes; };
    if (!inWindow(cluster)) {
        *next = cluster;
        return -1;
    }
    *next = plm::ByteView(window, kFatIoBytes).u16((cluster - windowFirst) * 2);
    return inWindow(*next) ? 2 : -1;
}

uint32_t ReadFat16Table(plm::Device& device, const Fat32Geometry& g, uint8_t* table) {
    std::memset(table, 0, kFatIoBytes);
    if (g.fatEnd <= g.fatStart || g.lastCluster < 2) return 0;
    const uint64_t want = std::min<uint64_t>({TableBytesFor(g.entryBits, g.lastCluster), g.fatEnd - g.fatStart,
                                              kFatIoBytes});
    const uint32_t length = static_cast<uint32_t>(want);
    plm::ReadDeviceRange(device, g.fatStart, table, length, g.readUnit);
    // Bytes that could not be read are zero: free entries, which end a chain.
    return length;
}

void CollectFat16Chain(const Fat32Geometry& g, const uint8_t* table, uint32_t tableBytes, ClusterLink* head,
                       uint64_t start, uint64_t limit) {
    ClusterLink* tail = head;
    while (tail->pNextLink) tail = tail->pNextLink;
    tail = AppendClusterLink(tail, start);
    if (!g.HasCluster(start)) return;
    const plm::ByteView view(table, tableBytes);
    ClusterSet listed;
    listed.Insert(start);
    uint64_t c = start, count = 1;
    while (limit == 0 || count < limit) {
        uint32_t next = 0;
        if (!FatEntryFromTable(view, g.entryBits, c, next)) break;
        if (!g.HasCluster(next) || !listed.Insert(next)) break;
        tail = AppendClusterLink(tail, next);
        c = next;
        ++count;
    }
}

int GetFat16ClusterChain(ClusterLink* head, uint64_t start, const char* devicePath, uint64_t partitionOffset,
                         FatBootSector boot) {
    std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[kFatIoBytes]);
    if (!table || !head) return 0;
    // Read access is all a chain needs; a volume that is write-protected opens too.
    auto device = plm::OpenSourceDevice(devicePath);
    if (!device) {
        return 0;
    }
    Fat32Geometry g;
    if (!DescribeFat16(boot, partitionOffset, g)) {
        ClusterLink* tail = head;
        while (tail->pNextLink) tail = tail->pNextLink;
        AppendClusterLink(tail, start);
        return 2;
    }
    const uint32_t bytes = g.HasCluster(start) ? ReadFat16Table(*device, g, table.get()) : 0;
    CollectFat16Chain(g, table.get(), bytes, head, start);
    return 2;
}

bool DescribeFatVolume(const FatBootSector& boot, uint64_t partitionOffset, Fat32Geometry& geometry) {
    return boot.nSectorsPerFat16 != 0 ? DescribeFat16(boot, partitionOffset, geometry)
                                      : DescribeFat32(boot, partitionOffset, geometry);
}

int CollectFatChain(plm::Device& device, const Fat32Geometry& g, ClusterLink* head, uint64_t start, uint8_t* window,
                    uint64_t limit) {
    if (g.entryBits == 32) return CollectFat32Chain(device, g, head, start, window, limit);
    const uint32_t bytes = g.HasCluster(start) ? ReadFat16Table(device, g, window) : 0;
    CollectFat16Chain(g, window, bytes, head, start, limit);
    return 2;
}

int ReadFatBootSectorAt(const char* devicePath, uint64_t offset, FatBootLayout layout, FatBootSector& boot) {
    auto device = plm::OpenSourceDevice(devicePath);
    if (!device) {
        return 1;
    }
    uint8_t sector[512];
    uint32_t got = plm::ReadDeviceRange(*device, offset, sector, sizeof sector, 512);
    // A disk of 4,096-byte sectors reads only in whole sectors of its own.
    if (got == 0) got = plm::ReadDeviceRange(*device, offset, sector, sizeof sector, 4096);
    if (got == 0) return 1;
    DecodeFatBootSector(plm::ByteView(sector, got), layout, boot);
    return CheckFatGeometry(boot);
}
