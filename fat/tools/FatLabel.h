// Volume labels written into the root directory of a FAT16 or FAT32 volume
// that lies at a byte offset of a disk. The writers open the volume with the
// engine (boot sector, layout, FAT copy 0), so the root is found where the
// volume says it is (the FAT32 root through its root-cluster field and its
// chain, the FAT16 root as the area its root entries fill), and every
// transfer stays inside the file system's own sectors.
#pragma once
#include <cstdint>

#include "platform/Clock.h"

namespace plm {
class Device;
}

// The 32-byte label entry: up to 11 characters of `label` (to its first
// zero) padded with spaces, attribute 0x08, the local time at 22 and date at 24.
void fat_label_entry(uint8_t* entry, const char* label, const plm::LocalTime& now);

// The label writers on an existing volume. A boot sector with neither type
// text ("FAT32" at 82, "FAT16" at 54), or with only the other type's text,
// answers 0 (logged), nothing written; one that
// carries the writer's text but is no volume the engine opens, or whose root is invalid,
// answers 0, as does a root with no room: the label goes into the root's
// label entry when it has one, else into its first free or deleted entry.
// A failed write answers 0 and leaves the disk's error in g_dwLastWriteError.
int fat_label_fat32(plm::Device* handle, uint64_t byteOffset, const char* label, uint32_t bytesPerSector);
int fat_label_fat16(plm::Device* handle, uint64_t byteOffset, const char* label, uint32_t bytesPerSector);
// The label of a volume just formatted: into the first entry of its root.
// A boot sector with neither type text answers 0 (logged), nothing written.
int fat_label_after_format(plm::Device* handle, uint64_t byteOffset, const char* label, uint32_t bytesPerSector);
