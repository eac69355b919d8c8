// FAT entries and cluster chains, for entries of 12, 16 and 32 bits: one
// reader of the FAT (with its copies for the sectors that do not read) and
// one chain walk serve every scan, writer and preview of the program.
//
// A chain ends at a free entry, at any value below 2 or past the volume's
// last cluster (the bad-cluster and end marks of every width lie there, as
// DescribeFat16 and DescribeFat32 cap the last cluster below them), and at a
// cluster that is already in the list. FAT entries are addressed by byte
// (1.5, 2 or 4 per entry), whatever the sector size.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "fat/format/ClusterSet.h"
#include "fat/format/FatStructures.h"
#include "platform/ByteView.h"
#include "platform/DeviceRange.h"

namespace plm {
class Device;
}

// The one decoder of a FAT entry, which every reader of a FAT uses (the
// walk's window, the single read, the window steps, the tools' in-memory
// FAT and used-space scan): the entry of `cluster` from FAT bytes that begin
// at byte `tableFrom` of the FAT (0: with the entry of cluster 0), for
// entries of 12, 16 or 32 bits. Two FAT12 entries share three bytes: an even
// cluster's entry is the low 12 bits of its two bytes, an odd one's the high
// 12. A 32-bit entry comes without its upper four (reserved) bits unless
// `whole`. False when the bytes do not hold the whole entry (value
// unchanged).
bool FatEntryFromTable(plm::ByteView table, uint32_t entryBits, uint64_t cluster, uint32_t& value,
                       bool whole = false, uint64_t tableFrom = 0);

// Where the entry of `cluster` lies in a FAT of `entryBits`: its first byte,
// counted from the FAT's start, and the bytes that hold it (two for FAT12,
// whose entries straddle them, and FAT16; four for FAT32).
uint64_t FatEntryOffset(uint32_t entryBits, uint64_t cluster);
uint32_t FatEntryWidth(uint32_t entryBits);

// `length` bytes of the FAT the readers take, from device byte `offset`
// (inside it), into `out`. A device fails a whole read for one bad sector:
// the rest is read a sector at a time, so that only the bad ones are lost,
// and each of those is taken from the next FAT that holds a copy of it and
// reads (Fat32Geometry::FatCopies). The report names the sectors that no
// FAT gave: their bytes are zero, and the entries in them are not known.
plm::DeviceReadReport ReadFatBytes(plm::Device& device, const Fat32Geometry& geometry, uint64_t offset, uint8_t* out,
                                   uint64_t length);

// The FAT entry of `cluster` read from the FAT on the device (a copy of its
// sector where that does not read). False for a cluster outside the volume
// or an entry that cannot be read.
bool ReadFatEntry(plm::Device& device, const Fat32Geometry& geometry, uint64_t cluster, uint32_t& value);

// One step in a 409,600-byte window of a FAT of `entryBits` 16 or 32 whose
// first entry is that of cluster `windowFirst`. When c's entry lies outside
// the window: *next = c, result -1. Otherwise *next = the entry (all its
// bits), and the result is 2 when next's own entry lies in the same window,
// else -1.
int NextFatClusterInWindow(const uint8_t* window, uint32_t entryBits, uint64_t windowFirst, uint64_t cluster,
                           uint64_t* next);
// The two widths' named steps.
int NextFat16Cluster(const uint8_t* window, uint64_t windowFirst, uint64_t cluster, uint64_t* next);
int Fat32NextClusterInWindow(const uint8_t* window, uint64_t windowFirst, uint64_t cluster, uint64_t* next);

// What a walk takes from the FAT and how far it goes. The widths differ in
// two rules only, both set by FatChainRulesOf from the geometry.
struct FatChainRules {
    uint32_t entryBits = 32;  // 12, 16 or 32
    // A FAT32 walk takes an entry's 32 bits whole, so a value with the upper
    // four (reserved) bits set is no cluster and ends the chain; masking them
    // would follow a damaged entry somewhere else. FAT12/16 entries have no
    // such bits.
    bool wholeEntries = true;
    uint64_t limit = 0;  // the most clusters listed, the start included (0: no limit)
};
FatChainRules FatChainRulesOf(const Fat32Geometry& geometry, uint64_t limit = 0);

// The bytes of the FAT that a walk reads, kept between walks over one
// volume so that a walk whose entries are already held reads nothing. A FAT
// whose entries for clusters 0 to the last fit in 409,600 bytes (every
// FAT12/16 FAT, small FAT32 ones) is read once, whole; a larger one from the
// FAT sector that holds the entry wanted, 409,600 bytes at a time. They are
// read by ReadFatBytes: an entry in a sector that no FAT gives is not known
// (Entry answers false, and a chain ends there), never taken for a free one.
class FatTableWindow {
public:
    // Over a caller's buffer of 409,600 bytes, or (null) one of its own.
    explicit FatTableWindow(uint8_t* buffer = nullptr);
    FatTableWindow(const FatTableWindow&) = delete;
    FatTableWindow& operator=(const FatTableWindow&) = delete;

    // False when the window's own buffer could not be had.
    bool Ready() const { return m_buffer != nullptr; }
    // The entry of `cluster` in a FAT of `entryBits`, all 32 bits of a
    // FAT32 entry when `whole`. False when it lies outside the FAT or cannot
    // be read in any copy.
    bool Entry(plm::Device& device, const Fat32Geometry& geometry, uint32_t entryBits, uint64_t cluster, bool whole,
               uint32_t& value);
    // Forgets what the window holds (the buffer was used for something else).
    void Forget() { m_bytes = 0; }

private:
    std::unique_ptr<uint8_t[]> m_own;
    uint8_t* m_buffer;
    uint64_t m_from = 0;   // device byte offset of the window's first byte
    uint64_t m_bytes = 0;  // bytes it holds (0: nothing)
    plm::DeviceReadReport m_read;  // which of the window's sectors did not read
};

// The chain from `start`: `visit` gets the start cluster first, always, and
// then each further cluster in chain order; the walk begins only when the
// start is a cluster of the volume. False when the memory to tell repeats
// could not be had (the walk stopped there).
template <class Visit>
bool WalkFatChain(plm::Device& device, const Fat32Geometry& geometry, FatTableWindow& window, uint64_t start,
                  const FatChainRules& rules, Visit&& visit) {
    visit(start);
    if (!geometry.HasCluster(start)) return true;
    if (!window.Ready()) return false;
    ClusterSet listed;
    listed.Insert(start);
    uint64_t c = start, count = 1;
    while (rules.limit == 0 || count < rules.limit) {
        uint32_t next = 0;
        if (!window.Entry(device, geometry, rules.entryBits, c, rules.wholeEntries, next)) break;
        if (!geometry.HasCluster(next) || !listed.Insert(next)) break;
        visit(uint64_t(next));
        c = next;
        ++count;
    }
    return !listed.Failed();
}
