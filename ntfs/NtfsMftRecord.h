// The NTFS engine's multi-sector records: the update sequence undone after
// a read, applied before a write and taken back after it, the device-level
// read of whole records, and the bytes in use of an MFT record.
#pragma once
#include <cstdint>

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
