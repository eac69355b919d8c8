// The older volume list: up to 26 disks of up to 26 volumes each, found along
// the MBRs and EBR chains and named after their drive letters. No path of
// the program uses it; it reads disks and volumes and never writes them.
#include "engine/OldVolumeList.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/CompareNoCase.h"
#include "disk/MbrPartitionList.h"
#include "disk/MyPartition.h"
#include "engine/RecoveryEngine.h"
#include "fat/format/FatStructures.h"
#include "ntfs/format/NtfsBootSector.h"
#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/DriveQueries.h"

namespace {

constexpr int kOldDisks = 26;
constexpr int kOldSlots = 26;
constexpr uint32_t kSector = 512;
constexpr uint64_t kLogicalBootDistance = 63;  // a logical drive's boot sector follows its EBR by 63 sectors

// Primary entries of these types become volumes; 0x05 and 0x0F are walked as extended chains, and
// every other type is ignored.
bool IsOldVolumeType(uint8_t type) {
    switch (type) {
    case 0x07: case 0x04: case 0x06: case 0x0B: case 0x1B: case 0x0C: case 0x1C:
        return true;
    default:
        return false;
    }
}

// Refuses sector numbers whose byte offset would overflow 64 bits, then reads one 512-byte sector.
bool ReadOldSector(plm::Device& dev, uint64_t sector, uint8_t* buffer) {
    if (sector > UINT64_MAX / kSector) return false;
    return dev.ReadAt(sector * kSector, buffer, kSector);
}

// NTFS is tested first by its OEM name. Then comes "FAT32" in the FAT32 layout's type text, then
// any type text starting with "FAT" in the FAT16 layout, so "FAT12" is also reported as "FAT16".
const char* OldFileSystemOf(const uint8_t* boot, bool read) {
    if (!read) return "unknown";
    NtfsBootSector ntfs{};
    DecodeNtfsBootSector(plm::ByteView(boot, kSector), ntfs);
    if (CompareNoCaseN(ntfs.szOemName, "NTFS", 4)) return "NTFS";
    // The type text of both layouts, as the FAT decoder places them.
    FatBootSector fat32{}, fat16{};
    DecodeFatBootSector(plm::ByteView(boot, kSector), FatBootLayout::Fat32, fat32);
    DecodeFatBootSector(plm::ByteView(boot, kSector), FatBootLayout::Fat16, fat16);
    auto is = [](const char* field, size_t size, const char* name) {
        // The name must fit the field, and the case-insensitive compare covers only the name's
        // length.
        return std::strlen(name) <= size && _strnicmp(field, name, std::strlen(name)) == 0;
    };
    if (is(fat32.szFsType, sizeof fat32.szFsType, "FAT32")) return "FAT32";
    if (is(fat16.szFsType, sizeof fat16.szFsType, "FAT")) return "FAT16";
    return "unknown";
}

struct MbrLine {
    uint8_t type;
    uint32_t start;
    uint32_t count;
};

// Entry `index` (0 to 3) of a partition table sector, its start and count narrowed to 32 bits.
MbrLine LineOf(const uint8_t* sector, int index) {
    const MbrSlot slot = MbrSlotOf(plm::ByteView(sector, kSector), index);
    return MbrLine{slot.type, static_cast<uint32_t>(slot.start), static_cast<uint32_t>(slot.count)};
}

// `n` must be at least 1: at most n − 1 bytes are copied and the last byte is always zeroed; a
// null `out` is ignored.
void CopyOut(char* out, const char* text, size_t n) {
    if (!out) return;
    std::strncpy(out, text, n - 1);
    out[n - 1] = '\0';
}

} // namespace

// Always uses the FAT32 layout and always returns 1.
int ParseOldFatBootSector(FatBootSector* boot, const uint8_t* sector) {
    *boot = FatBootSector{};
    DecodeFatBootSector(plm::ByteView(sector, kSector), FatBootLayout::Fat32, *boot);
    return 1;
}

int ParseOldNtfsBootSector(NtfsBootSector* boot, const uint8_t* sector) {
    *boot = NtfsBootSector{};
    // 1 when the NTFS decoder returns 0, else 0.
    return DecodeNtfsBootSector(plm::ByteView(sector, kSector), *boot) == 0 ? 1 : 0;
}

