// Index lookup: collation rules, one index node walked from bytes in memory
// (entries checked against the node before they are trusted), index blocks
// checked, and damaged blocks that end every walk without a crash.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ntfs/volume/NtfsCollate.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsIndex.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/ntfs/IndexKeys.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A volume record with the default upcase table: all the collations need.
struct UpcaseVolume {
    std::vector<ntfschar> table = std::vector<ntfschar>(kNtfsUpcaseUnits);
    ntfs_volume vol{};
    UpcaseVolume() {
        // The build call takes the table's length in bytes, two per UTF-16 unit, and must fill the
        // table before any collation reads it through vol.
        ntfs_upcase_table_build(table.data(), kNtfsUpcaseUnits * 2);
        // vol keeps only a pointer into table, so a copied UpcaseVolume would still point at the
        // original's table; each test keeps its own on the stack.
        vol.upcase = table.data();
        vol.upcaseLength = kNtfsUpcaseUnits;
    }
};

using ntst::FileNameKey;
using ntst::Ulong;

TEST(NtfsCollate, RulesAndKeysThatCannotBeCollated) {
    UpcaseVolume u;
    const ntfs_volume* v = &u.vol;
    auto fn = [&](const std::u16string& a, const std::u16string& b) {
        Bytes x = FileNameKey(a), y = FileNameKey(b);
        return ntfs_collate(v, kNtfsCollationFileName, x.data(), int(x.size()), y.data(), int(y.size()));
    };
    EXPECT_EQ(-1, fn(u"abc", u"ABD"));
    // The file-name rule first compares names with both sides upcased and only on a tie falls back
    // to the raw units, so "ABC" sorts just before "abc".
    EXPECT_EQ(-1, fn(u"ABC", u"abc")) << "equal ignoring case, then 'A' before 'a'";
    EXPECT_EQ(1, fn(u"abc", u"ABC"));
    EXPECT_EQ(0, fn(u"abc", u"abc"));
    EXPECT_EQ(-1, fn(u"ab", u"abc"));
    EXPECT_EQ(1, fn(u"b", u"a"));
    // U+00E0 upcases to U+00C0, which is below U+00C1, so this only holds if both names go through
    // the table.
    EXPECT_EQ(-1, fn(u"\u00e0", u"\u00c1")) << "through the upcase table";

    Bytes big = Ulong(0xFFFFFFFF), one = Ulong(1), three = {1, 2, 3};
    // The unsigned 32-bit rule reads the four bytes as one number, so 0xFFFFFFFF is the largest
    // value and not a negative one.
    EXPECT_EQ(1, ntfs_collate(v, kNtfsCollationUlong, big.data(), 4, one.data(), 4));
    EXPECT_EQ(-1, ntfs_collate(v, kNtfsCollationUlong, one.data(), 4, big.data(), 4));
    // Any length other than 4 under this rule gives kNtfsCollationError rather than a comparison.
    EXPECT_EQ(kNtfsCollationError, ntfs_collate(v, kNtfsCollationUlong, three.data(), 3, one.data(), 4));
    EXPECT_EQ(-1, ntfs_collate(v, kNtfsCollationBinary, one.data(), 4, big.data(), 4));
    // Under the binary rule an equal prefix is decided by length: the shorter key sorts first.
    EXPECT_EQ(-1, ntfs_collate(v, kNtfsCollationBinary, three.data(), 2, three.data(), 3));
    EXPECT_EQ(1, ntfs_collate(v, kNtfsCollationBinary, three.data(), 3, three.data(), 2));

    // A file-name key shorter than the name it claims is not read past its end.
    Bytes claims = FileNameKey(u"abcdef");
    // The name starts at 0x42, so cutting the key to 0x44 keeps one UTF-16 unit while the key
    // still claims six; collation must notice and refuse.
    claims.resize(0x44);
    Bytes ok = FileNameKey(u"a");
    EXPECT_EQ(kNtfsCollationError,
              ntfs_collate(v, kNtfsCollationFileName, claims.data(), int(claims.size()), ok.data(), int(ok.size())));
    // An unknown rule, a null volume and a negative length each give the error value instead of an
    // order.
    EXPECT_EQ(kNtfsCollationError, ntfs_collate(v, 0x13, one.data(), 4, big.data(), 4));
    EXPECT_EQ(kNtfsCollationError, ntfs_collate(nullptr, kNtfsCollationBinary, one.data(), 4, big.data(), 4));
    EXPECT_EQ(kNtfsCollationError, ntfs_collate(v, kNtfsCollationBinary, one.data(), -1, big.data(), 4));
    for (uint32_t rule : {0x00u, 0x01u, 0x10u}) EXPECT_EQ(1, ntfs_is_collation_rule_supported(rule));
    for (uint32_t rule : {0x02u, 0x11u, 0x13u}) EXPECT_EQ(0, ntfs_is_collation_rule_supported(rule));
}

