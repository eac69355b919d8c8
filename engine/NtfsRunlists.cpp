/*
 * Reads NTFS runlists from the device: the data runs of one MFT record, appended to a caller's
 * DataRun chain, and the $MFT's own extents, built into the scan's MftExtent list from record 0 or
 * its mirror copy. Each reader opens the device itself, reads a record into a buffer of the record
 * size and passes it with an NtfsRecordSource to FindWholeNtfsData, so runlist pieces kept in
 * extension records are gathered too. Other records are located through the extent list that
 * ReadMftExtentsAt fills, which CountMftRecords also counts. IsIndexBlockLost checks a single
 * block's signature.
 */
#include "engine/NtfsRunlists.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/ErrorBox.h"
#include "engine/FatalExits.h"
#include "engine/RecordAlloc.h"
#include "engine/TreeFreeing.h"
#include "ntfs/format/NtfsAttributeList.h"
#include "ntfs/format/NtfsDataAttribute.h"
#include "ntfs/format/NtfsRecordZero.h"
#include "ntfs/format/NtfsRecords.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

// Returns 2 when done or when there is nothing to add (not a FILE record, no data, resident data),
// 0 on damage or a bad size, and -1 when the device does not open or the record does not read. The
// out values are set only once a data attribute is found.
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

    NtfsRecordSource source;
    source.device = device.get();
    source.partitionOffset = partitionOffset;
    source.boot = boot;
    source.extents = extents;
    NtfsDataAttribute data;
    if (FindWholeNtfsData(plm::ByteView(buffer.get(), size), record, size, NtfsDataQuery(), source, data) ==
        NtfsWalkEnd::Damaged)
        return 0;
    if (!data.found) return 2;
    if (attributeOffset) *attributeOffset = static_cast<int32_t>(data.offset);
    if (nonResident) *nonResident = data.nonResident ? 1 : 0;
    if (!data.nonResident) return 2;  // the caller takes the data from the record

    // New runs go after the last run already linked from `head`, each allocated with NewRecord.
    DataRun* tail = head;
    while (tail && tail->pNextRun) tail = tail->pNextRun;
    for (const NtfsRun& r : data.runs) {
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
    // On a damaged runlist the runs decoded before the damage stay linked, yet 0 is returned.
    return data.runlistEnd == NtfsRunlistEnd::Damaged ? 0 : 2;
}

int ReadMftDataRuns(const char* devicePath, DataRun* head, uint64_t record, uint8_t* nonResident,
                    MftExtent* extents, NtfsBootSector boot, int32_t* attributeOffset) {
    return ReadMftDataRunsAt(devicePath, 0, head, record, nonResident, extents, boot, attributeOffset);
}

// The list is emptied first, so any failure before decoding leaves it empty. `head` only anchors
// the list: extents are linked after it, and RunMftReader starts at head->pNextExtent.
int ReadMftExtentsAt(NtfsScanParams* params, uint64_t partitionOffset) {
    MftExtent* head = params->pExtents;
    if (!head) return 0;
    EmptyExtentList(head);
    const NtfsBootSector& boot = params->Boot;
    const uint32_t size = static_cast<uint32_t>(boot.nMftRecordBytes);
    if (size < 256 || size > kNtfsBufferBytes || NtfsClusterBytes(boot) == 0) return 0;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
    if (!buffer) {
        ReportNotEnoughMemory();
        return 0;
    }
    auto device = plm::OpenSourceDevice(params->szDevicePath);
    if (!device) return 0;
    // Record 0 that does not read or fails its checks would cost the whole
    // scan: $MFTMirr keeps a copy of it, and the copy taken is the one the
    // engine's mount takes, so the scan reads what the volume browser reads.
    const NtfsRecordZeroChoice choice = ChooseNtfsRecordZero(
        size,
        [&](int copy, uint8_t* out) {
            // Copy 0 is the $MFT and copy 1 its mirror; e.g. cluster 786,432 × 4,096 bytes is
            // 3,221,225,472 bytes past the partition start.
            const uint64_t cluster = copy == 0 ? boot.qwMftCluster : boot.qwMftMirrCluster;
            const uint64_t at = partitionOffset + cluster * NtfsClusterBytes(boot);
            // A copy counts only when it reads in full and passes the strict fix-up.
            return plm::ReadDeviceRange(*device, at, out, size, NtfsSectorUnit(boot)) == size &&
                   ApplyNtfsFixup(out, size);
        },
        buffer.get());
    // Neither copy was usable.
    if (choice.taken < 0) return 0;

    // The $MFT's own $DATA, whatever its name; a fragmented $MFT keeps the
    // later pieces of its runlist in extension records that record 0's
    // attribute list names.
    NtfsDataQuery query;
    query.anyName = true;
    NtfsRecordSource source;
    source.device = device.get();
    source.partitionOffset = partitionOffset;
    source.boot = boot;
    NtfsDataAttribute data;
    if (FindWholeNtfsData(plm::ByteView(buffer.get(), size), 0, size, query, source, data) == NtfsWalkEnd::Damaged)
        return 0;
    MftExtent* tail = head;
    // Extents are kept even when the result below is 0.
    for (const MftExtent& decoded : DecodeMftExtents(data.runs, boot)) {
        MftExtent* e = NewRecord<MftExtent>();
        if (!e) FatalOutOfMemory();
        *e = decoded;
        e->pPrevExtent = tail;
        tail->pNextExtent = e;
        tail = e;
    }
    // Runs that stop short of the $MFT's last cluster (or a piece of them
    // that could not be read) still read every record they reach.
    const bool whole = data.found && data.nonResident && data.runlistEnd == NtfsRunlistEnd::End &&
                       !data.piecesMissing && NtfsRunsMapTheirData(data);
    // 1 only when the runlist ended normally, no piece was missing and the runs cover the data.
    return whole ? 1 : 0;
}

int ReadMftExtents(NtfsScanParams* params) { return ReadMftExtentsAt(params, 0); }

uint64_t CountMftRecords(const NtfsScanParams* params) { return MftRecordCount(params->pExtents); }

// True when the device does not open, fewer than four bytes read, or the block lacks the "INDX"
// signature; only those four bytes are examined.
bool IsIndexBlockLost(uint64_t offset, const char* devicePath) {
    auto device = plm::OpenSourceDevice(devicePath);
    if (!device) return true;
    uint8_t block[1024];
    if (plm::ReadDeviceRange(*device, offset, block, sizeof block, 512) < 4) return true;
    return !IsNtfsIndexBlock(plm::ByteView(block, sizeof block));
}
