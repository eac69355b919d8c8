#include "fat/format/FatFolderClusters.h"

#include <algorithm>
#include <cstring>

#include "fat/format/FatChain.h"
#include "fat/format/FatDirectoryReader.h"
#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

constexpr uint64_t kMaxFolderBytes = 65536ull * kFatEntryBytes;

} // namespace

namespace {

// Whether the entry at `off` of a cluster was read (all were, without a report).
bool EntryRead(const plm::DeviceReadReport* read, uint64_t off) {
    return !read || read->Holds(off, kFatEntryBytes);
}

} // namespace

FatFollowingCluster ClassifyFollowingCluster(plm::ByteView cluster, const plm::DeviceReadReport* read) {
    if (EntryRead(read, 0)) {
        const plm::ByteView first = cluster.Sub(0, kFatEntryBytes);
        if (FatEntryIsEnd(first)) return FatFollowingCluster::No;
        if (FatEntryIsDot(first)) return FatFollowingCluster::OtherFolder;
    }
    for (uint64_t off = 0; off + kFatEntryBytes <= cluster.size(); off += kFatEntryBytes) {
        if (!EntryRead(read, off)) continue;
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
        return (order == kFatDeletedMark || ((order & 0xA0) == 0 && part >= 1 && part <= 20)) && e.u8(12) == 0 &&
               e.u16(26) == 0;
    }
    if (attribute & 0xC0) return false;
    const uint8_t c0 = e.u8(0);
    if (c0 == ' ' || (c0 < 0x20 && c0 != 0x05)) return false;
    for (int i = 1; i < 11; ++i)
        if (e.u8(i) < 0x20) return false;
    return true;
}

// Whether a cluster of directory entries holds an end entry.
bool FatClusterHasEndEntry(plm::ByteView cluster, const plm::DeviceReadReport* read) {
    for (uint64_t off = 0; off + kFatEntryBytes <= cluster.size(); off += kFatEntryBytes)
        if (EntryRead(read, off) && FatEntryIsEnd(cluster.Sub(off, kFatEntryBytes))) return true;
    return false;
}

uint64_t MaxFolderClusters(const Fat32Geometry& g) {
    if (g.clusterBytes == 0) return 1;
    return std::max<uint64_t>(1, (kMaxFolderBytes + g.clusterBytes - 1) / g.clusterBytes);
}

bool BeginsWithDotEntries(plm::Device& device, const Fat32Geometry& g, uint64_t cluster, uint64_t* dotDot) {
    uint64_t pos = 0;
    if (!g.ClusterOffset(cluster, pos)) return false;
    uint8_t head[64] = {};
    plm::ReadDeviceRange(device, pos, head, sizeof head, g.readUnit);
    const plm::ByteView v(head, sizeof head);
    if (dotDot) *dotDot = FatEntryFirstCluster(v.Sub(kFatEntryBytes, kFatEntryBytes));
    return head[0] == '.' && head[32] == '.' && head[33] == '.';
}

namespace {

// Whether each of `count` clusters from `first` is free in the FAT, read
// with one request (a failed one read on sector by sector, a sector that
// does not read taken from a copy). An entry that no FAT gives is not known
// to be free: it counts as in use, and since the walk stops at the first
// cluster in use, it stops there as a chain does, and the entries of the FAT
// sectors around it still count.
std::vector<bool> FreeInFat(plm::Device& device, const Fat32Geometry& g, uint64_t first, uint64_t count) {
    std::vector<bool> out(count, false);
    // Read from an even cluster, where 12-bit entries begin on a whole byte.
    const uint64_t base = first & ~uint64_t(1);
    const uint64_t from = g.fatStart + base * g.entryBits / 8;
    if (count == 0 || from >= g.fatEnd) return out;
    const uint64_t want = (first - base + count) * g.entryBits / 8 + 2;
    const uint64_t bytes = std::min<uint64_t>({want, g.fatEnd - from, kFatIoBytes});
    std::vector<uint8_t> raw(static_cast<size_t>(bytes), 0);
    const plm::DeviceReadReport read = ReadFatBytes(device, g, from, raw.data(), bytes);
    const plm::ByteView table(raw.data(), raw.size());
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t k = first + i - base;
        uint32_t value = 1;
        out[i] = g.HasCluster(first + i) && read.Holds(FatEntryOffset(g.entryBits, k), FatEntryWidth(g.entryBits)) &&
                 FatEntryFromTable(table, g.entryBits, k, value) && value == 0;
    }
    return out;
}

// A deleted folder's first cluster whose directory ends inside it.
bool IsEndedFolderStart(plm::ByteView cluster, const plm::DeviceReadReport& read) {
    return read.Holds(0, 2 * kFatEntryBytes) && cluster.u8(0) == '.' && cluster.u8(32) == '.' &&
           cluster.u8(33) == '.' && FatClusterHasEndEntry(cluster, &read);
}

} // namespace

void AppendFreedFolderClusters(plm::Device& device, const Fat32Geometry& g, uint8_t* buffer,
                               std::vector<uint64_t>& clusters) {
    if (clusters.size() != 1) return;
    const uint64_t first = clusters[0];
    const uint32_t size = g.clusterBytes;
    uint64_t pos = 0;
    if (size == 0 || size > kFatIoBytes || !g.ClusterOffset(first, pos)) return;
    const uint64_t limit = MaxFolderClusters(g);
    // A live chain that simply ends here has a used entry. That entry is
    // read alone first: most folders are live ones of one cluster, and the
    // entries after it matter only to a deleted folder.
    if (!FreeInFat(device, g, first, 1)[0]) return;
    // Passing over other folders' first clusters, no more than twice a
    // folder's largest size is looked at.
    const uint64_t span = std::min(limit * 2, g.lastCluster - first);
    const std::vector<bool> free = FreeInFat(device, g, first, span + 1);
    if (!free[0]) return;
    // Only entries that were read tell: the zeros of a sector that did not
    // read are no end entry, and the entries read around it still judge the
    // cluster.
    const plm::DeviceReadReport firstRead = ReadDirectoryBytes(device, g, pos, buffer, size);
    if (FatClusterHasEndEntry(plm::ByteView(buffer, size), &firstRead)) return;
    for (uint64_t i = 1; i <= span && clusters.size() < limit; ++i) {
        const uint64_t c = first + i;
        if (!free[i] || !g.ClusterOffset(c, pos)) break;
        const plm::DeviceReadReport read = ReadDirectoryBytes(device, g, pos, buffer, size);
        const plm::ByteView cluster(buffer, size);
        const FatFollowingCluster follows = ClassifyFollowingCluster(cluster, &read);
        if (follows == FatFollowingCluster::OtherFolder && IsEndedFolderStart(cluster, read)) continue;
        if (follows == FatFollowingCluster::No || follows == FatFollowingCluster::OtherFolder) break;
        clusters.push_back(c);
        if (follows == FatFollowingCluster::YesAndEnds) break;
    }
}
