// The older volume list: volumes of MBRs and EBR chains by the older chain
// rule, drive-letter labels, the disk's 26-slot limit, and the accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/OldVolumeList.h"
#include "tests/engine/FatFixture.h"

namespace {

using OldVolumeList = fatt::FatFixture;

// Writes table entry i at 446 + 16*i: type at +4, start sector at +8, sector count at +12. For
// example, i = 2 gives offset 478.
void Entry(std::vector<uint8_t>& s, int i, uint8_t type, uint32_t start, uint32_t count) {
    const size_t at = 446 + 16 * static_cast<size_t>(i);
    tb::PutU8(s, at + 4, type);
    tb::PutU32(s, at + 8, start);
    tb::PutU32(s, at + 12, count);
}

// A zeroed 512-byte sector with the 0x55 0xAA signature in its last two bytes.
std::vector<uint8_t> Sector() {
    std::vector<uint8_t> s(512, 0);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

// Copies the text with no terminator, at the offset where the reader looks for that file system's
// name.
std::vector<uint8_t> BootWith(size_t at, const char* text) {
    std::vector<uint8_t> s = Sector();
    std::memcpy(s.data() + at, text, std::strlen(text));
    return s;
}

TEST_F(OldVolumeList, ListsPrimariesAndTheChainWithLabelsAndSizes) {
    {
        tb::SparseImage disk(dir + "\\disk0.img", 20000 * 512ull);
        std::vector<uint8_t> mbr = Sector();
        Entry(mbr, 0, 0x0C, 100, 1000);
        Entry(mbr, 1, 0x07, 2000, 500);
        Entry(mbr, 2, 0x0F, 5000, 10000);
        disk.WriteSector(0, mbr);
        disk.WriteSector(100, BootWith(82, "fat32   "));
        disk.WriteSector(2000, BootWith(3, "NTFS    "));
        // EBR 5000: a drive of 937 sectors; the next EBR is 5000 + 63 + 937.
        std::vector<uint8_t> ebr = Sector();
        Entry(ebr, 0, 0x06, 63, 937);
        Entry(ebr, 1, 0x05, 1000, 200);
        disk.WriteSector(5000, ebr);
        // The drive's boot sector lies 63 sectors past its EBR, at 5063. There the FAT16 name is
        // placed at offset 54.
        disk.WriteSector(5063, BootWith(54, "FAT16   "));
        ebr = Sector();
        Entry(ebr, 0, 0x06, 63, 100);
        disk.WriteSector(6000, ebr);  // last: entry 1 is empty; its boot sector holds nothing
    }
    // The volume entry for D on disk 0 at sector 2000 gives that slot the name "DATA(d:)" and sets
    // its letter flag.
    Install(tb::DiskMapFile().Disk(0, "disk0.img", true).Volume('D', 0, 2000, "label=DATA"));

    EXPECT_EQ(1, engine->BuildOldVolumeList());
    EXPECT_EQ(1, engine->GetOldVolumeCount());
    ASSERT_EQ(4, engine->GetOldDiskVolumeCount(0));
    EXPECT_EQ(4, engine->CountOldVolumes());
    struct Want {
        const char* name;
        const char* fs;
        uint64_t area, fsStart, bytes;
        int type;
        uint8_t letter;
    };
    // Primaries have equal area and file-system starts. Logical drives start at their EBR plus 63.
    // Logical slots take the type of the MBR's extended entry, not the EBR entry's 0x06.
    const Want want[] = {
        {"Partition 00", "FAT32", 100, 100, 1000 * 512ull, 0x0C, 0},
        {"DATA(d:)", "NTFS", 2000, 2000, 500 * 512ull, 0x07, 1},
        {"Partition 02", "FAT16", 5000, 5063, 937 * 512ull, 0x0F, 0},
        {"Partition 03", "unknown", 6000, 6063, 100 * 512ull, 0x0F, 0},
    };
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const OldVolumeSlot& slot = engine->m_aOldDiskTables[0].aSlots[s];
        int32_t nDisk = -1;
        char name[256] = {}, fs[9] = {};
        uint64_t area = 0, bytes = 0;
        // Every slot read returns 2 and reports disk 0.
        EXPECT_EQ(2, engine->GetOldVolume(0, s, &nDisk, name, fs, &area, &bytes));
        EXPECT_EQ(0, nDisk);
        EXPECT_STREQ(want[s].name, name);
        EXPECT_STREQ(want[s].fs, fs);
        EXPECT_EQ(want[s].area, area);
        EXPECT_EQ(want[s].fsStart, slot.qwFsStart);
        EXPECT_EQ(want[s].bytes, bytes);
        EXPECT_EQ(want[s].type, slot.nType);
        EXPECT_EQ(want[s].letter, slot.bHasLetter);
    }
    // The disk total is the sum of the four sizes: 2,537 sectors, or 1,298,944 bytes.
    EXPECT_EQ((1000 + 500 + 937 + 100) * 512ull, engine->GetOldDiskBytes(0));
    EXPECT_EQ(500 * 512ull, engine->GetOldVolumeBytes(0, 1));
    // Disk 1 has no image but its slot 0 still carries the default name.
    EXPECT_STREQ("Partition 00", engine->m_aOldDiskTables[1].aSlots[0].szDefaultName) << "unused disks are reset";

    // Disk and slot selection is the state that OldDiskTableCopyName reads.
    engine->SelectOldDisk(0);
    engine->SelectOldSlot(1);
    char shown[256] = {};
    EXPECT_EQ(2, engine->OldDiskTableCopyName(shown));
    EXPECT_STREQ("DATA(d:)", shown);
    uint8_t has = 0;
    char label[256] = {};
    EXPECT_EQ(2, engine->GetOldLetterVolume(&has, 0, 1, nullptr, label, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, has);
    EXPECT_STREQ("DATA(d:)", label);
    // Numbers outside the table touch nothing.
    EXPECT_EQ(0, engine->GetOldVolume(26, 0, nullptr, shown, nullptr, nullptr, nullptr));
    // Slot -1 is out of range.
    EXPECT_EQ(0u, engine->GetOldVolumeBytes(0, -1));
    engine->SelectOldSlot(99);
    // Slot 99 is out of range, so the copy fails.
    EXPECT_EQ(0, engine->OldDiskTableCopyName(shown));
}

// EBR k sits at 1000 + 100k. Both its drive end (1000 + 100k + 63 + 37) and its next-entry start
// (1000 + 100(k + 1)) point at EBR k + 1.
TEST_F(OldVolumeList, ALongChainStopsAtTheDisksLastSlot) {
    {
        tb::SparseImage disk(dir + "\\disk0.img", 20000 * 512ull);
        std::vector<uint8_t> mbr = Sector();
        Entry(mbr, 0, 0x05, 1000, 15000);
        disk.WriteSector(0, mbr);
        // 100 EBRs, each pointing on to the next one 100 sectors further.
        for (uint64_t k = 0; k < 100; ++k) {
            std::vector<uint8_t> ebr = Sector();
            Entry(ebr, 0, 0x0B, 63, 37);
            Entry(ebr, 1, 0x05, static_cast<uint32_t>(100 * (k + 1)), 100);
            disk.WriteSector(1000 + 100 * k, ebr);
        }
    }
    Install(tb::DiskMapFile().Disk(0, "disk0.img", true));
    EXPECT_EQ(1, engine->BuildOldVolumeList());
    // Only 26 of the 100 drives are kept.
    ASSERT_EQ(26, engine->GetOldDiskVolumeCount(0));
    // Slot 25 is EBR 25, at 1000 + 2,500 = 3,500.
    EXPECT_EQ(1000u + 100 * 25, engine->m_aOldDiskTables[0].aSlots[25].qwAreaStart);
    EXPECT_STREQ("Partition 25", engine->m_aOldDiskTables[0].aSlots[25].szDefaultName);
    // 26 drives of 37 sectors give 962 sectors, or 492,544 bytes.
    EXPECT_EQ(26 * 37 * 512ull, engine->GetOldDiskBytes(0));
}

TEST_F(OldVolumeList, ChainEndsAtAnEbrPastTheDisk) {
    {
        tb::SparseImage disk(dir + "\\disk0.img", 3000 * 512ull);
        std::vector<uint8_t> mbr = Sector();
        Entry(mbr, 0, 0x0F, 1000, 2000);
        disk.WriteSector(0, mbr);
        std::vector<uint8_t> ebr = Sector();
        // By the rule of the first test, the next EBR would be 1000 + 63 + 0xFFFFFF00, far past
        // the 3,000-sector disk.
        Entry(ebr, 0, 0x0B, 63, 0xFFFFFF00u);  // the next EBR lies far beyond the disk
        Entry(ebr, 1, 0x05, 1, 1);
        disk.WriteSector(1000, ebr);
    }
    Install(tb::DiskMapFile().Disk(0, "disk0.img", true));
    EXPECT_EQ(1, engine->BuildOldVolumeList()) << "the first disk that does not open ends the list";
    // Only the first logical drive is listed.
    EXPECT_EQ(1, engine->GetOldDiskVolumeCount(0));
}

TEST_F(OldVolumeList, ParsersTextsAndSmallAccessors) {
    std::vector<uint8_t> fat = Sector();
    tb::PutU16(fat, 11, 512);
    fat[13] = 8;
    tb::PutU16(fat, 19, 4000);  // 16-bit count, 32-bit one 0
    FatBootSector fb{};
    EXPECT_EQ(1, ParseOldFatBootSector(&fb, fat.data()));
    EXPECT_EQ(512, fb.nBytesPerSector);
    // The 32-bit total takes the 16-bit count when the 32-bit field is zero.
    EXPECT_EQ(4000, fb.nTotalSectors32);

    std::vector<uint8_t> ntfs = BootWith(3, "NTFS    ");
    tb::PutU16(ntfs, 11, 512);
    ntfs[13] = 8;
    ntfs[64] = 0xF6;  // 2^10 = 1,024-byte records
    NtfsBootSector nb{};
    EXPECT_EQ(1, ParseOldNtfsBootSector(&nb, ntfs.data()));
    EXPECT_EQ(1024, nb.nMftRecordBytes);
    ntfs[64] = 0;  // a record size of 0
    // The parser rejects a record size of 0.
    EXPECT_EQ(0, ParseOldNtfsBootSector(&nb, ntfs.data()));

    char text[32];
    // The 'x' fill shows where the formatter stops writing.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(0, engine->FormatSizeText(1536.0, text));
    EXPECT_EQ("1.50 KBx", std::string(text, 8)) << "no terminator is written";

    // Only the first 19 characters are kept, "a text longer than ", with the terminator as the
    // twentieth byte.
    EXPECT_EQ(2, engine->SetOldText("a text longer than nineteen"));
    char back[20];
    EXPECT_EQ(2, engine->GetOldText(back));
    EXPECT_STREQ("a text longer than ", back);
    engine->SetOldValues(7, -3);
    EXPECT_EQ(7, engine->GetOldValueA());
    EXPECT_EQ(-3, engine->GetOldValueB());
    // With no deep tree built, there are no top nodes to count.
    EXPECT_EQ(0u, engine->CountDeepTopNodes());
}

} // namespace
