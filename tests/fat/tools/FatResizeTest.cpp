// Resizing, moving and converting FAT16 and FAT32 volumes on image-backed
// disks: every result is read back by the engine's own cursors and chains and
// by the forensic toolkit, and the bytes around the volume never change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/ErrorBox.h"
#include "common/Globals.h"
#include "fat/tools/FatResize.h"
#include "fat/volume/FatEngineException.h"
#include "platform/MessageBoxSeam.h"
#include "tests/fat/FatToolFixture.h"
#include "tests/support/Md5.h"
#include "tests/support/SystemBoxes.h"
#include "tests/support/ToolkitBatch.h"

namespace {

using fattool::Bytes;
using fattool::Tree;

constexpr uint64_t kBase = 63;     // where the old volume starts unless a case says otherwise
constexpr uint64_t kEdge = 64;     // pattern sectors after the farthest end

// The answer a test gives to the type question (0: nobody answers), and the
// warning about a layout Windows would not have chosen, which the builder's
// volumes may draw: carried on.
int g_typeAnswer = 0;
int TestHandler(const FatEngineException& e) {
    if (e.nOptions == kFatExYesNoCancel) return g_typeAnswer;
    if (e.nType == kFatExWarning && e.nOptions == kFatExIgnoreCancel &&
        std::strstr(e.pszMessage, "expected sizes") != nullptr)
        return kFatExIgnore;
    return fat_exception_default_handler(e);
}

using fattool::Random;

struct ResizeCase {
    const char* name;
    tb::FatKind kind;
    uint64_t sectors;   // old size
    uint32_t spc;
    int64_t newStart;   // relative to kBase
    uint64_t newSectors;
    int answer;         // to the type question
    int expectType;     // kFatType16 / kFatType32
    uint64_t oldStart = 0;  // relative to kBase
};

// The tool fixture's disk, device and manifest, on a disk with room for both places.
class FatResizeTest : public fattool::FatToolFixture {
protected:
    void SetUp() override {
        previous = fat_exception_set_handler(TestHandler);
        g_typeAnswer = 0;
    }
    void TearDown() override {
        fat_exception_set_handler(previous);
        fattool::FatToolFixture::TearDown();
    }

