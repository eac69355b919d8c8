#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "carver/zip/DeflateDecoder.h"
#include "tests/builder/CarvedFiles.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Outcome {
    bool ended = false;
    uint64_t in = 0, plain = 0;
    uint32_t crc = 0;
    bool operator==(const Outcome&) const = default;
};

std::string Show(const Outcome& o) {
    return o.ended ? "ended after " + std::to_string(o.in) + " bytes, " + std::to_string(o.plain) + " decoded, crc " +
                         std::to_string(o.crc)
                   : std::string("broken");
}

// What the common decoder makes of the bytes: where the stream ends, or
// that it breaks (or needs bytes that are not there).
Outcome ByZlib(const Bytes& bytes) {
    const tb::Inflation z = tb::Inflate(bytes);
    return z.ended ? Outcome{true, z.taken, z.plain, z.crc} : Outcome{};
}

// Ours, fed the bytes in pieces of random sizes up to `piece` (the last
// piece said to be the last).
Outcome ByDecoder(zipfind::DeflateDecoder& d, const Bytes& bytes, size_t piece, std::mt19937& rng) {
    d.Reset();
    size_t at = 0;
    zipfind::DeflateDecoder::Status s = zipfind::DeflateDecoder::Status::More;
    do {
        const size_t n = std::min(bytes.size() - at, 1 + rng() % piece);
        s = d.Feed(bytes.data() + at, n, at + n == bytes.size());
        at += n;
    } while (s == zipfind::DeflateDecoder::Status::More && at < bytes.size());
    if (s == zipfind::DeflateDecoder::Status::More) s = d.Feed(nullptr, 0, true);
    Outcome o;
    if (s == zipfind::DeflateDecoder::Status::Ended) o = {true, d.In(), d.Plain(), d.Crc()};
    return o;
}

} // namespace

// Streams of every kind of block (stored, fixed and dynamic codes, long
// matches across the window's slide, runs of one byte), fed whole, in
// pieces of a byte or a few, or of whole kilobytes, with bytes after the
// stream: where it ends, what it decodes to and its CRC-32 are the common
// decoder's.
TEST(DeflateDecoder, MeasuresEveryKindOfStreamAsTheCommonDecoder) {
    Bytes mixed = tb::WordText(400000, 3);
    const Bytes noise = tb::Filler(300000, 5);
    mixed.insert(mixed.begin() + 100000, noise.begin(), noise.end());
    mixed.insert(mixed.end(), 70000, 'A');
    const struct {
        const char* what;
        Bytes plain;
        int level, strategy;
    } cases[] = {
        {"empty", {}, 6, Z_DEFAULT_STRATEGY},
        {"one byte", {'x'}, 6, Z_DEFAULT_STRATEGY},
        {"text", tb::WordText(200000, 1), 6, Z_DEFAULT_STRATEGY},
        {"text, best", tb::WordText(200000, 2), 9, Z_DEFAULT_STRATEGY},
        {"noise and text, fastest", mixed, 1, Z_DEFAULT_STRATEGY},
        {"noise and text, stored", mixed, 0, Z_DEFAULT_STRATEGY},
        {"noise and text, fixed codes", mixed, 6, Z_FIXED},
        {"noise and text, codes only", mixed, 6, Z_HUFFMAN_ONLY},
        {"noise and text, runs", mixed, 6, Z_RLE},
        {"noise and text, filtered", mixed, 6, Z_FILTERED},
        {"zeros", Bytes(1 << 20), 9, Z_DEFAULT_STRATEGY},
    };
    zipfind::DeflateDecoder d;
    ASSERT_TRUE(d.Ready());
    std::mt19937 rng(86);
    for (const auto& c : cases) {
        const Bytes stream = tb::Deflated(c.plain, c.level, c.strategy);
        Bytes followed = stream;
        followed.insert(followed.end(), {'P', 'K', 7, 8, 1, 2, 3, 4, 5});
        const Outcome want{true, stream.size(), c.plain.size(),
                           static_cast<uint32_t>(crc32(0, c.plain.data(), static_cast<uInt>(c.plain.size())))};
        ASSERT_EQ(ByZlib(stream), want) << c.what;
        for (const size_t piece : {size_t(1) << 30, size_t(3), size_t(70), size_t(5000), size_t(409600)}) {
            if (piece == 3 && stream.size() > 100000) continue;
            EXPECT_EQ(Show(ByDecoder(d, stream, piece, rng)), Show(want)) << c.what << ", pieces up to " << piece;
            EXPECT_EQ(Show(ByDecoder(d, followed, piece, rng)), Show(want))
                << c.what << ", bytes after it, pieces up to " << piece;
        }
        // Cut anywhere, it breaks.
        const Bytes cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(stream.size() / 2));
        EXPECT_FALSE(ByDecoder(d, cut, 5000, rng).ended) << c.what;
    }
    // A stream that states more than it may decode to breaks.
    d.Reset(1000);
    const Bytes zeros = tb::Deflated(Bytes(1 << 20), 9, Z_DEFAULT_STRATEGY);
    EXPECT_EQ(d.Feed(zeros.data(), zeros.size(), true), zipfind::DeflateDecoder::Status::Broken);
}

// Damaged streams (a byte changed, a bit flipped, a header's field, random
// bytes): whatever the common decoder ends or refuses, so does this one, at
// the same byte and with the same CRC-32, in whatever pieces.
TEST(DeflateDecoder, RefusesWhatTheCommonDecoderRefuses) {
    std::mt19937 rng(0x5EED);
    const Bytes sources[] = {tb::Deflated(tb::WordText(6000, 7), 6, Z_DEFAULT_STRATEGY),
                             tb::Deflated(tb::WordText(6000, 8), 6, Z_FIXED),
                             tb::Deflated(tb::Filler(3000, 9), 0, Z_DEFAULT_STRATEGY),
                             tb::Deflated(tb::Filler(5000, 10), 9, Z_DEFAULT_STRATEGY)};
    zipfind::DeflateDecoder d;
    int ended = 0, broken = 0;
    for (int round = 0; round < 2400; ++round) {
        Bytes b = sources[round % 4];
        const int kind = round % 6;
        if (kind == 0) {
            b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        } else if (kind == 1) {
            b[rng() % std::min<size_t>(b.size(), 300)] = static_cast<uint8_t>(rng());
        } else if (kind == 2) {
            for (int k = 0; k < 4; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
        } else if (kind == 3) {
            b.resize(rng() % b.size());
        } else if (kind == 4) {
            // The first byte's block type and the header's counts.
            b[0] = static_cast<uint8_t>(rng());
            if (b.size() > 2) b[1] = static_cast<uint8_t>(rng());
        } else {
            for (auto& x : b) x = static_cast<uint8_t>(rng());
        }
        const Outcome want = ByZlib(b);
        (want.ended ? ended : broken)++;
        EXPECT_EQ(Show(ByDecoder(d, b, 1 + rng() % 3000, rng)), Show(want)) << "round " << round;
    }
    // Both kinds of outcome were met often enough to mean something.
    EXPECT_GT(ended, 100);
    EXPECT_GT(broken, 100);
}
