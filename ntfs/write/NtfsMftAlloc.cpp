/*
 * Allocates and frees MFT records. A free record is looked for in $MFT's bitmap in up to two
 * passes, starting after the base record or at the volume's next-record number. When none is free,
 * the bitmap or $MFT's data is grown and the records up to the chosen one are formatted, with the
 * new sizes written into $MFT's $DATA record. Allocation then sets the bit, reads the record,
 * refuses one already in use and lays out a fresh header that keeps the old sequence and update
 * sequence number. The record is wrapped in an inode, attached to the base when one is given, and
 * each failure after the bit is set clears it again. Freeing marks the record unused, writes it,
 * clears the bit and closes the inode, and restores the header in memory if any of these steps
 * fails.
 */
#include "ntfs/write/NtfsMftAlloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsClusterAlloc.h"
#include "ntfs/write/NtfsMftGrow.h"

namespace {

using namespace ntfshelp;


// Clears the record's bit again, keeping the error that made the allocation fail.
ntfs_inode* UndoBit(ntfs_volume* volume, int64_t record, uint64_t partitionOffset) {
    NtfsErrnoKeeper keep;
    // The clear's own result is not checked; returning null lets each failure path in
    // ntfs_mft_record_alloc end with `return UndoBit(...)`.
    ntfs_bitmap_clear_run(volume->mftBitmap, record, 1, partitionOffset);
    return nullptr;
}

// Formats the records from $MFT's initialized end up to and including
// `record` and writes the new sizes into $MFT's first $DATA record. On
// failure the sizes are as they were.
int InitializeUpTo(ntfs_volume* volume, int64_t record, uint64_t partitionOffset) {
    ntfs_attr* data = volume->mftData;
    const int64_t size = volume->mftRecordSize;
    const int64_t oldData = data->dataSize, oldInitialized = data->initializedSize;
    // Returns -1 so that every failure below can end with `return restore();`.
    const auto restore = [&] {
        data->dataSize = oldData;
        data->initializedSize = oldInitialized;
        return -1;
    };
    // With 1024-byte records, 4096 bytes initialized and record 5 wanted: record 4 is formatted
    // (initialized 5120), then record 5 (6144), then the loop stops. The size is raised before
    // each format, and restore() puts it back on failure.
    while ((record + 1) * size > data->initializedSize) {
        const int64_t next = data->initializedSize / size;
        data->initializedSize += size;
        data->dataSize = std::max(data->dataSize, data->initializedSize);
        if (ntfs_mft_record_format(volume, static_cast<uint64_t>(next), partitionOffset)) return restore();
    }
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(volume->mftInode, nullptr);
    if (!ctx) return restore();
    if (ntfs_attr_lookup(kNtfsData, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset)) {
        NtfsErrnoKeeper keep;
        ntfs_attr_put_search_ctx(ctx);
        return restore();
    }
    const NtfsAttributeSetter set = NtfsCheckedAttributeSetter(ctx->attribute);
    set.SetDataSize(data->dataSize);
    set.SetInitializedSize(data->initializedSize);
    // This is the inode holding the found record, which may be an extent rather than $MFT's base.
    ctx->inode->state |= kNtfsInodeDirty;
    ntfs_attr_put_search_ctx(ctx);
    return 0;
}

// A record number to use when the bitmap has none free: past the initialized
// data when the bitmap already covers more, else from a grown bitmap.
int64_t RecordFromGrowth(ntfs_volume* volume, uint64_t partitionOffset) {
    const int64_t initializedRecords = volume->mftData->initializedSize / volume->mftRecordSize;
    ntfs_attr* bitmap = volume->mftBitmap;
    // The bitmap already has bits past the initialized records: with 8 initialized bitmap bytes
    // (64 bits) and 40 initialized records, record 40 is taken, or the first user record if that
    // is higher.
    if (bitmap->initializedSize * 8 > initializedRecords && bitmap->initializedSize >= 4)
        return std::max(initializedRecords, kNtfsFirstUserRecord);
    // The initialized part is about to pass the allocation, so the allocation grows first.
    if (bitmap->initializedSize + 8 > bitmap->allocatedSize &&
        ntfs_mft_bitmap_extend_allocation(volume, partitionOffset))
        return -1;
    // The first bit past the old initialized end, computed before the extension moves that end.
    const int64_t record = bitmap->initializedSize * 8;
    if (ntfs_mft_bitmap_extend_initialized(volume, partitionOffset)) return -1;
    return record;
}

} // namespace

