/*
 * Serves disk-map images as Windows-style devices. OpenDisk and OpenVolume look up the map entry,
 * open the image file and fix the byte window (m_base, m_length) that sector reads and writes keep
 * inside. Seek sets the position, and ReadSectors and Write then move whole sectors from it.
 * IoControl answers the disk control requests by reading the partition table through ReadLayout
 * and packing it into the system's structures. A disk's fault settings and its shared activity
 * counters are copied into every device opened on it, so reads, writes and layout rewrites can be
 * made to fail at chosen sectors or request numbers.
 */
#include "platform/ImageDevice.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/ByteView.h"

namespace plm {

namespace {

// Made-up geometry, used only to derive a cylinder count for the geometry answers.
constexpr uint32_t kHeads = 255, kSectorsPerTrack = 63;

// Tells a volume image's partition type byte from the name each file system writes into its boot
// sector; 0 when no name matches.
uint8_t TypeFromBootSector(const uint8_t* s) {
    ByteView b(s, 512);
    if (b.Matches(3, "NTFS    ", 8)) return 0x07;
    if (b.Matches(82, "FAT32", 5)) return 0x0C;
    if (b.Matches(54, "FAT16", 5)) return 0x06;
    if (b.Matches(54, "FAT12", 5)) return 0x01;
    return 0;
}

void CopyGuid(GUID& to, const Guid16& from) { std::memcpy(&to, from.data(), sizeof to); }

// Byte offsets are the entry's sectors times the sector size, e.g. start 2048 at 512 bytes gives
// 1,048,576. Only the style's own half of the union is filled, over a zeroed struct.
void FillEntryEx(PARTITION_INFORMATION_EX& p, const LayoutEntry& e, uint32_t ss, bool gpt) {
    std::memset(&p, 0, sizeof p);
    p.PartitionStyle = gpt ? PARTITION_STYLE_GPT : PARTITION_STYLE_MBR;
    p.StartingOffset.QuadPart = static_cast<LONGLONG>(e.startSector * ss);
    p.PartitionLength.QuadPart = static_cast<LONGLONG>(e.sectorCount * ss);
    p.PartitionNumber = e.number;
    if (gpt) {
        CopyGuid(p.Gpt.PartitionType, e.typeGuid);
        CopyGuid(p.Gpt.PartitionId, e.idGuid);
        p.Gpt.Attributes = e.attributes;
        // The 36 name characters are widened one by one into the system's WCHAR array.
        for (int i = 0; i < 36; ++i) p.Gpt.Name[i] = static_cast<WCHAR>(e.name[i]);
    } else {
        p.Mbr.PartitionType = e.type;
        p.Mbr.BootIndicator = e.boot;
        p.Mbr.RecognizedPartition = e.recognized;
        p.Mbr.HiddenSectors = e.hiddenSectors;
    }
}

// The older structure has no style field, so only MBR fields are filled.
void FillEntry(PARTITION_INFORMATION& p, const LayoutEntry& e, uint32_t ss) {
    std::memset(&p, 0, sizeof p);
    p.StartingOffset.QuadPart = static_cast<LONGLONG>(e.startSector * ss);
    p.PartitionLength.QuadPart = static_cast<LONGLONG>(e.sectorCount * ss);
    p.HiddenSectors = e.hiddenSectors;
    p.PartitionNumber = e.number;
    p.PartitionType = e.type;
    p.BootIndicator = e.boot;
    p.RecognizedPartition = e.recognized;
}

} // namespace

std::unique_ptr<Device> ImageDevice::OpenDisk(std::shared_ptr<const DiskMap> map, int disk, DeviceAccess access,
                                              uint32_t* error) {
    const MappedDisk* d = map->Disk(disk);
    // Stays "file not found" when the map has no such disk; a configured open fault replaces it
    // before the file is touched.
    uint32_t err = kErrFileNotFound;
    if (d && d->faults.openError) err = d->faults.openError;
    else if (d) {
        // Write access is asked of the file only when the caller wants it and the map does not
        // mark the disk read-only.
        bool write = access == DeviceAccess::ReadWrite && !d->readOnly;
        auto file = ImageFile::Open(d->path, write, &err);
        if (file) {
            std::unique_ptr<ImageDevice> dev(new ImageDevice());
            dev->m_map = map;
            dev->m_file = file;
            dev->m_disk = disk;
            dev->m_sectorSize = d->sectorSize;
            // A trailing partial sector is dropped: a 1,000,000-byte image at 512 bytes per sector
            // serves 1953 sectors, 999,936 bytes.
            dev->m_length = dev->m_diskBytes = file->Size() / d->sectorSize * d->sectorSize;
            dev->m_readOnly = d->readOnly || access == DeviceAccess::Read;
            dev->m_faults = d->faults;
            dev->m_activity = d->activity;
            if (error) *error = 0;
            return dev;
        }
    }
    if (error) *error = err;
    SetLastError(err);
    return nullptr;
}

std::unique_ptr<Device> ImageDevice::OpenVolume(std::shared_ptr<const DiskMap> map, char letter, DeviceAccess access,
                                                uint32_t* error) {
    const MappedVolume* v = map->Volume(letter);
    uint32_t err = kErrFileNotFound;
    std::unique_ptr<ImageDevice> dev;
    // A volume with a disk number is a window on that disk's image; without one it has an image
    // file of its own.
    if (v && v->disk >= 0) {
        const MappedDisk* d = map->Disk(v->disk);
        if (d && d->faults.openError) err = d->faults.openError;
        else if (d) {
            // Any of the disk, the volume or the caller can make the device read-only.
            bool write = access == DeviceAccess::ReadWrite && !d->readOnly && !v->readOnly;
            auto file = ImageFile::Open(d->path, write, &err);
            if (file) {
                dev.reset(new ImageDevice());
                dev->m_map = map;
                dev->m_file = file;
                dev->m_disk = v->disk;
                dev->m_sectorSize = d->sectorSize;
                dev->m_diskBytes = file->Size() / d->sectorSize * d->sectorSize;
                dev->m_readOnly = d->readOnly || v->readOnly || access == DeviceAccess::Read;
                dev->m_faults = d->faults;
                dev->m_activity = d->activity;
                // Fault sectors and the partition lookup are in disk sectors, so both start from
                // the volume's first sector.
                dev->m_faultBase = v->startSector;
                dev->m_volumeStart = v->startSector;
                uint64_t count = v->sectorCount;
                // A zero count in the map means "take the length from the partition table entry
                // that starts at this sector".
                if (count == 0) {
                    ImageLayout layout;
                    if (dev->ReadLayout(layout))
                        if (auto* e = layout.FindByStart(v->startSector)) count = e->sectorCount;
                }
                uint64_t diskSectors = dev->m_diskBytes / d->sectorSize;
                uint64_t start = std::min(v->startSector, diskSectors);
                // The window is clipped to the disk: with start 2048, no table entry and a
                // 10,000-sector disk, count becomes 7952. A start past the end is moved to the
                // end, which leaves a zero-length volume.
                if (count == 0 || count > diskSectors - start) count = diskSectors - start;
                dev->m_base = start * d->sectorSize;
                dev->m_length = count * d->sectorSize;
            }
        }
    } else if (v) {
        bool write = access == DeviceAccess::ReadWrite && !v->readOnly;
        auto file = ImageFile::Open(v->path, write, &err);
        if (file) {
            dev.reset(new ImageDevice());
            dev->m_map = map;
            dev->m_file = file;
            // A volume image always uses the fixed volume-image sector size, not a disk's.
            dev->m_length = dev->m_diskBytes = file->Size() / kVolumeImageSectorBytes * kVolumeImageSectorBytes;
            dev->m_readOnly = v->readOnly || access == DeviceAccess::Read;
            uint8_t boot[512] = {};
            uint32_t got = 0, e = 0;
            // The partition type is guessed only when a full 512-byte boot sector can be read;
            // otherwise it stays 0.
            if (file->ReadAt(0, boot, 512, &got, &e) && got == 512) dev->m_volumeType = TypeFromBootSector(boot);
        }
    }
    if (dev) {
        // Set on both paths, so IoControl sends every request not handled in common to
        // VolumeRequest.
        dev->m_isVolume = true;
        if (error) *error = 0;
        return dev;
    }
    if (error) *error = err;
    SetLastError(err);
    return nullptr;
}

// Any offset is accepted here; alignment and range are checked when the next transfer runs.
bool ImageDevice::Seek(uint64_t offset) {
    m_pos = offset;
    return Succeed();
}

// A disk with the short-transfer fault serves at most that many sectors of a request.
uint32_t ImageDevice::ShortLength(uint32_t length) const {
    // With shortSectors 8 and 512-byte sectors, a 65,536-byte request is cut to 4096 bytes, so
    // callers see a short count and must loop.
    const uint64_t most = m_faults.shortSectors * m_sectorSize;
    return m_faults.shortSectors && length > most ? static_cast<uint32_t>(most) : length;
}

bool ImageDevice::ReadSectors(void* buffer, uint32_t length, uint32_t* done) {
    if (done) *done = 0;
    // Every non-empty request is counted, including the ones that fail the checks below.
    if (m_activity && length) ++m_activity->readRequests;
    // Both the position and the length must be whole sectors; a zero length succeeds only after
    // passing this check.
    if (m_pos % m_sectorSize || length % m_sectorSize) return Fail(kErrInvalidParameter);
    if (length == 0) return Succeed();
    if (m_pos >= m_length) return Fail(kErrSectorNotFound);
    // The transfer is cut by the short-transfer fault and by the end of the window, so a read at
    // the end returns fewer bytes without failing.
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(ShortLength(length), m_length - m_pos));
    // The watch sees the disk sector range before the bad-sector check, so it also reports reads
    // that are about to fail.
    if (m_faults.readWatch) m_faults.readWatch(m_faultBase + m_pos / m_sectorSize, n / m_sectorSize);
    if (m_faults.Bad(m_faultBase + m_pos / m_sectorSize, n / m_sectorSize)) return Fail(kErrCrc);
    uint32_t got = 0, err = 0;
    if (!m_file->ReadAt(m_base + m_pos, buffer, n, &got, &err)) return Fail(err ? err : kErrCrc);
    // A sparse or truncated image reads as zeros up to the length the map gives.
    if (got < n) std::memset(static_cast<uint8_t*>(buffer) + got, 0, n - got);
    m_pos += n;
    if (done) *done = n;
    return Succeed();
}

