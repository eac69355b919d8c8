// Decoding of FAT boot sectors, directory entries, long names and DOS times.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "fat/format/FatChain.h"
#include "fat/format/FatLongName.h"
#include "fat/format/FatStructures.h"
#include "platform/ByteView.h"

namespace {

std::array<uint8_t, 32> Entry(const char* name11, uint8_t attr) {
    std::array<uint8_t, 32> e{};
    std::memcpy(e.data(), name11, 11);
    e[11] = attr;
    return e;
}

plm::ByteView View(const std::array<uint8_t, 32>& e) { return plm::ByteView(e.data(), e.size()); }

// A long-name entry holding `part` (up to 13 units) as a formatter writes it.
std::array<uint8_t, 32> LongPart(const std::u16string& part, bool padded = true) {
    static const int pos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::array<uint8_t, 32> e{};
    e[0] = 0x41;
    e[11] = 0x0F;
    for (size_t k = 0; k < 13; ++k) {
        uint16_t u = k < part.size() ? part[k] : (k == part.size() || !padded) ? 0x0000 : 0xFFFF;
        e[pos[k]] = static_cast<uint8_t>(u);
        e[pos[k] + 1] = static_cast<uint8_t>(u >> 8);
    }
    return e;
}

std::vector<uint8_t> Fat32Boot(uint16_t bps, uint8_t spc) {
    std::vector<uint8_t> b(512, 0);
    b[0] = 0xEB; b[1] = 0x58; b[2] = 0x90;
    std::memcpy(&b[3], "MSWIN4.1", 8);
    b[11] = static_cast<uint8_t>(bps); b[12] = static_cast<uint8_t>(bps >> 8);
    b[13] = spc;
    b[14] = 32;     // reserved sectors
    b[16] = 2;      // FATs
    b[21] = 0xF8;
    b[28] = 0x3F;   // hidden sectors 63
    b[32] = 0x00; b[33] = 0x00; b[34] = 0x10;  // 1,048,576 sectors
    b[36] = 0x00; b[37] = 0x04;                // 1,024 sectors per FAT
    b[44] = 2;                                 // root cluster
    b[48] = 1;
    b[50] = 6;
    b[64] = 0x80;
    b[66] = 0x29;
    b[67] = 0x78; b[68] = 0x56; b[69] = 0x34; b[70] = 0x12;
    std::memcpy(&b[71], "PHOTOS     ", 11);
    std::memcpy(&b[82], "FAT32   ", 8);
    b[510] = 0x55; b[511] = 0xAA;
    return b;
}

} // namespace

TEST(FatBootSector, Fat32FieldsLandWhereTheRecordKeepsThem) {
    std::vector<uint8_t> b = Fat32Boot(512, 8);
    FatBootSector boot;
    DecodeFatBootSector(plm::ByteView(b.data(), b.size()), FatBootLayout::Fat32, boot);
    EXPECT_EQ(0, std::memcmp(boot.szOemName, "MSWIN4.1", 8));
    EXPECT_EQ(512, boot.nBytesPerSector);
    EXPECT_EQ(8, boot.nSectorsPerCluster);
    EXPECT_EQ(32, boot.nReservedSectors);
    EXPECT_EQ(2, boot.nFatCount);
    EXPECT_EQ(0xF8, boot.bMedia);
    EXPECT_EQ(63, boot.nHiddenSectors);
    EXPECT_EQ(1048576, boot.nTotalSectors32);
    EXPECT_EQ(1024, boot.nSectorsPerFat32);
    EXPECT_EQ(2, boot.nRootCluster);
    EXPECT_EQ(6, boot.nBackupBootSector);
    EXPECT_EQ(0x80, boot.nDriveNumber);
    EXPECT_EQ(0x29, boot.nBootSignature);
    EXPECT_EQ(0x78, boot.abVolumeId[0]);
    EXPECT_EQ(0, std::memcmp(boot.szVolumeLabel, "PHOTOS     ", 11));
    EXPECT_EQ(0, std::memcmp(boot.szFsType, "FAT32   ", 8));
    EXPECT_EQ(0x55, boot.abSignature[0]);

    // With the 32-bit count 0 the 16-bit one stands in.
    b[32] = b[33] = b[34] = 0;
    b[19] = 0x34; b[20] = 0x12;
    DecodeFatBootSector(plm::ByteView(b.data(), b.size()), FatBootLayout::Fat32, boot);
    EXPECT_EQ(0x1234, boot.nTotalSectors32);
    EXPECT_EQ(0x1234, boot.nTotalSectors16);

    // A short read leaves what it did not hold zero instead of reading on.
    DecodeFatBootSector(plm::ByteView(b.data(), 40), FatBootLayout::Fat32, boot);
    EXPECT_EQ(0, boot.nRootCluster);
    EXPECT_EQ(8, boot.nSectorsPerCluster);
}

