/*
 * Builds, caches, tracks and frees the engine's in-memory inodes. ntfs_inode_open reads the base
 * MFT record, then CacheValues walks one search context through $STANDARD_INFORMATION,
 * $ATTRIBUTE_LIST and $DATA to fill in the inode's times, file attributes, attribute list and
 * sizes. Extent inodes are opened from a base on demand and kept in the base's extents table,
 * which grows and shrinks at multiples of four entries; closing a base closes each of its extents
 * first. Writing a changed inode back goes through a function pointer that the write side
 * installs, so without one a dirty inode cannot be closed. The time helpers set dirty bits, and
 * the test-and-clear calls read and reset them.
 */
#include "ntfs/volume/NtfsInode.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/ByteView.h"

namespace {

constexpr int64_t kNtfsEpochTo1970 = 116444736000000000ll;  // 100-ns units from 1601 to 1970
// Whenever the count is a nonzero multiple of this, the table's capacity equals the count. Attach
// grows it at those counts and Detach shrinks it back at them: 3→4 entries keeps capacity 4, the
// fifth attach allocates 8, and dropping from 5 to 4 reallocates to 4.
constexpr int32_t kExtentTableStep = 4;

// The write side's write-back, installed before main (ntfs/write/NtfsInodeSync.cpp).
std::atomic<NtfsInodeWriteBack> g_inodeWriteBack{nullptr};

// The attribute record the search context points at, bounded by its own
// length and by the record it lies in (empty when it does not fit the record).
NtfsAttribute CurrentAttribute(const ntfs_attr_search_ctx* ctx) {
    // The bound is the volume's MFT record size, because every record buffer the inode owns has
    // that size.
    return ntfshelp::ContextAttribute(ctx, ctx->inode->volume->mftRecordSize);
}

// The resident value of the current attribute; empty when the attribute is
// not resident or its value does not lie inside it.
plm::ByteView ResidentValue(const ntfs_attr_search_ctx* ctx) { return CurrentAttribute(ctx).Value(); }

int Lookup(uint32_t type, ntfs_attr_search_ctx* ctx, uint64_t partitionOffset) {
    // Resets the context so that each lookup searches the record from its start and not from the
    // attribute the previous lookup stopped at; CacheValues depends on this for its three lookups
    // in a row.
    ntfs_attr_reinit_search_ctx(ctx);
    return ntfs_attr_lookup(type, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset);
}

// Reads the inode's attribute list into the inode. 0 or -1.
int LoadAttributeList(ntfs_inode* ni, const ntfs_attr_search_ctx* ctx, uint64_t partitionOffset) {
    // The flag is set before any check. Only ntfs_inode_open calls this (through CacheValues), and
    // it releases the whole inode on failure, so a flag without a list is never left behind.
    ni->state |= kNtfsInodeAttrList;
    const int64_t length = ntfs_get_attribute_value_length(ctx->attribute);
    if (length <= 0 || length > kNtfsMaxAttrListSize) {
        // An error already set by the length query is kept. A positive length over the limit
        // always becomes an I/O error, for example 0x40001 bytes.
        if (length > 0 || g_ntfs_errno == 0) g_ntfs_errno = kNtfsErrIo;
        return -1;
    }
    ni->attrListSize = static_cast<uint32_t>(length);
    // The buffer belongs to the inode and is freed by release or close. On failure it stays
    // attached and goes with the inode.
    ni->attrList = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    if (!ni->attrList) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return -1;
    }
    const int64_t got = ntfs_get_attribute_value(ni->volume, ctx->attribute, ni->attrList, partitionOffset);
    if (got != length) {
        // A short read that already set an error keeps it. A nonzero short count, or a zero count
        // with no error set, becomes an I/O error.
        if (got != 0 || g_ntfs_errno == 0) g_ntfs_errno = kNtfsErrIo;
        return -1;
    }
    return 0;
}

