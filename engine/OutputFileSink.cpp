/*
 * Passes a copy's bytes and holes into an output file and stops at the first failed write. Each
 * piece that lands is added to Written and to the shared progress counter.
 */
#include "engine/OutputFileSink.h"

#include "platform/OutputFile.h"

OutputFileSink::OutputFileSink(plm::OutputFile& file, std::function<bool()> beforePiece,
                               std::atomic<uint64_t>* progress)
    : m_file(file), m_beforePiece(std::move(beforePiece)), m_progress(progress) {}

// An empty callback means go on.
bool OutputFileSink::Continue() { return !m_beforePiece || m_beforePiece(); }

bool OutputFileSink::Put(const uint8_t* data, uint32_t length) {
    if (!m_file.Write(data, length)) return false;
    // Counting only after a successful write means a failed piece adds nothing to either total.
    m_written += length;
    if (m_progress) *m_progress += length;
    return true;
}

bool OutputFileSink::PutZeros(uint64_t length) {
    if (!m_file.Extend(length)) return false;
    m_written += length;
    if (m_progress) *m_progress += length;
    return true;
}
