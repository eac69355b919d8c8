// Preparing a volume to be changed by a tool: the journal ($LogFile's data)
// overwritten with 0xFF bytes so no replay of it can undo the change, and
// the volume flags (the dirty flag among them) written into $Volume.
#pragma once
#include <cstdint>

struct ntfs_attr;
struct ntfs_volume;

// The bits of the volume flags that are ever stored.
constexpr uint32_t kNtfsVolumeFlagsMask = 0xC03F;
constexpr uint32_t kNtfsVolumeDirty = 0x0001;

// Overwrites $LogFile's unnamed $DATA (left open) with 0xFF after reading it
// whole: 0 (also when the volume already knows it empty), or -1: -4 out of
// memory, -24 resident, read short or a write that moved nothing, else the
// failed transfer's error. The volume's $LogFile-empty flag is set only when
// every byte was written.
int ntfs_empty_logfile(ntfs_attr* attr, uint64_t partitionOffset);

// Opens $LogFile (record 2), empties it and closes it: 0, or -1 with -2 for
// no volume, else the error of the open, the emptying or the close.
int ntfs_logfile_reset(ntfs_volume* volume, uint64_t partitionOffset);

// Stores `flags` & kNtfsVolumeFlagsMask in the volume and in $Volume's
// $VOLUME_INFORMATION and writes the record back at once: 0, or -1 with -2
// for no volume or $Volume inode, -24 for a damaged $VOLUME_INFORMATION
// (nothing changed), else the lookup's or write-back's error.
int ntfs_volume_write_flags(ntfs_volume* volume, uint32_t flags, uint64_t partitionOffset);
