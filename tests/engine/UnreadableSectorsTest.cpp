// Unreadable sectors under a file's data: the writers keep every sector that
// reads, leave zeros only where the device fails, and count the file as not
// whole with the bytes it lost; the files beside it are untouched.
#include <gtest/gtest.h>

#include "engine/OutputPaths.h"
#include "engine/PreviewCopy.h"
#include "engine/RecoveryWriters.h"
#include "tests/engine/FatFixture.h"
#include "tests/engine/NtfsFixture.h"
#include "tests/engine/RecoverFixture.h"

namespace {

using rect::Bytes;

// `data` with the bytes [from, from + length) made zero.
Bytes WithHole(Bytes data, size_t from, size_t length) {
    for (size_t i = from; i < from + length && i < data.size(); ++i) data[i] = 0;
    return data;
}

// A disk that is the volume itself (so the faults of the disk reach it).
tb::DiskMapFile VolumeOnFaultyDisk(char letter, const std::string& faults) {
    return tb::DiskMapFile().Disk(0, "volume.img", true).Volume(letter, 0, 0).Fault(0, faults);
}

class UnreadableFat : public fatt::FatFixture {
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
    std::vector<uint8_t> io;
    uint8_t* savedIo = nullptr;
    std::string root;
};

class UnreadableNtfs : public ntfst::NtfsFixture {
protected:
    void SetUp() override {
        NtfsFixture::SetUp();
        root = rect::MakeOutputRoot(dir);
    }
    std::string root;
};

} // namespace

TEST_F(UnreadableFat, BadSectorsCostOnlyTheirOwnBytes) {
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
    Install(VolumeOnFaultyDisk('E', "bad=" + std::to_string(badSector) + "-" + std::to_string(badSector + 1)));
    ASSERT_EQ(0, ScanE());
    rect::CheckAllFiles(engine->m_pFatHolder);

    rect::WriterRun run;
    run.Run([this](auto... a) { return engine->StartFatRecovery(a...); }, root, hurt.size + sound.size);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(engine->m_FatRecoverParams.qwUnreadableBytes, 1024u);
    std::string hurtPath, soundPath, folder;
    for (FatTreeNode* n : RootNodes()) {
        if (n->qwFirstCluster == hurt.firstCluster) MakeFatOutputPath(n, root.c_str(), folder, hurtPath);
        if (n->qwFirstCluster == sound.firstCluster) MakeFatOutputPath(n, root.c_str(), folder, soundPath);
    }
    EXPECT_TRUE(rect::ReadAll(hurtPath) == WithHole(hurt.bytes, 4096 + 1024, 1024)) << hurtPath;
    EXPECT_TRUE(rect::ReadAll(soundPath) == sound.bytes) << soundPath;

    // The preview keeps what could be read and says the copy is not whole.
    PreviewCopy copy;
    ASSERT_EQ(2, engine->ExtractFatFileForPreview(copy, hurt.firstCluster, hurt.size));
    EXPECT_FALSE(copy.Whole());
    EXPECT_EQ(copy.outcome.unreadable, 1024u);
    EXPECT_TRUE(copy.bytes == WithHole(hurt.bytes, 4096 + 1024, 1024));
    ASSERT_EQ(2, engine->ExtractFatFileForPreview(copy, sound.firstCluster, sound.size));
    EXPECT_TRUE(copy.Whole());
    EXPECT_TRUE(copy.bytes == sound.bytes);
}

TEST_F(UnreadableNtfs, BadSectorsCostOnlyTheirOwnBytes) {
    tb::NtfsVolume vol;
    const uint64_t hurt =
        vol.AddFile(5, "hurt.bin", rect::Pattern(500000, 3), ntfst::Deleted(tb::NtfsLayout::Contiguous));
    const uint64_t sound = vol.AddFile(5, "sound.bin", rect::Pattern(7000, 4), ntfst::Deleted());
    {
        tb::SparseImage img(dir + "\\volume.img", vol.Options().totalSectors * vol.Options().bytesPerSector);
        vol.Write(img);
    }
    // One sector in the file's second 409,600-byte piece.
    const uint64_t first = vol.Entry(hurt).runs.at(0).lcn * vol.ClusterBytes() / 512;
    const uint64_t bad = first + 409600 / 512 + 5;
    Install(VolumeOnFaultyDisk('X', "bad=" + std::to_string(bad) + "-" + std::to_string(bad)));
    ASSERT_TRUE(QuickScan());
    rect::CheckAllFiles(engine->m_pNtfsHolder);

    rect::WriterRun run;
    run.Run([this](auto... a) { return engine->StartNtfsRecovery(a...); }, root, 507000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(engine->m_NtfsRecoverParams.qwUnreadableBytes, 512u);
    const std::string volumeFolder = root + MakeSafeComponent(Volume()->szName) + "\\";
    EXPECT_TRUE(rect::ReadAll(volumeFolder + "hurt.bin") ==
                WithHole(vol.Entry(hurt).data, 409600 + 5 * 512, 512));
    EXPECT_TRUE(rect::ReadAll(volumeFolder + "sound.bin") == vol.Entry(sound).data);

    PreviewCopy copy;
    ASSERT_EQ(2, engine->ExtractNtfsFileForPreview(copy, hurt, 500000));
    EXPECT_FALSE(copy.Whole());
    EXPECT_EQ(copy.outcome.unreadable, 512u);
    EXPECT_TRUE(copy.bytes == WithHole(vol.Entry(hurt).data, 409600 + 5 * 512, 512));
}

// A record whose fix-up fails (a torn stride) still gives its file, in the
// quick scan and the full partition scan alike; its data comes out as far as
// the record describes it, and the file counts as not whole.
TEST_F(UnreadableNtfs, ARecordWithATornStrideStillGivesItsFile) {
    tb::NtfsVolume vol;
    const Bytes data = rect::Pattern(20000, 5);
    const uint64_t torn = vol.AddFile(5, "torn.dat", data, ntfst::Deleted(tb::NtfsLayout::Contiguous));
    vol.PatchRecord(torn, [](std::vector<uint8_t>& r) { r[511] ^= 0x40; }, true);
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    NtfsTreeNode* node = Paths()["torn.dat"];
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->qwSize, data.size());
    rect::CheckAllFiles(engine->m_pNtfsHolder);

    rect::WriterRun run;
    run.Run([this](auto... a) { return engine->StartNtfsRecovery(a...); }, root, data.size());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_TRUE(rect::ReadAll(root + MakeSafeComponent(Volume()->szName) + "\\torn.dat") == data);
}
