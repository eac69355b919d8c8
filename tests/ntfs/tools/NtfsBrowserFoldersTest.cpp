// The volume browser on volumes our own builder wrote, opened through a disk
// map: the root folder read at opening, folders expanded through the tree
// (small ones from their root, large ones from their root and in-use
// blocks), files listed, a repeated read, a volume that is not NTFS, one
// whose copy of a mirrored record does not read, and
// damaged indexes (a short $BITMAP, a torn block, an $INDEX_ROOT value
// that claims more than its attribute holds).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "platform/CodePage.h"
#include "platform/DiskMap.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/ntfs/NtfsBrowserHost.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr uint64_t kFoldersStartSector = 2048;
constexpr uint64_t kFoldersOffset = kFoldersStartSector * 512;
constexpr uint64_t kFoldersDiskBytes = 80ull << 20;

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// The offset of the first attribute of `type` in a record, or 0.
size_t FirstAttribute(const std::vector<uint8_t>& r, uint32_t type) {
    size_t at = r[0x14] | r[0x15] << 8;
    while (at + 8 <= r.size()) {
        const uint32_t t = U32(r, at), length = U32(r, at + 4);
        if (t == 0xFFFFFFFF || length == 0) return 0;
        if (t == type) return at;
        at += length;
    }
    return 0;
}

class NtfsBrowserFolders : public browser_test::Host {
protected:
    void SetUp() override {
        Host::SetUp();
        dir = tst::ScratchFolder(std::string("browser-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        g_strEngineLog.Clear();
    }
    void TearDown() override {
        plm::DiskMap::Uninstall();
        Host::TearDown();
    }
    // Writes the volume (or nothing) at 1 MiB of disk 0, after `patch` has
    // changed the image, and serves the disk read-only.
    void Serve(tb::NtfsVolume* volume, const std::function<void(tb::SparseImage&)>& patch = {}) {
        {
            tb::SparseImage image(dir + "\\disk.img", kFoldersDiskBytes);
            if (volume) volume->Write(image, kFoldersStartSector);
            if (patch) patch(image);
        }
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", true);
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), dir));
    }
    // The host's calling order to open a folder item.
    void Expand(HTREEITEM item) {
        ASSERT_EQ(browser.BuildPath(tree, item), 2);
        ASSERT_EQ(browser.FindCurrentNode(), 1);
        ASSERT_NE(browser.m_pCurrent, nullptr);
        EXPECT_EQ(browser.ReadCurrentFolder(0, kFoldersOffset, tree, item), 1);
    }
    std::vector<std::string> NodeNames(const NtfsBrowserNode* folder) {
        std::vector<std::string> out;
        for (const NtfsBrowserNode* n = folder->firstChild; n; n = n->next) out.push_back(n->name);
        return out;
    }
    // The names the builder put below a folder (long names, as the index holds them).
    std::multiset<std::string> Written(const tb::NtfsVolume& v, uint64_t parent) {
        std::multiset<std::string> out;
        for (const tb::NtfsManifestEntry& e : v.Manifest())
            if (e.parent == parent && !e.deleted) out.insert(e.name);
        return out;
    }
    std::string dir;
};

std::string Numbered(const char* stem, int i) {
    char name[96];
    std::snprintf(name, sizeof name, "%s %03d with a name long enough to fill index blocks.txt", stem, i);
    return name;
}

std::string Short(const char* stem, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%03d.txt", stem, i);
    return name;
}

