// Decoding the entries of an attribute list: fields, names, and every way a
// damaged list ends (the entries before the damage kept, nothing read past
// the value).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/format/NtfsAttributeList.h"
#include "tests/builder/SparseImage.h"

namespace {

// Builds one list entry: a 0x1A-byte header, the UTF-16 name right after it, and the whole entry
// padded with zeros to a multiple of 8.
std::vector<uint8_t> ListEntry(uint32_t type, uint64_t vcn, uint64_t reference, uint16_t id,
                           const std::u16string& name = u"") {
    // The header and name, rounded up to 8: no name gives 0x1A → 32 bytes, and "ads" gives 0x1A +
    // 6 = 32 → 32 bytes as well.
    std::vector<uint8_t> e((0x1A + 2 * name.size() + 7) & ~size_t(7), 0);
    tb::PutU32(e, 0, type);
    tb::PutU16(e, 4, static_cast<uint16_t>(e.size()));
    // The name's length counts UTF-16 units, not bytes. The byte at 7 is where the name starts.
    e[6] = static_cast<uint8_t>(name.size());
    e[7] = 0x1A;
    tb::PutU64(e, 8, vcn);
    // The reference holds the record in its low 48 bits and the sequence in its high 16. The first
    // test passes 40 | 3 << 48 and expects record 40, sequence 3.
    tb::PutU64(e, 0x10, reference);
    tb::PutU16(e, 0x18, id);
    for (size_t i = 0; i < name.size(); ++i) tb::PutU16(e, 0x1A + 2 * i, static_cast<uint16_t>(name[i]));
    return e;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(NtfsAttributeListTest, EntriesAndTheirFields) {
    const auto list = Join({ListEntry(0x10, 0, 40 | 3ull << 48, 0),
                            ListEntry(0x80, 0x1234, 0x0000ABCDEF012345ull | 7ull << 48, 5, u"ads")});
    std::vector<NtfsAttributeListEntry> out;
    // End means the entries fill the value exactly.
    ASSERT_EQ(NtfsListEnd::End, DecodeNtfsAttributeList(plm::ByteView(list.data(), list.size()), out));
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(0x10u, out[0].type);
    EXPECT_EQ(40u, out[0].record);
    EXPECT_EQ(3u, out[0].sequence);
    EXPECT_EQ(0x80u, out[1].type);
    EXPECT_EQ(0x1234u, out[1].lowestVcn);
    EXPECT_EQ(0xABCDEF012345ull, out[1].record);  // 48 bits
    EXPECT_EQ(7u, out[1].sequence);
    EXPECT_EQ(5u, out[1].id);
    EXPECT_EQ(u"ads", out[1].name);
}

TEST(NtfsAttributeListTest, DamageEndsTheListKeepingWhatCameBefore) {
    const auto good = ListEntry(0x10, 0, 40, 0);
    struct Case {
        const char* what;
        std::vector<uint8_t> list;
        size_t kept;
    };
    // Each case damages the second entry through its length at +4, its name length at +6 or its
    // name offset at +7. The first good entry must survive. Here only 12 of the second entry's 32
    // bytes remain.
    auto cut = Join({good, ListEntry(0x80, 0, 41, 1)});
    cut.resize(good.size() + 12);
    // The good entry after the zero-length one is not kept: decoding stops at that entry and goes
    // no further.
    auto zero = Join({good, ListEntry(0x80, 0, 41, 1), good});
    tb::PutU16(zero, good.size() + 4, 0);
    auto shortEntry = Join({good, ListEntry(0x80, 0, 41, 1)});
    // 0x18 is below the 0x1A bytes of fixed fields.
    tb::PutU16(shortEntry, good.size() + 4, 0x18);
    auto longEntry = Join({good, ListEntry(0x80, 0, 41, 1)});
    tb::PutU16(longEntry, good.size() + 4, 0x40);  // past the value
    auto nameOut = Join({good, ListEntry(0x80, 0, 41, 1, u"x")});
    nameOut[good.size() + 6] = 200;
    auto nameOverHeader = Join({good, ListEntry(0x80, 0, 41, 1, u"x")});
    nameOverHeader[good.size() + 7] = 0x08;
    const Case cases[] = {
        {"an entry cut by the value's end", cut, 1},
        {"an entry of length 0", zero, 1},
        {"an entry shorter than its fields", shortEntry, 1},
        {"an entry past the value", longEntry, 1},
        {"a name past the entry", nameOut, 1},
        {"a name over the entry's fields", nameOverHeader, 1},
        {"a list of zeros", std::vector<uint8_t>(64, 0), 0},
    };
    // Every case must end as Damaged rather than End, and keep only the entries before the damage.
    // A list of zeros keeps none.
    for (const Case& c : cases) {
        std::vector<NtfsAttributeListEntry> out;
        EXPECT_EQ(NtfsListEnd::Damaged, DecodeNtfsAttributeList(plm::ByteView(c.list.data(), c.list.size()), out))
            << c.what;
        EXPECT_EQ(c.kept, out.size()) << c.what;
    }
    std::vector<NtfsAttributeListEntry> none;
    // An empty value is an ordinary end with no entries.
    EXPECT_EQ(NtfsListEnd::End, DecodeNtfsAttributeList(plm::ByteView(), none));
    EXPECT_TRUE(none.empty());
}
