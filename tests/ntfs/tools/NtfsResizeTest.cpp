// The used-sector count of the NTFS size tools on builder volumes: the free
// bits of the cluster bitmap wherever its runs lie, the answers for volumes
// that cannot be measured (never "empty"), and damaged boot sectors and
// $Bitmap records that must neither crash nor hang the count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ntfs/format/NtfsRecords.h"
#include "ntfs/tools/NtfsResize.h"
#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/SoundSeam.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/ntfs/MemoryDisk.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kResizeStartSector = 2048;
constexpr uint64_t kBootOffset = kResizeStartSector * 512;
constexpr uint64_t kUntouched = 0xDEADBEEF;

using ResizeDisk = ntfsmt::MemoryDisk;

// An 8 MiB volume: 16,383 sectors in the boot sector (the last sector holds
// the backup), 8 sectors per cluster, so 2,047 clusters and a bitmap of 256
// bytes whose last byte has one cluster beyond the file system.
tb::NtfsOptions SmallVolume() {
    tb::NtfsOptions o;
    o.totalSectors = 16384;
    return o;
}

// Replaces the mapping pairs of $Bitmap's $DATA (the record's last
// attribute) by `pairs`, before the record's fix-up is applied. With
// `straddle`, runs without clusters (one length byte each) go first, so that
// the real runs lie across the end of the record's first 512-byte stride,
// where the fix-up keeps two of their bytes.
void SetBitmapPairs(tb::NtfsVolume& v, Bytes pairs, bool straddle = false) {
    v.PatchRecord(6, [pairs, straddle](Bytes& rec) mutable {
        plm::ByteView view(rec.data(), rec.size());
        uint32_t at = 0;
        WalkNtfsAttributes(view, view.size(), [&](const NtfsAttribute& a) {
            if (a.type == kNtfsData) at = a.offset;
            return a.type != kNtfsData;
        });
        ASSERT_NE(0u, at);
        const uint32_t pairsAt = view.u16(at + 0x20);
        if (straddle) {
            ASSERT_LT(at + pairsAt, 500u);
            Bytes pad;
            for (uint32_t k = 0; k < (508 - (at + pairsAt)) / 2; ++k) pad.insert(pad.end(), {0x01, 0x01});
            pairs.insert(pairs.begin(), pad.begin(), pad.end());
        }
        const uint32_t length = static_cast<uint32_t>((pairsAt + pairs.size() + 1 + 7) / 8 * 8);
        ASSERT_EQ(kNtfsEndMarker, view.u32(at + view.u32(at + 4)));
        ASSERT_LE(at + length + 8, rec.size());
        std::fill(rec.begin() + at + pairsAt, rec.begin() + at + length, 0);
        std::copy(pairs.begin(), pairs.end(), rec.begin() + at + pairsAt);
        tb::PutU32(rec, at + 4, length);
        tb::PutU32(rec, at + length, kNtfsEndMarker);
        tb::PutU32(rec, 0x18, at + length + 8);
    });
}

class NtfsUsedSectors : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldBeep = plm::SetQuestionBeepHandler([this](uint64_t n) { beeps += n; });
    }
    void TearDown() override { plm::SetQuestionBeepHandler(m_oldBeep); }

    // Writes the volume at sector 2048 of a disk that ends with it.
    void Make(tb::NtfsVolume& v) {
        const std::string dir =
            tst::ScratchFolder(std::string("ntfs_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const uint64_t bytes = kBootOffset + v.Options().totalSectors * 512;
        tb::SparseImage img(dir + "\\disk.img", bytes);
        v.Write(img, kResizeStartSector);
        disk = std::make_unique<ResizeDisk>(img.Read(0, static_cast<size_t>(bytes)));
        clusterBytes = v.ClusterBytes();
        partitionSectors = v.Options().totalSectors;
    }
    uint64_t DiskOffsetOfCluster(uint64_t lcn) const { return kBootOffset + lcn * clusterBytes; }
    void Fill(uint64_t lcn, uint64_t bytes, uint8_t value) {
        std::fill_n(disk->bytes.begin() + static_cast<ptrdiff_t>(DiskOffsetOfCluster(lcn)), bytes, value);
    }
    uint64_t Count(uint64_t* fsSize, uint64_t sectors = 0) {
        CNtfsResize tools;
        return tools.GetUsedSectors(*disk, 0, kBootOffset, sectors ? sectors : partitionSectors, 8, 512, fsSize);
    }

    std::unique_ptr<ResizeDisk> disk;
    uint64_t clusterBytes = 0, partitionSectors = 0;
    uint64_t beeps = 0;

private:
    plm::QuestionBeepHandler m_oldBeep;
};

// Bitmap bytes of each kind after a first byte of used clusters. Of the 256
// bytes only 255 count: the last one's eighth cluster lies beyond the file
// system, so even a free last byte adds nothing.
TEST_F(NtfsUsedSectors, CountsTheZeroBitsOfTheBitmap) {
    struct Case {
        uint8_t byte;
        uint64_t used;
    };
    const Case cases[] = {
        {0x0F, 16383 - 254 * 4 * 8},
        {0xF0, 16383 - 254 * 4 * 8},
        {0x00, 16383 - 254 * 8 * 8},  // 127: the first byte's 64 sectors and the 63 beyond the last whole byte
        {0xFF, 16383},
    };
    tb::NtfsVolume v(SmallVolume());
    Make(v);
    ASSERT_EQ(1u, v.BitmapRuns().size());
    const uint64_t lcn = v.BitmapRuns()[0].lcn;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.byte));
        Fill(lcn, 256, c.byte);
        Fill(lcn, 1, 0xFF);
        uint64_t fsSize = kUntouched;
        beeps = 0;
        EXPECT_EQ(c.used, Count(&fsSize));
        EXPECT_EQ(16383u, fsSize);
        EXPECT_GT(beeps, 0u);  // a byte of the run's length and offset fields each
    }
    EXPECT_EQ(0, disk->writes);
}