    // A disk with room for both places, the old volume at kBase + oldStart
    // holding a small tree (files spread to the end of the volume), the
    // pattern everywhere outside [first, last].
    // The test's folder is made afresh by its first disk; a test that
    // checks several disks with the toolkit names each (`image`), so that one
    // run of the toolkit reads them all.
    void MakeDisk(const ResizeCase& c, const std::function<void(tb::FatVolume&)>& edit = {}) {
        if (dir.empty()) dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        oldStart = kBase + c.oldStart;
        oldSectors = c.sectors;
        newStart = static_cast<uint64_t>(int64_t(kBase) + c.newStart);
        newSectors = c.newSectors;
        first = std::min(oldStart, newStart);
        last = std::max(oldStart + oldSectors, newStart + newSectors);  // one past
        total = last + kEdge;
        tb::SparseImage img(ImagePath(), total * 512);
        img.Fill(0, first, Around());
        img.Fill(last, kEdge, Around());
        if (oldStart > first) img.Fill(first, oldStart - first, {0x77});
        if (oldStart + oldSectors < last) img.Fill(oldStart + oldSectors, last - oldStart - oldSectors, {0x66});
        tb::FatFormat f;
        f.kind = c.kind;
        f.sectors = c.sectors;
        f.sectorsPerCluster = c.spc;
        tb::FatVolume vol(img, oldStart, f);
        vol.AddFile("/README.TXT", Random(700, 1));
        vol.AddFile("/EMPTY.DAT", {});
        vol.AddFolder("/DOCS");
        for (int i = 0; i < 40; ++i)
            vol.AddFile("/DOCS/F" + std::to_string(i) + ".BIN", Random(size_t(i) * 613 + 1, 10 + i));
        vol.AddFolder("/DOCS/DEEP");
        vol.AddFolder("/DOCS/DEEP/DEEPER");
        tb::FatEntryOptions frag;
        frag.fragmented = true;
        vol.AddFile("/DOCS/DEEP/DEEPER/FRAG.BIN", Random(30000, 99), frag);
        vol.AddFile("/GONE.TXT", Random(3000, 5));
        vol.Delete("/GONE.TXT");
        // A file and a folder at the far end, past any shrunk end.
        const uint32_t clusters = vol.ClusterCount();
        tb::FatEntryOptions tail;
        const uint32_t perFile = (20000 + vol.ClusterBytes() - 1) / vol.ClusterBytes();
        for (uint32_t k = 0; k < perFile; ++k) tail.clusters.push_back(clusters - 200 + k);
        vol.AddFile("/TAIL.BIN", Random(20000, 7), tail);
        tb::FatEntryOptions tailDir;
        tailDir.clusters = {clusters - 10};
        vol.AddFolder("/FAR", tailDir);
        vol.AddFile("/FAR/NOTE.TXT", Random(1500, 8));
        if (edit) edit(vol);
        vol.Flush();
        manifest = vol.Manifest();
    }
    void Attach(const std::string& faults = "") {
        ASSERT_NO_FATAL_FAILURE(Serve(faults));
        device = FatDevice{disk.get(), "disk 0", 512, total, {0, 0, 0}, 255, 63};
    }
    // The resize of the whole request; its answer, with the result code and type.
    int Resize(int* result, int* type, uint64_t* moved = nullptr, FatProgressClock* watch = nullptr) {
        uint64_t a = 0, b = 0;
        FatProgressClock clock{};
        const int ok = fat_resize_volume(&device, disk.get(), int64_t(oldStart), int64_t(oldSectors),
                                         int64_t(oldStart + oldSectors - 1), int64_t(newStart), int64_t(newSectors),
                                         int64_t(newStart + newSectors - 1), 512, &a, &b, result,
                                         watch ? watch : &clock, type);
        if (moved) *moved = a;
        EXPECT_EQ(a, b);
        return ok;
    }
    // The tree as the engine reads it from [start, start + count).
    Tree ReadTreeAt(uint64_t start, uint64_t count) {
        Tree tree;
        FatRegion at{};
        EXPECT_EQ(1, fat_region_init(&at, &device, int64_t(start), int64_t(count)));
        FatVolume* opened = fat_open_full(&at);
        if (!opened) {
            ADD_FAILURE() << "volume does not open: " << g_strEngineLog.Get();
            return tree;
        }
        fattool::TreeRead r{opened, 512, &tree, {}};
        if (!fat_dir_walk(opened, 512, fattool::VisitForTree, &r)) ADD_FAILURE() << "walk failed: " << r.error;
        fat_volume_close(opened);
        return tree;
    }
    // Path ("DOCS/F1.BIN") -> MD5 of every live file of the manifest.
    std::map<std::string, std::string> ExpectedDigests() const {
        std::map<std::string, std::string> digests;
        for (const auto& e : manifest)
            if (!e.deleted && !e.folder)
                digests[e.path.substr(1)] = tst::Md5::Of(e.bytes.empty() ? Bytes(size_t(e.size), 0) : e.bytes);
        return digests;
    }
    // The toolkit's reading of the volume at `start` of this disk, added to
    // `batch`: the disk's image stays until the batch has run (and then goes,
    // with `remove`).
    size_t AddToolkitRead(tst::ToolkitBatch& batch, uint64_t start, bool remove) const {
        return batch.Add(ImagePath(), start,
                         tst::ToolkitBatch::kStat | tst::ToolkitBatch::kDigests |
                             (remove ? tst::ToolkitBatch::kRemove : 0u));
    }
    // No disk served (a batch may remove the images).
    void Unserve() {
        disk.reset();
        plm::DiskMap::Uninstall();
    }
    // The toolkit took the volume for one of `type` and read every file the
    // manifest holds, byte for byte, and nothing else.
    static void ExpectToolkitRead(const tst::ToolkitRead& read, int type,
                                  const std::map<std::string, std::string>& digests) {
        EXPECT_TRUE(read.read) << "the toolkit gave no report";
        EXPECT_EQ(type == kFatType32 ? "FAT32" : "FAT16", read.FileSystemType());
        EXPECT_EQ("", tst::DigestDifference(digests, read.DigestsAndComplaints()));
    }
    void ExpectOutsideIntact() {
        Bytes sector(512);
        for (uint64_t s = 0; s < total; s = s + 1 == first ? last : s + 1) {
            ASSERT_TRUE(disk->ReadAt(s * 512, sector.data(), 512));
            for (size_t i = 0; i < sector.size(); ++i)
                if (sector[i] != Around()[i % 4]) {
                    ADD_FAILURE() << "sector " << s << " outside the volumes changed";
                    return;
                }
        }
    }
    // The resized volume reads every file through the engine and nothing
    // outside it changed; the toolkit's reading of it is added to `batch`.
    size_t ExpectResizedAndAddToolkitRead(tst::ToolkitBatch& batch, bool remove) {
        EXPECT_EQ(Expected(), ReadTreeAt(newStart, newSectors));
        ExpectOutsideIntact();
        return AddToolkitRead(batch, newStart, remove);
    }
    // The same, the toolkit's reading of it made at once.
    void ExpectResized(int type) {
        tst::ToolkitBatch batch;
        ExpectResizedAndAddToolkitRead(batch, false);
        EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
        ExpectToolkitRead(batch[0], type, ExpectedDigests());
    }

