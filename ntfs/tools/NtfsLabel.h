// The volume label writer: the label, in the thread's ANSI code page, stored
// as $Volume's $VOLUME_NAME (resized in place, or added where the record has
// none) and the record written back. It refuses a volume whose journal is
// not clean or whose dirty flag is set, before it changes anything.
#pragma once
#include <cstdint>

namespace plm {
class Device;
}
struct ntfs_volume;

// Mounts the volume at `bootOffset` of `disk`, changes its label and
// unmounts it: 1, or 0 with the reason in the engines' message log.
int ntfs_write_label(plm::Device* disk, uint64_t bootOffset, const char* label);
// The label of a mounted volume (null: nothing changes, 1). At most 128
// UTF-16 units are kept. 1, or 0 with a message.
int ntfs_change_label(ntfs_volume* volume, const char* label, uint64_t partitionOffset);
// Gives the resident attribute at `attribute` of `record` a value of
// `newLength` bytes, moving the rest of the record: 0, or -1 when the record
// has no room (nothing changed).
int ntfs_resident_value_resize(uint8_t* record, uint8_t* attribute, uint32_t newLength);
