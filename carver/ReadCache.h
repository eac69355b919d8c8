// What the length finders of one deep scan read lately, kept by device
// offset: a finder that looked far ahead for a file's end (an archive whose
// end was overwritten) has read what the scan comes to next, and the scan
// takes those bytes from here instead of reading the disk again. On a failing
// disk every read may cost the drive's retries.
//
// Bytes are kept in slots of kSlotBytes at aligned device offsets, each with
// the run of it that was read (only bytes that read: no unreadable sector).
// Slots are small: a walk that steps from record to record of a long archive
// reads a little at each, and each piece must stay until the scan comes to
// it. When every slot is taken, what lies furthest behind the scan makes room
// (the scan has passed it: only a check that goes back to a stretch's start
// still reads it, and those read what lies nearest); with nothing behind the
// scan, what lies furthest ahead of it does, or the new bytes are not kept.
// The memory outlives the cache, for the next scan: first use of fresh memory
// costs more than the copies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class ReadCache {
public:
    static constexpr size_t kSlotBytes = 16 << 10;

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
    struct Slot {
        uint32_t from = 0, to = 0;  // the run of it that is kept
    };
    using Where = std::map<uint64_t, size_t>;
    // A slot for the bytes at `at` (a multiple of kSlotBytes, not kept yet),
    // `next` the first slot after it (kept valid); null when they are not to
    // be kept.
    Slot* Room(uint64_t at, Where::iterator& next);

    uint8_t* m_bytes = nullptr;
    size_t m_capacity = 0;
    std::vector<Slot> m_slots;
    Where m_where;                       // device offset of a slot → its index
    std::vector<size_t> m_free;          // slots not taken yet
    uint64_t m_scanAt = 0;
};
