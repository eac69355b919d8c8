// Runlists of the NTFS engine: mapping pairs decoded, extents merged into
// one runlist, VCNs looked up, arrays grown, bytes read through the runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsRunlist.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace {

using Runs = std::vector<runlist_element>;

// A non-resident attribute record holding `pairs` at 0x40.
std::vector<uint8_t> Extent(const std::vector<uint8_t>& pairs, int64_t lowest, int64_t highest, int64_t allocated) {
    // The record is 0x40 header bytes plus the pairs rounded up to a multiple of 8 with zero
    // padding: five bytes of pairs give 8, so a[4] holds 0x48 and a zero byte follows the pairs as
    // an extra end mark.
    std::vector<uint8_t> a(0x40 + ((pairs.size() + 7) & ~size_t(7)), 0);
    tb::PutU32(a, 0, 0x80);
    tb::PutU32(a, 4, static_cast<uint32_t>(a.size()));
    // Byte 8 is the non-resident flag; the VCNs at 0x10 and 0x18, the pairs offset at 0x20 and the
    // allocated size in bytes at 0x28 are only read from such records.
    a[8] = 1;
    tb::PutU64(a, 0x10, static_cast<uint64_t>(lowest));
    tb::PutU64(a, 0x18, static_cast<uint64_t>(highest));
    tb::PutU16(a, 0x20, 0x40);
    tb::PutU64(a, 0x28, static_cast<uint64_t>(allocated));
    tb::PutBytes(a, 0x40, pairs.data(), pairs.size());
    return a;
}

// Only the cluster size and its shift (2^12 = 4096) are set; the rest is zero, with no device and
// no cluster count.
ntfs_volume Volume4K() {
    ntfs_volume v{};
    v.clusterSize = 4096;
    v.clusterSizeBits = 12;
    return v;
}

// The elements up to and with the terminator.
Runs Elements(const runlist_element* rl) {
    // Copies up to and including the first element of length 0, so `rl` must carry such a
    // terminator or the loop reads past the array.
    Runs out;
    for (int i = 0;; ++i) {
        out.push_back(rl[i]);
        if (!rl[i].length) return out;
    }
}

// Compares the count first, so a missing or extra element fails before any field is checked;
// ASSERT_NE returns early on a null runlist.
void ExpectRuns(const runlist_element* rl, const Runs& want) {
    ASSERT_NE(nullptr, rl);
    const Runs got = Elements(rl);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(want[i].vcn, got[i].vcn) << "element " << i;
        EXPECT_EQ(want[i].lcn, got[i].lcn) << "element " << i;
        EXPECT_EQ(want[i].length, got[i].length) << "element " << i;
    }
}

struct DecodeCase {
    const char* what;
    std::vector<uint8_t> pairs;
    int64_t lowest, highest, allocatedClusters;
    Runs want;
};

// Each header byte gives the length field's size in its low nibble and the offset field's size in
// its high nibble: 0x21 is a 1-byte length 0x18 and a 2-byte offset 0x5634, and 0xE0 is the signed
// delta -32. A header with no offset bytes (0x01) is a hole. When lowest is not 0, an unmapped
// head covers the VCNs before it; when allocated is larger than highest + 1, an unmapped element
// fills the gap, here 0x40 - 0x18 = 0x28.
TEST(NtfsMappingPairsDecode, RunsHolesAndTheTerminator) {
    const DecodeCase cases[] = {
        {"one run", {0x21, 0x18, 0x34, 0x56, 0x00}, 0, 0x17, 0x18,
         {{0, 0x5634, 0x18}, {0x18, LCN_ENOENT, 0}}},
        {"a second run 32 clusters back", {0x21, 0x18, 0x34, 0x56, 0x11, 0x30, 0xE0, 0x00}, 0, 0x47, 0x48,
         {{0, 0x5634, 0x18}, {0x18, 0x5634 - 32, 0x30}, {0x48, LCN_ENOENT, 0}}},
        {"a hole", {0x21, 0x08, 0x00, 0x10, 0x01, 0x08, 0x00}, 0, 0x0F, 0x10,
         {{0, 0x1000, 8}, {8, LCN_HOLE, 8}, {0x10, LCN_ENOENT, 0}}},
        {"a later extent", {0x21, 0x10, 0x00, 0x20, 0x00}, 0x100, 0x10F, 0,
         {{0, LCN_NOT_MAPPED, 0x100}, {0x100, 0x2000, 0x10}, {0x110, LCN_NOT_MAPPED, 0}}},
        {"the first of several extents", {0x21, 0x18, 0x34, 0x56, 0x00}, 0, 0x17, 0x40,
         {{0, 0x5634, 0x18}, {0x18, LCN_NOT_MAPPED, 0x28}, {0x40, LCN_ENOENT, 0}}},
    };
    ntfs_volume v = Volume4K();
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The allocated size is stored in bytes, so clusters are scaled by the 4096-byte cluster.
        const auto a = Extent(c.pairs, c.lowest, c.highest, c.allocatedClusters * 4096);
        runlist_element* rl = ntfs_decompress_mapping_pairs(&v, a.data(), nullptr);
        ExpectRuns(rl, c.want);
        std::free(rl);
    }
}

