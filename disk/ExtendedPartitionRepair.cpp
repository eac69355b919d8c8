#include "disk/ExtendedPartitionRepair.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/Fault.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "disk/DiskTable.h"
#include "disk/PartitionList.h"
#include "platform/ByteView.h"
#include "platform/Device.h"

namespace {

using Buffer = std::unique_ptr<uint8_t[]>;

// One entry of either form of the layout, read and written by copy so that
// the work buffer's alignment never matters.
template <class Entry> class LayoutEntries {
public:
    LayoutEntries(uint8_t* buffer, size_t first) : m_buffer(buffer), m_first(first) {}
    size_t Capacity() const { return (kLayoutBufferBytes - m_first) / sizeof(Entry); }
    Entry Get(size_t i) const {
        Entry e;
        std::memcpy(&e, m_buffer + m_first + i * sizeof(Entry), sizeof e);
        return e;
    }
    void Put(size_t i, const Entry& e) { std::memcpy(m_buffer + m_first + i * sizeof(Entry), &e, sizeof e); }

private:
    uint8_t* m_buffer;
    size_t m_first;
};

// The six members a moved entry takes from the one behind it, for both forms.
void MoveMembers(PARTITION_INFORMATION& to, const PARTITION_INFORMATION& from) {
    to.StartingOffset = from.StartingOffset;
    to.PartitionLength = from.PartitionLength;
    to.PartitionType = from.PartitionType;
    to.BootIndicator = from.BootIndicator;
    to.RecognizedPartition = from.RecognizedPartition;
    to.HiddenSectors = from.HiddenSectors;
}
void MoveMembers(PARTITION_INFORMATION_EX& to, const PARTITION_INFORMATION_EX& from) {
    to.StartingOffset = from.StartingOffset;
    to.PartitionLength = from.PartitionLength;
    to.Mbr.PartitionType = from.Mbr.PartitionType;
    to.Mbr.BootIndicator = from.Mbr.BootIndicator;
    to.Mbr.RecognizedPartition = from.Mbr.RecognizedPartition;
    to.Mbr.HiddenSectors = from.Mbr.HiddenSectors;
}
void ClearMembers(PARTITION_INFORMATION& e) {
    e.StartingOffset.QuadPart = 0;
    e.PartitionLength.QuadPart = 0;
    e.PartitionNumber = 0;
    e.PartitionType = 0;
    e.BootIndicator = FALSE;
    e.RecognizedPartition = FALSE;
    e.HiddenSectors = 0;
}
void ClearMembers(PARTITION_INFORMATION_EX& e) {
    e.StartingOffset.QuadPart = 0;
    e.PartitionLength.QuadPart = 0;
    e.PartitionNumber = 0;
    e.Mbr.PartitionType = 0;
    e.Mbr.BootIndicator = FALSE;
    e.Mbr.RecognizedPartition = FALSE;
    e.Mbr.HiddenSectors = 0;
}

// Takes slot `broken` out: the slots after it move down one place, slot 3 is
// emptied, and the second entry of every EBR group is renumbered, as the
// system numbers partitions in slot order.
template <class Entry>
void RemoveSlot(uint8_t* layout, size_t first, uint32_t partitionCount, int broken) {
    LayoutEntries<Entry> entries(layout, first);
    for (int i = broken; i < 3; ++i) {
        Entry to = entries.Get(static_cast<size_t>(i));
        Entry from = entries.Get(static_cast<size_t>(i) + 1);
        MoveMembers(to, from);
        to.PartitionNumber = from.PartitionNumber - 1;
        to.RewritePartition = TRUE;
        entries.Put(static_cast<size_t>(i), to);
    }
    Entry last = entries.Get(3);
    ClearMembers(last);
    last.RewritePartition = TRUE;
    entries.Put(3, last);
    for (size_t k = 4; k < partitionCount && k + 1 < entries.Capacity(); k += 4) {
        Entry e = entries.Get(k + 1);
        e.PartitionNumber -= 1;
        e.RewritePartition = TRUE;
        entries.Put(k + 1, e);
    }
}

int SendLayout(plm::Device& disk, uint32_t code, uint8_t* layout) {
    uint32_t got = 0;
    bool ok = disk.IoControl(code, layout, kLayoutBufferBytes, nullptr, 0, &got);
    // Whatever the answer, the system is to read the table again.
    disk.IoControl(IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &got);
    return ok ? 1 : 0;
}

// What the first EBR of an extended entry tells of its chain.
enum class ChainState { Sound, Broken, ReadFault };

// The EBR at `sector`, when it lies on the disk and can be read whole.
bool ReadEbr(plm::Device& dev, uint64_t sector, uint32_t bps, uint64_t total, std::vector<uint8_t>& ebr) {
    return sector < total && ReadDiskSector(dev, sector, bps, ebr);
}

// Removing an extended entry takes every logical drive of its chain with it,
// so a chain counts as broken only on what was really read: a first EBR on
// the disk, with the boot signature, that holds no logical drive in entry 0
// and no link in entry 1 to a further EBR. An EBR that cannot be read or
// lies past the disk's end (as when a disk partitioned with 512-byte sectors
// is seen with 4,096-byte ones) says nothing about the chain, nor does a
// sector without the signature there. An entry that starts at the MBR
// itself leads to no EBR at all.
ChainState CheckExtendedEntry(plm::Device& dev, int64_t startingOffset, uint32_t bps, uint64_t total) {
    if (startingOffset <= 0) return ChainState::Broken;
    const uint64_t offset = static_cast<uint64_t>(startingOffset);
    std::vector<uint8_t> ebr;
    if (offset % bps != 0 || !ReadEbr(dev, offset / bps, bps, total, ebr)) return ChainState::ReadFault;
    if (!HasBootSignature(ebr)) return ChainState::Sound;
    const plm::ByteView v(ebr.data(), ebr.size());
    if (v.u32(454) != 0) return ChainState::Sound;  // entry 0: a logical drive
    const uint32_t link = v.u32(470);                // entry 1: relative to the extended partition
    if (!IsLinkType(v.u8(466)) || link == 0) return ChainState::Broken;
    std::vector<uint8_t> next;
    if (!ReadEbr(dev, offset / bps + link, bps, total, next)) return ChainState::ReadFault;
    return HasBootSignature(next) ? ChainState::Sound : ChainState::Broken;
}

} // namespace

