// The quick FAT32 recovery writer: deleted files come back whole although
// their FAT entries are zero, under their folder paths; a chain that ends
// before the size gives a shorter file that is counted; clusters outside
// the volume are never read.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/OutputPaths.h"
#include "engine/PreviewCopy.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryWriters.h"
#include "tests/common/Traps.h"
#include "tests/engine/FatFixture.h"
#include "tests/engine/RecoverFixture.h"

namespace {

using rect::Bytes;

class RecoverFat : public fatt::FatFixture {
protected:
    void SetUp() override {
        FatFixture::SetUp();
        io.assign(kIoBufferBytes, 0);
        savedIo = g_pIoBuffer;
        g_pIoBuffer = io.data();
        g_bCancelRequest = false;
        root = rect::MakeOutputRoot(dir);
    }
    void TearDown() override {
        g_pIoBuffer = savedIo;
        FatFixture::TearDown();
    }

    // A FAT32 volume of 4 KiB clusters written by `fill`, served as E: and scanned.
    template <class Fill>
    void Volume(Fill fill, uint64_t sectors = 600000) {
        ScanOf(Fat32(sectors, 8, "RECOVER"), fill);
    }

    FatTreeNode* ByCluster(uint32_t cluster) const {
        for (FatTreeNode* n : RootNodes())
            if (n->qwFirstCluster == cluster) return n;
        return nullptr;
    }

    // A node the folder expander would make, hung under `parent` by hand.
    FatTreeNode* AddChild(FatTreeNode* parent, const char* name, const tb::FatManifestEntry& e, bool deleted) {
        FatTreeNode* n = NewRecord<FatTreeNode>();
        std::strncpy(n->szName, name, sizeof n->szName - 1);
        n->qwFirstCluster = e.firstCluster;
        n->qwSize = e.size;
        n->nAttribute = kAttrFile;
        n->bDeleted = deleted ? 1 : 0;
        n->pParent = parent;
        n->pNextSibling = parent->pFirstChild;
        if (parent->pFirstChild) parent->pFirstChild->pPrevSibling = n;
        parent->pFirstChild = n;
        return n;
    }

    std::string OutPath(const FatTreeNode* n) const {
        std::string folder, file;
        MakeFatOutputPath(n, root.c_str(), folder, file);
        return file;
    }

    void Recover(rect::WriterRun& run, uint64_t total) {
        run.Run(*engine, [this](auto... a) { return engine->StartFatRecovery(a...); }, root, total);
        ASSERT_TRUE(run.ended);
    }

