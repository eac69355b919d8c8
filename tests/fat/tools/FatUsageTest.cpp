// The start-up measurements of a FAT partition: sectors in use (from the
// FAT32 FSInfo count or the free entries of the first FAT), the file
// system's own size, and the smallest size it could shrink to, with the
// worked numbers of hand-made boot sectors and the builder's volumes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fat/tools/FatLayout.h"
#include "tests/fat/FatEngineFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class FatUsage : public fatengt::FatEngineFixture {
protected:
    // A hand-made boot sector (and FSInfo sector after it) over the volume's.
    void PutHeader(bool fat32, uint32_t total, uint16_t reserved, uint32_t fatSize, uint8_t spc, uint32_t fsInfoFree,
                   bool fsInfoSignatures = true, uint16_t bps = 512) {
        Bytes h(1024, 0);
        auto put16 = [&](size_t at, uint32_t v) { h[at] = uint8_t(v), h[at + 1] = uint8_t(v >> 8); };
        auto put32 = [&](size_t at, uint32_t v) { put16(at, v), put16(at + 2, v >> 16); };
        h[3] = 'M';
        put16(11, bps);
        h[13] = spc;
        put16(14, reserved);
        h[16] = 2;
        if (total < 65536) put16(19, total);
        else put32(32, total);
        if (fat32) {
            put32(36, fatSize);
            std::memcpy(&h[82], "FAT32   ", 8);
        } else {
            put16(17, 512);
            put16(22, fatSize);
            std::memcpy(&h[54], "FAT16   ", 8);
        }
        h[510] = 0x55, h[511] = 0xAA;
        if (fsInfoSignatures) {
            std::memcpy(&h[512], "RRaA", 4);
            std::memcpy(&h[512 + 484], "rrAa", 4);
        }
        put32(512 + 488, fsInfoFree);
        ASSERT_TRUE(disk->WriteAt(fatengt::kStart * 512, h.data(), 1024));
    }
    uint64_t Usage(uint64_t* total) {
        return front.ScanFatUsage(disk.get(), 0, fatengt::kStart * 512, 512, total);
    }
    CFatEngine front;
};

// The FSInfo count: used is the data area less the free clusters; a count
// the volume cannot hold, or the count "unknown", leaves the volume full.
TEST_F(FatUsage, Fat32FromTheFsInfoCount) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat32, 70000));
    struct Case {
        uint32_t free;
        uint64_t used;
    };
    for (const Case c : {Case{50000, 597968}, Case{130000, 1000000}, Case{0xFFFFFFFF, 1000000},
                         Case{124750, 0}}) {  // X = 1,000,032: within the margin, nothing used
        ASSERT_NO_FATAL_FAILURE(PutHeader(true, 1000000, 32, 1000, 8, c.free));
        uint64_t total = 0;
        EXPECT_EQ(c.used, Usage(&total)) << c.free;
        EXPECT_EQ(1000000u, total);
    }
    // Neither type text (a FAT12 volume, for one): the total, stored.
    ASSERT_NO_FATAL_FAILURE(PutHeader(true, 1000000, 32, 1000, 8, 50000));
    Bytes boot(512);
    ASSERT_TRUE(disk->ReadAt(fatengt::kStart * 512, boot.data(), 512));
    boot[82] = 'X';
    ASSERT_TRUE(disk->WriteAt(fatengt::kStart * 512, boot.data(), 512));
    uint64_t total = 0;
    EXPECT_EQ(1000000u, Usage(&total));
    EXPECT_EQ(1000000u, total);
}

