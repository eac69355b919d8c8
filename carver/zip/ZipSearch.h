#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "carver/DeepFileType.h"
#include "carver/DeviceWindow.h"
#include "carver/IdentifyFileType.h"
#include "carver/LengthFinders.h"
#include "carver/zip/ZipRecords.h"

namespace zipfind {

// The bytes of the file from a position on, a piece at a time: `view` holds
// what the window has from there, and its first `n` bytes are the piece. The
// piece is cut so that each sector starting in it has kLookAhead bytes after
// it in `view`, or all the readable bytes there are.
struct Stretch {
    plm::ByteView view;
    size_t n = 0;
};

Stretch StretchAt(DeviceWindow& w, uint64_t pos);

// Where the deep scan would start a file, from a position on: the first
// sector where the test of a type that this finder does not measure passes
// (`Other`), and the first where an archive of the ZIP family begins (`Zip`,
// from `zipFrom` on). An MPEG frame sync, two bytes that random data holds
// about once in 32,768 sectors (compressed entry data included), counts only
// where a second frame of the same stream follows it.
class FileStarts {
public:
    FileStarts(uint64_t from, bool zip, uint64_t zipFrom = 0)
        : m_next(std::max(kScanSector, SectorUp(from))), m_wantZip(zip), m_zipFrom(zipFrom) {}

    // Tests the sectors that start in the piece at `pos` and were not
    // tested yet, until each kind wanted is found.
    void In(uint64_t pos, const Stretch& piece) {
        uint64_t s = std::max(m_next, SectorUp(pos));
        for (; s < pos + piece.n && (m_other == kNowhere || (m_wantZip && m_zip == kNowhere)); s += kScanSector) {
            const plm::ByteView tail = piece.view.From(s - pos);
            const plm::ByteView bytes = tail.Sub(0, std::min<uint64_t>(tail.size(), kLookAhead));
            int type = kDeepNone;
            IdentifyFileType(bytes, &type, nullptr, 0);
            const DeepTypeInfo* info = DeepType(static_cast<DeepFileType>(type));
            if (!info) continue;
            if (info->deviceFinder == GetZipLength) {
                if (m_zip == kNowhere && s >= m_zipFrom) m_zip = s;
                continue;
            }
            if (type == kDeepMp3 && bytes.u8(0) == 0xFF && !MpegFramesFollow(bytes)) continue;
            if (m_other == kNowhere) m_other = s;
        }
        m_next = std::max(m_next, s);
    }
    uint64_t Other() const { return m_other; }
    uint64_t Zip() const { return m_wantZip ? m_zip : kNowhere; }
    uint64_t First() const { return std::min(Other(), Zip()); }

private:
    uint64_t m_next;
    bool m_wantZip;
    uint64_t m_zipFrom;
    uint64_t m_other = kNowhere;
    uint64_t m_zip = kNowhere;
};

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// True when the 256 bytes at `p` are all alike.
inline bool Uniform256(const uint8_t* p) {
    const uint64_t first = Load64(p);
    if (first != p[0] * 0x0101010101010101ull) return false;
    for (int i = 8; i < 256; i += 8)
        if (Load64(p + i) != first) return false;
    return true;
}

// Free space holds zeros, or the 0xFF of erased flash; a run of any other
// byte is some file's data (a compressor's output for long runs of its input).
inline bool FreeSpaceByte(uint8_t v) { return v == 0x00 || v == 0xFF; }

// Runs of equal bytes in the bytes fed in order (positions from the file's
// start): where the first run of at least `threshold` bytes began, and how
// long the run is that the bytes fed so far end with. A run that long always
// holds a whole 256-byte block, aligned in the file, of its byte: only such
// blocks are looked at closely. With `freeOnly`, only runs of the bytes free
// space holds count.
class SameRuns {
public:
    explicit SameRuns(uint64_t threshold, bool freeOnly = false) : m_threshold(threshold), m_freeOnly(freeOnly) {}

