// The sizes picture headers declare, read before any decoder sees a file:
// the BMP, PNG and JPEG layouts, headers cut short or lying, and where the
// limit of what is decoded lies.
#include <gtest/gtest.h>

#include <vector>

#include "controls/PictureHeader.h"

namespace {

// Takes ints and narrows them to bytes, so lists can mix character literals with shifted values
// such as height >> 8.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}
// Least significant byte first.
void Le32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Most significant byte first: 0x3000 becomes 00 00 30 00.
void Be32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A 14-byte file header, then a 40-byte info header with the signed width at offset 18 and the
// height at offset 22; the 28 zero bytes bring the total to 54, the data offset written above.
std::vector<uint8_t> BmpInfo(int32_t width, int32_t height) {
    std::vector<uint8_t> v = Bytes({'B', 'M'});
    Le32(v, 0);
    Le32(v, 0);
    Le32(v, 54);
    Le32(v, 40);
    Le32(v, static_cast<uint32_t>(width));
    Le32(v, static_cast<uint32_t>(height));
    v.insert(v.end(), 28, 0);
    return v;
}
// The 12-byte core header with 16-bit width and height at offsets 18 and 20, then one plane and 24
// bits; 26 bytes in all, matching the offset field.
std::vector<uint8_t> BmpCore(uint16_t width, uint16_t height) {
    std::vector<uint8_t> v = Bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0});
    v.push_back(static_cast<uint8_t>(width));
    v.push_back(static_cast<uint8_t>(width >> 8));
    v.push_back(static_cast<uint8_t>(height));
    v.push_back(static_cast<uint8_t>(height >> 8));
    v.insert(v.end(), {1, 0, 24, 0});
    return v;
}
// IHDR is followed by depth 8, colour type 2, three method bytes and four zero bytes where the CRC
// goes; the cases expect known sizes anyway, so the parse does not check that CRC.
std::vector<uint8_t> Png(uint32_t width, uint32_t height, const char* chunk = "IHDR") {
    std::vector<uint8_t> v = Bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
    v.insert(v.end(), chunk, chunk + 4);
    Be32(v, width);
    Be32(v, height);
    v.insert(v.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
    return v;
}
// SOI, then the given segments.
std::vector<uint8_t> Jpeg(std::initializer_list<std::vector<uint8_t>> segments) {
    std::vector<uint8_t> v = Bytes({0xFF, 0xD8});
    for (const auto& s : segments) v.insert(v.end(), s.begin(), s.end());
    return v;
}
// The big-endian length counts its own two bytes plus the body: a 65-byte body gives 00 43.
std::vector<uint8_t> Segment(int marker, std::vector<uint8_t> body) {
    const size_t n = body.size() + 2;
    std::vector<uint8_t> v = Bytes({0xFF, marker, static_cast<int>(n >> 8), static_cast<int>(n & 0xFF)});
    v.insert(v.end(), body.begin(), body.end());
    return v;
}
// Precision 8, then height before width, each big-endian, then three components; the 15-byte body
// makes the segment 19 bytes.
std::vector<uint8_t> Frame(int marker, uint16_t width, uint16_t height) {
    return Segment(marker, Bytes({8, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 3, 1, 0x22, 0, 2, 0x11, 1,
                                  3, 0x11, 1}));
}

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> bytes;
    CPictureHeader::Format format;
    bool known;
    uint64_t width, height;
};