// Counting the FAT: the builder's volumes give their own free count; an
// unreadable FAT counts as full.
TEST_F(FatUsage, FreeEntriesOfTheFirstFat) {
    for (tb::FatKind kind : {tb::FatKind::Fat16, tb::FatKind::Fat32}) {
        const uint64_t sectors = kind == tb::FatKind::Fat32 ? 70000 : 40000;
        ASSERT_NO_FATAL_FAILURE(MakeVolume(kind, sectors, [](tb::FatVolume& v) {
            v.AddFile("A.BIN", std::vector<uint8_t>(100000, 3));
            v.AddFolder("DIR");
        }));
        if (kind == tb::FatKind::Fat32) {
            // A half-written FSInfo count sends the scan to the FAT.
            Bytes fsInfo(512);
            ASSERT_TRUE(disk->ReadAt((fatengt::kStart + 1) * 512, fsInfo.data(), 512));
            fsInfo[488] = 0xFF, fsInfo[489] = 0, fsInfo[490] = 0xFF, fsInfo[491] = 0;
            ASSERT_TRUE(disk->WriteAt((fatengt::kStart + 1) * 512, fsInfo.data(), 512));
        }
        uint64_t total = 0;
        const uint64_t used = Usage(&total);
        EXPECT_EQ(sectors, total);
        const uint64_t spc = kind == tb::FatKind::Fat32 ? 1 : 4;
        const uint64_t files = (100000 + spc * 512 - 1) / (spc * 512) + 1;  // the file and the folder
        EXPECT_EQ(sectors - (freeClusters - files) * spc, used) << int(kind);
        EXPECT_LE(used, total);
        disk.reset();
        plm::DiskMap::Uninstall();
    }
    // A FAT with an unreadable sector: full.
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat16, 40000));
    disk.reset();
    plm::DiskMap::Uninstall();
    tb::DiskMapFile map;
    map.Disk(0, "disk.img", false).Fault(0, "bad=" + std::to_string(fatengt::kStart + fatOffset + 3));
    tst::InstallDiskMap(map.Text(), dir);
    disk = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::Read);
    ASSERT_TRUE(disk);
    uint64_t total = 0;
    EXPECT_EQ(40000u, Usage(&total));
}

// The FAT is counted by whole entries: a FAT32 entry that holds only
// reserved bits, or the bad-cluster mark, is no free cluster, on either width.
TEST_F(FatUsage, DamagedAndBadEntriesCountAsUsed) {
    struct Case {
        tb::FatKind kind;
        uint64_t sectors;
        std::vector<uint32_t> values;  // written to free clusters
    };
    const Case cases[] = {
        {tb::FatKind::Fat16, 40000, {0xFFF7, 0x8000}},
        {tb::FatKind::Fat32, 70000, {0x10000000, 0xF0000000, 0x0FFFFFF7}},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(MakeVolume(c.kind, c.sectors, [&](tb::FatVolume& v) {
            uint32_t cluster = 5000;
            for (uint32_t value : c.values) v.SetFatEntry(cluster++, value);
        }));
        if (c.kind == tb::FatKind::Fat32) {
            Bytes fsInfo(512);  // a half-written FSInfo count: the FAT is counted
            ASSERT_TRUE(disk->ReadAt((fatengt::kStart + 1) * 512, fsInfo.data(), 512));
            fsInfo[488] = 0xFF, fsInfo[489] = 0, fsInfo[490] = 0xFF, fsInfo[491] = 0;
            ASSERT_TRUE(disk->WriteAt((fatengt::kStart + 1) * 512, fsInfo.data(), 512));
        }
        const uint64_t spc = c.kind == tb::FatKind::Fat32 ? 1 : 4;
        uint64_t total = 0;
        EXPECT_EQ(c.sectors - (freeClusters - c.values.size()) * spc, Usage(&total)) << int(c.kind);
        disk.reset();
        plm::DiskMap::Uninstall();
    }
}

// On FAT32 the FSInfo count measures the data area alone, while a scan of
// the FAT (as on FAT16) counts the reserved area and both FATs as used: one
// volume measured both ways differs by exactly those sectors.
TEST_F(FatUsage, Fat32FsInfoCountLeavesOutTheReservedAreaAndTheFats) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat32, 70000, [](tb::FatVolume& v) {
        v.AddFile("A.BIN", std::vector<uint8_t>(100000, 3));
    }));
    uint64_t total = 0;
    const uint64_t fromFsInfo = Usage(&total);
    EXPECT_EQ(70000 - clusterOffset - (freeClusters - 196), fromFsInfo);  // 196 clusters of the file
    Bytes fsInfo(512);
    ASSERT_TRUE(disk->ReadAt((fatengt::kStart + 1) * 512, fsInfo.data(), 512));
    fsInfo[489] = 0xFF, fsInfo[491] = 0;  // half written: the FAT is counted
    ASSERT_TRUE(disk->WriteAt((fatengt::kStart + 1) * 512, fsInfo.data(), 512));
    EXPECT_EQ(fromFsInfo + clusterOffset, Usage(&total));
    EXPECT_EQ(70000u, total);
}

