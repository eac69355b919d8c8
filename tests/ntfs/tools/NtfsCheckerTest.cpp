// The volume checker on a builder volume held in memory: a clean volume
// gives no line, each kind of damage gives its own, an unreadable record is
// an error, so is a volume whose copy of a record $MFTMirr mirrors does not
// read (the record and the copy named), an unreadable boot sector ends the check early; a volume of
// many records is read about once; and real volumes made by Windows come out
// clean.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/EngineProgress.h"
#include "common/Globals.h"
#include "ntfs/tools/NtfsChecker.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/ntfs/MemoryDisk.h"
#include "tests/ntfs/NtfsMountFixture.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kUserRecord = 100;  // past the first 64 KiB of $MFT, which the mount reads

// A disk whose reads of the first sector fail once `failBootAfter` of them
// have been served.
class CheckerDisk : public ntfsmt::MemoryDisk {
public:
    using MemoryDisk::MemoryDisk;
    bool Seek(uint64_t offset) override {
        m_at = offset;
        return MemoryDisk::Seek(offset);
    }
    bool ReadSectors(void* buffer, uint32_t length, uint32_t* done) override {
        if (m_at == 0 && bootReads++ >= failBootAfter) {
            *done = 0;
            return Fail(plm::kErrCrc);
        }
        return MemoryDisk::ReadSectors(buffer, length, done);
    }
    int failBootAfter = 1 << 30;
    int bootReads = 0;

private:
    uint64_t m_at = 0;
};

struct CheckerRun {
    int result = -1;
    int verdict = -1;
    std::string log;
};

class NtfsCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        oldPause = SetEngineProgressPause(0);
        tb::NtfsOptions o;
        o.totalSectors = 4 * 2048;
        o.mftRecords = 128;
        tb::NtfsVolume v(o);
        const uint64_t dir = v.AddFolder(tb::NtfsVolume::kRoot, "dir");
        v.AddFile(dir, "a.txt", Bytes(40, 'a'));
        v.AddFile(dir, "frag.bin", Bytes(30000, 'f'), {.layout = tb::NtfsLayout::Fragmented});
        v.AddFile(dir, "late.bin", Bytes(9000, 'l'), {.record = kUserRecord});
        v.AddFile(tb::NtfsVolume::kRoot, "gone.bin", Bytes(5000, 'g'), {.deleted = true});
        const std::string path = tst::ScratchFolder("ntfs-checker") + "\\volume.img";
        const uint64_t bytes = o.totalSectors * 512;
        tb::SparseImage image(path, bytes);
        v.Write(image);
        sound = image.Read(0, static_cast<size_t>(bytes));
        userRecordAt = v.RecordOffset(kUserRecord);
        for (uint64_t r = 0; r < 4; ++r) {
            firstRecordsAt[0][r] = v.RecordOffset(r);
            firstRecordsAt[1][r] = v.MftMirrCluster() * v.ClusterBytes() + r * 1024;
        }
    }
    void TearDown() override { SetEngineProgressPause(oldPause); }

    CheckerRun Run(CheckerDisk& disk) {
        CheckerRun r;
        const size_t at = g_strEngineLog.Length();
        CNtfsChecker checker;
        r.result = checker.Check(&disk, 0, &r.verdict, 0, 0);
        r.log = g_strEngineLog.Get().substr(at);
        EXPECT_EQ(0, disk.writes);
        return r;
    }

    uint32_t oldPause = 0;
    Bytes sound;
    uint64_t userRecordAt = 0;
    uint64_t firstRecordsAt[2][4] = {};  // records 0-3 in $MFT, in $MFTMirr
};

TEST_F(NtfsCheckerTest, CleanVolumeGivesNoLine) {
    CheckerDisk disk(sound);
    g_qwEngineProgressTotal = 1000;
    const CheckerRun r = Run(disk);
    EXPECT_EQ(1, r.result);
    EXPECT_EQ(1, r.verdict);
    EXPECT_EQ("", r.log);
    EXPECT_EQ(590u, g_qwEngineProgressDone.load());
}

