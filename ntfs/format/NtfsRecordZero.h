// Record 0 of the $MFT maps the $MFT itself, and $MFTMirr keeps a copy of it
// at the cluster the boot sector names. Every reader of a volume (the quick
// and the full partition scans, the lost-partition scan, the engine's mount
// for reading) takes the copy chosen here, so that where one of them reads
// the volume's records the others read the same.
#pragma once
#include <cstdint>
#include <functional>

// What one copy of record 0 gives the $MFT through the piece of its $DATA
// that starts the data (a fragmented $MFT keeps the later pieces in
// extension records: the same records, whichever copy names them).
struct NtfsRecordZeroCopy {
    bool read = false;    // it read whole
    bool file = false;    // a "FILE" record, its update sequence undone
    bool passes = false;  // non-resident, its runs whole and mapping clusters up to the last one its header names
    uint64_t mapped = 0;  // clusters of the disk its runs map
    uint64_t named = 0;   // clusters its header names
};

// Judges a copy of record-size bytes, its update sequence undone (a torn one
// with any other magic than "FILE"); null for one that did not read whole.
NtfsRecordZeroCopy JudgeNtfsRecordZero(const uint8_t* record, uint32_t size);

// Reads a copy of record 0 (0: $MFT's, at the cluster the boot sector names
// for the $MFT; 1: $MFTMirr's) into `out`, record-size bytes, with its update
// sequence undone: true when it read whole.
using NtfsRecordZeroReader = std::function<bool(int copy, uint8_t* out)>;

struct NtfsRecordZeroChoice {
    NtfsRecordZeroCopy copies[2];  // $MFT's, $MFTMirr's (not read: $MFT's passed)
    bool mirrorRead = false;       // $MFTMirr's copy was asked for
    int taken = -1;                // the copy that serves: 0, 1, or -1 neither
};

// The copy of record 0 that serves: $MFT's when it passes, else $MFTMirr's
// when that one does; when neither passes, the one whose runs map more
// clusters ($MFT's on a tie), for the records those runs reach still read;
// none when neither maps a cluster. $MFTMirr's copy is read only when $MFT's
// does not pass. `out` (record-size bytes) ends holding the copy taken, or
// what the read of $MFT's copy left when none is.
NtfsRecordZeroChoice ChooseNtfsRecordZero(uint32_t size, const NtfsRecordZeroReader& read, uint8_t* out);
