// The formatter's indexes: the root directory's block in collation order,
// the $Extend root, the security and quota view indexes, and the $SDS
// stream with its hashes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ntfs/volume/NtfsMftRecord.h"
#include "platform/SoundSeam.h"
#include "tests/ntfs/NtfsFormatterFixture.h"

namespace {

using ntfsfmt::Get;
using ntfsfmt::kOffset;
using RecordFixture = ntfsfmt::RecordFixture;

// The index name carries no terminator, so every call below passes its length, 4, alongside it.
const ntfschar kI30[] = {u'$', u'I', u'3', u'0'};

// Reads a file-name key. Byte 64 holds the name length in characters, and the UTF-16 characters
// start at byte 66. Each character is cut down to one byte, which is enough for the ASCII names
// these tests compare.
std::string Utf8(const uint8_t* key) {
    std::string s;
    for (int i = 0; i < key[64]; ++i) s += static_cast<char>(Get<uint16_t>(key, 66 + 2 * i));
    return s;
}

// The entries of an index node (header at `h`) up to the end entry: the
// file names, or the first 32-bit key value of view entries.
std::vector<std::string> Names(const uint8_t* h) {
    // The walk starts at the entry offset stored at header byte 0. It steps by the entry length at
    // entry byte 8 and stops at the entry whose flags word at byte 12 has bit 2 set. That end
    // entry carries no key and is never collected.
    std::vector<std::string> out;
    // Each entry's key begins 16 bytes into the entry.
    for (const uint8_t* e = h + Get<uint32_t>(h, 0); !(Get<uint16_t>(e, 12) & 2); e += Get<uint16_t>(e, 8))
        out.push_back(Utf8(e + 16));
    return out;
}
// Keys makes the same walk as Names but keeps only the first four key bytes as a number. For a
// view key longer than 32 bits, later bytes are not compared by these tests.
std::vector<uint32_t> Keys(const uint8_t* h) {
    std::vector<uint32_t> out;
    for (const uint8_t* e = h + Get<uint32_t>(h, 0); !(Get<uint16_t>(e, 12) & 2); e += Get<uint16_t>(e, 8))
        out.push_back(Get<uint32_t>(e, 16));
    return out;
}

class NtfsFormatterIndexesTest : public RecordFixture {
protected:
    // Looks up the 0x90 attribute with this name. It skips to the value through the offset at
    // attribute byte 20, then 16 more bytes to reach the index header. A failed lookup records a
    // test failure through EXPECT, not ASSERT, and returns null.
    const uint8_t* Root(const std::vector<uint8_t>& r, const ntfschar* name, uint32_t length) {
        uint8_t* a = nullptr;
        EXPECT_EQ(f.LookupAttribute(const_cast<uint8_t*>(r.data()), 0x90, name, length, false, nullptr, 0, &a), 0);
        return a ? a + Get<uint16_t>(a, 20) + 16 : nullptr;
    }
    // Builds a fresh 1024-byte record for the given number and gives it $STANDARD_INFORMATION
    // placed at that record's own position, so that entries can be added for it.
    std::vector<uint8_t> NewRecord(int64_t number) {
        std::vector<uint8_t> r(1024);
        EXPECT_EQ(ntfs_mft_record_layout(&volume, uint64_t(number), r.data()), 0);
        EXPECT_EQ(f.AddStandardInformation(r.data(), 6, 0, f.Place(number, kOffset)), 0);
        return r;
    }
};

TEST_F(NtfsFormatterIndexesTest, TheRootBlockHoldsTheSystemFilesInCollationOrder) {
    ASSERT_EQ(f.AddStandardInformation(record.data(), 6, 0, at), 0);
    // Arguments: the attribute type indexed (0x30), collation rule 1, 4096-byte index blocks and
    // 512.
    ASSERT_EQ(f.AddIndexRoot(record.data(), kI30, 4, false, 0x30, 1, 4096, 512, at), 0);
    // A second root under the same name, here with rule 2, is refused as invalid rather than
    // added.
    EXPECT_EQ(f.AddIndexRoot(record.data(), kI30, 4, false, 0x30, 2, 4096, 512, at), CNtfsFormatter::kBuildInvalid);
    uint8_t* block = nullptr;
    // The block comes back as heap memory that the test owns and releases with std::free at the
    // end.
    ASSERT_EQ(f.UpgradeToLargeIndex(record.data(), kI30, 4, false, &block, at), 0);
    ASSERT_NE(block, nullptr);
    // Update sequence count: one slot for the sequence number plus one per 512-byte sector, so
    // 4096 / 512 + 1 = 9.
    EXPECT_EQ(Get<uint16_t>(block, 6), 9);
    // The index header sits at block byte 24, and its entries start 40 bytes past it. The index
    // length of 56 is those 40 bytes plus the 16-byte end entry alone. The allocated size of 4072
    // is everything after the header offset.
    EXPECT_EQ(Get<uint32_t>(block, 24), 40u);
    EXPECT_EQ(Get<uint32_t>(block, 28), 40u + 16);
    EXPECT_EQ(Get<uint32_t>(block, 32), 4096u - 24);
    // The root keeps one end entry that points at block 0.
    const uint8_t* h = Root(record, kI30, 4);
    // Flag 1 marks the root as large, with its entries now in blocks. The index length of 40 is
    // the 16-byte header plus one 24-byte end entry: 16 bytes, plus 8 for the child block number.
    // Entry flags 3 combine "has child" (1) and "end" (2).
    EXPECT_EQ(h[12], 1);
    EXPECT_EQ(Get<uint32_t>(h, 4), 40u);
    EXPECT_EQ(Get<uint16_t>(h, 16 + 8), 24);
    EXPECT_EQ(Get<uint16_t>(h, 16 + 12), 3);
    uint8_t* a = nullptr;
    // The upgrade leaves both a $I30 bitmap (0xB0) and a $I30 allocation (0xA0) in the record, and
    // the allocation is non-resident (byte 8 is 1).
    ASSERT_EQ(f.LookupAttribute(record.data(), 0xB0, kI30, 4, false, nullptr, 0, &a), 0);
    ASSERT_EQ(f.LookupAttribute(record.data(), 0xA0, kI30, 4, false, nullptr, 0, &a), 0);
    ASSERT_EQ(a[8], 1);

    const char* names[] = {"$Volume", "$MFT", ".", "$UpCase", "$Boot", "$LogFile", "$AttrDef", "$Secure",
                           "$Bitmap", "$MFTMirr", "$BadClus", "$Extend"};
    // Each entry offered to the block sounds the question beep once.
    uint64_t beeps = 0;
    // The old handler is kept so that it can be restored at the end, before the beep count is
    // checked.
    const plm::QuestionBeepHandler old = plm::SetQuestionBeepHandler([&beeps](uint64_t n) { beeps += n; });
    int64_t number = 8;
    for (const char* n : names) {
        std::vector<uint8_t> r = NewRecord(number);
        ASSERT_EQ(f.AddDirectoryEntry(block, 5, r.data(), number, 0, 10, 6, 0, 0, n, 3, f.Place(number, kOffset)),
                  0)
            << n;
        // Offset 18 of a record is its link count, raised to 1 by the accepted entry.
        EXPECT_EQ(Get<uint16_t>(r.data(), 18), 1);
        ++number;
    }
    // Names compare through the upcase table. '$' (0x24) sorts before '.' (0x2E), a shorter prefix
    // comes first ("$MFT" before "$MFTMirr"), and "$Bitmap" precedes "$Boot" because I < O.
    EXPECT_EQ(Names(block + 24), (std::vector<std::string>{"$AttrDef", "$BadClus", "$Bitmap", "$Boot", "$Extend",
                                                           "$LogFile", "$MFT", "$MFTMirr", "$Secure", "$UpCase",
                                                           "$Volume", "."}));
    // "$mft" collides with "$MFT" because filename collation ignores case, so both offers are
    // refused as existing.
    for (const char* again : {"$MFT", "$mft"}) {
        std::vector<uint8_t> r = NewRecord(30);
        EXPECT_EQ(f.AddDirectoryEntry(block, 5, r.data(), 30, 0, 10, 6, 0, 0, again, 3, f.Place(30, kOffset)),
                  CNtfsFormatter::kBuildExists);
        EXPECT_EQ(Get<uint16_t>(r.data(), 18), 0) << "the link count is given back";
    }
    plm::SetQuestionBeepHandler(old);
    // 12 accepted entries plus 2 refused offers give 14 beeps.
    EXPECT_EQ(beeps, 14u);

    // The block reaches its clusters protected, and stays so in memory.
    ASSERT_EQ(f.WriteRootIndexBlock(block, record.data(), kI30, 4, kOffset), 1);
    ASSERT_EQ(f.LookupAttribute(record.data(), 0xA0, kI30, 4, false, nullptr, 0, &a), 0);
    // The mapping pairs give the block's first cluster. The test reads it back at kOffset + lcn ×
    // 4096.
    runlist_element* rl = ntfs_decompress_mapping_pairs(&volume, a, nullptr);
    ASSERT_NE(rl, nullptr);
    std::vector<uint8_t> onDisk(disk.bytes.begin() + kOffset + rl[0].lcn * 4096,
                                disk.bytes.begin() + kOffset + rl[0].lcn * 4096 + 4096);
    std::free(rl);
    // The buffer in memory still matches the protected on-disk copy byte for byte. Only after
    // post-read fixup does the copy list its 12 entries.
    EXPECT_EQ(std::memcmp(onDisk.data(), block, 4096), 0);
    ASSERT_EQ(ntfs_mst_post_read_fixup(onDisk.data(), 4096), 0);
    EXPECT_EQ(Names(onDisk.data() + 24).size(), 12u);
    std::free(block);
}

TEST_F(NtfsFormatterIndexesTest, ExtendEntriesGoIntoItsResidentRoot) {
    ASSERT_EQ(f.AddStandardInformation(record.data(), 6, 0, at), 0);
    ASSERT_EQ(f.AddIndexRoot(record.data(), kI30, 4, false, 0x30, 1, 4096, 512, at), 0);
    int64_t number = 24;
    // The names are inserted out of order, and the resident root sorts them.
    for (const char* n : {"$Reparse", "$Quota", "$ObjId"}) {
        std::vector<uint8_t> r = NewRecord(number);
        ASSERT_EQ(f.AddExtendEntry(record.data(), 11, r.data(), number, 0, 0, 0x26, 0, 0, n, 3,
                                   f.Place(number, kOffset)),
                  0);
        ++number;
    }
    const uint8_t* h = Root(record, kI30, 4);
    EXPECT_EQ(Names(h), (std::vector<std::string>{"$ObjId", "$Quota", "$Reparse"}));
    std::vector<uint8_t> r = NewRecord(27);
    // "$QUOTA" differs from "$Quota" only in case and counts as present.
    EXPECT_EQ(f.AddExtendEntry(record.data(), 11, r.data(), 27, 0, 0, 0, 0, 0, "$QUOTA", 3, f.Place(27, kOffset)),
              CNtfsFormatter::kBuildExists);
    EXPECT_EQ(f.AddExtendEntry(record.data(), 11, r.data(), 27, 0, 0, 0, 4, 0, "x", 3, f.Place(27, kOffset)),
              CNtfsFormatter::kBuildInvalid);
    // The value, the attribute and the index grew together.
    uint8_t* a = nullptr;
    ASSERT_EQ(f.LookupAttribute(record.data(), 0x90, kI30, 4, false, nullptr, 0, &a), 0);
    // The attribute value is the 16-byte root header followed by the index. Its length therefore
    // equals 16 + the index's allocated size. Index length equals allocated size, so the resident
    // root keeps no slack after growing.
    EXPECT_EQ(Get<uint32_t>(a, 16), 16 + Get<uint32_t>(h, 8));
    EXPECT_EQ(Get<uint32_t>(h, 4), Get<uint32_t>(h, 8));
}

TEST_F(NtfsFormatterIndexesTest, SecurityAndQuotaViewIndexesAreOrderedByTheirRules) {
    const ntfschar sdh[] = {u'$', u'S', u'D', u'H'}, sii[] = {u'$', u'S', u'I', u'I'};
    // $SDH uses collation rule 18 and $SII rule 16; both index no attribute type (0).
    ASSERT_EQ(f.AddIndexRoot(record.data(), sdh, 4, false, 0, 18, 4096, 512, at), 0);
    ASSERT_EQ(f.AddIndexRoot(record.data(), sii, 4, false, 0, 16, 4096, 512, at), 0);
    std::vector<uint8_t> stream(CNtfsFormatter::kSecureStreamBytes);
    CNtfsFormatter::BuildSecureStream(stream.data());
    // Each stream entry starts with its hash and then its id. The second entry sits at byte 128
    // with id 257. The first 252 bytes are repeated at 262144 as the stream's mirror copy.
    EXPECT_EQ(Get<uint32_t>(stream.data(), 0), 0xF80312F0u);
    EXPECT_EQ(Get<uint32_t>(stream.data(), 128), 0x00B32451u);
    EXPECT_EQ(Get<uint32_t>(stream.data(), 128 + 4), 257u);
    EXPECT_EQ(std::memcmp(stream.data(), stream.data() + 262144, 252), 0);
    ASSERT_EQ(f.IndexSecurityDescriptors(stream.data(), 252, record.data()), 0);
    EXPECT_EQ(Keys(Root(record, sii, 4)), (std::vector<uint32_t>{256, 257}));
    // $SII orders by id (256, 257). $SDH orders by hash, so the second descriptor's hash,
    // 0x00B32451, comes before 0xF80312F0.
    EXPECT_EQ(Keys(Root(record, sdh, 4)), (std::vector<uint32_t>{0x00B32451u, 0xF80312F0u}));
    // Indexing the same stream again finds the entries already present.
    EXPECT_EQ(f.IndexSecurityDescriptors(stream.data(), 252, record.data()), CNtfsFormatter::kBuildExists);

    std::vector<uint8_t> quota = NewRecord(24);
    const ntfschar q[] = {u'$', u'Q'}, o[] = {u'$', u'O'};
    const NtfsRecordPlace qat = f.Place(24, kOffset);
    ASSERT_EQ(f.AddIndexRoot(quota.data(), o, 2, false, 0, 17, 4096, 512, qat), 0);
    ASSERT_EQ(f.AddIndexRoot(quota.data(), q, 2, false, 0, 16, 4096, 512, qat), 0);
    ASSERT_EQ(f.AddQuotaDefaults(quota.data()), 0);
    // $Q is ordered by rule 16, so the ids come out as 1, then 256.
    EXPECT_EQ(Keys(Root(quota, q, 2)), (std::vector<uint32_t>{1, 256}));
    const uint8_t* oh = Root(quota, o, 2);
    // The first $O entry is 40 bytes long. Its data at byte 32 is 256, the same id listed in $Q,
    // and the 32-bit value 12 bytes into its key is 544.
    const uint8_t* oe = oh + Get<uint32_t>(oh, 0);
    EXPECT_EQ(Get<uint16_t>(oe, 8), 40);
    EXPECT_EQ(Get<uint32_t>(oe, 32), 256u);
    EXPECT_EQ(Get<uint32_t>(oe, 16 + 12), 544u);
}

TEST_F(NtfsFormatterIndexesTest, ObjectIdEntriesAreOrderedAsSequencesOf32BitValues) {
    const ntfschar o[] = {u'$', u'O'};
    ASSERT_EQ(f.AddIndexRoot(record.data(), o, 2, false, 0, 19, 4096, 512, at), 0);
    uint8_t high[16] = {}, low[16] = {};
    high[0] = 2;
    low[0] = 1;
    // Rule 19 compares the keys as 32-bit values, so low's first value of 1 ranks it ahead of
    // high's 2, whatever low's later bytes hold.
    low[4] = 0xFF;  // the first value decides
    ASSERT_EQ(f.AddObjectIdEntry(record.data(), high, 30), 0);
    ASSERT_EQ(f.AddObjectIdEntry(record.data(), low, 31), 0);
    // This builder reports a repeated id as the negated kBuildExists code.
    EXPECT_EQ(f.AddObjectIdEntry(record.data(), high, 32), -CNtfsFormatter::kBuildExists);
    const uint8_t* h = Root(record, o, 2);
    EXPECT_EQ(Keys(h), (std::vector<uint32_t>{1, 2}));
    const uint8_t* e = h + Get<uint32_t>(h, 0);
    // An object-id entry is 88 bytes. Its data starts at byte 32 and runs 56 bytes, and the data's
    // first 8 bytes hold the record number passed in, 31.
    EXPECT_EQ(Get<uint16_t>(e, 8), 88);
    EXPECT_EQ(Get<uint16_t>(e, 0), 32);
    EXPECT_EQ(Get<uint16_t>(e, 2), 56);
    EXPECT_EQ(Get<uint64_t>(e, 32), 31u);
}

TEST(NtfsFormatterViewKeys, CollateByRule) {
    const uint8_t a[] = {1, 0, 0, 0, 9, 0, 0, 0}, b[] = {1, 0, 0, 0, 2, 0, 0, 0}, c[] = {0, 1, 0, 0};
    struct Case {
        const uint8_t *k1, *k2;
        uint32_t l1, l2, rule;
        int want;
    };
    // Traced cases. Rule 16 takes the first 32-bit values: a (1) against c (256) gives -1, and a
    // against b ties at 1 = 1 and returns 0. Rules 18 and 19 go on to the second value, where 9 >
    // 2 gives 1. Under rule 19, a 4-byte key that matches the start of an 8-byte one sorts first.
    // Rule 17 compares bytes, so a's first byte 1 beats c's 0, and the longer of two matching keys
    // sorts after. An unknown rule (99) returns 0.
    for (const Case& t : {Case{a, c, 4, 4, 16, -1}, Case{a, b, 8, 8, 16, 0}, Case{a, b, 8, 8, 18, 1},
                          Case{a, b, 8, 8, 19, 1}, Case{a, a, 4, 8, 19, -1}, Case{a, c, 4, 4, 17, 1},
                          Case{a, a, 8, 4, 17, 1}, Case{a, c, 4, 4, 99, 0}})
        EXPECT_EQ(CNtfsFormatter::CollateViewKeys(t.k1, t.k2, t.l1, t.l2, t.rule), t.want) << t.rule;
}

} // namespace
