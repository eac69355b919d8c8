// The NTFS engine's device: a disk that the caller opened, the partition on
// it, and the byte ranges that transfers may reach. Every engine function
// that can reach the disk takes the partition's byte offset last and passes
// it down; only the transfers below add it to a position.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace plm {
class Device;
}

class NtfsDevice {
public:
    // The partition lies at [partitionOffset, partitionOffset + partitionBytes)
    // of the disk. Reads may reach all of it; writes nothing until AllowWrites.
    NtfsDevice(plm::Device& device, uint64_t partitionOffset, uint64_t partitionBytes);

    plm::Device& Disk() const { return *m_device; }
    uint64_t PartitionOffset() const { return m_first; }
    uint64_t PartitionBytes() const { return m_partitionEnd - m_first; }
    // The disk's transfer unit: 512, or its own larger sector size.
    uint32_t SectorBytes() const { return m_unit; }

    // Once mounted, reads stop at the volume's end (cluster count × cluster
    // size) too: a runlist that points past it is corrupt, not data.
    void LimitToVolume(uint64_t volumeBytes);
    // Writes may reach [from, to) of the partition (cut to the partition).
    void AllowWrites(uint64_t from, uint64_t to);
    void ForbidWrites() { m_writeFirst = m_writeEnd = 0; }

    // True when the disk bytes [position, position + count) may be read (written).
    bool MayRead(uint64_t position, uint64_t count) const { return Inside(position, count, m_first, m_readEnd); }
    bool MayWrite(uint64_t position, uint64_t count) const {
        return Inside(position, count, m_writeFirst, m_writeEnd);
    }

    // Small reads that go forward through the disk (one file's clusters
    // after another's) are served from one larger request kept here. True
    // when [position, position + count) was copied to `out`; false leaves the
    // read to the caller. The window never holds bytes outside the readable
    // range nor reaches into one whose window read failed; a read that goes
    // back and every write through this device drop it.
    bool ReadAhead(uint64_t position, uint8_t* out, uint64_t count);
    void DropReadAhead() { m_windowBytes = 0; }
    // A caller whose reads each precede a write elsewhere (a cluster copy)
    // turns the window off: every write would drop it unused. True before.
    bool UseReadAhead(bool on) {
        const bool was = m_readAhead;
        m_readAhead = on;
        if (!on) DropReadAhead();
        return was;
    }

private:
    static bool Inside(uint64_t position, uint64_t count, uint64_t first, uint64_t end) {
        return position >= first && position <= end && count <= end - position;
    }

    plm::Device* m_device;
    uint32_t m_unit;
    uint64_t m_first;         // disk byte offsets
    uint64_t m_partitionEnd;
    uint64_t m_readEnd;
    uint64_t m_writeFirst = 0;
    uint64_t m_writeEnd = 0;
    std::vector<uint8_t> m_window;  // disk bytes [m_windowFirst, + m_windowBytes)
    uint64_t m_windowFirst = 0;
    uint64_t m_windowBytes = 0;
    // Disk bytes [first, end) of each window whose read failed: a bad sector
    // lies there. Later windows stop short of them and a read inside one
    // goes to the disk as it is, so that every small read that passes near a
    // bad sector does not ask for it again (on a failing drive each request
    // that does may cost its retries).
    std::vector<std::pair<uint64_t, uint64_t>> m_failedWindows;
    uint64_t m_lastEnd = UINT64_MAX;  // where the previous small read ended
    bool m_readAhead = true;
};

// Reads `count` bytes at `pos` of the partition into `buf`. Positions and
// counts need not be whole sectors: the disk is asked for the sectors that
// cover them, and nothing is written outside buf[0, count). One request;
// when it does not bring every byte, the range is read again sector by
// sector. Result: `count`; 0 when the disk fails (one message logged, the
// error number left alone); 0 for a count of 0 (the disk is not asked); -1
// with -2 for a null device or buffer or a negative position or count, -1
// with -24 for a range outside the readable part of the partition.
int64_t ntfs_pread(NtfsDevice* dev, int64_t pos, int64_t count, void* buf, uint64_t partitionOffset);

// Writes `count` bytes of `buf` at `pos` of the partition. A sector that the
// range covers only in part is read, changed and written back, so no byte
// outside the range changes. Results as for ntfs_pread, without a message;
// a range outside what AllowWrites opened gives -1 with -24.
int64_t ntfs_pwrite(NtfsDevice* dev, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset);

// Puts bytes back that a failed write may have torn: writes `count` bytes of
// `buf` at `pos` as ntfs_pwrite does; where the disk refuses, every sector is
// tried on its own, and one that refuses still counts when it reads back as
// its bytes already (a sector that never took a write keeps what it held).
// True when the whole range holds the bytes. Every sector is tried, so a
// refused one costs only itself: for ranges that hold nothing else of value
// (a record put back).
bool ntfs_pwrite_or_same(NtfsDevice* dev, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset);

// The order of a write whose range overlaps data still needed elsewhere (a
// volume move, its undo): each request may overwrite only what the ones
// before it made safe, and the first sector refused ends the write, so what
// it did not reach is still where it was.
struct NtfsWriteOrder {
    bool down = false;  // from the range's last sector to its first
    int64_t piece = 0;  // the most one request carries (whole sectors, at least one); 0: the whole range
};

// Puts bytes back in that order: pieces of the range, each one request; a
// piece the disk refuses goes again sector by sector in the same order,
// where a sector that refuses counts when it holds its bytes already. The
// first that does not ends the put-back, nothing after it in the order
// written: false, with its position (of the partition) in *refused. True when
// the whole range holds the bytes.
bool ntfs_pwrite_or_same(NtfsDevice* dev, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset,
                         const NtfsWriteOrder& order, int64_t* refused);

// Writes as ntfs_pwrite does, but a range the large requests do not take goes
// again sector by sector in `order` (its pieces are not used), and the first
// sector that fails ends it: `count`, or 0 with that sector's position (of
// the partition) in *failed; -1 as ntfs_pwrite.
int64_t ntfs_pwrite_ordered(NtfsDevice* dev, int64_t pos, int64_t count, const void* buf, uint64_t partitionOffset,
                            const NtfsWriteOrder& order, int64_t* failed);

// Sector by sector at a disk position (the partition offset already added).
// Result `count`, or 0 when a sector fails (the partial count is dropped);
// `windowsError` receives 0 or the system error of the sector that failed.
// Counts above 2^31 - 1 and ranges outside the device's limits give 0.
int32_t ntfs_raw_read_sectors(NtfsDevice* dev, uint64_t position, void* buf, int64_t count, uint32_t* windowsError);
int32_t ntfs_raw_write_sectors(NtfsDevice* dev, uint64_t position, const void* buf, int64_t count);

// The bytes from `offset` to the disk's end, from its geometry; when the disk
// does not say, as far as positions go (a mount then limits reads to the
// volume its boot sector describes). For tools given a disk and an offset only.
uint64_t NtfsPartitionBytes(plm::Device& disk, uint64_t offset);
