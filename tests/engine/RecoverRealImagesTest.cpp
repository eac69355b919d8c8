// Recovery and preview on volumes made by Windows: the eight deleted files
// of DFTT #7 (NTFS undelete) come back byte for byte (their MD5s are
// published with the image), and the compressed 1.txt of the ntfs-ramslack
// sample is expanded, whole as long as no unreadable sector holds any of its
// data. The images are unpacked by the test command; without them the tests
// are skipped.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <vector>

#include "engine/OutputPaths.h"
#include "engine/RecordAlloc.h"
#include "platform/PrivateFolder.h"
#include "tests/engine/NtfsFixture.h"
#include "tests/engine/RecoverFixture.h"
#include "tests/support/Md5.h"

namespace {

class RecoverReal : public ntfst::NtfsFixture {
protected:
    void TearDown() override {
        NtfsFixture::TearDown();
        plm::RemovePrivateFolder();
    }
    static std::string Real(const std::string& rel) {
        return tst::SystemPath(tst::BinaryDir() + "/realdata/" + rel);
    }
    static bool Present(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    void Recover(rect::WriterRun& run, const std::string& root, uint64_t total) {
        run.Run(*engine, [this](auto... a) { return engine->StartNtfsRecovery(a...); }, root, total);
        ASSERT_TRUE(run.ended);
    }
};

struct RecoverAnswer {
    const char* path;  // below the volume node, as the tree holds it
    const char* out;   // below the volume's output folder
    uint64_t record;
    uint64_t size;
    const char* md5;
};

TEST_F(RecoverReal, DfttNtfsUndeleteEveryDeletedFileByteExact) {
    const std::string image = Real("7-undel-ntfs/7-ntfs-undel.dd");
    if (!Present(image)) GTEST_SKIP() << "real image not unpacked: " << image << " (scripts/test.sh unpacks it)";
    Install(tb::DiskMapFile().VolumeImage('X', image, "ro label=NTFS_DEL"));
    ASSERT_TRUE(QuickScan());
    const RecoverAnswer answers[] = {
        {"res1.dat", "res1.dat", 37, 101, "9036637712b491904cd0bfbdbe648453"},
        {"sing1.dat", "sing1.dat", 31, 780, "59b20779f69ff9f0ac5fcd2c38835a79"},
        {"mult1.dat", "mult1.dat", 32, 3801, "ffd27bd782bdce67750b6b9ee069d2ef"},
        {"frag1.dat", "frag1.dat", 29, 1584, "7a3bc5b763bef201202108f4ba128149"},
        {"frag2.dat", "frag2.dat", 30, 3873, "0e80ab84ef0087e60dfc67b88a1cf13e"},
        {"dir1\\mult2.dat", "dir1\\mult2.dat", 36, 1715, "59cf0e9cd107bc1e75afb7374f6e05bb"},
        {"dir1\\dir2\\frag3.dat", "dir1\\dir2\\frag3.dat", 35, 2027, "21121699487f3fbbdb9a4b3391b6d3e0"},
        {"Lost Files\\$Dir0000001\\sing2.dat", "Lost_Files\\$Dir0000001\\sing2.dat", 38, 1005,
         "c229626f6a71b167ad7e50c4f2fccdb1"},
    };
    auto paths = Paths();
    uint64_t total = 0;
    for (const RecoverAnswer& a : answers) {
        ASSERT_TRUE(paths.count(a.path)) << a.path;
        paths[a.path]->bChecked = 1;
        total += a.size;
    }
    const std::string root = rect::MakeOutputRoot(dir);
    rect::WriterRun run;
    Recover(run, root, total);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(run.progress, total);
    const auto files = rect::FilesBelow(root);
    EXPECT_EQ(files.size(), std::size(answers));
    for (const RecoverAnswer& a : answers) {
        std::string folder, file;
        ASSERT_EQ(MakeNtfsOutputPath(paths[a.path], root.c_str(), folder, file), 2);
        EXPECT_EQ(file.substr(root.size()), std::string("x__NTFS_DEL_(NTFS)\\") + a.out);
        EXPECT_EQ(rect::SizeOf(file), static_cast<int64_t>(a.size)) << a.path;
        EXPECT_EQ(tst::Md5::OfFile(file), a.md5) << a.path;
        // The preview's copy is the same.
        const std::string preview = MakePreviewFilePath("dat");
        ASSERT_EQ(engine->ExtractNtfsFileForPreview(preview, a.record, a.size), 2);
        EXPECT_EQ(tst::Md5::OfFile(preview), a.md5) << a.path;
    }
}

// 1.txt is in use, so the quick scan does not list it: its node is made by hand.
TEST_F(RecoverReal, CompressedFileOfRamSlackVolume) {
    const std::string image = Real("ntfs-ramslack.raw");
    if (!Present(image)) GTEST_SKIP() << "real image not unpacked: " << image << " (scripts/realdata.sh unpacks it)";
    Install(tb::DiskMapFile().Disk(0, image, true).Volume('X', 0, 128, "ro label=RAM_Slack"));
    ASSERT_TRUE(QuickScan());
    const char* md5 = "36f90669011e09f6f82dc12e5383a32e";
    const std::string preview = MakePreviewFilePath("txt");
    ASSERT_EQ(engine->ExtractNtfsFileForPreview(preview, 39, 6460), 2);
    EXPECT_EQ(tst::Md5::OfFile(preview), md5);

    NtfsTreeNode* n = NewRecord<NtfsTreeNode>();
    std::strcpy(n->szName, "1.txt");
    n->qwMftRecord = 39;
    n->qwSize = 6460;
    n->nAttribute = kAttrFile;
    n->bChecked = 1;
    n->pParent = Volume();
    n->pNextSibling = Volume()->pFirstChild;
    if (n->pNextSibling) n->pNextSibling->pPrevSibling = n;
    Volume()->pFirstChild = n;
    const std::string root = rect::MakeOutputRoot(dir);
    rect::WriterRun run;
    Recover(run, root, 6460);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(tst::Md5::OfFile(root + "x__RAM_Slack_(NTFS)\\1.txt"), md5);
}

// The ntfs-ramslack disk with 1.txt and its three neighbours deleted: a
// sparse copy of the sectors a quick scan and the recovery read (the disk's
// first 64 KiB, the volume's first 50 clusters with 1.txt's compressed data
// in cluster 36, and the clusters around the $MFT), records 37, 38, 39 and
// 42 marked not in use. 1.txt's data ends inside the first three sectors of
// its cluster (disk sectors 416 to 418); sector 419 is slack after it.
TEST_F(RecoverReal, ABadSectorPastACompressedFilesDataCostsNothing) {
    const std::string image = Real("ntfs-ramslack.raw");
    HANDLE h = CreateFileA(image.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "real image not unpacked: " << image;
    const auto read = [h](uint64_t at, uint32_t n) {
        std::vector<uint8_t> b(n, 0);
        LARGE_INTEGER to;
        to.QuadPart = static_cast<LONGLONG>(at);
        DWORD got = 0;
        if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN) || !ReadFile(h, b.data(), n, &got, nullptr)) got = 0;
        b.resize(got);
        return b;
    };
    constexpr uint64_t kPart = 128 * 512, kCluster = 4096, kRecord = 1024;
    const std::vector<uint8_t> boot = read(kPart, 512);
    ASSERT_EQ(512u, boot.size());
    uint64_t mft = 0;
    std::memcpy(&mft, boot.data() + 0x30, 8);
    // A folder of its own: each case below starts the fixture again, which empties the test's folder.
    const std::string disk = tst::ScratchFolder("ramslack-deleted") + "\\ramslack.img";
    {
        tb::SparseImage copy(disk, 1ull << 30);
        const std::pair<uint64_t, uint64_t> ranges[] = {
            {0, kPart + 50 * kCluster}, {kPart + (mft - 16) * kCluster, 256 * kCluster}};
        for (auto [at, n] : ranges) {
            const std::vector<uint8_t> bytes = read(at, static_cast<uint32_t>(n));
            ASSERT_EQ(n, bytes.size());
            copy.Write(at, bytes);
        }
        for (uint64_t record : {37, 38, 39, 42}) {
            const uint64_t flags = kPart + mft * kCluster + record * kRecord + 0x16;
            std::vector<uint8_t> b = copy.Read(flags, 2);
            b[0] &= ~1u;
            copy.Write(flags, b);
        }
    }
    CloseHandle(h);
    const char* md5 = "36f90669011e09f6f82dc12e5383a32e";
    struct Case {
        const char* bad;
        bool whole;
    };
    for (const Case& c : {Case{"", true}, Case{"419-419", true}, Case{"416-416", false}}) {
        SCOPED_TRACE(c.bad);
        TearDown();
        SetUp();
        tb::DiskMapFile map;
        map.Disk(0, disk, true).Volume('X', 0, 128, "ro label=RAM_Slack");
        if (*c.bad) map.Fault(0, std::string("bad=") + c.bad);
        Install(map);
        ASSERT_TRUE(QuickScan());
        auto paths = Paths();
        ASSERT_TRUE(paths.count("1.txt"));
        paths["1.txt"]->bChecked = 1;
        const std::string root = rect::MakeOutputRoot(dir);
        rect::WriterRun run;
        Recover(run, root, 6460);
        EXPECT_EQ(c.whole ? 0u : 1u, run.failed.load());
        EXPECT_EQ(c.whole, tst::Md5::OfFile(root + "x__RAM_Slack_(NTFS)\\1.txt") == md5);
    }
}

} // namespace