bool ImageDevice::Write(const void* buffer, uint32_t length, uint32_t* done) {
    if (done) *done = 0;
    // The request number is taken before any check, so failingWrite and stuckWrite count every
    // non-empty write attempt, refused ones included.
    const uint64_t request = m_activity && length ? ++m_activity->writeRequests : 0;
    if (m_readOnly) return Fail(kErrWriteProtect);
    if (m_pos % m_sectorSize || length % m_sectorSize) return Fail(kErrInvalidParameter);
    if (length == 0) return Succeed();
    if (m_pos >= m_length) return Fail(kErrSectorNotFound);
    // The failingWrite fault fails exactly one write request, chosen by its number, before any
    // data is moved.
    if (request && request == m_faults.failingWrite) return Fail(kErrWriteFault);
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(ShortLength(length), m_length - m_pos));
    const uint64_t first = m_faultBase + m_pos / m_sectorSize;
    // The stuckWrite request fails and records its sector range in the shared activity; the Stuck
    // check below then refuses later writes that the activity reports stuck.
    if (request && request == m_faults.stuckWrite) {
        m_activity->stuckFirst = first;
        m_activity->stuckCount = n / m_sectorSize;
        return Fail(kErrWriteFault);
    }
    // A bad sector fails a write with a CRC error just as a read does, and the write-only bad list
    // fails it with a write fault.
    if (m_faults.Bad(first, n / m_sectorSize)) return Fail(kErrCrc);
    if (m_faults.BadForWrite(first, n / m_sectorSize)) return Fail(kErrWriteFault);
    if (m_activity && m_activity->Stuck(first, n / m_sectorSize)) return Fail(kErrWriteFault);
    uint32_t put = 0, err = 0;
    if (!m_file->WriteAt(m_base + m_pos, buffer, n, &put, &err)) return Fail(err ? err : kErrCrc);
    if (m_activity) m_activity->sectorsWritten += put / m_sectorSize;
    // The position moves by what the file actually took, which is also what *done reports.
    m_pos += put;
    if (done) *done = put;
    return Succeed();
}

