// Inodes on a mounted builder volume: what opening takes from the record,
// the records it refuses, extent inodes in their base's table, the access
// time, the write-back on close, and the time conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "tests/ntfs/NtfsMountFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kSequence7 = uint64_t(7) << 48;

class NtfsInodeTest : public ntfsmt::NtfsMountFixture {
protected:
    void SetUp() override {
        tb::NtfsOptions o;
        o.totalSectors = 16 * 2048;
        tb::NtfsVolume built(o);
        folder = built.AddFolder(tb::NtfsVolume::kRoot, "folder");
        Bytes thirteen(13, 'x');
        small = built.AddFile(tb::NtfsVolume::kRoot, "small.txt", thirteen, tb::NtfsEntryOptions{.sequence = 7});
        gone = built.AddFile(tb::NtfsVolume::kRoot, "gone.txt", thirteen, tb::NtfsEntryOptions{.deleted = true});
        for (int i = 0; i < 6; ++i) others.push_back(built.AddFile(folder, "f" + std::to_string(i), thirteen));
        // A system record that has lost its magic is still opened by number.
        built.PatchRecord(7, [](Bytes& r) { std::memcpy(r.data(), "XILE", 4); });
        ASSERT_NO_FATAL_FAILURE(ServeBuilt(built));
        vol = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, vol) << g_strEngineLog.Get();
    }
    void TearDown() override {
        ntfs_umount(vol, partitionOffset);
        NtfsMountFixture::TearDown();
    }

    ntfs_volume* vol = nullptr;
    uint64_t folder = 0, small = 0, gone = 0;
    std::vector<uint64_t> others;
};

TEST_F(NtfsInodeTest, OpenTakesTimesAttributesAndDataSizes) {
    ntfs_inode* ni = ntfs_inode_open(vol, small | kSequence7, partitionOffset);
    ASSERT_NE(nullptr, ni);
    EXPECT_EQ(small, ni->mftNumber);
    EXPECT_EQ(13, ni->dataSize);
    EXPECT_EQ(16, ni->allocatedSize);
    const uint32_t builderTime = static_cast<uint32_t>((tb::kNtfsDefaultTime - 116444736000000000ull) / 10000000);
    EXPECT_EQ(builderTime, ni->creationTime);
    EXPECT_EQ(builderTime, ni->lastAccessTime);
    EXPECT_EQ(0, ni->extentCount);
    EXPECT_EQ(0, ntfs_inode_close(ni, partitionOffset));

    ni = ntfs_inode_open(vol, folder, partitionOffset);
    ASSERT_NE(nullptr, ni);
    EXPECT_EQ(0, ni->dataSize);
    EXPECT_EQ(0, ni->allocatedSize);
    EXPECT_EQ(0, ntfs_inode_close(ni, partitionOffset));

    ni = ntfs_inode_open(vol, 7, partitionOffset);
    EXPECT_NE(nullptr, ni) << "a system record without its magic";
    EXPECT_EQ(0, ntfs_inode_close(ni, partitionOffset));
}

TEST_F(NtfsInodeTest, OpenRefusesRecordsNotInUseAndStaleReferences) {
    const struct {
        const char* what;
        ntfs_volume* volume;
        uint64_t mref;
        int32_t error;
    } cases[] = {
        {"no volume", nullptr, 5, kNtfsErrInvalid},
        {"deleted file", vol, gone, kNtfsErrNotFound},
        {"wrong sequence number", vol, small | uint64_t(8) << 48, kNtfsErrIo},
        // The sequence number is compared whatever its top bit.
        {"sequence number 0x8007", vol, small | uint64_t(0x8007) << 48, kNtfsErrIo},
        {"system record with a wrong sequence number", vol, 7 | uint64_t(0x9000) << 48, kNtfsErrIo},
        {"past the end of $MFT", vol, 1u << 20, kNtfsErrInvalid},
    };
    for (const auto& c : cases) {
        g_ntfs_errno = 0;
        EXPECT_EQ(nullptr, ntfs_inode_open(c.volume, c.mref, partitionOffset)) << c.what;
        EXPECT_EQ(c.error, g_ntfs_errno) << c.what;
    }
}

