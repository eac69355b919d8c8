// The FAT resize and move on volumes damaged one kind at a time (the kinds
// they refuse stay refused) and on a short fixed-seed run of mutated
// volumes: a few bytes changed at random in the boot sector, the first FAT,
// the root directory and the folders' clusters. The tool either leaves the
// disk as it was (it wrote nothing), or every file the forensic toolkit read
// on the damaged volume reads the same after it, at the volume's new place.
// The toolkit's reading is held against what the builder wrote wherever the
// damage costs no file: a toolkit that reads nothing, or every file wrong,
// would otherwise find two readings the same.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "fat/tools/FatResize.h"
#include "fat/volume/FatDevice.h"
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatEngineException.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/fat/FatToolFixture.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/Md5.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ToolkitBatch.h"

// A namespace of its own: the test batches join this file with the other
// FAT tests, whose constants have the same names.
namespace fatdamage {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kOldStart = 63;
// FAT16, 4 sectors a cluster: the layout the engine would choose itself, so
// that the standalone check's verdict rests on the damage alone.
constexpr uint64_t kVolumeSectors = 199500;
constexpr uint64_t kShrunkSectors = 140000;
constexpr uint64_t kMovedStart = kOldStart + 3000;  // the move overlaps its source
constexpr uint64_t kGrownSectors = kVolumeSectors + 3000;  // in place, into the room the move leaves
constexpr uint64_t kDiskSectors = kMovedStart + kVolumeSectors + 64;

// Nobody answers the type question (the type is kept), the warning about a
// layout Windows would not have chosen is carried on, and every other
// question that offers to cancel is cancelled: a mutant gets no benefit of
// the doubt.
int CancellingHandler(const FatEngineException& e) {
    EngineLog("%s", e.pszMessage);  // what was asked, for the test to read
    if (e.nOptions == kFatExYesNoCancel) return 0;
    if (e.nOptions == kFatExIgnoreCancel)
        return std::strstr(e.pszMessage, "expected sizes") != nullptr ? kFatExIgnore : kFatExCancel;
    return fat_exception_default_handler(e);
}

enum class Op { Shrink, Grow, Move };

class FatDamagedVolume : public ::testing::Test {
protected:
    void SetUp() override { previous = fat_exception_set_handler(CancellingHandler); }
    void TearDown() override {
        Unserve();
        fat_exception_set_handler(previous);
    }

