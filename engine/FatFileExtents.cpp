/*
 * Turns a file's cluster chain into device byte ranges, merging clusters that are consecutive in
 * number and adjacent on the device. For a deleted file it extends past the chain's end through
 * clusters the FAT marks free. FreeClustersOf builds that free test over a FAT window.
 */
#include "engine/FatFileExtents.h"

#include "fat/format/FatChain.h"

std::vector<ByteExtent> FatFileExtents(const Fat32Geometry& g, const ClusterLink* head, uint64_t size,
                                       const FatFreeTest& freed) {
    std::vector<ByteExtent> out;
    const uint64_t clusterBytes = g.clusterBytes;
    // A zero cluster size yields no extents.
    if (clusterBytes == 0) return out;
    uint64_t covered = 0, last = 0;
    auto add = [&](uint64_t cluster) {
        uint64_t offset = 0;
        g.ClusterOffset(cluster, offset);
        // With 4096-byte clusters, clusters 10 and 11 at offsets X and X+4096 merge into one
        // 8192-byte extent. Cluster 13 after 11 starts a new one.
        if (!out.empty() && last + 1 == cluster && out.back().offset + out.back().length == offset)
            out.back().length += clusterBytes;
        else
            out.push_back(ByteExtent{offset, clusterBytes, false});
        // Counts whole clusters, so the last extent can run past size by up to one cluster less
        // one byte.
        covered += clusterBytes;
        last = cluster;
    };
    for (const ClusterLink* link = head ? head->pNextLink : nullptr; link && covered < size; link = link->pNextLink) {
        if (!g.HasCluster(link->qwCluster)) break;
        add(link->qwCluster);
    }
    // last stays 0 when no chain cluster was usable, so an empty chain never starts a free run.
    if (freed && covered < size && last != 0)
        for (uint64_t c = last + 1; covered < size && g.HasCluster(c) && freed(c); ++c) add(c);
    return out;
}

FatFreeTest FreeClustersOf(plm::Device& device, const Fat32Geometry& g, FatTableWindow& table) {
    return [&device, &g, &table](uint64_t cluster) {
        // Starts non-zero so that an entry whose read fails counts as used.
        uint32_t value = 1;
        return g.HasCluster(cluster) && table.Entry(device, g, g.entryBits, cluster, false, value) && value == 0;
    };
}
