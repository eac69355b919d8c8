// The first records of $MFT are kept twice, the second copy in $MFTMirr.
// The mount for reading takes each of them from whichever copy reads and
// passes the record checks (record 0 that neither passes for its runs: from
// the copy whose runs map more of $MFT), and fails (cleanly) only when
// neither serves; the strict mount, which the tools that write and the
// checker keep, refuses a volume where any copy does not serve and names the
// record that stopped it. An unreadable record 0 is asked of the disk once
// per mount.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/ntfs/NtfsMountFixture.h"
#include "tests/support/RecordingDisk.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Where a fault lies: a copy of an MFT record and the sector of it.
enum class Copy { Mft, Mirror };
struct Spot {
    Copy copy;
    uint64_t record;
    uint32_t sector = 0;  // of the record's two
};

// A copy of record 0 whose runlist of $MFT's $DATA is damaged by one byte,
// its fix-up whole: the first run header made 0 (no cluster mapped), or the
// last run's length made 1 cluster, or one cluster less (the runs end before
// the last cluster the header names: the volume's 16).
enum class RunsLeft { None, Short, OneLess };
struct RunDamage {
    Copy copy;
    RunsLeft runs;
};

struct MirrorCase {
    const char* what;
    std::vector<Spot> unreadable;
    std::vector<Spot> torn{};  // the sector's end no longer carries the update sequence number
    bool readMounts = true;
    int64_t record = 0;  // the record the strict mount (and a read mount that fails) names
    std::vector<RunDamage> runlists{};
    const char* log = nullptr;  // what the read mount logs among its lines
};

