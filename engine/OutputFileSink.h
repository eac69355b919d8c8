// A DataSink that writes into an output file: recovered files and preview
// copies. Every write is checked; holes are made by lengthening the file.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/DataSink.h"

namespace plm {
class OutputFile;
}

class OutputFileSink : public DataSink {
public:
    // `beforePiece` (may be empty) answers Continue; `progress` (may be null)
    // grows by every byte written.
    OutputFileSink(plm::OutputFile& file, std::function<bool()> beforePiece = {},
                   std::atomic<uint64_t>* progress = nullptr);

    bool Continue() override;
    bool Put(const uint8_t* data, uint32_t length) override;
    bool PutZeros(uint64_t length) override;

    uint64_t Written() const { return m_written; }

private:
    plm::OutputFile& m_file;
    std::function<bool()> m_beforePiece;
    std::atomic<uint64_t>* m_progress;
    uint64_t m_written = 0;
};
