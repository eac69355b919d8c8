// The resize tool on builder volumes: shrinks that move files, fragments,
// sparse files, extension records, $MFT's second run (mapped in an extension
// record), $MFTMirr, $Bitmap and the boot sector; a grow back; what it
// refuses before writing anything; and faults that end it as failed. Each
// result is mounted again and compared file by file with what was there,
// by the engine and by the forensic toolkit, with the bytes around the
// partition unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/tools/NtfsResizeRelocate.h"
#include "ntfs/tools/NtfsResizeVolume.h"
#include "ntfs/write/NtfsLogFileReset.h"
#include "tests/ntfs/NtfsWriteFixture.h"

namespace ntfsmt {
namespace {

// ---- the free-cluster search and the size text, on bits in memory ---------------

struct FreeSearchCase {
    const char* name;
    std::vector<std::pair<int64_t, int64_t>> freeRanges;  // first cluster, length (the rest is used)
    int64_t wanted;
    int hint;
    std::vector<std::pair<int64_t, int64_t>> runs;  // what the allocation gives, in order
    int64_t largestAfter;                            // 0: not checked
};

TEST(NtfsResizeFreeSearch, AllocatesFromFreeRangesBelowTheLimit) {
    const FreeSearchCase cases[] = {
        {"one range long enough", {{10, 20}}, 8, 0, {{10, 8}}, 0},
        {"ranges of 6 and 4 for 10", {{20, 6}, {40, 4}}, 10, 0, {{20, 6}, {40, 4}}, 6},
        {"the first long enough range", {{5, 2}, {30, 12}}, 4, 0, {{30, 4}}, 0},
        {"the hint starts in the middle", {{4, 8}, {70, 8}}, 8, 1, {{70, 8}}, 0},
        {"a range at the limit is not used", {{10, 3}, {100, 28}}, 3, 0, {{10, 3}}, 0},
        {"nothing free", {}, 1, 0, {}, 0},
    };
    for (const FreeSearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bits(16, 0xFF);  // 128 clusters
        for (auto [first, length] : c.freeRanges)
            for (int64_t i = first; i < first + length; ++i) bits[size_t(i / 8)] &= uint8_t(~(1u << (i % 8)));
        lcn_bitmap bm{int64_t(bits.size()), bits.data()};
        resize_reset_free_search();
        ntfs_resize r{};
        runlist_element* rl = resize_alloc_clusters(&r, &bm, c.wanted, 100, c.hint);
        if (c.runs.empty()) {
            EXPECT_EQ(nullptr, rl);
            EXPECT_EQ(-15, g_ntfs_errno);
            continue;
        }
        ASSERT_NE(nullptr, rl);
        size_t n = 0;
        int64_t vcn = 0;
        for (; rl[n].length; ++n) {
            ASSERT_LT(n, c.runs.size());
            EXPECT_EQ(vcn, rl[n].vcn);
            EXPECT_EQ(c.runs[n].first, rl[n].lcn);
            EXPECT_EQ(c.runs[n].second, rl[n].length);
            for (int64_t i = rl[n].lcn; i < rl[n].lcn + rl[n].length; ++i) {
                EXPECT_TRUE(bits[size_t(i / 8)] >> (i % 8) & 1);
            }
            vcn += rl[n].length;
        }
        EXPECT_EQ(c.runs.size(), n);
        EXPECT_EQ(c.wanted, rl[n].vcn);
        if (c.largestAfter) {
            EXPECT_EQ(c.largestAfter, g_qwLargestFreeRun);
        }
        std::free(rl);
    }
    // Too few free clusters gives back what it had found.
    std::vector<uint8_t> bits(16, 0xFF);
    bits[2] = 0x0F;  // clusters 20-23 free
    lcn_bitmap bm{16, bits.data()};
    resize_reset_free_search();
    ntfs_resize r{};
    EXPECT_EQ(nullptr, resize_alloc_clusters(&r, &bm, 5, 100, 0));
    EXPECT_EQ(0x0F, bits[2]);
}

TEST(NtfsResizeSizeText, UnitsByMagnitude) {
    const struct {
        double bytes;
        const char* text;
    } cases[] = {{0, "0.00 bite"},           {1023, "1023.00 bite"}, {1536, "1.50 KB"},
                 {5 * 1048576.0, "5.00 MB"}, {1099511627776.0, "1024.00 GB"}, {3 * 1099511627776.0, "3.00 TB"}};
    for (const auto& c : cases) {
        char text[256] = "";
        EXPECT_EQ(1, ntfs_size_to_text(c.bytes, text));
        EXPECT_STREQ(c.text, text);
    }
    char text[256] = "x";
    ntfs_size_to_text(1152921504606846976.0, text);
    EXPECT_STREQ("x", text);
}

// ---- resizes of whole volumes ------------------------------------------------------

constexpr uint64_t kSectors = 64 * 2048;  // the partition: 32 MiB

// A volume whose files lie where a shrink to `keep` clusters must move them.
struct ShrinkShape {
    const char* name;
    uint32_t sectorsPerCluster;
};

class NtfsResizeVolume : public NtfsWriteFixture {
protected:
    // The volume: 32 MiB, its journal empty, $MFT in two runs (the second
    // high, mapped in extension record 16), and files low, high, straddling
    // the new end, fragmented, sparse and in extension records.
    void Build(uint32_t sectorsPerCluster, const std::string& faults = "") {
        tb::NtfsOptions o;
        o.sectorsPerCluster = sectorsPerCluster;
        o.totalSectors = kSectors;
        o.logFile = tb::NtfsLogFileState::Empty;
        clusters = int64_t((kSectors - 1) / sectorsPerCluster);
        const auto at = [this](double part) { return uint64_t(double(clusters) * part); };
        o.mftRunRecords = {32, 64};
        o.mftRunClusters = {at(0.2), at(0.8)};
        o.mftExtensionRecords = 1;
        volume = std::make_unique<tb::NtfsVolume>(o);
        tb::NtfsVolume& v = *volume;
        // The new size: 40 % of the volume (the partition's sectors of it).
        newSectors = uint64_t(double(kSectors) * 0.4) / sectorsPerCluster * sectorsPerCluster;
        keep = int64_t(newSectors / sectorsPerCluster) - 1;
        const uint64_t cb = v.ClusterBytes();
        const auto fill = [](size_t n, uint8_t seed) {
            Bytes b(n);
            for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13 + i / 251);
            return b;
        };
        const auto explicitRuns = [](std::vector<tb::NtfsRun> runs) {
            tb::NtfsEntryOptions e;
            e.layout = tb::NtfsLayout::Explicit;
            e.runs = std::move(runs);
            return e;
        };
        const uint64_t folder = v.AddFolder(tb::NtfsVolume::kRoot, "docs");
        v.AddFile(tb::NtfsVolume::kRoot, "small.txt", fill(300, 1));
        v.AddFile(folder, "low.bin", fill(3 * cb, 2));
        v.AddFile(folder, "high.bin", fill(20 * cb - 100, 3), explicitRuns({{at(0.9), 20}}));
        v.AddFile(folder, "straddle.bin", fill(5 * cb, 4), explicitRuns({{uint64_t(keep) - 2, 5}}));
        v.AddFile(tb::NtfsVolume::kRoot, "frag.bin", fill(12 * cb, 5),
                  explicitRuns({{at(0.85), 4}, {at(0.6), 6}, {at(0.95), 2}}));
        Bytes sparse = fill(11 * cb, 6);
        std::fill(sparse.begin() + long(3 * cb), sparse.begin() + long(8 * cb), 0);  // the hole
        v.AddFile(tb::NtfsVolume::kRoot, "sparse.bin", sparse, explicitRuns({{at(0.7), 3}, {0, 5, true}, {at(0.75), 3}}));
        tb::NtfsEntryOptions ext = explicitRuns({{at(0.65), 2}, {at(0.66), 2}, {at(0.67), 2}, {at(0.68), 2}});
        ext.dataExtensionRecords = 2;
        v.AddFile(folder, "extents.bin", fill(8 * cb, 7), ext);
        v.AddFile(tb::NtfsVolume::kRoot, "gone.bin", fill(2 * cb, 8), [] {
            tb::NtfsEntryOptions d;
            d.deleted = true;
            return d;
        }());
        Open(v, faults);
        // The resize mounts the volume itself.
        ntfs_umount(vol, partitionOffset);
        vol = nullptr;
    }