TEST(NtfsMountMirror, EachFirstRecordFromEitherCopy) {
    tb::NtfsOptions o;
    o.totalSectors = 4 * 2048;
    o.label = "MIRROR";
    tb::NtfsVolume vol(o);
    const uint64_t docs = vol.AddFolder(tb::NtfsVolume::kRoot, "docs");
    Bytes text(3000), big(20000);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>('a' + i % 26);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + 1);
    const uint64_t small = vol.AddFile(tb::NtfsVolume::kRoot, "small.txt", text);
    const uint64_t large = vol.AddFile(docs, "large.bin", big, {.layout = tb::NtfsLayout::Fragmented});
    const uint64_t bytes = o.totalSectors * 512;
    Bytes sound;
    {
        tb::SparseImage image(tst::ScratchFolder("ntfs-mount-mirror") + "\\volume.img", bytes);
        vol.Write(image);
        sound = image.Read(0, static_cast<size_t>(bytes));
    }
    const auto sectorOf = [&](const Spot& s) {
        const uint64_t record = s.copy == Copy::Mft ? vol.RecordOffset(s.record)
                                                    : vol.MftMirrCluster() * vol.ClusterBytes() + s.record * 1024;
        return record / 512 + s.sector;
    };

    const MirrorCase cases[] = {
        {"record 0 unreadable in $MFT", {{Copy::Mft, 0}}},
        {"record 0 torn in $MFT", {}, {{Copy::Mft, 0, 1}}},
        {"record 1 unreadable in $MFT", {{Copy::Mft, 1, 1}}, {}, true, 1},
        {"record 2 unreadable in $MFT", {{Copy::Mft, 2}}, {}, true, 2},
        {"record 3 torn in $MFT", {}, {{Copy::Mft, 3, 0}}, true, 3},
        {"record 0 unreadable in $MFTMirr", {{Copy::Mirror, 0}}},
        {"record 3 unreadable in $MFTMirr", {{Copy::Mirror, 3, 1}}, {}, true, 3},
        {"record 0 unreadable in $MFT, record 1 in $MFTMirr", {{Copy::Mft, 0}, {Copy::Mirror, 1}}, {}, true, 0},
        {"both copies of record 0", {{Copy::Mft, 0}, {Copy::Mirror, 0, 1}}, {}, false, 0},
        {"both copies of record 1", {{Copy::Mft, 1}, {Copy::Mirror, 1}}, {}, false, 1},
        {"both copies of record 3, one unreadable, one torn", {{Copy::Mirror, 3}}, {{Copy::Mft, 3, 1}}, false, 3},
        {"record 0 maps no cluster in $MFT", {}, {}, true, 0, {{Copy::Mft, RunsLeft::None}}},
        {"record 0's runs end short in $MFT", {}, {}, true, 0, {{Copy::Mft, RunsLeft::Short}}},
        {"record 0 maps no cluster in either copy", {}, {}, false, 0, {{Copy::Mft, RunsLeft::None}, {Copy::Mirror, RunsLeft::None}}},
        // Neither copy passes: the read mount goes on through the one that
        // maps more, and the records its runs reach read.
        {"record 0's runs one cluster short in $MFT, unreadable in $MFTMirr", {{Copy::Mirror, 0}}, {}, true, 0,
         {{Copy::Mft, RunsLeft::OneLess}},
         "MFT record 0: in $MFT its runs map 15 of the 16 clusters its header names, in $MFTMirr it is unreadable; "
         "the copy in $MFT is taken."},
        {"record 0 unreadable in $MFT, one cluster short in $MFTMirr", {{Copy::Mft, 0, 1}}, {}, true, 0,
         {{Copy::Mirror, RunsLeft::OneLess}},
         "MFT record 0: in $MFT it is unreadable, in $MFTMirr its runs map 15 of the 16 clusters its header names; "
         "the copy in $MFTMirr is taken."},
        {"record 0 torn in $MFT, one cluster short in $MFTMirr", {}, {{Copy::Mft, 0, 1}}, true, 0,
         {{Copy::Mirror, RunsLeft::OneLess}},
         "MFT record 0: in $MFT it does not read whole as a \"FILE\" record, in $MFTMirr its runs map 15 of the 16 "
         "clusters its header names; the copy in $MFTMirr is taken."},
        {"record 0's runs one cluster short in both copies", {}, {}, true, 0,
         {{Copy::Mft, RunsLeft::OneLess}, {Copy::Mirror, RunsLeft::OneLess}},
         "MFT record 0: its runs map 15 of the 16 clusters its header names in both copies; the copy in $MFT is "
         "taken."},
        {"record 0's runs end short in $MFT, one cluster short in $MFTMirr", {}, {}, true, 0,
         {{Copy::Mft, RunsLeft::Short}, {Copy::Mirror, RunsLeft::OneLess}},
         "MFT record 0: in $MFT its runs map 1 of the 16 clusters its header names, in $MFTMirr its runs map 15 of "
         "the 16 clusters its header names; the copy in $MFTMirr is taken."},
    };
    for (const MirrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        tst::RecordingDisk disk(bytes);
        disk.bytes = sound;
        for (const Spot& s : c.unreadable) disk.badReads.insert(sectorOf(s));
        for (const Spot& s : c.torn) disk.bytes[sectorOf(s) * 512 + 510] ^= 0x5A;
        for (const RunDamage& d : c.runlists) {
            const size_t at = size_t(sectorOf({d.copy, 0}) * 512);
            const std::vector<size_t> headers =
                tb::NtfsVolume::DataRunHeaders(Bytes(disk.bytes.begin() + long(at), disk.bytes.begin() + long(at + 1024)));
            ASSERT_GE(headers.size(), 2u);
            if (d.runs == RunsLeft::None) {
                disk.bytes[at + headers[0]] = 0;
            } else {
                const size_t last = headers[headers.size() - 2];
                ASSERT_EQ(1, disk.bytes[at + last] & 15);  // a one-byte length
                ASSERT_EQ(16, disk.bytes[at + last + 1]);
                disk.bytes[at + last + 1] = d.runs == RunsLeft::Short ? 1 : 15;
            }
        }
        NtfsDevice dev(disk, 0, bytes);

        NtfsMountFailure failed;
        failed.record = -7;
        const size_t logged = g_strEngineLog.Length();
        ntfs_volume* v = ntfs_mount(&dev, 0, &failed, NtfsMountKind::ForReading);
        if (c.log) {
            EXPECT_NE(std::string::npos, g_strEngineLog.Get().find(std::string(c.log) + "\r\n", logged))
                << g_strEngineLog.Get().substr(logged);
        }
        if (c.readMounts) {
            EXPECT_NE(nullptr, v) << g_strEngineLog.Get();
            if (!v) continue;
            EXPECT_STREQ("MIRROR", v->label);
            EXPECT_EQ(text, ntfsmt::ReadThroughEngine(v, small, 0).data);
            EXPECT_EQ(big, ntfsmt::ReadThroughEngine(v, large, 0).data);
            ntfs_umount(v, 0);
        } else {
            EXPECT_EQ(nullptr, v);
            EXPECT_EQ(c.record, failed.record);
        }

        failed.record = -7;
        EXPECT_EQ(nullptr, ntfs_mount(&dev, 0, &failed));
        EXPECT_EQ(c.record, failed.record);
        EXPECT_EQ(0u, disk.WriteRequests());
    }
}