TEST_F(NtfsInodeTest, ExtentInodesLiveInTheirBasesTable) {
    ntfs_inode* base = ntfs_inode_open(vol, folder, partitionOffset);
    ASSERT_NE(nullptr, base);
    std::vector<ntfs_inode*> extents;
    for (uint64_t r : others) {
        ntfs_inode* e = ntfs_extent_inode_open(base, r, partitionOffset);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(-1, e->extentCount);
        EXPECT_EQ(base, e->base);
        extents.push_back(e);
    }
    ASSERT_EQ(6, base->extentCount);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(extents[i], base->extents[i]);
    // Asked again, by number or with the right sequence number: the same inode.
    EXPECT_EQ(extents[2], ntfs_extent_inode_open(base, others[2], partitionOffset));
    EXPECT_EQ(extents[2], ntfs_extent_inode_open(base, others[2] | uint64_t(1) << 48, partitionOffset));
    const size_t log = LogLength();
    EXPECT_EQ(nullptr, ntfs_extent_inode_open(base, others[2] | uint64_t(9) << 48, partitionOffset));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    EXPECT_EQ("Found stale extent mft reference! Corrupt file system.Please click MENU 'Partition - Check file "
              "system' to fix the problem and try again.\n\r\n",
              LogSince(log));
    EXPECT_EQ(nullptr, ntfs_extent_inode_open(nullptr, others[0], partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);

    // Closing an extent takes it out of the table, the others keep their order.
    EXPECT_EQ(0, ntfs_inode_close(extents[1], partitionOffset));
    EXPECT_EQ(0, ntfs_inode_close(extents[4], partitionOffset));
    ASSERT_EQ(4, base->extentCount);
    const ntfs_inode* left[] = {extents[0], extents[2], extents[3], extents[5]};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(left[i], base->extents[i]);
    // The base closes the rest.
    EXPECT_EQ(0, ntfs_inode_close(base, partitionOffset));
    EXPECT_EQ(0u, Writes());
}

TEST_F(NtfsInodeTest, AccessTimeChangesOnlyWhereTheVolumeKeepsIt) {
    ntfs_inode* file = ntfs_inode_open(vol, small, partitionOffset);
    ntfs_inode* system = ntfs_inode_open(vol, 6, partitionOffset);
    ASSERT_TRUE(file && system);
    ntfs_inode_update_atime(file);
    EXPECT_EQ(0u, file->state) << "a mounted volume keeps no access times";
    vol->noAccessTime = 0;
    vol->readOnly = 1;
    ntfs_inode_update_atime(file);
    EXPECT_EQ(0u, file->state);
    vol->readOnly = 0;
    ntfs_inode_update_atime(system);
    EXPECT_EQ(0u, system->state) << "records 0 to 15 other than the root keep theirs";
    ntfs_inode_update_atime(file);
    EXPECT_EQ(kNtfsInodeDirty | kNtfsInodeFileNameDirty, file->state);
    EXPECT_GT(file->lastAccessTime, 1700000000u);
    vol->noAccessTime = 1;
    file->state = 0;
    EXPECT_EQ(0, ntfs_inode_close(file, partitionOffset));
    EXPECT_EQ(0, ntfs_inode_close(system, partitionOffset));
}

// A changed inode is written back when closed; when that fails it stays open.
TEST_F(NtfsInodeTest, CloseWritesAChangedRecordBackOrKeepsTheInode) {
    ntfs_inode* ni = ntfs_inode_open(vol, small, partitionOffset);
    ASSERT_NE(nullptr, ni);
    ni->record[0x12] = 9;  // the link count
    ni->state |= kNtfsInodeDirty;
    EXPECT_EQ(-1, ntfs_inode_close(ni, partitionOffset)) << "writes are not open";
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno) << "the transfer's cause is kept";
    EXPECT_EQ(0u, Writes());
    dev->AllowWrites(0, dev->PartitionBytes());
    EXPECT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    EXPECT_GT(Writes(), 0u);
    Bytes record(vol->mftRecordSize);
    ASSERT_EQ(0, ntfs_mft_record_read(vol, small, record.data(), partitionOffset));
    EXPECT_EQ(9, record[0x12]);
    EXPECT_EQ(0, std::memcmp(record.data(), "FILE", 4));

    // The write-back refreshes the standard information from the inode, so
    // its record goes out even when only the attribute-list bit was set.
    ni = ntfs_inode_open(vol, small, partitionOffset);
    ASSERT_NE(nullptr, ni);
    ni->state |= kNtfsInodeAttrListDirty;
    ni->fileAttributes |= 0x4;
    EXPECT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    ni = ntfs_inode_open(vol, small, partitionOffset);
    ASSERT_NE(nullptr, ni);
    EXPECT_EQ(0x4u, ni->fileAttributes & 0x4);
    EXPECT_EQ(0, ntfs_inode_close(ni, partitionOffset));
}

