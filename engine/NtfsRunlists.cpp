#include "engine/NtfsRunlists.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/ErrorBox.h"
#include "engine/ExtentCopy.h"
#include "engine/FatalExits.h"
#include "engine/NtfsRecords.h"
#include "engine/RecordAlloc.h"
#include "engine/TreeFreeing.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {


} // namespace

const MftExtent* FindMftExtent(const MftExtent* head, uint64_t record) {
    for (const MftExtent* e = head ? head->pNextExtent : nullptr; e; e = e->pNextExtent)
        if (e->nFirstRecord <= record && record <= e->nLastRecord) return e;
    return nullptr;
}

uint64_t MftRecordPosition(const MftExtent& extent, uint64_t record, const NtfsBootSector& boot) {
    return extent.nStartCluster * NtfsClusterBytes(boot) +
           (record - extent.nFirstRecord) * static_cast<uint32_t>(boot.nMftRecordBytes);
}

bool MftRecordWindow::Copy(plm::Device& device, uint64_t at, uint8_t* out, uint32_t size, uint32_t unit,
                           uint64_t limit) {
    if (at < m_start || at - m_start + size > m_length) {
        if (at >= limit || limit - at < size) return false;
        m_bytes.resize(kNtfsBufferBytes);
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kNtfsBufferBytes, limit - at));
        m_start = at;
        m_length = plm::ReadDeviceRange(device, at, m_bytes.data(), want, unit);
        if (m_length < size) return false;
    }
    std::memcpy(out, m_bytes.data() + (at - m_start), size);
    return true;
}

MftRecordRead ReadMftRecord(plm::Device& device, uint64_t partitionOffset, const MftExtent* extents,
                            const NtfsBootSector& boot, uint64_t record, uint8_t* buffer, MftRecordWindow* window) {
    const MftExtent* extent = FindMftExtent(extents, record);
    if (!extent) return MftRecordRead::NoExtent;
    const uint32_t size = static_cast<uint32_t>(boot.nMftRecordBytes);
    const uint64_t at = partitionOffset + MftRecordPosition(*extent, record, boot);
    // The window reaches no further than the extent's last record.
    const uint64_t end = partitionOffset + MftRecordPosition(*extent, extent->nLastRecord, boot) + size;
    const bool copied = window && window->Copy(device, at, buffer, size, NtfsSectorUnit(boot), end);
    if (!copied && plm::ReadDeviceRange(device, at, buffer, size, NtfsSectorUnit(boot)) < size)
        return MftRecordRead::Unreadable;
    if (!IsNtfsFileRecord(plm::ByteView(buffer, size))) return MftRecordRead::NotFile;
    // A damaged record keeps what its sound strides hold, for the callers
    // that take a file from it as far as it goes.
    if (!ApplyNtfsFixupSalvaging(buffer, size)) return MftRecordRead::Damaged;
    return MftRecordRead::Ok;
}

int ReadMftDataRunsAt(const char* devicePath, uint64_t partitionOffset, DataRun* head, uint64_t record,
                      uint8_t* nonResident, MftExtent* extents, NtfsBootSector boot, int32_t* attributeOffset) {
    const uint32_t size = static_cast<uint32_t>(boot.nMftRecordBytes);
    if (size == 0 || size > kNtfsBufferBytes) return 0;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
    if (!buffer) {
        ReportNotEnoughMemory();
        return 0;
    }
    std::memset(buffer.get(), 0, size);
    auto device = plm::OpenSourceDevice(devicePath);
    if (!device) return -1;
    switch (ReadMftRecord(*device, partitionOffset, extents, boot, record, buffer.get())) {
    case MftRecordRead::Ok: break;
    case MftRecordRead::NotFile: return 2;
    case MftRecordRead::Unreadable: return -1;
    case MftRecordRead::NoExtent:
    case MftRecordRead::Damaged: return 0;
    }

    DataRun* tail = head;
    while (tail && tail->pNextRun) tail = tail->pNextRun;
    int result = 2;
    plm::ByteView rec(buffer.get(), size);
    NtfsWalkEnd end = WalkNtfsAttributes(rec, size, [&](const NtfsAttribute& a) {
        if (a.type != kNtfsData || a.nameLength != 0) return true;
        if (attributeOffset) *attributeOffset = static_cast<int32_t>(a.offset);
        if (nonResident) *nonResident = a.nonResident ? 1 : 0;
        if (!a.nonResident) return false;  // the caller takes the data from the record
        std::vector<NtfsRun> runs;
        if (DecodeNtfsRunlist(a.bytes, a.MappingPairsOffset(), runs) == NtfsRunlistEnd::Damaged) result = 0;
        for (const NtfsRun& r : runs) {
            DataRun* run = NewRecord<DataRun>();
            if (!run) FatalOutOfMemory();
            run->qwStartCluster = r.start;
            run->qwLength = r.length;
            run->bSparse = r.sparse ? 1 : 0;
            if (tail) {
                tail->pNextRun = run;
                run->pPrevRun = tail;
            }
            tail = run;
        }
        return false;
    });
    if (end == NtfsWalkEnd::Damaged) return 0;
    return result;
}

