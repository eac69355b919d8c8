// The reader of the structure-following finders.
#include "carver/DeviceWindow.h"

#include <algorithm>
#include <string>

#include "common/Globals.h"
#include "platform/Clock.h"
#include "platform/DeviceRange.h"
#include "platform/DiskMap.h"
#include "tests/carver/FinderFixture.h"

namespace cvt {
namespace {

using DeviceWindowTest = FinderTest;

Bytes Counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + i / 251);
    return b;
}

// Fields read at every offset around the window's end come from the
// device, not from the end of the previous window.
TEST_F(DeviceWindowTest, FieldsAcrossTheWindowEnd) {
    const Bytes data = Counting(3 * kWindow);
    Image(4096 + data.size(), {{4096, data}});
    const plm::ByteView expect(data.data(), data.size());
    for (uint64_t pos = kWindow - 12; pos < kWindow + 4; ++pos) {
        DeviceWindow w(*device, 4096);
        uint8_t first = 0;
        ASSERT_TRUE(w.U8(0, first));  // window 0 in memory
        uint64_t v64 = 0;
        uint32_t v32 = 0;
        ASSERT_TRUE(w.U64(pos, v64));
        EXPECT_EQ(v64, expect.u64(pos)) << pos;
        ASSERT_TRUE(w.U32BE(pos + 1, v32));
        EXPECT_EQ(v32, expect.u32be(pos + 1)) << pos;
    }
}

// What a finder of a scan reads stays for the scan to take, without the
// sectors that did not read; what was not read is not there. The scan's read
// over what the finder read asks the device for nothing but the sectors that
// did not read: the readable ones next to them (in the same 4 KiB of the
// device, where a read that failed was finished sector by sector) read once.
TEST_F(DeviceWindowTest, WhatAFinderReadIsKeptForTheScan) {
    const Bytes data = Counting(4 << 20);
    // One unreadable sector in the middle of a 4 KiB stretch of the device,
    // one at the start of another.
    const uint64_t midBad = (8192 + (1 << 20) + 1536) / 512, startBad = (8192 + (3 << 20)) / 512;
    Image(8192 + data.size(), {{8192, data}},
          "fault 7 bad=" + std::to_string(midBad) + "," + std::to_string(startBad) + "\n");
    WindowLease lease;
    ASSERT_TRUE(lease.Allocated());
    lease.Offer(device.get(), 8192, plm::ByteView());
    {
        DeviceWindow w(*device, 8192);
        for (uint64_t pos = 0; pos < data.size();) {
            const plm::ByteView v = w.From(pos);
            if (v.empty()) {
                ASSERT_TRUE(w.ReadableFrom(pos, data.size()));
                continue;
            }
            pos += v.size();
        }
    }
    Bytes got(409600);
    for (const uint64_t at : {uint64_t(0), uint64_t(700 * 512), uint64_t(2 << 20) + 512 * 3}) {
        ASSERT_TRUE(lease.TakeRead(8192 + at, got.data(), got.size())) << at;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin() + long(at))) << at;
    }
    EXPECT_FALSE(lease.TakeRead(8192 + (3 << 20) - 1024, got.data(), got.size())) << "an unreadable sector";
    EXPECT_FALSE(lease.TakeRead(8192 + data.size() - 1024, got.data(), got.size())) << "past what was read";
    // The scan reads its blocks over both sectors as it does (a block that
    // fails read again sector by sector).
    plm::DeviceReadRules rules;
    rules.passes = plm::ReadPasses::WholeThenAll;
    rules.unread = plm::UnreadSectors::Skipped;
    for (const uint64_t bad : {midBad, startBad}) {
        SCOPED_TRACE(bad);
        const uint64_t at = bad * 512 / 4096 * 4096 - 4096;  // a device offset
        const uint64_t before = plm::DeviceBytesRead();
        const plm::DeviceReadReport r = lease.ReadKept(*device, at, got.data(), 16384, rules, 512);
        EXPECT_EQ(plm::DeviceBytesRead() - before, 0u);
        EXPECT_EQ(r.through, 16384u);
        EXPECT_EQ(r.unread, std::vector<uint64_t>{bad * 512});
        const uint64_t in = bad * 512 - at;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(in), data.begin() + long(at - 8192)));
        EXPECT_TRUE(
            std::equal(got.begin() + long(in + 512), got.begin() + 16384, data.begin() + long(at - 8192 + in + 512)));
    }
}

