// Output paths of recovered files: the mappings of names read from disks,
// the names that must not reach the file system as they are, paths that
// stay inside the output root, folders made level by level, and files that
// would land on one path.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/OutputPaths.h"
#include "platform/CodePage.h"
#include "platform/OutputFile.h"
#include "platform/PrivateFolder.h"
#include "tests/engine/RecoverFixture.h"
#include "tests/support/TestPaths.h"

namespace {

// A small tree of nodes of any kind: holder, then each name below the previous.
template <class Node>
struct NodeChain {
    std::vector<Node> nodes;
    explicit NodeChain(const std::vector<std::string>& names) : nodes(names.size() + 1) {
        for (auto& n : nodes) std::memset(&n, 0, sizeof n);
        for (size_t i = 0; i < names.size(); ++i) {
            std::strncpy(nodes[i + 1].szName, names[i].c_str(), sizeof nodes[i + 1].szName - 1);
            nodes[i + 1].pParent = &nodes[i];
        }
    }
    const Node* Leaf() const { return &nodes.back(); }
};

// A character of code page 936 whose second byte is '\' (0x5C).
const std::string kTrailBackslash = "\x81\x5C";
// And one whose second byte is '|' (0x7C).
const std::string kTrailBar = "\x81\x7C";

} // namespace

// The worked example: output root D:\Out\RecoveredFiles(...)\, a file
// "report 1.txt" in "My Docs" on the volume node "C: Data (NTFS)".
TEST(OutputPath, WorkedExampleForEveryNodeKind) {
    const std::vector<std::string> names = {"C: Data (NTFS)", "My Docs", "report 1.txt"};
    const char* root = "D:\\Out\\RecoveredFiles(2024229)\\";
    const std::string wantFolder = "D:\\Out\\RecoveredFiles(2024229)\\C__Data_(NTFS)\\My_Docs\\";
    std::string folder, file;
    NodeChain<NtfsTreeNode> ntfs(names);
    ASSERT_EQ(MakeNtfsOutputPath(ntfs.Leaf(), root, folder, file), 2);
    EXPECT_EQ(folder, wantFolder);
    EXPECT_EQ(file, wantFolder + "report_1.txt");
    NodeChain<FatTreeNode> fat(names);
    ASSERT_EQ(MakeFatOutputPath(fat.Leaf(), root, folder, file), 2);
    EXPECT_EQ(file, wantFolder + "report_1.txt");
    // The deep tree: carved files in the type folder below "Recovered Files".
    NodeChain<DeepScanNode> deep({"Recovered Files", "recovered_doc_files", "recovered_doc_file(7).doc"});
    ASSERT_EQ(MakeDeepOutputPath(deep.Leaf(), "E:\\R\\", folder, file), 2);
    EXPECT_EQ(folder, "E:\\R\\Recovered_Files\\recovered_doc_files\\");
    EXPECT_EQ(file, "E:\\R\\Recovered_Files\\recovered_doc_files\\recovered_doc_file(7).doc");
    // "*" becomes "-"; the root keeps its own spaces and colon, and its
    // trailing backslashes are not doubled.
    NodeChain<NtfsTreeNode> star({"x: (NTFS)", "Lost Files", "a*b?.txt"});
    ASSERT_EQ(MakeNtfsOutputPath(star.Leaf(), "C:\\my out\\\\", folder, file), 2);
    EXPECT_EQ(file, "C:\\my out\\x__(NTFS)\\Lost_Files\\a-b_.txt");
    EXPECT_EQ(MakeNtfsOutputPath(nullptr, root, folder, file), 0);
}

