#include "ntfs/volume/NtfsCollate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "ntfs/format/NtfsFields.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/ByteView.h"

namespace {

int Sign(int64_t d) { return d < 0 ? -1 : d > 0 ? 1 : 0; }

// The name of a $FILE_NAME key, copied out (the key's bytes need not be
// aligned); false when the key is too short for the length it gives.
bool KeyName(const void* key, int length, std::vector<ntfschar>& name) {
    const NtfsFileNameView value{plm::ByteView(key, static_cast<size_t>(length))};
    // A key too short for the length reads a length of 0, and is too short for the name too.
    const uint8_t units = value.NameLength();
    if (!value.bytes.Has(ntfsfield::filename::kName, 2u * units)) return false;
    name.resize(units);
    for (uint32_t i = 0; i < units; ++i) name[i] = NtfsFileNameUnit(value, i);
    return true;
}

} // namespace

int ntfs_is_collation_rule_supported(uint32_t rule) {
    return rule == kNtfsCollationBinary || rule == kNtfsCollationFileName || rule == kNtfsCollationUlong;
}

int ntfs_collate_binary(const ntfs_volume*, const void* key1, int length1, const void* key2, int length2) {
    const size_t common = static_cast<size_t>(std::min(length1, length2));
    if (common) {
        int c = std::memcmp(key1, key2, common);
        if (c) return c < 0 ? -1 : 1;
    }
    return Sign(int64_t(length1) - length2);
}

int ntfs_collate_ntfs_ulong(const ntfs_volume*, const void* key1, int length1, const void* key2, int length2) {
    if (length1 != 4 || length2 != 4) return kNtfsCollationError;
    const uint32_t a = plm::ByteView(key1, 4).u32(0);  // raw: the key is one 32-bit number, no fields to name
    const uint32_t b = plm::ByteView(key2, 4).u32(0);  // raw: as above
    return a < b ? -1 : a > b ? 1 : 0;
}

int ntfs_collate_file_name(const ntfs_volume* volume, const void* key1, int length1, const void* key2, int length2) {
    std::vector<ntfschar> a, b;
    if (!KeyName(key1, length1, a) || !KeyName(key2, length2, b)) return kNtfsCollationError;
    const auto na = static_cast<uint32_t>(a.size()), nb = static_cast<uint32_t>(b.size());
    int c = ntfs_names_collate(a.data(), na, b.data(), nb, kNtfsCollationError, true, volume->upcase,
                               volume->upcase ? volume->upcaseLength : 0);
    if (c) return c;
    return ntfs_names_collate(a.data(), na, b.data(), nb, kNtfsCollationError, false, nullptr, 0);
}

int ntfs_collate(const ntfs_volume* volume, uint32_t rule, const void* key1, int length1, const void* key2,
                 int length2) {
    if (!volume || !key1 || !key2 || length1 < 0 || length2 < 0) return kNtfsCollationError;
    switch (rule) {
    case kNtfsCollationBinary: return ntfs_collate_binary(volume, key1, length1, key2, length2);
    case kNtfsCollationFileName: return ntfs_collate_file_name(volume, key1, length1, key2, length2);
    case kNtfsCollationUlong: return ntfs_collate_ntfs_ulong(volume, key1, length1, key2, length2);
    default: return kNtfsCollationError;
    }
}
