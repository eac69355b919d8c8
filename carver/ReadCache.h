// What the length finders of one deep scan read lately, kept by device
// offset: a finder that looked far ahead for a file's end (an archive whose
// end was overwritten) has read what the scan comes to next, and the scan
// takes those bytes from here instead of reading the disk again. On a failing
// disk every read may cost the drive's retries.
//
// Bytes are kept in slots of kSlotBytes at aligned device offsets, each with
// the run of it that was read (only bytes that read: no unreadable sector);
// the oldest slot makes room for a new one. A slot is small: a walk that
// reads a record here and one there keeps both (a slot keeps one run, and a
// run read apart from it takes its place). The memory outlives the cache,
// for the next scan: first use of fresh memory costs more than the copies.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class ReadCache {
public:
    static constexpr size_t kSlotBytes = 8 << 10;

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
        uint64_t at = ~uint64_t(0);  // device offset of the slot; ~0 when empty
        uint32_t from = 0, to = 0;   // the run of it that is kept
    };
    uint8_t* m_bytes = nullptr;
    size_t m_capacity = 0;
    std::vector<Slot> m_slots;
    std::unordered_map<uint64_t, size_t> m_where;  // device offset of a slot → its index
    size_t m_next = 0;                            // the slot to fill next (the oldest)
};
