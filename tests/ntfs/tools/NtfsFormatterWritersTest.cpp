// The formatter's device writers: data through a runlist, the generated
// $LogFile and $Bitmap contents, the backup boot sector, and the one checked
// write that keeps every byte inside the partition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/tools/NtfsFormatter.h"
#include "ntfs/volume/NtfsDevice.h"
#include "tests/ntfs/NtfsFormatterDisk.h"
#include "tests/support/RecordingDisk.h"

namespace {

using ntfsfmt::MemoryDisk;

// The partition starts at disk byte 32,256, and each check below finds a cluster on the disk as
// kPartAt plus cluster × 4096.
constexpr uint64_t kPartAt = 63 * 512;
constexpr uint64_t kPartSize = 1 << 20;

class NtfsFormatterWritersTest : public ::testing::Test {
protected:
    // The disk holds 4,096 bytes past the partition's end, so a stray write there shows up in the
    // Untouched checks; AllowWrites opens the whole 1 MiB partition to the writers.
    NtfsFormatterWritersTest() : disk(kPartAt + kPartSize + 4096), device(disk, kPartAt, kPartSize) {
        device.AllowWrites(0, kPartSize);
        volume.clusterSize = 4096;
        volume.clusterCount = kPartSize / 4096;
        volume.device = &device;
        // The writers map clusters through this volume: a run at cluster 10 lands at partition
        // byte 40,960, as the checks below assume.
        f.m_pVolume = &volume;
        g_strEngineLog.Clear();
    }
    // Releases the extents the bitmap tests add through AddAllocatedExtent.
    ~NtfsFormatterWritersTest() override { f.FreeExtents(); }

