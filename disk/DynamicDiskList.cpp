/*
 * Builds a dynamic disk's list from its LDM database. The private header is read as the disk's
 * style calls for, and the disk's own object id is found in the database. Each partition record
 * met in the database walk then goes to BuildLdmVolumes with that id. Free stretches become gap
 * entries between, after and before the volumes. When the header or the id cannot be had, the list
 * is instead the single whole-disk unsupported entry.
 */
#include "disk/DynamicDiskList.h"

#include <memory>

#include "common/Fault.h"
#include "common/Globals.h"
#include "disk/LdmDatabase.h"
#include "disk/LdmPrivateHeader.h"
#include "disk/PartitionList.h"
#include "platform/Device.h"

namespace {

// The free area of a dynamic disk begins here, on MBR and GPT alike.
constexpr uint64_t kFirstFreeSector = 34;
// The end gap is added only when the used area ends at least this many sectors before the disk's
// end.
constexpr uint64_t kEndSlackSectors = 64;
constexpr uint64_t kUnsupportedStart = 2048;

} // namespace

int BuildUnsupportedDynamicList(int nDisk, DiskTable* pTable) {
    if (!IsValidDiskNumber(nDisk)) {
        return Settle(ErrorBoxFault("Invalid disk ID.", kMbOk, 2));
    }
    // A missing table or list head also answers 2 and leaves the list as it was.
    if (!pTable || !pTable->aDisks[nDisk].pHead) return 2;
    DiskEntry& disk = pTable->aDisks[nDisk];
    // The list is emptied before the drive is opened, so a disk that will not open is left with no
    // entries at all.
    EmptyPartitionList(disk.pHead);
    // The disk must open, though nothing is read from it.
    if (!OpenPhysicalDrive(nDisk)) return 2;
    disk.nLayoutCount = 0;
    disk.nPartitionCount = 1;
    PartitionEntry* e = AllocatePartitionEntry();
    e->nDisk = nDisk;
    e->qwToken = NewDiskToken();
    CopyText(e->szName, "Dynamic disk,unsupported.");
    CopyText(e->szFileSystem, "Uallocated");
    // A disk of no sectors gets last sector 0 rather than a wrapped-around value.
    e->qwLastSector = disk.qwTotalSectors ? disk.qwTotalSectors - 1 : 0;
    e->qwStartSector = StretchStartOn(kUnsupportedStart, e->qwLastSector);
    e->qwSectorCount = StretchSectors(e->qwStartSector, e->qwLastSector);
    e->nKind = kKindDynamicUnreadable;
    e->qwCapacityBytes = e->qwFreeBytes = disk.qwDiskBytes;
    e->nBytesPerSector = static_cast<int32_t>(g_aDiskGeometry[nDisk].nBytesPerSector);
    InsertEntryAfter(disk.pHead, e);
    return 2;
}

Fault CheckDynamicDiskList(int nDisk, uint32_t bytesPerSector, PartitionEntry* pHead) {
    // The order decides which box is shown: sector size first, then the head, then the disk
    // number.
    if (bytesPerSector == 0 || bytesPerSector % 512 != 0) return ErrorBoxFault("Byte per sector error.");
    if (IsInvalidHead(pHead)) return ErrorBoxFault("Invalid pointer.");
    if (!IsValidDiskNumber(nDisk)) return ErrorBoxFault("Invalid disk ID.");
    return NoFault(1);
}

int BuildDynamicDiskList(int nDisk, int nStyle, uint32_t bytesPerSector, uint64_t totalSectors, PartitionEntry* pHead,
                         DiskTable* pTable) {
    if (const Fault refused = CheckDynamicDiskList(nDisk, bytesPerSector, pHead); refused.IsFault())
        return Settle(refused);
    std::unique_ptr<plm::Device> dev = OpenPhysicalDrive(nDisk);
    if (!dev) {
        return Settle(ErrorBoxFault("Open device failed.", kMbOk, 0));
    }

    // The readers stay silent here: an unusable header only makes the disk unsupported.
    LdmPrivateHeader header;
    int read;
    if (nStyle == kStyleDynamicMbr) read = ReadLdmMbrDisk(*dev, nDisk, bytesPerSector, totalSectors, false, header);
    else if (nStyle == kStyleDynamicGpt) read = ReadLdmGptDisk(*dev, nDisk, bytesPerSector, totalSectors, false, header);
    else {
        // Any other style also gets the unsupported entry; the drive is closed first because that
        // builder opens it again.
        dev.reset();
        BuildUnsupportedDynamicList(nDisk, pTable);
        return 0;
    }
    uint64_t diskObjectId = 0;
    if (!read || !FindLdmDiskObjectId(*dev, nDisk, bytesPerSector, header.qwDatabaseStart, header.qwDatabaseSize,
                                      header.szDiskId, diskObjectId)) {
        dev.reset();
        BuildUnsupportedDynamicList(nDisk, pTable);
        return 0;
    }

    // Every partition record of the database that lies on this disk.
    int built = 1;
    // The walk stops at the first builder that returns 0, and built keeps that 0; with no
    // partition records, built stays 1.
    int walked = WalkLdmDatabase(*dev, bytesPerSector, header.qwDatabaseStart, header.qwDatabaseSize,
                                 [&](const VblkBlock& b) {
                                     if (b.Type() != VblkBlock::kPartition) return true;
                                     built = BuildLdmVolumes(*dev, nDisk, b.Data(), diskObjectId,
                                                             header.qwLogicalDiskStart, header.qwDatabaseStart,
                                                             header.qwDatabaseSize, nStyle, bytesPerSector,
                                                             totalSectors, pHead);
                                     return built != 0;
                                 });
    if (!walked) {
        return Settle(ErrorBoxFault("Read disk failed.", kMbOk, 0));
    }
    if (!built) return 0;

    // Only styles 2 and 3 reach this line, so dynamic GPT disks get GPT free entries and dynamic
    // MBR disks get MBR free ones.
    const int32_t gapKind = nStyle == kStyleGpt || nStyle == kStyleDynamicGpt ? kKindGptFree : kKindMbrFree;
    InsertGapsBetween(pHead, nDisk, gapKind, bytesPerSector);
    if (pHead->pNext) {
        const uint64_t end = EndOfUsedAreaOrExit(pHead);
        PartitionEntry* last = LastPartitionEntry(pHead);
        // On a disk of 1,000,000 sectors the used end must be at most 999,936; a last volume
        // ending at 900,000 then gets a gap from 900,001 to 999,999.
        if (totalSectors >= kEndSlackSectors && end <= totalSectors - kEndSlackSectors &&
            last->qwLastSector + 1 <= totalSectors - 1)
            InsertEntryAfter(last, NewGapEntry(nDisk, last->qwLastSector + 1, totalSectors - 1, gapKind,
                                               bytesPerSector));
        const uint64_t firstStart = pHead->pNext->qwStartSector;
        // A first volume at 2,048 gives a leading gap of sectors 34 to 2,047, but only when those
        // 2,014 sectors exceed kMinimumGapSectors.
        if (firstStart > kFirstFreeSector && firstStart - kFirstFreeSector > kMinimumGapSectors)
            InsertEntryAfter(pHead, NewGapEntry(nDisk, kFirstFreeSector, firstStart - 1, gapKind, bytesPerSector));
    }
    return 1;
}
