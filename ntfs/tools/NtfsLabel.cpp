#include "ntfs/tools/NtfsLabel.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/EngineLog.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsLogFile.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttributeRecord.h"
#include "ntfs/write/NtfsInodeSync.h"
#include "ntfs/write/NtfsLogFileReset.h"
#include "platform/CodePage.h"

namespace {

// The label's value holds at most this many bytes (128 UTF-16 units).
constexpr uint32_t kMaxLabelBytes = 256;

// A volume that Windows left in the middle of something (its dirty flag set,
// or a journal that still holds changes to replay) must be checked first: a
// replay after our write could undo it or mix old and new.
bool SafeToChange(ntfs_volume* vol, uint64_t partitionOffset) {
    if (vol->volumeFlags & kNtfsVolumeDirty) {
        EngineLog("Volume is scheduled for check. Please click MENU 'Partition - Check file system' to fix the problem "
                  "and try again.");
        return false;
    }
    if (ntfs_volume_check_logfile(vol, partitionOffset)) {
        EngineLog("The journal of the volume is not clean. Please start Windows and shut it down cleanly, then try "
                  "again.");
        return false;
    }
    return true;
}

} // namespace

int ntfs_resident_value_resize(uint8_t* record, uint8_t* attribute, uint32_t newLength) {
    return ntfs_resident_attr_value_resize(record, attribute, newLength);
}

int ntfs_change_label(ntfs_volume* vol, const char* label, uint64_t partitionOffset) {
    if (!label) return 1;
    if (!vol || !vol->volumeInode) {
        g_ntfs_errno = kNtfsErrInvalid;
        return 0;
    }
    if (!SafeToChange(vol, partitionOffset)) return 0;
    std::u16string text = plm::ToUtf16(label, plm::CodePage::Ansi);
    if (text.empty() && *label) {
        EngineLog("Unable to convert label string to Unicode.\n");
        return 0;
    }
    // At most 128 units, never half a surrogate pair.
    if (text.size() > kMaxLabelBytes / 2) {
        size_t keep = kMaxLabelBytes / 2;
        if (text[keep - 1] >= 0xD800 && text[keep - 1] < 0xDC00) --keep;
        text.resize(keep);
    }
    const uint32_t size = static_cast<uint32_t>(2 * text.size());
    std::unique_ptr<uint8_t[]> value(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!value) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return 0;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        value[2 * i] = static_cast<uint8_t>(text[i]);
        value[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }

    ntfs_inode* ni = vol->volumeInode;
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    if (!ctx) {
        EngineLog("Failed to get attribute search context.");
        return 0;
    }
    bool ok = false;
    if (ntfs_attr_lookup(kNtfsVolumeName, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset) == 0) {
        uint8_t* a = ctx->attribute;
        if (NtfsCheckedAttribute(a).nonResident) {
            EngineLog("Error: Attribute $VOLUME_NAME must be resident.\n");
        } else if (ntfs_resident_value_resize(ctx->record, a, size)) {
            EngineLog("Error resizing resident attribute.\n");
        } else {
            // The value lies inside the attribute: the resize checked it.
            std::memcpy(a + NtfsCheckedAttribute(a).ValueOffset(), value.get(), size);
            ntfs_inode_mark_dirty(ctx->inode);
            ok = true;
        }
    } else if (g_ntfs_errno == kNtfsErrNotFound) {
        // Added where the type order puts it, with its attribute-list entry
        // when the record has a list; the add marks the inode changed.
        if (ntfs_resident_attr_record_add(ni, kNtfsVolumeName, nullptr, 0, value.get(), size, 0, partitionOffset) < 0)
            EngineLog("Error adding resident attribute.\n");
        else
            ok = true;
    } else {
        EngineLog("Lookup of $VOLUME_NAME attribute failed.");
    }
    ntfs_attr_put_search_ctx(ctx);
    if (!ok) return 0;
    ntfs_inode_mark_dirty(ni);
    if (ntfs_inode_sync(ni, partitionOffset)) {
        EngineLog("Error writing MFT Record to disk.\n");
        return 0;
    }
    return 1;
}

int ntfs_write_label(plm::Device* disk, uint64_t bootOffset, const char* label) {
    std::unique_ptr<NtfsDevice> device;
    if (disk) device.reset(new (std::nothrow) NtfsDevice(*disk, bootOffset, NtfsPartitionBytes(*disk, bootOffset)));
    ntfs_volume* vol = device ? ntfs_mount(device.get(), bootOffset) : nullptr;
    if (!vol) {
        EngineLog("Couldn't open the volume.");
        return 0;
    }
    // Writes may reach the volume's clusters and nothing past them.
    device->AllowWrites(0, uint64_t(vol->clusterCount) * vol->clusterSize);
    const int result = ntfs_change_label(vol, label, bootOffset);
    ntfs_umount(vol, bootOffset);
    return result;
}
