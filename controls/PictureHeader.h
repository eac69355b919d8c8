// The size a picture file declares in its header, read by our own code before
// any decoder sees the file. The files come off a scanned disk, and a few
// damaged bytes in a header are enough to make a decoder allocate gigabytes
// and work for minutes (a run-length BMP, a PNG of zeros), or to crash it
// outright (a JPEG whose frame is larger than its decoder's arithmetic). A
// picture that declares more than kMaxPixels is therefore never decoded.
//
// Only the formats where that was seen are read: BMP, PNG and JPEG. Anything
// else, and a header too short to give a size, is left to the decoder.
#pragma once
#include <cstdint>

#include "platform/ByteView.h"

class CPictureHeader {
public:
    enum Format { kUnknown, kBmp, kPng, kJpeg };

    // 8192 x 8192: a photograph of any camera a preview meets; a decoded
    // picture of this size takes 256 MB.
    static constexpr uint64_t kMaxPixels = uint64_t(1) << 26;
    // A preview file is far smaller; a larger file is read this far only.
    static constexpr uint32_t kReadLimit = 32u << 20;

    // From the first bytes of a file.
    static CPictureHeader Parse(plm::ByteView bytes);
    // From the file (`path` in the system's 8-bit code page); kUnknown when it
    // cannot be read.
    static CPictureHeader Read(const char* path);

    Format format = kUnknown;
    bool sizeKnown = false;
    uint64_t width = 0;
    uint64_t height = 0;

    // The declared size is too large to decode.
    bool IsOversized() const { return sizeKnown && width * height > kMaxPixels; }

private:
    static CPictureHeader ParseBmp(plm::ByteView bytes);
    static CPictureHeader ParsePng(plm::ByteView bytes);
    static CPictureHeader ParseJpeg(plm::ByteView bytes);
};