    FatExceptionHandler previous = nullptr;
    uint64_t oldStart = 0, oldSectors = 0, newStart = 0, newSectors = 0, first = 0, last = 0, total = 0;
};

const ResizeCase kCases[] = {
    // Shrink, grow and move keeping the type; the question unanswered keeps it.
    {"Fat16Shrink", tb::FatKind::Fat16, 200000, 4, 0, 140000, 0, kFatType16},
    {"Fat16Grow", tb::FatKind::Fat16, 140000, 4, 0, 200000, 0, kFatType16},
    {"Fat16MoveRight", tb::FatKind::Fat16, 140000, 4, 3000, 140000, 0, kFatType16},
    {"Fat16MoveLeftShrink", tb::FatKind::Fat16, 200000, 4, 0, 150000, 0, kFatType16, 5000},
    {"Fat32Shrink", tb::FatKind::Fat32, 100000, 1, 0, 80000, 0, kFatType32},
    {"Fat32Grow", tb::FatKind::Fat32, 70000, 1, 0, 100000, 0, kFatType32},
    {"Fat32MoveRight", tb::FatKind::Fat32, 80000, 1, 2500, 80000, 0, kFatType32},
    {"Fat32MoveLeftGrow", tb::FatKind::Fat32, 80000, 2, 0, 150000, 0, kFatType32, 7001},
    // Conversions the size forces (a warning nobody answers goes on) ...
    {"Fat16GrowToFat32", tb::FatKind::Fat16, 70000, 2, 0, 140000, 0, kFatType32},
    {"Fat32ShrinkToFat16", tb::FatKind::Fat32, 140000, 2, 0, 66000, 0, kFatType16},
    // ... and the ones a handler asks for.
    {"Fat16AskedFat32", tb::FatKind::Fat16, 200000, 4, 0, 140000, kFatExYes, kFatType32},
    {"Fat32AskedFat16", tb::FatKind::Fat32, 140000, 2, 0, 100000, kFatExNo, kFatType16},
};

class FatResizeCases : public FatResizeTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(FatResizeCases, DataTreeAndSurroundingsSurvive) {
    const ResizeCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeDisk(c));
    ASSERT_NO_FATAL_FAILURE(Attach());
    ASSERT_EQ(Expected(), ReadTreeAt(oldStart, oldSectors));
    g_typeAnswer = c.answer;
    int result = 0, type = -1;
    const size_t mark = g_strEngineLog.Length();
    ASSERT_EQ(1, Resize(&result, &type)) << g_strEngineLog.Get().substr(mark);
    EXPECT_EQ(1, result);
    EXPECT_EQ(c.expectType, type);
    ExpectResized(c.expectType);
}

INSTANTIATE_TEST_SUITE_P(Table, FatResizeCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ResizeCase>& i) { return std::string(i.param.name); });

// Failure injection at each stage: the device layer's write (or read) faults
// on the sectors a stage writes. A failed write ends the resize with result
// code 2 (a write the move can place elsewhere does not); nothing outside the
// volumes changes, and the old volume reads every file again.
enum class Stage { MoveWrite, MoveRead, RootArea, Reserved, Fat, SecondFat, Boot };

struct FaultCase {
    const char* name;
    size_t base;  // index into kCases
    Stage stage;
    const char* text;  // in the engine log; null: the resize succeeds
};

const FaultCase kFaults[] = {
    {"MoveWritePlacedElsewhere", 4, Stage::MoveWrite, nullptr},
    {"MoveReadFails", 4, Stage::MoveRead, "Read sector error."},
    {"Fat16RootArea", 0, Stage::RootArea, "The resize stopped"},
    {"ConvertedRootArea", 9, Stage::RootArea, "Error writing to the root directory."},
    {"Fat32Reserved", 4, Stage::Reserved, "The resize stopped"},
    {"Fat32Fat", 4, Stage::Fat, "The resize stopped"},
    {"Fat32SecondFat", 4, Stage::SecondFat, "The resize stopped"},
    {"Fat16Fat", 0, Stage::Fat, "The resize stopped"},
    {"Fat32Boot", 6, Stage::Boot, "The resize stopped"},
    {"Fat16Boot", 1, Stage::Boot, "The resize stopped"},
};

class FatResizeFaults : public FatResizeTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // The first and last disk sector of the stage's writes (or, for the
    // read, of the old tail file), learnt from the prepared job.
    std::pair<uint64_t, uint64_t> StageSectors(Stage stage) {
        FatRegion oldRegion{}, newRegion{};
        EXPECT_EQ(1, fat_region_init(&oldRegion, &device, int64_t(oldStart), int64_t(oldSectors)));
        EXPECT_EQ(1, fat_region_init(&newRegion, &device, int64_t(newStart), int64_t(newSectors)));
        FatVolume* opened = fat_open_checked(&oldRegion);
        if (!opened) return {0, 0};
        FatResizeJob* job = fat_resize_prepare(opened, &newRegion);
        std::pair<uint64_t, uint64_t> at{0, 0};
        if (job) {
            const FatVolumeInfo& n = *job->pNew->pInfo;
            switch (stage) {
            case Stage::MoveWrite: {
                const int64_t s = newStart + n.qwClusterOffset +
                                  int64_t(fat_table_alloc_cluster(n.pFat) - 2) * n.qwClusterSectors;
                at = {s, s + 2 * n.qwClusterSectors - 1};
                break;
            }
            case Stage::MoveRead: {
                const auto tail = std::find_if(manifest.begin(), manifest.end(),
                                               [](const tb::FatManifestEntry& e) { return e.path == "/TAIL.BIN"; });
                const FatVolumeInfo& o = *opened->pInfo;
                const int64_t s = oldStart + o.qwClusterOffset + int64_t(tail->firstCluster - 2) * o.qwClusterSectors;
                at = {s, s};
                break;
            }
            case Stage::RootArea:
                at = {newStart + n.qwRootDirOffset, newStart + n.qwRootDirOffset};
                break;
            case Stage::Reserved:
                at = {newStart + 1, newStart + 1};
                break;
            case Stage::Fat:
                at = {newStart + n.qwFatOffset + 1, newStart + n.qwFatOffset + 1};
                break;
            case Stage::SecondFat:
                at = {newStart + n.qwFatOffset + n.qwFatSectors + 1, newStart + n.qwFatOffset + n.qwFatSectors + 1};
                break;
            case Stage::Boot:
                at = {newStart, newStart};
                break;
            }
            fat_resize_job_abort(job);
        }
        fat_volume_close(opened);
        return at;
    }
};

