// Reading NTFS records and runlists from a device: the $MFT's extents from
// record 0, one file's runlist for preview and recovery, record counts, and
// the probe of a folder's index block. Each routine opens the device itself
// by its path ("\\.\X:" for a volume, "\\.\PHYSICALDRIVEn" for a disk with
// the partition's byte offset added to every position).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/DataRun.h"
#include "engine/MftExtent.h"
#include "engine/NtfsBootSector.h"
#include "engine/ThreadParams.h"

namespace plm {
class Device;
}

// The extent that holds `record`, or null.
const MftExtent* FindMftExtent(const MftExtent* head, uint64_t record);
// Byte position of `record` inside the volume (the partition offset not added).
uint64_t MftRecordPosition(const MftExtent& extent, uint64_t record, const NtfsBootSector& boot);

enum class MftRecordRead {
    Ok,          // a "FILE" record, fixed up
    NoExtent,    // the record number lies in no extent
    Unreadable,  // the device gave nothing
    NotFile,     // the bytes do not begin with "FILE"
    Damaged,     // a stride does not carry the sequence number (the sound strides are repaired)
};
// A window of the $MFT kept by a writer between files: the records of files
// walked one after another mostly lie side by side, and one read of 409,600
// bytes serves hundreds of them.
class MftRecordWindow {
public:
    // Copies `size` bytes at device byte `at` into `out`, from the window or
    // from a new window read there (no further than `limit`). False when the
    // bytes cannot all be read that way (the caller then reads them itself).
    bool Copy(plm::Device& device, uint64_t at, uint8_t* out, uint32_t size, uint32_t unit, uint64_t limit);

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_start = 0;
    uint32_t m_length = 0;
};

// Reads one record into `buffer` (record-size bytes) and applies its fix-up;
// through `window` when one is given.
MftRecordRead ReadMftRecord(plm::Device& device, uint64_t partitionOffset, const MftExtent* extents,
                            const NtfsBootSector& boot, uint64_t record, uint8_t* buffer,
                            MftRecordWindow* window = nullptr);

// The runlist of the unnamed $DATA of `record` appended behind `head`, with
// the attribute's offset in the record and whether it is non-resident. 2 done
// (also when the record has no unnamed $DATA or is not a "FILE" record: the
// list and the outputs are then left as they were), -1 nothing could be read
// (also: the device would not open, after "Open device failed."), 0 failure
// (no memory, the record lies in no extent or is damaged, or the runlist runs
// past the attribute; the runs decoded so far stay in the list).
int ReadMftDataRuns(const char* devicePath, DataRun* head, uint64_t record, uint8_t* nonResident,
                    MftExtent* extents, NtfsBootSector boot, int32_t* attributeOffset);
int ReadMftDataRunsAt(const char* devicePath, uint64_t partitionOffset, DataRun* head, uint64_t record,
                      uint8_t* nonResident, MftExtent* extents, NtfsBootSector boot, int32_t* attributeOffset);

// Rebuilds the parameter block's extent list (pExtents) from the runlist of
// $MFT record 0, read with its fix-up at the block's partition offset
// (ReadMftExtents: none). Record numbers follow the $MFT's own clusters, a
// sparse run holding none that can be read; the record count is capped by
// the volume's size. 1 done, 0 failure (no memory, device, record 0 damaged,
// no non-resident $DATA, or a runlist that runs past its attribute; extents
// decoded so far stay).
int ReadMftExtents(NtfsScanParams* params);
int ReadMftExtentsAt(NtfsScanParams* params, uint64_t partitionOffset);

// Number of MFT records the extents describe (the last extent's last record
// plus one), in 64 bits whatever the record size.
uint64_t CountMftRecords(const NtfsScanParams* params);

// True when the 1,024 bytes at `offset` on the device do not begin with
// "INDX" (any case), also when they cannot be read.
bool IsIndexBlockLost(uint64_t offset, const char* devicePath);
