// Flash video: tags up to the first position that holds none.
#include <algorithm>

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

// An unreadable sector or 4 KiB block costs the video only those sectors,
// on a tag's header or on its data: past it the walk takes up the next tag.
// One on the last tag's header, random bytes after the video, ends the walk
// in it as before.
TEST_F(FlvFinder, UnreadableSectorsCostOnlyThemselves) {
    std::vector<uint32_t> tags;
    for (uint32_t i = 0; i < 60; ++i) tags.push_back(i % 5 == 0 ? 2500 + 37 * i : 180 + 13 * i);
    const Bytes file = tb::Flv(tags);
    ExpectGapsCostNothing(GetFlvLength, file, file.size(), file.size(), "tags");
    // Each of the first tags' headers, and the last one's, random bytes after
    // the video. Where no tag's header reads after the gap (the last one's
    // lay in it), the walk ends in the first sector of the gap that held one.
    std::vector<uint64_t> headers = {13};
    for (size_t k = 0; k + 1 < tags.size(); ++k) headers.push_back(headers.back() + 15 + tags[k]);
    Bytes followed = file;
    tb::Append(followed, tb::Filler(20000, 3));
    std::vector<size_t> which;
    for (size_t k = 0; k < headers.size(); ++k)
        if (k < 12 || k + 1 == headers.size()) which.push_back(k);
    ExpectLostHeadersCostOnlyTheGap(GetFlvLength, followed, file.size(), headers, 11, which);
}

TEST_F(FlvFinder, TruncatedByTheDeviceEnd) {
    const Bytes file = tb::Flv({300000, 300000});
    const uint64_t at = 8192, kept = 450 * 1024;
    Image(at + kept, {{at, Bytes(file.begin(), file.begin() + kept)}});
    EXPECT_EQ(Measure(GetFlvLength, at), kept);
}

} // namespace
} // namespace cvt
