// Record 0 of the $MFT holds the $MFT's own runlist, and $MFTMirr keeps a
// copy of it where the boot sector says. When the $MFT's copy does not read
// or fails its checks (torn, or a runlist that maps nothing or stops short
// of the $MFT's last cluster), the quick and the full partition scans take
// the copy and find every file they find on the whole volume. When neither
// copy passes, they take the one whose runs map more, as the engine's mount
// for reading does (the records those runs reach are read); when neither
// maps a cluster, nothing is read and nothing found.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ByteView.h"
#include "tests/engine/LostNtfsFixture.h"

namespace {

using PathSet = std::set<std::string>;

class NtfsMirrorRecord : public ntfst::LostNtfsFixture {
protected:
    static constexpr uint64_t kStart = 2048;

    // A fresh engine for each scan, as a new scan retires the old results.
    void FreshEngine() {
        enginet::FreeResults(*engine);
        engine = std::make_unique<CRecoveryEngine>();
        enginet::PrepareEngine(*engine);
    }
    // Serves disk 0 (volume X: at `start` on it) with the disk map's `fault` words.
    void ServeWith(const std::string& fault) {
        plm::DiskMap::Uninstall();
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", true).Volume('X', 0, start);
        if (!fault.empty()) map.Fault(0, fault);
        Install(map);
    }
    void PutDiskBytes(uint64_t at, const std::vector<uint8_t>& bytes) {
        plm::DiskMap::Uninstall();
        std::fstream f(dir + "\\disk.img", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(f.good());
    }
    std::vector<uint8_t> DiskBytes(uint64_t at, size_t n) {
        std::vector<uint8_t> out(n);
        std::ifstream f(dir + "\\disk.img", std::ios::binary);
        f.seekg(static_cast<std::streamoff>(at));
        f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(n));
        return out;
    }
    PathSet TreePaths() const {
        PathSet out;
        for (auto& [path, node] : NtfsFixture::Paths()) out.insert(path);
        return out;
    }
    // Both phases of the quick scan of X:, or nothing when phase 1 stopped.
    PathSet Quick() {
        FreshEngine();
        if (!QuickScan()) return {};
        return TreePaths();
    }
    // Both phases of the full partition scan of the partition at `start`.
    PathSet Lost() {
        FreshEngine();
        engine->SetTarget("\\\\.\\PHYSICALDRIVE0", "Data", start * 512, 0);
        engine->SetScanMode("NTFS");
        if (engine->ReadLostNtfsBootSector() != 0) return {};
        g_bWorkerRunning = true;
        g_bWorkerStopped = false;
        engine->StartLostNtfsMftScan(&g_qwProgressDone, &g_bWorkerRunning);
        if (!WaitForWorker() || g_bWorkerStopped) return {};
        g_qwProgressTotal = engine->CountTableUnits();
        g_bWorkerRunning = true;
        engine->StartLostNtfsBuildTree(&g_qwProgressDone, &g_bWorkerRunning);
        if (!WaitForWorker()) return {};
        return TreePaths();
    }