TEST(NtfsMappingPairsDecode, CorruptPairs) {
    struct Case {
        const char* what;
        std::vector<uint8_t> pairs;
        int64_t highest;
        const char* message;
    };
    const Case cases[] = {
        {"no length bytes", {0x20, 0x00, 0x10, 0x00}, 0, ""},
        {"a negative length", {0x11, 0xF0, 0x10, 0x00}, 0, ""},
        {"a length of nine bytes", {0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x00}, 0, ""},
        {"an LCN below -1", {0x11, 0x08, 0x10, 0x11, 0x08, 0xEE, 0x00}, 0, "Invalid LCN < -1 in mapping pairs array.\n"},
        {"no end byte", {0x11, 0x08, 0x10}, 0, ""},
        {"a pair past the end of the attribute", {0x11, 0x08, 0x10, 0x11, 0x08, 0x10, 0x11, 0x08}, 0, ""},
        {"runs beyond the highest VCN", {0x11, 0x08, 0x10, 0x00}, 3,
         "Corrupt mapping pairs array in non-resident attribute.\n"},
    };
    ntfs_volume v = Volume4K();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 0x100000 bytes is 256 clusters, more than any case maps.
        auto a = Extent(c.pairs, 0, c.highest, 0x100000);
        // The pairs fill the attribute to its end.
        tb::PutU32(a, 4, static_cast<uint32_t>(0x40 + c.pairs.size()));
        // Only what this call logs is compared, counted from the log's length before it.
        const size_t logAt = g_strEngineLog.Length();
        g_ntfs_errno = 0;
        EXPECT_EQ(nullptr, ntfs_decompress_mapping_pairs(&v, a.data(), nullptr));
        EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
        // An empty message means the refusal must log nothing; otherwise the line ends in "\r\n".
        const std::string logged = *c.message ? std::string(c.message) + "\r\n" : "";
        EXPECT_EQ(logged, g_strEngineLog.Get().substr(logAt));
    }
    // Clearing byte 8 marks the record resident. The test expects kNtfsErrInvalid rather than the
    // I/O error that the loop's last case left in g_ntfs_errno.
    auto resident = Extent({0x00}, 0, 0, 0);
    resident[8] = 0;
    EXPECT_EQ(nullptr, ntfs_decompress_mapping_pairs(&v, resident.data(), nullptr));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
}