TEST_P(FatResizeFaults, FailedStageEndsTheResize) {
    const FaultCase& f = GetParam();
    const ResizeCase& c = kCases[f.base];
    ASSERT_NO_FATAL_FAILURE(MakeDisk(c));
    ASSERT_NO_FATAL_FAILURE(Attach());
    const auto at = StageSectors(f.stage);
    ASSERT_NE(0u, at.first);
    const std::string range = std::to_string(at.first) + "-" + std::to_string(at.second);
    ASSERT_NO_FATAL_FAILURE(Attach((f.stage == Stage::MoveRead ? "bad=" : "writebad=") + range));
    int result = 0, type = -1;
    const size_t mark = g_strEngineLog.Length();
    uint64_t moved = 0;
    const int ok = Resize(&result, &type, &moved);
    const std::string log = g_strEngineLog.Get().substr(mark);
    ASSERT_NO_FATAL_FAILURE(Attach());
    if (!f.text) {
        ASSERT_EQ(1, ok) << log;
        ExpectResized(c.expectType);
        return;
    }
    EXPECT_EQ(0, ok);
    EXPECT_EQ(2, result);
    EXPECT_NE(std::string::npos, log.find(f.text)) << log;
    if (f.stage != Stage::MoveRead) {
        // The data had moved, and the stage's own write was the one refused.
        EXPECT_GT(moved, 0u);
        EXPECT_NE(std::string::npos, log.find("Write sector error.")) << log;
    }
    ExpectOutsideIntact();
    // Whatever stage stopped it, what was written over the old volume was put back.
    EXPECT_EQ(Expected(), ReadTreeAt(oldStart, oldSectors));
}

// Requests refused before the first write: the disk is not written at all.
TEST_F(FatResizeTest, RefusedRequestsWriteNothing) {
    struct Case {
        const char* what;
        size_t base;
        uint64_t newSectors;  // 0: the base case's
        int answer;
        const char* log;
    };
    const Case cases[] = {
        {"too small", 4, 1000, 0,
         "The new size of the partition is too small.Please specify another one.The new size is :500.00 KB.The "
         "minimum size is :"},
        {"question cancelled", 10, 0, kFatExCancel, ""},
        {"directory back to its parent", 4, 0, 0, "Open file system failed."},
        {"root too full for FAT16", 9, 0, 0,
         "There's not enough room in the root directory, for all of the files.  Either cancel, or ignore to lose "
         "the files."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        ResizeCase rc = kCases[c.base];
        if (c.newSectors) rc.newSectors = c.newSectors;
        ASSERT_NO_FATAL_FAILURE(MakeDisk(rc, [&](tb::FatVolume& v) {
            if (what == "directory back to its parent") {
                std::array<uint8_t, 32> e{};
                std::memcpy(e.data(), "LOOP       ", 11);
                e[11] = 0x10;
                const uint32_t docs = v.Find("/DOCS").firstCluster;
                e[20] = static_cast<uint8_t>(docs >> 16);
                e[26] = static_cast<uint8_t>(docs);
                e[27] = static_cast<uint8_t>(docs >> 8);
                v.AddRawEntry("/DOCS/DEEP", e);
            }
            if (what == "root too full for FAT16") v.PadFolder("/", 600);
        }));
        ASSERT_NO_FATAL_FAILURE(Attach());
        g_typeAnswer = c.answer;
        int result = 0, type = -1;
        const size_t mark = g_strEngineLog.Length();
        EXPECT_EQ(0, Resize(&result, &type));
        EXPECT_EQ(2, result);
        const std::string log = g_strEngineLog.Get().substr(mark);
        EXPECT_NE(std::string::npos, log.find(c.log)) << log;
        ExpectOutsideIntact();
        if (what != "root too full for FAT16") {
            EXPECT_EQ(0u, plm::DiskMap::Active()->WriteRequests(0)) << log;
        } else {
            // The data had moved before the root was found too small; the old
            // FAT and boot sector still describe the old volume.
            manifest.clear();
            EXPECT_FALSE(ReadTreeAt(oldStart, oldSectors).empty());
        }
    }
}

// A put-back that is itself refused says plainly that the volume is damaged
// and where: the boot sector's write fails, then one write of the put-back
// sticks in turn.
TEST_F(FatResizeTest, ARefusedPutBackNamesTheDamage) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(kCases[0]));
    ASSERT_NO_FATAL_FAILURE(Attach("writebad=" + std::to_string(newStart)));
    int result = 0, type = -1;
    size_t mark = g_strEngineLog.Length();
    const uint64_t before = plm::DiskMap::Active()->WriteRequests(0);
    ASSERT_EQ(0, Resize(&result, &type));
    const uint64_t total = plm::DiskMap::Active()->WriteRequests(0) - before;
    ASSERT_NE(std::string::npos, g_strEngineLog.Get().substr(mark).find("were put back")) << g_strEngineLog.Get();
    FatRegion newRegion{};
    ASSERT_EQ(1, fat_region_init(&newRegion, &device, int64_t(newStart), int64_t(newSectors)));
    int damaged = 0;
    for (uint64_t k = total; k > 0 && damaged == 0; --k) {
        SCOPED_TRACE("write " + std::to_string(k) + " sticks");
        ASSERT_NO_FATAL_FAILURE(MakeDisk(kCases[0]));
        ASSERT_NO_FATAL_FAILURE(Attach("writebad=" + std::to_string(newStart) + " writestuck=" + std::to_string(k)));
        mark = g_strEngineLog.Length();
        EXPECT_EQ(0, Resize(&result, &type));
        EXPECT_EQ(2, result);
        const std::string log = g_strEngineLog.Get().substr(mark);
        const size_t at = log.find("The file system is damaged: ");
        if (at == std::string::npos) continue;
        ++damaged;
        long long count = 0, first = 0;
        ASSERT_EQ(2, std::sscanf(log.c_str() + at,
                                 "The file system is damaged: %lld of the old file system's sectors, the first at "
                                 "sector %lld of the disk",
                                 &count, &first))
            << log;
        EXPECT_GT(count, 0);
        // Where the new metadata lies over the old volume.
        EXPECT_GE(first, int64_t(newStart));
        EXPECT_LT(first, int64_t(oldStart + oldSectors));
        ExpectOutsideIntact();
    }
    EXPECT_EQ(1, damaged);
}

