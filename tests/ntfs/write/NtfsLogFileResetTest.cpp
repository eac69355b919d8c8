// The journal emptied and the volume flags written on builder volumes: an
// unclean journal reads as empty afterwards, a second reset is free, a
// failed write leaves the journal to be emptied again, and the flags keep
// only the bits NTFS stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ntfs/volume/NtfsLogFile.h"
#include "ntfs/write/NtfsAttributeWrite.h"
#include "ntfs/write/NtfsLogFileReset.h"
#include "tests/ntfs/NtfsOpenFileFixture.h"

namespace ntfsmt {
namespace logreset {

constexpr uint64_t kLogBytes = 256 * 1024;

class NtfsLogFileReset : public NtfsOpenFileFixture {
protected:
    // The journal's bytes as a fresh mount reads them.
    Bytes Journal() {
        Remount();
        ntfs_inode* log = ntfs_inode_open(vol, 2, partitionOffset);
        EXPECT_NE(nullptr, log);
        if (!log) return {};
        ntfs_attr* data = ntfs_attr_open(log, kNtfsData, nullptr, 0, partitionOffset);
        Bytes b(data ? static_cast<size_t>(data->dataSize) : 0);
        EXPECT_TRUE(data && data->dataSize == ntfs_attr_pread(data, 0, data->dataSize, b.data(), partitionOffset));
        ntfs_attr_close(data);
        EXPECT_EQ(0, ntfs_inode_close(log, partitionOffset));
        return b;
    }
    static bool AllFF(const Bytes& b) {
        for (uint8_t x : b)
            if (x != 0xFF) return false;
        return !b.empty();
    }
    // The run of $LogFile's data on the disk, as sectors for a fault word:
    // its middle cluster.
    std::string MiddleOfJournal() {
        ntfs_inode* log = ntfs_inode_open(vol, 2, partitionOffset);
        ntfs_attr* data = ntfs_attr_open(log, kNtfsData, nullptr, 0, partitionOffset);
        EXPECT_EQ(0, ntfs_attr_map_whole_runlist(data, partitionOffset));
        const int64_t middle = data->dataSize / 2 / vol->clusterSize;
        const int64_t lcn = ntfs_rl_vcn_to_lcn(data->runlist, middle);
        ntfs_attr_close(data);
        EXPECT_EQ(0, ntfs_inode_close(log, partitionOffset));
        return ClusterSectors(static_cast<uint64_t>(lcn));
    }
};

TEST_F(NtfsLogFileReset, AnUncleanJournalIsEmptiedOnce) {
    tb::NtfsOptions o;
    o.logFile = tb::NtfsLogFileState::Unclean;
    o.logFileBytes = kLogBytes;
    tb::NtfsVolume v(o);
    ASSERT_NO_FATAL_FAILURE(Open(v));
    EXPECT_EQ(-1, ntfs_volume_check_logfile(vol, partitionOffset)) << "the builder's journal is unclean";
    const std::string bad = "writebad=" + MiddleOfJournal();

    // A write that fails half way: the journal must be emptied again.
    ASSERT_NO_FATAL_FAILURE(Reopen(bad));
    EXPECT_EQ(-1, ntfs_logfile_reset(vol, partitionOffset));
    EXPECT_NE(0, g_ntfs_errno);
    EXPECT_EQ(0, vol->logFileEmpty);

    ASSERT_NO_FATAL_FAILURE(Reopen(""));
    ASSERT_EQ(0, ntfs_logfile_reset(vol, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();
    EXPECT_EQ(1, vol->logFileEmpty);
    // Known empty now: nothing is written again (writes are shut).
    dev->ForbidWrites();
    EXPECT_EQ(0, ntfs_logfile_reset(vol, partitionOffset));
    dev->AllowWrites(0, dev->PartitionBytes());

    const Bytes journal = Journal();
    EXPECT_EQ(kLogBytes, journal.size());
    EXPECT_TRUE(AllFF(journal));
    EXPECT_EQ(0, ntfs_volume_check_logfile(vol, partitionOffset)) << "an emptied journal is clean";
    EXPECT_EQ(1, vol->logFileEmpty);
    Finish();
}

TEST_F(NtfsLogFileReset, AResidentJournalIsRefused) {
    tb::NtfsVolume v;
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "tiny.txt", Bytes(50, 1));
    ASSERT_NO_FATAL_FAILURE(Open(v));
    ASSERT_NO_FATAL_FAILURE(OpenFile(file));
    EXPECT_EQ(-1, ntfs_empty_logfile(na, partitionOffset));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    EXPECT_EQ(0, vol->logFileEmpty);
    EXPECT_EQ(-1, ntfs_logfile_reset(nullptr, partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    CloseFile();
    Finish();
}

// Only the bits of 0xC03F are stored, in the volume and in $Volume, and a
// fresh mount reads them; a damaged $VOLUME_INFORMATION changes nothing.
TEST_F(NtfsLogFileReset, VolumeFlagsKeepTheStoredBits) {
    tb::NtfsVolume v;
    ASSERT_NO_FATAL_FAILURE(Open(v));
    const uint32_t original = vol->volumeFlags;
    struct Case {
        uint32_t given, stored;
    };
    const Case cases[] = {{0xFFFF, 0xC03F}, {original | kNtfsVolumeDirty, (original | 1) & 0xC03F}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ASSERT_EQ(0, ntfs_volume_write_flags(vol, c.given, partitionOffset)) << g_ntfs_errno;
        EXPECT_EQ(c.stored, vol->volumeFlags);
        ASSERT_NO_FATAL_FAILURE(Remount());
        EXPECT_EQ(c.stored, vol->volumeFlags);
    }

    // The value reaching past its attribute record.
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(vol->volumeInode, nullptr);
    ASSERT_EQ(0, ntfs_attr_lookup(kNtfsVolumeInformation, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset));
    uint8_t* length = ctx->attribute + 0x10;
    const uint32_t attributeLength = plm::ByteView(ctx->attribute, 8).u32(4);
    ntfs_attr_put_search_ctx(ctx);
    Bytes save(length, length + 4);
    std::memcpy(length, &attributeLength, 4);
    const Bytes record(vol->volumeInode->record, vol->volumeInode->record + vol->mftRecordSize);
    EXPECT_EQ(-1, ntfs_volume_write_flags(vol, 1, partitionOffset));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    EXPECT_EQ(0u, vol->volumeFlags);
    EXPECT_TRUE(Bytes(vol->volumeInode->record, vol->volumeInode->record + vol->mftRecordSize) == record);
    EXPECT_EQ(-1, ntfs_volume_write_flags(nullptr, 1, partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    std::copy(save.begin(), save.end(), length);
    Finish();
}

} // namespace logreset
} // namespace ntfsmt
