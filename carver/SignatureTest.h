// One test of the file-type identification: which sectors it looks at, and
// what it answers. Each carved format (or family) defines its tests in its
// own file; carver/IdentifyFileType.cpp lists them in the order in which
// they are tried.
#pragma once
#include <cstddef>
#include <cstdint>

#include "carver/DeepFileType.h"
#include "platform/ByteView.h"

// What a test is shown.
struct SectorBytes {
    // From the first byte of the sector to the end of what the scan read
    // (the rest of its block): at least 512 bytes. A test that needs bytes
    // past the sector may look further, never past the view.
    plm::ByteView bytes;
    // The scanned device and the byte offset of the sector on it, for the
    // tests that read more of the file (compound files, some ZIP files).
    const char* devicePath;
    uint64_t sectorOffset;
};

enum class SignatureVerdict : uint8_t {
    NoMatch,  // the next test runs
    Match,    // `type` decides
    Claimed,  // the test owns the sector but names no type: nothing is stored, no further test runs
};

struct SignatureResult {
    SignatureVerdict verdict;
    DeepFileType type;
};

constexpr SignatureResult kNoMatch{SignatureVerdict::NoMatch, kDeepNone};
constexpr SignatureResult Matched(DeepFileType type) { return {SignatureVerdict::Match, type}; }
constexpr SignatureResult kClaimed{SignatureVerdict::Claimed, kDeepNone};

struct SignatureTest {
    const char* name;
    // The byte at `keyOffset` (0 or 4) must be one of `keys` for the test to
    // match at all: a sector whose key bytes select no test is rejected
    // before any test runs.
    uint8_t keyOffset;
    uint8_t keyCount;
    uint8_t keys[3];
    SignatureResult (*run)(const SectorBytes& sector);
};

// True when the bytes at `offset` equal the literal (its terminating zero
// not included).
template <size_t N>
inline bool BytesAre(const plm::ByteView& b, size_t offset, const char (&literal)[N]) {
    return b.Matches(offset, literal, N - 1);
}
template <size_t N>
inline bool BytesAre(const plm::ByteView& b, size_t offset, const uint8_t (&bytes)[N]) {
    return b.Matches(offset, bytes, N);
}
// True when `count` bytes from `offset` are all zero.
inline bool ZerosAt(const plm::ByteView& b, size_t offset, size_t count) {
    if (!b.Has(offset, count)) return false;
    for (size_t i = 0; i < count; ++i)
        if (b.data()[offset + i] != 0) return false;
    return true;
}
