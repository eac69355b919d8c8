#include "ntfs/tools/NtfsMove.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "common/EngineLog.h"
#include "ntfs/tools/NtfsDiskRoom.h"
#include "ntfs/tools/NtfsRecordJudgement.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsLogFile.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsLogFileReset.h"
#include "platform/Device.h"

namespace {

// One buffer of this size carries every chunk (800 sectors of 512 bytes).
constexpr uint64_t kChunkBytes = 409600;

const char* const kOpenFailed = "Open device failed in move ntfs volume.";
const char* const kMoveCheckFailed =
    "Check cluster allocation error. please click MENU 'Partition - Check file system' to fix the problem and try "
    "again.";
const char* const kWriteFailed = "Write destination device failed in move ntfs volume.";

// Disk bytes [first, end).
struct Span {
    uint64_t first;
    uint64_t end;
    bool Overlaps(uint64_t a, uint64_t b) const { return a < end && first < b; }
};

// What a move needs of the disk: its length, the length of the partition at
// the volume's start (0 when the table lists none there) and the ranges a
// move must not write over (the other partitions, the table's own sectors).
struct DiskPlan {
    uint64_t diskBytes = 0;
    uint64_t partitionBytes = 0;
    std::vector<Span> taken;
};

bool ReadDiskPlan(plm::Device& disk, uint64_t volumeOffset, uint32_t bytesPerSector, DiskPlan& plan) {
    const NtfsDiskFacts facts = ntfs_disk_facts(disk);
    plan.diskBytes = facts.diskBytes;
    if (plan.diskBytes == 0 || !facts.tableKnown) return false;
    // The first sector holds the table (or its protective copy); on GPT
    // everything outside the usable range is the tables'.
    plan.taken.push_back({0, bytesPerSector});
    if (facts.gpt) {
        plan.taken.push_back({0, facts.usableFirst});
        if (facts.usableLength <= UINT64_MAX - facts.usableFirst)
            plan.taken.push_back({facts.usableFirst + facts.usableLength, UINT64_MAX});
    }
    for (const NtfsDiskPartition& p : facts.partitions) {
        // An extended container (or a link of its chain) begins with a table
        // sector; what lies in it is listed on its own.
        if (p.container) plan.taken.push_back({p.start, p.start + bytesPerSector});
        else if (p.start == volumeOffset) plan.partitionBytes = p.length;
        else plan.taken.push_back({p.start, p.start + p.length});
    }
    return true;
}

// The volume mounted through a device of its own for the length of one
// operation; unmounted on every path.
class MountedForMove {
public:
    MountedForMove(plm::Device& disk, uint64_t offset, uint64_t partitionBytes) : m_offset(offset) {
        m_device.reset(new (std::nothrow) NtfsDevice(disk, offset, partitionBytes));
        NtfsMountFailure failed;
        if (m_device) m_volume = ntfs_mount(m_device.get(), offset, &failed);
        if (m_volume) return;
        EngineLog("%s", kOpenFailed);
        ntfs_log_unmountable_record(failed);
    }
    ~MountedForMove() {
        if (m_volume) ntfs_umount(m_volume, m_offset);
    }
    MountedForMove(const MountedForMove&) = delete;
    MountedForMove& operator=(const MountedForMove&) = delete;

