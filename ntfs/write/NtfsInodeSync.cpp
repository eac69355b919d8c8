// Write-back of an inode: its standard information, the copies of its names
// in the parent folders' indexes, its attribute list, its record and its
// extent records.
//
// A name's index entry is found by the whole `$FILE_NAME` value as key, so an entry of another file under an equal
// name is never touched.
#include "ntfs/write/NtfsInodeSync.h"

#include <cstdint>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttributeWrite.h"
#include "ntfs/write/NtfsIndex.h"
#include "platform/ByteView.h"

namespace {

// Closing a changed inode and unmounting write through this; installed
// before main, so before any inode can be opened.
const NtfsInodeWriteBack kInstalledInodeWriteBack = [] {
    ntfs_inode_set_write_back(ntfs_inode_sync);
    return ntfs_inode_sync;
}();

namespace nf = ntfsfield;
// The attribute bits a folder's entry takes from the file; the others
// (the folder and view bits among them) belong to the entry.
constexpr uint32_t kFnSyncedAttributes = 0x7FB7;

// The resident value of the attribute the context stands on, bounded by the
// attribute and the record; empty when it is not resident or does not fit.
uint8_t* ResidentValue(const ntfs_attr_search_ctx* ctx, uint32_t& length) {
    const ntfs_volume* vol = ctx->inode->volume;
    const NtfsAttribute a = ntfshelp::ContextAttribute(ctx, vol->mftRecordSize);
    if (a.bytes.size() < nf::attr::kResidentHeader || a.nonResident) return nullptr;
    const uint32_t offset = a.ValueOffset();
    length = a.ValueLength();
    if (!a.bytes.Has(offset, length)) return nullptr;
    return ctx->attribute + offset;
}

// The four times of the inode, as NTFS times, through the value's setter.
template <class Setter>
void PutTimes(const Setter& set, const ntfs_inode* ni) {
    set.SetTimes(ntfs_time_from_unix(ni->creationTime), ntfs_time_from_unix(ni->lastDataChangeTime),
                 ntfs_time_from_unix(ni->lastMftChangeTime), ntfs_time_from_unix(ni->lastAccessTime));
}

// Collects one failure of a write-back: the first one, replaced by a later
// input/output error; anything but an input/output error counts as busy.
// True when this failure is the one kept.
bool Merge(int32_t& collected) {
    if (collected != 0 && g_ntfs_errno != kNtfsErrIo) return false;
    collected = g_ntfs_errno == kNtfsErrIo ? kNtfsErrIo : kNtfsErrBusy;
    return true;
}

const char* RecordSyncMessage(uint64_t number) {
    switch (number) {
    case 0: return "MFT record $MFT(#0) sync failed.\n";
    case 1: return "MFT record $MFTMirr(#1) sync failed.\n";
    case 2: return "MFT record $LogFile(#2) sync failed.\n";
    case 3: return "MFT record $Volume(#3) sync failed.\n";
    case 4: return "MFT record $AttrDef(#4) sync failed.\n";
    case 6: return "MFT record $Bitmap(#6) sync failed.\n";
    case 7: return "MFT record $Boot(#7) sync failed.\n";
    case 8: return "MFT record $BadClus(#8) sync failed.\n";
    case 9: return "MFT record $Secure(#9) sync failed.\n";
    case 10: return "MFT record $UpCase(#10) sync failed.\n";
    case 11: return "MFT record $Extend(#11) sync failed.\n";
    default: return "Base MFT record sync failed.\n";
    }
}

bool RecordInUse(const ntfs_inode* ni) {
    return NtfsRecordFlags(plm::ByteView(ni->record, ni->volume->mftRecordSize)) & 1;
}

// Updates the entry of one name in its parent's "$I30" index: 0, or the
// error to collect.
int32_t SyncOneName(ntfs_inode* ni, const uint8_t* fileName, uint32_t length, uint64_t partitionOffset) {
    const uint64_t parentNumber =
        NtfsFileNameView{plm::ByteView(fileName, length)}.ParentReference() & kNtfsRecordNumberMask;
    ntfs_inode* parent = ni;
    if (parentNumber != ni->mftNumber) {
        parent = ntfs_inode_open(ni->volume, parentNumber, partitionOffset);
        if (!parent) return g_ntfs_errno;
    }
    int32_t error = 0;
    ntfs_index_context* ictx = ntfs_index_ctx_get(parent, const_cast<ntfschar*>(g_ntfs_i30_name), 4);
    if (!ictx) {
        error = g_ntfs_errno;
    } else {
        // The whole value is the key: the name lies behind its 66-byte header.
        if (ntfs_index_lookup(fileName, static_cast<int>(length), ictx, partitionOffset) != 0) {
            error = g_ntfs_errno == kNtfsErrNotFound ? kNtfsErrIo : g_ntfs_errno;
        } else if (ictx->keyLength < nf::filename::kName ||
                   (NtfsIndexEntryView{plm::ByteView(ictx->entry, nf::index::kEntryHeader)}.Data() &
                    kNtfsRecordNumberMask) != ni->mftNumber) {
            // Another file's entry under an equal name is never changed.
            error = kNtfsErrIo;
        } else {
            // The key holds a whole $FILE_NAME's fields (checked above).
            const NtfsFieldSpan key(ictx->key, nf::filename::kName);
            const uint32_t old = NtfsFileNameView{key.View()}.FileAttributes();
            const NtfsFileNameSetter set{key};
            set.SetFileAttributeBits((old & ~kFnSyncedAttributes) | (ni->fileAttributes & kFnSyncedAttributes));
            set.SetAllocatedSize(ni->allocatedSize);
            set.SetDataSize(ni->dataSize);
            PutTimes(set, ni);
            ntfs_index_entry_mark_dirty(ictx);
        }
        ntfs_index_ctx_put(ictx);
    }
    if (parent != ni && ntfs_inode_close(parent, partitionOffset) != 0) {
        if (!error) error = g_ntfs_errno;
        // Nothing more can be done for it; its changes stay unwritten.
        ntfs_inode_release(parent);
    }
    return error;
}

} // namespace

