// The quick scan of a FAT16 (or FAT12) volume opened by drive letter: the
// root level of its tree from the fixed root region.
#include <gtest/gtest.h>

#include <vector>

#include "engine/Fat32Chain.h"
#include "engine/RecordAlloc.h"
#include "tests/common/Traps.h"
#include "tests/engine/LostFatFixture.h"

namespace {

class Fat16QuickScan : public fatt::LostFatFixture {
protected:
    template <class Fill>
    int ScanOf(const tb::FatFormat& f, Fill fill, const std::string& extra = "ro") {
        {
            auto img = NewVolumeImage(f);
            tb::FatVolume vol(*img, 0, f);
            fill(vol);
            vol.Flush();
        }
        Install(tb::DiskMapFile().VolumeImage('E', "volume.img", extra));
        return Scan();
    }
    int Scan() {
        engine->SetTarget("\\\\.\\e:", "", 0, 0);
        engine->SetScanMode("FAT16");
        engine->ClearBootSector();
        const int boot = engine->ReadFat16BootSector();
        if (boot != 0) return boot;
        EXPECT_EQ(2, engine->BuildFat16Tree());
        return 0;
    }
};

// Every folder, live or deleted, and every deleted file of the root; the live
// file is what the user still has. The volume node is named after the drive
// and its label.
TEST_F(Fat16QuickScan, RootLevelHoldsFoldersAndDeletedFiles) {
    tb::FatManifestEntry gone;
    ASSERT_EQ(0, ScanOf(Format(tb::FatKind::Fat16, 20000, 2), [&](tb::FatVolume& v) {
        v.AddFile("LIVE.TXT", fatt::Bytes(100, 1), ShortOnly());
        gone = v.AddFile("GONE.TXT", fatt::Bytes(3000, 2), ShortOnly());
        v.AddFolder("Photos");
        v.AddFolder("Old Stuff");
        v.AddFile("Old Stuff/inner.txt", fatt::Bytes(10, 3));
        v.Delete("GONE.TXT");
        v.Delete("Old Stuff");
    }, "ro label=HOLIDAY"));
    EXPECT_STREQ(VolumeNode()->szName, "e: HOLIDAY (FAT16)");
    auto nodes = RootNodes();
    EXPECT_EQ((std::vector<std::string>{"_ONE.TXT", "Photos", "Old Stuff"}), Names(nodes));
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->qwFirstCluster, gone.firstCluster);
    EXPECT_EQ(nodes[0]->qwSize, 3000u);
    EXPECT_EQ(nodes[0]->bDeleted, 1);
    EXPECT_EQ(nodes[1]->bDeleted, 0);
    EXPECT_EQ(nodes[2]->bDeleted, 1);
    EXPECT_EQ(nodes[2]->nAttribute, kAttrFolder);
    // Folders are read when the tree opens them.
    EXPECT_EQ(nodes[2]->pFirstChild, nullptr);
}

TEST_F(Fat16QuickScan, VolumeWithoutLabelHasTwoSpacesAfterTheColon) {
    ASSERT_EQ(0, ScanOf(Format(tb::FatKind::Fat16, 20000, 2), [](tb::FatVolume&) {}));
    EXPECT_STREQ(VolumeNode()->szName, "e:  (FAT16)");
    EXPECT_TRUE(RootNodes().empty());
}

// A root of 512 entries with 2,048-byte clusters is read whole: an entry in
// its last sector is listed. Of a root region larger than the read window
// only the first 409,600 bytes (12,800 entries) are read.
TEST_F(Fat16QuickScan, RootRegionIsReadWholeUpToTheWindow) {
    ASSERT_EQ(0, ScanOf(Format(tb::FatKind::Fat16, 20000, 4, 512), [](tb::FatVolume& v) {
        v.PadFolder("", 511);
        v.AddFile("LAST.TXT", fatt::Bytes(10, 1), ShortOnly());
        v.Delete("LAST.TXT");
    }));
    EXPECT_EQ((std::vector<std::string>{"_AST.TXT"}), Names(RootNodes()));

    ASSERT_EQ(0, ScanOf(Format(tb::FatKind::Fat16, 40000, 4, 13000), [](tb::FatVolume& v) {
        v.PadFolder("", 12799);
        v.AddFile("INSIDE.TXT", fatt::Bytes(10, 1), ShortOnly());
        v.AddFile("BEYOND.TXT", fatt::Bytes(10, 2), ShortOnly());
        v.Delete("INSIDE.TXT");
        v.Delete("BEYOND.TXT");
    }));
    EXPECT_EQ((std::vector<std::string>{"_NSIDE.TXT"}), Names(RootNodes()));
}

// A 1.44 MB floppy is FAT12: its root and its chains are read as such.
TEST_F(Fat16QuickScan, TwelveBitVolume) {
    tb::FatFormat f = Format(tb::FatKind::Fat12, 2880, 1, 224);
    tb::FatManifestEntry gone;
    tb::FatEntryOptions frag = ShortOnly();
    frag.fragmented = true;
    tb::FatManifestEntry live;
    ASSERT_EQ(0, ScanOf(f, [&](tb::FatVolume& v) {
        v.AddFolder("DOCS");
        live = v.AddFile("DOCS/FRAG.BIN", fatt::Bytes(5 * 512 + 7, 4), frag);
        gone = v.AddFile("NOTE.TXT", fatt::Bytes(700, 5), ShortOnly());
        v.Delete("NOTE.TXT");
    }));
    EXPECT_EQ((std::vector<std::string>{"DOCS", "_OTE.TXT"}), Names(RootNodes()));
    EXPECT_EQ(RootNodes()[1]->qwFirstCluster, gone.firstCluster);
    ClusterLink* head = NewRecord<ClusterLink>();
    ASSERT_EQ(2, engine->GetVolumeFat16ClusterChain(head, live.firstCluster));
    std::vector<uint64_t> chain;
    for (ClusterLink* l = head->pNextLink; l; l = l->pNextLink) chain.push_back(l->qwCluster);
    FreeClusterLinks(head);
    FreeRecord(head);
    EXPECT_EQ(std::vector<uint64_t>(live.clusters.begin(), live.clusters.end()), chain);
}

// A second scan replaces the first tree (nothing of it is left allocated);
// a volume that has gone leaves the tree as it was.
TEST_F(Fat16QuickScan, RescanReplacesTheTreeAndAMissingVolumeKeepsIt) {
    ASSERT_EQ(0, ScanOf(Format(tb::FatKind::Fat16, 20000, 2), [](tb::FatVolume& v) {
        v.AddFolder("A");
        v.AddFolder("B");
    }));
    const int64_t live = LiveRecordCount();
    ASSERT_EQ(0, Scan());
    EXPECT_EQ(LiveRecordCount(), live);
    FatTreeNode* volume = VolumeNode();

    Install(tb::DiskMapFile());
    tst::BoxRecorder boxes;
    EXPECT_EQ(0, engine->BuildFat16Tree());
    EXPECT_EQ(VolumeNode(), volume);
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), Names(RootNodes()));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Open device failed.");
}

} // namespace