// Every cluster free and exactly as many clusters as the total takes: the
// free sectors are not fewer than the total, so the answer is the total.
TEST_F(NtfsUsedSectors, AllFreeCountsAsFull) {
    tb::NtfsOptions o = SmallVolume();
    o.totalSectors = 16385;  // 16,384 in the boot sector: 2,048 clusters, 256 whole bitmap bytes
    tb::NtfsVolume v(o);
    Make(v);
    Fill(v.BitmapRuns()[0].lcn, 256, 0x00);
    uint64_t fsSize = 0;
    EXPECT_EQ(16384u, Count(&fsSize));
    Fill(v.BitmapRuns()[0].lcn, 1, 0x01);  // one cluster in use
    EXPECT_EQ(8u, Count(&fsSize));
}

// A bitmap in two runs, the second below the first (a negative offset): each
// run is read over exactly its own length, in runlist order.
TEST_F(NtfsUsedSectors, BitmapInTwoRunsTheSecondBelowTheFirst) {
    tb::NtfsOptions o = SmallVolume();
    o.sectorsPerCluster = 1;
    o.totalSectors = 16385;  // 16,384 clusters of 512 bytes: 2,048 bitmap bytes in 4 clusters
    tb::NtfsVolume v(o);
    // 2 clusters at 12,000, then 2 at 12,000 - 2,000.
    SetBitmapPairs(v, {0x21, 0x02, 0xE0, 0x2E, 0x21, 0x02, 0x30, 0xF8, 0x00});
    Make(v);
    const uint64_t mftEnd = plm::ByteView(disk->bytes.data() + kBootOffset, 512).u64(0x30) + 64 * 2;
    ASSERT_LT(mftEnd, 10000u) << "the runs would overlap the $MFT";
    Fill(12000, 1024, 0x01);  // 7 free clusters a byte
    Fill(10000, 1024, 0x7F);  // 1 free cluster a byte
    Fill(12002, 1024, 0x00);  // what lies beyond each run is never read
    Fill(10002, 1024, 0x00);
    uint64_t fsSize = 0;
    beeps = 0;
    EXPECT_EQ(16384u - 1024 * 7 - 1024 * 1, Count(&fsSize));
    EXPECT_EQ(6u, beeps);  // one length byte and two offset bytes in each run
}

// The runs are decoded from the record as the fix-up restores it: two bytes
// of a run that crosses the stride end are on disk only in the record's
// update-sequence array.
TEST_F(NtfsUsedSectors, RunsAreReadThroughTheRecordsFixup) {
    tb::NtfsOptions o = SmallVolume();
    o.sectorsPerCluster = 1;
    o.totalSectors = 16385;
    tb::NtfsVolume v(o);
    // Four runs of one cluster: 12,000, 12,002, 12,004, 12,006.
    SetBitmapPairs(v, {0x21, 0x01, 0xE0, 0x2E, 0x11, 0x01, 0x02, 0x11, 0x01, 0x02, 0x11, 0x01, 0x02, 0x00}, true);
    Make(v);
    Fill(12000, 8 * 512, 0x00);
    for (uint64_t lcn : {12000, 12002, 12004, 12006}) Fill(lcn, 512, 0x01);
    uint64_t fsSize = 0;
    EXPECT_EQ(16384u - 2048 * 7, Count(&fsSize));
}

