// Volumes the engine writes, read as the type it meant: formats just below
// and above each cluster-count boundary (the FAT standard decides the type
// by the count: below 4,085 FAT12, below 65,525 FAT16, else FAT32), the
// largest cluster, the 32-bit sector total, resizes across the FAT16/FAT32
// boundary both ways and a label on each result. Every volume written passes
// the engine's own check, the toolkit names the type meant (of all but the
// volume of millions of clusters) and the used-space scan counts only what
// is used; every refusal writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "fat/tools/FatFormat.h"
#include "fat/tools/FatResize.h"
#include "fat/volume/FatEngineException.h"
#include "platform/ByteView.h"
#include "tests/fat/FatToolFixture.h"
#include "tests/support/ToolkitBatch.h"

namespace {

using fattool::Bytes;
using fattool::kStart;

// The builder's FAT16 layouts are not always the one the engine would
// choose; the resize's size check warns about that and a test carries on.
int CarryOnPastLayoutWarning(const FatEngineException& e) {
    if (e.nType == kFatExWarning && e.nOptions == kFatExIgnoreCancel &&
        std::strstr(e.pszMessage, "expected sizes") != nullptr)
        return kFatExIgnore;
    return fat_exception_default_handler(e);
}

enum class ReaderOp { Format, Create, Resize };
constexpr int kRefused = -1;
constexpr uint64_t k2To32 = 1ull << 32;

struct ReaderCase {
    const char* what;
    ReaderOp op;
    int type;                // format: the type asked for; resize: the old volume's
    int code;                // format: the cluster-size code (1: the engine picks)
    uint64_t sectors;        // format: the volume; resize: the new size
    uint64_t oldSectors;     // resize: the old volume
    uint32_t oldSpc;         // resize: its sectors per cluster
    int expectType;          // kRefused: nothing may be written
    int64_t clusterSectors;  // 0: not checked
    int64_t clusterCount;    // 0: not checked
    const char* log;         // a refusal's text
};

constexpr const char* kTooBig16 = "Partition too big/small for a FAT16 file system.Please try other cluster size.";
constexpr const char* kTooBig32 = "Partition too big/small for a FAT32 file system.Please try other cluster size.";

// Sizes are those at which the layout reaches the count named (1-sector
// clusters on FAT32, 2-sector ones on FAT16, 512 root entries).
const ReaderCase kReaderCases[] = {
    // FAT16 never goes below its floor of 32,760 clusters, far above FAT12's.
    {"FAT16 of 4,084 clusters", ReaderOp::Format, kFatType16, 2, 8234, 0, 0, kRefused, 0, 0, kTooBig16},
    {"FAT16 of 4,085 clusters", ReaderOp::Format, kFatType16, 2, 8236, 0, 0, kRefused, 0, 0, kTooBig16},
    {"FAT16 of 32,759 clusters", ReaderOp::Format, kFatType16, 2, 65808, 0, 0, kRefused, 0, 0, kTooBig16},
    {"FAT16 of 32,760 clusters", ReaderOp::Format, kFatType16, 2, 65810, 0, 0, kFatType16, 2, 32760, nullptr},
    {"FAT16 of 65,520 clusters", ReaderOp::Format, kFatType16, 2, 131586, 0, 0, kFatType16, 2, 65520, nullptr},
    {"FAT16 of 65,521 clusters", ReaderOp::Format, kFatType16, 2, 131588, 0, 0, kRefused, 0, 0, kTooBig16},
    // FAT32 starts where the standard's FAT16 ends.
    {"FAT32 of 65,524 clusters", ReaderOp::Format, kFatType32, 1, 66588, 0, 0, kRefused, 0, 0, kTooBig32},
    {"FAT32 of 65,525 clusters", ReaderOp::Format, kFatType32, 1, 66589, 0, 0, kFatType32, 1, 65525, nullptr},
    // The automatic pick would start at 256 sectors per cluster here.
    {"FAT32 of 300,000,000 sectors", ReaderOp::Format, kFatType32, 1, 300000000, 0, 0, kFatType32, 128, 0, nullptr},
    {"FAT32 of 2^32 sectors", ReaderOp::Format, kFatType32, 1, k2To32, 0, 0, kRefused, 0, 0, kTooBig32},
    {"FAT32 of 2^32 sectors in 64 KB clusters", ReaderOp::Format, kFatType32, 128, k2To32, 0, 0, kRefused, 0, 0,
     kTooBig32},
    {"FAT32 created on 2^32 sectors", ReaderOp::Create, kFatType32, 1, k2To32, 0, 0, kRefused, 0, 0, kTooBig32},
    // Resizes across the boundary.
    {"FAT16 grown into FAT32", ReaderOp::Resize, kFatType16, 0, 140000, 70000, 2, kFatType32, 2, 0, nullptr},
    {"FAT16 grown to 65,524 FAT32 clusters of 2 sectors", ReaderOp::Resize, kFatType16, 0, 132110, 70000, 2, kFatType32,
     1, 0, nullptr},
    {"FAT16 grown to 65,525 FAT32 clusters of 2 sectors", ReaderOp::Resize, kFatType16, 0, 132112, 70000, 2, kFatType32,
     2, 65525, nullptr},
    {"FAT32 shrunk into FAT16", ReaderOp::Resize, kFatType32, 0, 66000, 140000, 2, kFatType16, 2, 0, nullptr},
    {"FAT32 grown to 2^32 sectors", ReaderOp::Resize, kFatType32, 0, k2To32, 70000, 1, kRefused, 0, 0, kTooBig32},
};

const char* ReaderTypeName(int type) { return type == kFatType32 ? "FAT32" : "FAT16"; }

class FatReaderAgreement : public fattool::FatToolFixture {
protected:
    void SetUp() override { previous = fat_exception_set_handler(CarryOnPastLayoutWarning); }
    void TearDown() override {
        fat_exception_set_handler(previous);
        fattool::FatToolFixture::TearDown();
    }