TEST(FatBootSector, Fat16LayoutKeepsTheExtendedFieldsAt36) {
    std::vector<uint8_t> b(512, 0);
    b[11] = 0x00; b[12] = 0x02;
    b[13] = 4;
    b[22] = 0xF0;  // 240 sectors per FAT (16-bit field)
    b[36] = 0x80;
    b[38] = 0x29;
    b[39] = 0xEF; b[40] = 0xBE; b[41] = 0xAD; b[42] = 0xDE;
    std::memcpy(&b[43], "FAT_REC_1  ", 11);
    std::memcpy(&b[54], "FAT16   ", 8);
    FatBootSector boot;
    DecodeFatBootSector(plm::ByteView(b.data(), b.size()), FatBootLayout::Fat16, boot);
    EXPECT_EQ(240, boot.nSectorsPerFat16);
    EXPECT_EQ(0, boot.nSectorsPerFat32);
    EXPECT_EQ(0x80, boot.nDriveNumber);
    EXPECT_EQ(0x29, boot.nBootSignature);
    EXPECT_EQ(0xDE, boot.abVolumeId[3]);
    EXPECT_EQ(0, std::memcmp(boot.szVolumeLabel, "FAT_REC_1  ", 11));
    EXPECT_EQ(0, std::memcmp(boot.szFsType, "FAT16   ", 8));
}

