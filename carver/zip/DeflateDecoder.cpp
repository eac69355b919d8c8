#include "carver/zip/DeflateDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Crc32.h"

namespace zipfind {

namespace {

// A table entry: the code's length in bits 0-3, its extra bits (of a
// subtable: the subtable's index bits) in 4-7, its kind in 8-11 (none of them:
// a length's or distance's base), its value in 16-31 (a literal, a base, a
// subtable's first entry).
constexpr uint32_t kLiteral = 0x100, kEndOfBlock = 0x200, kSubtable = 0x400, kBad = 0x800;

constexpr unsigned kLengthBits = 11;   // codes of up to 11 bits in one look
constexpr unsigned kDistanceBits = 8;
constexpr unsigned kPrecodeBits = 7;   // the longest code-length code
// Every 15-bit code of a prefix in a subtable of its own: a bound above any
// table that a set of lengths builds.
constexpr size_t kLengthEntries = (size_t(1) << kLengthBits) + 288 * 16;
constexpr size_t kDistanceEntries = (size_t(1) << kDistanceBits) + 32 * 128;

constexpr size_t kHistory = 32768;
constexpr size_t kWork = 256 << 10;
// A loop turn starts below the flush point and writes at most three
// literals or one match of 258 bytes copied eight at a time.
constexpr size_t kSlack = 512;
constexpr size_t kWindowBytes = kHistory + kWork + kSlack;
// A block's header (its code lengths: at most 316 codes of 14 bits and the
// fields before them) is read whole from one piece: so many bytes must be
// there unless the stream's bytes end.
constexpr ptrdiff_t kHeaderRoom = 1024;
// The fast loop's bytes for one turn: two loads of eight bytes.
constexpr ptrdiff_t kTurnRoom = 16;
// Bytes of zeros taken past the stream's last byte before it is told
// broken: a stream that ends never takes one (Settle).
constexpr unsigned kMaxPad = 16;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kPrecodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

uint32_t LengthEntry(unsigned symbol) {
    if (symbol < 256) return kLiteral | (symbol << 16);
    if (symbol == 256) return kEndOfBlock;
    if (symbol > 285) return kBad;
    return (uint32_t(kLengthExtra[symbol - 257]) << 4) | (uint32_t(kLengthBase[symbol - 257]) << 16);
}

uint32_t DistanceEntry(unsigned symbol) {
    if (symbol > 29) return kBad;
    return (uint32_t(kDistanceExtra[symbol]) << 4) | (uint32_t(kDistanceBase[symbol]) << 16);
}

uint32_t PrecodeEntry(unsigned symbol) { return symbol << 16; }

unsigned Reversed(unsigned code, unsigned bits) {
    unsigned r = 0;
    for (unsigned i = 0; i < bits; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return r;
}

// The lookup table of the canonical code that `lengths` (each 0-15) give
// `n` symbols. False where the lengths claim more codes than there are, or
// leave codes unused (allowed with `incompleteOk` only for a single code of
// one bit, or none, as the common decoder allows).
bool BuildTable(const uint8_t* lengths, unsigned n, unsigned rootBits, uint32_t* table, size_t capacity,
                uint32_t (*entryOf)(unsigned), bool incompleteOk) {
    unsigned count[16] = {};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    int left = 1;
    unsigned longest = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        left = (left << 1) - int(count[len]);
        if (left < 0) return false;
        if (count[len]) longest = len;
    }
    if (left > 0 && (!incompleteOk || longest > 1)) return false;

    unsigned next[16] = {};
    for (unsigned len = 1, code = 0; len <= 15; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    uint16_t codes[320];
    const size_t root = size_t(1) << rootBits;
    std::fill(table, table + root, kBad);
    uint8_t subBits[1u << kLengthBits] = {};
    for (unsigned s = 0; s < n; ++s) {
        const unsigned len = lengths[s];
        if (len == 0) continue;
        codes[s] = static_cast<uint16_t>(next[len]++);
        if (len <= rootBits) {
            const uint32_t entry = entryOf(s) | len;
            for (size_t i = Reversed(codes[s], len); i < root; i += size_t(1) << len) table[i] = entry;
        } else {
            const unsigned prefix = Reversed(codes[s] >> (len - rootBits), rootBits);
            subBits[prefix] = static_cast<uint8_t>(std::max<unsigned>(subBits[prefix], len - rootBits));
        }
    }
    if (longest <= rootBits) return true;
    size_t used = root;
    for (size_t prefix = 0; prefix < root; ++prefix) {
        if (!subBits[prefix]) continue;
        const size_t size = size_t(1) << subBits[prefix];
        if (used + size > capacity) return false;
        std::fill(table + used, table + used + size, kBad);
        table[prefix] = kSubtable | (uint32_t(subBits[prefix]) << 4) | (uint32_t(used) << 16);
        used += size;
    }
    for (unsigned s = 0; s < n; ++s) {
        const unsigned len = lengths[s];
        if (len <= rootBits) continue;
        const uint32_t sub = table[Reversed(codes[s] >> (len - rootBits), rootBits)];
        const unsigned rest = len - rootBits;
        const size_t size = size_t(1) << ((sub >> 4) & 15);
        const uint32_t entry = entryOf(s) | len;
        for (size_t i = Reversed(codes[s] & ((1u << rest) - 1), rest); i < size; i += size_t(1) << rest)
            table[(sub >> 16) + i] = entry;
    }
    return true;
}

inline uint64_t LoadBits(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Gives back the whole bytes that the bit buffer holds beyond what was
// decoded, so that the next piece starts where the stream stands. False
// when the decoding took zeros past the stream's last byte.
bool Settle(const uint8_t*& p, uint64_t& bits, unsigned& count, unsigned& pad) {
    const unsigned whole = count >> 3;
    if (whole < pad) return false;
    p -= whole - pad;
    pad = 0;
    count &= 7;
    bits &= (uint64_t(1) << count) - 1;
    return true;
}

// Reads byte by byte up to `want` bits (at most 56), with zeros past the
// stream's last byte (counted in `pad`). False when too many were needed.
inline bool Need(const uint8_t*& p, const uint8_t* end, uint64_t& bits, unsigned& count, unsigned& pad,
                 unsigned want) {
    while (count < want) {
        if (p < end)
            bits |= uint64_t(*p++) << count;
        else if (++pad > kMaxPad)
            return false;
        count += 8;
    }
    return true;
}

} // namespace

DeflateDecoder::DeflateDecoder()
    : m_window(new (std::nothrow) uint8_t[kWindowBytes]),
      m_lengths(new (std::nothrow) uint32_t[kLengthEntries]),
      m_distances(new (std::nothrow) uint32_t[kDistanceEntries]) {
    if (!m_lengths || !m_distances) m_window.reset();
    Reset();
}

void DeflateDecoder::Reset(uint64_t maxPlain) {
    m_out = m_told = m_window.get();
    m_mode = m_window ? Mode::Header : Mode::Broken;
    m_finalBlock = false;
    m_storedLeft = 0;
    m_bits = 0;
    m_count = 0;
    m_in = 0;
    m_plain = 0;
    m_maxPlain = maxPlain;
    m_crc = 0;
    m_carried = 0;
}

DeflateDecoder::Status DeflateDecoder::Stop(Mode mode) {
    m_mode = mode;
    return mode == Mode::Ended ? Status::Ended : Status::Broken;
}

DeflateDecoder::Status DeflateDecoder::Feed(const uint8_t* bytes, size_t n, bool last) {
    if (m_mode == Mode::Ended || m_mode == Mode::Broken) return Stop(m_mode);
    if (m_carried > 0) {
        // The bytes a piece ended on, joined by the first of this one.
        const size_t take = std::min(n, sizeof(m_carry) - m_carried);
        if (take > 0) std::memcpy(m_carry + m_carried, bytes, take);
        const size_t had = m_carried, total = had + take;
        const uint8_t* q = Run(m_carry, m_carry + total, last && take == n);
        const size_t used = static_cast<size_t>(q - m_carry);
        m_in += used;
        if (m_mode == Mode::Ended || m_mode == Mode::Broken) return Stop(m_mode);
        if (take == n) {
            if (last) return Stop(Mode::Broken);
            std::memmove(m_carry, q, total - used);
            m_carried = total - used;
            return Status::More;
        }
        // Run stops fewer than kHeaderRoom bytes before the end, and three
        // times as many came in: it went past what was carried.
        bytes += used - had;
        n -= used - had;
        m_carried = 0;
    }
    const uint8_t* q = Run(bytes, bytes + n, last);
    m_in += static_cast<uint64_t>(q - bytes);
    if (m_mode == Mode::Ended || m_mode == Mode::Broken) return Stop(m_mode);
    if (last) return Stop(Mode::Broken);
    m_carried = static_cast<size_t>(bytes + n - q);
    if (m_carried > 0) std::memcpy(m_carry, q, m_carried);
    return Status::More;
}

const uint8_t* DeflateDecoder::Run(const uint8_t* p, const uint8_t* end, bool last) {
    for (;;) {
        switch (m_mode) {
        case Mode::Header:
            if (!last && end - p < kHeaderRoom) return p;
            p = Header(p, end);
            break;
        case Mode::Stored:
            p = Stored(p, end);
            if (m_mode == Mode::Stored) return p;
            break;
        case Mode::Codes:
            p = Codes<false>(p, end);
            if (m_mode != Mode::Codes) break;
            if (!last) return p;
            p = Codes<true>(p, end);
            break;
        case Mode::Ended:
        case Mode::Broken:
            return p;
        }
        if (m_mode == Mode::Ended && !Flush()) m_mode = Mode::Broken;
    }
}

const uint8_t* DeflateDecoder::Header(const uint8_t* p, const uint8_t* end) {
    uint64_t bits = m_bits;
    unsigned count = m_count, pad = 0;
    if (!Need(p, end, bits, count, pad, 3)) {
        m_mode = Mode::Broken;
        return p;
    }
    m_finalBlock = bits & 1;
    const unsigned type = (bits >> 1) & 3;
    bits >>= 3;
    count -= 3;
    bool ok = true;
    if (type == 0) {
        // To the byte's end, then the length and its complement.
        bits >>= count & 7;
        count -= count & 7;
        ok = Need(p, end, bits, count, pad, 32);
        const uint32_t len = bits & 0xFFFF, complement = (bits >> 16) & 0xFFFF;
        bits >>= 32;
        count -= 32;
        ok = ok && len == (~complement & 0xFFFF);
        m_storedLeft = len;
        m_mode = Mode::Stored;
    } else if (type == 1) {
        FixedTables();
        m_mode = Mode::Codes;
    } else if (type == 2) {
        m_fixedBuilt = false;
        ok = DynamicTables(p, end, bits, count, pad);
        m_mode = Mode::Codes;
    } else {
        ok = false;
    }
    if (!ok || !Settle(p, bits, count, pad)) {
        m_mode = Mode::Broken;
        return p;
    }
    m_bits = bits;
    m_count = count;
    if (m_mode == Mode::Stored && m_storedLeft == 0) m_mode = m_finalBlock ? Mode::Ended : Mode::Header;
    return p;
}

const uint8_t* DeflateDecoder::Stored(const uint8_t* p, const uint8_t* end) {
    uint8_t* const flushAt = m_window.get() + kHistory + kWork;
    while (m_storedLeft > 0 && p < end) {
        if (m_out >= flushAt && !Flush()) {
            m_mode = Mode::Broken;
            return p;
        }
        const size_t n = std::min<size_t>({m_storedLeft, static_cast<size_t>(end - p), static_cast<size_t>(flushAt - m_out)});
        std::memcpy(m_out, p, n);
        m_out += n;
        p += n;
        m_storedLeft -= static_cast<uint32_t>(n);
    }
    if (m_storedLeft == 0) m_mode = m_finalBlock ? Mode::Ended : Mode::Header;
    return p;
}

void DeflateDecoder::FixedTables() {
    if (m_fixedBuilt) return;
    uint8_t lengths[288 + 32];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    std::fill(lengths + 288, lengths + 320, 5);
    BuildTable(lengths, 288, kLengthBits, m_lengths.get(), kLengthEntries, LengthEntry, false);
    BuildTable(lengths + 288, 32, kDistanceBits, m_distances.get(), kDistanceEntries, DistanceEntry, false);
    m_fixedBuilt = true;
}

bool DeflateDecoder::DynamicTables(const uint8_t*& p, const uint8_t* end, uint64_t& bits, unsigned& count,
                                   unsigned& pad) {
    if (!Need(p, end, bits, count, pad, 14)) return false;
    const unsigned lengthCodes = 257 + (bits & 31), distanceCodes = 1 + ((bits >> 5) & 31),
                   precodes = 4 + ((bits >> 10) & 15);
    bits >>= 14;
    count -= 14;
    if (lengthCodes > 286 || distanceCodes > 30) return false;
    uint8_t precodeLengths[19] = {};
    for (unsigned i = 0; i < precodes; ++i) {
        if (!Need(p, end, bits, count, pad, 3)) return false;
        precodeLengths[kPrecodeOrder[i]] = bits & 7;
        bits >>= 3;
        count -= 3;
    }
    uint32_t precode[1u << kPrecodeBits];
    if (!BuildTable(precodeLengths, 19, kPrecodeBits, precode, 1u << kPrecodeBits, PrecodeEntry, false)) return false;

    uint8_t lengths[286 + 30];
    const unsigned total = lengthCodes + distanceCodes;
    for (unsigned i = 0; i < total;) {
        if (!Need(p, end, bits, count, pad, 14)) return false;
        const uint32_t e = precode[bits & ((1u << kPrecodeBits) - 1)];
        if (e & kBad) return false;
        bits >>= e & 15;
        count -= e & 15;
        const unsigned symbol = e >> 16;
        if (symbol < 16) {
            lengths[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        unsigned repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + (bits & 3);
            bits >>= 2;
            count -= 2;
        } else if (symbol == 17) {
            repeat = 3 + (bits & 7);
            bits >>= 3;
            count -= 3;
        } else {
            repeat = 11 + (bits & 127);
            bits >>= 7;
            count -= 7;
        }
        if (repeat > total - i) return false;
        std::fill(lengths + i, lengths + i + repeat, value);
        i += repeat;
    }
    if (lengths[256] == 0) return false;
    return BuildTable(lengths, lengthCodes, kLengthBits, m_lengths.get(), kLengthEntries, LengthEntry, true) &&
           BuildTable(lengths + lengthCodes, distanceCodes, kDistanceBits, m_distances.get(), kDistanceEntries,
                      DistanceEntry, true);
}

template <bool kNearEnd>
const uint8_t* DeflateDecoder::Codes(const uint8_t* p, const uint8_t* end) {
    uint64_t bits = m_bits;
    unsigned count = m_count, pad = 0;
    uint8_t* out = m_out;
    uint8_t* const window = m_window.get();
    uint8_t* const flushAt = window + kHistory + kWork;
    const uint32_t* const lengthTable = m_lengths.get();
    const uint32_t* const distanceTable = m_distances.get();
    // Far from the piece's end a refill takes eight bytes at once (what it
    // takes beyond the whole bytes it counts it takes again next time);
    // near it, one byte at a time, and zeros past the stream's end.
    auto refill = [&]() -> bool {
        if constexpr (kNearEnd) {
            return Need(p, end, bits, count, pad, 56);
        } else {
            bits |= LoadBits(p) << count;
            p += (63 - count) >> 3;
            count |= 56;
            return true;
        }
    };
    auto take = [&](unsigned n) {
        bits >>= n;
        count -= n;
    };
    Mode next = Mode::Codes;
    for (;;) {
        if (!kNearEnd && end - p < kTurnRoom) break;
        if (out >= flushAt) {
            m_out = out;
            if (!Flush()) {
                next = Mode::Broken;
                break;
            }
            out = m_out;
        }
        if (!refill()) {
            next = Mode::Broken;
            break;
        }
        uint32_t e = lengthTable[bits & ((1u << kLengthBits) - 1)];
        if (!kNearEnd && (e & kLiteral)) {
            // Up to three literals on one refill (15 bits each at most).
            take(e & 15);
            *out++ = static_cast<uint8_t>(e >> 16);
            e = lengthTable[bits & ((1u << kLengthBits) - 1)];
            if (e & kLiteral) {
                take(e & 15);
                *out++ = static_cast<uint8_t>(e >> 16);
                e = lengthTable[bits & ((1u << kLengthBits) - 1)];
                if (e & kLiteral) {
                    take(e & 15);
                    *out++ = static_cast<uint8_t>(e >> 16);
                    continue;
                }
            }
            refill();
        }
        if (e & kSubtable) e = lengthTable[(e >> 16) + ((bits >> kLengthBits) & ((1u << ((e >> 4) & 15)) - 1))];
        if (e & kLiteral) {
            take(e & 15);
            *out++ = static_cast<uint8_t>(e >> 16);
            continue;
        }
        if (e & (kEndOfBlock | kBad)) {
            if (e & kBad) {
                next = Mode::Broken;
                break;
            }
            take(e & 15);
            next = m_finalBlock ? Mode::Ended : Mode::Header;
            break;
        }
        // A length, then its distance: 48 bits at most, and 56 are there.
        const unsigned length = (e >> 16) + static_cast<unsigned>((bits >> (e & 15)) & ((1u << ((e >> 4) & 15)) - 1));
        take((e & 15) + ((e >> 4) & 15));
        uint32_t d = distanceTable[bits & ((1u << kDistanceBits) - 1)];
        if (d & kSubtable) d = distanceTable[(d >> 16) + ((bits >> kDistanceBits) & ((1u << ((d >> 4) & 15)) - 1))];
        if (d & kBad) {
            next = Mode::Broken;
            break;
        }
        const size_t distance = (d >> 16) + static_cast<size_t>((bits >> (d & 15)) & ((1u << ((d >> 4) & 15)) - 1));
        take((d & 15) + ((d >> 4) & 15));
        if (distance > static_cast<size_t>(out - window)) {
            next = Mode::Broken;
            break;
        }
        const uint8_t* from = out - distance;
        uint8_t* const stop = out + length;
        if (distance >= 8) {
            // Each eight bytes read were written before: the copy may run
            // up to seven bytes past its end, into the slack.
            do {
                std::memcpy(out, from, 8);
                out += 8;
                from += 8;
            } while (out < stop);
            out = stop;
        } else if (distance == 1) {
            std::memset(out, *from, length);
            out = stop;
        } else {
            while (out < stop) *out++ = *from++;
        }
    }
    m_out = out;
    if (next != Mode::Broken && !Settle(p, bits, count, pad)) next = Mode::Broken;
    m_bits = bits;
    m_count = count;
    m_mode = next;
    return p;
}

bool DeflateDecoder::Flush() {
    const size_t n = static_cast<size_t>(m_out - m_told);
    m_crc = plm::Crc32(m_told, n, m_crc);
    m_plain += n;
    if (m_plain > m_maxPlain) return false;
    uint8_t* const window = m_window.get();
    if (static_cast<size_t>(m_out - window) > kHistory) {
        std::memmove(window, m_out - kHistory, kHistory);
        m_out = window + kHistory;
    }
    m_told = m_out;
    return true;
}

} // namespace zipfind
