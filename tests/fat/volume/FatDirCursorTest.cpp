// Directory entries, cursors, tree walks and cluster transfers of the FAT
// engine, on builder volumes: the whole tree read back by the cursors and
// the chains; damaged trees (a chain that leaves the volume, runs in a
// circle, or a directory that leads back to its parent) ending the walk with
// their text; changes written back; transfers refused outside the volume.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fat/FatToolFixture.h"

namespace {

using fattool::Bytes;
using fattool::Format;
using FatDir = fattool::FatToolFixture;

// The bytes step by 7 from the seed, plus one more for every 251 bytes, so the pattern does not
// repeat after 256 bytes; for example, with seed 1, byte 0 is 1, byte 1 is 8, and byte 251 is (1 +
// 1757 + 1) mod 256 = 223.
Bytes TreeData(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return b;
}

// A tree with nested folders, a folder of more than one cluster and files of
// several clusters.
void FillTree(tb::FatVolume& v) {
    v.AddFolder("/DOCS");
    v.AddFolder("/DOCS/OLD");
    v.AddFile("/DOCS/OLD/A.TXT", TreeData(5000, 1));
    v.AddFile("/README", TreeData(100, 2));
    v.AddFile("/DOCS/B.BIN", TreeData(3 * v.ClusterBytes() + 17, 3));
    // Pads /DOCS before LAST.DAT is added, so that the later file's entry comes after the folder's
    // first cluster.
    v.PadFolder("/DOCS", v.EntriesPerCluster() + 3);  // the folder takes a second cluster
    v.AddFile("/DOCS/LAST.DAT", TreeData(700, 4));
    // GONE.TXT is added and then deleted, so the root holds a removed file next to the live ones.
    v.AddFile("/GONE.TXT", TreeData(10, 5));
    v.Delete("/GONE.TXT");
}

// Counts the entries a cursor answers until its end.
int CountEntries(FatDirCursor* c) {
    // Stops at the first null answer from fat_dir_next; the cursor is left at its end.
    int n = 0;
    while (fat_dir_next(c)) ++n;
    return n;
}

} // namespace

