// The tables before and after the scan, and the queries the windows make.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "disk/PartitionList.h"
#include "tests/disk/DiskFixture.h"

namespace {

constexpr uint64_t kQueryTotal = 1000000;

TEST(DiskTables, BeforeTheScanEveryDiskIsAbsent) {
    g_Partition.AllocateTables();
    // UseLiveTable is true once tables exist and false again after FreeTables.
    ASSERT_TRUE(g_Partition.UseLiveTable());
    for (int d = 0; d < kMaxDisks; ++d) {
        SCOPED_TRACE(d);
        const DiskEntry& e = g_Partition.m_pDiskTable->aDisks[d];
        // nDisk -1 marks a slot that no scan has claimed, which is why IsDiskPresent is false.
        EXPECT_EQ(-1, e.nDisk);
        EXPECT_EQ(kStyleUnknown, e.nStyle);
        EXPECT_STREQ("", e.szName);
        ASSERT_TRUE(e.pHead);
        EXPECT_EQ(kKindListHead, e.pHead->nKind);
        EXPECT_EQ(-1, e.pHead->nDisk);
        EXPECT_EQ(nullptr, e.pHead->pNext);
        // The default geometry lives in g_aDiskGeometry, apart from the disk table: 512 bytes a
        // sector, 255 tracks a cylinder, 63 sectors a track.
        EXPECT_EQ(512u, g_aDiskGeometry[d].nBytesPerSector);
        EXPECT_EQ(255u, g_aDiskGeometry[d].nTracksPerCylinder);
        EXPECT_EQ(63u, g_aDiskGeometry[d].nSectorsPerTrack);
        EXPECT_FALSE(g_Partition.IsDiskPresent(d));
        // A list that holds only its head has no partitions: walks never stand on the head.
        EXPECT_EQ(0, g_Partition.FirstPartition(d));
        EXPECT_TRUE(g_Partition.IsPartitionEnd());
        EXPECT_EQ(0, g_Partition.GetPartitionCount(d));
    }
    g_Partition.FreeTables();
    EXPECT_FALSE(g_Partition.UseLiveTable());
}

// Each method that takes a disk number refuses one outside 0 to 63 with the
// box and its error value.
TEST(DiskTables, DiskNumbersOutside0To63AreRefusedByEveryQuery) {
    g_Partition.AllocateTables();
    // Bad numbers are tried on both sides of the 0 to 63 range.
    for (int bad : {-1, -64, 64, 1000}) {
        SCOPED_TRACE(bad);
        tst::BoxRecorder boxes;
        char name[256], fs[256], bigName[kPartitionTextBytes], bigFs[kPartitionTextBytes];
        // The 7s show which outputs a refused call overwrites: the sector count is reset to 0.
        uint64_t a = 7, b = 7, c = 7;
        std::string s = "old";
        EXPECT_FALSE(g_Partition.IsDiskPresent(bad));
        EXPECT_EQ(0, g_Partition.IsDiskWritable(bad));
        EXPECT_EQ(-1, g_Partition.FirstPartition(bad));
        EXPECT_EQ(-1, g_Partition.GetPartitionCount(bad));
        // Even when refused, the name lookup returns 1 and clears the string.
        EXPECT_EQ(1, g_Partition.GetPartitionNameByStart(bad, 63, s));
        EXPECT_EQ("", s);
        EXPECT_EQ(-1, g_Partition.GetPartitionEndSector(bad, 63, a));
        EXPECT_EQ(-1, g_Partition.GetPartitionSectorCount(bad, 0, 63, a));
        EXPECT_EQ(0u, a);
        EXPECT_EQ(-1, g_Partition.GetPartitionDetails(bad, 63, bigName, a, b, c, bigFs));
        EXPECT_EQ(-1, g_Partition.GetPartitionKind(bad, 63));
        EXPECT_EQ(UINT64_MAX, g_Partition.GetPartitionToken(bad, 63));
        // The disk name's error value is a single 0xFF character.
        EXPECT_EQ(std::string(1, '\xFF'), g_Partition.GetDiskName(bad));
        EXPECT_EQ(UINT64_MAX, g_Partition.GetDiskToken(bad));
        EXPECT_EQ(UINT64_MAX, g_Partition.GetDiskSectorCount(bad));
        EXPECT_EQ(-1, g_Partition.GetPartitionStyle(bad));
        auto shown = boxes.Boxes();
        // One box for each of the 14 calls above. Each refused query shows exactly one.
        EXPECT_EQ(14u, shown.size());
        for (auto& box : shown) {
            EXPECT_EQ("Invalid disk ID.", box.text);
            EXPECT_EQ("异常!", box.caption);
        }
        (void)name;
        (void)fs;
    }
    g_Partition.FreeTables();
}

TEST(DiskTables, WithoutTablesTheQueriesAnswerSafely) {
    // With no tables, each query answers with a fixed default instead of a box.
    g_Partition.FreeTables();
    uint64_t v = 5;
    std::string s = "x";
    char n[kPartitionTextBytes] = "keep", f[kPartitionTextBytes] = "y";
    EXPECT_EQ(0, g_Partition.FirstPartition(0));
    EXPECT_EQ(0, g_Partition.NextPartition());
    EXPECT_TRUE(g_Partition.IsPartitionEnd());
    EXPECT_EQ(0, g_Partition.GetPartitionCount(0));
    // Kind and token both answer 9 when there are no tables.
    EXPECT_EQ(9, g_Partition.GetPartitionKind(0, 63));
    EXPECT_EQ(9u, g_Partition.GetPartitionToken(0, 63));
    EXPECT_EQ(0, g_Partition.GetPartitionStyle(0));
    EXPECT_EQ(0u, g_Partition.GetDiskSectorCount(0));
    EXPECT_EQ("", g_Partition.GetDiskName(0));
    EXPECT_EQ(1, g_Partition.GetPartitionNameByStart(0, 63, s));
    EXPECT_EQ("", s);
    EXPECT_EQ(0, g_Partition.GetPartitionEndSector(0, 63, v));
    // The end sector falls back to start - 1: 63 gives 62.
    EXPECT_EQ(62u, v);
    EXPECT_EQ(0, g_Partition.GetPartitionDetails(0, 63, n, v, v, v, f));
    // Details return 0, leave the name buffer as it was, and empty the file system text.
    EXPECT_STREQ("keep", n);
    EXPECT_STREQ("", f);
}

// Disk 0 holds NTFS at 63 for 1985 sectors (ending at 2047), then FAT32 at 2048 for 100,000
// sectors (ending at 102,047). The free stretch starts at 102,048.
class Queries : public dtst::DiskTest {
protected:
    // Disk 0: NTFS at 63, FAT32 at 2,048 (named as the naming pass would),
    // then free space; disk 1: blank.
    void SetUp() override {
        dtst::DiskTest::SetUp();
        {
            tb::SparseImage a(Path("a.img"), kQueryTotal * 512), b(Path("b.img"), 50000 * 512);
            tb::MbrDisk().Primary(0, 0x07, 63, 1985).Primary(1, 0x0C, 2048, 100000).Write(a);
            a.WriteSector(63, dtst::BootSector("NTFS"));
            a.WriteSector(2048, dtst::BootSector("FAT32"));
        }
        Attach(tb::DiskMapFile().Disk(0, "a.img").Disk(1, "b.img"));
        Scan();
        Name(63, "c: System");
        Name(2048, std::string(600, 'L'));  // longer than any copy
    }
    void Name(uint64_t start, const std::string& name) {
        // EntryAt gives a const entry. The cast lets the fixture write names straight into the
        // live table, standing in for the naming pass.
        auto* e = const_cast<PartitionEntry*>(dtst::EntryAt(0, start));
        ASSERT_TRUE(e);
        CopyText(e->szName, name.c_str());
    }
};

TEST_F(Queries, WalkWithTheSharedCursor) {
    ASSERT_EQ(3, g_Partition.GetPartitionCount(0));  // two partitions and the trailing stretch
    std::vector<std::string> names, systems;
    std::vector<uint64_t> starts;
    std::vector<bool> last;
    // FirstPartition returns 2 when the disk has entries. It returns 0 for an empty or absent list
    // and -1 for a bad number.
    ASSERT_EQ(2, g_Partition.FirstPartition(0));
    while (!g_Partition.IsPartitionEnd()) {
        char name[256], fs[256];
        int disk = -1;
        uint8_t inLayout = 9;
        uint64_t start = 0;
        // GetCurrentPartition copies into 256-byte buffers, so the 600-character name arrives cut
        // to 255 characters and terminated.
        EXPECT_EQ(2, g_Partition.GetCurrentPartition(name, fs, disk, inLayout, start));
        EXPECT_EQ(0, disk);
        // No naming pass ran, so every entry still has bInLayout 0.
        EXPECT_EQ(0, inLayout);
        names.push_back(name);
        systems.push_back(fs);
        starts.push_back(start);
        last.push_back(g_Partition.IsLastPartition());
        g_Partition.NextPartition();
    }
    // The trailing stretch starts at 2048 + 100,000 = 102,048.
    EXPECT_EQ((std::vector<uint64_t>{63, 2048, 102048}), starts);
    EXPECT_EQ((std::vector<std::string>{"NTFS", "FAT32", "Unallocated"}), systems);
    EXPECT_EQ("c: System", names[0]);
    EXPECT_EQ(std::string(255, 'L'), names[1]);  // cut, and terminated
    EXPECT_EQ((std::vector<bool>{false, false, true}), last);
    // Once past the end, NextPartition returns 0, IsLastPartition stays true, and
    // GetCurrentPartition returns 0 with the name emptied.
    EXPECT_EQ(0, g_Partition.NextPartition());
    EXPECT_TRUE(g_Partition.IsLastPartition());
    char name[256] = "x", fs[256] = "y";
    int disk = 0;
    uint8_t inLayout = 0;
    uint64_t start = 0;
    EXPECT_EQ(0, g_Partition.GetCurrentPartition(name, fs, disk, inLayout, start));
    EXPECT_STREQ("", name);

    // Disk 6 was never attached, so its list has only a head: 0, and the cursor is at the end.
    EXPECT_EQ(0, g_Partition.FirstPartition(1 + 5));  // no disk 6
    EXPECT_TRUE(g_Partition.IsPartitionEnd());
    EXPECT_EQ(0, g_Partition.GetPartitionCount(6));
}

TEST_F(Queries, NameByStartAcceptsOneTrackEitherWay) {
    struct Case { uint64_t asked; const char* name; };
    // A start matches exactly or exactly 63 sectors away. 0 and 126 both hit 63, and 2111 hits
    // 2048, while 64, one sector off, hits nothing. A null name stands for 255 'L's.
    const Case cases[] = {{63, "c: System"}, {0, "c: System"}, {126, "c: System"}, {64, ""},
                          {1985, std::string(255, 'L').c_str()}, {2111, nullptr}, {2048, nullptr}, {5000, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        std::string s = "old";
        // The call returns 1 whether or not a start matches. A miss leaves the string empty.
        EXPECT_EQ(1, g_Partition.GetPartitionNameByStart(0, c.asked, s));
        EXPECT_EQ(c.name ? std::string(c.name) : std::string(255, 'L'), s);
    }
}

TEST_F(Queries, LookupsByStart) {
    uint64_t v = 0;
    // End is start + count - 1: 2048 + 100,000 - 1 = 102,047.
    EXPECT_EQ(0, g_Partition.GetPartitionEndSector(0, 2048, v));
    EXPECT_EQ(102047u, v);
    EXPECT_EQ(0, g_Partition.GetPartitionEndSector(0, 5000, v));
    EXPECT_EQ(4999u, v);  // none: start - 1

    // The sector-count query returns 2 and picks its source by the style passed in. MBR reads the
    // entry's count, the dynamic GPT style finds nothing at 5000, and any other style gives the
    // disk's total.
    EXPECT_EQ(2, g_Partition.GetPartitionSectorCount(0, kStyleMbr, 2048, v));
    EXPECT_EQ(100000u, v);
    EXPECT_EQ(2, g_Partition.GetPartitionSectorCount(0, kStyleDynamicGpt, 5000, v));
    EXPECT_EQ(0u, v);
    EXPECT_EQ(2, g_Partition.GetPartitionSectorCount(0, kStyleUnknown, 2048, v));
    EXPECT_EQ(kQueryTotal, v);  // any other style: the whole disk

    char name[kPartitionTextBytes] = "", fs[kPartitionTextBytes] = "junk";
    uint64_t cap = 0, fr = 0, used = 9;
    EXPECT_EQ(2, g_Partition.GetPartitionDetails(0, 63, name, cap, fr, used, fs));
    EXPECT_STREQ("c: System", name);
    EXPECT_STREQ("NTFS", fs);
    // No system sizes were supplied, so capacity is 1985 × 512 = 1,016,320 bytes, all free, and
    // used is 0.
    EXPECT_EQ(1985ull * 512, cap);
    EXPECT_EQ(1985ull * 512, fr);
    EXPECT_EQ(0u, used);
    EXPECT_EQ(2, g_Partition.GetPartitionDetails(0, 2048, name, cap, fr, used, fs));
    // Details copy up to kPartitionTextBytes - 1 characters, unlike the 255 of
    // GetCurrentPartition.
    EXPECT_EQ(std::string(kPartitionTextBytes - 1, 'L'), name);
    strcpy(name, "kept");
    // No entry starts at 64: 0 is returned, the name is kept, and the file system text is emptied.
    EXPECT_EQ(0, g_Partition.GetPartitionDetails(0, 64, name, cap, fr, used, fs));
    EXPECT_STREQ("kept", name);
    EXPECT_STREQ("", fs);

    EXPECT_EQ(kKindPrimary, g_Partition.GetPartitionKind(0, 63));
    EXPECT_EQ(kKindMbrFree, g_Partition.GetPartitionKind(0, 102048));
    // A start with no entry gives kind 0 and token 0.
    EXPECT_EQ(0, g_Partition.GetPartitionKind(0, 64));
    EXPECT_EQ(dtst::EntryAt(0, 2048)->qwToken, g_Partition.GetPartitionToken(0, 2048));
    EXPECT_EQ(0u, g_Partition.GetPartitionToken(0, 64));
}

TEST_F(Queries, DiskQueries) {
    EXPECT_EQ("Disk 0", g_Partition.GetDiskName(0));
    EXPECT_EQ("Disk 1", g_Partition.GetDiskName(1));
    // A slot with no disk gives an empty name and 0 sectors.
    EXPECT_EQ("", g_Partition.GetDiskName(2));
    EXPECT_EQ(kQueryTotal, g_Partition.GetDiskSectorCount(0));
    EXPECT_EQ(50000u, g_Partition.GetDiskSectorCount(1));
    EXPECT_EQ(0u, g_Partition.GetDiskSectorCount(2));
    EXPECT_EQ(g_Partition.m_pDiskTable->aDisks[1].qwToken, g_Partition.GetDiskToken(1));
    EXPECT_EQ(kStyleMbr, g_Partition.GetPartitionStyle(0));
    EXPECT_EQ(kStyleUnknown, g_Partition.GetPartitionStyle(1));
    EXPECT_TRUE(g_Partition.IsDiskWritable(0));
    EXPECT_TRUE(g_Partition.UseLiveTable());
}

// Stand-ins for the framework's combo box and list control.
struct FakeCombo {
    // Starts with "stale" so the test can tell whether ResetContent ran.
    std::vector<std::string> items{"stale"};
    std::string text;
    void ResetContent() { items.clear(); }
    int AddString(const char* s) {
        items.push_back(s);
        // Returns the new item's index, as a combo box does.
        return static_cast<int>(items.size()) - 1;
    }
    // The header's call is spelt SetWindowText, or SetWindowTextA where the
    // system headers came first in the compile (their macro renames it).
#pragma push_macro("SetWindowText")
#undef SetWindowText
    void SetWindowText(const char* s) { text = s; }
    void SetWindowTextA(const char* s) { text = s; }
#pragma pop_macro("SetWindowText")
};
struct FakeList {
    // Starts with one row so the test can check that existing rows are kept.
    std::vector<std::string> rows{"first"};
    int GetItemCount() const { return static_cast<int>(rows.size()); }
    int InsertItem(int at, const char* s) {
        rows.insert(rows.begin() + at, s);
        return at;
    }
};

TEST_F(Queries, DiskComboAndBlankRows) {
    FakeCombo box;
    // Returns 2. The box is filled with every present disk's name, and its text is set to disk 1's
    // name.
    EXPECT_EQ(2, g_Partition.FillDiskCombo(box, 1));
    EXPECT_EQ((std::vector<std::string>{"Disk 0", "Disk 1"}), box.items);
    EXPECT_EQ("Disk 1", box.text);
    // A second fill yields no duplicates, because the box is reset before it is filled.
    EXPECT_EQ(2, g_Partition.FillDiskCombo(box, 1));  // again: no duplicates
    EXPECT_EQ(2u, box.items.size());

    FakeCombo untouched;
    // A disk number that is in range but absent still returns 2, yet the box is left untouched.
    EXPECT_EQ(2, g_Partition.FillDiskCombo(untouched, 5));  // no disk 5: left as it was
    EXPECT_EQ((std::vector<std::string>{"stale"}), untouched.items);
    {
        tst::BoxRecorder boxes;
        EXPECT_EQ(-1, g_Partition.FillDiskCombo(untouched, -1));
        EXPECT_EQ(1u, boxes.Boxes().size());
    }

    FakeList list;
    // Returns 2 and adds 15 empty rows after the existing one, giving 16.
    EXPECT_EQ(2, g_Partition.AddBlankRows(list));
    ASSERT_EQ(16u, list.rows.size());
    EXPECT_EQ("first", list.rows[0]);
    EXPECT_EQ("", list.rows[15]);
}

TEST(FormatSize, UnitsByPowersOf1024) {
    struct Case { double bytes; const char* text; };
    const double k = 1024;
    // Below 1024 the unit is "bite". 1536 / 1024 = 1.5 gives "1.50 KB". Sizes up to and including
    // 2^40 stay in GB, so 2^40 reads "1024.00 GB". 2^50 reads "1.00 EB", 2^59 reads "512.00 EB",
    // and 2^60 gives an empty string.
    const Case cases[] = {
        {0, "0.00 bite"},
        {512, "512.00 bite"},
        {1023, "1023.00 bite"},
        {1536, "1.50 KB"},
        {k * k, "1.00 MB"},
        {k * k * k, "1.00 GB"},
        {k * k * k * k, "1024.00 GB"},        // 2^40 is still shown in GB
        {k * k * k * k * 1.5, "1.50 TB"},
        {std::ldexp(1.0, 50), "1.00 EB"},
        {std::ldexp(1.0, 59), "512.00 EB"},
        {std::ldexp(1.0, 60), ""},
    };
    // FormatSize is static, so it is called without the shared object.
    for (const Case& c : cases) EXPECT_EQ(c.text, CMyPartition::FormatSize(c.bytes)) << c.bytes;
}

} // namespace
