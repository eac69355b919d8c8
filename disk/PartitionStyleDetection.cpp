/*
 * Sets the partition style of every disk slot and then reads each present disk's geometry into its
 * table entry. DetectPartitionStyles must run first: ReadDiskGeometries copies g_anPartitionStyle
 * into each answering disk's style. A disk is taken as GPT when its sectors 0 and 1 hold a
 * protective MBR and a GPT header, and as dynamic GPT when its entry array holds an LDM type.
 * Otherwise the style comes from the drive layout the system reports. Both passes end the program
 * with an error box when a disk is in use or access is denied, and skip disk numbers that fail in
 * other ways.
 */
#include "disk/PartitionStyleDetection.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/Fault.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "disk/LdmPrivateHeader.h"
#include "disk/PartitionList.h"
#include "platform/ByteView.h"
#include "platform/Device.h"

namespace {

// The entries that the dynamic-GPT test looks at: those of LBAs 2 to 31 on a
// disk of 512-byte sectors (the start of the entry array).
constexpr unsigned kLdmSearchEntries = 120;
// Each GPT partition entry is 128 bytes. At 512 bytes per sector that is four per sector, so 120
// entries cover 30 sectors.
constexpr unsigned kGptEntryBytes = 128;

using Buffer = std::unique_ptr<uint8_t[]>;

// The text is built with the disk number and shown, and the program ends; control never returns.
[[noreturn]] void RefuseOpen(const char* format, int disk) {
    char text[512];
    std::snprintf(text, sizeof text, format, disk);
    FatalFault(ErrorBoxFault(text), kExitDiskInUse);
}

struct Geometry {
    uint64_t cylinders = 0;
    uint32_t tracksPerCylinder = 0, sectorsPerTrack = 0, bytesPerSector = 0;
    uint64_t diskBytes = 0;  // the extended request's size; 0 from the old one
};

// DISK_GEOMETRY_EX begins with a DISK_GEOMETRY, so the same offsets serve both answers. A failed
// request leaves every field 0, and callers take a zero sector size as failure.
Geometry ReadGeometry(plm::Device& dev, bool extended) {
    Geometry g;
    uint8_t out[sizeof(DISK_GEOMETRY_EX)] = {};
    uint32_t got = 0;
    uint32_t length = extended ? 40 : sizeof(DISK_GEOMETRY);
    if (!dev.IoControl(extended ? IOCTL_DISK_GET_DRIVE_GEOMETRY_EX : IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, out,
                       length, &got))
        return g;
    plm::ByteView v(out, length);
    g.cylinders = v.u64(offsetof(DISK_GEOMETRY, Cylinders));
    g.tracksPerCylinder = v.u32(offsetof(DISK_GEOMETRY, TracksPerCylinder));
    g.sectorsPerTrack = v.u32(offsetof(DISK_GEOMETRY, SectorsPerTrack));
    g.bytesPerSector = v.u32(offsetof(DISK_GEOMETRY, BytesPerSector));
    if (extended) g.diskBytes = v.u64(offsetof(DISK_GEOMETRY_EX, DiskSize));
    return g;
}

uint32_t BytesPerSector(plm::Device& dev) {
    uint32_t bps = ReadGeometry(dev, true).bytesPerSector;
    // The old request is tried only when the extended one gives no sector size.
    return bps ? bps : ReadGeometry(dev, false).bytesPerSector;
}

// What a drive-layout answer says about the style: partitions, disk signature
// and the type of the first entry.
struct LayoutSummary {
    uint32_t count = 0;
    uint32_t signature = 0;
    uint8_t firstType = 0;
};

bool AskLayoutEx(plm::Device& dev, uint8_t* buffer, LayoutSummary& s) {
    // Zeroed first, so fields past a short answer read as 0 rather than as an older answer.
    std::memset(buffer, 0, kLayoutBufferBytes);
    uint32_t got = 0;
    if (!dev.IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer, kLayoutBufferBytes, &got)) return false;
    plm::ByteView v(buffer, kLayoutBufferBytes);
    const size_t first = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
    s.count = v.u32(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount));
    // The signature is read from the MBR member of the layout union, and the type from the first
    // entry's MBR member.
    s.signature = v.u32(offsetof(DRIVE_LAYOUT_INFORMATION_EX, Mbr) + offsetof(DRIVE_LAYOUT_INFORMATION_MBR, Signature));
    s.firstType = v.u8(first + offsetof(PARTITION_INFORMATION_EX, Mbr) + offsetof(PARTITION_INFORMATION_MBR, PartitionType));
    return true;
}