TEST(NtfsRunlistMerge, ASecondExtentFillsTheUnmappedRange) {
    ntfs_volume v = Volume4K();
    const auto first = Extent({0x21, 0x18, 0x34, 0x56, 0x00}, 0, 0x17, 0x40 * 4096);
    // Length 0x28 from VCN 0x18 ends at highest 0x3F; the offset 0x40 is a fresh LCN, not a delta
    // from 0x5634.
    const auto second = Extent({0x11, 0x28, 0x40, 0x00}, 0x18, 0x3F, 0);
    runlist_element* rl = ntfs_decompress_mapping_pairs(&v, first.data(), nullptr);
    ASSERT_NE(nullptr, rl);
    // Passing the earlier runlist merges into it, and only the returned pointer is used and freed.
    rl = ntfs_decompress_mapping_pairs(&v, second.data(), rl);
    // The second extent's runs are relative to LCN 0 again: 0x40.
    ExpectRuns(rl, {{0, 0x5634, 0x18}, {0x18, 0x40, 0x28}, {0x40, LCN_ENOENT, 0}});
    // VCN 0x1A is 2 clusters into the run that starts at 0x18, so it maps to 0x42. VCN 0x40 falls
    // on the terminator and a negative VCN is refused.
    EXPECT_EQ(0x5634 + 5, ntfs_rl_vcn_to_lcn(rl, 5));
    EXPECT_EQ(0x40 + 2, ntfs_rl_vcn_to_lcn(rl, 0x1A));
    EXPECT_EQ(LCN_ENOENT, ntfs_rl_vcn_to_lcn(rl, 0x40));
    EXPECT_EQ(LCN_EINVAL, ntfs_rl_vcn_to_lcn(rl, -1));
    std::free(rl);

    // Extents met in the other order make the same runlist.
    rl = ntfs_decompress_mapping_pairs(&v, second.data(), nullptr);
    ASSERT_NE(nullptr, rl);
    rl = ntfs_decompress_mapping_pairs(&v, first.data(), rl);
    ExpectRuns(rl, {{0, 0x5634, 0x18}, {0x18, 0x40, 0x28}, {0x40, LCN_ENOENT, 0}});
    std::free(rl);
}

// One 4096-byte block, the size of a runlist array, so the engine can grow it in place.
runlist_element* Array(const Runs& runs) {
    auto* rl = static_cast<runlist_element*>(std::malloc(4096));
    std::memcpy(rl, runs.data(), runs.size() * sizeof(runlist_element));
    return rl;
}

TEST(NtfsRunlistMerge, RefusalsLeaveBothRunlists) {
    // `d` has a mapped run over VCNs 0 to 10 and an unmapped range from 10 to 20.
    runlist_element* d = Array({{0, 100, 10}, {10, LCN_NOT_MAPPED, 10}, {20, LCN_ENOENT, 0}});
    // The source's run over 0 to 5 collides with `d`'s mapped run, so the merge is refused as a
    // range error.
    runlist_element* overlap = Array({{0, 500, 5}, {5, LCN_NOT_MAPPED, 0}});
    EXPECT_EQ(nullptr, ntfs_runlists_merge(d, overlap));
    EXPECT_EQ(kNtfsErrRange, g_ntfs_errno);
    // A source with nothing mapped is refused as invalid.
    runlist_element* unmapped = Array({{0, LCN_NOT_MAPPED, 20}, {20, LCN_NOT_MAPPED, 0}});
    EXPECT_EQ(nullptr, ntfs_runlists_merge(d, unmapped));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    // Both refusals leave `d` as it was.
    ExpectRuns(d, {{0, 100, 10}, {10, LCN_NOT_MAPPED, 10}, {20, LCN_ENOENT, 0}});
    std::free(d);
    std::free(overlap);
    std::free(unmapped);

    // Without a destination, a source that starts later gets an unmapped head.
    runlist_element* later = Array({{8, 300, 4}, {12, LCN_NOT_MAPPED, 0}});
    later = ntfs_runlists_merge(nullptr, later);
    ExpectRuns(later, {{0, LCN_NOT_MAPPED, 8}, {8, 300, 4}, {12, LCN_NOT_MAPPED, 0}});
    std::free(later);
}

TEST(NtfsRunlistArray, GrowsByWholeBlocks) {
    auto* rl = static_cast<runlist_element*>(std::malloc(4096));
    // 170 elements of 24 bytes are 4,080 bytes and fit the one block, so the pointer is unchanged;
    // 171 need 4,104 bytes and a second block.
    runlist_element* same = ntfs_rl_realloc(rl, 169, 170);  // 4,080 bytes still fit
    EXPECT_EQ(rl, same);
    runlist_element* grown = ntfs_rl_realloc(same, 170, 171);
    ASSERT_NE(nullptr, grown);
    grown[170] = runlist_element{1, 2, 3};  // the 171st element is there to write
    EXPECT_EQ(3, grown[170].length);
    std::free(grown);
}