    // Resizes to a partition of `sectors` from the size the boot sector gives.
    int Resize(uint64_t sectors) {
        status = -1;
        const Bytes boot = DiskBytes(partitionOffset, 512);
        const uint64_t current = plm::ByteView(boot.data(), 512).u64(0x28);
        return ntfs_resize_volume(disk.get(), partitionOffset, kSectors, current, sectors,
                                  volume->Options().sectorsPerCluster, 512, sectors < current, &minimum, &sizeOut,
                                  &estimate, &margin, &accumulator, &status);
    }

    const tb::NtfsManifestEntry& Named(const std::string& name) const {
        for (const auto& e : volume->Manifest())
            if (e.name == name) return e;
        throw std::runtime_error("no entry " + name);
    }

    Bytes DiskBytes(uint64_t at, size_t n) const {
        std::ifstream in(imagePath, std::ios::binary);
        in.seekg(std::streamoff(at));
        Bytes b(n);
        in.read(reinterpret_cast<char*>(b.data()), std::streamsize(n));
        return b;
    }

    // Every live file of the manifest reads as it was through a fresh mount.
    void ExpectFilesThroughEngine() {
        ntfs_volume* v = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, v) << g_strEngineLog.Get();
        for (const auto& e : volume->Manifest()) {
            if (e.deleted || e.folder) continue;
            const EngineRead got = ReadThroughEngine(v, e.record, partitionOffset);
            EXPECT_EQ(0, got.error) << e.path;
            size_t diff = 0;
            while (diff < got.data.size() && diff < e.data.size() && got.data[diff] == e.data[diff]) ++diff;
            EXPECT_TRUE(got.data == e.data) << e.path << " differs at " << diff;
        }
        ntfs_umount(v, partitionOffset);
    }

