// A letter on a disk of 4096-byte sectors: the device reads whole sectors
// only, so the volume questions must read the boot sector as one of those.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/DiskMap.h"
#include "platform/DriveQueries.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/TestPaths.h"

namespace {

TEST(DriveQueriesSectorSize, VolumeOnLargeSectorDiskIsRecognised) {
    const uint32_t ss = 4096;
    std::string dir = tst::ScratchFolder("DriveQueriesSectorSize");
    {
        tb::SparseImage disk(dir + "\\d4k.img", 20000ull * ss, ss);
        tb::MbrDisk().Primary(0, 0x07, 256, 10000).Write(disk);
        std::vector<uint8_t> boot(ss, 0);
        boot[0] = 0xEB; boot[1] = 0x52; boot[2] = 0x90;
        tb::PutText(boot, 3, "NTFS    ");
        tb::PutU32(boot, 72, 0x4B4B0001);
        boot[510] = 0x55; boot[511] = 0xAA;
        disk.WriteSector(256, boot);
    }
    tb::DiskMapFile file;
    file.Disk(0, "d4k.img", false, ss).Volume('K', 0, 256);
    auto map = std::make_shared<plm::DiskMap>();
    std::string error;
    ASSERT_TRUE(map->Parse(file.Text(), dir, &error)) << error;
    plm::DiskMap::Install(map);

    char label[32] = "x", fs[16] = "x";
    uint32_t serial = 0;
    EXPECT_TRUE(plm::VolumeInformation("K:\\", label, sizeof label, &serial, nullptr, nullptr, fs, sizeof fs));
    EXPECT_STREQ("NTFS", fs);
    EXPECT_EQ(0x4B4B0001u, serial);
    plm::DiskMap::Uninstall();
}

} // namespace
