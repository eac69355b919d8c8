// The live files of one partition as the full partition scan finds them and
// its writer copies them out: {path, size, MD5 of the copy}, sorted by path.
// A test lists a partition before and after a tool changed the volume and
// compares the two lists, so the tool is judged by what a user would get back
// from the disk, not by the tool's own reading of it.
//
// The caller serves the disk first (tst::InstallDiskMap, or a fixture's
// Install); ListPartition uses an engine object and I/O buffer of its own and
// leaves the disk map installed. ListPartitionOfImage serves one image file
// as disk 0 read-only for the call and uninstalls the map afterwards.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "engine/NodeAttributes.h"
#include "engine/OutputPaths.h"
#include "engine/RecoveryEngine.h"
#include "engine/ScanFilter.h"
#include "engine/WorkStack.h"
#include "platform/DiskMap.h"
#include "tests/builder/PartitionTables.h"
#include "tests/engine/EngineResults.h"
#include "tests/engine/RecoverFixture.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/Md5.h"
#include "tests/support/WorkerEnd.h"

namespace plst {

// Which scan reads the partition. FAT12 volumes go through the FAT16 scan.
enum class ScanKind { Ntfs, Fat16, Fat32 };

struct ListedFile {
    std::string path;  // names from the volume's root, "\"-separated
    uint64_t size = 0;
    std::string md5;   // of the bytes the writer wrote
    bool operator==(const ListedFile&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ListedFile& f) {
    return out << f.path << " (" << f.size << " bytes, " << f.md5 << ")";
}

struct Listing {
    bool ok = false;         // the boot sector was taken and the scan and writer ran to their end
    std::string error;       // why not, when !ok
    std::vector<ListedFile> files;
};

namespace detail {

// Path of names of `n` below the volume node; empty when an ancestor (or the
// node itself) is deleted, so files in a deleted folder count as gone.
template <class Node>
bool LivePath(const Node* n, const Node* volume, std::string& path) {
    path.clear();
    int depth = 0;
    for (const Node* p = n; p && p != volume; p = p->pParent) {
        if (p->bDeleted || ++depth > 4096) return false;
        path = path.empty() ? std::string(p->szName) : std::string(p->szName) + "\\" + path;
    }
    return true;
}

template <class Node, class MakePath, class Start>
void TickAndWrite(CRecoveryEngine& engine, Node* holder, MakePath makePath, Start start, const std::string& scratch,
                  Listing& out) {
    Node* volume = holder ? holder->pFirstChild : nullptr;
    if (!volume) {
        out.error = "the scan made no volume node";
        return;
    }
    struct Pick {
        Node* node;
        std::string path;
    };
    std::vector<Pick> picks;
    uint64_t total = 0;
    WalkBelow(volume, [&](Node* n) {
        std::string path;
        if (n->nAttribute != kAttrFile || !LivePath(n, volume, path)) return;
        n->bChecked = 1;
        picks.push_back({n, path});
        total += n->qwSize;
    });
    // A folder of its own for every listing, so a copy of an earlier one
    // is never taken for this one's.
    static int listings = 0;
    const std::string own = scratch + "\\listing" + std::to_string(++listings);
    CreateDirectoryA(scratch.c_str(), nullptr);
    CreateDirectoryA(own.c_str(), nullptr);
    const std::string root = rect::MakeOutputRoot(own);
    rect::WriterRun run;
    run.Run(engine, [&](auto... a) { return (engine.*start)(a...); }, root, total);
    if (!run.started || !run.ended) {
        out.error = run.started ? "the writer did not end" : "the writer did not start";
        return;
    }
    if (run.failed != 0) {
        out.error = std::to_string(run.failed.load()) + " files failed to copy";
        return;
    }
    for (const Pick& p : picks) {
        std::string folder, file;
        makePath(p.node, root.c_str(), folder, file);
        out.files.push_back({p.path, p.node->qwSize, tst::Md5::Of(rect::ReadAll(file))});
    }
    std::sort(out.files.begin(), out.files.end(),
              [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; });
    out.ok = true;
}

// The engine's last worker has ended, having cleared the running flag.
inline bool WaitForWorker(const CRecoveryEngine& engine) {
    return tst::WaitForWorkerEnd(engine.m_hWorker, &g_bWorkerRunning);
}

} // namespace detail

// The full partition scan of the partition at `startSector` (512-byte
// sectors), `sectors` long, of disk `disk` of the installed map, its live
// files copied out by the scan's writer into a new folder below `scratch`
// (a system path; made when missing).
inline Listing ListPartition(int disk, uint64_t startSector, uint64_t sectors, ScanKind kind,
                             const std::string& scratch) {
    Listing out;
    auto engine = std::make_unique<CRecoveryEngine>();
    std::vector<uint8_t> io(kIoBufferBytes, 0);
    uint8_t* const savedIo = g_pIoBuffer;
    g_pIoBuffer = io.data();
    g_bCancelRequest = false;
    g_bWorkerStopped = false;
    SetScanFilterDefaults();
    g_bFilterByExt = false;
    enginet::PrepareEngine(*engine);
    engine->SetTarget(("\\\\.\\PHYSICALDRIVE" + std::to_string(disk)).c_str(), "Data", startSector * 512, sectors);
    engine->ClearBootSector();
    if (kind == ScanKind::Ntfs) {
        engine->SetScanMode("NTFS");
        if (engine->ReadLostNtfsBootSector() != 0) {
            out.error = "the NTFS boot sector was refused";
        } else {
            g_nOperation = 1;
            g_qwProgressDone = 0;
            g_bWorkerRunning = true;
            engine->StartLostNtfsMftScan(&g_qwProgressDone, &g_bWorkerRunning);
            if (!detail::WaitForWorker(*engine) || g_bWorkerStopped) {
                out.error = "the MFT scan did not end";
            } else {
                g_nOperation = 3;
                g_qwProgressDone = 0;
                g_qwProgressTotal = engine->CountTableUnits();
                g_bWorkerRunning = true;
                engine->StartLostNtfsBuildTree(&g_qwProgressDone, &g_bWorkerRunning);
                if (!detail::WaitForWorker(*engine)) out.error = "the tree build did not end";
                else
                    detail::TickAndWrite(*engine, engine->m_pNtfsHolder, MakeNtfsOutputPath,
                                         &CRecoveryEngine::StartLostNtfsRecover, scratch, out);
            }
        }
    } else {
        const bool fat16 = kind == ScanKind::Fat16;
        engine->SetScanMode(fat16 ? "FAT16" : "FAT32");
        if ((fat16 ? engine->ReadLostFat16BootSector() : engine->ReadLostFat32BootSector()) != 0) {
            out.error = "the FAT boot sector was refused";
        } else {
            g_nOperation = 3;
            g_qwProgressDone = 0;
            g_qwProgressTotal = sectors;
            g_bWorkerRunning = true;
            if (fat16) engine->StartLostFat16BuildTree(&g_qwProgressDone, &g_bWorkerRunning);
            else engine->StartLostFat32BuildTree(&g_qwProgressDone, &g_bWorkerRunning);
            if (!detail::WaitForWorker(*engine)) out.error = "the tree build did not end";
            else
                detail::TickAndWrite(*engine, engine->m_pFatHolder, MakeFatOutputPath,
                                     fat16 ? &CRecoveryEngine::StartLostFat16Recover
                                           : &CRecoveryEngine::StartLostFat32Recover,
                                     scratch, out);
        }
    }
    enginet::FreeResults(*engine);
    SetScanFilterDefaults();
    g_pIoBuffer = savedIo;
    return out;
}

// As above for a disk image file (a system path) served alone as disk 0,
// read-only, for the call.
inline Listing ListPartitionOfImage(const std::string& image, uint64_t startSector, uint64_t sectors, ScanKind kind,
                                    const std::string& scratch) {
    tst::InstallDiskMap(tb::DiskMapFile().Disk(0, image, true).Text(), scratch);
    Listing out = ListPartition(0, startSector, sectors, kind, scratch);
    plm::DiskMap::Uninstall();
    return out;
}

} // namespace plst