// Takes the times and file attributes from $STANDARD_INFORMATION and the
// sizes of the unnamed $DATA. 0 or -1.
int CacheValues(ntfs_inode* ni, ntfs_attr_search_ctx* ctx, uint64_t partitionOffset) {
    // $STANDARD_INFORMATION is required. Without it the open fails.
    if (Lookup(kNtfsStandardInformation, ctx, partitionOffset) != 0) {
        EngineLog("Failed to receive ATTR_CONTENT_0x10 attribute.\n");
        return -1;
    }
    const NtfsStandardInformationView si{ResidentValue(ctx)};
    // A non-resident attribute or a value that does not fit gives an empty view, so it fails here
    // before any field is read.
    if (!si.bytes.Has(0, ntfsfield::stdinfo::kLeastBytes)) {
        g_ntfs_errno = kNtfsErrIo;
        return -1;
    }
    // NTFS times become Unix seconds truncated to 32 bits, as the inode stores them.
    ni->creationTime = static_cast<uint32_t>(ntfs_time_to_unix(static_cast<int64_t>(si.CreationTime())));
    ni->lastDataChangeTime = static_cast<uint32_t>(ntfs_time_to_unix(static_cast<int64_t>(si.DataChangeTime())));
    ni->lastMftChangeTime = static_cast<uint32_t>(ntfs_time_to_unix(static_cast<int64_t>(si.MftChangeTime())));
    ni->lastAccessTime = static_cast<uint32_t>(ntfs_time_to_unix(static_cast<int64_t>(si.AccessTime())));
    ni->fileAttributes = si.FileAttributes();

    // The attribute list is optional. Not-found means the file has none, and any other lookup
    // error fails the open.
    if (Lookup(kNtfsAttributeList, ctx, partitionOffset) == 0) {
        if (LoadAttributeList(ni, ctx, partitionOffset) != 0) return -1;
    } else if (g_ntfs_errno != kNtfsErrNotFound) {
        return -1;
    }

    // A record without $DATA keeps the zero sizes that calloc gave the inode.
    if (Lookup(kNtfsData, ctx, partitionOffset) == 0) {
        const NtfsAttribute a = CurrentAttribute(ctx);
        if (a.nonResident) {
            ni->dataSize = static_cast<int64_t>(a.DataSize());
            ni->allocatedSize = static_cast<int64_t>(a.AllocatedSize());
        } else {
            ni->dataSize = a.ValueLength();
            // A resident value's allocated size is its length rounded up to 8: 13 gives 16, 16
            // stays 16.
            ni->allocatedSize = (ni->dataSize + 7) & ~int64_t(7);
        }
    } else if (g_ntfs_errno != kNtfsErrNotFound) {
        return -1;
    }
    return 0;
}

int Busy() {
    // An I/O error is kept as the cause. Any other failure is reported as busy.
    if (g_ntfs_errno != kNtfsErrIo) g_ntfs_errno = kNtfsErrBusy;
    return -1;
}

// Takes an extent inode out of its base inode's table.
void Detach(ntfs_inode* ni) {
    ntfs_inode* base = ni->base;
    // No base, an empty table or a missing table leaves nothing to remove. An extent that is not
    // in the table is also left alone.
    if (!base || base->extentCount <= 0 || !base->extents) return;
    int32_t i = 0;
    while (i < base->extentCount && base->extents[i] != ni) ++i;
    if (i == base->extentCount) return;
    // Closes the gap and keeps the order, so ntfs_inode_close can always close extents[0] next.
    // Removing index 0 of 3 moves the 2 entries after it.
    std::memmove(base->extents + i, base->extents + i + 1, sizeof(ntfs_inode*) * (base->extentCount - i - 1));
    --base->extentCount;
    // An empty table is freed, so the next attach at count 0 allocates a fresh block of four.
    if (base->extentCount == 0) {
        std::free(base->extents);
        base->extents = nullptr;
    } else if (base->extentCount % kExtentTableStep == 0) {
        // Shrinking a block never fails in practice; when it does the larger one stays.
        if (auto* smaller = static_cast<ntfs_inode**>(
                std::realloc(base->extents, sizeof(ntfs_inode*) * static_cast<size_t>(base->extentCount))))
            base->extents = smaller;
    }
}

} // namespace

bool ntfs_inode_attach_extent(ntfs_inode* base, ntfs_inode* extent) {
    // At a multiple of four the table is full (or null at 0). A table of count + 4 entries is
    // allocated and the old entries are copied into it. Out of memory leaves the table and count
    // unchanged.
    if (base->extentCount % kExtentTableStep == 0) {
        const size_t capacity = static_cast<size_t>(base->extentCount) + kExtentTableStep;
        auto* table = static_cast<ntfs_inode**>(std::malloc(sizeof(ntfs_inode*) * capacity));
        if (!table) {
            g_ntfs_errno = kNtfsErrNoMemory;
            return false;
        }
        if (base->extentCount) std::memcpy(table, base->extents, sizeof(ntfs_inode*) * base->extentCount);
        std::free(base->extents);
        base->extents = table;
    }
    base->extents[base->extentCount++] = extent;
    return true;
}