// A walk whose fields step over sectors (a frame's data) reads on where its
// last read ended rather than from the sector of the next field: the finders'
// reads keep no hole that the scan would have to read alone.
TEST_F(DeviceWindowTest, AWalkThatStepsOverSectorsLeavesNoHole) {
    const Bytes data = Counting(2 << 20);
    Image(8192 + data.size(), {{8192, data}});
    WindowLease lease;
    ASSERT_TRUE(lease.Allocated());
    lease.Offer(device.get(), 8192, plm::ByteView());
    {
        DeviceWindow w(*device, 8192);
        uint32_t v = 0;
        for (uint64_t pos = 0; pos + 4 <= data.size(); pos += 1500) ASSERT_TRUE(w.U32(pos, v)) << pos;
    }
    Bytes got(data.size() - 4096);
    ASSERT_TRUE(lease.TakeRead(8192, got.data(), got.size()));
    EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
}

// During a scan a read takes what the scan or its finders read lately,
// whatever part of the request that is: the file's bytes in the scan's block,
// the scan's block (wherever the file began), the finders' reads. The device
// is read only for the rest, and a sector read lately needs no read to show
// that the device holds it.
TEST_F(DeviceWindowTest, AReadTakesWhatWasReadLatelyAndReadsOnlyTheRest) {
    constexpr uint64_t KiB = 1024;
    const Bytes data = Counting(2 << 20);
    Image(8192 + data.size(), {{8192, data}});
    // In memory: the file's first 64 KiB, the scan's block from 512 KiB to
    // 768 KiB; read by the finders: 832 KiB to 960 KiB.
    auto lately = [&](WindowLease& lease) {
        lease.Offer(device.get(), 8192, plm::ByteView());
        {
            DeviceWindow w(*device, 8192);
            ASSERT_EQ(w.Ahead(832 * KiB, 128 * KiB).size(), 128 * KiB);
        }
        lease.Lend(8192 + 512 * KiB, plm::ByteView(data.data() + 512 * KiB, 256 * KiB));
        lease.Offer(device.get(), 8192, plm::ByteView(data.data(), 64 * KiB));
    };
    struct Case {
        const char* what;
        uint64_t pos, bytes;  // the request, positions in the file
        uint64_t read;        // bytes the device is read for
    };
    const Case cases[] = {
        {"its front in the file's bytes in memory", 32 * KiB, 64 * KiB, 32 * KiB},
        {"its back in the scan's block", 496 * KiB, 64 * KiB, 16 * KiB},
        {"all of it in the scan's block", 600 * KiB, 96 * KiB, 0},
        {"kept and not in turns", 736 * KiB, 256 * KiB, 96 * KiB},
        {"its front in the finders' reads", 896 * KiB, 128 * KiB, 64 * KiB},
        {"all of it in the finders' reads", 832 * KiB, 128 * KiB, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowLease lease;
        ASSERT_TRUE(lease.Allocated());
        ASSERT_NO_FATAL_FAILURE(lately(lease));
        DeviceWindow w(*device, 8192);
        uint8_t byte = 0;
        ASSERT_TRUE(w.U8(1536 * KiB, byte));  // away from all of them
        const uint64_t before = plm::DeviceBytesRead();
        const plm::ByteView v = w.Ahead(c.pos, static_cast<uint32_t>(c.bytes));
        EXPECT_EQ(plm::DeviceBytesRead() - before, c.read);
        ASSERT_GE(v.size(), c.bytes);
        EXPECT_TRUE(std::equal(v.data(), v.data() + c.bytes, data.begin() + long(c.pos)));
    }
    WindowLease lease;
    ASSERT_NO_FATAL_FAILURE(lately(lease));
    DeviceWindow w(*device, 8192);
    EXPECT_EQ(w.Clamp(700 * KiB), 700 * KiB);
    EXPECT_EQ(w.Clamp(900 * KiB), 900 * KiB);
    EXPECT_EQ(w.Reads(), 0u) << "probes of sectors read lately";
}

// A short read marks the device's end; fields beyond it are refused, and
// lengths are clamped to it, also when nothing was read near it.
TEST_F(DeviceWindowTest, DeviceEnd) {
    const Bytes data = Counting(100000);
    Image(8192 + 100000 + 512 * 7, {{8192, data}});
    const uint64_t end = imageBytes - 8192;
    DeviceWindow w(*device, 8192);
    uint32_t v = 0;
    EXPECT_TRUE(w.U32(end - 4, v));
    EXPECT_FALSE(w.U32(end - 3, v));
    EXPECT_TRUE(w.EndKnown());
    EXPECT_EQ(w.DeviceEnd(), end);
    EXPECT_EQ(w.Clamp(end + 1), end);
    EXPECT_EQ(w.Clamp(uint64_t(1) << 40), end);

    DeviceWindow farWindow(*device, 8192);
    EXPECT_EQ(farWindow.Clamp(3000000), end);  // found by reading sectors only
    EXPECT_LT(farWindow.Reads(), 40u);
    DeviceWindow nearWindow(*device, 8192);
    EXPECT_EQ(nearWindow.Clamp(end), end);
}

// A damaged sector inside a window costs the fields in that sector only.
TEST_F(DeviceWindowTest, DamagedSectorInTheWindow) {
    const Bytes data = Counting(2 * kWindow);
    Image(data.size(), {{0, data}}, "fault 7 bad=100-100\n");
    DeviceWindow w(*device, 0);
    uint32_t v = 0;
    EXPECT_TRUE(w.U32(10, v));
    EXPECT_EQ(v, plm::ByteView(data.data(), data.size()).u32(10));
    EXPECT_FALSE(w.U32(100 * 512 + 8, v));
    EXPECT_TRUE(w.U32(101 * 512, v));
    EXPECT_FALSE(w.EndKnown());
}

// An unreadable sector is a gap at a known place, not the device's end: a
// read over it has the rest read sector by sector once, its fields are
// refused and said to be unreadable, the bytes handed out stop before it, a
// walk goes on after it, and no later read asks for it again.
TEST_F(DeviceWindowTest, AnUnreadableSectorIsAGap) {
    const Bytes data = Counting(2 * kWindow);
    const plm::ByteView expect(data.data(), data.size());
    Image(data.size(), {{0, data}}, "fault 7 bad=100-101\n");
    DeviceWindow w(*device, 0);
    uint32_t v = 0;
    ASSERT_TRUE(w.U32(99 * 512, v));
    EXPECT_EQ(v, expect.u32(99 * 512));
    EXPECT_EQ(plm::DiskMap::Active()->ReadRequests(7), 1u + 16u);  // 8 KiB, then its sectors
    EXPECT_EQ(w.From(99 * 512 + 12).size(), 500u);
    EXPECT_FALSE(w.U32(100 * 512 + 8, v));
    EXPECT_TRUE(w.Unreadable(100 * 512 + 8));
    EXPECT_TRUE(w.Unreadable(99 * 512, 513));
    EXPECT_FALSE(w.Unreadable(99 * 512, 512));
    EXPECT_EQ(w.PastGap(99 * 512, 600), 101 * 512u);  // the end of the first unreadable sector
    uint64_t pos = 100 * 512 + 8;
    EXPECT_FALSE(w.ReadableFrom(pos, 101 * 512));  // nothing readable before the limit
    pos = 100 * 512 + 8;
    ASSERT_TRUE(w.ReadableFrom(pos, kWindow));
    EXPECT_EQ(pos, 102 * 512u);
    ASSERT_TRUE(w.U32(pos, v));
    EXPECT_EQ(v, expect.u32(pos));
    EXPECT_FALSE(w.EndKnown());
    EXPECT_EQ(plm::DiskMap::Active()->ReadRequests(7), 17u);  // all of it came with that read
    // A field before the gap, read again: the read stops short of it.
    ASSERT_TRUE(w.U32(90 * 512, v));
    EXPECT_EQ(v, expect.u32(90 * 512));
    EXPECT_EQ(plm::DiskMap::Active()->ReadRequests(7), 18u);
    EXPECT_EQ(w.Clamp(200 * 512), 200 * 512u);
}

// The scan's block lent with a sector that did not read: a finder takes the
// block's other bytes from it and that sector for a gap, asking the device
// for none of them; kept for a finder that goes on later, the block is kept
// without that sector, whose bytes (zeros in the block) never pass for data.
TEST_F(DeviceWindowTest, TheLentBlocksGapIsAGapWithoutAnotherRead) {
    const Bytes data = Counting(2 * kWindow);
    const plm::ByteView expect(data.data(), data.size());
    Image(data.size(), {{0, data}}, "fault 7 bad=100\n");
    Bytes block(data.begin(), data.begin() + kWindow);
    std::fill(block.begin() + 100 * 512, block.begin() + 101 * 512, uint8_t(0));
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "kept, then lent no more" : "lent");
        WindowLease lease;
        ASSERT_TRUE(lease.Allocated());
        lease.Lend(0, plm::ByteView(block.data(), block.size()), {100 * 512}, 512);
        if (kept) {
            lease.KeepLent();
            lease.Lend(0, plm::ByteView());
        }
        lease.Offer(device.get(), 0, plm::ByteView());
        const uint32_t requests = plm::DiskMap::Active()->ReadRequests(7);
        const uint64_t bytesBefore = plm::DeviceBytesRead();
        DeviceWindow w(*device, 0);
        uint32_t v = 0;
        ASSERT_TRUE(w.U32(99 * 512, v));
        EXPECT_EQ(v, expect.u32(99 * 512));
        EXPECT_FALSE(w.U32(100 * 512 + 8, v));
        EXPECT_TRUE(w.Unreadable(100 * 512 + 8));
        ASSERT_TRUE(w.U32(101 * 512 + 4, v));
        EXPECT_EQ(v, expect.u32(101 * 512 + 4));
        // Lent, nothing is read (kept, the sector that did not read is asked
        // for again, and nothing else: the sectors around it in its 4 KiB
        // are kept too).
        if (!kept) {
            EXPECT_EQ(plm::DiskMap::Active()->ReadRequests(7), requests);
        }
        EXPECT_EQ(plm::DeviceBytesRead() - bytesBefore, 0u);
    }
}