// One slot of the disk under construction; false when the disk is full.
static bool FillOldSlot(OldDiskTable& disk, int nDisk, uint8_t type, uint64_t area, uint64_t fsStart, uint64_t count,
                        plm::Device& dev) {
    if (disk.nVolumeCount >= kOldSlots) return false;
    OldVolumeSlot& slot = disk.aSlots[disk.nVolumeCount];
    // Zeroed so a failed read leaves no stale bytes; the `read` flag then makes the file system
    // "unknown".
    uint8_t boot[kSector] = {};
    const bool read = ReadOldSector(dev, fsStart, boot);
    // Numbered by the slot's index before the count grows: the first slot is "Partition 00".
    std::snprintf(slot.szDefaultName, sizeof slot.szDefaultName, "Partition %02d", disk.nVolumeCount);
    slot.nDisk = nDisk;
    slot.qwAreaStart = area;
    slot.qwFsStart = fsStart;
    slot.qwBytes = count * kSector;
    slot.nType = type;
    CopyOut(slot.szFileSystem, OldFileSystemOf(boot, read), sizeof slot.szFileSystem);
    ++disk.nVolumeCount;
    return true;
}

// Every table is reset, and each slot's default name is set to "Partition 00". Disks are opened
// from 0 upward until the first one that will not open, so no disk after a gap is listed.
// m_nOldVolumeCount counts the disks opened, and it is returned.
int CRecoveryEngine::BuildOldVolumeList() {
    m_nOldVolumeCount = 0;
    for (OldDiskTable& disk : m_aOldDiskTables) {
        disk = OldDiskTable{};
        for (OldVolumeSlot& slot : disk.aSlots) std::strcpy(slot.szDefaultName, "Partition 00");
    }
    for (int d = 0; d < kOldDisks; ++d) {
        char path[32];
        std::snprintf(path, sizeof path, "\\\\.\\PHYSICALDRIVE%d", d);
        // Listing volumes never needs to write: the disk is opened for reading.
        std::unique_ptr<plm::Device> dev = plm::Device::Open(path, plm::DeviceAccess::Read);
        if (!dev) break;
        OldDiskTable& disk = m_aOldDiskTables[d];
        uint8_t mbr[kSector] = {};
        if (ReadOldSector(*dev, 0, mbr)) {
            for (int i = 0; i < 4; ++i) {
                const MbrLine line = LineOf(mbr, i);
                if (IsOldVolumeType(line.type)) {
                    // A primary volume's area and file system both start at the entry's start
                    // sector.
                    FillOldSlot(disk, d, line.type, line.start, line.start, line.count, *dev);
                } else if (line.type == 0x0F || line.type == 0x05) {
                    // Each step moves forward by the drive's own start and
                    // length, so the chain cannot cycle; it ends at an EBR that
                    // cannot be read and once the disk's 26 slots are full, so
                    // a damaged chain costs at most 26 reads.
                    uint64_t ebr = line.start;
                    uint8_t sector[kSector];
                    while (ReadOldSector(*dev, ebr, sector)) {
                        const MbrLine first = LineOf(sector, 0);
                        if (first.start == 0) break;
                        // The slot takes the extended entry's type; its area is the EBR sector and
                        // its file system starts 63 sectors later.
                        if (!FillOldSlot(disk, d, line.type, ebr, ebr + kLogicalBootDistance,
                                         first.count, *dev))
                            break;
                        if (LineOf(sector, 1).start == 0) break;
                        // With the chain at EBR 1,000 and a first entry of start 63 and count
                        // 2,000, the slot's file system starts at 1,063 and the next EBR is read
                        // at 1,000 + 63 + 2,000 = 3,063.
                        ebr += uint64_t(first.start) + first.count;
                    }
                }
            }
        }
        ++m_nOldVolumeCount;
    }
    // Each disk's total is the sum of its listed volumes' byte counts.
    for (int d = 0; d < m_nOldVolumeCount; ++d) {
        OldDiskTable& disk = m_aOldDiskTables[d];
        for (int s = 0; s < disk.nVolumeCount; ++s) disk.qwTotalBytes += disk.aSlots[s].qwBytes;
    }
    // Drive letters a to z are opened as volumes; the disk and partition numbers the system
    // reports place each one, partition p naming slot p − 1.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const char path[7] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
        std::unique_ptr<plm::Device> volume = plm::Device::Open(path, plm::DeviceAccess::Read);
        if (!volume) continue;
        uint32_t d = 0, p = 0;
        if (!plm::StorageDeviceNumber(*volume, &d, &p)) continue;
        // Both numbers index the table: anything outside it is not ours to name.
        if (d >= kOldDisks || p < 1 || p > kOldSlots) continue;
        const char root[4] = {letter, ':', '\\', '\0'};
        char label[MAX_PATH + 1] = {};
        plm::VolumeInformation(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0);
        OldVolumeSlot& slot = m_aOldDiskTables[d].aSlots[p - 1];
        // The label is cut to 240 characters so "(x:)" always fits the 256-byte field.
        std::snprintf(slot.szLabelName, sizeof slot.szLabelName, "%.240s(%c:)", label, letter);
        slot.bHasLetter = 1;
    }
    return m_nOldVolumeCount;
}

