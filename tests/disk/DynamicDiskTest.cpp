// Dynamic disks: the private header, the database records and the list of
// volumes and free stretches, on MBR and GPT, with the damaged shapes a
// database can take.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ErrorBox.h"
#include "disk/DynamicDiskList.h"
#include "disk/LdmDatabase.h"
#include "disk/LdmPrivateHeader.h"
#include "disk/PartitionList.h"
#include "tests/builder/LdmDisk.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/disk/DiskFixture.h"
#include "tests/support/DiskMapInstall.h"

namespace {

using dtst::BootSector;
using dtst::ListOf;
using dtst::Row;

// Disk size in sectors for most tests. kOurs and kOther are the object ids of the two disk
// records, and kOtherId is the other disk's identifier text.
constexpr uint64_t kTotal = 300000;
constexpr uint64_t kOurs = 0x403, kOther = 0x406;
const char kOtherId[] = "c85a6ce4-edb3-4dbc-a3b9-7fba4b6e6f75";

// Each test builds a database with tb::LdmDisk, writes it into d0.img and attaches that file as
// disk 0 through the disk map. It then runs the whole list or calls one reader on a device opened
// on disk 0.
class Dynamic : public dtst::DiskTest {
protected:
    // The database of a group of two disks; this disk is kOurs.
    static tb::LdmDisk Group() {
        // This disk's record reuses the header's own disk id, so looking up the header's id finds
        // kOurs.
        tb::LdmDisk l;
        l.Disk(kOurs, "Disk1", l.header.diskId).Disk(kOther, "Disk2", kOtherId);
        return l;
    }
    using Boots = std::vector<std::pair<uint64_t, std::vector<uint8_t>>>;
    // The image is written in its own scope, before the map is installed. Each boot sector is
    // written at its absolute sector after the layout.
    void MakeMbr(tb::LdmDisk& l, const Boots& boots = {}, uint64_t total = kTotal, uint32_t ss = 512,
                 const std::string& extraMap = "") {
        {
            tb::SparseImage img(Path("d0.img"), total * ss, ss);
            l.WriteMbrDisk(img);
            for (auto& [s, b] : boots) img.WriteSector(s, b);
        }
        // extraMap appends further map lines to the disk line, such as a system volume with a
        // drive letter.
        AttachDisk(ss, extraMap);
    }
    void MakeGpt(tb::LdmDisk& l, const Boots& boots = {}, uint64_t total = kTotal, uint32_t ss = 512,
                 bool metadataFirst = true) {
        {
            tb::SparseImage img(Path("d0.img"), total * ss, ss);
            l.WriteGptDisk(img, metadataFirst);
            for (auto& [s, b] : boots) img.WriteSector(s, b);
        }
        AttachDisk(ss, "");
    }
    void AttachDisk(uint32_t ss, const std::string& extraMap) {
        std::string text = tb::DiskMapFile().Disk(0, "d0.img", false, ss).Text() + extraMap;
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(text, dir));
    }
    // The first two passes of the start-up scan, then the dynamic-disk list of disk 0.
    int List() {
        // Only the passes that set style and geometry run before the builder; its result, 1 or 0
        // in these tests, is handed back.
        g_Partition.AllocateTables();
        DetectPartitionStyles();
        ReadDiskGeometries(g_Partition.m_pDiskTable);
        return BuildDynamicDiskList(0, g_anPartitionStyle[0], g_aDiskGeometry[0].nBytesPerSector,
                                    g_aDiskGeometry[0].qwTotalSectors, g_Partition.m_pDiskTable->aDisks[0].pHead,
                                    g_Partition.m_pDiskTable);
    }
    // Disk 0 through the disk map, for tests that call a header or record reader directly.
    std::unique_ptr<plm::Device> Open() { return plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite); }
};

// Free stretches carry the text "Unallocated" and the name "(*)". The count is inclusive, so
// Gap(50063, 60062) covers 10000 sectors.
Row Gap(uint64_t first, uint64_t last, int kind = kKindMbrFree) {
    return {first, last, last - first + 1, kind, "Unallocated", "(*)"};
}

TEST_F(Dynamic, MbrDiskListsItsVolumesAndFreeStretches) {
    tb::LdmDisk l = Group();
    // Offsets are relative to the logical start of 63. Volume1 at 0 lands on sector 63 and ends at
    // 50062, and Volume2 at 60000 lands on 60063.
    l.SimpleVolume(0x420, kOurs, "Volume1", 0, 50000, "E:")
        .SimpleVolume(0x430, kOurs, "Volume2", 60000, 40000)
        .SimpleVolume(0x440, kOther, "Volume3", 0, 10000);  // on the other disk
    tb::NtfsOptions o;
    o.label = "Simple";
    o.totalSectors = 50000;
    {
        tb::SparseImage img(Path("d0.img"), kTotal * 512);
        l.WriteMbrDisk(img);
        // A full NTFS volume at sector 63 and a bare FAT32 boot sector at 60063 give the two file
        // system columns.
        tb::NtfsVolume(o).Write(img, 63);
        img.WriteSector(60063, BootSector("FAT32"));
    }
    // The map's volume E covers the first volume, so that entry gets the letter, the capacity and
    // the 4096 free bytes from the system.
    AttachDisk(512, "volume E disk=0 start=63 sectors=50000 free=4096\n");
    EXPECT_EQ(1, List());
    EXPECT_EQ(kStyleDynamicMbr, g_anPartitionStyle[0]);
    // The 29 sectors from 34 to 62 are below the threshold for a leading stretch, so no gap comes
    // first.
    const std::vector<Row> want = {
        {63, 50062, 50000, kKindPrimary, "NTFS", "E: Simple"},
        Gap(50063, 60062),
        {60063, 100062, 40000, kKindPrimary, "FAT32", "(*)"},
        Gap(100063, kTotal - 1),
    };
    EXPECT_EQ(want, ListOf(0));
    const PartitionEntry* v = dtst::EntryAt(0, 63);
    // The volume's token is 0 while a free stretch's token is nonzero.
    EXPECT_EQ(0u, v->qwToken);
    EXPECT_EQ(50000u * 512, v->qwCapacityBytes);  // from the system, for its letter
    EXPECT_EQ(4096u, v->qwFreeBytes);
    EXPECT_EQ(50000u * 512 - 4096, v->qwUsedBytes);
    EXPECT_EQ(512, v->nBytesPerSector);
    EXPECT_EQ(0, v->nSectorsPerCluster);
    const PartitionEntry* w = dtst::EntryAt(0, 60063);
    EXPECT_EQ(0u, w->qwCapacityBytes);  // no letter: nothing known yet
    EXPECT_NE(0u, dtst::EntryAt(0, 50063)->qwToken >> 0);
    // A free stretch's capacity is its sector count times 512, here 10000 × 512.
    EXPECT_EQ(10000u * 512, dtst::EntryAt(0, 50063)->qwCapacityBytes);
}

