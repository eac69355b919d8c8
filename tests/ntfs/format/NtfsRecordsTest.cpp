// Decoding of NTFS boot sectors, records, fix-ups, attribute walks, runlists
// and names, on bytes made by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ntfs/format/MftExtent.h"
#include "ntfs/format/NtfsBootSector.h"
#include "ntfs/format/NtfsMappingPairs.h"
#include "ntfs/format/NtfsRecords.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"

namespace {

// Builds a 512-byte boot sector with its fields at their NTFS offsets: OEM name at 3, bytes per
// sector at 0x0B, sectors per cluster at 0x0D, total sectors at 0x28, MFT cluster at 0x30 (here
// 4), mirror cluster at 0x38, and the clusters-per-record field at 0x40. Only bps, spc and the
// 0x40 value vary between cases.
std::vector<uint8_t> Boot(uint16_t bps, uint8_t spc, uint32_t at40) {
    std::vector<uint8_t> s(512, 0);
    std::memcpy(&s[3], "NTFS    ", 8);
    tb::PutU16(s, 0x0B, bps);
    s[0x0D] = spc;
    tb::PutU64(s, 0x28, 100000);
    tb::PutU64(s, 0x30, 4);
    tb::PutU64(s, 0x38, 50000);
    tb::PutU32(s, 0x40, at40);
    tb::PutU32(s, 0x44, 1);
    return s;
}

// result is 0 when the sector is accepted and -1 when it is refused. recordBytes is checked only
// for accepted sectors.
struct BootCase {
    const char* what;
    uint16_t bps;
    uint8_t spc;
    uint32_t at40;
    int result;
    int32_t recordBytes;
};

class NtfsBootSectorTest : public ::testing::TestWithParam<BootCase> {};

TEST_P(NtfsBootSectorTest, GeometryAndRecordSize) {
    const BootCase& c = GetParam();
    auto s = Boot(c.bps, c.spc, c.at40);
    NtfsBootSector b{};
    EXPECT_EQ(DecodeNtfsBootSector(plm::ByteView(s.data(), s.size()), b), c.result) << c.what;
    if (c.result == 0) {
        EXPECT_EQ(b.nMftRecordBytes, c.recordBytes) << c.what;
    }
    // Checked for refused sectors too: the raw 0x40 value, the MFT cluster and the OEM name are
    // stored whatever the result.
    EXPECT_EQ(b.nClustersPerMftRecord, static_cast<int32_t>(c.at40)) << c.what;
    EXPECT_EQ(b.qwMftCluster, 4u);
    EXPECT_EQ(0, std::memcmp(b.szOemName, "NTFS    ", 8));
}

// Worked sizes: 0xF6 is -10 as a signed byte, so records are 2^10 = 1024 bytes, and the full
// 32-bit 0xFFFFFFF6 gives the same. Two clusters of 512 * 8 bytes give 8192, and 8 clusters of 512
// bytes give 4096. Refused: 0xE0 (-32), 0xF9 (-7, 128 bytes), 0x01000001 clusters, zero or three
// sectors per cluster, a 512 KiB cluster, 0xF4 sectors per cluster, and sector sizes of 0 or 500.
INSTANTIATE_TEST_SUITE_P(
    Cases, NtfsBootSectorTest,
    ::testing::Values(BootCase{"0xF6: 2^10 bytes", 512, 8, 0xF6, 0, 1024},
                      BootCase{"whole 32 bits negative low byte", 512, 8, 0xFFFFFFF6, 0, 1024},
                      BootCase{"two clusters of 4 KiB", 512, 8, 0x02, 0, 8192},
                      BootCase{"4 KiB records of 8 small clusters", 512, 1, 0x08, 0, 4096},
                      BootCase{"16,777,217 clusters per record", 512, 8, 0x01000001, -1, 0},
                      BootCase{"no sectors per cluster", 512, 0, 0xF6, -1, 0},
                      BootCase{"three sectors per cluster", 512, 3, 0xF6, -1, 0},
                      BootCase{"cluster larger than the buffer", 4096, 128, 0xF6, -1, 0},
                      BootCase{"2 MiB clusters written as 0xF4", 512, 0xF4, 0xF6, -1, 0},
                      BootCase{"exponent 32", 512, 8, 0xE0, -1, 0},
                      BootCase{"exponent 7", 512, 8, 0xF9, -1, 0},
                      BootCase{"no clusters per record", 512, 8, 0x00, -1, 0},
                      BootCase{"no bytes per sector", 0, 8, 0xF6, -1, 0},
                      BootCase{"bytes per sector not a multiple of 128", 500, 8, 0xF6, -1, 0}));

// ---------------------------------------------------------------- fix-ups

std::vector<uint8_t> Protected(uint32_t size, uint16_t usn) {
    // Each byte is i * 7 + 3, so the last two bytes of every stride have a known value to compare
    // after the fix-up.
    std::vector<uint8_t> b(size);
    for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    std::memcpy(b.data(), "FILE", 4);
    // The update sequence array sits at 0x30. Its count is one entry for the sequence number plus
    // one per 512-byte stride: 3 for 1024 bytes, 9 for 4096.
    tb::PutU16(b, 4, 0x30);
    tb::PutU16(b, 6, static_cast<uint16_t>(size / 512 + 1));
    tb::NtfsVolume::ProtectBlock(b, usn);
    return b;
}

TEST(NtfsFixupTest, EveryStrideIsRepaired) {
    for (uint32_t size : {1024u, 4096u}) {
        auto b = Protected(size, 0x1234);
        ASSERT_TRUE(ApplyNtfsFixup(b.data(), size));
        // Checks bytes 510 and 511 of every stride: 510 and 1022, and for 4096 bytes up to 4094.
        for (uint32_t end = 510; end < size; end += 512) {
            EXPECT_EQ(b[end], static_cast<uint8_t>(end * 7 + 3)) << size << " " << end;
            EXPECT_EQ(b[end + 1], static_cast<uint8_t>((end + 1) * 7 + 3)) << size << " " << end;
        }
    }
}

TEST(NtfsFixupTest, AMismatchOnALaterStrideMarksTheBlockDamaged) {
    auto b = Protected(4096, 0x0007);
    // Offset 2046 ends the fourth stride; one changed bit there fails the whole block.
    b[3 * 512 + 510] ^= 0x01;  // the fourth stride was torn
    EXPECT_FALSE(ApplyNtfsFixup(b.data(), 4096));
    auto c = Protected(1024, 0x0007);
    // Byte 1022 ends the second and last stride of a 1024-byte block.
    c[1022] = 0;
    EXPECT_FALSE(ApplyNtfsFixup(c.data(), 1024));
}

TEST(NtfsFixupTest, AnArrayThatDoesNotCoverTheBlockIsRefused) {
    auto b = Protected(1024, 9);
    // A count of 2 is the sequence number and one entry, which covers only 512 of the 1024 bytes.
    tb::PutU16(b, 6, 2);  // only one stride of two
    EXPECT_FALSE(ApplyNtfsFixup(b.data(), 1024));
    auto c = Protected(1024, 9);
    // Three two-byte entries starting at 1020 would end at 1026, past the block.
    tb::PutU16(c, 4, 1020);  // array past the end
    EXPECT_FALSE(ApplyNtfsFixup(c.data(), 1024));
    auto d = Protected(1024, 9);
    // A count of 0 leaves not even the sequence number.
    tb::PutU16(d, 6, 0);
    EXPECT_FALSE(ApplyNtfsFixup(d.data(), 1024));
}

TEST(NtfsSignatureTest, FileAndIndxInAnyCase) {
    // Lower-case signatures are accepted. A view of 3 bytes is too short to hold one.
    const uint8_t lower[] = {'f', 'i', 'l', 'e'}, index[] = {'i', 'n', 'd', 'x'}, other[] = {'B', 'A', 'A', 'D'};
    EXPECT_TRUE(IsNtfsFileRecord(plm::ByteView(lower, 4)));
    EXPECT_TRUE(IsNtfsIndexBlock(plm::ByteView(index, 4)));
    EXPECT_FALSE(IsNtfsFileRecord(plm::ByteView(other, 4)));
    EXPECT_FALSE(IsNtfsFileRecord(plm::ByteView(lower, 3)));
}

// ---------------------------------------------------------------- attribute walk

std::vector<uint8_t> RecordWith(const std::vector<std::pair<uint32_t, uint32_t>>& attrs, uint16_t first = 0x38) {
    std::vector<uint8_t> r(1024, 0);
    // The first-attribute offset is the 16-bit field at 0x14. Each attribute gets only its type
    // and length written.
    tb::PutU16(r, 0x14, first);
    size_t at = first;
    for (auto [type, len] : attrs) {
        tb::PutU32(r, at, type);
        tb::PutU32(r, at + 4, len);
        // A zero length still moves on 8 bytes, so the next attribute sits where a walk that
        // failed to stop would find it.
        at += len ? len : 8;
    }
    return r;
}

// Collects the type of each attribute the walk reports. limit is the bytes in use, the whole 1024
// by default.
std::vector<uint32_t> Walked(const std::vector<uint8_t>& r, NtfsWalkEnd* end, uint64_t limit = 1024) {
    std::vector<uint32_t> types;
    *end = WalkNtfsAttributes(plm::ByteView(r.data(), r.size()), limit, [&](const NtfsAttribute& a) {
        types.push_back(a.type);
        return true;
    });
    return types;
}

TEST(NtfsAttributeWalkTest, EndsAtTheMarkerTheLimitAndOnAttributesThatDoNotAdvance) {
    NtfsWalkEnd end;
    // Type 0x10 at 0x38 and 0x30 at 0x98 are reported, and the marker at 0x100 ends the walk.
    auto ok = RecordWith({{0x10, 0x60}, {0x30, 0x68}, {0xFFFFFFFF, 0}});
    EXPECT_EQ(Walked(ok, &end), (std::vector<uint32_t>{0x10, 0x30}));
    EXPECT_EQ(end, NtfsWalkEnd::EndMarker);

    // The walk stops at the zero length at 0x98 instead of going on to read 0x80 at 0xA0.
    auto zero = RecordWith({{0x10, 0x60}, {0x30, 0}, {0x80, 0x48}});
    EXPECT_EQ(Walked(zero, &end), (std::vector<uint32_t>{0x10}));
    EXPECT_EQ(end, NtfsWalkEnd::Damaged);

    // A length of 8 is refused before the attribute is reported.
    auto tiny = RecordWith({{0x10, 0x08}});
    EXPECT_TRUE(Walked(tiny, &end).empty());
    EXPECT_EQ(end, NtfsWalkEnd::Damaged);

    // 0x98 + 0x400 ends past the 1024-byte record, so only the first attribute is reported.
    auto past = RecordWith({{0x10, 0x60}, {0x80, 0x400}});
    EXPECT_EQ(Walked(past, &end), (std::vector<uint32_t>{0x10}));
    EXPECT_EQ(end, NtfsWalkEnd::Damaged);

    // the limit is the bytes in use
    EXPECT_EQ(Walked(ok, &end, 0x98), (std::vector<uint32_t>{0x10}));
    // The second attribute starts at 0x98, the limit itself, so the walk ends there with Limit
    // rather than Damaged.
    EXPECT_EQ(end, NtfsWalkEnd::Limit);

    // the first-attribute offset is the whole 16-bit field
    auto farRecord = RecordWith({}, 0x0138);
    // Decoys at 0x38: a walk reading only the offset's low byte would report 0x10 here. The real
    // first attribute is 0x30 at 0x138, and its length 0x68 leads to the marker at 0x1A0.
    tb::PutU32(farRecord, 0x38, 0x10);
    tb::PutU32(farRecord, 0x3C, 0x60);
    tb::PutU32(farRecord, 0x138, 0x30);
    tb::PutU32(farRecord, 0x13C, 0x68);
    tb::PutU32(farRecord, 0x1A0, 0xFFFFFFFF);
    EXPECT_EQ(Walked(farRecord, &end), (std::vector<uint32_t>{0x30}));

    // an attribute whose type field would lie past the record
    std::vector<uint8_t> small(64, 0);
    // At offset 62 of a 64-byte record, the 4-byte type field would span bytes 62 to 65.
    tb::PutU16(small, 0x14, 62);
    EXPECT_TRUE(Walked(small, &end, 64).empty());
    EXPECT_EQ(end, NtfsWalkEnd::Damaged);
}

// ---------------------------------------------------------------- runlists

struct RunlistCase {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<NtfsRun> runs;
    NtfsRunlistEnd end;
};

class NtfsRunlistTest : public ::testing::TestWithParam<RunlistCase> {};

TEST_P(NtfsRunlistTest, Decodes) {
    const RunlistCase& c = GetParam();
    std::vector<NtfsRun> runs;
    EXPECT_EQ(DecodeNtfsRunlist(plm::ByteView(c.bytes.data(), c.bytes.size()), 0, runs), c.end) << c.what;
    // Runs decoded before the damage are kept and must match as well.
    ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].start, c.runs[i].start) << c.what << " run " << i;
        EXPECT_EQ(runs[i].length, c.runs[i].length) << c.what << " run " << i;
        EXPECT_EQ(runs[i].sparse, c.runs[i].sparse) << c.what << " run " << i;
    }
}