    // The volume is `count` clusters long: the boot sector says so, its
    // backup lies in the last sector of the partition of `sectors`, the
    // engine counts them and every file reads back, by both readers.
    void ExpectResized(int64_t count, uint64_t sectors) {
        const uint32_t spc = volume->Options().sectorsPerCluster;
        const Bytes boot = DiskBytes(partitionOffset, 512);
        EXPECT_EQ(uint64_t(count) * spc, plm::ByteView(boot.data(), 512).u64(0x28));
        EXPECT_TRUE(boot == DiskBytes(partitionOffset + (sectors - 1) * 512, 512)) << "backup boot sector";
        ntfs_volume* v = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, v) << g_strEngineLog.Get();
        EXPECT_EQ(count, v->clusterCount);
        EXPECT_EQ(1u, v->volumeFlags & 1) << "a resized volume stays marked for a check";
        ntfs_umount(v, partitionOffset);
        ExpectFilesThroughEngine();
        Finish();
    }

    // What a check at start-up does after the resize: the dirty flag cleared.
    void ClearDirty() {
        ntfs_volume* v = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, v);
        dev->AllowWrites(0, dev->PartitionBytes());
        EXPECT_EQ(0, ntfs_volume_write_flags(v, v->volumeFlags & ~1u, partitionOffset));
        ntfs_umount(v, partitionOffset);
        dev->ForbidWrites();
    }

    std::unique_ptr<tb::NtfsVolume> volume;
    int64_t clusters = 0;
    uint64_t newSectors = 0;
    int64_t keep = 0;  // clusters after the shrink
    uint32_t minimum = 0;
    int64_t sizeOut = 0;
    uint64_t estimate = 0, margin = 0, accumulator = 0;
    int status = -1;
};

class NtfsResizeShrink : public NtfsResizeVolume, public ::testing::WithParamInterface<ShrinkShape> {};

