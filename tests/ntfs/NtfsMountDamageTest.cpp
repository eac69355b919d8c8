// Damaged volumes never crash or hang the mount or the reading after it:
// thousands of volumes whose system and file records carry random bytes are
// mounted and every file of them read. Each case ends by itself (the loops
// are bounded by the data's own sizes); nothing is ever written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "common/Globals.h"
#include "ntfs/NtfsAttribute.h"
#include "ntfs/NtfsDevice.h"
#include "ntfs/NtfsInode.h"
#include "ntfs/NtfsVolume.h"
#include "platform/Device.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A disk held in memory; writes are counted and refused.
class MemoryDisk : public plm::Device {
public:
    explicit MemoryDisk(const Bytes& b) : bytes(b) {}
    bool Seek(uint64_t offset) override {
        m_pos = offset;
        return Succeed();
    }
    bool Read(void* buffer, uint32_t length, uint32_t* done) override {
        *done = 0;
        if (m_pos >= bytes.size()) return Fail(plm::kErrSectorNotFound);
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, bytes.size() - m_pos));
        std::memcpy(buffer, bytes.data() + m_pos, n);
        *done = n;
        m_pos += n;
        return Succeed();
    }
    bool Write(const void*, uint32_t, uint32_t*) override {
        ++writes;
        return Fail(plm::kErrWriteProtect);
    }
    bool IoControl(uint32_t, const void*, uint32_t, void*, uint32_t, uint32_t*) override {
        return Fail(plm::kErrNotSupported);
    }
    const Bytes& bytes;
    int writes = 0;

private:
    uint64_t m_pos = 0;
};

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
    {
        tb::SparseImage image(path, volumeBytes);
        vol.Write(image);
    }
    Bytes sound;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(nullptr, f);
        sound.resize(volumeBytes);
        ASSERT_EQ(sound.size(), std::fread(sound.data(), 1, sound.size(), f));
        std::fclose(f);
    }
    // Where the records lie: mutations go to the first 40 of them, header and attributes alike.
    std::vector<uint64_t> recordAt;
    for (uint64_t r = 0; r < 40; ++r) recordAt.push_back(vol.RecordOffset(r));

    std::mt19937 random(2812);
    int mounted = 0;
    Bytes damaged = sound;
    for (int round = 0; round < 3000; ++round) {
        // The bytes changed in the last round are put back first.
        std::vector<uint64_t> changed;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const uint64_t record = recordAt[random() % recordAt.size()];
            // Mostly the header and the first attributes, sometimes anywhere.
            const uint64_t within = random() % 4 ? random() % 0x180 : random() % o.recordSize;
            changed.push_back(record + within);
            damaged[record + within] = static_cast<uint8_t>(random());
        }
        MemoryDisk disk(damaged);
        NtfsDevice dev(disk, 0, volumeBytes);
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
