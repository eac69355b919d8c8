// What the length finders of one deep scan read lately, kept by device
// offset: a finder that looked far ahead for a file's end (an archive whose
// end was overwritten) has read what the scan comes to next, and the scan
// takes those bytes from here instead of reading the disk again. On a failing
// disk every read may cost the drive's retries.
//
// Bytes are kept in slots of kSlotBytes at aligned device offsets, each with
// the runs of it that were read (only bytes that read: no unreadable sector;
// two runs, so that the readable sectors on both sides of one that did not
// read stay, and the scan reads only that sector again).
// Slots are small: a walk that steps from record to record of a long archive
// reads a little at each, and each piece must stay until the scan comes to
// it (two pieces of a walk never share a slot: a walk reads on over a gap
// shorter than one). When every slot is taken, one the scan has passed makes
// room, the oldest first (only a check that goes back to a stretch's start
// still reads such bytes, and those read what the scan passed last); with
// none behind the scan (a look past the scanned range), the oldest slot.
// The memory outlives the cache, for the next scan: first use of fresh memory
// costs more than the copies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class ReadCache {
public:
    static constexpr size_t kSlotBytes = 4 << 10;

    // Room for `bytes` (whole slots); none when that memory cannot be had.
    explicit ReadCache(size_t bytes);
    ~ReadCache();
    ReadCache(const ReadCache&) = delete;
    ReadCache& operator=(const ReadCache&) = delete;

    bool Allocated() const { return m_bytes != nullptr; }

    // Readies the memory of a cache of `bytes` before any scan needs it: the
    // system gives fresh memory a page at a time on first use, at a cost a
    // scan would otherwise pay while it reads. The program does it at start.
    static void Prepare(size_t bytes);

    // The scan's block in memory begins at device offset `offset`: what lies
    // before it the scan has passed.
    void ScanAt(uint64_t offset) { m_scanAt = offset; }

    // The `n` bytes at device offset `offset`, all read.
    void Keep(uint64_t offset, const uint8_t* bytes, size_t n);
    // Copies the `n` bytes at `offset` when every one of them is kept.
    bool Take(uint64_t offset, uint8_t* out, size_t n) const;
    // Copies the kept bytes from `offset` on, up to `n` of them, as far as
    // they run without a byte missing; returns how many.
    size_t TakeFront(uint64_t offset, uint8_t* out, size_t n) const;
    // How many of the `n` bytes from `offset` on come before the first one
    // that is kept (`n` when none is): what a read must fetch before the
    // kept bytes can serve again.
    size_t Unkept(uint64_t offset, size_t n) const;

private:
    static constexpr uint64_t kNone = ~uint64_t(0);
    struct Run {
        uint32_t from = 0, to = 0;  // empty when from == to
    };
    static constexpr size_t kRuns = 2;
    struct Slot {
        uint64_t at = kNone;  // device offset of the slot; kNone when empty
        // The runs of it that are kept: ascending, apart, the empty ones last.
        Run runs[kRuns];
        // The kept run that holds the slot's byte `from`, or null.
        const Run* Holding(uint32_t from) const {
            for (const Run& r : runs)
                if (r.from <= from && from < r.to) return &r;
            return nullptr;
        }
        // Takes in the run [from, to) (with those it touches or overlaps);
        // where there are more runs apart than a slot keeps, the shortest of
        // the others goes.
        void Add(uint32_t from, uint32_t to);
    };
    // The slot kept at device offset `at` (a multiple of kSlotBytes), or null.
    const Slot* Find(uint64_t at) const;
    // A slot for the bytes at `at` (not kept yet).
    Slot* Room(uint64_t at);
    // The table of where each slot is (open addressing: each entry the
    // index of a slot + 1, 0 when free), from the slot's offset.
    size_t Home(uint64_t at) const;
    void Place(size_t index);
    void Unplace(uint64_t at);

    uint8_t* m_bytes = nullptr;
    size_t m_capacity = 0;
    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_table;
    size_t m_taken = 0;                // slots taken so far (the rest were never used)
    size_t m_hand = 0;                 // the slot to look at next for room, the oldest first
    uint64_t m_scanAt = 0;
    uint64_t m_noneBehindAt = kNone;   // a whole round found no slot behind the scan at this offset
};