    void Feed(uint64_t pos, const uint8_t* p, size_t n) {
        if (n == 0 || pos + n <= m_fedTo) return;
        if (pos < m_fedTo) {
            p += m_fedTo - pos;
            n -= static_cast<size_t>(m_fedTo - pos);
            pos = m_fedTo;
        }
        if (pos != m_fedTo) m_live = false;
        size_t i = 0;
        if (m_live) {
            // The run the bytes before ended with goes on here.
            const uint64_t word = m_byte * 0x0101010101010101ull;
            while (i + 8 <= n && Load64(p + i) == word) i += 8;
            while (i < n && p[i] == m_byte) ++i;
            Note(m_byte, m_start, pos + i);
            if (i == n) {
                m_fedTo = pos + n;
                return;
            }
        }
        for (uint64_t b = ((pos + i + 255) & ~uint64_t(255)) - pos; b + 256 <= n;) {
            if (!Uniform256(p + b)) {
                b += 256;
                continue;
            }
            const uint8_t v = p[b];
            size_t start = static_cast<size_t>(b), end = static_cast<size_t>(b) + 256;
            while (start > i && p[start - 1] == v) --start;
            while (end < n && p[end] == v) ++end;
            Note(v, pos + start, pos + end);
            if (end == n) {
                Live(v, pos + start, pos + n);
                return;
            }
            b = ((pos + end + 255) & ~uint64_t(255)) - pos;
        }
        size_t k = n - 1;
        while (k > i && p[k - 1] == p[n - 1]) --k;
        Live(p[n - 1], pos + k, pos + n);
    }
    // An unreadable sector: no run goes on over it.
    void Break() { m_live = false; }

    uint64_t First() const { return m_first; }
    // The length of the run the bytes fed so far end with.
    uint64_t Last() const { return m_live ? m_fedTo - m_start : 0; }
    // Where that run began, and its byte.
    uint64_t LastStart() const { return m_live ? m_start : kNowhere; }
    uint8_t LastByte() const { return m_byte; }

private:
    // The run of `v` from `from` to `to`.
    void Note(uint8_t v, uint64_t from, uint64_t to) {
        if (to - from < m_threshold || (m_freeOnly && !FreeSpaceByte(v))) return;
        if (m_first == kNowhere) m_first = from;
    }
    void Live(uint8_t v, uint64_t from, uint64_t to) {
        if (m_freeOnly && !FreeSpaceByte(v)) {
            m_live = false;
            m_fedTo = to;
            return;
        }
        m_live = true;
        m_byte = v;
        m_start = from;
        m_fedTo = to;
    }

