// A sink that keeps every byte a copy hands it, for comparing the data.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/DataSink.h"

class BytesSink : public DataSink {
public:
    bool Put(const uint8_t* data, uint32_t length) override {
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }
    bool PutZeros(uint64_t length) override {
        bytes.resize(bytes.size() + static_cast<size_t>(length), 0);
        return true;
    }
    std::vector<uint8_t> bytes;
};