TEST_F(NtfsBrowserFolders, OpensTheVolumeAndExpandsFoldersThroughTheTree) {
    tb::NtfsVolume v;
    const uint64_t docs = v.AddFolder(tb::NtfsVolume::kRoot, "Docs");
    v.AddFolder(tb::NtfsVolume::kRoot, "Empty");
    tb::NtfsEntryOptions leapDay;
    leapDay.created = 127225296000000000ull;  // 29 February 2004 12:00 UTC
    v.AddFile(tb::NtfsVolume::kRoot, "root.txt", std::vector<uint8_t>(3000, 'r'), leapDay);
    v.AddFolder(docs, "Inner");
    tb::NtfsEntryOptions dos;
    dos.dosName = "LONGNA~1.TXT";
    v.AddFile(docs, "Long name.txt", {'x'}, dos);
    const std::u16string chinese(255, u'文');
    v.AddFile(docs, chinese, {'y'});
    ASSERT_NO_FATAL_FAILURE(Serve(&v));

    ASSERT_EQ(browser.OpenVolume(0, kFoldersOffset, "卷 (E:)"), 1);
    browser.FillTree(tree);
    const HTREEITEM top = tree.GetRootItem();
    ASSERT_EQ(ChildTexts(TVI_ROOT), std::vector<std::string>{"卷 (E:)"});
    EXPECT_EQ(ChildTexts(top), (std::vector<std::string>{"Docs", "Empty"}));

    // The volume item names the root folder: its files list; it is not read again.
    ASSERT_EQ(browser.BuildPath(tree, top), 2);
    ASSERT_EQ(browser.FindCurrentNode(), 1);
    EXPECT_EQ(browser.m_pCurrent, browser.m_pRoot->firstChild);
    EXPECT_EQ(browser.ReadCurrentFolder(0, kFoldersOffset, tree, top), 1);
    browser.FillFileList(list);
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0][0], "root.txt");
    EXPECT_EQ(Rows()[0][1], "2.93 KB");
    EXPECT_EQ(Rows()[0][4].substr(0, 9), "2004-2-29");

    const HTREEITEM docsItem = Child(top, "Docs");
    ASSERT_NO_FATAL_FAILURE(Expand(docsItem));
    EXPECT_TRUE(Expanded(docsItem));
    EXPECT_EQ(ChildTexts(docsItem), std::vector<std::string>{"Inner"});
    EXPECT_EQ(ChildTexts(Child(docsItem, "Inner")), std::vector<std::string>{kNtfsBrowserPlaceholder});
    browser.FillFileList(list);
    const std::string chineseOem = plm::FromUtf16(chinese, plm::CodePage::Oem);
    std::set<std::string> listed;
    for (const auto& row : Rows()) listed.insert(row[0]);
    EXPECT_EQ(listed, (std::set<std::string>{"Long name.txt", chineseOem}));

    // Read again, and after the tree was filled again: no second copy of
    // anything, and the folder's item shows what was read before.
    NtfsBrowserNode* docsNode = browser.m_pCurrent;
    const std::vector<std::string> once = NodeNames(docsNode);
    ASSERT_NO_FATAL_FAILURE(Expand(docsItem));
    EXPECT_EQ(NodeNames(docsNode), once);
    EXPECT_EQ(ChildTexts(docsItem), std::vector<std::string>{"Inner"});
    browser.FillTree(tree);
    const HTREEITEM docsAgain = Child(tree.GetRootItem(), "Docs");
    ASSERT_NO_FATAL_FAILURE(Expand(docsAgain));
    EXPECT_EQ(ChildTexts(docsAgain), std::vector<std::string>{"Inner"});
    EXPECT_EQ(NodeNames(docsNode), once);

    // A folder without sub-folders keeps no child items.
    const HTREEITEM emptyItem = Child(tree.GetRootItem(), "Empty");
    ASSERT_NO_FATAL_FAILURE(Expand(emptyItem));
    EXPECT_TRUE(Children(emptyItem).empty());
    EXPECT_EQ(g_strEngineLog.Get(), "");
}

TEST_F(NtfsBrowserFolders, ALargeFolderListsTheEntriesOfItsRootAndOfEveryBlockInUse) {
    tb::NtfsVolume v;
    const uint64_t big = v.AddFolder(tb::NtfsVolume::kRoot, "Big");
    // Short names: three blocks, the two entries between them in the root.
    for (int i = 0; i < 100; ++i) v.AddFile(big, Short("f", i), {'z'});
    for (int i = 0; i < 3; ++i) v.AddFolder(big, Short("sub", i * 40));
    ASSERT_NO_FATAL_FAILURE(Serve(&v));
    ASSERT_EQ(browser.OpenVolume(0, kFoldersOffset, "E:"), 1);
    browser.FillTree(tree);
    const HTREEITEM bigItem = Child(tree.GetRootItem(), "Big");
    ASSERT_NO_FATAL_FAILURE(Expand(bigItem));
    const std::vector<std::string> names = NodeNames(browser.m_pCurrent);
    EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()), Written(v, big));
    EXPECT_EQ(ChildTexts(bigItem), (std::vector<std::string>{Short("sub", 0), Short("sub", 40), Short("sub", 80)}));
}

