// The NTFS engine's multi-sector records: the update sequence undone after
// a read, applied before a write and taken back after it, the device-level
// read of whole records, and the bytes in use of an MFT record.
//
// Records are read only where `$MFT`'s runlist is already mapped, so a search for an extension record never
// recurses. A record write the disk refuses puts the record back as it was read before (raw, old update sequence and
// all, in `$MFT` and, when the mirror's write failed, in both copies), so a failed write never leaves a torn record
// or two copies that disagree.
#pragma once
#include <cstdint>
#include <vector>

class NtfsDevice;

// An MFT reference: the record number in the low 48 bits, the expected
// sequence number in the high 16 (0 accepts any).
constexpr uint64_t kNtfsRecordNumberMask = 0x0000FFFFFFFFFFFFull;

// Checks every sector of the record, then restores the bytes the update
// sequence replaced: 0. -1 with -2 for a layout that does not fit (the
// record untouched: size not whole sectors, array offset odd, array outside
// the record or not one unit per sector), -1 with -24 when a sector does not
// end with the sequence number (the magic becomes "BAAD", nothing restored).
int ntfs_mst_post_read_fixup(uint8_t* record, uint32_t size);
// True when the record's layout is one the two fix-ups take (the first case
// above is not met). The stride ends are not looked at: the answer is the
// same before and after the fix-up.
bool ntfs_mst_layout_fits(const uint8_t* record, uint32_t size);
// Takes the next update sequence number (1 after 0xFFFE and 0xFFFF) and puts
// it at the end of every sector, keeping the bytes it replaces in the array:
// 0, or -1 with -2 for a null record, a "BAAD" or "HOLE" one, or a layout
// that does not fit.
int ntfs_mst_pre_write_fixup(uint8_t* record, uint32_t size);
// Puts the saved bytes back after a write. A layout that does not fit the
// record changes nothing.
void ntfs_mst_post_write_fixup(uint8_t* record, uint32_t size);

// Reads `count` records of `size` bytes at `pos` of the partition straight
// from the device and undoes their update sequences (a torn record keeps the
// "BAAD" magic for the caller to see). Records read, or -1: -2 for a size
// that is not a power of two of at least 512, or the read's error.
int64_t ntfs_mst_pread(NtfsDevice* dev, int64_t pos, int64_t count, uint32_t size, void* buf,
                       uint64_t partitionOffset);

// The bytes in use of a "FILE" record; 0 for null or another magic.
uint32_t ntfs_mft_record_get_data_size(const uint8_t* record);

struct ntfs_volume;

// Frees the volume's window of $MFT bytes; the next read fills it again.
// Whatever writes $MFT's data drops it first.
void ntfs_mft_window_drop(ntfs_volume* volume);

// True when a copy of MFT record `number`, read whole and its update
// sequence undone, passes the checks the mount gives the records $MFTMirr
// mirrors: a record in use must be a "FILE" record (a torn one reads
// "BAAD": ntfs_mft_copy_is_record); record 0 is judged by
// JudgeNtfsRecordZero (ntfs/format/NtfsRecordZero.h).
bool ntfs_mft_copy_passes(const uint8_t* record, uint32_t size, uint64_t number);
bool ntfs_mft_copy_is_record(const uint8_t* record, uint32_t size);

// Record 0 as the start-up read it. On a failing disk every request that
// covers a bad sector may cost the drive its retries, and record 0 would be
// asked for again by the comparison with $MFTMirr and by every later read of
// it: each copy is read once per mount, and kept.
struct NtfsRecordZeroKept {
    struct Copy {
        std::vector<uint8_t> held;  // empty until read
        int64_t got = 0;            // what its read gave: 1 whole
    };
    Copy copies[2];  // $MFT's, $MFTMirr's
    int taken = -1;  // mounted for reading: the copy that serves, or -1
};
// Copy `copy` of record 0 (0: in $MFT at the cluster the boot sector names;
// 1: in $MFTMirr, whose one run the start-up holds to that cluster) into
// `out`, read from the device the first time it is asked for, from what that
// read kept after. What the read gave: 1 read whole, its update sequence
// undone (a torn copy reads "BAAD"); else 0 or -1, the error number kept for
// the mirror's copy.
int64_t ntfs_mft_record0_copy(ntfs_volume* volume, int copy, uint8_t* out, uint64_t partitionOffset);
// The start-up of a volume mounted for reading: the copy of record 0 that
// ChooseNtfsRecordZero takes goes to `out` and serves every later read of
// record 0. The copy (0 or 1), or -1 (`out` holds $MFT's copy as it was
// read). When $MFT's copy does not pass and the mirror's does not either,
// the log says which copy is taken and why.
int ntfs_mft_record0_choose(ntfs_volume* volume, uint8_t* out, uint64_t partitionOffset);
// Frees what the volume kept of record 0.
void ntfs_mft_record0_drop(ntfs_volume* volume);

// Reads `count` records from the record number in the reference's low 48
// bits on, through $MFT's data, with their update sequences undone: 0, or
// -1 with -2 (no volume, $MFT data or buffer, a negative count, records past
// $MFT's initialized size; nothing read) or -24 (a short read: one message
// logged). Records that lie in one 64 KiB window of $MFT's data come from the
// volume's copy of that window, read at once: records read in order cost one
// transfer per window, not one each. On a volume mounted for reading, a
// record below the mirror size whose copy in $MFT does not read or does not
// pass ntfs_mft_copy_passes is read from $MFTMirr when that copy does, and
// record 0 is the copy the start-up took (ntfs_mft_record0_choose).
int ntfs_mft_records_read(ntfs_volume* volume, uint64_t mref, int64_t count, void* buf, uint64_t partitionOffset);
int ntfs_mft_record_read(ntfs_volume* volume, uint64_t mref, void* buf, uint64_t partitionOffset);

// Writes `count` records at the reference's record number through $MFT's
// data (each protected by a new update sequence, `buf` as it was after),
// and the ones below the mirror size to $MFTMirr's data as well. 0, or -1
// with the last error (-2 as for reading, or no $MFTMirr data for records it
// mirrors; -24 a short write). Writes reach only what the device allows.
int ntfs_mft_records_write(ntfs_volume* volume, uint64_t mref, int64_t count, void* buf, uint64_t partitionOffset);
int ntfs_mft_record_write(ntfs_volume* volume, uint64_t mref, void* buf, uint64_t partitionOffset);
// Puts one record of $MFT back as it was on disk: `raw` holds its bytes as
// read from $MFT's data, update sequence and all, written as they are (a
// protected write would give them a new sequence number, and the sectors
// that refuse the write would tear the record again); a sector that refuses
// counts when it holds its bytes already. Only $MFT's copy. 0, or -1.
int ntfs_mft_record_put_back(ntfs_volume* volume, uint64_t mref, const void* raw, uint64_t partitionOffset);

// Reads the record of the reference into *record (a new buffer of the
// record size when *record is null, the caller's after) and checks it: the
// magic "FILE" (except for the volume's own records 0 to 23) and, when the
// reference carries a sequence number, that it is the record's. The first
// attribute goes to *attribute when asked. 0, or -1: -2 for null arguments,
// -24 for a record that fails the checks or whose first attribute lies
// outside it, or the read's error; an allocated buffer is then freed.
int ntfs_file_record_read(ntfs_volume* volume, uint64_t mref, uint8_t** record, uint8_t** attribute,
                          uint64_t partitionOffset);

// True when the record reads and begins with "FILE".
bool ntfs_mft_record_is_file(ntfs_volume* volume, uint64_t mref, uint64_t partitionOffset);
