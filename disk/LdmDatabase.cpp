/*
 * Reads a dynamic disk's LDM database to list its partitions. WalkLdmDatabase reads the database
 * in runs of up to 64 KiB and hands every VBLK block in the first 512 bytes of each sector to a
 * visitor until the visitor returns false. Three lookups use it: a disk's object id by its
 * identifier text, the volume of a component, and a volume's drive letter. AddLdmVolume turns one
 * partition record into a list entry, reading the boot sector for the file system and label, then
 * chaining the component and volume lookups for the letter and free space. CheckLdmVolumeRecord
 * tests a volume record's id and notes groups of records spanning several blocks.
 */
#include "disk/LdmDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/Fault.h"
#include "platform/DeviceRange.h"
#include "disk/DiskEntry.h"
#include "disk/PartitionList.h"
#include "disk/PartitionNaming.h"
#include "disk/VblkBlock.h"
#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/DriveQueries.h"

// Group numbers of volume records too long for one block, each written into the first zero slot.
// Once every slot is non-zero, further groups are dropped; a group number of 0 leaves its slot
// free.
uint32_t g_anLdmLongRecordGroups[kLdmLongRecordSlots];

namespace {

constexpr uint32_t kDatabaseSectorBytes = 512;  // the part of each database sector that is looked at
constexpr uint32_t kDatabaseReadBytes = 64 * 1024;  // what one read of the walk takes at most
// A volume record whose data runs past this many bytes continues in further blocks.
constexpr uint8_t kOneBlockDataBytes = 104;

} // namespace

// Returns 1 when the walk ends, including an empty database or a visitor that stops it. Returns 0
// for a zero sector size, a sector address that overflows, or a sector that does not read. With
// 512-byte sectors one read takes 128 sectors, so a 2048-sector database takes 16 reads.
int WalkLdmDatabase(plm::Device& device, uint32_t bytesPerSector, uint64_t databaseStart, uint64_t databaseSize,
                    const std::function<bool(const VblkBlock&)>& visit) {
    if (databaseSize == 0) return 1;
    if (bytesPerSector == 0) return 0;
    // Each lookup walks the whole database, so its sectors are read many at a
    // time. A run that cannot be read whole is read again sector by sector up
    // to the first sector that does not read, where the walk ends.
    const uint64_t perRead = std::max<uint64_t>(1, kDatabaseReadBytes / bytesPerSector);
    std::vector<uint8_t> run;
    for (uint64_t i = 0; i < databaseSize;) {
        const uint64_t first = databaseStart + i;
        const uint64_t n = std::min(perRead, databaseSize - i);
        // The first test catches databaseStart + i wrapping; the second keeps (first + n) ×
        // bytesPerSector within 64 bits.
        if (first < databaseStart || first > UINT64_MAX / bytesPerSector - n) return 0;
        plm::DeviceReadRules rules;
        rules.unit = bytesPerSector;
        rules.passes = n > 1 ? plm::ReadPasses::WholeThenAll : plm::ReadPasses::Sectors;
        rules.unread = plm::UnreadSectors::EndRead;
        run.resize(static_cast<size_t>(n * bytesPerSector));
        const plm::DeviceReadReport read =
            plm::ReadDeviceRange(device, first * bytesPerSector, run.data(), run.size(), rules);
        for (uint64_t k = 0; k < n; ++k, ++i) {
            // Sectors before the unreadable one have already been visited when the walk returns 0.
            if (!read.Holds(k * bytesPerSector, bytesPerSector)) return 0;
            // Only the first 512 bytes of each sector are looked at, whatever the sector size.
            plm::ByteView v(run.data() + static_cast<size_t>(k * bytesPerSector), kDatabaseSectorBytes);
            for (size_t b = 0; b < kDatabaseSectorBytes / kVblkBytes; ++b) {
                VblkBlock block(v.Sub(b * kVblkBytes, kVblkBytes));
                // A false from the visitor ends the whole walk with 1, not just this sector.
                if (block.IsVblk() && !visit(block)) return 1;
            }
        }
    }
    return 1;
}

// Compares exactly n bytes ignoring case, without stopping at a terminator, so both buffers must
// hold n bytes; n of 0 gives 1.
int LdmTextEqualsNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return 0;
    return 1;
}

