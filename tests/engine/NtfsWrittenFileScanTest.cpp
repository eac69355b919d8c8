// Files changed by the NTFS engine's writing side, read back by the full
// partition scan and its writer: a resident file grown into clusters past a
// gap, and a byte written into the middle of a hole of a sparse file.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "engine/OutputPaths.h"
#include "engine/RecoveryWriters.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttributeWrite.h"
#include "platform/Device.h"
#include "tests/engine/LostNtfsFixture.h"
#include "tests/engine/RecoverFixture.h"

namespace {

using rect::Bytes;

// Sector at which the test partition starts. Every engine call below takes its byte offset, 2048 *
// 512 = 1,048,576.
constexpr uint64_t kWrittenStart = 2048;

// Fills a deterministic pattern: byte i is seed + 11*i + i/1024, cut to 8 bits. With seed 1, byte
// 2 is 23. The i>>10 term makes each 1,024-byte block differ from the one before it, so a
// misplaced block shows up in the comparison.
Bytes Filled(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 11 + (i >> 10));
    return b;
}

class NtfsWrittenFileScan : public ntfst::LostNtfsFixture {
protected:
    // Writes `data` at `pos` of the record's unnamed $DATA through the
    // engine, on the disk image served writable.
    void WriteThroughEngine(uint64_t bytes, uint64_t record, int64_t pos, const Bytes& data) {
        auto disk = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
        // The device is a window over the partition, from its first byte for `bytes` bytes, on the
        // disk opened above.
        NtfsDevice dev(*disk, kWrittenStart * 512, bytes);
        ntfs_volume* vol = ntfs_mount(&dev, kWrittenStart * 512);
        ASSERT_NE(nullptr, vol);
        // Opens the whole partition, offsets 0 to bytes, to writes before the inode and attribute
        // are opened.
        dev.AllowWrites(0, bytes);
        ntfs_inode* ni = ntfs_inode_open(vol, record, kWrittenStart * 512);
        ASSERT_NE(nullptr, ni);
        ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, kWrittenStart * 512);
        ASSERT_NE(nullptr, na);
        // The write must report every byte of `data` as written. On failure the engine's error
        // code is printed.
        EXPECT_EQ(static_cast<int64_t>(data.size()),
                  ntfs_attr_pwrite(na, pos, static_cast<int64_t>(data.size()), data.data(), kWrittenStart * 512))
            << g_ntfs_errno;
        // Teardown runs from the innermost object outward: attribute, then inode (which must
        // return 0), then the volume.
        ntfs_attr_close(na);
        EXPECT_EQ(0, ntfs_inode_close(ni, kWrittenStart * 512));
        ntfs_umount(vol, kWrittenStart * 512);
    }
};

TEST_F(NtfsWrittenFileScan, TheFullScanRecoversWhatTheEngineWrote) {
    tb::NtfsVolume vol;
    const uint64_t folder = vol.AddFolder(tb::NtfsVolume::kRoot, "docs");
    Bytes grown = Filled(300, 1);
    const uint64_t small = vol.AddFile(folder, "grown.txt", grown);
    Bytes sparse = Filled(48 * 4096, 2);
    // Zeroes clusters 16 to 31 of the 48, so the expected content already holds the hole.
    std::fill(sparse.begin() + 16 * 4096, sparse.begin() + 32 * 4096, 0);
    const uint64_t holes =
        vol.AddFile(folder, "holes.bin", sparse, {.layout = tb::NtfsLayout::Sparse, .sparseClusters = 16});
    const uint64_t bytes = vol.Options().totalSectors * 512;
    {
        // The image holds the 2,048 lead sectors, the partition and 64 spare sectors. The braces
        // close it before it is installed.
        tb::SparseImage img(dir + "\\disk.img", (kWrittenStart + vol.Options().totalSectors + 64) * 512);
        tb::MbrDisk().Primary(0, 0x07, kWrittenStart, vol.Options().totalSectors).Write(img);
        vol.Write(img, kWrittenStart);
    }
    Install(tb::DiskMapFile().Disk(0, "disk.img", false));

    const Bytes tail = Filled(20000, 3);
    // Writing 20,000 bytes at 9,000 into a 300-byte file leaves a gap from 300 to 8,999.
    ASSERT_NO_FATAL_FAILURE(WriteThroughEngine(bytes, small, 9000, tail));
    // The expected content is the 300 original bytes, zeros up to 8,999, then the tail: 29,000
    // bytes in all.
    grown.resize(9000, 0);
    grown.insert(grown.end(), tail.begin(), tail.end());
    const Bytes dot = {0x5A};
    // Offset 24 * 4096 + 1000 = 99,304 lies in cluster 24, inside the zeroed clusters 16 to 31.
    ASSERT_NO_FATAL_FAILURE(WriteThroughEngine(bytes, holes, 24 * 4096 + 1000, dot));
    sparse[24 * 4096 + 1000] = 0x5A;

    LostScan(kWrittenStart, "Data");
    auto paths = Paths();
    ASSERT_TRUE(paths.count("docs\\grown.txt"));
    ASSERT_TRUE(paths.count("docs\\holes.bin"));
    EXPECT_EQ(grown.size(), paths["docs\\grown.txt"]->qwSize);
    EXPECT_EQ(sparse.size(), paths["docs\\holes.bin"]->qwSize);

    const std::string root = rect::MakeOutputRoot(dir);
    rect::CheckAllFiles(engine->m_pNtfsHolder);
    rect::WriterRun run;
    // The expected total is 29,000 + 196,608 = 225,608 bytes.
    run.Run(*engine, [this](auto... a) { return engine->StartLostNtfsRecover(a...); }, root,
            grown.size() + sparse.size());
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(0u, run.failed);
    // Each recovered file is found through the same output-path rule the writer used, then
    // compared byte for byte.
    for (const auto& [path, want] : std::map<std::string, Bytes>{{"docs\\grown.txt", grown}, {"docs\\holes.bin", sparse}}) {
        std::string outFolder, outFile;
        MakeNtfsOutputPath(paths[path], root.c_str(), outFolder, outFile);
        EXPECT_TRUE(rect::ReadAll(outFile) == want) << path;
    }
}

} // namespace
