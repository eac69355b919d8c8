// A small image-backed disk for the FAT engine's tests: every sector holds a
// pattern of its own, the disk is served through the device layer as
// "\\.\PHYSICALDRIVE0" (with the faults a test names), and a FatDevice is
// filled for it. Also the engine log since a point, for the texts tests expect.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "fat/volume/FatDevice.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace fat_test {

constexpr uint64_t kDiskSectors = 4096;
constexpr const char* kDiskPath = "\\\\.\\PHYSICALDRIVE0";

// What sector `sector` of a fresh test disk holds.
inline std::vector<uint8_t> SectorPattern(uint64_t sector, uint32_t size = 512) {
    std::vector<uint8_t> s(size);
    for (uint32_t i = 0; i < size; ++i) s[i] = static_cast<uint8_t>(sector * 7 + i / 4);
    s[0] = static_cast<uint8_t>(sector);
    s[1] = static_cast<uint8_t>(sector >> 8);
    return s;
}

// The engine log from `start` on.
inline std::string LogSince(size_t start) { return g_strEngineLog.Get().substr(start); }

class FatTestDisk : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        image = std::make_unique<tb::SparseImage>(dir + "\\disk.img", kDiskSectors * 512);
        std::vector<uint8_t> all;
        all.reserve(kDiskSectors * 512);
        for (uint64_t s = 0; s < kDiskSectors; ++s) {
            auto p = SectorPattern(s);
            all.insert(all.end(), p.begin(), p.end());
        }
        image->Write(0, all);
        logStart = g_strEngineLog.Length();
    }
    void TearDown() override {
        disk.reset();
        plm::DiskMap::Uninstall();
    }

    // Serves the image with `faults` (a disk-map fault line's words, or
    // empty) and opens it; `device` then stands for it.
    void Attach(const std::string& faults = "", bool readOnly = false) {
        disk.reset();
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", readOnly);
        if (!faults.empty()) map.Fault(0, faults);
        tst::InstallDiskMap(map.Text(), dir);
        disk = plm::Device::Open(kDiskPath, plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
        fat_device_init(&device, disk.get(), kDiskPath, 512, kDiskSectors);
    }
    uint64_t WriteRequests() const { return plm::DiskMap::Active()->WriteRequests(0); }
    std::string Log() const { return LogSince(logStart); }

    std::string dir;
    std::unique_ptr<tb::SparseImage> image;
    std::unique_ptr<plm::Device> disk;
    FatDevice device{};
    size_t logStart = 0;
};

} // namespace fat_test
