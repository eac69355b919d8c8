/*
 * Lists the deep scan's spans of undecoded entry data and proves any one of them, either in one
 * call that decodes the data through a window opened at the file's start, or stepwise through an
 * InflateProof that Begin hands out.
 */
#include "carver/zip/ZipLaterCheck.h"

#include <new>
#include <utility>

#include "carver/zip/InflateProof.h"

namespace zipfind {

ZipLaterCheck::ZipLaterCheck(std::vector<LaterEntry> entries) : m_entries(std::move(entries)) {
    // Spans keep the entries' order, so index k names the same entry in both.
    for (const LaterEntry& e : m_entries) m_spans.push_back({e.dataAt, e.dataAt + e.bytes});
}

bool ZipLaterCheck::Prove(plm::Device& device, uint64_t fileStart, size_t k) {
    if (k >= m_entries.size()) return false;
    const LaterEntry& e = m_entries[k];
    DeviceWindow w(device, fileStart);
    if (!w.Allocated()) return false;
    const DataProof proof = ProveData(w, m_inflater, e.dataAt, e.bytes, e.deflated);
    // Only data decoded whole to the stated CRC-32, and to the stated size where one is known,
    // proves the entry.
    return proof.whole && proof.crc == e.crc && (!e.plainKnown || proof.plain == e.plain);
}

std::unique_ptr<SpanProof> ZipLaterCheck::Begin(size_t k) const {
    if (k >= m_entries.size()) return nullptr;
    const LaterEntry& e = m_entries[k];
    std::unique_ptr<InflateProof> proof(new (std::nothrow) InflateProof(e.bytes, e.crc, e.plain, e.plainKnown, e.deflated));
    // A proof that could not be allocated, or is not Ready, yields null, as an out-of-range k
    // does.
    if (!proof || !proof->Ready()) return nullptr;
    return proof;
}

} // namespace zipfind
