#include "carver/zip/InflateProof.h"

#include <new>

#include "carver/zip/ZipRecords.h"
#include "platform/Crc32.h"

namespace zipfind {

InflateProof::InflateProof(uint64_t bytes, uint32_t crc, uint64_t plain, bool plainKnown, bool deflated)
    : m_bytes(bytes), m_wantCrc(crc), m_wantPlain(plain), m_plainKnown(plainKnown), m_deflated(deflated) {
    if (!m_deflated) {
        m_ready = true;
        return;
    }
    m_out.reset(new (std::nothrow) uint8_t[kInflatedChunk]);
    m_ready = m_out && inflateInit2(&m_z, -MAX_WBITS) == Z_OK;
    m_failed = !m_ready;
}

InflateProof::~InflateProof() {
    if (m_ready && m_deflated) inflateEnd(&m_z);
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
    // zlib counts its input in 32 bits: the bytes go in pieces.
    while (n > 0) {
        const size_t piece = n < (1u << 30) ? n : (1u << 30);
        m_z.next_in = const_cast<Bytef*>(bytes);
        m_z.avail_in = static_cast<uInt>(piece);
        int r;
        do {
            m_z.next_out = m_out.get();
            m_z.avail_out = kInflatedChunk;
            r = inflate(&m_z, Z_NO_FLUSH);
            const uInt produced = kInflatedChunk - m_z.avail_out;
            m_crc = plm::Crc32(m_out.get(), produced, m_crc);
            m_plain += produced;
        } while (r == Z_OK && (m_z.avail_in > 0 || m_z.avail_out == 0));
        if (r == Z_BUF_ERROR && m_z.avail_in == 0) r = Z_OK;  // wants more input
        if (r == Z_STREAM_END) {
            m_ended = true;
            if (m_z.avail_in > 0 || n > piece) m_failed = true;
            return false;
        }
        if (r != Z_OK) {
            m_failed = true;
            return false;
        }
        bytes += piece;
        n -= piece;
    }
    return true;
}

bool InflateProof::Proven() const {
    return !m_failed && m_ended && m_fed == m_bytes && m_crc == m_wantCrc && (!m_plainKnown || m_plain == m_wantPlain);
}

} // namespace zipfind
