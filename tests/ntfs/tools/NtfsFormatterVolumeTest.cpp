// Whole formats on a disk in memory: every cluster size at one size and the
// smallest volume, each mounted by the engine, passing the volume checker and
// the tools' cluster-usage check, and read by the forensic
// toolkit (read-only, on a copy written to a file); the bytes around the
// partition unchanged; a refused write failing the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsFormatterBytes.h"
#include "ntfs/tools/NtfsFormatter.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"
#include "tests/ntfs/NtfsFormatterDisk.h"
#include "tests/ntfs/NtfsNewVolumeChecks.h"
#include "tests/support/LinuxCommand.h"
#include "tests/support/TestPaths.h"

namespace {

using ntfsfmt::Get;
using ntfsfmt::MemoryDisk;

constexpr uint64_t kFormattedStart = 2048;
constexpr uint64_t kFormattedOffset = kFormattedStart * 512;

struct Formatted {
    explicit Formatted(uint64_t sectors)
        : disk(kFormattedOffset + sectors * 512 + 65536), device(disk, kFormattedOffset, sectors * 512) {
        g_aDiskGeometry[0].nSectorsPerTrack = 63;
        g_aDiskGeometry[0].nTracksPerCylinder = 255;
    }
    MemoryDisk disk;
    NtfsDevice device;
};

// Writes `bytes` to the file at `path`, runs of zeros left as holes: a new
// volume is mostly zeros, and the test keeps every volume for one run of the
// toolkit.
bool WriteSparse(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    constexpr size_t kPiece = 64 << 10;
    const std::vector<uint8_t> zeros(kPiece, 0);
    bool ok = true;
    for (size_t at = 0; ok && at < bytes.size(); at += kPiece) {
        const size_t n = std::min(kPiece, bytes.size() - at);
        // The last piece is always written: it sets the file's length.
        if (at + n < bytes.size() && std::memcmp(bytes.data() + at, zeros.data(), n) == 0) continue;
        ok = std::fseek(out, long(at), SEEK_SET) == 0 && std::fwrite(bytes.data() + at, 1, n, out) == n;
    }
    return std::fclose(out) == 0 && ok;
}

TEST(NtfsFormatterVolumeTest, EveryClusterSizeGivesAVolumeTheEngineAndTheToolkitRead) {
    const ntfsfmt::QuickTicks quick;
    const std::string folder = tst::ScratchFolder("ntfs-format");
    struct Case {
        uint64_t sectors;
        uint32_t cluster;  // 0: automatic
        uint32_t want;
    };
    const Case cases[] = {{65536, 512, 512},     {65536, 1024, 1024},   {65536, 2048, 2048},
                          {65536, 4096, 4096},   {65536, 8192, 8192},   {65536, 16384, 16384},
                          {65536, 32768, 32768}, {65536, 65536, 65536}, {2049, 0, 4096},
                          {409600, 0, 4096}};
    // The toolkit reads each volume, written to a file of its own, in one run
    // after the formats.
    std::vector<std::string> commands, images, whats;
    std::vector<uint32_t> clusters;
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.sectors) + " sectors, cluster " + std::to_string(c.cluster);
        SCOPED_TRACE(what);
        g_strEngineLog.Clear();
        Formatted d(c.sectors);
        CNtfsFormatter f;
        const uint64_t ticks = g_qwTickCounterA;
        ASSERT_EQ(f.CreateVolume(&d.device, 0, "PALIMOR", c.sectors, kFormattedStart, 512, c.cluster, kFormattedOffset),
                  1)
            << g_strEngineLog.Get();
        EXPECT_EQ(g_qwTickCounterA - ticks, 100u) << "progress of a whole format";
        EXPECT_TRUE(d.disk.Untouched(0, kFormattedOffset));
        EXPECT_TRUE(d.disk.Untouched(kFormattedOffset + c.sectors * 512, d.disk.bytes.size()));
        const uint8_t* boot = d.disk.bytes.data() + kFormattedOffset;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(boot), 11), "\xEB\x52\x90NTFS    ");
        EXPECT_EQ(boot[0x0D] * 512u, c.want);
        EXPECT_EQ(std::memcmp(boot, boot + (c.sectors - 1) * 512, 512), 0) << "backup boot sector";

        ntfs_volume* v = ntfs_mount(&d.device, kFormattedOffset);
        ASSERT_NE(v, nullptr) << g_strEngineLog.Get();
        EXPECT_EQ(v->clusterSize, c.want);
        ntfs_umount(v, kFormattedOffset);
        ntfsfmt::ExpectNewVolumePassesTheChecks(d.device, kFormattedOffset);

        const std::string image = folder + "\\v" + std::to_string(images.size()) + ".img";
        ASSERT_TRUE(WriteSparse(image, d.disk.bytes));
        // The toolkit's readers: fsstat, fls, whether records 0 to 26 are in
        // use (0 to 15 and 24 to 26: ils lists every record with its in-use
        // flag, in one start where istat takes one a record), and the root's
        // record.
        const std::string img = "-o " + std::to_string(kFormattedStart) + " '" + tst::LinuxPath(image) + "'";
        commands.push_back("fsstat " + img + "; echo @@; fls " + img + "; echo @@; ils -e " + img +
                           " | awk -F'|' '$1 ~ /^[0-9]+$/ && $1 <= 26 { printf \"%d\", $2 == \"a\" }'; echo @@; istat " +
                           img + " 5");
        images.push_back(image);
        whats.push_back(what);
        clusters.push_back(c.want);
    }
    const std::vector<std::string> outs = tst::RunLinuxCommands(commands);
    for (size_t i = 0; i < outs.size(); ++i) {
        SCOPED_TRACE(whats[i]);
        const std::string& all = outs[i];
        const size_t p1 = all.find("@@\n"), p2 = all.find("@@\n", p1 + 3), p3 = all.find("@@\n", p2 + 3);
        ASSERT_NE(p3, std::string::npos) << all;
        const std::string stat = all.substr(0, p1), list = all.substr(p1, p2 - p1);
        const std::string used = all.substr(p2 + 3, p3 - p2 - 3), root = all.substr(p3);
        EXPECT_NE(stat.find("File System Type: NTFS"), std::string::npos) << stat;
        EXPECT_NE(stat.find("Volume Name: PALIMOR"), std::string::npos) << stat;
        EXPECT_NE(stat.find("Cluster Size: " + std::to_string(clusters[i])), std::string::npos) << stat;
        for (const char* name : {"$AttrDef", "$BadClus", "$Bitmap", "$Boot", "$Extend", "$LogFile", "$MFT",
                                 "$MFTMirr", "$Secure", "$UpCase", "$Volume"})
            EXPECT_NE(list.find("\t" + std::string(name)), std::string::npos) << name << "\n" << list;
        EXPECT_EQ(used, "111111111111111100000000111");
        EXPECT_NE(root.find("Allocated Directory"), std::string::npos) << root;
        EXPECT_NE(root.find("Type: $INDEX_ALLOCATION (160-5)   Name: $I30   Non-Resident   size: 4096"),
                  std::string::npos)
            << root;
        std::remove(images[i].c_str());
    }
}