// Volumes that cannot be measured count as full: the partition when the
// file system's size is not known to fit it or a read fails, else the file
// system's total.
TEST_F(NtfsUsedSectors, WhatCannotBeMeasuredCountsAsFull) {
    using Options = std::function<void(tb::NtfsOptions&)>;
    using Patch = std::function<void(tb::NtfsVolume&)>;
    using Damage = std::function<void(ResizeDisk&, const tb::NtfsVolume&)>;
    struct Case {
        const char* what;
        Options options;
        Patch patch;
        Damage damage;
        uint64_t partition;
        uint64_t used;
        uint64_t fsSize;
    };
    const Options sound = [](tb::NtfsOptions&) {};
    const Patch unpatched = [](tb::NtfsVolume&) {};
    const Damage intact = [](ResizeDisk&, const tb::NtfsVolume&) {};
    const auto boot = [](std::function<void(Bytes&)> f) { return [f](tb::NtfsOptions& o) { o.bootPatch = f; }; };
    const auto pairs = [](Bytes p) { return [p](tb::NtfsVolume& v) { SetBitmapPairs(v, p); }; };
    const auto badAt = [](std::function<uint64_t(const tb::NtfsVolume&)> where) {
        return [where](ResizeDisk& d, const tb::NtfsVolume& v) {
            d.badFrom = where(v);
            d.badTo = d.badFrom + 512;
        };
    };
    Bytes manyRuns;
    for (int i = 0; i < 51; ++i) manyRuns.insert(manyRuns.end(), {0x11, 0x01, 0x01});
    manyRuns.push_back(0);
    const Case cases[] = {
        {"no NTFS signature", boot([](Bytes& s) { std::memcpy(&s[3], "MSDOS5.0", 8); }), unpatched, intact, 16384,
         16384, kUntouched},
        {"a file system larger than the partition", sound, unpatched, intact, 16000, 16000, 16383},
        {"no sectors per cluster", boot([](Bytes& s) { s[0x0D] = 0; }), unpatched, intact, 16384, 16384, 16383},
        {"a record size of 0", [](tb::NtfsOptions& o) { o.clustersPerRecordField = 0; }, unpatched, intact, 16384,
         16383, 16383},
        {"the $MFT beyond the volume", boot([](Bytes& s) { tb::PutU64(s, 0x30, 4096); }), unpatched, intact, 16384,
         16383, 16383},
        {"record 6 not \"FILE\"", sound, [](tb::NtfsVolume& v) { v.PatchRecord(6, [](Bytes& r) { r[0] = 'B'; }, true); },
         intact, 16384, 16383, 16383},
        {"record 6 torn (a stride without its sequence number)", sound,
         [](tb::NtfsVolume& v) { v.PatchRecord(6, [](Bytes& r) { r[510] ^= 0xFF; }, true); }, intact, 16384, 16383,
         16383},
        {"mapping pairs beyond the attribute", sound,
         [](tb::NtfsVolume& v) {
             v.PatchRecord(6, [](Bytes& r) {
                 plm::ByteView view(r.data(), r.size());
                 uint32_t at = 0;
                 WalkNtfsAttributes(view, view.size(), [&](const NtfsAttribute& a) {
                     if (a.type == kNtfsData) at = a.offset;
                     return true;
                 });
                 tb::PutU16(r, at + 0x20, 0x400);
             });
         },
         intact, 16384, 16383, 16383},
        {"a run past the volume", sound, pairs({0x11, 0x01, 0x01, 0x21, 0x01, 0x00, 0x08, 0x00}), intact, 16384,
         16383, 16383},
        {"a run before cluster 0", sound, pairs({0x11, 0x01, 0x01, 0x11, 0x01, 0xFE, 0x00}), intact, 16384, 16383,
         16383},
        {"more than 50 runs", sound, pairs(manyRuns), intact, 16384, 16383, 16383},
        {"the bitmap unreadable", sound, unpatched,
         badAt([](const tb::NtfsVolume& v) { return kBootOffset + v.BitmapRuns()[0].lcn * v.ClusterBytes(); }),
         16384, 16384, 16383},
        {"record 6 unreadable", sound, unpatched,
         badAt([](const tb::NtfsVolume& v) { return kBootOffset + v.RecordOffset(6); }), 16384, 16384, 16383},
        {"the boot sector unreadable", sound, unpatched, badAt([](const tb::NtfsVolume&) { return kBootOffset; }),
         16384, 16384, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::NtfsOptions o = SmallVolume();
        c.options(o);
        tb::NtfsVolume v(o);
        c.patch(v);
        Make(v);
        c.damage(*disk, v);
        uint64_t fsSize = kUntouched;
        EXPECT_EQ(c.used, Count(&fsSize, c.partition));
        EXPECT_EQ(c.fsSize, fsSize);
        EXPECT_EQ(0, disk->writes);
    }
}

// Random damage to the boot sector and to $Bitmap's record: every count
// ends, reads stay inside the disk, and the answer never exceeds the partition.
TEST_F(NtfsUsedSectors, DamagedBootSectorAndBitmapRecordNeverCrashOrHang) {
    tb::NtfsVolume v(SmallVolume());
    Make(v);
    const Bytes sound = disk->bytes;
    const uint64_t recordAt = kBootOffset + v.RecordOffset(6);
    std::mt19937 random(29);
    for (int round = 0; round < 600; ++round) {
        disk->bytes = sound;
        // Half the rounds the boot sector's fields, half the record's bytes.
        const bool boot = round % 2 == 0;
        const uint64_t base = boot ? kBootOffset : recordAt;
        const uint32_t span = boot ? 0x50 : 1024;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) disk->bytes[base + random() % span] = static_cast<uint8_t>(random());
        uint64_t fsSize = 0;
        const uint64_t used = Count(&fsSize, 16384);
        ASSERT_LE(used, 16384u) << "round " << round;
    }
    EXPECT_EQ(0, disk->writes);
}

} // namespace
