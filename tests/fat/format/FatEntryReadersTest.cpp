// Every reader of a FAT entry on one table of FAT bytes: the decode from
// bytes in memory, the chain walk's window and the single-entry read over a
// device, the scans' window step, and the tools' in-memory FAT image. The
// bytes hold FAT12 entries packed two to three bytes (odd and even ones, one
// across a sector boundary), FAT16 and FAT32 entries, FAT32 entries with
// their upper four bits set, bad, end and free values, the last entry of the
// table and entries past its end. Each reader's answer is pinned, so all of
// them keep decoding the same bytes the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "fat/format/FatChain.h"
#include "fat/volume/FatTableImage.h"
#include "platform/ByteView.h"
#include "tests/support/RecordingDisk.h"

// A namespace of its own: the test build compiles sources in batches.
namespace fat_entry_readers {

constexpr int64_t kNo = -1;  // the reader answers false
constexpr uint64_t kHuge = 0x100000000ull;
constexpr uint32_t kFatBytes = 1024;  // two sectors
constexpr uint64_t kFatStart = 512;    // the FAT begins at the device's second sector

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The FAT of each width, byte by byte.
Bytes FatBytes(uint32_t bits) {
    Bytes b(kFatBytes, 0);
    if (bits == 12) {
        // Three bytes hold two entries: the even one in the low 12 bits of
        // its first two bytes, the odd one in the high 12 bits of the next two.
        const std::pair<size_t, uint8_t> at[] = {
            {0, 0xF0}, {1, 0xFF}, {2, 0xFF},      // entries 0 and 1: 0xFF0, 0xFFF
            {3, 0x45}, {4, 0x63}, {5, 0x12},      // 2: 0x345, 3: 0x126
            {6, 0xF7}, {7, 0x8F}, {8, 0xFF},      // 4: 0xFF7 (bad), 5: 0xFF8 (end)
            {510, 0x21}, {511, 0x43}, {512, 0x65},  // 340: 0x321; 341 across the sectors: 0x654
            {1020, 0x77}, {1021, 0x0F}, {1022, 0xAB},  // 680: 0xF77; 681, the last: 0xAB0
        };
        for (auto [offset, value] : at) b[offset] = value;
    } else if (bits == 16) {
        const std::pair<size_t, uint16_t> at[] = {
            {0, 0xFFF8}, {1, 0xFFFF}, {2, 0x0003}, {3, 0xFFF7}, {4, 0xFFFF}, {5, 0x1234},
            {255, 0x0100}, {256, 0x8001}, {511, 0xFFF8},
        };
        for (auto [entry, value] : at) Put16(b, entry * 2, value);
    } else {
        const std::pair<size_t, uint32_t> at[] = {
            {0, 0x0FFFFFF8}, {1, 0xFFFFFFFF}, {2, 3}, {3, 0x0FFFFFF7}, {4, 0x0FFFFFFF},
            {5, 0xF0000006}, {6, 0x10000000}, {7, 0xFFFFFFF7},
            {127, 0x80}, {128, 0x30000081}, {255, 0x0FFFFFF8},
        };
        for (auto [entry, value] : at) Put32(b, entry * 4, value);
    }
    return b;
}

// The last entry whole inside the FAT bytes.
uint64_t LastEntry(uint32_t bits) { return bits == 12 ? 681 : bits == 16 ? 511 : 255; }

// A device of four sectors: an empty boot sector, the two FAT sectors, and
// one sector after the FAT that no reader may take entries from.
std::unique_ptr<tst::RecordingDisk> DiskWith(const Bytes& fat) {
    auto disk = std::make_unique<tst::RecordingDisk>(4 * 512);
    std::memset(disk->bytes.data(), 0, kFatStart);
    std::memcpy(disk->bytes.data() + kFatStart, fat.data(), fat.size());
    std::memset(disk->bytes.data() + kFatStart + kFatBytes, 0xEE, 512);
    return disk;
}

Fat32Geometry GeometryOf(uint32_t bits) {
    Fat32Geometry g;
    g.bytesPerSector = 512;
    g.clusterBytes = 512;
    g.fatStart = kFatStart;
    g.fatEnd = kFatStart + kFatBytes;
    g.dataStart = g.fatEnd + 512;
    g.lastCluster = LastEntry(bits);
    g.readUnit = 512;
    g.entryBits = bits;
    return g;
}

struct ImageFree {
    void operator()(FatTableImage* image) const { fat_table_free(image); }
};
using Image = std::unique_ptr<FatTableImage, ImageFree>;

// The tools' image of the FAT bytes: type 0 (FAT12, never built by the
// tools), 1 (FAT16) or 2 (FAT32), with clusters up to the last entry.
Image ImageOf(uint32_t bits, const Bytes& fat) {
    const int type = bits == 12 ? 0 : bits == 16 ? 1 : 2;
    Image image(fat_table_create(type, LastEntry(bits) + 1, 512));
    if (image) std::memcpy(image->pEntries, fat.data(), std::min<size_t>(fat.size(), size_t(image->qwDataBytes)));
    return image;
}

int64_t Answer(bool ok, uint32_t value) { return ok ? int64_t(value) : kNo; }

struct Case {
    uint32_t bits;
    uint64_t cluster;
    int64_t fromTable;     // FatEntryFromTable over the FAT bytes
    int64_t windowMasked;  // FatTableWindow::Entry, FAT32 entries without their upper bits
    int64_t windowWhole;   // FatTableWindow::Entry, all 32 bits
    int64_t readEntry;     // ReadFatEntry
    int64_t stepNext;      // NextFatClusterInWindow over a window that begins with the FAT (16 and 32 bits)
    int stepResult;
    uint32_t image;        // fat_table_get
};

// clang-format off
const Case kCases[] = {
    // bits cluster  table   masked  whole   read    stepNext  step image
    {12, 0,          0xFF0,  0xFF0,  0xFF0,  kNo,    0, 0, 0},
    {12, 1,          0xFFF,  0xFFF,  0xFFF,  kNo,    0, 0, 0},
    {12, 2,          0x345,  0x345,  0x345,  0x345,  0, 0, 0},
    {12, 3,          0x126,  0x126,  0x126,  0x126,  0, 0, 0},
    {12, 4,          0xFF7,  0xFF7,  0xFF7,  0xFF7,  0, 0, 0},
    {12, 5,          0xFF8,  0xFF8,  0xFF8,  0xFF8,  0, 0, 0},
    {12, 6,          0,      0,      0,      0,      0, 0, 0},
    {12, 340,        0x321,  0x321,  0x321,  0x321,  0, 0, 0},
    {12, 341,        0x654,  0x654,  0x654,  0x654,  0, 0, 0},
    {12, 680,        0xF77,  0xF77,  0xF77,  0xF77,  0, 0, 0},
    {12, 681,        0xAB0,  0xAB0,  0xAB0,  0xAB0,  0, 0, 0},
    {12, 682,        kNo,    kNo,    kNo,    kNo,    0, 0, 0xFFF8},
    {12, kHuge,      kNo,    kNo,    kNo,    kNo,    0, 0, 0xFFF8},

    {16, 0,          0xFFF8, 0xFFF8, 0xFFF8, kNo,    0xFFF8, 2,  0xFFF8},
    {16, 1,          0xFFFF, 0xFFFF, 0xFFFF, kNo,    0xFFFF, 2,  0xFFFF},
    {16, 2,          3,      3,      3,      3,      3,      2,  3},
    {16, 3,          0xFFF7, 0xFFF7, 0xFFF7, 0xFFF7, 0xFFF7, 2,  0xFFF7},
    {16, 4,          0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 2,  0xFFFF},
    {16, 5,          0x1234, 0x1234, 0x1234, 0x1234, 0x1234, 2,  0x1234},
    {16, 6,          0,      0,      0,      0,      0,      2,  0},
    {16, 255,        0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 2,  0x0100},
    {16, 256,        0x8001, 0x8001, 0x8001, 0x8001, 0x8001, 2,  0x8001},
    {16, 511,        0xFFF8, 0xFFF8, 0xFFF8, 0xFFF8, 0xFFF8, 2,  0xFFF8},
    {16, 512,        kNo,    kNo,    kNo,    kNo,    0,      2,  0xFFF8},
    {16, kHuge,      kNo,    kNo,    kNo,    kNo,    int64_t(kHuge), -1, 0xFFF8},

    {32, 0,          0x0FFFFFF8, 0x0FFFFFF8, 0x0FFFFFF8, kNo,     0x0FFFFFF8, -1, 0x0FFFFFF8},
    {32, 1,          0x0FFFFFFF, 0x0FFFFFFF, 0xFFFFFFFF, kNo,     0xFFFFFFFF, -1, 0x0FFFFFFF},
    {32, 2,          3,          3,          3,          3,       3,          2,  3},
    {32, 3,          0x0FFFFFF7, 0x0FFFFFF7, 0x0FFFFFF7, 0x0FFFFFF7, 0x0FFFFFF7, -1, 0x0FFFFFF7},
    {32, 4,          0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFFFF, -1, 0x0FFFFFFF},
    {32, 5,          6,          6,          0xF0000006, 6,       0xF0000006, -1, 6},
    {32, 6,          0,          0,          0x10000000, 0,       0x10000000, -1, 0},
    {32, 7,          0x0FFFFFF7, 0x0FFFFFF7, 0xFFFFFFF7, 0x0FFFFFF7, 0xFFFFFFF7, -1, 0x0FFFFFF7},
    {32, 8,          0,          0,          0,          0,       0,          2,  0},
    {32, 127,        0x80,       0x80,       0x80,       0x80,    0x80,       2,  0x80},
    {32, 128,        0x81,       0x81,       0x30000081, 0x81,    0x30000081, -1, 0x81},
    {32, 255,        0x0FFFFFF8, 0x0FFFFFF8, 0x0FFFFFF8, 0x0FFFFFF8, 0x0FFFFFF8, -1, 0x0FFFFFF8},
    {32, 256,        kNo,        kNo,        kNo,        kNo,     0,          2,  0x0FFFFFFF},
    {32, kHuge,      kNo,        kNo,        kNo,        kNo,     int64_t(kHuge), -1, 0x0FFFFFFF},
};
// clang-format on

TEST(FatEntryReaders, EveryReaderDecodesTheSameBytesAlike) {
    for (uint32_t bits : {12u, 16u, 32u}) {
        const Bytes fat = FatBytes(bits);
        auto disk = DiskWith(fat);
        const Fat32Geometry g = GeometryOf(bits);
        FatTableWindow masked, whole;
        ASSERT_TRUE(masked.Ready() && whole.Ready());
        Image image = ImageOf(bits, fat);
        ASSERT_TRUE(image);
        std::vector<uint8_t> window(kFatIoBytes, 0);
        std::memcpy(window.data(), fat.data(), fat.size());
        for (const Case& c : kCases) {
            if (c.bits != bits) continue;
            SCOPED_TRACE(::testing::Message() << "FAT" << bits << " entry " << c.cluster);
            uint32_t v = 0;
            bool ok = FatEntryFromTable(plm::ByteView(fat.data(), fat.size()), bits, c.cluster, v);
            EXPECT_EQ(c.fromTable, Answer(ok, v)) << "from table";
            v = 0;
            ok = masked.Entry(*disk, g, bits, c.cluster, false, v);
            EXPECT_EQ(c.windowMasked, Answer(ok, v)) << "window, masked";
            v = 0;
            ok = whole.Entry(*disk, g, bits, c.cluster, true, v);
            EXPECT_EQ(c.windowWhole, Answer(ok, v)) << "window, whole";
            v = 0;
            ok = ReadFatEntry(*disk, g, c.cluster, v);
            EXPECT_EQ(c.readEntry, Answer(ok, v)) << "single read";
            if (bits != 12) {
                uint64_t next = 0;
                EXPECT_EQ(c.stepResult, NextFatClusterInWindow(window.data(), bits, 0, c.cluster, &next)) << "step";
                EXPECT_EQ(uint64_t(c.stepNext), next) << "step";
            }
            EXPECT_EQ(c.image, fat_table_get(image.get(), c.cluster)) << "image";
        }
        EXPECT_EQ(0u, disk->WriteRequests());
    }
}

// The image's counts and comparison read its entries the way fat_table_get
// does: a FAT32 entry with only reserved bits set is free, one whose other
// bits are the bad mark is bad, and two images that differ only in reserved
// bits are equal. A type-0 image reads every entry as free.
TEST(FatEntryReaders, ImageCountsAndComparisonReadEntriesAlike) {
    struct CountCase {
        uint32_t bits;
        int64_t free, bad;
    };
    const CountCase cases[] = {{12, 680, 0}, {16, 503, 1}, {32, 246, 2}};
    for (const CountCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "FAT" << c.bits);
        const Bytes fat = FatBytes(c.bits);
        Image image = ImageOf(c.bits, fat);
        ASSERT_TRUE(image);
        fat_table_recount(image.get());
        EXPECT_EQ(c.free, image->qwFreeCount);
        EXPECT_EQ(c.bad, image->qwBadCount);
        Image other = ImageOf(c.bits, fat);
        ASSERT_TRUE(other);
        if (c.bits == 32) other->pEntries[5 * 4 + 3] ^= 0xA0;  // reserved bits of entry 5
        EXPECT_TRUE(fat_table_equal(image.get(), other.get()));
        other->pEntries[4] ^= 0x01;  // in entry 2 of FAT16, entry 1 of FAT32, entries 2 and 3 of FAT12
        EXPECT_EQ(c.bits == 12, fat_table_equal(image.get(), other.get()));
    }
}

