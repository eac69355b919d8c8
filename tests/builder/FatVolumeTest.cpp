// The FAT writer is checked against the on-disk rules with a reader written
// here from the format alone, so that a fault in the writer cannot hide
// behind the same fault in the engine's reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/builder/FatVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/TestPaths.h"

namespace {

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b.at(at + i);
    return v;
}

// What a reader of the format finds in a volume's boot sector and first FAT.
struct Layout {
    uint32_t bps, spc, reserved, fats, rootEntries, total, spf, rootCluster;
    uint64_t fatStart, rootStart, dataStart;
    uint32_t clusters;
    tb::FatKind kind;
};

Layout ReadLayout(tb::SparseImage& img, uint64_t base) {
    std::vector<uint8_t> b = img.Read(base, 512);
    Layout l{};
    l.bps = Le(b, 11, 2);
    l.spc = b[13];
    l.reserved = Le(b, 14, 2);
    l.fats = b[16];
    l.rootEntries = Le(b, 17, 2);
    l.total = Le(b, 19, 2) ? Le(b, 19, 2) : Le(b, 32, 4);
    l.spf = Le(b, 22, 2) ? Le(b, 22, 2) : Le(b, 36, 4);
    l.rootCluster = Le(b, 22, 2) ? 0 : Le(b, 44, 4);
    l.fatStart = uint64_t(l.reserved) * l.bps;
    l.rootStart = l.fatStart + uint64_t(l.fats) * l.spf * l.bps;
    l.dataStart = l.rootStart + (uint64_t(l.rootEntries) * 32 + l.bps - 1) / l.bps * l.bps;
    l.clusters = static_cast<uint32_t>((l.total - l.dataStart / l.bps) / l.spc);
    // The kind follows from the cluster count alone, as every FAT driver decides it.
    l.kind = l.clusters < 4085 ? tb::FatKind::Fat12 : l.clusters < 65525 ? tb::FatKind::Fat16 : tb::FatKind::Fat32;
    return l;
}

uint32_t FatEntryOf(tb::SparseImage& img, uint64_t base, const Layout& l, tb::FatKind kind, uint32_t n,
                    int copy = 0) {
    uint64_t fat = base + l.fatStart + uint64_t(copy) * l.spf * l.bps;
    switch (kind) {
    case tb::FatKind::Fat12: {
        std::vector<uint8_t> b = img.Read(fat + n * 3 / 2, 2);
        uint32_t v = Le(b, 0, 2);
        return n & 1 ? v >> 4 : v & 0xFFF;
    }
    case tb::FatKind::Fat16: return Le(img.Read(fat + n * 2ull, 2), 0, 2);
    default: return Le(img.Read(fat + n * 4ull, 4), 0, 4);
    }
}

bool IsEnd(tb::FatKind kind, uint32_t v) {
    switch (kind) {
    case tb::FatKind::Fat12: return v >= 0xFF8;
    case tb::FatKind::Fat16: return v >= 0xFFF8;
    default: return (v & 0x0FFFFFFF) >= 0x0FFFFFF8;
    }
}

std::vector<uint8_t> ReadFileBack(tb::SparseImage& img, uint64_t base, const Layout& l, tb::FatKind kind,
                                  uint32_t first, uint64_t size) {
    std::vector<uint8_t> out;
    uint32_t c = first;
    for (uint32_t guard = 0; out.size() < size && guard <= l.clusters; ++guard) {
        std::vector<uint8_t> data = img.Read(base + l.dataStart + uint64_t(c - 2) * l.spc * l.bps, l.spc * l.bps);
        out.insert(out.end(), data.begin(), data.end());
        uint32_t next = FatEntryOf(img, base, l, kind, c);
        if (IsEnd(kind, next)) break;
        c = next;
    }
    if (out.size() > size) out.resize(size);
    return out;
}

using tb::Pattern;

struct GeometryCase {
    tb::FatKind kind;
    uint64_t sectors;
    uint32_t bps, spc;
};

class FatGeometry : public ::testing::TestWithParam<GeometryCase> {};

