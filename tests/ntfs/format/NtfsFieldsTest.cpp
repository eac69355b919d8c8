// The field views and setters: a write that does not fit its span leaves the
// bytes alone, a checked attribute reads nothing past its own length, and the
// fields wider than their numbers (signed VCNs, 48-bit references) keep every bit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsRecords.h"

namespace {

struct SpanCase {
    const char* what;
    size_t size;
    uint64_t at;
    unsigned width;
    bool fits;
};

class NtfsFieldSpanTest : public ::testing::TestWithParam<SpanCase> {};

TEST_P(NtfsFieldSpanTest, AFieldIsWrittenWholeOrNotAtAll) {
    const SpanCase& c = GetParam();
    std::vector<uint8_t> buf(c.size + 16, 0xAA);
    const NtfsFieldSpan span(buf.data(), c.size);
    bool put = false;
    switch (c.width) {
    case 1: put = span.Put8(c.at, 0x11); break;
    case 2: put = span.Put16(c.at, 0x2211); break;
    case 4: put = span.Put32(c.at, 0x44332211); break;
    default: put = span.Put64(c.at, 0x8877665544332211ull); break;
    }
    EXPECT_EQ(put, c.fits) << c.what;
    for (size_t i = 0; i < buf.size(); ++i) {
        const bool inField = c.fits && i >= c.at && i < c.at + c.width;
        const uint8_t want = inField ? static_cast<uint8_t>(0x11 * (i - c.at + 1)) : 0xAA;
        ASSERT_EQ(buf[i], want) << c.what << " at byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NtfsFieldSpanTest,
    ::testing::Values(SpanCase{"the last field that fits", 0x40, 0x38, 8, true},
                      SpanCase{"one byte past the end", 0x40, 0x39, 8, false},
                      SpanCase{"a byte at the last place", 0x17, 0x16, 1, true},
                      SpanCase{"a u32 half outside", 0x12, 0x10, 4, false},
                      SpanCase{"an offset far past the end", 0x18, ~uint64_t(0) - 2, 4, false},
                      SpanCase{"an empty span", 0, 0, 1, false}));

TEST(NtfsFieldsTest, ACheckedAttributeReadsNothingPastItsOwnLength) {
    // A non-resident attribute of 0x40 bytes (no compressed size), then
    // bytes of another attribute that a read of 0x40 would take.
    std::vector<uint8_t> record(0x80, 0);
    const NtfsAttributeSetter set{NtfsFieldSpan(record.data(), 0x40)};
    set.SetType(kNtfsData);
    set.SetLength(0x40);
    set.SetNonResident(true);
    set.SetFlags(0x8000);
    set.SetMappingPairsOffset(0x40);
    set.SetHighestVcn(-1);
    set.SetDataSize(0x1234);
    EXPECT_FALSE(set.SetCompressedSize(7));  // past the span: the next attribute keeps its bytes
    std::memset(record.data() + 0x40, 0x5A, 8);

    const NtfsAttribute a = NtfsCheckedAttribute(record.data());
    EXPECT_EQ(a.type, kNtfsData);
    EXPECT_EQ(a.bytes.size(), 0x40u);
    EXPECT_TRUE(a.nonResident);
    EXPECT_EQ(a.DataSize(), 0x1234u);
    EXPECT_EQ(static_cast<int64_t>(a.HighestVcn()), -1);
    EXPECT_EQ(a.CompressedSize(), 0u);
}

TEST(NtfsFieldsTest, ABaseReferenceKeepsItsSequenceNumberAndTheRecordNumberIs48Bits) {
    std::vector<uint8_t> record(0x400, 0);
    const NtfsRecordHeaderSetter set{NtfsFieldSpan(record.data(), record.size())};
    const uint64_t reference = (uint64_t(0xBEEF) << 48) | 0x0000123456789ABCull;
    ASSERT_TRUE(set.SetBaseReference(reference));
    ASSERT_TRUE(set.SetFlags(0x0103));
    const NtfsRecordHeader header = NtfsRecordHeaderOf(record.data());
    EXPECT_EQ(header.BaseReference(), reference);
    EXPECT_EQ(NtfsRecordBaseRecord(plm::ByteView(record.data(), record.size())), 0x0000123456789ABCull);
    EXPECT_EQ(header.Flags(), 0x0103);
    // The scans take the flags' low byte only.
    EXPECT_EQ(NtfsRecordFlags(plm::ByteView(record.data(), record.size())), 0x03);
}

}  // namespace
