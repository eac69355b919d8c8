// Formatting and creating FAT volumes: every cluster-size code of FAT16 and
// FAT32, each result read back by the engine's own cursors and chains (with
// a file put on the new volume through the engine's primitives) and by the
// forensic toolkit's readers; the sectors around the volume untouched; a
// failed write at each stage ends the format with 0; a size that has no
// layout for the code refused before anything is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "fat/tools/FatFormat.h"
#include "fat/tools/FatLabel.h"
#include "tests/fat/FatToolFixture.h"
#include "tests/support/LinuxCommand.h"
#include "tests/support/Md5.h"

namespace {

using fattool::Bytes;
using FatFormatTest = fattool::FatToolFixture;
using fattool::AddRootFile;

// Bytes that differ from sector to sector: without the i / 509 term byte 512 would equal byte 0,
// since 512 * 13 = 26 * 256 (seed 1: both 31); with it byte 512 is 32.
Bytes FormatData(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed * 31 + i * 13 + i / 509);
    return b;
}

} // namespace

TEST_F(FatFormatTest, EveryClusterSizeCodeGivesAVolumeBothReadersRead) {
    struct Case {
        const char* type;
        int code;
        uint64_t sectors;
        // Not always the code: FAT16 with code 1 on 200,000 sectors must give 4 sectors a cluster,
        // while FAT32 with code 1 gives 1.
        int64_t clusterSectors;  // what the boot sector must say
    };
    const Case cases[] = {
        {"FAT16", 2, 80000, 2},        {"fat", 4, 160000, 4},         {"FAT16", 8, 300000, 8},
        {"FAT16", 16, 600000, 16},     {"FAT16", 32, 1200000, 32},    {"FAT16", 64, 2400000, 64},
        {"FAT16", 1, 200000, 4},       {"FAT32", 1, 70000, 1},        {"fat32", 2, 140000, 2},
        {"FAT32", 4, 280000, 4},       {"FAT32", 8, 560000, 8},       {"FAT32", 16, 1100000, 16},
        {"FAT32", 32, 2200000, 32},    {"FAT32", 64, 4400000, 64},    {"FAT32", 128, 8800000, 128},
    };
    // The toolkit reads each volume, kept apart, in one run after the formats.
    struct Read {
        std::string what, label;
        bool fat32;
        int64_t clusterSectors;
        std::string digest;  // of DATA.BIN
    };
    // Kept per case, in the order of `commands`, so the i-th output of the toolkit run is checked
    // against reads[i].
    std::vector<Read> reads;
    std::vector<std::string> commands, images;
    int n = 0;
    for (const Case& c : cases) {
        const std::string what = std::string(c.type) + " code " + std::to_string(c.code);
        SCOPED_TRACE(what);
        // A name of its own for each case, since all the images stay on disk until the toolkit has
        // read them after the loop (each is removed at the end of its check).
        image = "volume" + std::to_string(n + 1) + ".img";
        ASSERT_NO_FATAL_FAILURE(MakeBlankDisk(c.sectors));
        ASSERT_NO_FATAL_FAILURE(Attach());
        FatDevice* d = &device;
        uint64_t percent = 0, counter = 0;
        const std::string label = "VOL" + std::to_string(++n);
        // The byte offset must be the first sector's (kStart * 512); the last test shows offset 0
        // refused. The percent and counter outputs are held to fixed values after the format.
        ASSERT_EQ(1, engine.FormatVolume(&d, disk.get(), c.code, fattool::kStart * 512, label.c_str(), fattool::kStart,
                                         c.sectors, fattool::kStart + c.sectors - 1, c.type, &percent, &counter))
            << g_strEngineLog.Get();
        EXPECT_EQ(30u, percent);
        EXPECT_EQ(29u, counter);
        ASSERT_NO_FATAL_FAILURE(ExpectSurroundingIntact());

        // The engine opens what it wrote, with the layout asked for.
        ASSERT_TRUE(Open()) << g_strEngineLog.Get();
        // Read from the name through the engine's own parser, so lower-case "fat" counts as FAT16
        // and "fat32" as FAT32.
        const bool fat32 = fat_type_from_name(c.type) == kFatType32;
        EXPECT_EQ(fat32 ? kFatType32 : kFatType16, volume->pInfo->nFatType);
        EXPECT_EQ(c.clusterSectors, volume->pInfo->qwClusterSectors);
        // On FAT32 the root must start at cluster 2 (qwRootCluster - 1 == 1); on FAT16 both sides
        // are 0.
        EXPECT_EQ(fat32 ? 1 : 0, volume->pInfo->nFatType == kFatType32 ? volume->pInfo->qwRootCluster - 1 : 0);
        EXPECT_EQ(uint64_t(volume->pInfo->qwClusterCount) - (fat32 ? 1 : 0),
                  uint64_t(volume->pInfo->pFat->qwFreeCount));
        // Three clusters and 100 bytes, so the file's chain takes four clusters: with 2048-byte
        // clusters, 6244 bytes.
        const Bytes content = FormatData(3 * size_t(volume->pInfo->nClusterBytes) + 100, static_cast<uint8_t>(n));
        ASSERT_TRUE(AddRootFile(volume, "DATA    BIN", content));
        const fattool::Tree tree = ReadTree();
        EXPECT_EQ((fattool::Tree{{"\\DATA.BIN", content}}), tree);

        // The toolkit's three readers on the same volume: the root alone,
        // since a recursive listing reads the whole data area for orphans.
        const std::string img = ImageArgs();
        // The three outputs are split by "@@"; the sed takes the entry number of the line "r/r
        // N:<tab>DATA.BIN" from the listing, so icat prints that file's bytes, and only the
        // 32-character MD5 is kept.
        commands.push_back("fsstat " + img + "; echo @@; fls -p " + img + "; echo @@; icat " + img +
                           " $(fls -p " + img + " | sed -n 's/^r.r \\([0-9]*\\):.DATA.BIN$/\\1/p') | md5sum | cut -c1-32");
        reads.push_back({what, label, fat32, c.clusterSectors, tst::Md5::Of(content)});
        images.push_back(ImagePath());
    }
    // The volume is closed and the disk map released before the toolkit reads the images.
    Close();
    disk.reset();
    plm::DiskMap::Uninstall();
    const std::vector<std::string> outs = tst::RunLinuxCommands(commands);
    for (size_t i = 0; i < reads.size(); ++i) {
        const Read& r = reads[i];
        const std::string& out = outs[i];
        SCOPED_TRACE(r.what);
        // Both separators must be found; a missing second one means the listing or the hash is
        // missing, and the case stops there.
        const size_t split = out.find("@@\n"), split2 = out.find("@@\n", split + 3);
        ASSERT_NE(std::string::npos, split2) << out;
        const std::string stat = out.substr(0, split), list = out.substr(split + 3, split2 - split - 3);
        EXPECT_NE(std::string::npos, stat.find(r.fat32 ? "File System Type: FAT32" : "File System Type: FAT16")) << stat;
        EXPECT_NE(std::string::npos, stat.find("Volume Label (Root Directory): " + r.label)) << stat;
        EXPECT_NE(std::string::npos, stat.find("Cluster Size: " + std::to_string(r.clusterSectors * 512))) << stat;
        EXPECT_NE(std::string::npos, list.find("DATA.BIN")) << list;
        // The hash line ends with the newline the pipeline prints.
        EXPECT_EQ(r.digest + "\n", out.substr(split2 + 3)) << list;
        std::remove(images[i].c_str());
    }
}