// A FAT sector that does not read: the device readers answer false for the
// entries it holds, a FAT12 entry that begins in the sector before included,
// and read the others as before.
TEST(FatEntryReaders, EntriesInAnUnreadableSectorAreUnknown) {
    struct BadCase {
        uint32_t bits;
        uint64_t cluster;
        int64_t value;  // both device readers
    };
    const BadCase cases[] = {
        {12, 2, 0x345}, {12, 340, 0x321}, {12, 341, kNo}, {12, 681, kNo},
        {16, 255, 0x0100}, {16, 256, kNo}, {16, 511, kNo},
        {32, 127, 0x80}, {32, 128, kNo}, {32, 255, kNo},
    };
    for (uint32_t bits : {12u, 16u, 32u}) {
        auto disk = DiskWith(FatBytes(bits));
        disk->badReads = {(kFatStart + 512) / 512};  // the FAT's second sector
        const Fat32Geometry g = GeometryOf(bits);
        FatTableWindow window;
        for (const BadCase& c : cases) {
            if (c.bits != bits) continue;
            SCOPED_TRACE(::testing::Message() << "FAT" << bits << " entry " << c.cluster);
            uint32_t v = 0;
            bool ok = window.Entry(*disk, g, bits, c.cluster, false, v);
            EXPECT_EQ(c.value, Answer(ok, v)) << "window";
            v = 0;
            ok = ReadFatEntry(*disk, g, c.cluster, v);
            EXPECT_EQ(c.value, Answer(ok, v)) << "single read";
        }
    }
}

