// FAT32 figures: a chain of 1,000,000 clusters collected from the FAT, and
// the quick scan of a root directory of 20,000 entries. The volume is made
// for the run (sparse, about 520 MB of address space, a few MB written) and
// removed afterwards.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/BenchCases.h"
#include "engine/ClusterLink.h"
#include "engine/Fat32Chain.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"
#include "platform/DiskMap.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/SparseImage.h"
#include "tests/engine/EngineResults.h"

namespace bench {

namespace {

// With one sector per cluster, each cluster of the chain is one 512-byte sector.
constexpr uint32_t kChainClusters = 1000000;
constexpr int kRootFiles = 10000;  // deleted files with long names, beside as many folders

} // namespace

std::string FatScratchImage(const Options& opt) { return ScratchPath(opt, "palimor-bench-fat32.img"); }

// Each of the kRootFiles rounds adds a folder and a file that is then deleted, so the root level
// ends with 2 × kRootFiles entries beside the chain file. The chain's first cluster goes to
// chainStart, and the answer is the root's entry count times 32, the size of a directory entry.
uint64_t WriteFatVolume(const std::string& path, uint32_t* chainStart) {
    tb::FatFormat f;
    f.kind = tb::FatKind::Fat32;
    f.sectorsPerCluster = 1;
    f.sectors = kChainClusters + 40000 + 2 * 8000 + 32;
    f.label = "BENCH";
    tb::SparseImage image(path, f.sectors * 512);
    tb::FatVolume vol(image, 0, f);
    char name[64];
    for (int i = 0; i < kRootFiles; ++i) {
        std::snprintf(name, sizeof name, "Folder number %05d", i);
        vol.AddFolder(name);
        std::snprintf(name, sizeof name, "Deleted picture %05d.jpg", i);
        vol.AddFile(name, std::vector<uint8_t>(100, 0x5A));
        vol.Delete(name);
    }
    *chainStart = vol.AddFileOfSize("one million clusters.bin", uint64_t(kChainClusters) * 512).firstCluster;
    vol.Flush();
    return uint64_t(vol.EntryCount("")) * 32;
}

bool Fat32ChainAndQuickScan(const Options& opt) {
    const std::string path = FatScratchImage(opt);
    uint32_t start = 0;
    uint64_t rootBytes = 0;
    if (!WriteCaseVolume("fat32", path, [&] { rootBytes = WriteFatVolume(path, &start); })) return false;

    // The installed map is kept so it can be put back at the end; with none, the map is
    // uninstalled instead.
    auto previous = plm::DiskMap::Active();
    auto map = std::make_shared<plm::DiskMap>();
    std::string error;
    // Maps volume Y read-only to the image, which the engine then opens as \\.\y:.
    if (!map->Parse("volume Y file=\"" + path + "\" ro\n", "", &error)) {
        std::printf("fat32: %s\n", error.c_str());
        return false;
    }
    plm::DiskMap::Install(map);

    auto engine = std::make_unique<CRecoveryEngine>();
    engine->InitRoots();
    engine->SetTarget("\\\\.\\y:", "", 0, 0);
    bool ok = engine->ReadFat32BootSector() == 0;
    if (ok) {
        // head is only the list's anchor: counting starts at head->pNextLink, and the links are
        // freed before head itself.
        ClusterLink* head = NewRecord<ClusterLink>();
        double t0 = Seconds();
        engine->ReadFat32Chain(head, start);
        double seconds = Seconds() - t0;
        uint64_t n = 0;
        for (ClusterLink* l = head->pNextLink; l; l = l->pNextLink) ++n;
        FreeClusterLinks(head);
        FreeRecord(head);
        // Each FAT32 entry takes 4 bytes, so 1,000,000 clusters count as 4,000,000 bytes of FAT
        // read.
        Report("FAT32 chain walk", n, "clusters", n * 4, seconds);
        ok = n == kChainClusters;

        const uint64_t volumeBytes = FileBytes(path);
        const DeviceReads reads;
        t0 = Seconds();
        engine->ScanFat32Volume();
        seconds = Seconds() - t0;
        const double readTimes = reads.Per(volumeBytes);
        uint64_t nodes = 0;
        // Counts the children of the holder's first child, the root level; each folder and each
        // deleted file is one node, hence the 2 × kRootFiles expected below.
        if (engine->m_pFatHolder->pFirstChild)
            for (FatTreeNode* c = engine->m_pFatHolder->pFirstChild->pFirstChild; c; c = c->pNextSibling) ++nodes;
        Report("FAT32 quick scan (root level)", nodes, "nodes", rootBytes, seconds, readTimes);
        ok = ok && nodes == 2u * kRootFiles;
    } else {
        std::printf("fat32: the boot sector was not accepted\n");
    }
    // Runs whether or not the boot sector was accepted, so the results are freed, the map restored
    // and the image deleted on both paths.
    enginet::FreeResults(*engine);
    if (previous) plm::DiskMap::Install(previous);
    else plm::DiskMap::Uninstall();
    DeleteFileA(path.c_str());
    return ok;
}

} // namespace bench
