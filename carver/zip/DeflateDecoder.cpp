#include "carver/zip/DeflateDecoder.h"

#include <cstring>
#include <new>

#include "platform/Crc32.h"

namespace zipfind {

namespace {

constexpr size_t kWindow = 32768;                    // the farthest a match reaches back
constexpr size_t kOutBytes = (1u << 20) + kWindow;   // what is decoded between two CRC updates
constexpr size_t kLongestMatch = 258;
constexpr size_t kHeaderBytes = 1024;                // more than any block header takes
constexpr int kSymbolBits = 48;                      // more than one symbol takes: 15 + 5 + 15 + 13

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t kCodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

} // namespace

DeflateDecoder::DeflateDecoder() {
    m_lit.reset(new (std::nothrow) Code);
    m_dist.reset(new (std::nothrow) Code);
    if (m_lit && m_dist) m_out.reset(new (std::nothrow) uint8_t[kOutBytes]);
}

bool DeflateDecoder::Refill(bool last, int want) {
    if (m_nbits < 0) return true;  // broken already: the caller sees it
    if (m_in.size() - m_inPos >= 8) {
        // Eight bytes at once; those that do not fit stay at m_inPos, their
        // low bits already in place above m_nbits (loaded again alike).
        uint64_t word;
        std::memcpy(&word, m_in.data() + m_inPos, 8);
        m_bits |= word << m_nbits;
        m_inPos += (63 - m_nbits) >> 3;
        m_nbits |= 56;
    } else {
        while (m_nbits < 56 && m_inPos < m_in.size()) {
            m_bits |= uint64_t(m_in[m_inPos++]) << m_nbits;
            m_nbits += 8;
        }
    }
    return m_nbits >= want || last;
}

bool DeflateDecoder::Build(Code& c, const uint8_t* lengths, int n) {
    std::memset(c.count, 0, sizeof c.count);
    for (int s = 0; s < n; ++s) ++c.count[lengths[s]];
    c.count[0] = 0;
    // More codes of a length than its bits can tell apart: not a code.
    int left = 1;
    for (int len = 1; len < 16; ++len) {
        left = (left << 1) - c.count[len];
        if (left < 0) return false;
    }
    uint16_t offset[16] = {};
    for (int len = 1; len < 15; ++len) offset[len + 1] = uint16_t(offset[len] + c.count[len]);
    for (int s = 0; s < n; ++s)
        if (lengths[s]) c.symbol[offset[lengths[s]]++] = uint16_t(s);
    // The short codes straight from the next 10 bits (codes are sent from
    // their first bit on, the stream's bits from the lowest).
    std::memset(c.fast, 0, sizeof c.fast);
    uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= 10; ++len) {
        for (int k = 0; k < c.count[len]; ++k, ++index, ++code) {
            uint32_t reversed = 0;
            for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
            for (uint32_t at = reversed; at < (1u << 10); at += 1u << len)
                c.fast[at] = uint32_t(c.symbol[index]) << 8 | uint32_t(len);
        }
        code <<= 1;
    }
    return true;
}