struct ComponentCase {
    std::string name, safe;
};
class SafeComponent : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(SafeComponent, NameFromDiskBecomesOneHarmlessComponent) {
    ASSERT_TRUE(plm::IsLeadByte(0x81, plm::CodePage::Ansi)) << "the tests run with code page 936";
    EXPECT_EQ(MakeSafeComponent(GetParam().name), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeComponent,
    ::testing::Values(ComponentCase{"report 1.txt", "report_1.txt"}, ComponentCase{"a:b", "a_b"},
                      ComponentCase{"a*b", "a-b"}, ComponentCase{".", "_"}, ComponentCase{"..", "_"},
                      ComponentCase{"...", "_"}, ComponentCase{"   ", "___"}, ComponentCase{"", "_"},
                      ComponentCase{"name.", "name"}, ComponentCase{"name. . .", "name._._"},
                      ComponentCase{"..\\..\\evil", ".._.._evil"}, ComponentCase{"a/b", "a_b"},
                      ComponentCase{"q?\"<>|", "q_____"}, ComponentCase{"tab\there\x01", "tab_here_"},
                      ComponentCase{"con", "_con"}, ComponentCase{"CON.txt", "_CON.txt"},
                      ComponentCase{"Nul", "_Nul"}, ComponentCase{"com1", "_com1"},
                      ComponentCase{"LPT9.doc", "_LPT9.doc"}, ComponentCase{"aux.", "_aux"},
                      ComponentCase{"console", "console"}, ComponentCase{"com10", "com10"},
                      ComponentCase{"com0", "com0"},
                      // two-byte characters whose second byte is '\' or '|' stay whole
                      ComponentCase{"A" + kTrailBackslash + "B", "A" + kTrailBackslash + "B"},
                      ComponentCase{kTrailBar + ".txt", kTrailBar + ".txt"},
                      ComponentCase{"报告 第1版.doc", "报告_第1版.doc"},
                      // a first byte without its second is no character
                      ComponentCase{"end\x81", "end_"}, ComponentCase{"\x81:x", "__x"}));

// Whatever the names, every path lies below the root.
TEST(OutputPath, HostileNamesStayBelowTheRoot) {
    const std::vector<std::vector<std::string>> trees = {
        {"..", "..", "x"}, {"C:\\Windows", "system32", "evil.dll"}, {"\\\\server\\share", "a"},
        {"x:", "..\\..\\..\\boot.ini"}, {".", "..", "..."}, {"", "", ""}, {"a/../../b", "c"}};
    const std::string root = "D:\\Out\\RecoveredFiles(1)\\";
    for (const auto& names : trees) {
        std::string folder, file;
        NodeChain<FatTreeNode> chain(names);
        ASSERT_EQ(MakeFatOutputPath(chain.Leaf(), root.c_str(), folder, file), 2);
        EXPECT_TRUE(IsInsideOutputRoot(root, file)) << file;
        EXPECT_EQ(file.compare(0, root.size(), root), 0) << file;
        EXPECT_EQ(file.find("\\..\\"), std::string::npos) << file;
        EXPECT_EQ(file.find(':', 2), std::string::npos) << file;
    }
}

TEST(OutputPath, InsideRootCheck) {
    const std::string root = "D:\\Out\\R\\";
    EXPECT_TRUE(IsInsideOutputRoot(root, "D:\\Out\\R\\a\\b.txt"));
    EXPECT_TRUE(IsInsideOutputRoot("D:\\Out\\R", "D:\\Out\\R\\a" + kTrailBackslash + "..\\b"));
    EXPECT_FALSE(IsInsideOutputRoot(root, "D:\\Out\\R"));
    EXPECT_FALSE(IsInsideOutputRoot(root, "D:\\Out\\R\\"));
    EXPECT_FALSE(IsInsideOutputRoot(root, "D:\\Out\\Rx\\a"));
    EXPECT_FALSE(IsInsideOutputRoot(root, "D:\\Out\\R\\..\\a"));
    EXPECT_FALSE(IsInsideOutputRoot(root, "D:\\Out\\R\\a\\..\\..\\b"));
    EXPECT_FALSE(IsInsideOutputRoot(root, "D:\\Out\\R\\a\\.\\b"));
    EXPECT_FALSE(IsInsideOutputRoot(root, "D:\\Out\\R\\a\\\\b"));
    EXPECT_FALSE(IsInsideOutputRoot(root, "D:\\Out\\R\\a:b"));
    EXPECT_FALSE(IsInsideOutputRoot(root, "D:\\Out\\R\\a/../../b"));
    EXPECT_FALSE(IsInsideOutputRoot(root, "D:\\Out\\R\\a\\"));
}

TEST(OutputPath, NumberedNames) {
    EXPECT_EQ(NumberedFilePath("D:\\R\\a\\report.txt", 2), "D:\\R\\a\\report (2).txt");
    EXPECT_EQ(NumberedFilePath("D:\\R\\a\\archive.tar.gz", 3), "D:\\R\\a\\archive.tar (3).gz");
    EXPECT_EQ(NumberedFilePath("D:\\R\\a.b\\README", 2), "D:\\R\\a.b\\README (2)");
    EXPECT_EQ(NumberedFilePath("D:\\R\\a\\.hidden", 2), "D:\\R\\a\\.hidden (2)");
}

// Folders are made one level at a time, with the file-system calls: a name
// that a command interpreter would take apart is just a name.
TEST(OutputPath, FoldersAreMadeLevelByLevel) {
    const std::string dir = tst::ScratchFolder("output-folders");
    const std::string folder = dir + "\\c d & echo x & del y\\e\\";
    ASSERT_TRUE(CreateOutputFolders(folder));
    EXPECT_TRUE(plm::OutputFile::Exists(folder));
    EXPECT_EQ(rect::FoldersBelow(dir).size(), 2u);
    EXPECT_TRUE(rect::FilesBelow(dir).empty());
    // Existing levels count as made.
    EXPECT_TRUE(CreateOutputFolders(folder));
    // A file where a folder should be: the level cannot be made.
    auto blocker = plm::OutputFile::CreateNew(dir + "\\blocked");
    ASSERT_TRUE(blocker);
    blocker->Close();
    EXPECT_FALSE(CreateOutputFolders(dir + "\\blocked\\x\\"));
}

// A name whose two-byte character ends in '\' is one level, not two.
TEST(OutputPath, TwoByteCharacterEndingInBackslashIsOneLevel) {
    const std::string dir = tst::ScratchFolder("output-folders-dbcs");
    // The emulator stores names outside ASCII only under a Unix locale that
    // can encode them; where it cannot, this case cannot be seen.
    if (!CreateDirectoryA((dir + "\\\xB1\xED").c_str(), nullptr))
        GTEST_SKIP() << "this system cannot store non-ASCII file names (error " << GetLastError() << ")";
    RemoveDirectoryA((dir + "\\\xB1\xED").c_str());
    const std::string folder = dir + "\\A" + kTrailBackslash + "B\\e\\";
    ASSERT_TRUE(CreateOutputFolders(folder));
    EXPECT_TRUE(plm::OutputFile::Exists(folder));
    EXPECT_EQ(rect::FoldersBelow(dir).size(), 2u);
    EXPECT_FALSE(plm::OutputFile::Exists(dir + "\\A\x81"));
}

// Two files that map to one path both survive; nothing that exists is replaced.
TEST(OutputPath, SecondFileOnOnePathGetsANumber) {
    const std::string dir = tst::ScratchFolder("output-numbered");
    const std::string folder = dir + "\\v\\";
    std::string used;
    for (int i = 1; i <= 3; ++i) {
        auto f = CreateRecoveredFile(folder, folder + "a_b.txt", &used);
        ASSERT_TRUE(f);
        const char c = static_cast<char>('0' + i);
        ASSERT_TRUE(f->Write(&c, 1));
        f->Close();
    }
    EXPECT_EQ(used, folder + "a_b (3).txt");
    EXPECT_EQ(rect::ReadAll(folder + "a_b.txt"), rect::Bytes{'1'});
    EXPECT_EQ(rect::ReadAll(folder + "a_b (2).txt"), rect::Bytes{'2'});
    EXPECT_EQ(rect::ReadAll(folder + "a_b (3).txt"), rect::Bytes{'3'});
    // A folder of the file's name is passed by as well.
    CreateDirectoryA((folder + "taken").c_str(), nullptr);
    ASSERT_TRUE(CreateRecoveredFile(folder, folder + "taken", &used));
    EXPECT_EQ(used, folder + "taken (2)");
}

// Preview copies go to the program's own folder under names of their own;
// only a plain extension is kept.
TEST(OutputPath, PreviewPathsArePrivateAndKeepTheExtension) {
    const std::string a = MakePreviewFilePath("jpg");
    const std::string b = MakePreviewFilePath(".JPG");
    const std::string folder = plm::PrivateFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(a.compare(0, folder.size(), folder), 0);
    EXPECT_EQ(a.substr(a.size() - 4), ".jpg");
    EXPECT_EQ(b.substr(b.size() - 4), ".JPG");
    EXPECT_NE(a, b);
    for (const char* ext : {"..\\x", "a:b", "t xt", "toolongext", "报告"}) {
        const std::string p = MakePreviewFilePath(ext);
        EXPECT_EQ(p.compare(0, folder.size(), folder), 0);
        EXPECT_EQ(p.find('.', folder.size()), std::string::npos) << ext;
    }
    EXPECT_TRUE(plm::OutputFile::Exists(folder));
    auto f = plm::OutputFile::CreateNew(a);
    ASSERT_TRUE(f);
    f->Close();
    plm::RemovePrivateFolder();
    EXPECT_FALSE(plm::OutputFile::Exists(folder));
    // The next use makes a new folder.
    EXPECT_FALSE(MakePreviewFilePath("txt").empty());
    plm::RemovePrivateFolder();
}
