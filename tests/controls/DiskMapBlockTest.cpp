// The disk map's partition block as it paints itself (frame and background
// per state, the used-space bar per file system) and as it reports clicks
// through the disk-map selection globals; the row's block widths for disks
// and rows of awkward sizes.
#include <gtest/gtest.h>

#include <memory>

#include "common/Globals.h"
#include "controls/StaticEx.h"
#include "controls/StaticEx_Disk.h"
#include "tests/controls/BtnSTTestHost.h"
#include "tests/controls/Canvas.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

constexpr int kWidth = 200, kHeight = 54;

class DiskMapBlock : public ::testing::Test {
protected:
    void SetUp() override {
        tmpl = std::make_unique<tst::DialogTemplate>("host", WS_POPUP | WS_VISIBLE, 0, 0, 300, 120);
        ASSERT_TRUE(host.Open(*tmpl));
        ASSERT_TRUE(block.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(10, 10, 10 + kWidth, 10 + kHeight),
                                 &host, 0));
        g_bDiskMapClicked = false;
        g_bWholeDiskSelected = true;
        g_bRangeRegionMode = false;
    }
    void TearDown() override {
        g_bDiskMapClicked = false;
        g_bRangeRegionMode = false;
    }

    // The block painted into a picture of its own size.
    std::unique_ptr<tst::Canvas> Paint() {
        auto canvas = std::make_unique<tst::Canvas>(kWidth, kHeight, RGB(1, 2, 3));
        block.Draw(&canvas->dc);
        return canvas;
    }

    std::unique_ptr<tst::DialogTemplate> tmpl;
    btntest::Host host;
    CStaticEx block;
};

// Outer line and corner colours of the frame in each state (any state past
// 2 looks disabled).
TEST_F(DiskMapBlock, FrameColoursFollowTheState) {
    struct Case {
        int state;
        COLORREF outer, corner;
    };
    const Case cases[] = {{0, 0xD3D3D3, 0xD7D7D7}, {1, 0xCC9865, 0xCC9865}, {2, 0xF8F2E9, 0xDCDCDC},
                          {7, 0xF8F2E9, 0xDCDCDC}};
    block.SetData(1000, 500, 500, "Data", "10.00 MB", "NTFS", 1, 7, 0);
    for (const Case& c : cases) {
        block.SetState(c.state);
        auto canvas = Paint();
        EXPECT_EQ(c.outer, canvas->At(kWidth / 2, 0)) << c.state;
        EXPECT_EQ(c.outer, canvas->At(0, kHeight / 2)) << c.state;
        EXPECT_EQ(c.corner, canvas->At(1, 1)) << c.state;
        EXPECT_EQ(0xFFFFFFu, canvas->At(kWidth / 2, 1)) << c.state;
        EXPECT_EQ(0xFFFFFFu, canvas->At(2, 2)) << c.state;
    }
}

// The bar: background, used part and frame colours by file system; a file
// system without a used part shows none.
TEST_F(DiskMapBlock, BarColoursFollowTheFileSystem) {
    struct Case {
        const char* fs;
        COLORREF background, frame;
        bool usedPart;
    };
    const Case cases[] = {
        {"FAT32", 0x97E19B, 0x31AD37, true}, {"fat32 (lba)", 0x97E19B, 0x31AD37, true},
        {"NTFS", 0xE3E68A, 0x7A7C1B, true},  {"FAT16", 0x92FAFD, 0x73F1F5, true},
        {"FAT12", 0x92FAFD, 0x73F1F5, true}, {"fat", 0x92FAFD, 0x73F1F5, true},
        {"EXT3", 0xE3B0E3, 0xE1E1E1, true},  {"Unallocated", 0xF5F5F5, 0xE1E1E1, false},
        {"", 0xF5F5F5, 0xE1E1E1, false},
    };
    const CRect bar(9, 5, kWidth - 9, 19);
    for (const Case& c : cases) {
        block.SetData(1000, 250, 750, "Data", "", c.fs, 1, 7, 0);
        auto canvas = Paint();
        // Past the used quarter the bar shows its background.
        EXPECT_EQ(c.background, canvas->At(bar.right - 6, bar.top + 6)) << c.fs;
        EXPECT_EQ(c.frame, canvas->At(bar.left + 5, bar.top)) << c.fs;
        EXPECT_EQ(c.frame, canvas->At(bar.left + 1, bar.top + 1)) << c.fs;
        const int used = canvas->Count(CRect(bar.left + 2, bar.top + 6, bar.right - 2, bar.top + 7),
                                       [&](COLORREF px) { return px != c.background; });
        if (c.usedPart) EXPECT_EQ(CStaticEx::UsedRect(bar, 250, 1000).Width(), used) << c.fs;
        else EXPECT_EQ(0, used) << c.fs;
    }
}

