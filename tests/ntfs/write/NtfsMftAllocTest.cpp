// MFT records allocated, laid out and freed, and $MFT with its bitmap grown
// when every record is taken, on builder volumes; every test ends with the
// checks of NtfsWriteFixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ntfs/write/NtfsClusterAlloc.h"
#include "ntfs/write/NtfsMftAlloc.h"
#include "ntfs/write/NtfsMftGrow.h"
#include "tests/ntfs/NtfsWriteFixture.h"

namespace ntfsmt {
namespace {

class NtfsMftAlloc : public NtfsWriteFixture {
protected:
    bool BitSet(int64_t record) {
        uint8_t byte = 0;
        EXPECT_EQ(1, ntfs_attr_pread(vol->mftBitmap, record / 8, 1, &byte, partitionOffset));
        return byte >> (record % 8) & 1;
    }
    Bytes MftBitmap() {
        Bytes b(static_cast<size_t>(vol->mftBitmap->initializedSize));
        EXPECT_EQ(static_cast<int64_t>(b.size()),
                  ntfs_attr_pread(vol->mftBitmap, 0, static_cast<int64_t>(b.size()), b.data(), partitionOffset));
        return b;
    }
    Bytes Record(uint64_t number) {
        Bytes r(vol->mftRecordSize);
        EXPECT_EQ(0, ntfs_mft_record_read(vol, number, r.data(), partitionOffset));
        return r;
    }
    // A volume whose records 24 to 63 are all in use: no record below 64 is free.
    static void FillRecords(tb::NtfsVolume& v) {
        v.AddFile(tb::NtfsVolume::kRoot, "kept.txt", Bytes(10, 'a'));
        for (uint64_t i = 24; i < 64; ++i) {
            try {
                v.AddEmptyRecord(i, true);
            } catch (const std::exception&) {
                // the builder's own, or the file's
            }
        }
    }
};

TEST(NtfsMftRecordLayout, HeaderByVersionAndSize) {
    const struct {
        uint8_t major, minor;
        uint32_t size;
        uint64_t mref;
        int result;
        uint16_t usaOffset, usaCount, first;
    } cases[] = {
        {3, 1, 1024, 77, 0, 0x30, 3, 0x38},     {3, 0, 1024, 77, 0, 0x2A, 3, 0x30},
        {1, 2, 1024, 77, 0, 0x2A, 3, 0x30},     {3, 1, 4096, 77, 0, 0x30, 9, 0x48},
        {3, 1, 256, 77, 0, 0x30, 1, 0x38},      {3, 1, 1024, 1ull << 32, -1, 0, 0, 0},
        {3, 0, 1024, 1ull << 32, 0, 0x2A, 3, 0x30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.major) << "." << int(c.minor) << " " << c.size << " " << c.mref);
        ntfs_volume v{};
        v.majorVersion = c.major;
        v.minorVersion = c.minor;
        v.mftRecordSize = c.size;
        Bytes r(c.size, 0xCC);
        EXPECT_EQ(c.result, ntfs_mft_record_layout(&v, c.mref, r.data()));
        if (c.result) {
            EXPECT_EQ(kNtfsErrRange, g_ntfs_errno);
            continue;
        }
        EXPECT_EQ(0, std::memcmp(r.data(), "FILE", 4));
        EXPECT_EQ(c.usaOffset, U16(&r[4]));
        EXPECT_EQ(c.usaCount, U16(&r[6]));
        EXPECT_EQ(1, U16(&r[c.usaOffset]));
        EXPECT_EQ(1, U16(&r[0x10]));
        EXPECT_EQ(c.first, U16(&r[0x14]));
        EXPECT_EQ(0, U16(&r[0x16]));
        EXPECT_EQ(c.first + 8u, plm::ByteView(r.data(), 0x20).u32(0x18));
        EXPECT_EQ(c.size, plm::ByteView(r.data(), 0x20).u32(0x1C));
        EXPECT_EQ(0xFFFFFFFFu, plm::ByteView(r.data(), c.size).u32(c.first));
        if (c.usaOffset == 0x30) {
            EXPECT_EQ(c.mref, plm::ByteView(r.data(), 0x30).u32(0x2C));
        }
        for (size_t i = c.first + 8; i < r.size(); ++i) ASSERT_EQ(0, r[i]) << i;
    }
}

// Base records come from the next record to try, extent records from their
// base's record on; a record whose bit is clear but which is in use is
// refused; freeing counts the sequence number on.
TEST_F(NtfsMftAlloc, AllocatesAndFreesRecords) {
    tb::NtfsVolume v;
    const uint64_t a = v.AddFile(tb::NtfsVolume::kRoot, "a.txt", Bytes(10, 'a'));
    const uint64_t b = v.AddFile(tb::NtfsVolume::kRoot, "b.txt", Bytes(10, 'b'));
    ASSERT_NO_FATAL_FAILURE(Open(v));

    // b's bit cleared behind the engine's back: its record still says in use.
    ASSERT_EQ(0, ntfs_bitmap_clear_run(vol->mftBitmap, static_cast<int64_t>(b), 1, partitionOffset));
    vol->nextMftRecord = static_cast<int64_t>(b);
    EXPECT_EQ(nullptr, ntfs_mft_record_alloc(vol, nullptr, partitionOffset));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    EXPECT_FALSE(BitSet(static_cast<int64_t>(b)));
    ASSERT_EQ(0, ntfs_bitmap_set_run(vol->mftBitmap, static_cast<int64_t>(b), 1, partitionOffset));

    vol->nextMftRecord = kNtfsFirstUserRecord;
    ntfs_inode* first = ntfs_mft_record_alloc(vol, nullptr, partitionOffset);
    ASSERT_NE(nullptr, first) << g_ntfs_errno;
    const uint64_t r1 = first->mftNumber;
    EXPECT_GE(r1, 24u);
    EXPECT_NE(a, r1);
    EXPECT_NE(b, r1);
    EXPECT_EQ(static_cast<int64_t>(r1) + 1, vol->nextMftRecord);
    EXPECT_TRUE(first->state & kNtfsInodeDirty);
    EXPECT_TRUE(U16(first->record + 0x16) & 1);
    EXPECT_TRUE(BitSet(static_cast<int64_t>(r1)));
    ASSERT_EQ(0, ntfs_inode_close(first, partitionOffset));
    const Bytes written = Record(r1);
    EXPECT_EQ(0, std::memcmp(written.data(), "FILE", 4));
    EXPECT_TRUE(U16(&written[0x16]) & 1);

    ntfs_inode* base = ntfs_inode_open(vol, a, partitionOffset);
    ASSERT_NE(nullptr, base);
    ntfs_inode* extent = ntfs_mft_record_alloc(vol, base, partitionOffset);
    ASSERT_NE(nullptr, extent) << g_ntfs_errno;
    EXPECT_GT(extent->mftNumber, a);
    EXPECT_NE(r1, extent->mftNumber);
    EXPECT_EQ(static_cast<int64_t>(r1) + 1, vol->nextMftRecord);
    EXPECT_EQ(1, base->extentCount);
    EXPECT_EQ(base, extent->base);
    EXPECT_EQ(a | uint64_t(U16(base->record + 0x10)) << 48, plm::ByteView(extent->record, 0x28).u64(0x20));
    const uint64_t r2 = extent->mftNumber;
    ASSERT_EQ(0, ntfs_mft_record_free(vol, extent, partitionOffset));
    EXPECT_EQ(0, base->extentCount);
    EXPECT_FALSE(BitSet(static_cast<int64_t>(r2)));
    ASSERT_EQ(0, ntfs_inode_close(base, partitionOffset));

    // Freeing: the sequence number goes on by one, 0xFFFF wraps to 1, 0 stays.
    const struct {
        uint16_t before, after;
    } sequences[] = {{7, 8}, {0xFFFF, 1}, {0, 0}};
    ntfs_inode* ni = ntfs_mft_record_alloc(vol, nullptr, partitionOffset);
    ASSERT_NE(nullptr, ni);
    const uint64_t r3 = ni->mftNumber;
    for (const auto& s : sequences) {
        ni->record[0x10] = static_cast<uint8_t>(s.before);
        ni->record[0x11] = static_cast<uint8_t>(s.before >> 8);
        ASSERT_EQ(0, ntfs_mft_record_free(vol, ni, partitionOffset));
        const Bytes freed = Record(r3);
        EXPECT_EQ(s.after, U16(&freed[0x10]));
        EXPECT_FALSE(U16(&freed[0x16]) & 1);
        EXPECT_FALSE(BitSet(static_cast<int64_t>(r3)));
        // Taken again, it keeps counting where it was.
        vol->nextMftRecord = static_cast<int64_t>(r3);
        ni = ntfs_mft_record_alloc(vol, nullptr, partitionOffset);
        ASSERT_NE(nullptr, ni) << g_ntfs_errno;
        EXPECT_EQ(r3, ni->mftNumber);
        EXPECT_EQ(s.after ? s.after : 1, U16(ni->record + 0x10));
    }
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    Finish();
}

// Records taken one after another past everything the builder wrote: $MFT's
// data grows sixteen records (four 4 KiB clusters) at a time, and when the
// MFT bitmap's initialized bytes are all used it gains eight more, the record
// then being the first they cover.
TEST_F(NtfsMftAlloc, GrowsTheMftWhenEveryRecordIsTaken) {
    tb::NtfsVolume v;
    FillRecords(v);
    ASSERT_NO_FATAL_FAILURE(Open(v));
    const int64_t allocated = vol->mftData->allocatedSize, bitmapBytes = vol->mftBitmap->initializedSize;
    const int64_t last = bitmapBytes * 8 + 2;  // two records into the bitmap's new bytes
    for (uint64_t want = 0; static_cast<int64_t>(want) <= last; ++want) {
        ntfs_inode* ni = ntfs_mft_record_alloc(vol, nullptr, partitionOffset);
        ASSERT_NE(nullptr, ni) << want << " " << g_ntfs_errno << g_strEngineLog.Get();
        if (!want) want = ni->mftNumber;  // the first the builder left free
        ASSERT_EQ(want, ni->mftNumber);
        ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));
        ASSERT_EQ(0, (vol->mftData->allocatedSize - allocated) % (4 * 4096));
        ASSERT_GE(vol->mftData->allocatedSize, static_cast<int64_t>(want + 1) * 1024);
        ASSERT_LT(vol->mftData->allocatedSize, static_cast<int64_t>(want + 17) * 1024);
    }
    EXPECT_GT(vol->mftData->allocatedSize, allocated);
    EXPECT_EQ(last + 1, vol->mftData->initializedSize / 1024);
    EXPECT_EQ(bitmapBytes + 8, vol->mftBitmap->initializedSize);
    const int64_t grown = vol->mftData->allocatedSize;
    ntfs_umount(vol, partitionOffset);
    vol = ntfs_mount(dev.get(), partitionOffset);
    ASSERT_NE(nullptr, vol);
    EXPECT_EQ(grown, vol->mftData->allocatedSize);
    EXPECT_EQ((last + 1) * 1024, vol->mftData->initializedSize);
    EXPECT_EQ(bitmapBytes + 8, vol->mftBitmap->initializedSize);
    EXPECT_TRUE(BitSet(last));
    EXPECT_EQ(0, std::memcmp(Record(static_cast<uint64_t>(last)).data(), "FILE", 4));
    Finish();
}

