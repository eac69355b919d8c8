// Index lookups on mounted volumes: folder and view indexes held in the root
// alone, or in one or three levels of INDX blocks, every key found and keys
// that are not there not found; damaged blocks that end every lookup; and a
// folder index written by Windows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/write/NtfsIndex.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/ntfs/IndexKeys.h"
#include "tests/ntfs/MountedVolume.h"

namespace {

using Bytes = std::vector<uint8_t>;

using ntst::FileNameKey;
using ntst::Ulong;
Bytes Guid(uint32_t n) {
    Bytes g(16, 0);
    for (int i = 0; i < 16; ++i) g[i] = uint8_t((n * 2654435761u) >> (i % 4 * 8)) ^ uint8_t(i * 37);
    tb::PutU32(g, 12, n);
    return g;
}

struct LookupResult {
    int rc = 0;
    int32_t error = 0;
    bool inRoot = false;
    Bytes entry;  // the entry found or where the search stopped
};

LookupResult Lookup(const ntst::MountedVolume& m, uint64_t record, const std::u16string& indexName, const Bytes& key) {
    LookupResult r;
    ntfs_inode* ni = ntfs_inode_open(m.vol, record, m.offset);
    if (!ni) {
        r.rc = -99;
        return r;
    }
    std::u16string name = indexName;
    ntfs_index_context* ctx = ntfs_index_ctx_get(ni, name.data(), uint32_t(name.size()));
    g_ntfs_errno = 0;
    r.rc = ntfs_index_lookup(key.data(), int(key.size()), ctx, m.offset);
    r.error = g_ntfs_errno;
    r.inRoot = ctx->inRoot;
    if (ctx->entry) r.entry.assign(ctx->entry, ctx->entry + plm::ByteView(ctx->entry, 16).u16(8));
    ntfs_index_ctx_put(ctx);
    ntfs_inode_close(ni, m.offset);
    return r;
}

uint64_t EntryU64(const Bytes& e, size_t at) { return plm::ByteView(e.data(), e.size()).u64(at); }

// One volume with every index shape the lookups must walk.
class IndexVolume : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tb::NtfsOptions o;
        o.indexBlockSize = 512;  // small blocks make deep trees of a few hundred names
        s_vol = new tb::NtfsVolume(o);
        tb::NtfsVolume& v = *s_vol;
        s_small = v.AddFolder(tb::NtfsVolume::kRoot, "small");
        for (const char* n : {"b.txt", "d.txt", "f.txt"}) v.AddFile(s_small, n, {1});
        tb::NtfsEntryOptions blocks;
        blocks.indexBlocks = true;
        s_one = v.AddFolder(tb::NtfsVolume::kRoot, "one", blocks);
        for (const char* n : {"b.txt", "d.txt", "f.txt"}) v.AddFile(s_one, n, {1});
        s_deep = v.AddFolder(tb::NtfsVolume::kRoot, "deep");
        for (int i = 0; i < 200; ++i) s_deepFiles.push_back(v.AddFile(s_deep, DeepName(i), {2}));
        std::vector<tb::NtfsViewKey> numbers, guids;
        for (uint32_t k : {7u, 300u, 0x10000u, 0xFFFFFFF0u}) numbers.push_back({Ulong(k), Ulong(k ^ 0xA5A5A5A5)});
        for (uint32_t k = 0; k < 300; ++k) guids.push_back({Guid(k), Ulong(k)});
        s_numbers = v.AddView(tb::NtfsVolume::kRoot, "numbers", u"$Q", 0x10, numbers);
        s_guids = v.AddView(tb::NtfsVolume::kRoot, "guids", u"$O", 0x00, guids);
        s_path = tst::ScratchFolder("NtfsIndexLookup") + "\\v.img";
        s_image = new tb::SparseImage(s_path, 64ull << 20);
        v.Write(*s_image);
    }
    static void TearDownTestSuite() {
        delete s_image;
        delete s_vol;
    }
    static std::string DeepName(int i) { return "f" + std::to_string(10000 + i * 7).substr(1) + ".txt"; }
    static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

    static tb::NtfsVolume* s_vol;
    static tb::SparseImage* s_image;
    static std::string s_path;
    static uint64_t s_small, s_one, s_deep, s_numbers, s_guids;
    static std::vector<uint64_t> s_deepFiles;
};
tb::NtfsVolume* IndexVolume::s_vol;
tb::SparseImage* IndexVolume::s_image;
std::string IndexVolume::s_path;
uint64_t IndexVolume::s_small, IndexVolume::s_one, IndexVolume::s_deep, IndexVolume::s_numbers, IndexVolume::s_guids;
std::vector<uint64_t> IndexVolume::s_deepFiles;

