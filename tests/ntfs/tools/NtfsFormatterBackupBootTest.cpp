// The backup boot sector of a new volume on partitions of whole clusters:
// the boot sector's total leaves it out (partition - 1, as on volumes made by
// Windows), so the engine counts exactly the clusters the formatter laid out,
// its cluster bitmap covers them all with no used bit that no file owns, the
// engine's allocator, run until the volume is full, never hands out the
// cluster holding the backup, and the toolkit's summary gives the same
// ranges. With the partition's full count the first two failed: one cluster
// more than the volume has, marked used and owned by nobody, or (at 4,096k + 1
// clusters) past the end of $Bitmap.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFormatterBytes.h"
#include "ntfs/tools/NtfsFormatter.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsClusterAlloc.h"
#include "tests/ntfs/NtfsClusterCheck.h"
#include "tests/ntfs/NtfsFormatterDisk.h"
#include "tests/support/LinuxCommand.h"
#include "tests/support/TestPaths.h"

namespace {

using ntfsfmt::Get;
using ntfsfmt::MemoryDisk;

constexpr uint64_t kBackupStart = 2048;
constexpr uint64_t kBackupOffset = kBackupStart * 512;

// Every free cluster, taken in requests that halve when the rest is smaller;
// true when one of them was `cluster`.
bool ExhaustHandsOut(ntfs_volume* v, int64_t cluster, int64_t* taken) {
    bool handed = false;
    *taken = 0;
    for (int64_t n = v->clusterCount; n >= 1;) {
        runlist_element* rl = ntfs_cluster_alloc(v, 0, n, -1, kNtfsDataZone, kBackupOffset);
        if (!rl) {
            EXPECT_EQ(g_ntfs_errno, kNtfsErrNoSpace);
            n /= 2;
            continue;
        }
        for (const runlist_element* e = rl; e->length; ++e) {
            *taken += e->length;
            handed |= e->lcn <= cluster && cluster < e->lcn + e->length;
        }
        std::free(rl);
    }
    return handed;
}

TEST(NtfsFormatterBackupBootTest, TheTotalLeavesOutTheBackupAndNoClusterHoldsIt) {
    const ntfsfmt::QuickTicks quick;
    struct Case {
        uint64_t sectors;  // a whole number of clusters
        uint32_t cluster;
    };
    // 1,024 clusters; 4,097 and 8,193 clusters, where the formatter's bitmap
    // of (count - 1) bits ends at a 512-byte boundary; 64 KiB clusters.
    const Case cases[] = {{8192, 4096}, {4097 * 8, 4096}, {8193, 512}, {65536, 65536}};
    const std::string folder = tst::ScratchFolder("ntfs-format-backup");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + " sectors, cluster " + std::to_string(c.cluster));
        g_aDiskGeometry[0].nSectorsPerTrack = 63;
        g_aDiskGeometry[0].nTracksPerCylinder = 255;
        MemoryDisk disk(kBackupOffset + c.sectors * 512 + 65536);
        NtfsDevice device(disk, kBackupOffset, c.sectors * 512);
        CNtfsFormatter f;
        ASSERT_EQ(f.CreateVolume(&device, 0, "X", c.sectors, kBackupStart, 512, c.cluster, kBackupOffset), 1);
        const uint8_t* boot = disk.bytes.data() + kBackupOffset;
        EXPECT_EQ(Get<uint64_t>(boot, 0x28), c.sectors - 1);
        EXPECT_EQ(std::memcmp(boot, boot + (c.sectors - 1) * 512, 512), 0);
        // The last sector's cluster is the first past the volume's.
        const int64_t clusters = int64_t((c.sectors - 1) * 512 / c.cluster), backup = clusters;

        const ntfsmt::ClusterOwnership own = ntfsmt::CheckClusterOwnership(&device, kBackupOffset);
        EXPECT_TRUE(own.Sound()) << own.Describe();
        ntfs_volume* v = ntfs_mount(&device, kBackupOffset);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->clusterCount, clusters);
        device.AllowWrites(0, c.sectors * 512);
        int64_t taken = 0;
        EXPECT_FALSE(ExhaustHandsOut(v, backup, &taken));
        EXPECT_EQ(taken, clusters - own.owned);
        ntfs_umount(v, kBackupOffset);
        EXPECT_EQ(std::memcmp(boot, boot + (c.sectors - 1) * 512, 512), 0);

        const std::string image = folder + "\\v.img";
        FILE* out = std::fopen(image.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(disk.bytes.data(), 1, disk.bytes.size(), out);
        std::fclose(out);
        const std::string stat =
            tst::RunLinuxCommand("fsstat -o " + std::to_string(kBackupStart) + " '" + tst::LinuxPath(image) + "'");
        EXPECT_NE(stat.find("Total Cluster Range: 0 - " + std::to_string(clusters - 1) + "\n"), std::string::npos)
            << stat;
        EXPECT_NE(stat.find("Total Sector Range: 0 - " + std::to_string(c.sectors - 2) + "\n"), std::string::npos)
            << stat;
        std::remove(image.c_str());
    }
}

} // namespace
