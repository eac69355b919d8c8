/*
 * Builds a GPT disk's partition list. After emptying the list, it reads GPT entry 0 from LBA 2 and
 * asks the system for the drive layout, turning each layout entry into a list entry placed by
 * start sector. With no layout, it lists entry 0 as the reserved partition when that starts at
 * sector 34. Free entries then fill the gaps between partitions, after the last one when the CHS
 * size leaves room, and before the first one. GptListBuilder carries the disk's sector size,
 * total, device and counter across entries, and remembers the last reserved-type entry, which sets
 * where the leading free stretch begins.
 */
#include "disk/GptPartitionList.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/Fault.h"
#include "common/Globals.h"
#include "disk/PartitionList.h"
#include "platform/ByteView.h"
#include "platform/Device.h"

namespace {

// {E3C9E316-0B5C-4DB8-817D-F92DF00215AE} as stored.
const uint8_t kMsReservedType[16] = {0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D,
                                     0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};
// The first usable sector of a GPT disk of 512-byte sectors: partitions that
// begin here or earlier and hold no known file system count as reserved.
constexpr uint64_t kGptFirstUsable = 34;
// The trailing free entry is added only when the used area ends at least this many sectors before
// the cylinder-based size; used end 1000 with CHS end 1064 qualifies, with 1063 it does not.
constexpr uint64_t kGptChsSlackSectors = 64;

// Start and sector count of the last layout entry with the reserved type; seen stays false when no
// entry had it.
struct ReservedSeen {
    bool seen = false;
    uint64_t start = 0, count = 0;
};

class GptListBuilder {
public:
    // Sector size and total come from the global geometry table for this disk; the list head is
    // the disk's head at construction.
    GptListBuilder(int nDisk, DiskEntry& disk, plm::Device& dev, std::atomic<int32_t>* counter)
        : m_nDisk(nDisk), m_head(disk.pHead), m_dev(dev), m_counter(counter),
          m_bps(g_aDiskGeometry[nDisk].nBytesPerSector), m_total(g_aDiskGeometry[nDisk].qwTotalSectors) {}

    // One PARTITION_INFORMATION_EX of the drive layout.
    void ListLayoutEntry(plm::ByteView p) {
        uint64_t offset = p.u64(offsetof(PARTITION_INFORMATION_EX, StartingOffset));
        uint64_t length = p.u64(offsetof(PARTITION_INFORMATION_EX, PartitionLength));
        // Layout offsets and lengths are in bytes, and division drops any partial sector: with
        // 512-byte sectors, an offset of 1048576 gives start 2048.
        uint64_t s = offset / m_bps, l = length / m_bps;
        // The GPT type bytes are compared at their place inside the layout entry.
        bool reserved = p.Matches(offsetof(PARTITION_INFORMATION_EX, Gpt) + offsetof(PARTITION_INFORMATION_GPT, PartitionType),
                                  kMsReservedType, 16);
        // Recorded before the filters below, so even a reserved entry that is skipped still moves
        // the leading free stretch.
        if (reserved) m_reserved = ReservedSeen{true, s, l};
        // Entries at sector 0, past the disk's end, or at a start already listed are skipped, so
        // duplicate layout entries give one list entry.
        if (s == 0 || s >= m_total || FindEntryStartingAt(m_head, s)) return;

        CountPartition(m_counter);
        PartitionEntry* e = AllocatePartitionEntry();
        e->nDisk = m_nDisk;
        e->qwToken = NewDiskToken();
        e->qwStartSector = s;
        // The end byte is clamped instead of wrapping. Offset 1048576 and length 1048576 with
        // 512-byte sectors give end byte 2097152 and last sector 4095.
        uint64_t endByte = length > UINT64_MAX - offset ? UINT64_MAX : offset + length;
        // A layout entry shorter than a sector ends where it begins.
        e->qwLastSector = std::max(s, endByte / m_bps - 1);
        e->qwSectorCount = l;
        // Capacity and free bytes both start as the full byte length; nothing counts as used yet.
        e->qwCapacityBytes = e->qwFreeBytes = length;
        if (reserved) {
            CopyText(e->szName, "(*)GPT reserved partition");
            CopyText(e->szFileSystem, "Unformatted");
            e->nKind = kKindGptReserved;
            e->nBytesPerSector = static_cast<int32_t>(m_bps);
        } else {
            CopyText(e->szName, "(*)");
            std::vector<uint8_t> boot;
            // The partition's first sector is read so RecogniseFileSystem can name its file system
            // from the boot sector.
            ReadDiskSector(m_dev, s, m_bps, boot);
            RecogniseFileSystem(boot, m_bps, *e);
            bool known = std::strcmp(e->szFileSystem, "Unformatted") != 0;
            // An unrecognised entry at or before sector 34 counts as reserved; a known file system
            // or a later start makes it an ordinary partition. Unformatted at 34 is reserved,
            // unformatted at 2048 is not.
            e->nKind = known || s > kGptFirstUsable ? kKindGptPartition : kKindGptReserved;
            // Only non-reserved entries are marked as coming from the layout.
            e->bInLayout = 1;
        }
        // Start-sector order keeps the list sorted for the gap filling that follows.
        PlaceEntryByStart(m_head, e, s);
    }