int64_t ntfs_mft_bitmap_find_free_rec(ntfs_volume* volume, ntfs_inode* base, uint64_t partitionOffset) {
    if (!volume || !volume->mftData || !volume->mftBitmap) return Fail(kNtfsErrInvalid);
    // Only records both allocated in $MFT and covered by initialized bitmap bits can be returned.
    int64_t passEnd =
        std::min(volume->mftData->allocatedSize / volume->mftRecordSize, volume->mftBitmap->initializedSize * 8);
    // An extent is searched for after its base record; otherwise the search begins at the volume's
    // next-record number.
    int64_t pos = base ? static_cast<int64_t>(base->mftNumber) + 1 : volume->nextMftRecord;
    pos = std::max(pos, kNtfsFirstUserRecord);
    int pass = 1;
    // A start at or past the end leaves only the second pass, from the first user record.
    if (pos >= passEnd) {
        pos = kNtfsFirstUserRecord;
        pass = 2;
        if (passEnd <= kNtfsFirstUserRecord) return Fail(kNtfsErrNoSpace);
    }
    const int64_t passStart = pos;
    std::vector<uint8_t> buf(4096);
    for (;;) {
        while (pos < passEnd) {
            // At most one buffer's worth of bitmap bytes, and no more than are needed to reach
            // passEnd.
            const int64_t want = std::min<int64_t>(4096, (passEnd + 7) / 8 - pos / 8);
            const int64_t got = ntfs_attr_pread(volume->mftBitmap, pos >> 3, want, buf.data(), partitionOffset);
            if (got < 0) return -1;
            if (got == 0) break;
            int64_t bit = pos & 7;
            // pos is rounded down to its byte and bit keeps the offset. With pos 19, bit is 3 and
            // pos 16, so free bits 0 to 2 of that first byte are passed over.
            pos &= ~int64_t(7);
            // After the first byte, bit jumps to the next byte boundary: (3 + 8) & ~7 = 8.
            for (; bit < got * 8 && pos + bit < passEnd; bit = (bit + 8) & ~int64_t(7)) {
                const uint8_t byte = buf[static_cast<size_t>(bit >> 3)];
                if (byte == 0xFF) continue;
                const int b = ntfs_ffz(byte);
                // A record the bitmap's padding names but $MFT does not hold is no answer.
                const int64_t found = pos + (bit & ~int64_t(7)) + b;
                // A free bit below the starting offset in the first byte is ignored; in later
                // bytes bit & 7 is 0.
                if (b < 8 && b >= (bit & 7) && found < passEnd) return found;
            }
            pos += got * 8;
        }
        // The second pass covers the first user record up to where the first pass began, unless
        // the first pass already started there.
        if (pass == 2 || passStart <= kNtfsFirstUserRecord) break;
        pass = 2;
        passEnd = passStart;
        pos = kNtfsFirstUserRecord;
    }
    return Fail(kNtfsErrNoSpace);
}