// The requests of the chain walk's window, in order, by what the disk does
// to them: the table in one request; when it does not bring every byte, the
// rest one unit at a time from the first unit it did not bring. Entries of a
// unit that does not read (or lies past the disk's end) are unknown.
TEST(FatEntryReaders, TheWindowFinishesAFailedReadUnitByUnit) {
    struct WindowCase {
        const char* what;
        uint64_t diskBytes;
        tst::RecordingReadFaults faults;
        std::set<uint64_t> badReads;
        int64_t first, second;  // FAT16 entries 5 (first FAT sector) and 256 (second)
        const char* requests;
    };
    const WindowCase cases[] = {
        {"whole", 4 * 512, {}, {}, 0x1234, 0x8001, "r512+1024 "},
        {"failing request", 4 * 512, {0, true}, {}, 0x1234, 0x8001, "r512+1024! r512+512 r1024+512 "},
        {"short request", 4 * 512, {512, false}, {}, 0x1234, 0x8001, "r512+1024=512 r1024+512 "},
        {"an unreadable sector", 4 * 512, {}, {1}, kNo, 0x8001, "r512+1024! r512+512! r1024+512 "},
        {"past the disk's end", 2 * 512, {}, {}, 0x1234, kNo, "r512+1024=512 r1024+512! "},
        {"part of a sector moved", 4 * 512, {256, false}, {}, kNo, kNo, "r512+1024=256 r512+512=256 r1024+512=256 "},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto disk = DiskWith(FatBytes(16));
        disk->bytes.resize(c.diskBytes);
        disk->readFaults = c.faults;
        disk->badReads = c.badReads;
        const Fat32Geometry g = GeometryOf(16);
        FatTableWindow window;
        uint32_t v = 0;
        bool ok = window.Entry(*disk, g, 16, 5, false, v);
        EXPECT_EQ(c.first, Answer(ok, v));
        v = 0;
        ok = window.Entry(*disk, g, 16, 256, false, v);
        EXPECT_EQ(c.second, Answer(ok, v));
        EXPECT_EQ(c.requests, disk->log) << "the table is read once";
    }
}