int FixDriveLayout(plm::Device& disk, uint8_t* layout, int broken) {
    if (!layout || broken < 0 || broken > 3) return 0;
    uint32_t count = plm::ByteView(layout, kLayoutBufferBytes).u32(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionCount));
    RemoveSlot<PARTITION_INFORMATION>(layout, offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry), count, broken);
    return SendLayout(disk, IOCTL_DISK_SET_DRIVE_LAYOUT, layout);
}

int FixDriveLayoutEx(plm::Device& disk, uint8_t* layout, int broken) {
    if (!layout || broken < 0 || broken > 3) return 0;
    uint32_t count =
        plm::ByteView(layout, kLayoutBufferBytes).u32(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount));
    RemoveSlot<PARTITION_INFORMATION_EX>(layout, offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry), count,
                                         broken);
    return SendLayout(disk, IOCTL_DISK_SET_DRIVE_LAYOUT_EX, layout);
}

int RepairExtendedPartition(int nDisk) {
    Buffer a = NewLayoutBuffer(), b = NewLayoutBuffer();
    if (!a || !b) {
        return Settle(ErrorBoxFault("Run out of the memory.", kMbOk, 0));
    }
    std::unique_ptr<plm::Device> dev = IsValidDiskNumber(nDisk) ? OpenPhysicalDrive(nDisk) : nullptr;
    if (!dev) {
        return Settle(ErrorBoxFault("Invalid disk ID.", kMbOk, 1));
    }
    uint32_t got = 0;
    const bool extended =
        dev->IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, a.get(), kLayoutBufferBytes, &got);
    if (!extended && !dev->IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, b.get(), kLayoutBufferBytes, &got)) {
        FatalFault(ErrorBoxFault("Get disk layout error."), kExitFatalDiskLayer);
    }
    const uint32_t bps = g_aDiskGeometry[nDisk].nBytesPerSector;
    if (bps == 0 || bps % 512 != 0) return 1;

    plm::ByteView layout(extended ? a.get() : b.get(), kLayoutBufferBytes);
    // A GPT layout has no MBR slots: its entries' type bytes are GUID bytes.
    if (extended && layout.u32(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionStyle)) != PARTITION_STYLE_MBR) return 1;
    for (int i = 0; i < 4; ++i) {
        uint8_t type;
        int64_t start;
        if (extended) {
            uint64_t at = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) + i * sizeof(PARTITION_INFORMATION_EX);
            type = layout.u8(at + offsetof(PARTITION_INFORMATION_EX, Mbr) + offsetof(PARTITION_INFORMATION_MBR, PartitionType));
            start = static_cast<int64_t>(layout.u64(at + offsetof(PARTITION_INFORMATION_EX, StartingOffset)));
        } else {
            uint64_t at = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) + i * sizeof(PARTITION_INFORMATION);
            type = layout.u8(at + offsetof(PARTITION_INFORMATION, PartitionType));
            start = static_cast<int64_t>(layout.u64(at + offsetof(PARTITION_INFORMATION, StartingOffset)));
        }
        if (!IsExtendedType(type)) continue;
        if (CheckExtendedEntry(*dev, start, bps, g_aDiskGeometry[nDisk].qwTotalSectors) != ChainState::Broken) continue;
        // Only the first broken entry is offered during one start.
        // The scan waits for the answer: the list is built from the layout as it is afterwards.
        if (AskFault(ErrorBoxFault(kRepairQuestion, kMbOkCancel)) == kIdOk) {
            if (extended) FixDriveLayoutEx(*dev, a.get(), i);
            else FixDriveLayout(*dev, b.get(), i);
        }
        break;
    }
    return 1;
}
