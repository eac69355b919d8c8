// MFT records read and written through $MFT's data on a mounted builder
// volume: the range test, the mirror of the first records, and what the
// checked read of one record accepts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "tests/ntfs/NtfsMountFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// In the fixture, record 6 (a system record) and the ordinary record `damaged` both lose their
// magic, and `file` carries sequence number 5.
class NtfsMftRecordIoTest : public ntfsmt::NtfsMountFixture {
protected:
    void SetUp() override {
        tb::NtfsOptions o;
        o.totalSectors = 16 * 2048;
        built = std::make_unique<tb::NtfsVolume>(o);
        file = built->AddFile(tb::NtfsVolume::kRoot, "a.txt", Bytes(5, 'a'), tb::NtfsEntryOptions{.sequence = 5});
        damaged = built->AddFile(tb::NtfsVolume::kRoot, "b.txt", Bytes(5, 'b'));
        for (uint64_t r : {uint64_t(6), damaged})
            built->PatchRecord(r, [](Bytes& b) { std::memcpy(b.data(), "XILE", 4); });
        ASSERT_NO_FATAL_FAILURE(ServeBuilt(*built));
        vol = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, vol) << g_strEngineLog.Get();
    }
    void TearDown() override {
        ntfs_umount(vol, partitionOffset);
        NtfsMountFixture::TearDown();
    }
    // A record as it lies on the disk now, read around the engine (fix-up undone).
    Bytes OnDisk(uint64_t cluster, uint64_t record) {
        // Opens its own device handle and reads at partitionOffset + cluster * clusterSize +
        // record * recordSize. It therefore assumes the records lie contiguous from `cluster`. The
        // fix-up is undone so the bytes compare with what the engine hands out.
        auto d = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::Read);
        Bytes b(vol->mftRecordSize);
        uint32_t got = 0;
        EXPECT_TRUE(d && d->ReadAt(partitionOffset + cluster * vol->clusterSize + record * b.size(), b.data(),
                                   static_cast<uint32_t>(b.size()), &got));
        EXPECT_EQ(0, ntfs_mst_post_read_fixup(b.data(), static_cast<uint32_t>(b.size())));
        return b;
    }

    std::unique_ptr<tb::NtfsVolume> built;
    ntfs_volume* vol = nullptr;
    uint64_t file = 0, damaged = 0;
};

TEST_F(NtfsMftRecordIoTest, ReadingStaysInsideTheInitializedRecords) {
    // Reading the last 4 initialized records succeeds. A start of records - 3 with count 4 ends
    // one record past them and is refused. Each refusal sets kNtfsErrInvalid and writes nothing
    // into buf.
    const int64_t records = vol->mftData->initializedSize / vol->mftRecordSize;
    Bytes buf(4 * vol->mftRecordSize, 0xEE);
    ASSERT_EQ(0, ntfs_mft_records_read(vol, 0, 4, buf.data(), partitionOffset));
    EXPECT_EQ(0, std::memcmp(buf.data(), "FILE", 4));
    EXPECT_EQ(0, ntfs_mft_records_read(vol, records - 4, 4, buf.data(), partitionOffset));

    std::fill(buf.begin(), buf.end(), 0xEE);
    const struct {
        ntfs_volume* volume;
        uint64_t mref;
        int64_t count;
        void* buf;
    } refused[] = {
        {vol, uint64_t(records - 3), 4, buf.data()},
        {vol, uint64_t(records), 1, buf.data()},
        {vol, 0, -1, buf.data()},
        {vol, 0, 1, nullptr},
        {nullptr, 0, 1, buf.data()},
    };
    for (const auto& c : refused) {
        g_ntfs_errno = 0;
        EXPECT_EQ(-1, ntfs_mft_records_read(c.volume, c.mref, c.count, c.buf, partitionOffset));
        EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    }
    EXPECT_EQ(Bytes(buf.size(), 0xEE), buf) << "nothing read";
}

