/*
 * Gives each listed partition of a disk the name its windows show. NamePartitions works in two
 * passes: first, for each fixed or removable drive letter, it asks the mounted volume where it
 * starts and names the list entry at that sector after the letter and label, taking the used and
 * free space the system reports. Then, for entries still unnamed, it checks the system's drive
 * layout and reads the label straight from the FAT or NTFS boot data through ReadVolumeLabel. Both
 * passes read g_aDiskGeometry for the sector size, so the geometry must already be read.
 */
#include "disk/PartitionNaming.h"

#include <windows.h>
#include <winioctl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/CompareNoCase.h"
#include "common/Fault.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "disk/PartitionList.h"
#include "ntfs/format/NtfsBootSector.h"
#include "ntfs/format/NtfsRecords.h"
#include "platform/ByteView.h"
#include "platform/CodePage.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"
#include "platform/DriveQueries.h"

namespace {

// Atomic because SetVolumeOpenRetryPause may store it while GetVolumeDevicePath loads it before
// each pause. At the default, a volume that never opens costs about 20 seconds over 21 attempts.
std::atomic<uint32_t> g_retryPauseMs{1000};
constexpr int kVolumeOpenRetries = 20;
// A GPT disk's first partition normally starts at or after this byte (34
// sectors of 512 bytes); one that starts before it leaves the layout unfit
// for matching unlettered entries.
constexpr uint64_t kGptFirstUsableByte = 17408;
constexpr uint32_t kRootDirectoryBytes = 65536;
constexpr int kRootEntriesLooked = 64;
constexpr uint32_t kMftRecordBytes = 1024;
constexpr uint32_t kVolumeRecordOffset = kNtfsVolumeRecord * kMftRecordBytes;
constexpr size_t kLabelCharacters = 253;

using Buffer = std::unique_ptr<uint8_t[]>;

// Where a volume starts and its partition number, from the old partition-
// information request when it answers, else from the extended one.
struct VolumePlace {
    bool known = false;
    uint64_t startingOffset = 0;
    uint32_t partitionNumber = 0;
};

// Both requests are always sent, but the old answer wins whenever it succeeds. `known` stays false
// only when neither answers.
VolumePlace AskVolumePlace(plm::Device& volume) {
    VolumePlace place;
    uint8_t old[sizeof(PARTITION_INFORMATION)] = {};
    uint8_t ex[sizeof(PARTITION_INFORMATION_EX)] = {};
    uint32_t got = 0;
    bool oldOk = volume.IoControl(IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, old, sizeof old, &got);
    bool exOk = volume.IoControl(IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, ex, sizeof ex, &got);
    if (oldOk) {
        plm::ByteView v(old, sizeof old);
        place = {true, v.u64(offsetof(PARTITION_INFORMATION, StartingOffset)),
                 v.u32(offsetof(PARTITION_INFORMATION, PartitionNumber))};
    } else if (exOk) {
        plm::ByteView v(ex, sizeof ex);
        place = {true, v.u64(offsetof(PARTITION_INFORMATION_EX, StartingOffset)),
                 v.u32(offsetof(PARTITION_INFORMATION_EX, PartitionNumber))};
    }
    return place;
}

// Only these seven kinds of entry may be named in the unlettered pass; any other kind keeps its
// name.
bool IsNameableKind(int32_t kind) {
    switch (kind) {
    case kKindPrimary: case kKindLogical: case kKindMbrFree: case kKindGptReserved: case kKindGptPartition:
    case kKindGptFree: case kKindDynamicUnreadable:
        return true;
    default:
        return false;
    }
}

// The starting offsets of the partitions of a drive-layout answer, only those
// that lie inside the answer.
std::vector<uint64_t> LayoutStarts(const uint8_t* buffer, bool extended) {
    // The view spans the whole fixed-size buffer, so the loop below stops at the first entry that
    // would reach past it, however large the reported count is.
    plm::ByteView layout(buffer, kLayoutBufferBytes);
    std::vector<uint64_t> starts;
    uint64_t first, size, offset;
    uint32_t count;
    if (extended) {
        count = layout.u32(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount));
        first = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
        size = sizeof(PARTITION_INFORMATION_EX);
        offset = offsetof(PARTITION_INFORMATION_EX, StartingOffset);
    } else {
        count = layout.u32(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionCount));
        first = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry);
        size = sizeof(PARTITION_INFORMATION);
        offset = offsetof(PARTITION_INFORMATION, StartingOffset);
    }
    // Each entry is `size` bytes from `first`. With a count of 300 and a buffer that holds only
    // 100 entries, 100 starts are returned.
    for (uint64_t i = 0; i < count && layout.Has(first + i * size, size); ++i)
        starts.push_back(layout.u64(first + i * size + offset));
    return starts;
}