// Always reads from the start of the image file, not from m_base, so a volume on a disk sees the
// whole disk's table. Bad sectors in the fault list fail the read, and short reads are
// zero-filled.
bool ImageDevice::ReadLayout(ImageLayout& layout) const {
    uint32_t ss = m_sectorSize;
    auto read = [&](uint64_t sector, void* buf) {
        if (m_faults.Bad(sector, 1)) return false;
        uint32_t got = 0, err = 0;
        if (!m_file->ReadAt(sector * ss, buf, ss, &got, &err)) return false;
        if (got < ss) std::memset(static_cast<uint8_t*>(buf) + got, 0, ss - got);
        return true;
    };
    return layout.Read(read, ss, m_diskBytes / ss);
}

bool ImageDevice::IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                            uint32_t* returned) {
    if (returned) *returned = 0;
    // A fault set for this control code fails it before any handling, for disks and volumes alike.
    if (m_faults.Fails(code)) return Fail(kErrInvalidFunction);
    // Requests a disk and its volumes answer alike.
    switch (code) {
    case IOCTL_DISK_GET_DRIVE_GEOMETRY:
        return Geometry(out, outLength, returned, false);
    case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
        return Geometry(out, outLength, returned, true);
    case IOCTL_DISK_IS_WRITABLE:
        return m_readOnly ? Fail(kErrWriteProtect) : Succeed();
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
        if (m_disk < 0) return Fail(kErrInvalidFunction);  // a volume image is part of no disk
        if (!out || outLength < sizeof(STORAGE_DEVICE_NUMBER)) return Fail(kErrInsufficientBuffer);
        DWORD partition = 0;
        // A whole disk reports partition 0; a volume reports the number of the table entry that
        // starts at its first sector, or 0 when there is none.
        if (m_isVolume) {
            ImageLayout layout;
            ReadLayout(layout);
            if (const LayoutEntry* e = layout.FindByStart(m_volumeStart)) partition = e->number;
        }
        STORAGE_DEVICE_NUMBER n{FILE_DEVICE_DISK, static_cast<DWORD>(m_disk), partition};
        std::memcpy(out, &n, sizeof n);
        if (returned) *returned = sizeof n;
        return Succeed();
    }
    default:
        break;
    }
    if (m_isVolume) return VolumeRequest(code, out, outLength, returned);
    return DiskRequest(code, in, inLength, out, outLength, returned);
}

