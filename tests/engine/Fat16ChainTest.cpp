// FAT12 and FAT16 volumes: where the root region and the clusters lie, the
// 12- and 16-bit FAT entries, the chains and their stop rules, and the two
// boot-sector readers (a volume by drive letter, a partition on a disk).
#include <gtest/gtest.h>

#include <vector>

#include "engine/Fat16Chain.h"
#include "engine/Fat32Chain.h"
#include "engine/RecordAlloc.h"
#include "tests/common/Traps.h"
#include "tests/engine/FatFixture.h"

namespace {

using Chain = std::vector<uint64_t>;

class Fat16Chain : public fatt::FatFixture {
protected:
    static tb::FatFormat Fat16(uint64_t sectors, uint32_t rootEntries = 512, uint32_t sectorsPerCluster = 1) {
        tb::FatFormat f;
        f.kind = tb::FatKind::Fat16;
        f.sectors = sectors;
        f.sectorsPerCluster = sectorsPerCluster;
        f.rootEntries = rootEntries;
        return f;
    }
    static tb::FatFormat Floppy() {
        tb::FatFormat f;
        f.kind = tb::FatKind::Fat12;
        f.sectors = 2880;
        f.sectorsPerCluster = 1;
        f.rootEntries = 224;
        f.media = 0xF0;
        return f;
    }
    void BootE() {
        engine->SetTarget("\\\\.\\e:", "", 0, 0);
        engine->ClearBootSector();
        ASSERT_EQ(0, engine->ReadFat16BootSector());
    }
    Chain ChainOnE(uint64_t start) {
        ClusterLink* head = NewRecord<ClusterLink>();
        EXPECT_EQ(2, engine->GetVolumeFat16ClusterChain(head, start));
        Chain out;
        for (ClusterLink* l = head->pNextLink; l; l = l->pNextLink) out.push_back(l->qwCluster);
        FreeClusterLinks(head);
        FreeRecord(head);
        return out;
    }
    static FatBootSector HandBoot(int bps, int spc, int reserved, int fats, int perFat, int rootEntries, int total) {
        FatBootSector b{};
        b.nBytesPerSector = bps;
        b.nSectorsPerCluster = spc;
        b.nReservedSectors = reserved;
        b.nFatCount = fats;
        b.nSectorsPerFat16 = perFat;
        b.nRootEntries = rootEntries;
        b.nTotalSectors32 = total;
        return b;
    }
};

// The worked position: 512-byte sectors, 4 per cluster, 1 reserved sector, 2
// FATs of 200 sectors: the data area begins at (1 + 400 + 32) x 512 and
// cluster 5 three clusters later. 500 root entries take 31.25 sectors, so
// they fill 32 as well; rounding down would read every cluster 512 bytes early.
TEST_F(Fat16Chain, RootRegionFillsWholeSectors) {
    struct Case {
        int rootEntries;
        uint64_t rootBytes;
    };
    for (const Case c : {Case{512, 16384}, Case{500, 16384}, Case{16, 512}, Case{17, 1024}, Case{0, 0}}) {
        Fat32Geometry g;
        ASSERT_TRUE(DescribeFat16(HandBoot(512, 4, 1, 2, 200, c.rootEntries, 100000), 0, g));
        EXPECT_EQ(g.rootStart, 401u * 512) << c.rootEntries;
        EXPECT_EQ(g.rootBytes, c.rootBytes) << c.rootEntries;
        EXPECT_EQ(g.dataStart, g.rootStart + c.rootBytes) << c.rootEntries;
        EXPECT_EQ(g.entryBits, 16u);
    }
    Fat32Geometry g;
    ASSERT_TRUE(DescribeFat16(HandBoot(512, 4, 1, 2, 200, 500, 100000), 32256, g));
    uint64_t at = 0;
    ASSERT_TRUE(g.ClusterOffset(5, at));
    EXPECT_EQ(at, 32256u + 221696 + 3 * 2048);
    EXPECT_EQ(g.fatStart, 32256u + 512);
    EXPECT_EQ(g.fatEnd, 32256u + 201 * 512);
}

// The same rule against volumes a formatter laid out, with root directories
// of 512 and 500 entries: the clusters the scan reads are those the files
// were written to.
TEST_F(Fat16Chain, ClustersLieWhereTheVolumeWroteThem) {
    for (uint32_t rootEntries : {512u, 500u, 240u}) {
        const tb::FatFormat f = Fat16(20000, rootEntries, 2);
        auto img = NewVolumeImage(f);
        tb::FatVolume vol(*img, 0, f);
        Fat32Geometry g;
        FatBootSector boot{};
        DecodeFatBootSector(plm::ByteView(vol.BootSector().data(), 512), FatBootLayout::Fat16, boot);
        ASSERT_TRUE(DescribeFat16(boot, 0, g));
        EXPECT_EQ(g.rootStart, vol.RootDirOffset()) << rootEntries;
        EXPECT_EQ(g.dataStart, vol.DataOffset()) << rootEntries;
        EXPECT_EQ(g.lastCluster, uint64_t(vol.ClusterCount()) + 1) << rootEntries;
        uint64_t at = 0;
        ASSERT_TRUE(g.ClusterOffset(77, at));
        EXPECT_EQ(at, vol.ClusterOffset(77)) << rootEntries;
    }
}

// Fewer than 4,085 clusters make a FAT12 volume, whatever its type text:
// its entries are 12 bits, two to every three bytes.
TEST_F(Fat16Chain, TwelveBitVolumesAreToldApart) {
    struct Case {
        int total;
        uint32_t bits;
    };
    // 1 reserved + 2 x 16 FAT sectors + 32 root sectors = 65 sectors before cluster 2
    for (const Case c : {Case{65 + 4084, 12}, Case{65 + 4085, 16}, Case{65 + 60000, 16}}) {
        Fat32Geometry g;
        ASSERT_TRUE(DescribeFat16(HandBoot(512, 1, 1, 2, 16, 512, c.total), 0, g));
        EXPECT_EQ(g.entryBits, c.bits) << c.total;
    }

    const tb::FatFormat f = Floppy();
    auto img = NewVolumeImage(f);
    tb::FatVolume vol(*img, 0, f);
    tb::FatEntryOptions frag;
    frag.fragmented = true;
    tb::FatEntryOptions placed;
    placed.clusters = {2801, 101, 102, 1000, 1001, 99, 1495};
    std::vector<tb::FatManifestEntry> files = {vol.AddFile("FRAG.BIN", fatt::Bytes(9 * 512 + 3, 1), frag),
                                               vol.AddFile("PLACED.BIN", fatt::Bytes(7 * 512, 2), placed)};
    vol.Flush();
    img.reset();
    ServeAsE();
    BootE();
    for (const auto& m : files)
        EXPECT_EQ(Chain(m.clusters.begin(), m.clusters.end()), ChainOnE(m.firstCluster)) << m.path;
}

// Where chains stop: an end mark, a free entry, a value that is no cluster of
// the volume (below 2, past the last, the bad-cluster and end marks), a
// repeat; a chain that steps back before its start is followed.
TEST_F(Fat16Chain, ChainsEndAtMarksFreeEntriesRepeatsAndStrayValues) {
    const tb::FatFormat f = Fat16(8192);
    auto img = NewVolumeImage(f);
    tb::FatVolume vol(*img, 0, f);
    const uint32_t last = vol.ClusterCount() + 1;
    ASSERT_GE(vol.ClusterCount(), 4085u);
    struct Link {
        uint32_t from, to;
    };
    const std::vector<Link> links = {
        {10, 0xFFFF}, {11, 0xFFF8}, {12, 0xFFF7},
        {20, 21}, {21, 22}, {22, 20},
        {30, 30},
        {40, 41},  // 41 stays free
        {700, 100}, {100, 0xFFFF},
        {60, last + 1},
        {70, 1},
        {80, last}, {last, 0xFFFF},
    };
    for (const Link& l : links) vol.SetFatEntry(l.from, l.to);
    vol.Flush();
    img.reset();
    ServeAsE();
    BootE();
    struct Case {
        uint64_t start;
        Chain expected;
    };
    const std::vector<Case> cases = {
        {0, {0}},  {10, {10}}, {11, {11}}, {12, {12}},
        {20, {20, 21, 22}}, {22, {22, 20, 21}},
        {30, {30}}, {40, {40, 41}}, {41, {41}},
        {700, {700, 100}},
        {60, {60}}, {70, {70}},
        {80, {80, last}},
        {uint64_t(last) + 9, {uint64_t(last) + 9}},  // listed, but no cluster of the volume
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, ChainOnE(c.start)) << "start " << c.start;
}

// Boot sectors are read at the partition's byte offset on a disk; a sector
// size of 0 or one that is no multiple of 128 is refused after the record is
// filled, and the sectors-per-FAT field is read whole.
TEST_F(Fat16Chain, BootSectorOfAPartitionOnADisk) {
    const tb::FatFormat f = Fat16(8192);
    std::vector<uint8_t> boot;
    {
        tb::SparseImage disk(dir + "\\disk.img", (2048 + 8192) * 512ull);
        tb::FatVolume vol(disk, 2048, f);
        vol.Flush();
        boot = vol.BootSector();
    }
    Install(tb::DiskMapFile().Disk(0, "disk.img"));
    struct Case {
        uint16_t bytesPerSector;
        int result;
    };
    for (const Case c : {Case{512, 0}, Case{4096, 0}, Case{0, -1}, Case{100, -1}, Case{520, -1}}) {
        {
            tb::SparseImage disk(dir + "\\disk.img", (2048 + 8192) * 512ull);
            std::vector<uint8_t> b = boot;
            tb::PutU16(b, 11, c.bytesPerSector);
            tb::PutU16(b, 22, 0x0100);  // bytes 00 01
            disk.Write(2048 * 512ull, b);
        }
        engine->SetTarget("\\\\.\\PHYSICALDRIVE0", "Data", 2048 * 512ull, 8192);
        engine->ClearBootSector();
        EXPECT_EQ(c.result, engine->ReadLostFat16BootSector()) << c.bytesPerSector;
        EXPECT_EQ(engine->m_FatBoot.nBytesPerSector, c.bytesPerSector);
        EXPECT_EQ(engine->m_FatBoot.nSectorsPerFat16, 256);
        EXPECT_EQ(engine->m_FatBoot.nRootEntries, 512);
        EXPECT_EQ(engine->m_qwFatOffset, uint64_t(c.bytesPerSector));
        EXPECT_EQ(engine->m_qwDataOffset, uint64_t(c.bytesPerSector) * (1 + 2 * 256));
    }
}

// A disk that is not there: the box, result 1 and the program goes on.
TEST_F(Fat16Chain, MissingDiskIsReportedWithoutEndingTheProgram) {
    Install(tb::DiskMapFile());
    tst::BoxRecorder boxes;
    engine->SetTarget("\\\\.\\PHYSICALDRIVE5", "", 63 * 512, 100);
    int code = tst::ExitCodeOf([&] { EXPECT_EQ(1, engine->ReadLostFat16BootSector()); });
    EXPECT_EQ(code, -1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Open device failed.");
}

} // namespace
