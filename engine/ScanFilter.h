// The search filter of the full partition scans (NTFS, FAT32 and FAT16): the
// one test of a file entry against the ScanFilter globals (common/Globals.h)
// that the dialogs write before the scan starts and its parsers only read.
//
// A file passes when it passes every test that is on, in the order
// extension, size, date:
// - extension: for one of the 20 slots, the file's extension (its first L
//   characters, L its length) equals the first L characters of the slot,
//   ignoring case. An extension need only begin a slot: the 3-character
//   extension of a short FAT entry (DOC) passes with "docx". A file without
//   extension passes; an empty slot matches no extension.
// - size: minimum <= size <= maximum, both ends included.
// - date: the creation date (date kind 0) or the last-write date (any other
//   kind) lies in the range, both ends included, compared as whole dates:
//   2010-06-15 lies between 2009-12-01 and 2011-01-31. A range given the
//   wrong way round is taken the right way round.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/Globals.h"
#include "engine/FatTreeNode.h"
#include "engine/MftEntry.h"

// `ext` holds up to `extBytes` characters (ended earlier by a zero);
// `times` are the 15 time values of a node.
bool MatchesScanFilter(const char* ext, size_t extBytes, uint64_t size, const int32_t* times);
bool MatchesScanFilter(const FatTreeNode* node);
bool MatchesScanFilter(const MftEntry& entry);

// What the disk-range dialog sets before a full partition scan: the
// extension test on with the default list (jpg, png, bmp, gif, mp3, mp4, wma,
// flv, wav, doc, docx, xls, xlsx, ppt, pptx, zip, rar, cdr, txt, exe), the
// size and date tests off with their values zero.
void SetScanFilterDefaults();

// The whole ScanFilter record as one value: the dialogs edit a copy and put
// it in place only when the user confirms, so a cancelled dialog leaves the
// record as it was.
struct ScanFilterSettings {
    bool byExt = false;
    char ext[kFilterExtSlots][kFilterExtSlotBytes] = {};
    bool bySize = false;
    uint64_t minSize = 0, maxSize = 0;
    bool byDate = false;
    int32_t dateKind = 0;
    int32_t fromYear = 0, fromMonth = 0, fromDay = 0;
    int32_t toYear = 0, toMonth = 0, toDay = 0;

    // The record as it stands now.
    static ScanFilterSettings Current();
    // What SetScanFilterDefaults sets.
    static ScanFilterSettings Defaults();
    // Writes the record.
    void Apply() const;
};
