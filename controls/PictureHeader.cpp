#include "controls/PictureHeader.h"

#include <windows.h>

#include <vector>

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

} // namespace

CPictureHeader CPictureHeader::Parse(plm::ByteView bytes) {
    if (bytes.Matches(0, "BM", 2)) return ParseBmp(bytes);
    if (bytes.Matches(0, kPngSignature, sizeof(kPngSignature))) return ParsePng(bytes);
    const uint8_t soi[3] = {0xFF, 0xD8, 0xFF};
    if (bytes.Matches(0, soi, sizeof(soi))) return ParseJpeg(bytes);
    return CPictureHeader();
}

// File header (14 bytes), then the size of the information header: 12 for the
// old core header (16-bit width and height), otherwise 32-bit signed fields
// (a negative height is a top-down picture).
CPictureHeader CPictureHeader::ParseBmp(plm::ByteView bytes) {
    CPictureHeader header;
    header.format = kBmp;
    uint32_t infoSize = 0;
    if (!bytes.U32(14, infoSize)) return header;
    if (infoSize == 12) {
        uint16_t w = 0, h = 0;
        if (!bytes.U16(18, w) || !bytes.U16(20, h)) return header;
        header.width = w;
        header.height = h;
    } else {
        uint32_t w = 0, h = 0;
        if (!bytes.U32(18, w) || !bytes.U32(22, h)) return header;
        const int64_t sw = static_cast<int32_t>(w);
        const int64_t sh = static_cast<int32_t>(h);
        header.width = static_cast<uint64_t>(sw < 0 ? -sw : sw);
        header.height = static_cast<uint64_t>(sh < 0 ? -sh : sh);
    }
    header.sizeKnown = true;
    return header;
}

// The signature, then the IHDR chunk: length, "IHDR", width and height big-endian.
CPictureHeader CPictureHeader::ParsePng(plm::ByteView bytes) {
    CPictureHeader header;
    header.format = kPng;
    uint32_t w = 0, h = 0;
    if (!bytes.Matches(12, "IHDR", 4) || !bytes.U32BE(16, w) || !bytes.U32BE(20, h)) return header;
    header.width = w;
    header.height = h;
    header.sizeKnown = true;
    return header;
}

// Marker segments from the start: each is 0xFF (any number of fill bytes
// 0xFF), the marker, and for most markers a big-endian length that counts
// itself. The first start-of-frame holds the frame's height and width; the
// scan starts without one, the walk ends there. Every step moves forward, so
// the walk ends within the bytes.
CPictureHeader CPictureHeader::ParseJpeg(plm::ByteView bytes) {
    CPictureHeader header;
    header.format = kJpeg;
    uint64_t at = 2;
    for (;;) {
        uint8_t byte = 0;
        if (!bytes.U8(at, byte) || byte != 0xFF) return header;
        uint8_t marker = 0xFF;
        while (marker == 0xFF) {
            ++at;
            if (!bytes.U8(at, marker)) return header;
        }
        ++at;  // past the marker
        // Markers that stand alone: TEM and the restart markers.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        // Start of scan, end of picture, or a marker that cannot be here.
        if (marker == 0xDA || marker == 0xD9 || marker == 0xD8 || marker == 0x00) return header;
        uint16_t length = 0;
        if (!bytes.U16BE(at, length) || length < 2) return header;
        // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC).
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            uint16_t h = 0, w = 0;
            if (length < 7 || !bytes.U16BE(at + 3, h) || !bytes.U16BE(at + 5, w)) return header;
            header.width = w;
            header.height = h;
            header.sizeKnown = true;
            return header;
        }
        at += length;
    }
}

CPictureHeader CPictureHeader::Read(const char* path) {
    if (!path || !path[0]) return CPictureHeader();
    HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return CPictureHeader();
    // Every paint of a preview comes here, so the file is not read whole:
    // BMP and PNG give their size in the first bytes, and only a JPEG's frame
    // can lie behind long metadata segments, so the read grows while the walk
    // runs out of bytes. Every walk only reads forward: the answer from a
    // part is the answer from the whole.
    constexpr uint32_t kFirstRead = 64u << 10;
    CPictureHeader header;
    LARGE_INTEGER size{};
    std::vector<uint8_t> buffer;
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        const uint64_t whole = static_cast<uint64_t>(size.QuadPart);
        const uint32_t limit = static_cast<uint32_t>(whole < kReadLimit ? whole : kReadLimit);
        uint32_t want = limit < kFirstRead ? limit : kFirstRead;
        for (;;) {
            const uint32_t have = static_cast<uint32_t>(buffer.size());
            buffer.resize(want);
            DWORD got = 0;
            if (!::ReadFile(file, buffer.data() + have, want - have, &got, nullptr)) got = 0;
            buffer.resize(have + got);
            header = Parse(plm::ByteView(buffer.data(), buffer.size()));
            if (header.sizeKnown || header.format != kJpeg || got < want - have || want >= limit) break;
            want = limit / 4 < want ? limit : want * 4;
        }
    }
    ::CloseHandle(file);
    return header;
}