bool StartsAt(const std::vector<uint64_t>& starts, uint64_t byteOffset) {
    for (uint64_t s : starts)
        if (s == byteOffset) return true;
    return false;
}

// Names an unlettered entry from the label of its file system.
void NameFromLabel(PartitionEntry& e, uint32_t bps) {
    ReadVolumeLabel(e.nDisk, e.qwStartSector, e.szFileSystem, static_cast<int>(bps), e.szName);
    if (e.szName[0] == '\0') CopyText(e.szName, "(*)New Volume");
}

// Names an entry of an MBR-style layout when a layout partition starts at its first byte.
void NameByLayoutMatch(PartitionEntry& e, const std::vector<uint64_t>& starts, uint32_t bps) {
    // The guard stops start × bps from wrapping. For example, sector 2048 at 512 bytes must appear
    // as 1048576 among the layout starts, or the entry is left untouched and stays out of the
    // layout.
    if (e.qwStartSector > UINT64_MAX / bps || !StartsAt(starts, e.qwStartSector * bps)) return;
    // Mark the entry as in the layout only after naming it, whatever label was found.
    NameFromLabel(e, bps);
    e.bInLayout = 1;
}

// "(*)" and the 11 bytes of a FAT label.
void PutFatLabel(char (&out)[kPartitionTextBytes], const uint8_t* label11) {
    std::string s = "(*)";
    // All 11 bytes are kept, trailing spaces included, so a label padded with spaces stays padded.
    s.append(reinterpret_cast<const char*>(label11), 11);
    CopyText(out, s.c_str());
}

// The label of a FAT volume whose boot sector says "NO NAME": the volume-
// label entry of its root directory (the last one among the first 64
// entries wins). 0 when the root directory starts with an empty entry.
int FatRootLabel(plm::Device& dev, uint64_t rootOffset, uint32_t bps, char (&out)[kPartitionTextBytes]) {
    std::vector<uint8_t> root;
    plm::ReadDeviceRange(dev, rootOffset, kRootDirectoryBytes, bps, root);
    for (int i = 0; i < kRootEntriesLooked; ++i) {
        const uint8_t* entry = root.data() + 32 * i;
        // Attribute byte 0x08 marks a volume-label entry. A later match overwrites an earlier one.
        if (entry[11] == 0x08) PutFatLabel(out, entry);
        // Only the first entry's attribute is tested for zero; a zero later on does not stop the
        // scan.
        if (i == 0 && entry[11] == 0) return 0;
    }
    return 1;
}

// Byte offset `base` + the sum of `sectors` whole sectors, or false when it
// does not fit 64 bits.
bool AddSectors(uint64_t& at, uint64_t sectors, uint32_t bps) {
    // Dividing before multiplying keeps the test itself from overflowing; `at` is left unchanged
    // on failure.
    if (sectors > (UINT64_MAX - at) / bps) return false;
    at += sectors * bps;
    return true;
}

