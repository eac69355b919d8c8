#include "disk/MbrPartitionList.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "common/Fault.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "disk/PartitionList.h"
#include "platform/ByteView.h"
#include "platform/Device.h"

namespace {

constexpr uint64_t kFirstAlignedSector = 2048;  // where the leading free stretch begins
constexpr uint64_t kChsSlackSectors = 64;       // a trailing stretch must leave more than this before the CHS end
constexpr uint64_t kNearDiskEndSectors = 20000;
// A chain of this many EBRs is damaged beyond use; the walk stops there.
constexpr size_t kMaxExtendedBootRecords = 1024;

MbrSlot SlotOf(const std::vector<uint8_t>& sector, int index) {
    return MbrSlotOf(plm::ByteView(sector.data(), sector.size()), index);
}

// The building of one disk's list.
class MbrListBuilder {
public:
    MbrListBuilder(int nDisk, DiskEntry& disk, plm::Device& dev, std::atomic<int32_t>* counter)
        : m_nDisk(nDisk), m_disk(disk), m_head(disk.pHead), m_dev(dev), m_counter(counter),
          m_bps(g_aDiskGeometry[nDisk].nBytesPerSector), m_total(g_aDiskGeometry[nDisk].qwTotalSectors) {}

    void ListPrimary(const MbrSlot& slot) {
        if (slot.start == 0 || slot.start >= m_total || FindEntryStartingAt(m_head, slot.start)) return;
        PartitionEntry* e = NewEntry(kKindPrimary, slot.start, slot.count, slot.type);
        e->qwLastSector = LastSectorOf(slot.start, slot.count);
        PlaceEntryByStart(m_head, e, slot.start);
    }

    // Follows the chain of EBRs of the extended partition [first, first + count).
    // Every entry of an EBR is taken by its type: one of a link type leads to the
    // next EBR (relative to the extended partition's start), every other used
    // entry is a logical drive (relative to its EBR). The walk remembers the EBRs
    // it has read, so any cycle ends it, and it follows no link that leaves the
    // extended partition or the disk.
    void WalkExtendedChain(uint64_t first, uint64_t count) {
        if (first == 0) return;
        std::set<uint64_t> visited;
        std::vector<uint8_t> ebr;
        uint64_t c = first;
        while (c < m_total && visited.size() < kMaxExtendedBootRecords && visited.insert(c).second) {
            if (!ReadDiskSector(m_dev, c, m_bps, ebr) || !HasBootSignature(ebr)) return;
            uint64_t next = 0;
            for (int i = 0; i < 4; ++i) {
                MbrSlot s = SlotOf(ebr, i);
                if (s.type == 0 || s.start == 0) continue;
                if (IsLinkType(s.type)) {
                    if (next == 0) next = first + s.start;
                    continue;
                }
                ListLogical(c, s, first, count);
            }
            if (next == 0 || next - first >= count || next >= m_total) return;
            c = next;
        }
    }

private:
    PartitionEntry* NewEntry(int32_t kind, uint64_t start, uint64_t count, uint8_t type) {
        CountPartition(m_counter);
        ++m_disk.nPartitionCount;
        PartitionEntry* e = AllocatePartitionEntry();
        e->nDisk = m_nDisk;
        e->qwToken = NewDiskToken();
        e->nKind = kind;
        e->qwStartSector = start;
        e->qwSectorCount = count;
        e->qwCapacityBytes = e->qwFreeBytes = count * m_bps;
        std::vector<uint8_t> boot;
        ReadDiskSector(m_dev, start, m_bps, boot);
        RecogniseFileSystem(boot, m_bps, *e);
        if (type == 0x82) CopyText(e->szFileSystem, "swap");
        if (type == 0x83) CopyText(e->szFileSystem, "Ext3");
        return e;
    }

    void ListLogical(uint64_t ebrSector, const MbrSlot& s, uint64_t extFirst, uint64_t extCount) {
        uint64_t start = ebrSector + s.start;
        // A drive that would begin beyond the disk is no drive of this disk.
        if (start >= m_total || FindEntryStartingAt(m_head, start)) return;
        PartitionEntry* e = NewEntry(kKindLogical, start, s.count, s.type);
        uint64_t end = start + s.count;  // first sector after the drive
        if (end < m_total) e->qwLastSector = LastSectorOf(start, s.count);
        else if (extFirst + extCount + kNearDiskEndSectors < m_total) e->qwLastSector = m_total - 1;
        else e->qwLastSector = std::max(start, LastSectorOf(extFirst, extCount));
        // A drive cut short at the disk's (or its extended partition's) end
        // is only as long as what is left of it: a count from the damaged
        // size field would send whoever trusts it far past the disk.
        if (end >= m_total) {
            e->qwSectorCount = e->qwLastSector - start + 1;
            e->qwCapacityBytes = e->qwFreeBytes = e->qwSectorCount * m_bps;
        }
        PlaceEntryByStart(m_head, e, start);
    }

    int m_nDisk;
    DiskEntry& m_disk;
    PartitionEntry* m_head;
    plm::Device& m_dev;
    std::atomic<int32_t>* m_counter;
    uint32_t m_bps;
    uint64_t m_total;
};

using Buffer = std::unique_ptr<uint8_t[]>;

// Sets nLayoutCount (and, from the old request, nPartitionCount) from the
// system's drive layout; false when neither request answers.
bool TakeLayoutCount(plm::Device& dev, DiskEntry& disk, uint8_t* a, uint8_t* b) {
    uint32_t got = 0;
    if (dev.IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, a, kLayoutBufferBytes, &got)) {
        disk.nLayoutCount = static_cast<int32_t>(
            plm::ByteView(a, kLayoutBufferBytes).u32(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount)));
        return true;
    }
    if (dev.IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, b, kLayoutBufferBytes, &got)) {
        disk.nLayoutCount = disk.nPartitionCount = static_cast<int32_t>(
            plm::ByteView(b, kLayoutBufferBytes).u32(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionCount)));
        return true;
    }
    return false;
}

