// The names the windows show: lettered volumes named after their letter and
// label with the system's sizes, unlettered ones after the label in their
// own file system, and the whole-disk entry of a disk left without a list.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ErrorBox.h"
#include "disk/PartitionList.h"
#include "disk/PartitionNaming.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/disk/DiskFixture.h"

namespace {

using dtst::EntryAt;
using dtst::ListOf;
using dtst::Row;

// Tests the pass that names each entry of a scanned disk, and the helpers it relies on. Most tests
// build a sparse image with the test builders, attach it through a disk map file, run Scan and
// then NamePartitions on the live table, and read entries back through EntryAt. Lettered volumes
// get their free space, type and label from the map file, while unlettered entries are named from
// labels read off the image. Faults named in the map file make layout requests fail.
// GetVolumeDevicePath, ReadVolumeLabel, AddUnallocatedDiskEntry and IsDiskInTable are also driven
// directly, with hand-built boot sectors and MFT records.
constexpr uint64_t kNamingTotal = 1000000;

class Naming : public dtst::DiskTest {
protected:
    void TearDown() override {
        // VolumeDevicePathAllowsOneTrack drops the retry pause to 0, so it is put back to 1000
        // before the base teardown runs. Later tests therefore see the usual pause.
        SetVolumeOpenRetryPause(1000);
        DiskTest::TearDown();
    }
    // This is the table that Scan fills and that NamePartitions writes names into.
    DiskTable* Table() { return g_Partition.m_pDiskTable; }
};

// FAT32 images get 1 sector per cluster and FAT12/16 get 4. The label defaults to empty, which
// leaves the volume unlabelled.
tb::FatFormat Fat(tb::FatKind kind, uint64_t sectors, const std::string& label = "") {
    tb::FatFormat f;
    f.kind = kind;
    f.sectors = sectors;
    f.sectorsPerCluster = kind == tb::FatKind::Fat32 ? 1 : 4;
    f.label = label;
    return f;
}

// A lettered FAT32 volume without a label: "f: Local Disk", with the sizes the
// system reports rather than the partition table's.
TEST_F(Naming, LetteredVolumeTakesItsLetterLabelAndSystemSizes) {
    {
        tb::SparseImage img(Path("d0.img"), kNamingTotal * 512);
        // Type 0x0C at sector 2048 with 204,800 sectors, and type 0x07 at 300,000 with 100,000
        // sectors. These become Partition1 and Partition2 in the expected device paths.
        tb::MbrDisk().Primary(0, 0x0C, 2048, 204800).Primary(1, 0x07, 300000, 100000).Write(img);
        tb::FatVolume(img, 2048, Fat(tb::FatKind::Fat32, 204800)).Flush();
        tb::NtfsOptions o;
        o.label = "Work";
        o.totalSectors = 100000;
        tb::NtfsVolume(o).Write(img, 300000);
    }
    // The map file supplies the system's view: F's free bytes, and G's free bytes, removable type
    // and label.
    Attach(tb::DiskMapFile()
               .Disk(0, "d0.img")
               .Volume('F', 0, 2048, "free=1048576")
               .Volume('G', 0, 300000, "free=2048 type=removable label=Work"));
    Scan();
    NamePartitions(0, Table());
    const PartitionEntry* f = EntryAt(0, 2048);
    EXPECT_STREQ("f: Local Disk", f->szName);
    EXPECT_STREQ("\\Device\\Harddisk0\\Partition1", f->szDevicePath);
    EXPECT_EQ(1, f->bInLayout);
    // Capacity is 204,800 × 512 = 104,857,600 bytes. Used is that minus the map's 1,048,576 free
    // bytes, giving 103,809,024.
    EXPECT_EQ(204800u * 512, f->qwCapacityBytes);
    EXPECT_EQ(1048576u, f->qwFreeBytes);
    EXPECT_EQ(204800u * 512 - 1048576, f->qwUsedBytes);
    const PartitionEntry* g = EntryAt(0, 300000);
    EXPECT_STREQ("g: Work", g->szName);
    EXPECT_STREQ("\\Device\\Harddisk0\\Partition2", g->szDevicePath);
    // 100,000 × 512 = 51,200,000 bytes minus the 2,048 free bytes gives 51,197,952 used.
    EXPECT_EQ(100000u * 512 - 2048, g->qwUsedBytes);
}

// Without a letter: the label the file system holds, or "(*)New Volume".
TEST_F(Naming, UnletteredPartitionsTakeTheirFileSystemsLabel) {
    {
        tb::SparseImage img(Path("d0.img"), kNamingTotal * 512);
        // Four primaries: NTFS, FAT32, FAT16 and FAT12. Each is laid out so the label has to come
        // from a different place on disk.
        tb::MbrDisk()
            .Primary(0, 0x07, 2048, 131072)
            .Primary(1, 0x0C, 200000, 140000)
            .Primary(2, 0x06, 400000, 60000)
            .Primary(3, 0x01, 500000, 4000)
            .Write(img);
        tb::NtfsOptions o;
        o.label = "Archive";
        tb::NtfsVolume(o).Write(img, 2048);
        tb::FatVolume(img, 200000, Fat(tb::FatKind::Fat32, 140000, "DATA")).Flush();
        tb::FatVolume fat16(img, 400000, Fat(tb::FatKind::Fat16, 60000));
        // A raw 32-byte root directory entry: an 11-byte space-padded name, then the attribute
        // byte at offset 11.
        std::array<uint8_t, 32> label{};
        std::memcpy(label.data(), "ROOTLBL    ", 11);
        // 0x08 is the FAT volume-label attribute, so this entry is read as the label rather than
        // as a file.
        label[11] = 0x08;
        fat16.AddRawEntry("/", label);
        fat16.Flush();
        tb::FatVolume(img, 500000, Fat(tb::FatKind::Fat12, 4000, "SMALL")).Flush();
    }
    Attach(tb::DiskMapFile().Disk(0, "d0.img"));
    Scan();
    NamePartitions(0, Table());
    EXPECT_STREQ("(*)Archive", EntryAt(0, 2048)->szName);
    EXPECT_STREQ("(*)DATA       ", EntryAt(0, 200000)->szName);    // the boot sector's 11 bytes
    EXPECT_STREQ("(*)ROOTLBL    ", EntryAt(0, 400000)->szName);    // "NO NAME": the root's label entry
    EXPECT_STREQ("(*)New Volume", EntryAt(0, 500000)->szName);     // FAT12 labels are not read
    for (uint64_t s : {2048u, 200000u, 400000u, 500000u}) EXPECT_EQ(1, EntryAt(0, s)->bInLayout) << s;
    // Free stretches where no partition starts keep their name.
    const PartitionEntry* gap = EntryAt(0, 133120);
    ASSERT_TRUE(gap);
    EXPECT_STREQ("(*)", gap->szName);
    EXPECT_EQ(0, gap->bInLayout);
}

// On a GPT disk whose first partition starts before byte 17,408, every
// unlettered entry, free stretches included, is "(*) GPT volume".
TEST_F(Naming, GptDiskWithAnEarlyFirstPartition) {
    {
        tb::SparseImage img(Path("d0.img"), kNamingTotal * 512);
        // The first partition starts at sector 30, which is byte 15,360 and so below 17,408. That
        // makes every entry "(*) GPT volume", even the second partition, despite its NTFS boot
        // sector.
        tb::GptDisk().Add(tb::GptDisk::kBasicData, 30, 2000).Add(tb::GptDisk::kBasicData, 20000, 80000).Write(img);
        img.WriteSector(20000, dtst::BootSector("NTFS"));
    }
    Attach(tb::DiskMapFile().Disk(0, "d0.img"));
    Scan();
    NamePartitions(0, Table());
    std::vector<Row> rows = ListOf(0);
    // At least the two partitions plus one free stretch.
    ASSERT_GE(rows.size(), 3u);
    for (const Row& r : rows) EXPECT_EQ("(*) GPT volume", r.name) << r.start;
}

// Only one partition's start matches, and its label is read. The free tail is expected at 133,120,
// one past the partition's last sector.
TEST_F(Naming, GptDiskPartitionsAreMatchedByTheirStart) {
    {
        tb::SparseImage img(Path("d0.img"), kNamingTotal * 512);
        tb::GptDisk().Add(tb::GptDisk::kBasicData, 2048, 133119).Write(img);
        tb::NtfsOptions o;
        o.label = "Docs";
        tb::NtfsVolume(o).Write(img, 2048);
    }
    Attach(tb::DiskMapFile().Disk(0, "d0.img"));
    Scan();
    NamePartitions(0, Table());
    EXPECT_STREQ("(*)Docs", EntryAt(0, 2048)->szName);
    EXPECT_EQ(1, EntryAt(0, 2048)->bInLayout);
    const PartitionEntry* tail = EntryAt(0, 133120);
    ASSERT_TRUE(tail);
    EXPECT_STREQ("(*)", tail->szName);
}

// When the extended layout request fails the disk's style decides.
TEST_F(Naming, WithoutTheExtendedLayout) {
    {
        tb::SparseImage img(Path("d0.img"), kNamingTotal * 512);
        tb::MbrDisk().Primary(0, 0x07, 2048, 131072).Write(img);
        tb::NtfsOptions o;
        o.label = "Old";
        tb::NtfsVolume(o).Write(img, 2048);
    }
    // The style forced into the table, the fault spec, and the expected name and layout flag for
    // the entry at 2048.
    struct Case {
        int style;
        const char* fail;
        const char* name;
        int inLayout;
    };
    const Case cases[] = {
        {kStyleMbr, "layout_ex", "(*)Old", 1},          // the old request answers
        {kStyleGpt, "layout_ex", "(*)Old", 0},          // read without a match
        {kStyleUnknown, "layout_ex", "(*) New volume", 0},
        {kStyleDynamicMbr, "layout_ex", "(*) New volume", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // The first attach and scan use a healthy image so the table is filled. Only the style is
        // then overwritten by hand.
        Attach(tb::DiskMapFile().Disk(0, "d0.img"));
        Scan();
        g_Partition.m_pDiskTable->aDisks[0].nStyle = c.style;
        // The re-attach makes just the extended layout request fail, so NamePartitions has to fall
        // back according to the forced style.
        Attach(tb::DiskMapFile().Disk(0, "d0.img").Fault(0, std::string("fail=") + c.fail));
        NamePartitions(0, Table());
        EXPECT_STREQ(c.name, EntryAt(0, 2048)->szName);
        EXPECT_EQ(c.inLayout, EntryAt(0, 2048)->bInLayout);
        // The tables are freed so that the next case's Scan starts from nothing.
        g_Partition.FreeTables();
    }
}

TEST_F(Naming, MbrDiskWithoutAnyLayoutEndsTheProgram) {
    {
        tb::SparseImage img(Path("d0.img"), kNamingTotal * 512);
        tb::MbrDisk().Primary(0, 0x07, 2048, 131072).Write(img);
    }
    Attach(tb::DiskMapFile().Disk(0, "d0.img"));
    Scan();
    // Both the extended and the older layout request fail.
    Attach(tb::DiskMapFile().Disk(0, "d0.img").Fault(0, "fail=layout_ex,layout"));
    tst::BoxRecorder boxes;
    // NamePartitions is expected to show one box and exit with code 99. ExitCodeOf captures that
    // exit so the test can go on.
    EXPECT_EQ(99, tst::ExitCodeOf([&] { NamePartitions(0, Table()); }));
    ASSERT_EQ(1u, boxes.Boxes().size());
    EXPECT_EQ("Get partition layout error.", boxes.Boxes()[0].text);
}

// A volume that starts one track (63 sectors) after the entry is the entry's.
TEST_F(Naming, VolumeDevicePathAllowsOneTrack) {
    {
        tb::SparseImage img(Path("d0.img"), kNamingTotal * 512);
        tb::MbrDisk().Primary(0, 0x07, 63, 100000).Primary(1, 0x07, 200000, 100000).Write(img);
    }
    Attach(tb::DiskMapFile().Disk(0, "d0.img").Volume('H', 0, 63).Volume('J', 0, 200000));
    char out[kPartitionTextBytes] = "";
    // The root may be given as "h:\\" or as "j:". Asked at 0, volume H at 63 still matches because
    // it lies 63 sectors later.
    EXPECT_EQ(0, GetVolumeDevicePath(0, "h:\\", 0, 512, out));
    EXPECT_STREQ("\\Device\\Harddisk0\\Partition1", out);
    out[0] = '\0';
    EXPECT_EQ(0, GetVolumeDevicePath(0, "j:", 200000, 512, out));
    EXPECT_STREQ("\\Device\\Harddisk0\\Partition2", out);
    // 1 is far off. 199,936 puts J's volume 64 sectors later, one more than a track. 200,001 puts
    // the volume before the asked start. All three find no path, yet still return 0.
    for (uint64_t start : {1u, 199936u, 200001u}) {
        out[0] = '\0';
        EXPECT_EQ(0, GetVolumeDevicePath(0, "j:", start, 512, out));
        EXPECT_STREQ("", out) << start;
    }
    // A sector size of 0 or 520 gives 9, as does a letter with no volume at all.
    EXPECT_EQ(9, GetVolumeDevicePath(0, "j:", 200000, 0, out));
    EXPECT_EQ(9, GetVolumeDevicePath(0, "j:", 200000, 520, out));
    // With a pause of 0 the 21 open attempts for "k:" finish at once.
    SetVolumeOpenRetryPause(0);
    EXPECT_EQ(9, GetVolumeDevicePath(0, "k:", 200000, 512, out));  // no such volume, 21 attempts
    tst::BoxRecorder boxes;
    // Disk -1 returns -1 and shows exactly one box.
    EXPECT_EQ(-1, GetVolumeDevicePath(-1, "j:", 200000, 512, out));
    EXPECT_EQ(1u, boxes.Boxes().size());
}

// The label reader on damaged $Volume records: whatever it cannot read
// leaves the name empty, and nothing is read outside the record.
TEST_F(Naming, NtfsLabelFromDamagedRecords) {
    // kStart is the partition's first sector. kMftCluster is the MFT cluster number written into
    // the boot sector.
    constexpr uint64_t kStart = 2048, kMftCluster = 4;
    // The sectors-per-cluster byte is passed in. The MFT's cluster number goes at offset 48, the
    // NTFS boot-sector field for it.
    auto boot = [](uint8_t spcByte) {
        std::vector<uint8_t> b = dtst::BootSector("NTFS", 512, spcByte);
        tb::PutU64(b, 48, kMftCluster);
        return b;
    };
    // A 1024-byte MFT record with the "FILE" signature at 0 and the first attribute's offset at
    // 20.
    auto record = [](uint32_t firstAttribute) {
        std::vector<uint8_t> r(1024, 0);
        tb::PutText(r, 0, "FILE");
        tb::PutU16(r, 20, static_cast<uint16_t>(firstAttribute));
        return r;
    };
    // Resident attribute header: type at +0, total length at +4, non-resident flag at +8, value
    // length at +16, and value offset 24 at +20. The UTF-16 value follows at +24.
    auto attribute = [](std::vector<uint8_t>& r, uint32_t at, uint32_t type, uint32_t length, uint8_t nonResident,
                        const std::u16string& value) {
        tb::PutU32(r, at, type);
        tb::PutU32(r, at + 4, length);
        r[at + 8] = nonResident;
        tb::PutU32(r, at + 16, static_cast<uint32_t>(2 * value.size()));
        tb::PutU16(r, at + 20, 24);
        for (size_t i = 0; i < value.size(); ++i) tb::PutU16(r, at + 24 + 2 * i, value[i]);
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> rec;
        int result;
        const char* name;
    };
    std::vector<Case> cases;
    {
        // A 72-byte 0x10 attribute at 56 places the 0x60 volume-name attribute at 56 + 72 = 128.
        // The reader must step over the first attribute to reach it.
        auto r = record(56);
        attribute(r, 56, 0x10, 72, 0, u"");
        attribute(r, 128, 0x60, 40, 0, u"Vol");
        cases.push_back({"label after another attribute", r, 1, "(*)Vol"});
    }
    {
        auto r = record(56);
        attribute(r, 56, 0x50, 0x108, 0, u"");  // longer than 255 bytes: the whole length counts
        attribute(r, 56 + 0x108, 0x60, 40, 0, u"Long");
        cases.push_back({"long attribute before it", r, 1, "(*)Long"});
    }
    {
        auto r = record(56);
        attribute(r, 56, 0x60, 40, 1, u"Vol");
        cases.push_back({"non-resident", r, 0, ""});
    }
    {
        auto r = record(56);
        attribute(r, 56, 0x60, 24, 0, u"");
        cases.push_back({"too short", r, 0, ""});
    }
    {
        auto r = record(56);
        attribute(r, 56, 0x60, 40, 0, u"Vol");
        tb::PutU32(r, 56 + 16, 5000);  // value length beyond the record
        cases.push_back({"value past the record", r, 0, ""});
    }
    {
        auto r = record(56);
        // A length of 2000 sends the next step to 2056, beyond the 1024-byte record.
        attribute(r, 56, 0x10, 2000, 0, u"");
        cases.push_back({"walk past the record", r, 0, ""});
    }
    {
        auto r = record(56);
        attribute(r, 56, 0x10, 72, 0, u"");
        // The 0xFFFFFFFF end marker stops the walk. This counts as a finished read (1) with no
        // label.
        tb::PutU32(r, 128, 0xFFFFFFFF);
        cases.push_back({"end marker", r, 1, ""});
    }
    {
        auto r = record(56);
        // A zero length also returns 1 with an empty name, instead of stepping in place.
        attribute(r, 56, 0x10, 0, 0, u"");
        cases.push_back({"zero length", r, 1, ""});
    }
    {
        auto r = record(56);
        r[0] = 'B';
        cases.push_back({"no FILE signature", r, 0, ""});
    }
    {
        // At 1020 only 4 bytes remain, too few for an attribute header.
        auto r = record(1020);
        cases.push_back({"first attribute at the record's end", r, 0, ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            tb::SparseImage img(Path("d0.img"), kNamingTotal * 512);
            img.WriteSector(kStart, boot(8));
            // With 8 sectors per cluster, the MFT begins at sector 2048 + 4 × 8 = 2080, which is
            // byte 1,064,960. The extra 3072 bytes reach record 3 of 1024 bytes, the $Volume
            // record.
            img.Write((kStart + kMftCluster * 8) * 512 + 3072, c.rec);
        }
        Attach(tb::DiskMapFile().Disk(0, "d0.img"));
        // Starting from "junk" shows that every case rewrites the output, even the ones that fail.
        char out[kPartitionTextBytes] = "junk";
        EXPECT_EQ(c.result, ReadVolumeLabel(0, kStart, "NTFS", 512, out));
        EXPECT_STREQ(c.name, out);
    }
    // Clusters of 2^12 sectors are written as 0xF4.
    {
        tb::SparseImage img(Path("d0.img"), kNamingTotal * 512);
        // 0xF4 read as a signed byte is -12, so a cluster is 2^12 = 4096 sectors. The MFT is then
        // at sector 2048 + 4 × 4096 = 18,432.
        img.WriteSector(kStart, boot(0xF4));
        auto r = record(56);
        attribute(r, 56, 0x60, 40, 0, u"Big");
        img.Write((kStart + kMftCluster * 4096) * 512 + 3072, r);
    }
    Attach(tb::DiskMapFile().Disk(0, "d0.img"));
    char out[kPartitionTextBytes];
    // The file system name is matched without regard to case.
    EXPECT_EQ(1, ReadVolumeLabel(0, kStart, "ntfs", 512, out));
    EXPECT_STREQ("(*)Big", out);
}

TEST_F(Naming, LabelReaderRefusals) {
    { tb::SparseImage img(Path("d0.img"), kNamingTotal * 512); }
    Attach(tb::DiskMapFile().Disk(0, "d0.img"));
    char out[kPartitionTextBytes] = "junk";
    // A file system the reader does not handle returns 0 and empties the output.
    EXPECT_EQ(0, ReadVolumeLabel(0, 2048, "Ext3", 512, out));
    EXPECT_STREQ("", out);
    EXPECT_EQ(1, ReadVolumeLabel(3, 2048, "NTFS", 512, out));  // the disk cannot be opened
    tst::BoxRecorder boxes;
    // Disk -1 returns -1 and shows the invalid-disk box.
    EXPECT_EQ(-1, ReadVolumeLabel(-1, 2048, "NTFS", 512, out));
    ASSERT_EQ(1u, boxes.Boxes().size());
    EXPECT_EQ("Invalid disk ID.", boxes.Boxes()[0].text);
}

// A FAT32 root cluster below 2 names no cluster: no label is read from it.
TEST_F(Naming, Fat32RootClusterBelowTwo) {
    {
        tb::SparseImage img(Path("d0.img"), kNamingTotal * 512);
        std::vector<uint8_t> b = dtst::BootSector("FAT32", 512, 1);
        // The boot sector's 11-byte label at offset 71 is "NO NAME    ". That sends the reader on
        // to the root directory for the label entry.
        tb::PutText(b, 71, "NO NAME    ");
        // Reserved sectors 32 at 14, two FATs at 16, 100 sectors per FAT at 36, and root cluster 0
        // at 44. The root cluster is the only field that should stop the read.
        tb::PutU16(b, 14, 32);
        b[16] = 2;
        tb::PutU32(b, 36, 100);
        tb::PutU32(b, 44, 0);
        img.WriteSector(2048, b);
    }
    Attach(tb::DiskMapFile().Disk(0, "d0.img"));
    char out[kPartitionTextBytes];
    EXPECT_EQ(0, ReadVolumeLabel(0, 2048, "FAT32", 512, out));
    EXPECT_STREQ("", out);
}

// No Scan is run. Each case allocates empty tables and fills in disk 0 by hand, so
// AddUnallocatedDiskEntry sees a list holding only its head.
TEST_F(Naming, WholeDiskEntryForAnEmptyList) {
    { tb::SparseImage img(Path("d0.img"), kNamingTotal * 512); }
    Attach(tb::DiskMapFile().Disk(0, "d0.img"));
    struct Case {
        int style;
        uint64_t start;
        int kind;
    };
    // MBR starts free space at 2048 and GPT at 34. Dynamic MBR gets kind 0.
    for (const Case& c : {Case{kStyleMbr, 2048, kKindMbrFree}, Case{kStyleGpt, 34, kKindGptFree},
                          Case{kStyleUnknown, 2048, kKindUnknownStyle}, Case{kStyleDynamicMbr, 2048, 0}}) {
        SCOPED_TRACE(c.style);
        g_Partition.AllocateTables();
        DiskEntry& d = g_Partition.m_pDiskTable->aDisks[0];
        d.nDisk = 0;
        d.nStyle = c.style;
        d.nBytesPerSector = 512;
        d.qwTotalSectors = kNamingTotal;
        EXPECT_EQ(1, AddUnallocatedDiskEntry(0, Table()));
        // For GPT the row is start 34, end 999,999, length 999,966, its kind, "Unallocated",
        // "(*)".
        const std::vector<Row> want = {{c.start, kNamingTotal - 1, kNamingTotal - c.start, c.kind, "Unallocated", "(*)"}};
        EXPECT_EQ(want, ListOf(0));
        // pHead is the list's head, so the added entry is the one after it.
        const PartitionEntry* e = d.pHead->pNext;
        // For GPT, 999,966 × 512 = 511,982,592 bytes, all of them free.
        EXPECT_EQ((kNamingTotal - c.start) * 512, e->qwCapacityBytes);
        EXPECT_EQ(e->qwCapacityBytes, e->qwFreeBytes);
        EXPECT_EQ(512, e->nBytesPerSector);
        // A list that has an entry is left alone.
        EXPECT_EQ(1, AddUnallocatedDiskEntry(0, Table()));
        EXPECT_EQ(1u, ListOf(0).size());
        g_Partition.FreeTables();
    }
}

TEST_F(Naming, DiskInTable) {
    g_Partition.AllocateTables();
    // After AllocateTables every slot's nDisk is -1, so only slot 2 answers to disk 2.
    g_Partition.m_pDiskTable->aDisks[2].nDisk = 2;
    EXPECT_TRUE(IsDiskInTable(2, Table()));
    EXPECT_FALSE(IsDiskInTable(3, Table()));
    // A null table answers false without a box. Only the out-of-range -1 shows one.
    EXPECT_FALSE(IsDiskInTable(2, nullptr));
    tst::BoxRecorder boxes;
    EXPECT_FALSE(IsDiskInTable(-1, Table()));
    EXPECT_EQ(1u, boxes.Boxes().size());
}

} // namespace
