// Shared set-up of the length-finder tests: files written into a sparse
// volume image at chosen offsets, the image served as drive X:, and the
// finders run on the opened device as the deep scan runs them.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "carver/LengthFinders.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/CarvedFiles.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace cvt {

using tb::Bytes;

constexpr uint64_t kWindow = 409600;

class FinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir = tst::ScratchFolder("finders-" + name);
    }
    void TearDown() override {
        device.reset();
        plm::DiskMap::Uninstall();
    }

    // An image of `bytes` bytes (rounded up to whole sectors) holding the
    // files at their offsets, served read-only as X:, and opened.
    void Image(uint64_t bytes, const std::vector<std::pair<uint64_t, Bytes>>& files, const std::string& faults = "") {
        device.reset();
        imageBytes = (bytes + 511) / 512 * 512;
        {
            tb::SparseImage image(dir + "\\volume.img", imageBytes);
            for (const auto& [at, data] : files) image.Write(at, data);
        }
        std::string text = faults.empty() ? "volume X file=volume.img ro\n"
                                          : "disk 7 file=volume.img ro\nvolume X disk=7 start=0 ro\n" + faults;
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(text, dir));
        device = plm::Device::Open("\\\\.\\X:", plm::DeviceAccess::Read);
        ASSERT_TRUE(device);
    }

    // Runs a device finder on the file at `at`.
    uint32_t Measure(DeviceFinder finder, uint64_t at) {
        uint32_t length = 12345;
        EXPECT_EQ(finder(*device, at, &length), 2);
        return length;
    }

    // The file alone at `at` in an image with `room` bytes of zeros after it.
    uint32_t MeasureFile(DeviceFinder finder, const Bytes& file, uint64_t at = 8192, uint64_t room = 1 << 20) {
        Image(at + file.size() + room, {{at, file}});
        return Measure(finder, at);
    }

public:
    // A sector finder on the first 512 bytes of `file`.
    static uint32_t MeasureSector(SectorFinder finder, Bytes file) {
        file.resize(512);
        uint32_t length = 12345;
        EXPECT_EQ(finder(plm::ByteView(file.data(), file.size()), &length), 2);
        return length;
    }

protected:
    static Bytes Sample(const std::string& name) {
        Bytes b;
        const std::string path = tst::SourcePath("tests/carver/samples/" + name);
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            uint8_t buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
            std::fclose(f);
        }
        EXPECT_FALSE(b.empty()) << "sample " << path;
        return b;
    }

    std::string dir;
    std::unique_ptr<plm::Device> device;
    uint64_t imageBytes = 0;
};

} // namespace cvt
