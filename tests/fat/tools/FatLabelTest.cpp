// Volume labels: the label entry's bytes; labels written into existing
// FAT16 and FAT32 volumes where their boot sectors put the root (a FAT32
// root that is not cluster 2, a FAT16 root area of fewer than 512 entries),
// checked by the engine's tree read (nothing else changed) and by the
// toolkit's readers; roots without room, invalid roots, failed writes and
// boot sectors of no FAT16 or FAT32 volume answered 0; a volume made by
// Windows relabelled.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/Globals.h"
#include "fat/tools/FatLabel.h"
#include "platform/Clock.h"
#include "tests/fat/FatToolFixture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ToolkitBatch.h"

namespace {

using fattool::Bytes;
using fattool::Format;
using FatLabel = fattool::FatToolFixture;

// The root's label entries (name, index) as the engine's cursor reads them.
std::vector<std::pair<std::string, int>> RootLabels(FatVolume* v) {
    std::vector<std::pair<std::string, int>> labels;
    FatDirCursor* c = fat_dir_open(v, v->pInfo->nFatType == kFatType32 ? uint64_t(v->pInfo->qwRootCluster) : 0,
                                   "\\", 512);
    if (!c) return labels;
    int n = 0;
    for (const uint8_t* e; (e = fat_dir_next(c)); ++n)
        if (e[0] && e[0] != 0xE5 && (e[11] & ~0x20) == 0x08) labels.emplace_back(std::string(reinterpret_cast<const char*>(e), 11), n);
    fat_dir_discard(c);
    return labels;
}

} // namespace

TEST(FatLabelEntry, HoldsElevenCharactersTheLabelBitAndTheLocalTime) {
    plm::LocalTime t;
    t.year = 2010, t.month = 3, t.day = 2, t.hour = 13, t.minute = 45, t.second = 58;
    uint8_t e[32];
    std::memset(e, 0xCC, sizeof e);
    fat_label_entry(e, "ABCDEFGHIJKL", t);
    EXPECT_EQ("ABCDEFGHIJK", std::string(reinterpret_cast<char*>(e), 11));
    EXPECT_EQ(0x08, e[11]);
    for (int i = 12; i < 22; ++i) EXPECT_EQ(0, e[i]) << i;
    EXPECT_EQ(28093, e[22] | e[23] << 8);
    EXPECT_EQ(15458, e[24] | e[25] << 8);
    for (int i = 26; i < 32; ++i) EXPECT_EQ(0, e[i]) << i;
    fat_label_entry(e, "DATA", t);
    EXPECT_EQ("DATA       ", std::string(reinterpret_cast<char*>(e), 11)) << "padded with spaces";
}

