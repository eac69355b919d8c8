// RAR archives (versions 1.5 to 4).
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using RarFinder = FinderTest;

tb::RarSpec Files(std::vector<size_t> sizes) {
    tb::RarSpec s;
    uint32_t seed = 1;
    for (size_t n : sizes) {
        s.files.push_back({"file" + std::to_string(seed) + ".txt", tb::Filler(n, seed)});
        ++seed;
    }
    return s;
}

// The walk stops at the end-of-archive block, which is counted.
TEST_F(RarFinder, ArchivesEndingWithTheirEndBlock) {
    tb::RarSpec plain = Files({100, 20000, 0, 5000});
    tb::RarSpec endCrc = Files({3000});
    endCrc.endFlags = 0x4002;  // an end block of 11 bytes
    tb::RarSpec recovery = Files({7000, 9000});
    recovery.recoveryRecordBytes = 4096;  // a long block of a type without an implied data size
    for (const tb::RarSpec* spec : {&plain, &endCrc, &recovery}) {
        const Bytes file = tb::Rar(*spec);
        EXPECT_EQ(MeasureFile(GetRarLength, file), file.size());
    }
}

// Without an end block the walk stops at the first byte that starts no
// block, and 7 bytes are counted for the end block.
TEST_F(RarFinder, ArchiveWithoutEndBlock) {
    tb::RarSpec spec = Files({1000});
    spec.endBlock = false;
    const Bytes file = tb::Rar(spec);
    EXPECT_EQ(MeasureFile(GetRarLength, file), file.size() + 7);
}

// Block headers moved across the end of the 409,600-byte window byte by
// byte: each is read whole, none makes the archive vanish.
TEST_F(RarFinder, BlockHeadersStraddlingTheWindowEnd) {
    // Marker 7 + archive header 13 + file header 32 + 9 name bytes + data.
    for (uint64_t k = 1; k <= 40; ++k) {
        tb::RarSpec spec = Files({size_t(kWindow - k - 61), 500});
        const Bytes file = tb::Rar(spec);
        EXPECT_EQ(MeasureFile(GetRarLength, file, 4096, 4096), file.size()) << "header at window end - " << k;
    }
}

// An archive whose headers after the archive header are encrypted (flag
// 0x0080 there) has no end that can be read: it is not carved, rather than
// carved as its first few dozen bytes. The same header without the flag is
// walked to the end block.
TEST_F(RarFinder, EncryptedHeadersAreNotCarved) {
    const Bytes plain = tb::Rar(Files({1000, 2000}));
    EXPECT_EQ(MeasureFile(GetRarLength, plain), plain.size());
    Bytes locked = plain;
    tb::PutU16(locked, 7 + 3, 0x0080);
    // Past the archive header: an 8-byte salt, then the encrypted headers.
    const Bytes cipher = tb::Filler(locked.size() - 20, 9);
    std::copy(cipher.begin(), cipher.end(), locked.begin() + 20);
    ASSERT_TRUE(locked[22] < 0x72 || locked[22] > 0x7B);
    EXPECT_EQ(MeasureFile(GetRarLength, locked), 0u);
}

TEST_F(RarFinder, TruncatedByTheDeviceEnd) {
    const Bytes file = tb::Rar(Files({300000, 300000}));
    const uint64_t at = 8192, kept = 450 * 1024;
    Image(at + kept, {{at, Bytes(file.begin(), file.begin() + kept)}});
    EXPECT_EQ(Measure(GetRarLength, at), kept);
}

// A packed size near 2^32 does not wrap the length: it ends at the device.
TEST_F(RarFinder, PackedSizeNear4GiB) {
    Bytes file = tb::Rar(Files({1000}));
    tb::PutU32(file, 20 + 7, 0xFFFFFFF0);
    Image(2 << 20, {{4096, file}});
    EXPECT_EQ(Measure(GetRarLength, 4096), (2u << 20) - 4096);
}

} // namespace
} // namespace cvt
