// Drive letters served from images answer the drive and volume questions the
// program asks; the emulator's own drives still answer as the system does.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "platform/DiskMap.h"
#include "platform/DriveQueries.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

// Builds a 512-byte boot sector for one of three kinds. Any kind other than "NTFS" or "FAT32"
// takes the last branch, so "FAT16" gets that layout. The serials and labels written here are the
// values the wants table below expects back.
std::vector<uint8_t> BootSector(const std::string& kind) {
    std::vector<uint8_t> s(512, 0);
    s[0] = 0xEB; s[1] = 0x58; s[2] = 0x90;
    if (kind == "NTFS") {
        tb::PutText(s, 3, "NTFS    ");
        tb::PutU32(s, 72, 0x1234ABCD);
    } else if (kind == "FAT32") {
        // The FAT32 branch writes its serial, label and type name at different offsets than the
        // last branch does.
        tb::PutText(s, 3, "MSDOS5.0");
        tb::PutU32(s, 67, 0xDEADBEEF);
        tb::PutText(s, 71, "PHOTOS     ");
        tb::PutText(s, 82, "FAT32   ");
    } else {
        tb::PutText(s, 3, "MSDOS5.0");
        tb::PutU32(s, 39, 0x0BADF00D);
        tb::PutText(s, 43, "NO NAME    ");
        tb::PutText(s, 54, "FAT16   ");
    }
    s[510] = 0x55; s[511] = 0xAA;
    return s;
}

TEST(DriveQueries, EmulatedLettersAnswerFromTheirImages) {
    std::string dir = tst::ScratchFolder("DriveQueries");
    {
        // The images exist only inside this block, so their objects are gone before the disk map
        // is installed over the same files.
        tb::SparseImage disk(dir + "\\d.img", 300000ull * 512);
        // The partitions start at sectors 2048 and 102400, which are where the NTFS and FAT32 boot
        // sectors are written. P's 100000 sectors give the total checked at the end.
        tb::MbrDisk().Primary(0, 0x07, 2048, 100000).Primary(1, 0x0C, 102400, 100000).Write(disk);
        disk.WriteSector(2048, BootSector("NTFS"));
        disk.WriteSector(102400, BootSector("FAT32"));
        tb::SparseImage vol(dir + "\\v.img", 20000ull * 512);
        vol.WriteSector(0, BootSector("FAT16"));
        // raw.img gets no boot sector, so S later fails VolumeInformation.
        tb::SparseImage raw(dir + "\\raw.img", 100ull * 512);
    }
    tb::DiskMapFile file;
    // P and Q name disk 0 at the two partition starts, while R and S are whole-volume images. P's
    // options supply the label and free bytes that the later checks expect.
    file.Disk(0, "d.img")
        .Volume('P', 0, 2048, "label=\"系统 盘\" free=1000000")
        .Volume('Q', 0, 102400)
        .VolumeImage('R', "v.img", "type=removable")
        .VolumeImage('S', "raw.img");
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(file.Text(), dir));

    char drives[256] = {};
    uint32_t need = plm::LogicalDriveStrings(sizeof drives, drives);
    ASSERT_LT(need, sizeof drives);
    // The string keeps the embedded nulls, so the search below looks for the four roots back to
    // back with their separators: 4 roots of 4 characters each, 16 in all.
    std::string all(drives, need);
    EXPECT_NE(std::string::npos, all.find(std::string("P:\\\0Q:\\\0R:\\\0S:\\\0", 16)));
    EXPECT_NE(std::string::npos, all.find("Z:\\"));  // the emulator's own root drive stays
    char tiny[8];
    // A buffer too small to hold the list still gets the same needed size back.
    EXPECT_EQ(need, plm::LogicalDriveStrings(sizeof tiny, tiny));  // too small: only the size

    EXPECT_EQ(static_cast<unsigned>(DRIVE_FIXED), plm::DriveType("P:\\"));
    EXPECT_EQ(static_cast<unsigned>(DRIVE_REMOVABLE), plm::DriveType("R:\\"));

    struct Want { const char* root; bool ok; const char* label; const char* fs; uint32_t serial; };
    // R expects an empty label and "FAT", although its boot sector holds "NO NAME" and "FAT16". S
    // expects failure, so its fields are never compared.
    const Want wants[] = {
        {"P:\\", true, "系统 盘", "NTFS", 0x1234ABCD},
        {"Q:\\", true, "PHOTOS", "FAT32", 0xDEADBEEF},
        {"R:\\", true, "", "FAT", 0x0BADF00D},
        {"S:\\", false, "", "", 0},
    };
    for (const Want& w : wants) {
        SCOPED_TRACE(w.root);
        // The buffers start as "x", so an answer that leaves them untouched fails the string
        // checks.
        char label[64] = "x", fs[16] = "x";
        uint32_t serial = 0;
        EXPECT_EQ(w.ok, plm::VolumeInformation(w.root, label, sizeof label, &serial, nullptr, nullptr, fs, sizeof fs));
        if (!w.ok) continue;
        EXPECT_STREQ(w.label, label);
        EXPECT_STREQ(w.fs, fs);
        EXPECT_EQ(w.serial, serial);
    }

    uint64_t avail = 0, total = 0, freeBytes = 0;
    // The total is P's 100000 sectors of 512 bytes. Both free and available bytes come from P's
    // free=1000000.
    ASSERT_TRUE(plm::DiskFreeSpace("P:\\", &avail, &total, &freeBytes));
    EXPECT_EQ(100000ull * 512, total);
    EXPECT_EQ(1000000u, freeBytes);
    EXPECT_EQ(1000000u, avail);
    plm::DiskMap::Uninstall();
}

} // namespace
