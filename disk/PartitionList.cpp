/*
 * Implements the list helpers that the partition-list builders share. Entries are zeroed heap
 * records linked both ways behind a head, and the insert, place and remove helpers keep each pPrev
 * and pNext pair consistent. Gap entries fill the free stretches between neighbours once a list is
 * in start order. The sector helpers compute stretch ends without wrapping. The disk helpers open
 * a physical drive, read whole sectors and tell NTFS and FAT file systems from the boot sector's
 * texts.
 */
#include "disk/PartitionList.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/BoundedText.h"
#include "common/CompareNoCase.h"
#include "common/Fault.h"
#include "common/ProgramExit.h"
#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/Guid.h"

uint64_t NewDiskToken() {
    // Seeds the C random generator from the clock, then subtracts one random value from the GUID's
    // first 32-bit word. The difference wraps modulo 2^32, so the high half of the token stays 0.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    uint8_t guid[16];
    plm::NewGuid(guid);
    uint32_t data1 = plm::ByteView(guid, sizeof guid).u32(0);
    return uint64_t(uint32_t(data1 - static_cast<uint32_t>(std::rand())));
}

void CopyText(char* to, size_t size, const char* from) { CopyBoundedText(to, size, from); }

bool RefuseDiskNumber(int nDisk) {
    if (IsValidDiskNumber(nDisk)) return false;
    ReportFault(ErrorBoxFault("Invalid disk ID."));
    return true;
}

std::unique_ptr<uint8_t[]> NewLayoutBuffer() {
    // With nothrow new a failed allocation gives null; the buffer is zeroed only when it exists,
    // and the caller must test for null.
    std::unique_ptr<uint8_t[]> b(new (std::nothrow) uint8_t[kLayoutBufferBytes]);
    if (b) std::memset(b.get(), 0, kLayoutBufferBytes);
    return b;
}

PartitionEntry* AllocatePartitionEntry() {
    // memset sets every count, flag, text and link to 0 or empty; a failed allocation does not
    // come back here.
    auto* e = new (std::nothrow) PartitionEntry;
    if (!e) ExitOutOfMemory();
    std::memset(e, 0, sizeof *e);
    return e;
}

void EmptyPartitionList(PartitionEntry* head) {
    if (!head) return;
    // Frees from the tail backward through pPrev. An entry without pPrev sends the walk straight
    // to the head, which ends the loop.
    PartitionEntry* last = LastPartitionEntry(head);
    while (last != head) {
        PartitionEntry* prev = last->pPrev;
        delete last;
        last = prev ? prev : head;
    }
    head->pNext = nullptr;
}

PartitionEntry* FindEntryStartingAt(PartitionEntry* head, uint64_t sector) {
    // The scan starts at the first real entry, so the head's own start sector is never matched; a
    // null head gives null.
    for (PartitionEntry* e = head ? head->pNext : nullptr; e; e = e->pNext)
        if (e->qwStartSector == sector) return e;
    return nullptr;
}

PartitionEntry* LastPartitionEntry(PartitionEntry* head) {
    // A null head skips the loop and comes back as null.
    PartitionEntry* e = head;
    while (e && e->pNext) e = e->pNext;
    return e;
}

void InsertEntryAfter(PartitionEntry* at, PartitionEntry* entry) {
    entry->pPrev = at;
    entry->pNext = at->pNext;
    // The old successor's back link is fixed before at->pNext is overwritten, because that link is
    // the only path to it.
    if (at->pNext) at->pNext->pPrev = entry;
    at->pNext = entry;
}

void PlaceEntryByStart(PartitionEntry* head, PartitionEntry* entry, uint64_t key) {
    PartitionEntry* at = head;
    while (at->pNext && at->pNext->qwStartSector < key) at = at->pNext;
    InsertEntryAfter(at, entry);
}

void RemovePartitionEntry(PartitionEntry* entry) {
    // Null links are skipped, so the last entry unlinks with only its predecessor patched.
    if (entry->pPrev) entry->pPrev->pNext = entry->pNext;
    if (entry->pNext) entry->pNext->pPrev = entry->pPrev;
    delete entry;
}

// For example, first 100 and last 199 give 100 sectors, while last equal to first gives 0, not 1.
uint64_t StretchSectors(uint64_t first, uint64_t last) { return last > first ? last - first + 1 : 0; }

uint64_t LastSectorOf(uint64_t start, uint64_t count) {
    if (count == 0) return start;
    // Compares count - 1 with the room above start so the sum cannot wrap. Start 2048 with count
    // 2048 gives 4095, and a sum past 2^64 - 1 is held at UINT64_MAX.
    return count - 1 > UINT64_MAX - start ? UINT64_MAX : start + (count - 1);
}

uint64_t StretchStartOn(uint64_t usual, uint64_t last) { return usual <= last ? usual : last; }

PartitionEntry* NewGapEntry(int nDisk, uint64_t first, uint64_t last, int32_t nKind, uint32_t bytesPerSector) {
    PartitionEntry* g = AllocatePartitionEntry();
    g->nDisk = nDisk;
    g->qwToken = NewDiskToken();
    CopyText(g->szName, "(*)");
    CopyText(g->szFileSystem, "Unallocated");
    g->qwStartSector = first;
    g->qwLastSector = last;
    g->qwSectorCount = StretchSectors(first, last);
    g->nKind = nKind;
    // Capacity and free bytes both equal the whole stretch: 1,000 sectors of 512 bytes give
    // 512,000.
    g->qwCapacityBytes = g->qwFreeBytes = g->qwSectorCount * bytesPerSector;
    g->nBytesPerSector = static_cast<int32_t>(bytesPerSector);
    return g;
}

