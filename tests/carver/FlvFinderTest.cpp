// Flash video: tags up to the first position that holds none.
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using FlvFinder = FinderTest;

TEST_F(FlvFinder, TagsAreWalkedToTheEnd) {
    const std::vector<uint32_t> cases[] = {{300}, {300, 5000, 0, 20000, 7}, std::vector<uint32_t>(500, 1500)};
    for (const auto& tags : cases) {
        const Bytes file = tb::Flv(tags);
        EXPECT_EQ(MeasureFile(GetFlvLength, file), file.size()) << tags.size() << " tags";
    }
}

TEST_F(FlvFinder, HeaderSizeZeroIsNotCarved) {
    Bytes file = tb::Flv({300});
    tb::PutU32BE(file, 5, 0);
    EXPECT_EQ(MeasureFile(GetFlvLength, file), 0u);
    file[3] = 2;  // not version 1
    EXPECT_EQ(MeasureFile(GetFlvLength, file), 512u);
}

TEST_F(FlvFinder, TagHeadersStraddlingTheWindowEnd) {
    for (uint64_t k = 1; k <= 16; ++k) {
        // 9 + 4 + 11 + n puts the next tag (its previous-size field) at window end - k.
        const Bytes file = tb::Flv({uint32_t(kWindow - k - 24), 400});
        EXPECT_EQ(MeasureFile(GetFlvLength, file, 4096, 4096), file.size()) << "tag at window end - " << k;
    }
}

TEST_F(FlvFinder, TruncatedByTheDeviceEnd) {
    const Bytes file = tb::Flv({300000, 300000});
    const uint64_t at = 8192, kept = 450 * 1024;
    Image(at + kept, {{at, Bytes(file.begin(), file.begin() + kept)}});
    EXPECT_EQ(Measure(GetFlvLength, at), kept);
}

} // namespace
} // namespace cvt
