// The $DATA attribute of a fixed-up MFT record as the readers of a file's
// data take it. The runlist reader, the writers and previews, and the $MFT
// reader look for it in one walk; they differ in which $DATA counts.
#pragma once
#include <cstdint>
#include <vector>

#include "ntfs/format/NtfsMappingPairs.h"
#include "ntfs/format/NtfsRecords.h"
#include "platform/ByteView.h"

struct NtfsDataQuery {
    // Any $DATA (the $MFT's own, whatever its name), not only the unnamed one.
    bool anyName = false;
    // Skip a non-resident piece whose lowest VCN is not 0: it belongs to an
    // extension record and does not start the file.
    bool firstPieceOnly = false;
    // Only the piece that maps the clusters from `lowestVcn` on (the pieces
    // an attribute list names; a resident $DATA counts as the piece at 0).
    bool atVcn = false;
    uint64_t lowestVcn = 0;
};

struct NtfsDataAttribute {
    bool found = false;
    uint32_t offset = 0;                 // of the attribute in the record
    bool nonResident = false;
    plm::ByteView value;                 // resident: the value, inside the record
    std::vector<NtfsRun> runs;           // non-resident
    NtfsRunlistEnd runlistEnd = NtfsRunlistEnd::End;  // Damaged: the runs decoded so far are kept
    uint64_t realSize = 0;               // the data's size (valid in the piece that starts the data)
    uint64_t highestVcn = 0;             // non-resident: the last cluster the piece's header names
    uint64_t initializedSize = 0;        // resident: the value's length
    unsigned compressionUnit = 0;        // 0: not compressed, else log2 of the clusters per compression block
    // Joined from pieces in extension records (FindWholeNtfsData), and a
    // piece the attribute list names could not be read or joined: the runs
    // end before the data does.
    bool pieced = false;
    bool piecesMissing = false;
};

// Walks the record (up to `limit`) to the first $DATA the query accepts and
// decodes it into `out`. Returns how the walk ended (Stopped when it was found).
NtfsWalkEnd FindNtfsData(plm::ByteView record, uint64_t limit, const NtfsDataQuery& query, NtfsDataAttribute& out);

// The runs of a non-resident $DATA map at least one cluster of the disk and
// reach the last cluster its header names (a last cluster of 0 says
// nothing). A runlist that ends early at a damaged header byte decodes as a
// whole list of fewer runs: this tells it from a sound one. Joined pieces
// are held to the first piece's header.
bool NtfsRunsMapTheirData(const NtfsDataAttribute& data);