TEST(DiskMapBar, UsedPartWidth) {
    const CRect bar(9, 5, 191, 19);  // 182 wide; the inside is 178
    struct Case {
        uint64_t used, capacity;
        int width;
    };
    const Case cases[] = {
        {0, 1000, 3},          // nothing used still shows a sliver
        {500, 1000, 91},       // half of the bar's width
        {1000, 1000, 178},     // all of it
        {5000, 1000, 178},     // more than the capacity
        {0, 0, 178},           // no capacity: full
        {7, 0, 178},
        {~0ull, ~0ull, 178},
    };
    for (const Case& c : cases) {
        const CRect f = CStaticEx::UsedRect(bar, c.used, c.capacity);
        EXPECT_EQ(c.width, f.Width()) << c.used << " of " << c.capacity;
        EXPECT_EQ(bar.left + 2, f.left);
        EXPECT_EQ(bar.top + 2, f.top);
        EXPECT_EQ(bar.bottom - 2, f.bottom);
    }
}

// A block narrower than 20 pixels has no bar; its frame is still drawn.
TEST_F(DiskMapBlock, NarrowBlockHasNoBar) {
    block.MoveWindow(10, 10, 18, kHeight);
    block.SetData(1000, 1000, 0, "D", "", "FAT32", 1, 7, 0);
    tst::Canvas canvas(18, kHeight, RGB(1, 2, 3));
    block.Draw(&canvas.dc);
    EXPECT_EQ(0, canvas.CountColour(CRect(0, 0, 18, kHeight), 0x97E19B));
    EXPECT_EQ(0, canvas.CountColour(CRect(0, 0, 18, kHeight), 0x31AD37));
    EXPECT_EQ(0xD3D3D3u, canvas.At(9, 0));
}

// Clicks: a single press is reported only while the chooser is in region
// mode (it always clears the whole-disk flag); a double click always.
TEST_F(DiskMapBlock, ClicksReportTheKeyThroughTheGlobals) {
    block.SetData(1000, 500, 500, "Data", "", "NTFS", 1, 7, 0);
    block.SetPartitionKey(3, 123456);
    g_nSelectedDisk = 0;
    g_qwSelectedStart = 0;

    WindowDriver::ClickAt(block.m_hWnd, POINT{50, 30});
    WindowDriver::PumpPending();
    EXPECT_FALSE(g_bWholeDiskSelected);
    EXPECT_FALSE(g_bDiskMapClicked);
    EXPECT_EQ(0u, g_qwSelectedStart);

    g_bWholeDiskSelected = true;
    WindowDriver::DoubleClickAt(block.m_hWnd, POINT{50, 30});
    WindowDriver::PumpPending();
    EXPECT_TRUE(g_bDiskMapClicked);
    EXPECT_FALSE(g_bWholeDiskSelected);
    EXPECT_EQ(3, g_nSelectedDisk);
    EXPECT_EQ(123456u, g_qwSelectedStart);

    g_bDiskMapClicked = false;
    g_bRangeRegionMode = true;
    block.SetPartitionKey(3, 99);
    WindowDriver::ClickAt(block.m_hWnd, POINT{50, 30}, true);
    WindowDriver::PumpPending();
    EXPECT_TRUE(g_bDiskMapClicked);
    EXPECT_EQ(99u, g_qwSelectedStart);
    EXPECT_EQ(0, block.GetState()) << "the block leaves its selection to the chooser";

    // Not clickable: nothing at all.
    g_bDiskMapClicked = false;
    g_bWholeDiskSelected = true;
    block.SetClickable(0);
    WindowDriver::DoubleClickAt(block.m_hWnd, POINT{50, 30});
    WindowDriver::PumpPending();
    EXPECT_FALSE(g_bDiskMapClicked);
    EXPECT_TRUE(g_bWholeDiskSelected);
}