TEST(FatDirEntry, ClassesFirstClusterAndName) {
    // name11 is the 11-byte, space-padded name field. high and low go into bytes 20 and 26, the
    // low bytes of the two cluster words. For AUTOEXECBAT, FAT16 ignores the high word and gives
    // 2, while FAT32 gives (1 << 16) | 2 = 65538. Attributes 0x08, 0x0F and 0x28 count as neither
    // file nor folder; 0x06 and 0x00 still count as files.
    struct Case {
        const char* name11;
        uint8_t attr;
        uint16_t high, low;
        bool file, dir;
        uint64_t first16, first32;
        const char* text;
    };
    const Case cases[] = {
        {"README     ", 0x20, 0, 5, true, false, 5, 5, "README"},
        {"AUTOEXECBAT", 0x20, 1, 2, true, false, 2, 65538, "AUTOEXEC.BAT"},
        {"SUBDIR  EXT", 0x10, 0, 9, false, true, 9, 9, "SUBDIR.EXT"},
        {"LABEL      ", 0x08, 0, 0, false, false, 0, 0, "LABEL"},
        {"LONGPART   ", 0x0F, 0, 0, false, false, 0, 0, "LONGPART"},
        {"HIDDEN  SYS", 0x06, 0, 3, true, false, 3, 3, "HIDDEN.SYS"},
        {"NOBITS  TXT", 0x00, 0, 7, true, false, 7, 7, "NOBITS.TXT"},  // no bit set: still a file
        {"ARCHIVEDLBL", 0x28, 0, 0, false, false, 0, 0, "ARCHIVED.LBL"},
    };
    FatVolumeInfo i16{}, i32{};
    i16.nFatType = kFatType16;
    i32.nFatType = kFatType32;
    // Only the type is set and the other members are null, so the entry helpers must work from the
    // type alone.
    FatVolume v16{nullptr, nullptr, &i16, 0}, v32{nullptr, nullptr, &i32, 0};
    for (const Case& c : cases) {
        uint8_t e[32] = {};
        std::memcpy(e, c.name11, 11);
        e[11] = c.attr;
        e[20] = static_cast<uint8_t>(c.high);
        e[26] = static_cast<uint8_t>(c.low);
        EXPECT_EQ(c.file, fat_entry_is_file(e)) << c.text;
        EXPECT_EQ(c.dir, fat_entry_is_dir(e)) << c.text;
        EXPECT_EQ(c.first16, fat_entry_first_cluster(&v16, e)) << c.text;
        EXPECT_EQ(c.first32, fat_entry_first_cluster(&v32, e)) << c.text;
        // 16 bytes hold the longest text: 8 name characters, a dot, 3 extension characters and the
        // terminator.
        char text[16];
        EXPECT_EQ(std::strlen(c.text), fat_entry_name_text(e, text, sizeof text));
        EXPECT_STREQ(c.text, text);
        // The return value is the whole name's length, but only 4 characters and a terminator fit
        // here.
        char small[5];
        fat_entry_name_text(e, small, sizeof small);
        EXPECT_EQ(std::string(c.text).substr(0, 4), small) << "names are cut to the caller's buffer";
    }
    uint8_t e[32] = {};
    std::memcpy(e, "X       BIN", 11);
    e[11] = 0x20;
    // A 28-bit cluster round-trips on FAT32; FAT16 refuses any value above 16 bits and returns 0.
    ASSERT_EQ(1, fat_entry_set_first_cluster(&v32, e, 0x0ABCDEF1));
    EXPECT_EQ(0x0ABCDEF1u, fat_entry_first_cluster(&v32, e));
    EXPECT_EQ(0, fat_entry_set_first_cluster(&v16, e, 0x10000)) << "FAT16 holds 16 bits";
    EXPECT_TRUE(fat_entry_has_chain(&v32, e));
    ASSERT_EQ(1, fat_entry_set_first_cluster(&v32, e, 0x0FFFFFF8));
    EXPECT_FALSE(fat_entry_has_chain(&v32, e)) << "an end-of-chain first cluster is no chain";
    // A zero first byte marks the entry free.
    e[0] = 0;
    EXPECT_FALSE(fat_entry_is_file(e)) << "a free entry is no file";
}

TEST_F(FatDir, WalkReadsTheWholeTreeOfBothTypes) {
    struct Case {
        tb::FatFormat format;
    };
    const Case cases[] = {
        {Format(tb::FatKind::Fat16, 40000, 4)},
        {Format(tb::FatKind::Fat16, 40000, 2, 224)},  // a root area of fewer than 512 entries
        {Format(tb::FatKind::Fat16, 40000, 2, 500)},  // ... ending inside a sector
        {Format(tb::FatKind::Fat32, 80000, 1)},
    };
    for (const Case& c : cases) {
        tb::FatFormat f = c.format;
        if (f.kind == tb::FatKind::Fat32) f.rootCluster = 77;  // the root need not be cluster 2
        ASSERT_NO_FATAL_FAILURE(MakeDisk(f, FillTree));
        ASSERT_NO_FATAL_FAILURE(Attach());
        // The write count is taken before the walk so that any write made by the walk shows up.
        const uint64_t writes = Writes();
        EXPECT_EQ(Expected(), ReadTree()) << "root entries " << f.rootEntries;
        EXPECT_EQ(writes, Writes()) << "a walk that changes nothing writes nothing";
    }
}