int BuildWholeDiskList(int nDisk, DiskTable* pTable, const char* name, const char* fileSystem) {
    if (!IsValidDiskNumber(nDisk)) {
        return Settle(ErrorBoxFault("Invalid disk ID.", kMbOk, -1));
    }
    if (!pTable || !pTable->aDisks[nDisk].pHead) return 0;
    DiskEntry& disk = pTable->aDisks[nDisk];
    EmptyPartitionList(disk.pHead);
    std::unique_ptr<plm::Device> dev = OpenPhysicalDrive(nDisk);
    if (!dev) return 2;
    disk.nLayoutCount = 0;
    const DiskGeometryEntry& g = g_aDiskGeometry[nDisk];
    PartitionEntry* e = AllocatePartitionEntry();
    e->nDisk = nDisk;
    e->qwToken = NewDiskToken();
    CopyText(e->szName, name);
    CopyText(e->szFileSystem, fileSystem);
    e->qwLastSector = g.qwTotalSectors ? g.qwTotalSectors - 1 : 0;
    e->qwStartSector = StretchStartOn(kFirstAlignedSector, e->qwLastSector);
    e->qwSectorCount = StretchSectors(e->qwStartSector, e->qwLastSector);
    e->nKind = disk.nStyle == kStyleMbr ? kKindMbrFree : disk.nStyle == kStyleGpt ? kKindGptFree : kKindUnknownStyle;
    e->qwCapacityBytes = e->qwFreeBytes = disk.qwDiskBytes;
    e->nBytesPerSector = static_cast<int32_t>(g.nBytesPerSector);
    InsertEntryAfter(disk.pHead, e);
    disk.nPartitionCount = 1;
    return 2;
}

} // namespace

int BuildMbrPartitionList(int nDisk, DiskTable* pTable, std::atomic<int32_t>* pCounter) {
    if (pCounter) *pCounter = 0;
    if (!IsValidDiskNumber(nDisk)) {
        return Settle(ErrorBoxFault("Invalid disk ID.", kMbOk, -1));
    }
    if (!pTable || !pTable->aDisks[nDisk].pHead) return 0;
    DiskEntry& disk = pTable->aDisks[nDisk];
    PartitionEntry* head = disk.pHead;
    EmptyPartitionList(head);

    Buffer a = NewLayoutBuffer(), b = NewLayoutBuffer();
    if (!a || !b) {
        return Settle(ErrorBoxFault("Run out of the memory.", kMbOk, 0));
    }
    std::unique_ptr<plm::Device> dev = OpenPhysicalDrive(nDisk);
    if (!dev) return 2;
    if (!TakeLayoutCount(*dev, disk, a.get(), b.get())) {
        FatalFault(ErrorBoxFault("Get partition layout failed."), kExitFatalDiskLayer);
    }
    const uint32_t bps = g_aDiskGeometry[nDisk].nBytesPerSector;
    const uint64_t total = g_aDiskGeometry[nDisk].qwTotalSectors;
    std::vector<uint8_t> mbr;
    ReadDiskSector(*dev, 0, bps, mbr);
    if (!HasBootSignature(mbr)) {
        FatalFault(ErrorBoxFault("The partition table has been damaged."), kExitFatalDiskLayer);
    }

    MbrListBuilder builder(nDisk, disk, *dev, pCounter);
    for (int i = 0; i < 4; ++i) {
        MbrSlot s = SlotOf(mbr, i);
        if (s.type != 0x00 && !IsExtendedType(s.type) && s.type != 0x66) builder.ListPrimary(s);
        if (IsExtendedType(s.type)) builder.WalkExtendedChain(s.start, s.count);
    }
    dev.reset();
    if (!head->pNext) return 2;

    InsertGapsBetween(head, nDisk, kKindMbrFree, bps);

    const uint64_t end = EndOfUsedAreaOrExit(head);
    disk.qwUsedEnd = end;
    // A trailing stretch only when the partitions end more than 64 sectors
    // before the end that the disk's cylinders give (written without wrapping
    // for disks smaller than one cylinder).
    uint64_t chsEnd = disk.qwCylinders * disk.nTracksPerCylinder * disk.nSectorsPerTrack;
    if (end + kChsSlackSectors < chsEnd && total > end)
        InsertEntryAfter(LastPartitionEntry(head), NewGapEntry(nDisk, end, total - 1, kKindMbrFree, bps));
    if (head->pNext->qwStartSector > kFirstAlignedSector)
        InsertEntryAfter(head, NewGapEntry(nDisk, kFirstAlignedSector, head->pNext->qwStartSector - 1, kKindMbrFree, bps));

    // At most one duplicate (two neighbours with the same start) goes per build.
    for (PartitionEntry* e = head->pNext; e && e->pNext; e = e->pNext)
        if (e->pNext->qwStartSector == e->qwStartSector) {
            RemovePartitionEntry(e->pNext);
            break;
        }
    return 2;
}

int BuildUnallocatedDiskList(int nDisk, DiskTable* pTable) {
    return BuildWholeDiskList(nDisk, pTable, "(*)", "Unallocated");
}

int BuildWriteProtectedDiskList(int nDisk, DiskTable* pTable) {
    return BuildWholeDiskList(nDisk, pTable, "Disk is write protect", "");
}

MbrSlot MbrSlotOf(plm::ByteView sector, int index) {
    plm::ByteView e = sector.Sub(446 + 16 * static_cast<uint64_t>(index), 16);
    return MbrSlot{e.u8(4), e.u32(8), e.u32(12)};
}
