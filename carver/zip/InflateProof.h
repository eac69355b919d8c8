#pragma once
#include <cstdint>
#include <memory>

#include "carver/DeviceWindow.h"
#include "carver/zip/DeflateDecoder.h"

namespace zipfind {

// A deflated entry's data, fed in order wherever it comes from: it proves
// the archive's own when its bytes hold one deflate stream that ends exactly
// at their end and decodes to the CRC-32 (and the size, when known) that the
// archive's records state. A stored entry's (`deflated` false) is its own
// plain bytes: their CRC-32 alone.
class InflateProof : public SpanProof {
public:
    InflateProof(uint64_t bytes, uint32_t crc, uint64_t plain, bool plainKnown, bool deflated = true);
    InflateProof(const InflateProof&) = delete;
    InflateProof& operator=(const InflateProof&) = delete;

    // False when the decoder cannot be had (the proof then fails).
    bool Ready() const { return m_ready; }
    bool Feed(const uint8_t* bytes, size_t n) override;
    // A stored entry's bytes only (a deflated stream fed so fails).
    bool FeedSum(uint32_t crc, uint64_t n) override;
    bool Proven() const override;

private:
    std::unique_ptr<DeflateDecoder> m_decoder;
    bool m_ready = false;
    bool m_failed = false;
    bool m_ended = false;
    uint64_t m_bytes, m_fed = 0;
    uint32_t m_wantCrc, m_crc = 0;
    uint64_t m_wantPlain, m_plain = 0;
    bool m_plainKnown;
    bool m_deflated;
};

} // namespace zipfind
