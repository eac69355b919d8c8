/*
 * Reads and checks the private header of a dynamic disk for both partition styles. Each reader
 * first asks the system for the drive layout to learn where the logical disk begins: on MBR this
 * is the first partition, and on GPT it is the partition of the LDM data type. On GPT it also
 * takes the database's place from the LDM metadata partition. The reader then reads the 512-byte
 * header sector and hands it to CheckHeader, which fills the caller's LdmPrivateHeader field by
 * field and stops at the first check that fails. Every check failure returns 0, and its message is
 * shown only when the caller passes `report`.
 */
#include "disk/LdmPrivateHeader.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "common/Fault.h"
#include "disk/PartitionList.h"
#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

const uint8_t kLdmMetadataType[16] = {0xAA, 0xC8, 0x08, 0x58, 0x8F, 0x7E, 0xE0, 0x42,
                                      0x85, 0xD2, 0xE1, 0xE9, 0x04, 0x34, 0xCF, 0xB3};
const uint8_t kLdmDataType[16] = {0xA0, 0x60, 0x9B, 0xAF, 0x31, 0x14, 0x62, 0x4F,
                                  0xBC, 0x68, 0x33, 0x11, 0x71, 0x4A, 0x69, 0xAD};

namespace {

// This is a byte offset, not a sector number: with 512-byte sectors it is sector 6.
constexpr uint64_t kMbrHeaderByte = 3072;
constexpr uint32_t kHeaderBytes = 512;

const char kMbrStartDiffers[] =
    "The logical disk starting offset is different between the PRIVHEAD and the MBR boot sector.";
const char kGptStartDiffers[] =
    "The logical disk starting offset is different between the PRIVHEAD and the GPT boot sector.";
const char kBadDiskStart[] = "Invalid disk starting offset,larger than disk size.";
const char kBadDatabase[] = "Invalid LDM data base starting offset,larger than disk size.";

using Buffer = std::unique_ptr<uint8_t[]>;

// A failed check: its message when the caller wants reasons, and 0.
int Fail(bool report, const char* text) {
    if (report) ReportFault(ErrorBoxFault(text));
    return 0;
}

// The start both readers share: a sector size of whole 512-byte units and
// the buffers the system's drive layout is asked into (both, the extended
// form's and the older one's). What the reader returns when it cannot
// start; nothing when it can.
std::optional<int> RefuseToStart(uint32_t bytesPerSector, bool report, Buffer& extended, Buffer& older) {
    // A sector size of 0 or one that is not a whole multiple of 512 (e.g. 520) is refused before
    // any buffer is made; 4,096 passes.
    if (bytesPerSector == 0 || bytesPerSector % 512 != 0) return Fail(report, "Disk byte per sector error.");
    extended = NewLayoutBuffer();
    older = NewLayoutBuffer();
    // The memory message goes through Settle whatever `report` says, and what Settle gives back is
    // what the reader returns.
    if (!extended || !older) return Settle(ErrorBoxFault("Run out of the memory.", kMbOk, 0));
    return std::nullopt;
}

// A sector number the header may name: neither 0 nor beyond the disk.
bool OnDisk(uint64_t sector, uint64_t total) { return sector != 0 && sector <= total; }

// Copies at most N - 1 bytes of the field at `at`, stopping after the first zero byte. The buffer
// is zeroed first, so it always ends in a zero; e.g. szGroupName (33 bytes) takes at most 32 bytes
// from 0xF0.
template <size_t N> void CopyField(char (&to)[N], plm::ByteView header, uint64_t at) {
    static_assert(N >= 2);
    std::memset(to, 0, N);
    for (size_t i = 0; i + 1 < N; ++i) {
        char c = static_cast<char>(header.u8(at + i));
        to[i] = c;
        if (c == '\0') break;
    }
}

// Checks the header sector shared by both readers, from the magic to the
// texts; `dataStart` is the logical-disk start the layout gives.
int CheckHeader(plm::ByteView h, uint64_t dataStart, uint64_t total, bool report, bool gpt, LdmPrivateHeader& out) {
    if (!h.Matches(0, "PRIVHEAD", 8)) return Fail(report, "Invalid PRIVHEAD MAGIC.");
    // The value at 0x11B is compared with `dataStart`, the logical-disk start in sectors that the
    // layout gave.
    out.qwLogicalDiskStart = h.u64be(0x11B);
    // Both kinds of disk report a different start with the MBR text.
    if (out.qwLogicalDiskStart != dataStart) return Fail(report, kMbrStartDiffers);
    if (!OnDisk(out.qwLogicalDiskStart, total)) return Fail(report, kBadDiskStart);
    out.qwLogicalDiskSize = h.u64be(0x123);
    if (gpt) {
        // On GPT the database start was already taken from the metadata partition, so the header's
        // value at 0x12B must match it. On MBR the header is the only source, and its value is
        // taken as it stands.
        if (h.u64be(0x12B) != out.qwDatabaseStart) return Fail(report, kGptStartDiffers);
    } else {
        out.qwDatabaseStart = h.u64be(0x12B);
    }
    // Each of these four values must be nonzero and at most the disk's sector count; a size is
    // held to the same bound as a sector number. Any failure among them gives the database
    // message.
    if (!OnDisk(out.qwDatabaseStart, total)) return Fail(report, kBadDatabase);
    out.qwDatabaseSize = h.u64be(0x133);
    if (!OnDisk(out.qwDatabaseSize, total)) return Fail(report, kBadDatabase);
    out.qwHeaderValueA = h.u64be(0x20);
    if (!OnDisk(out.qwHeaderValueA, total)) return Fail(report, kBadDatabase);
    out.qwHeaderValueB = h.u64be(0x28);
    if (!OnDisk(out.qwHeaderValueB, total)) return Fail(report, kBadDatabase);
    // The texts are copied only after every number has passed, so a failed check leaves all four
    // untouched.
    CopyField(out.szDiskId, h, 0x30);
    CopyField(out.szHostId, h, 0x70);
    CopyField(out.szGroupId, h, 0xB0);
    CopyField(out.szGroupName, h, 0xF0);
    return 1;
}

} // namespace

