// An NTFS shrink judged by what a user gets back from the disk: the full
// partition scan of the new, smaller partition lists the same live files,
// with the same sizes and digests, as the scan of the partition before.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ntfs/tools/NtfsResizeVolume.h"
#include "platform/Device.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/engine/PartitionListing.h"
#include "tests/support/TestPaths.h"

namespace {

// The listing before the shrink reads the image directly. The shrink then goes through the disk
// map, and the listing after it reads the image again with the smaller sector count.
TEST(NtfsResizeListing, TheFullPartitionScanFindsTheSameFilesAfterAShrink) {
    const std::string dir = tst::ScratchFolder("ntfs-resize-listing");
    // At 512 bytes a sector: a 64 MiB partition (131072 sectors) shrunk to 24 MiB (49152 sectors),
    // 37.5% of its size.
    const uint64_t start = 2048, sectors = 64 * 2048, newSectors = 24 * 2048;
    tb::NtfsOptions o;
    o.totalSectors = sectors;
    o.logFile = tb::NtfsLogFileState::Empty;
    tb::NtfsVolume ntfs(o);
    const uint64_t clusters = ntfs.TotalClusters();
    // at() turns a fraction of the volume into a cluster number: at(0.9) is 90% of the clusters.
    const auto at = [&](double part) { return uint64_t(double(clusters) * part); };
    tb::NtfsEntryOptions high;
    high.layout = tb::NtfsLayout::Explicit;
    // Both runs of far.bin, at 90% and 60% of the volume, lie past the new end at 37.5%, so its
    // clusters can only stay readable if the shrink moves them.
    high.runs = {{at(0.9), 6}, {at(0.6), 3}};
    const uint64_t folder = ntfs.AddFolder(5, "Docs");
    ntfs.AddFile(folder, "note.txt", rect::Pattern(7000, 1));
    // 9 × 4096 − 10 bytes: the size is 10 bytes short of a whole multiple of 4096.
    ntfs.AddFile(5, "far.bin", rect::Pattern(9 * 4096 - 10, 2), high);
    ntfs.AddFile(folder, "small.txt", rect::Pattern(200, 3));
    {
        tb::SparseImage img(dir + "\\disk.img", (start + sectors + 64) * 512);
        tb::MbrDisk().Primary(0, 0x07, start, sectors).Write(img);
        ntfs.Write(img, start);
    }
    const std::string image = dir + "\\disk.img";
    const plst::Listing before = plst::ListPartitionOfImage(image, start, sectors, plst::ScanKind::Ntfs, dir);
    ASSERT_TRUE(before.ok) << before.error;
    ASSERT_EQ(3u, before.files.size());

    {
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(tb::DiskMapFile().Disk(0, image).Text(), dir));
        std::unique_ptr<plm::Device> disk = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
        uint32_t minimum = 0;
        int64_t sizeOut = 0;
        uint64_t estimate = 0, margin = 0, accumulator = 0;
        int status = 0;
        // The shrink is expected to return 0 with status 1. The engine log is printed when it
        // fails.
        EXPECT_EQ(0, ntfs_resize_volume(disk.get(), start * 512, sectors, sectors - 1, newSectors, 8, 512, 1,
                                        &minimum, &sizeOut, &estimate, &margin, &accumulator, &status))
            << g_strEngineLog.Get();
        EXPECT_EQ(1, status);
        // The device is closed and the map removed before the image is listed again.
        disk.reset();
        plm::DiskMap::Uninstall();
    }
    const plst::Listing after = plst::ListPartitionOfImage(image, start, newSectors, plst::ScanKind::Ntfs, dir);
    ASSERT_TRUE(after.ok) << after.error;
    // Each listed file carries its name, size and MD5, so equal lists mean the same files with the
    // same contents.
    EXPECT_EQ(before.files, after.files);
}

} // namespace
