/*
 * Decides how far a deleted FAT folder's directory runs beyond its first cluster. It reads the
 * following clusters while the FAT marks them free and their bytes look like directory entries.
 * ClassifyFollowingCluster and FatEntryPlausible judge a cluster's contents. MaxFolderClusters
 * bounds the run. AppendFreedFolderClusters drives the reads through the caller's one-cluster
 * buffer.
 */
#include "engine/FatFolderClusters.h"

#include <algorithm>
#include <cstring>

#include "engine/FatFileExtents.h"
#include "platform/ByteView.h"
#include "platform/Device.h"

namespace {

// 65,536 entries of 32 bytes each: 2,097,152 bytes.
constexpr uint64_t kMaxFolderBytes = 65536ull * kFatEntryBytes;

} // namespace

FatFollowingCluster ClassifyFollowingCluster(plm::ByteView cluster) {
    const plm::ByteView first = cluster.Sub(0, kFatEntryBytes);
    // Checked before the loop so that a cluster beginning with an end entry is No; the loop alone
    // would return YesAndEnds at offset 0.
    if (FatEntryIsEnd(first)) return FatFollowingCluster::No;
    if (FatEntryIsDot(first)) return FatFollowingCluster::OtherFolder;
    for (uint64_t off = 0; off + kFatEntryBytes <= cluster.size(); off += kFatEntryBytes) {
        const plm::ByteView e = cluster.Sub(off, kFatEntryBytes);
        if (FatEntryIsEnd(e)) return FatFollowingCluster::YesAndEnds;
        if (!FatEntryPlausible(e)) return FatFollowingCluster::No;
    }
    return FatFollowingCluster::Yes;
}

// Whether a 32-byte entry can be a directory entry at all (deleted ones included).
bool FatEntryPlausible(plm::ByteView e) {
    const uint8_t attribute = FatEntryAttribute(e);
    if (attribute == kFatAttrLongName) {
        const uint8_t order = e.u8(0);
        const uint8_t part = order & 0x1F;
        // A long-name entry must either carry the deleted mark in byte 0, or have bits 0x80 and
        // 0x20 of byte 0 clear with a part number from 1 to 20. In both cases byte 12 and the
        // 16-bit field at offset 26 must be zero.
        return (order == kFatDeletedMark || ((order & 0xA0) == 0 && part >= 1 && part <= 20)) && e.u8(12) == 0 &&
               e.u16(26) == 0;
    }
    // A short entry with either of the top two attribute bits set is refused.
    if (attribute & 0xC0) return false;
    const uint8_t c0 = e.u8(0);
    // The first name byte may not be a space or below 0x20, except 0x05; the other ten name bytes
    // may not be below 0x20.
    if (c0 == ' ' || (c0 < 0x20 && c0 != 0x05)) return false;
    for (int i = 1; i < 11; ++i)
        if (e.u8(i) < 0x20) return false;
    return true;
}

// Whether a cluster of directory entries holds an end entry.
bool FatClusterHasEndEntry(plm::ByteView cluster) {
    for (uint64_t off = 0; off + kFatEntryBytes <= cluster.size(); off += kFatEntryBytes)
        if (FatEntryIsEnd(cluster.Sub(off, kFatEntryBytes))) return true;
    return false;
}

uint64_t MaxFolderClusters(const Fat32Geometry& g) {
    if (g.clusterBytes == 0) return 1;
    // Rounds up: 4096-byte clusters give 2,097,152 / 4096 = 512 clusters, and a cluster larger
    // than 2,097,152 bytes still gives 1.
    return std::max<uint64_t>(1, (kMaxFolderBytes + g.clusterBytes - 1) / g.clusterBytes);
}

bool BeginsWithDotEntries(plm::Device& device, const Fat32Geometry& g, uint64_t cluster) {
    uint64_t pos = 0;
    if (!g.ClusterOffset(cluster, pos)) return false;
    uint8_t head[64] = {};
    ReadDeviceBytes(device, pos, head, sizeof head, g.readUnit);
    // Only the first bytes are compared: "." at entry 0, and ".." at offsets 32 and 33 of entry 1.
    return head[0] == '.' && head[32] == '.' && head[33] == '.';
}

void AppendFreedFolderClusters(plm::Device& device, const Fat32Geometry& g, uint8_t* buffer,
                               std::vector<uint64_t>& clusters) {
    // Only a one-cluster list is extended; a chain that already runs on is kept as it is.
    if (clusters.size() != 1) return;
    const uint64_t first = clusters[0];
    const uint32_t size = g.clusterBytes;
    uint64_t pos = 0;
    if (size == 0 || size > kFatIoBytes || !g.ClusterOffset(first, pos)) return;
    // A live chain that simply ends here has a used entry.
    if (!IsFatClusterFree(device, g, first)) return;
    std::memset(buffer, 0, size);
    ReadDeviceBytes(device, pos, buffer, size, g.readUnit);
    // A first cluster that already holds an end entry is the whole directory.
    if (FatClusterHasEndEntry(plm::ByteView(buffer, size))) return;
    const uint64_t limit = MaxFolderClusters(g);
    // Stops at the folder-size limit, at the volume's end, at a used FAT entry, or at a cluster
    // that is implausible or begins another folder. It also stops right after a cluster that ends
    // the directory.
    for (uint64_t c = first + 1; clusters.size() < limit && g.HasCluster(c); ++c) {
        if (!IsFatClusterFree(device, g, c) || !g.ClusterOffset(c, pos)) break;
        std::memset(buffer, 0, size);
        ReadDeviceBytes(device, pos, buffer, size, g.readUnit);
        const FatFollowingCluster follows = ClassifyFollowingCluster(plm::ByteView(buffer, size));
        if (follows == FatFollowingCluster::No || follows == FatFollowingCluster::OtherFolder) break;
        clusters.push_back(c);
        if (follows == FatFollowingCluster::YesAndEnds) break;
    }
}