// One index node as an $INDEX_ROOT value: entries with keys (and child
// VCNs when `children`), then the end entry.
struct NodeEntry {
    Bytes key;
    int64_t child = -1;
};
// Builds a 0x20-byte prefix (collation rule at 0x04, then the index header at 0x10) followed by
// the entries; each entry has its length at 8, key length at 10, flags at 12 (1 has a child, 2 is
// last) and key at 0x10.
Bytes RootNode(const std::vector<NodeEntry>& entries, int64_t endChild = -1, bool children = false) {
    Bytes v(0x20, 0);
    for (int i = 0; i <= int(entries.size()); ++i) {
        const bool last = i == int(entries.size());
        const Bytes key = last ? Bytes{} : entries[i].key;
        const int64_t child = last ? endChild : entries[i].child;
        // Key space is padded to 8 bytes and the child VCN adds 8; for FileNameKey(u"b"), 0x44
        // bytes, 0x10 + 0x44 = 0x54 rounds up to 0x58.
        size_t len = ((0x10 + key.size() + 7) & ~size_t(7)) + (child >= 0 ? 8 : 0);
        Bytes e(len, 0);
        tb::PutU16(e, 8, uint16_t(len));
        tb::PutU16(e, 10, uint16_t(key.size()));
        tb::PutU16(e, 12, uint16_t((child >= 0 ? 1 : 0) | (last ? 2 : 0)));
        if (!key.empty()) tb::PutBytes(e, 0x10, key.data(), key.size());
        // The child VCN always takes the entry's last 8 bytes.
        if (child >= 0) tb::PutU64(e, len - 8, uint64_t(child));
        v.insert(v.end(), e.begin(), e.end());
    }
    tb::PutU32(v, 0x04, kNtfsCollationFileName);
    // Offsets here count from the index header at 0x10, so 0x10 puts the first entry at 0x20, and
    // bytes in use equal allocated bytes.
    tb::PutU32(v, 0x10, 0x10);
    tb::PutU32(v, 0x14, uint32_t(v.size() - 0x10));
    tb::PutU32(v, 0x18, uint32_t(v.size() - 0x10));
    v[0x1C] = children ? 1 : 0;
    return v;
}

// Starts the walk at the header offset of an $INDEX_ROOT value; rule defaults to file-name
// collation.
NtfsIndexStep Walk(const Bytes& node, const Bytes& key, const ntfs_volume* v, uint32_t rule = kNtfsCollationFileName) {
    return WalkNtfsIndexNode(plm::ByteView(node.data(), node.size()), kNtfsRootHeaderAt, key.data(), int(key.size()),
                             v, rule);
}

TEST(NtfsIndexNode, TheWalkStopsAtTheFirstKeyNotBeforeTheOneSought) {
    UpcaseVolume u;
    const Bytes node = RootNode({{FileNameKey(u"b")}, {FileNameKey(u"d")}, {FileNameKey(u"f")}});
    // Each one-letter key entry is 0x58 bytes, so "d" is at 0x78, "f" at 0xD0 and the end entry at
    // 0x128.
    const uint32_t first = 0x20, second = first + 0x58;
    const struct {
        std::u16string name;
        NtfsIndexStop stop;
        uint32_t entry;
    } cases[] = {
        {u"a", NtfsIndexStop::Leaf, first},    // before every entry: the first
        {u"B", NtfsIndexStop::Leaf, first},    // 'B' sorts before 'b'
        {u"b", NtfsIndexStop::Found, first},
        {u"c", NtfsIndexStop::Leaf, second},
        {u"D", NtfsIndexStop::Leaf, second},
        {u"d", NtfsIndexStop::Found, second},
        {u"z", NtfsIndexStop::Leaf, second + 2 * 0x58},  // the end entry
    };
    for (const auto& c : cases) {
        NtfsIndexStep s = Walk(node, FileNameKey(c.name), &u.vol);
        EXPECT_EQ(c.stop, s.stop) << std::string(c.name.begin(), c.name.end());
        EXPECT_EQ(c.entry, s.entry) << std::string(c.name.begin(), c.name.end());
    }

    // With children: the child of the entry where the walk stops, read in 64 bits.
    const int64_t farVcn = (int64_t(1) << 32) + 2;
    // farVcn needs more than 32 bits, and any key after "m" falls to the end entry, so reading it
    // back whole shows the child VCN is read in 64 bits.
    const Bytes tree = RootNode({{FileNameKey(u"m"), 7}}, farVcn, true);
    NtfsIndexStep s = Walk(tree, FileNameKey(u"a"), &u.vol);
    EXPECT_EQ(NtfsIndexStop::Child, s.stop);
    EXPECT_EQ(7, s.childVcn);
    s = Walk(tree, FileNameKey(u"x"), &u.vol);
    EXPECT_EQ(NtfsIndexStop::Child, s.stop);
    EXPECT_EQ(farVcn, s.childVcn);

    // A 3-byte key under the unsigned 32-bit rule cannot be collated.
    const Bytes numbers = RootNode({{Ulong(5)}, {Ulong(9)}});
    EXPECT_EQ(NtfsIndexStop::Found, Walk(numbers, Ulong(9), &u.vol, kNtfsCollationUlong).stop);
    // 6 lies between 5 and 9, so the walk stops as a leaf at the entry holding 9.
    EXPECT_EQ(NtfsIndexStop::Leaf, Walk(numbers, Ulong(6), &u.vol, kNtfsCollationUlong).stop);
    EXPECT_EQ(NtfsIndexStop::Uncollatable, Walk(numbers, Bytes{1, 2, 3}, &u.vol, kNtfsCollationUlong).stop);
}

