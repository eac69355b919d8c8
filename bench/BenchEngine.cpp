/*
 * Gives the recovery cases an engine driven the way the main window drives it. BenchEngine points
 * the global I/O buffer at its own block for its lifetime. Each scan method sets the target and
 * mode, then runs the engine's steps in order, resetting the shared progress counter and running
 * flag before each worker starts and waiting for that worker before reading results. Each step's
 * time and device bytes go into phases. Recover runs a writer once a scan has filled the trees,
 * while ServedVolume swaps the active disk map for a scope.
 */
#include "bench/BenchEngine.h"

#include <windows.h>

#include <cstdio>

#include "common/Globals.h"
#include "engine/TreeFreeing.h"
#include "platform/Clock.h"
#include "platform/DiskMap.h"
#include "platform/WorkerThread.h"
#include "tests/engine/EngineResults.h"

namespace bench {

std::string MakeOutputRoot(const std::string& folder) {
    const plm::LocalTime t = plm::GetLocalTime();
    char name[96];
    // The fields are printed as decimal digits back to back, with no padding or separators.
    std::snprintf(name, sizeof name, "RecoveredFiles(%d%d%d%d%d%d%d)", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    const std::string root = folder + name;
    // A failure to create the folder, for instance because it already exists, is ignored, and the
    // path is returned all the same with a trailing backslash.
    CreateDirectoryA(root.c_str(), nullptr);
    return root + "\\";
}

// Works depth first: every entry of a folder is deleted, recursing into subfolders, before the
// folder itself is removed. Failed deletions are not reported.
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = f.cFileName;
            // The two dot entries name the folder itself and its parent; recursing into them would
            // never end.
            if (name == "." || name == "..") continue;
            if (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path + "\\" + name);
            else DeleteFileA((path + "\\" + name).c_str());
        } while (FindNextFileA(h, &f));
        FindClose(h);
    }
    RemoveDirectoryA(path.c_str());
}

ServedVolume::ServedVolume(char letter, const std::string& image, const char* caseName)
    : m_previous(plm::DiskMap::Active()) {
    auto map = std::make_shared<plm::DiskMap>();
    std::string error;
    if (!map->Parse(std::string("volume ") + letter + " file=\"" + image + "\" ro\n", "", &error)) {
        std::printf("%s: %s\n", caseName, error.c_str());
        // On failure nothing is installed and Served() stays false; the destructor then reinstalls
        // the unchanged previous map.
        return;
    }
    plm::DiskMap::Install(map);
    m_served = true;
}

ServedVolume::~ServedVolume() {
    // When no map was active before, uninstalling returns to that state instead of leaving this
    // map behind.
    if (m_previous) plm::DiskMap::Install(m_previous);
    else plm::DiskMap::Uninstall();
}

void WaitForWorker(const CRecoveryEngine& engine) {
    // The thread itself, as the main window waits for it: a worker may still
    // be busy after it cleared the running flag. No limit: a large image
    // takes as long as it takes.
    if (engine.m_hWorker) engine.m_hWorker->Wait(~0u);
}

// The buffer is allocated and the global is pointed at it before the engine is made, so the engine
// only ever sees this buffer. The old pointer is kept for the destructor.
BenchEngine::BenchEngine() : io(kIoBufferBytes) {
    saved = g_pIoBuffer;
    g_pIoBuffer = io.data();
    e = std::make_unique<CRecoveryEngine>();
    e->InitRoots();
}

BenchEngine::~BenchEngine() {
    // The results are freed while the engine and the buffer still exist. Members are destroyed in
    // reverse order of declaration, so e goes after this body and before io.
    enginet::FreeResults(*e);
    g_pIoBuffer = saved;
}

namespace {

// Counts the children of the holder's first child, the first node below it. The count is 0 when
// either node is missing.
uint64_t RootLevelNodes(const FatTreeNode* holder) {
    uint64_t n = 0;
    const FatTreeNode* volume = holder ? holder->pFirstChild : nullptr;
    for (const FatTreeNode* c = volume ? volume->pFirstChild : nullptr; c; c = c->pNextSibling) ++n;
    return n;
}

} // namespace

bool BenchEngine::ScanNtfs(const char* device) {
    e->SetTarget(device, "", 0, 0);
    e->SetScanMode("NTFS");
    DeviceReads reads;
    double t0 = Seconds();
    // A nonzero return ends the scan with false, keeping only the phases already recorded.
    if (e->ReadNtfsBootSector() != 0) return false;
    phases.push_back({"boot sector and $MFT extents", 1, "volume", Seconds() - t0, reads.Bytes()});
    g_qwProgressDone = 0;
    g_bWorkerRunning = true;
    // The counter, flag, byte count and clock all restart before each worker, so each phase's
    // figures are its own.
    reads = DeviceReads();
    t0 = Seconds();
    e->StartReadMft(&g_qwProgressDone, &g_bWorkerRunning);
    WaitForWorker(*e);
    // The record count is the worker's final progress value.
    phases.push_back({"phase 1: MFT reader", g_qwProgressDone, "records", Seconds() - t0, reads.Bytes()});
    g_qwProgressDone = 0;
    g_bWorkerRunning = true;
    reads = DeviceReads();
    t0 = Seconds();
    e->StartBuildNtfsTree(&g_qwProgressDone, &g_bWorkerRunning);
    WaitForWorker(*e);
    // The nodes are counted outside the phase's time.
    const double built = Seconds() - t0;
    uint64_t nodes = 0;
    WalkBelow(e->m_pNtfsHolder, [&](NtfsTreeNode*) { ++nodes; });
    phases.push_back({"phase 2: tree builder", nodes, "nodes", built, reads.Bytes()});
    return true;
}

