// Real images made by other systems, scanned as lost partitions and as FAT16
// volumes. DFTT #6 ("FAT undelete", a FAT16 volume from Windows XP whose
// files and folders were all deleted): its six deleted files and two deleted
// folders at their paths with the sizes of its answer key, and the files
// recovered with the digests the key gives. DFTT #1 (a disk with an
// extended-partition chain and six FAT16 volumes): every volume scanned as a
// lost partition at its start sector shows the one file it holds. The
// images are unpacked by the test command; without them the tests are
// skipped.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "engine/OutputPaths.h"
#include "platform/PrivateFolder.h"
#include "tests/engine/LostFatFixture.h"
#include "tests/engine/RecoverFixture.h"
#include "tests/support/Md5.h"

namespace {

using Texts = std::vector<std::string>;

class LostRealImages : public fatt::LostFatFixture {
protected:
    static std::string Real(const std::string& rel) {
        return tst::SystemPath(tst::BinaryDir() + "/realdata/" + rel);
    }
    static bool Present(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    // Ticks every file, runs the writer through `start` and returns the MD5
    // of each output file by its path in the tree.
    template <class Start>
    std::map<std::string, std::string> RecoverAll(Start start, const std::map<std::string, FatTreeNode*>& paths) {
        const std::string root = rect::MakeOutputRoot(dir);
        rect::CheckAllFiles(engine->m_pFatHolder);
        uint64_t total = 0;
        for (auto& [p, n] : paths) total += n->nAttribute == kAttrFile ? n->qwSize : 0;
        rect::WriterRun run;
        run.Run(*engine, start, root, total);
        EXPECT_TRUE(run.ended);
        EXPECT_EQ(run.failed, 0u);
        std::map<std::string, std::string> out;
        for (auto& [p, n] : paths) {
            if (n->nAttribute != kAttrFile) continue;
            std::string folder, file;
            MakeFatOutputPath(n, root.c_str(), folder, file);
            out[p] = tst::Md5::OfFile(file);
        }
        return out;
    }
};

struct LostAnswer {
    const char* path;  // as the scan names it: the first letter of a deleted 8.3 name is lost
    uint64_t size;
    bool folder;
};

// The answer key of DFTT #6 (index.html).
const LostAnswer kDftt6[] = {
    {"_ING.DAT", 780, false},  {"_ULT1.DAT", 3801, false}, {"_RAG1.DAT", 1584, false},
    {"_RAG2.DAT", 3873, false}, {"_IR1", 0, true},          {"_IR1\\MULT2.DAT", 1715, false},
    {"_IR1\\DIR2", 0, true},    {"_IR1\\DIR2\\FRAG3.DAT", 2027, false},
};

// Its MD5s: the unfragmented files come back exact; a deleted fragmented
// file, whose FAT entries are gone, is taken from its first cluster on, and
// gives the digest the key lists for a contiguous copy.
const std::pair<const char*, const char*> kDftt6Digests[] = {
    {"_ING.DAT", "59b20779f69ff9f0ac5fcd2c38835a79"},
    {"_ULT1.DAT", "ffd27bd782bdce67750b6b9ee069d2ef"},
    {"_IR1\\MULT2.DAT", "59cf0e9cd107bc1e75afb7374f6e05bb"},
    {"_RAG1.DAT", "c4f3b9a0f17d464f4fc61b94ecf6cc21"},
    {"_RAG2.DAT", "965370acfa85aa7e26ab04bbd45cdcae"},
    {"_IR1\\DIR2\\FRAG3.DAT", "a7a14ac62f79fdea4056ed5e8bcf97ef"},
};

TEST_F(LostRealImages, Dftt6AsALostPartition) {
    const std::string image = Real("6-undel-fat/6-fat-undel.dd");
    if (!Present(image)) GTEST_SKIP() << "real image not unpacked: " << image << " (scripts/test.sh unpacks it)";
    Install(tb::DiskMapFile().Disk(0, image, true));
    ASSERT_EQ(0, LostScan(0, 0, true, "DFTT6", 12033));
    EXPECT_STREQ(VolumeNode()->szName, "DFTT6 (FAT16)");
    EXPECT_EQ(engine->m_FatBoot.nRootEntries, 512);
    auto paths = Paths();
    for (const LostAnswer& a : kDftt6) {
        ASSERT_TRUE(paths.count(a.path)) << a.path;
        FatTreeNode* n = paths[a.path];
        EXPECT_EQ(n->nAttribute, a.folder ? kAttrFolder : kAttrFile) << a.path;
        EXPECT_EQ(n->qwSize, a.size) << a.path;
        // dir2 and its file kept their names: only dir1's entry was marked,
        // and what lies in a deleted folder counts as deleted.
        EXPECT_EQ(n->bDeleted, 1) << a.path;
        EXPECT_EQ(n->bDirDataLost, 0) << a.path;
    }
    // Besides the answer key only the deleted system-restore folders, whose
    // last folder's cluster now holds dir2 (read once, under dir1).
    EXPECT_EQ(paths.size(), std::size(kDftt6) + 3);
    EXPECT_TRUE(paths.count("System Volume Information"));

    auto digests = RecoverAll([this](auto... a) { return engine->StartLostFat16Recover(a...); }, paths);
    for (auto [path, md5] : kDftt6Digests) EXPECT_EQ(digests[path], md5) << path;
    plm::RemovePrivateFolder();
}

// The same volume quick-scanned by drive letter: once every folder is read,
// it holds what the full partition scan found, dir1's MULT2.DAT among them
// (its own entry was never marked, but its folder was deleted), and the six
// files come back with the same digests. The old restore point's folder,
// whose cluster now holds dir2, reads nothing even when opened first: dir2's
// ".." entry names dir1.
TEST_F(LostRealImages, Dftt6AsAQuickScannedVolume) {
    const std::string image = Real("6-undel-fat/6-fat-undel.dd");
    if (!Present(image)) GTEST_SKIP() << "real image not unpacked: " << image << " (scripts/test.sh unpacks it)";
    Install(tb::DiskMapFile().Disk(0, image, true).VolumeImage('E', image, "ro label=FAT_REC_1"));
    ASSERT_EQ(0, LostScan(0, 0, true, "DFTT6", 12033));
    std::map<std::string, std::pair<uint64_t, int>> full;
    for (auto& [path, n] : Paths()) full[path] = {n->qwSize, n->bDeleted};

    engine->SetTarget("\\\\.\\e:", "", 0, 0);
    engine->SetScanMode("FAT16");
    engine->ClearBootSector();
    ASSERT_EQ(0, engine->ReadFat16BootSector());
    ASSERT_EQ(2, engine->BuildFat16Tree());
    EXPECT_STREQ(VolumeNode()->szName, "e: FAT_REC_1 (FAT16)");
    EXPECT_EQ((Texts{"_RAG1.DAT", "_RAG2.DAT", "_ING.DAT", "_ULT1.DAT", "_IR1", "System Volume Information"}),
              Names(RootNodes()));

    FatTreeNode* folder = RootNodes().back();
    for (int depth = 0; depth < 3; ++depth) {
        ASSERT_TRUE(folder);
        ASSERT_EQ(2, engine->LoadFatFolder(folder, true, 0));
        FatTreeNode* next = nullptr;
        for (FatTreeNode* c : Children(folder))
            if (c->nAttribute == kAttrFolder) next = c;
        if (depth < 2) folder = next;
    }
    EXPECT_EQ(1, folder->bDirDataLost);
    EXPECT_EQ(nullptr, folder->pFirstChild) << folder->szName;
    ASSERT_EQ(2, engine->LoadFatSubtree(VolumeNode(), true));
    std::map<std::string, std::pair<uint64_t, int>> quick;
    for (auto& [path, n] : Paths()) quick[path] = {n->qwSize, n->bDeleted};
    EXPECT_EQ(full, quick);

    auto digests = RecoverAll([this](auto... a) { return engine->StartFat16Recover(a...); }, Paths());
    for (auto [path, md5] : kDftt6Digests) EXPECT_EQ(digests[path], md5) << path;
    const std::string preview = MakePreviewFilePath("dat");
    ASSERT_EQ(2, engine->ExtractFat16File(preview, 8, 3801));
    EXPECT_EQ(tst::Md5::OfFile(preview), "ffd27bd782bdce67750b6b9ee069d2ef");
    plm::RemovePrivateFolder();
}

// DFTT #2 (a FAT16 volume made by Linux mkdosfs): beside its one deleted
// file lies a deleted long-name part whose attribute byte reads as a file's;
// its cluster and size lie far beyond the volume and its name bytes are
// UTF-16, so neither scan shows it as a file.
TEST_F(LostRealImages, Dftt2DeletedLongNamePartIsNoFile) {
    const std::string image = Real("2-kwsrch-fat/fat-img-kw.dd");
    if (!Present(image)) GTEST_SKIP() << "real image not unpacked: " << image << " (scripts/test.sh unpacks it)";
    Install(tb::DiskMapFile().Disk(0, image, true).VolumeImage('E', image, "ro"));
    ASSERT_EQ(0, LostScan(0, 0, true, "KW", 30720));
    std::vector<std::string> deleted;
    for (auto& [path, n] : Paths())
        if (n->bDeleted) deleted.push_back(path);
    EXPECT_EQ(Texts{"_ILE5.DAT"}, deleted);

    engine->SetTarget("\\\\.\\e:", "", 0, 0);
    engine->SetScanMode("FAT16");
    engine->ClearBootSector();
    ASSERT_EQ(0, engine->ReadFat16BootSector());
    ASSERT_EQ(2, engine->BuildFat16Tree());
    EXPECT_EQ(Texts{"_ILE5.DAT"}, Names(RootNodes()));
}

// DFTT #1: the volumes of the primary partitions and of the logical drives
// of the extended chain, each scanned at its start sector as if the table
// had lost it.
TEST_F(LostRealImages, Dftt1VolumesAsLostPartitions) {
    const std::string image = Real("1-extend-part/ext-part-test-2.dd");
    if (!Present(image)) GTEST_SKIP() << "real image not unpacked: " << image << " (scripts/test.sh unpacks it)";
    Install(tb::DiskMapFile().Disk(0, image, true));
    struct Volume {
        uint64_t start;
        const char* file;
    };
    const Volume volumes[] = {{63, "primary-1.txt"},     {52416, "primary-2.txt"}, {104832, "primary-3.txt"},
                              {157311, "second-1.txt"}, {209727, "second-2.txt"}, {262143, "second-3.txt"}};
    for (const Volume& v : volumes) {
        ASSERT_EQ(0, LostScan(0, v.start, true, "Part")) << v.start;
        EXPECT_STREQ(VolumeNode()->szName, "Part (FAT16)");
        // A full partition scan lists the live file of the root, of no size.
        EXPECT_EQ((Texts{v.file}), Keys(Paths())) << v.start;
    }
}

} // namespace