// Mirrored FATs: a sector of the FAT read that does not read is taken from
// the next FAT whose copy of it reads, at the cost of one request per copy
// tried; a healthy FAT costs what it cost with no copies. Entries are known
// only when some FAT gives their sector, and a FAT that is not mirrored
// gives nothing but its own sectors.
TEST(FatEntryReaders, ASectorThatDoesNotReadComesFromTheNextFat) {
    struct CopyCase {
        const char* what;
        bool mirrored;
        std::set<uint64_t> badReads;  // sectors: 1-2 FAT 1, 3-4 FAT 2, 5-6 FAT 3
        int64_t first, second;        // FAT16 entries 5 (first FAT sector) and 256 (second)
        const char* requests;         // the window's
    };
    const CopyCase cases[] = {
        {"healthy", true, {}, 0x1234, 0x8001, "r512+1024 "},
        {"FAT 1's second sector", true, {2}, 0x1234, 0x8001, "r512+1024! r512+512 r1024+512! r2048+512 "},
        {"FAT 1's and 2's", true, {2, 4}, 0x1234, 0x8001,
         "r512+1024! r512+512 r1024+512! r2048+512! r3072+512 "},
        {"every FAT's", true, {2, 4, 6}, 0x1234, kNo, "r512+1024! r512+512 r1024+512! r2048+512! r3072+512! "},
        {"FAT 1's, not mirrored", false, {2}, 0x1234, kNo, "r512+1024! r512+512 r1024+512! "},
    };
    Bytes image(7 * 512, 0);
    const Bytes fat = FatBytes(16);
    for (int copy = 0; copy < 3; ++copy) std::memcpy(image.data() + kFatStart + copy * kFatBytes, fat.data(), kFatBytes);
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        tst::RecordingDisk disk(image.size());
        disk.bytes = image;
        disk.badReads = c.badReads;
        Fat32Geometry g = GeometryOf(16);
        g.fatCount = 3;
        g.fatBytes = kFatBytes;
        g.fatsMirrored = c.mirrored;
        g.dataStart = kFatStart + 3 * kFatBytes;
        FatTableWindow window;
        uint32_t v = 0;
        bool ok = window.Entry(disk, g, 16, 5, false, v);
        EXPECT_EQ(c.first, Answer(ok, v));
        v = 0;
        ok = window.Entry(disk, g, 16, 256, false, v);
        EXPECT_EQ(c.second, Answer(ok, v));
        EXPECT_EQ(c.requests, disk.log);
        v = 0;
        ok = ReadFatEntry(disk, g, 256, v);
        EXPECT_EQ(c.second, Answer(ok, v)) << "single read";
    }
}

} // namespace fat_entry_readers