// The accessors take the disk and slot as given; numbers outside the table
// read and write nothing.
static bool OldIndex(int disk, int slot) { return disk >= 0 && disk < kOldDisks && slot >= 0 && slot < kOldSlots; }

// The label-and-letter text when set, else the default "Partition nn".
static const char* OldShownName(const OldVolumeSlot& slot) {
    return slot.szLabelName[0] ? slot.szLabelName : slot.szDefaultName;
}

// Copies the name of the slot chosen by m_nOldDisk and m_nOldSlot into a buffer that must hold 256
// bytes.
int CRecoveryEngine::OldDiskTableCopyName(char* buffer) const {
    if (!OldIndex(m_nOldDisk, m_nOldSlot)) return 0;
    CopyOut(buffer, OldShownName(m_aOldDiskTables[m_nOldDisk].aSlots[m_nOldSlot]), 256);
    return 2;
}

// Every output is optional: the name takes up to 255 characters and the file system up to 8. A
// slot past the disk's volume count still answers, with its reset values.
int CRecoveryEngine::GetOldVolume(int disk, int slot, int32_t* nDisk, char* name, char* fileSystem,
                                  uint64_t* areaStart, uint64_t* bytes) const {
    if (!OldIndex(disk, slot)) return 0;
    const OldVolumeSlot& s = m_aOldDiskTables[disk].aSlots[slot];
    if (nDisk) *nDisk = s.nDisk;
    CopyOut(name, OldShownName(s), 256);
    CopyOut(fileSystem, s.szFileSystem, 9);
    if (areaStart) *areaStart = s.qwAreaStart;
    if (bytes) *bytes = s.qwBytes;
    return 2;
}

// Like GetOldVolume, but gives the raw label, which is empty without a letter, and the letter
// flag.
int CRecoveryEngine::GetOldLetterVolume(uint8_t* hasLetter, int disk, int slot, int32_t* nDisk, char* label,
                                        char* fileSystem, uint64_t* areaStart, uint64_t* bytes) const {
    if (!OldIndex(disk, slot)) return 0;
    const OldVolumeSlot& s = m_aOldDiskTables[disk].aSlots[slot];
    if (hasLetter) *hasLetter = s.bHasLetter;
    if (nDisk) *nDisk = s.nDisk;
    CopyOut(label, s.szLabelName, 256);
    CopyOut(fileSystem, s.szFileSystem, 9);
    if (areaStart) *areaStart = s.qwAreaStart;
    if (bytes) *bytes = s.qwBytes;
    return 2;
}

uint64_t CRecoveryEngine::GetOldVolumeBytes(int disk, int slot) const {
    return OldIndex(disk, slot) ? m_aOldDiskTables[disk].aSlots[slot].qwBytes : 0;
}

uint64_t CRecoveryEngine::GetOldDiskBytes(int disk) const {
    // Only the disk number is checked; slot 0 always passes.
    return OldIndex(disk, 0) ? m_aOldDiskTables[disk].qwTotalBytes : 0;
}

int CRecoveryEngine::GetOldDiskVolumeCount(int disk) const {
    return OldIndex(disk, 0) ? m_aOldDiskTables[disk].nVolumeCount : 0;
}

int CRecoveryEngine::CountOldVolumes() const {
    int sum = 0;
    // Sums the volume counts of disks 0 to 8 only.
    for (int d = 0; d < 9; ++d) sum += m_aOldDiskTables[d].nVolumeCount;
    return sum;
}

int CRecoveryEngine::SetOldText(const char* text) {
    // Keeps at most 19 characters and always terminates; `text` must not be null.
    std::strncpy(m_szOldText, text, 19);
    m_szOldText[19] = '\0';
    return 2;
}

int CRecoveryEngine::GetOldText(char* text) const {
    // Copies 19 bytes and terminates them, so `text` needs 20 bytes.
    std::memcpy(text, m_szOldText, 19);
    text[19] = '\0';
    return 2;
}

uint64_t CRecoveryEngine::CountDeepTopNodes() const {
    uint64_t n = 0;
    if (!m_pDeepHolder) return 0;
    // Counts only the holder's direct children.
    for (const DeepScanNode* c = m_pDeepHolder->pChild; c; c = c->pNext) ++n;
    return n;
}

int CRecoveryEngine::FormatSizeText(double bytes, char* buffer) const {
    const std::string text = CMyPartition::FormatSize(bytes);
    // Copies the formatted bytes without a terminator; `buffer` must be zeroed and large enough,
    // and the result is always 0.
    std::memcpy(buffer, text.data(), text.size());
    return 0;
}
