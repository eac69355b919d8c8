// The quick NTFS recovery writer on generated volumes: every data layout
// comes back byte for byte under its folder path, only checked files are
// written, names from the disk cannot leave the output root or overwrite one
// another, failures are counted, and cancel, a device that will not open and
// a thread that will not start end the run cleanly.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <future>
#include <set>
#include <thread>

#include "engine/OutputPaths.h"
#include "engine/PreviewCopy.h"
#include "engine/RecoveryWriters.h"
#include "platform/OutputFile.h"
#include "platform/WorkerThread.h"
#include "tests/common/Traps.h"
#include "tests/engine/CompressedNtfsFile.h"
#include "tests/engine/NtfsFixture.h"
#include "tests/engine/RecoverFixture.h"
#include "tests/support/WorkerEnd.h"

namespace {

using rect::Bytes;

class RecoverNtfs : public ntfst::NtfsFixture {
protected:
    void SetUp() override {
        NtfsFixture::SetUp();
        root = rect::MakeOutputRoot(dir);
    }
    void TearDown() override {
        SetWriterCheckHook({});
        NtfsFixture::TearDown();
    }

    // Serves the volume, scans it and ticks every file.
    void ScanAndCheckAll(tb::NtfsVolume& vol) {
        ServeVolume(vol);
        ASSERT_TRUE(QuickScan());
        rect::CheckAllFiles(engine->m_pNtfsHolder);
    }

    uint64_t CheckedBytes() const {
        uint64_t total = 0;
        WalkBelow(engine->m_pNtfsHolder, [&](NtfsTreeNode* n) {
            if (n->nAttribute == kAttrFile && n->bChecked) total += n->qwSize;
        });
        return total;
    }

    void Recover(rect::WriterRun& run, const std::string& outRoot) {
        run.Run(*engine, [this](auto... a) { return engine->StartNtfsRecovery(a...); }, outRoot, CheckedBytes());
        ASSERT_TRUE(run.ended) << "the writer did not end";
    }