TEST(NtfsFormatterVolumeTest, ARefusedWriteFailsTheFormat) {
    const ntfsfmt::QuickTicks quick;
    const uint64_t sectors = 65536;
    for (uint64_t bad : {uint64_t(0), uint64_t(16), uint64_t(32768)}) {
        SCOPED_TRACE(bad);
        Formatted d(sectors);
        d.disk.faults.badWrites = {kFormattedStart + bad};
        CNtfsFormatter f;
        const uint64_t ticks = g_qwTickCounterA;
        EXPECT_EQ(f.CreateVolume(&d.device, 0, "", sectors, kFormattedStart, 512, 0, kFormattedOffset), 0);
        EXPECT_LT(g_qwTickCounterA - ticks, 100u) << "a failed format never reports all its progress";
        EXPECT_TRUE(d.disk.Untouched(0, kFormattedOffset));
    }
    // Too small: nothing written at all.
    Formatted d(300);
    CNtfsFormatter f;
    g_strEngineLog.Clear();
    EXPECT_EQ(f.CreateVolume(&d.device, 0, "", 300, kFormattedStart, 512, 0, kFormattedOffset), 0);
    EXPECT_NE(g_strEngineLog.Get().find("Minimum NTFS volume size is 7MB."), std::string::npos);
    EXPECT_EQ(d.disk.WriteRequests(), 0u);
}

} // namespace