// The layout is read from a sound format first, so each stage's sector comes from the engine
// itself.
TEST_F(FatFormatTest, AFailedWriteAtAnyStageEndsTheFormat) {
    // FAT32 of 70,000 sectors with 1-sector clusters: boot 0, FSInfo 1, backup
    // 6, FATs from 32, then cluster 2 (the root) and its first entry (the label).
    constexpr uint64_t kSectors = 70000;
    ASSERT_NO_FATAL_FAILURE(MakeBlankDisk(kSectors));
    ASSERT_NO_FATAL_FAILURE(Attach());
    ASSERT_EQ(1, engine.Format(&region, 1, "", "FAT32", nullptr, nullptr));
    ASSERT_TRUE(Open());
    const int64_t fat = volume->pInfo->qwFatOffset, fatSize = volume->pInfo->qwFatSectors;
    const int64_t root = volume->pInfo->qwClusterOffset;
    Close();
    struct Stage {
        const char* what;
        // Volume sectors; kStart is added when the disk map is told to refuse them.
        int64_t first, last;  // sectors of the volume that cannot be written
        const char* label;
    };
    const Stage stages[] = {
        {"boot sector", 0, 0, ""},
        {"FSInfo", 1, 1, ""},
        {"backup boot sector", 6, 6, ""},
        {"first FAT", fat + 5, fat + 5, ""},
        {"second FAT", fat + fatSize + fatSize - 1, fat + fatSize + fatSize - 1, ""},
        {"root cluster", root, root, ""},
        {"label", root, root, "LABEL"},
    };
    for (const Stage& s : stages) {
        SCOPED_TRACE(s.what);
        ASSERT_NO_FATAL_FAILURE(Attach("writebad=" + std::to_string(fattool::kStart + s.first) + "-" +
                                       std::to_string(fattool::kStart + s.last)));
        const size_t mark = g_strEngineLog.Length();
        // Cleared so that the error code checked below comes from this format's failed write.
        g_dwLastWriteError = 0;
        EXPECT_EQ(0, engine.Format(&region, 1, s.label, "FAT32", nullptr, nullptr));
        EXPECT_NE(std::string::npos, g_strEngineLog.Get().substr(mark).find("Write sector error."));
        EXPECT_EQ(29u, g_dwLastWriteError.load());
        ASSERT_NO_FATAL_FAILURE(ExpectSurroundingIntact());
    }
    // FAT16: its root area.
    ASSERT_NO_FATAL_FAILURE(MakeBlankDisk(80000));
    ASSERT_NO_FATAL_FAILURE(Attach());
    ASSERT_EQ(1, engine.Format(&region, 2, "", "FAT16", nullptr, nullptr));
    ASSERT_TRUE(Open());
    // A sector inside the FAT16 root area, which lies outside the clusters and so has no FAT32
    // stage above.
    const int64_t rootArea = volume->pInfo->qwRootDirOffset + 31;
    ASSERT_NO_FATAL_FAILURE(Attach("writebad=" + std::to_string(fattool::kStart + rootArea) + "-" +
                                   std::to_string(fattool::kStart + rootArea)));
    EXPECT_EQ(0, engine.Format(&region, 2, "", "FAT16", nullptr, nullptr));
}