ntfs_inode* ntfs_mft_record_alloc(ntfs_volume* volume, ntfs_inode* base, uint64_t partitionOffset) {
    if (!volume || !volume->mftData || !volume->mftBitmap) {
        g_ntfs_errno = kNtfsErrInvalid;
        return nullptr;
    }
    int64_t record = ntfs_mft_bitmap_find_free_rec(volume, base, partitionOffset);
    if (record < 0) {
        // Only "no free record" falls back to growth; any other error is returned as it is.
        if (g_ntfs_errno != kNtfsErrNoSpace) return nullptr;
        record = RecordFromGrowth(volume, partitionOffset);
        if (record < 0) return nullptr;
    }
    if (ntfs_bitmap_set_run(volume->mftBitmap, record, 1, partitionOffset)) {
        EngineLog("Failed to allocate bit in mft bitmap.\n");
        return nullptr;
    }
    const int64_t size = volume->mftRecordSize;
    if ((record + 1) * size > volume->mftData->initializedSize) {
        // The allocation grows one step at a time until the record fits, then the records before
        // it are formatted.
        while ((record + 1) * size > volume->mftData->allocatedSize) {
            if (ntfs_mft_data_extend_allocation(volume, partitionOffset)) return UndoBit(volume, record, partitionOffset);
        }
        if (InitializeUpTo(volume, record, partitionOffset)) return UndoBit(volume, record, partitionOffset);
    }
    auto* buf = static_cast<uint8_t*>(std::calloc(1, volume->mftRecordSize));
    if (!buf) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return UndoBit(volume, record, partitionOffset);
    }
    const auto drop = [&] {
        std::free(buf);
        return UndoBit(volume, record, partitionOffset);
    };
    if (ntfs_mft_record_read(volume, static_cast<uint64_t>(record), buf, partitionOffset)) return drop();
    const plm::ByteView read(buf, volume->mftRecordSize);
    // Only a record with the FILE magic and the in-use flag is refused; other contents are laid
    // over.
    if (std::memcmp(buf, "FILE", 4) == 0 && (NtfsRecordHeader{read}.Flags() & kInUse)) {
        // The bitmap said free, the record says otherwise: believe the record.
        g_ntfs_errno = kNtfsErrIo;
        return drop();
    }
    // Read before the layout wipes the buffer.
    const uint16_t sequence = NtfsRecordHeader{read}.Sequence();
    const uint16_t usn = NtfsUpdateSequenceNumber(read);
    if (ntfs_mft_record_layout(volume, static_cast<uint64_t>(record), buf)) return drop();
    // A reused record keeps counting where it was, so stale references to it fail.
    const NtfsFieldSpan laidOut(buf, volume->mftRecordSize);
    const NtfsRecordHeaderSetter header{laidOut};
    if (sequence) header.SetSequence(sequence);
    // A number of 0 or 0xFFFF is not kept, and the layout's 1 stays.
    if (usn && usn != 0xFFFF) SetNtfsUpdateSequenceNumber(laidOut, usn);
    header.SetFlags(NtfsRecordHeader{laidOut.View()}.Flags() | kInUse);
    ntfs_inode* ni = ntfs_inode_allocate(volume);
    if (!ni) {
        EngineLog("Failed to allocate buffer for inode.\n");
        return drop();
    }
    ni->mftNumber = static_cast<uint64_t>(record);
    ni->record = buf;
    if (base) {
        ni->extentCount = -1;
        ni->base = base;
        // Base reference: the base's record number in the low 48 bits and its sequence in the top
        // 16.
        header.SetBaseReference(base->mftNumber | static_cast<uint64_t>(NtfsRecordHeaderOf(base->record).Sequence())
                                                      << 48);
        if (!ntfs_inode_attach_extent(base, ni)) {
            ntfs_inode_release(ni);
            return UndoBit(volume, record, partitionOffset);
        }
    }
    ni->state |= kNtfsInodeDirty;
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    ni->creationTime = ni->lastDataChangeTime = ni->lastMftChangeTime = ni->lastAccessTime = now;
    // Only base records move the volume's next-record number.
    if (!base) volume->nextMftRecord = record + 1;
    return ni;
}

