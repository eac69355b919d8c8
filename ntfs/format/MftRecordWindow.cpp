/*
 * Reads one $MFT record by number. FindMftExtent gives its extent; the bytes come from a
 * MftRecordWindow when one can serve them and straight from the device otherwise. Only a record
 * that passes the "FILE" check gets its fix-up.
 */
#include "ntfs/format/MftRecordWindow.h"

#include <algorithm>
#include <cstring>

#include "ntfs/format/NtfsRecords.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

bool MftRecordWindow::Copy(plm::Device& device, uint64_t at, uint8_t* out, uint32_t size, uint32_t unit,
                           uint64_t limit) {
    // On a miss the window is refilled starting at `at` itself, with up to 409,600 bytes and cut
    // at `limit`. A short read still becomes the window, so a later record inside what was read is
    // served from it.
    if (at < m_start || at - m_start + size > m_length) {
        if (at >= limit || limit - at < size) return false;
        m_bytes.resize(kNtfsBufferBytes);
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(kNtfsBufferBytes, limit - at));
        m_start = at;
        m_length = plm::ReadDeviceRange(device, at, m_bytes.data(), want, unit);
        if (m_length < size) return false;
    }
    std::memcpy(out, m_bytes.data() + (at - m_start), size);
    return true;
}

MftRecordRead ReadMftRecord(plm::Device& device, uint64_t partitionOffset, const MftExtent* extents,
                            const NtfsBootSector& boot, uint64_t record, uint8_t* buffer, MftRecordWindow* window) {
    const MftExtent* extent = FindMftExtent(extents, record);
    if (!extent) return MftRecordRead::NoExtent;
    const uint32_t size = static_cast<uint32_t>(boot.nMftRecordBytes);
    const uint64_t at = partitionOffset + MftRecordPosition(*extent, record, boot);
    // The window reaches no further than the extent's last record.
    const uint64_t end = partitionOffset + MftRecordPosition(*extent, extent->nLastRecord, boot) + size;
    // When no window is given, or the window cannot serve the bytes, the record is read directly,
    // so a failed window read only adds a second read.
    const bool copied = window && window->Copy(device, at, buffer, size, NtfsSectorUnit(boot), end);
    if (!copied && plm::ReadDeviceRange(device, at, buffer, size, NtfsSectorUnit(boot)) < size)
        return MftRecordRead::Unreadable;
    if (!IsNtfsFileRecord(plm::ByteView(buffer, size))) return MftRecordRead::NotFile;
    // A damaged record keeps what its sound strides hold, for the callers
    // that take a file from it as far as it goes.
    if (!ApplyNtfsFixupSalvaging(buffer, size)) return MftRecordRead::Damaged;
    return MftRecordRead::Ok;
}
