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
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatOpen.h"
#include "fat/volume/FatRegion.h"
#include "fat/volume/FatVolume.h"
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
constexpr uint64_t kAfter = 100;  // sectors of the disk after the volume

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
            tb::SparseImage img(dir + "\\" + image, (kStart + sectors + kAfter) * 512);
            // The sectors around the volume hold a pattern that no write may touch.
            img.Fill(0, kStart, Around());
            img.Fill(kStart + sectors, kAfter, Around());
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
        ASSERT_NO_FATAL_FAILURE(Serve(""));
        device = FatDevice{disk.get(), "disk 0", 512, kStart + sectors + kAfter, {0, 0, 0}, 255, 63};
        volumeSectors = sectors;
        ASSERT_EQ(1, fat_region_init(&region, &device, kStart, static_cast<int64_t>(sectors)));
        volume = fat_volume_alloc(&region);
        ASSERT_TRUE(volume);
    }
    // Serves the disk again with the device layer's fault words `faults`
    // (empty: none); the region and the volume follow.
    void Reattach(const std::string& faults) {
        ASSERT_NO_FATAL_FAILURE(Serve(faults));
        device.hDisk = region.hDisk = disk.get();
        if (volume) volume->pRegion->hDisk = disk.get();
    }
    // Replaces the bare volume record by the volume opened with its FAT image
    // (and its buffers).
    void OpenLoaded(bool buffers = true) {
        fat_volume_close(volume);
        volume = fat_open_for_probe(&region);
        ASSERT_TRUE(volume);
        if (buffers) {
            ASSERT_EQ(1, fat_volume_alloc_buffers(volume, 512));
        }
    }
    // Serves the image (with `faults`) as disk 0 and opens it.
    void Serve(const std::string& faults) {
        disk.reset();
        plm::DiskMap::Uninstall();
        tb::DiskMapFile map;
        map.Disk(0, image, false);
        if (!faults.empty()) map.Fault(0, faults);
        tst::InstallDiskMap(map.Text(), dir);
        disk = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
    }
    Bytes BootSector() {
        Bytes b(512);
        EXPECT_TRUE(disk->ReadAt(kStart * 512, b.data(), 512));
        return b;
    }
    void PutBootSector(const Bytes& b) { ASSERT_TRUE(disk->WriteAt(kStart * 512, b.data(), 512)); }
    static Bytes Around() { return Bytes{0xC3, 0x5A, 0x0F, 0x96}; }
    // Whether every sector before and after the volume still holds the pattern.
    void ExpectAroundIntact() {
        const uint64_t total = kStart + volumeSectors + kAfter;
        Bytes sector(512);
        for (uint64_t s = 0; s < total; s = s + 1 == kStart ? kStart + volumeSectors : s + 1) {
            ASSERT_TRUE(disk->ReadAt(s * 512, sector.data(), 512));
            for (size_t i = 0; i < sector.size(); ++i)
                if (sector[i] != Around()[i % 4]) {
                    ADD_FAILURE() << "sector " << s << " byte " << i << " changed";
                    return;
                }
        }
    }
    uint64_t WriteRequests() const { return plm::DiskMap::Active()->WriteRequests(0); }
    static size_t LogMark() { return g_strEngineLog.Length(); }
    static std::string LogSince(size_t mark) { return g_strEngineLog.Get().substr(mark); }

    CFatEngine engine;
    std::string dir;
    std::string image = "disk.img";  // in dir: a sweep keeps each run's disk for the toolkit's one reading of them all
    std::unique_ptr<plm::Device> disk;
    FatDevice device{};
    FatRegion region{};
    FatVolume* volume = nullptr;
    uint64_t volumeSectors = 0;
    uint64_t fatOffset = 0, clusterOffset = 0, clusterCount = 0, rootDir = 0, rootCluster = 0, freeClusters = 0;
};

} // namespace fatengt