int ntfs_inode_sync_standard_information(ntfs_inode* ni, uint64_t partitionOffset) {
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    if (!ctx) return -1;
    if (ntfs_attr_lookup(kNtfsStandardInformation, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset) != 0) {
        // A record being built (just allocated, its attributes still to
        // come) has nothing to refresh yet; its record is still written.
        if (g_ntfs_errno == kNtfsErrNotFound) {
            ntfs_attr_put_search_ctx(ctx);
            return 0;
        }
        EngineLog("Failed to receive ATTR_CONTENT_0x10 attribute.\n");
        NtfsErrnoKeeper keep;
        ntfs_attr_put_search_ctx(ctx);
        return -1;
    }
    uint32_t length = 0;
    uint8_t* si = ResidentValue(ctx, length);
    if (!si || length < nf::stdinfo::kLeastBytes) {
        ntfs_attr_put_search_ctx(ctx);
        g_ntfs_errno = kNtfsErrIo;
        return -1;
    }
    const NtfsStandardInformationSetter set{NtfsFieldSpan(si, length)};
    PutTimes(set, ni);
    set.SetFileAttributeBits(ni->fileAttributes);
    ntfs_inode_mark_dirty(ctx->inode);
    ntfs_attr_put_search_ctx(ctx);
    return 0;
}

int ntfs_inode_sync_file_name(ntfs_inode* ni, uint64_t partitionOffset) {
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    if (!ctx) {
        EngineLog("Failed to get attribute search context.\n");
        return -1;
    }
    int32_t collected = 0;
    while (ntfs_attr_lookup(kNtfsFileName, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset) == 0) {
        uint32_t length = 0;
        const uint8_t* fileName = ResidentValue(ctx, length);
        int32_t error = kNtfsErrIo;
        if (fileName && length >= nf::filename::kName &&
            length >= nf::filename::kName + 2u * NtfsFileNameView{plm::ByteView(fileName, length)}.NameLength())
            error = SyncOneName(ni, fileName, length, partitionOffset);
        if (error && !collected) collected = error;
    }
    if (g_ntfs_errno != kNtfsErrNotFound) {
        EngineLog("Attribute lookup failed.\n");
        NtfsErrnoKeeper keep;
        ntfs_attr_put_search_ctx(ctx);
        return -1;
    }
    ntfs_attr_put_search_ctx(ctx);
    if (!collected) return 0;
    g_ntfs_errno = collected;
    return -1;
}

int ntfs_inode_sync(ntfs_inode* ni, uint64_t partitionOffset) {
    if (!ni) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    ntfs_volume* vol = ni->volume;
    const bool base = ni->extentCount != -1;
    const bool inUse = RecordInUse(ni);
    int32_t collected = 0;

    if (base && inUse && ntfs_inode_sync_standard_information(ni, partitionOffset) != 0) Merge(collected);

    // The names are only rewritten while the record on disk is still a file
    // record: a record freed meanwhile has no entries to follow.
    const bool onDisk = ntfs_mft_record_is_file(vol, ni->mftNumber, partitionOffset);
    if (onDisk && inUse && base && ntfs_inode_test_and_clear_file_name_dirty(ni) &&
        ntfs_inode_sync_file_name(ni, partitionOffset) != 0) {
        Merge(collected);
        EngineLog("Failed to sync FILE_NAME attributes.\n");
        ni->state |= kNtfsInodeFileNameDirty;
    }

    if (base && inUse && (ni->state & kNtfsInodeAttrList) && ntfs_inode_test_and_clear_attr_list_dirty(ni)) {
        ntfs_attr* na = ntfs_attr_open(ni, kNtfsAttributeList, nullptr, 0, partitionOffset);
        if (!na) {
            if (Merge(collected)) EngineLog("Attribute list sync failed (open failed).\n");
            ni->state |= kNtfsInodeAttrListDirty;
        } else {
            if (na->dataSize != ni->attrListSize) {
                collected = kNtfsErrIo;
                EngineLog("Attribute list sync failed (invalid failed).\n");
                ni->state |= kNtfsInodeAttrListDirty;
            } else if (ntfs_attr_pwrite(na, 0, ni->attrListSize, ni->attrList, partitionOffset) != ni->attrListSize) {
                if (g_ntfs_errno == 0) g_ntfs_errno = kNtfsErrIo;
                if (Merge(collected)) EngineLog("Attribute list sync failed (invalid failed).\n");
                ni->state |= kNtfsInodeAttrListDirty;
            }
            NtfsErrnoKeeper keep;
            ntfs_attr_close(na);
        }
    }

    if (ntfs_inode_test_and_clear_dirty(ni) &&
        ntfs_mft_record_write(vol, ni->mftNumber, ni->record, partitionOffset) != 0) {
        Merge(collected);
        ni->state |= kNtfsInodeDirty;
        EngineLog("%s", RecordSyncMessage(ni->mftNumber));
    }

    if (base) {
        for (int32_t i = 0; i < ni->extentCount; ++i) {
            ntfs_inode* extent = ni->extents[i];
            if (ntfs_inode_test_and_clear_dirty(extent) &&
                ntfs_mft_record_write(vol, extent->mftNumber, extent->record, partitionOffset) != 0) {
                Merge(collected);
                extent->state |= kNtfsInodeDirty;
            }
        }
    }

    if (!collected) return 0;
    g_ntfs_errno = collected;
    return -1;
}