// The boot sector must describe what was written: sizes add up within the
// volume, the FAT has an entry for every cluster, the cluster count puts the
// volume in the kind it claims, and the copies (both FATs, the backup boot
// sector, FSInfo's free count) agree with each other.
TEST_P(FatGeometry, BootSectorAgreesWithWhatWasWritten) {
    const GeometryCase c = GetParam();
    std::string dir = tst::ScratchFolder("fat-geometry");
    const uint64_t start = 2048;
    tb::SparseImage img(dir + "\\disk.img", (start + c.sectors) * uint64_t(c.bps) + 512 * 4096ull, 512);
    tb::FatFormat f;
    f.kind = c.kind;
    f.sectors = c.sectors;
    f.bytesPerSector = c.bps;
    f.sectorsPerCluster = c.spc;
    f.label = "TESTVOL";
    tb::FatVolume vol(img, start, f);
    vol.AddFolder("Docs");
    vol.AddFile("Docs/a.txt", Pattern(3 * vol.ClusterBytes() + 5, 1));
    vol.AddFile("b.bin", Pattern(vol.ClusterBytes(), 2));
    vol.Delete("b.bin");
    vol.Flush();

    const uint64_t base = start * 512;
    Layout l = ReadLayout(img, base);
    std::vector<uint8_t> boot = img.Read(base, 512);
    EXPECT_EQ(0x55, boot[510]);
    EXPECT_EQ(0xAA, boot[511]);
    EXPECT_EQ(c.bps, l.bps);
    EXPECT_EQ(c.sectors, l.total);
    EXPECT_EQ(start, Le(boot, 28, 4));
    EXPECT_EQ(c.kind, l.kind);
    EXPECT_EQ(vol.ClusterCount(), l.clusters);
    EXPECT_LE(l.dataStart + uint64_t(l.clusters) * l.spc * l.bps, uint64_t(l.total) * l.bps);
    const uint64_t entryBits = c.kind == tb::FatKind::Fat12 ? 12 : c.kind == tb::FatKind::Fat16 ? 16 : 32;
    EXPECT_GE(uint64_t(l.spf) * l.bps * 8, (uint64_t(l.clusters) + 2) * entryBits);
    EXPECT_EQ(vol.DataOffset(), l.dataStart);
    const size_t textAt = c.kind == tb::FatKind::Fat32 ? 82 : 54;
    const char* text = c.kind == tb::FatKind::Fat32 ? "FAT32   " : c.kind == tb::FatKind::Fat16 ? "FAT16   " : "FAT12   ";
    EXPECT_EQ(0, std::memcmp(boot.data() + textAt, text, 8));
    EXPECT_EQ(0, std::memcmp(boot.data() + textAt - 11, "TESTVOL    ", 11));

    // Both FATs are identical; entry 0 carries the media byte.
    std::vector<uint8_t> fat0 = img.Read(base + l.fatStart, l.spf * l.bps);
    std::vector<uint8_t> fat1 = img.Read(base + l.fatStart + uint64_t(l.spf) * l.bps, l.spf * l.bps);
    EXPECT_EQ(fat0, fat1);
    EXPECT_EQ(0xF8u, FatEntryOf(img, base, l, c.kind, 0) & 0xFF);
    uint32_t free = 0;
    for (uint32_t n = 2; n < l.clusters + 2; ++n) {
        uint32_t v = c.kind == tb::FatKind::Fat12   ? (n & 1 ? Le(fat0, n * 3 / 2, 2) >> 4 : Le(fat0, n * 3 / 2, 2) & 0xFFF)
                     : c.kind == tb::FatKind::Fat16 ? Le(fat0, n * 2, 2)
                                                    : Le(fat0, n * 4, 4);
        free += v == 0;
    }
    EXPECT_EQ(vol.FreeClusters(), free);

    if (c.kind == tb::FatKind::Fat32) {
        std::vector<uint8_t> info = img.Read(base + l.bps, 512);
        EXPECT_EQ(0x41615252u, Le(info, 0, 4));
        EXPECT_EQ(0x61417272u, Le(info, 484, 4));
        EXPECT_EQ(free, Le(info, 488, 4));
        EXPECT_EQ(0xAA550000u, Le(info, 508, 4));
        EXPECT_EQ(6u, Le(boot, 50, 2));
        EXPECT_EQ(img.Read(base, l.bps), img.Read(base + 6ull * l.bps, l.bps));
        EXPECT_EQ(2u, l.rootCluster);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatGeometry,
                         ::testing::Values(GeometryCase{tb::FatKind::Fat12, 8000, 512, 4},
                                           GeometryCase{tb::FatKind::Fat16, 100000, 512, 4},
                                           GeometryCase{tb::FatKind::Fat16, 40000, 2048, 1},
                                           GeometryCase{tb::FatKind::Fat32, 600000, 512, 8},
                                           GeometryCase{tb::FatKind::Fat32, 140000, 4096, 1}));

// Every file reads back through its FAT chain, including one whose clusters
// were spread out and one placed cluster by cluster; the kinds pack their
// entries differently (12-bit entries straddle bytes).
TEST(FatVolume, FragmentedAndPlacedFilesReadBackThroughTheirChains) {
    std::string dir = tst::ScratchFolder("fat-chains");
    for (tb::FatKind kind : {tb::FatKind::Fat12, tb::FatKind::Fat16, tb::FatKind::Fat32}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const uint64_t sectors = kind == tb::FatKind::Fat12 ? 8000 : kind == tb::FatKind::Fat16 ? 100000 : 600000;
        tb::SparseImage img(dir + "\\vol.img", sectors * 512);
        tb::FatFormat f;
        f.kind = kind;
        f.sectors = sectors;
        f.sectorsPerCluster = kind == tb::FatKind::Fat32 ? 1 : 4;
        tb::FatVolume vol(img, 0, f);
        tb::FatEntryOptions frag;
        frag.fragmented = true;
        auto a = Pattern(5 * vol.ClusterBytes() + 17, 3);
        const tb::FatManifestEntry ma = vol.AddFile("frag.dat", a, frag);
        tb::FatEntryOptions placed;
        placed.clusters = {900, 300, 301, 1200};
        auto b = Pattern(4 * vol.ClusterBytes(), 9);
        const tb::FatManifestEntry mb = vol.AddFile("placed.dat", b, placed);
        vol.Flush();

        for (size_t i = 1; i < ma.clusters.size(); ++i) EXPECT_NE(ma.clusters[i - 1] + 1, ma.clusters[i]);
        EXPECT_EQ(ma.clusters, vol.Chain(ma.firstCluster));
        Layout l = ReadLayout(img, 0);
        EXPECT_EQ(kind, l.kind);
        EXPECT_EQ(a, ReadFileBack(img, 0, l, kind, ma.firstCluster, a.size()));
        EXPECT_EQ(900u, mb.firstCluster);
        EXPECT_EQ(301u, FatEntryOf(img, 0, l, kind, 300));
        EXPECT_TRUE(IsEnd(kind, FatEntryOf(img, 0, l, kind, 1200)));
        EXPECT_EQ(b, ReadFileBack(img, 0, l, kind, 900, b.size()));
    }
}

// Long names are stored last part first, each part numbered with the 0x40
// mark on the last one, units after the name's end as one 0x0000 and then
// 0xFFFF, and each part carries the checksum of the short entry it belongs to.
TEST(FatVolume, LongNameEntriesFollowTheFormat) {
    std::string dir = tst::ScratchFolder("fat-lfn");
    tb::SparseImage img(dir + "\\vol.img", 600000ull * 512);
    tb::FatFormat f;
    f.sectors = 600000;
    tb::FatVolume vol(img, 0, f);
    const tb::FatManifestEntry m = vol.AddFile("A file name of 27 chars.txt", Pattern(10, 1));
    const tb::FatManifestEntry exact = vol.AddFile("Thirteen_.txt", Pattern(10, 2));  // 13 units: no terminator
    vol.Flush();
    EXPECT_EQ("AFILEN~1.TXT", m.shortName);
    EXPECT_TRUE(m.hasLongName);

    std::vector<uint8_t> root = img.Read(vol.ClusterOffset(vol.RootCluster()), 32 * 8);
    // "A file name of 27 chars.txt" has 27 units: three parts, then the short entry.
    ASSERT_EQ(0x43, root[0]);
    EXPECT_EQ(0x0F, root[11]);
    EXPECT_EQ(0x02, root[32]);
    EXPECT_EQ(0x01, root[64]);
    const uint8_t* shortEntry = root.data() + 96;
    EXPECT_EQ(0, std::memcmp(shortEntry, "AFILEN~1TXT", 11));
    EXPECT_EQ(tb::FatShortNameChecksum(shortEntry), root[13]);
    EXPECT_EQ(tb::FatShortNameChecksum(shortEntry), root[64 + 13]);
    // Part 3 holds unit 27 ('t'), the terminator, then 0xFFFF padding.
    EXPECT_EQ(uint32_t('t'), Le(root, 1, 2));
    EXPECT_EQ(0x0000u, Le(root, 3, 2));
    EXPECT_EQ(0xFFFFu, Le(root, 5, 2));
    EXPECT_EQ(0xFFFFu, Le(root, 30, 2));
    // Part 1 starts with "A fil".
    EXPECT_EQ(uint32_t('A'), Le(root, 65, 2));
    EXPECT_EQ(uint32_t(' '), Le(root, 67, 2));

    EXPECT_EQ(0x41, root[128]);  // a single part, marked last
    EXPECT_EQ(uint32_t('t'), Le(root, 128 + 30, 2));
    EXPECT_EQ(0, std::memcmp(root.data() + 160, exact.shortName.substr(0, 6).data(), 6));
}

// Deleting marks the short entry and all its long-name parts 0xE5 and frees
// the chain, but leaves the data and the rest of the entry as they were; a
// folder's contents are deleted with it. The manifest records all of it.
TEST(FatVolume, DeleteMarksEntriesAndFreesTheChainButKeepsTheData) {
    std::string dir = tst::ScratchFolder("fat-delete");
    tb::SparseImage img(dir + "\\vol.img", 600000ull * 512);
    tb::FatFormat f;
    f.sectors = 600000;
    tb::FatVolume vol(img, 0, f);
    vol.AddFolder("Old photos");
    auto data = Pattern(3 * vol.ClusterBytes(), 5);
    const tb::FatManifestEntry file = vol.AddFile("Old photos/holiday picture.jpg", data);
    const std::vector<uint32_t> chain = file.clusters;
    const uint64_t entriesBefore = vol.EntryCount("");
    vol.Delete("Old photos");
    vol.Flush();

    const tb::FatManifestEntry folder = vol.Find("Old photos");
    const tb::FatManifestEntry gone = vol.Find("Old photos/holiday picture.jpg");
    EXPECT_TRUE(folder.deleted);
    EXPECT_TRUE(gone.deleted);
    EXPECT_EQ(2u, entriesBefore);  // one long-name part and the short entry
    Layout l = ReadLayout(img, 0);
    for (uint32_t c : chain) EXPECT_EQ(0u, FatEntryOf(img, 0, l, tb::FatKind::Fat32, c));
    EXPECT_EQ(0u, FatEntryOf(img, 0, l, tb::FatKind::Fat32, folder.firstCluster));

    std::vector<uint8_t> root = img.Read(vol.ClusterOffset(vol.RootCluster()), 32 * 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(0xE5, root[32 * i]) << i;
    EXPECT_EQ(0x0F, root[11]);
    EXPECT_EQ(0x10, root[32 + 11]);
    EXPECT_EQ(folder.firstCluster, Le(root, 32 + 26, 2) | Le(root, 32 + 20, 2) << 16);
    // The folder's own cluster still holds its entries, marked deleted.
    std::vector<uint8_t> sub = img.Read(vol.ClusterOffset(folder.firstCluster), 32 * 5);
    EXPECT_EQ('.', sub[0]);
    EXPECT_EQ(0xE5, sub[64]);   // two long-name parts
    EXPECT_EQ(0xE5, sub[96]);
    EXPECT_EQ(0xE5, sub[128]);  // and the short entry
    EXPECT_EQ(data.size(), Le(sub, 128 + 28, 4));
    std::vector<uint8_t> bytes = img.Read(vol.ClusterOffset(chain[0]), data.size());
    EXPECT_EQ(data, bytes);  // contiguous here, so the bytes lie in a row
    EXPECT_EQ(vol.ClusterCount() - 1, vol.FreeClusters());  // only the root's cluster is in use
}

// A volume inside a partition: the boot sector's hidden sectors and every
// offset count from the partition's start.
TEST(FatVolume, SitsInsideAnMbrPartition) {
    std::string dir = tst::ScratchFolder("fat-in-mbr");
    tb::SparseImage img(dir + "\\disk.img", 70000ull * 512);
    tb::MbrDisk().Primary(0, 0x0E, 63, 69000).Write(img);
    tb::FatFormat f;
    f.kind = tb::FatKind::Fat16;
    f.sectors = 69000;
    f.sectorsPerCluster = 2;
    tb::FatVolume vol(img, 63, f);
    auto data = Pattern(5000, 4);
    const tb::FatManifestEntry m = vol.AddFile("inside.txt", data);
    vol.Flush();
    EXPECT_EQ(63u * 512, vol.VolumeOffset());
    Layout l = ReadLayout(img, 63 * 512);
    EXPECT_EQ(63u, Le(img.Read(63 * 512, 512), 28, 4));
    EXPECT_EQ(data, ReadFileBack(img, 63 * 512, l, tb::FatKind::Fat16, m.firstCluster, data.size()));
    EXPECT_EQ(0x55, img.Read(0, 512)[510]);  // the MBR is untouched
}

} // namespace
