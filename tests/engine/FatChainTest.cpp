// FAT32 chains collected from volumes served by the device layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/Fat32Chain.h"
#include "engine/RecordAlloc.h"
#include "fat/format/FatStructures.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"
#include "tests/common/Traps.h"
#include "tests/engine/FatFixture.h"

namespace {

class FatChain : public fatt::FatFixture {
protected:
    // The chain from `start` as the engine collects it on drive E:, checked
    // for well-formed links and freed again.
    std::vector<uint64_t> ChainOnE(uint64_t start, int* result = nullptr) {
        ClusterLink* head = NewRecord<ClusterLink>();
        int r = engine->ReadFat32Chain(head, start);
        if (result) *result = r;
        std::vector<uint64_t> out;
        const ClusterLink* prev = head;
        for (const ClusterLink* l = head->pNextLink; l; l = l->pNextLink) {
            EXPECT_EQ(prev, l->pPrevLink);
            out.push_back(l->qwCluster);
            prev = l;
        }
        FreeClusterLinks(head);
        FreeRecord(head);
        return out;
    }

    void BootE() {
        engine->SetTarget("\\\\.\\e:", "", 0, 0);
        engine->ClearBootSector();
        ASSERT_EQ(0, engine->ReadFat32BootSector());
    }
};

using Chain = std::vector<uint64_t>;

// The stop rules: the end mark, a free entry, values below 2 or past the
// last cluster (other end marks, the bad-cluster mark, values with the upper
// four bits set), and any cluster already listed; a chain may jump between
// FAT windows in both directions.
TEST_F(FatChain, StopsWhereTheTableSaysAndNowhereElse) {
    const tb::FatFormat f = Fat32(320000);
    auto img = NewVolumeImage(f);
    tb::FatVolume vol(*img, 0, f);
    const uint32_t last = vol.ClusterCount() + 1;
    ASSERT_GT(last, 300001u);
    struct Link {
        uint32_t from, to;
    };
    const std::vector<Link> links = {
        {10, 0x0FFFFFFF},
        {11, 0x0FFFFFF8},
        {5, 300000}, {300000, 300001}, {300001, 0x0FFFFFFF},
        {20, 21}, {21, 22}, {22, 20},
        {30, 30},
        {40, 0x10000005},
        {50, 51},  // 51 stays free (0)
        {60, last + 1},
        {70, 1},
        {80, 0x0FFFFFF7},
        {102399, 102400}, {102400, 3}, {3, 204800}, {204800, 0x0FFFFFFF},
        {90, 0x0FFFFFFE},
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
        {0, {0}},
        {10, {10}},
        {11, {11}},
        {5, {5, 300000, 300001}},
        {20, {20, 21, 22}},
        {21, {21, 22, 20}},
        {30, {30}},
        {40, {40}},
        {50, {50, 51}},
        {60, {60}},
        {70, {70}},
        {80, {80}},
        {90, {90}},
        {102399, {102399, 102400, 3, 204800}},
        {uint64_t(last) + 5, {uint64_t(last) + 5}},  // listed, but no cluster of the volume
    };
    for (const Case& c : cases) {
        int result = 0;
        EXPECT_EQ(c.expected, ChainOnE(c.start, &result)) << "start " << c.start;
        EXPECT_EQ(2, result);
    }
}

// A file written by the builder, contiguous, spread out, and placed cluster
// by cluster across FAT windows, comes back cluster for cluster.
TEST_F(FatChain, MatchesTheClustersTheFilesWereWrittenTo) {
    const tb::FatFormat f = Fat32(320000);
    auto img = NewVolumeImage(f);
    tb::FatVolume vol(*img, 0, f);
    tb::FatEntryOptions frag;
    frag.fragmented = true;
    tb::FatEntryOptions placed;
    placed.clusters = {250000, 70000, 102400, 102399, 204799, 204800, 90000};
    std::vector<tb::FatManifestEntry> files = {
        vol.AddFile("plain.bin", fatt::Bytes(20 * 512, 1)),
        vol.AddFile("frag.bin", fatt::Bytes(40 * 512 + 1, 2), frag),
        vol.AddFile("placed.bin", fatt::Bytes(7 * 512, 3), placed),
    };
    vol.Flush();
    img.reset();
    ServeAsE();
    BootE();
    for (const auto& m : files) EXPECT_EQ(Chain(m.clusters.begin(), m.clusters.end()), ChainOnE(m.firstCluster)) << m.path;
}

// FAT entries are found by byte offset (4 bytes each) whatever the sector
// size: with 4,096-byte sectors a FAT sector holds 1,024 entries, not 128.
TEST_F(FatChain, FollowsTheTableOnFourKilobyteSectors) {
    tb::FatFormat f = Fat32(80000);
    f.bytesPerSector = 4096;
    auto img = NewVolumeImage(f);
    tb::FatVolume vol(*img, 0, f);
    tb::FatEntryOptions placed;
    placed.clusters = {3000, 5, 1023, 1024, 70000, 129, 40000};
    auto m = vol.AddFile("scattered.bin", fatt::Bytes(7 * 4096, 4), placed);
    vol.Flush();
    img.reset();
    Install(tb::DiskMapFile().VolumeImage('E', "volume.img", "ro"));
    BootE();
    EXPECT_EQ(4096, engine->m_FatBoot.nBytesPerSector);
    EXPECT_EQ(Chain(placed.clusters.begin(), placed.clusters.end()), ChainOnE(m.firstCluster));
}

// The walk on a disk with the partition's byte offset, as the recovery
// writers and the lost-partition scan use it.
TEST_F(FatChain, WalksAPartitionOfAWholeDisk) {
    const uint64_t start = 2048, sectors = 120000;
    {
        tb::SparseImage disk(dir + "\\disk.img", (start + sectors + 100) * 512);
        tb::MbrDisk().Primary(0, 0x0C, start, sectors).Write(disk);
        tb::FatVolume vol(disk, start, Fat32(sectors));
        tb::FatEntryOptions frag;
        frag.fragmented = true;
        vol.AddFile("a.bin", fatt::Bytes(9 * 512, 5), frag);
        vol.Flush();
    }
    Install(tb::DiskMapFile().Disk(0, "disk.img", true));
    FatBootSector boot;
    {
        auto dev = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::Read);
        ASSERT_TRUE(dev);
        std::vector<uint8_t> sector(512);
        ASSERT_TRUE(dev->ReadAt(start * 512, sector.data(), 512));
        DecodeFatBootSector(plm::ByteView(sector.data(), 512), FatBootLayout::Fat32, boot);
    }
    ClusterLink* head = NewRecord<ClusterLink>();
    EXPECT_EQ(2, GetFat32ClusterChain(head, 3, "\\\\.\\PhysicalDrive0", start * 512, boot));
    Chain got;
    for (ClusterLink* l = head->pNextLink; l; l = l->pNextLink) got.push_back(l->qwCluster);
    FreeClusterLinks(head);
    FreeRecord(head);
    EXPECT_EQ(Chain({3, 5, 7, 9, 11, 13, 15, 17, 19}), got);
}