    // GPT entry 0 as the disk holds it, for when the system gives no layout.
    void ListReservedWithoutLayout(uint64_t first, uint64_t last) {
        // Used only when the layout query fails and entry 0 starts at 34; the list is empty then,
        // so the entry goes right after the head, and no boot sector is read.
        CountPartition(m_counter);
        PartitionEntry* e = AllocatePartitionEntry();
        e->nDisk = m_nDisk;
        e->qwToken = NewDiskToken();
        CopyText(e->szName, "(*)GPT Reserved Partition ");
        CopyText(e->szFileSystem, "Unformatted");
        e->nKind = kKindGptReserved;
        e->qwStartSector = first;
        // The max keeps the last sector from falling before the first when the array's last LBA is
        // smaller.
        e->qwLastSector = std::max(first, last);
        e->qwSectorCount = StretchSectors(first, last);
        e->qwCapacityBytes = e->qwFreeBytes = e->qwSectorCount * m_bps;
        e->nBytesPerSector = static_cast<int32_t>(m_bps);
        InsertEntryAfter(m_head, e);
    }

    const ReservedSeen& Reserved() const { return m_reserved; }

private:
    int m_nDisk;
    PartitionEntry* m_head;
    plm::Device& m_dev;
    std::atomic<int32_t>* m_counter;
    uint32_t m_bps;
    uint64_t m_total;
    ReservedSeen m_reserved;
};

} // namespace