TEST_F(IndexVolume, EveryKeyOfEveryShapeIsFound) {
    ASSERT_EQ(0u, s_vol->IndexLevels(s_small));
    ASSERT_EQ(1u, s_vol->IndexLevels(s_one));
    ASSERT_EQ(3u, s_vol->IndexLevels(s_deep));
    ASSERT_EQ(0u, s_vol->IndexLevels(s_numbers));
    ASSERT_GE(s_vol->IndexLevels(s_guids), 2u);
    ntst::MountedVolume m(s_path, 0, 64ull << 20);
    ASSERT_TRUE(m.vol);

    for (uint64_t folder : {s_small, s_one}) {
        for (const char16_t* n : {u"b.txt", u"d.txt", u"f.txt"}) {
            LookupResult r = Lookup(m, folder, u"$I30", FileNameKey(n));
            EXPECT_EQ(0, r.rc) << folder;
            EXPECT_EQ(folder == s_small, r.inRoot);
        }
        for (const char16_t* n : {u"a.txt", u"c.txt", u"B.TXT", u"z.txt", u"b.tx"}) {
            LookupResult r = Lookup(m, folder, u"$I30", FileNameKey(n));
            EXPECT_EQ(-1, r.rc);
            EXPECT_EQ(kNtfsErrNotFound, r.error);
        }
    }
    // Not found before every entry of a root alone: the context stands at the first entry.
    LookupResult first = Lookup(m, s_small, u"$I30", FileNameKey(u"a.txt"));
    EXPECT_EQ(s_vol->Entry(s_small).record, s_small);
    EXPECT_EQ(FileNameKey(u"b.txt").size(), plm::ByteView(first.entry.data(), first.entry.size()).u16(10));

    int inBlocks = 0;
    for (int i = 0; i < 200; ++i) {
        LookupResult r = Lookup(m, s_deep, u"$I30", FileNameKey(Wide(DeepName(i))));
        ASSERT_EQ(0, r.rc) << DeepName(i) << " error " << r.error;
        EXPECT_EQ(s_deepFiles[i], EntryU64(r.entry, 0) & 0xFFFFFFFFFFFFull);
        inBlocks += !r.inRoot;
        // A name between two of them is not there.
        EXPECT_EQ(kNtfsErrNotFound, Lookup(m, s_deep, u"$I30", FileNameKey(Wide(DeepName(i) + "x"))).error);
    }
    EXPECT_GT(inBlocks, 190);

    for (uint32_t k : {7u, 300u, 0x10000u, 0xFFFFFFF0u}) {
        LookupResult r = Lookup(m, s_numbers, u"$Q", Ulong(k));
        ASSERT_EQ(0, r.rc) << k;
        const uint16_t dataAt = uint16_t(EntryU64(r.entry, 0)), dataLength = uint16_t(EntryU64(r.entry, 0) >> 16);
        ASSERT_EQ(4, dataLength);
        EXPECT_EQ(k ^ 0xA5A5A5A5, plm::ByteView(r.entry.data(), r.entry.size()).u32(dataAt));
    }
    EXPECT_EQ(kNtfsErrNotFound, Lookup(m, s_numbers, u"$Q", Ulong(8)).error);
    EXPECT_EQ(kNtfsErrRange, Lookup(m, s_numbers, u"$Q", Bytes{1, 2, 3}).error) << "a key of 3 bytes";
    for (uint32_t k = 0; k < 300; k += 7) {
        LookupResult r = Lookup(m, s_guids, u"$O", Guid(k));
        ASSERT_EQ(0, r.rc) << k;
        EXPECT_EQ(k, plm::ByteView(r.entry.data(), r.entry.size()).u32(0x20));
    }
    EXPECT_EQ(kNtfsErrNotFound, Lookup(m, s_guids, u"$O", Guid(301)).error);
    // No index of that name; a name that differs in case is another index.
    EXPECT_EQ(kNtfsErrIo, Lookup(m, s_small, u"$Q", FileNameKey(u"b.txt")).error);
    EXPECT_EQ(kNtfsErrIo, Lookup(m, s_small, u"$i30", FileNameKey(u"b.txt")).error);
    EXPECT_EQ(kNtfsErrInvalid, Lookup(m, s_small, u"$I30", Bytes{}).error);
}