void InsertGapsBetween(PartitionEntry* head, int nDisk, int32_t nKind, uint32_t bytesPerSector) {
    // After an insert the loop steps onto the new gap as e and compares it with the same
    // neighbour, which starts right after the gap and so gets no second gap.
    for (PartitionEntry* e = head->pNext; e && e->pNext; e = e->pNext) {
        // Example: e ends at 2047 and n starts at 10,000. Then 2048 < 10,000 and 10,000 - 2047 =
        // 7,953 > 4,000, so a gap from 2048 to 9999 goes in.
        PartitionEntry* n = e->pNext;
        // Written so that nothing wraps: the stretch runs from e's last + 1 to n's start - 1.
        if (e->qwLastSector + 1 < n->qwStartSector && n->qwStartSector - e->qwLastSector > kMinimumGapSectors)
            InsertEntryAfter(e, NewGapEntry(nDisk, e->qwLastSector + 1, n->qwStartSector - 1, nKind, bytesPerSector));
    }
}

int64_t EndOfUsedArea(PartitionEntry* head) {
    int64_t end = 0;
    for (PartitionEntry* e = head->pNext; e; e = e->pNext) {
        int64_t last = static_cast<int64_t>(e->qwLastSector);
        // The INT64_MAX test keeps last + 1 from overflowing. A last sector at or above 2^63 reads
        // as negative after the cast and never raises end. Entries ending at 4095 and 10,239 give
        // 10,240.
        if (last + 1 > end && last != INT64_MAX) end = last + 1;
    }
    return end;
}

uint64_t EndOfUsedAreaOrExit(PartitionEntry* head) {
    int64_t end = EndOfUsedArea(head);
    // An empty list, or one whose last sectors all read as negative, gives 0 here and ends the
    // program.
    if (end <= 0) {
        FatalFault(ErrorBoxFault("error : 965"), kExitMissingLibrary);
    }
    return static_cast<uint64_t>(end);
}

const char* BootSectorFileSystem(const std::vector<uint8_t>& boot) {
    if (boot.size() < 512) return "";
    const char* s = reinterpret_cast<const char*>(boot.data());
    // Offsets 3, 82 and 54 hold the NTFS OEM name and the FAT32 and FAT12/16 type labels. NTFS is
    // tested first and FAT32 before plain FAT, so the shorter "FAT" match is only the last resort.
    if (CompareNoCaseN(s + 3, "NTFS", 4)) return "NTFS";
    if (CompareNoCaseN(s + 82, "FAT32", 5)) return "FAT32";
    if (CompareNoCaseN(s + 54, "FAT", 3)) return "FAT16";
    return "";
}

void RecogniseFileSystem(const std::vector<uint8_t>& boot, uint32_t diskBytesPerSector, PartitionEntry& entry) {
    // The disk's sector size is the fallback. A cluster size of 0 marks the file system as not
    // measured until a usable boot sector overrides both.
    entry.nBytesPerSector = static_cast<int32_t>(diskBytesPerSector);
    entry.nSectorsPerCluster = 0;
    const char* name = BootSectorFileSystem(boot);
    if (name[0] == '\0') {
        CopyText(entry.szFileSystem, "Unformatted");
        return;
    }
    CopyText(entry.szFileSystem, name);
    plm::ByteView b(boot.data(), boot.size());
    // A sector size of 0 is no usable value: it would turn every later size
    // measure of the partition into a division by zero.
    uint16_t bps = b.u16(11);
    // With 4,096 at offset 11 the entry takes 4,096 bytes per sector and the cluster-size byte at
    // offset 13. A value such as 520 keeps the disk's size and leaves the cluster size 0.
    if (bps != 0 && bps % 512 == 0) {
        entry.nBytesPerSector = bps;
        entry.nSectorsPerCluster = b.u8(13);
    }
}

std::unique_ptr<plm::Device> OpenPhysicalDrive(int nDisk, uint32_t* error) {
    char path[32];
    // Disk 2 opens \\.\PHYSICALDRIVE2; the 32-byte buffer holds the prefix plus any int value.
    std::snprintf(path, sizeof path, "\\\\.\\PHYSICALDRIVE%d", nDisk);
    return plm::Device::Open(path, plm::DeviceAccess::ReadWrite, error);
}

bool ReadDiskSector(plm::Device& device, uint64_t sector, uint32_t bytesPerSector, std::vector<uint8_t>& out) {
    // The buffer is sized before any check, so a refused or failed read still hands back at least
    // 512 zero bytes that later parsers can index.
    out.assign(bytesPerSector > 512 ? bytesPerSector : 512, 0);
    if (bytesPerSector == 0 || bytesPerSector % 512 != 0) return false;
    // Refuses a sector whose byte offset would wrap past 2^64 - 1.
    if (sector > UINT64_MAX / bytesPerSector) return false;
    if (!device.ReadAt(sector * bytesPerSector, out.data(), bytesPerSector)) {
        // The buffer is zeroed again after a failed read, so the caller sees only zeros whenever
        // false comes back.
        std::fill(out.begin(), out.end(), 0);
        return false;
    }
    return true;
}

// A buffer shorter than 512 bytes counts as unsigned.
bool HasBootSignature(const std::vector<uint8_t>& s) { return s.size() >= 512 && s[510] == 0x55 && s[511] == 0xAA; }