// A move by half its size lays the new metadata over clusters the old volume
// does not use: a put-back refused there cost the old volume nothing, and the
// words say it is whole. The boot sector's write (the resize's last) fails,
// then each write of the put-back sticks in turn.
TEST_F(FatResizeTest, ARefusedPutBackOverFreeClustersIsNoDamage) {
    ResizeCase c = kCases[2];  // FAT16 of 140,000 sectors
    c.newStart = 70000;
    ASSERT_NO_FATAL_FAILURE(MakeDisk(c));
    ASSERT_NO_FATAL_FAILURE(Attach());
    int result = 0, type = -1;
    ASSERT_EQ(1, Resize(&result, &type)) << g_strEngineLog.Get();
    const uint64_t resizeWrites = plm::DiskMap::Active()->WriteRequests(0);
    ASSERT_NO_FATAL_FAILURE(MakeDisk(c));
    ASSERT_NO_FATAL_FAILURE(Attach("writebad=" + std::to_string(newStart)));
    ASSERT_EQ(0, Resize(&result, &type));
    const uint64_t total = plm::DiskMap::Active()->WriteRequests(0);
    ASSERT_GT(total, resizeWrites) << "nothing was put back";
    // The toolkit reads each run's disk, kept apart, in one batch after the runs.
    tst::ToolkitBatch batch;
    std::vector<std::pair<size_t, std::string>> reads;  // in the batch, and the run's words
    int left = 0;
    for (uint64_t k = resizeWrites + 1; k <= total; ++k) {
        const std::string run = "write " + std::to_string(k) + " of " + std::to_string(total) + " sticks";
        SCOPED_TRACE(run);
        image = "write" + std::to_string(k) + ".img";
        ASSERT_NO_FATAL_FAILURE(MakeDisk(c));
        ASSERT_NO_FATAL_FAILURE(Attach("writebad=" + std::to_string(newStart) + " writestuck=" + std::to_string(k)));
        const size_t mark = g_strEngineLog.Length();
        EXPECT_EQ(0, Resize(&result, &type));
        EXPECT_EQ(2, result);
        const std::string log = g_strEngineLog.Get().substr(mark);
        EXPECT_EQ(std::string::npos, log.find("damaged")) << log;
        EXPECT_NE(std::string::npos, log.find("The old file system is whole")) << log;
        if (log.find("in clusters it does not use, could not be") != std::string::npos) ++left;
        ASSERT_NO_FATAL_FAILURE(Attach());
        EXPECT_EQ(Expected(), ReadTreeAt(oldStart, oldSectors));
        ExpectOutsideIntact();
        reads.emplace_back(AddToolkitRead(batch, oldStart, true), run);
    }
    Unserve();
    EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
    for (const auto& [at, run] : reads) {
        SCOPED_TRACE(run);
        ExpectToolkitRead(batch[at], kFatType16, ExpectedDigests());
    }
    // The first write past the resize's own is the refused boot sector's
    // retry; every later one is the put-back's, and each left sectors of free
    // clusters holding the new metadata.
    EXPECT_EQ(int(total - resizeWrites) - 1, left);
}