bool BenchEngine::ScanFat32(const char* device) {
    e->SetTarget(device, "", 0, 0);
    e->SetScanMode("FAT32");
    DeviceReads reads;
    double t0 = Seconds();
    if (e->ReadFat32BootSector() != 0) return false;
    phases.push_back({"boot sector", 1, "volume", Seconds() - t0, reads.Bytes()});
    reads = DeviceReads();
    t0 = Seconds();
    // Only a return of 2 counts as a finished scan; any other value ends with false. The
    // root-level count is taken after the time has been read.
    if (e->ScanFat32Volume() != 2) return false;
    const double scanned = Seconds() - t0;
    phases.push_back({"root level", RootLevelNodes(e->m_pFatHolder), "nodes", scanned, reads.Bytes()});
    return true;
}

bool BenchEngine::ScanFat16(const char* device) {
    e->SetTarget(device, "", 0, 0);
    e->SetScanMode("FAT16");
    DeviceReads reads;
    double t0 = Seconds();
    if (e->ReadFat16BootSector() != 0) return false;
    phases.push_back({"boot sector", 1, "volume", Seconds() - t0, reads.Bytes()});
    reads = DeviceReads();
    t0 = Seconds();
    // As with FAT32, only a return of 2 counts as success.
    if (e->BuildFat16Tree() != 2) return false;
    const double scanned = Seconds() - t0;
    phases.push_back({"root level", RootLevelNodes(e->m_pFatHolder), "nodes", scanned, reads.Bytes()});
    return true;
}

void BenchEngine::OpenEveryFatFolder(bool fat16) {
    const DeviceReads reads;
    const double t0 = Seconds();
    uint64_t opened = 0;
    // Needs a FAT scan first, since it starts from the holder that ScanFat32 or ScanFat16 fills.
    // An explicit stack walks the tree depth first, and each folder is loaded before it is pushed,
    // so its children exist by the time it is popped.
    std::vector<FatTreeNode*> todo{e->m_pFatHolder};
    while (!todo.empty()) {
        FatTreeNode* n = todo.back();
        todo.pop_back();
        for (FatTreeNode* c = n ? n->pFirstChild : nullptr; c; c = c->pNextSibling) {
            if (c->nAttribute != kAttrFolder) continue;
            // Folders whose parent is the holder itself are only descended into, not loaded or
            // counted.
            if (c->pParent && c->pParent != e->m_pFatHolder) {
                e->LoadFatFolder(c, fat16, 0);
                ++opened;
            }
            todo.push_back(c);
        }
    }
    phases.push_back({"every folder opened", opened, "folders", Seconds() - t0, reads.Bytes()});
}

bool BenchEngine::ScanPartition(const char* disk, uint64_t offset, uint64_t sectors, const std::string& fileSystem) {
    e->SetTarget(disk, "Data", offset, sectors);
    e->SetScanMode(fileSystem.c_str());
    // Cleared here so that the check after the MFT scan sees only a stop from this run.
    g_bWorkerStopped = false;
    if (fileSystem == "NTFS") {
        if (e->ReadLostNtfsBootSector() != 0) return false;
        g_qwProgressDone = 0;
        g_bWorkerRunning = true;
        e->StartLostNtfsMftScan(&g_qwProgressDone, &g_bWorkerRunning);
        WaitForWorker(*e);
        // A stopped MFT scan returns false without building the tree.
        if (g_bWorkerStopped) return false;
        g_qwProgressDone = 0;
        // The tree builder's progress total is the count the engine gives once the MFT scan has
        // ended.
        g_qwProgressTotal = e->CountTableUnits();
        g_bWorkerRunning = true;
        e->StartLostNtfsBuildTree(&g_qwProgressDone, &g_bWorkerRunning);
        WaitForWorker(*e);
        return true;
    }
    // Any name but "FAT32", FAT12 included, takes the FAT16 path. The progress total here is the
    // partition's sector count.
    const bool fat16 = fileSystem != "FAT32";
    if ((fat16 ? e->ReadLostFat16BootSector() : e->ReadLostFat32BootSector()) != 0) return false;
    g_qwProgressDone = 0;
    g_qwProgressTotal = sectors;
    g_bWorkerRunning = true;
    if (fat16) e->StartLostFat16BuildTree(&g_qwProgressDone, &g_bWorkerRunning);
    else e->StartLostFat32BuildTree(&g_qwProgressDone, &g_bWorkerRunning);
    WaitForWorker(*e);
    return true;
}

// total only sets the shared progress total. failures receives the count the writer reports.
double BenchEngine::Recover(RecoveryStarter start, const std::string& root, uint64_t total, uint64_t* failed) {
    std::atomic<uint64_t> failures{0};
    g_qwProgressDone = 0;
    g_qwProgressTotal = total;
    g_bWorkerRunning = true;
    const double t0 = Seconds();
    // The writer is started through the member pointer. When it does not start, there is no worker
    // to wait for, and the time is only that of the call.
    const bool started =
        ((*e).*start)(root.c_str(), &g_szRecoverStatus, &g_qwProgressDone, &g_bWorkerRunning, &failures);
    if (started) WaitForWorker(*e);
    *failed = failures;
    return Seconds() - t0;
}

} // namespace bench
