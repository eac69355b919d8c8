/*
 * Works out how much room an NTFS volume has on a disk and whether its boot sector claims more.
 * The disk's length, its handle's length and its partition table come from the system's own answer
 * structures. Each value is read with bounds-checked reads at the member offsets of those
 * structures. `ntfs_boot_sector_fits` decodes the boot sector's sector count and compares it with
 * each room it knows: the device from the offset on, the table partition starting there, and the
 * caller's partition length. The first room that is too small logs one line and refuses.
 */
#include "ntfs/tools/NtfsDiskRoom.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/EngineLog.h"
#include "ntfs/format/NtfsBootSector.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

constexpr uint32_t kLayoutBufferBytes = 64 * 1024;
constexpr uint32_t kRoomBootBytes = 512;

// Decides the `container` flag; `PartitionAt` skips such entries, so a table sector never passes
// for a volume's partition.
bool IsContainer(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// The 64-bit member at `offset` of the system's answer to `code` (its own
// structure of `size` bytes, not a disk's bytes, read at its member's offset
// inside the bytes it gave); 0 when the disk does not answer.
uint64_t AnswerMember(plm::Device& disk, uint32_t code, size_t size, size_t offset) {
    // The buffer is sized to the system structure; only the `got` bytes the system filled are
    // visible to the read below, so a short answer gives 0 rather than stale bytes.
    std::vector<uint8_t> answer(size);
    uint32_t got = 0;
    uint64_t bytes = 0;
    if (disk.IoControl(code, nullptr, 0, answer.data(), static_cast<uint32_t>(size), &got) &&
        plm::ByteView(answer.data(), got).U64(offset, bytes))  // raw: the system's answer
        return bytes;
    return 0;
}

uint64_t DiskLength(plm::Device& disk) {
    return AnswerMember(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, sizeof(DISK_GEOMETRY_EX),
                        offsetof(DISK_GEOMETRY_EX, DiskSize));
}

uint64_t DeviceLength(plm::Device& disk) {
    return AnswerMember(disk, IOCTL_DISK_GET_PARTITION_INFO_EX, sizeof(PARTITION_INFORMATION_EX),
                        offsetof(PARTITION_INFORMATION_EX, PartitionLength));
}

bool ReadTable(plm::Device& disk, NtfsDiskFacts& facts) {
    std::vector<uint8_t> buffer(kLayoutBufferBytes);
    uint32_t got = 0;
    if (!disk.IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(), kLayoutBufferBytes, &got))
        return false;
    // Reads are limited to the bytes actually returned; a member past `got` makes the read fail,
    // and then the whole table is treated as unknown.
    const plm::ByteView layout(buffer.data(), std::min<uint32_t>(got, kLayoutBufferBytes));
    uint32_t style = 0, count = 0;
    if (!layout.U32(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionStyle), style) ||  // raw: the system's answer
        !layout.U32(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount), count))     // raw: the system's answer
        return false;
    facts.gpt = style == PARTITION_STYLE_GPT;
    if (facts.gpt) {
        const uint64_t gpt = offsetof(DRIVE_LAYOUT_INFORMATION_EX, Gpt);
        const uint64_t usableAt = gpt + offsetof(DRIVE_LAYOUT_INFORMATION_GPT, StartingUsableOffset);
        const uint64_t lengthAt = gpt + offsetof(DRIVE_LAYOUT_INFORMATION_GPT, UsableLength);
        if (!layout.U64(usableAt, facts.usableFirst) || !layout.U64(lengthAt, facts.usableLength))  // raw: the system's answer
            return false;
    }
    const uint64_t entries = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
    // Entries lie back to back after `PartitionEntry`, each `sizeof(PARTITION_INFORMATION_EX)`
    // long; a count larger than the bytes returned fails at the first entry that does not fit.
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = entries + uint64_t(i) * sizeof(PARTITION_INFORMATION_EX);
        uint64_t start = 0, length = 0;
        if (!layout.U64(at + offsetof(PARTITION_INFORMATION_EX, StartingOffset), start) ||  // raw: the system's answer
            !layout.U64(at + offsetof(PARTITION_INFORMATION_EX, PartitionLength), length))  // raw: the system's answer
            return false;
        // Empty entries and ones whose end would pass 2^64 are dropped, so later start+length
        // arithmetic cannot wrap.
        if (length == 0 || start > UINT64_MAX - length) continue;
        uint8_t type = 0;
        // Only MBR entries carry a type byte; GPT entries are never marked as containers.
        if (style == PARTITION_STYLE_MBR) {
            const uint64_t typeAt =
                at + offsetof(PARTITION_INFORMATION_EX, Mbr) + offsetof(PARTITION_INFORMATION_MBR, PartitionType);
            layout.U8(typeAt, type);  // raw: the system's answer
        }
        facts.partitions.push_back({start, length, style == PARTITION_STYLE_MBR && IsContainer(type)});
    }
    return true;
}

} // namespace