// Integer division truncates toward zero, so 116444736010000000 gives 1 and sub-second parts are
// dropped.
int64_t ntfs_time_to_unix(int64_t ntfsTime) { return (ntfsTime - kNtfsEpochTo1970) / 10000000; }

ntfs_inode* ntfs_inode_allocate(ntfs_volume* volume) {
    // calloc sets extentCount to 0, which makes this a base inode with no extents, and leaves
    // record, attribute list, state and sizes zero.
    auto* ni = static_cast<ntfs_inode*>(std::calloc(1, sizeof(ntfs_inode)));
    if (!ni) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return nullptr;
    }
    ni->volume = volume;
    return ni;
}

int ntfs_inode_release(ntfs_inode* ni) {
    if (!ni) return 0;
    if (ni->extentCount > 0) {
        // Extent inodes still in the table go with their base, unwritten.
        for (int32_t i = 0; i < ni->extentCount; ++i) ntfs_extent_inode_release(ni->extents[i]);
    }
    // An extent inode (-1) holds its base pointer in the union and not an owned table, so only a
    // base frees it.
    if (ni->extentCount >= 0) std::free(ni->extents);
    std::free(ni->attrList);
    std::free(ni->record);
    std::free(ni);
    return 0;
}

void ntfs_extent_inode_release(ntfs_inode* ni) {
    if (!ni) return;
    NtfsErrnoKeeper keep;
    std::free(ni->record);
    std::free(ni);
}

ntfs_inode* ntfs_inode_open(ntfs_volume* volume, uint64_t mref, uint64_t partitionOffset) {
    if (!volume) {
        g_ntfs_errno = kNtfsErrInvalid;
        return nullptr;
    }
    ntfs_inode* ni = ntfs_inode_allocate(volume);
    if (!ni) return nullptr;
    ni->mftNumber = mref & kNtfsRecordNumberMask;
    ntfs_attr_search_ctx* ctx = nullptr;
    bool ok = ntfs_file_record_read(volume, mref, &ni->record, nullptr, partitionOffset) == 0;
    // Record flag bit 0 (kInUse) marks a record in use. A free record gives not-found.
    if (ok && !(NtfsRecordFlags(plm::ByteView(ni->record, volume->mftRecordSize)) & 1)) {
        g_ntfs_errno = kNtfsErrNotFound;
        ok = false;
    }
    if (ok) ok = (ctx = ntfs_attr_get_search_ctx(ni, nullptr)) != nullptr;
    if (ok) ok = CacheValues(ni, ctx, partitionOffset) == 0;
    NtfsErrnoKeeper keep;
    // The context is returned on both paths. On failure, release frees the record and any
    // attribute list loaded so far.
    if (ctx) ntfs_attr_put_search_ctx(ctx);
    if (ok) return ni;
    ntfs_inode_release(ni);
    return nullptr;
}

NtfsInodeWriteBack ntfs_inode_set_write_back(NtfsInodeWriteBack writeBack) {
    return g_inodeWriteBack.exchange(writeBack);
}

int ntfs_inode_write_back(ntfs_inode* ni, uint64_t partitionOffset) {
    // The pointer is loaded once, so a write-back replaced at the same time cannot be half used by
    // this call.
    const NtfsInodeWriteBack writeBack = g_inodeWriteBack.load();
    if (writeBack) return writeBack(ni, partitionOffset);
    EngineLog("No write side to write a changed inode back.");
    g_ntfs_errno = kNtfsErrBusy;
    return -1;
}

int ntfs_inode_close(ntfs_inode* ni, uint64_t partitionOffset) {
    if (!ni || ni == reinterpret_cast<ntfs_inode*>(-1)) return 0;  // raw: the -1 sentinel, not bytes
    // If the write-back fails, nothing has been freed yet, so the inode and its extents stay
    // intact for the caller.
    if ((ni->state & (kNtfsInodeDirty | kNtfsInodeAttrListDirty)) && ntfs_inode_write_back(ni, partitionOffset) != 0)
        return Busy();
    if (ni->extentCount > 0) {
        // Each close takes the extent out of the table.
        while (ni->extentCount > 0)
            if (ntfs_inode_close(ni->extents[0], partitionOffset) != 0) return Busy();
    }
    // An extent leaves its base's table. A base frees its own table, which may be null.
    if (ni->extentCount == -1) Detach(ni);
    else std::free(ni->extents);
    std::free(ni->attrList);
    std::free(ni->record);
    std::free(ni);
    return 0;
}

