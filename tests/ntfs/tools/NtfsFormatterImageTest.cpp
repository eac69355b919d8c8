// Whole formats of partitions of disk images served through the disk map: a
// 64 GiB volume on a sparse image, disks of 4,096-byte sectors, and write
// faults of the disk at each stage of a format.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/ntfs/NtfsEngineFile.h"
#include "tests/ntfs/NtfsFormatterImage.h"
#include "tests/ntfs/NtfsNewVolumeChecks.h"
#include "tests/support/LinuxCommand.h"

namespace ntfsfmt {
namespace {

using NtfsFormatterImage = FormattedImage;

TEST_F(NtfsFormatterImage, SixtyFourGiBAtTheDefaultClusterSize) {
    const uint64_t sectors = (uint64_t(64) << 30) / 512;
    ASSERT_EQ(Format(sectors), 1) << g_strEngineLog.Get();
    ExpectAroundUnchanged();
    const ntfsmt::ClusterOwnership own = ntfsmt::CheckClusterOwnership(dev.get(), partitionOffset);
    EXPECT_TRUE(own.Sound()) << own.Describe();
    ExpectNewVolumePassesTheChecks(*dev, partitionOffset);
    // The volume's clusters leave out the partition's last sector: (134,217,728 - 1) * 512 / 4096
    // = 16,777,215.875, so 16,777,215 clusters and a range ending at 16,777,214.
    const int64_t clusters = int64_t((sectors - 1) * 512 / 4096);
    const std::string stat = Toolkit("fsstat");
    EXPECT_NE(stat.find("Cluster Size: 4096\n"), std::string::npos) << stat;
    EXPECT_NE(stat.find("Total Cluster Range: 0 - " + std::to_string(clusters - 1) + "\n"), std::string::npos)
        << stat;
    // $LogFile of 64 MiB beside $MFTMirr in the middle of the volume.
    vol = ntfs_mount(dev.get(), partitionOffset);
    ASSERT_NE(vol, nullptr) << g_strEngineLog.Get();
    // Record 1's data attribute (type 0x80) is expected to start at the middle cluster: 2^36 / 2 /
    // 4096 = 8,388,608.
    EXPECT_EQ(FirstLcn(vol, 1, 0x80), int64_t(sectors * 512 / 2 / 4096));
    // Record 2 is $LogFile; 67,108,864 bytes is 64 MiB.
    const std::string log = Toolkit("istat", "2");
    EXPECT_NE(log.find("size: 67108864"), std::string::npos) << log;
    ntfs_umount(vol, partitionOffset);
    vol = nullptr;
    Unserve();
    std::remove(imagePath.c_str());
}

// The three cases are 16, 32 and 64 MiB of 4,096-byte sectors. The first leaves the cluster size
// to the formatter and expects 4,096. The other two ask for 8,192 and 65,536 and expect exactly
// that.
TEST_F(NtfsFormatterImage, DisksOf4096ByteSectors) {
    struct Case {
        uint64_t sectors;
        uint32_t cluster;  // 0: automatic
        uint32_t want;
    };
    const Case cases[] = {{4096, 0, 4096}, {8192, 8192, 8192}, {16384, 65536, 65536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + " sectors, cluster " + std::to_string(c.cluster));
        ASSERT_EQ(Format(c.sectors, 4096, c.cluster), 1) << g_strEngineLog.Get();
        ExpectAroundUnchanged();
        const ntfsmt::ClusterOwnership own = ntfsmt::CheckClusterOwnership(dev.get(), partitionOffset);
        EXPECT_TRUE(own.Sound()) << own.Describe();
        ExpectNewVolumePassesTheChecks(*dev, partitionOffset);
        vol = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(vol, nullptr) << g_strEngineLog.Get();
        EXPECT_EQ(vol->sectorSize, 4096u);
        EXPECT_EQ(vol->clusterSize, c.want);
        // Every case expects the MFT record size to equal the 4,096-byte sector size, whatever the
        // cluster size.
        EXPECT_EQ(vol->mftRecordSize, 4096u);
        ntfs_umount(vol, partitionOffset);
        vol = nullptr;
        const std::string stat = Toolkit("fsstat");
        EXPECT_NE(stat.find("Sector Size: 4096\n"), std::string::npos) << stat;
        EXPECT_NE(stat.find("Cluster Size: " + std::to_string(c.want) + "\n"), std::string::npos) << stat;
        EXPECT_NE(stat.find("Volume Name: PALIMOR"), std::string::npos) << stat;
        const std::string list = Toolkit("fls");
        // Each name is matched with a leading tab and a trailing newline, so a name found only
        // inside a longer entry does not count.
        for (const char* name : {"$MFT", "$MFTMirr", "$LogFile", "$Secure:$SDS", "$UpCase", "$Extend"})
            EXPECT_NE(list.find("\t" + std::string(name) + "\n"), std::string::npos) << name << "\n" << list;
    }
}

TEST_F(NtfsFormatterImage, AWriteFaultAtAnyStageFailsTheFormat) {
    // Where each stage writes, from a format without faults.
    const uint64_t sectors = 65536;  // 32 MiB, 4 KiB clusters
    // This fault-free run only locates each stage's clusters. The faulted runs below use the same
    // size and defaults, so they must lay the volume out the same way for the sector numbers to
    // hit.
    ASSERT_EQ(Format(sectors), 1);
    vol = ntfs_mount(dev.get(), partitionOffset);
    ASSERT_NE(vol, nullptr);
    struct Stage {
        const char* what;
        int64_t lcn;
    };
    // The records and attribute types read here are $LogFile (2), $Bitmap (6), the root's index
    // allocation (5, type 0xA0) and $UpCase (10).
    const Stage stages[] = {
        {"partition's first sector ($Boot)", 0},
        {"$MFT records", vol->mftCluster},
        {"$LogFile filler", FirstLcn(vol, 2, 0x80)},
        {"$Bitmap", FirstLcn(vol, 6, 0x80)},
        {"root index block", FirstLcn(vol, 5, 0xA0)},
        {"$UpCase", FirstLcn(vol, 10, 0x80)},
    };
    ntfs_umount(vol, partitionOffset);
    vol = nullptr;
    const uint64_t first = partitionOffset / 512;
    std::vector<std::pair<std::string, std::string>> faults;
    for (const Stage& s : stages) {
        // Every stage needs a located cluster before a fault can be aimed at it.
        ASSERT_GT(s.lcn, -1) << s.what;
        // With 4 KiB clusters on 512-byte sectors, a cluster spans 8 sectors. The fault covers one
        // sector, the cluster's first: lcn 4 becomes first + 32, as a range of that single sector.
        faults.emplace_back(s.what, "writebad=" + std::to_string(first + uint64_t(s.lcn) * 8) + "-" +
                                        std::to_string(first + uint64_t(s.lcn) * 8));
    }
    // The backup boot sector is the partition's last sector, first + 65,535.
    faults.emplace_back("backup boot sector", "writebad=" + std::to_string(first + sectors - 1) + "-" +
                                                  std::to_string(first + sectors - 1));
    for (const auto& [what, words] : faults) {
        SCOPED_TRACE(what + ": " + words);
        // Each fault must make the whole format return 0, and the disk outside the partition must
        // stay as it was.
        EXPECT_EQ(Format(sectors, 512, 0, words), 0);
        ExpectAroundUnchanged();
    }
}

TEST_F(NtfsFormatterImage, FilesTheEngineWritesReadBackThroughTheToolkit) {
    struct Case {
        uint32_t sectorSize, cluster;
    };
    for (const Case& c : {Case{512, 0}, Case{512, 512}, Case{4096, 0}}) {
        SCOPED_TRACE(std::to_string(c.sectorSize) + "-byte sectors, cluster " + std::to_string(c.cluster));
        ASSERT_EQ(Format(32 * 1024 * 1024 / c.sectorSize, c.sectorSize, c.cluster), 1) << g_strEngineLog.Get();
        vol = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(vol, nullptr) << g_strEngineLog.Get();
        // Writes are enabled across the whole partition before the engine creates files.
        dev->AllowWrites(0, partitionBytes);
        // One value that stays in its record, one on clusters.
        struct File {
            const char* name;
            std::vector<uint8_t> data;
            int64_t record;
        };
        // At 300 bytes, one file's data stays inside its record; at 70,001 bytes, the other's is
        // placed on clusters.
        File files[] = {{"small.txt", std::vector<uint8_t>(300), 0}, {"big.bin", std::vector<uint8_t>(70001), 0}};
        for (File& f : files) {
            // Adding i / 251 breaks the 256-byte period of i * 13. For example, byte 0 is 7, while
            // byte 251 is (3,263 + 1 + 7) mod 256 = 199.
            for (size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<uint8_t>(i * 13 + i / 251 + 7);
            std::string why;
            // The parent reference is root record 5 with sequence number 5 in its top 16 bits. A
            // valid new file's record number must be 27 or more.
            f.record = ntfsfile::MakeEngineFile(vol, 5 | uint64_t(5) << 48, f.name, f.data, partitionOffset, &why);
            ASSERT_GE(f.record, 27) << f.name << ": " << why << "\n" << g_strEngineLog.Get();
        }
        ntfs_umount(vol, partitionOffset);
        vol = nullptr;
        // Cluster ownership is checked only after unmounting, so everything the engine wrote is on
        // the disk.
        const ntfsmt::ClusterOwnership own = ntfsmt::CheckClusterOwnership(dev.get(), partitionOffset);
        EXPECT_TRUE(own.Sound()) << own.Describe();
        ExpectAroundUnchanged();
        // Both readers on both files in one shell.
        const std::string img = " -o " + std::to_string(partitionOffset / 512) + " '" + tst::LinuxPath(imagePath) + "' ";
        std::vector<std::string> commands;
        for (const File& f : files) {
            commands.push_back("icat" + img + std::to_string(f.record));
            commands.push_back("istat" + img + std::to_string(f.record));
        }
        // The outputs come back in command order, two per file: icat's at 2i and istat's at 2i +
        // 1.
        const std::vector<std::string> outs = tst::RunLinuxCommands(commands);
        for (size_t i = 0; i < std::size(files); ++i) {
            const File& f = files[i];
            SCOPED_TRACE(f.name);
            const std::string& got = outs[2 * i];
            EXPECT_TRUE(got == std::string(f.data.begin(), f.data.end())) << got.size() << " bytes";
            const std::string& stat = outs[2 * i + 1];
            EXPECT_NE(stat.find("Name: " + std::string(f.name)), std::string::npos) << stat;
            // The 1,000-byte threshold separates the two files: 300 bytes must show as resident
            // and 70,001 as non-resident.
            EXPECT_NE(stat.find((f.data.size() > 1000 ? "Non-Resident   size: " : "Resident   size: ") +
                                std::to_string(f.data.size())),
                      std::string::npos)
                << stat;
        }
    }
}

} // namespace
} // namespace ntfsfmt
