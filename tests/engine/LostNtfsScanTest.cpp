// The full partition scan of an NTFS partition addressed by disk and start
// sector: both phases at the partition's byte offset, files in use beside
// deleted ones, the search filter on every file entry, the volume node
// named after the display text.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/ScanFilter.h"
#include "tests/common/Traps.h"
#include "tests/engine/LostNtfsFixture.h"

namespace {

using Texts = std::vector<std::string>;

class LostNtfsScan : public ntfst::LostNtfsFixture {
protected:

    // The volume at `start` on disk 0; the MBR lists it unless `listed` is false.
    void ServeOnDisk(tb::NtfsVolume& vol, uint64_t start, bool listed = true) {
        const uint64_t sectors = vol.Options().totalSectors;
        {
            tb::SparseImage img(dir + "\\disk.img", (start + sectors + 64) * 512);
            tb::MbrDisk mbr;
            if (listed) mbr.Primary(0, 0x07, start, sectors);
            mbr.Write(img);
            vol.Write(img, start);
        }
        Install(tb::DiskMapFile().Disk(0, "disk.img", true));
    }

    static Texts Keys(const std::map<std::string, NtfsTreeNode*>& paths) {
        Texts out;
        for (auto& [k, v] : paths) out.push_back(k);
        return out;
    }
};

// At sector 2,048 every read lies 1,048,576 bytes on; the extents stay
// relative to the partition (its $MFT in several runs). Files in use stand
// under their folders, deleted ones too; a deleted file whose folder is gone
// goes under "Lost Files", a live one whose folder is gone nowhere. Every
// folder that leads to a file is marked.
TEST_F(LostNtfsScan, PartitionAtSector2048) {
    tb::NtfsOptions o;
    o.mftRecords = 200;
    o.mftRunRecords = {60, 60, 80};
    tb::NtfsVolume vol(o);
    const uint64_t docs = vol.AddFolder(5, "Docs");
    vol.AddFile(docs, "live.txt", ntfst::SeedBytes(3000, 1));
    tb::NtfsEntryOptions del;
    del.deleted = true;
    vol.AddFile(docs, "gone.txt", ntfst::SeedBytes(5000, 2), del);
    vol.AddFile(5, "root.bin", ntfst::SeedBytes(100, 3));
    const uint64_t empty = vol.AddFolder(5, "Empty");
    vol.AddFile(150, "orphan-live.txt", ntfst::SeedBytes(10, 4));
    vol.AddFile(151, "orphan-gone.txt", ntfst::SeedBytes(10, 5), del);
    ServeOnDisk(vol, 2048);
    LostScan(2048, "Data");

    EXPECT_STREQ(Volume()->szName, "Data (NTFS)");
    auto paths = Paths();
    EXPECT_EQ((Texts{"Docs", "Docs\\gone.txt", "Docs\\live.txt", "Empty", "Lost Files", "Lost Files\\$Dir0000001",
                     "Lost Files\\$Dir0000001\\orphan-gone.txt", "root.bin"}),
              Keys(paths));
    EXPECT_EQ(paths["Docs\\live.txt"]->bDeleted, 0);
    EXPECT_EQ(paths["Docs\\gone.txt"]->bDeleted, 1);
    EXPECT_EQ(paths["Docs\\live.txt"]->qwSize, 3000u);
    EXPECT_EQ(paths["Docs"]->bHasDeletedBelow, 1);
    EXPECT_EQ(paths["root.bin"]->bHasDeletedBelow, 1);
    EXPECT_EQ(paths["Empty"]->qwMftRecord, empty);
    EXPECT_EQ(paths["Empty"]->bHasDeletedBelow, 0);
    EXPECT_EQ(Volume()->bHasDeletedBelow, 1);
}

// The same volume where the table no longer lists it; the display text is
// copied as it is, percent signs and all.
TEST_F(LostNtfsScan, UnlistedPartitionAndDisplayText) {
    tb::NtfsVolume vol;
    vol.AddFile(5, "a.txt", ntfst::SeedBytes(10, 1));
    ServeOnDisk(vol, 63, false);
    LostScan(63, "100% %s %d");
    EXPECT_STREQ(Volume()->szName, "100% %s %d (NTFS)");
    EXPECT_EQ((Texts{"Lost Files", "a.txt"}), Keys(Paths()));
}

// The filter tests every file entry, those of the root folder included;
// folders are filed whatever their names and sizes, so every file that
// passes stays under its folder.
TEST_F(LostNtfsScan, SearchFilterOnEveryFile) {
    tb::NtfsVolume vol;
    const uint64_t pics = vol.AddFolder(5, "Pics.bin");
    vol.AddFile(pics, "a.JPG", ntfst::SeedBytes(1024, 1));
    vol.AddFile(pics, "a.jpeg", ntfst::SeedBytes(2048, 2));
    vol.AddFile(pics, "README", ntfst::SeedBytes(2049, 3));
    vol.AddFile(5, "root.bin", ntfst::SeedBytes(1500, 4));
    vol.AddFile(5, "root.jpg", ntfst::SeedBytes(4000, 5));
    ServeOnDisk(vol, 2048);

    std::memset(g_aszFilterExt, 0, sizeof g_aszFilterExt);
    std::strcpy(g_aszFilterExt[0], "jpg");
    g_bFilterByExt = true;
    LostScan(2048, "P");
    EXPECT_EQ((Texts{"Lost Files", "Pics.bin", "Pics.bin\\README", "Pics.bin\\a.JPG", "root.jpg"}), Keys(Paths()));

    g_bFilterByExt = false;
    g_bFilterBySize = true;
    g_qwFilterMinSize = 1024;
    g_qwFilterMaxSize = 2048;
    LostScan(2048, "P");
    EXPECT_EQ((Texts{"Lost Files", "Pics.bin", "Pics.bin\\a.JPG", "Pics.bin\\a.jpeg", "root.bin"}), Keys(Paths()));
}

// A disk that has gone since it was chosen: the box and result 1, no exit.
TEST_F(LostNtfsScan, MissingDisk) {
    Install(tb::DiskMapFile());
    tst::BoxRecorder boxes;
    engine->SetTarget("\\\\.\\PHYSICALDRIVE3", "", 2048 * 512, 0);
    EXPECT_EQ(-1, tst::ExitCodeOf([&] { EXPECT_EQ(1, engine->ReadLostNtfsBootSector()); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Open device failed.");
}

} // namespace