bool ImageDevice::Geometry(void* out, uint32_t outLength, uint32_t* returned, bool extended) {
    DISK_GEOMETRY g{};
    uint64_t bytes = m_diskBytes;
    g.BytesPerSector = m_sectorSize;
    g.SectorsPerTrack = kSectorsPerTrack;
    g.TracksPerCylinder = kHeads;
    g.MediaType = FixedMedia;
    // Whole cylinders only: at 512 bytes a cylinder is 255 × 63 × 512 = 8,225,280 bytes, so a 1
    // GiB image reports 130 cylinders.
    g.Cylinders.QuadPart = static_cast<LONGLONG>(bytes / (uint64_t(kHeads) * kSectorsPerTrack * m_sectorSize));
    if (!extended) {
        if (!out || outLength < sizeof g) return Fail(kErrInsufficientBuffer);
        std::memcpy(out, &g, sizeof g);
        if (returned) *returned = sizeof g;
        return Succeed();
    }
    // The extended answer needs room only for its fixed part; the partition and detection info
    // after it are built in a scratch buffer and cut to whatever fits.
    const uint32_t head = offsetof(DISK_GEOMETRY_EX, Data);
    if (!out || outLength < head) return Fail(kErrInsufficientBuffer);
    std::vector<uint8_t> full(head + sizeof(DISK_PARTITION_INFO) + sizeof(DISK_DETECTION_INFO), 0);
    auto* gx = reinterpret_cast<DISK_GEOMETRY_EX*>(full.data());
    gx->Geometry = g;
    gx->DiskSize.QuadPart = static_cast<LONGLONG>(bytes);
    auto* pi = reinterpret_cast<DISK_PARTITION_INFO*>(full.data() + head);
    pi->SizeOfPartitionInfo = sizeof(DISK_PARTITION_INFO);
    ImageLayout layout;
    // A volume image has no table to read, so the table read runs only for a disk or a volume on a
    // disk.
    if (!m_isVolume || m_disk >= 0) ReadLayout(layout);
    if (layout.style == ImageLayout::Style::Gpt) {
        pi->PartitionStyle = PARTITION_STYLE_GPT;
        CopyGuid(pi->Gpt.DiskId, layout.diskId);
    } else if (layout.style == ImageLayout::Style::Mbr) {
        pi->PartitionStyle = PARTITION_STYLE_MBR;
        pi->Mbr.Signature = layout.signature;
    } else {
        pi->PartitionStyle = PARTITION_STYLE_RAW;
    }
    auto* di = reinterpret_cast<DISK_DETECTION_INFO*>(full.data() + head + sizeof(DISK_PARTITION_INFO));
    di->SizeOfDetectInfo = sizeof(DISK_DETECTION_INFO);
    uint32_t n = std::min<uint32_t>(outLength, static_cast<uint32_t>(full.size()));
    std::memcpy(out, full.data(), n);
    if (returned) *returned = n;
    return Succeed();
}