TEST_F(FatDir, RootAreaIsReadWholeAndEndsAtItsLastEntry) {
    for (uint32_t entries : {512u, 224u}) {
        ASSERT_NO_FATAL_FAILURE(MakeDisk(Format(tb::FatKind::Fat16, 40000, 4, entries),
                                         [&](tb::FatVolume& v) { v.PadFolder("/", entries); }));
        ASSERT_NO_FATAL_FAILURE(Attach());
        ASSERT_TRUE(Open());
        FatDirCursor* c = fat_dir_open(volume, 0, "\\", 512);
        ASSERT_TRUE(c);
        EXPECT_EQ(1, c->bFixedRoot);
        // The whole root area is buffered at once: 512 entries make 16384 bytes and 224 make 7168.
        EXPECT_EQ(int(entries * 32), c->nBufferBytes);
        EXPECT_EQ(int(entries), CountEntries(c));
        EXPECT_EQ(1, c->bAtEnd);
        // Once bAtEnd is set, further calls keep answering null.
        EXPECT_EQ(nullptr, fat_dir_next(c));
        EXPECT_EQ(1, fat_dir_close(c));
    }
}

TEST_F(FatDir, DamagedTreesEndTheWalkWithTheirText) {
    struct Case {
        const char* what;
        tb::FatKind kind;
        const char* log;
    };
    const Case cases[] = {
        {"broken chain", tb::FatKind::Fat16, "Cluster 0 in directory \\DOCS\\ is outside filesystem!"},
        {"chain in a circle", tb::FatKind::Fat32, "in directory \\DOCS\\ is already in its chain"},
        {"back to the parent", tb::FatKind::Fat16, "Directory \\DOCS\\OLD\\LOOP leads back to \\DOCS\\."},
        {"back to the root", tb::FatKind::Fat32, "Directory \\DOCS\\TOP leads back to \\."},
        {"two parents", tb::FatKind::Fat16, "where another directory starts too"},
        {"invalid root", tb::FatKind::Fat32, "Cluster 999999 in directory \\ is outside filesystem!"},
    };
    for (const Case& c : cases) {
        const std::string what = c.what;
        const bool fat32 = c.kind == tb::FatKind::Fat32;
        ASSERT_NO_FATAL_FAILURE(MakeDisk(Format(c.kind, fat32 ? 80000 : 40000, fat32 ? 1 : 4), [&](tb::FatVolume& v) {
            FillTree(v);
            const auto docs = v.Chain(v.Find("/DOCS").firstCluster);
            // Builds a folder entry (attribute 0x10) that points at any cluster, stored
            // little-endian with the low word in bytes 26–27 and the high word in bytes 20–21. For
            // example, 0x00010203 gives e[26] = 0x03, e[27] = 0x02, e[20] = 0x01 and e[21] = 0x00.
            auto link = [&](const std::string& folder, const char* name, uint32_t cluster) {
                std::array<uint8_t, 32> e{};
                std::memcpy(e.data(), name, 11);
                e[11] = 0x10;
                e[20] = static_cast<uint8_t>(cluster >> 16);
                e[21] = static_cast<uint8_t>(cluster >> 24);
                e[26] = static_cast<uint8_t>(cluster);
                e[27] = static_cast<uint8_t>(cluster >> 8);
                v.AddRawEntry(folder, e);
            };
            // Zeroing the FAT entry of /DOCS's first cluster makes its next cluster 0, which the
            // walk reports as outside the filesystem.
            if (what == "broken chain") v.SetFatEntry(docs[0], 0);
            if (what == "chain in a circle") {
                // Full clusters, so that no end entry stops the walk first.
                v.PadFolder("/DOCS", 3 * v.EntriesPerCluster());
                // Points the third cluster of /DOCS back at its first, closing the chain into a
                // circle.
                v.SetFatEntry(v.Chain(docs[0])[2], docs[0]);
            }
            // LOOP, inside OLD, starts at /DOCS's first cluster, which is OLD's own parent.
            if (what == "back to the parent") link("/DOCS/OLD", "LOOP       ", docs[0]);
            if (what == "back to the root") link("/DOCS", "TOP        ", v.RootCluster());
            // TWIN, in the root, starts at OLD's first cluster, so two folders claim one start.
            if (what == "two parents") link("/", "TWIN       ", v.Find("/DOCS/OLD").firstCluster);
        }));
        ASSERT_NO_FATAL_FAILURE(Attach());
        if (what == "invalid root") {
            Bytes boot(512);
            ASSERT_TRUE(disk->ReadAt(fattool::kStart * 512, boot.data(), 512));
            // Bytes 44–47 of the FAT32 boot sector hold the root cluster. They are patched after
            // Attach and before Open, so Open reads the patched value. Little-endian 3F 42 0F 00
            // is 0x0F423F = 999999.
            boot[44] = 0x3F, boot[45] = 0x42, boot[46] = 0x0F, boot[47] = 0;  // 999,999
            ASSERT_TRUE(disk->WriteAt(fattool::kStart * 512, boot.data(), 512));
        }
        ASSERT_TRUE(Open()) << c.what;
        fattool::Tree tree;
        // Each case's text only has to appear somewhere in the log written after the mark, because
        // the walk may log other lines too.
        fattool::TreeRead r{volume, 512, &tree, {}};
        const size_t mark = g_strEngineLog.Length();
        EXPECT_EQ(0, fat_dir_walk(volume, 512, fattool::VisitForTree, &r)) << c.what;
        EXPECT_NE(std::string::npos, g_strEngineLog.Get().substr(mark).find(c.log))
            << c.what << ": " << g_strEngineLog.Get().substr(mark);
    }
}

