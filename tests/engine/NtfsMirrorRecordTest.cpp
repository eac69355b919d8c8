// Record 0 of the $MFT holds the $MFT's own runlist, and $MFTMirr keeps a
// copy of it where the boot sector says. When the $MFT's copy does not read
// or fails its checks (torn, or a runlist that maps nothing or stops short
// of the $MFT's last cluster), the quick and the full partition scans take
// the copy and find every file they find on the whole volume; when neither
// copy serves, they end as they always did: nothing to read, nothing found.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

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
    // Serves disk 0 (volume X: on it) with the disk map's `fault` words.
    void ServeWith(const std::string& fault) {
        plm::DiskMap::Uninstall();
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", true).Volume('X', 0, kStart);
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
    // Both phases of the full partition scan of the partition at kStart.
    PathSet Lost() {
        FreshEngine();
        engine->SetTarget("\\\\.\\PHYSICALDRIVE0", "Data", kStart * 512, 0);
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
};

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

    // How a copy of record 0 is damaged in place, its fix-up left whole
    // unless torn.
    enum class Damage { None, Torn, NoRuns, ShortRuns };
    const auto damage = [&](uint64_t copySector, Damage d) {
        std::vector<uint8_t> r = DiskBytes(copySector * 512, 1024);
        switch (d) {
        case Damage::None: return;
        // The first sector no longer ends with the update sequence number.
        case Damage::Torn: r[510] ^= 0x5A; break;
        // The first run's header byte made 0: a runlist that maps no cluster.
        case Damage::NoRuns: r[headers[0]] = 0; break;
        // The last run's header byte made 0: the runs end 80 records before
        // the last cluster the header names.
        case Damage::ShortRuns: r[headers[2]] = 0; break;
        }
        PutDiskBytes(copySector * 512, r);
    };

    struct Case {
        const char* what;
        std::string fault;
        Damage mft = Damage::None, mirror = Damage::None;
        bool found = true;  // the scans find what they find on the whole volume, else nothing
    };
    const Case cases[] = {
        {"record 0's first sector unreadable", bad(record0)},
        {"record 0's second sector unreadable", bad(record0 + 1)},
        {"record 0 torn", "", Damage::Torn},
        {"record 0 maps no cluster", "", Damage::NoRuns},
        {"record 0's runs end before its last cluster", "", Damage::ShortRuns},
        {"the copy unreadable as well", bad(record0) + "," + bad(mirror0 + 1).substr(4), Damage::None, Damage::None,
         false},
        {"record 0 torn, the copy unreadable", bad(mirror0), Damage::Torn, Damage::None, false},
        {"neither copy maps a cluster", "", Damage::NoRuns, Damage::NoRuns, false},
        {"record 0 maps no cluster, the copy's runs end short", "", Damage::NoRuns, Damage::ShortRuns, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> mftCopy = DiskBytes(record0 * 512, 1024), mirrorCopy = DiskBytes(mirror0 * 512, 1024);
        damage(record0, c.mft);
        damage(mirror0, c.mirror);
        ServeWith(c.fault);
        EXPECT_EQ(c.found ? quickWhole : PathSet{}, Quick());
        EXPECT_EQ(c.found ? lostWhole : PathSet{}, Lost());
        PutDiskBytes(record0 * 512, mftCopy);
        PutDiskBytes(mirror0 * 512, mirrorCopy);
    }
}

} // namespace