    // The old volume of a resize at kStart, on a disk with room for the new
    // size, holding a few files and a label in its boot sector.
    void MakeOldVolume(const ReaderCase& c) {
        auto img = NewImage(std::max(c.oldSectors, c.sectors));
        tb::FatFormat f = fattool::Format(c.type == kFatType32 ? tb::FatKind::Fat32 : tb::FatKind::Fat16,
                                          c.oldSectors, c.oldSpc);
        f.label = "OLDLABEL";
        tb::FatVolume vol(*img, kStart, f);
        vol.AddFile("/README.TXT", tb::Pattern(700, 1));
        vol.AddFolder("/DOCS");
        for (int i = 0; i < 6; ++i) vol.AddFile("/DOCS/F" + std::to_string(i) + ".BIN", tb::Pattern(size_t(i) * 3001 + 5, 9));
        vol.Flush();
        manifest = vol.Manifest();
    }

    // Runs the case's operation; its answer.
    int Run(const ReaderCase& c) {
        switch (c.op) {
        case ReaderOp::Format: return engine.Format(&region, c.code, "", ReaderTypeName(c.type), nullptr, nullptr);
        case ReaderOp::Create: {
            FatVolume* created = fat_create(&region, c.type);
            if (!created) return 0;
            fat_volume_close(created);
            return 1;
        }
        case ReaderOp::Resize: {
            uint64_t a = 0, b = 0;
            int result = 0, type = -1;
            FatProgressClock clock{};
            const int64_t start = int64_t(kStart);
            return fat_resize_volume(&device, disk.get(), start, int64_t(c.oldSectors),
                                     start + int64_t(c.oldSectors) - 1, start, int64_t(c.sectors),
                                     start + int64_t(c.sectors) - 1, 512, &a, &b, &result, &clock, &type);
        }
        }
        return 0;
    }

    // What both readers must find on the volume of `count` sectors at kStart.
    void ExpectReadAs(const ReaderCase& c, uint64_t count, bool toolkit) {
        const int type = c.expectType;
        int result = 0;
        const size_t mark = LogMark();
        EXPECT_EQ(1, engine.CheckVolume(disk.get(), int64_t(kStart), int64_t(count), device.qwLength, 512, &result))
            << LogSince(mark);
        ASSERT_EQ(1, fat_region_init(&region, &device, int64_t(kStart), int64_t(count)));
        ASSERT_TRUE(Open()) << LogSince(mark);
        const FatVolumeInfo& info = *volume->pInfo;
        EXPECT_EQ(type, info.nFatType);
        if (c.clusterSectors) {
            EXPECT_EQ(c.clusterSectors, info.qwClusterSectors);
        }
        if (c.clusterCount) {
            EXPECT_EQ(c.clusterCount, info.qwClusterCount);
        }
        const uint64_t spc = uint64_t(info.qwClusterSectors), free = uint64_t(info.pFat->qwFreeCount);
        const uint64_t usedClusters = uint64_t(info.qwClusterCount) - free;

        // The boot sector carries the one type's text and fields.
        const Bytes boot = BootSector();
        const plm::ByteView b(boot.data(), 512);
        EXPECT_EQ(0, std::memcmp(&boot[type == kFatType32 ? 82 : 54], ReaderTypeName(type), 5));
        EXPECT_NE(0, std::memcmp(&boot[type == kFatType32 ? 54 : 82], "FAT", 3));
        EXPECT_EQ(0xEB, boot[0]);
        EXPECT_GE(boot[1] + 2, type == kFatType32 ? 90 : 62) << "the jump passes the type's fields";
        EXPECT_EQ(count, b.u16(19) ? b.u16(19) : b.u32(32));
        if (type == kFatType32) {
            Bytes fsInfo(512);
            ASSERT_TRUE(disk->ReadAt((kStart + 1) * 512, fsInfo.data(), 512));
            const uint32_t hint = plm::ByteView(fsInfo.data(), 512).u32(492);
            EXPECT_TRUE(hint == 0xFFFFFFFFu || (hint >= 2 && int64_t(hint) < info.qwClusterCount + 2)) << hint;
        }

        // The used-space scan counts the used clusters and no more than the
        // metadata besides.
        uint64_t total = 0;
        const uint64_t used = scanner.ScanFatUsage(disk.get(), 0, kStart * 512, 512, &total);
        EXPECT_EQ(count, total);
        EXPECT_GE(used, usedClusters * spc);
        EXPECT_LE(used, count - free * spc);

        if (c.op == ReaderOp::Resize) {
            EXPECT_EQ(Expected(), ReadTree());
        }
        if (!toolkit) return;
        // The toolkit agrees on the type and the layout (a copy of the volume
        // as it is now: the label goes on it next).
        const uint64_t lastCluster = uint64_t(info.qwClusterCount) + 1;
        StatCheck check{batch.AddCopy(ImagePath(), kStart, tst::ToolkitBatch::kStat),
                        {std::string("File System Type: ") + ReaderTypeName(type),
                         "Cluster Size: " + std::to_string(spc * 512),
                         "Total Cluster Range: 2 - " + std::to_string(lastCluster)},
                        std::string(c.what) + ", as written"};
        if (c.op == ReaderOp::Resize) {
            check.lines.push_back("OEM Name: MSDOS5.0");
            check.lines.push_back("Volume Label (Boot Sector): OLDLABEL");
        }
        stats.push_back(check);
    }