int FatLabel(plm::Device& dev, const std::vector<uint8_t>& boot, uint64_t partitionByte, uint32_t bps, bool fat32,
             char (&out)[kPartitionTextBytes]) {
    plm::ByteView b(boot.data(), boot.size());
    // The label field of the extended boot record sits at byte 71 in FAT32 and at byte 43 in
    // FAT12/16.
    const uint64_t labelAt = fat32 ? 71 : 43;
    // A real label in the boot sector is used as it stands; only "NO NAME" sends the search to the
    // root directory.
    if (!b.Matches(labelAt, "NO NAME    ", 11)) {
        PutFatLabel(out, boot.data() + labelAt);
        return 1;
    }
    uint64_t root = partitionByte;
    // FAT count (byte 16) × sectors per FAT, a 32-bit field at 36 for FAT32, or a 16-bit one at 22
    // otherwise.
    uint64_t fatSectors = fat32 ? uint64_t(b.u8(16)) * b.u32(36) : uint64_t(b.u8(16)) * b.u16(22);
    // Reserved sectors (byte 14), then the FATs. For example, a partition at 1048576 with 32
    // reserved sectors and 2 FATs of 1000 sectors at 512 bytes gives 1048576 + 2032 × 512 =
    // 2088960.
    if (!AddSectors(root, b.u16(14), bps) || !AddSectors(root, fatSectors, bps)) return 0;
    if (fat32) {
        // Clusters are counted from 2; a root cluster below that names no cluster.
        uint32_t rootCluster = b.u32(44);
        if (rootCluster < 2) return 0;
        // FAT32 keeps its root in the data area: skip (root cluster − 2) clusters of byte-13
        // sectors each.
        if (!AddSectors(root, uint64_t(rootCluster - 2) * b.u8(13), bps)) return 0;
    }
    return FatRootLabel(dev, root, bps, out);
}

int NtfsLabel(plm::Device& dev, const NtfsBootSector& boot, uint64_t startSector, uint32_t bps,
              char (&out)[kPartitionTextBytes]) {
    // The stored byte, which may give clusters of 64 KiB and more.
    const uint64_t spc = NtfsSectorsPerCluster(static_cast<uint8_t>(boot.nSectorsPerCluster));
    // A zero sector count per cluster puts the MFT at the partition start; any other count is
    // checked for overflow first.
    if (spc != 0 && boot.qwMftCluster > UINT64_MAX / spc) return 0;
    const uint64_t mftSector = boot.qwMftCluster * spc;
    if (mftSector > UINT64_MAX - startSector) return 0;
    uint64_t at = 0;
    // Byte of the MFT = (partition sector + MFT sector) × bps. For example, (2048 + 786432 × 8) ×
    // 512 = 3222274048; the volume record's offset within the MFT is then added.
    if (!AddSectors(at, startSector + mftSector, bps) || at > UINT64_MAX - kVolumeRecordOffset) return 0;
    std::vector<uint8_t> record;
    plm::ReadDeviceRange(dev, at + kVolumeRecordOffset, kMftRecordBytes, bps, record);
    // The label lies in the first stride; a record whose later strides are
    // torn still gives it.
    if (record.size() == kMftRecordBytes) ApplyNtfsFixupSalvaging(record.data(), kMftRecordBytes);
    std::u16string name;
    // No name gives 1 with `out` still empty; a damaged record gives 0.
    switch (FindNtfsVolumeName(plm::ByteView(record.data(), record.size()), name)) {
    case NtfsVolumeNameFind::Found: break;
    case NtfsVolumeNameFind::None: return 1;
    case NtfsVolumeNameFind::Damaged: return 0;
    }
    std::string text = plm::FromUtf16(name, plm::CodePage::Oem);
    // The cut keeps "(*)" plus the label within the text size.
    if (text.size() > kLabelCharacters) text.resize(kLabelCharacters);
    CopyText(out, ("(*)" + text).c_str());
    return 1;
}

} // namespace

// Read again before each pause, so a new value affects attempts still to come.
void SetVolumeOpenRetryPause(uint32_t milliseconds) { g_retryPauseMs = milliseconds; }

bool IsDiskInTable(int nDisk, DiskTable* pTable) {
    if (RefuseDiskNumber(nDisk)) return false;
    // A disk slot whose nDisk is negative has not been filled by ReadDiskGeometries.
    return pTable && pTable->aDisks[nDisk].nDisk >= 0;
}