// A resized volume keeps nothing of the old one in its reserved area: a
// FAT16 volume's FAT or a FAT32 volume's FSInfo and backup boot sector
// would lie there, and the old boot sector too when the volume moves back
// by fewer sectors than that area holds, where it would still be found as a
// volume. The new area holds the boot sector and, on FAT32, the FSInfo and
// backup boot sector; zeros elsewhere.
TEST_F(FatResizeTest, ReservedAreaKeepsNothingOfTheOldVolume) {
    // The toolkit reads each resized disk, kept apart, in one batch after the runs.
    struct Read {
        size_t at;  // in the batch
        int type;
        std::string run;
        std::map<std::string, std::string> digests;
    };
    tst::ToolkitBatch batch;
    std::vector<Read> reads;
    for (const size_t base : {size_t(8), size_t(9), size_t(0)}) {
        for (const int64_t back : {0, 10}) {
            ResizeCase c = kCases[base];
            SCOPED_TRACE(std::string(c.name) + " moved back by " + std::to_string(back));
            c.oldStart = 20;
            c.newStart = 20 - back;
            image = std::string(c.name) + "-back" + std::to_string(back) + ".img";
            ASSERT_NO_FATAL_FAILURE(MakeDisk(c));
            ASSERT_NO_FATAL_FAILURE(Attach());
            int result = 0, type = -1;
            ASSERT_EQ(1, Resize(&result, &type)) << g_strEngineLog.Get();
            ASSERT_EQ(c.expectType, type);
            reads.push_back({ExpectResizedAndAddToolkitRead(batch, true), type,
                             c.name + std::string(" moved back by ") + std::to_string(back), ExpectedDigests()});
            Bytes boot(512);
            ASSERT_TRUE(disk->ReadAt(newStart * 512, boot.data(), 512));
            const uint32_t reserved = uint32_t(boot[14] | boot[15] << 8);
            Bytes sector(512);
            for (uint32_t s = 1; s < reserved; ++s) {
                ASSERT_TRUE(disk->ReadAt((newStart + s) * 512, sector.data(), 512));
                if (type == kFatType32 && s == 1) {
                    EXPECT_EQ(0, std::memcmp(sector.data(), "RRaA", 4));
                } else if (type == kFatType32 && s == 6) {
                    EXPECT_EQ(boot, sector);
                } else {
                    EXPECT_EQ(Bytes(512, 0), sector) << "sector " << s << " of " << reserved;
                }
            }
        }
    }
    Unserve();
    EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
    for (const Read& r : reads) {
        SCOPED_TRACE(r.run);
        ExpectToolkitRead(batch[r.at], r.type, r.digests);
    }
}

// The type question: with nobody answering, a volume keeps its type when it
// can and converts when it must; no type at all fails.
TEST(FatResizeUnits, TypeChoiceWithoutAnswers) {
    CFatEngine engine;
    FatVolumeInfo info{};
    info.nFatType = kFatType16;
    FatVolume volume{fat_type_tag(kFatType16), nullptr, &info, 0};
    int type = -1;
    EXPECT_EQ(1, fat_resize_ask_type(&volume, true, true, &type));
    EXPECT_EQ(kFatType16, type);
    EXPECT_EQ(1, fat_resize_ask_type(&volume, false, true, &type));
    EXPECT_EQ(kFatType32, type);
    info.nFatType = kFatType32;
    EXPECT_EQ(1, fat_resize_ask_type(&volume, true, false, &type));
    EXPECT_EQ(kFatType16, type);
    const size_t mark = g_strEngineLog.Length();
    EXPECT_EQ(0, fat_resize_ask_type(&volume, false, false, &type));
    EXPECT_NE(std::string::npos,
              g_strEngineLog.Get().substr(mark).find("Tessaly can not resize this partition to this size."));
}

// A sector size the resize cannot work in is refused before anything is
// read or written, with its box through the program's box seam (a test
// answers it; no box waits on a person).
TEST(FatResizeUnits, AnInvalidSectorSizeIsRefusedThroughTheBoxSeam) {
    struct Box {
        std::string text, caption;
        unsigned type;
    };
    std::vector<Box> boxes;
    plm::SetMessageBoxHandler([&boxes](void*, const std::string& text, const std::string& caption, unsigned type) {
        boxes.push_back({text, caption, type});
        return 1;
    });
    FatDevice device{nullptr, "disk 0", 520, 100000, {0, 0, 0}, 255, 63};
    FatRegion region{&device, nullptr, 63, 50000, 50062};
    FatVolumeInfo info{};
    info.nFatType = kFatType32;
    FatVolume volume{fat_type_tag(kFatType32), &region, &info, 0};
    const std::function<bool()> steps[] = {
        [&] { return fat_resize_prepare(&volume, &region) == nullptr; },
        [&] { return fat_resize_job_new(&volume, &volume) == nullptr; },
    };
    for (const auto& step : steps) {
        boxes.clear();
        EXPECT_TRUE(step());
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ("Meeting the invalid bytes_per_sector.", boxes[0].text);
        EXPECT_EQ("Error.", boxes[0].caption);
        EXPECT_EQ(unsigned(kMbIconError), boxes[0].type);
    }
    tst::SystemBoxes::RefuseUnexpected();
}

