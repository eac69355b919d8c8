/*
 * Builds ClusterLink lists from FAT chains. GetFatClusterChain opens the device, describes the
 * volume from its boot sector and hands the walk to CollectFatChain. CollectFatChain appends each
 * cluster that WalkFatChain reports behind the list's current last element. The list hangs from a
 * head record the caller owns. Elements come from NewRecord and are returned through
 * FreeClusterLinks, which leaves the head in place. A failed element allocation or a walk that
 * reports failure ends the process through FatalOutOfMemory instead of returning a partial chain.
 */
#include "engine/Fat32Chain.h"

#include <memory>
#include <new>

#include "engine/FatalExits.h"
#include "engine/RecordAlloc.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

// Walks to the end so that new elements go behind whatever the list already holds. An empty list
// yields the head itself, and the head must not be null.
ClusterLink* LastLink(ClusterLink* head) {
    ClusterLink* tail = head;
    while (tail->pNextLink) tail = tail->pNextLink;
    return tail;
}

} // namespace

ClusterLink* AppendClusterLink(ClusterLink* tail, uint64_t cluster) {
    ClusterLink* link = NewRecord<ClusterLink>();
    if (!link) FatalOutOfMemory();
    link->qwCluster = cluster;
    link->pPrevLink = tail;
    tail->pNextLink = link;
    return link;
}

void FreeClusterLinks(ClusterLink* head) {
    if (!head) return;
    ClusterLink* link = head->pNextLink;
    while (link) {
        ClusterLink* next = link->pNextLink;
        FreeRecord(link);
        link = next;
    }
    // Cleared after freeing so that the head, which the caller keeps, points at nothing freed; a
    // second call then frees nothing.
    head->pNextLink = nullptr;
}

int CollectFatChain(plm::Device& device, const Fat32Geometry& g, ClusterLink* head, uint64_t start, uint8_t* window,
                    uint64_t limit) {
    FatTableWindow table(window);
    return CollectFatChain(device, g, head, start, table, limit);
}

int CollectFatChain(plm::Device& device, const Fat32Geometry& g, ClusterLink* head, uint64_t start,
                    FatTableWindow& table, uint64_t limit) {
    // Found once and then moved forward by each append, so a chain of n clusters needs one walk of
    // the existing list, not n.
    ClusterLink* tail = LastLink(head);
    if (!WalkFatChain(device, g, table, start, FatChainRulesOf(g, limit),
                      [&](uint64_t cluster) { tail = AppendClusterLink(tail, cluster); }))
        FatalOutOfMemory();
    return 2;
}

int GetFatClusterChain(ClusterLink* head, uint64_t start, const char* devicePath, uint64_t partitionOffset,
                       const FatBootSector& boot, FatBootLayout layout) {
    std::unique_ptr<uint8_t[]> window(new (std::nothrow) uint8_t[kFatIoBytes]);
    // Both checks share one condition, so a null head also returns 0; unique_ptr frees the window
    // on every return path.
    if (!window || !head) return 0;
    // Read access is all a chain needs; a volume that is write-protected opens too.
    auto device = plm::OpenSourceDevice(devicePath);
    if (!device) {
        return 0;
    }
    Fat32Geometry g;
    const bool usable = layout == FatBootLayout::Fat32 ? DescribeFat32(boot, partitionOffset, g)
                                                       : DescribeFat16(boot, partitionOffset, g);
    if (!usable) {
        // A refused geometry still lists the start cluster, so the caller gets a one-element
        // chain, and the call returns 2 rather than 0.
        AppendClusterLink(LastLink(head), start);
        return 2;
    }
    // The limit defaults to 0, so the chain is collected without a cluster bound here.
    return CollectFatChain(*device, g, head, start, window.get());
}

int GetFat32ClusterChain(ClusterLink* head, uint64_t start, const char* devicePath, uint64_t partitionOffset,
                         FatBootSector boot) {
    return GetFatClusterChain(head, start, devicePath, partitionOffset, boot, FatBootLayout::Fat32);
}
