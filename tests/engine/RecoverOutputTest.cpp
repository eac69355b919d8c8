// What the writers make on the output: paths beyond the system's 260
// characters are written through the long-path form; a file that still
// cannot be written is counted and leaves no empty folders behind; holes are
// written sparse where the output's file system stores them.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "engine/OutputPaths.h"
#include "engine/RecoveryWriters.h"
#include "platform/OutputFile.h"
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
        run.Run([this](auto... a) { return engine->StartNtfsRecovery(a...); }, root, total);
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
// rest only counted. A new run starts with no names.
TEST_F(RecoverOutput, FilesNotWrittenWholeAreNamed) {
    tb::NtfsVolume vol;
    const uint64_t folder = vol.AddFolder(5, "gone away", ntfst::Deleted());
    for (int i = 1; i <= 7; ++i)
        vol.AddFile(folder, "f" + std::to_string(i) + ".txt", rect::Pattern(10, i), ntfst::Deleted());
    vol.AddFile(5, "fine.txt", rect::Pattern(10, 9), ntfst::Deleted());
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    rect::CheckAllFiles(engine->m_pNtfsHolder);
    const std::string volumeName = MakeSafeComponent(Volume()->szName);
    // A file where the folder's output folder should be.
    ASSERT_TRUE(plm::OutputFile::CreateFolder(root + volumeName));
    auto blocker = plm::OutputFile::CreateNew(root + volumeName + "\\gone_away");
    ASSERT_TRUE(blocker);
    blocker->Close();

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

    ASSERT_TRUE(plm::OutputFile::Remove(root + volumeName + "\\gone_away"));
    root = rect::MakeOutputRoot(dir);
    rect::WriterRun again;
    Recover(again, 80);
    EXPECT_EQ(again.failed, 0u);
    EXPECT_TRUE(engine->LastIncompleteFiles().empty());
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
