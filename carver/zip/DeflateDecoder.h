// A raw deflate stream decoded only to be measured: where it ends, how many
// bytes it holds and their CRC-32. A recovery scan asks this of whole
// archives of recordings and pictures, whose streams are mostly literals, and
// a general decoder spends most of its time there on one code per refill of a
// 32-bit bit buffer; this one takes up to three per refill of 64 bits.
//
// Its bytes come in pieces of any size, wherever the scan holds them; the
// decoder never reads past a piece (the few bytes that a piece ends on are
// kept until the next one joins them). It is as strict as the common decoder
// (the same stream is refused by both: tests hold them side by side), and a
// stream of bad codes only ever fails: what it reports is a proof only where
// the CRC-32 that the archive states agrees.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zipfind {

class DeflateDecoder {
public:
    enum class Status { More, Ended, Broken };

    DeflateDecoder();
    DeflateDecoder(const DeflateDecoder&) = delete;
    DeflateDecoder& operator=(const DeflateDecoder&) = delete;

    // False when its memory could not be had (every stream is then Broken).
    bool Ready() const { return m_window != nullptr; }
    // For a new stream; `maxPlain` stops one that decodes to more bytes (a
    // few kilobytes can state gigabytes of repeats).
    void Reset(uint64_t maxPlain = ~uint64_t(0));
    // The stream's next `n` bytes; `last` when no byte follows them. More:
    // it goes on past them. Ended: it ended, In() bytes after its start
    // (bytes fed after those are not its own). Broken: a code that no
    // stream holds, or its bytes ran out (`last`).
    Status Feed(const uint8_t* bytes, size_t n, bool last);

    uint64_t In() const { return m_in; }
    uint64_t Plain() const { return m_plain; }
    uint32_t Crc() const { return m_crc; }

private:
    enum class Mode { Header, Stored, Codes, Ended, Broken };
    // Decodes what [p, end) holds; returns where it stopped (the bits still
    // owed of the byte before stay in m_bits).
    const uint8_t* Run(const uint8_t* p, const uint8_t* end, bool last);
    const uint8_t* Header(const uint8_t* p, const uint8_t* end);
    const uint8_t* Stored(const uint8_t* p, const uint8_t* end);
    template <bool kNearEnd>
    const uint8_t* Codes(const uint8_t* p, const uint8_t* end);
    bool DynamicTables(const uint8_t*& p, const uint8_t* end, uint64_t& bits, unsigned& count, unsigned& pad);
    void FixedTables();
    // The window's decoded bytes told to the CRC, and the last 32 KiB kept
    // at its start. False past the stated cap.
    bool Flush();
    Status Stop(Mode mode);

    std::unique_ptr<uint8_t[]> m_window;
    uint8_t* m_out = nullptr;
    uint8_t* m_told = nullptr;  // decoded bytes before it are in m_crc
    std::unique_ptr<uint32_t[]> m_lengths;    // literal/length codes
    std::unique_ptr<uint32_t[]> m_distances;  // distance codes
    bool m_fixedBuilt = false;                // the tables hold the fixed codes
    Mode m_mode = Mode::Header;
    bool m_finalBlock = false;
    uint32_t m_storedLeft = 0;
    uint64_t m_bits = 0;
    unsigned m_count = 0;  // bits owed of the last byte taken (< 8 between calls)
    uint64_t m_in = 0;     // bytes taken (the last one maybe in part)
    uint64_t m_plain = 0, m_maxPlain = 0;
    uint32_t m_crc = 0;
    uint8_t m_carry[4096];
    size_t m_carried = 0;
};

} // namespace zipfind
