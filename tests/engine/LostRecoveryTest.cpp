// Recovery and preview of the full partition scans (NTFS, FAT32, FAT16 and
// FAT12 partitions at sectors 63 and 2,048 of a disk) and of the quick FAT16
// scan: every checked file comes back byte for byte, which it can only do
// when every read lies at the partition's offset on the disk. The bytes in
// front of each partition are filled with a pattern, so a read at the wrong
// place gives wrong bytes, not zeros.
#include <gtest/gtest.h>

#include "engine/OutputPaths.h"
#include "engine/PreviewCopy.h"
#include "engine/RecordAlloc.h"
#include "platform/PrivateFolder.h"
#include "tests/common/Traps.h"
#include "tests/engine/LostFatFixture.h"
#include "tests/engine/LostNtfsFixture.h"
#include "tests/engine/RecoverFixture.h"

namespace {

using rect::Bytes;

const Bytes kJunk = {0xDE, 0xAD, 0xBE, 0xEF, 0x13, 0x57};

class LostRecoveryFat : public fatt::LostFatFixture {
protected:
    void SetUp() override {
        LostFatFixture::SetUp();
        root = rect::MakeOutputRoot(dir);
    }
    void TearDown() override {
        LostFatFixture::TearDown();
        plm::RemovePrivateFolder();
    }

    // A volume of the given kind at `start` of disk 0; the sectors in front of
    // it (after the MBR) hold junk.
    template <class Fill>
    void Disk(uint64_t start, const tb::FatFormat& f, Fill fill) {
        tb::SparseImage img(DiskPath(0), (start + f.sectors + 64) * 512);
        tb::MbrDisk().Primary(0, f.kind == tb::FatKind::Fat32 ? 0x0C : 0x06, start, f.sectors).Write(img);
        img.Fill(1, start - 1, kJunk);
        tb::FatVolume vol(img, start, f);
        fill(vol);
        vol.Flush();
    }

    std::string OutPath(const FatTreeNode* n) const {
        std::string folder, file;
        MakeFatOutputPath(n, root.c_str(), folder, file);
        return file;
    }

    // Ticks every file, recovers with `start` and compares each output with
    // the bytes the volume was given.
    template <class Start>
    void RecoverAndCompare(Start start, const std::vector<tb::FatManifestEntry>& files) {
        rect::CheckAllFiles(engine->m_pFatHolder);
        uint64_t total = 0;
        for (const auto& f : files) total += f.size;
        rect::WriterRun run;
        run.Run(*engine, start, root, total);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.failed, 0u);
        auto paths = Paths();
        for (const auto& f : files) {
            FatTreeNode* n = nullptr;
            for (auto& [p, node] : paths)
                if (node->nAttribute == kAttrFile && node->qwFirstCluster == f.firstCluster) n = node;
            ASSERT_NE(n, nullptr) << f.path;
            EXPECT_TRUE(rect::ReadAll(OutPath(n)) == f.bytes) << f.path;
        }
    }

    std::vector<tb::FatManifestEntry> Files(tb::FatVolume& v) {
        std::vector<tb::FatManifestEntry> files;
        tb::FatEntryOptions frag;
        frag.fragmented = true;
        files.push_back(v.AddFile("live.bin", rect::Pattern(20000, 1)));
        files.push_back(v.AddFile("gone.bin", rect::Pattern(9000, 2)));
        v.AddFolder("Folder");
        files.push_back(v.AddFile("Folder/frag.bin", rect::Pattern(7 * 1024 + 5, 3), frag));
        files.push_back(v.AddFile("Folder/deleted.txt", rect::Pattern(3000, 4)));
        v.Delete("gone.bin");
        v.Delete("Folder/deleted.txt");
        return files;
    }

    std::string root;
};

class LostRecoveryNtfs : public ntfst::LostNtfsFixture {
protected:
    void SetUp() override {
        LostNtfsFixture::SetUp();
        root = rect::MakeOutputRoot(dir);
    }
    std::string root;
};

tb::NtfsEntryOptions Layout(tb::NtfsLayout layout, bool deleted) {
    tb::NtfsEntryOptions o;
    o.layout = layout;
    o.deleted = deleted;
    return o;
}

