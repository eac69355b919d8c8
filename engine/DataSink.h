// Where the copy of one file's data goes, piece by piece: the recovery
// writers' output files and the preview's copy.
#pragma once
#include <cstdint>

class DataSink {
public:
    virtual ~DataSink() = default;
    // Asked before each piece is read; false stops the copy (a cancel).
    virtual bool Continue() { return true; }
    // The next `length` bytes of the file; false stops the copy (a failed write).
    virtual bool Put(const uint8_t* data, uint32_t length) = 0;
    // The next `length` bytes are zeros (a hole of a sparse file); false stops.
    virtual bool PutZeros(uint64_t length) = 0;
};