// On a GPT everything from sector 34 to the first volume is one free
// stretch, whatever partitions the GPT holds there; the metadata partition
// is found by its type, wherever it stands in the entry array.
TEST_F(Dynamic, GptDiskListsItsVolumes) {
    for (bool metadataFirst : {true, false}) {
        SCOPED_TRACE(metadataFirst);
        tb::LdmDisk l = Group();
        // With the logical disk at 65570, the volume at offset 94 starts at 65664, where the NTFS
        // boot sector goes. The loop runs the same disk twice, with the metadata partition's
        // position in the entry array changed.
        l.header.logicalStart = 65570;
        l.SimpleVolume(0x420, kOurs, "Volume1", 94, 100000);
        MakeGpt(l, {{65664, BootSector("NTFS")}}, kTotal, 512, metadataFirst);
        EXPECT_EQ(1, List());
        EXPECT_EQ(kStyleDynamicGpt, g_anPartitionStyle[0]);
        const std::vector<Row> want = {
            Gap(34, 65663, kKindGptFree),
            {65664, 165663, 100000, kKindGptPartition, "NTFS", "(*)"},
            Gap(165664, kTotal - 1, kKindGptFree),
        };
        EXPECT_EQ(want, ListOf(0));
        // The tables are freed after each pass so the next List starts from new ones.
        g_Partition.FreeTables();
    }
}