    // The volume: files in the root and in folders, one fragmented, one near
    // the end of the volume, a deleted one; `damage` changes it before its
    // FATs are written, `edit` the image after; then each byte of `flips`
    // (in the volume) is changed by its value. Written afresh: the disk is
    // sparse.
    void Make(const std::vector<std::pair<uint64_t, uint8_t>>& flips = {},
              const std::function<void(tb::FatVolume&)>& damage = {},
              const std::function<void(tb::SparseImage&, const tb::FatVolume&)>& edit = {}) {
        // The folder is made afresh by the test's first volume; each volume
        // the toolkit is to read is written under a name of its own
        // (`image`), since one run of the toolkit reads them all at the end.
        if (dir.empty()) dir = tst::ScratchFolder("fat-mutants");
        tb::SparseImage img(Path(), kDiskSectors * 512);
        tb::FatFormat f;
        f.kind = tb::FatKind::Fat16;
        f.sectors = kVolumeSectors;
        f.sectorsPerCluster = 4;
        tb::FatVolume vol(img, kOldStart, f);
        vol.AddFile("/README.TXT", fattool::Random(700, 1));
        vol.AddFolder("/DOCS");
        for (int i = 0; i < 12; ++i)
            vol.AddFile("/DOCS/F" + std::to_string(i) + ".BIN", fattool::Random(size_t(i) * 900 + 5, 10 + i));
        vol.AddFolder("/DOCS/DEEP");
        tb::FatEntryOptions frag;
        frag.fragmented = true;
        vol.AddFile("/DOCS/DEEP/FRAG.BIN", fattool::Random(12000, 99), frag);
        tb::FatEntryOptions tail;
        for (uint32_t k = 0; k * vol.ClusterBytes() < 8000; ++k) tail.clusters.push_back(vol.ClusterCount() - 40 + k);
        vol.AddFile("/TAIL.BIN", fattool::Random(8000, 7), tail);
        vol.AddFile("/GONE.TXT", fattool::Random(3000, 5));
        vol.Delete("/GONE.TXT");
        manifest.clear();
        for (const tb::FatManifestEntry& e : vol.Manifest())
            if (!e.folder && !e.deleted) manifest[e.path.substr(1)] = tst::Md5::Of(e.bytes);
        if (damage) damage(vol);
        vol.Flush();
        if (edit) edit(img, vol);
        regions = {{0, 512},
                   {vol.FatOffset(), 1024},
                   {vol.RootDirOffset(), 512},
                   {vol.ClusterOffset(vol.Find("/DOCS").firstCluster), 1024},
                   {vol.ClusterOffset(vol.Find("/DOCS/DEEP").firstCluster), 512}};
        for (const auto& [at, value] : flips) {
            Bytes byte = img.Read(kOldStart * 512 + at, 1);
            byte[0] ^= value;
            img.Write(kOldStart * 512 + at, byte);
        }
    }
    std::string Path() const { return dir + "\\" + image; }
    void Serve() {
        Unserve();
        tb::DiskMapFile map;
        map.Disk(0, image, false);
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), dir));
        disk = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
        device = FatDevice{disk.get(), "disk 0", 512, kDiskSectors, {0, 0, 0}, 255, 63};
    }
    void Unserve() {
        disk.reset();
        plm::DiskMap::Uninstall();
    }
    // The toolkit's reading of the volume at `start` of the disk as it is now,
    // added to the batch (the image goes once the batch has run).
    size_t AddToolkitRead(uint64_t start) {
        return batch.Add(Path(), start, tst::ToolkitBatch::kDigests | tst::ToolkitBatch::kRemove);
    }
    // The tool run on the disk as Make left it: refused with nothing written
    // (true), or (false) the toolkit's reading of the volume at its place
    // after the run is added to the batch, to be held against the reading
    // `before` answers (its reading before the run, added to the batch then,
    // or kBuilt: the builder's files) (RunAndExpectCompared).
    bool RefusedOrAdded(Op op, const std::function<size_t()>& before, const std::string& run,
                        std::string* log = nullptr) {
        [&] { ASSERT_NO_FATAL_FAILURE(Serve()); }();
        if (!disk) return false;
        const size_t mark = g_strEngineLog.Length();
        const bool ok = Run(op);
        const uint64_t writes = plm::DiskMap::Active()->WriteRequests(0);
        Unserve();
        if (log) *log = g_strEngineLog.Get().substr(mark);
        if (!ok && writes == 0) return true;
        const size_t was = before();
        compares.push_back({was, AddToolkitRead(op == Op::Move ? kMovedStart : kOldStart),
                            run + (ok ? ": done" : ": failed after writing") + "\n" + g_strEngineLog.Get().substr(mark)});
        return false;
    }
    static constexpr size_t kBuilt = std::numeric_limits<size_t>::max();
    // The batch run: every file the toolkit read on a damaged volume reads
    // the same at the volume's place after each run that wrote, and each
    // volume of the batch was read.
    void RunAndExpectCompared() {
        EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
        for (size_t i = 0; i < batch.Size(); ++i) EXPECT_TRUE(batch[i].read) << "volume " << i << " of the batch";
        for (const Compare& c : compares) {
            const bool built = c.before == kBuilt;
            EXPECT_TRUE(built || batch[c.before].read) << c.run;
            EXPECT_TRUE(batch[c.after].read) << c.run;
            EXPECT_EQ("", tst::DigestDifference(built ? manifest : batch[c.before].DigestsAndComplaints(),
                                                batch[c.after].DigestsAndComplaints()))
                << c.run;
        }
    }
    // The toolkit read the volume of reading `at` as the builder wrote it:
    // every live file by its path with its bytes, nothing more, no complaint.
    void ExpectAsBuilt(size_t at, const std::string& volume) {
        EXPECT_TRUE(batch[at].read) << volume;
        EXPECT_EQ("", tst::DigestDifference(manifest, batch[at].DigestsAndComplaints())) << volume;
    }

    // The standalone check's verdict on the volume as Make left it; the
    // check writes nothing.
    bool CheckPasses(std::string* log) {
        [&] { ASSERT_NO_FATAL_FAILURE(Serve()); }();
        if (!disk) return false;
        const size_t mark = g_strEngineLog.Length();
        CFatEngine engine;
        int result = -1;
        const int passed =
            engine.CheckVolume(disk.get(), int64_t(kOldStart), int64_t(kVolumeSectors), kDiskSectors, 512, &result);
        EXPECT_EQ(passed, result);
        EXPECT_EQ(0u, plm::DiskMap::Active()->WriteRequests(0));
        Unserve();
        *log = g_strEngineLog.Get().substr(mark);
        return passed == 1;
    }

    // The shrink or the grow in place, or the move of the whole volume: true when done.
    bool Run(Op op) {
        uint64_t a = 0, b = 0;
        int result = 0, type = -1;
        FatProgressClock clock{};
        const int64_t start = int64_t(op == Op::Move ? kMovedStart : kOldStart);
        const int64_t size = int64_t(op == Op::Shrink ? kShrunkSectors : op == Op::Grow ? kGrownSectors : kVolumeSectors);
        const int ok = fat_resize_volume(&device, disk.get(), int64_t(kOldStart), int64_t(kVolumeSectors),
                                         int64_t(kOldStart + kVolumeSectors - 1), start, size, start + size - 1, 512,
                                         &a, &b, &result, &clock, &type);
        return ok == 1 && result == 1;
    }

    struct Region {
        uint64_t at, bytes;  // in the volume
    };
    std::vector<Region> regions;
    std::string dir, image = "disk.img";
    std::map<std::string, std::string> manifest;  // path ("DOCS/F0.BIN") -> MD5 of each live file Make wrote
    // The toolkit's readings of the test's volumes, made in one run at its
    // end; each reading after a run held against the one before it.
    struct Compare {
        size_t before, after;  // in the batch (before: or kBuilt)
        std::string run;       // which run, and its log
    };
    tst::ToolkitBatch batch;
    std::vector<Compare> compares;
    std::unique_ptr<plm::Device> disk;
    FatDevice device{};
    FatExceptionHandler previous = nullptr;
};

