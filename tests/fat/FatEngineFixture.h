// Shared set-up of the FAT engine tests: a disk image with one volume the
// builder wrote at sector 63, opened as the engine's device, region and
// volume record, and the engine message log read from a mark.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "fat/FatEngine.h"
#include "fat/FatRegion.h"
#include "fat/FatVolume.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace fatengt {

using Bytes = std::vector<uint8_t>;
constexpr uint64_t kStart = 63;

class FatEngineFixture : public ::testing::Test {
protected:
    void TearDown() override {
        if (volume) fat_volume_close(volume);
        disk.reset();
        plm::DiskMap::Uninstall();
    }

    // A disk with one volume of the kind at sector 63, opened with its region and volume record.
    // `edit` (may be empty) changes the volume after it was made.
    void MakeVolume(tb::FatKind kind, uint64_t sectors, const std::function<void(tb::FatVolume&)>& edit = {}) {
        dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        tb::FatFormat f;
        f.kind = kind;
        f.sectors = sectors;
        f.sectorsPerCluster = kind == tb::FatKind::Fat32 ? 1 : 4;
        {
            tb::SparseImage img(dir + "\\disk.img", (kStart + sectors + 100) * 512);
            tb::FatVolume vol(img, kStart, f);
            vol.Flush();
            fatOffset = vol.FatOffset() / 512;
            clusterOffset = vol.DataOffset() / 512;
            clusterCount = vol.ClusterCount();
            rootDir = kind == tb::FatKind::Fat32 ? 0 : vol.RootDirOffset() / 512;
            rootCluster = vol.RootCluster();
            freeClusters = vol.FreeClusters();
            if (edit) edit(vol);
            vol.Flush();
        }
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", false);
        tst::InstallDiskMap(map.Text(), dir);
        disk = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
        device = FatDevice{disk.get(), "disk 0", 512, kStart + sectors + 100, {0, 0, 0}, 255, 63};
        ASSERT_EQ(1, fat_region_init(&region, &device, kStart, static_cast<int64_t>(sectors)));
        volume = fat_volume_alloc(&region);
        ASSERT_TRUE(volume);
    }
    Bytes BootSector() {
        Bytes b(512);
        EXPECT_TRUE(disk->ReadAt(kStart * 512, b.data(), 512));
        return b;
    }
    void PutBootSector(const Bytes& b) { ASSERT_TRUE(disk->WriteAt(kStart * 512, b.data(), 512)); }
    static size_t LogMark() { return g_strEngineLog.Length(); }
    static std::string LogSince(size_t mark) { return g_strEngineLog.Get().substr(mark); }

    CFatEngine engine;
    std::string dir;
    std::unique_ptr<plm::Device> disk;
    FatDevice device{};
    FatRegion region{};
    FatVolume* volume = nullptr;
    uint64_t fatOffset = 0, clusterOffset = 0, clusterCount = 0, rootDir = 0, rootCluster = 0, freeClusters = 0;
};

} // namespace fatengt