// Geometry that the readers cannot use is refused: a sector size that is 0
// or no multiple of 128, no sectors per cluster, or a cluster too large for
// the 409,600-byte buffer a directory cluster is read into.
TEST(FatBootSector, UnusableGeometryIsRefused) {
    struct Case {
        uint16_t bps;
        uint8_t spc;
        int expected;
    };
    const Case cases[] = {
        {512, 8, 0},     {4096, 8, 0},   {4096, 64, 0},  // 262,144-byte clusters fit
        {512, 128, 0},   {128, 1, 0},    {0, 8, -1},     {1000, 8, -1},
        {512, 0, -1},    {4096, 128, -1},                // 524,288 bytes: larger than the buffer
        {2048, 255, -1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> b = Fat32Boot(c.bps, c.spc);
        FatBootSector boot;
        DecodeFatBootSector(plm::ByteView(b.data(), b.size()), FatBootLayout::Fat32, boot);
        EXPECT_EQ(c.expected, CheckFatGeometry(boot)) << c.bps << " x " << int(c.spc);
        Fat32Geometry g;
        EXPECT_EQ(c.expected == 0, DescribeFat32(boot, 0, g));
    }
}

// Positions are 64-bit byte offsets from the partition's start; the last
// cluster is the lower of what the data area and the FAT can hold.
TEST(FatBootSector, Fat32GeometryInBytes) {
    std::vector<uint8_t> b = Fat32Boot(512, 8);
    FatBootSector boot;
    DecodeFatBootSector(plm::ByteView(b.data(), b.size()), FatBootLayout::Fat32, boot);
    Fat32Geometry g;
    ASSERT_TRUE(DescribeFat32(boot, 5000000000ull, g));
    EXPECT_EQ(5000000000ull + 32 * 512, g.fatStart);
    EXPECT_EQ(g.fatStart + 1024 * 512, g.fatEnd);
    EXPECT_EQ(g.fatStart + 2 * 1024 * 512, g.dataStart);
    EXPECT_EQ(4096u, g.clusterBytes);
    // (1,048,576 - 32 - 2,048) / 8 = 130,812 data clusters; the FAT has 131,072 entries.
    EXPECT_EQ(130813u, g.lastCluster);
    uint64_t at = 0;
    EXPECT_FALSE(g.ClusterOffset(1, at));
    EXPECT_FALSE(g.ClusterOffset(130814, at));
    ASSERT_TRUE(g.ClusterOffset(130813, at));
    EXPECT_EQ(g.dataStart + 130811ull * 4096, at);

    // A FAT too small for the data area bounds the clusters instead.
    b[36] = 0x01; b[37] = 0x00;  // one sector: 128 entries
    DecodeFatBootSector(plm::ByteView(b.data(), b.size()), FatBootLayout::Fat32, boot);
    ASSERT_TRUE(DescribeFat32(boot, 0, g));
    EXPECT_EQ(127u, g.lastCluster);
}

// The FAT the readers take, by the extended flags: the first, and while
// bit 7 is clear the others are copies of it; with bit 7 set, the one that
// bits 0-3 name, alone (the first when they name no FAT). The data area
// stays where the FATs end.
TEST(FatBootSector, Fat32FlagsNameTheFatRead) {
    struct Case {
        uint8_t flags;
        uint32_t fat;  // which FAT begins at fatStart
        uint32_t copies;
    };
    const Case cases[] = {{0x00, 0, 1}, {0x01, 0, 1}, {0x80, 0, 0}, {0x81, 1, 0}, {0x82, 0, 0}, {0x8F, 0, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> b = Fat32Boot(512, 8);
        b[40] = c.flags;
        FatBootSector boot;
        DecodeFatBootSector(plm::ByteView(b.data(), b.size()), FatBootLayout::Fat32, boot);
        Fat32Geometry g;
        ASSERT_TRUE(DescribeFat32(boot, 0, g));
        SCOPED_TRACE(int(c.flags));
        EXPECT_EQ(2u, g.fatCount);
        EXPECT_EQ(1024u * 512, g.fatBytes);
        EXPECT_EQ(32 * 512 + c.fat * g.fatBytes, g.fatStart);
        EXPECT_EQ(g.fatStart + g.fatBytes, g.fatEnd);
        EXPECT_EQ(c.copies, g.FatCopies());
        EXPECT_EQ(32 * 512 + 2 * g.fatBytes, g.dataStart);
    }
}

TEST(FatEntry, FieldsAndTimes) {
    auto e = Entry("REPORT  DOC", 0x20);
    e[14] = 0x7B; e[15] = 0x5A;  // 11:19:54 -> 0x5A7B (hour 11, minute 19, 27 * 2 s)
    e[16] = 0x8F; e[17] = 0x52;  // 2021-04-15 -> (41 << 9) | (4 << 5) | 15 = 0x528F
    e[18] = 0x90; e[19] = 0x52;  // 2021-04-16
    e[20] = 0x02; e[21] = 0x00;  // high word 2
    e[22] = 0x00; e[23] = 0x00;  // modified time 0
    e[24] = 0x00; e[25] = 0x00;  // modified date 0: 1980, month 0, day 0
    e[26] = 0x34; e[27] = 0x12;
    e[28] = 0x00; e[29] = 0x5E; e[30] = 0xD0; e[31] = 0xB2;  // 3,000,000,000 bytes
    EXPECT_EQ(0x21234u, FatEntryFirstCluster(View(e)));
    EXPECT_EQ(3000000000ull, FatEntrySize(View(e)));
    int32_t t[15];
    DecodeFatEntryTimes(View(e), t);
    const int32_t expected[15] = {2021, 4, 15, 11, 19, 54, 1980, 0, 0, 0, 0, 0, 2021, 4, 16};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(expected[i], t[i]) << i;
}

// The short name as text: trailing spaces dropped from the base and the
// extension, no dot without an extension, a deleted entry's lost first
// letter shown as '_'.
TEST(FatEntry, ShortNamesAsText) {
    struct Case {
        const char* stored;
        const char* text;
        const char* ext;
    };
    const Case cases[] = {
        {"README  TXT", "README.TXT", "TXT"},
        {"README     ", "README", ""},
        {"\xE5" "EST    TXT", "_EST.TXT", "TXT"},
        {"\xE5" "EPORT  TXT", "_EPORT.TXT", "TXT"},
        {"DATA    OLD", "DATA.OLD", "OLD"},   // a folder keeps its extension too
        {"A       B  ", "A.B", "B"},
        {"\x05" "BC     TXT", "\xE5" "BC.TXT", "TXT"},  // 0x05 stands for a real first byte 0xE5
    };
    for (const Case& c : cases) {
        auto e = Entry(c.stored, 0x20);
        EXPECT_EQ(c.text, FatShortName(View(e))) << c.text;
        char ext[4];
        FatEntryExtension(View(e), ext);
        EXPECT_STREQ(c.ext, ext);
    }
}

// The directory bit alone makes a folder, the label bit an entry that is no
// file; every other short entry is a file, whatever its read-only, hidden,
// system or archive bits.
TEST(FatEntry, RoleFollowsTheDirectoryAndLabelBits) {
    struct Case {
        uint8_t attr;
        FatEntryRole role;
    };
    const Case cases[] = {
        {0x0F, FatEntryRole::LongName}, {0x08, FatEntryRole::Label},  {0x28, FatEntryRole::Label},
        {0x10, FatEntryRole::Folder},   {0x12, FatEntryRole::Folder}, {0x16, FatEntryRole::Folder},
        {0x30, FatEntryRole::Folder},   {0x31, FatEntryRole::Folder}, {0x20, FatEntryRole::File},
        {0x21, FatEntryRole::File},     {0x22, FatEntryRole::File},   {0x27, FatEntryRole::File},
        {0x00, FatEntryRole::File},     {0x01, FatEntryRole::File},
    };
    for (const Case& c : cases) EXPECT_EQ(c.role, FatEntryRoleOf(c.attr)) << int(c.attr);
}

TEST(FatEntry, EndAndDotEntries) {
    std::array<uint8_t, 32> zero{};
    EXPECT_TRUE(FatEntryIsEnd(View(zero)));
    zero[31] = 1;  // a first byte 0 with other bytes set is no end
    EXPECT_FALSE(FatEntryIsEnd(View(zero)));
    EXPECT_TRUE(FatEntryIsEnd(plm::ByteView(zero.data(), 16)));  // a short piece cannot be an entry
    EXPECT_TRUE(FatEntryIsDot(View(Entry("..         ", 0x10))));
    EXPECT_FALSE(FatEntryIsDot(View(Entry("\xE5" "DD       ", 0x10))));
}

// Parts are taken in disk order (last part first) from slot 247 backwards;
// units 0x0000 and 0xFFFF are not stored; a 13-unit name has no terminator
// and is complete; parts beyond 20 are ignored.
TEST(FatLongNameState, GathersPartsInDiskOrder) {
    FatLongName n;
    EXPECT_TRUE(n.Empty());
    n.Take(View(LongPart(u"ame.txt")));
    n.Take(View(LongPart(u"A long file n")));
    EXPECT_EQ("A long file name.txt", n.Text());

    n.Clear();
    n.Take(View(LongPart(u"Thirteen_.txt")));
    EXPECT_EQ("Thirteen_.txt", n.Text());

    // 21 parts: the 21st (the name's first part, last on disk) finds no slot.
    n.Clear();
    for (int i = 0; i < 20; ++i) n.Take(View(LongPart(u"bbbbbbbbbbbbb")));
    n.Take(View(LongPart(u"aaaaaaaaaaaaa")));
    // 260 units; the node's field holds 259 bytes and a terminator.
    EXPECT_EQ(std::string(259, 'b'), n.Text());

    n.Clear();
    EXPECT_TRUE(n.Empty());
    EXPECT_EQ("", n.Text());
}

// Long names are converted to the OEM code page (936 here); characters it
// lacks become its default character; a name too long for the node's field
// is cut between characters, never inside a double-byte one.
TEST(FatLongNameState, ConvertsToTheOemCodePage) {
    FatLongName n;
    n.Take(View(LongPart(u"\u043f\u0440\u0438\u0432\u0435\u0442.txt")));  // привет.txt
    EXPECT_EQ("привет.txt", n.Text());
    n.Clear();
    n.Take(View(LongPart(u"\u7167\u7247.jpg")));  // 照片.jpg
    EXPECT_EQ("照片.jpg", n.Text());
    n.Clear();
    n.Take(View(LongPart(u"x\U0001F600.txt")));
    const std::string odd = n.Text();
    ASSERT_GE(odd.size(), 6u);
    EXPECT_EQ('x', odd.front());
    EXPECT_EQ(".txt", odd.substr(odd.size() - 4));
    EXPECT_EQ(std::string(odd.size() - 5, '?'), odd.substr(1, odd.size() - 5));

    // 20 parts of Chinese characters: 260 units give 520 bytes; 129 whole
    // characters fit in 259 bytes.
    n.Clear();
    for (int i = 0; i < 20; ++i) n.Take(View(LongPart(std::u16string(13, u'\u6587'))));  // 文
    std::string text = n.Text();
    EXPECT_EQ(258u, text.size());
    EXPECT_EQ(std::string("文"), text.substr(256, 2));
}

// The lookup of a cluster's entry inside a 409,600-byte window of the FAT
// (102,400 entries): outside the window the cluster itself comes back with
// -1; inside, the entry's full 32-bit value, with 2 only when that value's
// own entry is in the same window.
TEST(Fat32Window, NextClusterInsideAndOutsideTheWindow) {
    std::vector<uint8_t> w(kFatIoBytes, 0);
    auto put = [&](uint64_t index, uint32_t v) {
        for (int i = 0; i < 4; ++i) w[index * 4 + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint64_t first = 102400;  // the window of clusters 102,400 .. 204,799
    put(0, 102401);
    put(1, 300000);
    put(102399, 0x1FFFFFFF);
    struct Case {
        uint64_t cluster;
        uint64_t next;
        int result;
    };
    const Case cases[] = {
        {102400, 102401, 2}, {102401, 300000, -1}, {204799, 0x1FFFFFFF, -1},
        {204800, 204800, -1}, {5, 5, -1},
    };
    for (const Case& c : cases) {
        uint64_t next = 0;
        EXPECT_EQ(c.result, Fat32NextClusterInWindow(w.data(), first, c.cluster, &next)) << c.cluster;
        EXPECT_EQ(c.next, next) << c.cluster;
    }
}