TEST_F(FatDamagedVolume, MutantsAreRefusedUnchangedOrKeepEveryFile) {
    // The sound volume shrinks and moves with every file.
    image = "sound.img";
    ASSERT_NO_FATAL_FAILURE(Make());
    const size_t sound = AddToolkitRead(kOldStart);
    for (const bool move : {false, true}) {
        const std::string run = move ? "sound, moved" : "sound, shrunk";
        SCOPED_TRACE(run);
        image = move ? "sound-moved.img" : "sound-shrunk.img";
        ASSERT_NO_FATAL_FAILURE(Make());
        ASSERT_NO_FATAL_FAILURE(Serve());
        const size_t mark = g_strEngineLog.Length();
        ASSERT_TRUE(Run(move ? Op::Move : Op::Shrink)) << g_strEngineLog.Get().substr(mark);
        Unserve();
        compares.push_back({sound, AddToolkitRead(move ? kMovedStart : kOldStart), run});
    }
    ASSERT_FALSE(regions.empty());
    std::mt19937 rng(20261214);
    constexpr int kMutants = 16;
    int refused = 0, done = 0;
    for (int m = 0; m < kMutants; ++m) {
        std::vector<std::pair<uint64_t, uint8_t>> flips;
        std::string what;
        for (int n = 1 + int(rng() % 3); n > 0; --n) {
            const Region& r = regions[rng() % regions.size()];
            flips.push_back({r.at + rng() % r.bytes, uint8_t(1 + rng() % 255)});
            what += " " + std::to_string(flips.back().first);
        }
        // The mutant as it is, read only once a tool wrote on a copy of it
        // (a reading held against nothing would go unnoticed), then a copy
        // of it for each tool.
        image = "mutant" + std::to_string(m) + ".img";
        ASSERT_NO_FATAL_FAILURE(Make(flips));
        const std::string mutant = Path();
        std::optional<size_t> wanted;
        const auto before = [&] {
            const unsigned what = tst::ToolkitBatch::kDigests | tst::ToolkitBatch::kRemove;
            if (!wanted) wanted = batch.Add(mutant, kOldStart, what);
            return *wanted;
        };
        for (const bool move : {false, true}) {
            const std::string run = "mutant " + std::to_string(m) + (move ? " moved, bytes" : " shrunk, bytes") + what;
            SCOPED_TRACE(run);
            image = "mutant" + std::to_string(m) + (move ? "-moved.img" : "-shrunk.img");
            ASSERT_NO_FATAL_FAILURE(Make(flips));
            ++(RefusedOrAdded(move ? Op::Move : Op::Shrink, before, run) ? refused : done);
        }
    }
    RunAndExpectCompared();
    ASSERT_EQ(15u, manifest.size());
    ExpectAsBuilt(sound, "the sound volume");
    // The run means something only when both outcomes occur.
    EXPECT_GT(refused, 0);
    EXPECT_GT(done, 0);
}

// Damage one kind at a time, among them the kinds the tools refused
// before: refused with nothing written, or done with every file whole; the
// standalone check fails what the tools refuse.
struct FatDamage {
    const char* name;
    std::function<void(tb::FatVolume&)> damage;
    std::function<void(tb::SparseImage&, const tb::FatVolume&)> edit;
    bool refused;
    const char* log;    // a refusal's words
    const char* check;  // the standalone check's words when it fails the volume; null: it passes
};

// The attribute byte of the short entry `name11` in `folder` set to 0: an
// ordinary file with no bit set, as a backup that clears the archive bit
// leaves it.
void ClearAttributes(tb::SparseImage& img, const tb::FatVolume& v, const std::string& folder, const char* name11) {
    for (size_t i = 0; i < v.EntryCount(folder); ++i) {
        const uint64_t at = v.VolumeOffset() + v.EntryOffset(folder, i);
        if (std::memcmp(img.Read(at, 11).data(), name11, 11) != 0) continue;
        img.Write(at + 11, Bytes{0});
        return;
    }
    ADD_FAILURE() << "no entry " << name11 << " in " << folder;
}

