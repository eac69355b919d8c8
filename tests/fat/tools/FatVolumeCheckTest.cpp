// The volume check on builder volumes with folders and files: a sound volume
// passes and its clusters are flagged by what they hold; each kind of damage
// (cross-linked, unterminated and outside chains, a directory chain that runs
// into itself, FAT copies that differ, a FAT32 free count that is not the
// FAT's, a FAT16 layout the engine would not choose) fails with its text.
// The check writes nothing and the disk around the volume keeps its pattern.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat/tools/FatVolumeCheck.h"
#include "fat/volume/FatClusterUsage.h"
#include "tests/fat/FatToolFixture.h"

namespace {

using fattool::Bytes;
using FatVolumeCheck = fattool::FatToolFixture;

using fattool::Format;

// Byte values follow the position, seed + 7 × index wrapped to a byte (seed 1 gives 1, 8, 15, …),
// so each file added by Fill holds different data.
Bytes CheckData(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// A small tree; what a case changes is left to `damage`.
void Fill(tb::FatVolume& v) {
    // Two nested folders, a file of three clusters and 100 bytes (four clusters), one of exactly
    // two clusters, a 700-byte file deep in the tree, and a file that is then deleted.
    v.AddFolder("/DOCS");
    v.AddFolder("/DOCS/OLD");
    v.AddFile("/A.TXT", CheckData(3 * v.ClusterBytes() + 100, 1));
    v.AddFile("/B.TXT", CheckData(2 * v.ClusterBytes(), 2));
    v.AddFile("/DOCS/OLD/C.BIN", CheckData(700, 3));
    // GONE.TXT must stay the last file added: the sound-volume test takes manifest.back() as this
    // deleted file and expects its cluster to be free.
    v.AddFile("/GONE.TXT", CheckData(10, 4));
    v.Delete("/GONE.TXT");
}

} // namespace

TEST_F(FatVolumeCheck, SoundVolumesPassAndTheirClustersAreFlagged) {
    // One FAT32 volume of one-sector clusters and one FAT16 volume of four-sector clusters.
    for (const tb::FatFormat& f : {Format(tb::FatKind::Fat32, 70000, 1), Format(tb::FatKind::Fat16, 199500, 4)}) {
        ASSERT_NO_FATAL_FAILURE(MakeDisk(f, Fill));
        ASSERT_NO_FATAL_FAILURE(Attach());
        int result = -1;
        // Set busy beforehand so that the EXPECT_FALSE below shows CheckVolume itself cleared it.
        g_bEngineBusy = true;
        EXPECT_EQ(1, engine.CheckVolume(disk.get(), int64_t(fattool::kStart), int64_t(f.sectors), device.qwLength, 512,
                                        &result))
            << g_strEngineLog.Get();
        EXPECT_EQ(1, result);
        EXPECT_FALSE(g_bEngineBusy);
        EXPECT_GT(g_qwEngineProgressDone.load(), g_qwEngineProgressTotal.load() / 10);

        volume = fat_open_checked(&region);
        ASSERT_TRUE(volume);
        const FatVolumeInfo& info = *volume->pInfo;
        int64_t dirClusters = 0;
        for (const auto& e : manifest) {
            if (e.deleted) continue;
            const int usage = e.folder ? kFatDirectory : kFatFileData;
            for (uint32_t c : e.clusters) EXPECT_EQ(usage, fat_cluster_usage(volume, c)) << e.path;
            if (e.folder) dirClusters += int64_t(e.clusters.size());
            if (!e.folder && !e.clusters.empty()) {
                // The last cluster's used sectors are the file's sectors modulo the cluster size,
                // or a whole cluster when that is 0: on FAT16, A.TXT has 6244 bytes, 13 sectors,
                // 13 % 4 = 1; B.TXT has 4096 bytes, 8 sectors, 8 % 4 = 0, so 4.
                const int64_t sectors = int64_t((e.size + 511) / 512);
                const int64_t rest = sectors % info.qwClusterSectors ? sectors % info.qwClusterSectors
                                                                     : info.qwClusterSectors;
                EXPECT_EQ(rest, fat_cluster_used_sectors(volume, e.clusters.back())) << e.path;
            }
        }
        // Only FAT32 keeps its root directory in a cluster, so only there does it add one
        // directory cluster.
        if (f.kind == tb::FatKind::Fat32) {
            EXPECT_EQ(kFatDirectory, fat_cluster_usage(volume, info.qwRootCluster));
            dirClusters += 1;
        }
        EXPECT_EQ(dirClusters, info.qwDirClusters);
        const uint64_t gone = manifest.back().clusters.at(0);  // deleted: its cluster is free
        EXPECT_EQ(kFatUnused, fat_cluster_usage(volume, gone));
        EXPECT_EQ(1, fat_check_sizes_and_copies(volume, 512));
        EXPECT_EQ(1, volume->bChecked);
        // The whole check, opening included, must leave the write count at zero.
        EXPECT_EQ(0u, Writes());
        ExpectSurroundingIntact();
        Close();
        if (f.kind == tb::FatKind::Fat32) {
            // The FSInfo free count 0xFFFFFFFF: not known, which is no wrong count.
            Bytes fsInfo(512);
            ASSERT_TRUE(disk->ReadAt((fattool::kStart + 1) * 512, fsInfo.data(), 512));
            // Bytes 488..491 of the FSInfo sector hold the free count; all 0xFF means it is not
            // known.
            for (int i = 0; i < 4; ++i) fsInfo[488 + i] = 0xFF;
            ASSERT_TRUE(disk->WriteAt((fattool::kStart + 1) * 512, fsInfo.data(), 512));
            EXPECT_EQ(1, engine.CheckVolume(disk.get(), int64_t(fattool::kStart), int64_t(f.sectors), device.qwLength,
                                            512, &result))
                << g_strEngineLog.Get();
        }
    }
}

TEST_F(FatVolumeCheck, DamageFailsWithItsText) {
    struct Case {
        const char* name;
        tb::FatKind kind;
        const char* log;  // a part of the log
    };
    const Case cases[] = {
        {"cross-link", tb::FatKind::Fat32, "Bad FAT: cluster %u is cross-linked for \\B.TXT.  You should run"},
        {"unterminated", tb::FatKind::Fat32, "Bad FAT: unterminated chain for \\A.TXT.Please click MENU"},
        {"outside", tb::FatKind::Fat16, "Bad FAT: cluster 65000 outside filesystem in chain for \\DOCS\\OLD\\C.BIN."},
        {"directory cycle", tb::FatKind::Fat16, "Bad FAT: cluster %u is cross-linked for \\DOCS."},
        {"copies differ", tb::FatKind::Fat32, "Error: The FATs don't match.  If you don't know"},
        {"free count", tb::FatKind::Fat32, "File system is reporting the free space as 12345 clusters, not %u clusters."},
        {"bad signature", tb::FatKind::Fat16, "File system has an invalid signature for a FAT file systems."},
        {"unexpected layout", tb::FatKind::Fat16,
         "File system doesn't have expected sizes for Windows to like it. Cluster size is 4k (2k expected); number of "
         "clusters is %u"},
    };
    for (const Case& c : cases) {
        const std::string what = c.name;
        uint32_t value = 0;  // the number the text names
        // FAT32 cases use one-sector clusters; FAT16 uses four, except the layout case, whose
        // eight (4 KiB) differ from the 2 KiB the engine expects.
        const uint32_t spc = c.kind == tb::FatKind::Fat32 ? 1 : what == "unexpected layout" ? 8 : 4;
        // Runs while the disk is built; `value` is captured by reference so that the snprintf
        // below can put the cluster it sets into the expected text.
        const auto damage = [&](tb::FatVolume& v) {
            Fill(v);
            const auto a = v.Find("/A.TXT").clusters, b = v.Find("/B.TXT").clusters;
            // B's first cluster now points at A's second, so both chains pass through a[1] and the
            // second chain walked reports it.
            if (what == "cross-link") v.SetFatEntry(b[0], value = a[1]);
            if (what == "unterminated") v.SetFatEntry(a.back(), 0);
            // 199500 sectors in four-sector clusters make about 49,875 clusters, so cluster 65000
            // lies past the end of the volume.
            if (what == "outside") v.SetFatEntry(v.Find("/DOCS/OLD/C.BIN").clusters[0], 65000);
            if (what == "directory cycle") {
                value = v.Find("/DOCS").clusters[0];
                // A cluster that points at itself: the directory walk meets it twice and reports a
                // cross-link.
                v.SetFatEntry(value, value);
            }
            if (what == "unexpected layout") value = v.ClusterCount();
        };
        ASSERT_NO_FATAL_FAILURE(MakeDisk(Format(c.kind, c.kind == tb::FatKind::Fat32 ? 70000 : 199500, spc), damage));
        ASSERT_NO_FATAL_FAILURE(Attach());
        Bytes sector(512);
        const auto edit = [&](uint64_t at, size_t offset, uint32_t v) {
            ASSERT_TRUE(disk->ReadAt(at * 512, sector.data(), 512));
            for (int i = 0; i < 4; ++i) sector[offset + i] = static_cast<uint8_t>(v >> (8 * i));
            ASSERT_TRUE(disk->WriteAt(at * 512, sector.data(), 512));
        };
        if (what == "copies differ") {
            ASSERT_TRUE(Open());
            const FatVolumeInfo& info = *volume->pInfo;
            // Changes the first entry of the second FAT's second sector, leaving the first FAT as
            // built.
            edit(fattool::kStart + info.qwFatOffset + info.qwFatSectors + 1, 0, 0x0FFFFFF7);
            Close();
        }
        if (what == "free count") {
            ASSERT_TRUE(Open());
            // The FAT's own free count is read before the FSInfo count is overwritten, because the
            // expected text names it.
            value = static_cast<uint32_t>(volume->pInfo->pFat->qwFreeCount);
            Close();
            edit(fattool::kStart + 1, 488, 12345);
        }
        // Zeroes bytes 508..511, taking the 0x55AA signature at 510..511 with them.
        if (what == "bad signature") edit(fattool::kStart, 508, 0);
        // Taken after the test's own edits, so only writes made by the check would change it.
        const uint64_t writes = Writes();
        char expected[512];
        // Texts without %u ignore `value`.
        std::snprintf(expected, sizeof expected, c.log, value);
        const size_t mark = g_strEngineLog.Length();
        int result = -1;
        EXPECT_EQ(0, engine.CheckVolume(disk.get(), int64_t(fattool::kStart), int64_t(sectors), device.qwLength, 512,
                                        &result))
            << c.name;
        EXPECT_EQ(0, result);
        EXPECT_NE(std::string::npos, g_strEngineLog.Get().substr(mark).find(expected))
            << c.name << "\n" << expected << "\n" << g_strEngineLog.Get().substr(mark);
        EXPECT_EQ(writes, Writes());
        ExpectSurroundingIntact();
        // The same layout that fails the check is only a warning in fat_check_sizes_and_copies,
        // which still returns 0.
        if (what == "unexpected layout") {
            ASSERT_TRUE(Open());
            const size_t mark2 = g_strEngineLog.Length();
            EXPECT_EQ(0, fat_check_sizes_and_copies(volume, 512));
            EXPECT_NE(std::string::npos,
                      g_strEngineLog.Get().substr(mark2).find(
                          "Warning: File system doesn't have expected sizes for Windows to like it.  Cluster size"));
            Close();
        }
        if (what == "cross-link") {
            // A cross-linked FAT also makes the checked open refuse the volume.
            EXPECT_EQ(nullptr, fat_open_checked(&region));
        }
    }
}
