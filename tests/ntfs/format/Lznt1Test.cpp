// The LZNT1 decoder: stored and compressed chunks, the position-dependent
// split of back-references, data that ends early, every kind of damage
// refused without reading or writing outside the buffers, and a real
// compressed file written by Windows.
#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/Lznt1.h"
#include "tests/support/Lznt1Encoder.h"
#include "tests/support/Md5.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A compressed chunk from its payload (tag bytes, literals and tokens).
Bytes Chunk(const Bytes& payload) {
    Bytes b;
    Put16(b, tst::Lznt1CompressedHeader(static_cast<uint32_t>(payload.size())));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Decodes into a destination with guard bytes on both sides, which must
// stay untouched whatever the input.
struct Decoded {
    int result;
    Bytes out;
};
Decoded Decode(const Bytes& cb, uint32_t destSize) {
    constexpr size_t kGuard = 64;
    Bytes dest(destSize + 2 * kGuard, 0xEE);
    // The input is copied to a buffer of its exact size, so a read past its
    // end would at least show up under a checker.
    Bytes in(cb);
    Decoded d;
    d.result = ntfs_decompress(dest.data() + kGuard, destSize, in.data(), static_cast<uint32_t>(in.size()));
    for (size_t i = 0; i < kGuard; ++i) {
        EXPECT_EQ(dest[i], 0xEE) << "written before the destination";
        EXPECT_EQ(dest[kGuard + destSize + i], 0xEE) << "written past the destination";
    }
    d.out.assign(dest.begin() + kGuard, dest.begin() + kGuard + destSize);
    return d;
}

Bytes Text(size_t n) {
    const std::string words = "the quick brown fox jumps over the lazy dog; ";
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(words[(i * 7 + i / 97) % words.size()]);
    return b;
}

Bytes Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<uint8_t>(rng());
    return b;
}

} // namespace

TEST(Lznt1, StoredChunkExpandsToItsBytes) {
    const Bytes data = Random(4096, 1);
    Bytes cb;
    Put16(cb, 0x3FFF);
    cb.insert(cb.end(), data.begin(), data.end());
    Put16(cb, 0);
    const Decoded d = Decode(cb, 8192);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(Bytes(d.out.begin(), d.out.begin() + 4096), data);
    EXPECT_EQ(Bytes(d.out.begin() + 4096, d.out.end()), Bytes(4096, 0));
}

TEST(Lznt1, CompressedChunkEndingEarlyLeavesTheRestOfItsBytesZero) {
    // Three literals and nothing more: the chunk still stands for 4,096 bytes.
    const Bytes cb = Chunk({0x00, 'a', 'b', 'c'});
    const Decoded d = Decode(cb, 4096);
    ASSERT_EQ(d.result, 0);
    Bytes want(4096, 0);
    want[0] = 'a', want[1] = 'b', want[2] = 'c';
    EXPECT_EQ(d.out, want);
}

// One token value, decoded at output positions 16 and 17 of a chunk: the
// offset takes 4 bits at 16 and 5 bits at 17, the length the rest.
struct SplitCase {
    uint32_t literals;  // output position of the token
    uint16_t token;
    uint32_t back, length;
};
class Lznt1Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Lznt1Split, TokenSplitsByPosition) {
    const SplitCase c = GetParam();
    const Bytes text = Text(c.literals);
    Bytes payload;
    for (uint32_t i = 0; i < c.literals; ++i) {
        if (i % 8 == 0) payload.push_back(0x00);
        payload.push_back(text[i]);
    }
    const uint32_t tokenSlot = c.literals % 8;
    if (tokenSlot == 0) payload.push_back(0x01);
    else payload[payload.size() - 1 - tokenSlot] |= static_cast<uint8_t>(1u << tokenSlot);
    Put16(payload, c.token);
    const Decoded d = Decode(Chunk(payload), 4096);
    ASSERT_EQ(d.result, 0);
    Bytes want(4096, 0);
    std::copy(text.begin(), text.end(), want.begin());
    for (uint32_t k = 0; k < c.length; ++k) want[c.literals + k] = want[c.literals + k - c.back];
    EXPECT_EQ(d.out, want);
}