    MemoryDisk disk;
    NtfsDevice device;
    ntfs_volume volume{};
    CNtfsFormatter f;
};

TEST_F(NtfsFormatterWritersTest, DataGoesThroughTheRunsPaddedToWholeSectors) {
    struct Case {
        int64_t length;
        int64_t result;  // bytes written
    };
    // Virtual cluster 0 sits at cluster 10 and virtual clusters 1 and 2 at clusters 20 and 21, for
    // 12,288 bytes in all. The entry of length 0 ends the list.
    const runlist_element rl[] = {{0, 10, 1}, {1, 20, 2}, {3, LCN_HOLE, 0}};
    // 2,560 is five whole sectors and is written as is. 600 pads to 1,024. 4,796 crosses into the
    // second run and pads to 5,120. 12,288 fills all three clusters.
    for (const Case& c : {Case{2560, 2560}, Case{600, 1024}, Case{4096 + 700, 4096 + 1024}, Case{12288, 12288}}) {
        SCOPED_TRACE(c.length);
        std::fill(disk.bytes.begin(), disk.bytes.end(), 0xEE);
        // Exactly `length` bytes: the writer must not read past them.
        std::vector<uint8_t> data(static_cast<size_t>(c.length));
        // Values run from 1 to 253 and are never 0, so the zero padding can be told apart from the
        // data.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 253 + 1);
        int64_t initialized = -1;
        EXPECT_EQ(f.WriteThroughRunlist(&device, rl, data.data(), c.length, &initialized, 0, kPartAt), c.result);
        EXPECT_EQ(initialized, c.result);
        // Byte i of the data goes to cluster 10 for i below 4,096 and to cluster 20 onward after
        // that. Bytes past the length must be zero up to the padded result, and 0xEE (never
        // written) past it.
        for (int64_t i = 0; i < 3 * 4096; ++i) {
            const uint64_t at = kPartAt + (i < 4096 ? 10 * 4096 + i : 20 * 4096 + (i - 4096));
            const uint8_t want = i < c.length ? data[size_t(i)] : i < c.result ? 0 : 0xEE;
            ASSERT_EQ(disk.bytes[at], want) << "byte " << i;
        }
    }
}

TEST_F(NtfsFormatterWritersTest, ASparseRunCountsAsWrittenAndWritesNothing) {
    // One hole of 256 clusters, which is 1 MiB, and no data buffer at all.
    const runlist_element rl[] = {{0, LCN_HOLE, 256}, {256, LCN_HOLE, 0}};
    int64_t initialized = -1;
    EXPECT_EQ(f.WriteThroughRunlist(&device, rl, nullptr, 1 << 20, &initialized, 0, kPartAt), 1 << 20);
    EXPECT_EQ(initialized, 0);
    EXPECT_EQ(disk.WriteRequests(), 0u);
}

TEST_F(NtfsFormatterWritersTest, BitmapAndLogFileAreGenerated) {
    // Clusters 0 to 39 fill bitmap bytes 0 to 4. Cluster 32,771 is bit 3 of byte 4,096 (32,771 = 8
    // × 4,096 + 3).
    ASSERT_EQ(f.AddAllocatedExtent(0, 40), 1);
    ASSERT_EQ(f.AddAllocatedExtent(32771, 3), 1);
    // Two one-cluster runs: the second holds bytes 4096 on of the bitmap.
    const runlist_element rl[] = {{0, 5, 1}, {1, 7, 1}, {2, LCN_HOLE, 0}};
    // With kWriteBitmap and no buffer, the writer builds the bytes from the allocated extents.
    // Only the first 512 bytes of the second run are written.
    EXPECT_EQ(f.WriteThroughRunlist(&device, rl, nullptr, 4096 + 512, nullptr, CNtfsFormatter::kWriteBitmap, kPartAt),
              4096 + 512);
    const uint8_t* first = disk.bytes.data() + kPartAt + 5 * 4096;
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(first[i], i < 5 ? 0xFF : 0) << i;
    const uint8_t* second = disk.bytes.data() + kPartAt + 7 * 4096;
    EXPECT_EQ(second[0], 0x38);  // clusters 32771 to 32773: bits 3 to 5 of byte 4096
    for (int i = 1; i < 512; ++i) ASSERT_EQ(second[i], 0) << i;
    EXPECT_TRUE(disk.Untouched(kPartAt + 7 * 4096 + 512, kPartAt + 8 * 4096));

    // With kWriteLogFile the writer builds the content itself: every byte of both clusters is
    // 0xFF.
    const runlist_element log[] = {{0, 100, 2}, {2, LCN_HOLE, 0}};
    EXPECT_EQ(f.WriteThroughRunlist(&device, log, nullptr, 8192, nullptr, CNtfsFormatter::kWriteLogFile, kPartAt),
              8192);
    for (int i = 0; i < 8192; ++i) ASSERT_EQ(disk.bytes[kPartAt + 100 * 4096 + i], 0xFF);
}

TEST_F(NtfsFormatterWritersTest, BitmapRenderingSetsOnlyTheOverlap) {
    // The window starts at cluster 8, so clusters 8 to 20 overlap it: 13 bits, which is 0xFF and
    // then 0x1F. The bytes past the overlap come out 0 rather than 0xAA, so the filler sets whole
    // bytes, not just the bits it marks.
    ASSERT_EQ(f.AddAllocatedExtent(3, 18), 1);  // clusters 3 to 20
    uint8_t bits[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    f.FillClusterBitmap(bits, 8, 32);  // clusters 8 to 39
    EXPECT_EQ(bits[0], 0xFF);
    EXPECT_EQ(bits[1], 0x1F);
    EXPECT_EQ(bits[2], 0);
    EXPECT_EQ(bits[3], 0);
}

TEST_F(NtfsFormatterWritersTest, NothingIsWrittenOutsideThePartition) {
    std::vector<uint8_t> data(1024, 0x11);
    struct Case {
        int64_t position, count;
    };
    // One sector before the partition; 513 bytes ending one byte past the end, which pads across
    // it; a start at the end; and a negative position. Positions are disk offsets, not offsets
    // into the partition.
    for (const Case& c : {Case{int64_t(kPartAt) - 512, 512}, Case{int64_t(kPartAt + kPartSize) - 512, 513},
                          Case{int64_t(kPartAt + kPartSize), 1}, Case{-512, 512}}) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(f.WriteAtOffset(&device, data.data(), c.count, c.position), 0);
        EXPECT_EQ(f.WriteSectors(&device, c.position, data.data(), c.count), 0);
    }
    // Each rejected call was refused before any request reached the disk.
    EXPECT_EQ(disk.WriteRequests(), 0u);
    // The partition's last whole sector is accepted.
    EXPECT_EQ(f.WriteAtOffset(&device, data.data(), 512, kPartAt + kPartSize - 512), 512);
    EXPECT_TRUE(disk.Untouched(0, kPartAt));
    EXPECT_TRUE(disk.Untouched(kPartAt + kPartSize, disk.bytes.size()));
}

TEST_F(NtfsFormatterWritersTest, AFailedBulkWriteIsRetriedBySectorAndABadSectorFails) {
    // Every multi-sector request fails, so the writer must fall back to one sector at a time.
    disk.faults.failBulk = true;
    const runlist_element log[] = {{0, 100, 1}, {1, LCN_HOLE, 0}};
    // Cleared first so the check below shows that the fallback raised the notice.
    g_bSlowWriteNotice = false;
    EXPECT_EQ(f.WriteThroughRunlist(&device, log, nullptr, 4096, nullptr, CNtfsFormatter::kWriteLogFile, kPartAt),
              4096);
    EXPECT_TRUE(g_bSlowWriteNotice);
    EXPECT_EQ(g_szSlowWriteText.Get(), "Writing $LogFile,please wait...");
    EXPECT_EQ(disk.bytes[kPartAt + 100 * 4096 + 4095], 0xFF);

    // Sector 866 is 63 + 800 + 3, the fourth sector of cluster 100, the only cluster the runlist
    // below writes.
    disk.faults.badWrites = {(kPartAt + 100 * 4096) / 512 + 3};
    std::vector<uint8_t> data(4096, 0x22);
    const runlist_element rl[] = {{0, 100, 1}, {1, LCN_HOLE, 0}};
    EXPECT_EQ(f.WriteThroughRunlist(&device, rl, data.data(), 4096, nullptr, 0, kPartAt), 0);
    EXPECT_NE(g_strEngineLog.Get().find("Write sector error in creating NTFS file system."), std::string::npos);
    // The error left behind is the one from the refused sector.
    EXPECT_EQ(g_dwLastWriteError, uint32_t(plm::kErrCrc));
}

TEST_F(NtfsFormatterWritersTest, TheBackupBootSectorGoesToThePartitionsLastSector) {
    std::vector<uint8_t> boot(8192);
    for (size_t i = 0; i < boot.size(); ++i) boot[i] = static_cast<uint8_t>(i * 3 + 1);
    // 2,048 sectors, so the backup lands at the partition's last 512 bytes.
    const int64_t sectors = kPartSize / 512;
    // Only the first 512 of the 8,192 bytes are copied, and 0 means success.
    EXPECT_EQ(f.WriteBackupBootSector(boot.data(), sectors, 512, kPartAt), 0);
    EXPECT_TRUE(std::equal(boot.begin(), boot.begin() + 512, disk.bytes.begin() + kPartAt + kPartSize - 512));
    EXPECT_TRUE(disk.Untouched(0, kPartAt + kPartSize - 512));
    EXPECT_TRUE(disk.Untouched(kPartAt + kPartSize, disk.bytes.size()));
    // A partition counted past its real end writes nothing and says so.
    EXPECT_EQ(f.WriteBackupBootSector(boot.data(), sectors + 1, 512, kPartAt), -1);
}

// The requests a write makes, in order, by what the disk does to them: the
// whole sectors in one request and a partial last sector zero-padded in a
// second; when either fails, every sector again on its own, where a sector
// that moves less than all of itself fails the write.
TEST(NtfsFormatterRequests, AFailedWriteIsRepeatedSectorBySector) {
    struct Case {
        const char* what;
        tst::RecordingWriteFaults faults;
        int64_t position, count;
        bool sectors;  // WriteSectors rather than WriteAtOffset
        int64_t result;
        uint32_t error;  // g_dwLastWriteError afterwards
        const char* requests;
    };
    // Each log entry is position+length. A trailing "!" marks a refused request, and "=n" a
    // request that moved only n bytes. Sector 10 is byte 5,120, so the fallback stops there and
    // tries no later sector. With 1,000 bytes, the whole sector goes in one request and the padded
    // remainder in a second, and either failure retries both sectors.
    const Case cases[] = {
        {"whole", {{}, 0, {}}, 4096, 2048, false, 2048, 7, "4096+2048 "},
        {"failing request", {{1}, 0, {}}, 4096, 2048, false, 2048, plm::kErrWriteFault,
         "4096+2048! 4096+512 4608+512 5120+512 5632+512 "},
        {"short request", {{}, 1024, {}}, 4096, 2048, false, 2048, 0,
         "4096+2048=1024 4096+512 4608+512 5120+512 5632+512 "},
        {"a sector that refuses", {{}, 0, {10}}, 4096, 2048, false, 0, plm::kErrCrc,
         "4096+2048! 4096+512 4608+512 5120+512! "},
        {"past the disk's end", {{}, 0, {}}, 15360, 2048, false, 0, plm::kErrSectorNotFound,
         "15360+2048=1024 15360+512 15872+512 16384+512! "},
        {"part of each sector moved", {{}, 256, {}}, 4096, 2048, false, 0, 0, "4096+2048=256 4096+512=256 "},
        {"padded last sector", {{1}, 0, {}}, 4096, 1000, false, 1024, plm::kErrWriteFault,
         "4096+512! 4096+512 4608+512 "},
        {"padded last sector refused", {{2}, 0, {}}, 4096, 1000, false, 1024, plm::kErrWriteFault,
         "4096+512 4608+512! 4096+512 4608+512 "},
        {"sector by sector only", {{}, 0, {}}, 4096, 1000, true, 1024, 7, "4096+512 4608+512 "},
        {"sector by sector, one refuses", {{}, 0, {9}}, 4096, 1536, true, 0, plm::kErrCrc, "4096+512 4608+512! "},
    };
    std::vector<uint8_t> data(2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 199 + 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The disk is 16,384 bytes but the device is 1 MiB, so "past the disk's end" passes the
        // partition check and fails only at the disk.
        tst::RecordingDisk disk(32 * 512);
        disk.faults = c.faults;
        NtfsDevice device(disk, 0, 1 << 20);
        device.AllowWrites(0, 1 << 20);
        CNtfsFormatter f;
        // The 7 is set beforehand so the cases show which writes leave the error untouched and
        // which overwrite it.
        g_dwLastWriteError = 7;
        EXPECT_EQ(c.result, c.sectors ? f.WriteSectors(&device, c.position, data.data(), c.count)
                                      : f.WriteAtOffset(&device, data.data(), c.count, c.position));
        EXPECT_EQ(c.error, g_dwLastWriteError.load());
        EXPECT_EQ(c.requests, disk.log);
        const uint64_t at = uint64_t(c.position);
        // A failed write's bytes are not compared, and a padded write is compared over count bytes
        // only.
        if (c.result) {
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.count, disk.bytes.begin() + c.position));
        }
        EXPECT_TRUE(disk.Untouched(0, at));
        // Nothing past the rounded-up end is touched: 1,000 bytes may change at most 1,024.
        EXPECT_TRUE(disk.Untouched(at + uint64_t((c.count + 511) / 512 * 512), disk.bytes.size()));
    }
}