    // Where a file of the manifest lands: each name of its path made safe,
    // below the volume node's folder.
    std::string OutPath(const std::string& treePath) const {
        std::string out = root + MakeSafeComponent(Volume()->szName);
        size_t start = 0;
        for (;;) {
            const size_t end = treePath.find('\\', start);
            out += "\\" + MakeSafeComponent(treePath.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return out;
    }

    std::string root;
};

using ntfst::Deleted;

TEST_F(RecoverNtfs, EveryLayoutComesBackByteExact) {
    tb::NtfsVolume vol;
    struct Case {
        const char* name;
        size_t size;
        tb::NtfsLayout layout;
    };
    const Case cases[] = {
        {"contiguous.bin", 100000, tb::NtfsLayout::Contiguous},
        {"fragmented.bin", 50000, tb::NtfsLayout::Fragmented},
        {"sparse.bin", 9 * 4096 + 100, tb::NtfsLayout::Sparse},
        {"resident.txt", 300, tb::NtfsLayout::Resident},
        {"empty.txt", 0, tb::NtfsLayout::Auto},
        {"exact two pieces.bin", 2 * 409600, tb::NtfsLayout::Contiguous},  // k whole pieces
        {"one byte more.bin", 409601, tb::NtfsLayout::Contiguous},
        {"slack.bin", 5000, tb::NtfsLayout::Contiguous},  // the last cluster's slack is not written
    };
    std::vector<uint64_t> records;
    uint32_t seed = 1;
    for (const Case& c : cases) {
        tb::NtfsEntryOptions o = Deleted(c.layout);
        if (c.layout == tb::NtfsLayout::Fragmented) o.fragments = 4;
        records.push_back(vol.AddFile(5, c.name, rect::Pattern(c.size, seed++), o));
    }
    // Resident data pushed down the record by an attribute list: it is read
    // from the attribute's own value offset.
    tb::NtfsEntryOptions pushed = Deleted(tb::NtfsLayout::Resident);
    pushed.attributeListBytes = 160;
    records.push_back(vol.AddFile(5, "pushed.txt", rect::Pattern(200, 77), pushed));
    const uint64_t docs = vol.AddFolder(5, "My Docs", Deleted());
    records.push_back(vol.AddFile(docs, "report 1.txt", rect::Pattern(3000, 78), Deleted()));
    ScanAndCheckAll(vol);

    rect::WriterRun run;
    Recover(run, root);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(run.progress, CheckedBytes());
    for (uint64_t r : records) {
        const tb::NtfsManifestEntry& e = vol.Entry(r);
        const Bytes got = rect::ReadAll(OutPath(e.path));
        EXPECT_EQ(got.size(), e.size) << e.path;
        EXPECT_TRUE(got == e.data) << e.path;
    }
    EXPECT_EQ(rect::FilesBelow(root).size(), records.size());
    // The worked example's folder rules: ':' and ' ' became '_'.
    const std::string volumeFolder = MakeSafeComponent(Volume()->szName);
    EXPECT_EQ(volumeFolder.find_first_of(": "), std::string::npos);
    EXPECT_EQ(rect::SizeOf(root + volumeFolder + "\\My_Docs\\report_1.txt"), 3000);
    EXPECT_TRUE(run.status.Get().rfind("Recovering file: ", 0) == 0) << run.status.Get();
}

// Only checked files are written, each with all its folders; a checked
// folder without checked files makes nothing.
TEST_F(RecoverNtfs, OnlyCheckedFilesAndTheirFolders) {
    tb::NtfsVolume vol;
    const uint64_t a = vol.AddFolder(5, "A", Deleted());
    vol.AddFile(a, "a1.txt", rect::Pattern(10, 1), Deleted());
    const uint64_t b = vol.AddFolder(5, "B", Deleted());
    vol.AddFile(b, "b1.txt", rect::Pattern(10, 2), Deleted());
    const uint64_t c = vol.AddFolder(5, "C", Deleted());
    const uint64_t c2 = vol.AddFolder(c, "C2", Deleted());
    vol.AddFile(c2, "c1.txt", rect::Pattern(10, 3), Deleted());
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    auto paths = Paths();
    paths["A\\a1.txt"]->bChecked = 1;
    paths["B"]->bChecked = 1;                // b1.txt stays unchecked
    paths["C\\C2\\c1.txt"]->bChecked = 1;    // below unchecked folders
    rect::WriterRun run;
    Recover(run, root);
    const auto files = rect::FilesBelow(root);
    const std::string v = MakeSafeComponent(Volume()->szName);
    EXPECT_EQ(files, (std::map<std::string, int64_t>{{v + "\\A\\a1.txt", 10}, {v + "\\C\\C2\\c1.txt", 10}}));
    for (const std::string& f : rect::FoldersBelow(root)) EXPECT_EQ(f.find("\\B"), std::string::npos) << f;
    EXPECT_EQ(run.progress, 20u);
}

// Names that differ only in characters the output paths map alike land on
// one path; none overwrites another.
TEST_F(RecoverNtfs, FilesMappedToOnePathAllSurvive) {
    tb::NtfsVolume vol;
    std::set<Bytes> contents;
    uint32_t seed = 10;
    for (const char* name : {"a b.txt", "a_b.txt", "a:b.txt", "x*y", "x-y"}) {
        const Bytes data = rect::Pattern(100 + seed, seed);
        ++seed;
        contents.insert(data);
        vol.AddFile(5, name, data, Deleted());
    }
    ScanAndCheckAll(vol);
    rect::WriterRun run;
    Recover(run, root);
    EXPECT_EQ(run.failed, 0u);
    const std::string v = MakeSafeComponent(Volume()->szName) + "\\";
    const auto files = rect::FilesBelow(root);
    std::set<std::string> names;
    std::set<Bytes> got;
    for (auto& [path, size] : files) {
        names.insert(path);
        got.insert(rect::ReadAll(root + path));
    }
    EXPECT_EQ(names, (std::set<std::string>{v + "a_b.txt", v + "a_b (2).txt", v + "a_b (3).txt", v + "x-y",
                                            v + "x-y (2)"}));
    EXPECT_EQ(got, contents);
}

// Names read from the disk cannot climb out of the output root, name a
// device or hide in a stream.
TEST_F(RecoverNtfs, HostileNamesLandInsideTheRoot) {
    tb::NtfsVolume vol;
    const std::vector<std::string> names = {"..", "...", "con.txt", "AUX", "x?y.txt",
                                            "..\\..\\..\\escape.txt", "a/b.txt", "file.txt:stream", "name. . "};
    const uint64_t folder = vol.AddFolder(5, "..", Deleted());
    for (size_t i = 0; i < names.size(); ++i) vol.AddFile(folder, names[i], rect::Pattern(64, uint32_t(i)), Deleted());
    ScanAndCheckAll(vol);
    rect::WriterRun run;
    Recover(run, root);
    EXPECT_EQ(run.failed, 0u);
    const auto files = rect::FilesBelow(root);
    EXPECT_EQ(files.size(), names.size());
    const std::string v = MakeSafeComponent(Volume()->szName);
    for (auto& [path, size] : files) {
        EXPECT_EQ(path.compare(0, v.size() + 3, v + "\\_\\"), 0) << path;
        EXPECT_EQ(size, 64) << path;
    }
    EXPECT_TRUE(files.count(v + "\\_\\_con.txt"));
    EXPECT_TRUE(files.count(v + "\\_\\.._.._.._escape.txt"));
    EXPECT_TRUE(files.count(v + "\\_\\file.txt_stream"));
    // Nothing was written beside the root.
    const auto all = rect::FilesBelow(dir);
    for (auto& [path, size] : all)
        EXPECT_TRUE(path == "volume.img" || path.rfind("chosen folder\\RecoveredFiles(", 0) == 0) << path;
}

// A record without an unnamed $DATA, and a record that is no longer a file
// record by the time of the recovery, give no output file and are counted;
// the files after them are whole.
TEST_F(RecoverNtfs, RecordsWithoutTheirDataAreCountedNotWritten) {
    tb::NtfsVolume vol;
    vol.AddFile(5, "a-nodata.bin", {}, Deleted(tb::NtfsLayout::None));
    const uint64_t reused = vol.AddFile(5, "b-reused.bin", rect::Pattern(5000, 5), Deleted());
    const uint64_t after = vol.AddFile(5, "c-after.txt", rect::Pattern(123, 6), Deleted(tb::NtfsLayout::Resident));
    ScanAndCheckAll(vol);
    // The record is overwritten after the scan.
    {
        HANDLE h = CreateFileA((dir + "\\volume.img").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(vol.RecordOffset(reused));
        DWORD put = 0;
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        WriteFile(h, "BAAD", 4, &put, nullptr);
        CloseHandle(h);
    }
    rect::WriterRun run;
    Recover(run, root);
    EXPECT_EQ(run.failed, 2u);
    const auto files = rect::FilesBelow(root);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(rect::ReadAll(OutPath("c-after.txt")), vol.Entry(after).data);
}

TEST_F(RecoverNtfs, OrphansLandUnderLostFiles) {
    tb::NtfsVolume vol;
    // Its folder's record (60) was never written: nothing names the folder.
    const uint64_t orphan = vol.AddFile(60, "orphan.txt", rect::Pattern(700, 9), Deleted());
    ScanAndCheckAll(vol);
    std::string treePath;
    for (auto& [path, n] : Paths())
        if (n->qwMftRecord == orphan) treePath = path;
    ASSERT_EQ(treePath.rfind("Lost Files\\", 0), 0u) << treePath;
    rect::WriterRun run;
    Recover(run, root);
    const std::string out = OutPath(treePath);
    EXPECT_NE(out.find("\\Lost_Files\\"), std::string::npos);
    EXPECT_EQ(rect::ReadAll(out), vol.Entry(orphan).data);
}

// Deleted compressed files are expanded, block by block: compressed
// blocks, blocks stored as they are, holes, a last block cut short, and
// runs that run across blocks.
TEST_F(RecoverNtfs, CompressedFilesAreExpanded) {
    tb::NtfsVolume vol;
    const Bytes mixed = rect::MixedCompressibleData(vol.ClusterBytes());
    rect::CompressedLayout layout;
    const uint64_t lcn = vol.Options().totalSectors / vol.Options().sectorsPerCluster - 400;
    const uint64_t first = rect::AddCompressedFile(vol, 5, "mixed.txt", mixed, lcn, Deleted(), &layout);
    EXPECT_EQ(layout.compressedBlocks, 2u);
    EXPECT_EQ(layout.storedBlocks, 1u);
    EXPECT_EQ(layout.holeBlocks, 1u);
    // Noise then text: the stored block's run goes on into the next block.
    Bytes noiseThenText(mixed.begin() + 65536, mixed.begin() + 131072);
    noiseThenText.insert(noiseThenText.end(), mixed.begin(), mixed.begin() + 40000);
    const uint64_t second =
        rect::AddCompressedFile(vol, 5, "spanning.bin", noiseThenText, lcn + 100, Deleted(), &layout);
    ASSERT_EQ(layout.runs.size(), 2u);
    EXPECT_GT(layout.runs[0].length, 16u);
    ScanAndCheckAll(vol);
    rect::WriterRun run;
    Recover(run, root);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(run.progress, mixed.size() + noiseThenText.size());
    EXPECT_TRUE(rect::ReadAll(OutPath(vol.Entry(first).path)) == mixed);
    EXPECT_TRUE(rect::ReadAll(OutPath(vol.Entry(second).path)) == noiseThenText);
}

// A file of more than 4 GiB: its data lies both below and beyond 4 GiB on
// a volume of more than 4 GiB, with a 4 GiB hole between.
TEST_F(RecoverNtfs, FileLargerThanFourGiB) {
    tb::NtfsOptions opt;
    opt.totalSectors = 9000000;  // 4.3 GiB
    tb::NtfsVolume vol(opt);
    const uint64_t cb = vol.ClusterBytes();
    const uint64_t hole = (4ull << 30) / cb;
    const uint64_t farLcn = 1100000;  // byte 4.2 GiB of the volume
    tb::NtfsEntryOptions o = Deleted(tb::NtfsLayout::Explicit);
    o.runs = {tb::NtfsRun{200000, 16, false}, tb::NtfsRun{0, hole, true}, tb::NtfsRun{farLcn, 16, false}};
    const uint64_t size = (16 + hole + 16) * cb - 1000;
    o.declaredSize = size;
    const Bytes head = rect::Pattern(16 * cb, 41), tail = rect::Pattern(16 * cb, 42);
    const uint64_t record = vol.AddFile(5, "disk image.iso", head, o);
    {
        tb::SparseImage img(dir + "\\volume.img", opt.totalSectors * 512);
        vol.Write(img);
        img.Write(farLcn * cb, tail);
    }
    Install(tb::DiskMapFile().VolumeImage('X', "volume.img", "ro"));
    ASSERT_TRUE(QuickScan());
    rect::CheckAllFiles(engine->m_pNtfsHolder);
    ASSERT_EQ(CheckedBytes(), size);
    rect::WriterRun run;
    Recover(run, root);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(run.progress, size);
    const std::string out = OutPath(vol.Entry(record).path);
    ASSERT_EQ(rect::SizeOf(out), static_cast<int64_t>(size));
    EXPECT_TRUE(rect::ReadAt(out, 0, uint32_t(head.size())) == head);
    EXPECT_EQ(rect::ReadAt(out, 3ull << 30, 4096), Bytes(4096, 0));
    const uint64_t tailAt = (16 + hole) * cb;
    EXPECT_TRUE(rect::ReadAt(out, tailAt, uint32_t(size - tailAt)) == Bytes(tail.begin(), tail.end() - 1000));
}

// Cancel while a file is copied: that file stays as far as it got, no later
// file is made, and the run ends with both flags cleared.
TEST_F(RecoverNtfs, CancelEndsTheRunAtTheNextPiece) {
    tb::NtfsVolume vol;
    const uint64_t folder = vol.AddFolder(5, "big", Deleted());
    vol.AddFile(folder, "big.bin", rect::Pattern(8 * 409600, 3), Deleted(tb::NtfsLayout::Contiguous));
    vol.AddFile(5, "small.txt", rect::Pattern(100, 4), Deleted());
    vol.AddFile(folder, "more.txt", rect::Pattern(100, 5), Deleted());
    ScanAndCheckAll(vol);
    rect::WriterRun run;
    std::map<std::string, int64_t> atCancel;
    bool cancelled = false;
    SetWriterCheckHook([&] {
        if (!cancelled && run.progress >= 409600) {
            cancelled = true;
            atCancel = rect::FilesBelow(root);
            g_bCancelRequest = true;
        }
    });
    Recover(run, root);
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(g_bCancelRequest);
    EXPECT_FALSE(run.running);
    const auto files = rect::FilesBelow(root);
    std::set<std::string> before, after;
    for (auto& f : atCancel) before.insert(f.first);
    for (auto& f : files) after.insert(f.first);
    EXPECT_EQ(after, before);
    uint64_t written = 0;
    for (auto& f : files) written += f.second;
    EXPECT_EQ(written, run.progress);
    const std::string big = OutPath("big\\big.bin");
    ASSERT_TRUE(files.count(big.substr(root.size())));
    EXPECT_LT(rect::SizeOf(big), 8 * 409600);
    EXPECT_EQ(rect::SizeOf(big) % 409600, 0);
}

// A device that will not open ends the run with "Open device failed.";
// the program goes on.
TEST_F(RecoverNtfs, DeviceThatWillNotOpenEndsTheRun) {
    tb::NtfsVolume vol;
    vol.AddFile(5, "a.txt", rect::Pattern(10, 1), Deleted());
    ScanAndCheckAll(vol);
    engine->SetTarget("\\\\.\\q:", "", 0, 0);
    tst::BoxRecorder boxes;
    rect::WriterRun run;
    Recover(run, root);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Open device failed.");
    EXPECT_TRUE(rect::FilesBelow(root).empty());
}

TEST_F(RecoverNtfs, ThreadThatCannotStartClearsTheRunningFlag) {
    tb::NtfsVolume vol;
    vol.AddFile(5, "a.txt", rect::Pattern(10, 1), Deleted());
    ScanAndCheckAll(vol);
    tst::BoxRecorder boxes;
    plm::WorkerThread::FailNextStarts(EAGAIN);
    rect::WriterRun run;
    Recover(run, root);
    EXPECT_FALSE(run.started);
    EXPECT_FALSE(run.running);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_TRUE(rect::FilesBelow(root).empty());
}

// Files that cannot be created are counted for the caller.
TEST_F(RecoverNtfs, FilesThatCannotBeCreatedAreCounted) {
    tb::NtfsVolume vol;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) vol.AddFile(5, name, rect::Pattern(10, 1), Deleted());
    ScanAndCheckAll(vol);
    // A file where the volume's folder should be.
    auto blocker = plm::OutputFile::CreateNew(root + MakeSafeComponent(Volume()->szName));
    ASSERT_TRUE(blocker);
    blocker->Close();
    rect::WriterRun run;
    Recover(run, root);
    EXPECT_EQ(run.failed, 3u);
    EXPECT_EQ(run.progress, 0u);
}

// A new start waits until the writer that last used the block has ended,
// so that writer never sees its block change under it.
TEST_F(RecoverNtfs, StartWaitsForThePreviousWriter) {
    tb::NtfsVolume vol;
    vol.AddFile(5, "a.txt", rect::Pattern(5000, 1), Deleted());
    vol.AddFile(5, "b.txt", rect::Pattern(6000, 2), Deleted());
    ScanAndCheckAll(vol);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    SetWriterCheckHook([&] {
        if (first.exchange(false)) released.wait();
    });
    rect::WriterRun a, b;
    g_qwProgressTotal = CheckedBytes();
    a.running = true;
    ASSERT_TRUE(engine->StartNtfsRecovery(root.c_str(), &a.status, &a.progress, &a.running, &a.failed));
    const std::shared_ptr<plm::WorkerThread> firstWriter = engine->m_hWorker;
    const std::string root2 = dir + "\\second\\";
    CreateDirectoryA(root2.c_str(), nullptr);
    std::atomic<bool> entering{false};
    bool firstEndedFirst = false;
    std::thread second([&] {
        b.running = true;
        entering = true;
        engine->StartNtfsRecovery(root2.c_str(), &b.status, &b.progress, &b.running, &b.failed);
        firstEndedFirst = tst::WorkerEnded(firstWriter) && !a.running;
    });
    while (!entering) std::this_thread::yield();
    release.set_value();
    second.join();
    EXPECT_TRUE(tst::WaitForWorkerEnd(engine->m_hWorker, &b.running));
    EXPECT_TRUE(firstEndedFirst);
    EXPECT_EQ(rect::FilesBelow(root).size(), 2u);
    EXPECT_EQ(rect::FilesBelow(root2).size(), 2u);
    EXPECT_EQ(a.progress, 11000u);
    EXPECT_EQ(b.progress, 11000u);
}

// Unreadable sectors under a file's data: the writer keeps every sector that
// reads, leaves zeros only where the device fails, and counts the file as not
// whole with the bytes it lost; the files beside it are untouched. The
// preview keeps what could be read and says the copy is not whole.
TEST_F(RecoverNtfs, BadSectorsCostOnlyTheirOwnBytes) {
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
    Install(rect::VolumeOnFaultyDisk('X', "bad=" + std::to_string(bad) + "-" + std::to_string(bad)));
    ASSERT_TRUE(QuickScan());
    rect::CheckAllFiles(engine->m_pNtfsHolder);

    rect::WriterRun run;
    run.Run(*engine, [this](auto... a) { return engine->StartNtfsRecovery(a...); }, root, 507000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_EQ(engine->m_NtfsRecoverParams.qwUnreadableBytes, 512u);
    const std::string volumeFolder = root + MakeSafeComponent(Volume()->szName) + "\\";
    EXPECT_TRUE(rect::ReadAll(volumeFolder + "hurt.bin") ==
                rect::WithHole(vol.Entry(hurt).data, 409600 + 5 * 512, 512));
    EXPECT_TRUE(rect::ReadAll(volumeFolder + "sound.bin") == vol.Entry(sound).data);

    PreviewCopy copy;
    ASSERT_EQ(2, engine->ExtractNtfsFileForPreview(copy, hurt, 500000));
    EXPECT_FALSE(copy.Whole());
    EXPECT_EQ(copy.outcome.unreadable, 512u);
    EXPECT_TRUE(copy.bytes == rect::WithHole(vol.Entry(hurt).data, 409600 + 5 * 512, 512));
}

// A record whose fix-up fails (a torn stride) still gives its file, in the
// quick scan and the full partition scan alike; its data comes out as far as
// the record describes it, and the file counts as not whole.
TEST_F(RecoverNtfs, ARecordWithATornStrideStillGivesItsFile) {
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
    run.Run(*engine, [this](auto... a) { return engine->StartNtfsRecovery(a...); }, root, data.size());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.failed, 1u);
    EXPECT_TRUE(rect::ReadAll(root + MakeSafeComponent(Volume()->szName) + "\\torn.dat") == data);
}

} // namespace
