// What the recovery cases share: an engine object of their own with the
// shared I/O buffer, the scans run as the main window runs them, ticking
// every deleted file, the writers run as the Recover command runs them, and
// the output folders.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "engine/RecoveryEngine.h"
#include "engine/WorkStack.h"

namespace plm {
class DiskMap;
}

namespace bench {

// Serves a volume image as drive `letter` for the life of the object; the
// disk map that was active before comes back after.
class ServedVolume {
public:
    ServedVolume(char letter, const std::string& image, const char* caseName);
    ~ServedVolume();
    bool Served() const { return m_served; }

private:
    std::shared_ptr<const plm::DiskMap> m_previous;
    bool m_served = false;
};

// "RecoveredFiles(" + date and time digits + ")\" made in `folder`, as the Recover command names it.
std::string MakeOutputRoot(const std::string& folder);
// Deletes a folder and everything below it.
void RemoveTree(const std::string& path);
// Waits for the engine's last worker to end before its results are read.
void WaitForWorker(const CRecoveryEngine& engine);

// Ticks every deleted file of a tree; returns their count and bytes.
template <class Node>
void CheckDeleted(Node* holder, uint64_t& files, uint64_t& bytes) {
    files = bytes = 0;
    WalkBelow(holder, [&](Node* n) {
        if (n->nAttribute == kAttrFile && n->bDeleted) {
            n->bChecked = 1;
            ++files;
            bytes += n->qwSize;
        }
    });
}

// One phase of a scan as the bench ran it: what, how many of what, seconds,
// and the bytes it read through the device layer.
struct ScanPhase {
    std::string what;
    uint64_t count = 0;
    const char* unit = "";
    double seconds = 0;
    uint64_t readBytes = 0;
};

using RecoveryStarter = bool (CRecoveryEngine::*)(const char*, SharedText*, std::atomic<uint64_t>*,
                                                  std::atomic<bool>*, std::atomic<uint64_t>*);

class BenchEngine {
public:
    BenchEngine();
    ~BenchEngine();

    bool ScanNtfs(const char* device);
    bool ScanFat32(const char* device);
    // The quick scan of a FAT12 or FAT16 volume (root level).
    bool ScanFat16(const char* device);
    // Reads every folder of the quick FAT tree, as if the user opened each.
    void OpenEveryFatFolder(bool fat16);
    // The full partition scan of the partition at `offset` bytes on `disk`.
    bool ScanPartition(const char* disk, uint64_t offset, uint64_t sectors, const std::string& fileSystem);

    // Runs a writer as the Recover command does; seconds taken.
    double Recover(RecoveryStarter start, const std::string& root, uint64_t total, uint64_t* failed);
    double Recover(bool ntfs, const std::string& root, uint64_t total, uint64_t* failed) {
        return Recover(ntfs ? &CRecoveryEngine::StartNtfsRecovery : &CRecoveryEngine::StartFatRecovery, root, total,
                       failed);
    }

    // The phases of the scans above, in the order they ran, so that a slower
    // run shows which phase lost the time.
    std::vector<ScanPhase> phases;
    std::vector<uint8_t> io;
    uint8_t* saved = nullptr;
    std::unique_ptr<CRecoveryEngine> e;
};

} // namespace bench
