// The quick scan of a FAT32 volume: boot sector, root level of the tree,
// names, flags and the "$Dir" renames, on generated volumes and on a volume
// made by another system.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/RecordAlloc.h"
#include "tests/common/Traps.h"
#include "tests/engine/FatFixture.h"

namespace {

class Fat32QuickScan : public fatt::FatFixture {
protected:
    FatTreeNode* Named(const std::string& name) const {
        for (FatTreeNode* n : RootNodes())
            if (name == n->szName) return n;
        return nullptr;
    }
};

// A deleted file known only by its short name shows with '_' for its lost
// first letter; the live file beside it is no node. The node carries the
// entry's cluster, size, extension and the 15 time values.
TEST_F(Fat32QuickScan, DeletedShortNameFileBesideALiveOne) {
    tb::FatEntryOptions o = ShortOnly();
    o.created = {2019, 3, 4, 5, 6, 8};
    o.modified = {2020, 11, 30, 23, 59, 58};
    o.accessed = {2021, 1, 2, 0, 0, 0};
    tb::FatManifestEntry test;
    ScanOf(Fat32(70000, 1, "DATA"), [&](tb::FatVolume& v) {
        test = v.AddFile("TEST.TXT", fatt::Bytes(1500, 1), o);
        v.AddFile("LIVE.TXT", fatt::Bytes(10, 2), ShortOnly());
        v.Delete("TEST.TXT");
    });
    FatTreeNode* volume = VolumeNode();
    ASSERT_TRUE(volume);
    EXPECT_STREQ("e: DATA (FAT32)", volume->szName);
    EXPECT_EQ(kAttrFolder, volume->nAttribute);
    EXPECT_EQ(engine->m_pFatHolder, volume->pParent);
    EXPECT_EQ(nullptr, volume->pNextSibling);

    auto nodes = RootNodes();
    ASSERT_EQ(1u, nodes.size());
    FatTreeNode* n = nodes[0];
    EXPECT_STREQ("_EST.TXT", n->szName);
    EXPECT_STREQ("TXT", n->szExt);
    EXPECT_EQ(kAttrFile, n->nAttribute);
    EXPECT_EQ(1, n->bDeleted);
    EXPECT_EQ(0, n->bDirDataLost);
    EXPECT_EQ(0, n->bChecked);
    EXPECT_EQ(1500u, n->qwSize);
    EXPECT_EQ(test.firstCluster, n->qwFirstCluster);
    const int32_t times[15] = {2019, 3, 4, 5, 6, 8, 2020, 11, 30, 23, 59, 58, 2021, 1, 2};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(times[i], n->anTimes[i]) << i;
    EXPECT_EQ(volume, n->pParent);
    EXPECT_EQ(nullptr, n->pFirstChild);
    EXPECT_EQ(nullptr, n->pPrevSibling);
}

// Which entries become nodes: every folder (the directory bit, live or
// deleted, whatever its other bits) and every deleted file (whatever its
// read-only, hidden, system or archive bits); not live files, not the
// volume label.
TEST_F(Fat32QuickScan, EveryFolderAndEveryDeletedFileWhateverTheirOtherBits) {
    struct Case {
        const char* name;
        bool folder;
        int attributes;
        bool deleted;
        int expectedAttribute;  // 0: no node
    };
    const Case cases[] = {
        {"LIVEFILE.TXT", false, 0x20, false, 0},
        {"LIVERO.TXT", false, 0x21, false, 0},
        {"DELFILE.TXT", false, 0x20, true, kAttrFile},
        {"DELRO.TXT", false, 0x21, true, kAttrFile},
        {"DELHID.TXT", false, 0x22, true, kAttrFile},
        {"DELSYS.TXT", false, 0x27, true, kAttrFile},
        {"DELNONE.TXT", false, 0x00, true, kAttrFile},
        {"LIVEDIR", true, 0x10, false, kAttrFolder},
        {"DELDIR", true, 0x10, true, kAttrFolder},
        {"HIDDIR", true, 0x12, false, kAttrFolder},
        {"ODDDIR", true, 0x31, false, kAttrFolder},
        {"DELODD", true, 0x17, true, kAttrFolder},
    };
    ScanOf(Fat32(70000, 1, "LABELLED"), [&](tb::FatVolume& v) {
        for (const Case& c : cases) {
            tb::FatEntryOptions o = ShortOnly();
            o.attributes = c.attributes;
            if (c.folder) v.AddFolder(c.name, o);
            else v.AddFile(c.name, fatt::Bytes(100, 3), o);
        }
        for (const Case& c : cases)
            if (c.deleted) v.Delete(c.name);
    });
    std::map<std::string, FatTreeNode*> byName;
    for (FatTreeNode* n : RootNodes()) byName[n->szName] = n;
    size_t expectedNodes = 0;
    for (const Case& c : cases) {
        std::string shown = c.deleted ? "_" + std::string(c.name + 1) : c.name;
        auto it = byName.find(shown);
        if (c.expectedAttribute == 0) {
            EXPECT_EQ(byName.end(), it) << shown;
            continue;
        }
        ++expectedNodes;
        ASSERT_NE(byName.end(), it) << shown;
        EXPECT_EQ(c.expectedAttribute, it->second->nAttribute) << shown;
        EXPECT_EQ(c.deleted ? 1 : 0, it->second->bDeleted) << shown;
        if (c.folder) {
            EXPECT_EQ(0u, it->second->qwSize) << shown;
        }
    }
    EXPECT_EQ(expectedNodes, RootNodes().size());
    EXPECT_EQ(nullptr, Named("LABELLED"));
}

// Folder nodes keep no times; every entry node hangs under the volume node
// in disk order with consistent sibling links.
TEST_F(Fat32QuickScan, NodesHangInDiskOrder) {
    ScanOf(Fat32(70000), [&](tb::FatVolume& v) {
        v.AddFolder("Music");
        v.AddFile("a note.txt", fatt::Bytes(10, 1));
        v.AddFolder("Photos 2019");
        v.AddFile("b.doc", fatt::Bytes(10, 2));
        v.Delete("a note.txt");
        v.Delete("b.doc");  // no long name: an 8.3 name in one case needs none
    });
    auto nodes = RootNodes();
    ASSERT_EQ(4u, nodes.size());
    EXPECT_EQ((std::vector<std::string>{"Music", "a note.txt", "Photos 2019", "_.DOC"}), Names(nodes));
    for (size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(VolumeNode(), nodes[i]->pParent);
        EXPECT_EQ(i ? nodes[i - 1] : nullptr, nodes[i]->pPrevSibling);
        EXPECT_EQ(i + 1 < nodes.size() ? nodes[i + 1] : nullptr, nodes[i]->pNextSibling);
    }
    for (int i = 0; i < 15; ++i) EXPECT_EQ(0, nodes[0]->anTimes[i]);
    EXPECT_EQ(2021, nodes[1]->anTimes[0]);
}

// A name that a later node shares is changed in that later node to "$Dir"
// and a counter; each folder changes its first later namesake only (so of
// three folders "A" the third keeps its name), and a folder renames a later
// file of its name as well.
TEST_F(Fat32QuickScan, LaterNamesakesOfFoldersBecomeDirNames) {
    tb::FatEntryOptions longName;
    longName.longName = tb::LongName::Always;
    ScanOf(Fat32(70000), [&](tb::FatVolume& v) {
        v.AddFolder("NEW FOLDER");
        v.Delete("NEW FOLDER");
        v.AddFolder("NEW FOLDER");
        for (int i = 0; i < 3; ++i) {
            v.AddFolder("A", longName);
            if (i < 2) v.Delete("A");
        }
        v.AddFolder("Docs");
        v.Delete("Docs");
        v.AddFile("Docs", fatt::Bytes(5, 1));
        v.Delete("Docs");
    });
    auto nodes = RootNodes();
    EXPECT_EQ((std::vector<std::string>{"NEW FOLDER", "$Dir0", "A", "$Dir1", "A", "Docs", "$Dir2"}), Names(nodes));
    ASSERT_EQ(7u, nodes.size());
    EXPECT_EQ(0, nodes[1]->bDeleted);  // the live folder was the later one
    EXPECT_EQ(kAttrFile, nodes[6]->nAttribute);
}

TEST_F(Fat32QuickScan, VolumeWithoutLabel) {
    ScanOf(Fat32(70000), [](tb::FatVolume&) {});
    ASSERT_TRUE(VolumeNode());
    EXPECT_STREQ("e:  (FAT32)", VolumeNode()->szName);
    EXPECT_EQ(nullptr, VolumeNode()->pFirstChild);
}

// Long names are taken whole even when their parts begin at the end of one
// root cluster and end in the next; names in other scripts arrive in the
// OEM code page (936), characters it lacks as its default character.
TEST_F(Fat32QuickScan, LongNamesAcrossClustersAndInOtherScripts) {
    tb::FatEntryOptions odd;
    odd.longName = tb::LongName::Always;
    odd.longNameUnits = u"smile \U0001F600.txt";
    ScanOf(Fat32(70000), [&](tb::FatVolume& v) {
        ASSERT_EQ(16u, v.EntriesPerCluster());
        v.PadFolder("", 14);
        // 30 units: three parts at entries 14 and 15 (first cluster) and 16,
        // the short entry at 17 (second cluster).
        v.AddFile("Holiday pictures from 2019.jpg", fatt::Bytes(700, 1));
        v.AddFile("привет.txt", fatt::Bytes(10, 2));
        v.AddFile("照片.jpg", fatt::Bytes(10, 3));
        v.AddFile("smile.txt", fatt::Bytes(10, 4), odd);
        v.Delete("Holiday pictures from 2019.jpg");
        v.Delete("привет.txt");
        v.Delete("照片.jpg");
        v.Delete("smile.txt");
    });
    auto names = Names(RootNodes());
    ASSERT_EQ(4u, names.size());
    EXPECT_EQ("Holiday pictures from 2019.jpg", names[0]);
    EXPECT_EQ("привет.txt", names[1]);
    EXPECT_EQ("照片.jpg", names[2]);
    EXPECT_EQ("smile ", names[3].substr(0, 6));
    EXPECT_EQ(".txt", names[3].substr(names[3].size() - 4));
    EXPECT_NE(std::string::npos, names[3].find('?'));
}

// An all-zero entry ends the cluster it lies in; the root's next cluster is
// still read.
TEST_F(Fat32QuickScan, ZeroEntryEndsOnlyItsCluster) {
    ScanOf(Fat32(70000), [&](tb::FatVolume& v) {
        char name[16];
        for (int i = 1; i <= 17; ++i) {
            if (i == 2) v.AddRawEntry("", std::array<uint8_t, 32>{});
            std::snprintf(name, sizeof name, "FILE%02d.TXT", i);
            v.AddFile(name, fatt::Bytes(10, 1), ShortOnly());
            v.Delete(name);
        }
    });
    // Entries: 0 FILE01, 1 zero, 2..15 FILE02..FILE15, 16 FILE16, 17 FILE17.
    EXPECT_EQ((std::vector<std::string>{"_ILE01.TXT", "_ILE16.TXT", "_ILE17.TXT"}), Names(RootNodes()));
}

// A root directory whose chain runs back into itself is read once.
TEST_F(Fat32QuickScan, RootChainThatLoopsIsReadOnce) {
    ScanOf(Fat32(70000), [&](tb::FatVolume& v) {
        char name[16];
        for (int i = 0; i < 40; ++i) {
            std::snprintf(name, sizeof name, "DIR%02d", i);
            v.AddFolder(name);
        }
        auto root = v.Chain(v.RootCluster());
        ASSERT_EQ(3u, root.size());
        v.SetFatEntry(root.back(), root[1]);
    });
    EXPECT_EQ(40u, RootNodes().size());
}

// The boot sector reader: the three derived offsets, and refusal of
// geometry the readers cannot use (also a cluster larger than their
// 409,600-byte buffer).
TEST_F(Fat32QuickScan, BootSectorReaderAndItsRefusals) {
    const tb::FatFormat f = Fat32(70000, 2);
    uint64_t dataOffset = 0;
    {
        auto img = NewVolumeImage(f);
        tb::FatVolume vol(*img, 0, f);
        dataOffset = vol.DataOffset();
        vol.Flush();
    }
    ServeAsE();
    engine->SetTarget("\\\\.\\e:", "", 0, 0);
    ASSERT_EQ(0, engine->ReadFat32BootSector());
    EXPECT_EQ(32u * 512, engine->m_qwFatOffset);
    EXPECT_EQ(dataOffset, engine->m_qwDataOffset);
    EXPECT_EQ(70000u * 512, engine->m_qwVolumeBytes);
    EXPECT_EQ(2, engine->m_FatBoot.nSectorsPerCluster);
    EXPECT_EQ(uint64_t(engine->m_FatBoot.nSectorsPerFat32) * 512, engine->GetFat32TableBytes());
    EXPECT_EQ((70000 - 32 - engine->m_FatBoot.nSectorsPerFat32) / 2, engine->CountFat32Clusters());

    struct Case {
        uint16_t bps;
        uint8_t spc;
        int expected;
    };
    const Case cases[] = {{0, 1, -1}, {1000, 1, -1}, {4096, 1, 0}, {4096, 128, -1}, {512, 0, -1}};
    for (const Case& c : cases) {
        plm::DiskMap::Uninstall();
        {
            tb::SparseImage img(VolumePath(), 70000ull * 512);
            tb::FatVolume vol(img, 0, f);
            vol.Flush();
            std::vector<uint8_t> patch = {static_cast<uint8_t>(c.bps), static_cast<uint8_t>(c.bps >> 8), c.spc};
            img.Write(11, patch);
        }
        ServeAsE();
        engine->ClearBootSector();
        EXPECT_EQ(c.expected, engine->ReadFat32BootSector()) << c.bps << " x " << int(c.spc);
    }
}

// A volume of 4,096-byte sectors scans like any other.
TEST_F(Fat32QuickScan, FourKilobyteSectors) {
    tb::FatFormat f = Fat32(20000);
    f.bytesPerSector = 4096;
    ScanOf(f, [&](tb::FatVolume& v) {
        v.AddFolder("Kept");
        v.AddFile("gone.dat", fatt::Bytes(9000, 1));
        v.Delete("gone.dat");
    });
    EXPECT_EQ((std::vector<std::string>{"Kept", "_ONE.DAT"}), Names(RootNodes()));
    ASSERT_TRUE(Named("_ONE.DAT"));
    EXPECT_EQ(9000u, Named("_ONE.DAT")->qwSize);
}

// A volume inside a partition of a disk, served as its drive letter.
TEST_F(Fat32QuickScan, VolumeInsideAPartition) {
    {
        tb::SparseImage disk(dir + "\\disk.img", 200000ull * 512);
        tb::MbrDisk().Primary(0, 0x0C, 2048, 190000).Write(disk);
        tb::FatVolume vol(disk, 2048, Fat32(190000, 8, "PART"));
        vol.AddFolder("Documents");
        vol.AddFile("Documents/report.doc", fatt::Bytes(20000, 1));
        vol.AddFile("old.jpg", fatt::Bytes(30000, 2));
        vol.Delete("old.jpg");
        vol.Flush();
    }
    Install(tb::DiskMapFile().Disk(0, "disk.img", true).Volume('E', 0, 2048));
    ASSERT_EQ(0, ScanE());
    EXPECT_STREQ("e: PART (FAT32)", VolumeNode()->szName);
    EXPECT_EQ((std::vector<std::string>{"Documents", "_LD.JPG"}), Names(RootNodes()));
}

// A second scan frees the first tree; a volume that cannot be opened is
// reported and leaves the tree as it was.
TEST_F(Fat32QuickScan, RescanFreesTheOldTreeAndAFailedOpenKeepsIt) {
    ScanOf(Fat32(70000), [&](tb::FatVolume& v) {
        for (const char* n : {"ONE", "TWO", "THREE"}) v.AddFolder(n);
    });
    const int64_t live = LiveRecordCount();
    ASSERT_EQ(0, ScanE());
    EXPECT_EQ(live, LiveRecordCount());
    FatTreeNode* volume = VolumeNode();

    plm::DiskMap::Uninstall();
    Install(tb::DiskMapFile().Disk(0, "volume.img", true).Volume('E', 0, 0).Fault(0, "open=21"));
    tst::BoxRecorder boxes;
    EXPECT_EQ(0, engine->ScanFat32Volume());
    EXPECT_EQ(1, engine->ReadFat32BootSector());
    ASSERT_EQ(2u, boxes.Boxes().size());
    for (const auto& b : boxes.Boxes()) EXPECT_EQ("Open device failed.", b.text);
    EXPECT_EQ(volume, VolumeNode());
    EXPECT_EQ(3u, RootNodes().size());
    EXPECT_EQ(live, LiveRecordCount());
}

// A FAT32 volume made by another system (4 KiB clusters, 23 root clusters,
// names up to 255 characters): every root folder with its whole long name,
// and the deleted folder "dd". The expected names come from the listing
// published with the image.
TEST_F(Fat32QuickScan, RealVolumeFromAnotherSystem) {
    const std::string image = tst::SystemPath(tst::BinaryDir() + "/realdata/fat32_full_test.raw");
    if (GetFileAttributesA(image.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "unpacked image missing: " << image << " (scripts/test.sh unpacks it)";
    std::set<std::string> expected;
    std::ifstream listing(tst::SharedTestData("real/dfir_ntfs/fat32_full_test.txt"));
    ASSERT_TRUE(listing.good());
    for (std::string line; std::getline(listing, line);) {
        std::string path = line.substr(0, line.find('\t'));
        if (path.size() > 1 && path.find('/', 1) == std::string::npos) expected.insert(path.substr(1));
    }
    ASSERT_EQ(256u, expected.size());

    Install(tb::DiskMapFile().VolumeImage('E', image, "ro"));
    ASSERT_EQ(0, ScanE());
    EXPECT_STREQ("e:  (FAT32)", VolumeNode()->szName);
    std::set<std::string> live;
    std::vector<std::string> deleted;
    for (FatTreeNode* n : RootNodes()) {
        EXPECT_EQ(kAttrFolder, n->nAttribute) << n->szName;
        if (n->bDeleted) deleted.push_back(n->szName);
        else live.insert(n->szName);
    }
    EXPECT_EQ(expected, live);
    EXPECT_EQ(std::vector<std::string>{"dd"}, deleted);
    EXPECT_EQ(1u, live.count(std::string(255, '1')));
}

} // namespace
