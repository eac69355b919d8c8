// "crc32": the speed of the CRC-32 the deep scan runs over what it reads for
// stored ZIP entries whose end is pending: zlib's, and each of our two ways
// (slice-by-16 tables; folding with the carry-less multiply, where the
// processor has it), over a piece the size of the scan's look (in cache)
// and over one far larger than the caches.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/BenchCases.h"
#include "platform/Crc32.h"

namespace bench {

namespace {

template <typename F>
bool TimeCrc(const char* what, const std::vector<uint8_t>& bytes, uint64_t total, uint32_t expected, F crcOf) {
    const uint64_t rounds = total / bytes.size();
    uint32_t crc = 0;
    const double t0 = Seconds();
    for (uint64_t k = 0; k < rounds; ++k) crc = crcOf(bytes.data(), bytes.size(), crc);
    const double seconds = Seconds() - t0;
    Report(what, rounds, "pieces", rounds * bytes.size(), seconds);
    if (crc == expected) return true;
    std::printf("  %s: CRC %08x, zlib's %08x\n", what, crc, expected);
    return false;
}

} // namespace

bool Crc32Bench(const Options&) {
    std::mt19937 random(83);
    bool ok = true;
    std::printf("crc32: folding with the carry-less multiply %s\n",
                plm::Crc32CanFold() ? "available" : "not available on this processor");
    const struct {
        const char* zlib;
        const char* table;
        const char* folded;
        const char* chosen;
        size_t piece;
        uint64_t total;
    } sizes[] = {{"crc32 zlib, 256 KiB pieces", "crc32 tables, 256 KiB pieces", "crc32 folded, 256 KiB pieces",
                  "crc32 as chosen, 256 KiB pieces", 256 << 10, 2048ull << 20},
                 {"crc32 zlib, 64 MiB pieces", "crc32 tables, 64 MiB pieces", "crc32 folded, 64 MiB pieces",
                  "crc32 as chosen, 64 MiB pieces", 64 << 20, 1024ull << 20}};
    for (const auto& s : sizes) {
        std::vector<uint8_t> bytes(s.piece);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        uint32_t expected = 0;
        for (uint64_t k = 0; k < s.total / s.piece; ++k)
            expected = static_cast<uint32_t>(crc32(expected, bytes.data(), static_cast<uInt>(bytes.size())));
        ok &= TimeCrc(s.zlib, bytes, s.total, expected, [](const uint8_t* p, size_t n, uint32_t c) {
            return static_cast<uint32_t>(crc32(c, p, static_cast<uInt>(n)));
        });
        ok &= TimeCrc(s.table, bytes, s.total, expected,
                      [](const uint8_t* p, size_t n, uint32_t c) { return plm::Crc32ByTable(p, n, c); });
        if (plm::Crc32CanFold())
            ok &= TimeCrc(s.folded, bytes, s.total, expected,
                          [](const uint8_t* p, size_t n, uint32_t c) { return plm::Crc32Folded(p, n, c); });
        ok &= TimeCrc(s.chosen, bytes, s.total, expected,
                      [](const uint8_t* p, size_t n, uint32_t c) { return plm::Crc32(p, n, c); });
    }
    return ok;
}

} // namespace bench