// In each header the low nibble is the length's byte count and the high nibble the offset's.
// Offsets are signed little-endian and added to the previous data run's start. First case: 0x21
// gives length 0x10 and start 0x1000; then 0x11 gives length 8 and offset 0xF0 = -16, so 0xFF0. In
// the sparse case 0x01 has no offset bytes: a sparse run of 8 that leaves the base at 100, so
// +0x32 gives 150. Five bytes 00 F0 FF FF FF read as -0x1000, and eight 0xFF bytes as -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, NtfsRunlistTest,
    ::testing::Values(
        RunlistCase{"a run back 16 clusters",
                    {0x21, 0x10, 0x00, 0x10, 0x11, 0x08, 0xF0, 0x00},
                    {{0x1000, 16, false}, {0xFF0, 8, false}},
                    NtfsRunlistEnd::End},
        RunlistCase{"three-byte negative offset",
                    {0x41, 0x01, 0x00, 0x00, 0x90, 0x00, 0x31, 0x02, 0x00, 0x00, 0x80, 0x00},
                    {{0x900000, 1, false}, {0x900000 - 8388608, 2, false}},
                    NtfsRunlistEnd::End},
        RunlistCase{"0xCC after the first run ends the list",
                    {0x11, 0x05, 0x20, 0xCC, 0x11, 0x05, 0x20, 0x00},
                    {{0x20, 5, false}},
                    NtfsRunlistEnd::End},
        RunlistCase{"a sparse run is marked and leaves the base where it was",
                    {0x11, 0x04, 0x64, 0x01, 0x08, 0x11, 0x02, 0x32, 0x00},
                    {{100, 4, false}, {0, 8, true}, {150, 2, false}},
                    NtfsRunlistEnd::End},
        RunlistCase{"five-byte offsets and an eight-byte length",
                    {0x58, 1, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x10, 0x00, 0x00, 0x02,
                     0x51, 0x03, 0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x00},
                    {{0x0200001000ull, 0x0100000000000001ull, false}, {0x0200001000ull - 0x1000, 3, false}},
                    NtfsRunlistEnd::End},
        RunlistCase{"eight-byte negative offset",
                    {0x21, 0x01, 0x00, 0x40, 0x81, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
                    {{0x4000, 1, false}, {0x3FFF, 1, false}},
                    NtfsRunlistEnd::End},
        RunlistCase{"a run cut off by the end of the attribute",
                    {0x11, 0x05, 0x20, 0x32, 0x01},
                    {{0x20, 5, false}},
                    NtfsRunlistEnd::Damaged},
        RunlistCase{"no terminator", {0x11, 0x05, 0x20}, {{0x20, 5, false}}, NtfsRunlistEnd::Damaged}));

