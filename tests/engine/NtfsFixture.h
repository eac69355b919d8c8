// Shared set-up of the NTFS scan tests: an engine object of the test's own,
// the shared I/O buffer, generated volumes served as drive X:, both phases
// of the quick scan run as the main window runs them, and lookups in the
// resulting tree.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "engine/MftTable.h"
#include "engine/NtfsTreeNode.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"
#include "platform/CodePage.h"
#include "platform/DiskMap.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/engine/EngineResults.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WorkerEnd.h"

namespace ntfst {

// Entry options for a deleted file or folder laid out as `layout`.
inline tb::NtfsEntryOptions Deleted(tb::NtfsLayout layout = tb::NtfsLayout::Auto) {
    tb::NtfsEntryOptions o;
    o.deleted = true;
    o.layout = layout;
    return o;
}

class NtfsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = tst::ScratchFolder(std::string("ntfs-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        engine = std::make_unique<CRecoveryEngine>();
        enginet::PrepareEngine(*engine);
        io.assign(kIoBufferBytes, 0);
        savedIo = g_pIoBuffer;
        g_pIoBuffer = io.data();
        g_bCancelRequest = false;
        g_bWorkerStopped = false;
    }

    void TearDown() override {
        g_pIoBuffer = savedIo;
        plm::DiskMap::Uninstall();
        enginet::FreeResults(*engine);
    }

    void Install(const tb::DiskMapFile& file) {
        tst::InstallDiskMap(file.Text(), dir);
    }

    // Writes `vol` as a volume image of its own and serves it as X:.
    void ServeVolume(tb::NtfsVolume& vol, const std::string& extra = "ro") {
        {
            tb::SparseImage img(dir + "\\volume.img", vol.Options().totalSectors * vol.Options().bytesPerSector);
            vol.Write(img);
        }
        Install(tb::DiskMapFile().VolumeImage('X', "volume.img", extra));
    }

    // Waits for the worker the engine started last to end, having cleared
    // the running flag, before its results are read (up to the hang limit,
    // so a fault fails the test instead of hanging it).
    bool WaitForWorker() const { return tst::WaitForWorkerEnd(engine->m_hWorker, &g_bWorkerRunning); }

    // The handler's boot-sector step for drive X:.
    int ReadBoot() {
        engine->ClearTarget();
        engine->SetTarget("\\\\.\\x:", "", 0, 0);
        engine->SetScanMode("NTFS");
        engine->ClearBootSector();
        return engine->ReadNtfsBootSector();
    }

    // Phase 1 as the main window runs it; true when it ended without being stopped.
    bool ReadMft() {
        g_nOperation = 1;
        g_qwProgressDone = 0;
        g_bWorkerRunning = true;
        g_bWorkerStopped = false;
        engine->StartReadMft(&g_qwProgressDone, &g_bWorkerRunning);
        EXPECT_TRUE(WaitForWorker());
        return !g_bWorkerStopped;
    }

    void BuildTree() {
        g_nOperation = 3;
        g_qwProgressDone = 0;
        g_qwProgressTotal = engine->CountDeletedTableUnits();
        g_bWorkerRunning = true;
        engine->StartBuildNtfsTree(&g_qwProgressDone, &g_bWorkerRunning);
        EXPECT_TRUE(WaitForWorker());
    }

    // Both phases; false when the boot sector was refused or phase 1 stopped.
    bool QuickScan() {
        if (ReadBoot() != 0) return false;
        if (!ReadMft()) return false;
        BuildTree();
        return true;
    }

    // The table's entries by record number, after phase 1.
    std::map<uint64_t, const MftEntry*> Entries() const {
        std::map<uint64_t, const MftEntry*> out;
        MftEntry** table = engine->m_pMftTable;
        for (uint64_t s = 0; s < MftTableSlotCount(table); ++s)
            for (const MftEntry* e = table[s]; e; e = e->pNextInSlot) out[e->qwRecord] = e;
        return out;
    }

    NtfsTreeNode* Volume() const { return engine->m_pNtfsHolder->pFirstChild; }
    static std::vector<NtfsTreeNode*> Children(const NtfsTreeNode* n) {
        std::vector<NtfsTreeNode*> out;
        for (NtfsTreeNode* c = n ? n->pFirstChild : nullptr; c; c = c->pNextSibling) out.push_back(c);
        return out;
    }
    static std::vector<std::string> Names(const std::vector<NtfsTreeNode*>& nodes) {
        std::vector<std::string> out;
        for (auto* n : nodes) out.push_back(n->szName);
        return out;
    }
    // Every node below the volume node by its path of names ("dir1\dir2\a.txt").
    std::map<std::string, NtfsTreeNode*> Paths() const {
        std::map<std::string, NtfsTreeNode*> out;
        std::vector<std::pair<NtfsTreeNode*, std::string>> todo;
        for (NtfsTreeNode* c : Children(Volume())) todo.emplace_back(c, c->szName);
        while (!todo.empty()) {
            auto [n, path] = todo.back();
            todo.pop_back();
            EXPECT_EQ(out.count(path), 0u) << "two nodes at " << path;
            out[path] = n;
            for (NtfsTreeNode* c : Children(n)) todo.emplace_back(c, path + "\\" + c->szName);
        }
        return out;
    }
    // A manifest name (ANSI) as the tree holds it (OEM): both are code page 936 here.
    static std::string Oem(const tb::NtfsManifestEntry& e) { return plm::FromUtf16(e.wideName, plm::CodePage::Oem); }

    std::string dir;
    std::unique_ptr<CRecoveryEngine> engine;
    std::vector<uint8_t> io;
    uint8_t* savedIo = nullptr;
};

inline std::vector<uint8_t> SeedBytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 13 + i / 509);
    return v;
}

} // namespace ntfst
