#include "engine/FatFileExtents.h"

#include "platform/ByteView.h"

std::vector<ByteExtent> FatFileExtents(const Fat32Geometry& g, const ClusterLink* head, uint64_t size,
                                       bool continueFreed) {
    std::vector<ByteExtent> out;
    const uint64_t clusterBytes = g.clusterBytes;
    if (clusterBytes == 0) return out;
    uint64_t covered = 0, last = 0;
    auto add = [&](uint64_t cluster) {
        uint64_t offset = 0;
        g.ClusterOffset(cluster, offset);
        if (!out.empty() && last + 1 == cluster && out.back().offset + out.back().length == offset)
            out.back().length += clusterBytes;
        else
            out.push_back(ByteExtent{offset, clusterBytes, false});
        covered += clusterBytes;
        last = cluster;
    };
    for (const ClusterLink* link = head ? head->pNextLink : nullptr; link && covered < size; link = link->pNextLink) {
        if (!g.HasCluster(link->qwCluster)) break;
        add(link->qwCluster);
    }
    if (continueFreed && covered < size && last != 0)
        for (uint64_t c = last + 1; covered < size && g.HasCluster(c); ++c) add(c);
    return out;
}

bool IsFatClusterFree(plm::Device& device, const Fat32Geometry& g, uint64_t cluster) {
    if (!g.HasCluster(cluster)) return false;
    // The entry's place by its width: 4 bytes, 2 bytes, or 12 bits (1.5 bytes).
    const uint64_t bitAt = cluster * g.entryBits;
    const uint64_t at = g.fatStart + bitAt / 8;
    uint8_t entry[4] = {};
    const uint32_t bytes = g.entryBits == 32 ? 4 : 2;
    if (at + bytes > g.fatEnd || ReadDeviceBytes(device, at, entry, bytes, g.readUnit) < bytes) return false;
    const plm::ByteView v(entry, sizeof entry);
    switch (g.entryBits) {
    case 12: return ((bitAt % 8 ? v.u16(0) >> 4 : v.u16(0)) & 0x0FFF) == 0;
    case 16: return v.u16(0) == 0;
    default: return (v.u32(0) & 0x0FFFFFFF) == 0;
    }
}
