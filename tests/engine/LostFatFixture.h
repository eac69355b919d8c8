// Shared set-up of the FAT16 and lost-partition FAT tests: generated volumes
// on disks (served as "\\.\PHYSICALDRIVEn") or as drive E:, the full
// partition scan run as the main window runs it, and the resulting tree by
// paths of names.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "engine/ScanFilter.h"
#include "tests/engine/FatFixture.h"
#include "tests/support/WorkerEnd.h"

namespace fatt {

class LostFatFixture : public FatFixture {
protected:
    void SetUp() override {
        FatFixture::SetUp();
        io.assign(kIoBufferBytes, 0);
        savedIo = g_pIoBuffer;
        g_pIoBuffer = io.data();
        g_bCancelRequest = false;
        g_bWorkerRunning = false;
        // Filters off unless a test turns one on.
        SetScanFilterDefaults();
        g_bFilterByExt = false;
    }
    void TearDown() override {
        SetScanFilterDefaults();
        g_pIoBuffer = savedIo;
        FatFixture::TearDown();
    }

    static tb::FatFormat Format(tb::FatKind kind, uint64_t sectors, uint32_t sectorsPerCluster = 1,
                                uint32_t rootEntries = 512) {
        tb::FatFormat f;
        f.kind = kind;
        f.sectors = sectors;
        f.sectorsPerCluster = sectorsPerCluster;
        f.rootEntries = rootEntries;
        return f;
    }

    std::string DiskFile(int n) const { return "disk" + std::to_string(n) + ".img"; }
    std::string DiskPath(int n) const { return dir + "\\" + DiskFile(n); }
    // Disks 0 to disks - 1 from their images, read-only.
    void Serve(int disks = 1) {
        tb::DiskMapFile map;
        for (int d = 0; d < disks; ++d) map.Disk(d, DiskFile(d), true);
        Install(map);
    }

    // The worker the engine started last has ended, having cleared the running flag.
    bool WaitForWorker() const { return tst::WaitForWorkerEnd(engine->m_hWorker, &g_bWorkerRunning); }

    // The full partition scan of the FAT partition at `startSector` of disk
    // `disk` (512-byte sectors), as the main window's handler runs it after
    // the dialogs. Returns the boot reader's result.
    int LostScan(int disk, uint64_t startSector, bool fat16, const std::string& name = "Data",
                 uint64_t sectors = 100000) {
        engine->ClearTarget();
        engine->SetTarget(("\\\\.\\PHYSICALDRIVE" + std::to_string(disk)).c_str(), name, startSector * 512, sectors);
        engine->SetScanMode(fat16 ? "FAT16" : "FAT32");
        engine->ClearBootSector();
        const int boot = fat16 ? engine->ReadLostFat16BootSector() : engine->ReadLostFat32BootSector();
        if (boot != 0) return boot;
        g_nOperation = 3;
        g_qwProgressDone = 0;
        g_qwProgressTotal = sectors;
        g_bWorkerRunning = true;
        if (fat16) engine->StartLostFat16BuildTree(&g_qwProgressDone, &g_bWorkerRunning);
        else engine->StartLostFat32BuildTree(&g_qwProgressDone, &g_bWorkerRunning);
        EXPECT_TRUE(WaitForWorker());
        return 0;
    }

    static std::vector<FatTreeNode*> Children(const FatTreeNode* n) {
        std::vector<FatTreeNode*> out;
        for (FatTreeNode* c = n ? n->pFirstChild : nullptr; c; c = c->pNextSibling) out.push_back(c);
        return out;
    }
    // Every node below the volume node by its path of names ("dir1\dir2\a.txt").
    std::map<std::string, FatTreeNode*> Paths() const {
        std::map<std::string, FatTreeNode*> out;
        std::vector<std::pair<FatTreeNode*, std::string>> todo;
        for (FatTreeNode* c : Children(VolumeNode())) todo.emplace_back(c, c->szName);
        while (!todo.empty()) {
            auto [n, path] = todo.back();
            todo.pop_back();
            EXPECT_EQ(out.count(path), 0u) << "two nodes at " << path;
            EXPECT_TRUE(n->pParent && (n->pParent == VolumeNode() || out.count(path.substr(0, path.rfind('\\')))))
                << path;
            out[path] = n;
            for (FatTreeNode* c : Children(n)) todo.emplace_back(c, path + "\\" + c->szName);
        }
        return out;
    }
    static std::vector<std::string> Keys(const std::map<std::string, FatTreeNode*>& paths) {
        std::vector<std::string> out;
        for (auto& [k, v] : paths) out.push_back(k);
        return out;
    }

    std::vector<uint8_t> io;
    uint8_t* savedIo = nullptr;
};

} // namespace fatt