TEST_F(LostRecoveryFat, Fat32PartitionAtSector63) {
    std::vector<tb::FatManifestEntry> files;
    Disk(63, Format(tb::FatKind::Fat32, 40000, 2), [&](tb::FatVolume& v) { files = Files(v); });
    Serve();
    ASSERT_EQ(0, LostScan(0, 63, false, "Data"));
    RecoverAndCompare([this](auto... a) { return engine->StartLostFat32Recover(a...); }, files);
    // The preview reads there too.
    for (const auto& f : files) {
        const std::string path = MakePreviewFilePath("bin");
        ASSERT_EQ(2, engine->ExtractLostFat32File(path, f.firstCluster, f.size));
        EXPECT_TRUE(rect::ReadAll(path) == f.bytes) << f.path;
    }
}

TEST_F(LostRecoveryFat, Fat16PartitionAtSector2048WithARootOf500Entries) {
    std::vector<tb::FatManifestEntry> files;
    Disk(2048, Format(tb::FatKind::Fat16, 20000, 2, 500), [&](tb::FatVolume& v) { files = Files(v); });
    Serve();
    ASSERT_EQ(0, LostScan(0, 2048, true, "Data"));
    RecoverAndCompare([this](auto... a) { return engine->StartLostFat16Recover(a...); }, files);
    for (const auto& f : files) {
        const std::string path = MakePreviewFilePath("bin");
        ASSERT_EQ(2, engine->ExtractLostFat16File(path, f.firstCluster, f.size));
        EXPECT_TRUE(rect::ReadAll(path) == f.bytes) << f.path;
    }
}

TEST_F(LostRecoveryFat, Fat12Partition) {
    std::vector<tb::FatManifestEntry> files;
    Disk(63, Format(tb::FatKind::Fat12, 2880, 1, 224), [&](tb::FatVolume& v) { files = Files(v); });
    Serve();
    ASSERT_EQ(0, LostScan(0, 63, true, "Floppy"));
    RecoverAndCompare([this](auto... a) { return engine->StartLostFat16Recover(a...); }, files);
}

// The quick FAT16 writer and preview read from the volume's own start, also
// right after a lost-partition recovery and preview (which used an offset);
// and a lost-partition preview after a quick one reads at its partition again.
TEST_F(LostRecoveryFat, QuickFat16AfterALostPartitionAndBack) {
    std::vector<tb::FatManifestEntry> onDisk, onVolume;
    Disk(2048, Format(tb::FatKind::Fat16, 20000, 2), [&](tb::FatVolume& v) { onDisk = Files(v); });
    const tb::FatFormat f = Format(tb::FatKind::Fat16, 20000, 4);
    {
        auto img = NewVolumeImage(f);
        tb::FatVolume vol(*img, 0, f);
        onVolume.push_back(vol.AddFile("GONE1.BIN", rect::Pattern(30000, 7), ShortOnly()));
        onVolume.push_back(vol.AddFile("GONE2.BIN", rect::Pattern(5000, 8), ShortOnly()));
        vol.Delete("GONE1.BIN");
        vol.Delete("GONE2.BIN");
        vol.Flush();
    }
    Install(tb::DiskMapFile().Disk(0, DiskFile(0), true).VolumeImage('E', "volume.img", "ro"));

    ASSERT_EQ(0, LostScan(0, 2048, true));
    RecoverAndCompare([this](auto... a) { return engine->StartLostFat16Recover(a...); }, onDisk);
    const std::string lostPreview = MakePreviewFilePath("bin");
    ASSERT_EQ(2, engine->ExtractLostFat16File(lostPreview, onDisk[0].firstCluster, onDisk[0].size));
    EXPECT_TRUE(rect::ReadAll(lostPreview) == onDisk[0].bytes);

    engine->SetTarget("\\\\.\\e:", "", 0, 0);
    engine->SetScanMode("FAT16");
    engine->ClearBootSector();
    ASSERT_EQ(0, engine->ReadFat16BootSector());
    ASSERT_EQ(2, engine->BuildFat16Tree());
    root = rect::MakeOutputRoot(dir + "\\second");
    RecoverAndCompare([this](auto... a) { return engine->StartFat16Recover(a...); }, onVolume);
    const std::string quickPreview = MakePreviewFilePath("bin");
    ASSERT_EQ(2, engine->ExtractFat16File(quickPreview, onVolume[0].firstCluster, onVolume[0].size));
    EXPECT_TRUE(rect::ReadAll(quickPreview) == onVolume[0].bytes);
    EXPECT_EQ(engine->m_qwPartitionOffset, 0u);

    // The full partition scan sets its target, offset and all, when it chooses it.
    engine->SetTarget("\\\\.\\PHYSICALDRIVE0", "Data", 2048 * 512, 20000);
    engine->ClearBootSector();
    ASSERT_EQ(0, engine->ReadLostFat16BootSector());
    const std::string again = MakePreviewFilePath("bin");
    ASSERT_EQ(2, engine->ExtractLostFat16File(again, onDisk[2].firstCluster, onDisk[2].size));
    EXPECT_TRUE(rect::ReadAll(again) == onDisk[2].bytes);
}