uint64_t NtfsDiskFacts::PartitionAt(uint64_t offset) const {
    for (const NtfsDiskPartition& p : partitions)
        if (!p.container && p.start == offset) return p.length;
    return 0;
}

NtfsDiskFacts ntfs_disk_facts(plm::Device& disk) {
    NtfsDiskFacts facts;
    facts.diskBytes = DiskLength(disk);
    facts.deviceBytes = DeviceLength(disk);
    facts.tableKnown = ReadTable(disk, facts);
    // A partly read table is discarded whole, so `partitions` is either complete or empty.
    if (!facts.tableKnown) facts.partitions.clear();
    return facts;
}

bool ntfs_boot_sector_fits(plm::Device& disk, uint64_t offset, uint64_t partitionBytes) {
    // At least 512 bytes are read, so a disk with smaller sectors still yields a whole boot
    // sector; only the first 512 are decoded.
    const uint32_t unit = std::max<uint32_t>(disk.SectorBytes(), kRoomBootBytes);
    std::vector<uint8_t> sector;
    // An unreadable or non-NTFS sector passes here, leaving the verdict to the mount.
    if (!plm::ReadDeviceRange(disk, offset, unit, unit, sector) || !ntfs_boot_sector_is_ntfs(sector.data())) return true;
    NtfsBootSector boot;
    DecodeNtfsBootSector(plm::ByteView(sector.data(), kRoomBootBytes), boot);
    const uint64_t count = boot.qwTotalSectors;
    const uint32_t bytesPerSector = static_cast<uint32_t>(boot.nBytesPerSector);

    const NtfsDiskFacts facts = ntfs_disk_facts(disk);
    uint64_t device = 0;  // from the offset to the end of what the handle reaches
    // Takes the smaller of the two lengths the system gave, ignoring whichever is 0; e.g. 500 GB
    // and 0 gives 500 GB.
    for (const uint64_t length : {facts.deviceBytes, facts.diskBytes})
        if (length) device = device ? std::min(device, length) : length;
    struct Room {
        const char* holder;
        const char* from;  // where its bytes are counted from
        uint64_t bytes;
        bool known;
    };
    const uint64_t table = facts.PartitionAt(offset);
    // The disk room counts from `offset`, so a volume that starts near the end has little room; an
    // unknown length is skipped rather than taken as 0.
    const Room rooms[] = {
        {"disk", " from the volume's start", device > offset ? device - offset : 0, device != 0},
        {"partition", "", table, table != 0},
        {"partition", "", partitionBytes, partitionBytes != 0},
    };
    for (const Room& room : rooms) {
        // Rooms are converted to whole sectors of the boot sector's own size. E.g. a 1 GiB
        // partition with 512-byte sectors holds 2097152; a count of 2097151 or 2097152 passes, and
        // 2097153 logs and returns false.
        const uint64_t sectors = room.bytes / bytesPerSector;
        if (!room.known || count <= sectors) continue;
        EngineLog("%s Its boot sector counts %llu sectors of %u bytes; the %s holds %llu%s.",
                  ntfshelp::kFsBiggerThanPartition, static_cast<unsigned long long>(count), bytesPerSector,
                  room.holder, static_cast<unsigned long long>(sectors), room.from);
        return false;
    }
    return true;
}
