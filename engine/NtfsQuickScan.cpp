#include "engine/NtfsQuickScan.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/Fault.h"
#include "common/Globals.h"
#include "engine/ExtentCopy.h"
#include "engine/FatalExits.h"
#include "engine/MftTable.h"
#include "engine/NtfsEntryFields.h"
#include "engine/NtfsRunlists.h"
#include "engine/ProgressClock.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "ntfs/format/MftRecordWindow.h"
#include "ntfs/format/NtfsAttributeList.h"
#include "ntfs/format/NtfsRecordSummary.h"
#include "ntfs/format/NtfsRecords.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

constexpr uint32_t kMaxBytesInUse = 65536;

void ShowBox(const char* text) { ReportFault(EngineBoxFault(text)); }

// The ways out of the reader. Stopped: the handler does not go on to build
// the tree. Ended: it builds the tree from what was read.
unsigned EndStopped(NtfsScanParams* p) {
    g_bCancelRequest = false;
    g_bWorkerStopped = true;
    if (p->pbRunning) *p->pbRunning = false;
    return 0;
}

unsigned EndNormally(NtfsScanParams* p) {
    if (p->pbRunning) *p->pbRunning = false;
    return 0;
}

// The flags byte of the record header: 0 deleted file, 1 file in use,
// 2 deleted folder, 3 folder in use; anything else is neither.
void TakeFlags(uint8_t flags, MftEntry& e) {
    switch (flags) {
    case 0: e.nAttribute = kAttrFile; e.bDeleted = 1; break;
    case 1: e.nAttribute = kAttrFile; e.bDeleted = 0; break;
    case 2: e.nAttribute = kAttrFolder; e.bDeleted = 1; break;
    case 3: e.nAttribute = kAttrFolder; e.bDeleted = 0; break;
    default: e.nAttribute = 0; e.bDeleted = 0; break;
    }
}

} // namespace

int ReadNtfsBootSectorAt(const char* devicePath, uint64_t offset, NtfsBootSector& boot) {
    auto device = plm::OpenSourceDevice(devicePath);
    if (!device) {
        return 1;
    }
    uint8_t sector[512];
    uint32_t got = plm::ReadDeviceRange(*device, offset, sector, sizeof sector, 512);
    // A disk of 4,096-byte sectors reads only in whole sectors of its own.
    if (got == 0) got = plm::ReadDeviceRange(*device, offset, sector, sizeof sector, 4096);
    if (got == 0) return 1;
    return DecodeNtfsBootSector(plm::ByteView(sector, got), boot);
}

MftRecordVerdict ExamineMftRecord(uint8_t* record, uint32_t size, uint64_t number, MftEntry** table,
                                  uint64_t slots, const MftReaderOptions& options) {
    plm::ByteView rec(record, size);
    if (!IsNtfsFileRecord(rec)) return MftRecordVerdict::Skipped;
    // The record's place in the $MFT is its number (the header's copy at
    // 0x2C exists only from NTFS 3.1 on).
    if (number <= kNtfsLastSystemRecord) return MftRecordVerdict::Skipped;
    const uint8_t flags = NtfsRecordFlags(rec);
    if (flags == 1 && !options.keepFilesInUse) return MftRecordVerdict::Skipped;
    // A stride that lost its sequence number was torn or overwritten; the
    // file is still listed from what the record holds (its recovery then
    // counts as not whole) rather than dropped without trace.
    ApplyNtfsFixupSalvaging(record, size);
    const uint32_t bytesInUse = NtfsRecordBytesInUse(rec);
    if (bytesInUse > kMaxBytesInUse) {
        ShowBox("Unexpected NTFS file system.");
        return MftRecordVerdict::StopReading;
    }

    MftEntry e{};
    TakeFlags(flags, e);
    NtfsRecordSummary summary;
    SummarizeNtfsRecord(rec, bytesInUse, summary);
    if (summary.named) {
        StoreNtfsName(summary.name.name, e.szName, e.szExt);
        e.qwRecord = number;
        e.qwParentRecord = summary.name.parentRecord;
    }
    e.qwDataSize = summary.dataSize;
    // An entry without a name never becomes a node of the tree.
    if (!summary.named || e.szName[0] == 0) return MftRecordVerdict::Skipped;
    if (summary.attributeList && !summary.dataFound && options.records) {
        // The data starts in an extension record that the attribute list names.
        NtfsDataQuery query;
        query.firstPieceOnly = true;
        NtfsDataAttribute data;
        FindWholeNtfsData(rec, number, bytesInUse, query, *options.records, data);
        if (data.found) e.qwDataSize = data.realSize;
    }
    if (summary.timed) StoreNtfsTimes(summary.created, summary.modified, summary.accessed, e.anTimes);
    if (options.acceptFile && e.nAttribute == kAttrFile && !options.acceptFile(e)) return MftRecordVerdict::Skipped;
    if (e.qwParentRecord >= slots) return MftRecordVerdict::Skipped;

    MftEntry* entry = NewRecord<MftEntry>();
    if (!entry) FatalOutOfMemory();
    *entry = e;
    MftEntry*& head = table[e.qwParentRecord];
    entry->pNextInSlot = head;
    entry->pPrevInSlot = nullptr;
    if (head) head->pPrevInSlot = entry;
    head = entry;
    return MftRecordVerdict::Filed;
}