int ReadLdmMbrDisk(plm::Device& device, int, uint32_t bytesPerSector, uint64_t totalSectors, bool report,
                   LdmPrivateHeader& out) {
    Buffer a, b;
    if (const auto refused = RefuseToStart(bytesPerSector, report, a, b)) return *refused;
    uint32_t got = 0;
    uint64_t firstOffset;
    // The extended layout request is tried first and the older one only when it fails. Either way,
    // only the first partition's starting offset, in bytes, is used.
    if (device.IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, a.get(), kLayoutBufferBytes, &got)) {
        firstOffset = plm::ByteView(a.get(), kLayoutBufferBytes)
                          .u64(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry) +
                               offsetof(PARTITION_INFORMATION_EX, StartingOffset));
    } else if (device.IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, b.get(), kLayoutBufferBytes, &got)) {
        firstOffset = plm::ByteView(b.get(), kLayoutBufferBytes)
                          .u64(offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry) +
                               offsetof(PARTITION_INFORMATION, StartingOffset));
    } else {
        return Fail(report, "Get partition layout failed.");
    }
    // Converts bytes to sectors: a first partition at byte 1,048,576 on 512-byte sectors gives
    // sector 2,048, which the header's logical-disk start must then equal.
    const uint64_t dataStart = firstOffset / bytesPerSector;

    // The header sits at a fixed byte offset, whatever the sector size.
    std::vector<uint8_t> header;
    if (!plm::ReadDeviceRange(device, kMbrHeaderByte, kHeaderBytes, bytesPerSector, header))
        return Fail(report, "Read disk failed.");
    return CheckHeader(plm::ByteView(header.data(), header.size()), dataStart, totalSectors, report, false, out);
}

int ReadLdmGptDisk(plm::Device& device, int, uint32_t bytesPerSector, uint64_t totalSectors, bool report,
                   LdmPrivateHeader& out) {
    Buffer a, b;
    if (const auto refused = RefuseToStart(bytesPerSector, report, a, b)) return *refused;
    uint32_t got = 0;
    if (!device.IoControl(IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, a.get(), kLayoutBufferBytes, &got))
        return Fail(report, "This windows operating system DOES NOT support GPT partition style.");

    plm::ByteView layout(a.get(), kLayoutBufferBytes);
    const uint32_t count = layout.u32(offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionCount));
    const uint64_t first = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
    const uint64_t size = sizeof(PARTITION_INFORMATION_EX);
    const uint64_t typeAt = offsetof(PARTITION_INFORMATION_EX, Gpt) + offsetof(PARTITION_INFORMATION_GPT, PartitionType);
    bool metadata = false, data = false;
    uint64_t headerSector = 0, dataStart = 0;
    // The partitions are told by their type, wherever they stand; the last of each type wins.
    for (uint64_t i = 0; i < count && layout.Has(first + i * size, size); ++i) {
        plm::ByteView p = layout.Sub(first + i * size, size);
        uint64_t start = p.u64(offsetof(PARTITION_INFORMATION_EX, StartingOffset)) / bytesPerSector;
        uint64_t length = p.u64(offsetof(PARTITION_INFORMATION_EX, PartitionLength)) / bytesPerSector;
        if (p.Matches(typeAt, kLdmMetadataType, 16)) {
            metadata = true;
            out.qwDatabaseStart = start;
            out.qwDatabaseSize = length;
            // The header is the metadata partition's last sector: a start of 34 and a length of
            // 2,048 sectors put it at 2,081.
            headerSector = start + length - 1;
        }
        if (p.Matches(typeAt, kLdmDataType, 16)) {
            data = true;
            dataStart = start;
        }
    }
    if (!metadata) return Fail(report, "Error!Missing LDM meta data record in GPT partition table.");
    if (!data) return Fail(report, "Error!Missing LDM data record in GPT partition table.");
    // A zero-length metadata partition at sector 0 makes headerSector wrap to the largest value,
    // which this check refuses.
    if (!OnDisk(headerSector, totalSectors)) return Fail(report, "Invalid PRIVHEAD starting offset,larger than disk size.");

    std::vector<uint8_t> header;
    // The division test keeps headerSector * bytesPerSector from wrapping before the byte offset
    // is formed.
    if (headerSector > UINT64_MAX / bytesPerSector ||
        !plm::ReadDeviceRange(device, headerSector * bytesPerSector, kHeaderBytes, bytesPerSector, header))
        return Fail(report, "Read disk failed.");
    return CheckHeader(plm::ByteView(header.data(), header.size()), dataStart, totalSectors, report, true, out);
}