// Each damage gives its line. Header and attribute findings leave the
// verdict clean; a record in use that does not load as the tools load it (a
// torn stride, attributes it cannot reach) is an error besides, as an
// unreadable one is: the tools refuse such a volume.
TEST_F(NtfsCheckerTest, DamageGivesItsLine) {
    const std::string r = std::to_string(kUserRecord);
    struct Case {
        const char* what;
        std::function<void(uint8_t* record)> damage;
        std::string log;
        std::string error = "";  // what follows "MFT record 100 is in use but" when the record counts as an error
    };
    const Case cases[] = {
        {"second stride torn", [](uint8_t* rec) { rec[1022] ^= 0x5A; },
         "Assertion failed for '" + r + ":fixup'. should be 0x1, was 0x5b.\n\r\n", "its update sequence does not match"},
        {"first attribute past the bytes in use",
         [](uint8_t* rec) {
             const uint32_t inUse = plm::ByteView(rec, 1024).u32(0x18);
             rec[0x14] = uint8_t(inUse + 8), rec[0x15] = uint8_t((inUse + 8) >> 8);
         },
         "",  // filled in below: it names the record's own numbers
         "its attributes cannot be walked"},
        {"first attribute not $STANDARD_INFORMATION",
         [](uint8_t* rec) {
             const uint16_t first = plm::ByteView(rec, 1024).u16(0x14);
             const uint16_t second = uint16_t(first + plm::ByteView(rec, 1024).u32(first + 4));
             std::memcpy(rec + 0x14, &second, 2);
         },
         "Assertion failed for '" + r + ":First attribute type'. should be 0x10, was 0x30.\n\r\n"},
        {"unknown attribute type",
         [](uint8_t* rec) {
             const uint16_t first = plm::ByteView(rec, 1024).u16(0x14);
             rec[first] = 0x11;
         },
         "Unknown attribute type 0x11.\n\r\n"},
        {"record flags", [](uint8_t* rec) { rec[0x16] |= 0x20; }, "Unknown MFT record flags (0x21).\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CheckerDisk disk(sound);
        uint8_t* rec = disk.bytes.data() + userRecordAt;
        std::string want = c.log;
        if (want.empty()) {
            const plm::ByteView v(rec, 1024);
            char line[160];
            std::snprintf(line, sizeof line, "Assertion failed for 'attrs_offset < bytes_in_use'. 0x%x >= 0x%x\n\r\n",
                          v.u32(0x18) + 8, v.u32(0x18));
            want = line;
        }
        c.damage(rec);
        const CheckerRun run = Run(disk);
        const int clean = c.error.empty() ? 1 : 0;
        EXPECT_EQ(clean, run.result);
        EXPECT_EQ(clean, run.verdict);
        if (clean) {
            EXPECT_EQ(want, run.log);
            continue;
        }
        EXPECT_EQ(want, run.log.substr(0, want.size()));
        EXPECT_NE(std::string::npos, run.log.find("MFT record " + r + " is in use but " + c.error)) << run.log;
        const std::string last = "Errors found.\n\r\n";
        ASSERT_GE(run.log.size(), last.size());
        EXPECT_EQ(last, run.log.substr(run.log.size() - last.size()));
    }
}

TEST_F(NtfsCheckerTest, UnreadableRecordIsAnError) {
    CheckerDisk disk(sound);
    disk.badFrom = userRecordAt + 512;
    disk.badTo = userRecordAt + 1024;
    const CheckerRun r = Run(disk);
    EXPECT_EQ(0, r.result);
    EXPECT_EQ(0, r.verdict);
    const std::string line = "Couldn't read $MFT record " + std::to_string(kUserRecord) + "\r\nErrors found.\n\r\n";
    ASSERT_GE(r.log.size(), line.size()) << r.log;
    EXPECT_EQ(line, r.log.substr(r.log.size() - line.size())) << r.log;
}

// The checker mounts strictly: a volume where one copy of a record that
// $MFTMirr mirrors does not read (or, for record 0, maps no cluster of the
// $MFT) is not sound, and the log names the record and the copy.
TEST_F(NtfsCheckerTest, AnUnreadableCopyOfAMirroredRecordIsNamed) {
    struct Case {
        int copy;  // 0 $MFT, 1 $MFTMirr
        uint64_t record;
        std::string read, named;
        bool unmapped = false;  // the copy's first run header made an end byte instead
    };
    const Case cases[] = {
        {0, 2, "MFT record 2 does not read in $MFT.", "MFT record 2 ($LogFile) does not load from its copy in $MFT:"},
        {1, 3, "MFT record 3 does not read in $MFTMirr.",
         "MFT record 3 ($Volume) does not load from its copy in $MFTMirr:"},
        {1, 0, "MFT record 0 does not read in $MFTMirr.", "MFT record 0 ($MFT) does not load from its copy in $MFTMirr:"},
        {1, 0, "$MFTMirr does not match $MFT.", "MFT record 0 ($MFT) does not load from its copy in $MFTMirr:", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        CheckerDisk disk(sound);
        const uint64_t at = firstRecordsAt[c.copy][c.record];
        if (c.unmapped) {
            const std::vector<size_t> headers =
                tb::NtfsVolume::DataRunHeaders(Bytes(disk.bytes.begin() + long(at), disk.bytes.begin() + long(at + 1024)));
            ASSERT_FALSE(headers.empty());
            disk.bytes[at + headers[0]] = 0;
        } else {
            disk.badFrom = at + 512;
            disk.badTo = disk.badFrom + 512;
        }
        const CheckerRun r = Run(disk);
        EXPECT_EQ(0, r.result);
        EXPECT_EQ(0, r.verdict);
        EXPECT_NE(std::string::npos, r.log.find(c.read)) << r.log;
        EXPECT_NE(std::string::npos, r.log.find(c.named)) << r.log;
    }
}

TEST_F(NtfsCheckerTest, BootSector) {
    {
        SCOPED_TRACE("unreadable once mounted");
        CheckerDisk disk(sound);
        disk.failBootAfter = 2;  // the reads of the room check and of the mount
        const CheckerRun r = Run(disk);
        EXPECT_EQ(1, r.result);
        EXPECT_EQ(0, r.verdict);
        EXPECT_NE(std::string::npos, r.log.find("Failed to read boot sector.\n\r\n")) << r.log;
        EXPECT_EQ(std::string::npos, r.log.find("record")) << r.log;
    }
    struct Jump {
        uint8_t second;
        const char* log;
    } jumps[] = {{0x52, ""}, {0x5B, ""}, {0x3C, "Boot sector: Bad jump.\n\r\n"}};
    for (const Jump& j : jumps) {
        SCOPED_TRACE(j.second);
        CheckerDisk disk(sound);
        disk.bytes[1] = j.second;
        const CheckerRun r = Run(disk);
        EXPECT_EQ(1, r.result);
        EXPECT_EQ(j.log, r.log);
    }
    {
        SCOPED_TRACE("not NTFS");
        CheckerDisk disk(Bytes(sound.size()));
        const CheckerRun r = Run(disk);
        EXPECT_EQ(0, r.result);
        EXPECT_EQ(0, r.verdict);
        EXPECT_NE(std::string::npos, r.log.find("Error opening partition device")) << r.log;
    }
    int verdict = -1;
    CNtfsChecker checker;
    EXPECT_EQ(0, checker.Check(nullptr, 0, &verdict, 0, 0));
    EXPECT_EQ(0, verdict);
}

class NtfsCheckerRealTest : public ntfsmt::NtfsMountFixture {};

TEST_F(NtfsCheckerRealTest, WindowsVolumesAreClean) {
    const uint32_t oldPause = SetEngineProgressPause(0);
    const struct {
        const char* file;
        uint64_t start;
    } images[] = {{"ntfs-lastaccess.raw", 128}, {"ntfs_index.raw", 128}, {"7-undel-ntfs/7-ntfs-undel.dd", 0},
                  {"8-jpeg-search/8-jpeg-search.dd", 0}};
    for (const auto& image : images) {
        SCOPED_TRACE(image.file);
        if (!ServeReal(image.file, image.start)) GTEST_SKIP() << "unpacked image missing: " << image.file;
        const size_t log = LogLength();
        int verdict = -1;
        CNtfsChecker checker;
        EXPECT_EQ(1, checker.Check(disk.get(), partitionOffset, &verdict, 0, 0));
        EXPECT_EQ(1, verdict);
        EXPECT_EQ("", LogSince(log));
        EXPECT_EQ(0u, Writes());
        Unserve();
    }
    SetEngineProgressPause(oldPause);
}

// Counts the bytes the disk serves.
class ByteCountingDisk : public ntfsmt::MemoryDisk {
public:
    using MemoryDisk::MemoryDisk;
    bool ReadSectors(void* buffer, uint32_t length, uint32_t* done) override {
        bytesRead += length;
        return MemoryDisk::ReadSectors(buffer, length, done);
    }
    uint64_t bytesRead = 0;
};

// The check of a volume whose $MFT is nearly all in use reads it about once:
// every record checked and loaded as the tools load it, from one read of it
// (a second read of each record through $MFT's window broke the run the
// device reads ahead for, and the check read $MFT sixteen times over).
TEST(NtfsCheckerReads, AVolumeOfManyRecordsIsReadAboutOnce) {
    const uint32_t pause = SetEngineProgressPause(0);
    tb::NtfsOptions o;
    o.totalSectors = 64 * 2048;
    o.mftRecords = 2048;
    tb::NtfsVolume v(o);
    const uint64_t dir = v.AddFolder(tb::NtfsVolume::kRoot, "dir");
    for (int i = 0; i < 1900; ++i) v.AddFile(dir, "f" + std::to_string(i) + ".txt", Bytes(100, 'a'));
    const uint64_t bytes = o.totalSectors * 512;
    Bytes image;
    {
        tb::SparseImage img(tst::ScratchFolder("ntfs-checker-reads") + "\\volume.img", bytes);
        v.Write(img);
        image = img.Read(0, static_cast<size_t>(bytes));
    }
    ByteCountingDisk disk(image);
    CNtfsChecker checker;
    int verdict = -1;
    EXPECT_EQ(1, checker.Check(&disk, 0, &verdict, 0, 0));
    EXPECT_EQ(1, verdict);
    const uint64_t mftBytes = 2048 * 1024;
    EXPECT_LT(disk.bytesRead, 2 * mftBytes);
    SetEngineProgressPause(pause);
}

} // namespace
