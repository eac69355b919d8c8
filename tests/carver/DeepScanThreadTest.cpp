// The deep scan on its thread: which sectors it examines and carves, how it
// files what it finds, how it treats the end of the range and of the device
// and failed reads, and its ends (complete, cancelled, failed).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "carver/DeepFileType.h"
#include "carver/DeepScanStarter.h"
#include "carver/DeepScanThread.h"
#include "carver/DeepScanTree.h"
#include "carver/IdentifyFileType.h"
#include "carver/LengthFinders.h"
#include "common/Globals.h"
#include "engine/RecoveryEngine.h"
#include "engine/RecoveryWriters.h"
#include "engine/TreeFreeing.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "platform/WorkerThread.h"
#include "engine/RecordAlloc.h"
#include "tests/builder/CarvedFiles.h"
#include "tests/builder/CarvedSamples.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/common/Traps.h"
#include "tests/engine/EngineResults.h"
#include "tests/engine/RecoverFixture.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/HangLimit.h"
#include "tests/support/TestPaths.h"

namespace {

struct Carved {
    int type;
    uint64_t sector;
    uint32_t length;
    bool operator==(const Carved&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Carved& c) {
    return os << "{type " << c.type << ", sector " << c.sector << ", " << c.length << " bytes}";
}

class DeepScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tst::ScratchFolder(std::string("deep-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        RegisterDeepScanCarver(&g_DeepScanStarter);
        engine = std::make_unique<CRecoveryEngine>();
        engine->InitRoots();
        engine->ClearTarget();
        // The shared buffer starts out full of bytes that no scan may take
        // for a sector it has read: an HTML page in every sector.
        io.assign(kIoBufferBytes, 0);
        for (uint32_t s = 0; s < kIoBufferSectors; ++s) std::memcpy(&io[s * 512], "<!DOCTYPE HTML ", 15);
        savedBuffer = g_pIoBuffer;
        g_pIoBuffer = io.data();
        g_bCancelRequest = false;
    }

    void TearDown() override {
        if (engine->m_hWorker) engine->m_hWorker->Wait(~0u);
        plm::SetLocalTimeSource(nullptr);
        plm::DiskMap::Uninstall();
        g_pIoBuffer = savedBuffer;
        g_bCancelRequest = false;
        enginet::FreeResults(*engine);
    }

    void Install(const tb::DiskMapFile& file) {
        tst::InstallDiskMap(file.Text(), dir);
    }

    // A volume image of `sectors` sectors served as Q:, written by `fill`.
    template <class Fill>
    void Volume(uint64_t sectors, Fill fill) {
        {
            tb::SparseImage image(dir + "\\volume.img", sectors * 512);
            fill(image);
        }
        Install(tb::DiskMapFile().VolumeImage('Q', "volume.img", "ro"));
    }

    void Switch(std::initializer_list<int> codes) {
        int32_t flags[kDeepTypeSwitches] = {};
        for (int c : codes) flags[c] = 1;
        EXPECT_EQ(2, engine->SetDeepTypeFlags(flags));
    }
    void SwitchAll() {
        int32_t flags[kDeepTypeSwitches] = {};
        for (int c = kDeepFirstType; c <= kDeepLastType; ++c) flags[c] = 1;
        engine->SetDeepTypeFlags(flags);
    }

    // The scan as the main window starts it, waited for to its end.
    void Scan(const char* device, uint64_t first, uint64_t count) {
        engine->SetTarget(device, "", first, count);
        g_qwProgressTotal = count;
        g_qwProgressDone = 0;
        g_qwDeepFoundFiles = 0;
        g_bDeepScanFailed = false;
        g_bWorkerRunning = true;
        ASSERT_EQ(0, engine->StartDeepScan(first, count, &g_qwProgressDone, &g_qwDeepFoundFiles, &g_bWorkerRunning,
                                           &g_bDeepScanFailed, 7, "NTFS", 3));
        ASSERT_TRUE(engine->m_hWorker->Wait(tst::kHangLimitMs));
    }

    DeepScanNode* Root() const { return engine->m_pDeepHolder->pChild; }
    std::vector<DeepScanNode*> Folders() const {
        std::vector<DeepScanNode*> out;
        if (Root())
            for (DeepScanNode* f = Root()->pChild; f; f = f->pNext) out.push_back(f);
        return out;
    }
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> out;
        for (DeepScanNode* f : Folders()) out.push_back(f->szName);
        return out;
    }
    // Every carved file, in the order of the device.
    std::vector<Carved> Files() const {
        std::map<uint64_t, Carved> byOffset;
        for (DeepScanNode* f : Folders())
            for (DeepScanNode* n = f->pChild; n; n = n->pNext) {
                EXPECT_EQ(f, n->pParent);
                EXPECT_EQ(f->dwType, n->dwType);
                EXPECT_EQ(0u, n->qwStartOffset % 512);
                byOffset[n->qwStartOffset] = {int(n->dwType), n->qwStartOffset / 512, n->dwLength};
            }
        std::vector<Carved> out;
        for (auto& [offset, c] : byOffset) out.push_back(c);
        return out;
    }
    static std::vector<Carved> Htm(std::initializer_list<std::pair<uint64_t, uint32_t>> files) {
        std::vector<Carved> out;
        for (auto& [sector, length] : files) out.push_back({kDeepHtm, sector, length});
        return out;
    }

    // The clock's n-th reading asks the scan to cancel.
    void CancelAtReading(int n) {
        clockReadings = 0;
        plm::SetLocalTimeSource([this, n] {
            if (++clockReadings == n) g_bCancelRequest = true;
            plm::LocalTime t;
            t.year = 2024;
            t.month = 5;
            t.day = 6;
            return t;
        });
    }

    // Every reading of the clock notes the count of carved files that the
    // progress dialog shows: the most it showed while the scan ran.
    void WatchCount() {
        mostShown = 0;
        plm::SetLocalTimeSource([this] {
            mostShown = std::max<uint64_t>(mostShown, g_qwCarvedFileCount.load());
            plm::LocalTime t;
            t.year = 2024;
            t.month = 5;
            t.day = 6;
            return t;
        });
    }

    // The device scanned whole, from its first sector: the bytes the scan
    // read through the device layer.
    uint64_t ScanCountingReads(const char* device, uint64_t sectors) {
        const uint64_t before = plm::DeviceBytesRead();
        Scan(device, 0, sectors);
        ExpectCompleteEnd(sectors);
        return plm::DeviceBytesRead() - before;
    }
    // Every byte read about once: at most 1.10 times.
    static void ExpectReadOnce(uint64_t read, uint64_t sectors) {
        EXPECT_LE(read, sectors * 512 + sectors * 512 / 10) << "bytes read for " << sectors * 512;
    }

    void ExpectCompleteEnd(uint64_t count) {
        EXPECT_FALSE(g_bWorkerRunning);
        EXPECT_FALSE(g_bDeepScanFailed);
        EXPECT_EQ(count, g_qwProgressDone.load());
    }