INSTANTIATE_TEST_SUITE_P(Positions, Lznt1Split,
                         ::testing::Values(SplitCase{16, 0x1003, 2, 6},     // 4 offset bits, 12 length bits
                                           SplitCase{17, 0x1003, 3, 6},     // 5 offset bits, 11 length bits
                                           SplitCase{16, 0xF000, 16, 3},    // the farthest offset at 16
                                           SplitCase{17, 0x8000, 17, 3},    // the farthest offset at 17
                                           SplitCase{3, 0x0FFA, 1, 4093},   // the longest copy at 3: to the chunk's end
                                           SplitCase{33, 0x0002, 1, 5}));   // 6 offset bits at 33

TEST(Lznt1, OverlappingBackReferenceRepeatsThePattern) {
    // "ab", then 10 bytes from 2 back: the copy reads what it has just written.
    const Decoded d = Decode(Chunk({0x04, 'a', 'b', 0x07, 0x10}), 4096);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(std::string(d.out.begin(), d.out.begin() + 13), std::string("abababababab") + '\0');
}

TEST(Lznt1, RoundTripsAcrossChunksAndBlocks) {
    Bytes data = Text(20000);
    const Bytes noise = Random(9000, 7);
    data.insert(data.end(), noise.begin(), noise.end());
    data.insert(data.end(), 12000, 0);
    data.resize(65536, 'x');
    for (bool storeAll : {false, true}) {
        tst::Lznt1Options o;
        o.storeAll = storeAll;
        const Bytes cb = tst::Lznt1Compress(data, o);
        const Decoded d = Decode(cb, 65536);
        ASSERT_EQ(d.result, 0) << storeAll;
        EXPECT_EQ(d.out, data) << storeAll;
    }
}

TEST(Lznt1, StopsWhenTheDestinationIsFull) {
    // A block holds more chunks than the caller wants; the rest is not looked at.
    const Bytes data = Text(16384);
    Bytes cb = tst::Lznt1Compress(data);
    const Decoded d = Decode(cb, 8192);
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.out, Bytes(data.begin(), data.begin() + 8192));
}

// How much of a block the expansion looked at: up to the data's end marker,
// or the last chunk the destination had room for; a chunk it took counts
// whole, damaged or not. Bytes past that changed nothing.
TEST(Lznt1, SaysHowMuchOfTheBlockItLookedAt) {
    const Bytes text = Text(8192);
    Bytes packed = tst::Lznt1Compress(text);  // two chunks
    const auto chunkEnd = [&packed](uint32_t at) {
        return at + static_cast<uint32_t>((packed[at] | packed[at + 1] << 8) & 0x0FFF) + 3;
    };
    const uint32_t first = chunkEnd(0), both = chunkEnd(first);
    packed.resize(both);
    Bytes ended = packed;
    Put16(ended, 0);
    ended.resize(ended.size() + 600, 0xA5);  // slack after the end marker
    Bytes broken = Chunk({0x01, 0x00, 0x00});  // a back-reference with nothing before it
    broken.resize(broken.size() + 300, 0xA5);
    struct Case {
        const char* what;
        const Bytes& cb;
        uint32_t destSize;
        int result;
        uint32_t used;
    };
    const Case cases[] = {
        {"to the end marker", ended, 12288, 0, both + 2},
        {"to the data's end", packed, 12288, 0, both},
        {"the chunks the destination takes", ended, 4096, 0, first},
        {"a damaged chunk, whole", broken, 4096, -1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes dest(c.destSize);
        uint32_t used = 12345;
        EXPECT_EQ(c.result, Lznt1Expand(dest.data(), c.destSize, c.cb.data(), static_cast<uint32_t>(c.cb.size()), &used));
        EXPECT_EQ(c.used, used);
    }
}

// Damage: each case is refused with the engine's overflow error and its log
// line, and nothing outside the buffers is touched (the guards).
struct DamageCase {
    const char* what;
    Bytes cb;
    uint32_t destSize;
};
class Lznt1Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Lznt1Damage, IsRefused) {
    const DamageCase& c = GetParam();
    const size_t logStart = g_strEngineLog.Length();
    g_ntfs_errno = 0;
    const Decoded d = Decode(c.cb, c.destSize);
    EXPECT_EQ(d.result, -1) << c.what;
    EXPECT_EQ(g_ntfs_errno, kNtfsErrOverflow) << c.what;
    EXPECT_NE(g_strEngineLog.Get().substr(logStart).find("Failed. Returning -_EOVERFLOW."), std::string::npos)
        << c.what;
}