bool ImageDevice::DiskRequest(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                              uint32_t* returned) {
    switch (code) {
    case IOCTL_DISK_GET_DRIVE_LAYOUT_EX: {
        ImageLayout layout;
        if (!ReadLayout(layout)) return Fail(kErrCrc);
        const uint32_t head = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
        // The size is worked out in 64 bits, and the caller's buffer must hold the header and
        // every entry, or nothing is written.
        uint64_t need = head + uint64_t(layout.entries.size()) * sizeof(PARTITION_INFORMATION_EX);
        if (!out || outLength < need) return Fail(kErrInsufficientBuffer);
        // Zeroing first leaves every field not set below at zero.
        std::memset(out, 0, static_cast<size_t>(need));
        auto* d = static_cast<DRIVE_LAYOUT_INFORMATION_EX*>(out);
        bool gpt = layout.style == ImageLayout::Style::Gpt;
        d->PartitionStyle = gpt ? PARTITION_STYLE_GPT
                                : layout.style == ImageLayout::Style::Mbr ? PARTITION_STYLE_MBR : PARTITION_STYLE_RAW;
        d->PartitionCount = static_cast<DWORD>(layout.entries.size());
        if (gpt) {
            CopyGuid(d->Gpt.DiskId, layout.diskId);
            d->Gpt.StartingUsableOffset.QuadPart = static_cast<LONGLONG>(layout.firstUsable * m_sectorSize);
            // Usable length counts both ends: first 34 and last 99,966 give 99,933 sectors.
            d->Gpt.UsableLength.QuadPart =
                static_cast<LONGLONG>((layout.lastUsable + 1 - layout.firstUsable) * m_sectorSize);
            d->Gpt.MaxPartitionCount = layout.maxEntries;
        } else {
            d->Mbr.Signature = layout.signature;
        }
        auto* entries = reinterpret_cast<PARTITION_INFORMATION_EX*>(static_cast<uint8_t*>(out) + head);
        for (size_t i = 0; i < layout.entries.size(); ++i) FillEntryEx(entries[i], layout.entries[i], m_sectorSize, gpt);
        if (returned) *returned = static_cast<uint32_t>(need);
        return Succeed();
    }
    case IOCTL_DISK_GET_DRIVE_LAYOUT: {
        ImageLayout layout;
        if (!ReadLayout(layout)) return Fail(kErrCrc);
        // The old request knows only MBR tables.
        if (layout.style == ImageLayout::Style::Gpt) return Fail(kErrInvalidFunction);
        const uint32_t head = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry);
        uint64_t need = head + uint64_t(layout.entries.size()) * sizeof(PARTITION_INFORMATION);
        if (!out || outLength < need) return Fail(kErrInsufficientBuffer);
        std::memset(out, 0, static_cast<size_t>(need));
        auto* d = static_cast<DRIVE_LAYOUT_INFORMATION*>(out);
        d->PartitionCount = static_cast<DWORD>(layout.entries.size());
        d->Signature = layout.signature;
        auto* entries = reinterpret_cast<PARTITION_INFORMATION*>(static_cast<uint8_t*>(out) + head);
        for (size_t i = 0; i < layout.entries.size(); ++i) FillEntry(entries[i], layout.entries[i], m_sectorSize);
        if (returned) *returned = static_cast<uint32_t>(need);
        return Succeed();
    }
    case IOCTL_DISK_GET_PARTITION_INFO:
    case IOCTL_DISK_GET_PARTITION_INFO_EX: {
        // On a whole disk the answer describes the disk as one partition.
        LayoutEntry whole;
        // The whole-disk entry has start 0, number 0 and type 0; only its length comes from the
        // image.
        whole.sectorCount = m_diskBytes / m_sectorSize;
        if (code == IOCTL_DISK_GET_PARTITION_INFO) {
            if (!out || outLength < sizeof(PARTITION_INFORMATION)) return Fail(kErrInsufficientBuffer);
            FillEntry(*static_cast<PARTITION_INFORMATION*>(out), whole, m_sectorSize);
            if (returned) *returned = sizeof(PARTITION_INFORMATION);
        } else {
            if (!out || outLength < sizeof(PARTITION_INFORMATION_EX)) return Fail(kErrInsufficientBuffer);
            // Only the extended answer tells the table's style.
            ImageLayout layout;
            // A failed read is ignored here, and the disk is then described by whatever style the
            // unread layout holds.
            ReadLayout(layout);
            bool gpt = layout.style == ImageLayout::Style::Gpt;
            FillEntryEx(*static_cast<PARTITION_INFORMATION_EX*>(out), whole, m_sectorSize, gpt);
            // FillEntryEx only knows GPT or MBR, so a RAW disk has its style overwritten
            // afterwards.
            if (layout.style == ImageLayout::Style::Raw)
                static_cast<PARTITION_INFORMATION_EX*>(out)->PartitionStyle = PARTITION_STYLE_RAW;
            if (returned) *returned = sizeof(PARTITION_INFORMATION_EX);
        }
        return Succeed();
    }
    case IOCTL_DISK_SET_DRIVE_LAYOUT:
    case IOCTL_DISK_SET_DRIVE_LAYOUT_EX:
        return SetLayout(in, inLength, code == IOCTL_DISK_SET_DRIVE_LAYOUT_EX);
    // Nothing is cached between requests, since every answer rereads the image, so a refresh has
    // nothing to do.
    case IOCTL_DISK_UPDATE_PROPERTIES:
        return Succeed();
    default:
        return Fail(kErrInvalidFunction);
    }
}

