// A file made on a mounted volume with the engine's writing side alone: a
// record from the MFT allocator, $STANDARD_INFORMATION and $FILE_NAME (parent
// and name) added, an empty resident $DATA added, and the bytes written with
// ntfs_attr_pwrite, which grows the value (non-resident once it no longer
// fits the record) and allocates its clusters; the inode is closed (written
// back). The folder's index is not touched: the file is found through its
// record.
#pragma once
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttributeRecord.h"
#include "ntfs/write/NtfsAttributeWrite.h"
#include "ntfs/write/NtfsMftAlloc.h"

namespace ntfsfile {

// The new file's record number, or -1 with the step and the engine's error
// in `why`. `name` is ASCII, 1 to 16 characters.
inline int64_t MakeEngineFile(ntfs_volume* v, uint64_t parent, const std::string& name,
                              const std::vector<uint8_t>& data, uint64_t offset, std::string* why) {
    const auto fail = [why](const char* step) {
        *why = std::string(step) + ": " + std::to_string(g_ntfs_errno);
        return int64_t(-1);
    };
    if (name.empty() || name.size() > 16) return fail("arguments");
    ntfs_inode* ni = ntfs_mft_record_alloc(v, nullptr, offset);
    if (!ni) return fail("record");
    const uint64_t number = ni->mftNumber;
    const uint16_t links = 1;
    std::memcpy(ni->record + 18, &links, 2);
    ntfs_inode_mark_dirty(ni);

    const int64_t now = static_cast<int64_t>(std::time(nullptr)) * 10000000 + 116444736000000000LL;
    uint8_t si[48] = {};
    for (int i = 0; i < 4; ++i) std::memcpy(si + 8 * i, &now, 8);
    si[32] = 0x20;  // archive
    std::vector<uint8_t> fn(66 + 2 * name.size(), 0);
    std::memcpy(fn.data(), &parent, 8);
    for (int i = 0; i < 4; ++i) std::memcpy(fn.data() + 8 + 8 * i, &now, 8);
    const uint64_t size = data.size();
    std::memcpy(fn.data() + 48, &size, 8);
    fn[56] = 0x20;
    fn[64] = static_cast<uint8_t>(name.size());
    fn[65] = 3;  // Win32 and DOS
    for (size_t i = 0; i < name.size(); ++i) fn[66 + 2 * i] = static_cast<uint8_t>(name[i]);

    const char* step = nullptr;
    if (ntfs_resident_attr_record_add(ni, kNtfsStandardInformation, nullptr, 0, si, sizeof si, 0, offset) < 0)
        step = "$STANDARD_INFORMATION";
    else if (ntfs_resident_attr_record_add(ni, kNtfsFileName, nullptr, 0, fn.data(),
                                           static_cast<uint32_t>(fn.size()), 0, offset) < 0)
        step = "$FILE_NAME";
    else if (ntfs_resident_attr_record_add(ni, kNtfsData, nullptr, 0, nullptr, 0, 0, offset) < 0)
        step = "$DATA";
    if (!step) {
        ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, offset);
        if (!na)
            step = "open $DATA";
        else if (ntfs_attr_pwrite(na, 0, static_cast<int64_t>(size), data.data(), offset) !=
                 static_cast<int64_t>(size))
            step = "write";
        if (na) ntfs_attr_close(na);
    }
    // No folder index holds the name, so there is no copy of it to update.
    ntfs_inode_test_and_clear_file_name_dirty(ni);
    if (step) {
        const int64_t r = fail(step);
        ntfs_inode_close(ni, offset);
        return r;
    }
    if (ntfs_inode_close(ni, offset)) return fail("close");
    return static_cast<int64_t>(number);
}

} // namespace ntfsfile
