// The journal check: $LogFile's restart pages found, checked and the newer
// one chosen, and the verdict whether the volume was shut down cleanly. An
// empty journal (all 0xFF) is recorded in the volume. Write tools refuse a
// volume whose journal is not clean.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ByteView.h"

struct ntfs_volume;
struct ntfs_attr;

// Reads `count` bytes at `pos` of $LogFile's data into `buf`: the bytes read,
// or a negative number when the read failed.
using NtfsLogRead = std::function<int64_t(int64_t pos, int64_t count, void* buf)>;

// ---- restart pages, from bytes already in memory -----------------------------

// The restart page header of a page found at `pos` (its first 512 bytes are
// enough): page sizes, position, version 1.1, update sequence array and
// restart area offset, no chkdsk LSN on a page chkdsk did not write. False
// with the reason logged.
bool ntfs_check_restart_page_header(plm::ByteView page, int64_t pos);
// The restart area of a page whose header passed: client array and lists
// inside the page, sequence number bits that match the file size, aligned
// lengths. False (logged, except for an area that does not start in the
// first sector).
bool ntfs_check_restart_area(plm::ByteView page);
// The free and in-use client lists: each starts at a client without a
// predecessor, and together they visit at most every client once.
bool ntfs_check_log_client_array(plm::ByteView page);

// Checks the page whose first 512 bytes `first` were read at `pos`, reads it
// whole (its system page size) and undoes its update sequence: 0 with the
// copy and the LSN that orders it; -2 for a page to pass over (it does not
// pass the checks, its sequence is torn where it matters, it reaches past
// `dataSize`, or its clients with a non-empty in-use list are corrupt); -4
// without memory; -24 when it cannot be read. The LSN is the restart area's
// current LSN, or the chkdsk LSN of a page chkdsk wrote.
int ntfs_check_and_load_restart_page(const NtfsLogRead& read, int64_t dataSize, plm::ByteView first, int64_t pos,
                                     std::vector<uint8_t>* page, int64_t* lsn);

// The probe over $LogFile's data of `dataSize` bytes: true when the journal
// is empty (*empty set to 1) or holds a consistent restart page, which goes
// to `page` (the newer of two). False, logged, when it is too small, cannot
// be read, or holds no restart page and is not empty.
bool CheckNtfsLogFileData(const NtfsLogRead& read, int64_t dataSize, int* empty, std::vector<uint8_t>* page);

// Clean: an empty journal, or a restart page with no client in use or the
// clean flag set.
bool IsNtfsLogFileClean(int empty, const std::vector<uint8_t>* page);

// ---- over a mounted volume -----------------------------------------------------

// The probe over $LogFile's $DATA (`attr`); the empty mark goes to its volume.
bool ntfs_check_logfile(ntfs_attr* attr, std::vector<uint8_t>* page, uint64_t partitionOffset);
bool ntfs_is_logfile_clean(ntfs_attr* attr, const std::vector<uint8_t>* page);
// 0 when the journal is consistent and clean or empty; -1 with -24 when
// $LogFile cannot be opened, -10 when it is not clean or not consistent.
int ntfs_volume_check_logfile(ntfs_volume* volume, uint64_t partitionOffset);
