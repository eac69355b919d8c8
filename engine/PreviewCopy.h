// A preview's copy of one file, held in memory: a preview never writes on
// any volume (the scanned one may be the system's own), and shows whether
// the copy is whole.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/DataSink.h"
#include "engine/ExtentCopy.h"

struct PreviewCopy {
    std::vector<uint8_t> bytes;
    CopyOutcome outcome;  // how the copy ended; unreadable bytes and damage

    // Every byte of the file came out as it lies on the disk.
    bool Whole() const { return outcome.Whole(); }
    void Clear() {
        bytes.clear();
        outcome = CopyOutcome();
    }
};

// A DataSink that appends to a PreviewCopy's bytes, up to a limit far above
// what a preview asks for (a damaged size cannot make it take all memory).
class PreviewMemorySink : public DataSink {
public:
    static constexpr uint64_t kLimit = 64ull << 20;

    explicit PreviewMemorySink(PreviewCopy& copy) : m_copy(copy) {}
    bool Put(const uint8_t* data, uint32_t length) override;
    bool PutZeros(uint64_t length) override;

private:
    PreviewCopy& m_copy;
};
