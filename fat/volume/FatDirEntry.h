// The 32-byte directory entry as the engine's tools read and change it: the
// classes of entry a walk tells apart, the first cluster (16 bits on FAT16,
// 32 on FAT32) and the 8.3 name as text. The bytes are decoded by
// fat/format/FatStructures.h; this adds what depends on the volume's FAT type.
#pragma once
#include <cstddef>
#include <cstdint>

struct FatVolume;

bool fat_entry_is_active(const uint8_t* entry);  // first name byte not 0
// Active, neither a long-name part nor a label (attribute 0 is a file); a
// directory has the directory bit, a file has not. Deleted entries (0xE5)
// count as active: callers that skip them test fat_entry_is_deleted.
bool fat_entry_is_file(const uint8_t* entry);
bool fat_entry_is_dir(const uint8_t* entry);
bool fat_entry_is_deleted(const uint8_t* entry);
bool fat_entry_is_dot(const uint8_t* entry);   // "." and ".."
bool fat_entry_is_end(const uint8_t* entry);   // 32 zero bytes
bool fat_entry_is_hidden_or_system(const uint8_t* entry);
// A file or directory whose first cluster is neither 0 nor an end-of-chain value.
bool fat_entry_has_chain(const FatVolume* volume, const uint8_t* entry);

// FAT16: the word at 26 (the word at 20 is no part of it); FAT32: the word
// at 20 above the word at 26.
uint64_t fat_entry_first_cluster(const FatVolume* volume, const uint8_t* entry);
// Stores the low half at 26 and, on FAT32, the high half at 20. 0 for a
// cluster the type cannot hold.
int fat_entry_set_first_cluster(const FatVolume* volume, uint8_t* entry, uint64_t cluster);

// The 8.3 name as text ("README", "AUTOEXEC.BAT") into `text` of `size`
// bytes, cut to fit and always terminated; answers the full name's length.
size_t fat_entry_name_text(const uint8_t* entry, char* text, size_t size);
