// Loading a folder of a quick FAT scan when the user opens it: which entries
// become nodes and how, deleted folders read past their first cluster, and
// the bounds that keep a crafted volume from growing the tree without end.
// Generated FAT32 volumes, and real volumes made by another system.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "fat/format/FatStructures.h"
#include "platform/WorkerThread.h"
#include "tests/engine/FatFixture.h"
#include "tests/support/WorkerEnd.h"

namespace {

using Texts = std::vector<std::string>;

class TreeFolderLoad : public fatt::FatFixture {
protected:
    void SetUp() override {
        FatFixture::SetUp();
        g_qwSelectedCount = 0;
        g_qwSelectedBytes = 0;
    }
    void TearDown() override {
        g_qwSelectedCount = 0;
        g_qwSelectedBytes = 0;
        FatFixture::TearDown();
    }
    static std::vector<FatTreeNode*> Children(const FatTreeNode* n) {
        std::vector<FatTreeNode*> out;
        for (FatTreeNode* c = n ? n->pFirstChild : nullptr; c; c = c->pNextSibling) out.push_back(c);
        return out;
    }
    static FatTreeNode* Child(const FatTreeNode* n, const std::string& name) {
        for (FatTreeNode* c : Children(n))
            if (name == c->szName) return c;
        return nullptr;
    }
    FatTreeNode* Root(const std::string& name) const { return Child(VolumeNode(), name); }
    int Load(FatTreeNode* folder, uint8_t checked = 0, bool fat16 = false) {
        return engine->LoadFatFolder(folder, fat16, checked);
    }
    static Texts NamesOf(const std::vector<FatTreeNode*>& nodes) { return fatt::FatFixture::Names(nodes); }
};

// Deleted files and every folder, live or deleted, become nodes in
// directory order; live files do not. A deleted entry is a folder when it
// has the directory bit and a file otherwise, whatever its other bits.
TEST_F(TreeFolderLoad, WhichEntriesBecomeNodes) {
    tb::FatEntryOptions times = ShortOnly();
    times.created = {2018, 2, 3, 4, 5, 6};
    times.modified = {2019, 12, 31, 23, 59, 58};
    times.accessed = {2020, 7, 8, 0, 0, 0};
    ScanOf(Fat32(70000, 1), [&](tb::FatVolume& v) {
        v.AddFolder("Work");
        v.AddFile("Work/live.txt", fatt::Bytes(10, 1));
        v.AddFile("Work/REPORT.TXT", fatt::Bytes(1500, 2), times);
        v.AddFile("Work/a long name.doc", fatt::Bytes(10, 3));
        v.AddFile("Work/HIDDEN.TXT", fatt::Bytes(10, 4), ShortOnly(0x22));
        v.AddFile("Work/RO.TXT", fatt::Bytes(10, 5), ShortOnly(0x21));
        v.AddFile("Work/NOBITS", fatt::Bytes(10, 6), ShortOnly(0x00));
        v.AddFolder("Work/Sub");
        v.AddFolder("Work/HIDDIR", ShortOnly(0x12));
        v.AddFolder("Work/Gone");
        v.AddFile("Work/Gone/inner file.txt", fatt::Bytes(10, 7));
        for (const char* p : {"Work/REPORT.TXT", "Work/a long name.doc", "Work/HIDDEN.TXT", "Work/RO.TXT",
                              "Work/NOBITS", "Work/Gone"})
            v.Delete(p);
        v.AddRawEntry("Work", Raw("BIG.BIN", 0x20, 0, 30000000u, true));
    });
    FatTreeNode* work = Root("Work");
    ASSERT_TRUE(work);
    EXPECT_EQ(2, Load(work));
    auto nodes = Children(work);
    EXPECT_EQ((Texts{"_EPORT.TXT", "a long name.doc", "_IDDEN.TXT", "_O.TXT", "_OBITS", "Sub", "HIDDIR", "Gone",
                     "_IG.BIN"}),
              NamesOf(nodes));
    ASSERT_EQ(9u, nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(work, nodes[i]->pParent);
        EXPECT_EQ(i ? nodes[i - 1] : nullptr, nodes[i]->pPrevSibling);
        EXPECT_EQ(0, nodes[i]->bChecked);
    }
    FatTreeNode* report = nodes[0];
    EXPECT_EQ(kAttrFile, report->nAttribute);
    EXPECT_EQ(1500u, report->qwSize);
    EXPECT_STREQ("TXT", report->szExt);
    EXPECT_EQ(1, report->bDeleted);
    const int expectedTimes[15] = {2018, 2, 3, 4, 5, 6, 2019, 12, 31, 23, 59, 58, 2020, 7, 8};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(expectedTimes[i], report->anTimes[i]) << i;
    for (int i : {2, 3, 4}) EXPECT_EQ(kAttrFile, nodes[i]->nAttribute) << nodes[i]->szName;
    EXPECT_EQ(30000000u, nodes[8]->qwSize);
    for (int i : {5, 6, 7}) {
        EXPECT_EQ(kAttrFolder, nodes[i]->nAttribute) << nodes[i]->szName;
        EXPECT_EQ(0u, nodes[i]->qwSize);
        EXPECT_EQ(0, nodes[i]->bDirDataLost) << nodes[i]->szName;
    }
    EXPECT_EQ(0, nodes[5]->bDeleted);
    EXPECT_EQ(1, nodes[7]->bDeleted);

    // Below a deleted folder everything counts as deleted.
    EXPECT_EQ(2, Load(nodes[7]));
    auto inner = Children(nodes[7]);
    ASSERT_EQ(1u, inner.size());
    EXPECT_STREQ("inner file.txt", inner[0]->szName);
    EXPECT_EQ(1, inner[0]->bDeleted);

    // A folder is read once: a second load adds nothing.
    EXPECT_EQ(2, Load(work));
    EXPECT_EQ(9u, Children(work).size());
}

// A live folder over several clusters (here not adjacent) is read along its
// chain; a long name whose parts straddle two clusters is taken whole.
TEST_F(TreeFolderLoad, LiveFolderAlongItsChain) {
    ScanOf(Fat32(70000, 1), [&](tb::FatVolume& v) {
        v.AddFolder("Big");
        v.AddFile("spacer.bin", fatt::Bytes(3000, 1));  // the folder's next cluster lands after this
        v.PadFolder("Big", 14);
        v.AddFile("Big/Holiday pictures from 2019.jpg", fatt::Bytes(700, 2));
        for (int i = 0; i < 30; ++i) v.AddFile("Big/F" + std::to_string(i) + ".TXT", {}, ShortOnly());
        v.Delete("Big/Holiday pictures from 2019.jpg");
        v.Delete("Big/F29.TXT");
        ASSERT_GE(v.Find("/Big").clusters.size(), 3u);
        ASSERT_NE(v.Find("/Big").clusters[0] + 1, v.Find("/Big").clusters[1]);
    });
    FatTreeNode* big = Root("Big");
    ASSERT_EQ(2, Load(big));
    EXPECT_EQ((Texts{"Holiday pictures from 2019.jpg", "_29.TXT"}), NamesOf(Children(big)));
}

// A deleted folder's chain is gone from the FAT: its following clusters are
// read while they are free and hold directory entries.
TEST_F(TreeFolderLoad, DeletedFolderReadsOnPastItsFirstCluster) {
    struct Case {
        const char* what;
        int files;        // entries after "." and "..": 16 per cluster
        int after;        // what follows the folder: 0 free zeros, 1 a live file, 2 a deleted file's data
        int expected;
    } cases[] = {
        {"ends inside its last cluster", 40, 1, 40},
        {"fills its clusters, then a live file", 46, 1, 46},
        {"fills its clusters, then old data", 46, 2, 46},
        {"fills its clusters, then free zeros", 46, 0, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        ScanOf(Fat32(70000, 1), [&](tb::FatVolume& v) {
            v.AddFolder("Old");
            for (int i = 0; i < c.files; ++i) v.AddFile("Old/F" + std::to_string(i) + ".TXT", {}, ShortOnly());
            if (c.after == 1) v.AddFile("next.bin", fatt::Bytes(600, 9));
            if (c.after == 2) {
                v.AddFile("next.bin", fatt::Bytes(600, 9));
                v.Delete("next.bin");
            }
            const auto clusters = v.Find("/Old").clusters;
            for (size_t i = 1; i < clusters.size(); ++i) ASSERT_EQ(clusters[i - 1] + 1, clusters[i]);
            v.Delete("Old");
        });
        FatTreeNode* old = Root("Old");
        ASSERT_TRUE(old);
        ASSERT_EQ(2, Load(old));
        auto nodes = Children(old);
        ASSERT_EQ(static_cast<size_t>(c.expected), nodes.size());
        EXPECT_STREQ("_0.TXT", nodes.front()->szName);
        EXPECT_EQ("_" + std::to_string(c.expected - 1) + ".TXT", std::string(nodes.back()->szName));
    }
}

// A deleted folder reads on past its first cluster only while each cluster
// is free and goes on with it. A cluster in use ends it, and so does the
// first cluster of another deleted folder that goes on past it; the first
// cluster of one whose directory ends there is passed over (two folders
// made one after the other, then filled). Whichever folder is opened first,
// each shows the same files.
TEST_F(TreeFolderLoad, DeletedFolderReadsOnOnlyWhileItContinues) {
    struct Case {
        const char* what;
        int between;  // after Old's first cluster: 0 a live file, 1 a folder that ends, 2 one that goes on
        size_t old, other;
    } cases[] = {
        {"a cluster in use", 0, 14, 0},
        {"another folder's first cluster, ending there", 1, 34, 1},
        {"another folder's first cluster, going on", 2, 14, 16},
    };
    for (const Case& c : cases) {
        for (bool otherFirst : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (otherFirst ? ", Other opened first" : ""));
            TearDown();
            SetUp();
            ScanOf(Fat32(70000, 1), [&](tb::FatVolume& v) {
                v.AddFolder("Old");
                for (int i = 0; i < 14; ++i) v.AddFile("Old/F" + std::to_string(i) + ".TXT", {}, ShortOnly());
                if (c.between == 0) v.AddFile("live.bin", fatt::Bytes(600, 9));
                if (c.between == 1) {
                    v.AddFolder("Other");
                    v.AddFile("Other/gone file.txt", {});
                }
                if (c.between == 2) {
                    v.AddFolder("Other");
                    for (int i = 0; i < 16; ++i) v.AddFile("Other/G" + std::to_string(i) + ".TXT", {}, ShortOnly());
                }
                for (int i = 14; i < 34; ++i) v.AddFile("Old/F" + std::to_string(i) + ".TXT", {}, ShortOnly());
                const auto old = v.Find("/Old").clusters;
                ASSERT_EQ(3u, old.size());
                ASSERT_LT(old[0] + 1, old[1]);
                if (c.between) v.Delete("Other");
                v.Delete("Old");
            });
            FatTreeNode* old = Root("Old");
            FatTreeNode* other = Root("Other");
            ASSERT_TRUE(old);
            if (otherFirst && other) Load(other);
            ASSERT_EQ(2, Load(old));
            if (!otherFirst && other) Load(other);
            auto nodes = Children(old);
            ASSERT_EQ(c.old, nodes.size());
            EXPECT_EQ("_" + std::to_string(c.old - 1) + ".TXT", std::string(nodes.back()->szName));
            EXPECT_EQ(c.other, Children(other).size());
        }
    }
}

// A deleted folder entry reads its directory only when the ".." entry there
// names the folder the entry lies in: the cluster of a deleted folder that
// went on to a live one elsewhere is that folder's, whichever is opened
// first. Of a live and a deleted entry of one folder that name the same
// directory, the live one reads it.
TEST_F(TreeFolderLoad, ADirectoryIsReadByTheEntryItBelongsTo) {
    for (bool staleFirst : {true, false}) {
        SCOPED_TRACE(staleFirst ? "the stale entry opened first" : "the live one first");
        TearDown();
        SetUp();
        ScanOf(Fat32(70000, 1), [&](tb::FatVolume& v) {
            v.AddFolder("A");
            const uint32_t sub = v.AddFolder("A/Sub").firstCluster;
            v.AddFile("A/Sub/kept file.txt", fatt::Bytes(100, 1));
            v.Delete("A/Sub/kept file.txt");
            v.AddFolder("B");
            v.AddRawEntry("B", Raw("MOVED", 0x10, sub, 0, true));
            v.AddRawEntry("A", Raw("RENAMED", 0x10, sub, 0, true));
        });
        FatTreeNode* a = Root("A");
        FatTreeNode* b = Root("B");
        ASSERT_EQ(2, Load(a));
        ASSERT_EQ(2, Load(b));
        FatTreeNode* moved = Child(b, "_OVED");
        FatTreeNode* renamed = Child(a, "_ENAMED");
        FatTreeNode* sub = Child(a, "Sub");
        ASSERT_TRUE(moved && renamed && sub);
        EXPECT_EQ(1, moved->bDirDataLost);
        EXPECT_EQ(1, renamed->bDirDataLost);
        EXPECT_EQ(0, sub->bDirDataLost);
        if (staleFirst) {
            EXPECT_EQ(2, Load(moved));
            EXPECT_EQ(2, Load(renamed));
        }
        ASSERT_EQ(2, Load(sub));
        EXPECT_EQ(Texts{"kept file.txt"}, NamesOf(Children(sub)));
        EXPECT_EQ(nullptr, moved->pFirstChild);
        EXPECT_EQ(nullptr, renamed->pFirstChild);
    }
}

// Inside a deleted folder every entry is a deleted file or folder, also one
// whose own first byte was never marked: a file cannot outlive its folder.
TEST_F(TreeFolderLoad, EntriesOfADeletedFolderAreDeleted) {
    ScanOf(Fat32(70000, 1), [&](tb::FatVolume& v) {
        v.AddFolder("Gone");
        const auto data = v.AddFile("Gone/data.bin", fatt::Bytes(700, 3));
        v.AddRawEntry("Gone", Raw("UNMARKED.TXT", 0x20, data.firstCluster, 700));
        v.AddFolder("Gone/Inner");
        v.Delete("Gone");
    });
    FatTreeNode* gone = Root("Gone");
    ASSERT_EQ(2, Load(gone));
    auto nodes = Children(gone);
    EXPECT_EQ((Texts{"_ATA.BIN", "UNMARKED.TXT", "Inner"}), NamesOf(nodes));
    for (FatTreeNode* n : nodes) EXPECT_EQ(1, n->bDeleted) << n->szName;
    ASSERT_EQ(3u, nodes.size());
    EXPECT_EQ(700u, nodes[1]->qwSize);
    EXPECT_EQ(0, nodes[2]->bDirDataLost);
}

// A deleted entry that cannot be a file or folder of the volume makes no
// node: a first cluster past the volume's last (or 1), a size larger than
// the volume, or name bytes that no 8.3 name holds (here a deleted long-name
// part whose attribute byte was lost). A size the volume can hold stays,
// 3,000,000,000 bytes too. At the root as in a folder.
TEST_F(TreeFolderLoad, DeletedEntriesThatCannotBeFiles) {
    uint32_t past = 0;
    auto addAll = [&](tb::FatVolume& v, const std::string& folder) {
        past = v.ClusterCount() + 2;
        v.AddRawEntry(folder, Raw("FAR.BIN", 0x20, past, 10, true));
        v.AddRawEntry(folder, Raw("ONE.BIN", 0x20, 1, 10, true));
        v.AddRawEntry(folder, Raw("FARDIR", 0x10, past, 0, true));
        v.AddRawEntry(folder, Raw("HUGE.BIN", 0x20, 5, 0xFFFFFFFFu, true));
        v.AddRawEntry(folder, Raw("BIG.BIN", 0x20, 0, 3000000000u, true));
        v.AddRawEntry(folder, Raw("ABC.TXT", 0x20, 5, 10, true));
        auto star = Raw("ABC.TXT", 0x20, 5, 10, true);
        star[2] = '*';
        v.AddRawEntry(folder, star);
        // "file5" as a long-name part stores it, read as a short entry.
        std::array<uint8_t, 32> part{};
        const char units[] = {'\xE5', 'f', 0, 'i', 0, 'l', 0, 'e', 0, '5', 0};
        std::memcpy(part.data(), units, sizeof units);
        part[20] = 't';
        for (int i = 28; i < 32; ++i) part[i] = 0xFF;
        v.AddRawEntry(folder, part);
    };
    // 3.2 GB: a volume that can hold the 3,000,000,000 bytes.
    ScanOf(Fat32(6400000, 64), [&](tb::FatVolume& v) {
        addAll(v, "");
        v.AddFolder("Work");
        addAll(v, "Work");
    });
    const Texts kept{"_IG.BIN", "_BC.TXT"};
    auto files = [](const std::vector<FatTreeNode*>& nodes) {
        std::vector<FatTreeNode*> out;
        for (FatTreeNode* n : nodes)
            if (n->nAttribute == kAttrFile) out.push_back(n);
        return out;
    };
    EXPECT_EQ(kept, NamesOf(files(RootNodes())));
    EXPECT_EQ(nullptr, Root("_ARDIR"));
    FatTreeNode* work = Root("Work");
    ASSERT_EQ(2, Load(work));
    EXPECT_EQ(kept, NamesOf(Children(work)));
    EXPECT_EQ(3000000000u, Children(work)[0]->qwSize);
}

// Entries that point back at the folder or at one of its ancestors make no
// folder node; a directory cluster is read for one folder only, however many
// folder entries point at it; a folder whose first cluster does not begin
// with "." and ".." holds nothing, and one whose own cluster fails that test
// arrives with its directory marked lost.
TEST_F(TreeFolderLoad, LoopsSharedClustersAndLostDirectories) {
    uint32_t outer = 0, inner = 0, file = 0;
    ScanOf(Fat32(70000, 1), [&](tb::FatVolume& v) {
        outer = v.AddFolder("Outer").firstCluster;
        inner = v.AddFolder("Outer/Inner").firstCluster;
        file = v.AddFile("data.bin", fatt::Bytes(512, 4)).firstCluster;
        v.AddFile("Outer/Inner/gone file.txt", fatt::Bytes(10, 5));
        v.Delete("Outer/Inner/gone file.txt");
        v.AddRawEntry("Outer/Inner", Raw("SELF", 0x10, inner, 0));
        v.AddRawEntry("Outer/Inner", Raw("UP", 0x10, outer, 0, true));
        v.AddRawEntry("Outer/Inner", Raw("OLDFILE.TXT", 0x20, outer, 77, true));  // files never loop
        v.AddRawEntry("Outer/Inner", Raw("JUNK", 0x10, file, 0));
        v.AddRawEntry("", Raw("ALIAS", 0x10, inner, 0));
    });
    FatTreeNode* o = Root("Outer");
    ASSERT_EQ(2, Load(o));
    FatTreeNode* in = Child(o, "Inner");
    ASSERT_TRUE(in);
    ASSERT_EQ(2, Load(in));
    EXPECT_EQ((Texts{"gone file.txt", "_LDFILE.TXT", "JUNK"}), NamesOf(Children(in)));
    FatTreeNode* junk = Child(in, "JUNK");
    EXPECT_EQ(1, junk->bDirDataLost);
    EXPECT_EQ(2, Load(junk));
    EXPECT_EQ(nullptr, junk->pFirstChild);

    // Another folder entry naming Inner's cluster reads nothing again.
    FatTreeNode* alias = Root("ALIAS");
    ASSERT_TRUE(alias);
    EXPECT_EQ(2, Load(alias));
    EXPECT_EQ(nullptr, alias->pFirstChild);
}

// Opening a ticked folder brings its nodes in ticked; the files among them
// count as chosen, with their bytes.
TEST_F(TreeFolderLoad, LoadedCheckedCountsFilesAndBytes) {
    ScanOf(Fat32(70000, 1), [&](tb::FatVolume& v) {
        v.AddFolder("Docs");
        v.AddFile("Docs/a.txt", fatt::Bytes(100, 1));
        v.AddFile("Docs/b.txt", fatt::Bytes(250, 2));
        v.AddFolder("Docs/Inner");
        v.Delete("Docs/a.txt");
        v.Delete("Docs/b.txt");
    });
    g_qwSelectedCount = 5;
    g_qwSelectedBytes = 1000;
    FatTreeNode* docs = Root("Docs");
    ASSERT_EQ(2, Load(docs, 1));
    for (FatTreeNode* n : Children(docs)) EXPECT_EQ(1, n->bChecked) << n->szName;
    EXPECT_EQ(7u, g_qwSelectedCount);
    EXPECT_EQ(1350u, g_qwSelectedBytes);
}

// Of namesakes in one folder, each folder renames the first later one.
TEST_F(TreeFolderLoad, NamesakesBecomeDirNames) {
    tb::FatEntryOptions longName;
    longName.longName = tb::LongName::Always;
    ScanOf(Fat32(70000, 1), [&](tb::FatVolume& v) {
        v.AddFolder("P");
        for (int i = 0; i < 3; ++i) {
            v.AddFolder("P/A", longName);
            if (i < 2) v.Delete("P/A");
        }
    });
    FatTreeNode* p = Root("P");
    ASSERT_EQ(2, Load(p));
    EXPECT_EQ((Texts{"A", "$Dir0", "A"}), NamesOf(Children(p)));
}

// A volume that went away reads like an unusable directory.
TEST_F(TreeFolderLoad, VolumeGone) {
    ScanOf(Fat32(70000, 1), [&](tb::FatVolume& v) {
        v.AddFolder("Docs");
        v.AddFile("Docs/a.txt", fatt::Bytes(100, 1));
        v.Delete("Docs/a.txt");
    });
    plm::DiskMap::Uninstall();
    FatTreeNode* docs = Root("Docs");
    EXPECT_EQ(2, Load(docs));
    EXPECT_EQ(nullptr, docs->pFirstChild);
}

// Folder after folder of one tree is read through the volume that the first
// load opened, with the builder that load made, so that opening a folder
// costs its own reads only. Both go with the tree: a new scan, and a rescan
// that retires the results, let the volume go (its image can be removed) and
// the next scan's folders are read from its own volume.
TEST_F(TreeFolderLoad, TheVolumeIsOpenedOncePerTree) {
    ScanOf(Fat32(70000, 1), [&](tb::FatVolume& v) {
        for (const std::string folder : {"A", "B"}) {
            v.AddFolder(folder);
            v.AddFile(folder + "/in " + folder + ".txt", fatt::Bytes(100, 1));
            v.Delete(folder + "/in " + folder + ".txt");
        }
    });
    ASSERT_EQ(2, Load(Root("A")));
    EXPECT_EQ(Texts{"in A.txt"}, NamesOf(Children(Root("A"))));
    // E: is no longer served: B is read through the volume that A's load opened.
    plm::DiskMap::Uninstall();
    ASSERT_EQ(2, Load(Root("B")));
    EXPECT_EQ(Texts{"in B.txt"}, NamesOf(Children(Root("B"))));

    const std::string second = dir + "\\second.img";
    {
        const tb::FatFormat f = Fat32(70000, 1);
        tb::SparseImage img(second, f.sectors * f.bytesPerSector);
        tb::FatVolume vol(img, 0, f);
        vol.AddFolder("C");
        vol.AddFile("C/in C.txt", fatt::Bytes(100, 2));
        vol.Delete("C/in C.txt");
        vol.Flush();
    }
    Install(tb::DiskMapFile().VolumeImage('E', "second.img", "ro"));
    ASSERT_EQ(0, ScanE());
    EXPECT_TRUE(DeleteFileA(VolumePath().c_str())) << "the first volume is still open";
    ASSERT_EQ(2, Load(Root("C")));
    EXPECT_EQ(Texts{"in C.txt"}, NamesOf(Children(Root("C"))));

    ASSERT_EQ(1, engine->RetireTreesForRescan());
    ASSERT_TRUE(tst::WaitForWorkerEnd(engine->m_hWorker));
    EXPECT_TRUE(DeleteFileA(second.c_str())) << "the second volume is still open";
}


std::string RealImagePath(const std::string& file) {
    return tst::SystemPath(tst::BinaryDir() + "/realdata/" + file);
}

bool Present(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A FAT32 volume made by another system: the deleted folder d3 beside its
// live siblings, the deleted swap file with its Cyrillic long name in the
// folder of "привет.txt", and the deleted folder dd, which is empty.
TEST_F(TreeFolderLoad, RealVolumeFromAnotherSystem) {
    const std::string image = RealImagePath("fat32_full_test.raw");
    if (!Present(image)) GTEST_SKIP() << "unpacked image missing: " << image;
    std::string privetFolder;
    std::ifstream listing(tst::SharedTestData("real/dfir_ntfs/fat32_full_test.txt"));
    for (std::string line; std::getline(listing, line);) {
        const std::string path = line.substr(0, line.find('\t'));
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos && path.substr(slash + 1) == "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82.txt")
            privetFolder = path.substr(1, slash - 1);
    }
    ASSERT_FALSE(privetFolder.empty());

    Install(tb::DiskMapFile().VolumeImage('E', image, "ro"));
    ASSERT_EQ(0, ScanE());
    FatTreeNode* n = Root("111111");
    for (const char* name : {"s1", "s2"}) {
        ASSERT_TRUE(n);
        ASSERT_EQ(2, Load(n));
        n = Child(n, name);
    }
    ASSERT_TRUE(n);
    ASSERT_EQ(2, Load(n));
    EXPECT_EQ((Texts{"s3", "d3", "d4"}), NamesOf(Children(n)));
    FatTreeNode* d3 = Child(n, "d3");
    EXPECT_EQ(1, d3->bDeleted);
    EXPECT_EQ(0, d3->bDirDataLost);
    EXPECT_EQ(2, Load(d3));
    EXPECT_EQ(nullptr, d3->pFirstChild);

    FatTreeNode* folder = Root(privetFolder);
    ASSERT_TRUE(folder);
    ASSERT_EQ(2, Load(folder));
    auto nodes = Children(folder);
    ASSERT_EQ(1u, nodes.size());
    EXPECT_STREQ(".привет.txt.swp", nodes[0]->szName);
    EXPECT_EQ(1024u, nodes[0]->qwSize);
    EXPECT_EQ(kAttrFile, nodes[0]->nAttribute);

    FatTreeNode* dd = Root("dd");
    ASSERT_TRUE(dd);
    EXPECT_EQ(2, Load(dd));
    EXPECT_EQ(nullptr, dd->pFirstChild);
}

// Deleted folders of 500 (FAT32) and 250 (FAT16) deleted files, made by
// another system: every file is found, not only those of the first cluster.
TEST_F(TreeFolderLoad, RealDeletedFoldersOfManyFiles) {
    const std::string fat32 = RealImagePath("fat_deleted_dir.raw");
    if (!Present(fat32)) GTEST_SKIP() << "unpacked image missing: " << fat32;
    Install(tb::DiskMapFile().VolumeImage('E', fat32, "ro"));
    ASSERT_EQ(0, ScanE());
    EXPECT_EQ((Texts{"test", "test_2"}), NamesOf(Children(VolumeNode())));
    FatTreeNode* test = Root("test");
    ASSERT_EQ(2, Load(test));
    auto files = Children(test);
    EXPECT_EQ(500u, files.size());
    for (FatTreeNode* f : files) {
        EXPECT_EQ(kAttrFile, f->nAttribute);
        EXPECT_EQ(1, f->bDeleted);
        EXPECT_EQ('_', f->szName[0]);
    }

    // FAT16: the first of two deleted folders, whose clusters lie on both
    // sides of the second one's first cluster.
    const std::string fat16 = RealImagePath("fat_deleted_dir_2.raw");
    if (!Present(fat16)) GTEST_SKIP() << "unpacked image missing: " << fat16;
    plm::DiskMap::Uninstall();
    Install(tb::DiskMapFile().VolumeImage('F', fat16, "ro"));
    engine->SetTarget("\\\\.\\f:", "", 0, 0);
    engine->ClearBootSector();
    ASSERT_EQ(0, engine->ReadFat16BootSector());
    ASSERT_EQ(2, engine->BuildFat16Tree());
    engine->m_pFolderLoader.reset();  // another volume: none of its clusters has been read
    auto roots = Children(VolumeNode());
    ASSERT_EQ(2u, roots.size());
    ASSERT_EQ(2, Load(roots[0], 0, true));
    auto many = Children(roots[0]);
    EXPECT_EQ(250u, many.size());
    for (FatTreeNode* f : many) EXPECT_EQ(1, f->bDeleted);
    ASSERT_EQ(2, Load(roots[1], 0, true));
    EXPECT_EQ(2u, Children(roots[1]).size());
}

} // namespace