TEST_P(NtfsResizeShrink, MovesEverythingPastTheNewEndThenGrowsBack) {
    ASSERT_NO_FATAL_FAILURE(Build(GetParam().sectorsPerCluster));
    const int64_t mirror = [&] {
        const Bytes boot = DiskBytes(partitionOffset, 512);
        return int64_t(plm::ByteView(boot.data(), 512).u64(0x38));
    }();
    ASSERT_GT(mirror, keep) << "the mirror must have to move";

    uint64_t planned = 0, sum = 7;
    int st = -1;
    EXPECT_EQ(0, ntfs_resize_estimate(disk.get(), partitionOffset, kSectors, kSectors - 1, newSectors,
                                      GetParam().sectorsPerCluster, 512, 1, 0, 0, &planned, &sum, &st));
    EXPECT_EQ(1, st);
    EXPECT_GT(planned, 60u) << "high.bin, frag.bin, sparse.bin, extents.bin, $MFT's and the mirror's runs";
    EXPECT_EQ(planned + 7, sum);
    EXPECT_EQ(0u, Writes()) << "the estimate writes nothing";

    const size_t log = LogLength();
    ASSERT_EQ(0, Resize(newSectors)) << LogSince(log);
    EXPECT_EQ(1, status);
    EXPECT_EQ(estimate, planned);
    EXPECT_EQ(accumulator, margin);
    EXPECT_GT(margin, planned / 6 + 20) << "the margin grows by every cluster copied";
    EXPECT_GT(minimum, 0u);
    EXPECT_LE(minimum, newSectors);
    {
        const Bytes boot = DiskBytes(partitionOffset, 512);
        EXPECT_LT(int64_t(plm::ByteView(boot.data(), 512).u64(0x38)), keep) << "$MFTMirr moved below the end";
    }
    ASSERT_NO_FATAL_FAILURE(ExpectResized(keep, newSectors));

    // Back to the whole partition, once a check has cleared the dirty flag.
    ASSERT_NO_FATAL_FAILURE(ClearDirty());
    const size_t log2 = LogLength();
    ASSERT_EQ(0, Resize(kSectors)) << LogSince(log2);
    EXPECT_EQ(1, status);
    ASSERT_NO_FATAL_FAILURE(ExpectResized(clusters, kSectors));
}

INSTANTIATE_TEST_SUITE_P(Clusters, NtfsResizeShrink,
                         ::testing::Values(ShrinkShape{"4k", 8}, ShrinkShape{"512", 1}),
                         [](const auto& info) { return std::string("c") + info.param.name; });