int ReadMftDataRuns(const char* devicePath, DataRun* head, uint64_t record, uint8_t* nonResident,
                    MftExtent* extents, NtfsBootSector boot, int32_t* attributeOffset) {
    return ReadMftDataRunsAt(devicePath, 0, head, record, nonResident, extents, boot, attributeOffset);
}

int ReadMftExtentsAt(NtfsScanParams* params, uint64_t partitionOffset) {
    MftExtent* head = params->pExtents;
    if (!head) return 0;
    EmptyExtentList(head);
    const NtfsBootSector& boot = params->Boot;
    const uint32_t size = static_cast<uint32_t>(boot.nMftRecordBytes);
    const uint64_t cluster = NtfsClusterBytes(boot);
    if (size < 256 || size > kNtfsBufferBytes || cluster == 0) return 0;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
    if (!buffer) {
        ReportNotEnoughMemory();
        return 0;
    }
    auto device = plm::OpenSourceDevice(params->szDevicePath);
    if (!device) return 0;
    const uint64_t at = partitionOffset + boot.qwMftCluster * cluster;
    if (plm::ReadDeviceRange(*device, at, buffer.get(), size, NtfsSectorUnit(boot)) < size) return 0;
    if (!ApplyNtfsFixup(buffer.get(), size)) return 0;

    plm::ByteView rec(buffer.get(), size);
    std::vector<NtfsRun> runs;
    bool found = false, damaged = false;
    NtfsWalkEnd end = WalkNtfsAttributes(rec, size, [&](const NtfsAttribute& a) {
        if (a.type != kNtfsData) return true;
        found = true;
        if (a.nonResident) damaged = DecodeNtfsRunlist(a.bytes, a.MappingPairsOffset(), runs) == NtfsRunlistEnd::Damaged;
        else damaged = true;  // an $MFT that lives inside its own record is no $MFT
        return false;
    });
    if (end == NtfsWalkEnd::Damaged) return 0;

    // No record can lie beyond the volume's end: the cap keeps a damaged
    // runlist from asking for a table of billions of slots. A sector count
    // too large for 64-bit bytes caps nothing rather than wrapping to a
    // small volume.
    const uint64_t bps = static_cast<uint32_t>(boot.nBytesPerSector);
    const uint64_t volumeBytes =
        boot.qwTotalSectors > ~uint64_t(0) / bps ? ~uint64_t(0) : boot.qwTotalSectors * bps;
    const uint64_t cap = volumeBytes ? volumeBytes / size : ~uint64_t(0);

    // Record r lies at byte r * size of the $MFT's data; a run holds the
    // records that begin and end inside it.
    MftExtent* tail = head;
    uint64_t vcnBytes = 0;
    for (const NtfsRun& r : runs) {
        const uint64_t runBytes = r.length * cluster;
        if ((r.length != 0 && runBytes / r.length != cluster) || runBytes > ~uint64_t(0) - vcnBytes)
            break;  // would not fit 64 bits: no volume holds such a run
        const uint64_t first = (vcnBytes + size - 1) / size;
        const uint64_t endRecord = std::min((vcnBytes + runBytes) / size, cap);
        if (!r.sparse && endRecord > first) {
            MftExtent* e = NewRecord<MftExtent>();
            if (!e) FatalOutOfMemory();
            e->nStartCluster = r.start + (first * size - vcnBytes) / cluster;
            e->nFirstRecord = first;
            e->nLastRecord = endRecord - 1;
            e->nClusterCount = ((endRecord - first) * size + cluster - 1) / cluster;
            e->pPrevExtent = tail;
            tail->pNextExtent = e;
            tail = e;
        }
        vcnBytes += runBytes;
        if (vcnBytes / size >= cap) break;
    }
    return found && !damaged ? 1 : 0;
}

int ReadMftExtents(NtfsScanParams* params) { return ReadMftExtentsAt(params, 0); }

uint64_t CountMftRecords(const NtfsScanParams* params) {
    const MftExtent* last = nullptr;
    for (const MftExtent* e = params->pExtents ? params->pExtents->pNextExtent : nullptr; e; e = e->pNextExtent) last = e;
    return last ? last->nLastRecord + 1 : 0;
}

bool IsIndexBlockLost(uint64_t offset, const char* devicePath) {
    auto device = plm::OpenSourceDevice(devicePath);
    if (!device) return true;
    uint8_t block[1024];
    if (plm::ReadDeviceRange(*device, offset, block, sizeof block, 512) < 4) return true;
    return !IsNtfsIndexBlock(plm::ByteView(block, sizeof block));
}
