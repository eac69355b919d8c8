// Shared set-up of the length-finder tests: files written into a sparse
// volume image at chosen offsets, the image served as drive X:, and the
// finders run on the opened device as the deep scan runs them.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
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

    // `bytes` (a file and whatever follows it) at `at`, `count` sectors of it
    // unreadable from its sector `bad` on (none when `count` is 0), `room`
    // bytes of zeros after it; the file at `at` measured.
    uint32_t MeasureWithGap(DeviceFinder finder, const Bytes& bytes, uint64_t bad, uint32_t count,
                            uint64_t at = 8192, uint64_t room = 1 << 20) {
        const uint64_t first = at / 512 + bad;
        Image(at + bytes.size() + room, {{at, bytes}},
              count ? "fault 7 bad=" + std::to_string(first) + "-" + std::to_string(first + count - 1) + "\n" : "");
        return Measure(finder, at);
    }

    // Where the tables of unreadable sectors put one in a file of `bytes`
    // bytes at 8,192: one sector at the file's second and at a quarter, half
    // and three quarters of it, and the 4 KiB-aligned block of eight (a
    // 4K-sector drive's sector) that holds each of those quarters, but for
    // one that holds the file's first or last sector.
    struct Gap {
        uint64_t sector;  // of the file, from its first
        uint32_t count;
    };
    static std::vector<Gap> GapsIn(uint64_t bytes) {
        const uint64_t sectors = bytes / 512;
        std::vector<Gap> gaps = {{1, 1}};
        for (uint64_t q = 1; q <= 3; ++q) gaps.push_back({sectors * q / 4, 1});
        for (uint64_t q = 1; q <= 3; ++q) {
            const uint64_t block = sectors * q / 4 / 8 * 8;
            if (block > 0 && block + 8 < sectors && (gaps.back().count == 1 || gaps.back().sector != block))
                gaps.push_back({block, 8});
        }
        return gaps;
    }

    // The file in `bytes` measures `whole` without an unreadable sector and
    // with each of GapsIn: a gap costs it nothing (and the carve takes the
    // gap in, so the writer counts it not whole).
    void ExpectGapsCostNothing(DeviceFinder finder, const Bytes& bytes, uint64_t fileBytes, uint64_t whole,
                               const std::string& what) {
        EXPECT_EQ(MeasureWithGap(finder, bytes, 0, 0), whole) << what << ": no unreadable sector";
        for (const Gap& g : GapsIn(fileBytes))
            EXPECT_EQ(MeasureWithGap(finder, bytes, g.sector, g.count), whole)
                << what << ": " << g.count << " unreadable from sector " << g.sector;
    }

    // A file whose records begin at `headers` (each header `headerBytes`
    // long), measured with one sector or the 4 KiB block that holds each
    // header listed in `which` unreadable, `bytes` (the file and what
    // follows it) on the device: whole where a record's header reads past
    // the gap; where none does (the last one's lay in it), the walk ends in
    // the first sector of the gap that held one.
    void ExpectLostHeadersCostOnlyTheGap(DeviceFinder finder, const Bytes& bytes, uint64_t fileBytes,
                                         const std::vector<uint64_t>& headers, uint32_t headerBytes,
                                         const std::vector<size_t>& which) {
        for (const size_t k : which) {
            for (const uint32_t count : {1u, 8u}) {
                const uint64_t bad = count == 1 ? headers[k] / 512 : headers[k] / 512 / 8 * 8;
                if (bad == 0) continue;  // the file's own header
                const uint64_t from = bad * 512, to = (bad + count) * 512;
                uint64_t expected = 0;
                for (const uint64_t h : headers)
                    if (h >= to) expected = fileBytes;
                for (size_t j = headers.size(); j-- > 0 && !expected;)
                    if (headers[j] + headerBytes > from && (j == 0 || headers[j - 1] + headerBytes <= from))
                        expected = (std::max(headers[j], from) / 512 + 1) * 512;
                EXPECT_EQ(MeasureWithGap(finder, bytes, bad, count), expected)
                    << "the header at " << headers[k] << ", " << count << " unreadable from sector " << bad;
            }
        }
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