int DeflateDecoder::Decode(const Code& c) {
    const uint32_t e = c.fast[m_bits & 1023];
    if (e & 0xFF) {
        Drop(static_cast<int>(e & 0xFF));
        return static_cast<int>(e >> 8);
    }
    // A longer code, a bit at a time.
    int code = 0, first = 0, index = 0;
    uint64_t b = m_bits;
    for (int len = 1; len < 16; ++len) {
        code |= static_cast<int>(b & 1);
        b >>= 1;
        const int count = c.count[len];
        if (code - count < first) {
            Drop(len);
            return c.symbol[index + (code - first)];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

bool DeflateDecoder::Dynamic() {
    Refill(true, 14);
    if (m_nbits < 14) return false;
    const int lit = static_cast<int>(Bits(5)) + 257;
    Drop(5);
    const int dist = static_cast<int>(Bits(5)) + 1;
    Drop(5);
    const int codes = static_cast<int>(Bits(4)) + 4;
    Drop(4);
    if (lit > 286 || dist > 30) return false;
    uint8_t lengths[286 + 30] = {};
    for (int k = 0; k < codes; ++k) {
        Refill(true, 3);
        if (m_nbits < 3) return false;
        lengths[kCodeOrder[k]] = static_cast<uint8_t>(Bits(3));
        Drop(3);
    }
    Code& lengthCode = *m_dist;  // built again below
    if (!Build(lengthCode, lengths, 19)) return false;
    std::memset(lengths, 0, 19);
    for (int k = 0; k < lit + dist;) {
        Refill(true, 22);
        const int sym = Decode(lengthCode);
        if (sym < 0 || m_nbits < 0) return false;
        if (sym < 16) {
            lengths[k++] = static_cast<uint8_t>(sym);
            continue;
        }
        uint8_t value = 0;
        int repeat;
        if (sym == 16) {
            if (k == 0) return false;
            value = lengths[k - 1];
            repeat = 3 + static_cast<int>(Bits(2));
            Drop(2);
        } else if (sym == 17) {
            repeat = 3 + static_cast<int>(Bits(3));
            Drop(3);
        } else {
            repeat = 11 + static_cast<int>(Bits(7));
            Drop(7);
        }
        if (m_nbits < 0 || k + repeat > lit + dist) return false;
        while (repeat--) lengths[k++] = value;
    }
    // A block must be able to end.
    if (lengths[256] == 0) return false;
    return Build(*m_lit, lengths, lit) && Build(*m_dist, lengths + lit, dist);
}

bool DeflateDecoder::Header() {
    Refill(true, 3);
    if (m_nbits < 3) return false;
    m_lastBlock = Bits(1) != 0;
    const uint32_t type = Bits(3) >> 1;
    Drop(3);
    if (type == 0) {
        Drop(m_nbits & 7);
        Refill(true, 32);
        if (m_nbits < 32) return false;
        const uint32_t len = Bits(16);
        Drop(16);
        const uint32_t nlen = Bits(16);
        Drop(16);
        if (len != (~nlen & 0xFFFF)) return false;
        m_storedLeft = len;
        m_mode = Mode::Stored;
        return true;
    }
    if (type == 1) {
        uint8_t lengths[288];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        uint8_t dists[30];
        std::memset(dists, 5, sizeof dists);
        if (!Build(*m_lit, lengths, 288) || !Build(*m_dist, dists, 30)) return false;
    } else if (type != 2 || !Dynamic()) {
        return false;
    }
    m_mode = Mode::Huffman;
    return true;
}

void DeflateDecoder::Flush(bool all) {
    if (m_outPos > m_counted) {
        m_crc = plm::Crc32(m_out.get() + m_counted, m_outPos - m_counted, m_crc);
        m_plain += m_outPos - m_counted;
        m_counted = m_outPos;
    }
    if (all || m_outPos <= kWindow) return;
    std::memmove(m_out.get(), m_out.get() + m_outPos - kWindow, kWindow);
    m_outPos = m_counted = kWindow;
}

DeflateDecoder::State DeflateDecoder::Run(bool last) {
    uint8_t* const out = m_out.get();
    for (;;) {
        switch (m_mode) {
        case Mode::Header:
            if (!last && m_in.size() - m_inPos < kHeaderBytes) return State::More;
            if (!Header() || m_nbits < 0) m_mode = Mode::Broken;
            break;
        case Mode::Stored:
            // The bytes the bit buffer holds first, then straight from the input.
            while (m_storedLeft > 0 && m_nbits >= 8) {
                if (m_outPos >= kOutBytes) Flush(false);
                out[m_outPos++] = static_cast<uint8_t>(Bits(8));
                Drop(8);
                --m_storedLeft;
            }
            if (m_storedLeft > 0) {
                m_bits = 0;  // nothing of it is in the bit buffer now
                m_nbits = 0;
                while (m_storedLeft > 0 && m_inPos < m_in.size()) {
                    if (m_outPos >= kOutBytes) Flush(false);
                    size_t n = m_in.size() - m_inPos;
                    if (n > m_storedLeft) n = m_storedLeft;
                    if (n > kOutBytes - m_outPos) n = kOutBytes - m_outPos;
                    std::memcpy(out + m_outPos, m_in.data() + m_inPos, n);
                    m_outPos += n;
                    m_inPos += n;
                    m_storedLeft -= static_cast<uint32_t>(n);
                }
                if (m_storedLeft > 0) {
                    if (!last) return State::More;
                    m_mode = Mode::Broken;
                    break;
                }
            }
            m_mode = m_lastBlock ? Mode::Done : Mode::Header;
            break;
        case Mode::Huffman:
            for (;;) {
                if (m_nbits < kSymbolBits && !Refill(last, kSymbolBits)) return State::More;
                if (m_outPos > kOutBytes - kLongestMatch) Flush(false);
                const int sym = Decode(*m_lit);
                if (sym < 256) {
                    if (sym < 0) break;
                    out[m_outPos++] = static_cast<uint8_t>(sym);
                    if (m_nbits < 0) break;
                    continue;
                }
                if (sym == 256) {
                    m_mode = m_lastBlock ? Mode::Done : Mode::Header;
                    break;
                }
                if (sym > 285) break;
                const int l = sym - 257;
                const size_t length = kLengthBase[l] + Bits(kLengthExtra[l]);
                Drop(kLengthExtra[l]);
                const int d = Decode(*m_dist);
                if (d < 0 || d > 29) break;
                const size_t distance = kDistBase[d] + Bits(kDistExtra[d]);
                Drop(kDistExtra[d]);
                // Further back than what was decoded: not this stream's.
                if (m_nbits < 0 || distance > m_outPos) break;
                const uint8_t* from = out + m_outPos - distance;
                uint8_t* to = out + m_outPos;
                for (size_t k = 0; k < length; ++k) to[k] = from[k];
                m_outPos += length;
            }
            if (m_mode == Mode::Huffman || m_nbits < 0) m_mode = Mode::Broken;
            break;
        case Mode::Done:
            Flush(true);
            return State::Ended;
        case Mode::Broken:
            return State::Broken;
        }
    }
}

DeflateDecoder::State DeflateDecoder::Feed(const uint8_t* bytes, size_t n, bool last) {
    if (!Ready()) return State::Broken;
    if (m_mode == Mode::Done) return State::Ended;
    if (m_mode == Mode::Broken) return State::Broken;
    if (m_inPos > 0) {
        m_in.erase(m_in.begin(), m_in.begin() + static_cast<std::ptrdiff_t>(m_inPos));
        m_inPos = 0;
    }
    try {
        m_in.insert(m_in.end(), bytes, bytes + n);
    } catch (const std::bad_alloc&) {
        m_mode = Mode::Broken;
        return State::Broken;
    }
    const State s = Run(last);
    return s == State::More && last ? State::Broken : s;
}

} // namespace zipfind
