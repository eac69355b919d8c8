#include "carver/zip/InflateProof.h"

#include <zlib.h>

#include <new>

#include "platform/Crc32.h"

namespace zipfind {

InflateProof::InflateProof(uint64_t bytes, uint32_t crc, uint64_t plain, bool plainKnown, bool deflated)
    : m_bytes(bytes), m_wantCrc(crc), m_wantPlain(plain), m_plainKnown(plainKnown), m_deflated(deflated) {
    if (!m_deflated) {
        m_ready = true;
        return;
    }
    m_decoder.reset(new (std::nothrow) DeflateDecoder);
    m_ready = m_decoder && m_decoder->Ready();
    m_failed = !m_ready;
    // A stream that decodes to more than its stated size is not this entry's.
    if (m_ready && m_plainKnown) m_decoder->Reset(m_wantPlain);
}

bool InflateProof::Feed(const uint8_t* bytes, size_t n) {
    if (m_failed) return false;
    // Bytes after the stream's end, or past the data's stated size: the
    // stream does not end where the data does.
    if (m_ended || n > m_bytes - m_fed) {
        m_failed = true;
        return false;
    }
    m_fed += n;
    if (!m_deflated) {
        m_crc = plm::Crc32(bytes, n, m_crc);
        m_plain += n;
        m_ended = m_fed == m_bytes;
        return !m_ended;
    }
    switch (m_decoder->Feed(bytes, n, m_fed == m_bytes)) {
    case DeflateDecoder::Status::More: return true;
    case DeflateDecoder::Status::Ended:
        m_ended = true;
        m_crc = m_decoder->Crc();
        m_plain = m_decoder->Plain();
        // The stream must end with the data's last byte.
        if (m_decoder->In() != m_bytes) m_failed = true;
        return false;
    case DeflateDecoder::Status::Broken: break;
    }
    m_failed = true;
    return false;
}

bool InflateProof::FeedSum(uint32_t crc, uint64_t n) {
    // Lengths beyond what zlib's offsets hold come in several sums.
    if (m_failed || m_deflated || m_ended || n > m_bytes - m_fed || n > (uint64_t(1) << 30)) {
        m_failed = true;
        return false;
    }
    m_fed += n;
    m_crc = static_cast<uint32_t>(crc32_combine(m_crc, crc, static_cast<z_off_t>(n)));
    m_plain += n;
    m_ended = m_fed == m_bytes;
    return !m_ended;
}

bool InflateProof::Proven() const {
    return !m_failed && m_ended && m_fed == m_bytes && m_crc == m_wantCrc && (!m_plainKnown || m_plain == m_wantPlain);
}

} // namespace zipfind