TEST_F(FatLabel, GoesIntoTheRootTheVolumeNames) {
    struct Case {
        const char* what;
        tb::FatFormat format;
        const char* typeName;
        int answer;
        int index;  // where the label must stand afterwards (-1: no label written)
    };
    tb::FatFormat rooted = Format(tb::FatKind::Fat32, 80000, 1);
    rooted.rootCluster = 9;
    const Case cases[] = {
        {"FAT32 root at cluster 9", rooted, "FAT32", 1, 2},
        {"FAT16 root of 224 entries", Format(tb::FatKind::Fat16, 40000, 4, 224), "fat", 1, 2},
        {"FAT16 root full", Format(tb::FatKind::Fat16, 40000, 4, 224), "FAT16", 0, -1},
        {"FAT16 root full but a deleted entry", Format(tb::FatKind::Fat16, 40000, 4, 224), "FAT16", 1, 100},
        {"label entry replaced, not added", Format(tb::FatKind::Fat16, 40000, 4, 224), "FAT16", 1, 3},
        {"FAT32 root chain full but its second cluster", rooted, "FAT32", 1, 20},
        {"FAT16 writer on a FAT32 volume", rooted, "FAT16", 0, -1},
        {"no FAT writer", rooted, "NTFS", 0, -1},
        {"FAT32 root outside the volume", rooted, "FAT32", 0, -1},
        {"root cannot be written", rooted, "FAT32", 0, -1},
    };
    // The toolkit reads each labelled volume, kept apart, in one run at the end.
    tst::ToolkitBatch batch;
    std::vector<std::pair<size_t, const Case*>> reads;  // in the batch
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string what = c.what;
        image = "volume" + std::to_string(++n) + ".img";
        ASSERT_NO_FATAL_FAILURE(MakeDisk(c.format, [&](tb::FatVolume& v) {
            // Files whose data lie in the first clusters, where a root taken
            // to begin at cluster 2 (or to run 512 entries) would be written.
            v.AddFile("/A.TXT", Bytes(3000, 0x41));
            v.AddFolder("/SUB");
            v.AddFile("/SUB/B.TXT", Bytes(700, 0x42));
            if (what == "FAT16 root full" || what == "FAT16 root full but a deleted entry")
                v.PadFolder("/", 224);
            // Pads are named PAD00001.BIN on from entry 2.
            if (what == "FAT16 root full but a deleted entry") v.Delete("/PAD00099.BIN");
            if (what == "label entry replaced, not added") {
                // A deleted entry in front of the label entry: the label
                // entry is the one to change, or the volume would hold two.
                v.AddFile("/GONE.TXT", Bytes(10, 1));
                v.Delete("/GONE.TXT");
                std::array<uint8_t, 32> label{};
                std::memcpy(label.data(), "OLDLABEL   ", 11);
                label[11] = 0x08;
                v.AddRawEntry("/", label);
            }
            if (what == "FAT32 root chain full but its second cluster") {
                v.PadFolder("/", 32);
                v.Delete("/PAD00019.BIN");
            }
        }));
        ASSERT_NO_FATAL_FAILURE(Attach(what == "root cannot be written"
                                           ? "writebad=" + std::to_string(fattool::kStart) + "-" +
                                                 std::to_string(fattool::kStart + sectors - 1)
                                           : ""));
        if (what == "FAT32 root outside the volume") {
            Bytes boot(512);
            ASSERT_TRUE(disk->ReadAt(fattool::kStart * 512, boot.data(), 512));
            boot[44] = 0x3F, boot[45] = 0x42, boot[46] = 0x0F, boot[47] = 0;
            ASSERT_TRUE(disk->WriteAt(fattool::kStart * 512, boot.data(), 512));
        }
        const fattool::Tree before = what == "FAT32 root outside the volume" ? fattool::Tree{} : ReadTree();
        Close();
        const uint64_t writes = Writes();
        g_dwLastWriteError = 0;
        EXPECT_EQ(c.answer, engine.WriteLabel(disk.get(), fattool::kStart * 512, c.typeName, "NEWLABEL", 512))
            << g_strEngineLog.Get();
        ASSERT_NO_FATAL_FAILURE(ExpectSurroundingIntact());
        if (what == "root cannot be written") {
            EXPECT_EQ(29u, g_dwLastWriteError.load());
        }
        if (c.index < 0) {
            if (what != "root cannot be written") {
                EXPECT_EQ(writes, Writes()) << "nothing is written";
            }
            continue;
        }
        EXPECT_EQ(before, ReadTree()) << "the files and folders are as they were";
        ASSERT_TRUE(volume);
        const auto labels = RootLabels(volume);
        ASSERT_EQ(1u, labels.size());
        EXPECT_EQ("NEWLABEL   ", labels[0].first);
        EXPECT_EQ(c.index, labels[0].second);
        reads.emplace_back(batch.Add(ImagePath(), fattool::kStart,
                                     tst::ToolkitBatch::kStat | tst::ToolkitBatch::kListing | tst::ToolkitBatch::kRemove),
                           &c);
    }
    Close();
    disk.reset();
    plm::DiskMap::Uninstall();
    EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
    for (const auto& [at, c] : reads) {
        SCOPED_TRACE(c->what);
        const tst::ToolkitRead& read = batch[at];
        EXPECT_TRUE(read.read);
        // The toolkit looks for the label in the root's first sector only; its
        // listing shows a label entry wherever it stands.
        if (c->index < 16) {
            EXPECT_NE(std::string::npos, read.fsstat.find("Volume Label (Root Directory): NEWLABEL")) << read.fsstat;
        }
        EXPECT_NE(std::string::npos, read.listing.find("NEWLABEL    (Volume Label Entry)")) << read.listing;
        EXPECT_EQ(std::string::npos, (read.listing + read.complaints).find("OLDLABEL")) << read.listing;
        EXPECT_NE(std::string::npos, read.listing.find("SUB/B.TXT")) << read.listing;
    }
}