// Free stretches: between volumes from 4,000 sectors, before the first from
// 4,001 (counted from sector 34), after the last from 64.
TEST_F(Dynamic, FreeStretchThresholds) {
    struct Case {
        const char* what;
        uint64_t firstStart, firstSize, secondStart, secondSize;  // absolute sectors
        std::vector<Row> gaps;
    };
    // A second volume ending just before endOfSecond leaves 64 sectors, which are listed. Adding 1
    // to its size leaves 63, which are not.
    const uint64_t endOfSecond = kTotal - 64;  // 64 sectors left after it
    // In "4,000 between" the first volume ends at 11062 and the second starts at 15063, a gap of
    // 4000 that is listed; a start of 15062 leaves 3999, which is not. Before the first, 34 to
    // 4034 is 4001 sectors and listed, but 34 to 4033 is 4000 and not.
    const Case cases[] = {
        {"4,000 between", 10063, 1000, 15063, endOfSecond - 15063,
         {Gap(34, 10062), Gap(11063, 15062), Gap(endOfSecond, kTotal - 1)}},
        {"3,999 between", 10063, 1000, 15062, endOfSecond - 15062, {Gap(34, 10062), Gap(endOfSecond, kTotal - 1)}},
        {"4,001 before", 4035, 1000, 15063, endOfSecond - 15063 + 1,
         {Gap(34, 4034), Gap(5035, 15062)}},
        {"4,000 before", 4034, 1000, 15063, endOfSecond - 15063 + 1, {Gap(5034, 15062)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::LdmDisk l = Group();
        // Offsets are the absolute starts minus the logical start of 63, so each volume begins
        // exactly at firstStart or secondStart.
        l.SimpleVolume(0x420, kOurs, "A", c.firstStart - 63, c.firstSize)
            .SimpleVolume(0x430, kOurs, "B", c.secondStart - 63, c.secondSize);
        MakeMbr(l);
        EXPECT_EQ(1, List());
        std::vector<Row> gaps;
        // Only the free stretches are compared; the volumes are the same in every case.
        for (const Row& r : ListOf(0))
            if (r.fileSystem == "Unallocated") gaps.push_back(r);
        EXPECT_EQ(c.gaps, gaps);
        g_Partition.FreeTables();
    }
}

TEST_F(Dynamic, NoVolumeOfThisDiskMeansAnEmptyList) {
    tb::LdmDisk l = Group();
    // The only volume belongs to the other disk, so the build succeeds with nothing to list.
    l.SimpleVolume(0x440, kOther, "Elsewhere", 0, 10000);
    MakeMbr(l);
    EXPECT_EQ(1, List());
    EXPECT_TRUE(ListOf(0).empty());
}

TEST_F(Dynamic, UnusableDatabaseGivesTheUnsupportedEntry) {
    struct Case {
        const char* what;
        std::function<void(tb::LdmDisk&)> damage;
        bool gpt;
    };
    // The first case's lambda does nothing; its lower-case magic is written further down, by the
    // case's name.
    const Case cases[] = {
        {"magic in lower case", [](tb::LdmDisk&) {}, false},
        {"no disk record of this disk", [](tb::LdmDisk& l) { l.header.diskId = "00000000-1111-2222-3333-444444444444"; },
         false},
        {"logical disk elsewhere", [](tb::LdmDisk& l) { l.header.logicalStart = 2048; }, false},
        {"database size 0", [](tb::LdmDisk& l) { l.header.databaseSize = 0; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::LdmDisk l = Group();
        l.SimpleVolume(0x420, kOurs, "Volume1", 0, 50000);
        {
            tb::SparseImage img(Path("d0.img"), kTotal * 512);
            // On GPT the damaged header is written at byte (databaseStart + 2047) × 512, the
            // sector 2047 past the database start.
            if (c.gpt) {
                l.header.logicalStart = 65570;
                l.WriteGptDisk(img);
                c.damage(l);
                l.WriteHeader(img, (l.header.databaseStart + 2047) * 512);
            } else {
                l.WriteMbrDisk(img);
                c.damage(l);
                // On MBR the damaged header is written at byte 3072, sector 6 of a 512-byte disk,
                // over the one WriteMbrDisk put there.
                std::vector<uint8_t> h = l.PrivateHeader();
                if (std::string(c.what) == "magic in lower case") tb::PutText(h, 0, "privhead");
                img.Write(3072, h);
            }
        }
        AttachDisk(512, "");
        // Every damage must give 0 and a single entry from sector 2048 to the end. Its capacity
        // and free bytes are both the whole disk's kTotal × 512.
        EXPECT_EQ(0, List());
        const std::vector<Row> want = {{2048, kTotal - 1, kTotal - 2048, kKindDynamicUnreadable, "Uallocated",
                                        "Dynamic disk,unsupported."}};
        EXPECT_EQ(want, ListOf(0));
        const DiskEntry& d = g_Partition.m_pDiskTable->aDisks[0];
        EXPECT_EQ(kTotal * 512, d.pHead->pNext->qwCapacityBytes);
        EXPECT_EQ(kTotal * 512, d.pHead->pNext->qwFreeBytes);
        EXPECT_EQ(0, d.nLayoutCount);
        EXPECT_EQ(1, d.nPartitionCount);
        g_Partition.FreeTables();
    }
}

TEST_F(Dynamic, BuilderArguments) {
    tb::LdmDisk l = Group();
    l.SimpleVolume(0x420, kOurs, "Volume1", 0, 50000);
    MakeMbr(l);
    // The passes run by hand so the table exists while the builder is called with arguments of the
    // test's choosing.
    g_Partition.AllocateTables();
    DetectPartitionStyles();
    ReadDiskGeometries(g_Partition.m_pDiskTable);
    DiskTable* t = g_Partition.m_pDiskTable;
    PartitionEntry* head = t->aDisks[0].pHead;
    {
        tst::BoxRecorder boxes;
        // Each bad argument has its own box: sector size 520, a null head, an all-ones head, and
        // disk 5, which the map does not attach and so cannot be opened.
        EXPECT_EQ(0, BuildDynamicDiskList(0, kStyleDynamicMbr, 520, kTotal, head, t));
        EXPECT_EQ(0, BuildDynamicDiskList(0, kStyleDynamicMbr, 512, kTotal, nullptr, t));
        EXPECT_EQ(0, BuildDynamicDiskList(0, kStyleDynamicMbr, 512, kTotal,
                                          reinterpret_cast<PartitionEntry*>(~uintptr_t(0)), t));
        EXPECT_EQ(0, BuildDynamicDiskList(5, kStyleDynamicMbr, 512, kTotal, t->aDisks[5].pHead, t));
        std::vector<std::string> texts;
        for (auto& b : boxes.Boxes()) texts.push_back(b.text);
        EXPECT_EQ((std::vector<std::string>{"Byte per sector error.", "Invalid pointer.", "Invalid pointer.",
                                            "Open device failed."}),
                  texts);
    }
    // A style other than 2 or 3: the unsupported entry at once.
    EXPECT_EQ(0, BuildDynamicDiskList(0, kStyleMbr, 512, kTotal, head, t));
    EXPECT_EQ(kKindDynamicUnreadable, ListOf(0).at(0).kind);
}

// The private header's checks, with the reasons shown.
TEST_F(Dynamic, MbrHeaderChecks) {
    struct Case {
        const char* what;
        std::function<void(tb::LdmDisk&)> change;
        const char* message;  // empty: the header passes
    };
    const uint64_t total = kTotal;
    // Cases with an empty message must pass. A database size equal to the disk's sector count is
    // accepted and one more is refused. A zero size, a zero start, value A past the disk or a zero
    // value B all give the same refusal.
    const Case cases[] = {
        {"sound", [](tb::LdmDisk&) {}, ""},
        {"logical start differs from the layout's", [](tb::LdmDisk& l) { l.header.logicalStart = 2048; },
         "The logical disk starting offset is different between the PRIVHEAD and the MBR boot sector."},
        {"database as large as the disk", [&](tb::LdmDisk& l) { l.header.databaseSize = total; }, ""},
        {"database larger than the disk", [&](tb::LdmDisk& l) { l.header.databaseSize = total + 1; },
         "Invalid LDM data base starting offset,larger than disk size."},
        {"database size 0", [](tb::LdmDisk& l) { l.header.databaseSize = 0; },
         "Invalid LDM data base starting offset,larger than disk size."},
        {"database start 0", [](tb::LdmDisk& l) { l.header.databaseStart = 0; },
         "Invalid LDM data base starting offset,larger than disk size."},
        {"value A beyond the disk", [&](tb::LdmDisk& l) { l.header.valueA = total + 1; },
         "Invalid LDM data base starting offset,larger than disk size."},
        {"value B 0", [](tb::LdmDisk& l) { l.header.valueB = 0; },
         "Invalid LDM data base starting offset,larger than disk size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::LdmDisk l = Group();
        {
            tb::SparseImage img(Path("d0.img"), kTotal * 512);
            l.WriteMbrDisk(img);
            // The header is changed after WriteMbrDisk and written again at byte 3072, so the
            // layout stays sound.
            c.change(l);
            l.WriteHeader(img, 3072);
        }
        AttachDisk(512, "");
        auto dev = Open();
        LdmPrivateHeader h;
        tst::BoxRecorder boxes;
        // An empty message means the reader returns 1; any message means 0 and exactly one box
        // with that text.
        EXPECT_EQ(c.message[0] ? 0 : 1, ReadLdmMbrDisk(*dev, 0, 512, kTotal, true, h));
        if (c.message[0]) {
            ASSERT_EQ(1u, boxes.Boxes().size());
            EXPECT_EQ(c.message, boxes.Boxes()[0].text);
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
            // A sound header yields the logical start 63, the values the builder wrote, its three
            // identifiers as text and the group name.
            EXPECT_EQ(63u, h.qwLogicalDiskStart);
            EXPECT_EQ(l.header.logicalSize, h.qwLogicalDiskSize);
            EXPECT_EQ(l.header.databaseStart, h.qwDatabaseStart);
            EXPECT_EQ(l.header.databaseSize, h.qwDatabaseSize);
            EXPECT_EQ(2047u, h.qwHeaderValueA);
            EXPECT_EQ(1856u, h.qwHeaderValueB);
            EXPECT_STREQ(l.header.diskId.c_str(), h.szDiskId);
            EXPECT_STREQ(l.header.hostId.c_str(), h.szHostId);
            EXPECT_STREQ(l.header.groupId.c_str(), h.szGroupId);
            EXPECT_STREQ("TestDg0", h.szGroupName);
        }
        // Silent without the report flag.
        tst::BoxRecorder quiet;
        // The same read with the report flag off must raise no box, in every case.
        LdmPrivateHeader h2;
        ReadLdmMbrDisk(*dev, 0, 512, kTotal, false, h2);
        EXPECT_TRUE(quiet.Boxes().empty());
    }
}

TEST_F(Dynamic, MbrHeaderReaderFailures) {
    tb::LdmDisk l = Group();
    {
        tb::SparseImage img(Path("d0.img"), kTotal * 512);
        l.WriteMbrDisk(img);
        std::vector<uint8_t> h = l.PrivateHeader();
        // The magic is written in lower case, so the first read is refused on it.
        tb::PutText(h, 0, "privhead");
        img.Write(3072, h);
    }
    AttachDisk(512, "");
    auto dev = Open();
    LdmPrivateHeader h;
    tst::BoxRecorder boxes;
    EXPECT_EQ(0, ReadLdmMbrDisk(*dev, 0, 512, kTotal, true, h));
    // A sector size of 0 is refused.
    EXPECT_EQ(0, ReadLdmMbrDisk(*dev, 0, 0, kTotal, true, h));
    // The device is closed before the map is replaced, then opened again on the new map.
    dev.reset();
    // This map makes both layout queries fail, giving the layout message.
    AttachDisk(512, "fault 0 fail=layout_ex,layout\n");
    dev = Open();
    EXPECT_EQ(0, ReadLdmMbrDisk(*dev, 0, 512, kTotal, true, h));
    dev.reset();
    // Byte 3072, where the header lies, is in sector 6, so marking that sector bad gives the read
    // message.
    AttachDisk(512, "fault 0 bad=6-6\n");
    dev = Open();
    EXPECT_EQ(0, ReadLdmMbrDisk(*dev, 0, 512, kTotal, true, h));
    std::vector<std::string> texts;
    for (auto& b : boxes.Boxes()) texts.push_back(b.text);
    EXPECT_EQ((std::vector<std::string>{"Invalid PRIVHEAD MAGIC.", "Disk byte per sector error.",
                                        "Get partition layout failed.", "Read disk failed."}),
              texts);
}

// Both header readers refuse a sector size that is not a whole number of
// 512-byte units before they ask the system for anything; the reason is
// shown only when asked for.
TEST_F(Dynamic, HeaderReadersRefuseSectorSizes) {
    AttachDisk(512, "");
    auto dev = Open();
    using Reader = int (*)(plm::Device&, int, uint32_t, uint64_t, bool, LdmPrivateHeader&);
    const std::pair<const char*, Reader> readers[] = {{"mbr", ReadLdmMbrDisk}, {"gpt", ReadLdmGptDisk}};
    for (const auto& [name, read] : readers) {
        // 0, 256, 520 and 4095 are none of them a multiple of 512.
        for (uint32_t bps : {0u, 256u, 520u, 4095u}) {
            for (bool report : {true, false}) {
                SCOPED_TRACE(std::string(name) + " " + std::to_string(bps) + (report ? " reported" : " quiet"));
                tst::BoxRecorder boxes;
                LdmPrivateHeader h;
                // 77 is a marker: the header must come back untouched, database start still 77 and
                // logical start still 0.
                h.qwDatabaseStart = 77;
                EXPECT_EQ(0, read(*dev, 0, bps, kTotal, report, h));
                std::vector<std::string> texts;
                for (auto& b : boxes.Boxes()) texts.push_back(b.text);
                EXPECT_EQ(report ? std::vector<std::string>{"Disk byte per sector error."} : std::vector<std::string>{},
                          texts);
                EXPECT_EQ(77u, h.qwDatabaseStart);
                EXPECT_EQ(0u, h.qwLogicalDiskStart);
            }
        }
    }
}

TEST_F(Dynamic, GptHeaderChecks) {
    struct Case {
        const char* what;
        std::function<void(tb::GptDisk&, tb::LdmDisk&)> change;
        const char* message;
    };
    const Case cases[] = {
        {"sound", [](tb::GptDisk&, tb::LdmDisk&) {}, ""},
        {"no data partition", [](tb::GptDisk& g, tb::LdmDisk&) { g.partitions.pop_back(); },
         "Error!Missing LDM data record in GPT partition table."},
        {"no metadata partition", [](tb::GptDisk& g, tb::LdmDisk&) { g.partitions.erase(g.partitions.begin()); },
         "Error!Missing LDM meta data record in GPT partition table."},
        {"database start differs", [](tb::GptDisk&, tb::LdmDisk& l) { l.header.databaseStart = 40; },
         "The logical disk starting offset is different between the PRIVHEAD and the GPT boot sector."},
        {"logical start differs", [](tb::GptDisk&, tb::LdmDisk& l) { l.header.logicalStart = 70000; },
         "The logical disk starting offset is different between the PRIVHEAD and the MBR boot sector."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::LdmDisk l = Group();
        l.header.databaseStart = 34;
        l.header.logicalStart = 65570;
        tb::GptDisk g;
        // Metadata from 34 to 2081, 2048 sectors, then a reserved partition, then data from 65570.
        // The header goes into the metadata partition's last sector, byte 2081 × 512.
        g.Add(tb::GptDisk::kLdmMetadata, 34, 2081).Add(tb::GptDisk::kMsReserved, 2082, 65569)
            .Add(tb::GptDisk::kLdmData, 65570, kTotal - 34);
        // Each case damages the GPT or the header before either is written.
        c.change(g, l);
        {
            tb::SparseImage img(Path("d0.img"), kTotal * 512);
            g.Write(img);
            l.WriteHeader(img, 2081 * 512);
        }
        AttachDisk(512, "");
        auto dev = Open();
        LdmPrivateHeader h;
        tst::BoxRecorder boxes;
        EXPECT_EQ(c.message[0] ? 0 : 1, ReadLdmGptDisk(*dev, 0, 512, kTotal, true, h));
        if (c.message[0]) {
            ASSERT_EQ(1u, boxes.Boxes().size());
            EXPECT_EQ(c.message, boxes.Boxes()[0].text);
        } else {
            // A sound disk gives a database start of 34 and a size of 2048, matching the metadata
            // partition, and the data partition's start as logical start.
            EXPECT_EQ(34u, h.qwDatabaseStart);
            EXPECT_EQ(2048u, h.qwDatabaseSize);
            EXPECT_EQ(65570u, h.qwLogicalDiskStart);
        }
    }
}

// On 4,096-byte sectors the MBR reader still finds the header at byte 3,072,
// the GPT reader at the metadata partition's last sector of 4,096 bytes.
TEST_F(Dynamic, DisksOfLargeSectors) {
    const uint64_t total = 60000;  // sectors of 4,096 bytes
    {
        tb::LdmDisk l = Group();
        l.header.logicalStart = 256;
        l.header.databaseSize = 256;
        l.SimpleVolume(0x420, kOurs, "Volume1", 0, 10000);
        // The boot sector has 4096 bytes per sector and 1 sector per cluster and sits at the
        // logical start 256. The volume at offset 0 therefore spans 256 to 256 + 10000 − 1 =
        // 10255.
        MakeMbr(l, {{256, BootSector("NTFS", 4096, 1, 4096)}}, total, 4096);
        EXPECT_EQ(1, List());
        EXPECT_EQ(4096u, g_aDiskGeometry[0].nBytesPerSector);
        ASSERT_FALSE(ListOf(0).empty());
        EXPECT_EQ((Row{256, 10255, 10000, kKindPrimary, "NTFS", "(*)"}), ListOf(0)[0]);
        EXPECT_EQ(4096, dtst::EntryAt(0, 256)->nBytesPerSector);
        g_Partition.FreeTables();
    }
    {
        tb::LdmDisk l = Group();
        l.header.databaseSize = 256;
        l.header.logicalStart = 1000;
        l.SimpleVolume(0x420, kOurs, "Volume1", 0, 10000);
        MakeGpt(l, {{1000, BootSector("NTFS", 4096, 1, 4096)}}, total, 4096);
        auto dev = Open();
        LdmPrivateHeader h;
        // The GPT header reader is called alone first and must find the header in the metadata
        // partition's last 4096-byte sector.
        EXPECT_EQ(1, ReadLdmGptDisk(*dev, 0, 4096, total, true, h));
        EXPECT_EQ(l.header.databaseStart, h.qwDatabaseStart);
        dev.reset();
        EXPECT_EQ(1, List());
        EXPECT_EQ(kStyleDynamicGpt, g_anPartitionStyle[0]);
        // Nothing comes before the volume, since 34 to 999 is 966 sectors, below the threshold.
        // The stretch after it is 49000 sectors of 4096 bytes.
        const std::vector<Row> want = {{1000, 10999, 10000, kKindGptPartition, "NTFS", "(*)"},
                                       Gap(11000, total - 1, kKindGptFree)};
        EXPECT_EQ(want, ListOf(0));
        EXPECT_EQ(4096, dtst::EntryAt(0, 11000)->nBytesPerSector);
        EXPECT_EQ((total - 11000) * 4096, dtst::EntryAt(0, 11000)->qwCapacityBytes);
    }
}

TEST_F(Dynamic, DiskRecordIdentifiers) {
    struct Case {
        const char* what;
        std::string headerId;
        bool binary;
        std::string recordId;
        bool found;
    };
    // Identifiers match regardless of case, whether the record holds the id in binary or as text,
    // and only the first 32 characters count.
    const Case cases[] = {
        {"binary record, upper-case header", "D17C2C04-6AFC-46C3-84B7-CDC2F3956C5C", true,
         "d17c2c04-6afc-46c3-84b7-cdc2f3956c5c", true},
        {"differs after the 32nd character", "d17c2c04-6afc-46c3-84b7-cdc2f3956c5c", false,
         "d17c2c04-6afc-46c3-84b7-cdc2f3950000", true},
        {"differs at the 32nd character", "d17c2c04-6afc-46c3-84b7-cdc2f3956c5c", false,
         "d17c2c04-6afc-46c3-84b7-cdc2f3966c5c", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::LdmDisk l;
        l.header.diskId = c.headerId;
        if (c.binary) l.DiskBinary(kOurs, "Disk1", c.recordId);
        else l.Disk(kOurs, "Disk1", c.recordId);
        l.SimpleVolume(0x420, kOurs, "Volume1", 0, 50000);
        MakeMbr(l);
        auto dev = Open();
        uint64_t id = 0;
        // The lookup searches the database given by start and size, and on a match writes the
        // record's object id into id.
        EXPECT_EQ(c.found ? 1 : 0,
                  FindLdmDiskObjectId(*dev, 0, 512, l.header.databaseStart, l.header.databaseSize,
                                      c.headerId.c_str(), id));
        if (c.found) {
            EXPECT_EQ(kOurs, id);
        }
    }
}

TEST_F(Dynamic, PartitionRecordsAtTheDisksEdge) {
    tb::LdmDisk l = Group();
    // Start + logical start = the disk's size: passed over; the last sector: listed.
    l.SimpleVolume(0x420, kOurs, "Past", kTotal - 63, 1).SimpleVolume(0x430, kOurs, "Last", kTotal - 64, 1);
    MakeMbr(l);
    EXPECT_EQ(1, List());
    // The gap runs from 34 to the sector before the listed volume. That volume has no boot sector,
    // so its file system text is empty.
    const std::vector<Row> want = {Gap(34, kTotal - 2), {kTotal - 1, kTotal - 1, 1, kKindPrimary, "", "(*)"}};
    EXPECT_EQ(want, ListOf(0));
}

// A record of size 0 ends the list: the volumes before it stay, no gaps come.
TEST_F(Dynamic, PartitionOfSizeZeroStopsTheList) {
    tb::LdmDisk l = Group();
    l.SimpleVolume(0x420, kOurs, "A", 10000, 1000).SimpleVolume(0x430, kOurs, "B", 20000, 0)
        .SimpleVolume(0x440, kOurs, "C", 30000, 1000);
    MakeMbr(l);
    tst::BoxRecorder boxes;
    // The build returns 0 with one box; A stays listed and C, after the bad record, is not.
    EXPECT_EQ(0, List());
    ASSERT_EQ(1u, boxes.Boxes().size());
    EXPECT_EQ("Invalid partition size.", boxes.Boxes()[0].text);
    const std::vector<Row> want = {{10063, 11062, 1000, kKindPrimary, "", "(*)"}};
    EXPECT_EQ(want, ListOf(0));
}

TEST_F(Dynamic, TwoRecordsWithOneStartGiveOneEntry) {
    tb::LdmDisk l = Group();
    // Both records start at offset 10000; the entry kept is A's, with 1000 sectors, between two
    // gaps.
    l.SimpleVolume(0x420, kOurs, "A", 10000, 1000).SimpleVolume(0x430, kOurs, "B", 10000, 2000);
    MakeMbr(l);
    EXPECT_EQ(1, List());
    std::vector<Row> rows = ListOf(0);
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ((Row{10063, 11062, 1000, kKindPrimary, "", "(*)"}), rows[1]);
}

// The drive letter the database remembers: b to y in either case; the
// volume's name starts with it.
TEST_F(Dynamic, DriveLetterHints) {
    struct Case {
        const char* hint;
        const char* name;
    };
    // Z and A fall outside b to y and leave "(*)". e: and Y: are kept as written plus a space,
    // with no label since no boot sector is there.
    for (const Case& c : {Case{"Z:", "(*)"}, Case{"A:", "(*)"}, Case{"e:", "e: "}, Case{"Y:", "Y: "}}) {
        SCOPED_TRACE(c.hint);
        tb::LdmDisk l = Group();
        l.SimpleVolume(0x420, kOurs, "A", 10000, 1000, c.hint);
        MakeMbr(l);
        EXPECT_EQ(1, List());
        EXPECT_STREQ(c.name, dtst::EntryAt(0, 10063)->szName);
        g_Partition.FreeTables();
    }
}

// A lettered volume whose drive reports no size keeps its sizes at 0.
TEST_F(Dynamic, LetterWithoutASizeLeavesTheSizesAlone) {
    tb::LdmDisk l = Group();
    l.SimpleVolume(0x420, kOurs, "A", 10000, 1000, "M:");
    // The map gives drive M with a start but no size. The entry takes the letter, but its
    // capacity, free and used bytes stay 0.
    MakeMbr(l, {}, kTotal, 512, "volume M disk=0 start=" + std::to_string(kTotal) + "\n");
    EXPECT_EQ(1, List());
    const PartitionEntry* e = dtst::EntryAt(0, 10063);
    EXPECT_STREQ("M: ", e->szName);
    EXPECT_EQ(0u, e->qwCapacityBytes);
    EXPECT_EQ(0u, e->qwFreeBytes);
    EXPECT_EQ(0u, e->qwUsedBytes);
}

// Damaged records are passed over: fields that run past their block, numbers
// of more than 8 bytes. Object ids are compared in all their 64 bits.
TEST_F(Dynamic, DamagedRecordsArePassedOver) {
    // big differs from kOurs only above bit 31, so comparing low 32 bits alone would confuse the
    // two disks.
    const uint64_t big = 0x100000000ull + kOurs;
    tb::LdmDisk l;
    l.header.diskId = "d17c2c04-6afc-46c3-84b7-cdc2f3956c5c";
    // This disk's record has id big; the other disk's record has kOurs.
    l.Disk(big, "Disk1", l.header.diskId).Disk(kOurs, "Disk2", kOtherId);
    // A partition of the other disk, whose id shares our id's low 32 bits.
    l.SimpleVolume(0x420, kOurs, "Other", 10000, 1000);
    // A name so long that the sizes and ids lie beyond the block.
    l.SimpleVolume(0x430, big, std::string(90, 'N'), 20000, 1000);
    // A size written with 9 bytes.
    {
        // The raw 0x33 record is built by hand: an id, a name and zero fill. Then comes a size
        // given as a length byte of 9 and nine bytes after it, then 0x441 and big.
        std::vector<uint8_t> d;
        tb::LdmDisk::PutNumber(d, 0x442);
        tb::LdmDisk::PutText(d, "Disk-Nine");
        d.insert(d.end(), 12 + 8, 0);
        d.insert(d.end(), 8, 0);
        d.insert(d.end(), {9, 0, 0, 0, 0, 0, 0, 0, 0x03, 0xE8});
        tb::LdmDisk::PutNumber(d, 0x441);
        tb::LdmDisk::PutNumber(d, big);
        l.Raw(tb::LdmDisk::Block(0x33, d));
    }
    // A component whose parent id lies beyond its block: the sound partition
    // that names it gets no letter.
    l.Volume(0x450, "V", "G:").Component(0x451, std::string(80, 'C'), 0x450);
    // P on disk big is sound, but its component's parent id lies past the component's block. So P
    // is listed without a letter although volume V carries G:.
    l.Partition(0x452, "P", 40000, 1000, 0x451, big);
    l.SimpleVolume(0x460, big, "Good", 50000, 1000);
    MakeMbr(l);
    EXPECT_EQ(1, List());
    std::vector<uint64_t> starts;
    for (const Row& r : ListOf(0))
        if (r.kind == kKindPrimary) starts.push_back(r.start);
    // Only P at 40063 and Good at 50063 remain. Other sits on kOurs, now the other disk's id, and
    // the long-named and nine-byte records are passed over.
    EXPECT_EQ((std::vector<uint64_t>{40063, 50063}), starts);
    EXPECT_STREQ("(*)", dtst::EntryAt(0, 40063)->szName);
}

TEST_F(Dynamic, UnreadableDatabaseSectorStopsTheList) {
    tb::LdmDisk l = Group();
    l.SimpleVolume(0x420, kOurs, "A", 10000, 1000);
    MakeMbr(l);
    // One sector 40 into the database is made unreadable through the map.
    const uint64_t bad = l.header.databaseStart + 40;
    AttachDisk(512, "fault 0 bad=" + std::to_string(bad) + "-" + std::to_string(bad) + "\n");
    tst::BoxRecorder boxes;
    // The build stops with 0 and the last box shown is the read failure; A, read before it, is
    // kept.
    EXPECT_EQ(0, List());
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ("Read disk failed.", boxes.Boxes().back().text);
    const std::vector<Row> want = {{10063, 11062, 1000, kKindPrimary, "", "(*)"}};  // and no gaps
    EXPECT_EQ(want, ListOf(0));
}

TEST(LdmRecords, TextComparisonIgnoresCaseAndZeros) {
    // Five bytes are compared past the embedded zero, so only the last byte decides the second
    // case. With length 2, "abc" and "abd" match because the third byte is never looked at.
    EXPECT_EQ(1, LdmTextEqualsNoCase("abc\0x", "ABC\0X", 5));
    EXPECT_EQ(0, LdmTextEqualsNoCase("abc\0x", "ABC\0Y", 5));
    EXPECT_EQ(1, LdmTextEqualsNoCase("abc", "abd", 2));
}

TEST(LdmRecords, VolumeRecordCheck) {
    // The long-record list is global, so it is zeroed before the checks.
    std::fill(std::begin(g_anLdmLongRecordGroups), std::end(g_anLdmLongRecordGroups), 0u);
    std::vector<uint8_t> data;
    tb::LdmDisk::PutNumber(data, 0x421);
    // A volume record holding only the id 0x421, built with a third argument of 77, the value
    // later found in the long-record list.
    std::vector<uint8_t> b = tb::LdmDisk::Block(0x51, data, 77);
    uint8_t matches = 9;
    // A well-formed record gives 1, and matches becomes 1 when its id equals the given one. A
    // short record adds nothing to the long-record list.
    EXPECT_EQ(1, CheckLdmVolumeRecord(b.data(), 0x421, matches));
    EXPECT_EQ(1, matches);
    EXPECT_EQ(0u, g_anLdmLongRecordGroups[0]);
    // Padding the data to 105 bytes keeps the check passing. matches drops to 0 for id 0x422, and
    // 77 goes into the first slot of the list.
    data.resize(105, 0);
    b = tb::LdmDisk::Block(0x51, data, 77);
    EXPECT_EQ(1, CheckLdmVolumeRecord(b.data(), 0x422, matches));
    EXPECT_EQ(0, matches);
    EXPECT_EQ(77u, g_anLdmLongRecordGroups[0]);
    tst::BoxRecorder boxes;
    // Setting byte 0x13 to 0x33 makes the check refuse the block as a 0x51 record, with one box.
    b[0x13] = 0x33;
    EXPECT_EQ(0, CheckLdmVolumeRecord(b.data(), 0x421, matches));
    ASSERT_EQ(1u, boxes.Boxes().size());
    EXPECT_EQ("Invalid LDM 0x51 format.", boxes.Boxes()[0].text);
}

TEST_F(Dynamic, VolumeBuilderRefusals) {
    tb::LdmDisk l = Group();
    MakeMbr(l);
    auto dev = Open();
    std::vector<uint8_t> data;
    tb::LdmDisk::PutNumber(data, 1);
    std::vector<uint8_t> volume = tb::LdmDisk::Block(0x51, data);
    PartitionEntry head{};
    tst::BoxRecorder boxes;
    // A null volume head is refused. With a head, the given block is a 0x51 volume record, and the
    // builder asks for a 0x33 one.
    EXPECT_EQ(0, BuildLdmVolumes(*dev, 0, volume.data(), kOurs, 63, 1000, 10, kStyleDynamicMbr, 512, kTotal, nullptr));
    EXPECT_EQ(0, BuildLdmVolumes(*dev, 0, volume.data(), kOurs, 63, 1000, 10, kStyleDynamicMbr, 512, kTotal, &head));
    ASSERT_EQ(2u, boxes.Boxes().size());
    EXPECT_EQ("Invalid lp_iVolumn_Head.", boxes.Boxes()[0].text);
    EXPECT_EQ("Invalid LDM 0x33 format.", boxes.Boxes()[1].text);
}

// The list's faults come back as values (the number, the box's text,
// caption and style) without a box; the entry points show them.
TEST_F(Dynamic, FaultsReturnedAsValues) {
    tb::LdmDisk l = Group();
    MakeMbr(l);
    auto dev = Open();
    std::vector<uint8_t> data;
    tb::LdmDisk::PutNumber(data, 1);
    const std::vector<uint8_t> volume = tb::LdmDisk::Block(0x51, data);
    // Stand-alone partition records: one of no sectors on this disk, one on the other disk. Last
    // gives the bytes of the last block built.
    const std::vector<uint8_t> empty = tb::LdmDisk().Partition(0x500, "Disk1-01", 0, 0, 0x501, kOurs).Last();
    const std::vector<uint8_t> other = tb::LdmDisk().Partition(0x500, "Disk1-01", 0, 0, 0x501, kOther).Last();
    PartitionEntry head{};
    // A head tied to no disk; nothing may be linked after it.
    head.nDisk = -1;
    // Runs AddLdmVolume over one block with fixed other arguments. The block pointer comes from
    // vectors that outlive every case.
    const auto ldm = [&](const std::vector<uint8_t>& block, PartitionEntry* h) {
        const uint8_t* b = block.data();
        return [&dev, b, h] { return AddLdmVolume(*dev, 0, b, kOurs, 63, 1000, 10, kStyleDynamicMbr, 512, kTotal, h); };
    };
    struct Case {
        const char* what;
        std::function<Fault()> call;
        int code;
        const char* text;
    };
    // The cases show the order of checks. Sector size 0 is reported ahead of the null head, and
    // disk -1 is reported for its id because 4096 is an accepted sector size.
    const Case cases[] = {
        {"sector size 0", [] { return CheckDynamicDiskList(0, 0, nullptr); }, 0, "Byte per sector error."},
        {"sector size 520", [&] { return CheckDynamicDiskList(0, 520, &head); }, 0, "Byte per sector error."},
        {"no list head", [] { return CheckDynamicDiskList(0, 512, nullptr); }, 0, "Invalid pointer."},
        {"disk 64", [&] { return CheckDynamicDiskList(64, 512, &head); }, 0, "Invalid disk ID."},
        {"disk -1", [&] { return CheckDynamicDiskList(-1, 4096, &head); }, 0, "Invalid disk ID."},
        {"usable arguments", [&] { return CheckDynamicDiskList(0, 512, &head); }, 1, ""},
        {"volume head null", ldm(volume, nullptr), 0, "Invalid lp_iVolumn_Head."},
        {"not a partition record", ldm(volume, &head), 0, "Invalid LDM 0x33 format."},
        {"partition of no sectors", ldm(empty, &head), 0, "Invalid partition size."},
        {"partition of another disk", ldm(other, &head), 1, ""},
    };
    tst::BoxRecorder boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Fault f = c.call();
        EXPECT_EQ(c.code, f.code);
        EXPECT_EQ(c.text, f.text);
        // IsFault holds exactly when the text is non-empty. A fault also carries the fixed caption
        // and the OK style a box would use.
        EXPECT_EQ(*c.text != 0, f.IsFault());
        if (f.IsFault()) {
            EXPECT_EQ("异常!", f.caption);
            EXPECT_EQ(kMbOk, f.style);
        }
    }
    // No call showed a box, and even the accepted partition of another disk linked nothing after
    // the head.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(nullptr, head.pNext);
}

} // namespace
