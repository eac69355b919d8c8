// Resizing, moving and converting FAT16 and FAT32 volumes on image-backed
// disks: every result is read back by the engine's own cursors and chains and
// by the forensic toolkit, and the bytes around the volume never change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "fat/FatEngineException.h"
#include "fat/FatResize.h"
#include "tests/fat/FatToolFixture.h"
#include "tests/support/Md5.h"

namespace {

using fattool::Bytes;
using fattool::Tree;

constexpr uint64_t kBase = 63;     // where the old volume starts unless a case says otherwise
constexpr uint64_t kEdge = 64;     // pattern sectors after the farthest end

Bytes PatternAround() { return {0x3C, 0xA5, 0x5A, 0xC3}; }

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

Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(g());
    return b;
}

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

class FatResizeTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = fat_exception_set_handler(TestHandler);
        g_typeAnswer = 0;
    }
    void TearDown() override {
        fat_exception_set_handler(previous);
        disk.reset();
        plm::DiskMap::Uninstall();
    }

    // A disk with room for both places, the old volume at kBase + oldStart
    // holding a small tree (files spread to the end of the volume), the
    // pattern everywhere outside [first, last].
    void MakeDisk(const ResizeCase& c) {
        dir = tst::ScratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        oldStart = kBase + c.oldStart;
        oldSectors = c.sectors;
        newStart = static_cast<uint64_t>(int64_t(kBase) + c.newStart);
        newSectors = c.newSectors;
        first = std::min(oldStart, newStart);
        last = std::max(oldStart + oldSectors, newStart + newSectors);  // one past
        total = last + kEdge;
        tb::SparseImage img(dir + "\\disk.img", total * 512);
        img.Fill(0, first, PatternAround());
        img.Fill(last, kEdge, PatternAround());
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
        vol.Flush();
        manifest = vol.Manifest();
    }
    void Attach(const std::string& faults = "") {
        disk.reset();
        plm::DiskMap::Uninstall();
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", false);
        if (!faults.empty()) map.Fault(0, faults);
        tst::InstallDiskMap(map.Text(), dir);
        disk = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
        device = FatDevice{disk.get(), "disk 0", 512, total, {0, 0, 0}, 255, 63};
    }
    // The resize of the whole request; its answer, with the result code and type.
    int Resize(int* result, int* type, uint64_t* moved = nullptr) {
        uint64_t a = 0, b = 0;
        FatProgressClock clock{};
        const int ok = fat_resize_volume(&device, disk.get(), int64_t(oldStart), int64_t(oldSectors),
                                         int64_t(oldStart + oldSectors - 1), int64_t(newStart), int64_t(newSectors),
                                         int64_t(newStart + newSectors - 1), 512, &a, &b, result, &clock, type);
        if (moved) *moved = a;
        EXPECT_EQ(a, b);
        return ok;
    }
    // The tree as the engine reads it from [start, start + count).
    Tree ReadTree(uint64_t start, uint64_t count) {
        Tree tree;
        FatRegion region{};
        EXPECT_EQ(1, fat_region_init(&region, &device, int64_t(start), int64_t(count)));
        FatVolume* volume = fat_open_full(&region);
        if (!volume) {
            ADD_FAILURE() << "volume does not open: " << g_strEngineLog.Get();
            return tree;
        }
        fattool::TreeRead r{volume, 512, &tree, {}};
        if (!fat_dir_walk(volume, 512, fattool::VisitForTree, &r)) ADD_FAILURE() << "walk failed: " << r.error;
        fat_volume_close(volume);
        return tree;
    }
    Tree Expected() const {
        Tree tree;
        for (const auto& e : manifest) {
            if (e.deleted) continue;
            std::string path = e.path;
            std::replace(path.begin(), path.end(), '/', '\\');
            if (e.folder) tree[path + "\\"] = {};
            else tree[path] = e.bytes;
        }
        return tree;
    }
    // Path ("DOCS/F1.BIN") -> MD5 of every live file as the toolkit reads them.
    std::map<std::string, std::string> ToolkitDigests(uint64_t start) const {
        const std::string img = "'" + tst::LinuxPath(dir + "\\disk.img") + "'";
        const std::string o = " -o " + std::to_string(start) + " ";
        const std::string out = tst::RunLinuxCommand(
            "fls -F -r -p" + o + img + " | grep -v '\\*' | grep -v '[$]' | while IFS=\"$(printf '\\t')\" read -r a p; do i=${a##* }; "
            "i=${i%:}; printf '%s %s\\n' \"$(icat" + o + img + " $i | md5sum | cut -c1-32)\" \"$p\"; done");
        std::map<std::string, std::string> digests;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            const size_t space = line.find(' ');
            if (space == 32) digests[line.substr(33)] = line.substr(0, 32);
        }
        return digests;
    }
    std::map<std::string, std::string> ExpectedDigests() const {
        std::map<std::string, std::string> digests;
        for (const auto& e : manifest)
            if (!e.deleted && !e.folder) digests[e.path.substr(1)] = tst::Md5::Of(e.bytes);
        return digests;
    }
    void ExpectAroundIntact() {
        Bytes sector(512);
        for (uint64_t s = 0; s < total; s = s + 1 == first ? last : s + 1) {
            ASSERT_TRUE(disk->ReadAt(s * 512, sector.data(), 512));
            for (size_t i = 0; i < sector.size(); ++i)
                if (sector[i] != PatternAround()[i % 4]) {
                    ADD_FAILURE() << "sector " << s << " outside the volumes changed";
                    return;
                }
        }
    }
    void ExpectResized(int type) {
        EXPECT_EQ(Expected(), ReadTree(newStart, newSectors));
        const std::string stat = tst::RunLinuxCommand("fsstat -o " + std::to_string(newStart) + " '" +
                                                      tst::LinuxPath(dir + "\\disk.img") + "'");
        EXPECT_NE(std::string::npos, stat.find(type == kFatType32 ? "FAT32" : "FAT16")) << stat;
        EXPECT_EQ(ExpectedDigests(), ToolkitDigests(newStart));
        ExpectAroundIntact();
    }

    FatExceptionHandler previous = nullptr;
    CFatEngine engine;
    std::string dir;
    uint64_t oldStart = 0, oldSectors = 0, newStart = 0, newSectors = 0, first = 0, last = 0, total = 0;
    std::vector<tb::FatManifestEntry> manifest;
    std::unique_ptr<plm::Device> disk;
    FatDevice device{};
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
    ASSERT_EQ(Expected(), ReadTree(oldStart, oldSectors));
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

} // namespace