// A boot sector that names neither FAT16 nor FAT32 gets no label from any
// writer, and the answer says so; a volume the formatter wrote still takes
// the label after a format.
TEST_F(FatLabel, NoTypeTextNoLabelAndTheAnswerSaysSo) {
    const char* const shapes[] = {"zeroed", "overwritten", "FAT12"};
    for (const std::string shape : shapes) {
        SCOPED_TRACE(shape);
        ASSERT_NO_FATAL_FAILURE(MakeDisk(shape == "FAT12" ? Format(tb::FatKind::Fat12, 8000, 4, 224)
                                                           : Format(tb::FatKind::Fat16, 40000, 4, 224),
                                         [](tb::FatVolume& v) { v.AddFile("/A.TXT", Bytes(3000, 0x41)); }));
        ASSERT_NO_FATAL_FAILURE(Attach());
        Bytes boot(512);
        ASSERT_TRUE(disk->ReadAt(fattool::kStart * 512, boot.data(), 512));
        ASSERT_EQ(0, std::memcmp(boot.data() + 54, shape == "FAT12" ? "FAT12" : "FAT16", 5));
        if (shape == "zeroed") boot.assign(512, 0);
        if (shape == "overwritten") boot = fattool::Random(512, 12);
        ASSERT_TRUE(disk->WriteAt(fattool::kStart * 512, boot.data(), 512));
        Close();
        for (const char* writer : {"FAT32", "FAT16", "after format"}) {
            SCOPED_TRACE(writer);
            const std::string w = writer;
            const uint64_t writes = Writes();
            const size_t mark = g_strEngineLog.Length();
            const int answer = w == "after format"
                                   ? fat_label_after_format(disk.get(), fattool::kStart * 512, "NEWLABEL", 512)
                                   : engine.WriteLabel(disk.get(), fattool::kStart * 512, writer, "NEWLABEL", 512);
            EXPECT_EQ(0, answer);
            EXPECT_EQ(writes, Writes()) << "nothing is written";
            const std::string log = g_strEngineLog.Get().substr(mark);
            EXPECT_NE(std::string::npos, log.find("The boot sector names neither FAT16 nor FAT32: no label was written."))
                << log;
        }
    }
    for (const char* type : {"FAT16", "FAT32"}) {
        SCOPED_TRACE(type);
        const uint64_t count = std::string(type) == "FAT16" ? 80000 : 70000;
        ASSERT_NO_FATAL_FAILURE(MakeBlankDisk(count));
        ASSERT_NO_FATAL_FAILURE(Attach());
        ASSERT_EQ(1, engine.Format(&region, 1, "", type, nullptr, nullptr)) << g_strEngineLog.Get();
        EXPECT_EQ(1, fat_label_after_format(disk.get(), fattool::kStart * 512, "FORMATTED", 512)) << g_strEngineLog.Get();
        const std::string stat = Toolkit("fsstat");
        EXPECT_NE(std::string::npos, stat.find("Volume Label (Root Directory): FORMATTED")) << stat;
    }
}

TEST_F(FatLabel, RelabelsAVolumeWindowsMade) {
    const std::string image = tst::SystemPath(tst::BinaryDir() + "/realdata/9-fat-label/9-fat-label.dd");
    std::ifstream in(image, std::ios::binary);
    if (!in) GTEST_SKIP() << "real image not unpacked: " << image << " (scripts/realdata.sh unpacks it)";
    const Bytes bytes = tst::FileBytes(image);
    ASSERT_EQ(20160u * 512, bytes.size());
    NewImage(20160)->Write(fattool::kStart * 512, bytes);
    ASSERT_NO_FATAL_FAILURE(Attach());
    const fattool::Tree before = ReadTree();
    EXPECT_EQ(1u, before.count("\\DIR1\\")) << "the volume reads as Windows left it";
    Close();
    ASSERT_EQ(1, engine.WriteLabel(disk.get(), fattool::kStart * 512, "FAT16", "RELABELLED", 512));
    ASSERT_NO_FATAL_FAILURE(ExpectSurroundingIntact());
    EXPECT_EQ(before, ReadTree());
    const auto labels = RootLabels(volume);
    ASSERT_EQ(1u, labels.size()) << "LABEL2 is replaced";
    EXPECT_EQ("RELABELLED ", labels[0].first);
    EXPECT_EQ(0, labels[0].second);
    const std::string stat = Toolkit("fsstat");
    EXPECT_NE(std::string::npos, stat.find("Volume Label (Root Directory): RELABELLED")) << stat;
    EXPECT_NE(std::string::npos, stat.find("Volume Label (Boot Sector): LABEL1")) << stat;
    const std::string list = Toolkit("fls", "-r -p");
    EXPECT_NE(std::string::npos, list.find("dir1/FILE2")) << list;
    EXPECT_EQ(std::string::npos, list.find("LABEL2")) << list;
}