int ntfs_mft_record_free(ntfs_volume* volume, ntfs_inode* ni, uint64_t partitionOffset) {
    if (!volume || !volume->mftBitmap || !ni) return Fail(kNtfsErrInvalid);
    uint8_t* r = ni->record;
    const NtfsRecordHeader header = NtfsRecordHeaderOf(r);
    const NtfsRecordHeaderSetter set = NtfsRecordHeaderSetterOf(r);
    const uint16_t sequence = header.Sequence();
    set.SetFlags(header.Flags() & ~kInUse);
    // Sequence 5 becomes 6; 0xFFFF wraps to 1, skipping 0; 0 stays 0.
    set.SetSequence(sequence == 0xFFFF ? 1 : sequence ? static_cast<uint16_t>(sequence + 1) : 0);
    ni->state |= kNtfsInodeDirty;
    int32_t error = 0;
    // The bit is cleared only after the record on disk says it is unused.
    if (ntfs_mft_record_write(volume, ni->mftNumber, r, partitionOffset)) {
        error = g_ntfs_errno;
    } else {
        ni->state &= ~kNtfsInodeDirty;
        const int64_t number = static_cast<int64_t>(ni->mftNumber);
        if (ntfs_bitmap_clear_run(volume->mftBitmap, number, 1, partitionOffset)) {
            error = g_ntfs_errno;
        } else if (ntfs_inode_close(ni, partitionOffset)) {
            error = g_ntfs_errno;
            // A failed close sets the bit again, so the record is still counted as used.
            ntfs_bitmap_set_run(volume->mftBitmap, number, 1, partitionOffset);
        } else {
            return 0;
        }
    }
    // Every failure path comes here: flags and sequence return to their old values in memory and
    // the inode is marked dirty.
    set.SetFlags(header.Flags() | kInUse);
    set.SetSequence(sequence);
    ni->state |= kNtfsInodeDirty;
    return Fail(error);
}

int ntfs_mft_record_layout(const ntfs_volume* volume, uint64_t mref, uint8_t* record) {
    if (!volume || !record) return Fail(kNtfsErrInvalid);
    const uint32_t size = volume->mftRecordSize;
    std::memset(record, 0, size);
    const NtfsFieldSpan bytes(record, size);
    const NtfsRecordHeaderSetter header{bytes};
    // Before NTFS 3.1 the header ends after the next instance number; 3.1
    // adds the record's own number.
    uint16_t usaOffset = ntfsfield::record::kNextInstance + 2;
    if (volume->majorVersion > 3 || (volume->majorVersion == 3 && volume->minorVersion >= 1)) {
        // The record-number field holds 32 bits, so bits 32 to 47 of the reference must be zero.
        if (mref >> 32 & 0xFFFF) {
            EngineLog("Mft reference exceeds 32 bits!\n");
            return Fail(kNtfsErrRange);
        }
        usaOffset = ntfsfield::record::kHeaderBytes;
        header.SetNumber(static_cast<uint32_t>(mref));
    }
    // One entry for the number plus one per 512-byte sector: 1024 bytes gives 3, and a record
    // under 512 bytes gives 1.
    const uint16_t usaCount = static_cast<uint16_t>(size < 512 ? 1 : size / 512 + 1);
    // The first attribute starts after the update sequence array, rounded up to 8 bytes.
    const uint16_t first = static_cast<uint16_t>((usaOffset + 2 * usaCount + 7) & ~7);
    std::memcpy(record, "FILE", 4);
    header.SetUsaOffset(usaOffset);
    header.SetUsaCount(usaCount);
    SetNtfsUpdateSequenceNumber(bytes, 1);
    header.SetSequence(1);
    header.SetFirstAttribute(first);
    // The header plus the 8 bytes given to the end marker.
    header.SetBytesInUse(first + 8u);
    header.SetBytesAllocated(size);
    bytes.Put32(first, kNtfsEndMarker);  // the end marker, where the first attribute would stand
    return 0;
}

int ntfs_mft_record_format(ntfs_volume* volume, uint64_t mref, uint64_t partitionOffset) {
    if (!volume || !volume->mftData) return Fail(kNtfsErrInvalid);
    std::vector<uint8_t> buf(volume->mftRecordSize);
    // The laid-out record does not carry the in-use flag, so the record is written as unused.
    if (ntfs_mft_record_layout(volume, mref, buf.data())) return -1;
    return ntfs_mft_record_write(volume, mref, buf.data(), partitionOffset);
}