    ntfs_volume* Volume() const { return m_volume; }
    NtfsDevice* Device() const { return m_device.get(); }

private:
    uint64_t m_offset;
    std::unique_ptr<NtfsDevice> m_device;
    ntfs_volume* m_volume = nullptr;
};

// The clusters in use, rebuilt from the runlists of every record judged in
// use; Rebuild is false (logged) when a record or the usage refuses the move.
// A cluster claimed twice refuses it: moving would copy one owner's data
// over the other's.
class ClusterUsage {
public:
    ~ClusterUsage() { std::free(m_check.lcnBitmap.bm); }
    bool Rebuild(ntfs_volume* volume, uint64_t offset) {
        if (resize_check_cluster_allocation(volume, &m_check, offset) == 0) return true;
        EngineLog("%s", kMoveCheckFailed);
        return false;
    }
    bool Used(int64_t cluster) const { return ntfs_bit_get(m_check.lcnBitmap.bm, uint64_t(cluster)) != 0; }
    uint64_t Count(int64_t clusters) const {
        uint64_t used = 0;
        for (int64_t c = 0; c < clusters; ++c) used += Used(c);
        return used;
    }

private:
    ntfs_usage_check m_check{};
};

// The partition's reach for the mount: the table's entry, else to the disk's
// end (the mount then reads only the volume the boot sector describes).
uint64_t ReachFrom(plm::Device& disk, uint64_t offset, uint64_t partitionBytes) {
    if (partitionBytes) return partitionBytes;
    const uint64_t diskBytes = ntfs_disk_facts(disk).diskBytes;
    return diskBytes > offset ? diskBytes - offset : UINT64_MAX - offset;
}

// One chunk copied: whole into the buffer, then out to the destination.
// *wrote (when given) tells whether a write was tried: after a failed one the
// destination may hold part of the chunk, and the buffer still holds it all.
int64_t MoveChunk(const NtfsMoveIo* io, int64_t firstCluster, uint32_t clusterSize, int64_t byteCount,
                  uint64_t sourceOffset, uint64_t destinationOffset, bool* wrote) {
    if (wrote) *wrote = false;
    if (!io || !io->source || !io->destination || !io->buffer || firstCluster < 0 || byteCount <= 0 ||
        clusterSize == 0 || uint64_t(firstCluster) > uint64_t(INT64_MAX) / clusterSize)
        return 0;
    const int64_t count = (byteCount + 511) / 512 * 512;
    if (uint64_t(count) > io->bufferBytes) return 0;
    const int64_t position = firstCluster * int64_t(clusterSize);
    // Read whole before any of it is written: source and destination may
    // overlap inside one chunk. A read or write that does not move every
    // byte fails (each transfer already retried sector by sector).
    if (ntfs_pread(io->source, position, count, io->buffer, sourceOffset) != count) return 0;
    if (destinationOffset + uint64_t(position) == 0) return 0;
    if (wrote) *wrote = true;
    // Where the disk refuses the whole chunk, its sectors go one by one from
    // the end that overwrites no source still unwritten (from the top when
    // the destination lies above): the first refused then splits the chunk
    // cleanly, each side whole at one place.
    const NtfsWriteOrder order{destinationOffset > sourceOffset, 0};
    if (ntfs_pwrite_ordered(io->destination, position, count, io->buffer, destinationOffset, order, nullptr) != count)
        return 0;
    return count;
}

// Clusters [low, low + length).
struct ClusterSpan {
    int64_t low;
    int64_t length;
};

// What a failed move has to put back so that the volume at the old start
// reads as before. Every cluster in use on the copied side of `edge` is
// still whole at the destination: the copy order never writes a later
// cluster over an earlier one's destination. They go back in the reverse of
// the copy order, in chunks gathered anew from the cluster usage (each read
// whole before it is written), which never writes over the destination of a
// cluster still to go back; so only the edge is kept, not a list of the
// chunks, which on a fragmented volume would grow with every one of them.
// The chunk whose write failed is still whole in the buffer, and goes back
// first.
//
// Old and new places overlap by all but the move's distance: a write at the
// old place overwrites the destination copy of the bytes that distance away
// on the copied side. So every write goes in one order over the volume (up
// it when the copy ran down, down it when it ran up), in pieces no longer
// than that distance: each overwrites only copies already put back. The
// first sector that refuses and does not hold its bytes already ends the
// undo there: on the side put back every byte lies at the old start, from
// that sector on at the new start, none lost.
struct MoveUndo {
    NtfsDevice* oldPlace;       // the old partition, writable
    NtfsDevice* newPlace;       // the destination
    uint64_t oldOffset, newOffset;
    uint64_t clusterBytes;
    int64_t clusters;
    bool down;
    const ClusterUsage* usage;
    int64_t chunkClusters;
    // Copied: every cluster in use of [edge, clusters) when the copy runs
    // down, of [0, edge) when it runs up.
    int64_t edge;
    ClusterSpan failed{0, 0};   // length 0: no chunk's write failed
    uint8_t* buffer;            // holds the failed chunk
    uint64_t bufferBytes;
    // The old partition's last sector (its backup boot sector, past the
    // clusters) when a destination covers it: put back after the chunks,
    // whose destinations must be read first. Empty: not covered.
    int64_t oldLastAt = 0;
    std::vector<uint8_t> oldLast;
    // False when no destination lies on the old partition: nothing there
    // was written, and nothing is written back.
    bool overlaps = true;

    // The order of every write back to the old place.
    NtfsWriteOrder Order() const {
        const uint64_t distance = newOffset > oldOffset ? newOffset - oldOffset : oldOffset - newOffset;
        return NtfsWriteOrder{!down, distance < uint64_t(INT64_MAX) ? int64_t(distance) : 0};
    }

