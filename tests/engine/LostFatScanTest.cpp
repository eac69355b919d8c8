// The full partition scan of FAT32, FAT16 and FAT12 partitions addressed by
// disk and start sector: partitions at sectors 63 and 2,048 and one the
// partition table no longer lists; live and deleted files; the search
// filter; deleted folders; damaged directory structures.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/LostFatScan.h"
#include "engine/RecordAlloc.h"
#include "tests/common/Traps.h"
#include "tests/engine/LostFatFixture.h"

namespace {

using Texts = std::vector<std::string>;

class LostFatScan : public fatt::LostFatFixture {
protected:
    // One FAT volume at `start` on disk `disk`, listed in the MBR unless
    // `listed` is false (then the table holds an unrelated partition only).
    template <class Fill>
    void DiskWith(int disk, uint64_t start, const tb::FatFormat& f, Fill fill, bool listed = true) {
        tb::SparseImage img(DiskPath(disk), (start + f.sectors + 2048) * 512);
        tb::MbrDisk mbr;
        const uint8_t type = f.kind == tb::FatKind::Fat32 ? 0x0C : f.kind == tb::FatKind::Fat16 ? 0x06 : 0x01;
        if (listed) mbr.Primary(0, type, start, f.sectors);
        else mbr.Primary(0, 0x07, 1, 62);
        mbr.Write(img);
        tb::FatVolume vol(img, start, f);
        fill(vol);
        vol.Flush();
    }
    static tb::FatEntryOptions Created(int y, int m, int d) {
        tb::FatEntryOptions o;
        o.longName = tb::LongName::Never;
        o.created = {y, m, d, 10, 0, 0};
        return o;
    }
};

// A FAT32 partition at sector 63: live files and deleted ones, at the root
// and below it; files of no size below the root give no node.
TEST_F(LostFatScan, Fat32AtSector63ListsLiveAndDeletedFiles) {
    tb::FatEntryOptions dated;
    dated.created = {2019, 3, 4, 5, 6, 8};
    DiskWith(0, 63, Format(tb::FatKind::Fat32, 40000), [&](tb::FatVolume& v) {
        v.AddFile("LIVE.TXT", fatt::Bytes(100, 1), ShortOnly());
        v.AddFile("EMPTY.TXT", {}, ShortOnly());
        v.AddFile("GONE.TXT", fatt::Bytes(3000, 2), ShortOnly());
        v.AddFolder("Docs");
        v.AddFile("Docs/report.docx", fatt::Bytes(5000, 3), dated);
        v.AddFile("Docs/old notes.txt", fatt::Bytes(700, 4));
        v.AddFile("Docs/ZERO.TXT", {}, ShortOnly());
        v.AddFolder("Docs/Sub");
        v.AddFile("Docs/Sub/deep.bin", fatt::Bytes(40000, 5));
        v.Delete("GONE.TXT");
        v.Delete("Docs/old notes.txt");
    });
    Serve();
    ASSERT_EQ(0, LostScan(0, 63, false, "Data"));
    EXPECT_STREQ(VolumeNode()->szName, "Data (FAT32)");
    auto paths = Paths();
    EXPECT_EQ((Texts{"Docs", "Docs\\Sub", "Docs\\Sub\\DEEP.BIN", "Docs\\old notes.txt", "Docs\\report.docx",
                     "EMPTY.TXT", "LIVE.TXT", "_ONE.TXT"}),
              Keys(paths));
    EXPECT_EQ(paths["LIVE.TXT"]->bDeleted, 0);
    EXPECT_EQ(paths["_ONE.TXT"]->bDeleted, 1);
    EXPECT_EQ(paths["Docs\\old notes.txt"]->bDeleted, 1);
    EXPECT_EQ(paths["Docs\\report.docx"]->bDeleted, 0);
    EXPECT_EQ(paths["Docs\\Sub\\DEEP.BIN"]->qwSize, 40000u);
    EXPECT_STREQ(paths["Docs\\report.docx"]->szExt, "DOC");
    const int32_t created[6] = {2019, 3, 4, 5, 6, 8};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(paths["Docs\\report.docx"]->anTimes[i], created[i]) << i;
    EXPECT_EQ(paths["Docs"]->bDirDataLost, 0);
    EXPECT_EQ(paths["Docs\\Sub"]->bDirDataLost, 0);
    EXPECT_EQ(g_qwProgressDone, g_qwProgressTotal);
    EXPECT_FALSE(g_bWorkerRunning);
}

// FAT16 partitions at sector 2,048 (root of 500 entries: its region fills 32
// sectors) and one the table no longer lists; live root files are listed in
// a full partition scan like every other file. The volume node takes the
// display text, also an empty one.
TEST_F(LostFatScan, Fat16PartitionListedAndUnlisted) {
    tb::FatFormat f = Format(tb::FatKind::Fat16, 20000, 2, 500);
    auto fill = [](tb::FatVolume& v) {
        v.AddFile("primary.txt", fatt::Bytes(10, 1));
        v.AddFolder("Music");
        v.AddFile("Music/song.mp3", fatt::Bytes(9000, 2));
        v.AddFile("Music/gone.wav", fatt::Bytes(2100, 3));
        v.Delete("Music/gone.wav");
    };
    DiskWith(0, 2048, f, fill);
    DiskWith(1, 30000, f, fill, false);
    Serve(2);
    const Texts expected{"Music", "Music\\SONG.MP3", "Music\\_ONE.WAV", "PRIMARY.TXT"};
    ASSERT_EQ(0, LostScan(0, 2048, true, "First"));
    EXPECT_STREQ(VolumeNode()->szName, "First (FAT16)");
    EXPECT_EQ(expected, Keys(Paths()));
    EXPECT_EQ(Paths()["Music\\_ONE.WAV"]->bDeleted, 1);
    ASSERT_EQ(0, LostScan(1, 30000, true, ""));
    EXPECT_STREQ(VolumeNode()->szName, " (FAT16)");
    EXPECT_EQ(expected, Keys(Paths()));
}

// A FAT12 volume (fewer than 4,085 clusters) through the FAT16 scan.
TEST_F(LostFatScan, Fat12Partition) {
    tb::FatFormat f = Format(tb::FatKind::Fat12, 2880, 1, 224);
    tb::FatEntryOptions frag;
    frag.fragmented = true;
    DiskWith(0, 63, f, [&](tb::FatVolume& v) {
        v.AddFolder("DIR1");
        v.PadFolder("DIR1", 40);  // a directory of three clusters
        v.AddFile("DIR1/frag.dat", fatt::Bytes(4000, 1), frag);
        v.AddFolder("DIR1/DIR2");
        v.AddFile("DIR1/DIR2/in.txt", fatt::Bytes(10, 2));
    });
    Serve();
    ASSERT_EQ(0, LostScan(0, 63, true, "Floppy"));
    EXPECT_EQ((Texts{"DIR1", "DIR1\\DIR2", "DIR1\\DIR2\\IN.TXT", "DIR1\\FRAG.DAT"}), Keys(Paths()));
}

// The filter tests files below the root only: at the root everything is
// listed. Three scans of one partition: extensions, sizes, dates.
TEST_F(LostFatScan, SearchFilterBelowTheRoot) {
    DiskWith(0, 63, Format(tb::FatKind::Fat32, 40000), [&](tb::FatVolume& v) {
        for (const char* where : {"", "F/"}) {
            if (*where) v.AddFolder("F");
            v.AddFile(std::string(where) + "PHOTO.JPG", fatt::Bytes(10, 1), ShortOnly());
            v.AddFile(std::string(where) + "README", fatt::Bytes(10, 2), ShortOnly());
            v.AddFile(std::string(where) + "DATA.BIN", fatt::Bytes(10, 3), ShortOnly());
        }
        v.AddFile("F/report.docx", fatt::Bytes(10, 4));
        v.AddFolder("F/Sub");
        v.AddFile("F/A.BIN", fatt::Bytes(20480, 5), ShortOnly());
        v.AddFile("F/B.BIN", fatt::Bytes(20481, 6), ShortOnly());
        v.AddFile("F/C1.TXT", fatt::Bytes(5, 7), Created(2011, 4, 10));
        v.AddFile("F/C2.TXT", fatt::Bytes(5, 7), Created(2011, 9, 10));
        v.AddFile("F/C3.TXT", fatt::Bytes(5, 7), Created(2011, 4, 2));
        v.AddFile("F/C4.TXT", fatt::Bytes(5, 7), Created(2012, 8, 21));
        v.AddFile("F/C5.TXT", fatt::Bytes(5, 7), Created(2010, 3, 4));
    });
    Serve();
    const Texts root{"DATA.BIN", "F", "PHOTO.JPG", "README"};
    auto below = [&](const Texts& inF) {
        Texts all = root;
        for (const auto& n : inF) all.push_back("F\\" + n);
        std::sort(all.begin(), all.end());
        return all;
    };

    SetScanFilterDefaults();
    ASSERT_EQ(0, LostScan(0, 63, false));
    EXPECT_EQ(below({"C1.TXT", "C2.TXT", "C3.TXT", "C4.TXT", "C5.TXT", "PHOTO.JPG", "README", "Sub", "report.docx"}),
              Keys(Paths()));

    SetScanFilterDefaults();
    g_bFilterByExt = false;
    g_bFilterBySize = true;
    g_qwFilterMinSize = 10240;
    g_qwFilterMaxSize = 20480;
    ASSERT_EQ(0, LostScan(0, 63, false));
    EXPECT_EQ(below({"A.BIN", "Sub"}), Keys(Paths()));

    g_bFilterBySize = false;
    g_bFilterByDate = true;
    g_nFilterDateKind = 0;
    g_nFilterFromYear = 2010, g_nFilterFromMonth = 3, g_nFilterFromDay = 5;
    g_nFilterToYear = 2012, g_nFilterToMonth = 8, g_nFilterToDay = 20;
    ASSERT_EQ(0, LostScan(0, 63, false));
    EXPECT_EQ(below({"C1.TXT", "C2.TXT", "C3.TXT", "Sub"}), Keys(Paths()));
}

// A deleted folder: everything below it counts as deleted, also an entry
// that still looks live; its directory is read past its first cluster,
// whose FAT entries were freed with it.
TEST_F(LostFatScan, DeletedFolderIsReadWholeAndHandsItsStateDown) {
    DiskWith(0, 2048, Format(tb::FatKind::Fat16, 20000, 1, 512), [&](tb::FatVolume& v) {
        v.AddFolder("Trip");
        v.PadFolder("Trip", 40);  // 42 entries with the dot entries: three clusters in a row
        v.AddFile("Trip/last.jpg", fatt::Bytes(1500, 1));
        v.AddFolder("Trip/Day1");
        v.AddFile("Trip/Day1/beach.jpg", fatt::Bytes(800, 2));
        v.AddRawEntry("Trip", Raw("RAW.TXT", 0x20, 3000, 100));
        v.Delete("Trip");
    });
    Serve();
    ASSERT_EQ(0, LostScan(0, 2048, true));
    auto paths = Paths();
    EXPECT_EQ((Texts{"Trip", "Trip\\Day1", "Trip\\Day1\\_EACH.JPG", "Trip\\RAW.TXT", "Trip\\_AST.JPG"}),
              Keys(paths));
    for (auto& [path, n] : paths) EXPECT_EQ(n->bDeleted, 1) << path;
}

// Damaged structures: a folder whose first cluster now holds a file's data
// (marked, no children; at the root never marked); entries that point back at
// their own folder or an ancestor (no node); folders that share a directory
// (parsed once, so the tree cannot multiply).
TEST_F(LostFatScan, DamagedDirectoriesCannotLoopOrMultiply) {
    uint32_t outer = 0, inner = 0, mid = 0;
    DiskWith(0, 63, Format(tb::FatKind::Fat32, 40000), [&](tb::FatVolume& v) {
        const uint32_t rootGone = v.AddFolder("RootGone").firstCluster;
        outer = v.AddFolder("Outer").firstCluster;
        const uint32_t gone = v.AddFolder("Outer/Gone").firstCluster;
        inner = v.AddFolder("Outer/Inner").firstCluster;
        v.AddFile("Outer/Inner/file.txt", fatt::Bytes(10, 1));
        v.Delete("RootGone");
        v.Delete("Outer/Gone");
        tb::FatEntryOptions reuse;
        reuse.clusters = {gone};
        v.AddFile("NEW.BIN", fatt::Bytes(512, 2), reuse);
        reuse.clusters = {rootGone};
        v.AddFile("NEW2.BIN", fatt::Bytes(512, 3), reuse);
        v.AddRawEntry("Outer/Inner", Raw("SELF", 0x10, inner, 0));
        v.AddRawEntry("Outer/Inner", Raw("UP", 0x10, outer, 0, true));
        v.AddRawEntry("Outer/Inner", Raw("UPFILE.TXT", 0x20, outer, 77));
        v.AddRawEntry("", Raw("ALIAS", 0x10, inner, 0));
        mid = v.AddFolder("Mid").firstCluster;
        v.AddFolder("Mid/Low");
        v.AddFile("Mid/Low/leaf.txt", fatt::Bytes(10, 4));
        v.AddFolder("Hub");
        for (int i = 0; i < 8; ++i) v.AddRawEntry("Hub", Raw("L" + std::to_string(i), 0x10, mid, 0));
    });
    Serve();
    ASSERT_EQ(0, LostScan(0, 63, false));
    auto paths = Paths();
    ASSERT_TRUE(paths.count("RootGone"));
    EXPECT_EQ(paths["RootGone"]->bDirDataLost, 0);
    EXPECT_EQ(paths["RootGone"]->pFirstChild, nullptr);
    ASSERT_TRUE(paths.count("Outer\\Gone"));
    EXPECT_EQ(paths["Outer\\Gone"]->bDirDataLost, 1);
    EXPECT_EQ(paths["Outer\\Gone"]->pFirstChild, nullptr);
    EXPECT_EQ((Texts{"FILE.TXT"}), Names(Children(paths["Outer\\Inner"])));
    EXPECT_EQ(paths["ALIAS"]->pFirstChild, nullptr);
    // Hub's eight entries all point at Mid's directory, which was parsed for Mid.
    EXPECT_EQ(Children(paths["Hub"]).size(), 8u);
    for (FatTreeNode* l : Children(paths["Hub"])) EXPECT_EQ(l->pFirstChild, nullptr) << l->szName;
    EXPECT_TRUE(paths.count("Mid\\Low\\LEAF.TXT"));
    EXPECT_LT(paths.size(), 30u);
}

// Two folders of one name in one folder: the later becomes $Dir0, and the
// count starts again in each folder.
TEST_F(LostFatScan, DuplicateFolderNamesPerFolder) {
    DiskWith(0, 63, Format(tb::FatKind::Fat32, 40000), [&](tb::FatVolume& v) {
        for (const char* parent : {"A", "B"}) {
            v.AddFolder(parent);
            v.AddFolder(std::string(parent) + "/Photos");
            v.Delete(std::string(parent) + "/Photos");
            v.AddFolder(std::string(parent) + "/Photos");
        }
    });
    Serve();
    ASSERT_EQ(0, LostScan(0, 63, false));
    auto paths = Paths();
    EXPECT_EQ((Texts{"Photos", "$Dir0"}), Names(Children(paths["A"])));
    EXPECT_EQ((Texts{"Photos", "$Dir0"}), Names(Children(paths["B"])));
}

// A cancel honoured at the start: result 0, the request and the running flag
// clear. A disk that has gone: the box, the worker ends, the program goes on.
TEST_F(LostFatScan, CancelAndMissingDisk) {
    DiskWith(0, 63, Format(tb::FatKind::Fat32, 40000), [](tb::FatVolume& v) { v.AddFolder("X"); });
    Serve();
    engine->SetTarget("\\\\.\\PHYSICALDRIVE0", "Data", 63 * 512, 40000);
    ASSERT_EQ(0, engine->ReadLostFat32BootSector());
    FatTreeParams& p = engine->PrepareFatTreeParams(&g_qwProgressDone, &g_bWorkerRunning);
    g_bCancelRequest = true;
    g_bWorkerRunning = true;
    EXPECT_EQ(0u, LostFat32BuildTreeThread(&p));
    EXPECT_FALSE(g_bCancelRequest);
    EXPECT_FALSE(g_bWorkerRunning);

    tst::BoxRecorder boxes;
    engine->SetTarget("\\\\.\\PHYSICALDRIVE7", "Data", 63 * 512, 40000);
    g_bWorkerRunning = true;
    int code = tst::ExitCodeOf([&] {
        engine->StartLostFat32BuildTree(&g_qwProgressDone, &g_bWorkerRunning);
        EXPECT_TRUE(WaitForWorker());
    });
    EXPECT_EQ(code, -1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Open device failed.");
}

// The entry points the worker is made of, called one by one.
TEST_F(LostFatScan, RootReaderAndFolderParserOnTheirOwn) {
    DiskWith(0, 2048, Format(tb::FatKind::Fat16, 20000, 2), [](tb::FatVolume& v) {
        v.AddFolder("A");
        v.AddFile("A/x.txt", fatt::Bytes(10, 1));
    });
    Serve();
    engine->SetTarget("\\\\.\\PHYSICALDRIVE0", "Data", 2048 * 512, 20000);
    ASSERT_EQ(0, engine->ReadLostFat16BootSector());
    ASSERT_EQ(2, ReadLostFat16RootDirectory("\\\\.\\PHYSICALDRIVE0", "P", engine->m_pFatHolder, 2048 * 512,
                                            engine->m_FatBoot));
    EXPECT_STREQ(VolumeNode()->szName, "P (FAT16)");
    ASSERT_EQ((Texts{"A"}), Names(RootNodes()));
    std::atomic<uint64_t> progress{0};
    EXPECT_EQ(2, ParseLostFat16Directory(RootNodes()[0], engine->m_FatBoot, "\\\\.\\PHYSICALDRIVE0", 2048 * 512,
                                         &progress));
    EXPECT_EQ((Texts{"X.TXT"}), Names(Children(RootNodes()[0])));
    EXPECT_GT(progress.load(), 0u);
}

} // namespace
