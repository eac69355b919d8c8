// Inodes written back on builder volumes: the standard information, the
// entries of every name in the parent folders' indexes (in the root, in
// index blocks, the root folder's own), the attribute list, and failures
// that leave their dirty bits for a later try.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/write/NtfsAttributeWrite.h"
#include "ntfs/write/NtfsInodeSync.h"
#include "tests/ntfs/NtfsOpenFileFixture.h"

namespace ntfsmt {
namespace inodesync {

constexpr uint32_t kDay = 86400;
constexpr uint32_t kCreated = 1300000000;  // seconds since 1970

class NtfsInodeSync : public NtfsOpenFileFixture {
protected:
    // Gives the open inode new times, attributes and sizes to write back.
    void Change() {
        ni->creationTime = kCreated;
        ni->lastDataChangeTime = kCreated + kDay;
        ni->lastMftChangeTime = kCreated + 2 * kDay;
        ni->lastAccessTime = kCreated + 3 * kDay;
        ni->fileAttributes = 0x21;  // archive, read-only
        ni->dataSize = 12345;
        ni->allocatedSize = 16384;
        ni->state |= kNtfsInodeFileNameDirty | kNtfsInodeDirty;
    }
    // The folder entry's key carries what Change() gave.
    static void ExpectEntry(const Bytes& key, uint32_t keptAttributes = 0) {
        ASSERT_GE(key.size(), 0x42u);
        EXPECT_EQ(12345u, KeyU64(key, 0x30));
        EXPECT_EQ(16384u, KeyU64(key, 0x28));
        EXPECT_EQ(static_cast<uint64_t>(ntfs_time_from_unix(kCreated)), KeyU64(key, 0x08));
        EXPECT_EQ(static_cast<uint64_t>(ntfs_time_from_unix(kCreated + kDay)), KeyU64(key, 0x10));
        EXPECT_EQ(static_cast<uint64_t>(ntfs_time_from_unix(kCreated + 2 * kDay)), KeyU64(key, 0x18));
        EXPECT_EQ(static_cast<uint64_t>(ntfs_time_from_unix(kCreated + 3 * kDay)), KeyU64(key, 0x20));
        EXPECT_EQ(0x21u | keptAttributes, plm::ByteView(key.data(), key.size()).u32(0x38));
    }
};

TEST(NtfsTimeFromUnix, SecondsSince1970) {
    EXPECT_EQ(116444736000000000ll, ntfs_time_from_unix(0));
    EXPECT_EQ(116444736010000000ll, ntfs_time_from_unix(1));
    EXPECT_EQ(kCreated, ntfs_time_to_unix(ntfs_time_from_unix(kCreated)));
}

// Every name of a file has its entry updated: in a folder whose index lies
// in its root, in one held in index blocks, both names of a file with a
// separate DOS name, and the root folder's entry of itself.
TEST_F(NtfsInodeSync, EveryNameInItsParentFollowsTheFile) {
    tb::NtfsVolume v;
    const uint64_t small = v.AddFolder(tb::NtfsVolume::kRoot, "small");
    const uint64_t inRoot = v.AddFile(small, "in-root.txt", Bytes(10, 1));
    const uint64_t big = v.AddFolder(tb::NtfsVolume::kRoot, "big", {.indexBlocks = true});
    for (int i = 0; i < 12; ++i) v.AddFile(big, std::string(200, 'f') + std::to_string(i), {});
    const uint64_t inBlock = v.AddFile(big, "in-block.txt", Bytes(10, 2));
    const uint64_t twoNames =
        v.AddFile(big, "A long name.text", Bytes(10, 3), {.nameSpace = tb::NtfsNamespace::Win32, .dosName = "ALONGN~1.TEX"});
    ASSERT_NO_FATAL_FAILURE(Open(v));
    struct Case {
        uint64_t record, parent;
        std::vector<std::u16string> names;
    };
    const Case cases[] = {
        {inRoot, small, {u"in-root.txt"}},
        {inBlock, big, {u"in-block.txt"}},
        {twoNames, big, {u"A long name.text", u"ALONGN~1.TEX"}},
        {tb::NtfsVolume::kRoot, tb::NtfsVolume::kRoot, {u"."}},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(OpenFile(c.record, kNtfsStandardInformation));
        Change();
        EXPECT_EQ(0, ntfs_inode_sync(ni, partitionOffset)) << c.record << " " << g_strEngineLog.Get();
        EXPECT_EQ(0u, ni->state & (kNtfsInodeDirty | kNtfsInodeFileNameDirty));
        CloseFile();
    }
    ASSERT_NO_FATAL_FAILURE(Remount());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ni = ntfs_inode_open(vol, c.record, partitionOffset);
        ASSERT_NE(nullptr, ni);
        EXPECT_EQ(kCreated, ni->creationTime);
        EXPECT_EQ(kCreated + 3 * kDay, ni->lastAccessTime);
        EXPECT_EQ(0x21u, ni->fileAttributes);
        CloseFile();
        // A folder's entry keeps its own folder bit.
        for (const auto& name : c.names)
            ExpectEntry(IndexKey(c.parent, name), c.record == tb::NtfsVolume::kRoot ? 0x10000000u : 0);
    }
    Finish();
}

// The names are only followed while the record on disk is still a file
// record; the bit stays set for a later write-back.
TEST_F(NtfsInodeSync, ARecordNoLongerOnDiskKeepsItsNamesPending) {
    tb::NtfsVolume v;
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "gone.txt", Bytes(10, 1));
    ASSERT_NO_FATAL_FAILURE(Open(v));
    ASSERT_NO_FATAL_FAILURE(OpenFile(file, kNtfsStandardInformation));
    Change();
    const Bytes before = IndexKey(tb::NtfsVolume::kRoot, u"gone.txt");
    // Its record on disk overwritten behind the engine's back.
    const std::string sectors = RecordSectors(file);
    const int64_t at = static_cast<int64_t>(std::stoull(sectors) * 512 - partitionOffset);
    ASSERT_EQ(4, ntfs_pwrite(dev.get(), at, 4, "XXXX", partitionOffset));
    ntfs_mft_window_drop(vol);
    EXPECT_EQ(0, ntfs_inode_sync(ni, partitionOffset));
    EXPECT_TRUE(ni->state & kNtfsInodeFileNameDirty);
    EXPECT_TRUE(IndexKey(tb::NtfsVolume::kRoot, u"gone.txt") == before);
    ni->state &= ~kNtfsInodeFileNameDirty;
    CloseFile();
    Finish();
}

