// The runs of the $MFT itself with the record numbers each holds. The
// engine keeps them as a list that starts with an all-zero head record
// (m_pMftExtents); the decoder gives them as values.
#pragma once
#include <cstdint>
#include <vector>

#include "ntfs/format/NtfsBootSector.h"
#include "ntfs/format/NtfsMappingPairs.h"

// 64-bit throughout: runs of volumes with 2^32 clusters or more, and an $MFT
// of more than 2^32 records, must not wrap.
struct MftExtent {
    uint64_t nStartCluster;
    uint64_t nClusterCount;
    uint64_t nFirstRecord;
    uint64_t nLastRecord;
    MftExtent* pNextExtent;
    MftExtent* pPrevExtent;
};

// The extents of the $MFT from the runs of its $DATA. Record r lies at byte
// r * record size of the $MFT's data; an extent holds the records that begin
// and end inside one run, a sparse run none. No record lies beyond the
// volume's end: the cap keeps a damaged runlist from asking for a table of
// billions of records. The list pointers are left null.
std::vector<MftExtent> DecodeMftExtents(const std::vector<NtfsRun>& runs, const NtfsBootSector& boot);

// The extent of the list after `head` that holds `record`, or null.
const MftExtent* FindMftExtent(const MftExtent* head, uint64_t record);
// Byte position of `record` inside the volume (the partition offset not added).
uint64_t MftRecordPosition(const MftExtent& extent, uint64_t record, const NtfsBootSector& boot);
// Number of records the list after `head` describes (the last extent's last
// record plus one), in 64 bits whatever the record size.
uint64_t MftRecordCount(const MftExtent* head);