int ReadVolumeLabel(int nDisk, uint64_t qwStartSector, const char* szFileSystem, int nBytesPerSector,
                    char (&szOut)[kPartitionTextBytes]) {
    // Emptied before any check, so every early return leaves no label; NameFromLabel relies on
    // this to fall back to its default name.
    szOut[0] = '\0';
    if (RefuseDiskNumber(nDisk)) return -1;
    std::unique_ptr<plm::Device> dev = OpenPhysicalDrive(nDisk);
    // A drive that cannot be opened still counts as having run to its end.
    if (!dev) return 1;
    const uint32_t bps = static_cast<uint32_t>(nBytesPerSector);
    // The sector size must be a positive multiple of 512, and the partition byte must fit 64 bits.
    if (nBytesPerSector <= 0 || bps % 512 != 0 || qwStartSector > UINT64_MAX / bps || !szFileSystem) return 0;
    const uint64_t partitionByte = qwStartSector * bps;
    std::vector<uint8_t> boot;
    plm::ReadDeviceRange(*dev, partitionByte, 512, bps, boot);
    plm::ByteView b(boot.data(), boot.size());

    int result = 1;
    // `fat` is true for any name starting with FAT, FAT32 included, so a FAT32 name never reaches
    // the NTFS branch.
    bool fat = CompareNoCaseN(szFileSystem, "FAT", 3);
    if (CompareNoCaseN(szFileSystem, "FAT32", 5) && b.Matches(82, "FAT32", 5))
        result = FatLabel(*dev, boot, partitionByte, bps, true, szOut);
    if (fat) {
        // Runs only if the FAT32 attempt did not give up. A FAT12 volume, or one whose boot sector
        // matches neither signature, returns 1 with no label.
        if (result && b.Matches(54, "FAT16", 5)) result = FatLabel(*dev, boot, partitionByte, bps, false, szOut);
        return result;
    }
    if (CompareNoCaseN(szFileSystem, "NTFS", 4)) {
        NtfsBootSector ntfs{};
        DecodeNtfsBootSector(b, ntfs);
        // A boot sector without the NTFS OEM name is no error; it yields 1 and no label.
        if (!HasNtfsOemName(ntfs)) return 1;
        return NtfsLabel(*dev, ntfs, qwStartSector, bps, szOut);
    }
    // File systems other than FAT and NTFS are not read.
    return 0;
}

int GetVolumeDevicePath(int nDisk, const char* szDrive, uint64_t qwStartSector, int nBytesPerSector,
                        char (&szOut)[kPartitionTextBytes]) {
    if (RefuseDiskNumber(nDisk)) return -1;
    const uint32_t bps = static_cast<uint32_t>(nBytesPerSector);
    // Only the first two characters are used, so "c:\" and "c:" build the same path.
    if (nBytesPerSector <= 0 || bps % 512 != 0 || !szDrive || !szDrive[0] || !szDrive[1]) return 9;
    char path[8] = "\\\\.\\";
    path[4] = szDrive[0];
    path[5] = szDrive[1];
    path[6] = '\0';
    // The system may still be mounting a volume that has just appeared.
    std::unique_ptr<plm::Device> volume = plm::Device::Open(path, plm::DeviceAccess::ReadWrite);
    // Up to 20 more attempts after the first, with a pause before each.
    for (int retry = 0; !volume && retry < kVolumeOpenRetries; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(g_retryPauseMs.load()));
        volume = plm::Device::Open(path, plm::DeviceAccess::ReadWrite);
    }
    // After the last failed attempt the caller sees 9.
    if (!volume) return 9;
    VolumePlace place = AskVolumePlace(*volume);
    if (place.known) {
        uint64_t first = place.startingOffset / bps;
        // The volume may start at the entry's sector or one track of 63 sectors later. For
        // example, entry sector 63 matches a volume starting at 63 or 126; the guard keeps the +63
        // from wrapping.
        if (first == qwStartSector || (qwStartSector <= UINT64_MAX - 63 && first == qwStartSector + 63))
            std::snprintf(szOut, sizeof szOut, "\\Device\\Harddisk%d\\Partition%u", nDisk, place.partitionNumber);
    }
    // 0 also when the volume did not match; `szOut` then keeps what it held.
    return 0;
}