TEST_F(NtfsBrowserFolders, DamagedIndexesAreReadNoFurtherThanTheyHold) {
    struct Case {
        const char* what;
        bool torn;          // the first block's first stride torn on disk
        bool shortBitmap;   // $BITMAP says it holds one byte
        bool longRoot;      // $INDEX_ROOT's value length beyond its attribute
    };
    const Case cases[] = {
        {"torn block", true, false, false},
        {"short bitmap", false, true, false},
        {"long root value", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::NtfsVolume v;
        const uint64_t big = v.AddFolder(tb::NtfsVolume::kRoot, "Big");
        for (int i = 0; i < 150; ++i) v.AddFile(big, Numbered("file", i), {'z'});
        v.PatchRecord(big, [&](std::vector<uint8_t>& r) {
            if (c.shortBitmap) {
                const size_t at = FirstAttribute(r, 0xB0);
                ASSERT_NE(at, 0u);
                tb::PutU32(r, at + 0x10, 1);
            }
            if (c.longRoot) {
                const size_t at = FirstAttribute(r, 0x90);
                ASSERT_NE(at, 0u);
                tb::PutU32(r, at + 0x10, 0x3000);
            }
        });
        plm::DiskMap::Uninstall();
        ASSERT_NO_FATAL_FAILURE(Serve(&v, [&](tb::SparseImage& image) {
            if (!c.torn) return;
            const uint64_t block = kFoldersOffset + v.Entry(big).firstIndexBlock;
            image.Write(block + 510, std::vector<uint8_t>{0xEE, 0xEE});
        }));
        browser.FreeTree();
        ASSERT_EQ(browser.OpenVolume(0, kFoldersOffset, "E:"), 1);
        browser.FillTree(tree);
        const HTREEITEM bigItem = Child(tree.GetRootItem(), "Big");
        ASSERT_NO_FATAL_FAILURE(Expand(bigItem));
        const std::vector<std::string> names = NodeNames(browser.m_pCurrent);
        const std::multiset<std::string> all = Written(v, big);
        for (const std::string& n : names) EXPECT_EQ(all.count(n), 1u) << n;
        if (c.longRoot) {
            // The value cannot be read whole: nothing is listed and the item
            // keeps its placeholder.
            EXPECT_TRUE(names.empty());
            EXPECT_EQ(ChildTexts(bigItem), std::vector<std::string>{kNtfsBrowserPlaceholder});
        } else {
            // What the other blocks (and the root) hold is still listed.
            EXPECT_FALSE(names.empty());
            EXPECT_LT(names.size(), all.size());
        }
    }
}

// The browser only reads: a record of the first four whose copy in $MFT or
// in $MFTMirr does not read is taken from the other copy, and the volume
// opens and lists as it would whole. With both copies unreadable it does
// not open, and says so.
TEST_F(NtfsBrowserFolders, OpensWhenOneCopyOfAMirroredRecordDoesNotRead) {
    tb::NtfsVolume v;
    v.AddFolder(tb::NtfsVolume::kRoot, "Docs");
    v.AddFile(tb::NtfsVolume::kRoot, "root.txt", std::vector<uint8_t>(3000, 'r'));
    ASSERT_NO_FATAL_FAILURE(Serve(&v));
    const auto sector = [&](bool mirror, uint64_t record) {
        const uint64_t at = mirror ? v.MftMirrCluster() * v.ClusterBytes() + record * 1024 : v.RecordOffset(record);
        return std::to_string(kFoldersStartSector + at / 512);
    };
    struct Case {
        const char* what;
        std::string bad;
        bool opens;
    };
    const Case cases[] = {
        {"record 0 of $MFTMirr", sector(true, 0), true},
        {"record 2 of $MFT", sector(false, 2), true},
        {"record 0 of $MFT and record 3 of $MFTMirr", sector(false, 0) + "," + sector(true, 3), true},
        {"both copies of record 3", sector(false, 3) + "," + sector(true, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plm::DiskMap::Uninstall();
        g_strEngineLog.Clear();
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", true).Fault(0, "bad=" + c.bad);
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), dir));
        const int opened = browser.OpenVolume(0, kFoldersOffset, "E:");
        EXPECT_EQ(opened, c.opens ? 1 : 0);
        browser.FillTree(tree);
        if (!c.opens) {
            EXPECT_NE(g_strEngineLog.Get().find("Open NTFS volume failed.\r\n"), std::string::npos);
            EXPECT_TRUE(Children(tree.GetRootItem()).empty());
            continue;
        }
        if (!opened) continue;
        EXPECT_EQ(ChildTexts(tree.GetRootItem()), std::vector<std::string>{"Docs"});
        ASSERT_EQ(browser.BuildPath(tree, tree.GetRootItem()), 2);
        ASSERT_EQ(browser.FindCurrentNode(), 1);
        EXPECT_EQ(browser.ReadCurrentFolder(0, kFoldersOffset, tree, tree.GetRootItem()), 1);
        browser.FillFileList(list);
        ASSERT_EQ(Rows().size(), 1u);
        EXPECT_EQ(Rows()[0][0], "root.txt");
    }
}

TEST_F(NtfsBrowserFolders, APartitionWithoutNtfsOpensToTheVolumeItemAlone) {
    ASSERT_NO_FATAL_FAILURE(Serve(nullptr));
    EXPECT_EQ(browser.OpenVolume(0, kFoldersOffset, "E:"), 0);
    EXPECT_NE(g_strEngineLog.Get().find("Open NTFS volume failed.\r\n"), std::string::npos);
    browser.FillTree(tree);
    EXPECT_EQ(ChildTexts(TVI_ROOT), std::vector<std::string>{"E:"});
    EXPECT_TRUE(Children(tree.GetRootItem()).empty());
    // A disk that is not there fails the same way.
    EXPECT_EQ(browser.OpenVolume(7, kFoldersOffset, "E:"), 0);
}

} // namespace
