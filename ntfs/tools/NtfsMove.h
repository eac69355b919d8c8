// Moving an NTFS volume to another start on the same disk: every cluster in
// use is copied to the same cluster number at the new place; free clusters
// are not copied, and nothing inside the volume changes. The partition's
// last sector, when it holds the backup boot sector (past the volume's
// clusters), goes along.
//
// The move does not touch the partition table: the caller points the
// partition's entry at the new start once the move answered 1. Until then
// the table names the old place. A move that fails after it began to write
// undoes what it wrote: the chunk whose write failed goes back from the
// buffer, then the clusters already copied from their destination in the
// reverse of the copy order (each still whole there), and the volume at the
// old place reads as before (the log says so). Either way the caller must
// not move the entry after a failure.
//
// When a write of the undo is refused too, the volume is damaged but nothing
// is lost, and the log says where each byte lies. Old and new places overlap
// when the move is shorter than the volume, and a write at the old place
// overwrites the destination copy of the bytes that far away on the copied
// side; so the undo writes in one order over the volume (up it when the copy
// ran down, down it when it ran up), in pieces no longer than the move, and
// each piece overwrites only bytes already put back. The first sector that
// refuses and does not hold its bytes already ends the undo there: every
// cluster in use on the side already put back lies whole at the old start,
// every one from that sector on whole at the new start, and a cluster the
// sector falls inside lies in two parts, split at that sector; the log names
// the clusters at the new start and the split to the sector. The copy itself
// keeps to the same rule: a chunk the disk refuses goes again sector by
// sector from the end that overwrites no source still to be read, so its
// first refused sector splits it cleanly too (a disk that wrote part of a
// request it refused is not accounted for: only the buffer then holds those
// bytes, and a second refusal can cost them).
//
// The clusters copied are the rebuilt cluster usage of `NtfsRecordJudgement.h` (a cluster claimed twice refuses the
// move), in chunks of at most 409,600 bytes. The destination's length is the partition's, else the volume's. The
// undo gathers its chunks anew from the cluster usage, so only the edge of the copied side is kept (each cluster is
// still whole there: the copy order never writes over an earlier cluster's destination, the undo order never over
// one still to go back), and writes through the ordered `ntfs_pwrite_or_same` (a sector that refuses counts when it
// already holds its bytes).
#pragma once
#include <cstdint>

namespace plm {
class Device;
}
class NtfsDevice;

// The two ends of a move and its copy buffer: the source is the mounted
// volume's device (reads only inside the volume), the destination a device
// that may write the destination range and nothing else.
struct NtfsMoveIo {
    NtfsDevice* source;
    NtfsDevice* destination;
    uint8_t* buffer;
    uint64_t bufferBytes;
};

// Counts `perCluster` for every cluster in use of the volume starting at
// sector `startSector` (sectors of `bytesPerSector` bytes), adds a fifth, and
// stores it in *estimate and adds it to *accumulator. 1, or 0 with a message
// (the boot sector counts more sectors than the disk or partition holds, the
// volume does not mount or its cluster usage does not hold). Nothing is
// written. `unused` is not used.
int ntfs_move_estimate(plm::Device* disk, uint64_t unused, uint64_t startSector, uint32_t bytesPerSector,
                       uint32_t perCluster, uint64_t* estimate, uint64_t* accumulator);

// Moves the volume at sector `oldStart` to sector `newStart`. A volume marked
// dirty, whose journal is not clean, or whose boot sector counts more sectors
// than its partition or the disk holds is refused. Before anything is written the destination is
// checked: it lies inside the disk, not at its first sector, and overlaps no
// other partition of the disk's table (nor its table sectors); the disk must
// answer for its length and its table. The copy runs from the end that
// cannot overwrite data still to be read: down from the last cluster when
// the volume moves towards the disk's end, up from cluster 0 otherwise. *estimate receives the sectors to copy plus a fifth;
// both counters grow by each chunk's sectors. `sectorsPerCluster` must be
// the volume's own. 1 when every cluster in use was copied, else 0 with a
// message ("Write destination device failed in move ntfs volume." for a
// failed chunk or backup boot sector, followed by what the undo did).
int ntfs_volume_move(plm::Device* disk, uint64_t newStart, uint64_t oldStart, uint32_t bytesPerSector,
                     uint32_t sectorsPerCluster, uint64_t* progress, uint64_t* estimate, uint64_t* progress2);

// Copies `byteCount` bytes (rounded up to whole 512-byte sectors) from
// cluster `firstCluster` of the source to the same cluster of the
// destination, the offsets being the partitions' starts on the disk. The
// whole count is read into the buffer before any of it is written. The bytes
// written, or 0: a read or write that does not move every byte (each is
// tried once whole, then sector by sector, the write from its last sector
// down when the destination lies above the source), a count the buffer
// cannot hold, or a destination at the disk's first byte.
int64_t ntfs_move_chunk(const NtfsMoveIo* io, int64_t firstCluster, uint32_t clusterSize, int64_t byteCount,
                        uint64_t sourceOffset, uint64_t destinationOffset);
