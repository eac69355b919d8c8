// Key order of NTFS indexes: the collation rules a lookup can follow
// (binary, file name, unsigned 32-bit number).
#pragma once
#include <cstdint>

struct ntfs_volume;

constexpr uint32_t kNtfsCollationBinary = 0x00;
constexpr uint32_t kNtfsCollationFileName = 0x01;
constexpr uint32_t kNtfsCollationUlong = 0x10;

// What a collation answers for keys that cannot be put in order.
constexpr int kNtfsCollationError = -2;

// 1 for the rules above, else 0.
int ntfs_is_collation_rule_supported(uint32_t rule);

// -1, 0 or 1 as key 1 sorts before, with or after key 2; kNtfsCollationError
// for a null volume or key, a negative length, an unsupported rule, or keys
// the rule cannot read (a number that is not 4 bytes, a file-name key too
// short for the name it claims).
int ntfs_collate(const ntfs_volume* volume, uint32_t rule, const void* key1, int length1, const void* key2,
                 int length2);

// Bytes over the shorter length, then the shorter key first.
int ntfs_collate_binary(const ntfs_volume* volume, const void* key1, int length1, const void* key2, int length2);
// $FILE_NAME values: the names through the volume's upcase table, and when
// they are equal so, as they are ('A' before 'a').
int ntfs_collate_file_name(const ntfs_volume* volume, const void* key1, int length1, const void* key2, int length2);
// Two little-endian unsigned 32-bit numbers.
int ntfs_collate_ntfs_ulong(const ntfs_volume* volume, const void* key1, int length1, const void* key2, int length2);