    std::string dir;
    std::unique_ptr<CRecoveryEngine> engine;
    std::vector<uint8_t> io;
    uint8_t* savedBuffer = nullptr;
    std::atomic<int> clockReadings{0};
    std::atomic<uint64_t> mostShown{0};
};

const std::vector<uint8_t> kHtml = tb::CarvedHeader(kDeepHtm);

// A streamed archive of two deflated texts, "a.txt" and "b.txt", of `first`
// and `second` bytes before deflating: its bytes, and where b.txt's data
// begins and how long it is.
struct TwoTexts {
    std::vector<uint8_t> whole;
    uint64_t bData, bBytes;
};
TwoTexts TwoDeflatedTexts(size_t first, size_t second, uint32_t seed) {
    tb::ZipSpec spec;
    spec.entries = {tb::StreamedEntry("a.txt", tb::Deflated(tb::WordText(first, seed)), 8),
                    tb::StreamedEntry("b.txt", tb::Deflated(tb::WordText(second, seed + 1)), 8)};
    return {tb::Zip(spec), 30 + 5 + spec.entries[0].data.size() + 16 + 30 + 5, spec.entries[1].data.size()};
}

// A PNG of exactly 2,048 bytes: its walk confirms it to its end.
std::vector<uint8_t> Png2048() {
    tb::PngSpec spec;
    spec.idat = {2048 - 57};
    return tb::Png(spec);
}

// A volume holding each type's header in a block of its own, scanned with
// every type switched on: each type whose length can be found is carved at
// its sector, the others are recognised and left alone; every switched-on
// type has its folder, in code order, named with its range when it holds files.
TEST_F(DeepScanTest, EachTypeIsCarvedWhereItsLengthCanBeFound) {
    constexpr uint64_t kSpacing = 1600;
    Volume(kSpacing * 42, [](tb::SparseImage& image) {
        for (int code = kDeepFirstType; code <= kDeepLastType; ++code)
            image.Write((kSpacing * code + 5) * 512, tb::CarvedHeader(code));
    });
    SwitchAll();
    Scan("\\\\.\\q:", 0, kSpacing * 42);
    ExpectCompleteEnd(kSpacing * 42);

    // An ASF video is identified as wma. A header whose length reaches over
    // the headers after it hides none of them: no structure beyond the
    // header is there to confirm such a length.
    std::map<uint64_t, Carved> files;
    for (const Carved& c : Files()) files[c.sector] = c;
    size_t expectedCount = 0;
    for (int code = kDeepFirstType; code <= kDeepLastType; ++code) {
        const int identified = code == kDeepWmv ? kDeepWma : code;
        const uint64_t sector = kSpacing * code + 5;
        const auto it = files.find(sector);
        if (!DeepTypeCanBeCarved(identified)) {
            EXPECT_TRUE(it == files.end()) << "type " << code << " carved: " << it->second;
            continue;
        }
        ++expectedCount;
        if (it == files.end()) {
            ADD_FAILURE() << "type " << code << " not carved at sector " << sector;
            continue;
        }
        EXPECT_EQ(identified, it->second.type);
        EXPECT_GT(it->second.length, 0u);
    }
    EXPECT_EQ(expectedCount, files.size()) << ::testing::PrintToString(Files());
    EXPECT_EQ(files.size(), g_qwDeepFoundFiles.load());
    EXPECT_EQ(files.size(), g_qwCarvedFileCount.load());

    ASSERT_TRUE(Root());
    EXPECT_STREQ("Recovered Files", Root()->szName);
    EXPECT_EQ(engine->m_pDeepHolder, Root()->pParent);
    auto folders = Folders();
    ASSERT_EQ(41u, folders.size());
    for (int code = kDeepFirstType; code <= kDeepLastType; ++code) {
        DeepScanNode* f = folders[code - 1];
        EXPECT_EQ(uint32_t(code), f->dwType);
        std::string name = "recovered_" + std::string(DeepType(code)->ext) + "_files";
        if (f->pChild) name += "(0-" + std::to_string(f->dwFileCount - 1) + ")";
        EXPECT_EQ(name, f->szName);
        EXPECT_EQ(uint64_t(engine->m_aDeepTypeFound[DeepType(code)->countSlot]), f->dwFileCount) << name;
    }
    EXPECT_EQ(0, engine->m_aDeepTypeFound[4]);
    if (DeepScanNode* html = folders[kDeepHtm - 1]->pChild) {
        EXPECT_STREQ("recovered_htm_file(0).htm", html->szName);
        EXPECT_STREQ("htm", html->szExt);
        EXPECT_EQ(2048u, html->dwLength);
    }
}

// After a carved file the next block starts at the first sector after the
// file: never later, so a file that follows at once is found; the rest of
// the block the file begins in is still examined, so a file inside it is
// filed too; the sectors of the file beyond its block are not examined.
TEST_F(DeepScanTest, TheSkipAfterAFileEndsWhereTheFileEnds) {
    const std::vector<uint8_t> png = Png2048();
    ASSERT_EQ(2048u, png.size());
    struct Case {
        const char* what;
        std::vector<uint64_t> pngs, pages;
        std::vector<Carved> expected;
    } cases[] = {
        {"a file inside the one before it", {10}, {12}, {{kDeepPng, 10, 2048}, {kDeepHtm, 12, 2048}}},
        {"a file ending at the end of its block", {796}, {800}, {{kDeepPng, 796, 2048}, {kDeepHtm, 800, 2048}}},
        {"a file crossing into the next block", {798}, {800, 801, 802},
         {{kDeepPng, 798, 2048}, {kDeepHtm, 802, 2048}}},
        {"a file in the last sector of a block", {799}, {802, 803}, {{kDeepPng, 799, 2048}, {kDeepHtm, 803, 2048}}},
        {"two files in one block", {100, 200}, {800},
         {{kDeepPng, 100, 2048}, {kDeepPng, 200, 2048}, {kDeepHtm, 800, 2048}}},
        {"files every four sectors", {1596, 1600, 1604}, {},
         {{kDeepPng, 1596, 2048}, {kDeepPng, 1600, 2048}, {kDeepPng, 1604, 2048}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Volume(4000, [&](tb::SparseImage& image) {
            for (uint64_t s : c.pngs) image.Write(s * 512, png);
            // Only the page's signature: inside a picture it lies in the
            // image data and leaves the picture whole.
            for (uint64_t s : c.pages) image.Write(s * 512, std::vector<uint8_t>(kHtml.begin(), kHtml.begin() + 16));
        });
        Switch({kDeepHtm, kDeepPng});
        Scan("\\\\.\\q:", 0, 4000);
        ExpectCompleteEnd(4000);
        EXPECT_EQ(c.expected, Files());
    }
}

// The skip goes no further than the finder confirmed the file's structure. A
// length taken from a header field or estimated (a fixed length, a stray
// RIFF sector's huge size, a JPEG whose end is lost measured by its pixels)
// is still the carved length, but the files after its header are examined
// and found, in the block where it begins as in the next; files inside such
// a file may then be carved too.
TEST_F(DeepScanTest, TheSkipGoesNoFurtherThanTheConfirmedStructure) {
    const std::vector<uint8_t> png = Png2048();
    tb::JpegSpec split;
    split.width = 640;
    split.height = 480;
    split.scans = {60000};
    const std::vector<uint8_t> lost = tb::Jpeg(split);
    std::vector<uint8_t> stray = tb::CarvedHeader(kDeepWav);
    tb::PutU32(stray, 4, 0x7FFFFFF0);
    struct Case {
        const char* what;
        std::vector<uint8_t> first;
        int type;
        uint32_t length;
        uint64_t at = 790;  // the files after it 11, 15 and 610 sectors later
    } cases[] = {
        {"a JPEG split after 3,000 bytes", std::vector<uint8_t>(lost.begin(), lost.begin() + 3000), kDeepJpg, 307200},
        {"a stray RIFF sector with a huge size", stray, kDeepWav, 0x7FFFFFF8},
        {"pages of a fixed length", kHtml, kDeepHtm, 2048},
        {"a JPEG split after 3,000 bytes, the files after it in its block",
         std::vector<uint8_t>(lost.begin(), lost.begin() + 3000), kDeepJpg, 307200, 20},
        {"a stray RIFF sector with a huge size, the files after it in its block", stray, kDeepWav, 0x7FFFFFF8, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Volume(100000, [&](tb::SparseImage& image) {
            image.Write(c.at * 512, c.first);
            for (uint64_t s : {c.at + 11, c.at + 15, c.at + 610}) image.Write(s * 512, png);
        });
        Switch({kDeepJpg, kDeepWav, kDeepHtm, kDeepPng});
        Scan("\\\\.\\q:", 0, 100000);
        ExpectCompleteEnd(100000);
        const uint32_t room = uint32_t((100000 - c.at) * 512);
        const std::vector<Carved> expected = {{c.type, c.at, std::min(c.length, room)},
                                              {kDeepPng, c.at + 11, 2048},
                                              {kDeepPng, c.at + 15, 2048},
                                              {kDeepPng, c.at + 610, 2048}};
        EXPECT_EQ(expected, Files());
    }
}

// No junk is filed: a cursor directory whose entries claim images of up to
// 3.5 GB, a RAR archive whose headers are encrypted, a RIFF wave whose size
// field is 0 (8 bytes, shorter than the 12-byte header it was told by). An
// icon of the largest image an entry can describe (256 x 256, its width and
// height bytes 0) is carved whole.
TEST_F(DeepScanTest, NothingShorterThanItsHeaderOrImpossibleIsFiled) {
    std::vector<uint8_t> cursor = tb::IconFile(2, {1000, 2000, 3000, 4000, 5000});
    for (int i = 0; i < 5; ++i) tb::PutU32(cursor, 6 + 16 * i + 8, 0xD0000000u + i * 0x1000000u);
    std::vector<uint8_t> rar = tb::Rar(tb::RarSpec{{{"secret.txt", tb::Filler(3000, 5)}}});
    tb::PutU16(rar, 7 + 3, 0x0080);
    const std::vector<uint8_t> cipher = tb::Filler(rar.size() - 20, 9);
    std::copy(cipher.begin(), cipher.end(), rar.begin() + 20);
    std::vector<uint8_t> wave = tb::CarvedHeader(kDeepWav);
    tb::PutU32(wave, 4, 0);
    std::vector<uint8_t> icon = tb::IconFile(1, {270376});
    icon[6] = 0;
    icon[7] = 0;
    Volume(10000, [&](tb::SparseImage& image) {
        image.Write(100 * 512, cursor);
        image.Write(2000 * 512, rar);
        image.Write(4000 * 512, wave);
        image.Write(8000 * 512, icon);
    });
    Switch({kDeepCur, kDeepIco, kDeepRar, kDeepWav});
    Scan("\\\\.\\q:", 0, 10000);
    ExpectCompleteEnd(10000);
    EXPECT_EQ(std::vector<Carved>({{kDeepIco, 8000, uint32_t(icon.size())}}), Files());
}

// A length that reaches past the scanned range is cut where the range ends.
TEST_F(DeepScanTest, ALengthEndsWithTheRange) {
    Volume(1000, [](tb::SparseImage& image) {
        image.WriteSector(500, kHtml);
        image.WriteSector(898, kHtml);
        image.WriteSector(999, kHtml);
    });
    Switch({kDeepHtm});
    Scan("\\\\.\\q:", 0, 1000);
    EXPECT_EQ(Htm({{500, 2048}, {898, 2048}, {999, 512}}), Files());
    TearDown();
    SetUp();
    Volume(1000, [](tb::SparseImage& image) {
        image.WriteSector(898, kHtml);
        image.WriteSector(950, kHtml);
    });
    Switch({kDeepHtm});
    Scan("\\\\.\\q:", 0, 900);
    ExpectCompleteEnd(900);
    EXPECT_EQ(Htm({{898, 1024}}), Files());
}

// A sector range of a disk: offsets are the disk's; nothing outside the
// range is examined, and the last block is read only as far as the range.
TEST_F(DeepScanTest, ARangeOfADisk) {
    {
        tb::SparseImage image(dir + "\\disk.img", 5000 * 512);
        for (uint64_t s : {1999, 2000, 2790, 3599, 3600, 3700}) image.WriteSector(s, kHtml);
    }
    Install(tb::DiskMapFile().Disk(2, "disk.img", true));
    Switch({kDeepHtm});
    Scan("\\\\.\\PHYSICALDRIVE2", 2000, 1600);
    ExpectCompleteEnd(1600);
    EXPECT_EQ(Htm({{2000, 2048}, {2790, 2048}, {3599, 512}}), Files());
}

// An unreadable sector costs only itself: its block is read again sector by
// sector in the device's own sector size, nothing of the buffer (which still
// holds other bytes) is taken for the sectors that fail, and every other
// sector of the block, and the blocks after it, are scanned.
TEST_F(DeepScanTest, AnUnreadableSectorCostsOnlyItself) {
    {
        tb::SparseImage image(dir + "\\disk.img", 3000 * 512);
        for (uint64_t s : {5, 800, 899, 901, 1599, 1700}) image.WriteSector(s, kHtml);
    }
    Install(tb::DiskMapFile().Disk(0, "disk.img", true).Fault(0, "bad=900-900"));
    Switch({kDeepHtm});
    Scan("\\\\.\\PHYSICALDRIVE0", 0, 3000);
    ExpectCompleteEnd(3000);
    EXPECT_EQ(Htm({{5, 2048}, {800, 2048}, {899, 2048}, {901, 2048}, {1599, 2048}, {1700, 2048}}), Files());

    // A disk of 4,096-byte sectors loses the eight 512-byte sectors of its bad one.
    TearDown();
    SetUp();
    {
        tb::SparseImage image(dir + "\\disk.img", 3200 * 512);
        for (uint64_t s : {1000, 1599, 1600, 1607, 1608, 2400}) image.WriteSector(s, kHtml);
    }
    Install(tb::DiskMapFile().Disk(0, "disk.img", true, 4096).Fault(0, "bad=200-200"));
    Switch({kDeepHtm});
    Scan("\\\\.\\PHYSICALDRIVE0", 0, 3200);
    ExpectCompleteEnd(3200);
    EXPECT_EQ(Htm({{1000, 2048}, {1599, 2048}, {1608, 2048}, {2400, 2048}}), Files());

    // An archive walked over the sector, in the block the scan read it in:
    // the walk takes the block's other sectors from the scan, and the
    // unreadable one for a gap, reading none of them again.
    tb::ZipSpec spec;
    spec.entries = {tb::StreamedEntry("a.bin", tb::Filler(200000, 7, true), 0),
                    tb::StreamedEntry("b.txt", tb::Deflated(tb::WordText(300000, 8)), 8)};
    for (tb::ZipEntry& e : spec.entries) e.descriptor = false;
    const std::vector<uint8_t> zip = tb::Zip(spec);
    for (const uint32_t sectorBytes : {512u, 4096u}) {
        SCOPED_TRACE(sectorBytes);
        TearDown();
        SetUp();
        {
            tb::SparseImage image(dir + "\\disk.img", 3200 * 512, sectorBytes);
            image.Write(0, tb::Filler(3200 * 512, 3, true));
            image.Write(880 * 512, zip);
        }
        Install(tb::DiskMapFile().Disk(0, "disk.img", true, sectorBytes).Fault(0, sectorBytes == 512 ? "bad=984" : "bad=123"));
        SwitchAll();
        EXPECT_LE(ScanCountingReads("\\\\.\\PHYSICALDRIVE0", 3200), 3200 * 512 + 3200 * 512 / 50);
        ASSERT_FALSE(Files().empty());
        EXPECT_EQ((Carved{kDeepZip, 880, uint32_t(zip.size())}), Files().front());
    }
}

// Files with an unreadable sector inside, on disks of both sector sizes: each
// is carved at its own length, or where the sector held the field that says
// where it ends (a MIDI file's last track headers, an archive's last records)
// into that sector; the writer then counts exactly those files not whole and
// the file without one whole.
TEST_F(DeepScanTest, FilesPastAnUnreadableSectorAreCarvedAndCountedNotWhole) {
    tb::JpegSpec jpegSpec;
    jpegSpec.width = 640;
    jpegSpec.height = 480;  // a pixel count far beyond its end
    jpegSpec.scans = {60000};
    const std::vector<uint8_t> jpeg = tb::Jpeg(jpegSpec);
    tb::ZipSpec zipSpec;
    for (size_t n : {20000, 3000}) {
        tb::ZipEntry e;
        e.name = "e" + std::to_string(n);
        e.data = tb::Filler(n, uint32_t(n));
        e.descriptor = true;  // sizes after the data
        zipSpec.entries.push_back(e);
    }
    const std::vector<uint8_t> zip = tb::Zip(zipSpec);
    const std::vector<uint8_t> bmp = tb::Bmp(20000);
    // The second track's header at 4,096; the third's at 7,104, in the same
    // sector of a 4K-sector disk.
    const std::vector<uint8_t> midi = tb::Midi({4074, 3000, 2000});
    const std::vector<uint8_t> png = Png2048();
    // An archive as a writer on a pipe lays it out, a text and an entry
    // longer than the finder searches ahead of the scan, both stored: the
    // last descriptor, the directory and the end record lie in one sector
    // (a device sector begins with them). The search for the long entry's
    // end waits for the scan, which meets the sector and nothing after it:
    // the end may lie there, and the archive takes the sector in.
    tb::ZipSpec piped;
    piped.entries = {tb::StreamedEntry("notes.txt", tb::WordText(3000, 5), 0),
                     tb::StreamedEntry("big.bin", tb::Filler((9 << 20) + 1004, 6), 0)};
    const std::vector<uint8_t> pipedZip = tb::Zip(piped);
    const uint64_t pipedTail = pipedZip.size() - 22 - 46 - 9 - 46 - 7 - 16;
    ASSERT_EQ(0u, pipedTail % 4096);
    // A song whose last frames lie in the sector (sector 81 of 41,700 bytes),
    // and another one of the same stream, an Info frame first, at the first
    // sector after it that a 4K-sector disk reads: nothing of the second is
    // taken for the first's, and it is carved whole.
    tb::Mp3Spec songSpec;
    songSpec.bitrates.assign(100, 9);
    const std::vector<uint8_t> song = tb::Mp3(songSpec);
    songSpec.info = "Info";
    const std::vector<uint8_t> nextSong = tb::Mp3(songSpec);
    struct Placed {
        uint64_t sector;  // of 512 bytes, a multiple of 8
        const std::vector<uint8_t>* bytes;
        uint64_t bad;  // 512-byte sectors from the file's start
        bool endInSector = false;  // the sector holds its end: it is carved to the sector's end
        uint64_t tail = 0;  // bytes its finder counts after it (an MP3's 128)
    };
    const Placed placed[] = {
        {16, &jpeg, 40}, {160, &bmp, 16}, {208, &zip, 16}, {264, &midi, 8}, {320, &png, 0},
        {400, &pipedZip, pipedTail / 512, true}, {19200, &song, 81, true}, {19288, &nextSong, 0, false, 128},
    };
    constexpr uint64_t kSectors = 400 + (10 << 11);
    for (uint32_t sectorBytes : {512u, 4096u}) {
        SCOPED_TRACE(sectorBytes);
        TearDown();
        SetUp();
        std::string bad;
        {
            tb::SparseImage image(dir + "\\disk.img", kSectors * 512, sectorBytes);
            for (const Placed& p : placed) {
                image.Write(p.sector * 512, *p.bytes);
                if (p.bad) bad += (bad.empty() ? "" : ",") + std::to_string((p.sector + p.bad) * 512 / sectorBytes);
            }
        }
        Install(tb::DiskMapFile().Disk(0, "disk.img", true, sectorBytes).Fault(0, "bad=" + bad));
        Switch({kDeepJpg, kDeepBmp, kDeepZip, kDeepMid, kDeepPng, kDeepMp3});
        Scan("\\\\.\\PHYSICALDRIVE0", 0, kSectors);
        ExpectCompleteEnd(kSectors);
        std::map<uint64_t, DeepScanNode*> carved;
        for (DeepScanNode* f : Folders())
            for (DeepScanNode* n = f->pChild; n; n = n->pNext) {
                n->bChecked = 0;
                carved[n->qwStartOffset / 512] = n;
            }
        std::vector<std::string> notWhole;
        for (const Placed& p : placed) {
            DeepScanNode* n = carved[p.sector];
            ASSERT_TRUE(n) << "sector " << p.sector;
            // Past the MIDI file's second track's header the third's is taken
            // up, unless the sector holds it too.
            const uint64_t header = 4096;
            uint64_t expected = p.bytes == &midi && sectorBytes == 4096 ? header + sectorBytes : p.bytes->size() + p.tail;
            if (p.endInSector) expected = ((p.sector + p.bad) * 512 / sectorBytes + 1) * sectorBytes - p.sector * 512;
            EXPECT_EQ(expected, n->dwLength) << n->szName;
            n->bChecked = 1;
            if (p.bad) notWhole.push_back(std::string(n->pParent->szName) + "\\" + n->szName);
        }
        const std::string root = rect::MakeOutputRoot(dir);
        rect::WriterRun run;
        run.Run(*engine, [this](auto... a) { return engine->StartDeepRecovery(a...); }, root, 0);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(notWhole.size(), run.failed.load());
        std::vector<std::string> named;
        for (const std::string& path : engine->LastIncompleteFiles())
            named.push_back(path.substr(path.find('\\') + 1));  // below "Recovered_Files"
        // The writer names a few of them.
        EXPECT_EQ(std::min(notWhole.size(), kNamedIncompleteFiles), named.size());
        for (const std::string& name : named)
            EXPECT_NE(std::find(notWhole.begin(), notWhole.end(), name), notWhole.end()) << name;
    }
}

// Streamed archives (sizes after the data) cut after their last entry's
// data, one deflated and overwritten by random bytes, one stored and
// overwritten by a picture: an unreadable sector in free space behind them,
// near or far, changes no carved file and no count of the writer's.
TEST_F(DeepScanTest, ASectorBehindACutArchiveCostsItNothing) {
    tb::ZipSpec deflated;
    for (const char* name : {"a.txt", "b.txt"}) {
        tb::ZipEntry e;
        e.name = name;
        e.data = tb::Deflated(std::vector<uint8_t>(200000, uint8_t(name[0])));
        e.method = 8;
        e.descriptor = true;
        deflated.entries.push_back(e);
    }
    const std::vector<uint8_t> whole = tb::Zip(deflated);
    std::vector<uint8_t> first(whole.begin(), whole.end() - 22 - 2 * 51 - 16);  // up to b's descriptor
    tb::Append(first, tb::Filler(300000, 3));
    tb::ZipSpec stored;
    for (size_t n : {20000, 3000}) {
        tb::ZipEntry e;
        e.name = "e" + std::to_string(n);
        e.data = tb::Filler(n, uint32_t(n), true);
        e.descriptor = true;
        stored.entries.push_back(e);
    }
    const std::vector<uint8_t> storedWhole = tb::Zip(stored);
    std::vector<uint8_t> second(storedWhole.begin(), storedWhole.end() - 22 - 52 - 51 - 16);
    second.resize((second.size() + 511) / 512 * 512);
    tb::Append(second, Png2048());
    constexpr uint64_t kSectors = 90000;  // 44 MiB
    std::vector<Carved> without;
    for (const uint64_t bad : {uint64_t(0), uint64_t(4200), uint64_t(16 + 81920)}) {
        SCOPED_TRACE(bad);
        TearDown();
        SetUp();
        {
            tb::SparseImage image(dir + "\\disk.img", kSectors * 512);
            image.Write(16 * 512, first);
            image.Write(2000 * 512, second);
        }
        tb::DiskMapFile map = tb::DiskMapFile().Disk(0, "disk.img", true);
        if (bad) map.Fault(0, "bad=" + std::to_string(bad));
        Install(map);
        SwitchAll();
        Scan("\\\\.\\PHYSICALDRIVE0", 0, kSectors);
        ExpectCompleteEnd(kSectors);
        const std::vector<Carved> files = Files();
        ASSERT_FALSE(files.empty());
        EXPECT_EQ((Carved{kDeepZip, 16, uint32_t(first.size() - 300000)}), files[0]);
        if (!bad) without = files;
        EXPECT_EQ(without, files);
        for (DeepScanNode* f : Folders())
            for (DeepScanNode* n = f->pChild; n; n = n->pNext) n->bChecked = 1;
        rect::WriterRun run;
        run.Run(*engine, [this](auto... a) { return engine->StartDeepRecovery(a...); }, rect::MakeOutputRoot(dir), 0);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(0u, run.failed.load());
    }
}

// ---- Streamed archives (sizes after each entry's data), as a writer on a pipe
// lays them out ------------------------------------------------------------------

// A streamed archive whose stored entry holds MPEG audio, frames on sector
// starts again and again, in the block where the archive begins and past it:
// it is carved whole, and nothing is carved from inside it.
TEST_F(DeepScanTest, AWholeArchiveHidesWhatItHolds) {
    tb::Mp3Spec mp3;
    mp3.bitrates.assign(2000, 9);
    const std::vector<uint8_t> song = tb::Mp3(mp3);
    mp3.bitrates.assign(14000, 14);  // 14.6 MB
    const std::vector<uint8_t> longSong = tb::Mp3(mp3);
    const std::vector<uint8_t> png = Png2048();
    // The song stored, or deflated at level 0 (stored blocks: its frames as
    // they are), its sizes after or before the data, in 32-bit fields or in
    // ZIP64 ones. Its CRC-32 proves the frames the archive's; a picture
    // written over a text's Huffman codes (the last text, or the first, in
    // the block where the archive begins) is no part of it, and is carved too.
    // A song longer than the finder reads ahead of the scan, after a text
    // whose descriptor the walk looks for as the scan reads on: the scan's
    // looks feed its CRC-32 as they read, piece after piece.
    const struct {
        const char* what;
        uint16_t method;
        bool descriptor;
        const char* pictureOver;
        bool zip64 = false;
        bool offsetUnknown = false;
        bool longer = false;
    } cases[] = {{"stored, streamed", 0, true, nullptr},   {"stored, sizes first", 0, false, nullptr},
                 {"level 0, streamed", 8, true, nullptr},  {"level 0, sizes first", 8, false, nullptr},
                 {"a picture over a text, sizes first", 0, false, "c.txt"},
                 {"a picture over the first text, sizes first", 0, false, "a.txt"},
                 // Python's zipfile with force_zip64 to a file, Info-ZIP's
                 // zip -fz to a pipe (the sizes also before the data).
                 {"ZIP64, stored, sizes first", 0, false, nullptr, true},
                 {"ZIP64, stored, streamed, the directory's offset 0xFFFFFFFF", 0, true, nullptr, true, true},
                 {"stored, streamed, longer than the finder reads ahead, after a long entry", 0, true, nullptr, false,
                  false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tb::ZipSpec spec;
        const std::vector<uint8_t>& held = c.longer ? longSong : song;
        spec.entries = {tb::StreamedEntry("a.txt",
                                          tb::Deflated(c.longer ? tb::Filler(8 << 20, 3, true) : tb::WordText(200000, 1)),
                                          8),
                        tb::StreamedEntry("b.mp3", c.method ? tb::Deflated(held, 0) : held, c.method),
                        tb::StreamedEntry("c.txt", tb::Deflated(tb::WordText(4 << 20, 2)), 8)};
        for (tb::ZipEntry& e : spec.entries) {
            e.descriptor = c.descriptor;
            e.sizesInHeader = c.descriptor && c.zip64;
            e.zip64 = c.zip64;
        }
        if (c.longer) {
            // The song's first frame on a sector start.
            const uint64_t songAt = 30 + 5 + spec.entries[0].data.size() + 16 + 30 + 5;
            spec.entries.insert(spec.entries.begin(),
                                tb::StreamedEntry("pad", tb::Filler((512 - (songAt + 30 + 3 + 16) % 512) % 512, 4), 0));
        }
        spec.directoryOffsetUnknown = c.offsetUnknown;
        std::vector<uint8_t> zip = tb::Zip(spec);
        // Over a text's data, on a sector of the image.
        const std::string text = c.pictureOver ? c.pictureOver : "c.txt";
        const uint64_t textAt = uint64_t(std::search(zip.begin(), zip.end(), text.begin(), text.end()) - zip.begin());
        const uint64_t pictureAt = (textAt + 4096 + 16 * 512) / 512 * 512 - 16 * 512;
        ASSERT_LT(pictureAt + png.size(), textAt + spec.entries[text == "a.txt" ? 0 : 2].data.size());
        if (c.pictureOver) std::copy(png.begin(), png.end(), zip.begin() + long(pictureAt));
        TearDown();
        SetUp();
        const uint64_t sectors = std::max<uint64_t>(8000, 16 + zip.size() / 512 + 2048);
        Volume(sectors, [&](tb::SparseImage& image) { image.Write(16 * 512, zip); });
        SwitchAll();
        Scan("\\\\.\\q:", 0, sectors);
        ExpectCompleteEnd(sectors);
        const std::vector<Carved> files = Files();
        ASSERT_FALSE(files.empty());
        EXPECT_EQ((Carved{kDeepZip, 16, uint32_t(zip.size())}), files[0]);
        const bool pictureCarved = std::count(files.begin(), files.end(),
                                              Carved{kDeepPng, 16 + pictureAt / 512, uint32_t(png.size())}) == 1;
        EXPECT_EQ(pictureCarved, c.pictureOver != nullptr) << ::testing::PrintToString(files);
        EXPECT_EQ(files.size(), 1u + pictureCarved) << ::testing::PrintToString(files);
    }
}

// A document as a writer to a file lays it out (Python's zipfile: sizes in
// the local headers, deflated XML, pictures stored), wholly inside the
// scan's block where it begins: a sector that starts with a later entry's
// local header, which the document's walk places, or with a stored picture,
// which its entry's CRC-32 proves the document's, begins no file of its own.
// The picture written right after the document is carved.
TEST_F(DeepScanTest, ADocumentHidesWhatItHoldsInTheBlockItBeginsIn) {
    const std::vector<uint8_t> png = Png2048();
    auto build = [](uint32_t firstPicture) {
        tb::PngSpec picture;
        picture.idat = {firstPicture};
        tb::ZipSpec spec;
        for (const char* name : {"[Content_Types].xml", "word/document.xml", "word/media/image1.png",
                                 "word/media/image2.png", "docProps/app.xml"}) {
            tb::ZipEntry e;
            e.name = name;
            const std::string n = name;
            if (n == "word/media/image1.png") e.data = tb::Png(picture);
            else if (n == "word/media/image2.png") e.data = tb::Png(tb::PngSpec{{1500}});
            else e.data = tb::Deflated(tb::WordText(n == "word/document.xml" ? 40000 : 1500, uint32_t(n.size())));
            e.method = n.ends_with(".png") ? 0 : 8;
            spec.entries.push_back(e);
        }
        return tb::Zip(spec);
    };
    const struct {
        const char* what;
        std::string name;
        bool data;  // its data on the sector start, else its local header
    } cases[] = {{"a later local header on a sector start", "docProps/app.xml", false},
                 {"a stored picture on a sector start", "word/media/image2.png", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto target = [&](const std::vector<uint8_t>& zip) {
            const size_t name = size_t(std::search(zip.begin(), zip.end(), c.name.begin(), c.name.end()) - zip.begin());
            return c.data ? name + c.name.size() : name - 30;
        };
        std::vector<uint8_t> zip = build(2000);
        zip = build(uint32_t(2000 + (512 - target(zip) % 512) % 512));
        ASSERT_EQ(target(zip) % 512, 0u);
        ASSERT_LT(16 * 512 + zip.size(), DEEPSCAN_BLOCK_BYTES);
        const uint64_t after = 16 + (zip.size() + 511) / 512;
        TearDown();
        SetUp();
        Volume(2000, [&](tb::SparseImage& image) {
            image.Write(16 * 512, zip);
            image.Write(after * 512, png);
        });
        SwitchAll();
        Scan("\\\\.\\q:", 0, 2000);
        ExpectCompleteEnd(2000);
        EXPECT_EQ((std::vector<Carved>{{kDeepDocx, 16, uint32_t(zip.size())}, {kDeepPng, after, uint32_t(png.size())}}),
                  Files());
    }
}

// Inside a whole archive's deflated entry, past the scan's first block or in
// the block where the archive begins, a sector starts with an MPEG frame
// header. Two frames of one stream are
// worth the entry's CRC-32: they are the archive's where it holds, and
// carved where the entry is damaged (a byte of its text changed). One frame
// that nothing follows, or a header no frame can have, is what the bytes of
// any big entry hold now and then by chance: no check is asked for it (it
// would decode the whole entry), and it is taken for the archive's data
// even where a check would have failed.
TEST_F(DeepScanTest, AFrameAloneInsideAnEntryAsksNoCheck) {
    auto song = [](std::vector<uint8_t> bitrates) {
        tb::Mp3Spec s;
        s.bitrates = std::move(bitrates);
        return tb::Mp3(s);
    };
    const struct {
        const char* what;
        std::vector<uint8_t> frames;
        bool damaged, carved;
        bool firstBlock = false;
    } cases[] = {
        {"one frame", song({9}), false, false},
        {"one frame, the entry damaged", song({9}), true, false},
        {"a header no frame has (bitrate 15), the entry damaged", {0xFF, 0xFB, 0xF0, 0x00}, true, false},
        {"two frames", song({9, 9}), false, false},
        {"two frames, the entry damaged", song({9, 9}), true, true},
        {"one frame, in the first block", song({9}), false, false, true},
        {"two frames, in the first block", song({9, 9}), false, false, true},
        {"two frames, the entry damaged, in the first block", song({9, 9}), true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The frames after text that puts them at a sector's start, in a
        // deflate stream of stored blocks (its bytes as they are), text after.
        const std::vector<uint8_t> lead = tb::Filler(c.firstBlock ? 3000 : 420000, 3, true);
        const std::vector<uint8_t> after = tb::WordText(3000, 5);
        auto build = [&](size_t before) {
            std::vector<uint8_t> plain = tb::WordText(before + 1, 4);
            plain.resize(before);
            plain.insert(plain.end(), c.frames.begin(), c.frames.end());
            plain.insert(plain.end(), after.begin(), after.end());
            tb::ZipSpec spec;
            spec.entries = {tb::StreamedEntry("lead.bin", lead, 0),
                            tb::StreamedEntry("song.mp3", tb::Deflated(plain, 0), 8)};
            return tb::Zip(spec);
        };
        auto frameAt = [&](const std::vector<uint8_t>& zip) {
            return size_t(std::search(zip.begin() + long(lead.size()), zip.end(), c.frames.begin(),
                                      c.frames.begin() + 4) -
                          zip.begin());
        };
        std::vector<uint8_t> zip = build(1000);
        ASSERT_LT(frameAt(zip), zip.size());
        zip = build(1000 + (512 - frameAt(zip) % 512) % 512);
        const size_t at = frameAt(zip);
        ASSERT_EQ(at % 512, 0u);
        if (c.damaged) zip[at + c.frames.size() + 1000] ^= 0x20;  // in the text after the frames
        TearDown();
        SetUp();
        Volume(2000, [&](tb::SparseImage& image) { image.Write(16 * 512, zip); });
        SwitchAll();
        Scan("\\\\.\\q:", 0, 2000);
        ExpectCompleteEnd(2000);
        const std::vector<Carved> files = Files();
        ASSERT_FALSE(files.empty());
        EXPECT_EQ((Carved{kDeepZip, 16, uint32_t(zip.size())}), files[0]);
        const bool carved = std::any_of(files.begin(), files.end(), [&](const Carved& f) {
            return f.type == kDeepMp3 && f.sector == 16 + at / 512;
        });
        EXPECT_EQ(carved, c.carved) << ::testing::PrintToString(files);
    }
}

// A whole archive, one field of its second local header changed (the
// version needed, a bit of the method, the name length), in both writers'
// layouts (sizes in the local headers; sizes in descriptors after the data),
// a song stored in it past the block it begins in and another archive
// written right after it: the directory names the odd header, so the archive
// is carved whole and nothing inside it; the next archive is carved exactly.
// Where the end record lies further past the odd header than the finder
// reads ahead of the scan, the scan finds it as it reads on, and reads the
// device about once.
TEST_F(DeepScanTest, AHeaderThatTheDirectoryNamesKeepsTheArchiveWhole) {
    tb::Mp3Spec mp3;
    mp3.bitrates.assign(600, 9);  // over 512 frames of 417 bytes: one begins a sector
    tb::ZipSpec nextSpec;
    nextSpec.entries = {tb::StreamedEntry("x.txt", tb::Deflated(tb::WordText(30000, 5)), 8)};
    const std::vector<uint8_t> next = tb::Zip(nextSpec);
    const struct {
        const char* what;
        size_t at;  // in the second local header
        uint16_t sum, xorValue;
    } damages[] = {{"version needed 0x40", 4, 0, 0x40 ^ 20}, {"a bit of the method", 8, 0, 0x80},
                   {"name length + 4096", 26, 4096, 0}};
    for (const size_t stored : {size_t(400000), size_t(10 << 20)})
    for (const bool streamed : {false, true}) {
        tb::ZipSpec spec;
        spec.entries = {tb::StreamedEntry("a.txt", tb::Deflated(tb::WordText(20000, 1)), 8),
                        tb::StreamedEntry("b.txt", tb::Deflated(tb::WordText(300000, 2)), 8),
                        tb::StreamedEntry("c.bin", tb::Filler(stored, 3, true), 0),
                        tb::StreamedEntry("d.mp3", tb::Mp3(mp3), 0)};
        for (tb::ZipEntry& e : spec.entries) e.descriptor = streamed;
        const std::vector<uint8_t> whole = tb::Zip(spec);
        ASSERT_GT(whole.size(), 100000u);
        const uint64_t header = 30 + 5 + spec.entries[0].data.size() + (streamed ? 16 : 0);
        ASSERT_EQ(whole[header + 4], 20);
        for (const auto& d : damages) {
            if (stored > 400000 && d.sum == 0) continue;  // one damage is enough there
            SCOPED_TRACE(std::string(d.what) + (streamed ? ", streamed" : ", sizes in the headers") +
                         (stored > 400000 ? ", far end record" : ""));
            std::vector<uint8_t> zip = whole;
            const uint16_t field = plm::ByteView(zip.data(), zip.size()).u16(header + d.at);
            tb::PutU16(zip, header + d.at, uint16_t((field + d.sum) ^ d.xorValue));
            const uint64_t nextSector = 16 + (zip.size() + 511) / 512;
            const uint64_t sectors = nextSector + 800;
            TearDown();
            SetUp();
            Volume(sectors, [&](tb::SparseImage& image) {
                image.Write(16 * 512, zip);
                image.Write(nextSector * 512, next);
            });
            SwitchAll();
            ExpectReadOnce(ScanCountingReads("\\\\.\\q:", sectors), sectors);
            EXPECT_EQ((std::vector<Carved>{{kDeepZip, 16, uint32_t(zip.size())},
                                           {kDeepZip, nextSector, uint32_t(next.size())}}),
                      Files());
        }
    }
}

// An archive whose directory and end record are readable, one local header
// lost (an unreadable sector, or another file written over it, perhaps from
// a sector start in the last bytes of the entry before): the directory names
// every entry and says where the archive ends, so the loss costs that sector
// (and the entry it spoils) and never the entries after it, however far on
// the next record lies. The file written over the header is carved too.
// The disk is read once also where the end record lies further on than the
// walk reads ahead of the scan: an entry that the directory, met only as the
// scan reads on, places behind the scan, a file found inside it, is proven
// by what the scan summed of its data as it read.
TEST_F(DeepScanTest, AnIntactDirectoryCarriesTheArchiveOverALostLocalHeader) {
    tb::Mp3Spec mp3;
    mp3.bitrates.assign(600, 9);  // frames of 417 bytes: some begin a sector
    const std::vector<uint8_t> jpeg = tb::Jpeg(tb::JpegSpec());
    tb::ZipSpec otherSpec;
    otherSpec.entries = {tb::SizedEntry("x.txt", tb::Deflated(tb::WordText(20000, 5)), 8)};
    const std::vector<uint8_t> other = tb::Zip(otherSpec);
    // The layouts the rows lose a header of, made once: a picture of 1.2 MB
    // deflated between two texts, and three songs stored; each entry as the
    // writer's kind of entry makes it (sizes in the headers, or streamed).
    const tb::Bytes picture = tb::Deflated(tb::Filler(1200000, 3)), song = tb::Mp3(mp3);
    using Entry = tb::ZipEntry (*)(const std::string&, tb::Bytes, uint16_t);
    const auto pictureBetweenTexts = [&](Entry entry) {
        return std::vector<tb::ZipEntry>{entry("a.txt", tb::Deflated(tb::WordText(40000, 2)), 8),
                                         entry("image1.jpeg", picture, 8),
                                         entry("b.txt", tb::Deflated(tb::WordText(9000, 4)), 8)};
    };
    const auto songs = [&](Entry entry) {
        return std::vector<tb::ZipEntry>{entry("a.mp3", song, 0), entry("b.mp3", song, 0), entry("c.mp3", song, 0)};
    };
    // Recordings of 12 MiB stored, the first header on a sector start: the
    // archive's end record lies further past a lost middle header than the
    // walk reads ahead of the scan. What the bytes of such data hold now and
    // then stands at sector starts far into the later two: an MPEG frame
    // that nothing follows, and a picture.
    const auto recordings = [&](Entry entry) {
        constexpr size_t kBytes = 12 << 20;
        tb::Bytes b = tb::Filler(kBytes, 6, true), c = tb::Filler(kBytes, 7, true);
        const tb::Bytes frame = [&] {
            tb::Mp3Spec one;
            one.bitrates = {9};
            return tb::Mp3(one);
        }();
        // b's data begins 35 bytes past a sector start, c's 70.
        std::copy(frame.begin(), frame.end(), b.begin() + (6 << 20) + 477);
        std::copy(jpeg.begin(), jpeg.end(), c.begin() + (9 << 20) + 442);
        return std::vector<tb::ZipEntry>{entry("a.bin", tb::Filler(kBytes, 5, true), 0), entry("b.bin", b, 0),
                                         entry("c.bin", c, 0)};
    };
    enum Loss { Unreadable, WrittenOver, ArchiveOver };
    const struct {
        const char* what;
        std::vector<tb::ZipEntry> entries;
        size_t lost;      // the entry whose local header is lost
        Loss loss;
        // The sector holds the end of the entry before's data too (a file
        // written over the header begins at that sector's start).
        bool dataEndToo;
        bool sizesTwice = false;  // streamed entries state their sizes in their local headers too
    } cases[] = {
        // A document as Python's zipfile writes it: sizes in the local
        // headers, no descriptors, a picture deflated to 1.2 MB.
        {"a document's picture of 1.2 MB deflated, its header unreadable with the text's end before it",
         {tb::SizedEntry("[Content_Types].xml", tb::Deflated(tb::WordText(1500, 1)), 8),
          tb::SizedEntry("word/styles.xml", tb::Deflated(tb::WordText(40000, 2)), 8),
          tb::SizedEntry("word/media/image1.jpeg", picture, 8),
          tb::SizedEntry("word/document.xml", tb::Deflated(tb::WordText(9000, 4)), 8)},
         2, Unreadable, true},
        // Info-ZIP on a pipe: sizes in the local headers and again after
        // the data.
        {"sizes stated twice, a picture of 1.2 MB deflated, its header unreadable",
         pictureBetweenTexts(tb::StreamedEntry),
         1, Unreadable, false, true},
        // The sector holds the descriptor before the lost header too, its
        // sizes stated in the header as well; the record after that header
        // lies more than a mebibyte on.
        {"sizes stated twice, a picture of 1.2 MB deflated, its header and the descriptor before it unreadable",
         pictureBetweenTexts(tb::StreamedEntry),
         1, Unreadable, true, true},
        {"sizes stated twice, a picture written over the header of a picture of 1.2 MB deflated",
         pictureBetweenTexts(tb::StreamedEntry),
         1, WrittenOver, false, true},
        // Each record after the header the file was written over lies more
        // than a mebibyte on, and the file breaks the stream before it.
        {"to a file, a picture written from a sector start in the text's end over a 1.2 MB picture's header",
         pictureBetweenTexts(tb::SizedEntry),
         1, WrittenOver, true},
        {"sizes stated twice, a picture written from a sector start in the text's end over a 1.2 MB picture's header",
         pictureBetweenTexts(tb::StreamedEntry),
         1, WrittenOver, true, true},
        {"on a pipe, an archive written from a sector start in the text's end over the last entry's header, 5 MB",
         {tb::StreamedEntry("a.txt", tb::Deflated(tb::WordText(9000, 4)), 8),
          tb::StreamedEntry("b.txt", tb::Deflated(tb::WordText(40000, 2)), 8),
          tb::StreamedEntry("rec.wav", tb::Deflated(tb::Filler(5 << 20, 3)), 8)},
         2, ArchiveOver, true},
        {"songs stored, the middle one's header unreadable",
         songs(tb::SizedEntry),
         1, Unreadable, false},
        {"songs stored on a pipe, the middle one's header and the descriptor before it unreadable",
         songs(tb::StreamedEntry),
         1, Unreadable, true},
        {"songs stored, a picture written over the middle one's header",
         songs(tb::SizedEntry),
         1, WrittenOver, false},
        {"songs stored, an archive written over the middle one's header",
         songs(tb::SizedEntry),
         1, ArchiveOver, false},
        {"recordings of 12 MiB stored, a picture written over the middle one's header",
         recordings(tb::SizedEntry),
         1, WrittenOver, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tb::ZipSpec spec;
        spec.entries = c.entries;
        // Where the lost header lands: on a sector start, or inside a sector
        // that holds the end of the data before it too (a file written over
        // it begins at that sector's start).
        uint64_t header = 0;
        for (tb::ZipEntry& e : spec.entries) e.sizesInHeader = c.sizesTwice;
        for (size_t n = 0; n < c.lost; ++n)
            header += 30 + spec.entries[n].name.size() + spec.entries[n].data.size() + (spec.entries[n].descriptor ? 16 : 0);
        const uint64_t want = c.dataEndToo ? 300 : 0;
        spec.entries[0].name.insert(0, (512 + want - header % 512) % 512, 'd');
        header += (512 + want - header % 512) % 512;
        ASSERT_EQ(header % 512, want);
        std::vector<uint8_t> zip = tb::Zip(spec);
        ASSERT_EQ(plm::ByteView(zip.data(), zip.size()).u32(header), 0x04034B50u);
        const uint64_t fileAt = header - header % 512;
        if (c.loss == WrittenOver) std::copy(jpeg.begin(), jpeg.end(), zip.begin() + long(fileAt));
        if (c.loss == ArchiveOver) std::copy(other.begin(), other.end(), zip.begin() + long(fileAt));
        const uint64_t sectors = 16 + zip.size() / 512 + 2000;
        TearDown();
        SetUp();
        {
            tb::SparseImage image(dir + "\\disk.img", sectors * 512);
            image.Write(16 * 512, zip);
        }
        const std::string bad = std::to_string(16 + header / 512);
        Install(c.loss == Unreadable ? tb::DiskMapFile().Disk(0, "disk.img", true).Fault(0, "bad=" + bad)
                                     : tb::DiskMapFile().Disk(0, "disk.img", true));
        SwitchAll();
        // The data is read once. Of what the scan passed, the walk that the
        // directory takes back over it reads no header again (it kept what
        // it met of them); only the 4 KiB piece of the scan's sums that a
        // header it steps to lies in is read, for the CRC-32s of the ragged
        // ends of the entries on both sides.
        EXPECT_LE(ScanCountingReads("\\\\.\\PHYSICALDRIVE0", sectors), sectors * 512 + (4 << 10));
        std::vector<Carved> expected = {{kDeepZip, 16, uint32_t(zip.size())}};
        if (c.loss == WrittenOver) expected.push_back({kDeepJpg, 16 + header / 512, uint32_t(jpeg.size())});
        if (c.loss == ArchiveOver) expected.push_back({kDeepZip, 16 + header / 512, uint32_t(other.size())});
        // The spoiled song's data, which no CRC-32 proves now, is examined:
        // its rest from a frame at a sector start is carved too.
        std::vector<Carved> files;
        for (const Carved& f : Files())
            if (f.type != kDeepMp3) files.push_back(f);
        EXPECT_EQ(expected, files);
    }
}

// Pictures or songs zipped to a file (each local header states its entry's
// sizes and CRC-32), the sectors from the last entry's last data byte to the
// archive's end unreadable, random bytes after it: that entry ends where its
// stated size says, in the unreadable tail. A picture's data start or a
// frame at a sector start inside the stated data is the entry's own and cuts
// nothing. Zipped on a pipe (sizes after the data), the last entry's data
// runs into that tail, where it ends: a picture there whose end lies in it is
// no file whole on its own. A sector unreadable inside the stated data too
// costs only itself: the record after that data, lost in the tail, takes its
// sector in wherever the walk ends (the look for the directory past it may
// wait for the scan to read on far past the tail).
TEST_F(DeepScanTest, ALastEntryEndsInItsUnreadableTail) {
    tb::Mp3Spec mp3;
    mp3.bitrates.assign(600, 9);
    tb::JpegSpec photo;
    photo.scans = {60000};
    tb::PngSpec pngSpec;
    pngSpec.idat = {30000};
    const std::vector<uint8_t> jpeg = tb::Jpeg(photo), png = tb::Png(pngSpec);
    tb::ZipSpec laterSpec;
    laterSpec.entries = {tb::SizedEntry("c.png", png, 0), tb::SizedEntry("d.png", png, 0)};
    const std::vector<uint8_t> later = tb::Zip(laterSpec);
    const struct {
        const char* what;
        std::vector<tb::ZipEntry> entries;
        size_t fileAt;  // where in the last entry's data a file begins, put on a sector start
        // An unreadable sector this far into the last entry's data too (0:
        // none), and 20 MiB more of the disk past the archive: the look for
        // the directory past the lost tail waits for the scan.
        uint64_t sectorIn = 0;
    } cases[] = {
        {"photos stored", {tb::SizedEntry("a.jpg", jpeg, 0), tb::SizedEntry("b.jpg", jpeg, 0)}, 0},
        {"pictures stored on a pipe", {tb::StreamedEntry("a.png", png, 0), tb::StreamedEntry("b.png", png, 0)}, 0},
        {"pictures stored", {tb::SizedEntry("a.png", png, 0), tb::SizedEntry("b.png", png, 0)}, 0},
        {"songs stored", {tb::SizedEntry("a.mp3", tb::Mp3(mp3), 0), tb::SizedEntry("b.mp3", tb::Mp3(mp3), 0)}, 0},
        // Python's deflate keeps a picture of random pixels as a stored
        // block, 5 bytes after the data's start.
        {"a document whose last picture is kept as a stored block",
         {tb::SizedEntry("word/document.xml", tb::Deflated(tb::WordText(30000, 1)), 8),
          tb::SizedEntry("word/media/image1.png", tb::Deflated(png, 6), 8)},
         5},
        // A recording longer than the scan's kept reads: its stream is read
        // once.
        {"a long recording deflated", {tb::SizedEntry("a.txt", tb::WordText(3000, 1), 0),
                                       tb::SizedEntry("rec.wav", tb::Deflated(tb::Filler(20 << 20, 6)), 8)}, 0},
        // The stated size carries the walk over a sector of the data to the
        // tail, however far the disk goes on.
        {"a long recording stored, a sector in its data",
         {tb::SizedEntry("a.txt", tb::WordText(3000, 1), 0), tb::SizedEntry("rec.wav", tb::Filler(5 << 20, 6), 0)},
         0, 4 << 20},
        {"a long recording deflated, a sector in its data",
         {tb::SizedEntry("a.txt", tb::WordText(3000, 1), 0),
          tb::SizedEntry("rec.wav", tb::Deflated(tb::Filler(5 << 20, 6)), 8)}, 0, 3 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tb::ZipSpec spec;
        spec.entries = c.entries;
        const size_t last = spec.entries.size() - 1;
        uint64_t dataAt = 0;
        const uint64_t descriptor = spec.entries[0].descriptor ? 16 : 0;
        for (size_t n = 0; n <= last; ++n)
            dataAt += 30 + spec.entries[n].name.size() + (n < last ? spec.entries[n].data.size() + descriptor : 0);
        const uint64_t pad = (512 - (dataAt + c.fileAt) % 512) % 512;
        spec.entries[0].name.insert(0, pad, 'd');
        dataAt += pad;
        const std::vector<uint8_t> zip = tb::Zip(spec);
        const uint64_t statedEnd = dataAt + spec.entries[last].data.size();
        ASSERT_EQ(zip[dataAt + c.fileAt], c.fileAt ? 0x89 : zip[dataAt]);
        const uint64_t sectors = 16 + zip.size() / 512 + 6000 + (c.sectorIn ? 40960 : 0);
        TearDown();
        SetUp();
        {
            tb::SparseImage image(dir + "\\disk.img", sectors * 512);
            image.Write(16 * 512, zip);
            image.Write(16 * 512 + zip.size(), tb::Filler(2 << 20, 9, true));
            // An archive of pictures 1 MiB on.
            image.Write((16 + zip.size() / 512 + 2048) * 512, later);
        }
        std::string bad = std::to_string(16 + (statedEnd - 1) / 512) + "-" + std::to_string(16 + (zip.size() - 1) / 512);
        if (c.sectorIn) bad = std::to_string(16 + (dataAt + c.sectorIn) / 512) + "," + bad;
        Install(tb::DiskMapFile().Disk(0, "disk.img", true).Fault(0, "bad=" + bad));
        SwitchAll();
        ExpectReadOnce(ScanCountingReads("\\\\.\\PHYSICALDRIVE0", sectors), sectors);
        const std::vector<Carved> files = Files();
        ASSERT_FALSE(files.empty());
        // The first unreadable sector it runs into, or the one its stated
        // end lies in.
        const uint64_t end = (descriptor ? (statedEnd - 1) / 512 : statedEnd / 512) + 1;
        EXPECT_EQ((Carved{kDeepZip, 16, uint32_t(end * 512)}), files.front());
        // A picture at the last entry's data start ends in the same sector:
        // the end chunk past it is another file's.
        for (const Carved& f : files) {
            if (f.type == kDeepPng && f.sector == 16 + dataAt / 512) {
                EXPECT_EQ((16 + end) * 512, f.sector * 512 + f.length) << "the picture at the data start";
            }
        }
    }
}

// What tells a broken archive's tail where its data ended, each on a disk
// far larger than a finder reads ahead of the scan, the directory lost: a
// local header that proves its own data, which the scan meets as it reads
// on; another archive's header, which the scan meets there too; a record
// right where a damaged entry's stream ends, one descriptor on.
TEST_F(DeepScanTest, WhatEndsABrokenArchivesDataIsMetAsTheScanReadsOn) {
    const std::vector<uint8_t> jpeg = tb::Jpeg(tb::JpegSpec());
    enum Kind { ProverPastAPicture, AnotherArchivesHeader, RecordNextToTheStreamsEnd };
    const struct {
        const char* what;
        Kind kind;
        // Entries between the picture and the two whole ones whose headers
        // prove nothing (Info-ZIP's bzip2 on a pipe, which keeps only what
        // does not compress stored): the first that proves lies past them,
        // all within what the walk reads ahead of the scan (the big entry
        // then 1 MiB).
        size_t unproving = 0;
    } cases[] = {
        // A stored 10 MiB entry whose last 35 bytes, its descriptor and the
        // next entry lie under a picture, two whole entries after it.
        {"a local header past a picture proves its data", ProverPastAPicture},
        {"a local header past a picture and seventeen entries that prove nothing proves its data",
         ProverPastAPicture, 17},
        // A stored entry cut 9 MiB in, random bytes, another archive's
        // directory headers, an unreadable sector 3 MiB on.
        {"another archive's header ends what the data may take in", AnotherArchivesHeader},
        // A deflated entry's descriptor zeroed, the next entry's stream too
        // long for its own descriptor to be looked for.
        {"a record one descriptor past a stream's end", RecordNextToTheStreamsEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tb::ZipSpec spec;
        if (c.kind == ProverPastAPicture)
            spec.entries = {tb::StreamedEntry("a.txt", tb::WordText(3000, 1), 0),
                            tb::StreamedEntry("big.bin", tb::Filler(c.unproving ? 1 << 20 : 10 << 20, 2, true), 0),
                            tb::StreamedEntry("x.bin", tb::Filler(4500, 3, true), 0),
                            tb::StreamedEntry("c.bin", tb::Filler(20000, 4, true), 0),
                            tb::StreamedEntry("d.bin", tb::Filler(20000, 5, true), 0)};
        else if (c.kind == AnotherArchivesHeader)
            spec.entries = {tb::StreamedEntry("a.txt", tb::WordText(3000, 1), 0),
                            tb::StreamedEntry("big.bin", tb::Filler(9 << 20, 2, true), 0)};
        else
            spec.entries = {tb::StreamedEntry("a.txt", tb::Deflated(tb::WordText(40000, 1)), 8),
                            tb::StreamedEntry("b.bin", tb::Deflated(tb::Filler(1200000, 2)), 8),
                            tb::StreamedEntry("c.txt", tb::Deflated(tb::WordText(9000, 3)), 8)};
        for (size_t n = 0; n < c.unproving; ++n)
            spec.entries.insert(spec.entries.end() - 2, tb::StreamedEntry("t" + std::to_string(n) + ".txt",
                                                                          tb::WordText(700 + 61 * n, uint32_t(n)), 12));
        // Where the big entry's data ends, and the entries' end (the
        // directory, lost, began there).
        uint64_t bigEnd = 0, entriesEnd = 0;
        for (size_t n = 0; n < spec.entries.size(); ++n) {
            entriesEnd += 30 + spec.entries[n].name.size() + spec.entries[n].data.size();
            if (n == 1) bigEnd = entriesEnd;
            entriesEnd += 16;
        }
        // The picture on a sector start 35 bytes before the big entry's data ends.
        const uint64_t pad = (512 + 35 - bigEnd % 512) % 512;
        if (c.kind == ProverPastAPicture) {
            spec.entries[0].name.insert(0, pad, 'd');
            bigEnd += pad;
            entriesEnd += pad;
        }
        std::vector<uint8_t> zip = tb::Zip(spec);
        zip.resize(entriesEnd);
        uint64_t length = entriesEnd, sectors = 16 + zip.size() / 512 + 6000;
        std::string faults;
        std::vector<Carved> others;
        std::vector<uint8_t> other;
        uint64_t otherAt = 0;
        if (c.kind == ProverPastAPicture) {
            std::copy(jpeg.begin(), jpeg.end(), zip.begin() + long(bigEnd - 35));
            ASSERT_LT(bigEnd - 35 + jpeg.size(), bigEnd + 16 + 30 + 5 + 4500);
            others.push_back({kDeepJpg, 16 + (bigEnd - 35) / 512, uint32_t(jpeg.size())});
            // No header after it begins a sector (where another archive would).
            for (uint64_t n = 2, header = bigEnd + 16; n < spec.entries.size(); ++n) {
                ASSERT_NE(header % 512, 0u) << spec.entries[n].name;
                header += 30 + spec.entries[n].name.size() + spec.entries[n].data.size() + 16;
            }
        } else if (c.kind == AnotherArchivesHeader) {
            // Cut 9 MiB into the big entry's data, the other archive 64 KiB on.
            zip.resize(bigEnd - 1000);
            tb::ZipSpec otherSpec;
            otherSpec.entries = {tb::StreamedEntry("o.bin", tb::Filler(3000, 7, true), 0),
                                 tb::StreamedEntry("p.bin", tb::Filler(3000, 8, true), 0),
                                 tb::StreamedEntry("q.bin", tb::Filler(3000, 9, true), 0)};
            other = tb::Zip(otherSpec);
            // What is left of it: its directory's headers, not its end record.
            other = std::vector<uint8_t>(other.end() - 22 - 3 * 51, other.end() - 22);
            otherAt = 16 * 512 + zip.size() + (64 << 10) + 100;
            const uint64_t bad = (otherAt + (3 << 20)) / 512;
            sectors = bad + 4000;
            faults = std::to_string(bad);
            length = 30 + 5 + 3000 + 16 + 30 + 7;  // nothing proves its data: up to where it begins
        } else {
            // a.txt's descriptor zeroed.
            const uint64_t aEnd = 30 + 5 + spec.entries[0].data.size();
            std::fill(zip.begin() + long(aEnd), zip.begin() + long(aEnd + 16), uint8_t(0));
        }
        TearDown();
        SetUp();
        {
            tb::SparseImage image(dir + "\\disk.img", sectors * 512);
            image.Write(16 * 512, zip);
            if (c.kind == AnotherArchivesHeader) {
                image.Write(16 * 512 + zip.size(), tb::Filler(size_t((sectors - 16) * 512 - zip.size()), 9, true));
                image.Write(otherAt, other);
            }
        }
        Install(faults.empty() ? tb::DiskMapFile().Disk(0, "disk.img", true)
                               : tb::DiskMapFile().Disk(0, "disk.img", true).Fault(0, "bad=" + faults));
        SwitchAll();
        Scan("\\\\.\\PHYSICALDRIVE0", 0, sectors);
        ExpectCompleteEnd(sectors);
        std::vector<Carved> files;
        for (const Carved& f : Files())
            if (f.type == kDeepZip || f.type == kDeepJpg) files.push_back(f);
        ASSERT_FALSE(files.empty());
        EXPECT_EQ((Carved{kDeepZip, 16, uint32_t(length)}), files[0]);
        for (const Carved& o : others) {
            const bool found = std::any_of(files.begin(), files.end(), [&](const Carved& f) {
                return f.type == o.type && f.sector == o.sector && (o.length == 0 || f.length == o.length);
            });
            EXPECT_TRUE(found) << o;
        }
    }
}

// A streamed archive cut inside a deflated entry's data, then free space
// (zeros, or the 0xFF of erased flash memory), then another streamed archive:
// the cut one ends where its surviving bytes do, and the next is carved whole.
TEST_F(DeepScanTest, ACutArchiveEndsWithItsBytesAndTheNextIsCarved) {
    const auto [whole, bData, bBytes] = TwoDeflatedTexts(60000, 200000, 3);
    tb::ZipSpec nextSpec;
    nextSpec.entries = {tb::StreamedEntry("x.bin", tb::Filler(30000, 5), 0),
                        tb::StreamedEntry("y.txt", tb::Deflated(tb::WordText(40000, 6)), 8)};
    const std::vector<uint8_t> next = tb::Zip(nextSpec);
    for (const uint8_t free : {uint8_t(0x00), uint8_t(0xFF)}) {
        SCOPED_TRACE(int(free));
        // Cut where its last surviving byte is not one of the free space's.
        uint64_t cut = bData + bBytes / 2;
        while (whole[cut - 1] == free) ++cut;
        const uint64_t nextSector = 16 + (cut + (600 << 10) + 511) / 512;
        TearDown();
        SetUp();
        Volume(4000, [&](tb::SparseImage& image) {
            image.Write(16 * 512, std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
            if (free) image.Write(16 * 512 + cut, std::vector<uint8_t>((nextSector - 16) * 512 - cut, free));
            image.Write(nextSector * 512, next);
        });
        SwitchAll();
        Scan("\\\\.\\q:", 0, 4000);
        ExpectCompleteEnd(4000);
        EXPECT_EQ((std::vector<Carved>{{kDeepZip, 16, uint32_t(cut)}, {kDeepZip, nextSector, uint32_t(next.size())}}),
                  Files());
    }
}

// A cut archive's length depends on its bytes alone, never on where it lies
// in the scan's blocks: the same archive, cut inside a deflated entry whose
// stream decodes on through the zeros after it, then more than a mebibyte of
// zeros and other bytes, is carved alike at places that differ in the block.
TEST_F(DeepScanTest, TheSameBytesAreMeasuredAlikeWhereverTheyLie) {
    const auto [whole, bData, bBytes] = TwoDeflatedTexts(30000, 300000, 7);
    const std::vector<uint8_t> zeros(1087488, 0);
    // A cut after which the stream takes every zero without breaking.
    uint64_t cut = bData + 20000;
    for (; cut < whole.size() - 1000; cut += 97) {
        std::vector<uint8_t> stream(whole.begin() + long(bData), whole.begin() + long(cut));
        if (stream.back() == 0) continue;
        tb::Append(stream, zeros);
        const tb::Inflation i = tb::Inflate(stream);
        if (!i.ended && i.taken == stream.size()) break;
    }
    ASSERT_LT(cut, whole.size() - 1000) << "no cut whose stream decodes the zeros";
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(cut));
    tb::Append(bytes, zeros);
    tb::Append(bytes, tb::Filler(200000, 9));
    std::vector<Carved> first;
    for (const uint64_t sector : {uint64_t(16), uint64_t(645), uint64_t(800 + 645 + 211), uint64_t(4 * 800 + 2)}) {
        SCOPED_TRACE(sector);
        TearDown();
        SetUp();
        constexpr uint64_t kSectors = 8 * 800;
        Volume(kSectors, [&](tb::SparseImage& image) { image.Write(sector * 512, bytes); });
        SwitchAll();
        Scan("\\\\.\\q:", 0, kSectors);
        ExpectCompleteEnd(kSectors);
        const std::vector<Carved> files = Files();
        ASSERT_FALSE(files.empty());
        EXPECT_EQ((Carved{kDeepZip, sector, uint32_t(cut)}), files[0]);
    }
}

// The device is read about once: what the search for a cut archive's end
// read ahead is taken from its finder's reads when the scan comes to it.
TEST_F(DeepScanTest, ACutArchiveCostsNoSecondRead) {
    const auto [whole, bData, bBytes] = TwoDeflatedTexts(200000, 200000, 11);
    const uint64_t cut = bData + bBytes / 2;
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(cut));
    tb::Append(bytes, tb::Filler(60 << 20, 13));
    const uint64_t sectors = (16 * 512 + bytes.size() + 511) / 512;
    Volume(sectors, [&](tb::SparseImage& image) { image.Write(16 * 512, bytes); });
    SwitchAll();
    const uint64_t read = ScanCountingReads("\\\\.\\q:", sectors);
    const std::vector<Carved> files = Files();
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(kDeepZip, files[0].type);
    // To where the stream breaks in the random bytes after the cut.
    EXPECT_GE(files[0].length, cut);
    EXPECT_LT(files[0].length, cut + (64 << 10));
    EXPECT_LT(read, sectors * 512 + (sectors * 512) / 50) << "bytes read for " << sectors * 512;
}

// A cut archive whose stream decodes on through the free space after it (zeros,
// or the 0xFF of erased flash) up to another file: the finder looks back over
// that run for where the free space began, which the scan and the finder have
// read already. The device is read about once, the archive ends at its cut
// and the file behind the free space is carved exactly.
TEST_F(DeepScanTest, TheLookBackOverFreeSpaceReadsNothingAgain) {
    const auto [whole, bData, bBytes] = TwoDeflatedTexts(30000, 300000, 7);
    tb::JpegSpec jpegSpec;
    jpegSpec.scans = {40000};
    tb::ZipSpec nextSpec;
    nextSpec.entries = {tb::StreamedEntry("x.txt", tb::Deflated(tb::WordText(50000, 9)), 8)};
    struct Case {
        uint8_t free;
        std::vector<uint8_t> next;
        int nextType;
    };
    const Case cases[] = {{0x00, tb::Jpeg(jpegSpec), kDeepJpg}, {0xFF, tb::Zip(nextSpec), kDeepZip}};
    // The free space runs over the end of the scan's first block.
    constexpr uint64_t kAt = 200, kGap = 300 << 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.free));
        // A cut after which the stream takes every free byte without breaking,
        // its last surviving byte not one of them.
        const std::vector<uint8_t> gap(kGap, c.free);
        uint64_t cut = bData + 20000;
        for (; cut < whole.size() - 1000; cut += 97) {
            if (whole[cut - 1] == c.free) continue;
            std::vector<uint8_t> stream(whole.begin() + long(bData), whole.begin() + long(cut));
            tb::Append(stream, gap);
            const tb::Inflation i = tb::Inflate(stream);
            if (!i.ended && i.taken == stream.size()) break;
        }
        ASSERT_LT(cut, whole.size() - 1000) << "no cut whose stream decodes the free space";
        const uint64_t nextSector = kAt + (cut + kGap + 511) / 512;
        const uint64_t sectors = nextSector + (c.next.size() + 511) / 512 + 16;
        TearDown();
        SetUp();
        {
            tb::SparseImage image(dir + "\\disk.img", sectors * 512);
            image.Write(kAt * 512, std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
            image.Write(kAt * 512 + cut, std::vector<uint8_t>((nextSector - kAt) * 512 - cut, c.free));
            image.Write(nextSector * 512, c.next);
        }
        Install(tb::DiskMapFile().Disk(0, "disk.img", true));
        SwitchAll();
        const uint64_t read = ScanCountingReads("\\\\.\\PHYSICALDRIVE0", sectors);
        ExpectReadOnce(read, sectors);
        const std::vector<Carved> expected = {{kDeepZip, kAt, uint32_t(cut)},
                                              {c.nextType, nextSector, uint32_t(c.next.size())}};
        EXPECT_EQ(expected, Files());
        // Outside a scan the finder has only its own reads: it looks back
        // over the run in a few requests, not one a sector (each may be a
        // seek on a failing disk).
        const std::unique_ptr<plm::Device> device =
            plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::Read);
        ASSERT_TRUE(device);
        uint32_t length = 0;
        const uint64_t requests = plm::DiskMap::Active()->ReadRequests(0);
        GetZipLength(*device, kAt * 512, &length);
        EXPECT_EQ(cut, length);
        EXPECT_LT(plm::DiskMap::Active()->ReadRequests(0) - requests, 50u);
    }
}

// A file that begins right where an archive was cut, in the block the
// archive begins in or past it, is never the archive's: a Word document, a
// jar or another streamed archive there is carved exactly, and the cut
// archive ends where it begins, or where its last whole record does. The
// same where an entry's stated size reaches over the cut and into an archive
// a little further on.
TEST_F(DeepScanTest, TheFileAtACutIsNeverTheArchives) {
    tb::ZipSpec cutSpec;
    cutSpec.entries = {tb::StreamedEntry("a.txt", tb::Deflated(tb::WordText(60000, 3)), 8),
                       tb::StreamedEntry("b.txt", tb::Deflated(tb::WordText(12 << 20, 4)), 8)};
    const std::vector<uint8_t> streamed = tb::Zip(cutSpec);
    tb::ZipSpec docSpec;
    docSpec.entries = {tb::StreamedEntry("[Content_Types].xml", tb::WordText(700, 5), 0),
                       tb::StreamedEntry("word/document.xml", tb::Deflated(tb::WordText(30000, 6)), 8)};
    for (auto& e : docSpec.entries) e.descriptor = false;
    const std::vector<uint8_t> doc = tb::Zip(docSpec);
    tb::ZipSpec nextSpec;
    nextSpec.entries = {tb::StreamedEntry("x.txt", tb::Deflated(tb::WordText(50000, 7)), 8),
                        tb::StreamedEntry("y.bin", tb::Filler(20000, 8), 0)};
    const std::vector<uint8_t> next = tb::Zip(nextSpec);
    // The same as Info-ZIP's zip -fz writes it to a pipe: ZIP64 sizes, and no
    // directory offset in its end record.
    tb::ZipSpec wideSpec = nextSpec;
    for (auto& e : wideSpec.entries) e.zip64 = e.sizesInHeader = true;
    wideSpec.directoryOffsetUnknown = true;
    const std::vector<uint8_t> nextWide = tb::Zip(wideSpec);
    // Sizes in the local headers and in descriptors, stored (a writer on a
    // pipe that knows each file's size before it writes it).
    tb::ZipSpec statedSpec;
    statedSpec.entries = {tb::StreamedEntry("a.bin", tb::Filler(300000, 9), 0),
                          tb::StreamedEntry("b.bin", tb::Filler(900000, 10), 0)};
    for (auto& e : statedSpec.entries) e.sizesInHeader = true;
    const std::vector<uint8_t> stated = tb::Zip(statedSpec);
    const uint64_t streamedCut = 600 * 1024, statedCut = 300000 + 35 + 16 + 35 + 200000 / 512 * 512 + 100;
    ASSERT_LT(streamedCut, streamed.size() - 100000);
    // Archives whose first entry's data ends `after` bytes before a sector
    // start, where the cut lies and another archive was written: the cut
    // leaves none, part or all of that entry's descriptor (16 bytes), and the
    // first bytes of the next local header. Then archives with sizes in their
    // local headers whose directory another archive overwrote, right at their
    // entries' end or 16 bytes on, one of them with a stated size 256 bytes
    // too large, one with its flag byte saying "sizes after the data".
    std::vector<std::vector<uint8_t>> atEntryEnds;
    atEntryEnds.reserve(8);
    std::vector<uint64_t> entryEnds;
    const uint64_t afters[] = {0, 12, 16, 20, 24};
    for (uint64_t after : afters) {
        tb::ZipSpec spec = cutSpec;
        const uint64_t end = 30 + spec.entries[0].name.size() + spec.entries[0].data.size();
        spec.entries[0].name.insert(0, (512 - (end + after) % 512) % 512, 'n');
        entryEnds.push_back(end + (512 - (end + after) % 512) % 512);
        atEntryEnds.push_back(tb::Zip(spec));
    }
    tb::ZipSpec sizedSpec;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        tb::ZipEntry e;
        e.name = name;
        e.data = tb::Deflated(tb::WordText(40000, uint32_t(name[0])));
        e.method = 8;
        sizedSpec.entries.push_back(e);
    }
    auto sizedEnd = [](const tb::ZipSpec& spec) {
        uint64_t end = 0;
        for (const tb::ZipEntry& e : spec.entries) end += 30 + e.name.size() + e.data.size();
        return end;
    };
    struct Sized {
        uint64_t gap;       // from the entries' end to the next archive
        size_t byte;        // in the last local header (0: no damage)
        uint32_t xorValue;  // into that byte, or 256 added to the stated size there
    };
    const Sized sizedCases[] = {{0, 0, 0}, {16, 0, 0}, {0, 18, 0}, {16, 18, 0}, {0, 6, 0x08}};
    std::vector<uint64_t> sizedEnds;
    for (const Sized& sc : sizedCases) {
        tb::ZipSpec spec = sizedSpec;
        const uint64_t end = sizedEnd(spec);
        spec.entries[0].name.insert(0, (512 - (end + sc.gap) % 512) % 512, 'n');
        std::vector<uint8_t> bytes = tb::Zip(spec);
        const uint64_t entriesEnd = sizedEnd(spec);
        const uint64_t last = entriesEnd - spec.entries.back().data.size() - spec.entries.back().name.size() - 30;
        if (sc.byte == 18) tb::PutU32(bytes, last + 18, plm::ByteView(bytes.data(), bytes.size()).u32(last + 18) + 256);
        else if (sc.byte) bytes[last + sc.byte] ^= uint8_t(sc.xorValue);
        sizedEnds.push_back(entriesEnd);
        atEntryEnds.push_back(bytes);
    }
    struct Case {
        const char* what;
        const std::vector<uint8_t>& archive;
        uint64_t cut;
        uint64_t gapSectors;  // random bytes between the cut and the next file
        const std::vector<uint8_t>& nextFile;
        int nextType;
        uint64_t shortest = 0, longest = 0;  // the cut archive's length, when not the cut
    };
    // Downloads as Python's zipfile writes them to a pipe, deleted, cut past
    // an entry's data by a file written at a sector start: past its
    // descriptor and into the next local header's name (43 bytes of it after
    // the fifth of stored entries, 45 after the fourth of deflated ones). A
    // small document (deflated parts, [Content_Types].xml first) or a jar
    // (META-INF/ first, streamed as the jar tool writes it) at the cut.
    auto cutPast = [](tb::ZipSpec spec, size_t entry, uint64_t past, uint64_t& cut) {
        uint64_t end = 0;
        for (size_t i = 0; i <= entry; ++i)
            end += 30 + spec.entries[i].name.size() + spec.entries[i].data.size() + (i < entry ? 16 : 0);
        const uint64_t pad = (512 - (end + past) % 512) % 512;
        spec.entries[0].name.insert(0, pad, 'n');
        cut = end + pad + past;
        return tb::Zip(spec);
    };
    tb::ZipSpec photosSpec, chaptersSpec, smallDocSpec, jarSpec;
    for (uint32_t k = 0; k < 7; ++k)
        photosSpec.entries.push_back(tb::StreamedEntry("photos/img_000" + std::to_string(k) + ".jpg",
                                                       tb::Filler(20000 + 1000 * k, 40 + k, true), 0));
    for (uint32_t k = 0; k < 6; ++k)
        chaptersSpec.entries.push_back(tb::StreamedEntry("docs/chapter_0" + std::to_string(k) + ".txt",
                                                         tb::Deflated(tb::WordText(30000, 50 + k)), 8));
    smallDocSpec.entries = {tb::SizedEntry("[Content_Types].xml", tb::Deflated(tb::WordText(1500, 61)), 8),
                            tb::SizedEntry("_rels/.rels", tb::Deflated(tb::WordText(600, 62)), 8),
                            tb::SizedEntry("word/document.xml", tb::Deflated(tb::WordText(135000, 63)), 8)};
    jarSpec.entries = {tb::StreamedEntry("META-INF/MANIFEST.MF", tb::Deflated(tb::WordText(300, 71)), 8),
                       tb::StreamedEntry("org/example/Main.class", tb::Deflated(tb::Filler(6000, 72)), 8),
                       tb::StreamedEntry("org/example/Util.class", tb::Deflated(tb::Filler(5000, 73)), 8)};
    const std::vector<uint8_t> smallDoc = tb::Zip(smallDocSpec), jar = tb::Zip(jarSpec);
    uint64_t photosCut = 0, chaptersCut = 0;
    const std::vector<uint8_t> photos = cutPast(photosSpec, 4, 16 + 43, photosCut);
    const std::vector<uint8_t> chapters = cutPast(chaptersSpec, 3, 16 + 45, chaptersCut);
    const std::vector<uint8_t> png = Png2048();
    const uint64_t e0 = entryEnds[0], e1 = entryEnds[1], e2 = entryEnds[2], e3 = entryEnds[3], e4 = entryEnds[4];
    const Case cases[] = {
        {"a document at the cut", streamed, streamedCut, 0, doc, kDeepDocx},
        {"a streamed archive at the cut", streamed, streamedCut, 0, next, kDeepZip},
        {"a stated size over the cut, an archive 20 sectors on", stated, statedCut, 20, next, kDeepZip},
        {"an archive where an entry's data ends", atEntryEnds[0], e0, 0, next, kDeepZip},
        {"a ZIP64 archive from a pipe where an entry's data ends", atEntryEnds[0], e0, 0, nextWide, kDeepZip},
        {"a document where an entry's data ends", atEntryEnds[0], e0, 0, doc, kDeepDocx},
        {"an archive 12 bytes into a descriptor", atEntryEnds[1], e1 + 12, 0, next, kDeepZip},
        {"a picture 12 bytes into a descriptor", atEntryEnds[1], e1 + 12, 0, png, kDeepPng},
        {"an archive right after a descriptor", atEntryEnds[2], e2 + 16, 0, next, kDeepZip},
        {"an archive 4 bytes into a local header", atEntryEnds[3], e3 + 20, 0, next, kDeepZip, e3 + 16, e3 + 16},
        {"an archive 8 bytes into a local header", atEntryEnds[4], e4 + 24, 0, doc, kDeepDocx, e4 + 16, e4 + 16},
        {"over a directory", atEntryEnds[5], sizedEnds[0], 0, next, kDeepZip},
        {"over a directory, a ZIP64 archive from a pipe", atEntryEnds[5], sizedEnds[0], 0, nextWide, kDeepZip},
        {"over a directory 16 bytes on", atEntryEnds[6], sizedEnds[1] + 16, 0, doc, kDeepDocx, sizedEnds[1],
         sizedEnds[1] + 16},
        {"over a directory, a stated size too large", atEntryEnds[7], sizedEnds[2], 0, next, kDeepZip},
        {"16 bytes on, a stated size too large", atEntryEnds[8], sizedEnds[3] + 16, 0, next, kDeepZip,
         sizedEnds[3], sizedEnds[3] + 16},
        {"over a directory, sizes said to follow", atEntryEnds[9], sizedEnds[4], 0, doc, kDeepDocx},
        {"a document 59 bytes past a stored entry's data", photos, photosCut, 0, smallDoc, kDeepDocx,
         photosCut - 43, photosCut},
        {"a jar 61 bytes past a deflated entry's data", chapters, chaptersCut, 0, jar, kDeepJar, chaptersCut - 45,
         chaptersCut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t nextSector = 16 + (c.cut + 511) / 512 + c.gapSectors;
        TearDown();
        SetUp();
        Volume(6000, [&](tb::SparseImage& image) {
            image.Write(16 * 512, std::vector<uint8_t>(c.archive.begin(), c.archive.begin() + long(c.cut)));
            image.Write(16 * 512 + c.cut, tb::Filler((nextSector - 16) * 512 - c.cut, 11));
            image.Write(nextSector * 512, c.nextFile);
        });
        SwitchAll();
        Scan("\\\\.\\q:", 0, 6000);
        ExpectCompleteEnd(6000);
        const uint32_t cutLength = uint32_t(c.gapSectors ? (nextSector - 16) * 512 : c.cut);
        const std::vector<Carved> files = Files();
        EXPECT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
        if (files.size() != 2) continue;
        EXPECT_EQ(files[0].type, kDeepZip);
        EXPECT_EQ(files[0].sector, 16u);
        if (c.longest) {
            EXPECT_GE(files[0].length, c.shortest);
            EXPECT_LE(files[0].length, c.longest);
        } else {
            EXPECT_EQ(files[0].length, cutLength);
        }
        EXPECT_EQ(files[1], (Carved{c.nextType, nextSector, uint32_t(c.nextFile.size())}));
    }
}

// Entries that only their descriptor ends (stored without sizes, encrypted,
// compressed by a method the scan does not decode) cut in random bytes: the
// search for each one's end goes on as the scan reads, which reads the
// device once, and each archive ends where its proven part does.
TEST_F(DeepScanTest, CutEntriesThatOnlyADescriptorEndsCostNoSecondRead) {
    constexpr uint64_t kSectors = 160000;  // 78 MiB
    struct Archive {
        uint64_t sector;
        tb::ZipEntry entry;
    };
    std::vector<Archive> archives = {{16, tb::StreamedEntry("stored.bin", tb::Filler(300000, 1), 0)},
                                     {30000, tb::StreamedEntry("secret.txt", tb::Filler(300000, 2), 8)},
                                     {60000, tb::StreamedEntry("packed.bz2", tb::Filler(300000, 3), 12)}};
    archives[1].entry.encrypted = true;
    Volume(kSectors, [&](tb::SparseImage& image) {
        image.Write(0, tb::Filler(kSectors * 512, 4));
        for (const Archive& a : archives) {
            tb::ZipSpec spec;
            spec.entries = {a.entry};
            const std::vector<uint8_t> whole = tb::Zip(spec);
            image.Write(a.sector * 512, std::vector<uint8_t>(whole.begin(), whole.begin() + 100000));
        }
    });
    SwitchAll();
    const uint64_t read = ScanCountingReads("\\\\.\\q:", kSectors);
    ExpectReadOnce(read, kSectors);
    std::vector<Carved> zips;
    for (const Carved& c : Files())
        if (c.type == kDeepZip) zips.push_back(c);
    std::vector<Carved> expected;
    for (const Archive& a : archives) expected.push_back({kDeepZip, a.sector, uint32_t(30 + a.entry.name.size())});
    EXPECT_EQ(expected, zips);
}

// An archive longer than the finders' reads that the scan keeps is read
// once: a jar streamed to a pipe, whose walk finds each entry's descriptor by
// reading its data, reads no further ahead of the scan than those reads hold;
// what the walk of thousands of entries of stated sizes read at each header
// stays until the scan comes to it; one deflated entry whose sizes its header
// states, with a picture in a stored block far from its start, has its check
// fed as the scan reads, not from its start again when the picture turns up.
// Each archive is carved whole, and nothing inside it.
TEST_F(DeepScanTest, AnArchiveLongerThanTheKeptReadsIsReadOnce) {
    constexpr uint64_t MiB = 1 << 20;
    const std::vector<uint8_t> png = Png2048();
    struct Row {
        const char* what;
        std::vector<uint8_t> zip;
    };
    std::vector<Row> rows;
    {
        const std::vector<uint8_t> part = tb::Deflated(tb::Filler(4 * MiB, 30, true), 0);
        tb::ZipSpec spec;
        for (uint32_t k = 0; k < 18; ++k)
            spec.entries.push_back(tb::StreamedEntry("lib/part" + std::to_string(k) + ".bin", part, 8));
        rows.push_back({"a jar streamed to a pipe", tb::Zip(spec)});
    }
    {
        const std::vector<uint8_t> part = tb::Deflated(tb::Filler(20000, 31, true), 0);
        tb::ZipSpec spec;
        for (uint32_t k = 0; k < 3600; ++k) {
            tb::ZipEntry e;
            e.name = "src/file" + std::to_string(k) + ".c";
            e.data = part;
            e.method = 8;
            spec.entries.push_back(e);
        }
        rows.push_back({"thousands of entries of stated sizes", tb::Zip(spec)});
    }
    {
        std::vector<uint8_t> content = tb::Filler(80 * MiB, 40, true);
        std::copy(png.begin(), png.end(), content.end() - long(2 * MiB));
        tb::ZipEntry e;
        e.data = tb::Deflated(content, 0);
        e.method = 8;
        // A name that puts the picture, kept as it is, at a sector's start.
        const auto at = std::search(e.data.begin(), e.data.end(), png.begin(), png.begin() + 16) - e.data.begin();
        e.name = "logs.tar" + std::string((1024 - (30 + 8 + at) % 512) % 512, 'x');
        tb::ZipSpec spec;
        spec.entries = {e};
        rows.push_back({"one entry of a stated size", tb::Zip(spec)});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        const uint64_t sectors = 16 + (row.zip.size() + 511) / 512 + 2048;
        Volume(sectors, [&](tb::SparseImage& image) { image.Write(16 * 512, row.zip); });
        SwitchAll();
        const uint64_t read = ScanCountingReads("\\\\.\\q:", sectors);
        EXPECT_LE(read, sectors * 512 + sectors * 512 / 50) << "bytes read for " << sectors * 512;
        EXPECT_EQ((std::vector<Carved>{{kDeepZip, 16, uint32_t(row.zip.size())}}), Files());
    }
}

// A cut archive whose end is pending, and behind it a song longer than the
// archive's finder reads ahead of the scan, whose finder walks its frames:
// the scan looks for the archive's end in what that finder read, and the
// device is read about once.
TEST_F(DeepScanTest, WhatAFinderReadWhileAnEndIsPendingIsNotReadAgain) {
    constexpr uint64_t kSectors = 32768;  // 16 MiB
    tb::ZipSpec spec;
    spec.entries = {tb::StreamedEntry("stored.bin", tb::Filler(300000, 1), 0)};
    const std::vector<uint8_t> whole = tb::Zip(spec);
    tb::Mp3Spec song;
    song.bitrates.assign(12000, 14);  // 320 kbit/s, 12.5 MB
    const std::vector<uint8_t> mp3 = tb::Mp3(song);
    const uint64_t songSector = 16 + 200;
    Volume(kSectors, [&](tb::SparseImage& image) {
        image.Write(0, tb::Filler(kSectors * 512, 4, true));
        image.Write(16 * 512, std::vector<uint8_t>(whole.begin(), whole.begin() + 100000));
        image.Write(songSector * 512, mp3);
    });
    SwitchAll();
    const uint64_t read = ScanCountingReads("\\\\.\\q:", kSectors);
    ExpectReadOnce(read, kSectors);
    const std::vector<Carved> files = Files();
    ASSERT_GE(files.size(), 2u);
    EXPECT_EQ((Carved{kDeepZip, 16, 30 + 10}), files[0]);
    EXPECT_EQ(kDeepMp3, files[1].type);
    EXPECT_EQ(songSector, files[1].sector);
    EXPECT_GE(files[1].length, mp3.size());
}

// Archives cut inside a stored entry in the device's last blocks: the search
// for each one's end runs to the device's end, over what the searches before
// it read, which serves it; no search asks past the end that the first found.
TEST_F(DeepScanTest, SearchesThatRunToTheDevicesEndReadItOnce) {
    constexpr uint64_t kSectors = 5 * 800 + 600;  // the last block three quarters full
    std::vector<uint64_t> sectors;
    {
        tb::SparseImage image(dir + "\\disk.img", kSectors * 512);
        image.Write(0, tb::Filler(kSectors * 512, 5));
        for (uint32_t i = 0; i < 6; ++i) {
            tb::ZipSpec spec;
            spec.entries = {tb::StreamedEntry("s" + std::to_string(i) + ".bin", tb::Filler(300000, 10 + i), 0)};
            const std::vector<uint8_t> whole = tb::Zip(spec);
            sectors.push_back(3250 + 100 * i);
            image.Write(sectors.back() * 512, std::vector<uint8_t>(whole.begin(), whole.begin() + 50000));
        }
    }
    Install(tb::DiskMapFile().Disk(0, "disk.img", true));
    SwitchAll();
    const uint64_t read = ScanCountingReads("\\\\.\\PHYSICALDRIVE0", kSectors);
    ExpectReadOnce(read, kSectors);
    // A request a block, the first search's for the last; none past the end.
    EXPECT_LE(plm::DiskMap::Active()->ReadRequests(0), 6u + 2u);
    std::vector<Carved> zips, expected;
    for (const Carved& c : Files())
        if (c.type == kDeepZip) zips.push_back(c);
    for (const uint64_t s : sectors) expected.push_back({kDeepZip, s, 30 + 6});
    EXPECT_EQ(expected, zips);
}

// A stored entry far longer than a finder reads ahead of the scan, holding
// pictures at sector starts (one in the scan's block where the archive
// begins): the scan looks for its end as it reads on. Whole, the archive is
// carved whole and nothing inside it; cut, it ends where its proven part
// does, and the pictures that survive in it are carved, numbered in the
// order of the device.
TEST_F(DeepScanTest, AnEndFarAheadIsFoundAsTheScanReadsOn) {
    const std::vector<uint8_t> png = Png2048();
    std::vector<uint8_t> data = tb::Filler(12 << 20, 21);
    const uint64_t name = 30 + 9;  // the stored entry's data, from the archive's start
    std::vector<uint64_t> pictures;  // from the archive's start, on sector starts
    for (uint64_t at = 64 << 10; at < data.size(); at = at < (1 << 20) ? 1 << 20 : at + (1 << 20)) {
        pictures.push_back((at + name + 511) / 512 * 512);
        std::copy(png.begin(), png.end(), data.begin() + long(pictures.back() - name));
    }
    tb::ZipSpec spec;
    spec.entries = {tb::StreamedEntry("photos.ab", data, 0), tb::StreamedEntry("notes.txt", tb::WordText(900, 22), 0)};
    const std::vector<uint8_t> whole = tb::Zip(spec);
    constexpr uint64_t kSectors = 40000;
    const uint64_t afterSector = 16 + (whole.size() + 511) / 512 + 100;
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "whole");
        const uint64_t kept = cut ? (10 << 20) + 100 : whole.size();
        TearDown();
        SetUp();
        Volume(kSectors, [&](tb::SparseImage& image) {
            image.Write(16 * 512, std::vector<uint8_t>(whole.begin(), whole.begin() + long(kept)));
            if (cut) image.Write(16 * 512 + kept, tb::Filler(afterSector * 512 - 16 * 512 - kept, 23));
            image.Write(afterSector * 512, png);
        });
        SwitchAll();
        WatchCount();
        Scan("\\\\.\\q:", 0, kSectors);
        ExpectCompleteEnd(kSectors);
        // The count grew as files were found while the end was pending, and
        // what proved to lie inside the archive was taken off it again.
        EXPECT_EQ(Files().size(), g_qwCarvedFileCount.load());
        if (cut) {
            EXPECT_GE(mostShown.load(), 9u);
        }
        // Cut, the stored entry keeps its bytes up to the first picture that
        // begins a sector: nothing ends it before.
        std::vector<Carved> expected = {{kDeepZip, 16, uint32_t(cut ? pictures[0] : whole.size())}};
        if (cut)
            for (const uint64_t at : pictures)
                if (at + png.size() <= kept) expected.push_back({kDeepPng, 16 + at / 512, uint32_t(png.size())});
        expected.push_back({kDeepPng, afterSector, uint32_t(png.size())});
        std::vector<Carved> files;  // random bytes may pass for a frame of sound here and there
        for (const Carved& c : Files())
            if (c.type == kDeepZip || c.type == kDeepPng) files.push_back(c);
        EXPECT_EQ(expected, files);
        // Numbers follow the device's order: the last picture has the last.
        for (DeepScanNode* f : Folders())
            for (DeepScanNode* n = f->pChild; n; n = n->pNext) {
                if (n->qwStartOffset == afterSector * 512) {
                    EXPECT_EQ(DeepFileName(kDeepPng, int(expected.size()) - 2), std::string(n->szName));
                }
            }
        if (cut) {
            // A cancel while the end is pending files the archive at its
            // guess, and what waited behind it, before the window may read
            // the tree.
            TearDown();
            SetUp();
            Volume(kSectors, [&](tb::SparseImage& image) {
                image.Write(16 * 512, std::vector<uint8_t>(whole.begin(), whole.begin() + long(kept)));
                image.Write(16 * 512 + kept, tb::Filler(afterSector * 512 - 16 * 512 - kept, 23));
            });
            SwitchAll();
            CancelAtReading(12);
            Scan("\\\\.\\q:", 0, kSectors);
            EXPECT_FALSE(g_bWorkerRunning);
            EXPECT_FALSE(g_bCancelRequest);
            const std::vector<Carved> cancelled = Files();
            ASSERT_FALSE(cancelled.empty());
            EXPECT_EQ((Carved{kDeepZip, 16, uint32_t(name)}), cancelled[0]);
        }
    }
}

// A descriptor that stands whole after a stored entry's data ends the entry,
// also where it lies past what the finder reads ahead of the scan, and its
// CRC-32 says whether the data is the entry's own: a picture that was the
// entry's data when it was written is the archive's; one written over the
// data later (the archive's directory lost too) leaves the descriptor's
// sizes right and its CRC wrong: the data is damaged, the archive still
// ends at its descriptor, and the picture, and the file after the archive,
// are carved. Where a sector of the data does not read, the CRC cannot be
// told, and the sizes prove it.
TEST_F(DeepScanTest, AStoredEntrysDescriptorFarAheadEndsItAndItsCrcSaysWhatIsItsOwn) {
    const std::vector<uint8_t> png = Png2048();
    constexpr uint64_t kSectors = 50000;
    const uint64_t name = 30 + 9;
    enum Picture { None, WrittenOver, Held };  // at 1 MiB into the data
    enum Bad { Sound, InData, InDescriptor };  // a sector of the data at 10 MiB, or the descriptor's
    const struct {
        uint64_t entryBytes;
        Picture picture;
        Bad bad;
        bool directory = false;  // kept (else overwritten by random bytes)
        bool sized = false;      // the sizes in the local header, no descriptor
    } cases[] = {{6 << 20, WrittenOver, Sound},       {12 << 20, WrittenOver, Sound},
                 {12 << 20, Held, Sound},             {12 << 20, None, InData},
                 // Data that no CRC proves is examined: a picture over it is
                 // carved, the archive spanning it still.
                 {12 << 20, WrittenOver, InData},     {12 << 20, WrittenOver, Sound, true},
                 {12 << 20, WrittenOver, Sound, true, true},
                 // The directory (in the sector after) names the entry: its
                 // sizes hold across the unreadable descriptor.
                 {(12 << 20) + 512 - 55, None, InDescriptor, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entryBytes << " picture " << c.picture << " bad " << c.bad
                                        << " directory " << c.directory << " sized " << c.sized);
        std::vector<uint8_t> data = tb::Filler(size_t(c.entryBytes), 31);
        const uint64_t pictureAt = ((1 << 20) + name + 511) / 512 * 512 - name;
        if (c.picture != None) std::copy(png.begin(), png.end(), data.begin() + long(pictureAt));
        tb::ZipSpec spec;
        const std::vector<uint8_t> written = c.picture == Held ? data : tb::Filler(size_t(c.entryBytes), 31);
        spec.entries = {tb::StreamedEntry("photos.ab", written, 0)};
        if (c.sized) spec.entries[0].descriptor = false;
        std::vector<uint8_t> zip = tb::Zip(spec);
        // The descriptor as the entry was written; the data as it is now.
        std::copy(data.begin(), data.end(), zip.begin() + long(name));
        const uint64_t directory = name + c.entryBytes + (c.sized ? 0 : 16);
        const uint64_t kept = c.directory ? zip.size() : directory;
        const uint64_t afterSector = 16 + (kept + 511) / 512 + 20;
        TearDown();
        SetUp();
        {
            tb::SparseImage image(dir + "\\disk.img", kSectors * 512);
            image.Write(16 * 512, std::vector<uint8_t>(zip.begin(), zip.begin() + long(kept)));
            image.Write(16 * 512 + kept, tb::Filler(size_t(afterSector * 512 - 16 * 512 - kept), 32));
            image.Write(afterSector * 512, png);
        }
        const uint64_t bad = 16 + (c.bad == InDescriptor ? name + c.entryBytes : name + (10 << 20)) / 512;
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", true);
        if (c.bad != Sound) map.Fault(0, "bad=" + std::to_string(bad) + "-" + std::to_string(bad));
        Install(map);
        SwitchAll();
        Scan("\\\\.\\PHYSICALDRIVE0", 0, kSectors);
        ExpectCompleteEnd(kSectors);
        std::vector<Carved> expected = {{kDeepZip, 16, uint32_t(kept)}};
        if (c.picture == WrittenOver)
            expected.push_back({kDeepPng, 16 + (name + pictureAt) / 512, uint32_t(png.size())});
        expected.push_back({kDeepPng, afterSector, uint32_t(png.size())});
        std::vector<Carved> files;  // random bytes may pass for a frame of sound here and there
        for (const Carved& f : Files())
            if (f.type == kDeepZip || f.type == kDeepPng) files.push_back(f);
        EXPECT_EQ(expected, files);
    }
}

// A stored entry's data shows no end of its own: a picture, a program's zero
// pages may all be its data. Where its descriptor is not found, the
// unreadable sector its data may run into is taken in, whatever lies on the
// way, but one behind another archive's record, or one in free space; the
// archive's own tail in the sector (its last data, its descriptor, directory
// and end record) with it. A descriptor that stands whole after the data
// ends the entry however the data was damaged (a picture or another archive
// written over it, its CRC-32 changed): the archive keeps its bytes to there,
// the file written over it is carved, and a sector far past it is none of
// its. The first unreadable stretch the data runs into is the last it takes
// in (a deleted download whose tail, its last data and descriptor, no longer
// reads): a sector further on, inside a file of no carved type, is none of
// its, however many bytes follow. A file that the scan carves whole on its
// own, begun at a sector start in the data with no descriptor after it,
// ends the entry there.
TEST_F(DeepScanTest, AStoredEntryWithoutAnEndTakesInTheSectorItsDataMayRunInto) {
    tb::JpegSpec jpegSpec;
    jpegSpec.scans = {20000};
    const std::vector<uint8_t> jpeg = tb::Jpeg(jpegSpec), png = Png2048();
    constexpr uint64_t kSectors = 40000;
    tb::ZipSpec spec;
    spec.entries = {tb::StreamedEntry("a.txt", tb::WordText(3000, 1), 0),
                    tb::StreamedEntry("big.bin", tb::Filler(3 << 20, 5, true), 0)};
    const uint64_t dataAt = 30 + 5 + 3000 + 16 + 30 + 7, dataEnd = dataAt + (3 << 20);
    const std::vector<uint8_t> whole = tb::Zip(spec);
    const uint64_t pictureAt = (dataAt + (1 << 20) + 511) / 512 * 512;
    tb::ZipSpec otherSpec;
    otherSpec.entries = {tb::StreamedEntry("c.txt", tb::WordText(5000, 3), 0)};
    const std::vector<uint8_t> other = tb::Zip(otherSpec);
    tb::ZipSpec remainsSpec;
    remainsSpec.entries = {tb::StreamedEntry("r.txt", tb::WordText(30000, 7), 0),
                           tb::StreamedEntry("s.txt", tb::WordText(9000, 8), 0)};
    const std::vector<uint8_t> remainsZip = tb::Zip(remainsSpec);
    const std::vector<uint8_t> remains(remainsZip.begin() + 30 + 5 + 30000 + 16, remainsZip.end());
    // What big.bin held, ending 8 bytes into the sector that holds its
    // descriptor, the directory and the end record: a song's frames; the
    // pages of a file with pictures (a JPEG on a sector start, a PNG on none);
    // a program's pages, every third one zeros; a tar of pictures (each on a
    // sector start after its member's header).
    enum Tail { Song, Pictures, Pages, Photos };
    auto tailZip = [&](Tail t, bool sizesTwice) {
        std::vector<uint8_t> data;
        if (t == Song) {
            tb::Mp3Spec mp3;
            mp3.bitrates.assign(2000, 9);
            data = tb::Mp3(mp3);
        } else if (t == Photos) {
            for (const std::vector<uint8_t>* picture : {&jpeg, &png, &jpeg, &png}) {
                std::vector<uint8_t> header(512, 0);
                std::memcpy(header.data() + 257, "ustar", 5);
                tb::Append(data, header);
                tb::Append(data, *picture);
                data.resize((data.size() + 511) / 512 * 512, 0);
            }
            data.resize(data.size() + 1024, 0);
        } else {
            for (int page = 0; page < 60; ++page)
                tb::Append(data, page % 3 == 2 && t == Pages ? std::vector<uint8_t>(4096, 0)
                                                            : tb::Filler(4096, 40 + page, true));
            if (t == Pictures) {
                std::copy(jpeg.begin(), jpeg.end(), data.begin() + 8192);
                std::copy(png.begin(), png.end(), data.begin() + 90112 + 200);
            }
        }
        // The text made longer puts the data's end 8 bytes into a sector (and
        // the pages on sector starts).
        size_t pad = (512 + 8 - (dataAt + data.size()) % 512) % 512;
        if (t != Song) {
            pad = (512 - dataAt % 512) % 512;
            tb::Append(data, tb::Filler(8, 99, true));
        }
        tb::ZipSpec tail;
        tail.entries = {tb::StreamedEntry("a.txt", tb::WordText(3000 + pad, 1), 0),
                        tb::StreamedEntry("big.bin", data, 0)};
        for (tb::ZipEntry& e : tail.entries) e.sizesInHeader = sizesTwice;
        return tb::Zip(tail);
    };
    enum Kind {
        PictureOver,
        CrcChanged,
        CutByPicture,
        CutByPictureAndZeros,
        CutByZeros,
        CutByRandom,
        CutByArchive,
        CutInFreeSpace,
        TailIn,
        ArchiveOver,        // another archive written over the data, as the picture of PictureOver
        CutByPictureAlone,  // as CutByPicture, no file after it
        TailLost            // its last sectors (the data's end, the descriptor) unreadable, the directory lost
    };
    enum Ends { AtDescriptor, InTheSector, AtDataStart, WithItsTail, AtPicture, AtTailsEnd, AtNextFile };
    const struct {
        const char* what;
        Kind kind;
        Ends ends;
        uint64_t badAfter = 1 << 20;  // bytes past the file after the archive
        bool jpegAfter = false;  // a JPEG after the archive (its end marker found past its scan data), else a PNG
        uint64_t deviceEnd = 0;  // sectors past the unreadable one where the device ends (0: far)
        Tail tail = Song;
        uint64_t randomPast = 0;  // bytes of random data past the unreadable sector's cluster
        uint64_t remainsPast = ~uint64_t(0);  // another archive's remains this far past the unreadable sector
        bool sizesTwice = false;  // the entries state their sizes in their local headers too (Info-ZIP on a pipe)
    } cases[] = {
        {"a picture over the data, a sector 1 MiB past a picture", PictureOver, AtDescriptor},
        {"a picture over the data, a sector 12 MiB past a picture", PictureOver, AtDescriptor, 12 << 20},
        {"the descriptor's CRC-32 changed, a sector 1 MiB past a picture", CrcChanged, AtDescriptor},
        {"the descriptor's CRC-32 changed, a sector 12 MiB past a picture", CrcChanged, AtDescriptor, 12 << 20},
        {"the descriptor's CRC-32 changed, a sector 1 MiB past a JPEG", CrcChanged, AtDescriptor, 1 << 20, true},
        {"the descriptor's CRC-32 changed, a sector 1 MiB past a JPEG, the device's end 1 MiB on", CrcChanged,
         AtDescriptor, 1 << 20, true, 2048},
        // A file whole on its own at a sector start ends an entry that
        // nothing ends: it keeps its bytes up to that file.
        {"cut by a picture, a sector 1 MiB past a picture", CutByPicture, AtPicture},
        // Where the device ends changes nothing.
        {"cut by a picture, a sector 1 MiB past a picture, the device's end 1 MiB on", CutByPicture, AtPicture,
         1 << 20, false, 2048},
        {"cut by a picture, 64 KiB of zeros, a sector 1 MiB on", CutByPictureAndZeros, AtPicture},
        // Nothing plainly another file's on the way: what lies there may be
        // its data.
        {"cut, 64 KiB of zeros, a sector 1 MiB on", CutByZeros, InTheSector},
        {"cut, 64 KiB of zeros, a sector 12 MiB on", CutByZeros, InTheSector, 12 << 20},
        {"cut, random bytes, a sector 1 MiB on", CutByRandom, InTheSector},
        // What lies past that sector changes nothing: another archive's
        // remains there (its last entry, whose header proves its data, its
        // directory and end record).
        {"cut, random bytes, a sector 1 MiB on, another archive's remains right past it", CutByRandom, InTheSector,
         1 << 20, false, 0, Song, 0, 100},
        {"cut, random bytes, a sector 1 MiB on, another archive's remains 1 MiB past it", CutByRandom, InTheSector,
         1 << 20, false, 0, Song, 2 << 20, (1 << 20) + 100},
        // A whole archive at a sector start is a file like any other: the
        // entry keeps its bytes up to it, and it is carved whole.
        {"cut, another archive, a sector 1 MiB past it", CutByArchive, AtNextFile},
        // Free space around the sector: its data had ended before.
        {"cut, free space, a sector in it", CutInFreeSpace, AtDataStart},
        {"a song's tail, its descriptor, directory and end record in the sector", TailIn, WithItsTail},
        // The look for the directory past the lost descriptor runs on far
        // past the sector, as the scan reads on: what it meets there (or
        // does not) changes nothing.
        {"sizes stated twice, a song's tail, its descriptor, directory and end record in the sector", TailIn,
         WithItsTail, 0, false, 0, Song, 0, ~uint64_t(0), true},
        // A JPEG on a sector start in the data (a PNG on none): the entry
        // keeps its bytes up to it, and it is carved.
        {"pictures in the data, its tail in the sector", TailIn, AtPicture, 0, false, 0, Pictures},
        {"a program's pages in the data, its tail in the sector", TailIn, WithItsTail, 0, false, 0, Pages},
        {"a tar of pictures in the data, its tail in the sector", TailIn, WithItsTail, 0, false, 0, Photos},
        {"an archive over the data, a sector 1 MiB past a picture", ArchiveOver, AtDescriptor},
        {"cut by a picture, random bytes, a sector 1 MiB on", CutByPictureAlone, AtPicture},
        {"its tail unreadable, a JPEG, a sector 3 MiB on", TailLost, AtTailsEnd, 3 << 20, true},
        {"its tail unreadable, a JPEG, a sector 3 MiB on, 9 MiB of random bytes past it", TailLost, AtTailsEnd,
         3 << 20, true, 0, Song, 9 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> zip = c.kind == TailIn ? tailZip(c.tail, c.sizesTwice) : whole;
        uint64_t kept = c.kind == TailIn ? zip.size() : dataEnd + 16;
        const bool pictureOver = c.kind == PictureOver || c.kind == CutByPicture || c.kind == CutByPictureAndZeros ||
                                 c.kind == CutByPictureAlone;
        if (pictureOver) std::copy(jpeg.begin(), jpeg.end(), zip.begin() + long(pictureAt));
        if (c.kind == ArchiveOver) std::copy(other.begin(), other.end(), zip.begin() + long(pictureAt));
        if (pictureOver && c.kind != PictureOver) kept = pictureAt + jpeg.size();
        if (c.kind == CrcChanged) zip[dataEnd + 4] ^= 0x5A;
        if (c.kind == CutByZeros || c.kind == CutByRandom || c.kind == CutByArchive || c.kind == CutInFreeSpace)
            kept = pictureAt;
        zip.resize(kept);
        const uint64_t nextSector = 16 + (kept + (64 << 10) + 511) / 512;
        const bool pictureNext = c.kind == PictureOver || c.kind == CrcChanged || c.kind == CutByPicture ||
                                 c.kind == ArchiveOver || c.kind == TailLost;
        const std::vector<uint8_t>& next = c.kind == CutByArchive ? other : c.jpegAfter ? jpeg : png;
        uint64_t bad = nextSector + 4 + c.badAfter / 512;
        if (c.kind == TailIn) {
            const uint64_t dataEndAt = zip.size() - 22 - 51 - 53 - 16;
            ASSERT_EQ(dataEndAt % 512, 8u);
            bad = 16 + dataEndAt / 512;
        }
        std::string faults = std::to_string(bad);
        // A cluster's worth of sectors up to the archive's last: its data's
        // end and its descriptor.
        const uint64_t tailEnd = 16 + (kept - 1) / 512;
        if (c.kind == TailLost) faults = std::to_string(tailEnd - 7) + "-" + std::to_string(tailEnd) + "," + faults;
        const uint64_t sectors = c.deviceEnd ? bad + c.deviceEnd : kSectors;
        TearDown();
        SetUp();
        {
            tb::SparseImage image(dir + "\\disk.img", sectors * 512);
            image.Write(16 * 512, zip);
            if (c.kind != TailIn) {
                const uint64_t after = 16 * 512 + kept;
                if (c.kind != CutInFreeSpace)
                    image.Write(after, tb::Filler(size_t((bad + 8) * 512 + c.randomPast - after), 32, true));
                if (c.kind == CutByZeros || c.kind == CutByPictureAndZeros)
                    image.Write(after, std::vector<uint8_t>(64 << 10, 0));
                if (pictureNext || c.kind == CutByArchive) image.Write(nextSector * 512, next);
                if (c.remainsPast != ~uint64_t(0))
                    image.Write((bad + 1) * 512 + c.remainsPast, std::vector<uint8_t>(remains.begin(), remains.end()));
            }
        }
        Install(tb::DiskMapFile().Disk(0, "disk.img", true).Fault(0, "bad=" + faults));
        SwitchAll();
        Scan("\\\\.\\PHYSICALDRIVE0", 0, sectors);
        ExpectCompleteEnd(sectors);
        std::vector<Carved> files;  // random bytes may pass for a frame of sound here and there
        for (const Carved& f : Files())
            if (f.type == kDeepZip || f.type == kDeepPng || f.type == kDeepJpg) files.push_back(f);
        ASSERT_FALSE(files.empty());
        if (c.kind == TailIn && c.ends == AtPicture) {
            const uint64_t jpegAt = zip.size() - 22 - 51 - 53 - 16 - (60 * 4096 + 8) + 8192;
            ASSERT_EQ(jpegAt % 512, 0u);
            EXPECT_EQ((std::vector<Carved>{{kDeepZip, 16, uint32_t(jpegAt)}, {kDeepJpg, 16 + jpegAt / 512, uint32_t(jpeg.size())}}),
                      files);
            continue;
        }
        if (c.ends == WithItsTail) {
            EXPECT_EQ(kDeepZip, files[0].type);
            EXPECT_GE(files[0].length, zip.size());
            EXPECT_LE(files[0].length, (bad + 1 - 16) * 512);
            continue;
        }
        const uint64_t length = c.ends == AtDescriptor ? kept
                                : c.ends == InTheSector ? (bad + 1 - 16) * 512
                                : c.ends == AtPicture   ? pictureAt
                                : c.ends == AtTailsEnd  ? (tailEnd - 7 + 1 - 16) * 512
                                : c.ends == AtNextFile  ? (nextSector - 16) * 512
                                                        : dataAt;
        std::vector<Carved> expected = {{kDeepZip, 16, uint32_t(length)}};
        if (pictureOver) expected.push_back({kDeepJpg, 16 + pictureAt / 512, uint32_t(jpeg.size())});
        if (c.kind == ArchiveOver) expected.push_back({kDeepZip, 16 + pictureAt / 512, uint32_t(other.size())});
        if (c.kind == CutByArchive) expected.push_back({kDeepZip, nextSector, uint32_t(other.size())});
        else if (pictureNext) expected.push_back({c.jpegAfter ? kDeepJpg : kDeepPng, nextSector, uint32_t(next.size())});
        EXPECT_EQ(expected, files);
    }
}

// A document deleted and its last cluster taken by a new file (a
// spreadsheet, a picture) that begins at that cluster's first sector, over
// the document's last bytes: the new file is carved whole, and the document
// up to it. What the document's end record or directory says past that
// sector (a comment's length, a header's lengths) is the new file's bytes,
// and hides nothing.
TEST_F(DeepScanTest, AFileWrittenOverADocumentsLastClusterIsCarved) {
    // As writers to a file lay a document out (the sizes in the local
    // headers), its last entry stored to give it any length.
    // With `lastCluster` 0, the new file begins 10 bytes into the local
    // header of a last, small entry (its name overwritten).
    auto document = [](uint64_t lastCluster, uint64_t& kept) {
        tb::ZipSpec spec;
        for (const char* name : {"[Content_Types].xml", "word/document.xml", "word/styles.xml"})
            spec.entries.push_back(
                tb::SizedEntry(name, tb::Deflated(tb::WordText(12000, uint32_t(std::strlen(name)))), 8));
        spec.entries.push_back(tb::SizedEntry("docProps/custom.bin", {}, 0));
        const size_t bare = tb::Zip(spec).size();
        if (lastCluster == 0) {
            // The last entry's local header will stand right after the stored
            // one's data: the directory and the end record follow that now.
            const size_t after = bare - 22 - 4 * 46 - (19 + 17 + 15 + 19);
            spec.entries.back().data = tb::Filler((512 - (after + 10) % 512) % 512 + 4096, 7);
            kept = after + spec.entries.back().data.size() + 10;
            spec.entries.push_back(tb::SizedEntry("docProps/app.xml", tb::Deflated(tb::WordText(600, 8)), 8));
            return tb::Zip(spec);
        }
        spec.entries.back().data = tb::Filler((lastCluster + 4096 - bare % 4096) % 4096 + 4096, 7);
        const std::vector<uint8_t> doc = tb::Zip(spec);
        kept = doc.size() - lastCluster;
        return doc;
    };
    tb::ZipSpec sheetSpec;
    for (const char* name : {"[Content_Types].xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml"})
        sheetSpec.entries.push_back(
            tb::SizedEntry(name, tb::Deflated(tb::WordText(9000, uint32_t(std::strlen(name)) + 40)), 8));
    const std::vector<uint8_t> sheet = tb::Zip(sheetSpec);
    tb::JpegSpec photo;
    photo.scans = {20000};
    const std::vector<uint8_t> jpeg = tb::Jpeg(photo);
    const struct {
        uint64_t bytesOver;  // of the document's, in the new file's first sector
        bool picture;
    } cases[] = {{1, false}, {7, false}, {15, true}, {22, true}, {100, true}, {600, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytesOver << (c.picture ? " bytes under a picture" : " bytes under a sheet"));
        uint64_t kept = 0;
        const std::vector<uint8_t> doc = document(c.bytesOver, kept);
        const std::vector<uint8_t>& next = c.picture ? jpeg : sheet;
        const uint64_t nextSector = 16 + kept / 512;
        ASSERT_EQ(0u, kept % 512);
        TearDown();
        SetUp();
        Volume(600, [&](tb::SparseImage& image) {
            image.Write(16 * 512, doc);
            image.Write(nextSector * 512, next);
        });
        SwitchAll();
        Scan("\\\\.\\q:", 0, 600);
        ExpectCompleteEnd(600);
        EXPECT_EQ((std::vector<Carved>{{kDeepDocx, 16, uint32_t(kept)},
                                       {c.picture ? kDeepJpg : kDeepXlsx, nextSector, uint32_t(next.size())}}),
                  Files());
    }
}

// A range ends the scan, not the archive: an end still pending where the
// range ends is looked for on, as the finder alone would, and the archive is
// then carved to the range's end.
TEST_F(DeepScanTest, ARangeEndsTheScanNotTheArchive) {
    tb::ZipSpec spec;
    spec.entries = {tb::StreamedEntry("big.bin", tb::Filler(20 << 20, 33), 0)};
    const std::vector<uint8_t> zip = tb::Zip(spec);
    constexpr uint64_t kSectors = 48 << 11;  // 48 MiB
    constexpr uint64_t kArchive = 8 << 11;   // 8 MiB in
    const struct {
        uint64_t first, count, length;
    } ranges[] = {
        {0, kArchive + (4 << 11), 4 << 20},
        {2048, 24 << 11, (2048 + (24 << 11) - kArchive) * 512},
        {0, kSectors, zip.size()},
    };
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.first);
        SCOPED_TRACE(r.count);
        TearDown();
        SetUp();
        Volume(kSectors, [&](tb::SparseImage& image) { image.Write(kArchive * 512, zip); });
        Switch({kDeepZip});
        Scan("\\\\.\\q:", r.first, r.count);
        ExpectCompleteEnd(r.count);
        EXPECT_EQ((std::vector<Carved>{{kDeepZip, kArchive, uint32_t(r.length)}}), Files());
    }
}

// A range costs what it holds: where a cut archive's broken record (its last
// descriptor cut short, a local header's first bytes) stands at the range's
// end, the look past the range goes as far as the archive's own bytes lead
// and the next proving record is looked for (a mebibyte), never on to the
// volume's end, however much follows.
TEST_F(DeepScanTest, ALookPastARangeGoesNoFurtherThanTheArchiveLeads) {
    tb::ZipSpec spec;
    spec.entries = {tb::StreamedEntry("a.txt", tb::Deflated(tb::WordText(100000, 1)), 8),
                    tb::StreamedEntry("b.txt", tb::Deflated(tb::WordText(120000, 2)), 8),
                    tb::StreamedEntry("c.txt", tb::Deflated(tb::WordText(40000, 3)), 8)};
    const std::vector<uint8_t> zip = tb::Zip(spec);
    const uint64_t dataEnd = 30 + 5 + spec.entries[0].data.size() + 16 + 30 + 5 + spec.entries[1].data.size();
    constexpr uint64_t kSectors = 24 << 11;  // 12 MiB, random bytes after the cut
    for (const uint64_t past : {5, 16, 20, 24, 52}) {
        SCOPED_TRACE(past);
        const uint64_t cut = dataEnd + past;
        TearDown();
        SetUp();
        Volume(kSectors, [&](tb::SparseImage& image) {
            image.Write(16 * 512, std::vector<uint8_t>(zip.begin(), zip.begin() + long(cut)));
            image.Write(16 * 512 + cut, tb::Filler(size_t(kSectors * 512 - 16 * 512 - cut), 9));
        });
        SwitchAll();
        const uint64_t count = 16 + (cut + 511) / 512, before = plm::DeviceBytesRead();
        Scan("\\\\.\\q:", 0, count);
        ExpectCompleteEnd(count);
        EXPECT_LE(plm::DeviceBytesRead() - before, count * 512 + (3u << 19));
        const std::vector<Carved> files = Files();
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(kDeepZip, files[0].type);
        EXPECT_GE(files[0].length, dataEnd);
        EXPECT_LE(files[0].length, cut + 4);
    }
    // A range that holds a whole archive (a stored entry whose data the walk
    // reads for its CRC-32, near the end of a block) reads nothing past it.
    tb::ZipSpec whole;
    whole.entries = {tb::StreamedEntry("song.mp3", tb::Filler(190000, 5, true), 0)};
    whole.entries[0].descriptor = false;
    whole.entries[0].zip64 = true;
    const std::vector<uint8_t> archive = tb::Zip(whole);
    const uint64_t count = 780 + (archive.size() + 511) / 512;
    TearDown();
    SetUp();
    Volume(kSectors, [&](tb::SparseImage& image) {
        image.Write(0, tb::Filler(kSectors * 512, 9, true));
        image.Write(780 * 512, archive);
    });
    SwitchAll();
    const uint64_t before = plm::DeviceBytesRead();
    Scan("\\\\.\\q:", 0, count);
    ExpectCompleteEnd(count);
    EXPECT_LE(plm::DeviceBytesRead() - before, count * 512 + 4096);
    ASSERT_FALSE(Files().empty());
    EXPECT_EQ((Carved{kDeepZip, 780, uint32_t(archive.size())}), Files().back());
}

// An archive whose end record another archive took the place of, written at
// the sector start where that record began: this archive's directory is
// looked for up to the scanned range's end, and nothing after the range is
// read for it.
TEST_F(DeepScanTest, ALookForADirectoryReadsNothingPastTheRange) {
    // Its last entry's name and text chosen so that it fills whole sectors
    // up to its end record.
    std::vector<uint8_t> first;
    for (size_t pad = 0; first.empty() || first.size() % 512; ++pad) {
        tb::ZipSpec firstSpec;
        firstSpec.entries = {
            tb::SizedEntry("a.txt", tb::Deflated(tb::WordText(20000, 1)), 8),
            tb::SizedEntry(std::string(pad / 2, 'b') + ".txt", tb::Deflated(tb::WordText(20000 + pad % 2, 2)), 8)};
        first = tb::Zip(firstSpec);
        first.resize(first.size() - 22);
    }
    tb::ZipSpec secondSpec;
    secondSpec.entries = {tb::SizedEntry("c.txt", tb::Deflated(tb::WordText(10000, 3)), 8)};
    const std::vector<uint8_t> second = tb::Zip(secondSpec);
    const uint64_t secondSector = 16 + first.size() / 512;
    constexpr uint64_t kSectors = 24 << 11;
    // Random bytes after the second archive, up to the range's end and on.
    const uint64_t count = secondSector + (second.size() + 511) / 512 + 150;
    Volume(kSectors, [&](tb::SparseImage& image) {
        image.Write(0, tb::Filler(kSectors * 512, 9, true));
        image.Write(16 * 512, first);
        image.Write(secondSector * 512, second);
    });
    SwitchAll();
    const uint64_t before = plm::DeviceBytesRead();
    Scan("\\\\.\\q:", 0, count);
    ExpectCompleteEnd(count);
    EXPECT_LE(plm::DeviceBytesRead() - before, count * 512);
    const std::vector<Carved> expected = {{kDeepZip, 16, uint32_t(first.size())},
                                          {kDeepZip, secondSector, uint32_t(second.size())}};
    EXPECT_EQ(expected, Files());
}

// The requests a scan makes, by what the disk does to them: one per block;
// a block that fails is read again one device sector at a time; a block that
// comes back short, or a request refused because the device has ended, ends
// the scan there.
TEST_F(DeepScanTest, TheRequestsOfEachBlock) {
    struct Case {
        const char* what;
        uint32_t sectorBytes;
        const char* faults;
        uint64_t diskSectors;  // of 512 bytes
        uint64_t requests;
        std::vector<Carved> files;
    };
    const Case cases[] = {
        {"whole", 512, "", 2400, 3, Htm({{10, 2048}, {901, 2048}, {1700, 2048}})},
        {"an unreadable sector", 512, "bad=900-900", 2400, 3 + 800, Htm({{10, 2048}, {901, 2048}, {1700, 2048}})},
        {"an unreadable sector of 4,096 bytes", 4096, "bad=200-200", 2400, 3 + 100,
         Htm({{10, 2048}, {901, 2048}, {1700, 2048}})},
        {"short requests", 512, "short=64", 2400, 1, Htm({{10, 2048}})},
        {"the device ends inside a block", 512, "", 1000, 2, Htm({{10, 2048}, {901, 2048}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        {
            tb::SparseImage image(dir + "\\disk.img", c.diskSectors * 512, c.sectorBytes);
            for (uint64_t s : {10, 901, 1700})
                if (s < c.diskSectors) image.Write(s * 512, kHtml);
        }
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", true, c.sectorBytes);
        if (*c.faults) map.Fault(0, c.faults);
        Install(map);
        Switch({kDeepHtm});
        Scan("\\\\.\\PHYSICALDRIVE0", 0, 2400);
        EXPECT_EQ(c.requests, plm::DiskMap::Active()->ReadRequests(0));
        EXPECT_EQ(c.files, Files());
    }
}

// A carved file whose node cannot be allocated ends the scan as a cancel
// does: the files filed so far stay, the window is told (the scan did not
// fail), and the user sees why the scan stopped.
TEST_F(DeepScanTest, OutOfMemoryEndsTheScanKeepingWhatWasFound) {
    Volume(4000, [](tb::SparseImage& image) {
        for (uint64_t s : {10, 20, 1000, 2000}) image.WriteSector(s, kHtml);
    });
    Switch({kDeepHtm});
    tst::BoxRecorder boxes;
    std::atomic<int> readings{0};
    plm::SetLocalTimeSource([&readings] {
        // Reading 3 is the clock of block 2: the next node allocation fails.
        if (++readings == 3) FailNextRecordAllocations(1);
        plm::LocalTime t;
        t.year = 2024;
        t.month = 5;
        t.day = 6;
        return t;
    });
    Scan("\\\\.\\q:", 0, 4000);
    FailNextRecordAllocations(0);
    EXPECT_FALSE(g_bWorkerRunning);
    EXPECT_FALSE(g_bDeepScanFailed);
    EXPECT_EQ(Htm({{10, 2048}, {20, 2048}}), Files());
    EXPECT_EQ(2u, g_qwDeepFoundFiles.load());
    EXPECT_EQ((std::vector<std::string>{"recovered_htm_files"}), FolderNames());
    auto shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("没有足够内存,请关闭一些程序再试.", shown[0].text);
}

// A range longer than the device: the read at the device's end comes back
// short; only the sectors it delivered are examined, lengths end with the
// device, and the scan ends as a complete one.
TEST_F(DeepScanTest, TheDeviceEndsBeforeTheRange) {
    Volume(1000, [](tb::SparseImage& image) {
        image.WriteSector(300, kHtml);
        image.WriteSector(850, kHtml);
        image.WriteSector(998, kHtml);
    });
    Switch({kDeepHtm});
    Scan("\\\\.\\q:", 0, 1600);
    ExpectCompleteEnd(1600);
    EXPECT_EQ(Htm({{300, 2048}, {850, 2048}, {998, 1024}}), Files());

    // A range that begins past the device's end finds nothing and ends.
    TearDown();
    SetUp();
    Volume(1000, [](tb::SparseImage& image) { image.WriteSector(300, kHtml); });
    Switch({kDeepHtm});
    Scan("\\\\.\\q:", 1200, 100);
    ExpectCompleteEnd(100);
    EXPECT_TRUE(Files().empty());
}

// 1,003 pages fill two folders of 501 and open a third; after the scan the
// folders carry their number ranges, newest folder first, and the per-type
// count lands in the htm slot.
TEST_F(DeepScanTest, FullFoldersGetTheirRangesAtTheEnd) {
    Volume(4100, [](tb::SparseImage& image) {
        for (uint64_t k = 0; k < 1003; ++k) image.WriteSector(4 * k, kHtml);
    });
    Switch({kDeepHtm});
    for (int32_t& slot : engine->m_aDeepTypeFound) slot = 99;
    Scan("\\\\.\\q:", 0, 4100);
    ExpectCompleteEnd(4100);
    EXPECT_EQ((std::vector<std::string>{"recovered_htm_files(1002-1002)", "recovered_htm_files(501-1001)",
                                        "recovered_htm_files(0-500)"}),
              FolderNames());
    EXPECT_EQ(1003u, g_qwDeepFoundFiles.load());
    EXPECT_EQ(1003u, g_qwCarvedFileCount.load());
    for (int slot = 0; slot < kDeepCountSlots; ++slot)
        EXPECT_EQ(slot == 30 ? 1003 : 0, engine->m_aDeepTypeFound[slot]) << "slot " << slot;
    DeepScanNode* newest = Folders()[1]->pChild;
    EXPECT_STREQ("recovered_htm_file(1001).htm", newest->szName);
    EXPECT_EQ(4 * 1001 * 512ull, newest->qwStartOffset);
}

// Types switched off are neither carved nor given a folder.
TEST_F(DeepScanTest, OnlySwitchedOnTypesAreCarved) {
    Volume(2000, [](tb::SparseImage& image) {
        image.WriteSector(10, kHtml);
        image.Write(100 * 512, tb::CarvedHeader(kDeepJpg));
    });
    Switch({kDeepGif, kDeepPng});
    Scan("\\\\.\\q:", 0, 2000);
    ExpectCompleteEnd(2000);
    EXPECT_EQ((std::vector<std::string>{"recovered_gif_files", "recovered_png_files"}), FolderNames());
    EXPECT_TRUE(Files().empty());
}

// The starter hands the scan the engine's target and switches.
TEST_F(DeepScanTest, TheStarterFillsTheParameterBlock) {
    Volume(100, [](tb::SparseImage&) {});
    Switch({kDeepHtm, kDeepZip});
    Scan("\\\\.\\q:", 0, 100);
    const DeepScanParams& p = engine->m_DeepScanParams;
    EXPECT_STREQ("\\\\.\\q:", p.szDevicePath);
    EXPECT_EQ(1, p.anTypeEnabled[kDeepHtm]);
    EXPECT_EQ(1, p.anTypeEnabled[kDeepZip]);
    EXPECT_EQ(0, p.anTypeEnabled[kDeepJpg]);
    EXPECT_EQ(0u, p.qwFirstSector);
    EXPECT_EQ(100u, p.qwSectorCount);
    EXPECT_EQ(&g_qwProgressDone, p.pqwDone);
    EXPECT_EQ(&g_qwDeepFoundFiles, p.pqwFound);
    EXPECT_EQ(&g_bWorkerRunning, p.pbRunning);
    EXPECT_EQ(&g_bDeepScanFailed, p.pbFailed);
    EXPECT_EQ(engine->m_pDeepHolder, p.pHolder);
    EXPECT_STREQ("NTFS", p.szFileSystem);
    EXPECT_EQ(512, p.nBytesPerSector);
    EXPECT_EQ(7, p.nPassedValue);
    EXPECT_EQ(3, p.nCallerValue);
    for (int i = 0; i < kDeepCountSlots; ++i) EXPECT_EQ(&engine->m_aDeepTypeFound[i], p.apnTypeFound[i]);
    EXPECT_EQ(" \t  Deep scanning", g_strPhaseText.Get());
}

// A device that does not open: the box, the failure flag, and a root with
// its empty type folders.
TEST_F(DeepScanTest, DeviceThatDoesNotOpen) {
    Install(tb::DiskMapFile());
    Switch({kDeepHtm, kDeepJpg});
    tst::BoxRecorder boxes;
    Scan("\\\\.\\r:", 0, 1000);
    EXPECT_FALSE(g_bWorkerRunning);
    EXPECT_TRUE(g_bDeepScanFailed);
    auto shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Open device failed.", shown[0].text);
    EXPECT_EQ("Error", shown[0].caption);
    EXPECT_EQ(0x30u, shown[0].type);
    EXPECT_TRUE(shown[0].ownerless);
    EXPECT_EQ((std::vector<std::string>{"recovered_jpg_files", "recovered_htm_files"}), FolderNames());
    EXPECT_TRUE(Files().empty());
}

TEST_F(DeepScanTest, AThreadThatCannotStart) {
    Volume(100, [](tb::SparseImage&) {});
    Switch({kDeepHtm});
    tst::BoxRecorder boxes;
    plm::WorkerThread::FailNextStarts(ENOMEM);
    g_bWorkerRunning = true;
    g_bDeepScanFailed = false;
    EXPECT_EQ(2, engine->StartDeepScan(0, 100, &g_qwProgressDone, &g_qwDeepFoundFiles, &g_bWorkerRunning,
                                       &g_bDeepScanFailed));
    EXPECT_FALSE(g_bWorkerRunning);
    EXPECT_TRUE(g_bDeepScanFailed);
    auto shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Not enough storage is available to process this command.Please close some programs to get more "
              "memory and try again.'",
              shown[0].text);
    EXPECT_EQ("异常!", shown[0].caption);
}

// Cancelled at the start of its second block (the clock reading of that
// block sets the request): what the first block gave stays filed, the
// folders keep their plain names and the count slots stay 0.
TEST_F(DeepScanTest, CancelKeepsWhatWasFiled) {
    Volume(4000, [](tb::SparseImage& image) {
        image.WriteSector(10, kHtml);
        image.WriteSector(900, kHtml);
    });
    Switch({kDeepHtm});
    // Reading 1 starts the phase, reading 2 is block 1's, reading 3 block 2's.
    CancelAtReading(3);
    for (int32_t& slot : engine->m_aDeepTypeFound) slot = 99;
    Scan("\\\\.\\q:", 0, 4000);
    EXPECT_FALSE(g_bWorkerRunning);
    EXPECT_FALSE(g_bCancelRequest);
    EXPECT_EQ(Htm({{10, 2048}}), Files());
    EXPECT_EQ((std::vector<std::string>{"recovered_htm_files"}), FolderNames());
    for (int32_t slot : engine->m_aDeepTypeFound) EXPECT_EQ(0, slot);
}

// A cancel asked for while a finder makes a long look ends the look at once:
// the look past the range for the end of a stored entry that the range's
// end cut (the data runs on for hundreds of MB with no descriptor), and the
// decode of a deflated entry far longer than what lies in the scan's block.
// The request comes as the reads pass a point well inside the look; after
// it the scan reads at most one block more, ends, and files what it had
// found: the pending archive at its guess, an archive whose walk the cancel
// cut at what its walk proved (its first entry), a long recording whose
// frames it was walking at the last frame it reached, nothing made up; the
// writer counts each file the cancel cut not whole. The progress shown moves
// while the look past the range reads, and stays short of its end until the
// look is over.
TEST_F(DeepScanTest, ACancelEndsALongLookAtOnce) {
    tb::ZipSpec pending;
    pending.entries = {tb::StreamedEntry("big.bin", tb::Filler(2 << 20, 41), 0)};
    std::vector<uint8_t> pendingZip = tb::Zip(pending);
    pendingZip.resize(1 << 20);  // cut inside the data: no descriptor follows
    // A stored block of zeros first: the search for the descriptor without
    // decoding stops at once, and the decode runs through 24 MiB.
    std::vector<uint8_t> plain(4096, 0);
    const std::vector<uint8_t> filler = tb::Filler(24 << 20, 42);
    plain.insert(plain.end(), filler.begin(), filler.end());
    tb::ZipEntry text;
    text.name = "a.txt";
    text.data = tb::WordText(1000, 43);
    tb::ZipSpec packed;
    packed.entries = {text, tb::StreamedEntry("b.bin", tb::Deflated(plain, 0), 8)};
    const std::vector<uint8_t> packedZip = tb::Zip(packed);
    const uint32_t firstEntry = 30 + 5 + 1000;
    tb::Mp3Spec song;
    song.bitrates.assign(14000, 14);  // 14.6 MB
    const std::vector<uint8_t> mp3 = tb::Mp3(song);
    // A streamed archive of 64 MiB: its walk reads no further ahead of the
    // scan than the kept reads hold, and waits there for the scan.
    tb::ZipSpec streamed;
    for (int k = 0; k < 64; ++k)
        streamed.entries.push_back(
            tb::StreamedEntry("part" + std::to_string(k), tb::Deflated(tb::Filler(1 << 20, 50 + k), 0), 8));
    const std::vector<uint8_t> streamedZip = tb::Zip(streamed);
    constexpr uint64_t kDiskSectors = 400 << 11;  // 400 MiB
    constexpr uint64_t kMiB = 2048;               // sectors
    const struct {
        const char* what;
        int type;
        const std::vector<uint8_t>& bytes;
        uint64_t sector;            // of the file
        uint64_t count;             // of the range
        uint64_t cancelAt;          // a read at or past this sector asks for the cancel
        uint32_t filed;             // its length as filed (0: fewer than it has, whole frames of a song)
        bool pastRange;
    } cases[] = {
        {"past the range", kDeepZip, pendingZip, 30 * kMiB, 32 * kMiB, 48 * kMiB, 30 + 7, true},
        {"a decode", kDeepZip, packedZip, kMiB, kDiskSectors, 5 * kMiB, firstEntry, false},
        {"a walk of frames", kDeepMp3, mp3, kMiB, kDiskSectors, 5 * kMiB, 0, false},
        {"a walk that waits for the scan", kDeepZip, streamedZip, kMiB, kDiskSectors, 20 * kMiB, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        {
            tb::SparseImage image(dir + "\\disk.img", kDiskSectors * 512);
            image.WriteSector(10, kHtml);
            image.Write(c.sector * 512, c.bytes);
        }
        auto map = std::make_shared<plm::DiskMap>();
        std::string error;
        ASSERT_TRUE(map->Parse(tb::DiskMapFile().Disk(0, "disk.img", true).Text(), dir, &error)) << error;
        std::atomic<bool> asked{false};
        std::atomic<uint64_t> readBefore{0}, doneBefore{0}, totalBefore{0};
        // The progress shown (per mille) 8 MiB before the request: past
        // the range and what its finder read ahead of the scan there.
        std::atomic<uint64_t> shownAtLook{~uint64_t(0)};
        auto shown = [] { return g_qwProgressDone.load() * 1000 / std::max<uint64_t>(g_qwProgressTotal.load(), 1); };
        map->disks[0].faults.readWatch = [&](uint64_t first, uint64_t) {
            if (first >= c.cancelAt - 8 * kMiB && shownAtLook.load() == ~uint64_t(0)) shownAtLook = shown();
            if (first < c.cancelAt || asked.exchange(true)) return;
            readBefore = plm::DeviceBytesRead();
            doneBefore = g_qwProgressDone.load();
            totalBefore = g_qwProgressTotal.load();
            g_bCancelRequest = true;
        };
        plm::DiskMap::Install(map);
        Switch({kDeepHtm, c.type});
        Scan("\\\\.\\PHYSICALDRIVE0", 0, c.count);
        ASSERT_TRUE(asked);
        EXPECT_LE(plm::DeviceBytesRead() - readBefore, uint64_t(DEEPSCAN_BLOCK_BYTES)) << "read after the request";
        EXPECT_FALSE(g_bWorkerRunning);
        EXPECT_FALSE(g_bCancelRequest);
        if (c.pastRange) {
            // 8 MiB more of a look that may read 570: the share shown has
            // moved by a point or more, and not to its end.
            EXPECT_LT(doneBefore.load(), totalBefore.load());
            EXPECT_GE(doneBefore * 1000 / totalBefore, shownAtLook + 10) << "from " << shownAtLook;
        }
        std::vector<Carved> files = Files();
        ASSERT_EQ(2u, files.size());
        if (c.filed == 0) {
            EXPECT_LT(files[1].length, c.bytes.size());
            if (c.type == kDeepMp3) {
                EXPECT_EQ(0u, files[1].length % tb::Mp3FrameBytes(14, false));
            }
            files[1].length = 0;
        }
        const std::vector<Carved> expected = {{kDeepHtm, 10, 2048}, {c.type, c.sector, c.filed}};
        EXPECT_EQ(expected, files);
        EXPECT_EQ(expected.size(), g_qwCarvedFileCount.load());
        EXPECT_EQ((std::vector<std::string>{DeepTypeFolderName(static_cast<DeepFileType>(c.type)),
                                            "recovered_htm_files"}),
                  FolderNames());
        // Recovered, the file the cancel cut is counted not whole, the
        // page before it whole.
        for (DeepScanNode* f : Folders())
            for (DeepScanNode* n = f->pChild; n; n = n->pNext) n->bChecked = 1;
        rect::WriterRun run;
        run.Run(*engine, [this](auto... a) { return engine->StartDeepRecovery(a...); }, rect::MakeOutputRoot(dir),
                0);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(1u, run.failed.load());
        const std::vector<std::string> named = engine->LastIncompleteFiles();
        EXPECT_EQ(1u, named.size());
        if (!named.empty()) {
            EXPECT_NE(std::string::npos, named[0].find(DeepFileName(static_cast<DeepFileType>(c.type), 0)));
        }
    }
}

// The scan's own entry, called directly: a cancel request already there
// ends it before it builds anything; without the shared buffer it ends as a
// failed scan so that the waiting window closes and shows nothing.
TEST_F(DeepScanTest, EndsBeforeScanning) {
    DeepScanParams p{};
    std::atomic<bool> running{true}, failed{false};
    std::atomic<uint64_t> done{0}, found{0};
    std::strcpy(p.szDevicePath, "\\\\.\\q:");
    p.anTypeEnabled[kDeepHtm] = 1;
    p.qwSectorCount = 10;
    p.pqwDone = &done;
    p.pqwFound = &found;
    p.pbRunning = &running;
    p.pbFailed = &failed;
    p.pHolder = engine->m_pDeepHolder;
    g_bCancelRequest = true;
    EXPECT_EQ(0u, DeepScanThread(&p));
    EXPECT_FALSE(running);
    EXPECT_FALSE(failed);
    EXPECT_FALSE(g_bCancelRequest);
    EXPECT_EQ(nullptr, Root());

    running = true;
    g_pIoBuffer = nullptr;
    EXPECT_EQ(0u, DeepScanThread(&p));
    EXPECT_FALSE(running);
    EXPECT_TRUE(failed);
    EXPECT_EQ(nullptr, Root());
}

// The elapsed time comes from the program's phase clock, which runs on
// across the end of a month.
TEST_F(DeepScanTest, ElapsedTimeAcrossTheEndOfAMonth) {
    Volume(2000, [](tb::SparseImage&) {});
    Switch({kDeepHtm});
    std::atomic<int> readings{0};
    plm::SetLocalTimeSource([&readings] {
        plm::LocalTime t;
        if (++readings == 1) {
            t.year = 2024, t.month = 1, t.day = 31, t.hour = 23, t.minute = 59, t.second = 50;
        } else {
            t.year = 2024, t.month = 2, t.day = 1, t.hour = 0, t.minute = 0, t.second = 20;
        }
        return t;
    });
    Scan("\\\\.\\q:", 0, 2000);
    EXPECT_EQ("0:0:30", g_strElapsed.Get());
    EXPECT_EQ("Elapsed Time: 正在计算...", g_strElapsedCaption.Get());
}

// DFTT test image #8 scanned with every type on: the scan ends complete, and
// each file the identification names there whose length can be found is
// carved at its sector.
TEST_F(DeepScanTest, DfttJpegSearchImage) {
    const std::string image = tst::UnpackedRealImage("8-jpeg-search/8-jpeg-search.dd");
    if (image.empty()) GTEST_SKIP() << "DFTT image #8 not unpacked (scripts/realdata.sh puts it below the build folder)";
    Install(tb::DiskMapFile().VolumeImage('Q', image, "ro"));
    SwitchAll();
    constexpr uint64_t kSectors = 20096;
    Scan("\\\\.\\q:", 0, kSectors);
    ExpectCompleteEnd(kSectors);
    std::map<uint64_t, int> carved;
    for (const Carved& c : Files()) carved[c.sector] = c.type;
    const std::map<uint64_t, int> named = {{530, kDeepJpg},   {1066, kDeepJpg},  {1705, kDeepJpg},
                                           {6688, kDeepJpg},  {10056, kDeepJpg}, {10810, kDeepZip},
                                           {11466, kDeepZip}, {12574, kDeepDoc}};
    for (const auto& [sector, type] : named)
        if (DeepTypeCanBeCarved(type)) {
            EXPECT_EQ(type, carved[sector]) << "sector " << sector;
        }
}

// The same image with sector 12040 unreadable: it holds the second archive's
// last data descriptor, its central directory and its end record. The
// archive is carved into that sector, and the writer counts it, and only it,
// not whole; every other file is written whole.
TEST_F(DeepScanTest, DfttJpegSearchImageWithAnArchivesEndUnreadable) {
    const std::string image = tst::UnpackedRealImage("8-jpeg-search/8-jpeg-search.dd");
    if (image.empty()) GTEST_SKIP() << "DFTT image #8 not unpacked (scripts/realdata.sh puts it below the build folder)";
    Install(tb::DiskMapFile().Disk(0, image, true).Volume('Q', 0, 0, "ro").Fault(0, "bad=12040"));
    SwitchAll();
    constexpr uint64_t kSectors = 20096;
    Scan("\\\\.\\q:", 0, kSectors);
    ExpectCompleteEnd(kSectors);
    DeepScanNode* archive = nullptr;
    size_t files = 0;
    for (DeepScanNode* f : Folders())
        for (DeepScanNode* n = f->pChild; n; n = n->pNext) {
            n->bChecked = 1;
            ++files;
            if (n->qwStartOffset == 11466 * 512) archive = n;
        }
    ASSERT_TRUE(archive);
    EXPECT_EQ((12041u - 11466u) * 512, archive->dwLength);
    const std::string root = rect::MakeOutputRoot(dir);
    rect::WriterRun run;
    run.Run(*engine, [this](auto... a) { return engine->StartDeepRecovery(a...); }, root, 0);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(1u, run.failed.load()) << files << " files written";
    ASSERT_EQ(1u, engine->LastIncompleteFiles().size());
    const std::string& named = engine->LastIncompleteFiles()[0];
    EXPECT_EQ(std::string(archive->pParent->szName) + "\\" + archive->szName, named.substr(named.find('\\') + 1));
}


} // namespace