// Sets objectId from the first disk record, text or binary, whose identifier matches, and returns
// 1. Returns 0 when none matches or diskIdText is null, and the read fault's settled result when
// the walk fails.
int FindLdmDiskObjectId(plm::Device& device, int, uint32_t bytesPerSector, uint64_t databaseStart,
                        uint64_t databaseSize, const char* diskIdText, uint64_t& objectId) {
    if (!diskIdText) return 0;
    // The caller's identifier, padded so that 32 characters can always be compared.
    char wanted[kComparedIdCharacters] = {};
    // The copy stops at the identifier's terminator and the rest stays zero, so a shorter
    // identifier is compared with zero bytes after its end.
    for (size_t i = 0; i < kComparedIdCharacters && diskIdText[i]; ++i) wanted[i] = diskIdText[i];
    bool found = false;
    int walked = WalkLdmDatabase(device, bytesPerSector, databaseStart, databaseSize, [&](const VblkBlock& b) {
        if (b.Type() != VblkBlock::kDiskText && b.Type() != VblkBlock::kDiskBinary) return true;
        uint64_t id;
        std::string text;
        if (!b.ReadDisk(id, text) || !LdmTextEqualsNoCase(text.data(), wanted, kComparedIdCharacters)) return true;
        objectId = id;
        found = true;
        return false;
    });
    if (!walked) {
        return Settle(ErrorBoxFault("Read disk failed.", kMbOk, 0));
    }
    return found ? 1 : 0;
}

// found stays 0 when no component record has componentId. The result is 1 whether or not it was
// found; only a failed walk shows the box.
int FindLdmComponentVolume(plm::Device& device, int, uint64_t databaseStart, uint64_t databaseSize,
                           uint64_t componentId, uint32_t bytesPerSector, uint64_t, uint64_t& volumeId,
                           uint8_t& found) {
    found = 0;
    int walked = WalkLdmDatabase(device, bytesPerSector, databaseStart, databaseSize, [&](const VblkBlock& b) {
        VblkBlock::Component c;
        if (b.Type() != VblkBlock::kComponent || !b.ReadComponent(c) || c.objectId != componentId) return true;
        volumeId = c.volumeId;
        found = 1;
        return false;
    });
    if (!walked) {
        return Settle(ErrorBoxFault("Read disk failed.", kMbOk, 0));
    }
    return 1;
}

// The first matching volume record that carries a letter wins; letter stays 0 when none has one.
int FindLdmVolumeLetter(plm::Device& device, int, uint64_t volumeId, uint64_t databaseStart, uint64_t databaseSize,
                        uint32_t bytesPerSector, uint64_t, char& letter) {
    letter = 0;
    int walked = WalkLdmDatabase(device, bytesPerSector, databaseStart, databaseSize, [&](const VblkBlock& b) {
        uint64_t id;
        if (b.Type() != VblkBlock::kVolume || !b.ObjectId(id) || id != volumeId) return true;
        letter = b.DriveLetterHint();
        return letter == 0;  // a record without a letter: the next one of the same id may have it
    });
    if (!walked) {
        return Settle(ErrorBoxFault("Read disk error.", kMbOk, 0));
    }
    return 1;
}

// Settles AddLdmVolume's fault into an int result.
int BuildLdmVolumes(plm::Device& device, int nDisk, const uint8_t* block, uint64_t diskObjectId,
                    uint64_t logicalDiskStart, uint64_t databaseStart, uint64_t databaseSize, int style,
                    uint32_t bytesPerSector, uint64_t totalSectors, PartitionEntry* head) {
    return Settle(AddLdmVolume(device, nDisk, block, diskObjectId, logicalDiskStart, databaseStart, databaseSize, style,
                               bytesPerSector, totalSectors, head));
}