TEST(NtfsIndexNode, EntriesThatDoNotFitTheNodeAreCorrupt) {
    UpcaseVolume u;
    const Bytes good = RootNode({{FileNameKey(u"b")}, {FileNameKey(u"d")}});
    // e1 follows the 0x58-byte entry for "b".
    const uint32_t e0 = 0x20, e1 = 0x78;
    const struct {
        const char* what;
        std::function<void(Bytes&)> patch;
    } cases[] = {
        {"bytes in use past the node", [](Bytes& n) { tb::PutU32(n, 0x14, uint32_t(n.size())); }},
        {"first entry inside the header", [](Bytes& n) { tb::PutU32(n, 0x10, 8); }},
        {"first entry past the end", [](Bytes& n) { tb::PutU32(n, 0x10, 0x7FFFFFF0); }},
        {"entry length 0 (would never advance)", [=](Bytes& n) { tb::PutU16(n, e0 + 8, 0); }},
        {"entry length below its header", [=](Bytes& n) { tb::PutU16(n, e1 + 8, 8); }},
        {"entry longer than the node", [=](Bytes& n) { tb::PutU16(n, e0 + 8, 0x7FF8); }},
        {"key longer than its entry", [=](Bytes& n) { tb::PutU16(n, e0 + 10, 0x50); }},
    };
    for (const auto& c : cases) {
        Bytes n = good;
        c.patch(n);
        // "z" sorts after both keys, so the walk has to pass every entry and meet each patched
        // field.
        EXPECT_EQ(NtfsIndexStop::Corrupt, Walk(n, FileNameKey(u"z"), &u.vol).stop) << c.what;
    }
    Bytes childInLeaf = good;
    // Flagging an entry as having a child while the node header says it has none is reported as
    // its own stop.
    childInLeaf[e0 + 12] |= 1;
    EXPECT_EQ(NtfsIndexStop::ChildInLeaf, Walk(childInLeaf, FileNameKey(u"z"), &u.vol).stop);
    // Without its end entry the walk ends at the bytes in use.
    Bytes noEnd = RootNode({{Ulong(5)}, {Ulong(9)}});
    // Ulong entries are 0x18 bytes, so the end entry sits at 0x50; clearing its flags byte leaves
    // no entry marked last.
    noEnd[0x20 + 2 * 0x18 + 12] = 0;
    EXPECT_EQ(NtfsIndexStop::Corrupt, Walk(noEnd, Ulong(10), &u.vol, kNtfsCollationBinary).stop);
    // A child entry too short for its VCN.
    Bytes shortChild = RootNode({{FileNameKey(u"b"), 3}}, 4, true);
    // The entry for "b" with a child is 0x60 long and its VCN starts at 0x58, but a 0x52-byte key
    // runs to 0x62.
    tb::PutU16(shortChild, e0 + 10, 0x52);  // key reaches into the VCN's place
    EXPECT_EQ(NtfsIndexStop::Corrupt, Walk(shortChild, FileNameKey(u"c"), &u.vol).stop);
}

