// The journal check: restart pages found and checked in $LogFile's data, the
// newer one chosen, and the verdict (empty, clean, unclean, inconsistent) on
// builder volumes and on pages damaged one field at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <functional>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsLogFile.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/ntfs/MountedVolume.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// $LogFile's data of a builder volume in the state asked for.
Bytes LogOf(tb::NtfsLogFileState state, uint64_t bytes = 256 * 1024) {
    // Reads `bytes` straight from where $LogFile's first run starts, so it relies on that one run
    // holding the whole journal. With the default of 256 KiB that is 64 pages of 4096 bytes.
    tb::NtfsOptions o;
    o.logFile = state;
    o.logFileBytes = bytes;
    tb::NtfsVolume vol(o);
    tb::SparseImage image(tst::ScratchFolder("NtfsLogFile") + "\\v.img", 64ull << 20);
    vol.Write(image);
    const tb::NtfsRun run = vol.LogFileRuns().front();
    return image.Read(run.lcn * vol.ClusterBytes(), size_t(bytes));
}

// Copies from `data` into `buf` and returns a short count at the end. It returns -1 only for a
// position below 0 or past the end; for example, pos equal to the size with count 4096 copies 0
// bytes. `data` is captured by reference, so the vector must outlive the returned function.
NtfsLogRead ReaderOf(const Bytes& data) {
    return [&data](int64_t pos, int64_t count, void* buf) -> int64_t {
        if (pos < 0 || pos > int64_t(data.size())) return -1;
        const int64_t n = std::min<int64_t>(count, int64_t(data.size()) - pos);
        std::memcpy(buf, data.data() + pos, size_t(n));
        return n;
    };
}

