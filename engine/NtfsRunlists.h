// Reading NTFS records and runlists from a device into the engine's lists:
// the $MFT's extents from record 0, one file's runlist for preview and
// recovery, record counts, and the probe of a folder's index block (the
// decoding is in ntfs/). Each routine opens the device itself
// by its path ("\\.\X:" for a volume, "\\.\PHYSICALDRIVEn" for a disk with
// the partition's byte offset added to every position).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/ThreadParams.h"
#include "ntfs/format/DataRun.h"
#include "ntfs/format/MftExtent.h"
#include "ntfs/format/MftRecordWindow.h"
#include "ntfs/format/NtfsBootSector.h"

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
// the volume's size. Of the $MFT's copy of record 0 and the one in $MFTMirr
// (at the cluster the boot sector names) the one ChooseNtfsRecordZero takes
// serves, as on the engine's mount for reading. 1 done, 0 failure (no
// memory, device, no copy that maps a cluster, or a runlist that stops short
// of the $MFT's last cluster or runs past its attribute: the extents of the
// runs decoded stay).
int ReadMftExtents(NtfsScanParams* params);
int ReadMftExtentsAt(NtfsScanParams* params, uint64_t partitionOffset);

// Number of MFT records the extents describe (the last extent's last record
// plus one), in 64 bits whatever the record size.
uint64_t CountMftRecords(const NtfsScanParams* params);

// True when the 1,024 bytes at `offset` on the device do not begin with
// "INDX" (any case), also when they cannot be read.
bool IsIndexBlockLost(uint64_t offset, const char* devicePath);