// Block widths: an even share and a share by size; the last block reaches
// 6 pixels short of the right edge; no division by a disk of 0 sectors and
// no negative width in a row narrower than its header.
TEST(DiskMapRowLayout, BlockRects) {
    const CRect row(0, 0, 720, 66);  // 600 to share: 400 even, 200 by size
    int x = CStaticEx_Disk::kHeaderWidth;
    CRect a = CStaticEx_Disk::BlockRect(row, x, 2, 250, 1000, false);
    EXPECT_EQ(CRect(120, 6, 120 + 200 + 50, 60), a);
    EXPECT_EQ(a.right + 4, x);
    CRect b = CStaticEx_Disk::BlockRect(row, x, 2, 750, 1000, true);
    EXPECT_EQ(a.right + 4, b.left);
    EXPECT_EQ(row.right - 6, b.right);

    x = CStaticEx_Disk::kHeaderWidth;
    CRect only = CStaticEx_Disk::BlockRect(row, x, 1, 10, 0, true);
    EXPECT_EQ(120, only.left);
    EXPECT_EQ(714, only.right);
    x = CStaticEx_Disk::kHeaderWidth;
    CRect zero = CStaticEx_Disk::BlockRect(row, x, 3, 10, 0, false);
    EXPECT_EQ(400 / 3, zero.Width());

    const CRect narrow(0, 0, 90, 66);
    x = CStaticEx_Disk::kHeaderWidth;
    CRect first = CStaticEx_Disk::BlockRect(narrow, x, 2, 5, 10, false);
    EXPECT_EQ(0, first.Width());
    CRect last = CStaticEx_Disk::BlockRect(narrow, x, 2, 5, 10, true);
    EXPECT_GE(last.Width(), 0);
}

// The rule by which a block shortens its texts: each case a text, the room
// and what shows, measured in a stand-in font where every byte is one pixel
// (a Chinese character, two bytes, two pixels).
TEST(DiskMapBlockTexts, ShortenedByARuleAReaderFollows) {
    const CStaticEx::TextWidth bytes = [](const std::string& t) { return static_cast<int>(t.size()); };
    const struct {
        const char* name;
        const char* fileSystem;
        int room;
        const char* shown;
    } captions[] = {
        {"(*)DEMO", "NTFS", 14, "(*)DEMO (NTFS)"},
        {"(*)DEMO", "NTFS", 13, "(*)DEMO"},  // the file system goes first, whole
        {"(*)DEMO", "", 7, "(*)DEMO"},
        {"(*)New Volume", "FAT16", 12, "(*)New Vo..."},
        {"(*)新加卷", "NTFS", 9, "(*)新加卷"},
        {"(*)新加卷", "NTFS", 8, "(*)新..."},
        {"(*)新加卷", "NTFS", 7, "(*)..."},  // never half a character
        {"(*)DEMO", "NTFS", 3, "..."},
        {"(*)DEMO", "NTFS", 0, "..."},
    };
    for (const auto& c : captions)
        EXPECT_EQ(c.shown, CStaticEx::FitCaption(c.name, c.fileSystem, c.room, bytes)) << c.name << " in " << c.room;
    const struct {
        const char* size;
        int room;
        const char* shown;
    } sizes[] = {
        {"24.58 MB", 8, "24.58 MB"},
        {"24.58 MB", 7, "25 MB"},  // whole units, still with the unit
        {"24.58 MB", 4, "25MB"},
        {"24.58 MB", 3, "..."},
        {"1023.99 KB", 7, "1024 KB"},
        {"0 bite", 6, "0 bite"},
        {"0.49 GB", 3, "0GB"},
        {"huge", 3, "..."},
        {"12.5 MB MB", 5, "12..."},  // not the disk layer's form: only cut
    };
    for (const auto& c : sizes) EXPECT_EQ(c.shown, CStaticEx::FitSizeText(c.size, c.room, bytes)) << c.size << " in " << c.room;
}

} // namespace
