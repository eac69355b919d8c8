#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/Crc32.h"

namespace {

uint32_t ZlibCrc(const uint8_t* p, size_t n, uint32_t crc = 0) {
    return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Each way the CRC is worked out, and whether this processor has it.
struct Crc32Way {
    const char* name;
    uint32_t (*crcOf)(const void*, size_t, uint32_t);
    bool available;
};

std::vector<Crc32Way> Crc32Ways() {
    return {{"chosen", plm::Crc32, true},
            {"tables", plm::Crc32ByTable, true},
            {"folded", plm::Crc32Folded, plm::Crc32CanFold()}};
}

} // namespace

// Every length about the folding's lanes (16 and 64 bytes) and the tables'
// 16, at every alignment, from the start and chained on from another CRC:
// zlib's CRC-32 is what ZIP descriptors hold.
TEST(Crc32, MatchesZlibAtEveryLengthAndAlignment) {
    const std::vector<uint8_t> bytes = RandomBytes((1 << 20) + 64, 83);
    const size_t lengths[] = {0, 1, 2, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 79, 80, 95, 127, 128,
                              129, 191, 255, 256, 257, 1000, 4095, 4096, 4097, 65535, 65536 + 13, 1 << 20};
    for (const Crc32Way& way : Crc32Ways()) {
        if (!way.available) continue;
        for (size_t n : lengths)
            for (size_t offset = 0; offset < 16; ++offset)
                for (uint32_t seed : {0u, 0xFFFFFFFFu, 0x12345678u}) {
                    const uint8_t* p = bytes.data() + offset;
                    ASSERT_EQ(ZlibCrc(p, n, seed), way.crcOf(p, n, seed))
                        << way.name << ": " << n << " bytes at offset " << offset << ", from CRC " << seed;
                }
    }
}

// Runs of free space's bytes (a stored entry may hold them), the check value
// of "123456789", and one megabyte fed in pieces of every size chained.
TEST(Crc32, KnownValuesUniformRunsAndChainedPieces) {
    const char* digits = "123456789";
    std::vector<uint8_t> zeros(1 << 20, 0), ones(1 << 20, 0xFF);
    const std::vector<uint8_t> bytes = RandomBytes(1 << 20, 7);
    for (const Crc32Way& way : Crc32Ways()) {
        if (!way.available) continue;
        EXPECT_EQ(0xCBF43926u, way.crcOf(digits, 9, 0)) << way.name;
        EXPECT_EQ(ZlibCrc(zeros.data(), zeros.size()), way.crcOf(zeros.data(), zeros.size(), 0)) << way.name;
        EXPECT_EQ(ZlibCrc(ones.data(), ones.size()), way.crcOf(ones.data(), ones.size(), 0)) << way.name;
        std::mt19937 random(11);
        uint32_t crc = 0;
        for (size_t at = 0; at < bytes.size();) {
            const size_t n = std::min<size_t>(bytes.size() - at, random() % 3 ? random() % 200 : random() % 70000);
            crc = way.crcOf(bytes.data() + at, n, crc);
            at += n;
        }
        EXPECT_EQ(ZlibCrc(bytes.data(), bytes.size()), crc) << way.name;
    }
}
