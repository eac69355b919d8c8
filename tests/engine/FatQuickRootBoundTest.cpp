// The quick FAT32 scan reads its root directory no further than a folder
// can reach (65,536 entries), however long the chain the FAT gives it: a
// damaged FAT that runs the root into a large file's chain must not turn the
// whole file into directory entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/FatFixture.h"

namespace {

class FatQuickRootBound : public fatt::FatFixture {};

TEST_F(FatQuickRootBound, RootChainRunningIntoALargeFileStopsAtTheFolderLimit) {
    // 512-byte clusters: a folder fills at most 4,096 of them, the root's
    // own cluster among them.
    const size_t bigClusters = 4200;
    std::vector<uint8_t> data(bigClusters * 512, 0);
    auto put = [&](size_t cluster, const char* name) {
        const auto e = Raw(name, 0x10, 5, 0);
        std::memcpy(data.data() + cluster * 512, e.data(), e.size());
    };
    put(10, "NEAR");
    put(bigClusters - 1, "FAR");
    ScanOf(Fat32(70000), [&](tb::FatVolume& v) {
        const tb::FatManifestEntry big = v.AddFile("BIG.DAT", data, ShortOnly());
        const auto root = v.Chain(v.RootCluster());
        ASSERT_EQ(1u, root.size());
        v.SetFatEntry(root.back(), big.firstCluster);
    });
    EXPECT_EQ((std::vector<std::string>{"NEAR"}), Names(RootNodes()));
}

} // namespace