    // The writer of the volume's type labels it; the other type's writer
    // answers 0 and writes nothing.
    void ExpectLabelled(const char* what, int type, uint64_t count, bool toolkit) {
        Close();
        const int other = type == kFatType32 ? kFatType16 : kFatType32;
        const uint64_t writes = Writes();
        size_t mark = LogMark();
        EXPECT_EQ(0, engine.WriteLabel(disk.get(), kStart * 512, ReaderTypeName(other), "WRONGTYPE", 512));
        EXPECT_NE(std::string::npos, LogSince(mark).find("no label was written")) << LogSince(mark);
        EXPECT_EQ(writes, Writes());
        mark = LogMark();
        ASSERT_EQ(1, engine.WriteLabel(disk.get(), kStart * 512, ReaderTypeName(type), "NEWLABEL", 512)) << LogSince(mark);
        EXPECT_EQ(1, engine.CheckVolume(disk.get(), int64_t(kStart), int64_t(count), device.qwLength, 512, nullptr))
            << LogSince(mark);
        if (!toolkit) return;
        stats.push_back({batch.Add(ImagePath(), kStart, tst::ToolkitBatch::kStat | tst::ToolkitBatch::kRemove),
                         {std::string("File System Type: ") + ReaderTypeName(type),
                          "Volume Label (Root Directory): NEWLABEL"},
                         std::string(what) + ", labelled"});
    }

    // The toolkit's reports (fsstat) of the volumes, made in one run at the
    // end, and the lines each must hold.
    struct StatCheck {
        size_t at;  // in the batch
        std::vector<std::string> lines;
        std::string what;
    };
    void ExpectStats() {
        Close();
        disk.reset();
        plm::DiskMap::Uninstall();
        EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
        for (const StatCheck& check : stats) {
            SCOPED_TRACE(check.what);
            const tst::ToolkitRead& read = batch[check.at];
            EXPECT_TRUE(read.read);
            for (const std::string& line : check.lines) EXPECT_NE(std::string::npos, read.fsstat.find(line)) << read.fsstat;
        }
    }

    CFatEngine scanner;
    FatExceptionHandler previous = nullptr;
    tst::ToolkitBatch batch;
    std::vector<StatCheck> stats;
};

TEST_F(FatReaderAgreement, EveryVolumeWrittenReadsAsTheTypeMeant) {
    int n = 0;
    for (const ReaderCase& c : kReaderCases) {
        SCOPED_TRACE(c.what);
        image = "volume" + std::to_string(++n) + ".img";
        if (c.op == ReaderOp::Resize) {
            ASSERT_NO_FATAL_FAILURE(MakeOldVolume(c));
        } else {
            ASSERT_NO_FATAL_FAILURE(MakeBlankDisk(c.sectors));
        }
        ASSERT_NO_FATAL_FAILURE(Attach());
        const uint64_t writes = Writes();
        const size_t mark = LogMark();
        const int answer = Run(c);
        ASSERT_NO_FATAL_FAILURE(ExpectSurroundingIntact());
        if (c.expectType == kRefused) {
            EXPECT_EQ(0, answer);
            EXPECT_EQ(writes, Writes()) << "a refusal writes nothing";
            EXPECT_NE(std::string::npos, LogSince(mark).find(c.log)) << LogSince(mark);
            continue;
        }
        ASSERT_EQ(1, answer) << LogSince(mark);
        // The toolkit takes most of a minute to open a volume of millions of
        // clusters: that one is left to the engine's own readers (the
        // toolkit reads 128-sector clusters in the format test of every code).
        const bool toolkit = c.sectors < 100000000;
        ASSERT_NO_FATAL_FAILURE(ExpectReadAs(c, c.sectors, toolkit));
        ASSERT_NO_FATAL_FAILURE(ExpectLabelled(c.what, c.expectType, c.sectors, toolkit));
    }
    ExpectStats();
}

} // namespace
