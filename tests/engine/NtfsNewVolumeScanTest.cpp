// The scans on a volume the formatter made, holding files the engine's
// write side made: the quick scan of its drive letter runs through and finds
// the deleted one under the root; the full partition scan lists the live one
// at the root with its bytes.
#include <gtest/gtest.h>

#include <memory>

#include "ntfs/tools/NtfsFormatter.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/write/NtfsMftAlloc.h"
#include "platform/Device.h"
#include "tests/engine/NtfsFixture.h"
#include "tests/engine/PartitionListing.h"
#include "tests/ntfs/NtfsEngineFile.h"
#include "tests/ntfs/NtfsFormatterDisk.h"
#include "tests/support/Md5.h"

namespace {

constexpr uint64_t kStart = 2048;
constexpr uint64_t kSectors = 65536;  // 32 MiB
constexpr uint64_t kOffset = kStart * 512;

class NtfsNewVolumeScan : public ntfst::NtfsFixture {
protected:
    // Formats the partition and makes the two files, then frees the second's record.
    void FormatWithFiles(const std::vector<uint8_t>& kept, const std::vector<uint8_t>& gone) {
        { tb::SparseImage img(dir + "\\disk.img", (kStart + kSectors) * 512 + (1 << 20)); }
        Install(tb::DiskMapFile().Disk(0, "disk.img").Volume('X', 0, kStart));
        std::unique_ptr<plm::Device> disk = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
        NtfsDevice dev(*disk, kOffset, kSectors * 512);
        CNtfsFormatter f;
        const ntfsfmt::QuickTicks quick;
        ASSERT_EQ(f.CreateVolume(&dev, 0, "FRESH", kSectors, kStart, 512, 0, kOffset), 1) << g_strEngineLog.Get();
        ntfs_volume* vol = ntfs_mount(&dev, kOffset);
        ASSERT_NE(vol, nullptr) << g_strEngineLog.Get();
        dev.AllowWrites(0, kSectors * 512);
        const uint64_t root = 5 | uint64_t(5) << 48;
        std::string why;
        EXPECT_GE(ntfsfile::MakeEngineFile(vol, root, "kept.bin", kept, kOffset, &why), 27) << why;
        const int64_t erased = ntfsfile::MakeEngineFile(vol, root, "gone.bin", gone, kOffset, &why);
        EXPECT_GE(erased, 27) << why;
        if (ntfs_inode* ni = ntfs_inode_open(vol, uint64_t(erased), kOffset)) {
            EXPECT_EQ(ntfs_mft_record_free(vol, ni, kOffset), 0);
        } else {
            ADD_FAILURE() << "record " << erased << " does not open: " << g_ntfs_errno;
        }
        ntfs_umount(vol, kOffset);
    }
};

TEST_F(NtfsNewVolumeScan, QuickAndFullPartitionScansFindTheFiles) {
    const std::vector<uint8_t> kept = ntfst::SeedBytes(50000, 3), gone = ntfst::SeedBytes(300, 4);
    ASSERT_NO_FATAL_FAILURE(FormatWithFiles(kept, gone));

    ASSERT_TRUE(QuickScan());
    ASSERT_NE(Volume(), nullptr);
    EXPECT_STREQ(Volume()->szName, "x:  (NTFS)");  // the drive's label comes from the drive list
    const auto paths = Paths();
    ASSERT_EQ(paths.count("gone.bin"), 1u) << "the deleted file under the root";
    EXPECT_EQ(paths.at("gone.bin")->qwSize, gone.size());
    EXPECT_EQ(paths.count("kept.bin"), 0u) << "live files are not the quick scan's";

    const plst::Listing listed = plst::ListPartition(0, kStart, kSectors, plst::ScanKind::Ntfs, dir + "\\out");
    ASSERT_TRUE(listed.ok) << listed.error;
    EXPECT_EQ(listed.files, (std::vector<plst::ListedFile>{{"kept.bin", kept.size(), tst::Md5::Of(kept)}}));
}

} // namespace