// Returns 1 without an entry for a record that cannot be read, belongs to another disk, or starts
// at 0, beyond the disk, or where an entry already starts. Faults for a bad head, a non-partition
// record, a size of 0 or beyond the disk, an unreadable boot sector, or no memory. Logical disk
// start 63 plus record start 2048 gives an entry at 2111.
Fault AddLdmVolume(plm::Device& device, int nDisk, const uint8_t* block, uint64_t diskObjectId,
                   uint64_t logicalDiskStart, uint64_t databaseStart, uint64_t databaseSize, int style,
                   uint32_t bytesPerSector, uint64_t totalSectors, PartitionEntry* head) {
    if (IsInvalidHead(head)) {
        return ErrorBoxFault("Invalid lp_iVolumn_Head.");
    }
    VblkBlock record(plm::ByteView(block, block ? kVblkBytes : 0));
    if (record.Type() != VblkBlock::kPartition) {
        return ErrorBoxFault("Invalid LDM 0x33 format.");
    }
    VblkBlock::Partition p;
    // A record whose fields do not fit its block cannot be read: passed over.
    if (!record.ReadPartition(p)) return NoFault(1);
    // Object ids are compared whole: ids beyond 32 bits are ids all the same.
    if (p.diskId != diskObjectId) return NoFault(1);
    if (p.size == 0 || p.size > totalSectors) {
        return ErrorBoxFault("Invalid partition size.");
    }
    // A start that would overflow is passed over like a record of another disk.
    if (p.start > UINT64_MAX - logicalDiskStart) return NoFault(1);
    const uint64_t start = logicalDiskStart + p.start;
    if (start == 0 || start >= totalSectors) return NoFault(1);
    if (FindEntryStartingAt(head, start)) return NoFault(1);

    std::vector<uint8_t> boot;
    // A zero sector size, or a byte offset past 64 bits, is reported as a read error.
    if (bytesPerSector == 0 || start > UINT64_MAX / bytesPerSector ||
        !plm::ReadDeviceRange(device, start * bytesPerSector, 512, bytesPerSector, boot)) {
        return ErrorBoxFault("Read disk error.");
    }
    auto* e = new (std::nothrow) PartitionEntry;
    if (!e) {
        // Without the entry the list cannot be completed: it ends here, as on
        // the other faults of a record.
        return ErrorBoxFault("Can not get more memory!");
    }
    // Zeroed so every field not set below, such as used bytes and capacity when no letter is
    // found, starts at 0.
    std::memset(e, 0, sizeof *e);
    e->nDisk = nDisk;
    e->qwToken = 0;
    e->qwStartSector = start;
    e->qwSectorCount = p.size;
    e->qwLastSector = LastSectorOf(start, p.size);
    // The dynamic GPT style gives a GPT partition; every other style gives a primary one.
    e->nKind = style == kStyleDynamicGpt ? kKindGptPartition : kKindPrimary;
    e->nBytesPerSector = static_cast<int32_t>(bytesPerSector);
    CopyText(e->szFileSystem, BootSectorFileSystem(boot));

    // A failed label read clears the name, and an empty name then becomes the marker.
    if (ReadVolumeLabel(nDisk, start, e->szFileSystem, static_cast<int>(bytesPerSector), e->szName) == 0)
        e->szName[0] = '\0';
    if (e->szName[0] == '\0') CopyText(e->szName, "(*)");

    uint64_t volumeId = 0;
    uint8_t found = 0;
    char letter = 0;
    // Two walks find the letter: the component leads to its volume, and the volume record gives
    // the letter. Their faults are not passed on; a failed lookup just leaves letter 0.
    FindLdmComponentVolume(device, nDisk, databaseStart, databaseSize, p.componentId, bytesPerSector, totalSectors,
                           volumeId, found);
    if (found)
        FindLdmVolumeLetter(device, nDisk, volumeId, databaseStart, databaseSize, bytesPerSector, totalSectors, letter);
    if (letter) {
        // The marker "(*)" gives way to the letter, a colon and a blank.
        e->szName[0] = letter;
        e->szName[1] = ':';
        e->szName[2] = ' ';
        const char root[4] = {letter, ':', '\\', '\0'};
        uint64_t total = 0, free = 0;
        // Sizes are taken only when the drive reports a non-zero total; used bytes never go below
        // 0.
        if (plm::DiskFreeSpace(root, nullptr, &total, &free) && total != 0) {
            e->qwCapacityBytes = total;
            e->qwFreeBytes = free;
            e->qwUsedBytes = total > free ? total - free : 0;
        }
    }
    PlaceEntryByStart(head, e, start);
    return NoFault(1);
}

// Sets matches to 1 when the record's object id reads and equals objectId. A non-volume record
// gives the format box and its settled result, with matches 0.
int CheckLdmVolumeRecord(const uint8_t* block, uint64_t objectId, uint8_t& matches) {
    matches = 0;
    VblkBlock record(plm::ByteView(block, block ? kVblkBytes : 0));
    if (record.Type() != VblkBlock::kVolume) {
        return Settle(ErrorBoxFault("Invalid LDM 0x51 format.", kMbOk, 0));
    }
    // The data length is compared as one byte: a length of 120 exceeds 104, so the record's group
    // is noted.
    if (static_cast<uint8_t>(record.DataLength()) > kOneBlockDataBytes)
        for (uint32_t& slot : g_anLdmLongRecordGroups)
            if (slot == 0) {
                slot = record.GroupNumber();
                break;
            }
    uint64_t id;
    matches = record.ObjectId(id) && id == objectId ? 1 : 0;
    return 1;
}
