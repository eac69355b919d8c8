// Regions bounded by their device, and the volume records that own a copy
// of one: a transfer that would leave its region is refused before anything
// moves, so the sectors around a partition keep what they held.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fat/volume/FatMemory.h"
#include "fat/volume/FatRegion.h"
#include "fat/volume/FatTableImage.h"
#include "fat/volume/FatVolume.h"
#include "tests/builder/FatVolume.h"
#include "tests/fat/FatTestDisk.h"

namespace {

using fat_test::FatTestDisk;
using fat_test::kDiskSectors;
using fat_test::SectorPattern;

// Expected log text when the length is zero or negative, or when a new end would fall before the
// start; each message ends in CR LF.
constexpr const char* kBeforeStart = "Can't have the end before the start!\r\n";
// Expected log text when a region would reach past its device, start before sector 0, or overflow
// when start and length are added.
constexpr const char* kOutside = "Can't have a partition outside the disk!\r\n";

class FatRegionOnDisk : public FatTestDisk {};

TEST_F(FatRegionOnDisk, SetKeepsTheRegionOnItsDevice) {
    Attach();
    struct Case { int64_t start, length; bool ok; const char* log; };
    // The accepted and refused rows show that the attached device spans sectors 0 to 4095; the two
    // INT64_MAX rows check that start plus length is refused rather than wrapped.
    const Case cases[] = {
        {0, 4096, true, ""},
        {4095, 1, true, ""},          // ends on the device's last sector
        {4000, 96, true, ""},
        {4000, 97, false, kOutside},  // one sector more
        {1, 4096, false, kOutside},
        {-1, 10, false, kOutside},
        {INT64_MAX, 2, false, kOutside},
        {10, INT64_MAX, false, kOutside},
        {10, 0, false, kBeforeStart},
        {10, -5, false, kBeforeStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "+" << c.length);
        FatRegion r{};
        // Marking the log length before each call lets LogSince return only this case's lines, so
        // an accepted case must log nothing at all.
        const size_t start = g_strEngineLog.Length();
        EXPECT_EQ(c.ok, fat_region_init(&r, &device, c.start, c.length) == 1);
        EXPECT_EQ(c.log, fat_test::LogSince(start));
        if (c.ok) {
            EXPECT_EQ(disk.get(), r.hDisk);
            // qwEnd is inclusive: 4000 + 96 - 1 = 4095, the device's last sector.
            EXPECT_EQ(c.start + c.length - 1, r.qwEnd);
        }
    }
    FatRegion r{};
    ASSERT_EQ(1, fat_region_init(&r, &device, 100, 50));
    const size_t start = g_strEngineLog.Length();
    // Region 100..149: an end of 99 is before the start, 4096 is past the device, and INT64_MIN is
    // before sector 0, giving the three messages checked next.
    EXPECT_EQ(0, fat_region_set_end(&r, 99));
    EXPECT_EQ(0, fat_region_set_end(&r, 4096));
    EXPECT_EQ(0, fat_region_set_start(&r, INT64_MIN));
    EXPECT_EQ(kBeforeStart + std::string(kOutside) + kOutside, fat_test::LogSince(start));
    // The refused setters left the start at 100, so 4095 - 100 + 1 = 3996.
    EXPECT_EQ(1, fat_region_set_end(&r, 4095));
    EXPECT_EQ(3996, r.qwLength);
    // Moving the start keeps the end: 4095 - 4000 + 1 = 96.
    EXPECT_EQ(1, fat_region_set_start(&r, 4000));
    EXPECT_EQ(96, r.qwLength);
    EXPECT_EQ(4095, r.qwEnd);
    FatRegion orphan{};
    // A zero-initialised region has no device, so set refuses it.
    EXPECT_EQ(0, fat_region_set(&orphan, 0, 1));
    // A zero length makes fat_region_new return null, as it makes init refuse.
    EXPECT_EQ(nullptr, fat_region_new(&device, 0, 0));
}

TEST_F(FatRegionOnDisk, TransfersStayInsideTheRegion) {
    Attach();
    FatRegion r{};
    // Region sectors 0..999 lie on disk sectors 1000..1999.
    ASSERT_EQ(1, fat_region_init(&r, &device, 1000, 1000));
    std::vector<uint8_t> buf(2 * 512, 0xEE);
    EXPECT_EQ(1, fat_region_read(&r, buf.data(), 999, 1));
    EXPECT_EQ(SectorPattern(1999), std::vector<uint8_t>(buf.begin(), buf.begin() + 512));
    buf.assign(buf.size(), 0xEE);
    EXPECT_EQ(0, fat_region_read(&r, buf.data(), 999, 2));
    EXPECT_EQ(0, fat_region_read(&r, buf.data(), -1, 1));
    EXPECT_EQ(std::vector<uint8_t>(buf.size(), 0xEE), buf);

    const std::vector<uint8_t> ours(2 * 512, 0xAB);
    // A write returns a byte count, 512 for one sector, and not a sector count.
    EXPECT_EQ(512u, fat_region_write(&r, ours.data(), 0, 1));
    EXPECT_EQ(512u, fat_region_write(&r, ours.data(), 999, 1));
    EXPECT_EQ(0u, fat_region_write(&r, ours.data(), 999, 2));
    EXPECT_EQ(0u, fat_region_write(&r, ours.data(), 1000, 1));
    EXPECT_EQ(0u, fat_region_write(&r, ours.data(), -1, 1));
    // The read and write at -1 add no line; only the three transfers that run past the end are
    // logged.
    EXPECT_EQ("Attempt to read sectors 999-1000 outside of partition on \\\\.\\PHYSICALDRIVE0\r\n"
              "Attempt to write sectors 999-1000 outside of partition on \\\\.\\PHYSICALDRIVE0\r\n"
              "Attempt to write sectors 1000-1000 outside of partition on \\\\.\\PHYSICALDRIVE0\r\n",
              Log());
    // Only the writes at region sectors 0 and 999 were sent to the disk.
    EXPECT_EQ(2u, WriteRequests());  // the refused writes never reached the disk
    for (uint64_t s = 0; s < kDiskSectors; ++s) {
        // Disk sectors 1000 and 1999 hold the written 0xAB bytes, and every other sector keeps its
        // pattern.
        const auto want = s == 1000 || s == 1999 ? std::vector<uint8_t>(512, 0xAB) : SectorPattern(s);
        ASSERT_EQ(want, image->ReadSector(s)) << "sector " << s;
    }
}

// Sector numbers past 32 bits print whole; no transfer is tried.
TEST_F(FatRegionOnDisk, BoundsMessagesPrintSixtyFourBitSectors) {
    Attach();
    // The device is widened to 2^40 sectors so that a region of three billion sectors fits on it.
    device.qwLength = uint64_t(1) << 40;
    FatRegion r{};
    ASSERT_EQ(1, fat_region_init(&r, &device, 0, 3000000000LL));
    uint8_t sector[512];
    // The region's last sector is 2999999999, so a read at 3000000000 is refused, and the message
    // prints both sector numbers in full.
    EXPECT_EQ(0, fat_region_read(&r, sector, 3000000000LL, 2));
    EXPECT_EQ("Attempt to read sectors 3000000000-3000000001 outside of partition on \\\\.\\PHYSICALDRIVE0\r\n",
              Log());
}

TEST(FatRegion, RelationsAndMapping) {
    // The two devices have only lengths and no disk; they differ only in address, and the
    // relations below compare devices as well as ranges.
    FatDevice one{}, two{};
    one.qwLength = two.qwLength = 10000;
    FatRegion a{}, inner{}, after{}, elsewhere{};
    ASSERT_EQ(1, fat_region_init(&a, &one, 100, 50));        // 100 .. 149
    ASSERT_EQ(1, fat_region_init(&inner, &one, 120, 30));    // 120 .. 149
    ASSERT_EQ(1, fat_region_init(&after, &one, 150, 10));    // 150 .. 159
    ASSERT_EQ(1, fat_region_init(&elsewhere, &two, 100, 50));
    EXPECT_TRUE(fat_region_contains(&a, &inner));
    EXPECT_FALSE(fat_region_contains(&inner, &a));
    EXPECT_FALSE(fat_region_contains(&a, &elsewhere));
    EXPECT_TRUE(fat_region_overlaps(&a, &inner));
    EXPECT_FALSE(fat_region_overlaps(&a, &after));
    EXPECT_FALSE(fat_region_overlaps(&a, &elsewhere));
    // The end is inclusive: 149 is inside the region and 150 is outside it.
    EXPECT_TRUE(fat_region_holds_sector(&a, 149));
    EXPECT_FALSE(fat_region_holds_sector(&a, 150));

    struct Case { const FatRegion* source; int64_t sector; int64_t mapped; };
    const Case cases[] = {
        {&inner, 5, 25},
        {&after, 0, 50},       // just past the destination's end: its length
        {&after, 1, -1},
        {&inner, -21, -1},     // before the destination's start
        {&elsewhere, 5, -1},
        {nullptr, 5, 0},
    };
    // map_sector turns a sector of the source into a sector of a: inner 5 is disk 125, and 125 -
    // 100 = 25; after 0 is disk 150, giving 50 even though that is one past a's end; disk 151 and
    // disk 99 give -1, another device gives -1, and a null source gives 0.
    for (const Case& c : cases) EXPECT_EQ(c.mapped, fat_region_map_sector(&a, c.source, c.sector)) << c.sector;

    // The copy is heap memory with the same device and bounds, released with fat_free.
    FatRegion* copy = fat_region_duplicate(&inner);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(&one, copy->pDevice);
    EXPECT_EQ(120, copy->qwStart);
    EXPECT_EQ(149, copy->qwEnd);
    fat_free(copy);
}

TEST_F(FatRegionOnDisk, VolumesOwnTheirRegionCopyAndBuffers) {
    Attach();
    FatRegion r{};
    ASSERT_EQ(1, fat_region_init(&r, &device, 64, 2000));
    FatVolume* v = fat_volume_alloc(&r);
    ASSERT_NE(nullptr, v);
    // The volume keeps its own copy of the region, so changing r afterwards leaves v->pRegion at
    // 64.
    r.qwStart = 0;
    EXPECT_EQ(64, v->pRegion->qwStart);
    EXPECT_EQ(0, v->bChecked);
    EXPECT_EQ(nullptr, v->pType);
    EXPECT_EQ(0, v->pInfo->qwClusterCount);

    v->pInfo->qwClusterCount = 1000;
    // With 1000 clusters and 512 as the argument, the buffer is expected to hold 1024 sectors.
    ASSERT_EQ(1, fat_volume_alloc_buffers(v, 512));
    EXPECT_EQ(1024, v->pInfo->qwBufferSectors);
    ASSERT_NE(nullptr, v->pInfo->pBuffer);
    ASSERT_NE(nullptr, v->pInfo->pClusterFlags);
    // Clusters are numbered from 2, so 1000 clusters end at index 1001; that flag must exist and
    // be zero.
    EXPECT_EQ(0u, v->pInfo->pClusterFlags[1001]);
    v->pInfo->pBuffer[1024 * 512 - 1] = 1;  // the buffer holds all its sectors
    // A FAT image is attached so that close has a table to release as well as the buffers.
    v->pInfo->pFat = fat_alloc_record<FatTableImage>();
    EXPECT_EQ(1, fat_volume_close(v));

    // Flags for a cluster count no volume has: refused, nothing kept.
    FatVolume* huge = fat_volume_alloc(&r);
    ASSERT_NE(nullptr, huge);
    huge->pInfo->qwClusterCount = INT64_MAX;
    // No allocation can hold flags for INT64_MAX clusters; the call fails and leaves no buffer
    // behind.
    EXPECT_EQ(0, fat_volume_alloc_buffers(huge, 512));
    EXPECT_EQ(nullptr, huge->pInfo->pBuffer);
    EXPECT_EQ(0, fat_volume_alloc_buffers(huge, 1000));
    // The two failed calls together leave a single "Out of memory." line in the log.
    EXPECT_EQ("Out of memory.\r\n", Log());
    // Opened only for probing: no buffers, no cluster flags, no FAT image.
    EXPECT_EQ(1, fat_volume_close(huge));
    // Closing a null volume returns 0, not 1.
    EXPECT_EQ(0, fat_volume_close(nullptr));
}

// A region on a disk the image builder formatted reads the volume's own
// sectors: its sector 0 is the boot sector the builder wrote at the start.
TEST_F(FatRegionOnDisk, ReadsTheBootSectorOfABuiltVolume) {
    tb::FatFormat format;
    format.kind = tb::FatKind::Fat16;
    format.sectors = 3000;
    format.sectorsPerCluster = 1;
    format.rootEntries = 64;
    // The builder writes a FAT16 volume of 3000 sectors starting at disk sector 1000, with one
    // sector per cluster.
    tb::FatVolume fat(*image, 1000, format);
    fat.AddFile("/A.TXT", std::vector<uint8_t>(700, 'a'));
    fat.Flush();
    // Attach comes after Flush, so the builder's sectors are already in the image when the device
    // is attached.
    Attach();
    FatRegion r{};
    ASSERT_EQ(1, fat_region_init(&r, &device, 1000, 3000));
    std::vector<uint8_t> boot(512);
    ASSERT_EQ(1, fat_region_read(&r, boot.data(), 0, 1));
    EXPECT_EQ(fat.BootSector(), boot);
    // Offset 54 of a FAT12/16 boot sector holds the file-system type label.
    EXPECT_EQ(0, std::memcmp(boot.data() + 54, "FAT16", 5));
    std::vector<uint8_t> fatCopy(512);
    // FatOffset is in bytes from the volume's start; dividing by 512 gives the first FAT sector
    // relative to the region.
    ASSERT_EQ(1, fat_region_read(&r, fatCopy.data(), static_cast<int64_t>(fat.FatOffset() / 512), 1));
    // The low byte of FAT entry 0 holds the media byte, 0xF8 here.
    EXPECT_EQ(0xF8, fatCopy[0]);
}

} // namespace
