// The formatter's record layout and attribute builders: attributes kept in
// type and name order, refusals that leave the record alone, values going
// resident or to clusters by the room left, and each record written to its
// place as soon as it changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsNames.h"
#include "ntfs/tools/NtfsFormatter.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsRunlist.h"
#include "tests/ntfs/NtfsFormatterFixture.h"

namespace {

using NtfsFormatterRecordsTest = ntfsfmt::RecordFixture;
using ntfsfmt::Get;
using ntfsfmt::kOffset;
using ntfsfmt::kPartBytes;

TEST_F(NtfsFormatterRecordsTest, AnEmptyRecordIsLaidOutForVersion31) {
    const uint8_t* r = record.data();
    // Update sequence: offset 48, count 3 (1024 / 512 + 1), first number 1. The sequence number is
    // 1 and attributes start at 56. Bytes in use are 64, which is 56 plus the 8-byte end marker
    // 0xFFFFFFFF at 56. The record number field at 44 holds 7.
    EXPECT_EQ(std::memcmp(r, "FILE", 4), 0);
    EXPECT_EQ(Get<uint16_t>(r, 4), 48);
    EXPECT_EQ(Get<uint16_t>(r, 6), 3);
    EXPECT_EQ(Get<uint16_t>(r, 48), 1);
    EXPECT_EQ(Get<uint16_t>(r, 16), 1);
    EXPECT_EQ(Get<uint16_t>(r, 20), 56);
    EXPECT_EQ(Get<uint32_t>(r, 24), 64u);
    EXPECT_EQ(Get<uint32_t>(r, 28), 1024u);
    EXPECT_EQ(Get<uint32_t>(r, 44), 7u);
    EXPECT_EQ(Get<uint32_t>(r, 56), 0xFFFFFFFFu);
    std::vector<uint8_t> big(1024);
    // The record number field at offset 44 is 32 bits, so record number 2^32 is refused with -1.
    EXPECT_EQ(ntfs_mft_record_layout(&volume, uint64_t(1) << 32, big.data()), -1);
}

TEST_F(NtfsFormatterRecordsTest, AttributesStayInOrderAndADuplicateIsRefused) {
    static const ntfschar i30[] = {u'$', u'I', u'3', u'0'};
    ASSERT_EQ(f.AddData(record.data(), nullptr, 0, "abc", 3, at), 0);
    ASSERT_EQ(f.AddStandardInformation(record.data(), 6, 0, at), 0);
    ASSERT_EQ(f.AddBitmapAttribute(record.data(), i30, 4, "\x01\0\0\0\0\0\0\0", 8, at), 0);
    ASSERT_EQ(f.AddObjectId(record.data(), reinterpret_cast<const uint8_t*>("0123456789abcdef"), at), 0);
    // The attributes were added as data, SI, bitmap and object id, but they sit sorted by type.
    EXPECT_EQ(Types(), (std::vector<uint32_t>{0x10, 0x40, 0x80, 0xB0}));
    const std::vector<uint8_t> before = record;
    EXPECT_EQ(f.AddStandardInformation(record.data(), 6, 0, at), CNtfsFormatter::kBuildExists);
    EXPECT_EQ(f.AddData(record.data(), nullptr, 0, "x", 1, at), CNtfsFormatter::kBuildExists);
    EXPECT_EQ(f.InsertResidentAttribute(record.data(), 0x80, i30, 4, true, 0, 0, "x", 1, at),
              CNtfsFormatter::kBuildNoRoom);
    EXPECT_EQ(f.InsertAllocatedAttribute(record.data(), 0xA0, i30, 4, false, 0x0001, "x", 1, 0, at),
              CNtfsFormatter::kBuildNoRoom);
    EXPECT_EQ(record, before) << "a refused insertion changes nothing";

    const uint8_t* si = Find(0x10);
    ASSERT_NE(si, nullptr);
    EXPECT_EQ(Get<uint32_t>(si, 16), 48u);  // security id 0: the short form
    const uint8_t* bitmap = Find(0xB0, i30, 4);
    ASSERT_NE(bitmap, nullptr);
    // The name length of 4 is at byte 9 and the name starts at 24. The value follows at 32, after
    // the 8 name bytes.
    EXPECT_EQ(bitmap[9], 4);
    EXPECT_EQ(Get<uint16_t>(bitmap, 10), 24);
    EXPECT_EQ(Get<uint16_t>(bitmap, 20), 32);
    EXPECT_EQ(Get<uint16_t>(Find(0x40), 10), 0);
    // Instances count up in insertion order; the device holds the record.
    EXPECT_EQ(Get<uint16_t>(Find(0x80), 14), 0);
    EXPECT_EQ(Get<uint16_t>(si, 14), 1);
    EXPECT_EQ(Get<uint16_t>(record.data(), 40), 4);
    EXPECT_EQ(std::memcmp(OnDisk(), record.data(), 1024), 0);
}

TEST_F(NtfsFormatterRecordsTest, FileNamesTakeTheirTimesFromStandardInformation) {
    EXPECT_LT(f.AddFileName(record.data(), 5, 0, 0, 6, 0, 0, "$Boot", 3, at), 0) << "no $STANDARD_INFORMATION";
    ASSERT_EQ(f.AddStandardInformation(record.data(), 6, 256, at), 0);
    EXPECT_EQ(Get<uint32_t>(Find(0x10), 16), 72u);
    // Nonzero values in the two arguments that valid calls pass as 0, and an empty name, are
    // refused as invalid. 256 characters are too long, and 255 are accepted.
    EXPECT_EQ(f.AddFileName(record.data(), 5, 0, 0, 6, 1, 2, "x", 3, at), CNtfsFormatter::kBuildInvalid);
    EXPECT_EQ(f.AddFileName(record.data(), 5, 0, 0, 6, 0, 0, "", 3, at), CNtfsFormatter::kBuildInvalid);
    EXPECT_EQ(f.AddFileName(record.data(), 5, 0, 0, 6, 0, 0, std::string(256, 'n').c_str(), 3, at),
              CNtfsFormatter::kBuildNameTooLong);
    ASSERT_EQ(f.AddFileName(record.data(), 0x0005000000000005ull, 8192, 8192, 6, 0, 0, std::string(255, 'n').c_str(),
                            3, at),
              0);
    const uint8_t* fn = Find(0x30);
    ASSERT_NE(fn, nullptr);
    const uint8_t* v = fn + Get<uint16_t>(fn, 20);
    // The value length is the 66-byte fixed part plus 255 × 2 name bytes = 576. Byte 22 set to 1
    // marks the attribute as indexed.
    EXPECT_EQ(Get<uint32_t>(fn, 16), 66u + 510);
    EXPECT_EQ(fn[22], 1);
    EXPECT_EQ(Get<uint64_t>(v, 0), 0x0005000000000005ull);
    const uint8_t* si = Find(0x10);
    // The 32 bytes after the parent reference are copied from the start of the SI value.
    EXPECT_EQ(std::memcmp(v + 8, si + Get<uint16_t>(si, 20), 32), 0);
    EXPECT_EQ(Get<int64_t>(v, 48), 8192);
    EXPECT_EQ(v[64], 255);
    EXPECT_EQ(v[65], 3);
}

TEST_F(NtfsFormatterRecordsTest, DataGoesToClustersWhenTheRecordWouldKeepLessThan512BytesFree) {
    ASSERT_EQ(f.AddStandardInformation(record.data(), 6, 0, at), 0);
    std::vector<uint8_t> value(600);
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(i * 5 + 3);
    ASSERT_EQ(f.AddData(record.data(), nullptr, 0, value.data(), 600, at), 0);
    const uint8_t* a = Find(0x80);
    ASSERT_NE(a, nullptr);
    // The value is non-resident, covering vcn 0 to 0 in one 4096-byte cluster. The data and
    // initialized sizes are both 600.
    ASSERT_EQ(a[8], 1);
    EXPECT_EQ(Get<int64_t>(a, 16), 0);
    EXPECT_EQ(Get<int64_t>(a, 24), 0);
    EXPECT_EQ(Get<int64_t>(a, 40), 4096);
    EXPECT_EQ(Get<int64_t>(a, 48), 600);
    EXPECT_EQ(Get<int64_t>(a, 56), 600);
    runlist_element* rl = ntfs_decompress_mapping_pairs(&volume, a, nullptr);
    ASSERT_NE(rl, nullptr);
    EXPECT_EQ(rl[0].lcn, 16);  // the first free cluster from the zone on
    EXPECT_EQ(rl[0].length, 1);
    std::free(rl);
    EXPECT_TRUE(std::equal(value.begin(), value.end(), disk.bytes.begin() + kOffset + 16 * 4096));
    // The rest of the cluster after the 600 value bytes is written as zeros.
    EXPECT_EQ(disk.bytes[kOffset + 16 * 4096 + 600], 0);

    // A small value stays in the record.
    static const ntfschar sds[] = {u'$', u'S', u'D', u'S'};
    ASSERT_EQ(f.AddData(record.data(), sds, 4, value.data(), 100, at), 0);
    EXPECT_EQ(Find(0x80, sds, 4)[8], 0);
}

TEST_F(NtfsFormatterRecordsTest, ARunlistAttributeCoversItsValueAndSparseDataIsNotInitialized) {
    const runlist_element sparse[] = {{0, LCN_HOLE, 256}, {256, LCN_HOLE, 0}};
    static const ntfschar bad[] = {u'$', u'B', u'a', u'd'};
    ASSERT_EQ(f.AddDataWithRunlist(record.data(), bad, 4, sparse, nullptr, kPartBytes, at), 0);
    const uint8_t* a = Find(0x80, bad, 4);
    ASSERT_NE(a, nullptr);
    // 256 hole clusters give a last vcn of 255. Initialized size stays 0 because nothing is
    // written.
    EXPECT_EQ(Get<int64_t>(a, 24), 255);
    EXPECT_EQ(Get<int64_t>(a, 40), int64_t(kPartBytes));
    EXPECT_EQ(Get<int64_t>(a, 48), int64_t(kPartBytes));
    EXPECT_EQ(Get<int64_t>(a, 56), 0);

    const runlist_element shortRun[] = {{0, 20, 1}, {1, LCN_HOLE, 0}};
    std::vector<uint8_t> value(5000, 7);
    // One cluster of 4096 bytes cannot hold 5000, so the call is refused and no unnamed data
    // attribute is left behind.
    EXPECT_EQ(f.AddDataWithRunlist(record.data(), nullptr, 0, shortRun, value.data(), 5000, at),
              CNtfsFormatter::kBuildInvalid);
    EXPECT_EQ(Find(0x80), nullptr);
}

TEST_F(NtfsFormatterRecordsTest, NamesCollateCaseBlindFirstAndAMissingNameIsAnError) {
    const ntfschar abc[] = {u'a', u'b', u'c'}, ABC[] = {u'A', u'B', u'C'}, abd[] = {u'a', u'b', u'd'};
    struct Case {
        const ntfschar *a, *b;
        uint32_t la, lb;
        bool ignoreCase;
        int want;
    };
    // When case counts, uppercase sorts first: ABC < abc. "ABC" vs "abd" is -1 because d beats c
    // before case is considered, and a 2-character prefix sorts before 3 characters. A null name,
    // or a missing upcase table, yields kCollateError.
    const Case cases[] = {
        {ABC, abc, 3, 3, false, -1}, {abc, ABC, 3, 3, false, 1}, {ABC, abc, 3, 3, true, 0},
        {abc, abd, 3, 3, false, -1}, {ABC, abd, 3, 3, false, -1}, {abc, abc, 2, 3, false, -1},
        {abc, abc, 3, 3, false, 0},  {nullptr, abc, 3, 3, true, CNtfsFormatter::kCollateError},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.ntfs_names_collate(c.a, c.la, c.b, c.lb, c.ignoreCase, upcase.data(), 65536), c.want)
            << c.la << c.lb << c.ignoreCase;
    EXPECT_EQ(f.ntfs_names_collate(abc, 3, abd, 3, false, nullptr, 0), CNtfsFormatter::kCollateError);
}

TEST_F(NtfsFormatterRecordsTest, SecurityDescriptorsAreSelfRelativeWithTheirSids) {
    const uint8_t* s = f.BuildSystemSecurityDescriptor(4);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(f.BuildSystemSecurityDescriptor(-1), nullptr);
    // Owner at 72, group at 84 and DACL at 20, with a 52-byte ACL. The first ACE's mask is at 32.
    // The owner's last subauthority is at 72 + 8 and the group's at 84 + 12.
    EXPECT_EQ(Get<uint16_t>(s, 2), 0x8004);
    EXPECT_EQ(Get<uint32_t>(s, 4), 72u);
    EXPECT_EQ(Get<uint32_t>(s, 8), 84u);
    EXPECT_EQ(Get<uint32_t>(s, 16), 20u);
    EXPECT_EQ(Get<uint16_t>(s, 22), 52);
    EXPECT_EQ(Get<uint32_t>(s, 32), 0x120089u);
    EXPECT_EQ(Get<uint32_t>(s, 80), 18u);   // owner S-1-5-18
    EXPECT_EQ(Get<uint32_t>(s, 96), 544u);  // group S-1-5-32-544
    EXPECT_EQ(Get<uint32_t>(f.BuildSystemSecurityDescriptor(0), 32), 0x12019Fu);

    const uint8_t* r = f.BuildRootSecurityDescriptor();
    // The root DACL is 4096 bytes with 8 ACEs, so the owner lands at 20 + 4096 = 4116.
    EXPECT_EQ(Get<uint16_t>(r, 22), 4096);
    EXPECT_EQ(Get<uint16_t>(r, 24), 8);
    EXPECT_EQ(Get<uint32_t>(r, 4), 4116u);
    EXPECT_EQ(Get<uint32_t>(r, 4124), 18u);
    EXPECT_EQ(Get<uint32_t>(r, 4136), 18u);
    uint32_t o = 28, sizes = 0;
    // The ACEs start at 28, past the 8-byte ACL header, and each ACE's size is read at its byte 2.
    // Four of 24 bytes plus four of 20 total 176.
    for (int i = 0; i < 8; ++i) {
        sizes += Get<uint16_t>(r, o + 2);
        o += Get<uint16_t>(r, o + 2);
    }
    EXPECT_EQ(sizes, 4u * 24 + 4 * 20);
    EXPECT_EQ(r[28 + 24 + 1], 0x0B);
}

} // namespace
