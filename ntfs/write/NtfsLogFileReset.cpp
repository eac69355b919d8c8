/*
 * Prepares a volume to be changed by emptying its journal and writing its volume flags.
 * ntfs_logfile_reset opens $LogFile's unnamed $DATA and hands it to ntfs_empty_logfile, which
 * reads the value through in 8192-byte pieces and only then overwrites it with 0xFF.
 * ntfs_volume_write_flags bounds-checks $VOLUME_INFORMATION, writes the masked flags into it and
 * syncs the $Volume inode at once. Each failure path closes what it opened under NtfsErrnoKeeper,
 * so the first error is what the caller sees.
 */
#include "ntfs/write/NtfsLogFileReset.h"

#include <cstdlib>
#include <cstring>

#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttributeWrite.h"
#include "ntfs/write/NtfsInodeSync.h"
#include "platform/ByteView.h"

namespace {

constexpr int64_t kPiece = 8192;

using namespace ntfshelp;

// Reads the whole value: a journal that cannot be read whole is not one to
// overwrite blindly. 0 or -1.
int ReadWhole(ntfs_attr* na, uint8_t* buf, uint64_t partitionOffset) {
    // Every piece lands at the start of the same buffer; the bytes are discarded, since only
    // whether the whole value reads matters.
    int64_t pos = 0;
    for (;;) {
        const int64_t got = ntfs_attr_pread(na, pos, kPiece, buf, partitionOffset);
        if (got < 0) return -1;
        if (got == 0) break;
        pos += got;
    }
    // A pread returning 0 before dataSize is reached ends the loop with pos short, which counts as
    // an input/output failure.
    return pos == na->dataSize ? 0 : Fail(kNtfsErrIo);
}

int FillWhole(ntfs_attr* na, const uint8_t* buf, uint64_t partitionOffset) {
    for (int64_t pos = 0; pos < na->dataSize;) {
        // The last piece is clipped: for a dataSize of 20000, the writes are 8192, 8192 and 3616
        // bytes.
        const int64_t n = na->dataSize - pos < kPiece ? na->dataSize - pos : kPiece;
        const int64_t put = ntfs_attr_pwrite(na, pos, n, buf, partitionOffset);
        if (put < 0) return -1;
        // A write that moves nothing would otherwise loop forever at the same position.
        if (put == 0) return Fail(kNtfsErrIo);
        pos += put;
    }
    return 0;
}

} // namespace

int ntfs_empty_logfile(ntfs_attr* na, uint64_t partitionOffset) {
    if (!na || !na->inode || !na->inode->volume) return Fail(kNtfsErrInvalid);
    ntfs_volume* vol = na->inode->volume;
    if (vol->logFileEmpty) return 0;
    if (!(na->state & kNtfsAttrStateNonResident)) return Fail(kNtfsErrIo);
    // An empty value has nothing to overwrite, and the volume's empty flag stays unset.
    if (na->dataSize == 0) return 0;
    auto* buf = static_cast<uint8_t*>(std::malloc(kPiece));
    if (!buf) return Fail(kNtfsErrNoMemory);
    int result = ReadWhole(na, buf, partitionOffset);
    if (result == 0) {
        // The read contents are no longer needed, so the same buffer becomes the 0xFF fill source
        // for every piece.
        std::memset(buf, 0xFF, kPiece);
        result = FillWhole(na, buf, partitionOffset);
    }
    std::free(buf);
    if (result == 0) vol->logFileEmpty = 1;
    return result;
}

int ntfs_logfile_reset(ntfs_volume* vol, uint64_t partitionOffset) {
    if (!vol) return Fail(kNtfsErrInvalid);
    ntfs_inode* ni = ntfs_inode_open(vol, kNtfsLogFileRecord, partitionOffset);
    if (!ni) return -1;
    ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, partitionOffset);
    if (!na) {
        NtfsErrnoKeeper keep;
        // If the close fails, the inode is released instead, so it is not left open; its changes
        // stay unwritten.
        if (ntfs_inode_close(ni, partitionOffset) != 0) ntfs_inode_release(ni);
        return -1;
    }
    if (ntfs_empty_logfile(na, partitionOffset) != 0) {
        NtfsErrnoKeeper keep;
        ntfs_attr_close(na);
        if (ntfs_inode_close(ni, partitionOffset) != 0) ntfs_inode_release(ni);
        return -1;
    }
    ntfs_attr_close(na);
    if (ntfs_inode_close(ni, partitionOffset) == 0) return 0;
    NtfsErrnoKeeper keep;
    ntfs_inode_release(ni);
    return -1;
}

int ntfs_volume_write_flags(ntfs_volume* vol, uint32_t flags, uint64_t partitionOffset) {
    if (!vol || !vol->volumeInode) return Fail(kNtfsErrInvalid);
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(vol->volumeInode, nullptr);
    if (!ctx) return -1;
    int result = -1;
    if (ntfs_attr_lookup(kNtfsVolumeInformation, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset) == 0) {
        // The value must lie inside the attribute and the record's bytes in
        // use, and hold the flags, before anything is changed.
        const uint64_t at = static_cast<uint64_t>(ctx->attribute - ctx->record);
        const uint32_t inUse = NtfsRecordHeaderOf(ctx->record).BytesInUse();
        const NtfsAttribute a = ContextAttribute(ctx, vol->mftRecordSize);
        const uint64_t valueAt = a.ValueOffset(), valueLength = a.ValueLength();
        // The value must fit the attribute and the record's bytes in use, and hold the whole
        // volume information, before anything is touched.
        if (a.bytes.size() < kResidentHeader || a.nonResident || valueAt + valueLength > a.bytes.size() ||
            at + valueAt + valueLength > inUse || valueLength < ntfsfield::volinfo::kBytes) {
            g_ntfs_errno = kNtfsErrIo;
        } else {
            vol->volumeFlags = flags & kNtfsVolumeFlagsMask;
            const NtfsFieldSpan value(ctx->attribute + valueAt, static_cast<size_t>(valueLength));
            NtfsVolumeInformationSetter{value}.SetFlags(static_cast<uint16_t>(vol->volumeFlags));
            ntfs_inode_mark_dirty(ctx->inode);
            // The sync writes the record back now, and its result becomes the function's result.
            result = ntfs_inode_sync(vol->volumeInode, partitionOffset);
        }
    }
    NtfsErrnoKeeper keep;
    ntfs_attr_put_search_ctx(ctx);
    return result;
}
