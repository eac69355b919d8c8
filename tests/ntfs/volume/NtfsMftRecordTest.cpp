// Multi-sector records of the NTFS engine: the update sequence undone,
// applied and taken back, records read straight from the device.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A record of `size` bytes with a pattern, its array at 0x30, protected
// with `usn` as it would lie on disk.
Bytes OnDisk(uint32_t size, uint16_t usn) {
    // Fills the record with i * 7 + 3, puts the array at 0x30 with size / 512 + 1 entries (3 for
    // 1024 bytes: the number plus one per sector) and bytes in use 0x1A0 at 0x18. It then protects
    // the record with `usn`.
    Bytes b(size);
    for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
    std::memcpy(b.data(), "FILE", 4);
    tb::PutU16(b, 4, 0x30);
    tb::PutU16(b, 6, static_cast<uint16_t>(size / 512 + 1));
    tb::PutU32(b, 0x18, 0x1A0);
    tb::NtfsVolume::ProtectBlock(b, usn);
    return b;
}

uint8_t RecordPatternAt(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }

// Post-read puts the pattern back at the end of each sector, bytes 510 and 1023.
TEST(NtfsMstFixup, PostReadLayoutAndTornSectors) {
    Bytes r = OnDisk(1024, 0x0102);
    ASSERT_EQ(0, ntfs_mst_post_read_fixup(r.data(), 1024));
    EXPECT_EQ(RecordPatternAt(510), r[510]);
    EXPECT_EQ(RecordPatternAt(1023), r[1023]);

    struct Layout {
        const char* what;
        uint16_t offset, count;
    };
    // Each layout is refused with kNtfsErrInvalid and the buffer is left untouched. Counts 2 and 4
    // do not match 1024 / 512 + 1 = 3. The odd offset is refused as well. At 1020, three entries
    // need 6 bytes, which run to 1026. A size of 1000 is no multiple of 512.
    for (const Layout& c : {Layout{"two units", 0x30, 2}, Layout{"four units", 0x30, 4}, Layout{"odd offset", 0x31, 3},
                            Layout{"array past the record", 1020, 3}}) {
        Bytes b = OnDisk(1024, 9);
        tb::PutU16(b, 4, c.offset);
        tb::PutU16(b, 6, c.count);
        const Bytes before = b;
        g_ntfs_errno = 0;
        EXPECT_EQ(-1, ntfs_mst_post_read_fixup(b.data(), 1024)) << c.what;
        EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno) << c.what;
        EXPECT_EQ(before, b) << c.what;
    }
    EXPECT_EQ(-1, ntfs_mst_post_read_fixup(OnDisk(1024, 9).data(), 1000));

    // Flipping byte 1022 breaks the second sector's copy of the number. The record is marked
    // "BAAD" and kNtfsErrIo is set, while byte 510 still holds the number 9.
    Bytes torn = OnDisk(1024, 9);
    torn[1022] ^= 1;
    EXPECT_EQ(-1, ntfs_mst_post_read_fixup(torn.data(), 1024));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    EXPECT_EQ(0, std::memcmp(torn.data(), "BAAD", 4));
    EXPECT_EQ(9, torn[510]);  // the first sector is not restored either
}

TEST(NtfsMstFixup, PreWriteTakesTheNextNumberAndPostWriteTakesItBack) {
    struct Case {
        uint16_t before, after;
    };
    // Pre-write takes the next number: 7 gives 8. Here 0xFFFE, 0xFFFF and 0 all give 1, so neither
    // 0xFFFF nor 0 is ever written.
    for (const Case& c : {Case{0x0007, 0x0008}, Case{0xFFFE, 1}, Case{0xFFFF, 1}, Case{0, 1}}) {
        Bytes r = OnDisk(1024, c.before);
        ASSERT_EQ(0, ntfs_mst_post_read_fixup(r.data(), 1024));
        const Bytes clean = r;
        ASSERT_EQ(0, ntfs_mst_pre_write_fixup(r.data(), 1024));
        EXPECT_EQ(c.after, r[0x30] | r[0x31] << 8);
        EXPECT_EQ(c.after, r[510] | r[511] << 8);
        EXPECT_EQ(c.after, r[1022] | r[1023] << 8);
        // The protected bytes are copied before post-write. Read back through post-read, they must
        // equal the record post-write left.
        Bytes reread = r;
        ntfs_mst_post_write_fixup(r.data(), 1024);
        // After the write the record is as before but for its new number;
        // the bytes as written read back whole.
        EXPECT_EQ(RecordPatternAt(510), r[510]);
        ASSERT_EQ(0, ntfs_mst_post_read_fixup(reread.data(), 1024));
        EXPECT_EQ(r, reread);
        EXPECT_EQ(0, std::memcmp(clean.data() + 0x32, r.data() + 0x32, 1024 - 0x32));
    }
    Bytes bad = OnDisk(1024, 3);
    std::memcpy(bad.data(), "BAAD", 4);
    EXPECT_EQ(-1, ntfs_mst_pre_write_fixup(bad.data(), 1024));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    EXPECT_EQ(-1, ntfs_mst_pre_write_fixup(nullptr, 1024));
}

// Bytes in use come from 0x18 and are 0 for a "BAAD" record or a null pointer.
TEST(NtfsMstFixup, BytesInUse) {
    Bytes r = OnDisk(1024, 1);
    EXPECT_EQ(0x1A0u, ntfs_mft_record_get_data_size(r.data()));
    std::memcpy(r.data(), "BAAD", 4);
    EXPECT_EQ(0u, ntfs_mft_record_get_data_size(r.data()));
    EXPECT_EQ(0u, ntfs_mft_record_get_data_size(nullptr));
}

TEST(NtfsMstPread, WholeRecordsFromTheDevice) {
    const std::string dir = tst::ScratchFolder("NtfsMstPread");
    const uint64_t partition = 1 << 20;
    {
        // In a partition at 1 MiB, a good record is written at 4096 and a torn one at 5120. The
        // disk map then serves the image as PhysicalDrive0.
        tb::SparseImage disk(dir + "\\disk.img", 2 << 20);
        Bytes torn = OnDisk(1024, 5);
        torn[1022] ^= 1;
        disk.Write(partition + 4096, OnDisk(1024, 5));
        disk.Write(partition + 5120, torn);
    }
    tb::DiskMapFile map;
    map.Disk(0, "disk.img");
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), dir));
    auto disk = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::Read);
    ASSERT_TRUE(disk);
    NtfsDevice dev(*disk, partition, 1 << 20);
    Bytes buf(2048);
    g_ntfs_errno = 0;
    // Both records count as read. The torn one is marked "BAAD" and g_ntfs_errno stays 0. A record
    // size of 1000 is refused with kNtfsErrInvalid.
    EXPECT_EQ(2, ntfs_mst_pread(&dev, 4096, 2, 1024, buf.data(), partition));
    EXPECT_EQ(0, g_ntfs_errno);
    EXPECT_EQ(0, std::memcmp(buf.data(), "FILE", 4));
    EXPECT_EQ(RecordPatternAt(510), buf[510]);
    EXPECT_EQ(0, std::memcmp(buf.data() + 1024, "BAAD", 4));
    EXPECT_EQ(-1, ntfs_mst_pread(&dev, 4096, 1, 1000, buf.data(), partition));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    plm::DiskMap::Uninstall();
}

} // namespace
