/*
 * Applies and undoes the NTFS update sequence on multi-sector records, and reads whole records
 * from the device. Each fixup first runs Layout on the record's header. This confines the array it
 * touches to the record, with one slot per 512-byte sector plus one for the sequence number.
 * Pre-write fixup and post-write fixup bracket a write so the caller gets its bytes back.
 * ntfs_mst_pread applies post-read fixup to each whole record it gets.
 */
#include "ntfs/NtfsMftRecord.h"

#include <cstring>

#include "common/Globals.h"
#include "ntfs/NtfsDevice.h"
#include "ntfs/NtfsErrors.h"
#include "ntfs/NtfsRecords.h"
#include "platform/ByteView.h"

namespace {

constexpr uint32_t kSector = 512;

bool Magic(const uint8_t* record, const char* magic) { return std::memcmp(record, magic, 4) == 0; }

// The array offset and count when the layout fits the record: whole
// sectors, an even offset, one unit per sector and the sequence number, all
// inside the record.
bool Layout(const uint8_t* record, uint32_t size, uint16_t& offset, uint16_t& count) {
    const plm::ByteView v(record, size);
    if (size == 0 || size % kSector || !v.U16(4, offset) || !v.U16(6, count)) return false;
    // count - 1 must equal the sector count: a 1024-byte record needs count 3, an array of 6 bytes
    // at an even offset.
    return (offset & 1) == 0 && count >= 1 && uint32_t(count - 1) == size / kSector &&
           v.Has(offset, uint64_t(count) * 2);
}

} // namespace

int ntfs_mst_post_read_fixup(uint8_t* record, uint32_t size) {
    uint16_t offset = 0, count = 0;
    if (!record || !Layout(record, size, offset, count)) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    if (FixNtfsStrides(record, size) != NtfsFixupResult::Repaired) {
        // The magic marks the record torn, and the rest of the record stays as read.
        std::memcpy(record, "BAAD", 4);
        g_ntfs_errno = kNtfsErrIo;
        return -1;
    }
    return 0;
}

int ntfs_mst_pre_write_fixup(uint8_t* record, uint32_t size) {
    uint16_t offset = 0, count = 0;
    if (!record || size < 4 || Magic(record, "BAAD") || Magic(record, "HOLE") || !Layout(record, size, offset, count)) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    uint16_t usn = static_cast<uint16_t>(record[offset] | record[offset + 1] << 8);
    // 0xFFFE and 0xFFFF both wrap to 1, so the number written is never 0 or 0xFFFF.
    usn = usn >= 0xFFFE ? 1 : static_cast<uint16_t>(usn + 1);
    record[offset] = static_cast<uint8_t>(usn);
    record[offset + 1] = static_cast<uint8_t>(usn >> 8);
    for (uint32_t k = 1; k < count; ++k) {
        // The last two bytes of sector k move into array slot k and take the sequence number; slot
        // 0 holds the number itself.
        uint8_t* end = record + k * kSector - 2;
        record[offset + 2 * k] = end[0];
        record[offset + 2 * k + 1] = end[1];
        end[0] = static_cast<uint8_t>(usn);
        end[1] = static_cast<uint8_t>(usn >> 8);
    }
    return 0;
}

void ntfs_mst_post_write_fixup(uint8_t* record, uint32_t size) {
    uint16_t offset = 0, count = 0;
    if (!record || !Layout(record, size, offset, count)) return;
    for (uint32_t k = 1; k < count; ++k) {
        uint8_t* end = record + k * kSector - 2;
        end[0] = record[offset + 2 * k];
        end[1] = record[offset + 2 * k + 1];
    }
}

int64_t ntfs_mst_pread(NtfsDevice* dev, int64_t pos, int64_t count, uint32_t size, void* buf,
                       uint64_t partitionOffset) {
    // The count limit keeps count * size from overflowing int64.
    if (size < kSector || (size & (size - 1)) || count < 0 || count > INT64_MAX / size) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    const int64_t got = ntfs_pread(dev, pos, count * size, buf, partitionOffset);
    if (got < 0) return got;
    // A short read drops a partial trailing record: 1536 bytes of 1024-byte records count as one.
    const int64_t records = got / size;
    auto* bytes = static_cast<uint8_t*>(buf);
    {
        // A torn record is the caller's to see by its magic, not a failure here.
        NtfsErrnoKeeper keep;
        for (int64_t i = 0; i < records; ++i) ntfs_mst_post_read_fixup(bytes + i * size, size);
    }
    return records;
}

uint32_t ntfs_mft_record_get_data_size(const uint8_t* record) {
    if (!record || !Magic(record, "FILE")) return 0;
    return NtfsRecordBytesInUse(plm::ByteView(record, 0x1C));
}