// The read side writes only through the write-back the write side installs:
// closing a changed inode and unmounting (with $MFT and $MFTMirr changed,
// both go out while their data is open) call it; with none installed a
// changed inode is kept open and nothing is written.
std::vector<uint64_t> g_writtenBack;
NtfsInodeWriteBack g_writeSide = nullptr;
int RecordingWriteBack(ntfs_inode* ni, uint64_t partitionOffset) {
    g_writtenBack.push_back(ni->mftNumber);
    return g_writeSide(ni, partitionOffset);
}
// Takes the installed write-back away for a test and puts it back after.
struct WriteBackTakenAway {
    WriteBackTakenAway() : installed(ntfs_inode_set_write_back(nullptr)) {}
    ~WriteBackTakenAway() { ntfs_inode_set_write_back(installed); }
    WriteBackTakenAway(const WriteBackTakenAway&) = delete;
    WriteBackTakenAway& operator=(const WriteBackTakenAway&) = delete;
    const NtfsInodeWriteBack installed;
};

TEST_F(NtfsInodeTest, ChangesGoOutOnlyThroughTheInstalledWriteBack) {
    const WriteBackTakenAway away;
    g_writeSide = away.installed;
    ASSERT_NE(nullptr, g_writeSide) << "the write side installs its write-back before main";
    dev->AllowWrites(0, dev->PartitionBytes());
    ntfs_inode* ni = ntfs_inode_open(vol, small, partitionOffset);
    ASSERT_NE(nullptr, ni);
    ni->state |= kNtfsInodeDirty;
    EXPECT_EQ(-1, ntfs_inode_close(ni, partitionOffset));
    EXPECT_EQ(kNtfsErrBusy, g_ntfs_errno);
    EXPECT_EQ(0u, Writes());
    EXPECT_TRUE(ni->state & kNtfsInodeDirty);

    g_writtenBack.clear();
    ntfs_inode_set_write_back(RecordingWriteBack);
    EXPECT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    EXPECT_EQ(std::vector<uint64_t>{small}, g_writtenBack);
    EXPECT_GT(Writes(), 0u);

    g_writtenBack.clear();
    vol->mftInode->state |= kNtfsInodeDirty;
    vol->mirrorInode->state |= kNtfsInodeDirty;
    ntfs_umount(vol, partitionOffset);
    vol = nullptr;
    EXPECT_EQ((std::vector<uint64_t>{1, 0}), g_writtenBack);
}

TEST(NtfsTimeToUnix, SecondsSince1970) {
    EXPECT_EQ(0, ntfs_time_to_unix(116444736000000000ll));
    EXPECT_EQ(1555526400, ntfs_time_to_unix(132000000000000000ll));
    EXPECT_EQ(-11644473600, ntfs_time_to_unix(0));
}

} // namespace