TEST_F(NtfsResizeVolume, RefusesBeforeWritingAnything) {
    struct Case {
        const char* name;
        tb::NtfsLogFileState journal;
        bool dirty;
        uint64_t sectors;  // 0: the shrink of the other tests
        int result, status;
        const char* message;
    } cases[] = {
        {"journal not clean", tb::NtfsLogFileState::Unclean, false, 0, -1, 2, "journal is not clean"},
        {"dirty flag", tb::NtfsLogFileState::Empty, true, 0, -1, 2, "marked dirty"},
        {"below the data", tb::NtfsLogFileState::Empty, false, 64, -1, 2, "less than the space already occupied"},
        {"past the device", tb::NtfsLogFileState::Empty, false, kSectors + 1, -1, 2, "too big"},
        {"bytes past 2^64", tb::NtfsLogFileState::Empty, false, (1ull << 55) + 1000, -1, 2, "size is incorrect"},
        {"the same size", tb::NtfsLogFileState::Empty, false, kSectors, 0, 1, "Nothing to do"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tb::NtfsOptions o;
        o.totalSectors = kSectors;
        o.logFile = c.journal;
        volume = std::make_unique<tb::NtfsVolume>(o);
        volume->AddFile(tb::NtfsVolume::kRoot, "a.txt", Bytes(5000, 'a'));
        ASSERT_NO_FATAL_FAILURE(Open(*volume));
        if (c.dirty) {
            ASSERT_EQ(0, ntfs_volume_write_flags(vol, vol->volumeFlags | 1, partitionOffset));
        }
        ntfs_umount(vol, partitionOffset);
        vol = nullptr;
        dev->ForbidWrites();
        const uint64_t before = Writes();
        const size_t log = LogLength();
        EXPECT_EQ(c.result, Resize(c.sectors ? c.sectors : kSectors / 2));
        EXPECT_EQ(c.status, status);
        EXPECT_NE(std::string::npos, LogSince(log).find(c.message)) << LogSince(log);
        EXPECT_EQ(before, Writes());
        Unserve();
    }
}

// The boot sector names the mirror by its first cluster, so a mirror the new
// end cuts through is refused before anything is written.
TEST_F(NtfsResizeVolume, AMirrorAcrossTheNewEndIsRefusedAndStaysWhereItWas) {
    ASSERT_NO_FATAL_FAILURE(Build(1));
    const Bytes before = DiskBytes(partitionOffset, 512);
    const int64_t mirror = int64_t(plm::ByteView(before.data(), 512).u64(0x38));
    const size_t log = LogLength();
    const uint64_t writes = Writes();
    EXPECT_EQ(-1, Resize(uint64_t(mirror) + 5));  // the new end inside the mirror's 8 clusters
    EXPECT_NE(std::string::npos, LogSince(log).find("$MFTMirr can't be split up")) << LogSince(log);
    EXPECT_EQ(writes, Writes());
    const Bytes after = DiskBytes(partitionOffset, 512);
    EXPECT_EQ(mirror, int64_t(plm::ByteView(after.data(), 512).u64(0x38)));
    ExpectFilesThroughEngine();
}

TEST_F(NtfsResizeVolume, AFailedCopyEndsTheResizeWithEveryFileWhereItWas) {
    // The first cluster of high.bin cannot be read.
    ASSERT_NO_FATAL_FAILURE(Build(8));
    const uint64_t high = Named("high.bin").runs.at(0).lcn;
    Unserve();
    ASSERT_NO_FATAL_FAILURE(Build(8, "bad=" + ClusterSectors(high)));
    const size_t log = LogLength();
    EXPECT_EQ(-1, Resize(newSectors));
    EXPECT_EQ(2, status);
    EXPECT_NE(std::string::npos, LogSince(log).find("Relocating inodes error.")) << LogSince(log);
    ASSERT_NO_FATAL_FAILURE(Reopen("")) << LogSince(log);
    ntfs_umount(vol, partitionOffset);
    vol = nullptr;
    const Bytes boot = DiskBytes(partitionOffset, 512);
    EXPECT_EQ(kSectors - 1, plm::ByteView(boot.data(), 512).u64(0x28)) << "the size is not changed";
    ExpectFilesThroughEngine();
    ExpectOutsideUnchanged();
    // Files moved before the fault stand on clusters $Bitmap marks; their
    // old clusters stay marked, owned by nobody (a leak the check mends).
    const ClusterOwnership own = CheckClusterOwnership(dev.get(), partitionOffset);
    EXPECT_TRUE(own.mountError == 0 && own.walkError == 0 && own.twice.empty() && own.ownedFree.empty())
        << own.Describe();
    EXPECT_FALSE(own.lost.empty()) << "nothing moved before the fault";
}

TEST_F(NtfsResizeVolume, ABootSectorThatCannotBeWrittenFailsTheResize) {
    ASSERT_NO_FATAL_FAILURE(Build(8, "writebad=" + std::to_string(kStartSector)));
    const size_t log = LogLength();
    EXPECT_EQ(-1, Resize(newSectors));
    EXPECT_EQ(2, status);
    // The first boot-sector write names the moved mirror, during the relocation.
    EXPECT_NE(std::string::npos, LogSince(log).find("Couldn't write the boot sector.")) << LogSince(log);
    // $MFTMirr's record went back to the old place the boot sector still
    // names: the volume mounts again, at its old size, every file whole.
    ASSERT_NO_FATAL_FAILURE(Reopen("")) << LogSince(log);
    ntfs_umount(vol, partitionOffset);
    vol = nullptr;
    const Bytes boot = DiskBytes(partitionOffset, 512);
    EXPECT_EQ(kSectors - 1, plm::ByteView(boot.data(), 512).u64(0x28));
    ExpectFilesThroughEngine();
}

TEST_F(NtfsResizeVolume, ABootSectorThatCannotBeReadIsNeverWritten) {
    ASSERT_NO_FATAL_FAILURE(Build(8));
    // The same image as disk 1, whose first partition sector cannot be read.
    Unserve();
    const std::string folder = imagePath.substr(0, imagePath.find_last_of('\\'));
    tb::DiskMapFile map;
    map.Disk(0, "disk.img").Disk(1, "disk.img").Fault(1, "bad=" + std::to_string(kStartSector));
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), folder));
    disk = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::ReadWrite);
    std::unique_ptr<plm::Device> faulty = plm::Device::Open("\\\\.\\PhysicalDrive1", plm::DeviceAccess::ReadWrite);
    ASSERT_TRUE(disk && faulty);
    dev = std::make_unique<NtfsDevice>(*disk, partitionOffset, kSectors * 512);
    ntfs_volume* v = ntfs_mount(dev.get(), partitionOffset);
    ASSERT_NE(nullptr, v);
    NtfsDevice bad(*faulty, partitionOffset, kSectors * 512);
    bad.AllowWrites(0, kSectors * 512);
    NtfsDevice* own = v->device;
    v->device = &bad;
    ntfs_resize r{};
    r.vol = v;
    r.newVolumeSize = keep;
    EXPECT_EQ(-1, resize_update_boot_sector(&r, partitionOffset));
    EXPECT_EQ(0u, plm::DiskMap::Active()->WriteRequests(1));
    v->device = own;
    ntfs_umount(v, partitionOffset);
}

} // namespace
} // namespace ntfsmt