Bytes StoredShort() {
    Bytes b;
    Put16(b, 0x3FFF);
    b.resize(2 + 100, 'q');  // the header promises 4,096 bytes
    return b;
}
Bytes StoredWrongLength() {
    Bytes b;
    Put16(b, 0x3000 | 0x0FFE);  // 4,095 bytes follow instead of 4,096
    b.resize(2 + 4095, 'q');
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lznt1Damage,
    ::testing::Values(
        DamageCase{"back-reference before the chunk's start", Chunk({0x02, 'a', 0x00, 0x10}), 4096},
        DamageCase{"back-reference as the chunk's first token", Chunk({0x01, 0x00, 0x00}), 4096},
        DamageCase{"copy past the chunk's 4,096 bytes", Chunk({0x02, 'a', 0xFF, 0x0F}), 4096},
        DamageCase{"token cut off by the chunk's end", Chunk({0x02, 'a', 0x00}), 4096},
        DamageCase{"chunk longer than the block", Bytes{0x10, 0xB0, 0x00, 'a', 'b', 'c', 'd'}, 4096},
        DamageCase{"stored chunk cut short by the block", StoredShort(), 4096},
        DamageCase{"stored chunk of the wrong length", StoredWrongLength(), 8192},
        DamageCase{"chunk that does not fit the destination", Chunk({0x00, 'a', 'b', 'c'}), 4095},
        DamageCase{"fewer than six bytes left for a chunk", Bytes{0x02, 0xB0, 0x00, 'a'}, 4096}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return "Case" + std::to_string(info.index); });

TEST(Lznt1, RandomInputNeverLeavesTheBuffers) {
    std::mt19937 rng(2024);
    for (int i = 0; i < 3000; ++i) {
        Bytes cb = Random(1 + rng() % 9000, rng());
        // Mostly plausible headers, so the tokens get exercised too.
        if (i % 2 == 0 && cb.size() >= 2) {
            const uint16_t len = static_cast<uint16_t>(rng() % 0x1000);
            cb[0] = static_cast<uint8_t>(len);
            cb[1] = static_cast<uint8_t>(0xB0 | (len >> 8));
        }
        const uint32_t destSize = 4096u * (1 + rng() % 4) - (i % 5 == 0 ? rng() % 4096 : 0);
        const Decoded d = Decode(cb, destSize);
        EXPECT_TRUE(d.result == 0 || d.result == -1);
    }
}

// ntfs-samples/ntfs-ramslack: Windows 10 formatted the volume with
// compression on; 1.txt (MFT record 39, 6,460 bytes) is stored compressed in
// 64 KiB blocks. The test reads only the boot sector, record 39 and the
// file's clusters through its own small runlist decoder, so it checks the
// decoder alone.
namespace {

struct Image {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Image() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    Bytes Read(uint64_t offset, uint32_t length) const {
        Bytes b(length, 0);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        DWORD got = 0;
        if (SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) ReadFile(h, b.data(), length, &got, nullptr);
        b.resize(got);
        return b;
    }
};

uint64_t Le(const Bytes& b, size_t at, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n && at + i < b.size(); ++i) v |= uint64_t(b[at + i]) << (8 * i);
    return v;
}

} // namespace