// On every path that reads a deleted FAT file by its first cluster and size
// (full partition scans of FAT32, FAT16 and FAT12, quick FAT16 and FAT12
// scans; writer and preview): a deleted file whose further clusters meet a
// live file's is written up to it and counts as not whole; one whose
// clusters are all free comes back whole.
TEST_F(LostRecoveryFat, DeletedFileEndsWhereALiveFileBeginsOnEveryPath) {
    using Start = bool (CRecoveryEngine::*)(const char*, SharedText*, std::atomic<uint64_t>*, std::atomic<bool>*,
                                            std::atomic<uint64_t>*);
    using Preview = int (CRecoveryEngine::*)(PreviewCopy&, uint64_t, uint64_t);
    struct Case {
        const char* what;
        tb::FatFormat format;
        bool lost;  // a partition at sector 63 of disk 0, else drive E:
        Start start;
        Preview preview;
    };
    const Case cases[] = {
        {"quick FAT16 scan", Format(tb::FatKind::Fat16, 20000, 4), false, &CRecoveryEngine::StartFat16Recover,
         &CRecoveryEngine::ExtractFat16File},
        {"quick FAT12 scan", Format(tb::FatKind::Fat12, 2880, 1, 224), false, &CRecoveryEngine::StartFat16Recover,
         &CRecoveryEngine::ExtractFat16File},
        {"full partition scan, FAT32", Format(tb::FatKind::Fat32, 40000, 2), true,
         &CRecoveryEngine::StartLostFat32Recover, &CRecoveryEngine::ExtractLostFat32File},
        {"full partition scan, FAT16", Format(tb::FatKind::Fat16, 20000, 2), true,
         &CRecoveryEngine::StartLostFat16Recover, &CRecoveryEngine::ExtractLostFat16File},
        {"full partition scan, FAT12", Format(tb::FatKind::Fat12, 2880, 1, 224), true,
         &CRecoveryEngine::StartLostFat16Recover, &CRecoveryEngine::ExtractLostFat16File},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plm::DiskMap::Uninstall();
        fatt::DeletedBesideLive files;
        auto fill = [&](tb::FatVolume& v) { files = fatt::DeletedFilesBesideALiveOne(v, 1000); };
        if (c.lost) {
            Disk(63, c.format, fill);
            Serve();
            ASSERT_EQ(0, LostScan(0, 63, c.format.kind != tb::FatKind::Fat32));
        } else {
            {
                auto img = NewVolumeImage(c.format);
                tb::FatVolume vol(*img, 0, c.format);
                fill(vol);
                vol.Flush();
            }
            ServeAsE();
            engine->SetTarget("\\\\.\\e:", "", 0, 0);
            engine->SetScanMode("FAT16");
            engine->ClearBootSector();
            ASSERT_EQ(0, engine->ReadFat16BootSector());
            ASSERT_EQ(2, engine->BuildFat16Tree());
        }
        FatTreeNode *cut = nullptr, *free = nullptr;
        for (auto& [path, node] : Paths()) {
            if (node->qwFirstCluster == files.cut.firstCluster) cut = node;
            if (node->qwFirstCluster == files.free.firstCluster) free = node;
        }
        ASSERT_NE(cut, nullptr);
        ASSERT_NE(free, nullptr);
        rect::CheckAllFiles(engine->m_pFatHolder);
        const std::string out = dir + "\\out" + std::to_string(n++);
        CreateDirectoryA(out.c_str(), nullptr);
        root = rect::MakeOutputRoot(out);
        rect::WriterRun run;
        run.Run(*engine, [&](auto... a) { return ((*engine).*c.start)(a...); }, root, files.cut.size + files.free.size);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.failed, 1u);
        EXPECT_TRUE(rect::ReadAll(OutPath(cut)) == files.cutOwn);
        EXPECT_TRUE(rect::ReadAll(OutPath(free)) == files.free.bytes);

        PreviewCopy copy;
        ASSERT_EQ(2, ((*engine).*c.preview)(copy, files.cut.firstCluster, files.cut.size));
        EXPECT_FALSE(copy.Whole());
        EXPECT_TRUE(copy.bytes == files.cutOwn);
        ASSERT_EQ(2, ((*engine).*c.preview)(copy, files.free.firstCluster, files.free.size));
        EXPECT_TRUE(copy.Whole());
        EXPECT_TRUE(copy.bytes == files.free.bytes);
    }
}