bool ImageDevice::SetLayout(const void* in, uint32_t inLength, bool extended) {
    // A layout rewrite is a write to the disk as much as a sector write is.
    if (m_activity) ++m_activity->writeRequests;
    if (m_readOnly) return Fail(kErrWriteProtect);
    std::vector<LayoutEntry> entries;
    uint32_t signature = 0;
    auto add = [&](uint8_t type, bool boot, const LARGE_INTEGER& start, const LARGE_INTEGER& length) {
        LayoutEntry e;
        e.type = type;
        e.boot = boot;
        // Byte offsets are truncated to whole sectors; only the type, boot flag, start and length
        // of each input entry are kept.
        e.startSector = static_cast<uint64_t>(start.QuadPart) / m_sectorSize;
        e.sectorCount = static_cast<uint64_t>(length.QuadPart) / m_sectorSize;
        entries.push_back(e);
    };
    if (extended) {
        const uint32_t head = offsetof(DRIVE_LAYOUT_INFORMATION_EX, PartitionEntry);
        if (!in || inLength < head) return Fail(kErrInvalidParameter);
        auto* d = static_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(in);
        // Only MBR layouts can be written; GPT and RAW are refused.
        if (d->PartitionStyle != PARTITION_STYLE_MBR) return Fail(kErrNotSupported);
        uint64_t need = head + uint64_t(d->PartitionCount) * sizeof(PARTITION_INFORMATION_EX);
        // The count must be a non-zero multiple of four (4, 8, …; 5 is refused) and the buffer
        // must hold every entry it claims.
        if (d->PartitionCount < 4 || d->PartitionCount % 4 || inLength < need) return Fail(kErrInvalidParameter);
        signature = d->Mbr.Signature;
        auto* p = reinterpret_cast<const PARTITION_INFORMATION_EX*>(static_cast<const uint8_t*>(in) + head);
        for (DWORD i = 0; i < d->PartitionCount; ++i)
            add(p[i].Mbr.PartitionType, p[i].Mbr.BootIndicator, p[i].StartingOffset, p[i].PartitionLength);
    } else {
        const uint32_t head = offsetof(DRIVE_LAYOUT_INFORMATION, PartitionEntry);
        if (!in || inLength < head) return Fail(kErrInvalidParameter);
        auto* d = static_cast<const DRIVE_LAYOUT_INFORMATION*>(in);
        uint64_t need = head + uint64_t(d->PartitionCount) * sizeof(PARTITION_INFORMATION);
        if (d->PartitionCount < 4 || d->PartitionCount % 4 || inLength < need) return Fail(kErrInvalidParameter);
        signature = d->Signature;
        auto* p = reinterpret_cast<const PARTITION_INFORMATION*>(static_cast<const uint8_t*>(in) + head);
        for (DWORD i = 0; i < d->PartitionCount; ++i)
            add(p[i].PartitionType, p[i].BootIndicator, p[i].StartingOffset, p[i].PartitionLength);
    }
    uint32_t ss = m_sectorSize;
    uint32_t err = 0;
    // Unlike ReadLayout, these reads and writes skip the fault list, and any file error is kept in
    // err for the final result.
    auto read = [&](uint64_t sector, void* buf) {
        uint32_t got = 0;
        if (!m_file->ReadAt(sector * ss, buf, ss, &got, &err)) return false;
        if (got < ss) std::memset(static_cast<uint8_t*>(buf) + got, 0, ss - got);
        return true;
    };
    auto write = [&](uint64_t sector, const void* buf) {
        uint32_t put = 0;
        if (!m_file->WriteAt(sector * ss, buf, ss, &put, &err)) return false;
        if (m_activity) m_activity->sectorsWritten += put / ss;
        return true;
    };
    if (!ImageLayout::WriteMbr(entries, signature, ss, m_diskBytes / ss, read, write))
        return Fail(err ? err : kErrWriteProtect);
    return Succeed();
}