// Each case: CanFormat says no, and Format answers 0 with the right words and no write.
TEST_F(FatFormatTest, ASizeWithoutALayoutIsRefusedBeforeAnyWrite) {
    struct Case {
        const char* type;
        int code;
        uint64_t sectors;
        const char* log;
    };
    const Case cases[] = {
        {"FAT16", 8, 80000,
         "Partition too big/small for a FAT16 file system.Please try other cluster size.The current cluster size is:4 KB"},
        {"FAT32", 1, 30000,
         "Partition too big/small for a FAT32 file system.Please try other cluster size.The current cluster size is:512 byte"},
        {"FAT16", 3, 80000, "The current cluster size is:?"},
        {"NTFS", 1, 80000, "NTFS is no file system type this engine formats."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.code));
        ASSERT_NO_FATAL_FAILURE(MakeBlankDisk(c.sectors));
        ASSERT_NO_FATAL_FAILURE(Attach());
        EXPECT_FALSE(engine.CanFormat(&region, c.code, c.type));
        const uint64_t writes = Writes();
        const size_t mark = g_strEngineLog.Length();
        EXPECT_EQ(0, engine.Format(&region, c.code, "X", c.type, nullptr, nullptr));
        EXPECT_NE(std::string::npos, g_strEngineLog.Get().substr(mark).find(c.log)) << g_strEngineLog.Get().substr(mark);
        // The disk map's write count is unchanged, so the refusal came before any write.
        EXPECT_EQ(writes, Writes());
    }
    ASSERT_NO_FATAL_FAILURE(MakeBlankDisk(80000));
    ASSERT_NO_FATAL_FAILURE(Attach());
    // The same disk and code pass CanFormat, so the refusal below rests on the byte offset alone.
    EXPECT_TRUE(engine.CanFormat(&region, 2, "FAT16"));
    FatDevice* d = &device;
    EXPECT_EQ(0, engine.FormatVolume(&d, disk.get(), 2, 0, "", fattool::kStart, 80000, fattool::kStart + 79999,
                                     "FAT16", nullptr, nullptr))
        << "a byte offset that is not the first sector's is refused";
}

// The create calls format and return the volume still open: serial 0, buffer in place, ready for
// the file added through the engine before it is closed.
TEST_F(FatFormatTest, CreateLeavesTheNewVolumeOpen) {
    for (const int type : {kFatType16, kFatType32}) {
        ASSERT_NO_FATAL_FAILURE(MakeBlankDisk(type == kFatType16 ? 90000 : 140000));
        ASSERT_NO_FATAL_FAILURE(Attach());
        FatVolume* created = type == kFatType16 ? fat_create_fat16(&region) : fat_create_fat32(&region);
        ASSERT_TRUE(created);
        EXPECT_EQ(0u, created->pInfo->dwSerial);
        EXPECT_TRUE(created->pInfo->pBuffer);
        const Bytes content = FormatData(5000, 9);
        ASSERT_TRUE(AddRootFile(created, "NEW     TXT", content));
        fat_volume_close(created);
        EXPECT_EQ((fattool::Tree{{"\\NEW.TXT", content}}), ReadTree());
        ASSERT_NO_FATAL_FAILURE(ExpectSurroundingIntact());
    }
    ASSERT_NO_FATAL_FAILURE(MakeBlankDisk(30000));
    ASSERT_NO_FATAL_FAILURE(Attach());
    const size_t mark = g_strEngineLog.Length();
    // 30,000 sectors have no FAT32 layout (as in the table of the test above), so create returns
    // null with the same words.
    EXPECT_EQ(nullptr, fat_create_fat32(&region));
    EXPECT_NE(std::string::npos,
              g_strEngineLog.Get().substr(mark).find("Partition too big/small for a FAT32 file system.Please try other cluster size."));
}