// The formatter's reader: one request per disk sector from the first, into
// whole 512-byte units of the caller's buffer; the first sector that does not
// read whole fails the read (one the disk serves in part too: the bytes it
// did not bring are not the disk's).
TEST(NtfsFormatterRequests, ReadsGoSectorBySector) {
    struct Case {
        const char* what;
        uint32_t sectorBytes;
        uint32_t mostBytes;
        std::set<uint64_t> badReads;
        int64_t position, count;
        int64_t result;
        const char* requests;
    };
    // The same log notation, prefixed with "r". With 4,096-byte disk sectors, one request brings a
    // whole sector while only the 1,024 bytes asked for reach the buffer. An offset off the 512
    // grid, or one at the partition's end, is refused before any request.
    const Case cases[] = {
        {"whole", 512, 0, {}, 4096, 1536, 1536, "r4096+512 r4608+512 r5120+512 "},
        {"no whole number of units", 512, 0, {}, 4096, 1000, 1024, "r4096+512 r4608+512 "},
        {"an unreadable sector", 512, 0, {9}, 4096, 1536, 0, "r4096+512 r4608+512! "},
        {"part of each sector moved", 512, 256, {}, 4096, 1536, 0, "r4096+512=256 "},
        {"past the disk's end", 512, 0, {}, 15872, 1024, 0, "r15872+512 r16384+512! "},
        {"a disk sector larger than the units asked", 4096, 0, {}, 4096, 1000, 1024, "r4096+4096 "},
        {"off the disk's sector grid", 512, 0, {}, 4196, 512, 0, ""},
        {"past the partition", 512, 0, {}, 1 << 20, 512, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tst::RecordingDisk disk(32 * 512, c.sectorBytes);
        disk.readFaults.mostBytes = c.mostBytes;
        disk.badReads = c.badReads;
        NtfsDevice device(disk, 0, 1 << 20);
        CNtfsFormatter f;
        // The buffer holds the count rounded up to whole 512-byte units plus 16 guard bytes of
        // 0xEE. Their check proves the reader stops at the last whole unit.
        const size_t rounded = size_t(c.count + 511) / 512 * 512;
        std::vector<uint8_t> buf(rounded + 16, 0xEE);
        EXPECT_EQ(c.result, f.ReadSectors(&device, c.position, buf.data(), c.count));
        EXPECT_EQ(c.requests, disk.log);
        if (c.result) {
            EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + long(rounded), disk.bytes.begin() + c.position));
        }
        EXPECT_EQ(std::vector<uint8_t>(16, 0xEE), std::vector<uint8_t>(buf.end() - 16, buf.end()));
    }
}

} // namespace