int BuildGptPartitionList(int nDisk, DiskTable* pTable, std::atomic<int32_t>* pCounter) {
    // The counter is reset before the disk number is checked, so even a refused call leaves it at
    // 0.
    if (pCounter) *pCounter = 0;
    if (RefuseDiskNumber(nDisk)) return -1;
    if (!pTable || !pTable->aDisks[nDisk].pHead) return 0;
    DiskEntry& disk = pTable->aDisks[nDisk];
    PartitionEntry* head = disk.pHead;
    // Old entries go first; a return of 2 when the disk cannot be opened therefore leaves the list
    // empty.
    EmptyPartitionList(head);

    std::unique_ptr<uint8_t[]> a = NewLayoutBuffer(), b = NewLayoutBuffer();
    if (!a || !b) {
        // Settle turns the memory fault into the return value, given in the header as 0.
        return Settle(ErrorBoxFault("Run out of the memory.", kMbOk, 0));
    }
    const uint32_t bps = g_aDiskGeometry[nDisk].nBytesPerSector;
    const uint64_t total = g_aDiskGeometry[nDisk].qwTotalSectors;
    if (bps == 0 || bps % 512 != 0) return 2;  // no sector size to turn the layout's bytes into sectors
    std::unique_ptr<plm::Device> dev = OpenPhysicalDrive(nDisk);
    if (!dev) return 2;

    // Entry 0 of the GPT's entry array (LBA 2).
    std::vector<uint8_t> array;
    ReadDiskSector(*dev, 2, bps, array);
    plm::ByteView entry0(array.data(), array.size());
    // In a GPT entry, bytes 32 and 40 hold the partition's first and last LBA.
    uint64_t firstLba = entry0.u64(32), lastLba = entry0.u64(40);

    GptListBuilder builder(nDisk, disk, *dev, pCounter);
    uint32_t got = 0;
    // A failed layout query still lists entry 0, but only when it begins at the first usable
    // sector.
    if (!dev->IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, a.get(), kLayoutBufferBytes, &got)) {
        if (firstLba == kGptFirstUsable) builder.ListReservedWithoutLayout(firstLba, lastLba);
    } else {
        plm::ByteView layout(a.get(), kLayoutBufferBytes);
        uint32_t count = layout.u32(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount));
        // The layout's own count is stored even though entries lying outside the buffer are
        // skipped.
        disk.nLayoutCount = static_cast<int32_t>(count);
        const uint64_t first = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
        const uint64_t size = sizeof(PARTITION_INFORMATION_EX);
        // Only entries that lie inside the answer are read.
        for (uint64_t i = 0; i < count && layout.Has(first + i * size, size); ++i)
            builder.ListLayoutEntry(layout.Sub(first + i * size, size));
    }
    dev.reset();
    // Nothing listed: the gap steps below need a first entry, so the call ends here.
    if (!head->pNext) return 2;

    InsertGapsBetween(head, nDisk, kKindGptFree, bps);

    const uint64_t end = EndOfUsedAreaOrExit(head);
    disk.qwUsedEnd = end;
    // Cylinders × heads × sectors per track, e.g. 1000 × 255 × 63 = 16065000. This size only
    // decides whether a trailing stretch is added; the stretch itself runs to the true total minus
    // one.
    uint64_t chsEnd = disk.qwCylinders * disk.nTracksPerCylinder * disk.nSectorsPerTrack;
    PartitionEntry* last = LastPartitionEntry(head);
    // Both tests are needed: slack against the CHS size, and room after the last entry within the
    // true total.
    if (end + kGptChsSlackSectors <= chsEnd && last->qwLastSector + 1 < total) {
        InsertEntryAfter(last, NewGapEntry(nDisk, last->qwLastSector + 1, total - 1, kKindGptFree, bps));
        ++disk.nPartitionCount;
    }
    // The leading stretch starts after the reserved partition when there is one.
    const ReservedSeen& r = builder.Reserved();
    // A reserved partition at 100 with 32768 sectors makes the stretch start at 32867; without one
    // it starts at 34.
    uint64_t freeFrom = r.seen && r.start > 0 ? r.start + r.count - 1 : kGptFirstUsable;
    uint64_t firstStart = head->pNext->qwStartSector;
    // The first test guards the subtraction; only a stretch longer than kMinimumGapSectors is
    // listed.
    if (firstStart > freeFrom && firstStart - freeFrom > kMinimumGapSectors) {
        InsertEntryAfter(head, NewGapEntry(nDisk, freeFrom, firstStart - 1, kKindGptFree, bps));
        ++disk.nPartitionCount;
    }
    return 2;
}

// Replaces the list with one entry from sector 63 to the disk's last sector; the counter is not
// touched.
int BuildGptUnsupportedList(int nDisk, DiskTable* pTable, std::atomic<int32_t>*) {
    if (RefuseDiskNumber(nDisk)) return -1;
    if (!pTable || !pTable->aDisks[nDisk].pHead) return 0;
    DiskEntry& disk = pTable->aDisks[nDisk];
    EmptyPartitionList(disk.pHead);
    const DiskGeometryEntry& g = g_aDiskGeometry[nDisk];
    PartitionEntry* e = AllocatePartitionEntry();
    e->nDisk = nDisk;
    e->qwToken = NewDiskToken();
    CopyText(e->szName, "GPT Disk(This windows operating system DOES NOT support GPT partition style)");
    CopyText(e->szFileSystem, "Unallocated");
    e->nKind = kKindGptReserved;
    // An empty disk gets last sector 0 and count 0 instead of wrapping; 1000 sectors give last 999
    // and count 937.
    e->qwLastSector = g.qwTotalSectors ? g.qwTotalSectors - 1 : 0;
    e->qwStartSector = StretchStartOn(63, e->qwLastSector);
    e->qwSectorCount = g.qwTotalSectors > 63 ? g.qwTotalSectors - 63 : 0;
    // Capacity counts the whole disk, including the 63 sectors before the start.
    e->qwCapacityBytes = e->qwFreeBytes = g.qwTotalSectors * g.nBytesPerSector;
    e->nBytesPerSector = static_cast<int32_t>(g.nBytesPerSector);
    InsertEntryAfter(disk.pHead, e);
    return 2;
}