bool AskLayout(plm::Device& dev, uint8_t* buffer, LayoutSummary& s) {
    std::memset(buffer, 0, kLayoutBufferBytes);
    uint32_t got = 0;
    if (!dev.IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, buffer, kLayoutBufferBytes, &got)) return false;
    plm::ByteView v(buffer, kLayoutBufferBytes);
    s.count = v.u32(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionCount));
    s.signature = v.u32(offsetof(DRIVE_LAYOUT_INFORMATION, Signature));
    s.firstType = v.u8(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) +
                       offsetof(PARTITION_INFORMATION, PartitionType));
    return true;
}

int StyleFromLayout(const LayoutSummary& s) {
    // Partitions with a first entry of type 0x42 and a nonzero signature mean dynamic MBR; any
    // other non-empty layout means MBR. An empty layout is MBR when it has a signature and unknown
    // when it does not.
    if (s.count != 0) return s.firstType == 0x42 && s.signature != 0 ? kStyleDynamicMbr : kStyleMbr;
    return s.signature != 0 ? kStyleMbr : kStyleUnknown;
}

// A protective MBR whose first entry starts at LBA 1 and a GPT header at LBA 1.
// The header is looked for at the disk's own LBA 1, so that disks of larger
// sectors are told as GPT too.
bool LooksLikeGpt(plm::Device& dev, uint32_t bps) {
    std::vector<uint8_t> s0, s1;
    ReadDiskSector(dev, 0, bps, s0);
    ReadDiskSector(dev, 1, bps, s1);
    static const uint8_t kFirstLba1[4] = {1, 0, 0, 0};
    // Byte 454 of sector 0 is the first MBR entry's starting LBA, which must be 1. Sector 1 must
    // begin with "EFI PART".
    return std::memcmp(s0.data() + 454, kFirstLba1, 4) == 0 && std::memcmp(s1.data(), "EFI PART", 8) == 0;
}

bool HasLdmPartition(plm::Device& dev, uint32_t bps) {
    std::vector<uint8_t> s;
    unsigned entry = 0;
    for (uint64_t lba = 2; entry < kLdmSearchEntries; ++lba) {
        ReadDiskSector(dev, lba, bps, s);
        // Each sector gives bps / 128 entries until 120 are counted. At 4096 bytes that is 32 per
        // sector, so LBAs 2 to 5 are read, and only 24 entries of LBA 5.
        for (size_t at = 0; at + kGptEntryBytes <= bps && entry < kLdmSearchEntries; at += kGptEntryBytes, ++entry)
            if (std::memcmp(s.data() + at, kLdmMetadataType, 16) == 0 || std::memcmp(s.data() + at, kLdmDataType, 16) == 0)
                return true;
        // A sector smaller than one entry counts no entries, so without this the loop would never
        // end.
        if (bps < kGptEntryBytes) break;
    }
    return false;
}

} // namespace

int DetectPartitionStyles() {
    // Every slot starts as MBR, so disk numbers that cannot be opened keep that style.
    for (int32_t& style : g_anPartitionStyle) style = kStyleMbr;
    Buffer a = NewLayoutBuffer(), b = NewLayoutBuffer();
    if (!a || !b) {
        return Settle(ErrorBoxFault("获取内存失败.", kMbOk, 0));
    }
    for (int i = 0; i < kMaxDisks; ++i) {
        uint32_t error = 0;
        std::unique_ptr<plm::Device> dev = OpenPhysicalDrive(i, &error);
        if (!dev) {
            if (error == plm::kErrSharingViolation)
                RefuseOpen("打开硬盘 %d 失败,因为硬盘正被其他进程使用. 请关闭其他的硬盘维护工具后再尝试.", i);
            if (error == plm::kErrAccessDenied)
                RefuseOpen("打开硬盘 %d 失败,请确定你登陆的账户拥有管理员权限,如果你是windows vista/win7/2008的用户,"
                           "请以管理员权限运行程序 - 右键单击程序,然后点击 '以管理员身份运行'.",
                           i);
            // Any other open error is taken as no disk at this number.
            continue;  // no such disk
        }
        uint32_t bps = BytesPerSector(*dev);
        if (bps == 0) {
            // Stops the whole pass; disks after this one keep the MBR default.
            return Settle(ErrorBoxFault("获取硬盘信息失败.", kMbOk, 1));
        }
        int style;
        if (LooksLikeGpt(*dev, bps)) {
            style = HasLdmPartition(*dev, bps) ? kStyleDynamicGpt : kStyleGpt;
        } else {
            LayoutSummary s;
            // The old request is sent only when the extended one fails. If both fail, the program
            // ends.
            if (!AskLayoutEx(*dev, a.get(), s) && !AskLayout(*dev, b.get(), s)) {
                FatalFault(ErrorBoxFault("获取硬盘信息失败."), kExitDiskInUse);
            }
            style = StyleFromLayout(s);
        }
        g_anPartitionStyle[i] = style;
    }
    return 1;
}