ntfs_inode* ntfs_extent_inode_open(ntfs_inode* base, uint64_t mref, uint64_t partitionOffset) {
    if (!base) {
        g_ntfs_errno = kNtfsErrInvalid;
        return nullptr;
    }
    const uint64_t number = mref & kNtfsRecordNumberMask;
    // The high 16 bits hold the sequence number. Zero means the sequence is not checked.
    const uint16_t sequence = static_cast<uint16_t>(mref >> 48);
    for (int32_t i = 0; i < base->extentCount; ++i) {
        ntfs_inode* extent = base->extents[i];
        if (extent->mftNumber != number) continue;
        // An extent that is already open is shared and not read again.
        if (!sequence || sequence == NtfsRecordHeaderOf(extent->record).Sequence()) return extent;
        EngineLog("Found stale extent mft reference! Corrupt file system.Please click MENU 'Partition - Check file "
                  "system' to fix the problem and try again.\n");
        g_ntfs_errno = kNtfsErrIo;
        return nullptr;
    }
    ntfs_inode* extent = ntfs_inode_allocate(base->volume);
    if (!extent) return nullptr;
    if (ntfs_file_record_read(base->volume, mref, &extent->record, nullptr, partitionOffset) == 0) {
        extent->mftNumber = number;
        // These are set before the attach, so that the union holds the base and release treats
        // this inode as an extent.
        extent->extentCount = -1;
        extent->base = base;
        if (ntfs_inode_attach_extent(base, extent)) return extent;
    }
    ntfs_extent_inode_release(extent);
    EngineLog("Failed to open extent inode.");
    return nullptr;
}

void ntfs_inode_update_atime(ntfs_inode* ni) {
    if (!ni || !ni->volume || ni->volume->readOnly || ni->volume->noAccessTime) return;
    // Records 0 to 15 keep their times, except the root folder's record.
    if (ni->mftNumber < 16 && ni->mftNumber != kNtfsRootRecord) return;
    ni->lastAccessTime = static_cast<uint32_t>(std::time(nullptr));
    ni->state |= kNtfsInodeFileNameDirty | kNtfsInodeDirty;
}

int64_t ntfs_time_from_unix(uint32_t seconds) {
    // The cast to int32 first makes 0xFFFFFFFF mean -1 second, just before 1970. A round trip of 1
    // gives 116444736010000000, which converts back to 1.
    return static_cast<int64_t>(static_cast<int32_t>(seconds)) * 10000000 + kNtfsEpochTo1970;
}

void ntfs_inode_mark_dirty(ntfs_inode* ni) {
    if (!ni) return;
    ni->state |= kNtfsInodeDirty;
    // A dirty extent also makes its base dirty, so closing the base runs the write-back.
    if (ni->extentCount == -1 && ni->base) ni->base->state |= kNtfsInodeDirty;
}

namespace {
// Returns whether the bit was set, and clears it either way. Clearing a bit that is not set
// changes nothing.
bool TestAndClear(ntfs_inode* ni, uint32_t bit) {
    const bool was = (ni->state & bit) != 0;
    ni->state &= ~bit;
    return was;
}
} // namespace

bool ntfs_inode_test_and_clear_dirty(ntfs_inode* ni) { return TestAndClear(ni, kNtfsInodeDirty); }
bool ntfs_inode_test_and_clear_attr_list_dirty(ntfs_inode* ni) { return TestAndClear(ni, kNtfsInodeAttrListDirty); }
bool ntfs_inode_test_and_clear_file_name_dirty(ntfs_inode* ni) { return TestAndClear(ni, kNtfsInodeFileNameDirty); }

void ntfs_inode_update_time(ntfs_inode* ni) {
    if (!ni || !ni->volume || ni->volume->readOnly || ni->volume->noAccessTime) return;
    if (ni->mftNumber < 16 && ni->mftNumber != kNtfsRootRecord) return;
    const auto now = static_cast<uint32_t>(std::time(nullptr));
    // The creation time is left as it was.
    ni->lastDataChangeTime = ni->lastMftChangeTime = ni->lastAccessTime = now;
    ni->state |= kNtfsInodeFileNameDirty | kNtfsInodeDirty;
}