bool ImageDevice::VolumeRequest(uint32_t code, void* out, uint32_t outLength, uint32_t* returned) {
    switch (code) {
    case IOCTL_DISK_GET_PARTITION_INFO:
    case IOCTL_DISK_GET_PARTITION_INFO_EX: {
        LayoutEntry me;
        bool gpt = false;
        me.startSector = m_volumeStart;
        me.sectorCount = m_length / m_sectorSize;
        if (m_disk >= 0) {
            ImageLayout layout;
            ReadLayout(layout);
            gpt = layout.style == ImageLayout::Style::Gpt;
            // A matching table entry replaces the built one whole, number and type included;
            // otherwise the volume's start is given as hidden sectors, capped at the 32-bit
            // maximum.
            if (const LayoutEntry* e = layout.FindByStart(m_volumeStart)) me = *e;
            else me.hiddenSectors = static_cast<uint32_t>(std::min<uint64_t>(m_volumeStart, 0xFFFFFFFFu));
        } else {
            me.type = m_volumeType;
            // A volume image has no table, so its type comes from the boot sector guess made when
            // it was opened.
            me.recognized = ImageLayout::IsRecognized(m_volumeType);
        }
        if (code == IOCTL_DISK_GET_PARTITION_INFO) {
            // The older request cannot describe a GPT partition and is refused.
            if (gpt) return Fail(kErrInvalidFunction);
            if (!out || outLength < sizeof(PARTITION_INFORMATION)) return Fail(kErrInsufficientBuffer);
            FillEntry(*static_cast<PARTITION_INFORMATION*>(out), me, m_sectorSize);
            if (returned) *returned = sizeof(PARTITION_INFORMATION);
        } else {
            if (!out || outLength < sizeof(PARTITION_INFORMATION_EX)) return Fail(kErrInsufficientBuffer);
            FillEntryEx(*static_cast<PARTITION_INFORMATION_EX*>(out), me, m_sectorSize, gpt);
            if (returned) *returned = sizeof(PARTITION_INFORMATION_EX);
        }
        return Succeed();
    }
    default:
        return Fail(kErrInvalidFunction);
    }
}

} // namespace plm