// The deep folder's blocks as they lie on the volume.
struct Blocks {
    uint64_t first = 0;
    std::vector<Bytes> raw;
};
Blocks ReadBlocks(const tb::SparseImage& image, uint64_t first) {
    Blocks b;
    b.first = first;
    for (uint64_t at = first;; at += 512) {
        Bytes x = image.Read(at, 512);
        if (std::memcmp(x.data(), "INDX", 4) != 0) break;
        b.raw.push_back(std::move(x));
    }
    return b;
}

TEST_F(IndexVolume, DamagedBlocksEndEveryLookup) {
    ntst::MountedVolume m(s_path, 0, 64ull << 20);
    ASSERT_TRUE(m.vol);
    Blocks blocks = ReadBlocks(*s_image, s_vol->Entry(s_deep).firstIndexBlock);
    ASSERT_GT(blocks.raw.size(), 40u);
    const Bytes keys[] = {FileNameKey(Wide(DeepName(0))), FileNameKey(Wide(DeepName(101))),
                          FileNameKey(Wide(DeepName(199))), FileNameKey(u"g.txt")};

    // A block whose children all lead back to itself: the descent ends.
    size_t inner = 0;
    for (size_t k = 0; k < blocks.raw.size() && !inner; ++k)
        if (blocks.raw[k][0x24] & 1) inner = k;
    ASSERT_NE(0u, inner + 1);
    {
        Bytes b = blocks.raw[inner];
        ASSERT_TRUE(tb::NtfsVolume::UnprotectBlock(b));
        const uint64_t own = EntryU64(b, 0x10);
        plm::ByteView v(b.data(), b.size());
        for (uint64_t at = 0x18 + v.u32(0x18); at + 16 <= 0x18 + uint64_t(v.u32(0x1C)); at += v.u16(at + 8)) {
            if (v.u16(at + 12) & 1) tb::PutU64(b, at + v.u16(at + 8) - 8, own);
            if (v.u16(at + 12) & 2) break;
        }
        tb::NtfsVolume::ProtectBlock(b, 1);
        s_image->Write(blocks.first + inner * 512, b);
        int looped = 0;
        for (int i = 0; i < 200; i += 3) {
            LookupResult r = Lookup(m, s_deep, u"$I30", FileNameKey(Wide(DeepName(i))));
            looped += r.rc == -1 && r.error == kNtfsErrIo;
        }
        EXPECT_GT(looped, 0);
        s_image->Write(blocks.first + inner * 512, blocks.raw[inner]);
    }

    // Random damage to one block at a time (its update sequence made good
    // again, or left torn): every lookup ends with an answer.
    std::mt19937 rng(2029);
    for (int round = 0; round < 400; ++round) {
        const size_t k = rng() % blocks.raw.size();
        Bytes b = blocks.raw[k];
        ASSERT_TRUE(tb::NtfsVolume::UnprotectBlock(b));
        for (int c = 1 + int(rng() % 3); c > 0; --c) {
            const size_t at = rng() % 3 == 0 ? 0x10 + rng() % 0x18 : 0x30 + rng() % (512 - 0x30);
            b[at] = rng() % 4 == 0 ? uint8_t(rng()) : uint8_t(b[at] ^ (1u << (rng() % 8)));
        }
        tb::NtfsVolume::ProtectBlock(b, 1);
        if (round % 10 == 0) b[510] ^= 1;
        s_image->Write(blocks.first + k * 512, b);
        for (const Bytes& key : keys) {
            LookupResult r = Lookup(m, s_deep, u"$I30", key);
            EXPECT_TRUE(r.rc == 0 || r.rc == -1);
            if (r.rc == -1) {
                EXPECT_TRUE(r.error == kNtfsErrNotFound || r.error == kNtfsErrIo || r.error == kNtfsErrRange)
                    << "round " << round << " error " << r.error;
            }
        }
        s_image->Write(blocks.first + k * 512, blocks.raw[k]);
    }
    // Whole again: found again.
    for (const Bytes& key : {keys[0], keys[1], keys[2]}) EXPECT_EQ(0, Lookup(m, s_deep, u"$I30", key).rc);
}

