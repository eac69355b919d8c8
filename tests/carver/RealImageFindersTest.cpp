// The finders on a real image: DFTT test image #8 (an NTFS volume made on
// Windows XP with JPEG pictures, ZIP archives and a Word document). The
// expected lengths are those whose bytes have the MD5 sums of the image's
// answer key.
#include <map>

#include "tests/carver/FinderFixture.h"
#include "tests/support/DiskMapInstall.h"

namespace cvt {
namespace {

TEST(RealImageFinders, DfttJpegSearchImage) {
    const std::string image = tst::UnpackedRealImage("8-jpeg-search/8-jpeg-search.dd");
    if (image.empty()) GTEST_SKIP() << "DFTT image #8 not unpacked (scripts/realdata.sh puts it below the build folder)";
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap("volume Q file=\"" + image + "\" ro\n", ""));
    auto device = plm::Device::Open("\\\\.\\q:", plm::DeviceAccess::Read);
    ASSERT_TRUE(device);
    struct Expected {
        DeviceFinder finder;
        uint32_t length;
        const char* file;
    };
    const std::map<uint64_t, Expected> expected = {
        {530, {GetJpgLength, 274260, "alloc/file1.jpg"}},
        {1066, {GetJpgLength, 326859, "deleted del2/file7.hmm"}},
        {1705, {GetJpgLength, 175630, "deleted del1/file6.jpg"}},
        {10056, {GetJpgLength, 26081, "alloc/file2.dat"}},
        // Both archives keep their sizes after the data (flag 8).
        {10810, {GetZipLength, 335371, "archive/file8.zip"}},
        {11466, {GetZipLength, 294124, "archive/file9.boo"}},
    };
    for (const auto& [sector, e] : expected) {
        uint32_t length = 0;
        e.finder(*device, sector * 512, &length);
        EXPECT_EQ(e.length, length) << e.file << " at sector " << sector;
    }
    device.reset();
    plm::DiskMap::Uninstall();
}

// The same files, each with one unreadable sector inside: a picture whose end
// marker still reads keeps its length, and so does an archive whose entries'
// sizes follow their data. An archive whose last data descriptor, central
// directory and end record lie in the unreadable sector runs to that sector's
// end (its last entry's data is all that reads after its last header).
TEST(RealImageFinders, DfttJpegSearchImageWithAnUnreadableSector) {
    const std::string image = tst::UnpackedRealImage("8-jpeg-search/8-jpeg-search.dd");
    if (image.empty()) GTEST_SKIP() << "DFTT image #8 not unpacked (scripts/realdata.sh puts it below the build folder)";
    struct Case {
        uint64_t sector, bad;
        DeviceFinder finder;
        uint32_t length;
        const char* file;
    };
    const Case cases[] = {
        {1705, 1800, GetJpgLength, 175630, "deleted del1/file6.jpg"},
        {10056, 10060, GetJpgLength, 26081, "alloc/file2.dat"},
        {10810, 11000, GetZipLength, 335371, "archive/file8.zip"},
        {11466, 12040, GetZipLength, (12041 - 11466) * 512, "archive/file9.boo"},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap("disk 7 file=\"" + image +
                                                        "\" ro\nvolume Q disk=7 start=0 ro\nfault 7 bad=" +
                                                        std::to_string(c.bad) + "\n",
                                                    ""));
        auto device = plm::Device::Open("\\\\.\\q:", plm::DeviceAccess::Read);
        ASSERT_TRUE(device);
        uint32_t length = 0;
        c.finder(*device, c.sector * 512, &length);
        EXPECT_EQ(c.length, length) << c.file << " with sector " << c.bad << " unreadable";
        device.reset();
        plm::DiskMap::Uninstall();
    }
}

} // namespace
} // namespace cvt
