// The header read from a file: the read stops early for sizes in the first
// bytes, and grows for a JPEG whose frame lies behind long metadata.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controls/PictureHeader.h"
#include "tests/support/TestPaths.h"

namespace {

void Put(std::vector<uint8_t>& v, std::initializer_list<int> bytes) {
    for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
}

std::string WriteFile(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder + "\\" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// SOI, `appSegments` APP1 segments of the largest length, then a frame.
std::vector<uint8_t> JpegBehindMetadata(int appSegments, uint16_t width, uint16_t height) {
    std::vector<uint8_t> v;
    Put(v, {0xFF, 0xD8});
    for (int i = 0; i < appSegments; ++i) {
        Put(v, {0xFF, 0xE1, 0xFF, 0xFF});
        v.insert(v.end(), 0xFFFF - 2, 0x45);
    }
    Put(v, {0xFF, 0xC0, 0, 11, 8, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 1, 1, 0x11, 0});
    Put(v, {0xFF, 0xD9});
    return v;
}

TEST(PictureHeaderRead, FromFiles) {
    const std::string folder = tst::ScratchFolder("picture_header_read");
    std::vector<uint8_t> png;
    Put(png, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x30, 0, 0, 0, 0x20,
              0, 8, 2, 0, 0, 0});
    png.insert(png.end(), 200000, 0);  // the read need not reach these
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        CPictureHeader::Format format;
        bool known;
        uint64_t width, height;
    };
    const Case cases[] = {
        {"png.png", png, CPictureHeader::kPng, true, 0x3000, 0x2000},
        {"frame-near.jpg", JpegBehindMetadata(0, 640, 480), CPictureHeader::kJpeg, true, 640, 480},
        // About 64 KB, 256 KB and 1.3 MB of metadata before the frame.
        {"frame-behind-one.jpg", JpegBehindMetadata(1, 9000, 9000), CPictureHeader::kJpeg, true, 9000, 9000},
        {"frame-behind-four.jpg", JpegBehindMetadata(4, 321, 123), CPictureHeader::kJpeg, true, 321, 123},
        {"frame-behind-twenty.jpg", JpegBehindMetadata(20, 65535, 65535), CPictureHeader::kJpeg, true, 65535, 65535},
        {"empty.bmp", {}, CPictureHeader::kUnknown, false, 0, 0},
    };
    for (const Case& c : cases) {
        const CPictureHeader h = CPictureHeader::Read(WriteFile(folder, c.name, c.bytes).c_str());
        EXPECT_EQ(c.format, h.format) << c.name;
        EXPECT_EQ(c.known, h.sizeKnown) << c.name;
        EXPECT_EQ(c.width, h.width) << c.name;
        EXPECT_EQ(c.height, h.height) << c.name;
    }
    EXPECT_TRUE(CPictureHeader::Read((folder + "\\frame-behind-twenty.jpg").c_str()).IsOversized());

    // A frame cut off by the end of the file: the read ends there too.
    std::vector<uint8_t> cut = JpegBehindMetadata(3, 10, 10);
    cut.resize(cut.size() - 12);
    const CPictureHeader h = CPictureHeader::Read(WriteFile(folder, "cut.jpg", cut).c_str());
    EXPECT_EQ(CPictureHeader::kJpeg, h.format);
    EXPECT_FALSE(h.sizeKnown);
    EXPECT_EQ(CPictureHeader::kUnknown, CPictureHeader::Read((folder + "\\missing.jpg").c_str()).format);
}

} // namespace
