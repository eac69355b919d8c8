// Mounting and unmounting whole volumes: builder volumes of every record and
// cluster size mount with nothing written and every file reads back through
// the engine as the builder wrote it; volumes made by Windows and Linux
// mount; every refusal of the start-up and the mount gives its message and
// error number.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/NtfsAttributeListVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/ntfs/NtfsMountFixture.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ntfsmt::EngineRead;
using ntfsmt::ReadThroughEngine;

class NtfsMountTest : public ntfsmt::NtfsMountFixture {};

// A volume with files in every layout the builder writes.
void AddFiles(tb::NtfsVolume& vol) {
    Bytes small(13), big(70000), frag(40000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31 + 7);
    for (size_t i = 0; i < frag.size(); ++i) frag[i] = static_cast<uint8_t>(i / 3);
    std::memcpy(small.data(), "thirteen byte", 13);
    const uint64_t folder = vol.AddFolder(tb::NtfsVolume::kRoot, "docs");
    vol.AddFile(tb::NtfsVolume::kRoot, "small.txt", small);
    vol.AddFile(folder, "big.bin", big, tb::NtfsEntryOptions{.layout = tb::NtfsLayout::Contiguous});
    vol.AddFile(folder, "frag.bin", frag, tb::NtfsEntryOptions{.layout = tb::NtfsLayout::Fragmented, .fragments = 4});
    vol.AddFile(folder, "sparse.bin", big, tb::NtfsEntryOptions{.layout = tb::NtfsLayout::Sparse});
    vol.AddFile(tb::NtfsVolume::kRoot, "empty.txt", Bytes{});
    vol.AddFile(folder, "gone.bin", frag, tb::NtfsEntryOptions{.deleted = true});
}

struct MountGeometry {
    const char* what;
    uint32_t sectorBytes, sectorsPerCluster, recordSize;
    std::vector<uint64_t> mftRuns;
};

TEST_F(NtfsMountTest, BuilderVolumesMountReadOnlyAndEveryFileReads) {
    const MountGeometry geometries[] = {
        {"512-byte clusters, 1 KiB records", 512, 1, 1024, {}},
        {"4 KiB clusters, 1 KiB records, $MFT in three runs", 512, 8, 1024, {16, 24, 40}},
        {"4 KiB clusters, 4 KiB records", 512, 8, 4096, {}},
        {"64 KiB clusters, 1 KiB records", 512, 128, 1024, {}},
        {"4 KiB sectors and clusters, 4 KiB records", 4096, 1, 4096, {}},
    };
    for (const MountGeometry& g : geometries) {
        SCOPED_TRACE(g.what);
        tb::NtfsOptions o;
        o.bytesPerSector = g.sectorBytes;
        o.sectorsPerCluster = g.sectorsPerCluster;
        o.recordSize = g.recordSize;
        o.totalSectors = (64ull << 20) / g.sectorBytes;
        o.mftRunRecords = g.mftRuns;
        o.label = "ENGINE";
        tb::NtfsVolume vol(o);
        AddFiles(vol);
        ASSERT_NO_FATAL_FAILURE(ServeBuilt(vol));

        ntfs_volume* v = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, v) << g_ntfs_errno << g_strEngineLog.Get();
        EXPECT_EQ(g.recordSize, v->mftRecordSize);
        EXPECT_EQ(g.sectorBytes * g.sectorsPerCluster, v->clusterSize);
        EXPECT_STREQ("ENGINE", v->label);
        EXPECT_EQ(3, v->majorVersion);
        EXPECT_EQ(1, v->noAccessTime);
        EXPECT_EQ(65536u, v->upcaseLength);
        ASSERT_NE(nullptr, v->attrDef);
        EXPECT_EQ(vol.MftRecordCount() * g.recordSize, static_cast<uint64_t>(v->mftData->initializedSize));
        int files = 0;
        for (const tb::NtfsManifestEntry& e : vol.Manifest()) {
            SCOPED_TRACE(e.path);
            const uint64_t mref = e.record | uint64_t(e.sequence) << 48;
            if (e.deleted) {
                EXPECT_EQ(nullptr, ntfs_inode_open(v, e.record, partitionOffset));
                EXPECT_EQ(kNtfsErrNotFound, g_ntfs_errno);
                continue;
            }
            if (e.folder) continue;
            const EngineRead r = ReadThroughEngine(v, mref, partitionOffset);
            ++files;
            EXPECT_EQ(0, r.error);
            EXPECT_TRUE(r.data == e.data) << r.data.size() << " bytes against " << e.data.size();
        }
        EXPECT_EQ(5, files);
        ntfs_umount(v, partitionOffset);
        EXPECT_EQ(0u, Writes());
        Unserve();
    }
}