void ReadDiskGeometries(DiskTable* pTable) {
    if (!pTable) return;
    Buffer a = NewLayoutBuffer(), b = NewLayoutBuffer();
    if (!a || !b) {
        ReportFault(ErrorBoxFault("获取内存失败."));
        return;
    }
    for (int i = 0; i < kMaxDisks; ++i) {
        uint32_t error = 0;
        std::unique_ptr<plm::Device> dev = OpenPhysicalDrive(i, &error);
        if (!dev) {
            if (error == plm::kErrSharingViolation)
                RefuseOpen("打开硬盘 %d 失败, 因为硬盘正在被其他程序占用. 请关闭其他磁盘维护软件然后再试试.", i);
            if (error == plm::kErrAccessDenied)
                RefuseOpen("打开硬盘 %d 失败. 请确定你有管理员权限.如果你是windows vista/win7/win2008的用户,"
                           "请试试-'点击右键,以管理员身份运行.'",
                           i);
            continue;
        }
        DiskEntry& d = pTable->aDisks[i];
        uint32_t got = 0;
        // The flag records whether the writable-check request succeeded.
        d.bWritable = dev->IoControl(IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, &got) ? 1 : 0;
        d.nDisk = i;
        // Every opened disk gets a new token on each pass.
        d.qwToken = NewDiskToken();

        DiskGeometryEntry& g = g_aDiskGeometry[i];
        uint64_t diskBytes;
        Geometry x = ReadGeometry(*dev, true);
        if (x.bytesPerSector != 0) {
            diskBytes = x.diskBytes;
        } else {
            x = ReadGeometry(*dev, false);
            // Leaves this disk's slot partly filled (number, token and writable flag) and skips
            // every later disk.
            if (x.bytesPerSector == 0) return;  // the pass ends here, without a word
            // For example, 1000 cylinders × 255 × 63 × 512 = 8225280000 bytes, which gives
            // 16065000 sectors below.
            diskBytes = x.cylinders * x.tracksPerCylinder * x.sectorsPerTrack * x.bytesPerSector;
        }
        g = DiskGeometryEntry{x.cylinders, x.tracksPerCylinder, x.sectorsPerTrack, x.bytesPerSector,
                              diskBytes / x.bytesPerSector};

        LayoutSummary s;
        bool layout = AskLayoutEx(*dev, a.get(), s) || AskLayout(*dev, b.get(), s);
        d.qwCylinders = g.qwCylinders;
        d.nTracksPerCylinder = g.nTracksPerCylinder;
        d.nSectorsPerTrack = g.nSectorsPerTrack;
        d.nBytesPerSector = g.nBytesPerSector;
        d.qwTotalSectors = g.qwTotalSectors;
        d.qwDiskBytes = diskBytes;
        if (layout) {
            // The layout count is reset to 0 here.
            d.nLayoutCount = 0;
            // The sector-size check is made only for disks whose layout answered.
            if (g.nBytesPerSector % 512 != 0) {
                FatalFault(ErrorBoxFault("获得硬盘颗粒参数失败"), kExitFatalDiskLayer);
            }
            d.nStyle = g_anPartitionStyle[i];
        } else {
            // A disk with no layout answer is marked unknown, whatever style the first pass found.
            d.nStyle = kStyleUnknown;
        }
        std::snprintf(d.szName, sizeof d.szName, "Disk %d", i);
    }
}
