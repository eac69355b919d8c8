#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zipfind {

// A raw deflate stream decoded for its CRC-32 and size alone, fed in pieces
// of any size, as fast as one core allows: the check of a big deflated
// entry (recordings, videos) is what a deep scan of an archive waits for.
// Everything it reads is untrusted: a code, a length or a distance that the
// format does not allow breaks the stream, and nothing is read or written
// outside its buffers.
class DeflateDecoder {
public:
    enum class State { More, Ended, Broken };

    DeflateDecoder();
    // False when its memory could not be had.
    bool Ready() const { return m_out != nullptr; }
    // The next `n` bytes of the stream; `last` when no more will come.
    // Ended once the stream's last block has ended; Broken when its bytes
    // break the format (or end, with `last`, before it does).
    State Feed(const uint8_t* bytes, size_t n, bool last);
    // Once Ended: the whole bytes fed after the stream's end (0 when the
    // stream ends with the last of them).
    uint64_t Unused() const { return m_nbits / 8 + (m_in.size() - m_inPos); }
    uint64_t Plain() const { return m_plain; }
    uint32_t Crc() const { return m_crc; }

private:
    struct Code {
        uint32_t fast[1 << 10];  // by the next 10 bits: symbol << 8 | length (0: longer or none)
        uint16_t count[16];
        uint16_t symbol[288];
    };
    State Run(bool last);
    bool Refill(bool last, int want);
    uint32_t Bits(int n) { return static_cast<uint32_t>(m_bits & ((uint64_t(1) << n) - 1)); }
    void Drop(int n) {
        m_bits >>= n;
        m_nbits -= n;
    }
    static bool Build(Code& c, const uint8_t* lengths, int n);
    int Decode(const Code& c);
    bool Header();
    bool Dynamic();
    void Flush(bool all);

    enum class Mode { Header, Stored, Huffman, Done, Broken } m_mode = Mode::Header;
    bool m_lastBlock = false;
    std::vector<uint8_t> m_in;  // bytes fed and not yet taken into the bit buffer, from m_inPos
    size_t m_inPos = 0;
    uint64_t m_bits = 0;
    int m_nbits = 0;
    uint32_t m_storedLeft = 0;
    std::unique_ptr<Code> m_lit, m_dist;
    std::unique_ptr<uint8_t[]> m_out;
    size_t m_outPos = 0, m_counted = 0;  // bytes in m_out; of them, those in the CRC
    uint64_t m_plain = 0;
    uint32_t m_crc = 0;
};

} // namespace zipfind