// The results are 16 raised to the number of hex digits in v, minus v. So 2^24 - 0x800000 =
// 8388608, 256 - 0xF0 = 16, 2^64 - 0xFFFFFFFFFFFFFFFE = 2, and 0, taken as one digit, gives 16.
TEST(NegateRunOffsetTest, MagnitudeOfTheTwosComplement) {
    uint64_t v = 0x800000;
    EXPECT_EQ(NegateRunOffset(&v), 1);
    EXPECT_EQ(v, 8388608u);
    v = 0xF0;
    NegateRunOffsetB(&v);
    EXPECT_EQ(v, 16u);
    v = 0xFFFFFFFFFFFFFFFEull;
    NegateRunOffsetC(&v);
    EXPECT_EQ(v, 2u);
    v = 0;
    NegateRunOffset(&v);
    EXPECT_EQ(v, 16u);  // zero counts as one digit
}

TEST(ParseNtfsFileNameTest, ParentReferenceIs48Bits) {
    std::vector<uint8_t> v(0x42 + 4, 0);
    // The parent reference holds sequence 0x1234 in its high 16 bits and record number 0x100000005
    // in its low 48, which needs more than 32 bits.
    tb::PutU64(v, 0, (uint64_t(0x1234) << 48) | 0x100000005ull);
    // 0x40 holds the name length in units and 0x41 the namespace; the name starts at 0x42.
    v[0x40] = 2;
    v[0x41] = 1;
    tb::PutU16(v, 0x42, 'o');
    tb::PutU16(v, 0x44, 'k');
    NtfsFileName fn;
    ASSERT_TRUE(ParseNtfsFileName(plm::ByteView(v.data(), v.size()), fn));
    EXPECT_EQ(fn.parentRecord, 0x100000005ull);
    EXPECT_EQ(fn.parentSequence, 0x1234);
    EXPECT_EQ(fn.name, u"ok");
    v[0x40] = 3;  // the name would run past the value
    // Three units from 0x42 would end at 0x48, past the 0x46-byte value, so parsing fails.
    EXPECT_FALSE(ParseNtfsFileName(plm::ByteView(v.data(), v.size()), fn));
}

} // namespace
