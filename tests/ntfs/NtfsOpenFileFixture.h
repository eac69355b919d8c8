// A builder volume mounted for writing with one attribute of one file open,
// for the tests of attribute writing and inode write-back: the fresh mount
// that reads a file back, a name's entry in its folder's index, and the disk
// sectors of an MFT record (for fault words).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/write/NtfsIndex.h"
#include "tests/ntfs/IndexKeys.h"
#include "tests/ntfs/NtfsWriteFixture.h"

namespace ntfsmt {

class NtfsOpenFileFixture : public NtfsWriteFixture {
protected:
    void TearDown() override {
        CloseFile();
        NtfsWriteFixture::TearDown();
    }

    void OpenFile(uint64_t record, uint32_t type = kNtfsData, const ntfschar* name = nullptr,
                  uint32_t nameLength = 0) {
        ni = ntfs_inode_open(vol, record, partitionOffset);
        ASSERT_NE(nullptr, ni) << g_ntfs_errno;
        na = ntfs_attr_open(ni, type, name, nameLength, partitionOffset);
        ASSERT_NE(nullptr, na) << g_ntfs_errno;
    }
    void CloseFile() {
        if (na) ntfs_attr_close(na);
        na = nullptr;
        if (ni) {
            EXPECT_EQ(0, ntfs_inode_close(ni, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();
        }
        ni = nullptr;
    }
    void Remount() {
        CloseFile();
        NtfsWriteFixture::Remount();
    }
    // A fresh mount reads the file as `want`.
    void ExpectEngineReads(uint64_t record, const Bytes& want) {
        ASSERT_NO_FATAL_FAILURE(Remount());
        const EngineRead r = ReadThroughEngine(vol, record, partitionOffset);
        EXPECT_EQ(0, r.error);
        EXPECT_EQ(want.size(), r.data.size());
        EXPECT_TRUE(r.data == want) << "engine read of record " << record;
    }
    // The unnamed $DATA size that the toolkit's istat shows (named streams
    // are listed on lines of their own).
    int64_t IstatSize(uint64_t record) const {
        const std::string out = Toolkit("istat", std::to_string(record));
        for (size_t at = out.find("$DATA (128-"); at != std::string::npos; at = out.find("$DATA (128-", at + 1)) {
            const std::string line = out.substr(at, out.find('\n', at) - at);
            const size_t size = line.find("size: ");
            if (line.find("Name: N/A") != std::string::npos && size != std::string::npos)
                return std::atoll(line.c_str() + size + 6);
        }
        return -1;
    }
    // A fresh mount, the whole-volume checks, and istat's size.
    void FinishWith(uint64_t record, const Bytes& want) {
        ASSERT_NO_FATAL_FAILURE(ExpectEngineReads(record, want));
        Finish({{record, want}});
        EXPECT_EQ(static_cast<int64_t>(want.size()), IstatSize(record));
    }

    // The $FILE_NAME key of `name`'s entry in folder `parent`'s index (a
    // copy), empty when the lookup fails.
    Bytes IndexKey(uint64_t parent, const std::u16string& name) {
        Bytes key;
        ntfs_inode* folder = ntfs_inode_open(vol, parent, partitionOffset);
        EXPECT_NE(nullptr, folder);
        if (!folder) return key;
        ntfs_index_context* ctx = ntfs_index_ctx_get(folder, const_cast<ntfschar*>(g_ntfs_i30_name), 4);
        const Bytes wanted = ntst::FileNameKey(name);
        if (ntfs_index_lookup(wanted.data(), static_cast<int>(wanted.size()), ctx, partitionOffset) == 0)
            key.assign(ctx->key, ctx->key + ctx->keyLength);
        ntfs_index_ctx_put(ctx);
        EXPECT_EQ(0, ntfs_inode_close(folder, partitionOffset));
        return key;
    }

    // The disk sectors of an MFT record of the mounted volume (for fault words).
    std::string RecordSectors(uint64_t record) {
        EXPECT_EQ(0, ntfs_attr_map_whole_runlist(vol->mftData, partitionOffset));
        const int64_t byte = static_cast<int64_t>(record) * vol->mftRecordSize;
        const int64_t lcn = ntfs_rl_vcn_to_lcn(vol->mftData->runlist, byte / vol->clusterSize);
        const uint64_t first = (partitionOffset + static_cast<uint64_t>(lcn) * vol->clusterSize +
                                static_cast<uint64_t>(byte % vol->clusterSize)) / 512;
        return std::to_string(first) + "-" + std::to_string(first + vol->mftRecordSize / 512 - 1);
    }

    ntfs_inode* ni = nullptr;
    ntfs_attr* na = nullptr;
};

inline uint64_t KeyU64(const Bytes& key, size_t at) { return plm::ByteView(key.data(), key.size()).u64(at); }

} // namespace ntfsmt