// An NTFS partition at sector 2,048: live and deleted files, contiguous,
// fragmented, resident and sparse, come back whole; the preview of a picture
// reads 1,048,576 bytes further on the disk than inside the volume.
TEST_F(LostRecoveryNtfs, PartitionAtSector2048) {
    tb::NtfsVolume vol;
    const uint64_t folder = vol.AddFolder(5, "Pictures");
    std::vector<uint64_t> records = {
        vol.AddFile(folder, "photo.jpg", rect::Pattern(300000, 1), Layout(tb::NtfsLayout::Contiguous, true)),
        vol.AddFile(folder, "live.png", rect::Pattern(50000, 2), Layout(tb::NtfsLayout::Contiguous, false)),
        vol.AddFile(5, "frag.bin", rect::Pattern(100000, 3), Layout(tb::NtfsLayout::Fragmented, true)),
        vol.AddFile(5, "note.txt", rect::Pattern(600, 4), Layout(tb::NtfsLayout::Resident, false)),
        vol.AddFile(5, "holes.gif", rect::Pattern(40000, 5), Layout(tb::NtfsLayout::Sparse, true)),
    };
    const uint64_t start = 2048;
    {
        tb::SparseImage img(dir + "\\disk.img", (start + vol.Options().totalSectors + 64) * 512);
        tb::MbrDisk().Primary(0, 0x07, start, vol.Options().totalSectors).Write(img);
        img.Fill(1, start - 1, kJunk);
        vol.Write(img, start);
    }
    Install(tb::DiskMapFile().Disk(0, "disk.img", true));
    LostScan(start, "Data");

    rect::CheckAllFiles(engine->m_pNtfsHolder);
    uint64_t total = 0;
    for (uint64_t r : records) total += vol.Entry(r).size;
    rect::WriterRun run;
    run.Run(*engine, [this](auto... a) { return engine->StartLostNtfsRecover(a...); }, root, total);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(run.progress, total);
    auto paths = Paths();
    for (uint64_t r : records) {
        const tb::NtfsManifestEntry& e = vol.Entry(r);
        const std::string at = (e.parent == folder ? "Pictures\\" : "") + e.name;
        ASSERT_TRUE(paths.count(at)) << at;
        std::string folderPath, file;
        MakeNtfsOutputPath(paths[at], root.c_str(), folderPath, file);
        EXPECT_TRUE(rect::ReadAll(file) == e.data) << at;
        const std::string preview = MakePreviewFilePath("jpg");
        ASSERT_EQ(2, engine->ExtractLostNtfsFile(preview, r, e.size));
        EXPECT_TRUE(rect::ReadAll(preview) == e.data) << at;
    }
}

} // namespace
