// The listing helper itself: on a disk with a FAT32 and an NTFS partition,
// each partition lists exactly its live files, with their paths, sizes and
// digests; deleted files and files in deleted folders are left out. (The
// scan shows an 8.3 name without a long name in capitals.)
#include <gtest/gtest.h>

#include "tests/builder/FatVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/engine/PartitionListing.h"
#include "tests/support/TestPaths.h"

namespace {

using plst::ListedFile;

ListedFile Expect(const std::string& path, const std::vector<uint8_t>& bytes) {
    return {path, bytes.size(), tst::Md5::Of(bytes)};
}

TEST(PartitionListing, ListsTheLiveFilesOfEachPartition) {
    const std::string dir = tst::ScratchFolder("partition-listing");
    tb::FatFormat f;
    f.kind = tb::FatKind::Fat32;
    f.sectors = 40000;
    f.sectorsPerCluster = 2;
    tb::NtfsVolume ntfs;
    const uint64_t fatStart = 63, ntfsStart = fatStart + f.sectors + 1;
    const uint64_t ntfsSectors = ntfs.Options().totalSectors;
    const auto a = rect::Pattern(20000, 1), b = rect::Pattern(7000, 2), c = rect::Pattern(3000, 3);
    {
        tb::SparseImage img(dir + "\\disk.img", (ntfsStart + ntfsSectors + 64) * 512);
        tb::MbrDisk().Primary(0, 0x0C, fatStart, f.sectors).Primary(1, 0x07, ntfsStart, ntfsSectors).Write(img);
        tb::FatVolume vol(img, fatStart, f);
        vol.AddFile("live.bin", a);
        vol.AddFolder("Folder");
        vol.AddFile("Folder/inner.bin", b);
        vol.AddFile("Folder/gone.bin", c);
        vol.AddFolder("Old");
        vol.AddFile("Old/in-deleted-folder.bin", c);
        vol.Delete("Folder/gone.bin");
        vol.Delete("Old/in-deleted-folder.bin");
        vol.Delete("Old");
        vol.Flush();
        const uint64_t folder = ntfs.AddFolder(5, "Docs");
        ntfs.AddFile(folder, "note.txt", b);
        ntfs.AddFile(5, "top.bin", a);
        tb::NtfsEntryOptions deleted;
        deleted.deleted = true;
        ntfs.AddFile(5, "erased.bin", c, deleted);
        ntfs.Write(img, ntfsStart);
    }
    const std::string image = dir + "\\disk.img";

    const plst::Listing fat = plst::ListPartitionOfImage(image, fatStart, f.sectors, plst::ScanKind::Fat32, dir);
    ASSERT_TRUE(fat.ok) << fat.error;
    EXPECT_EQ(fat.files, (std::vector<ListedFile>{Expect("Folder\\INNER.BIN", b), Expect("LIVE.BIN", a)}));

    const plst::Listing nt = plst::ListPartitionOfImage(image, ntfsStart, ntfsSectors, plst::ScanKind::Ntfs, dir);
    ASSERT_TRUE(nt.ok) << nt.error;
    EXPECT_EQ(nt.files, (std::vector<ListedFile>{Expect("Docs\\note.txt", b), Expect("top.bin", a)}));
}

} // namespace