TEST(PictureHeader, DeclaredSizes) {
    const std::vector<uint8_t> app0 = Segment(0xE0, Bytes({'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    const std::vector<uint8_t> dqt = Segment(0xDB, std::vector<uint8_t>(65, 1));
    const std::vector<uint8_t> dht = Segment(0xC4, Bytes({0, 0xC0, 0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const std::vector<uint8_t> sos = Segment(0xDA, Bytes({1, 1, 0, 0, 63, 0}));
    std::vector<uint8_t> cutBmp = BmpInfo(640, 480);
    // Twenty bytes end halfway through the width at offsets 18 to 21.
    cutBmp.resize(20);
    std::vector<uint8_t> cutFrame = Jpeg({app0, Frame(0xC0, 800, 600)});
    // Dropping 13 of the frame's 19 bytes leaves the marker, the length, the precision and only
    // the high byte of the height.
    cutFrame.resize(cutFrame.size() - 13);  // ends inside the frame's size fields
    std::vector<uint8_t> lyingLength = Jpeg({app0});
    lyingLength.insert(lyingLength.end(), {0xFF, 0xE1, 0xFF, 0xF0, 1, 2, 3});  // a segment longer than the file
    // INT32_MIN as a height is reported as 2147483648, so the magnitude is taken in a wider type.
    // Fill bytes before a marker and a lone restart marker without a length are skipped. A scan, a
    // length under two, or a non-0xFF byte where a marker should be ends the search with the size
    // unknown.
    const HeaderCase cases[] = {
        {"bmp", BmpInfo(640, 480), CPictureHeader::kBmp, true, 640, 480},
        {"bmp top-down", BmpInfo(640, -480), CPictureHeader::kBmp, true, 640, 480},
        {"bmp negative width", BmpInfo(-32, 16), CPictureHeader::kBmp, true, 32, 16},
        {"bmp most negative", BmpInfo(1, INT32_MIN), CPictureHeader::kBmp, true, 1, 2147483648ull},
        {"bmp core header", BmpCore(300, 200), CPictureHeader::kBmp, true, 300, 200},
        {"bmp cut short", cutBmp, CPictureHeader::kBmp, false, 0, 0},
        {"png", Png(1024, 768), CPictureHeader::kPng, true, 1024, 768},
        {"png full range", Png(0xFFFFFFFF, 0xFFFFFFFF), CPictureHeader::kPng, true, 0xFFFFFFFFull, 0xFFFFFFFFull},
        {"png first chunk not IHDR", Png(10, 10, "tEXt"), CPictureHeader::kPng, false, 0, 0},
        {"jpeg baseline", Jpeg({app0, dqt, dht, Frame(0xC0, 800, 600), sos}), CPictureHeader::kJpeg, true, 800, 600},
        {"jpeg progressive", Jpeg({app0, Frame(0xC2, 30000, 30000)}), CPictureHeader::kJpeg, true, 30000, 30000},
        {"jpeg lossless", Jpeg({Frame(0xC3, 7, 9)}), CPictureHeader::kJpeg, true, 7, 9},
        {"jpeg fill bytes and restart markers", Jpeg({Bytes({0xFF, 0xFF, 0xFF}), app0, Bytes({0xFF, 0xD3}),
                                                      Frame(0xC1, 12, 34)}),
         CPictureHeader::kJpeg, true, 12, 34},
        // DHT, JPG and DAC sit among the frame markers but are not frames.
        {"jpeg tables only", Jpeg({dht, Segment(0xCC, Bytes({0, 0})), Segment(0xC8, Bytes({}))}), CPictureHeader::kJpeg,
         false, 0, 0},
        {"jpeg scan before any frame", Jpeg({app0, sos, Frame(0xC0, 1, 1)}), CPictureHeader::kJpeg, false, 0, 0},
        {"jpeg frame cut short", cutFrame, CPictureHeader::kJpeg, false, 0, 0},
        {"jpeg segment beyond the end", lyingLength, CPictureHeader::kJpeg, false, 0, 0},
        {"jpeg length below two", Jpeg({Bytes({0xFF, 0xE0, 0x00, 0x01}), Frame(0xC0, 5, 5)}), CPictureHeader::kJpeg,
         false, 0, 0},
        {"jpeg garbage between segments", Jpeg({app0, Bytes({0x12, 0x34}), Frame(0xC0, 5, 5)}), CPictureHeader::kJpeg,
         false, 0, 0},
        {"gif is left to the decoder", Bytes({'G', 'I', 'F', '8', '9', 'a', 0xFF, 0xFF, 0xFF, 0xFF}),
         CPictureHeader::kUnknown, false, 0, 0},
        {"empty", {}, CPictureHeader::kUnknown, false, 0, 0},
        {"one byte", Bytes({'B'}), CPictureHeader::kUnknown, false, 0, 0},
    };
    for (const HeaderCase& c : cases) {
        // Parse works on bytes in memory, without a file.
        const CPictureHeader h = CPictureHeader::Parse(plm::ByteView(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(c.format, h.format) << c.name;
        EXPECT_EQ(c.known, h.sizeKnown) << c.name;
        if (c.known) {
            EXPECT_EQ(c.width, h.width) << c.name;
            EXPECT_EQ(c.height, h.height) << c.name;
        } else {
            EXPECT_FALSE(h.IsOversized()) << c.name << ": an unknown size is left to the decoder";
        }
    }
}

TEST(PictureHeader, LimitOfWhatIsDecoded) {
    struct Limit {
        uint32_t width, height;
        bool oversized;
    };
    // The cases fit a limit on the pixel count of 8192 × 8192 = 67108864: one more column or row
    // is oversized, zero width is not, and 0xFFFFFFFF squared still counts as oversized rather
    // than wrapping.
    const Limit limits[] = {
        {8192, 8192, false}, {8193, 8192, true},  {1, 67108864, false}, {1, 67108865, true},
        {65535, 65535, true}, {0, 0xFFFFFFFF, false}, {0xFFFFFFFF, 0xFFFFFFFF, true},
    };
    for (const Limit& l : limits) {
        const std::vector<uint8_t> png = Png(l.width, l.height);
        EXPECT_EQ(l.oversized, CPictureHeader::Parse(plm::ByteView(png.data(), png.size())).IsOversized())
            << l.width << " x " << l.height;
    }
}

} // namespace