int NamePartitions(int nDisk, DiskTable* pTable) {
    if (RefuseDiskNumber(nDisk)) return -1;
    if (!pTable || !pTable->aDisks[nDisk].pHead) return 0;
    DiskEntry& disk = pTable->aDisks[nDisk];
    PartitionEntry* head = disk.pHead;
    // This is the geometry pass's table, not the DiskEntry's copy.
    const uint32_t bps = g_aDiskGeometry[nDisk].nBytesPerSector;
    if (bps == 0) return 0;  // nothing to turn byte offsets into sectors with
    Buffer a = NewLayoutBuffer(), b = NewLayoutBuffer();
    if (!a || !b) {
        // Both layout buffers are needed up front: `a` serves the extended request and `b` the old
        // one.
        return Settle(ErrorBoxFault("Run out of the memory.", kMbOk, 0));
    }

    // Partitions with a drive letter.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        // The root form "x:\" serves the type, label and free-space queries; the device form below
        // opens the volume.
        const char root[4] = {letter, ':', '\\', '\0'};
        unsigned type = plm::DriveType(root);
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
        const char path[7] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
        std::unique_ptr<plm::Device> volume = plm::Device::Open(path, plm::DeviceAccess::Read);
        if (!volume) continue;
        uint32_t deviceNumber = 0;
        // Volumes whose storage device number cannot be read are skipped.
        if (!plm::StorageDeviceNumber(*volume, &deviceNumber, nullptr)) continue;

        char label[MAX_PATH + 1] = {};
        plm::VolumeInformation(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0);
        // For example, letter d with label Data gives "d: Data"; an empty label gives "d: Local
        // Disk".
        std::string display = std::string{letter, ':', ' '} + (label[0] ? label : "Local Disk");

        VolumePlace place = AskVolumePlace(*volume);
        PartitionEntry* match = nullptr;
        if (place.known) {
            // The volume's byte offset is turned into this disk's sectors and matched only against
            // entries whose disk number equals the volume's device number. The head itself is not
            // compared.
            const uint64_t start = place.startingOffset / bps;
            for (PartitionEntry* e = head->pNext; e; e = e->pNext)
                if (e->qwStartSector == start && e->nDisk >= 0 && uint32_t(e->nDisk) == deviceNumber) {
                    match = e;
                    break;
                }
        }
        // A lettered volume on another disk, or at no listed start, changes nothing.
        if (!match) continue;
        match->bInLayout = 1;
        // Cleared so that an empty path afterwards shows the check found no match or failed; that
        // ends the whole naming with an error.
        match->szDevicePath[0] = '\0';
        GetVolumeDevicePath(nDisk, root, match->qwStartSector, static_cast<int>(bps), match->szDevicePath);
        if (match->szDevicePath[0] == '\0') {
            return Settle(ErrorBoxFault("get partition name error.", kMbOk, 0));
        }
        CopyText(match->szName, display.c_str());
        uint64_t total = 0, free = 0;
        // The system's numbers replace the entry's only when it reports a nonzero total; used
        // space is held at 0 if free exceeds total.
        if (plm::DiskFreeSpace(root, nullptr, &total, &free) && total != 0) {
            match->qwCapacityBytes = total;
            match->qwFreeBytes = free;
            match->qwUsedBytes = total > free ? total - free : 0;
        }
    }

    // Partitions without a letter.
    std::unique_ptr<plm::Device> dev = OpenPhysicalDrive(nDisk);
    // Without the raw drive, lettered names stand and unlettered entries keep theirs.
    if (!dev) return 0;
    // The layout does not change while the entries are named: each request
    // is made once, when the first entry needs it.
    bool askedEx = false, extended = false, askedOld = false;
    std::vector<uint64_t> starts, oldStarts;
    const int style = disk.nStyle;
    for (PartitionEntry* e = head->pNext; e; e = e->pNext) {
        // Names longer than 3 characters were set by the letter pass or earlier, so they are kept.
        // "(*)" alone, as AddUnallocatedDiskEntry writes, is 3 characters and is named again.
        if (std::strlen(e->szName) > 3 || !IsNameableKind(e->nKind)) continue;
        uint32_t got = 0;
        if (!askedEx) {
            askedEx = true;
            // Sent only when some entry qualifies. A disk with none makes no layout request.
            extended = dev->IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, a.get(), kLayoutBufferBytes, &got);
            if (extended) starts = LayoutStarts(a.get(), true);
        }
        if (extended) {
            if (style == kStyleMbr) {
                NameByLayoutMatch(*e, starts, bps);
            } else if (style == kStyleGpt) {
                // An empty layout gives 0, which is below the bound and takes the fixed GPT name.
                uint64_t first = starts.empty() ? 0 : starts.front();
                if (first >= kGptFirstUsableByte) {
                    NameByLayoutMatch(*e, starts, bps);
                } else {
                    CopyText(e->szName, "(*) GPT volume");
                    e->bInLayout = 0;
                }
            } else {
                CopyText(e->szName, "(*) New volume");
                e->bInLayout = 0;
            }
            continue;
        }
        // From here on the extended request failed. GPT entries are named from their labels with
        // no layout check.
        if (style == kStyleGpt) {
            NameFromLabel(*e, bps);
            e->bInLayout = 0;
        } else if (style == kStyleDynamicMbr || style == kStyleDynamicGpt || style == kStyleUnknown) {
            CopyText(e->szName, "(*) New volume");
            e->bInLayout = 0;
        } else if (style == kStyleMbr) {
            if (!askedOld) {
                askedOld = true;
                // Only MBR disks fall back to the old request, and its failure ends the program.
                if (!dev->IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, b.get(), kLayoutBufferBytes, &got)) {
                    FatalFault(ErrorBoxFault("Get partition layout error."), kExitFatalDiskLayer);
                }
                oldStarts = LayoutStarts(b.get(), false);
            }
            NameByLayoutMatch(*e, oldStarts, bps);
        }
    }
    return 0;
}

