// The CRC-32 of each 4 KiB piece (at aligned device offsets) of what the
// deep scan read while a file's end waited for it: an archive whose walk
// waits for the scan to meet its directory may learn only then that an
// entry the scan has passed is the archive's, and that entry's check (a
// stored entry's CRC-32) takes the sum of its data from here instead of
// reading it from the disk again. What no piece holds whole (the entry's
// ragged ends, a piece with an unreadable sector, what the scan skipped) is
// read. A few bytes a piece; past a gibibyte the oldest go first.
#pragma once
#include <cstdint>
#include <deque>

class ScanCrcs {
public:
    static constexpr uint64_t kPieceBytes = 4 << 10;

    // The `n` bytes at device offset `at`, all read. Bytes summed already
    // are passed over; a piece some of whose bytes never came is not known.
    void Add(uint64_t at, const uint8_t* bytes, uint64_t n);
    // From `from`, a piece's start, the run of pieces known whole that ends
    // by `to` (at most a gibibyte of them): where it ends (`from` when
    // there is none), and its CRC-32 in *crc.
    uint64_t Run(uint64_t from, uint64_t to, uint32_t* crc) const;
    // The first piece start past `from` where a piece known whole that ends
    // by `to` begins; `to` when none does.
    uint64_t NextRun(uint64_t from, uint64_t to) const;
    bool Empty() const { return m_pieces.empty() && m_to == m_first; }
    void Clear();

private:
    struct Piece {
        uint32_t crc;
        bool known;
    };
    // Ends the piece in progress once its last byte came.
    void Close();

    uint64_t m_first = 0;  // the device offset of the first piece
    std::deque<Piece> m_pieces;
    // Summed up to here: the piece in progress runs from the last piece's
    // end to here, its CRC-32 so far in m_crc.
    uint64_t m_to = 0;
    uint32_t m_crc = 0;
    bool m_known = true;
};