TEST(FatResizeUnits, SizesAndSmallMoves) {
    struct Case {
        uint64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {1023, "1023.00 bite"},         {1536, "1.50 KB"},
        {2097152ull * 512, "1.00 GB"},  {1ull << 40, "1024.00 GB"},
        {3ull << 40, "3.00 TB"},        {1ull << 50, "1.00 EB"},
        {1ull << 60, "unchanged"},
    };
    for (const Case& c : cases) {
        char text[256] = "unchanged";
        fat_size_text(c.bytes, text, sizeof text);
        EXPECT_STREQ(c.text, text) << c.bytes;
    }
    EXPECT_EQ(1, fat_move_is_small(1000, 200999, 1000 + 20480, 200999));
    EXPECT_EQ(0, fat_move_is_small(1000, 200999, 1000 + 20481, 200999));
    EXPECT_EQ(1, fat_move_is_small(0, 999999, 30000, 999999));
    EXPECT_EQ(0, fat_move_is_small(0, 199999, 30000, 199999));
}

INSTANTIATE_TEST_SUITE_P(Stages, FatResizeFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// ---- sweeps: each write of a resize refused in turn ------------------------
//
// The disk's K-th write request fails and its sectors refuse every later
// write (a sector-by-sector retry cannot get past it, nor can a put-back).
// Whatever K is, the layout the result names reads every file: the old one
// after a failure, the new one after a success (a data piece whose place is
// refused goes elsewhere, and the resize succeeds).

// A few hundred small files in a folder: long names, fragmented chains,
// sizes on both sides of a cluster's edge.
void AddManyFiles(tb::FatVolume& v) {
    v.AddFolder("/MANY");
    for (int i = 0; i < 240; ++i) {
        tb::FatEntryOptions o;
        o.fragmented = i % 7 == 0;
        const std::string name =
            i % 3 == 0 ? "Long file name " + std::to_string(i) + ".data" : "M" + std::to_string(i) + ".BIN";
        v.AddFile("/MANY/" + name, Random(size_t(i % 5) * 700 + 37 + size_t(i), 500 + uint32_t(i)), o);
    }
}

// The clock's last word is the end of the data move: the writes made by then.
void NoteMoveEnd(FatProgressClock* clock, void* user) {
    if (clock->fFraction >= 1.0f) *static_cast<uint64_t*>(user) = plm::DiskMap::Active()->WriteRequests(0);
}

struct SweepCase {
    const char* name;
    size_t base;           // index into kCases
    int64_t newStart = 0;  // relative to kBase; 0: the base case's
};

// Each case's new metadata lies over sectors the old volume uses: its FATs
// and root (the shrinks, the conversions) or its first data clusters (the
// moves by less than the metadata's length).
const SweepCase kSweeps[] = {
    {"Fat16ShrinkNewRootOverOld", 0}, {"Fat32Shrink", 4},  {"Fat16Move", 2, 200},
    {"Fat32Move", 6, 1000},           {"Fat16ToFat32", 8}, {"Fat32ToFat16", 9},
};

class FatResizeSweep : public FatResizeTest, public ::testing::WithParamInterface<SweepCase> {
protected:
    // The manifest's live entries as the engine's tree read names them: by
    // their 8.3 names.
    Tree ExpectedByShortNames() const {
        std::map<std::string, std::string> shortOf;
        for (const auto& e : manifest)
            if (!e.deleted) shortOf[e.path] = e.shortName;
        Tree tree;
        for (const auto& e : manifest) {
            if (e.deleted) continue;
            std::string path, prefix;
            for (size_t at = 1; at <= e.path.size();) {
                const size_t slash = std::min(e.path.find('/', at), e.path.size());
                prefix = e.path.substr(0, slash);
                path += "\\" + shortOf[prefix];
                at = slash + 1;
            }
            if (e.folder) tree[path + "\\"] = {};
            else tree[path] = e.bytes.empty() ? Bytes(static_cast<size_t>(e.size), 0) : e.bytes;
        }
        return tree;
    }
    // Whether the prepared new root area lies over the old volume's boot
    // sector, FATs or root area.
    bool NewRootOverOldMetadata() {
        FatRegion oldRegion{}, newRegion{};
        EXPECT_EQ(1, fat_region_init(&oldRegion, &device, int64_t(oldStart), int64_t(oldSectors)));
        EXPECT_EQ(1, fat_region_init(&newRegion, &device, int64_t(newStart), int64_t(newSectors)));
        FatVolume* opened = fat_open_checked(&oldRegion);
        if (!opened) return false;
        FatResizeJob* job = fat_resize_prepare(opened, &newRegion);
        bool over = false;
        if (job) {
            const FatVolumeInfo& n = *job->pNew->pInfo;
            const int64_t rootFirst = int64_t(newStart) + n.qwRootDirOffset;
            const int64_t oldMetaEnd = int64_t(oldStart) + opened->pInfo->qwClusterOffset;
            over = n.qwRootDirSectors > 0 && rootFirst < oldMetaEnd &&
                   rootFirst + n.qwRootDirSectors > int64_t(oldStart);
            fat_resize_job_abort(job);
        }
        fat_volume_close(opened);
        return over;
    }
    // Every file byte-exact through the engine; the volume opens with the
    // checks a resize makes; nothing outside the two places changed. The
    // toolkit's reading of the volume is added to `batch` (the disk's image
    // goes once it has run).
    size_t ExpectWhole(uint64_t start, uint64_t count, const Tree& expected, tst::ToolkitBatch& batch) {
        EXPECT_EQ(expected, ReadTreeAt(start, count));
        FatRegion at{};
        EXPECT_EQ(1, fat_region_init(&at, &device, int64_t(start), int64_t(count)));
        FatVolume* checked = fat_open_checked(&at);
        EXPECT_TRUE(checked) << g_strEngineLog.Get();
        if (checked) fat_volume_close(checked);
        ExpectOutsideIntact();
        return AddToolkitRead(batch, start, true);
    }
    void Remake(const ResizeCase& c) {
        disk.reset();
        plm::DiskMap::Uninstall();
        ASSERT_NO_FATAL_FAILURE(MakeDisk(c, AddManyFiles));
    }
};

TEST_P(FatResizeSweep, EveryRefusedWriteLeavesAVolumeReadingEveryFile) {
    const SweepCase& sweep = GetParam();
    ResizeCase c = kCases[sweep.base];
    if (sweep.newStart) c.newStart = sweep.newStart;
    const int oldType = c.kind == tb::FatKind::Fat32 ? kFatType32 : kFatType16;
    ASSERT_NO_FATAL_FAILURE(Remake(c));
    ASSERT_NO_FATAL_FAILURE(Attach());
    const Tree expected = ExpectedByShortNames();
    ASSERT_GT(expected.size(), 250u);
    if (sweep.base == 0) {
        ASSERT_TRUE(NewRootOverOldMetadata());
    }
    // The run without a fault: its writes, and how many the data move made.
    uint64_t moveWrites = 0;
    FatProgressClock watch{};
    watch.pfnCallback = NoteMoveEnd;
    watch.pUser = &moveWrites;
    int result = 0, type = -1;
    ASSERT_EQ(1, Resize(&result, &type, nullptr, &watch)) << g_strEngineLog.Get();
    const uint64_t total = plm::DiskMap::Active()->WriteRequests(0);
    ASSERT_GT(moveWrites, 0u);
    ASSERT_GT(total, moveWrites);
    // Every write after the data move, and a sample of the move's.
    std::vector<uint64_t> refused;
    for (uint64_t k = moveWrites + 1; k <= total; ++k) refused.push_back(k);
    for (uint64_t i = 0; i < 4; ++i) refused.push_back(1 + (moveWrites - 1) * i / 3);
    std::sort(refused.begin(), refused.end());
    refused.erase(std::unique(refused.begin(), refused.end()), refused.end());
    int failures = 0;
    std::vector<uint64_t> unsaid;  // failures whose log does not say the old volume is whole
    // Each run's disk is kept apart, and the toolkit reads them all in one
    // batch after the runs.
    struct Read {
        size_t at;  // in the batch
        int type;
        std::string run;
    };
    tst::ToolkitBatch batch;
    std::vector<Read> reads;
    const std::map<std::string, std::string> digests = ExpectedDigests();
    bool stopped = false;
    for (const uint64_t k : refused) {
        const std::string run = "write " + std::to_string(k) + " of " + std::to_string(total) + " refused";
        SCOPED_TRACE(run);
        image = "write" + std::to_string(k) + ".img";
        ASSERT_NO_FATAL_FAILURE(Remake(c));
        ASSERT_NO_FATAL_FAILURE(Attach("writestuck=" + std::to_string(k)));
        const size_t mark = g_strEngineLog.Length();
        const int ok = Resize(&result, &type);
        const std::string log = g_strEngineLog.Get().substr(mark);
        ASSERT_NO_FATAL_FAILURE(Attach());
        if (ok) {
            EXPECT_EQ(1, result);
            reads.push_back({ExpectWhole(newStart, newSectors, expected, batch), c.expectType, run});
        } else {
            ++failures;
            EXPECT_EQ(2, result);
            reads.push_back({ExpectWhole(oldStart, oldSectors, expected, batch), oldType, run});
            if (log.find("The old file system is whole") == std::string::npos) unsaid.push_back(k);
        }
        if (HasFailure()) {
            stopped = true;
            break;
        }
    }
    Unserve();
    EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
    for (const Read& r : reads) {
        SCOPED_TRACE(r.run);
        ExpectToolkitRead(batch[r.at], r.type, digests);
    }
    if (stopped) return;
    // The metadata writes cannot be placed elsewhere: each of them fails the resize.
    EXPECT_GE(failures, int(total - moveWrites));
    EXPECT_TRUE(unsaid.empty()) << "first: write " << (unsaid.empty() ? 0 : unsaid[0]);
}

INSTANTIATE_TEST_SUITE_P(Writes, FatResizeSweep, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<SweepCase>& i) { return std::string(i.param.name); });

} // namespace