// A chain of many clusters whose last one points back to its first is
// listed once, with no cluster twice, and every element is freed again.
TEST_F(FatChain, LongChainThatLoopsBackIsListedOnce) {
    const tb::FatFormat f = Fat32(260000);
    auto img = NewVolumeImage(f);
    tb::FatVolume vol(*img, 0, f);
    auto m = vol.AddFileOfSize("big.bin", 250000ull * 512);
    vol.SetFatEntry(m.clusters.back(), m.firstCluster);
    vol.Flush();
    img.reset();
    ServeAsE();
    BootE();
    const int64_t before = LiveRecordCount();
    Chain got = ChainOnE(m.firstCluster);
    EXPECT_EQ(before, LiveRecordCount());
    ASSERT_EQ(250000u, got.size());
    EXPECT_EQ(uint64_t(m.firstCluster), got.front());
    EXPECT_EQ(uint64_t(m.clusters.back()), got.back());
}

// A device that cannot be opened is reported and the list stays empty; the
// program goes on.
TEST_F(FatChain, DeviceThatWillNotOpenIsReported) {
    {
        tb::SparseImage disk(dir + "\\disk.img", 70000ull * 512);
        tb::FatVolume vol(disk, 63, Fat32(69000));
        vol.Flush();
    }
    Install(tb::DiskMapFile().Disk(0, "disk.img", true).Volume('E', 0, 63).Fault(0, "open=21"));
    engine->SetTarget("\\\\.\\e:", "", 0, 0);
    engine->m_FatBoot.nBytesPerSector = 512;
    engine->m_FatBoot.nSectorsPerCluster = 1;
    tst::BoxRecorder boxes;
    int result = -1;
    EXPECT_EQ(Chain(), ChainOnE(2, &result));
    EXPECT_EQ(0, result);
    auto shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Open device failed.", shown[0].text);
    EXPECT_EQ("", shown[0].caption);
    EXPECT_TRUE(shown[0].ownerless);
    EXPECT_EQ(0x30u, shown[0].type & 0xF0);
}

// Ranges that do not start or end on a sector boundary are read through
// whole sectors.
TEST_F(FatChain, ReadsUnalignedRangesThroughWholeSectors) {
    std::vector<uint8_t> data = fatt::Bytes(8192, 9);
    {
        tb::SparseImage img(VolumePath(), 8192);
        img.Write(0, data);
    }
    ServeAsE();
    auto dev = plm::Device::Open("\\\\.\\e:", plm::DeviceAccess::Read);
    ASSERT_TRUE(dev);
    std::vector<uint8_t> out(1500, 0xAA);
    EXPECT_EQ(1500u, plm::ReadDeviceRange(*dev, 1000, out.data(), 1500, 512));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 1000, data.begin() + 2500), out);
    // Past the end: what exists is read, the rest is zero.
    std::vector<uint8_t> tail(1024, 0xAA);
    EXPECT_EQ(192u, plm::ReadDeviceRange(*dev, 8000, tail.data(), 1024, 512));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 8000, data.end()), std::vector<uint8_t>(tail.begin(), tail.begin() + 192));
    EXPECT_EQ(std::vector<uint8_t>(832, 0), std::vector<uint8_t>(tail.begin() + 192, tail.end()));
    // All or nothing: the same short range gives nothing and zeros.
    std::fill(tail.begin(), tail.end(), 0xAA);
    EXPECT_EQ(0u, plm::ReadDeviceRange(*dev, 8000, tail.data(), 1024, 512, plm::ShortRead::None));
    EXPECT_EQ(std::vector<uint8_t>(1024, 0), tail);
    std::vector<uint8_t> whole;
    EXPECT_TRUE(plm::ReadDeviceRange(*dev, 7, 8185, 512, whole));
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 7, data.end()), whole);
    EXPECT_FALSE(plm::ReadDeviceRange(*dev, 7, 8186, 512, whole));
    // A unit the sectors cannot be cut in is refused, not guessed.
    EXPECT_EQ(0u, plm::ReadDeviceRange(*dev, 0, out.data(), 100, 1000));
    EXPECT_FALSE(plm::ReadDeviceRange(*dev, 0, 100, 0, whole));
}

} // namespace
