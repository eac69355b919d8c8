// Setting the size of an attribute's value: a resident value resized in
// place, made non-resident, or given room by making other attributes
// non-resident or moving records out of the MFT record; a non-resident
// value shrunk (its clusters freed, made resident again at 0) or grown (by
// clusters, or by a hole for $DATA from NTFS 3.0 on), with its mapping
// pairs rewritten. An expansion that fails after allocating gives the
// clusters back and restores the runlist and the records.
#pragma once
#include <cstdint>

struct ntfs_attr;

// 0, or -1: -2 a missing attribute, a negative size or $MFT's own $DATA;
// -3 encrypted; -10 compressed; -15 no room; -24 a record not found or
// corrupt; +34 a size outside the $AttrDef bounds; else the error of the
// failed step. The size it already has: 0, nothing touched.
int ntfs_attr_truncate(ntfs_attr* attr, int64_t newSize, uint64_t partitionOffset);

// The three cases behind ntfs_attr_truncate; same results.
int ntfs_resident_attr_resize(ntfs_attr* attr, int64_t newSize, uint64_t partitionOffset);
int ntfs_non_resident_attr_shrink(ntfs_attr* attr, int64_t newSize, uint64_t partitionOffset);
int ntfs_non_resident_attr_expand(ntfs_attr* attr, int64_t newSize, uint64_t partitionOffset);