TEST_F(FatDir, ChangedEntriesAreWrittenBackAndWriteFailuresEndTheWalk) {
    // Every file's first name byte becomes 'Z'; the change of the folder's
    // first cluster is written when the cursor moves to the second.
    auto rename = [](void*, FatDirCursor* dir, uint8_t* entry) {
        // Deleted entries are skipped so that their removal mark in byte 0 is not overwritten.
        // Returning 1 lets the walk go on.
        if (fat_entry_is_file(entry) && !fat_entry_is_deleted(entry)) {
            entry[0] = 'Z';
            fat_dir_mark_dirty(dir);
        }
        return 1;
    };
    for (const tb::FatKind kind : {tb::FatKind::Fat16, tb::FatKind::Fat32}) {
        const bool fat32 = kind == tb::FatKind::Fat32;
        ASSERT_NO_FATAL_FAILURE(MakeDisk(Format(kind, fat32 ? 80000 : 40000, fat32 ? 1 : 4), FillTree));
        ASSERT_NO_FATAL_FAILURE(Attach());
        ASSERT_TRUE(Open());
        ASSERT_EQ(1, fat_dir_walk(volume, 512, rename, nullptr));
        const fattool::Tree tree = ReadTree();
        // Only the first character changes, so README becomes ZEADME and A.TXT becomes Z.TXT.
        EXPECT_EQ(1u, tree.count("\\ZEADME"));
        EXPECT_EQ(1u, tree.count("\\DOCS\\ZAST.DAT"));
        EXPECT_EQ(1u, tree.count("\\DOCS\\OLD\\Z.TXT"));
        EXPECT_EQ(0u, tree.count("\\README"));
        ASSERT_NO_FATAL_FAILURE(ExpectSurroundingIntact());

        // The same walk on a disk whose volume cannot be written: the walk fails.
        ASSERT_NO_FATAL_FAILURE(Attach("writebad=" + std::to_string(fattool::kStart) + "-" +
                                       std::to_string(fattool::kStart + sectors - 1)));
        ASSERT_TRUE(Open());
        EXPECT_EQ(0, fat_dir_walk(volume, 512, rename, nullptr));
        const std::string log = g_strEngineLog.Get();
        EXPECT_NE(std::string::npos, log.rfind("Write sector error."));
    }
}

