#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "carver/DeviceWindow.h"
#include "carver/zip/ZipStream.h"
#include "platform/Device.h"

namespace zipfind {

// A deflated entry's data that the walk did not decode for its CRC-32 (a
// stream of Huffman codes costs many times the scan's own look to decode),
// and what decoding it must give; or a stored entry's that the scan has read
// past already (its directory found only as the scan read on).
struct LaterEntry {
    uint64_t dataAt = 0, bytes = 0;
    uint32_t crc = 0;
    uint64_t plain = 0;
    bool plainKnown = false;
    bool deflated = true;  // else stored: the data is its own plain bytes
};

// An archive's deflated entries, each decoded only when the deep scan finds
// a file inside its data: what it holds is then the archive's when it
// decodes to the CRC-32 and size its records state.
class ZipLaterCheck : public LaterCheck {
public:
    explicit ZipLaterCheck(std::vector<LaterEntry> entries);
    const std::vector<ByteSpan>& Spans() const override { return m_spans; }
    bool Prove(plm::Device& device, uint64_t fileStart, size_t k) override;
    std::unique_ptr<SpanProof> Begin(size_t k) const override;
    bool Decodes(size_t k) const override { return k < m_entries.size() && m_entries[k].deflated; }

private:
    std::vector<LaterEntry> m_entries;
    std::vector<ByteSpan> m_spans;
    Inflater m_inflater;
};

} // namespace zipfind
