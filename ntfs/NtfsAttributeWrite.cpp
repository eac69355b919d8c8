/*
 * Writes bytes into an existing attribute without growing it. ntfs_attr_pwrite checks the
 * arguments and sends a resident attribute to WriteResident, which copies into the value inside
 * the record found by an attribute search. A non-resident attribute goes to the runlist writer
 * after its whole runlist is mapped. Failures answer -1 with g_ntfs_errno set.
 */
#include "ntfs/NtfsAttributeWrite.h"

#include <cstring>

#include "common/Globals.h"
#include "ntfs/NtfsAttribute.h"
#include "ntfs/NtfsErrors.h"
#include "ntfs/NtfsInode.h"
#include "ntfs/NtfsMappingPairsWrite.h"
#include "ntfs/NtfsMftRecord.h"
#include "ntfs/NtfsVolume.h"
#include "platform/ByteView.h"

namespace {

// Sets the error and answers -1, the failure value of every write here.
int64_t Fail(int32_t error) {
    g_ntfs_errno = error;
    return -1;
}

// Finds the attribute's record in its inode, copies into the value and marks the inode dirty so
// that the record goes back with it.
int64_t WriteResident(ntfs_attr* attr, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset) {
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(attr->inode, nullptr);
    if (!ctx) return -1;
    int64_t result = -1;
    // The lookup answers 0 on success; on failure the result stays -1 with the lookup's error.
    if (!ntfs_attr_lookup(attr->type, attr->name, attr->nameLength, false, 0, nullptr, 0, ctx, partitionOffset)) {
        uint8_t* a = ctx->attribute;
        // The search checked that the value lies inside the attribute.
        const plm::ByteView header(a, 0x18);
        const uint32_t length = header.u32(0x10);
        // Byte 8 is the non-resident flag. A record found non-resident, or a range past the
        // value's length, is refused: pos 10 and count 8 against a 16-byte value reach 18 and
        // fail.
        if (a[8] || static_cast<uint64_t>(pos) + static_cast<uint64_t>(count) > length) {
            g_ntfs_errno = kNtfsErrNotSupported;
        } else {
            // The value starts at the offset read at 0x14 from the record's start.
            std::memcpy(a + header.u16(0x14) + pos, buf, static_cast<size_t>(count));
            ctx->inode->state |= kNtfsInodeDirty;
            result = count;
        }
    }
    // Keeps the error set above while the search context is released.
    NtfsErrnoKeeper keep;
    ntfs_attr_put_search_ctx(ctx);
    return result;
}

} // namespace

int64_t ntfs_attr_pwrite(ntfs_attr* attr, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset) {
    if (!attr || !attr->inode || !attr->inode->volume || !buf || pos < 0 || count < 0) return Fail(kNtfsErrInvalid);
    // A zero count writes nothing and needs no lookup.
    if (!count) return 0;
    if (!(attr->state & kNtfsAttrStateNonResident)) return WriteResident(attr, pos, count, buf, partitionOffset);
    if (attr->state & (kNtfsAttrStateCompressed | kNtfsAttrStateEncrypted)) return Fail(kNtfsErrNotSupported);
    // Written as count > size - pos so pos + count is never formed: an initialized size of 4096
    // with pos 4000 leaves 96 bytes, so a count of 200 fails.
    if (pos > attr->initializedSize || count > attr->initializedSize - pos) return Fail(kNtfsErrNotSupported);
    ntfs_volume* volume = attr->inode->volume;
    // The whole runlist is mapped before the write so every run it spans is known; a failure
    // answers -1 with its error.
    if (ntfs_attr_map_whole_runlist(attr, partitionOffset)) return -1;
    // The record reader keeps a window of $MFT's bytes: it must not outlive them.
    if (attr->inode->mftNumber == 0 && attr->type == kNtfsData) ntfs_mft_window_drop(volume);
    return ntfs_rl_pwrite(volume, attr->runlist, pos, count, buf, partitionOffset);
}

// Multi-sector-protected writes are refused outright.
int64_t ntfs_attr_mst_pwrite(ntfs_attr*, int64_t, int64_t, uint32_t, void*, uint64_t) {
    return Fail(kNtfsErrNotSupported);
}