TEST(Lznt1RealImage, CompressedTextFileOfRamSlackVolume) {
    const std::string path = tst::SystemPath(tst::BinaryDir() + "/realdata/ntfs-ramslack.raw");
    Image img;
    img.h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (img.h == INVALID_HANDLE_VALUE)
        GTEST_SKIP() << "real image not unpacked: " << path << " (scripts/realdata.sh unpacks it)";

    const uint64_t part = 128 * 512;
    const Bytes boot = img.Read(part, 512);
    ASSERT_EQ(std::string(boot.begin() + 3, boot.begin() + 11), "NTFS    ");
    const uint64_t cluster = Le(boot, 0x0B, 2) * Le(boot, 0x0D, 1);
    ASSERT_EQ(cluster, 4096u);
    const int8_t perRecord = static_cast<int8_t>(boot[0x40]);
    const uint32_t recordSize = perRecord < 0 ? 1u << -perRecord : perRecord * uint32_t(cluster);
    const uint64_t mft = Le(boot, 0x30, 8);

    // Record 39 lies in the $MFT's first run on this volume.
    Bytes rec = img.Read(part + mft * cluster + 39 * recordSize, recordSize);
    ASSERT_EQ(rec.size(), recordSize);
    ASSERT_EQ(std::string(rec.begin(), rec.begin() + 4), "FILE");
    const uint64_t usa = Le(rec, 4, 2), usaCount = Le(rec, 6, 2);
    for (uint64_t i = 1; i < usaCount; ++i) {
        ASSERT_EQ(Le(rec, i * 512 - 2, 2), Le(rec, usa, 2));
        rec[i * 512 - 2] = rec[usa + 2 * i];
        rec[i * 512 - 1] = rec[usa + 2 * i + 1];
    }
    // The unnamed $DATA: non-resident, compressed in units of 2^4 clusters.
    size_t at = Le(rec, 0x14, 2);
    while (at + 8 < rec.size() && !(Le(rec, at, 4) == 0x80 && rec[at + 9] == 0)) {
        ASSERT_NE(Le(rec, at, 4), 0xFFFFFFFFu) << "no unnamed $DATA in record 39";
        at += Le(rec, at + 4, 4);
    }
    ASSERT_EQ(rec[at + 8], 1) << "$DATA is resident";
    ASSERT_NE(Le(rec, at + 0x0C, 2) & 0xFF, 0u) << "$DATA is not compressed";
    const unsigned unit = rec[at + 0x22];
    ASSERT_EQ(unit, 4u);
    const uint64_t size = Le(rec, at + 0x30, 8);
    ASSERT_EQ(size, 6460u);

    // The runs, VCN by VCN (lcn -1 for a hole).
    std::vector<int64_t> lcnOfVcn;
    int64_t lcn = 0;
    for (size_t p = at + Le(rec, at + 0x20, 2); rec[p] != 0;) {
        const unsigned lenBytes = rec[p] & 0x0F, offBytes = rec[p] >> 4;
        const uint64_t length = Le(rec, p + 1, lenBytes);
        int64_t delta = 0;
        if (offBytes) {
            delta = static_cast<int64_t>(Le(rec, p + 1 + lenBytes, offBytes));
            if (rec[p + lenBytes + offBytes] & 0x80) delta -= int64_t(1) << (8 * offBytes);
            lcn += delta;
        }
        for (uint64_t i = 0; i < length; ++i) lcnOfVcn.push_back(offBytes ? lcn + int64_t(i) : -1);
        p += 1 + lenBytes + offBytes;
    }
    const uint32_t blockClusters = 1u << unit, blockBytes = blockClusters * uint32_t(cluster);
    ASSERT_GE(lcnOfVcn.size(), blockClusters);

    // One compression block holds the whole file: some clusters real, the
    // rest a hole, so it is compressed.
    Bytes block(blockBytes, 0);
    uint32_t real = 0;
    for (uint32_t v = 0; v < blockClusters; ++v)
        if (lcnOfVcn[v] >= 0) {
            const Bytes c = img.Read(part + uint64_t(lcnOfVcn[v]) * cluster, uint32_t(cluster));
            std::copy(c.begin(), c.end(), block.begin() + v * cluster);
            ++real;
        }
    ASSERT_GT(real, 0u);
    ASSERT_LT(real, blockClusters);
    // The chunks that hold the file's bytes; what follows them in the last
    // cluster is slack.
    const uint32_t want = (static_cast<uint32_t>(size) + 4095) / 4096 * 4096;
    Bytes out(want, 0);
    ASSERT_EQ(ntfs_decompress(out.data(), want, block.data(), blockBytes), 0);
    out.resize(size);
    EXPECT_EQ(tst::Md5::Of(out), "36f90669011e09f6f82dc12e5383a32e");
}
