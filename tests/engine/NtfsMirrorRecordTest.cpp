// Record 0 of the $MFT holds the $MFT's own runlist, and $MFTMirr keeps a
// copy of it where the boot sector says. When the $MFT's copy does not read
// or fails its checks, the quick and the full partition scans take the copy
// and find every file they find on the whole volume; when neither copy
// serves, they end as they always did: nothing to read, nothing found.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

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
    // Changes the last byte of the disk's `sector` (or back): a record's
    // stride that ends there no longer carries its update sequence number.
    void TearRecordZero(uint64_t sector) {
        plm::DiskMap::Uninstall();
        std::fstream f(dir + "\\disk.img", std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(static_cast<std::streamoff>(sector * 512 + 510));
        const char b = static_cast<char>(f.get() ^ 0x5A);
        f.seekp(static_cast<std::streamoff>(sector * 512 + 510));
        f.put(b);
        ASSERT_TRUE(f.good());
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

    ServeWith("");
    const PathSet quickWhole = Quick(), lostWhole = Lost();
    ASSERT_TRUE(quickWhole.count("Docs\\late.txt"));
    ASSERT_TRUE(quickWhole.count("Old\\inner.bin"));
    ASSERT_TRUE(lostWhole.count("Lost Files\\$Dir0000001\\orphan.txt"));

    struct Case {
        const char* what;
        std::string fault;
        bool torn;       // record 0's first sector no longer ends with the update sequence number
        bool found;      // the scans find what they find on the whole volume, else nothing
    };
    const Case cases[] = {
        {"record 0's first sector unreadable", bad(record0), false, true},
        {"record 0's second sector unreadable", bad(record0 + 1), false, true},
        {"record 0 torn", "", true, true},
        {"the copy unreadable as well", bad(record0) + "," + bad(mirror0 + 1).substr(4), false, false},
        {"record 0 torn, the copy unreadable", bad(mirror0), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.torn) TearRecordZero(record0);
        ServeWith(c.fault);
        EXPECT_EQ(c.found ? quickWhole : PathSet{}, Quick());
        EXPECT_EQ(c.found ? lostWhole : PathSet{}, Lost());
        if (c.torn) TearRecordZero(record0);  // whole again
    }
}

} // namespace