// The offset of the first attribute of `type` in a record as the builder
// made it (before its fix-up); the record's end when there is none.
size_t BuiltAttributeAt(const Bytes& rec, uint32_t type) {
    const plm::ByteView v(rec.data(), rec.size());
    size_t at = v.u16(0x14);
    while (v.Has(at, 8) && v.u32(at) != type && v.u32(at) != kNtfsEndMarker && v.u32(at + 4)) at += v.u32(at + 4);
    return v.u32(at) == type ? at : rec.size();
}

// Changes one field of the first attribute of `type` in a record.
std::function<void(Bytes&)> PatchAttribute(uint32_t type, size_t field, uint64_t value, unsigned width) {
    return [=](Bytes& rec) {
        const size_t at = BuiltAttributeAt(rec, type);
        ASSERT_LT(at, rec.size());
        for (unsigned i = 0; i < width; ++i) rec[at + field + i] = static_cast<uint8_t>(value >> (8 * i));
    };
}

// $MFT's runlist spread over extension records through record 0's attribute
// list, and files whose $DATA lives in extension records: the mount loads
// the whole $MFT runlist and every file reads through its list.
TEST_F(NtfsMountTest, AttributeListsOfMftAndFilesAreFollowed) {
    tb::NtfsVolume vol(tb::FragmentedMftOptions());
    const tb::AttributeListFiles added = tb::AddAttributeListFiles(vol);
    ASSERT_NO_FATAL_FAILURE(ServeBuilt(vol));
    ntfs_volume* v = ntfs_mount(dev.get(), partitionOffset);
    ASSERT_NE(nullptr, v) << g_strEngineLog.Get();
    EXPECT_TRUE(v->mftInode->state & kNtfsInodeAttrList);
    EXPECT_EQ(vol.MftRecordCount() * v->mftRecordSize, static_cast<uint64_t>(v->mftData->initializedSize));
    int files = 0;
    for (const tb::NtfsManifestEntry& e : vol.Manifest()) {
        if (e.deleted || e.folder) continue;
        SCOPED_TRACE(e.path);
        const EngineRead r = ReadThroughEngine(v, e.record, partitionOffset);
        EXPECT_EQ(0, r.error);
        EXPECT_TRUE(r.data == e.data) << r.data.size() << " bytes against " << e.data.size();
        ++files;
    }
    EXPECT_GE(files, 3);
    ntfs_inode* extended = ntfs_inode_open(v, added.extended, partitionOffset);
    ASSERT_NE(nullptr, extended);
    EXPECT_TRUE(extended->state & kNtfsInodeAttrList);
    EXPECT_EQ(static_cast<int64_t>(vol.Entry(added.extended).size), extended->dataSize);
    EXPECT_EQ(0, ntfs_inode_close(extended, partitionOffset));
    ntfs_umount(v, partitionOffset);
    EXPECT_EQ(0u, Writes());
}

struct Refusal {
    const char* what;
    std::function<void(tb::NtfsOptions&)> options;
    uint64_t record;                        // the record `patch` changes
    std::function<void(Bytes&)> patch;      // before the fix-up
    std::function<void(tb::NtfsVolume&, tb::SparseImage&, uint64_t)> edit;  // the image after writing
    int32_t error;                          // 0: the volume mounts
    std::string log;                        // what the engine logs, exactly
};