// The MFT bitmap's new cluster: the one right behind its last run when that
// is free (the run grows), else one from the data zone (a run of its own).
TEST_F(NtfsMftAlloc, MftBitmapGrowsByTheNextClusterOrANewRun) {
    tb::NtfsVolume v;
    ASSERT_NO_FATAL_FAILURE(Open(v));
    ASSERT_EQ(0, ntfs_attr_map_whole_runlist(vol->mftBitmap, partitionOffset));
    const runlist_element first = vol->mftBitmap->runlist[0];
    const int64_t behind = first.lcn + first.length;
    uint8_t byte = 0;
    ASSERT_EQ(1, ntfs_attr_pread(vol->bitmapData, behind / 8, 1, &byte, partitionOffset));
    const bool wasFree = !(byte >> (behind % 8) & 1);
    // Busy behind the run: a new run.
    if (wasFree) {
        ASSERT_EQ(0, ntfs_bitmap_set_run(vol->bitmapData, behind, 1, partitionOffset));
    }
    ASSERT_EQ(0, ntfs_mft_bitmap_extend_allocation(vol, partitionOffset));
    if (wasFree) {
        ASSERT_EQ(0, ntfs_bitmap_clear_run(vol->bitmapData, behind, 1, partitionOffset));
    }
    const runlist_element* rl = vol->mftBitmap->runlist;
    EXPECT_EQ(first.length, rl[0].length);
    EXPECT_NE(behind, rl[1].lcn);
    EXPECT_EQ(1, rl[1].length);
    const int64_t newRun = rl[1].lcn;
    // Free behind the new run (the data zone's next cluster): it grows.
    ASSERT_EQ(0, ntfs_mft_bitmap_extend_allocation(vol, partitionOffset));
    rl = vol->mftBitmap->runlist;
    EXPECT_EQ(newRun, rl[1].lcn);
    EXPECT_EQ(2, rl[1].length);
    EXPECT_EQ(0, rl[2].length);
    EXPECT_EQ((first.length + 2) * 4096, vol->mftBitmap->allocatedSize);
    Finish();
}