    uint64_t m_threshold;
    bool m_freeOnly;
    uint64_t m_fedTo = 0;
    bool m_live = false;
    uint8_t m_byte = 0;
    uint64_t m_start = 0;
    uint64_t m_first = kNowhere;
};

// What a search looks for, and where it stops looking.
// How far the records of an archive carry a look for its end record: each
// local header that the walk could follow carries it `step` past the data it
// states (as far as the look may go where its data's size follows it: the
// walk looks for such an entry's end that far too), each such central header
// `step` past itself. Another archive met on the way ends the carrying: one
// that begins a sector (where the deep scan starts a file), or one whose end
// record places it, which also takes back what the records from that
// archive's start to it carried (they were that archive's).
struct Carry {
    uint64_t after = 0;  // records at or before it carry nothing (the header whose archive is looked for)
    uint64_t base = 0;   // how far the look goes that no record carries
    uint64_t step = 0;
    bool ended = false;  // another archive was met
    // The records that carried it, ascending: where one stands, and how far
    // it and those before it carried the look. Records less than a
    // sixteenth of `step` apart share a place, so that the list stays short
    // whatever the look passes (a record taken back with its neighbour's
    // place only lets the look go further).
    std::vector<std::pair<uint64_t, uint64_t>> by;
    void By(uint64_t at, uint64_t carriedTo) {
        const uint64_t to = std::max(carriedTo, by.empty() ? 0 : by.back().second);
        if (!by.empty() && at - by.back().first < step / 16) by.back().second = to;
        else by.push_back({at, to});
    }
    // An end record placed another archive at `placed`.
    void TakeBack(uint64_t placed) {
        ended = true;
        while (!by.empty() && by.back().first >= placed) by.pop_back();
    }
    uint64_t To() const { return std::max(base, by.empty() ? 0 : by.back().second); }
};

inline constexpr size_t kHeadersNoted = 16;

struct SearchFor {
    uint64_t dataAt = kNowhere;  // the entry whose descriptor is looked for (kNowhere: none)
    DataCheck check;             // what that descriptor must say besides the data's length
    bool records = false;        // also a local or central header the walk can follow
    bool otherFiles = true;      // stop at the first sector where another type's test passes
    uint64_t zipFrom = kNowhere; // and at one where a ZIP-family archive begins, from here on
    uint64_t sameRun = 0;        // and where a run of this many equal bytes begins (0: never)
    // Look only as far as the records met carry the look (the limit given is
    // the most it may reach).
    Carry* carry = nullptr;
    // An end record whose directory counts its offsets from a program before
    // the archive (EndOfArchiveAt) ends the look too.
    bool selfExtractor = false;
    // Notes where the data looked through shows it has ended (SearchResult::
    // barrier: another archive's record), the look going on; and every
    // unreadable stretch it passes (ZipTail judges which count).
    bool barriers = false;
    std::vector<ByteSpan>* gaps = nullptr;
    // Notes the local headers the walk can follow that it passes (before
    // another archive's record), which may prove the data after them
    // theirs: kHeadersNoted at a time, the search stopping (found nothing,
    // SearchResult::stop) right after the last, for the caller to ask them
    // before it goes on from there.
    std::vector<uint64_t>* headers = nullptr;
    // Keeps the fields of every local header signature it passes whose
    // fixed part it holds in memory, up to kLocalsKept of them (ascending).
    std::vector<LocalFixed>* locals = nullptr;
};

struct SearchResult {
    enum Kind { Nothing, Descriptor, Record, EndRecord } kind = Nothing;
    uint64_t next = 0;  // after the descriptor; the record; the archive's end
    uint64_t at = 0;    // the descriptor (where the entry's data ends); the end record
    bool crcChecked = false;  // with Descriptor: it said the CRC-32 of the data too
    Directory directory;  // the directory that end record names
    uint64_t stop = 0;  // with Nothing: where the search stopped looking
    uint64_t gap = kNowhere;  // the first unreadable sector it passed over
    // With SearchFor::barriers, the first place it passed that no entry's
    // data runs on over: another archive's header (OtherArchiveHeader), or an
    // end record that places another archive.
    uint64_t barrier = kNowhere;
};

// A header of another archive at `at` (a central one where `central`),
// which no entry's data holds: one the walk can follow in a place
// ZipTail::AnothersPlace names.
bool OtherArchiveHeader(DeviceWindow& w, uint64_t at, bool central);

// What a search that stopped at its limit keeps to go on later from where it
// stopped as if it had never stopped: the sectors it tested for other files,
// the run of equal bytes it was in. Empty before its first pass.
struct SearchState {
    std::optional<FileStarts> files;
    std::optional<SameRuns> runs;
};

// One pass from `from` on, below `limit`: the first of what `f` asks for.
// Unreadable sectors on the way are passed over. With `goesOn`, the pass
// goes on from the state the last one left there.
SearchResult SearchOn(DeviceWindow& w, uint64_t from, uint64_t limit, const SearchFor& f, DataCrc* crc = nullptr,
                      SearchState* goesOn = nullptr);

// The first sector from `from` up to `to` where the deep scan would start a
uint64_t FileStartIn(DeviceWindow& w, uint64_t from, uint64_t to);

} // namespace zipfind
