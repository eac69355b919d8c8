// JPEG pictures: measured to the end-of-image marker after the last scan.
#include <algorithm>

#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using JpegFinder = FinderTest;

tb::JpegSpec JpegOf(bool progressive, std::vector<size_t> scans) {
    tb::JpegSpec s;
    s.progressive = progressive;
    s.scans = std::move(scans);
    return s;
}

TEST_F(JpegFinder, PicturesAreMeasuredToTheirEndMarker) {
    struct Case {
        const char* what;
        tb::JpegSpec spec;
    };
    tb::JpegSpec exif = JpegOf(false, {20000});
    exif.exif = true;
    tb::JpegSpec restarts = JpegOf(false, {30000});
    restarts.restartInterval = 700;
    tb::JpegSpec trailing = JpegOf(false, {5000});
    trailing.trailing = 3000;  // bytes after the end marker are not the picture's
    tb::JpegSpec big = JpegOf(false, {900000});
    big.width = 640;
    big.height = 480;  // longer than its pixel count
    const Case cases[] = {
        {"baseline", JpegOf(false, {4000})},
        {"progressive, several scans", JpegOf(true, {3000, 9000, 500, 20000, 100})},
        {"exif with a thumbnail", exif},
        {"restart markers", restarts},
        {"trailing bytes", trailing},
        {"high quality, longer than its pixels", big},
    };
    for (const Case& c : cases) {
        const Bytes file = tb::Jpeg(c.spec);
        EXPECT_EQ(MeasureFile(GetJpgLength, file), file.size() - c.spec.trailing) << c.what;
    }
}

TEST_F(JpegFinder, SamplesOfAnOrdinaryWriter) {
    for (const char* name : {"baseline.jpg", "progressive.jpg"}) {
        const Bytes file = Sample(name);
        EXPECT_EQ(MeasureFile(GetJpgLength, file), file.size()) << name;
    }
}

// With no end marker found, the baseline frame's pixel count stands in for
// the length: a 640 x 480 picture whose markers break off before its scan.
TEST_F(JpegFinder, NoEndMarkerGivesThePixelCount) {
    tb::JpegSpec spec = JpegOf(false, {4000});
    spec.width = 640;
    spec.height = 480;
    Bytes file = tb::Jpeg(spec);
    static const uint8_t kSos[] = {0xFF, 0xDA};
    const size_t sos = size_t(std::search(file.begin(), file.end(), kSos, kSos + 2) - file.begin());
    ASSERT_LT(sos, file.size());
    file[sos] = 0x00;  // the markers break off here
    EXPECT_EQ(MeasureFile(GetJpgLength, file), 307200u);
    // A progressive picture has no baseline frame: it is carved as far as its
    // segments go.
    Bytes progressive = tb::Jpeg(JpegOf(true, {4000}));
    const size_t psos = size_t(std::search(progressive.begin(), progressive.end(), kSos, kSos + 2) - progressive.begin());
    progressive[psos] = 0x00;
    EXPECT_EQ(MeasureFile(GetJpgLength, progressive), psos);
}

// A progressive picture cut short in its second scan, where the next file
// begins: carved up to the cut.
TEST_F(JpegFinder, ProgressivePictureCutShort) {
    const Bytes whole = tb::Jpeg(JpegOf(true, {3000, 9000, 5000}));
    static const uint8_t kSos[] = {0xFF, 0xDA};
    const auto first = std::search(whole.begin(), whole.end(), kSos, kSos + 2);
    const auto second = std::search(first + 2, whole.end(), kSos, kSos + 2);
    ASSERT_NE(second, whole.end());
    const size_t cut = size_t(second - whole.begin()) + 4000;
    Bytes file(whole.begin(), whole.begin() + long(cut));
    tb::Append(file, tb::Jpeg(JpegOf(false, {2000})));
    EXPECT_EQ(MeasureFile(GetJpgLength, file), cut);
}

TEST_F(JpegFinder, WithoutJfifOrExifTheLengthIs2048) {
    Bytes file = tb::Jpeg(JpegOf(false, {4000}));
    file[6] = 'X';
    EXPECT_EQ(MeasureFile(GetJpgLength, file), 2048u);
}

// Markers and segment lengths moved across the end of the 409,600-byte
// window, and the end marker split by it.
TEST_F(JpegFinder, MarkersStraddlingTheWindowEnd) {
    for (uint64_t k = 1; k <= 6; ++k) {
        // Application segments after APP0 that put the next marker at window end - k.
        Bytes file = tb::Jpeg(JpegOf(false, {3000}));
        Bytes apps;
        for (uint64_t left = kWindow - k - 20; left > 0;) {
            const uint64_t body = left > 65004 + 8 ? 65000 : left - 4;
            apps.push_back(0xFF);
            apps.push_back(0xE2);
            apps.push_back(uint8_t((body + 2) >> 8));
            apps.push_back(uint8_t(body + 2));
            tb::Append(apps, tb::Filler(body, uint32_t(left)));
            left -= body + 4;
        }
        file.insert(file.begin() + 20, apps.begin(), apps.end());
        ASSERT_EQ(file[kWindow - k], 0xFF);
        EXPECT_EQ(MeasureFile(GetJpgLength, file, 4096, 4096), file.size()) << "marker at window end - " << k;
    }
    for (uint64_t k = 1; k <= 3; ++k) {
        // Scan data that puts the end marker at window end - k.
        Bytes file = tb::Jpeg(JpegOf(false, {1000}));
        file.resize(file.size() - 2);
        tb::Append(file, tb::Filler(kWindow - k - file.size(), 6, true));
        tb::Append(file, {0xFF, 0xD9});
        EXPECT_EQ(MeasureFile(GetJpgLength, file, 4096, 4096), file.size()) << "end marker at window end - " << k;
    }
}

TEST_F(JpegFinder, TruncatedByTheDeviceEnd) {
    const Bytes file = tb::Jpeg(JpegOf(true, {300000, 300000}));
    const uint64_t at = 8192, kept = 450 * 1024;
    Image(at + kept, {{at, Bytes(file.begin(), file.begin() + kept)}});
    EXPECT_EQ(Measure(GetJpgLength, at), kept);
}

} // namespace
} // namespace cvt