unsigned RunMftReader(NtfsScanParams* p, const MftReaderOptions& options) {
    std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[kNtfsBufferBytes]);
    if (!record) {
        ReportNotEnoughMemory();
        return EndStopped(p);
    }
    g_strElapsed = "正在计算...";
    g_strPhaseText = " \t  文件读取中";

    ReadMftExtentsAt(p, options.partitionOffset);
    const uint64_t slots = CountMftRecords(p);
    g_qwProgressTotal = slots;
    if (slots == 0) return EndStopped(p);
    if (*p->ppTable) FreeMftTable(p->ppTable);  // normally retired before the scan
    MftEntry** table = AllocateMftTable(slots);
    if (!table) return EndStopped(p);
    *p->ppTable = table;

    int64_t rate = 0;
    StartPhaseClock(&rate);
    if (g_bCancelRequest) return EndStopped(p);
    *p->pqwProgress = 0;
    uint8_t* io = g_pIoBuffer;
    if (!io) return EndStopped(p);
    std::memset(io, 0, kIoBufferBytes);
    auto device = plm::OpenSourceDevice(p->szDevicePath);
    if (!device) {
        return EndStopped(p);
    }
    if (p->pbRunning) *p->pbRunning = true;

    const NtfsBootSector& boot = p->Boot;
    MftRecordWindow window;
    NtfsRecordSource records;
    records.device = device.get();
    records.partitionOffset = options.partitionOffset;
    records.boot = boot;
    records.extents = p->pExtents;
    records.window = &window;
    MftReaderOptions o = options;
    o.records = &records;
    const uint32_t size = static_cast<uint32_t>(boot.nMftRecordBytes);
    // Whole records per batch, whatever their size: 400 of 1 KiB, 100 of 4 KiB.
    const uint64_t batch = kNtfsBufferBytes / size;
    const uint32_t unit = NtfsSectorUnit(boot);
    for (const MftExtent* e = p->pExtents->pNextExtent; e; e = e->pNextExtent) {
        for (uint64_t r = e->nFirstRecord; r <= e->nLastRecord;) {
            if (g_bCancelRequest) return EndStopped(p);
            TickPhaseClock(&rate);
            // Batches while at least two more remain in the extent, then
            // single records to its end.
            const uint64_t n = e->nLastRecord - r >= 2 * batch ? batch : 1;
            const uint64_t at = o.partitionOffset + MftRecordPosition(*e, r, boot);
            const uint32_t got = plm::ReadDeviceRange(*device, at, io, static_cast<uint32_t>(n * size), unit);
            const uint64_t whole = got / size;
            for (uint64_t k = 0; k < n; ++k) {
                if (g_bCancelRequest) return EndStopped(p);
                // A record the batch holds is examined in place: the fix-up
                // touches only that record's own bytes.
                uint8_t* bytes = io + k * size;
                if (k >= whole) {
                    // The batch broke off before this record (a bad sector on
                    // the way): only what is read anew is examined.
                    bytes = record.get();
                    if (n == 1 || plm::ReadDeviceRange(*device, at + k * size, bytes, size, unit) < size) continue;
                }
                if (ExamineMftRecord(bytes, size, r + k, table, slots, o) == MftRecordVerdict::StopReading)
                    return EndNormally(p);
            }
            *p->pqwProgress += n;
            r += n;
        }
    }
    return EndNormally(p);
}

unsigned ReadMftThread(void* params) { return RunMftReader(static_cast<NtfsScanParams*>(params), MftReaderOptions()); }

// ---------------------------------------------------------------- engine

int CRecoveryEngine::ReadNtfsBootSector() { return ReadNtfsBootSectorAt(m_szDevicePath, 0, m_NtfsBoot); }

NtfsScanParams& CRecoveryEngine::PrepareNtfsScanParams(std::atomic<uint64_t>* progress, std::atomic<bool>* running) {
    NtfsScanParams& p = m_NtfsScanParams;
    p.pExtents = m_pMftExtents;
    p.ppTable = &m_pMftTable;
    std::memset(p.szDevicePath, 0, sizeof p.szDevicePath);
    std::memcpy(p.szDevicePath, m_szDevicePath, 259);
    p.pqwProgress = progress;
    p.pbRunning = running;
    p.Boot = m_NtfsBoot;
    return p;
}

int CRecoveryEngine::StartReadMft(std::atomic<uint64_t>* progress, std::atomic<bool>* running) {
    NtfsScanParams& p = PrepareNtfsScanParams(progress, running);
    StartWorker(ReadMftThread, &p, running);
    return 0;
}

namespace {

uint64_t CountUnits(MftEntry** table, bool liveFilesToo) {
    uint64_t units = 0;
    const uint64_t slots = MftTableSlotCount(table);
    for (uint64_t i = 0; i < slots; ++i)
        for (const MftEntry* e = table[i]; e; e = e->pNextInSlot) {
            if (e->nAttribute == kAttrFile && (e->bDeleted || liveFilesToo)) units += 1;
            else if (e->nAttribute == kAttrFolder) units += 2;
        }
    return units;
}

} // namespace

uint64_t CRecoveryEngine::CountDeletedTableUnits() const { return CountUnits(m_pMftTable, false); }
uint64_t CRecoveryEngine::CountTableUnits() const { return CountUnits(m_pMftTable, true); }