// Every block rewritten as one end entry whose child is the block before it:
// a chain of distinct blocks longer than any real tree ends the descent.
TEST_F(IndexVolume, ADescentDeeperThanAnyTreeEnds) {
    ntst::MountedVolume m(s_path, 0, 64ull << 20);
    ASSERT_TRUE(m.vol);
    Blocks blocks = ReadBlocks(*s_image, s_vol->Entry(s_deep).firstIndexBlock);
    ASSERT_GT(blocks.raw.size(), size_t(kNtfsIndexMaxDepth) + 8);
    for (size_t k = 0; k < blocks.raw.size(); ++k) {
        Bytes b(512, 0);
        std::memcpy(b.data(), "INDX", 4);
        tb::PutU16(b, 4, 0x28);
        tb::PutU16(b, 6, 2);
        tb::PutU64(b, 0x10, k);  // blocks of 512 bytes count their VCNs in sectors
        tb::PutU32(b, 0x18, 0x18);
        tb::PutU32(b, 0x1C, 0x30);
        tb::PutU32(b, 0x20, 512 - 0x18);
        b[0x24] = k ? 1 : 0;
        tb::PutU16(b, 0x30 + 8, k ? 0x18 : 0x10);
        tb::PutU16(b, 0x30 + 12, k ? 3 : 2);
        if (k) tb::PutU64(b, 0x40, k - 1);
        tb::NtfsVolume::ProtectBlock(b, 1);
        s_image->Write(blocks.first + k * 512, b);
    }
    g_strEngineLog.Clear();
    // The root sends every key to one of the top blocks, the last ones written.
    LookupResult r = Lookup(m, s_deep, u"$I30", FileNameKey(Wide(DeepName(199))));
    EXPECT_EQ(-1, r.rc);
    EXPECT_EQ(kNtfsErrIo, r.error);
    EXPECT_NE(std::string::npos, g_strEngineLog.Get().find("loops or is too deep"));
    for (size_t k = 0; k < blocks.raw.size(); ++k) s_image->Write(blocks.first + k * 512, blocks.raw[k]);
    EXPECT_EQ(0, Lookup(m, s_deep, u"$I30", FileNameKey(Wide(DeepName(199)))).rc);
}

// Windows's own folder indexes (2 KiB clusters): every name a record gives
// its parent folder is found there, pointing back at the record.
TEST(NtfsIndexLookupReal, WindowsFolderIndexes) {
    const std::string path = ntst::RealImage("ntfs_index.raw");
    if (path.empty()) GTEST_SKIP() << "ntfs_index.raw is not unpacked (scripts/realdata.sh unpacks it)";
    ntst::MountedVolume m(path, 128 * 512, (59519 - 128 + 1) * 512ull);
    ASSERT_TRUE(m.vol) << g_ntfs_errno;
    ASSERT_EQ(2048u, m.vol->clusterSize);

    const int64_t records = m.vol->mftData->dataSize / m.vol->mftRecordSize;
    int names = 0, inBlocks = 0;
    uint64_t testDir = 0;
    for (int64_t rec = 0; rec < records; ++rec) {
        ntfs_inode* ni = ntfs_inode_open(m.vol, uint64_t(rec), m.offset);
        if (!ni) continue;
        std::vector<Bytes> values;
        ntfs_attr_search_ctx* actx = ntfs_attr_get_search_ctx(ni, nullptr);
        while (ntfs_attr_lookup(kNtfsFileName, nullptr, 0, false, 0, nullptr, 0, actx, m.offset) == 0) {
            plm::ByteView a(actx->attribute, plm::ByteView(actx->attribute, 8).u32(4));
            plm::ByteView value = a.Sub(a.u16(0x14), a.u32(0x10));
            values.emplace_back(value.data(), value.data() + value.size());
        }
        ntfs_attr_put_search_ctx(actx);
        ntfs_inode_close(ni, m.offset);
        for (const Bytes& v : values) {
            NtfsFileName fn;
            ASSERT_TRUE(ParseNtfsFileName(plm::ByteView(v.data(), v.size()), fn));
            if (fn.name == u"test_dir") testDir = uint64_t(rec);
            LookupResult r = Lookup(m, fn.parentRecord, u"$I30", v);
            ASSERT_EQ(0, r.rc) << "record " << rec << " error " << r.error;
            EXPECT_EQ(uint64_t(rec), EntryU64(r.entry, 0) & 0xFFFFFFFFFFFFull);
            ++names;
            inBlocks += !r.inRoot;
        }
    }
    // Records 0-11 and 24-69 carry one name each (no short names on this
    // volume); the root's names fill INDX blocks.
    EXPECT_EQ(58, names);
    EXPECT_GT(inBlocks, 0);
    // A name that survives only in the slack of an index block is no entry.
    ASSERT_NE(0u, testDir);
    EXPECT_EQ(kNtfsErrNotFound, Lookup(m, testDir, u"$I30", FileNameKey(u"BBBBBBBBBBBBB-del.txt")).error);
}

} // namespace
