// LZNT1, the compression of NTFS-compressed attributes: a compression block
// holds a sequence of chunks, each of which expands to 4,096 bytes.
#pragma once
#include <cstdint>

// Bytes one chunk expands to.
constexpr uint32_t kLznt1ChunkBytes = 4096;
// The NTFS engine's error number for data that does not decode (-EOVERFLOW).
constexpr int32_t kNtfsErrOverflow = -25;

// Expands the compression block `cb` (`cbSize` bytes, as read from the
// block's clusters) into `dest` (`destSize` bytes). The data ends at the
// block's end, at a chunk header of 0, or when the destination is full. A
// compressed chunk whose data ends early is zero-filled to its 4,096 bytes.
//
// Returns 0, or -1 when the data does not decode (a chunk that would not fit
// the destination or the block, a back-reference before the chunk's start
// or past its end, a token cut off by the chunk's end): then the message
// "Failed. Returning -_EOVERFLOW.\n" goes to the engine log and g_ntfs_errno
// is -25. Either way nothing is read or written outside the two buffers, and
// the destination bytes that the data did not reach are zero.
int ntfs_decompress(uint8_t* dest, uint32_t destSize, const uint8_t* cb, uint32_t cbSize);

// As ntfs_decompress; `used` (when not null) gets how many bytes of `cb`,
// from its first, the expansion looked at: the headers it read and every
// chunk it took, whole. No byte past them changes the result (they are past
// the data's end marker, or in chunks the destination had no room for).
int Lznt1Expand(uint8_t* dest, uint32_t destSize, const uint8_t* cb, uint32_t cbSize, uint32_t* used);