// Every way the start-up and the mount refuse a volume, and what they say.
TEST_F(NtfsMountTest, RefusalsGiveTheirMessageAndErrorNumber) {
    const std::string startup = "Failed to startup volume.\r\n";
    const std::string mft = "Failed to load $MFT.\r\n" + startup;
    const std::string check = " Please click MENU 'Partition - Check file system' to fix the problem and try again.";
    const Refusal refusals[] = {
        {"not NTFS", [](tb::NtfsOptions& o) { o.bootPatch = [](Bytes& b) { std::memcpy(&b[3], "MSDOS5.0", 8); }; },
         0, nullptr, nullptr, kNtfsErrInvalid, "Error: the volume is not a valid NTFS partition!\n\r\n" + startup},
        {"$MFT past the volume's clusters",
         [](tb::NtfsOptions& o) { o.bootPatch = [](Bytes& b) { tb::PutU64(b, 0x30, 1ull << 40); }; }, 0, nullptr,
         nullptr, kNtfsErrInvalid, "Failed to parse ntfs bootsector.\r\n" + startup},
        {"index records of 3 clusters",
         [](tb::NtfsOptions& o) { o.bootPatch = [](Bytes& b) { b[0x44] = 3; }; }, 0, nullptr, nullptr,
         kNtfsErrInvalid, "Error: the volume is not a valid NTFS partition!\n\r\n" + startup},
        {"$MFT record 0 not FILE", nullptr, 0, [](Bytes& r) { std::memcpy(r.data(), "XILE", 4); }, nullptr,
         kNtfsErrIo, "Error: $MFT has invalid magic.\n\r\n" + mft},
        {"$MFT record 0 torn", nullptr, 0, nullptr,
         [](tb::NtfsVolume& vol, tb::SparseImage& image, uint64_t at) {
             image.Write(at + vol.RecordOffset(0) + 510, Bytes{0x77, 0x77});
         },
         kNtfsErrIo, "Error: Incomplete multi sector transfer detected in $MFT.\n\r\n" + mft},
        {"$MFT's $DATA resident", nullptr, 0, PatchAttribute(0x80, 8, 0, 1), nullptr, kNtfsErrIo,
         "$MFT must be non-resident but a resident extent was found. $MFT is corrupt." + check + "\r\n" + mft},
        {"$MFT's $DATA compressed", nullptr, 0, PatchAttribute(0x80, 0x0C, 0x4000, 2), nullptr, kNtfsErrIo,
         "$MFT must be uncompressed and unencrypted but a compressed/encrypted extent was found." + check +
             "\r\n" + mft},
        {"$MFT's $DATA shorter than allocated", nullptr, 0, PatchAttribute(0x80, 0x28, 1ull << 30, 8), nullptr,
         kNtfsErrIo, "Failed to load the complete runlist for $MFT/$DATA. Bug or corrupt $MFT." + check + "\r\n" + mft},
        {"$MFTMirr elsewhere than the boot sector says",
         [](tb::NtfsOptions& o) { o.bootPatch = [](Bytes& b) { tb::PutU64(b, 0x38, 3); }; }, 0, nullptr, nullptr,
         kNtfsErrIo,
         "Error: $MFTMirr location mismatch!" + check + "\n\r\nFailed to load $MFTMirr.\r\n" + startup},
        {"$MFTMirr run longer than the mirror", nullptr, 1,
         [](Bytes& r) {
             // One (4 KiB) cluster more in the run's length byte, the highest
             // VCN and the allocated size.
             const size_t at = BuiltAttributeAt(r, 0x80);
             ASSERT_LT(at, r.size());
             ++r[at + r[at + 0x20] + 1];
             ++r[at + 0x18];
             r[at + 0x29] += 0x10;
         },
         nullptr, kNtfsErrIo,
         "Error: $MFTMirr length mismatch!" + check + "\n\r\nFailed to load $MFTMirr.\r\n" + startup},
        {"$MFTMirr differs from $MFT", nullptr, 0, nullptr,
         [](tb::NtfsVolume& vol, tb::SparseImage& image, uint64_t at) {
             image.Write(at + vol.MftMirrCluster() * vol.ClusterBytes() + 3 * 1024 + 0x100, Bytes{0x5A});
         },
         kNtfsErrIo, "$MFTMirr does not match $MFT." + check + "\n\r\n"},
        // $MFT's copy sound: the mirror's is at fault, not $MFT's record.
        {"$MFTMirr's record 0 maps no cluster", nullptr, 0, nullptr,
         [](tb::NtfsVolume& vol, tb::SparseImage& image, uint64_t at) {
             const uint64_t copy = at + vol.MftMirrCluster() * vol.ClusterBytes();
             const std::vector<size_t> headers = tb::NtfsVolume::DataRunHeaders(image.Read(copy, 1024));
             ASSERT_FALSE(headers.empty());
             image.Write(copy + headers[0], Bytes{0});
         },
         kNtfsErrIo, "$MFTMirr does not match $MFT." + check + "\n\r\n"},
        {"record 2 in use but not FILE", nullptr, 2, [](Bytes& r) { std::memcpy(r.data(), "XILE", 4); }, nullptr,
         kNtfsErrIo, "$MFT error: Invalid mft record.\n\r\n"},
        {"$Bitmap allocated past the volume", nullptr, 6, PatchAttribute(0x80, 0x28, 1ull << 40, 8), nullptr,
         kNtfsErrIo, ""},
        {"$UpCase of 2^33 bytes", nullptr, 10, PatchAttribute(0x80, 0x30, 1ull << 33, 8), nullptr, kNtfsErrInvalid,
         "Error: Upcase table is too big (max 32-bit allowed).\n\r\n"},
        {"$UpCase of more than 65,536 units", nullptr, 10, PatchAttribute(0x80, 0x30, 131074, 8), nullptr,
         kNtfsErrInvalid, "Error: Upcase table is too big (max 32-bit allowed).\n\r\n"},
        {"$AttrDef larger than its clusters", nullptr, 4, PatchAttribute(0x80, 0x30, 1 << 20, 8), nullptr, kNtfsErrIo,
         "Amount of data read does not correspond to expected length!\n\r\n"},
        {"$AttrDef of 2^32 bytes", nullptr, 4, PatchAttribute(0x80, 0x30, 1ull << 32, 8), nullptr, kNtfsErrInvalid,
         "Error: Attribute definition table is too big (max 32-bit allowed).\n\r\n"},
        {"$Volume without $VOLUME_NAME", nullptr, 3, PatchAttribute(0x60, 0, 0x68, 4), nullptr, 0, ""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        tb::NtfsOptions o;
        o.totalSectors = 16 * 2048;
        if (r.options) r.options(o);
        tb::NtfsVolume vol(o);
        if (r.patch) vol.PatchRecord(r.record, r.patch);
        ASSERT_NO_FATAL_FAILURE(ServeBuilt(vol, [&](tb::SparseImage& image, uint64_t at) {
            if (r.edit) r.edit(vol, image, at);
        }));
        const size_t log = LogLength();
        g_ntfs_errno = 0;
        ntfs_volume* v = ntfs_mount(dev.get(), partitionOffset);
        EXPECT_EQ(r.error, v ? 0 : g_ntfs_errno);
        if (!r.log.empty() || !r.error) {
            EXPECT_EQ(r.log, LogSince(log));
        }
        if (v) {
            EXPECT_STREQ("", v->label);
        }
        ntfs_umount(v, partitionOffset);
        EXPECT_EQ(0u, Writes());
        Unserve();
    }
}

TEST_F(NtfsMountTest, NoDeviceIsRefusedByWhyTheSystemGaveNone) {
    const struct {
        DWORD systemError;
        const char* log;
    } cases[] = {
        {ERROR_SHARING_VIOLATION,
         "Cannot access the file because it is being used by another process.\r\nFailed to startup volume.\r\n"},
        {ERROR_ACCESS_DENIED, "Cannot not access drive.\r\nFailed to startup volume.\r\n"},
    };
    for (const auto& c : cases) {
        const size_t log = LogLength();
        SetLastError(c.systemError);
        EXPECT_EQ(nullptr, ntfs_mount(nullptr, 0));
        EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
        EXPECT_EQ(c.log, LogSince(log));
    }
}

struct MountImage {
    const char* file;
    uint64_t startSector;
    int minimumFiles;  // files with data read through the engine, at least
};

// Volumes made by Windows (and one by Linux's driver, with attribute lists)
// mount with nothing written, and every file in use reads whole.
TEST_F(NtfsMountTest, RealVolumesMountAndEveryFileReads) {
    const MountImage images[] = {
        {"ntfs-lastaccess.raw", 128, 10},
        {"ntfs-ramslack.raw", 128, 10},
        {"ntfs_index.raw", 128, 10},
        {"ntfs3_attrlist.raw", 0, 10},
        {"7-undel-ntfs/7-ntfs-undel.dd", 0, 10},
        {"8-jpeg-search/8-jpeg-search.dd", 0, 10},
    };
    for (const MountImage& r : images) {
        SCOPED_TRACE(r.file);
        if (!ServeReal(r.file, r.startSector)) GTEST_SKIP() << "unpacked image missing: " << r.file;
        const size_t log = LogLength();
        ntfs_volume* v = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, v) << g_ntfs_errno << LogSince(log);
        int files = 0;
        ForEachFileRecord(v, 0, [&](uint64_t record) {
            const EngineRead got = ReadThroughEngine(v, record, partitionOffset);
            if (got.error == kNtfsErrNotFound) return;  // no unnamed $DATA ($Volume and the like)
            EXPECT_EQ(0, got.error);
            ++files;
        });
        EXPECT_GE(files, r.minimumFiles);
        ntfs_umount(v, partitionOffset);
        EXPECT_EQ(0u, Writes());
        EXPECT_EQ("", LogSince(log));
        Unserve();
    }
}

// 2 MiB clusters are past what the engine takes: the boot-sector test refuses them.
TEST_F(NtfsMountTest, TwoMegabyteClustersAreRefused) {
    if (!ServeReal("ntfs-2m.raw", 128)) GTEST_SKIP() << "unpacked image missing: ntfs-2m.raw";
    const size_t log = LogLength();
    EXPECT_EQ(nullptr, ntfs_mount(dev.get(), partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    EXPECT_EQ("Error: the volume is not a valid NTFS partition!\n\r\nFailed to startup volume.\r\n", LogSince(log));
    EXPECT_EQ(0u, Writes());
}

} // namespace