// On a failing disk every request that covers a bad sector may cost the
// drive its retries. With a sector of $MFT's record 0 unreadable, the mount
// for reading asks for it in one read of the record, and the copy it takes
// then serves every later read of record 0: reading every file (records
// around it, data before it on the disk) asks for it no more.
TEST(NtfsMountMirror, AnUnreadableRecordZeroIsReadOncePerMount) {
    tb::NtfsOptions o;
    o.totalSectors = 4 * 2048;
    tb::NtfsVolume vol(o);
    // Files in the first 64 KiB of $MFT's data, record 0's, some in pieces.
    const uint64_t docs = vol.AddFolder(tb::NtfsVolume::kRoot, "docs");
    for (int i = 0; i < 24; ++i)
        vol.AddFile(i % 2 ? docs : tb::NtfsVolume::kRoot, "f" + std::to_string(i) + ".bin",
                    Bytes(700 + size_t(i) * 900, uint8_t(i + 1)),
                    {.layout = i % 3 ? tb::NtfsLayout::Auto : tb::NtfsLayout::Fragmented});
    const uint64_t bytes = o.totalSectors * 512;
    Bytes sound;
    {
        tb::SparseImage image(tst::ScratchFolder("ntfs-mount-mirror-once") + "\\volume.img", bytes);
        vol.Write(image);
        sound = image.Read(0, static_cast<size_t>(bytes));
    }
    const uint64_t record0 = vol.RecordOffset(0) / 512;
    const std::set<uint64_t> cases[] = {{record0}, {record0 + 1}, {record0, record0 + 1}};
    for (const std::set<uint64_t>& bad : cases) {
        SCOPED_TRACE(std::to_string(bad.size()) + " unreadable, from sector " + std::to_string(*bad.begin()));
        tst::RecordingDisk disk(bytes);
        disk.bytes = sound;
        disk.badReads = bad;
        // The read requests since the last call that cover a bad sector.
        const auto asked = [&] {
            int n = 0;
            std::istringstream log(disk.log);
            for (std::string w; log >> w;) {
                if (w[0] != 'r') continue;
                const uint64_t at = std::stoull(w.substr(1)), length = std::stoull(w.substr(w.find('+') + 1));
                n += bad.lower_bound(at / 512) != bad.lower_bound((at + length + 511) / 512);
            }
            disk.log.clear();
            return n;
        };
        // One read of the record as the start-up makes it, after the boot
        // sector (a read-ahead window that fails over it included).
        int oneRead = 0;
        {
            NtfsDevice first(disk, 0, bytes);
            Bytes sector(512), record(1024);
            ASSERT_EQ(512, ntfs_pread(&first, 0, 512, sector.data(), 0));
            ntfs_mst_pread(&first, int64_t(record0 * 512), 1, 1024, record.data(), 0);
            oneRead = asked();
            ASSERT_GT(oneRead, 0);
        }

        NtfsDevice dev(disk, 0, bytes);
        ntfs_volume* v = ntfs_mount(&dev, 0, nullptr, NtfsMountKind::ForReading);
        ASSERT_NE(nullptr, v) << g_strEngineLog.Get();
        EXPECT_EQ(oneRead, asked());
        for (const tb::NtfsManifestEntry& e : vol.Manifest())
            if (!e.folder) {
                EXPECT_EQ(e.data, ntfsmt::ReadThroughEngine(v, e.record, 0).data) << e.path;
            }
        for (uint64_t r = 0; r < 4; ++r) {
            Bytes copy(1024);
            EXPECT_EQ(0, ntfs_mft_record_read(v, r, copy.data(), 0)) << r;
        }
        EXPECT_EQ(0, asked());
        ntfs_umount(v, 0);
    }
}

} // namespace
