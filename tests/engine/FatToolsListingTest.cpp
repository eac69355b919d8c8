// The FAT tools judged by what the full partition scan gets back from the
// disk: after a format (with files then put on the volume by the FAT
// engine's own primitives), a new label, and a resize (shrink, grow, move and
// the FAT16/FAT32 conversions the size forces), the scan lists the same live
// files, with the same names, sizes and content digests, as before. Deleted
// files are not expected to survive a resize, and the scan's listing of
// live files leaves them out anyway.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fat/tools/FatFormat.h"
#include "fat/tools/FatResize.h"
#include "fat/volume/FatEngineException.h"
#include "tests/engine/PartitionListing.h"
#include "tests/fat/FatToolFixture.h"
#include "tests/support/Md5.h"

namespace {

using fattool::Bytes;
using plst::ListedFile;
using plst::ScanKind;

constexpr uint64_t kEdge = 64;  // sectors after the farthest end of a resize

// The builder's volumes can draw the warning about a layout Windows would
// not have chosen: carried on. Nobody answers the type question, so a
// resized volume keeps its type when it can.
int CarryOnHandler(const FatEngineException& e) {
    if (e.nType == kFatExWarning && e.nOptions == kFatExIgnoreCancel &&
        std::strstr(e.pszMessage, "expected sizes") != nullptr)
        return kFatExIgnore;
    return fat_exception_default_handler(e);
}

Bytes Data(size_t n, uint32_t seed) { return rect::Pattern(n, seed); }

class FatToolsListing : public fattool::FatToolFixture {
protected:
    void SetUp() override { previous = fat_exception_set_handler(CarryOnHandler); }
    void TearDown() override {
        fat_exception_set_handler(previous);
        fattool::FatToolFixture::TearDown();
    }

    // The full partition scan's live files of the FAT volume at [start, start + count).
    std::vector<ListedFile> List(uint64_t start, uint64_t count, bool fat32) {
        const plst::Listing l =
            plst::ListPartition(0, start, count, fat32 ? ScanKind::Fat32 : ScanKind::Fat16, dir + "\\out");
        EXPECT_TRUE(l.ok) << l.error;
        return l.files;
    }
    void Relabel(uint64_t start, bool fat32, const char* label) {
        Close();
        ASSERT_EQ(1, engine.WriteLabel(disk.get(), start * 512, fat32 ? "FAT32" : "FAT16", label, 512))
            << g_strEngineLog.Get();
    }