    uint64_t start = kStart;  // of the volume on disk 0
};

// How a copy of record 0 is damaged in place, its fix-up left whole unless
// torn; `headers` are the run headers of the $MFT's $DATA in it.
enum class Damage { None, Torn, NoRuns, ShortRuns, OneClusterShort };
void DamageRecordZero(std::vector<uint8_t>& r, const std::vector<size_t>& headers, Damage d) {
    ASSERT_GE(headers.size(), 2u);
    const size_t last = headers[headers.size() - 2];
    switch (d) {
    case Damage::None: return;
    // The first sector no longer ends with the update sequence number.
    case Damage::Torn: r[510] ^= 0x5A; break;
    // The first run's header byte made 0: a runlist that maps no cluster.
    case Damage::NoRuns: r[headers[0]] = 0; break;
    // The last run's header byte made 0 (of three runs: the runs end 80
    // records before the last cluster the header names).
    case Damage::ShortRuns: r[last] = 0; break;
    // The last run's length one cluster less (its low byte, not 0 here).
    case Damage::OneClusterShort:
        ASSERT_NE(0, r[last + 1]);
        --r[last + 1];
        break;
    }
}

TEST_F(NtfsMirrorRecord, BothScansTakeRecordZeroFromTheMirror) {
    tb::NtfsOptions o;
    o.mftRecords = 200;
    o.mftRunRecords = {60, 60, 80};  // the runlist matters: records lie in three runs
    tb::NtfsVolume vol(o);
    const uint64_t docs = vol.AddFolder(5, "Docs");
    vol.AddFile(docs, "gone.txt", ntfst::SeedBytes(5000, 2), ntfst::Deleted());
    const uint64_t old = vol.AddFolder(5, "Old", ntfst::Deleted());
    vol.AddFile(old, "inner.bin", ntfst::SeedBytes(300, 3), ntfst::Deleted(tb::NtfsLayout::Fragmented));
    tb::NtfsEntryOptions late = ntfst::Deleted();
    late.record = 170;  // in the $MFT's last run
    vol.AddFile(docs, "late.txt", ntfst::SeedBytes(70, 4), late);
    vol.AddFile(151, "orphan.txt", ntfst::SeedBytes(10, 5), ntfst::Deleted());
    {
        tb::SparseImage img(dir + "\\disk.img", (kStart + o.totalSectors + 64) * 512);
        tb::MbrDisk().Primary(0, 0x07, kStart, o.totalSectors).Write(img);
        vol.Write(img, kStart);
    }
    const uint64_t record0 = kStart + vol.RecordOffset(0) / 512;
    const uint64_t mirror0 = kStart + vol.MftMirrCluster() * vol.ClusterBytes() / 512;
    const auto bad = [](uint64_t sector) { return "bad=" + std::to_string(sector); };
    // The run headers of $MFT's $DATA in record 0 (three runs, then the end).
    const std::vector<size_t> headers = tb::NtfsVolume::DataRunHeaders(DiskBytes(record0 * 512, 1024));
    ASSERT_EQ(4u, headers.size());

    ServeWith("");
    const PathSet quickWhole = Quick(), lostWhole = Lost();
    ASSERT_TRUE(quickWhole.count("Docs\\late.txt"));
    ASSERT_TRUE(quickWhole.count("Old\\inner.bin"));
    ASSERT_TRUE(lostWhole.count("Lost Files\\$Dir0000001\\orphan.txt"));

    const auto damage = [&](uint64_t copySector, Damage d) {
        std::vector<uint8_t> r = DiskBytes(copySector * 512, 1024);
        DamageRecordZero(r, headers, d);
        PutDiskBytes(copySector * 512, r);
    };
    // What the scans find when they read the $MFT's first two runs only
    // (records 0-119): not late.txt (record 170), and not orphan.txt, whose
    // folder's number (151) lies past the records read.
    const auto firstTwoRuns = [](PathSet paths) {
        for (const char* p : {"Docs\\late.txt", "Lost Files\\$Dir0000001", "Lost Files\\$Dir0000001\\orphan.txt"})
            EXPECT_EQ(1u, paths.erase(p)) << p;
        return paths;
    };

    enum class Found { Whole, Nothing, FirstTwoRuns };  // what the whole volume shows, nothing, or firstTwoRuns
    struct Case {
        const char* what;
        std::string fault;
        Damage mft = Damage::None, mirror = Damage::None;
        Found found = Found::Whole;
    };
    const Case cases[] = {
        {"record 0's first sector unreadable", bad(record0)},
        {"record 0's second sector unreadable", bad(record0 + 1)},
        {"record 0 torn", "", Damage::Torn},
        {"record 0 maps no cluster", "", Damage::NoRuns},
        {"record 0's runs end before its last cluster", "", Damage::ShortRuns},
        {"the copy unreadable as well", bad(record0) + "," + bad(mirror0 + 1).substr(4), Damage::None, Damage::None,
         Found::Nothing},
        {"record 0 torn, the copy unreadable", bad(mirror0), Damage::Torn, Damage::None, Found::Nothing},
        {"neither copy maps a cluster", "", Damage::NoRuns, Damage::NoRuns, Found::Nothing},
        // Neither copy passes: the one whose runs map more serves. Its runs
        // one cluster short lose only the $MFT's last free records.
        {"record 0 unreadable, the copy one cluster short", bad(record0), Damage::None, Damage::OneClusterShort},
        {"record 0 torn, the copy one cluster short", "", Damage::Torn, Damage::OneClusterShort},
        {"record 0 maps no cluster, the copy one cluster short", "", Damage::NoRuns, Damage::OneClusterShort},
        {"record 0's runs end short, the copy one cluster short", "", Damage::ShortRuns, Damage::OneClusterShort},
        {"record 0 maps no cluster, the copy's runs end short", "", Damage::NoRuns, Damage::ShortRuns,
         Found::FirstTwoRuns},
        {"record 0's runs end short, the copy maps no cluster", "", Damage::ShortRuns, Damage::NoRuns,
         Found::FirstTwoRuns},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> mftCopy = DiskBytes(record0 * 512, 1024), mirrorCopy = DiskBytes(mirror0 * 512, 1024);
        damage(record0, c.mft);
        damage(mirror0, c.mirror);
        ServeWith(c.fault);
        const auto expected = [&](const PathSet& whole) {
            return c.found == Found::Whole ? whole : c.found == Found::Nothing ? PathSet{} : firstTwoRuns(whole);
        };
        EXPECT_EQ(expected(quickWhole), Quick());
        EXPECT_EQ(expected(lostWhole), Lost());
        PutDiskBytes(record0 * 512, mftCopy);
        PutDiskBytes(mirror0 * 512, mirrorCopy);
    }
}

// Volumes made by Windows: with the $MFT's copy of record 0 unreadable, torn
// or mapping no cluster and the mirror's copy one cluster short, both scans
// find what they find on the undamaged volume (the records in the $MFT's
// last cluster are not in use there).
TEST_F(NtfsMirrorRecord, VolumesOfWindowsTakeTheCopyThatMapsMore) {
    struct Image {
        const char* path;
        uint64_t start;
    };
    // 512-byte and 2 KiB clusters; a volume image, and a partition of a disk.
    const Image images[] = {{"8-jpeg-search/8-jpeg-search.dd", 0}, {"ntfs_index.raw", 128}};
    for (const Image& image : images) {
        SCOPED_TRACE(image.path);
        const std::string real = tst::SystemPath(tst::BinaryDir() + "/realdata/" + image.path);
        if (GetFileAttributesA(real.c_str()) == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "real image not unpacked: " << real << " (scripts/test.sh unpacks it)";
        plm::DiskMap::Uninstall();
        ASSERT_TRUE(CopyFileA(real.c_str(), (dir + "\\disk.img").c_str(), FALSE));
        start = image.start;
        const std::vector<uint8_t> boot = DiskBytes(start * 512, 512);
        const plm::ByteView b(boot.data(), boot.size());
        const uint64_t cluster = uint64_t(b.u16(0x0B)) * b.u8(0x0D);
        const uint64_t record0 = start + b.u64(0x30) * cluster / 512, mirror0 = start + b.u64(0x38) * cluster / 512;
        const std::vector<size_t> headers = tb::NtfsVolume::DataRunHeaders(DiskBytes(record0 * 512, 1024));

        ServeWith("");
        const PathSet quickWhole = Quick(), lostWhole = Lost();
        ASSERT_FALSE(quickWhole.empty());
        std::vector<uint8_t> mirror = DiskBytes(mirror0 * 512, 1024);
        DamageRecordZero(mirror, headers, Damage::OneClusterShort);
        PutDiskBytes(mirror0 * 512, mirror);
        const std::vector<uint8_t> sound = DiskBytes(record0 * 512, 1024);
        const std::pair<const char*, Damage> damages[] = {
            {"unreadable", Damage::None}, {"torn", Damage::Torn}, {"maps no cluster", Damage::NoRuns}};
        for (const auto& [what, d] : damages) {
            SCOPED_TRACE(what);
            std::vector<uint8_t> r = sound;
            DamageRecordZero(r, headers, d);
            PutDiskBytes(record0 * 512, r);
            ServeWith(d == Damage::None ? "bad=" + std::to_string(record0) : "");
            EXPECT_EQ(quickWhole, Quick());
            EXPECT_EQ(lostWhole, Lost());
        }
        PutDiskBytes(record0 * 512, sound);
    }
}

} // namespace