void PrintTo(const FatDamage& d, std::ostream* os) { *os << d.name; }

const FatDamage kFatDamage[] = {
    {"Sound", {}, {}, false, "", nullptr},
    {"FileSystemBiggerThanItsPartition", {},
     [](tb::SparseImage& img, const tb::FatVolume&) {
         Bytes total(4);
         const uint32_t sectors = uint32_t(kVolumeSectors + 1000);
         for (int i = 0; i < 4; ++i) total[size_t(i)] = uint8_t(sectors >> (8 * i));
         img.Write(kOldStart * 512 + 0x20, total);
     },
     true, "The file system is bigger than it's volume!", "expected sizes"},
    {"CrossLinkedChain",
     [](tb::FatVolume& v) { v.SetFatEntry(v.Find("/DOCS/F5.BIN").clusters.at(0), v.Find("/DOCS/F6.BIN").clusters.at(1)); },
     {}, true, "cross-linked", "cross-linked"},
    {"ChainLeavesTheVolume", [](tb::FatVolume& v) { v.SetFatEntry(v.Find("/DOCS/F7.BIN").clusters.at(0), 65000); }, {},
     true, "outside filesystem", "outside filesystem"},
    {"DirectoryCycle",
     [](tb::FatVolume& v) {
         const uint32_t docs = v.Find("/DOCS").clusters.at(0);
         v.SetFatEntry(docs, docs);
     },
     {}, true, "cross-linked", "cross-linked"},
    {"FatCopiesDiffer", {},
     [](tb::SparseImage& img, const tb::FatVolume& v) { img.Write(kOldStart * 512 + v.FatOffset(1) + 600, Bytes{0x37}); },
     true, "The FATs don't match", "The FATs don't match"},
    // Files whose attribute byte is 0, one at the volume's far end.
    {"FilesWithNoAttributeBits", {},
     [](tb::SparseImage& img, const tb::FatVolume& v) {
         ClearAttributes(img, v, "/DOCS", "F5      BIN");
         ClearAttributes(img, v, "/", "TAIL    BIN");
     },
     false, "", nullptr},
    {"CrossLinkIntoAFileWithNoAttributeBits",
     [](tb::FatVolume& v) { v.SetFatEntry(v.Find("/DOCS/F5.BIN").clusters.at(0), v.Find("/DOCS/F6.BIN").clusters.at(1)); },
     [](tb::SparseImage& img, const tb::FatVolume& v) { ClearAttributes(img, v, "/DOCS", "F6      BIN"); }, true,
     "cross-linked", "cross-linked"},
};

class FatDamageCases : public FatDamagedVolume, public ::testing::WithParamInterface<FatDamage> {};

TEST_P(FatDamageCases, RefusedUnchangedOrEveryFileWhole) {
    const FatDamage& c = GetParam();
    // The damaged volume as it is, then a copy of it for each tool. Damage
    // that is not refused costs no file: the toolkit reads the damaged
    // volume as the builder wrote it, and each tool's result too. (A tool
    // that refuses writes nothing, which the disk map counts.)
    image = "damaged.img";
    ASSERT_NO_FATAL_FAILURE(Make({}, c.damage, c.edit));
    const size_t damaged = c.refused ? kBuilt : AddToolkitRead(kOldStart);
    std::string log;
    EXPECT_EQ(c.check == nullptr, CheckPasses(&log)) << log;
    if (c.check) {
        EXPECT_NE(std::string::npos, log.find(c.check)) << log;
    }
    for (const Op op : {Op::Shrink, Op::Grow, Op::Move}) {
        const std::string run = op == Op::Shrink ? "shrink" : op == Op::Grow ? "grow" : "move";
        SCOPED_TRACE(run);
        image = run + ".img";
        ASSERT_NO_FATAL_FAILURE(Make({}, c.damage, c.edit));
        EXPECT_EQ(c.refused, RefusedOrAdded(op, [] { return kBuilt; }, run, &log)) << log;
        if (c.refused) {
            EXPECT_NE(std::string::npos, log.find(c.log)) << log;
        }
    }
    RunAndExpectCompared();
    ASSERT_EQ(15u, manifest.size());
    if (damaged != kBuilt) ExpectAsBuilt(damaged, "the damaged volume");
}

INSTANTIATE_TEST_SUITE_P(Table, FatDamageCases, ::testing::ValuesIn(kFatDamage),
                         [](const ::testing::TestParamInfo<FatDamage>& i) { return std::string(i.param.name); });

} // namespace fatdamage