// Faults while $MFT grows: when the new record cannot be formatted the
// allocation fails, the record's bit is clear, and a fresh mount shows a
// sound volume; when the MFT bitmap cannot be written nothing changes.
TEST_F(NtfsMftAlloc, WriteFaultsWhileGrowingLeaveTheVolumeSound) {
    for (const bool bitmapFault : {false, true}) {
        SCOPED_TRACE(bitmapFault ? "mft bitmap" : "new mft clusters");
        tb::NtfsVolume v;
        FillRecords(v);
        ASSERT_NO_FATAL_FAILURE(Open(v));
        // Every record $MFT holds taken: the next one needs clusters.
        while (vol->nextMftRecord * 1024 < vol->mftData->allocatedSize) {
            ntfs_inode* ni = ntfs_mft_record_alloc(vol, nullptr, partitionOffset);
            ASSERT_NE(nullptr, ni);
            ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));
        }
        ASSERT_EQ(0, ntfs_attr_map_whole_runlist(vol->mftData, partitionOffset));
        ASSERT_EQ(0, ntfs_attr_map_whole_runlist(vol->mftBitmap, partitionOffset));
        std::string bad;
        if (bitmapFault) {
            bad = ClusterSectors(static_cast<uint64_t>(vol->mftBitmap->runlist[0].lcn));
        } else {
            // Where the allocator will put $MFT's next clusters: the free
            // ones of the MFT zone from the end of its last run.
            const runlist_element* rl = vol->mftData->runlist;
            while (rl[1].length) ++rl;
            int64_t c = rl->lcn + rl->length;
            std::vector<uint8_t> bitmap((vol->clusterCount + 7) / 8);
            ASSERT_GT(ntfs_attr_pread(vol->bitmapData, 0, static_cast<int64_t>(bitmap.size()), bitmap.data(),
                                      partitionOffset),
                      0);
            while (bitmap[c / 8] >> (c % 8) & 1) ++c;
            bad = ClusterSectors(static_cast<uint64_t>(c), 8);
        }
        ASSERT_NO_FATAL_FAILURE(Reopen("writebad=" + bad));
        const Bytes before = MftBitmap();
        EXPECT_EQ(nullptr, ntfs_mft_record_alloc(vol, nullptr, partitionOffset));
        EXPECT_NE(0, g_ntfs_errno);
        // No record taken: the bitmap as it was, bar zero bytes it may have gained.
        Bytes after = MftBitmap();
        ASSERT_GE(after.size(), before.size());
        EXPECT_TRUE(std::all_of(after.begin() + static_cast<long>(before.size()), after.end(),
                                [](uint8_t b) { return b == 0; }));
        after.resize(before.size());
        EXPECT_TRUE(before == after);
        Finish();
        if (HasFailure()) break;
        TearDown();
    }
}

} // namespace
} // namespace ntfsmt