int AddUnallocatedDiskEntry(int nDisk, DiskTable* pTable) {
    if (RefuseDiskNumber(nDisk)) return -1;
    // 1 both when nothing was added and when an entry was added; only a refused disk number gives
    // −1.
    if (!pTable || !pTable->aDisks[nDisk].pHead) return 1;
    DiskEntry& disk = pTable->aDisks[nDisk];
    // Any existing entry after the head means the disk is already listed, so nothing is added.
    if (disk.pHead->pNext) return 1;
    // Taken from the DiskEntry that ReadDiskGeometries filled, not from g_aDiskGeometry.
    const uint32_t bps = disk.nBytesPerSector;
    PartitionEntry* e = AllocatePartitionEntry();
    e->nDisk = nDisk;
    e->qwToken = NewDiskToken();
    e->nBytesPerSector = static_cast<int32_t>(bps);
    CopyText(e->szName, "(*)");
    CopyText(e->szFileSystem, "Unallocated");
    // A disk of zero sectors gets last sector 0 rather than a wrapped value.
    e->qwLastSector = disk.qwTotalSectors ? disk.qwTotalSectors - 1 : 0;
    // The unallocated span starts at sector 34 on GPT disks and 2048 on all others.
    e->qwStartSector = StretchStartOn(disk.nStyle == kStyleGpt ? 34 : 2048, e->qwLastSector);
    e->qwSectorCount = StretchSectors(e->qwStartSector, e->qwLastSector);
    // Capacity and free space are equal, since nothing on the span is in use.
    e->qwCapacityBytes = e->qwFreeBytes = e->qwSectorCount * bps;
    // Dynamic and unknown styles get the unknown-style kind, which IsNameableKind rejects, so the
    // naming pass leaves these entries alone.
    e->nKind = disk.nStyle == kStyleMbr ? kKindMbrFree : disk.nStyle == kStyleGpt ? kKindGptFree : kKindUnknownStyle;
    InsertEntryAfter(disk.pHead, e);
    return 1;
}