TEST_F(FatDir, ClusterTransfersStayInsideTheVolume) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(Format(tb::FatKind::Fat32, 80000, 1), FillTree));
    ASSERT_NO_FATAL_FAILURE(Attach());
    ASSERT_TRUE(Open());
    const FatVolumeInfo* info = volume->pInfo;
    // Cluster numbers start at 2, so the highest valid cluster is the count plus 1, and cluster 2
    // maps to the cluster area's first sector.
    const uint64_t last = uint64_t(info->qwClusterCount) + 1;
    EXPECT_EQ(info->qwClusterOffset, fat_cluster_to_sector(volume, 2));
    EXPECT_EQ(info->qwClusterOffset + int64_t(last - 2), fat_cluster_to_sector(volume, last));
    // A cluster outside 2..last maps to sector 0.
    EXPECT_EQ(0, fat_cluster_to_sector(volume, last + 1));
    EXPECT_EQ(0, fat_cluster_to_sector(volume, 1));

    Bytes buf(2 * 512);
    const uint64_t writes = Writes();
    struct Run {
        uint64_t first, count;
        int ok;
    };
    // Clusters here are one sector each. {last-1,2} ends exactly at the last cluster. {last,2}
    // runs past it. A count of 0 is refused. {~0-1,3} would wrap past the 64-bit range. Three runs
    // are accepted, and those three make the expected writes.
    const Run runs[] = {{2, 1, 1}, {last, 1, 1}, {last - 1, 2, 1}, {last, 2, 0}, {1, 1, 0}, {0, 1, 0},
                        {5, 0, 0}, {~0ull - 1, 3, 0}};
    for (const Run& r : runs) {
        EXPECT_EQ(r.ok, fat_clusters_read(volume, buf.data(), r.first, r.count)) << r.first << "+" << r.count;
        EXPECT_EQ(r.ok, fat_clusters_write(volume, buf.data(), r.first, r.count)) << r.first << "+" << r.count;
    }
    EXPECT_EQ(writes + 3, Writes()) << "refused writes never reach the disk";
    // Zeroing the last cluster is read back into a buffer of ones, so the read must bring the
    // zeros.
    ASSERT_EQ(1, fat_cluster_write_zero(volume, last));
    Bytes back(512, 1);
    ASSERT_EQ(1, fat_clusters_read(volume, back.data(), last, 1));
    EXPECT_EQ(Bytes(512, 0), back);
    ASSERT_NO_FATAL_FAILURE(ExpectSurroundingIntact());
}

TEST_F(FatDir, AllocatingAReadableClusterMarksUnreadableOnesBad) {
    ASSERT_NO_FATAL_FAILURE(MakeDisk(Format(tb::FatKind::Fat32, 80000, 1), FillTree));
    ASSERT_NO_FATAL_FAILURE(Attach());
    ASSERT_TRUE(Open());
    FatTableImage* fat = volume->pInfo->pFat;
    const uint64_t first = fat_table_alloc_cluster(fat);  // where the search begins: the next free
    ASSERT_NE(0u, first);
    // The search is moved back to the cluster just returned, so the next allocation starts its
    // search there again.
    fat->qwLastAllocated = static_cast<int64_t>(first) - 1;
    // The volume-relative sector is moved by kStart to find the disk sector that backs cluster
    // first.
    const int64_t s = int64_t(fattool::kStart) + fat_cluster_to_sector(volume, first);
    // Marks the sectors of clusters first and first+1 unreadable; the disk is then reattached.
    ASSERT_NO_FATAL_FAILURE(Attach("bad=" + std::to_string(s) + "-" + std::to_string(s + 1)));
    ASSERT_TRUE(Open());
    fat = volume->pInfo->pFat;
    // Reopening builds a new table image, so the search start has to be set again.
    fat->qwLastAllocated = static_cast<int64_t>(first) - 1;
    const int64_t bad = fat->qwBadCount;
    EXPECT_EQ(first + 2, fat_cluster_alloc_readable(fat, volume));
    EXPECT_TRUE(fat_cluster_is_bad(fat, first));
    EXPECT_TRUE(fat_cluster_is_bad(fat, first + 1));
    EXPECT_EQ(bad + 2, fat->qwBadCount);
    EXPECT_TRUE(fat_cluster_is_free(fat, first + 2)) << "the caller marks the cluster it takes";
}