// Everything the two checks report, compared as a whole in each case. `empty` is the int the data
// check writes.
struct Verdict {
    bool consistent = false;
    bool clean = false;
    int empty = 0;
    uint64_t lsn = 0;  // of the page chosen
    bool operator==(const Verdict&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Verdict& v) {
    return os << "{consistent " << v.consistent << ", clean " << v.clean << ", empty " << v.empty << ", lsn 0x"
              << std::hex << v.lsn << std::dec << "}";
}

// The data check runs over `size` bytes, or the whole data when size is negative. Cleanness is
// asked only of a consistent journal. The LSN is the u64 at 0x30 of the page the check hands back,
// and it stays 0 when no page of at least 0x38 bytes came back. So an empty or inconsistent
// journal shows lsn 0.
Verdict Check(const Bytes& data, int64_t size = -1) {
    Verdict v;
    std::vector<uint8_t> page;
    v.consistent = CheckNtfsLogFileData(ReaderOf(data), size < 0 ? int64_t(data.size()) : size, &v.empty, &page);
    if (v.consistent) v.clean = IsNtfsLogFileClean(v.empty, &page);
    if (page.size() >= 0x38) v.lsn = plm::ByteView(page.data(), page.size()).u64(0x30);
    return v;
}

// kLsn0 is the LSN at 0x30 of the page at offset 0, and kLsn1 that of the page at 4096.
constexpr uint64_t kLsn0 = 0x100000, kLsn1 = 0x101000;  // the builder's pages: the second is newer

// An empty journal reports empty 1 with no page. A journal of zeros has no restart page at all, so
// it is inconsistent and says so in the engine log.
TEST(NtfsLogFile, BuilderJournalsEmptyCleanAndUnclean) {
    EXPECT_EQ((Verdict{true, true, 1, 0}), Check(LogOf(tb::NtfsLogFileState::Empty)));
    EXPECT_EQ((Verdict{true, true, 0, kLsn1}), Check(LogOf(tb::NtfsLogFileState::Clean)));
    EXPECT_EQ((Verdict{true, false, 0, kLsn1}), Check(LogOf(tb::NtfsLogFileState::Unclean)));
    g_strEngineLog.Clear();
    EXPECT_EQ((Verdict{false, false, 0, 0}), Check(LogOf(tb::NtfsLogFileState::Zeros)));
    EXPECT_NE(std::string::npos, g_strEngineLog.Get().find("Did not find any restart pages in $LogFile and it was not empty."));

    // A volume already known to have an empty journal is not read again.
    int empty = 1;
    // With *empty already 1, the check passes even with a reader that fails every read. With no
    // page, cleanness rests on the flag alone.
    EXPECT_TRUE(CheckNtfsLogFileData([](int64_t, int64_t, void*) -> int64_t { return -1; }, 1 << 20, &empty, nullptr));
    EXPECT_TRUE(IsNtfsLogFileClean(1, nullptr));
    EXPECT_FALSE(IsNtfsLogFileClean(0, nullptr));
}

TEST(NtfsLogFile, SizeLimit) {
    // 2 restart pages and 48 log pages at least; the size counts in whole pages.
    const Bytes log = LogOf(tb::NtfsLogFileState::Clean, 204800);
    EXPECT_TRUE(Check(log, 204800).consistent);
    g_strEngineLog.Clear();
    EXPECT_FALSE(Check(log, 204799).consistent);
    EXPECT_NE(std::string::npos, g_strEngineLog.Get().find("$LogFile is too small."));
}

// Offsets in the builder's restart pages.
constexpr size_t kPage1 = 4096, kArea = 0x30, kClient = kArea + 0x30;

TEST(NtfsLogFile, DamagedAndChangedRestartPages) {
    // clean0 and unclean0 give the first page LSN 0x200000, above kLsn1. A case that rightly
    // rejects the first page then shows kLsn1, while one that wrongly keeps it shows 0x200000.
    const Bytes clean = LogOf(tb::NtfsLogFileState::Clean);
    const Bytes unclean = LogOf(tb::NtfsLogFileState::Unclean);
    // The same with the first page the newer: a damaged first page that was
    // taken would show its LSN.
    Bytes clean0 = clean, unclean0 = unclean;
    tb::PutU64(clean0, kArea, 0x200000);
    tb::PutU64(unclean0, kArea, 0x200000);
    // Some cases prove which page was taken by its effect on the verdict. In "equal LSNs" only the
    // first page loses the word at area offset 0x0E, so "not clean" with kLsn0 means the first
    // page won. In the "CHKD" case, page 0 still holds kLsn0 at 0x30 but 0x300000 at offset 8, and
    // it wins over kLsn1 by that number.
    const struct {
        const char* what;
        const Bytes* base;
        std::function<void(Bytes&)> patch;
        Verdict want;
    } cases[] = {
        {"first page newer: kept", &clean, [](Bytes& d) { tb::PutU64(d, kArea, 0x200000); }, {true, true, 0, 0x200000}},
        {"equal LSNs: the first kept", &clean,
         [](Bytes& d) { tb::PutU64(d, kPage1 + kArea, kLsn0); tb::PutU16(d, kArea + 0x0E, 0); },
         {true, false, 0, kLsn0}},
        {"version 2.0 first page passed over", &unclean0, [](Bytes& d) { tb::PutU16(d, 0x1A, 0); tb::PutU16(d, 0x1C, 2); },
         {true, false, 0, kLsn1}},
        {"both pages of version 2.0", &clean,
         [](Bytes& d) { for (size_t p : {size_t(0), kPage1}) { tb::PutU16(d, p + 0x1A, 0); tb::PutU16(d, p + 0x1C, 2); } },
         {false, false, 0, 0}},
        {"page size not a power of two", &clean0, [](Bytes& d) { tb::PutU32(d, 0x10, 3000); }, {true, true, 0, kLsn1}},
        {"second page not at the system page size", &clean, [](Bytes& d) { tb::PutU32(d, kPage1 + 0x10, 2048); tb::PutU32(d, kPage1 + 0x14, 2048); },
         {true, true, 0, kLsn0}},
        {"chkdsk LSN on a page chkdsk did not write", &clean, [](Bytes& d) { tb::PutU64(d, kPage1 + 8, 5); },
         {true, true, 0, kLsn0}},
        {"update sequence array count", &clean0, [](Bytes& d) { tb::PutU16(d, 6, 8); }, {true, true, 0, kLsn1}},
        {"restart area offset not aligned", &clean0, [](Bytes& d) { tb::PutU16(d, 0x18, 0x34); }, {true, true, 0, kLsn1}},
        {"restart area offset inside the array", &clean0, [](Bytes& d) { tb::PutU16(d, 0x18, 0x28); }, {true, true, 0, kLsn1}},
        {"client array offset not aligned", &clean0, [](Bytes& d) { tb::PutU16(d, kArea + 0x16, 0x2C); }, {true, true, 0, kLsn1}},
        {"clients past the page", &clean0, [](Bytes& d) { tb::PutU16(d, kArea + 0x08, 200); }, {true, true, 0, kLsn1}},
        {"in-use list past the clients", &clean0, [](Bytes& d) { tb::PutU16(d, kArea + 0x0C, 1); }, {true, true, 0, kLsn1}},
        {"sequence number bits", &clean0, [](Bytes& d) { tb::PutU32(d, kArea + 0x10, 47); }, {true, true, 0, kLsn1}},
        {"record header length not aligned", &clean0, [](Bytes& d) { tb::PutU16(d, kArea + 0x24, 0x31); }, {true, true, 0, kLsn1}},
        {"in-use client with a predecessor", &unclean0, [](Bytes& d) { tb::PutU16(d, kClient + 0x10, 0); },
         {true, false, 0, kLsn1}},
        {"both pages with corrupt clients", &unclean,
         [](Bytes& d) { for (size_t p : {size_t(0), kPage1}) tb::PutU16(d, p + kClient + 0x10, 0); },
         {false, false, 0, 0}},
        {"torn sequence past the restart area: chosen, never clean", &clean, [](Bytes& d) { d[kPage1 + 1022] ^= 0xFF; },
         {true, false, 0, kLsn1}},
        {"no client in use is clean without the flag", &unclean,
         [](Bytes& d) { for (size_t p : {size_t(0), kPage1}) tb::PutU16(d, p + kArea + 0x0C, 0xFFFF); },
         {true, true, 0, kLsn1}},
        {"chkdsk page ordered by its own LSN", &clean,
         [](Bytes& d) { std::memcpy(d.data(), "CHKD", 4); tb::PutU64(d, 8, 0x300000); }, {true, true, 0, kLsn0}},
        {"record page ends the probe", &clean, [](Bytes& d) { std::memcpy(d.data(), "RCRD", 4); }, {false, false, 0, 0}},
    };
    // Each case patches its own copy, so the bases stay untouched for the cases after it.
    for (const auto& c : cases) {
        Bytes d = *c.base;
        c.patch(d);
        EXPECT_EQ(c.want, Check(d)) << c.what;
    }
}

// The verdict on a mounted volume: "no mount", "empty", "clean", "unclean"
// or "inconsistent"; the whole check (0 or -1 with -10) must agree with it.
std::string JournalVerdict(const ntst::MountedVolume& m) {
    // Opens record 2 and its data attribute and checks that attribute by itself. "empty" comes
    // from the volume's logFileEmpty flag rather than from the page. The inode is closed before
    // the whole-volume check runs.
    if (!m.vol) return "no mount";
    ntfs_inode* ni = ntfs_inode_open(m.vol, 2, m.offset);
    if (!ni) return "no $LogFile";
    ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, m.offset);
    std::string verdict = "no $LogFile data";
    if (na) {
        std::vector<uint8_t> page;
        if (!ntfs_check_logfile(na, &page, m.offset)) verdict = "inconsistent";
        else if (m.vol->logFileEmpty) verdict = "empty";
        else verdict = ntfs_is_logfile_clean(na, &page) ? "clean" : "unclean";
        ntfs_attr_close(na);
    }
    ntfs_inode_close(ni, m.offset);
    // Cleared so the error compared below is the one set by the whole-volume check. That check
    // must return 0 exactly when the verdict is empty or clean, and otherwise -1 with
    // kNtfsErrNotSupported.
    g_ntfs_errno = 0;
    const int whole = ntfs_volume_check_logfile(m.vol, m.offset);
    const bool good = verdict == "empty" || verdict == "clean";
    EXPECT_EQ(good ? 0 : -1, whole) << verdict;
    if (!good) {
        EXPECT_EQ(kNtfsErrNotSupported, g_ntfs_errno) << verdict;
    }
    return verdict;
}