// A builder folder big enough for blocks; its blocks as read and fixed up.
struct FolderBlocks {
    std::vector<Bytes> blocks;
    uint32_t blockSize = 0;
};
// Writes a scratch image of one folder with 1024-byte index blocks, then reads consecutive blocks
// from the first one until one lacks the INDX magic.
FolderBlocks ReadFolderBlocks(int files) {
    tb::NtfsOptions o;
    o.indexBlockSize = 1024;
    tb::NtfsVolume vol(o);
    uint64_t folder = vol.AddFolder(tb::NtfsVolume::kRoot, "many");
    for (int i = 0; i < files; ++i) vol.AddFile(folder, "file" + std::to_string(1000 + i) + ".txt", {1, 2, 3});
    tb::SparseImage image(tst::ScratchFolder("NtfsIndexBlocks") + "\\v.img", 64ull << 20);
    vol.Write(image);
    FolderBlocks f;
    f.blockSize = o.indexBlockSize;
    const auto& e = vol.Entry(folder);
    for (uint64_t at = e.firstIndexBlock;; at += f.blockSize) {
        Bytes b = image.Read(at, f.blockSize);
        if (std::memcmp(b.data(), "INDX", 4) != 0) break;
        // The fixup undoes the update sequence so the blocks hold their real bytes; 0 means every
        // sector check matched.
        EXPECT_EQ(0, ntfs_mst_post_read_fixup(b.data(), f.blockSize));
        f.blocks.push_back(std::move(b));
    }
    return f;
}

TEST(NtfsIndexBlock, ChecksAndDamagedBlocksEndEveryWalk) {
    UpcaseVolume u;
    FolderBlocks f = ReadFolderBlocks(60);
    ASSERT_GE(f.blocks.size(), 3u);
    const Bytes& b = f.blocks[1];
    plm::ByteView view(b.data(), b.size());
    // The VCN stored at 0x10 is what the check compares against the one it is told to expect.
    const int64_t vcn = int64_t(view.u64(0x10));
    EXPECT_EQ(NtfsIndexBlockFault::None, CheckNtfsIndexBlock(view, f.blockSize, vcn));
    EXPECT_EQ(NtfsIndexBlockFault::Vcn, CheckNtfsIndexBlock(view, f.blockSize, vcn + 1));
    Bytes m = b;
    // Allocated size no longer matching the block size is a fault of its own.
    tb::PutU32(m, 0x20, f.blockSize - 16);
    EXPECT_EQ(NtfsIndexBlockFault::Allocated, CheckNtfsIndexBlock(plm::ByteView(m.data(), m.size()), f.blockSize, vcn));
    m = b;
    // Bytes in use equal to the whole block run past what the header allows.
    tb::PutU32(m, 0x1C, f.blockSize);
    EXPECT_EQ(NtfsIndexBlockFault::InUse, CheckNtfsIndexBlock(plm::ByteView(m.data(), m.size()), f.blockSize, vcn));
    m = b;
    m[0] = 'X';
    EXPECT_EQ(NtfsIndexBlockFault::Magic, CheckNtfsIndexBlock(plm::ByteView(m.data(), m.size()), f.blockSize, vcn));
    // A view of only 100 bytes is reported under the magic check too.
    EXPECT_EQ(NtfsIndexBlockFault::Magic, CheckNtfsIndexBlock(plm::ByteView(b.data(), 100), f.blockSize, vcn));

    // Random damage to the header and the entries: every walk ends, inside the block.
    std::mt19937 rng(29);
    int walks = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes d = f.blocks[round % f.blocks.size()];
        const int changes = 1 + int(rng() % 4);
        for (int k = 0; k < changes; ++k) {
            // Half the changes hit the 16 bytes of the index header at 0x18, the rest land
            // anywhere from there to the block's end.
            size_t at = rng() % 2 ? 0x18 + rng() % 16 : 0x18 + rng() % (d.size() - 0x18);
            d[at] = uint8_t(rng());
        }
        // Cut the buffer to the block: a read past it shows up under a checker.
        Bytes exact(d.begin(), d.end());
        // The key is a temporary that lives until the end of this full expression, so its data
        // stays valid during the walk; 0x42 + 24 is the header plus twelve UTF-16 units.
        NtfsIndexStep s = WalkNtfsIndexNode(plm::ByteView(exact.data(), exact.size()), kNtfsBlockHeaderAt,
                                            FileNameKey(u"file1030.txt").data(), 0x42 + 24, &u.vol,
                                            kNtfsCollationFileName);
        // Only these stops point at an entry, so only they carry an offset that must lie inside
        // the block.
        if (s.stop == NtfsIndexStop::Found || s.stop == NtfsIndexStop::Leaf || s.stop == NtfsIndexStop::Child) {
            EXPECT_LT(s.entry, exact.size());
        }
        ++walks;
    }
    // Each round must reach here, so the count shows that no damaged block stopped the loop early.
    EXPECT_EQ(3000, walks);
}

} // namespace