// The minimum sizes: the worked numbers, the refusals, the bisection's ends
// and the recorded used bytes as a floor.
TEST_F(FatUsage, MinimumSizes) {
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat32, 70000));
    const uint64_t boot = fatengt::kStart * 512;
    ASSERT_NO_FATAL_FAILURE(PutHeader(true, 1000000, 32, 1000, 8, 0xFFFFFFFF));
    EXPECT_EQ(4032u, front.GetFat32MinimumSize(&device, disk.get(), boot, 0, fatengt::kStart, 70000));
    ASSERT_NO_FATAL_FAILURE(PutHeader(true, 1000000, 32, 1000, 8, 0xFFFFFFFF, false));
    EXPECT_EQ(0u, front.GetFat32MinimumSize(&device, disk.get(), boot, 0, fatengt::kStart, 70000));
    ASSERT_NO_FATAL_FAILURE(PutHeader(false, 60000, 1, 240, 4, 0, true, 0));
    EXPECT_EQ(70000u, front.GetFat16MinimumSize(&device, disk.get(), boot, 0, 0, fatengt::kStart, 70000));
    EXPECT_EQ(65, front.SearchMinimumSize(&device, fatengt::kStart, 1, 1, 0, 100, 1000, 512));
    // A partition larger than any volume of its cluster size can be (3 x 2^28
    // sectors of 1-sector clusters: more than FAT32's most clusters; 2^33
    // sectors: more than a boot sector counts) gives the size found in a
    // smaller one; with nothing that fits, its own size.
    FatDevice huge = device;
    huge.qwLength = 1ull << 34;
    for (const int64_t spc : {1, 8}) {
        const int64_t found = front.SearchMinimumSize(&huge, fatengt::kStart, 400000, spc, 0, 600, 200000, 512);
        EXPECT_LT(found, 400000 + 64) << spc;
        for (const int64_t partition : {int64_t(3) << 28, int64_t(1) << 33})
            EXPECT_EQ(found, front.SearchMinimumSize(&huge, fatengt::kStart, partition, spc, 0, 600, 200000, 512))
                << spc << " " << partition;
    }
    EXPECT_EQ((int64_t(1) << 33) + 64,
              front.SearchMinimumSize(&huge, fatengt::kStart, int64_t(1) << 33, 8, 0, 600, int64_t(1) << 33, 512));

    // The builder's own volume: what fits is at least the used clusters and a third, at most the partition.
    ASSERT_NO_FATAL_FAILURE(MakeVolume(tb::FatKind::Fat32, 70000));
    uint64_t total = 0;
    const uint64_t used = Usage(&total);
    const uint64_t minimum = front.GetFat32MinimumSize(&device, disk.get(), boot, 0, fatengt::kStart, 70000);
    EXPECT_GT(minimum, used);
    EXPECT_LE(minimum, 70000u + 64);
    EXPECT_EQ(69000u, front.GetFat32MinimumSize(&device, disk.get(), boot, 69000ull * 512, fatengt::kStart, 70000))
        << "the recorded used bytes are a floor";

    int64_t clusters = 0, fat = 0;
    EXPECT_EQ(0, fat_layout_for_cluster_size(30000, 4, 1, 32, 1, &clusters, &fat, 512)) << "fewer than 32,760";
    EXPECT_EQ(1, fat_layout_for_cluster_size(80000, 2, 1, 32, 2, &clusters, &fat, 512));
    EXPECT_GE(clusters, 32760);
}

} // namespace