    // Logs where the volume's bytes lie once the undo stopped at volume byte
    // `split`: when the copy ran down, every byte in use below it lies at
    // the old start and the rest at the new one; when it ran up, those below
    // it at the new start and the rest at the old one.
    void LogDamaged(uint64_t split) const {
        const int64_t cut = int64_t(split / clusterBytes), into = int64_t(split % clusterBytes / 512);
        // The clusters that lie whole only at the new start.
        const int64_t first = down ? cut + (into ? 1 : 0) : 0, last = down ? clusters - 1 : cut - 1;
        const auto newSector = static_cast<unsigned long long>(newOffset / 512);
        const auto oldSector = static_cast<unsigned long long>(oldOffset / 512);
        if (first <= last)
            EngineLog("The move could not be undone: the volume is damaged. Its clusters in use from %lld to %lld lie "
                      "whole only at the new start (sector %llu), the others at the old start (sector %llu).",
                      static_cast<long long>(first), static_cast<long long>(last), newSector, oldSector);
        else
            EngineLog("The move could not be undone: the volume is damaged. Its clusters in use lie whole at the old "
                      "start (sector %llu), none whole only at the new start (sector %llu).",
                      oldSector, newSector);
        if (into)
            EngineLog("Cluster %lld lies in two parts: its first %lld sectors at the %s start, the rest at the %s "
                      "start.",
                      static_cast<long long>(cut), static_cast<long long>(into), down ? "old" : "new",
                      down ? "new" : "old");
    }

    // `c` written back from the buffer; false when the undo must stop, with
    // the volume byte where it stopped in *split (LogDamaged).
    bool Write(const ClusterSpan& c, uint64_t* split) const {
        const int64_t at = c.low * int64_t(clusterBytes), bytes = c.length * int64_t(clusterBytes);
        // A write refused before any request: nothing of `c` moved.
        int64_t refused = down ? at : at + bytes - int64_t(oldPlace->SectorBytes());
        if (ntfs_pwrite_or_same(oldPlace, at, bytes, buffer, oldOffset, Order(), &refused)) return true;
        // Up the volume the refused sector is the first not put back; down
        // it, the last still at the new start.
        *split = uint64_t(refused) + (down ? 0 : oldPlace->SectorBytes());
        return false;
    }

    // One chunk from the destination back to the old place; false (split
    // set) when it cannot go back.
    bool PutBack(const ClusterSpan& c, uint64_t* split) const {
        const int64_t at = c.low * int64_t(clusterBytes), bytes = c.length * int64_t(clusterBytes);
        if (uint64_t(bytes) <= bufferBytes && ntfs_pread(newPlace, at, bytes, buffer, newOffset) == bytes)
            return Write(c, split);
        // Nothing of it was written: all of it still lies at the new start.
        *split = uint64_t(down ? at : at + bytes);
        return false;
    }

    // Logs what became of the volume. True when it reads as before.
    bool Run() const {
        // Every read follows a write to the same disk through another device.
        newPlace->UseReadAhead(false);
        if (!overlaps) {
            EngineLog("The move wrote nothing over the volume at sector %llu: it reads as before.",
                      static_cast<unsigned long long>(oldOffset / 512));
            return true;
        }
        uint64_t split = 0;
        // The failed chunk first: it lies next to the edge, on the side the
        // undo starts from.
        if (failed.length && !Write(failed, &split)) {
            LogDamaged(split);
            return false;
        }
        // From the edge back over the copied side: up the volume when the
        // copy ran down, down it when the copy ran up.
        ClusterSpan chunk{0, 0};
        const auto putBack = [&] {
            if (chunk.length && !PutBack(chunk, &split)) return false;
            chunk.length = 0;
            return true;
        };
        const int64_t copied = down ? clusters - edge : edge;
        bool stopped = false;
        for (int64_t i = 0; i < copied && !stopped; ++i) {
            const int64_t c = down ? edge + i : edge - 1 - i;
            if (!usage->Used(c)) {
                stopped = !putBack();
                continue;
            }
            if (chunk.length == chunkClusters && !putBack()) {
                stopped = true;
                continue;
            }
            if (chunk.length == 0 || !down) chunk.low = c;
            ++chunk.length;
        }
        if (stopped || !putBack()) {
            LogDamaged(split);
            return false;
        }
        if (!oldLast.empty() &&
            !ntfs_pwrite_or_same(oldPlace, oldLastAt, int64_t(oldLast.size()), oldLast.data(), oldOffset))
            EngineLog("The backup boot sector at sector %llu could not be put back.",
                      static_cast<unsigned long long>((oldOffset + uint64_t(oldLastAt)) / 512));
        EngineLog("The move was undone: every cluster it had copied was copied back, and the volume at sector %llu "
                  "reads as before.",
                  static_cast<unsigned long long>(oldOffset / 512));
        return true;
    }
};

} // namespace