// Reads through runs on an image-backed disk: a partition at sector 2048
// whose clusters carry their own number.
class NtfsRunlistRead : public ::testing::Test {
protected:
    void SetUp() override {
        // The block scope ends the SparseImage before the image is mapped and opened as a disk.
        dir = tst::ScratchFolder("NtfsRunlistRead");
        {
            tb::SparseImage disk(dir + "\\disk.img", kDiskBytes);
            // Writes 64 clusters, each filled with its own index byte, so any byte read tells
            // which cluster it came from.
            for (uint64_t c = 0; c < 64; ++c) disk.Write(kPartOffset + c * 4096, std::vector<uint8_t>(4096, uint8_t(c)));
        }
        tb::DiskMapFile map;
        // Disk 0 of the map is disk.img, so PhysicalDrive0 opens the image.
        map.Disk(0, "disk.img");
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), dir));
        disk = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::Read);
        ASSERT_TRUE(disk);
        // The NtfsDevice covers 64 clusters from kPartOffset, so LCNs count from the partition
        // start.
        device = std::make_unique<NtfsDevice>(*disk, kPartOffset, 64 * 4096);
        volume = Volume4K();
        volume.device = device.get();
    }
    // Removes the map so that later tests see no mapped disk.
    void TearDown() override { plm::DiskMap::Uninstall(); }

    // 1 MiB is sector 2048 of 512 bytes; the disk is 2 MiB.
    static constexpr uint64_t kPartOffset = 1 << 20;
    static constexpr uint64_t kDiskBytes = 2 << 20;
    std::string dir;
    std::unique_ptr<plm::Device> disk;
    std::unique_ptr<NtfsDevice> device;
    ntfs_volume volume;
};

TEST_F(NtfsRunlistRead, RunsHolesAndWhereTheMappingEnds) {
    // VCN 0 is LCN 10, VCN 1 a hole, VCNs 2 and 3 are LCNs 20 and 21, and VCNs 4 to 7 are not
    // mapped.
    const Runs rl = {{0, 10, 1}, {1, LCN_HOLE, 1}, {2, 20, 2}, {4, LCN_NOT_MAPPED, 4}, {8, LCN_ENOENT, 0}};
    std::vector<uint8_t> buf(4 * 4096, 0xAA);
    // From the middle of cluster 0 to the end of the mapped runs.
    EXPECT_EQ(4 * 4096 - 100, ntfs_rl_pread(&volume, rl.data(), 100, 4 * 4096, buf.data(), kPartOffset));
    EXPECT_EQ(10, buf[0]);
    EXPECT_EQ(0, buf[4096 - 100]);
    EXPECT_EQ(20, buf[2 * 4096 - 100]);
    EXPECT_EQ(21, buf[4 * 4096 - 101]);
    EXPECT_EQ(0xAA, buf[4 * 4096 - 100]);  // nothing past what was read
    g_ntfs_errno = 0;
    // A read that starts on the unmapped run gets nothing and fails with an I/O error.
    EXPECT_EQ(-1, ntfs_rl_pread(&volume, rl.data(), 4 * 4096, 10, buf.data(), kPartOffset));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    // A count of 0 returns 0, and a negative position is refused as invalid.
    EXPECT_EQ(0, ntfs_rl_pread(&volume, rl.data(), 0, 0, buf.data(), kPartOffset));
    EXPECT_EQ(-1, ntfs_rl_pread(&volume, rl.data(), -1, 10, buf.data(), kPartOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    // A run beyond the partition is refused by the device, not read.
    const Runs outside = {{0, 1000, 1}, {1, LCN_ENOENT, 0}};
    // LCN 1000 lies beyond the 64 clusters that the device covers.
    EXPECT_EQ(-1, ntfs_rl_pread(&volume, outside.data(), 0, 10, buf.data(), kPartOffset));
}

} // namespace
