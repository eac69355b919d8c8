// Phase 1 of the NTFS scans: the boot sector and the MFT reader, which
// turns every record that can hold a recoverable file or a folder into an
// MftEntry filed in the MFT child-list table under its parent's record
// number. The quick scan (a volume by drive letter) and the full partition
// scan (a partition on a disk) share it; they differ in the options.
#pragma once
#include <cstdint>

#include "engine/MftEntry.h"
#include "engine/ThreadParams.h"
#include "ntfs/format/NtfsBootSector.h"

struct NtfsRecordSource;

struct MftReaderOptions {
    uint64_t partitionOffset = 0;   // added to every position
    bool keepFilesInUse = false;    // files in use become entries too
    // Tests file entries (attribute 32) before they are filed; null keeps all.
    bool (*acceptFile)(const MftEntry& entry) = nullptr;
    // Where the extension records of a file with an attribute list are read
    // (the reader sets it; null: such a file's size is what its base record
    // holds).
    const NtfsRecordSource* records = nullptr;
};

// The boot sector at byte `offset` of the device into `boot`: 0 usable,
// 1 nothing read (also when the device would not open, after "Open device
// failed."), -1 unusable geometry.
int ReadNtfsBootSectorAt(const char* devicePath, uint64_t offset, NtfsBootSector& boot);

// The quick scan's reader thread (parameter: the engine's NtfsScanParams).
unsigned ReadMftThread(void* params);
// The reader with the differences of the scan that runs it. Returns 0.
unsigned RunMftReader(NtfsScanParams* params, const MftReaderOptions& options);

enum class MftRecordVerdict { Skipped, Filed, StopReading };
// Examines one record: `record` holds the record's bytes as read (the
// fix-up is applied here, in place), `number` its record number. Files an entry in `table` (of `slots` slots) when the record gives
// one. StopReading after "Unexpected NTFS file system." (bytes in use above
// 65,536).
MftRecordVerdict ExamineMftRecord(uint8_t* record, uint32_t size, uint64_t number, MftEntry** table,
                                  uint64_t slots, const MftReaderOptions& options);
