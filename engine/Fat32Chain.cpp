#include "engine/Fat32Chain.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/ErrorBox.h"
#include "engine/ClusterSet.h"
#include "engine/ExtentCopy.h"
#include "engine/FatalExits.h"
#include "engine/RecordAlloc.h"
#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/MessageBoxSeam.h"
#include "platform/DeviceRange.h"

namespace {

bool InWindow(uint64_t windowFirst, uint64_t cluster) {
    return cluster >= windowFirst && (cluster - windowFirst) * 4 + 4 <= kFatIoBytes;
}

} // namespace

int Fat32NextClusterInWindow(const uint8_t* window, uint64_t windowFirst, uint64_t cluster, uint64_t* next) {
    if (!InWindow(windowFirst, cluster)) {
        *next = cluster;
        return -1;
    }
    *next = plm::ByteView(window, kFatIoBytes).u32((cluster - windowFirst) * 4);
    return InWindow(windowFirst, *next) ? 2 : -1;
}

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
    head->pNextLink = nullptr;
}

int CollectFat32Chain(plm::Device& device, const Fat32Geometry& g, ClusterLink* head, uint64_t start,
                      uint8_t* window, uint64_t limit, uint64_t* keptWindowFirst) {
    ClusterLink* tail = head;
    while (tail->pNextLink) tail = tail->pNextLink;
    tail = AppendClusterLink(tail, start);
    if (!g.HasCluster(start)) return 2;

    ClusterSet listed;
    listed.Insert(start);
    uint64_t c = start, windowFirst = 0, count = 1;
    bool haveWindow = keptWindowFirst && *keptWindowFirst != kNoFat32Window;
    if (haveWindow) windowFirst = *keptWindowFirst;
    while (limit == 0 || count < limit) {
        if (!haveWindow || !InWindow(windowFirst, c)) {
            // The window begins at the FAT sector that holds c's entry.
            const uint64_t rel = c * 4 - (c * 4) % g.bytesPerSector;
            const uint64_t pos = g.fatStart + rel;
            if (pos >= g.fatEnd) break;
            std::memset(window, 0, kFatIoBytes);
            const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(g.fatEnd - pos, kFatIoBytes));
            plm::ReadDeviceRange(device, pos, window, length, g.readUnit);
            windowFirst = rel / 4;
            haveWindow = true;
        }
        uint64_t next = 0;
        Fat32NextClusterInWindow(window, windowFirst, c, &next);
        if (next == kFat32EndOfChain || !g.HasCluster(next) || !listed.Insert(next)) break;
        tail = AppendClusterLink(tail, next);
        c = next;
        ++count;
    }
    if (keptWindowFirst && haveWindow) *keptWindowFirst = windowFirst;
    return 2;
}

int GetFat32ClusterChain(ClusterLink* head, uint64_t start, const char* devicePath, uint64_t partitionOffset,
                         FatBootSector boot) {
    std::unique_ptr<uint8_t[]> window(new (std::nothrow) uint8_t[kFatIoBytes]);
    if (!window || !head) return 0;
    std::memset(window.get(), 0, kFatIoBytes);
    // Read access is all a chain needs; a volume that is write-protected opens too.
    auto device = plm::OpenSourceDevice(devicePath);
    if (!device) {
        return 0;
    }
    Fat32Geometry g;
    if (!DescribeFat32(boot, partitionOffset, g)) {
        ClusterLink* tail = head;
        while (tail->pNextLink) tail = tail->pNextLink;
        AppendClusterLink(tail, start);
        return 2;
    }
    return CollectFat32Chain(*device, g, head, start, window.get());
}