// A failed record write is reported (as busy, or as the input/output error
// the disk gave), logged by the record's name, and leaves the inode dirty;
// an attribute list whose size does not match its attribute is refused.
TEST_F(NtfsInodeSync, FailuresKeepTheirDirtyBits) {
    tb::NtfsVolume v;
    const uint64_t listed = v.AddFile(tb::NtfsVolume::kRoot, "listed.bin", Bytes(5 * 4096, 7),
                                      {.layout = tb::NtfsLayout::Fragmented, .fragments = 2,
                                       .dataExtensionRecords = 2});
    ASSERT_NO_FATAL_FAILURE(Open(v));
    ASSERT_NO_FATAL_FAILURE(Reopen("writebad=" + RecordSectors(6)));

    ASSERT_NO_FATAL_FAILURE(OpenFile(6));
    ni->state |= kNtfsInodeDirty;
    const size_t logged = g_strEngineLog.Length();
    EXPECT_EQ(-1, ntfs_inode_sync(ni, partitionOffset));
    EXPECT_TRUE(g_ntfs_errno == kNtfsErrBusy || g_ntfs_errno == kNtfsErrIo) << g_ntfs_errno;
    EXPECT_NE(std::string::npos,
              std::string(g_strEngineLog.Get()).find("MFT record $Bitmap(#6) sync failed.", logged));
    EXPECT_TRUE(ni->state & kNtfsInodeDirty);
    ni->state &= ~kNtfsInodeDirty;
    CloseFile();

    ASSERT_NO_FATAL_FAILURE(OpenFile(listed));
    ASSERT_TRUE(ni->state & kNtfsInodeAttrList);
    ni->state |= kNtfsInodeAttrListDirty;
    EXPECT_EQ(0, ntfs_inode_sync(ni, partitionOffset)) << "the list written back as it is";
    ni->state |= kNtfsInodeAttrListDirty;
    --ni->attrListSize;
    EXPECT_EQ(-1, ntfs_inode_sync(ni, partitionOffset));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    EXPECT_TRUE(ni->state & kNtfsInodeAttrListDirty);
    ++ni->attrListSize;
    ASSERT_EQ(0, ntfs_inode_sync(ni, partitionOffset));
    CloseFile();
    ASSERT_NO_FATAL_FAILURE(Reopen(""));
    Finish();
}

} // namespace inodesync
} // namespace ntfsmt