TEST(NtfsLogFileVolume, BuilderVolumes) {
    const struct {
        tb::NtfsLogFileState state;
        const char* verdict;
    } cases[] = {
        {tb::NtfsLogFileState::Empty, "empty"},
        {tb::NtfsLogFileState::Clean, "clean"},
        {tb::NtfsLogFileState::Unclean, "unclean"},
        {tb::NtfsLogFileState::Zeros, "inconsistent"},
    };
    for (const auto& c : cases) {
        tb::NtfsOptions o;
        o.logFile = c.state;
        tb::NtfsVolume vol(o);
        const std::string path = tst::ScratchFolder("NtfsLogFileVolume") + "\\v.img";
        {
            tb::SparseImage image(path, 64ull << 20);
            vol.Write(image);
        }
        ntst::MountedVolume m(path, 0, 64ull << 20);
        ASSERT_TRUE(m.vol);
        EXPECT_EQ(c.verdict, JournalVerdict(m));
    }
}

// What the check says of every NTFS volume among the real images (write
// tools refuse all but the clean and empty ones): Windows XP, Server 2003
// and 2008 and Windows 10 left clean journals of version 1.1; the volume
// written by Linux has an emptied one; 2 MiB clusters do not mount.
TEST(NtfsLogFileVolume, RealImages) {
    // startSector counts 512-byte sectors (see the multiply below), and 1 TiB serves as the upper
    // size bound. An image that is not unpacked gives an empty path and is passed over. The test
    // is skipped only when none was checked.
    const struct {
        const char* file;
        uint64_t startSector;
        const char* verdict;
    } cases[] = {
        {"7-undel-ntfs/7-ntfs-undel.dd", 0, "clean"},
        {"8-jpeg-search/8-jpeg-search.dd", 0, "clean"},
        {"10-ntfs-autodetect/10-ntfs-part1.dd", 0, "clean"},
        {"10-ntfs-autodetect/10-ntfs-part2.dd", 0, "clean"},
        {"10-ntfs-autodetect/10-ntfs-part3.dd", 0, "clean"},
        {"ntfs_index.raw", 128, "clean"},
        {"ntfs3_attrlist.raw", 0, "empty"},
        {"ntfs-lastaccess.raw", 128, "clean"},
        {"ntfs-ramslack.raw", 128, "clean"},
        {"ntfs-2m.raw", 128, "no mount"},
        {"libldm/ldm-2003r2-simple-1.img", 63, "clean"},
        {"libldm/ldm-2008r2-mirrored-1.img", 128, "clean"},
    };
    int checked = 0;
    for (const auto& c : cases) {
        const std::string path = ntst::RealImage(c.file);
        if (path.empty()) continue;
        ntst::MountedVolume m(path, c.startSector * 512, 1ull << 40);
        EXPECT_EQ(c.verdict, JournalVerdict(m)) << c.file;
        ++checked;
    }
    if (!checked) GTEST_SKIP() << "no real image is unpacked (scripts/realdata.sh unpacks them)";
}

} // namespace