    FatExceptionHandler previous = nullptr;
};

// Formatted FAT16 and FAT32 volumes with files put on them by the engine's
// primitives list exactly those files; a new label leaves the listing as it was.
TEST_F(FatToolsListing, FormatThenFilesThenLabel) {
    struct Case {
        const char* type;
        int code;
        uint64_t sectors;
    };
    const Case cases[] = {{"FAT16", 4, 160000}, {"FAT32", 1, 70000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const bool fat32 = fat_type_from_name(c.type) == kFatType32;
        ASSERT_NO_FATAL_FAILURE(MakeBlankDisk(c.sectors));
        ASSERT_NO_FATAL_FAILURE(Attach());
        FatDevice* d = &device;
        uint64_t percent = 0, counter = 0;
        ASSERT_EQ(1, engine.FormatVolume(&d, disk.get(), c.code, fattool::kStart * 512, "FRESH", fattool::kStart,
                                         c.sectors, fattool::kStart + c.sectors - 1, c.type, &percent, &counter))
            << g_strEngineLog.Get();
        ASSERT_TRUE(Open()) << g_strEngineLog.Get();
        const size_t cluster = static_cast<size_t>(volume->pInfo->nClusterBytes);
        const Bytes one = Data(5 * cluster + 17, 1), two = Data(cluster, 2), three = Data(100, 3);
        ASSERT_TRUE(fattool::AddRootFile(volume, "ONE     BIN", one));
        ASSERT_TRUE(fattool::AddRootFile(volume, "TWO     DAT", two));
        ASSERT_TRUE(fattool::AddRootFile(volume, "THREE   TXT", three));
        Close();

        const std::vector<ListedFile> formatted = List(fattool::kStart, c.sectors, fat32);
        EXPECT_EQ(formatted, (std::vector<ListedFile>{{"ONE.BIN", one.size(), tst::Md5::Of(one)},
                                                      {"THREE.TXT", three.size(), tst::Md5::Of(three)},
                                                      {"TWO.DAT", two.size(), tst::Md5::Of(two)}}));
        ASSERT_NO_FATAL_FAILURE(Relabel(fattool::kStart, fat32, "RELABELLED"));
        EXPECT_EQ(formatted, List(fattool::kStart, c.sectors, fat32));
        ExpectSurroundingIntact();
    }
}

struct ResizeCase {
    const char* name;
    tb::FatKind kind;
    uint64_t sectors;  // old size, at kStart
    uint32_t spc;
    uint64_t newOffset;  // the new start, sectors after kStart
    uint64_t newSectors;
    int expectType;
};

const ResizeCase kResizes[] = {
    {"Fat16Shrink", tb::FatKind::Fat16, 200000, 4, 0, 140000, kFatType16},
    {"Fat32Grow", tb::FatKind::Fat32, 70000, 1, 0, 100000, kFatType32},
    {"Fat32MoveRight", tb::FatKind::Fat32, 80000, 1, 2500, 80000, kFatType32},
    {"Fat16GrowToFat32", tb::FatKind::Fat16, 70000, 2, 0, 140000, kFatType32},
    {"Fat32ShrinkToFat16", tb::FatKind::Fat32, 140000, 2, 0, 66000, kFatType16},
};

class FatResizeListing : public FatToolsListing, public ::testing::WithParamInterface<ResizeCase> {};

// A volume with folders, long names, a fragmented file, deleted files and
// data at its far end (which a shrink must move) is relabelled and then
// resized; the scan lists the same live files after each step.
TEST_P(FatResizeListing, SameLiveFilesAfterLabelAndResize) {
    const ResizeCase& c = GetParam();
    dir = tst::ScratchFolder(std::string("fat-resize-listing-") + c.name);
    const uint64_t oldStart = fattool::kStart, newStart = oldStart + c.newOffset;
    const uint64_t total = std::max(oldStart + c.sectors, newStart + c.newSectors) + kEdge;
    {
        tb::SparseImage img(dir + "\\disk.img", total * 512);
        tb::FatVolume vol(img, oldStart, fattool::Format(c.kind, c.sectors, c.spc));
        vol.AddFile("/Read me first.txt", Data(700, 1));
        vol.AddFolder("/Documents");
        for (int i = 0; i < 12; ++i)
            vol.AddFile("/Documents/report " + std::to_string(i) + ".bin", Data(size_t(i) * 1613 + 1, 10 + i));
        vol.AddFolder("/Documents/Deep");
        tb::FatEntryOptions frag;
        frag.fragmented = true;
        vol.AddFile("/Documents/Deep/FRAG.BIN", Data(30000, 99), frag);
        vol.AddFile("/Documents/Deep/gone.bin", Data(4000, 5));
        vol.Delete("/Documents/Deep/gone.bin");
        // A file at the far end, past any shrunk end.
        tb::FatEntryOptions tail;
        const uint32_t perFile = (20000 + vol.ClusterBytes() - 1) / vol.ClusterBytes();
        for (uint32_t k = 0; k < perFile; ++k) tail.clusters.push_back(vol.ClusterCount() - 200 + k);
        vol.AddFile("/Tail end.bin", Data(20000, 7), tail);
        vol.Flush();
    }
    ASSERT_NO_FATAL_FAILURE(Serve(""));
    device = FatDevice{disk.get(), "disk 0", 512, total, {0, 0, 0}, 255, 63};
    const bool fat32 = c.kind == tb::FatKind::Fat32;

    const std::vector<ListedFile> before = List(oldStart, c.sectors, fat32);
    ASSERT_EQ(15u, before.size());
    ASSERT_NO_FATAL_FAILURE(Relabel(oldStart, fat32, "LABELLED"));
    EXPECT_EQ(before, List(oldStart, c.sectors, fat32));

    uint64_t moved = 0, counted = 0;
    int result = 0, type = -1;
    FatProgressClock clock{};
    ASSERT_EQ(1, fat_resize_volume(&device, disk.get(), int64_t(oldStart), int64_t(c.sectors),
                                   int64_t(oldStart + c.sectors - 1), int64_t(newStart), int64_t(c.newSectors),
                                   int64_t(newStart + c.newSectors - 1), 512, &moved, &counted, &result, &clock,
                                   &type))
        << g_strEngineLog.Get();
    ASSERT_EQ(c.expectType, type);
    EXPECT_EQ(before, List(newStart, c.newSectors, type == kFatType32));
}

INSTANTIATE_TEST_SUITE_P(Table, FatResizeListing, ::testing::ValuesIn(kResizes),
                         [](const ::testing::TestParamInfo<ResizeCase>& i) { return std::string(i.param.name); });

} // namespace
