/*
 * Keeps one CRC-32 per 4 KiB piece of scanned bytes: closed pieces in a deque from m_first, the
 * piece in progress summed in m_crc up to m_to. Add sums bytes in order and closes each piece at
 * its aligned end. A gap marks the pieces it touches unknown, and bytes before m_first or over a
 * gibibyte past m_to start the sums anew. Run joins consecutive known pieces with zlib's combine,
 * and NextRun finds where such a run may begin.
 */
#include "carver/ScanCrcs.h"

#include <zlib.h>

#include <algorithm>

#include "platform/Crc32.h"

namespace {

// 262144 pieces: the gibibyte that both the stored sums and one Run are held to.
constexpr uint64_t kMostPieces = (uint64_t(1) << 30) / ScanCrcs::kPieceBytes;

uint64_t PieceDown(uint64_t at) { return at / ScanCrcs::kPieceBytes * ScanCrcs::kPieceBytes; }

} // namespace

void ScanCrcs::Clear() {
    m_pieces.clear();
    m_first = m_to = 0;
    m_crc = 0;
    m_known = true;
}

void ScanCrcs::Close() {
    m_pieces.push_back({m_crc, m_known});
    m_crc = 0;
    m_known = true;
    // Dropping the oldest piece moves m_first up one piece, so index k still stands for m_first +
    // k pieces.
    if (m_pieces.size() > kMostPieces) {
        m_pieces.pop_front();
        m_first += kPieceBytes;
    }
}

void ScanCrcs::Add(uint64_t at, const uint8_t* bytes, uint64_t n) {
    if (n == 0) return;
    if (Empty() || at > m_to + kMostPieces * kPieceBytes || at < m_first) {
        // The first bytes, or far past the last: the sums begin anew.
        Clear();
        m_first = m_to = PieceDown(at);
    }
    if (at + n <= m_to) return;
    // E.g. a restart at 12388: m_first = m_to = 12288, and piece 12288–16384 closes unknown, its
    // first 100 bytes never having come.
    if (at > m_to) {
        // Bytes between that never came: their pieces are not known.
        m_known = false;
        while (PieceDown(m_to) + kPieceBytes <= at) {
            m_to = PieceDown(m_to) + kPieceBytes;
            Close();
            m_known = false;
        }
        m_to = at;
        m_known = at % kPieceBytes == 0;
    } else {
        bytes += m_to - at;
        n -= m_to - at;
    }
    while (n > 0) {
        const uint64_t take = std::min(n, PieceDown(m_to) + kPieceBytes - m_to);
        if (m_known) m_crc = plm::Crc32(bytes, static_cast<size_t>(take), m_crc);
        m_to += take;
        bytes += take;
        n -= take;
        if (m_to % kPieceBytes == 0) Close();
    }
}

uint64_t ScanCrcs::Run(uint64_t from, uint64_t to, uint32_t* crc) const {
    *crc = 0;
    // A misaligned start, or one before the stored pieces, gives an empty run.
    if (from % kPieceBytes || from < m_first) return from;
    // One piece's length, for every combination of a run.
    static const uLong kJoin = crc32_combine_gen(static_cast<z_off_t>(kPieceBytes));
    // E.g. pieces 0 and 4096 known, 8192 unknown: Run(0, 100000) ends at 8192 with the CRC of
    // those 8192 bytes.
    uint64_t end = from;
    for (uint64_t k = (from - m_first) / kPieceBytes;
         k < m_pieces.size() && m_pieces[k].known && end + kPieceBytes <= to && end - from < kMostPieces * kPieceBytes;
         ++k) {
        *crc = end == from ? m_pieces[k].crc : static_cast<uint32_t>(crc32_combine_op(*crc, m_pieces[k].crc, kJoin));
        end += kPieceBytes;
    }
    return end;
}

uint64_t ScanCrcs::NextRun(uint64_t from, uint64_t to) const {
    uint64_t at = std::max(PieceDown(from) + kPieceBytes, m_first);
    for (; at + kPieceBytes <= to; at += kPieceBytes) {
        const uint64_t k = (at - m_first) / kPieceBytes;
        // The piece in progress is never offered.
        if (k >= m_pieces.size()) break;
        if (m_pieces[k].known) return at;
    }
    return to;
}
