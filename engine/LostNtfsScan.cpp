// The full partition scan of an NTFS partition on a physical disk: the two
// phases of the quick NTFS scan at the partition's byte offset, with files in
// use kept beside deleted ones, the search filter applied to every file
// entry, and the volume node named after the partition's display text.
#include <cstring>

#include "engine/LostNtfsScan.h"

#include "engine/NtfsQuickScan.h"
#include "engine/NtfsRunlists.h"
#include "engine/NtfsTreeBuilder.h"
#include "engine/RecoveryEngine.h"
#include "engine/ScanFilter.h"

namespace {

bool AcceptFile(const MftEntry& entry) { return MatchesScanFilter(entry); }

} // namespace

int ReadLostMftExtents(NtfsScanParams* params) { return ReadMftExtentsAt(params, params->qwPartitionOffset); }

unsigned LostNtfsMftScanThread(void* params) {
    auto* p = static_cast<NtfsScanParams*>(params);
    MftReaderOptions options;
    options.partitionOffset = p->qwPartitionOffset;
    options.keepFilesInUse = true;
    options.acceptFile = AcceptFile;
    return RunMftReader(p, options);
}

unsigned LostNtfsBuildTreeThread(void* params) {
    auto* p = static_cast<NtfsScanParams*>(params);
    NtfsTreeOptions options;
    options.displayText = p->szTargetName;
    options.markEveryFile = true;
    return RunNtfsTreeBuilder(p, options);
}

int CRecoveryEngine::ReadLostNtfsBootSector() {
    return ReadNtfsBootSectorAt(m_szDevicePath, m_qwPartitionOffset, m_NtfsBoot);
}

int CRecoveryEngine::StartLostNtfsMftScan(std::atomic<uint64_t>* progress, std::atomic<bool>* running) {
    NtfsScanParams& p = PrepareNtfsScanParams(progress, running);
    p.qwPartitionOffset = m_qwPartitionOffset;
    StartWorker(LostNtfsMftScanThread, &p, running);
    return 0;
}

int CRecoveryEngine::StartLostNtfsBuildTree(std::atomic<uint64_t>* progress, std::atomic<bool>* running) {
    NtfsScanParams& p = PrepareNtfsScanParams(progress, running);
    p.qwPartitionOffset = m_qwPartitionOffset;
    p.pHolder = m_pNtfsHolder;
    std::memset(p.szTargetName, 0, sizeof p.szTargetName);
    std::memcpy(p.szTargetName, m_szTargetName, strnlen(m_szTargetName, sizeof p.szTargetName - 1));
    StartWorker(LostNtfsBuildTreeThread, &p, running);
    return 0;
}