    std::vector<uint8_t> io;
    uint8_t* savedIo = nullptr;
    std::string root;
};

TEST_F(RecoverFat, DeletedFilesComeBackWhole) {
    std::vector<tb::FatManifestEntry> files;
    tb::FatManifestEntry inner;
    Volume([&](tb::FatVolume& vol) {
        files.push_back(vol.AddFile("/contig.bin", rect::Pattern(100000, 1)));
        files.push_back(vol.AddFile("/exact.bin", rect::Pattern(409600, 2)));  // one whole piece
        files.push_back(vol.AddFile("/one.txt", rect::Pattern(10, 3)));
        files.push_back(vol.AddFile("/Long Name Document.txt", rect::Pattern(5000, 4)));
        files.push_back(vol.AddFile("/big.bin", rect::Pattern(3 * 409600 + 77, 5)));
        vol.AddFolder("/Sub Dir");
        inner = vol.AddFile("/Sub Dir/inner.txt", rect::Pattern(9000, 6));
        for (auto& f : files) vol.Delete(f.path);
        vol.Delete("/Sub Dir");
    });
    rect::CheckAllFiles(engine->m_pFatHolder);
    FatTreeNode* sub = nullptr;
    for (FatTreeNode* n : RootNodes())
        if (n->nAttribute == kAttrFolder) sub = n;
    ASSERT_NE(sub, nullptr);
    FatTreeNode* innerNode = AddChild(sub, "inner.txt", inner, true);
    innerNode->bChecked = 1;

    uint64_t total = inner.size;
    for (auto& f : files) total += f.size;
    rect::WriterRun run;
    Recover(run, total);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(run.progress, total);
    for (auto& f : files) {
        FatTreeNode* n = ByCluster(f.firstCluster);
        ASSERT_NE(n, nullptr) << f.path;
        EXPECT_TRUE(rect::ReadAll(OutPath(n)) == f.bytes) << f.path;
    }
    const std::string innerPath = OutPath(innerNode);
    EXPECT_TRUE(rect::ReadAll(innerPath) == inner.bytes);
    EXPECT_NE(innerPath.find("\\e__RECOVER_(FAT32)\\Sub_Dir\\inner.txt"), std::string::npos) << innerPath;
    EXPECT_EQ(innerPath.find(' ', root.size()), std::string::npos) << innerPath;
    EXPECT_EQ(rect::FilesBelow(root).size(), files.size() + 1);
}

// A live chain cut short gives a shorter file (no guessing for files whose
// FAT entries are still in use); a deleted file at the volume's end stops
// at its last cluster. Both are counted. An empty file is empty.
TEST_F(RecoverFat, ChainsShorterThanTheSize) {
    tb::FatManifestEntry cut, atEnd, empty, folderEntry;
    uint32_t last = 0;
    Volume([&](tb::FatVolume& vol) {
        last = vol.ClusterCount() + 1;
        folderEntry = vol.AddFolder("/Live");
        cut = vol.AddFile("/Live/cut.bin", rect::Pattern(5 * 4096, 7));
        vol.SetFatEntry(cut.clusters[1], 0x0FFFFFFF);
        tb::FatEntryOptions o;
        o.clusters = {last - 1, last, 5000};
        atEnd = vol.AddFile("/end.bin", rect::Pattern(3 * 4096, 8), o);
        empty = vol.AddFile("/empty.txt", {});
        vol.Delete("/end.bin");
        vol.Delete("/empty.txt");
    });
    FatTreeNode* live = nullptr;
    for (FatTreeNode* n : RootNodes())
        if (n->nAttribute == kAttrFolder) live = n;
    ASSERT_NE(live, nullptr);
    AddChild(live, "cut.bin", cut, false)->bChecked = 1;
    rect::CheckAllFiles(engine->m_pFatHolder);
    FatTreeNode* endNode = ByCluster(last - 1);
    ASSERT_NE(endNode, nullptr);
    FatTreeNode* emptyNode = nullptr;
    for (FatTreeNode* n : RootNodes())
        if (n->nAttribute == kAttrFile && n->qwSize == 0) emptyNode = n;
    ASSERT_NE(emptyNode, nullptr);

    rect::WriterRun run;
    Recover(run, cut.size + atEnd.size);
    EXPECT_EQ(run.failed, 2u);
    EXPECT_TRUE(rect::ReadAll(OutPath(live->pFirstChild)) == Bytes(cut.bytes.begin(), cut.bytes.begin() + 2 * 4096));
    EXPECT_TRUE(rect::ReadAll(OutPath(endNode)) == Bytes(atEnd.bytes.begin(), atEnd.bytes.begin() + 2 * 4096));
    EXPECT_EQ(rect::SizeOf(OutPath(emptyNode)), 0);
}

// A live file whose chain jumps about comes back whole by its chain; a
// deleted file whose clusters lie past 4 GiB of the volume is read there.
TEST_F(RecoverFat, FragmentedChainAndClustersPastFourGiB) {
    tb::FatManifestEntry fragmented, beyond;
    Volume(
        [&](tb::FatVolume& vol) {
            vol.AddFolder("/Live");
            tb::FatEntryOptions frag;
            frag.fragmented = true;
            fragmented = vol.AddFile("/Live/fragmented.bin", rect::Pattern(20 * 4096 + 5, 11), frag);
            tb::FatEntryOptions o;
            const uint32_t at = static_cast<uint32_t>((4ull << 30) / 4096 + 50000);  // byte 4.2 GiB
            o.clusters = {at, at + 1, at + 2};
            beyond = vol.AddFile("/beyond.bin", rect::Pattern(3 * 4096 - 10, 12), o);
            vol.Delete("/beyond.bin");
        },
        11000000);  // 5.2 GiB
    ASSERT_GT(fragmented.clusters.back(), fragmented.clusters.front() + 20);
    FatTreeNode* live = nullptr;
    for (FatTreeNode* n : RootNodes())
        if (n->nAttribute == kAttrFolder) live = n;
    ASSERT_NE(live, nullptr);
    AddChild(live, "fragmented.bin", fragmented, false);
    rect::CheckAllFiles(engine->m_pFatHolder);
    FatTreeNode* beyondNode = ByCluster(beyond.firstCluster);
    ASSERT_NE(beyondNode, nullptr);
    rect::WriterRun run;
    Recover(run, fragmented.size + beyond.size);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_TRUE(rect::ReadAll(OutPath(live->pFirstChild)) == fragmented.bytes);
    EXPECT_TRUE(rect::ReadAll(OutPath(beyondNode)) == beyond.bytes);
}

// A deleted file whose further clusters meet a live file's is written up to
// the live file, never with its bytes, and counts as not whole; its preview
// says the same. A deleted file whose clusters are all free comes back whole.
TEST_F(RecoverFat, DeletedFileEndsWhereALiveFileBegins) {
    fatt::DeletedBesideLive files;
    Volume([&](tb::FatVolume& vol) { files = fatt::DeletedFilesBesideALiveOne(vol, 1000); });
    FatTreeNode* cut = ByCluster(files.cut.firstCluster);
    FatTreeNode* free = ByCluster(files.free.firstCluster);
    ASSERT_NE(cut, nullptr);
    ASSERT_NE(free, nullptr);
    rect::CheckAllFiles(engine->m_pFatHolder);
    rect::WriterRun run;
    Recover(run, files.cut.size + files.free.size);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_TRUE(rect::ReadAll(OutPath(cut)) == files.cutOwn);
    EXPECT_TRUE(rect::ReadAll(OutPath(free)) == files.free.bytes);

    PreviewCopy copy;
    ASSERT_EQ(2, engine->ExtractFatFileForPreview(copy, files.cut.firstCluster, files.cut.size));
    EXPECT_FALSE(copy.Whole());
    EXPECT_TRUE(copy.bytes == files.cutOwn);
    ASSERT_EQ(2, engine->ExtractFatFileForPreview(copy, files.free.firstCluster, files.free.size));
    EXPECT_TRUE(copy.Whole());
    EXPECT_TRUE(copy.bytes == files.free.bytes);
}

// A FAT entry that cannot be read is not free: where the FAT sector after
// CUT.BIN's second cluster does not read in either FAT (it holds the entries
// of LIVE.BIN, which took CUT.BIN's third and fourth clusters), CUT.BIN ends
// there, and FREE.BIN, whose entries all lie in that sector, is not known to
// be free: neither counts whole, and LIVE.BIN's bytes are in neither. The
// FAT sectors after the bad one still read: AFTER.BIN, whose entries lie
// there, comes back whole. The writer and the preview read the FAT alike.
TEST_F(RecoverFat, AnUnreadableFatEntryIsNotFree) {
    const tb::FatFormat format = Fat32(600000, 8, "RECOVER");
    fatt::DeletedBesideLive files;
    tb::FatManifestEntry after;
    uint32_t fatSector = 0, fatSectors = 0;
    {
        auto img = NewVolumeImage(format);
        tb::FatVolume vol(*img, 0, format);
        // Entries of 4 bytes, 128 a sector: 1022 and 1023 end one FAT sector.
        files = fatt::DeletedFilesBesideALiveOne(vol, 1022);
        tb::FatEntryOptions o;
        o.clusters = {1200, 1201, 1202};
        after = vol.AddFile("/after.bin", rect::Pattern(3 * 4096 - 5, 44), o);
        vol.Delete("/after.bin");
        vol.Flush();
        const std::vector<uint8_t> boot = img->ReadSector(0);
        fatSector = boot[14] | boot[15] << 8;  // the reserved sectors: the first FAT follows them
        fatSectors = boot[36] | boot[37] << 8 | boot[38] << 16;
    }
    const uint32_t bad = fatSector + 1024 / 128;
    Install(tb::DiskMapFile()
                .Disk(0, "volume.img", true)
                .Volume('E', 0, 0)
                .Fault(0, "bad=" + std::to_string(bad) + "," + std::to_string(bad + fatSectors)));
    ASSERT_EQ(0, ScanE());
    FatTreeNode* cut = ByCluster(files.cut.firstCluster);
    FatTreeNode* free = ByCluster(files.free.firstCluster);
    ASSERT_NE(cut, nullptr);
    ASSERT_NE(free, nullptr);
    rect::CheckAllFiles(engine->m_pFatHolder);
    FatTreeNode* afterNode = ByCluster(after.firstCluster);
    ASSERT_NE(afterNode, nullptr);
    rect::WriterRun run;
    Recover(run, files.cut.size + files.free.size + after.size);
    EXPECT_EQ(run.failed, 2u);
    EXPECT_TRUE(rect::ReadAll(OutPath(cut)) == files.cutOwn);
    EXPECT_TRUE(rect::ReadAll(OutPath(afterNode)) == after.bytes);

    PreviewCopy copy;
    ASSERT_EQ(2, engine->ExtractFatFileForPreview(copy, files.cut.firstCluster, files.cut.size));
    EXPECT_FALSE(copy.Whole());
    EXPECT_TRUE(copy.bytes == files.cutOwn);
}

// A deleted file whose first cluster is in use again lies where another file
// now is: what is written is never counted whole, whether the live file
// took its only cluster or the first two of three; nor is its preview (a
// quick scan lists deleted files only).
TEST_F(RecoverFat, DeletedFileWhoseFirstClusterIsInUseAgainIsNotWhole) {
    tb::FatManifestEntry one, three;
    Volume([&](tb::FatVolume& vol) {
        auto placed = [](std::vector<uint32_t> clusters) {
            tb::FatEntryOptions o;
            o.clusters = std::move(clusters);
            return o;
        };
        one = vol.AddFile("/one.bin", rect::Pattern(3000, 51), placed({2000}));
        three = vol.AddFile("/three.bin", rect::Pattern(3 * 4096 - 9, 52), placed({3000, 3001, 3002}));
        vol.Delete("/one.bin");
        vol.Delete("/three.bin");
        vol.AddFile("/live1.bin", rect::Pattern(4096, 53), placed({2000}));
        vol.AddFile("/live2.bin", rect::Pattern(2 * 4096, 54), placed({3000, 3001}));
    });
    FatTreeNode* oneNode = ByCluster(one.firstCluster);
    FatTreeNode* threeNode = ByCluster(three.firstCluster);
    ASSERT_NE(oneNode, nullptr);
    ASSERT_NE(threeNode, nullptr);
    rect::CheckAllFiles(engine->m_pFatHolder);
    rect::WriterRun run;
    Recover(run, one.size + three.size);
    EXPECT_EQ(run.failed, 2u);
    EXPECT_EQ(rect::SizeOf(OutPath(oneNode)), int64_t(one.size));
    EXPECT_EQ(rect::SizeOf(OutPath(threeNode)), int64_t(three.size));

    for (const tb::FatManifestEntry* e : {&one, &three}) {
        PreviewCopy copy;
        ASSERT_EQ(2, engine->ExtractFatFileForPreview(copy, e->firstCluster, e->size));
        EXPECT_FALSE(copy.Whole()) << e->path;
    }
}

TEST_F(RecoverFat, DeviceThatWillNotOpenEndsTheRun) {
    tb::FatManifestEntry f;
    Volume([&](tb::FatVolume& vol) {
        f = vol.AddFile("/a.txt", rect::Pattern(10, 1));
        vol.Delete("/a.txt");
    });
    rect::CheckAllFiles(engine->m_pFatHolder);
    engine->SetTarget("\\\\.\\q:", "", 0, 0);
    tst::BoxRecorder boxes;
    rect::WriterRun run;
    Recover(run, 10);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Open device failed.");
    EXPECT_TRUE(rect::FilesBelow(root).empty());
}

// Unreadable sectors under a file's data: the writer keeps every sector that
// reads, leaves zeros only where the device fails, and counts the file as not
// whole with the bytes it lost; the files beside it are untouched. The
// preview keeps what could be read and says the copy is not whole.
TEST_F(RecoverFat, BadSectorsCostOnlyTheirOwnBytes) {
    const auto f = Fat32(600000, 8, "BAD");
    tb::FatManifestEntry hurt, sound;
    uint64_t badSector = 0;
    {
        auto img = NewVolumeImage(f);
        tb::FatVolume vol(*img, 0, f);
        hurt = vol.AddFile("/hurt.bin", rect::Pattern(100000, 1));
        sound = vol.AddFile("/sound.bin", rect::Pattern(30000, 2));
        vol.Delete("/hurt.bin");
        vol.Delete("/sound.bin");
        vol.Flush();
        // The third and fourth sectors of the file's second cluster.
        badSector = vol.ClusterOffset(hurt.clusters[1]) / 512 + 2;
    }
    Install(rect::VolumeOnFaultyDisk('E', "bad=" + std::to_string(badSector) + "-" + std::to_string(badSector + 1)));
    ASSERT_EQ(0, ScanE());
    rect::CheckAllFiles(engine->m_pFatHolder);

    rect::WriterRun run;
    run.Run(*engine, [this](auto... a) { return engine->StartFatRecovery(a...); }, root, hurt.size + sound.size);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(engine->m_FatRecoverParams.qwUnreadableBytes, 1024u);
    std::string hurtPath, soundPath, folder;
    for (FatTreeNode* n : RootNodes()) {
        if (n->qwFirstCluster == hurt.firstCluster) MakeFatOutputPath(n, root.c_str(), folder, hurtPath);
        if (n->qwFirstCluster == sound.firstCluster) MakeFatOutputPath(n, root.c_str(), folder, soundPath);
    }
    EXPECT_TRUE(rect::ReadAll(hurtPath) == rect::WithHole(hurt.bytes, 4096 + 1024, 1024)) << hurtPath;
    EXPECT_TRUE(rect::ReadAll(soundPath) == sound.bytes) << soundPath;

    // The preview keeps what could be read and says the copy is not whole.
    PreviewCopy copy;
    ASSERT_EQ(2, engine->ExtractFatFileForPreview(copy, hurt.firstCluster, hurt.size));
    EXPECT_FALSE(copy.Whole());
    EXPECT_EQ(copy.outcome.unreadable, 1024u);
    EXPECT_TRUE(copy.bytes == rect::WithHole(hurt.bytes, 4096 + 1024, 1024));
    ASSERT_EQ(2, engine->ExtractFatFileForPreview(copy, sound.firstCluster, sound.size));
    EXPECT_TRUE(copy.Whole());
    EXPECT_TRUE(copy.bytes == sound.bytes);
}

} // namespace
