// The first sector a scan reads at a byte offset of a source device, on disks
// of 512- and 4,096-byte sectors (the latter refuse anything but their own
// whole sectors, so the read falls back to them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DeviceRange.h"
#include "platform/DiskMap.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

uint8_t SourceByte(uint64_t at) { return static_cast<uint8_t>(at * 7 % 251 + 3); }

TEST(SourceSector, ReadsAtAnyOffsetInTheDisksOwnSectors) {
    const std::string dir = tst::ScratchFolder("SourceSector");
    tb::SparseImage image(dir + "\\s.img", 64 * 4096);
    std::vector<uint8_t> bytes(64 * 4096);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = SourceByte(i);
    image.Write(0, bytes);
    for (uint32_t sectorSize : {512u, 4096u}) {
        SCOPED_TRACE(sectorSize);
        tb::DiskMapFile map;
        map.Disk(0, "s.img", true, sectorSize);
        tst::InstallDiskMap(map.Text(), dir);
        for (uint64_t offset : {uint64_t(0), uint64_t(63 * 512), uint64_t(8 * 4096)}) {
            uint8_t sector[512] = {};
            ASSERT_EQ(512u, plm::ReadSourceSector("\\\\.\\PHYSICALDRIVE0", offset, sector)) << offset;
            for (uint32_t i = 0; i < 512; ++i) ASSERT_EQ(SourceByte(offset + i), sector[i]) << offset + i;
        }
        plm::DiskMap::Uninstall();
    }
}

} // namespace
