// The mount test and the minimum size of the NTFS size tools on builder
// volumes: what mounts, the smallest size from the end of $MFT's first run
// or the clusters in use, the failures and their statuses, and a minimum
// that does not fit 32 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "common/Globals.h"
#include "ntfs/tools/NtfsResize.h"
#include "platform/Device.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/TestPaths.h"

namespace {

constexpr uint64_t kMinimumStart = 2048;
constexpr uint64_t kMinimumOffset = kMinimumStart * 512;

struct Volume {
    std::string path;
    uint64_t sectors = 0;    // of the partition
    int64_t clusters = 0;
    int64_t mftRunEnd = 0;   // last cluster of $MFT's first run
};

Volume Make(const std::string& name, uint64_t totalSectors, bool ntfs = true) {
    Volume v;
    v.path = tst::ScratchFolder("NtfsMinimumSize-" + name) + "\\v.img";
    v.sectors = totalSectors;
    tb::SparseImage image(v.path, (kMinimumStart + totalSectors) * 512);
    if (!ntfs) return v;
    tb::NtfsOptions o;
    o.totalSectors = totalSectors;
    tb::NtfsVolume vol(o);
    vol.Write(image, kMinimumStart);
    v.clusters = int64_t(vol.TotalClusters());
    v.mftRunEnd = int64_t(vol.MftRuns().front().lcn + vol.MftRuns().front().length - 1);
    return v;
}

struct Answer {
    int64_t result = -7;
    int status = -7;
    uint32_t minimum = 0xDEAD;
    uint64_t minimum64 = 0xDEAD;
    int64_t sizeOut = -7;
};

Answer Minimum(plm::Device* disk, const Volume& v, int64_t usedClusters, int64_t newSize = -1, int shrink = 1,
               uint32_t unit = 512) {
    Answer a;
    CNtfsResize tools;
    a.result = tools.GetMinimumSize(disk, v.sectors * 512 / unit, newSize < 0 ? int64_t(v.sectors) : newSize,
                                    usedClusters, 8, unit, shrink, &a.minimum, &a.sizeOut, &a.status, kMinimumOffset,
                                    &a.minimum64);
    return a;
}

std::unique_ptr<plm::Device> Open(const Volume& v) { return plm::Device::Open(v.path.c_str(), plm::DeviceAccess::Read); }

TEST(NtfsSizeToolsMount, MountsOrNot) {
    const Volume ntfs = Make("ntfs", 64 * 2048), blank = Make("blank", 64 * 2048, false);
    CNtfsResize tools;
    uint32_t minimum = 0;
    int64_t size = 0;
    int status = 0;
    auto disk = Open(ntfs);
    EXPECT_EQ(1, tools.TestMount(disk.get(), ntfs.sectors, 0, 0, 0, 512, 1, &minimum, &size, &status, kMinimumOffset));
    EXPECT_EQ(1, status);
    // Twice: the first mount left nothing behind.
    EXPECT_EQ(1, tools.TestMount(disk.get(), ntfs.sectors, 0, 0, 0, 512, 1, &minimum, &size, &status, kMinimumOffset));
    // The engine reads only inside the partition the table gives.
    status = 0;
    EXPECT_EQ(0, tools.TestMount(disk.get(), 4096, 0, 0, 0, 512, 1, &minimum, &size, &status, kMinimumOffset));
    EXPECT_EQ(2, status);
    auto other = Open(blank);
    status = 0;
    EXPECT_EQ(0,
              tools.TestMount(other.get(), blank.sectors, 0, 0, 0, 512, 1, &minimum, &size, &status, kMinimumOffset));
    EXPECT_EQ(2, status);
    status = 0;
    EXPECT_EQ(0, tools.TestMount(nullptr, ntfs.sectors, 0, 0, 0, 512, 1, &minimum, &size, &status, kMinimumOffset));
    EXPECT_EQ(2, status);
}

TEST(NtfsMinimumSize, FromTheMftsFirstRunOrTheClustersInUse) {
    const Volume v = Make("ntfs", 64 * 2048);
    auto disk = Open(v);
    ASSERT_GT(v.mftRunEnd, 100);
    // 8 sectors of 512 bytes a cluster.
    Answer a = Minimum(disk.get(), v, 10);
    EXPECT_EQ(1, a.status);
    EXPECT_EQ(v.mftRunEnd + 2, a.result);
    EXPECT_EQ(uint32_t(v.mftRunEnd + 2) * 8, a.minimum);
    EXPECT_EQ(uint64_t(v.mftRunEnd + 2) * 8, a.minimum64);

    const int64_t used = v.mftRunEnd + 500;
    a = Minimum(disk.get(), v, used);
    EXPECT_EQ(1, a.status);
    EXPECT_EQ(uint32_t(used + 1) * 8, a.minimum);
    // In units of 3,000 bytes: rounded up.
    a = Minimum(disk.get(), v, used, -1, 1, 3000);
    EXPECT_EQ(uint32_t(((used + 1) * 4096 + 2999) / 3000), a.minimum);
    // Growing asks for no relocation at all.
    EXPECT_EQ(1, Minimum(disk.get(), v, used, 0, 0).status);
}

TEST(NtfsMinimumSize, Failures) {
    const Volume v = Make("ntfs", 64 * 2048), blank = Make("blank", 64 * 2048, false);
    auto disk = Open(v);
    const struct {
        const char* what;
        plm::Device* disk;
        const Volume* volume;
        int64_t used, newSize;
        int64_t result;
        const char* log;
        bool sizeOut;
    } cases[] = {
        {"no disk", nullptr, &v, 10, -1, 9, "", false},
        {"not NTFS", nullptr, &blank, 10, -1, 0, "Couldn't open the volume.", false},
        {"shrinking to 0 moves the first run beyond it", disk.get(), &v, 10, 0, 0, "", false},
        {"every cluster in use", disk.get(), &v, v.clusters, -1, 0, "Very rare, unsupported fragmentation type", true},
    };
    auto other = Open(blank);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_strEngineLog.Clear();
        plm::Device* d = c.volume == &blank ? other.get() : c.disk;
        Answer a = Minimum(d, *c.volume, c.used, c.newSize);
        EXPECT_EQ(c.result, a.result);
        EXPECT_EQ(2, a.status);
        EXPECT_EQ(0xDEADu, a.minimum) << "no minimum is written";
        EXPECT_EQ(c.sizeOut ? int64_t(c.volume->sectors) : -7, a.sizeOut);
        EXPECT_NE(std::string::npos, g_strEngineLog.Get().find(c.log));
    }
    g_strEngineLog.Clear();
    Minimum(other.get(), blank, 10);
    const std::string log = g_strEngineLog.Get();
    EXPECT_EQ(log.find("Couldn't open the volume."), log.rfind("Couldn't open the volume.")) << "logged once";
}

// A minimum past 32 bits saturates the 32-bit answer and is whole in 64 bits.
TEST(NtfsMinimumSize, BeyondThirtyTwoBits) {
    const Volume v = Make("big", 1ull << 25);  // 16 GiB: 4,194,303 clusters of 4 KiB
    auto disk = Open(v);
    const int64_t used = int64_t(1) << 21;
    // In bytes: (2^21 + 1) clusters of 4,096 bytes is more than 2^32.
    Answer a = Minimum(disk.get(), v, used, -1, 1, 1);
    ASSERT_EQ(1, a.status);
    EXPECT_EQ(0xFFFFFFFFu, a.minimum);
    EXPECT_EQ(uint64_t(used + 1) * 4096, a.minimum64);
}

} // namespace
