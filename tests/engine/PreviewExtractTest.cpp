// Preview copies: one file copied out of the raw device into the program's
// private folder, for every kind of NTFS data, for deleted and live FAT
// chains and for carved ranges; a device that will not open ends the copy
// without ending the program.
#include <gtest/gtest.h>

#include "engine/OutputPaths.h"
#include "engine/RecordAlloc.h"
#include "platform/PrivateFolder.h"
#include "tests/common/Traps.h"
#include "tests/engine/CompressedNtfsFile.h"
#include "tests/engine/FatFixture.h"
#include "tests/engine/NtfsFixture.h"
#include "tests/engine/RecoverFixture.h"

namespace {

using rect::Bytes;

class PreviewNtfs : public ntfst::NtfsFixture {
protected:
    void TearDown() override {
        NtfsFixture::TearDown();
        plm::RemovePrivateFolder();
    }
};

using ntfst::Deleted;

TEST_F(PreviewNtfs, EveryKindOfDataIsCopiedWhole) {
    tb::NtfsVolume vol;
    std::vector<uint64_t> records;
    records.push_back(vol.AddFile(5, "photo.jpg", rect::Pattern(300000, 1), Deleted(tb::NtfsLayout::Contiguous)));
    tb::NtfsEntryOptions frag = Deleted(tb::NtfsLayout::Fragmented);
    frag.fragments = 5;
    records.push_back(vol.AddFile(5, "frag.png", rect::Pattern(100000, 2), frag));
    records.push_back(vol.AddFile(5, "exact.bmp", rect::Pattern(409600, 3), Deleted(tb::NtfsLayout::Contiguous)));
    records.push_back(vol.AddFile(5, "holes.gif", rect::Pattern(40000, 4), Deleted(tb::NtfsLayout::Sparse)));
    records.push_back(vol.AddFile(5, "note.txt", rect::Pattern(600, 5), Deleted(tb::NtfsLayout::Resident)));
    const Bytes mixed = rect::MixedCompressibleData(vol.ClusterBytes());
    const uint64_t lcn = vol.Options().totalSectors / vol.Options().sectorsPerCluster - 200;
    const uint64_t packed = rect::AddCompressedFile(vol, 5, "packed.txt", mixed, lcn, Deleted());
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    for (uint64_t r : records) {
        const tb::NtfsManifestEntry& e = vol.Entry(r);
        const std::string path = MakePreviewFilePath(e.name.substr(e.name.rfind('.') + 1));
        ASSERT_EQ(engine->ExtractNtfsFileForPreview(path, r, e.size), 2);
        EXPECT_TRUE(rect::ReadAll(path) == e.data) << e.name;
    }
    const std::string path = MakePreviewFilePath("txt");
    ASSERT_EQ(engine->ExtractNtfsFileForPreview(path, packed, mixed.size()), 2);
    EXPECT_TRUE(rect::ReadAll(path) == mixed);
    // A record the volume does not have: the copy has its size, in zeros.
    const std::string none = MakePreviewFilePath("jpg");
    ASSERT_EQ(engine->ExtractNtfsFileForPreview(none, 1u << 30, 5000), 2);
    EXPECT_EQ(rect::ReadAll(none), Bytes(5000, 0));
}

TEST_F(PreviewNtfs, DeviceThatWillNotOpen) {
    tb::NtfsVolume vol;
    const uint64_t r = vol.AddFile(5, "a.jpg", rect::Pattern(1000, 1), Deleted());
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    engine->SetTarget("\\\\.\\q:", "", 0, 0);
    tst::BoxRecorder boxes;
    const std::string path = MakePreviewFilePath("jpg");
    EXPECT_EQ(engine->ExtractNtfsFileForPreview(path, r, 1000), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Open device failed.");
    EXPECT_EQ(engine->ExtractDeepFileForPreview(path, 0, 1000), 0);
    EXPECT_EQ(rect::SizeOf(path), -1);
}


class PreviewFat : public fatt::FatFixture {
protected:
    void SetUp() override {
        FatFixture::SetUp();
        io.assign(kIoBufferBytes, 0);
        savedIo = g_pIoBuffer;
        g_pIoBuffer = io.data();
    }
    void TearDown() override {
        g_pIoBuffer = savedIo;
        FatFixture::TearDown();
        plm::RemovePrivateFolder();
    }
    std::vector<uint8_t> io;
    uint8_t* savedIo = nullptr;
};

// A deleted file (its FAT entries zero) is taken on past its one-cluster
// chain; a live chain that ends early gives a shorter copy; a longer chain
// adds nothing past the size.
TEST_F(PreviewFat, DeletedAndLiveChains) {
    const tb::FatFormat f = Fat32(600000, 8);
    tb::FatManifestEntry deleted, cut, longer;
    {
        auto img = NewVolumeImage(f);
        tb::FatVolume vol(*img, 0, f);
        deleted = vol.AddFile("/gone.jpg", rect::Pattern(70000, 1));
        cut = vol.AddFile("/cut.txt", rect::Pattern(4 * 4096, 2));
        longer = vol.AddFile("/longer.txt", rect::Pattern(3 * 4096, 3));
        vol.SetFatEntry(cut.clusters[0], cut.clusters[1]);
        vol.SetFatEntry(cut.clusters[1], 0x0FFFFFFF);
        vol.SetFatEntry(longer.clusters[2], deleted.clusters[0]);  // runs on into other clusters
        vol.Delete("/gone.jpg");
        vol.Flush();
    }
    ServeAsE();
    ASSERT_EQ(0, ScanE());
    const std::string a = MakePreviewFilePath("jpg");
    ASSERT_EQ(engine->ExtractFatFileForPreview(a, deleted.firstCluster, deleted.size), 2);
    EXPECT_TRUE(rect::ReadAll(a) == deleted.bytes);
    const std::string b = MakePreviewFilePath("txt");
    ASSERT_EQ(engine->ExtractFatFileForPreview(b, cut.firstCluster, cut.size), 2);
    EXPECT_TRUE(rect::ReadAll(b) == Bytes(cut.bytes.begin(), cut.bytes.begin() + 2 * 4096));
    const std::string c = MakePreviewFilePath("txt");
    ASSERT_EQ(engine->ExtractFatFileForPreview(c, longer.firstCluster, longer.size - 100), 2);
    EXPECT_TRUE(rect::ReadAll(c) == Bytes(longer.bytes.begin(), longer.bytes.end() - 100));
    // A first cluster outside the volume reads nothing.
    const std::string d = MakePreviewFilePath("txt");
    ASSERT_EQ(engine->ExtractFatFileForPreview(d, 0x0FFFFFF0, 5000), 2);
    EXPECT_EQ(rect::SizeOf(d), 0);
}

// Carved ranges: longer than one piece, and past the device's end (zeros).
TEST_F(PreviewFat, CarvedRanges) {
    const Bytes disk = rect::Pattern(4 << 20, 9);
    {
        tb::SparseImage img(dir + "\\disk.img", disk.size());
        img.Write(0, disk);
    }
    Install(tb::DiskMapFile().Disk(0, "disk.img", true));
    engine->SetTarget("\\\\.\\PHYSICALDRIVE0", "", 0, 0);
    const std::string a = MakePreviewFilePath("jpg");
    ASSERT_EQ(engine->ExtractDeepFileForPreview(a, 1024, 1000000), 2);
    EXPECT_TRUE(rect::ReadAll(a) == Bytes(disk.begin() + 1024, disk.begin() + 1024 + 1000000));
    const std::string b = MakePreviewFilePath("jpg");
    ASSERT_EQ(engine->ExtractDeepFileForPreview(b, disk.size() - 512, 3000), 2);
    Bytes want(disk.end() - 512, disk.end());
    want.resize(3000, 0);
    EXPECT_TRUE(rect::ReadAll(b) == want);
}

} // namespace
