// Damaged volumes never crash or hang the mount or the reading after it:
// thousands of volumes whose system and file records carry random bytes are
// mounted and every file of them read. Each case ends by itself (the loops
// are bounded by the data's own sizes); nothing is ever written.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "common/Globals.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/ntfs/MemoryDisk.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Opens every record below `records` and reads its unnamed $DATA whole (up
// to a cap, so that a size field of 2^60 costs nothing).
void ReadEverything(ntfs_volume* v, uint64_t records, uint64_t offset) {
    Bytes data;
    for (uint64_t r = 0; r < records; ++r) {
        ntfs_inode* ni = ntfs_inode_open(v, r, offset);
        if (!ni) continue;
        if (ntfs_attr* na = ntfs_attr_open(ni, 0x80, nullptr, 0, offset)) {
            const int64_t want = std::clamp<int64_t>(na->dataSize, 0, 1 << 20);
            data.resize(static_cast<size_t>(want));
            if (want) ntfs_attr_pread(na, 0, want, data.data(), offset);
            ntfs_attr_close(na);
        }
        if (ntfs_inode_close(ni, offset) != 0) ntfs_inode_release(ni);
    }
}

TEST(NtfsMountDamage, RandomBytesInRecordsNeverCrashOrHang) {
    tb::NtfsOptions o;
    o.totalSectors = 4 * 2048;
    o.mftRunRecords = {20, 24, 20};
    tb::NtfsVolume vol(o);
    Bytes content(30000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i * 13);
    const uint64_t folder = vol.AddFolder(tb::NtfsVolume::kRoot, "folder");
    vol.AddFile(folder, "frag.bin", content, tb::NtfsEntryOptions{.layout = tb::NtfsLayout::Fragmented});
    vol.AddFile(folder, "sparse.bin", content, tb::NtfsEntryOptions{.layout = tb::NtfsLayout::Sparse});
    vol.AddFile(tb::NtfsVolume::kRoot, "small.txt", Bytes(40, 's'));
    const std::string path = tst::ScratchFolder("mount-damage") + "\\volume.img";
    const uint64_t volumeBytes = o.totalSectors * 512;
    Bytes sound;
    {
        tb::SparseImage image(path, volumeBytes);
        vol.Write(image);
        sound = image.Read(0, static_cast<size_t>(volumeBytes));
    }
    ntfsmt::MemoryDisk disk(sound);
    NtfsDevice dev(disk, 0, volumeBytes);
    // Where the records lie: mutations go to the first 40 of them, header and attributes alike.
    std::vector<uint64_t> recordAt;
    for (uint64_t r = 0; r < 40; ++r) recordAt.push_back(vol.RecordOffset(r));

    std::mt19937 random(2812);
    int mounted = 0;
    Bytes& damaged = disk.bytes;
    for (int round = 0; round < 3000; ++round) {
        // The bytes changed are put back after the round.
        std::vector<uint64_t> changed;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const uint64_t record = recordAt[random() % recordAt.size()];
            // Mostly the header and the first attributes, sometimes anywhere.
            const uint64_t within = random() % 4 ? random() % 0x180 : random() % o.recordSize;
            changed.push_back(record + within);
            damaged[record + within] = static_cast<uint8_t>(random());
        }
        ntfs_volume* v = ntfs_mount(&dev, 0);
        if (v) {
            ++mounted;
            ReadEverything(v, 40, 0);
            ntfs_umount(v, 0);
        }
        ASSERT_EQ(0, disk.writes) << "round " << round;
        for (uint64_t at : changed) damaged[at] = sound[at];
    }
    // Many changes miss what the mount checks; those volumes still mount.
    EXPECT_GT(mounted, 100);
}

} // namespace
