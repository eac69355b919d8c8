// What the writers make on the output: paths beyond the system's 260
// characters are written through the long-path form; a file that still
// cannot be written is counted and leaves no empty folders behind; holes are
// written sparse where the output's file system stores them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/OutputPaths.h"
#include "engine/RecoveryWriters.h"
#include "platform/OutputFile.h"
#include "engine/WorkStack.h"
#include "tests/engine/CompressedNtfsFile.h"
#include "tests/engine/NtfsFixture.h"
#include "tests/engine/RecoverFixture.h"

namespace {

using rect::Bytes;

class RecoverOutput : public ntfst::NtfsFixture {
protected:
    void SetUp() override {
        NtfsFixture::SetUp();
        root = rect::MakeOutputRoot(dir);
    }
    void Recover(rect::WriterRun& run, uint64_t total) {
        run.Run(*engine, [this](auto... a) { return engine->StartNtfsRecovery(a...); }, root, total);
        ASSERT_TRUE(run.ended);
    }
    std::string root;
};

TEST_F(RecoverOutput, PathsBeyond260CharactersAreWritten) {
    tb::NtfsVolume vol;
    const std::string a(100, 'a'), b(100, 'b'), c(100, 'c');
    const uint64_t fa = vol.AddFolder(5, a, ntfst::Deleted());
    const uint64_t fb = vol.AddFolder(fa, b, ntfst::Deleted());
    const uint64_t fc = vol.AddFolder(fb, c, ntfst::Deleted());
    const Bytes data = rect::Pattern(5000, 9);
    vol.AddFile(fc, "deep file.txt", data, ntfst::Deleted());
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    rect::CheckAllFiles(engine->m_pNtfsHolder);

    rect::WriterRun run;
    Recover(run, data.size());
    EXPECT_EQ(run.failed, 0u);
    const std::string path =
        root + MakeSafeComponent(Volume()->szName) + "\\" + a + "\\" + b + "\\" + c + "\\deep_file.txt";
    ASSERT_GT(path.size(), 260u);
    EXPECT_TRUE(rect::ReadAll(path) == data) << path;
}

TEST_F(RecoverOutput, AFileThatCannotBeWrittenLeavesNoEmptyFolders) {
    tb::NtfsVolume vol;
    const uint64_t folder = vol.AddFolder(5, "kept", ntfst::Deleted());
    vol.AddFile(folder, "fine.txt", rect::Pattern(100, 1), ntfst::Deleted());
    // Folders nested beyond what any file system here stores in one path
    // (4,096 bytes on the emulator's side): some levels can be made, the
    // file below them cannot.
    uint64_t deep = 5;
    for (int i = 0; i < 18; ++i) deep = vol.AddFolder(deep, std::string(230, char('a' + i)), ntfst::Deleted());
    vol.AddFile(deep, "unreachable.txt", rect::Pattern(100, 2), ntfst::Deleted());
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    rect::CheckAllFiles(engine->m_pNtfsHolder);

    rect::WriterRun run;
    Recover(run, 200);
    EXPECT_EQ(run.failed, 1u);
    const std::string volumeName = MakeSafeComponent(Volume()->szName);
    EXPECT_EQ(rect::FoldersBelow(root), std::vector<std::string>({volumeName, volumeName + "\\kept"}));
    EXPECT_EQ(rect::FilesBelow(root).size(), 1u);
}

// The files that could not be written whole are named for the closing
// message, by their paths below the output root: the first few of them, the
// rest only counted, and the file a cancel cut. A new run starts with no
// names.
TEST_F(RecoverOutput, FilesNotWrittenWholeAreNamed) {
    tb::NtfsVolume vol;
    // (The walk takes these in the reverse of the order they are added here.)
    const uint64_t later = vol.AddFolder(5, "later", ntfst::Deleted());
    vol.AddFile(later, "big.bin", rect::Pattern(3 * 409600, 10), ntfst::Deleted(tb::NtfsLayout::Contiguous));
    const uint64_t folder = vol.AddFolder(5, "gone away", ntfst::Deleted());
    for (int i = 1; i <= 7; ++i)
        vol.AddFile(folder, "f" + std::to_string(i) + ".txt", rect::Pattern(10, i), ntfst::Deleted());
    vol.AddFile(5, "fine.txt", rect::Pattern(10, 9), ntfst::Deleted());
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    rect::CheckAllFiles(engine->m_pNtfsHolder);
    const std::string volumeName = MakeSafeComponent(Volume()->szName);
    // A file where the folder's output folder should be.
    auto block = [&] {
        ASSERT_TRUE(plm::OutputFile::CreateFolder(root + volumeName));
        auto blocker = plm::OutputFile::CreateNew(root + volumeName + "\\gone_away");
        ASSERT_TRUE(blocker);
        blocker->Close();
    };
    block();

    rect::WriterRun run;
    Recover(run, 80);
    EXPECT_EQ(run.failed, 7u);
    const std::vector<std::string>& named = engine->m_NtfsRecoverParams.incompleteFiles;
    ASSERT_EQ(named.size(), kNamedIncompleteFiles);
    std::set<std::string> distinct;
    for (const std::string& path : named) {
        EXPECT_EQ(path.rfind(volumeName + "\\gone_away\\f", 0), 0u) << path;
        distinct.insert(path);
    }
    EXPECT_EQ(distinct.size(), named.size());
    EXPECT_EQ(&named, &engine->LastIncompleteFiles());

    // A cancel in the big file's second piece: the file it cut is counted
    // and named after the first few, however many there are.
    ASSERT_TRUE(plm::OutputFile::CreateFolder(dir + "\\cut"));
    root = rect::MakeOutputRoot(dir + "\\cut");
    block();
    rect::WriterRun cut;
    int checks = 0;
    SetWriterCheckHook([&] {
        if (cut.status.Equals("Recovering file: big.bin") && ++checks == 2) g_bCancelRequest = true;
    });
    Recover(cut, 80);
    SetWriterCheckHook({});
    ASSERT_EQ(checks, 2);
    EXPECT_EQ(cut.failed, 8u);
    ASSERT_EQ(named.size(), kNamedIncompleteFiles + 1);
    EXPECT_EQ(named.back(), volumeName + "\\later\\big.bin");
    EXPECT_EQ(rect::SizeOf(root + volumeName + "\\later\\big.bin"), 409600);

    root = rect::MakeOutputRoot(dir);
    ASSERT_TRUE(plm::OutputFile::Remove(root + volumeName + "\\gone_away"));
    rect::WriterRun again;
    Recover(again, 80);
    EXPECT_EQ(again.failed, 0u);
    EXPECT_TRUE(engine->LastIncompleteFiles().empty());
}

// What the checked files take on an output that stores holes: a file with
// holes only its bytes outside them (a 1 TiB file of a few clusters takes
// those clusters), a compressed file its blocks that have clusters, whole
// and expanded; a file without holes its size, a resident one its value.
// Unchecked files take nothing.
TEST_F(RecoverOutput, BytesToWriteOnAnOutputThatStoresHoles) {
    tb::NtfsVolume vol;
    const uint64_t cb = vol.ClusterBytes();
    tb::NtfsEntryOptions huge = ntfst::Deleted(tb::NtfsLayout::Sparse);
    huge.declaredSize = uint64_t(1) << 40;
    const uint64_t holes = vol.AddFile(5, "huge.vhd", rect::Pattern(9 * cb + 100, 3), huge);
    const uint64_t plain =
        vol.AddFile(5, "plain.bin", rect::Pattern(9000, 4), ntfst::Deleted(tb::NtfsLayout::Contiguous));
    const uint64_t small = vol.AddFile(5, "small.txt", rect::Pattern(100, 5), ntfst::Deleted(tb::NtfsLayout::Resident));
    const Bytes mixed = rect::MixedCompressibleData(cb);
    rect::CompressedLayout layout;
    const uint64_t lcn = vol.Options().totalSectors / vol.Options().sectorsPerCluster - 400;
    rect::AddCompressedFile(vol, 5, "mixed.txt", mixed, lcn, ntfst::Deleted(), &layout);
    ASSERT_GT(layout.holeBlocks, 0u);
    tb::NtfsEntryOptions other = ntfst::Deleted(tb::NtfsLayout::Sparse);
    other.declaredSize = uint64_t(1) << 41;
    vol.AddFile(5, "not ticked.vhd", rect::Pattern(4 * cb, 6), other);
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    uint64_t declared = 0;
    WalkBelow(engine->m_pNtfsHolder, [&](NtfsTreeNode* n) {
        if (n->nAttribute != kAttrFile || std::string(n->szName) == "not ticked.vhd") return;
        n->bChecked = 1;
        declared += n->qwSize;
    });

    uint64_t hugeStored = 0;
    for (const tb::NtfsRun& r : vol.Entry(holes).runs)
        if (!r.sparse) hugeStored += r.length * cb;
    ASSERT_LT(hugeStored, 9 * cb + 100);  // the pattern has holes too
    // Every 16-cluster block with a cluster on the volume, the last one cut at the size.
    const uint64_t blockBytes = rect::kCompressionBlockClusters * cb;
    uint64_t mixedStored = 0;
    for (uint64_t block = 0; block * blockBytes < mixed.size(); ++block) {
        uint64_t vcn = 0;
        bool real = false;
        for (const tb::NtfsRun& r : layout.runs) {
            const uint64_t from = block * rect::kCompressionBlockClusters;
            if (!r.sparse && vcn < from + rect::kCompressionBlockClusters && vcn + r.length > from) real = true;
            vcn += r.length;
        }
        if (real) mixedStored += std::min<uint64_t>(blockBytes, mixed.size() - block * blockBytes);
    }
    ASSERT_LT(mixedStored, mixed.size());

    const uint64_t expected = hugeStored + vol.Entry(plain).size + vol.Entry(small).size + mixedStored;
    EXPECT_EQ(engine->CountNtfsBytesToWriteSparse(0), expected);
    EXPECT_EQ(declared, (uint64_t(1) << 40) + 9000 + 100 + mixed.size());
}

TEST_F(RecoverOutput, HolesAreWrittenSparseWhereTheOutputStoresThem) {
    tb::NtfsVolume vol;
    const uint64_t holes =
        vol.AddFile(5, "holes.bin", rect::Pattern(9 * 4096 + 100, 3), ntfst::Deleted(tb::NtfsLayout::Sparse));
    const uint64_t plain =
        vol.AddFile(5, "plain.bin", rect::Pattern(9000, 4), ntfst::Deleted(tb::NtfsLayout::Contiguous));
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    rect::CheckAllFiles(engine->m_pNtfsHolder);
    for (int stores : {1, 0}) {
        plm::OutputFile::SetSparseSupportForTests(stores);
        const std::string chosen = dir + "\\" + std::to_string(stores);
        CreateDirectoryA(chosen.c_str(), nullptr);
        root = rect::MakeOutputRoot(chosen);
        rect::WriterRun run;
        Recover(run, vol.Entry(holes).size + vol.Entry(plain).size);
        EXPECT_EQ(run.failed, 0u);
        EXPECT_EQ(engine->m_NtfsRecoverParams.qwSparseFiles, uint64_t(stores));
        const std::string folder = root + MakeSafeComponent(Volume()->szName) + "\\";
        EXPECT_TRUE(rect::ReadAll(folder + "holes.bin") == vol.Entry(holes).data);
        EXPECT_TRUE(rect::ReadAll(folder + "plain.bin") == vol.Entry(plain).data);
    }
    plm::OutputFile::SetSparseSupportForTests(-1);
}

} // namespace