// An unreadable last sector does not hide the device's end, nor does the end
// make the sectors past it gaps.
TEST_F(DeviceWindowTest, AnUnreadableSectorAtTheDeviceEnd) {
    const Bytes data = Counting(100000);
    const uint64_t sectors = (8192 + 100000 + 512 * 7 + 511) / 512;
    Image(sectors * 512, {{8192, data}}, "fault 7 bad=" + std::to_string(sectors - 1) + "\n");
    const uint64_t end = imageBytes - 8192;
    DeviceWindow w(*device, 8192);
    uint32_t v = 0;
    EXPECT_TRUE(w.U32(end - 1024, v));
    EXPECT_FALSE(w.U32(end - 8, v));
    EXPECT_TRUE(w.Unreadable(end - 8));
    EXPECT_TRUE(w.EndKnown());
    EXPECT_EQ(w.DeviceEnd(), end);
    EXPECT_FALSE(w.Unreadable(end, 512));
    uint64_t pos = end - 8;
    EXPECT_FALSE(w.ReadableFrom(pos, 1 << 20));
    EXPECT_EQ(w.Clamp(end + 5000), end);
}

// A walk keeps the elapsed-time text moving.
TEST_F(DeviceWindowTest, StepsRefreshTheElapsedTime) {
    Image(1 << 20, {});
    plm::LocalTime t;
    t.year = 2024;
    t.month = 5;
    t.day = 6;
    t.hour = 1;
    t.minute = 2;
    t.second = 3;
    plm::SetLocalTimeSource([&] { return t; });
    g_qwStartSeconds = 0;
    DeviceWindow w(*device, 0);
    w.Step();
    const int64_t now = g_qwNowSeconds.load();
    EXPECT_NE(now, 0);
    g_qwStartSeconds = now - 3661;
    t.second = 4;
    DeviceWindow again(*device, 0);
    again.Step();
    EXPECT_EQ(g_qwNowSeconds.load(), now + 1);
    EXPECT_EQ(g_strElapsed.Get(), "1:1:2");
    plm::SetLocalTimeSource({});
}

} // namespace
} // namespace cvt