int64_t ntfs_move_chunk(const NtfsMoveIo* io, int64_t firstCluster, uint32_t clusterSize, int64_t byteCount,
                        uint64_t sourceOffset, uint64_t destinationOffset) {
    return MoveChunk(io, firstCluster, clusterSize, byteCount, sourceOffset, destinationOffset, nullptr);
}

int ntfs_move_estimate(plm::Device* disk, uint64_t /*unused*/, uint64_t startSector, uint32_t bytesPerSector,
                       uint32_t perCluster, uint64_t* estimate, uint64_t* accumulator) {
    if (!disk || bytesPerSector == 0 || startSector > UINT64_MAX / bytesPerSector) return 0;
    const uint64_t offset = startSector * bytesPerSector;
    if (!ntfs_boot_sector_fits(*disk, offset)) return 0;
    MountedForMove mounted(*disk, offset, ReachFrom(*disk, offset, 0));
    if (!mounted.Volume()) return 0;
    ClusterUsage usage;
    if (!usage.Rebuild(mounted.Volume(), offset)) return 0;
    uint64_t value = usage.Count(mounted.Volume()->clusterCount) * perCluster;
    value += value / 5;
    if (estimate) *estimate = value;
    if (accumulator) *accumulator += value;
    return 1;
}

int ntfs_volume_move(plm::Device* disk, uint64_t newStart, uint64_t oldStart, uint32_t bytesPerSector,
                     uint32_t sectorsPerCluster, uint64_t* progress, uint64_t* estimate, uint64_t* progress2) {
    if (!disk || bytesPerSector == 0 || bytesPerSector % 512 != 0 || oldStart > UINT64_MAX / bytesPerSector ||
        newStart > UINT64_MAX / bytesPerSector)
        return 0;
    const uint64_t oldOffset = oldStart * bytesPerSector;
    const uint64_t newOffset = newStart * bytesPerSector;
    DiskPlan plan;
    if (!ReadDiskPlan(*disk, oldOffset, bytesPerSector, plan)) {
        EngineLog("The disk does not tell its size and partitions: the destination of the move cannot be checked.");
        return 0;
    }
    // Clusters past the partition's end are not the volume's: the copy
    // would take a neighbour's bytes along, or lose the volume's own.
    if (!ntfs_boot_sector_fits(*disk, oldOffset, plan.partitionBytes)) return 0;
    MountedForMove mounted(*disk, oldOffset, ReachFrom(*disk, oldOffset, plan.partitionBytes));
    ntfs_volume* volume = mounted.Volume();
    if (!volume) return 0;
    // A volume not shut down cleanly may hold clusters that only its
    // journal gives to a file: the copy would leave them behind.
    if ((volume->volumeFlags & kNtfsVolumeDirty) || ntfs_volume_check_logfile(volume, oldOffset)) {
        EngineLog("%s", ntfshelp::kUncleanVolume);
        // A journal whose record does not load is named, as other records are.
        if (!(volume->volumeFlags & kNtfsVolumeDirty))
            ntfs_name_failed_record(volume, kNtfsLogFileRecord, nullptr, oldOffset);
        return 0;
    }
    ClusterUsage usage;
    if (!usage.Rebuild(volume, oldOffset)) return 0;
    const int64_t clusters = volume->clusterCount;
    const uint64_t clusterBytes = volume->clusterSize;
    if (uint64_t(sectorsPerCluster) * bytesPerSector != clusterBytes) {
        EngineLog("The cluster size given for the move is not the volume's.");
        return 0;
    }
    uint64_t sectors = usage.Count(clusters) * sectorsPerCluster;
    if (estimate) *estimate = sectors + sectors / 5;

    // The destination: the whole partition (the volume when the table has no
    // entry for it) at the new start, inside the disk and clear of the rest
    // of the table.
    const uint64_t volumeBytes = uint64_t(clusters) * clusterBytes;
    const uint64_t rangeBytes = std::max(plan.partitionBytes, volumeBytes);
    if (newOffset == 0 || newOffset > plan.diskBytes || rangeBytes > plan.diskBytes - newOffset) {
        EngineLog("The destination of the move does not lie inside the disk.");
        return 0;
    }
    for (const Span& s : plan.taken)
        if (s.Overlaps(newOffset, newOffset + rangeBytes)) {
            EngineLog("The destination of the move overlaps another partition or the partition table.");
            return 0;
        }
    if (newOffset == oldOffset) return 1;

    // The backup boot sector in the partition's last sector, past the
    // clusters, goes along; read now, before any copy can reach it.
    const uint32_t unit = std::max<uint32_t>(mounted.Device()->SectorBytes(), 512);
    std::vector<uint8_t> backup, oldLast;
    if (plan.partitionBytes >= volumeBytes + unit) {
        backup.resize(unit);
        NtfsDevice whole(*disk, oldOffset, plan.partitionBytes);
        if (ntfs_pread(&whole, int64_t(plan.partitionBytes - unit), unit, backup.data(), oldOffset) != unit) {
            EngineLog("%s", kWriteFailed);
            return 0;
        }
        oldLast = backup;
        if (!ntfs_boot_sector_is_ntfs(backup.data())) backup.clear();
    }

    NtfsDevice destination(*disk, newOffset, rangeBytes);
    destination.AllowWrites(0, rangeBytes);
    // The old place, writable only for putting back what a failed move wrote there.
    const uint64_t oldRange = std::max(plan.partitionBytes, volumeBytes);
    NtfsDevice oldPlace(*disk, oldOffset, oldRange);
    oldPlace.AllowWrites(0, oldRange);
    std::vector<uint8_t> buffer(std::max<uint64_t>(kChunkBytes, clusterBytes));
    const NtfsMoveIo io{mounted.Device(), &destination, buffer.data(), buffer.size()};
    // Towards the disk's end the copy starts at the top, towards its start
    // at the bottom: then no destination lies on a source still to be read.
    const bool down = newOffset > oldOffset;
    const uint64_t chunkClusters = std::max<uint64_t>(1, buffer.size() / clusterBytes);
    MoveUndo undo{&oldPlace, &destination, oldOffset, newOffset, clusterBytes, clusters, down, &usage,
                  int64_t(chunkClusters), down ? clusters : 0, {0, 0}, buffer.data(), buffer.size(), 0, {}, true};
    undo.overlaps = Span{newOffset, newOffset + rangeBytes}.Overlaps(oldOffset, oldOffset + oldRange);
    const uint64_t oldLastAt = oldOffset + plan.partitionBytes - unit;
    if (!oldLast.empty() && Span{newOffset, newOffset + rangeBytes}.Overlaps(oldLastAt, oldLastAt + unit)) {
        undo.oldLastAt = int64_t(plan.partitionBytes - unit);
        undo.oldLast = oldLast;
    }
    // A failed move leaves the volume at the old start as it was (or says
    // plainly where its data now lies); the caller then keeps the table.
    const auto fail = [&]() {
        EngineLog("%s", kWriteFailed);
        io.source->DropReadAhead();
        undo.Run();
        return 0;
    };
    // Towards the disk's end it lies past the old partition; towards its
    // start it is written after every cluster was copied, so where it falls
    // on the old volume the undo copies those clusters back over it.
    auto writeBackup = [&] {
        if (backup.empty()) return true;
        return ntfs_pwrite(&destination, int64_t(plan.partitionBytes - unit), unit, backup.data(), newOffset) == unit;
    };

    if (down && !writeBackup()) return fail();
    int64_t low = 0, length = 0;  // the chunk being gathered
    auto copy = [&]() -> bool {
        if (length == 0) return true;
        const int64_t bytes = length * int64_t(clusterBytes);
        bool wrote = false;
        if (MoveChunk(&io, low, uint32_t(clusterBytes), bytes, oldOffset, newOffset, &wrote) != bytes) {
            if (wrote) undo.failed = {low, length};
            return false;
        }
        undo.edge = down ? low : low + length;
        // The source's read-ahead never serves bytes from before a write.
        io.source->DropReadAhead();
        const uint64_t moved = uint64_t(length) * sectorsPerCluster;
        if (progress) *progress += moved;
        if (progress2) *progress2 += moved;
        length = 0;
        return true;
    };
    for (int64_t i = 0; i < clusters; ++i) {
        const int64_t c = down ? clusters - 1 - i : i;
        if (!usage.Used(c)) {
            if (!copy()) return fail();
            continue;
        }
        if (uint64_t(length) == chunkClusters && !copy()) return fail();
        if (length == 0 || down) low = c;
        ++length;
    }
    if (!copy()) return fail();
    if (!down && !writeBackup()) return fail();
    return 1;
}