TEST_F(NtfsMftRecordIoTest, WritesMirrorOnlyTheMirroredRecords) {
    dev->AllowWrites(0, dev->PartitionBytes());
    const uint32_t size = vol->mftRecordSize;
    const uint64_t mft = vol->mftCluster, mirror = vol->mirrorCluster;
    // Records 0 to 3 have copies in the mirror.
    ASSERT_EQ(4, vol->mirrorSize);
    struct Case {
        uint64_t first;
        int64_t count;
        int64_t mirrored;  // of them, from the first
    };
    // {2,1,1}: record 2 is mirrored. {4,1,0}: record 4 lies past the mirror. {2,4,2}: of records 2
    // to 5, only 2 and 3 are mirrored. A mirrored record that was not written keeps the builder's
    // link count of 1.
    const Case cases[] = {{2, 1, 1}, {4, 1, 0}, {2, 4, 2}};
    uint8_t mark = 0x40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Bytes buf(static_cast<size_t>(c.count) * size);
        ASSERT_EQ(0, ntfs_mft_records_read(vol, c.first, c.count, buf.data(), partitionOffset));
        // A new mark for each case, so bytes left by an earlier case cannot pass for this one.
        ++mark;
        for (int64_t i = 0; i < c.count; ++i) buf[i * size + 0x12] = mark;  // the link count
        const Bytes before = buf;
        ASSERT_EQ(0, ntfs_mft_records_write(vol, c.first, c.count, buf.data(), partitionOffset));
        // The caller's records are as they were, bar their update sequence number.
        const size_t first = before[0x14] | before[0x15] << 8;
        for (int64_t i = 0; i < c.count; ++i)
            EXPECT_EQ(0, std::memcmp(&before[i * size + first], &buf[i * size + first], size - first));
        for (int64_t i = 0; i < c.count; ++i) {
            const uint64_t r = c.first + i;
            EXPECT_EQ(mark, OnDisk(mft, r)[0x12]) << r;
            if (r < 4) {
                EXPECT_EQ(i < c.mirrored ? mark : 0x01, OnDisk(mirror, r)[0x12]) << r;
            }
        }
    }
    // $MFT and its mirror agree again.
    EXPECT_EQ(OnDisk(mft, 2), OnDisk(mirror, 2));
    EXPECT_EQ(OnDisk(mft, 3), OnDisk(mirror, 3));
}

// Given a null pointer, the read allocates the record for the caller to free. The attribute
// pointer is set to the first attribute. On failure the pointer is left null. Sequence number 0 in
// the reference accepts any record; any other value must match in all 16 bits.
TEST_F(NtfsMftRecordIoTest, CheckedReadOfOneRecord) {
    const struct {
        const char* what;
        uint64_t mref;
        int32_t error;  // 0: accepted
    } cases[] = {
        {"system record without its magic", 6, 0},
        {"right sequence number", file | uint64_t(5) << 48, 0},
        {"any sequence number", file, 0},
        {"wrong sequence number", file | uint64_t(6) << 48, kNtfsErrIo},
        {"sequence number with its top bit set", file | uint64_t(0x8005) << 48, kNtfsErrIo},
        {"file record without its magic", damaged, kNtfsErrIo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t* record = nullptr;
        uint8_t* attribute = nullptr;
        g_ntfs_errno = 0;
        const int result = ntfs_file_record_read(vol, c.mref, &record, &attribute, partitionOffset);
        EXPECT_EQ(c.error ? -1 : 0, result);
        EXPECT_EQ(c.error, g_ntfs_errno);
        if (result == 0) {
            ASSERT_NE(nullptr, record);
            EXPECT_EQ(record + (record[0x14] | record[0x15] << 8), attribute);
        } else {
            EXPECT_EQ(nullptr, record);
        }
        std::free(record);
    }
    // A caller's buffer is used as it is.
    Bytes own(vol->mftRecordSize);
    uint8_t* record = own.data();
    EXPECT_EQ(0, ntfs_file_record_read(vol, file, &record, nullptr, partitionOffset));
    EXPECT_EQ(own.data(), record);
    EXPECT_EQ(-1, ntfs_file_record_read(vol, file, nullptr, nullptr, partitionOffset));

    // False both for a record without its magic and for a number past $MFT.
    EXPECT_TRUE(ntfs_mft_record_is_file(vol, file, partitionOffset));
    EXPECT_FALSE(ntfs_mft_record_is_file(vol, 6, partitionOffset));
    EXPECT_FALSE(ntfs_mft_record_is_file(vol, 1u << 30, partitionOffset));
}

} // namespace
