// The engine's deep-scan entry points: the type switches and the starter of
// the scan thread.
#include <cstring>

#include "carver/DeepFileType.h"
#include "carver/DeepScanThread.h"
#include "engine/RecoveryEngine.h"

// Copies every entry of m_aDeepTypeEnabled from flags in one block, so flags must hold at least
// that many; a null flags leaves the switches as they were, and 2 is returned either way.
int CRecoveryEngine::SetDeepTypeFlags(const int32_t* flags) {
    if (flags) std::memcpy(m_aDeepTypeEnabled, flags, sizeof m_aDeepTypeEnabled);
    return 2;
}

int CRecoveryEngine::StartDeepScan(uint64_t firstSector, uint64_t sectorCount, std::atomic<uint64_t>* done,
                                   std::atomic<uint64_t>* found, std::atomic<bool>* running,
                                   std::atomic<bool>* failed, int32_t passedValue, const char* fileSystem,
                                   int32_t callerValue) {
    DeepScanParams& p = m_DeepScanParams;
    // Each count slot points at the engine's own counter, which the scan thread zeroes when it
    // builds its tree and sets to each type's total when it finishes.
    for (int i = 0; i < kDeepCountSlots; ++i) p.apnTypeFound[i] = &m_aDeepTypeFound[i];
    std::memset(p.szDevicePath, 0, sizeof p.szDevicePath);
    // At most one byte short of the buffer is copied, so the memset above keeps the path
    // terminated even when it is too long.
    std::memcpy(p.szDevicePath, m_szDevicePath, strnlen(m_szDevicePath, sizeof p.szDevicePath - 1));
    std::memcpy(p.anTypeEnabled, m_aDeepTypeEnabled, sizeof p.anTypeEnabled);
    p.qwFirstSector = firstSector;
    p.qwSectorCount = sectorCount;
    p.pqwDone = done;
    p.pqwFound = found;
    p.qwUnused = 0;
    p.pbRunning = running;
    p.pbFailed = failed;
    p.pHolder = m_pDeepHolder;
    p.nPassedValue = passedValue;
    p.nCallerValue = callerValue;
    std::memset(p.szFileSystem, 0, sizeof p.szFileSystem);
    if (fileSystem) std::memcpy(p.szFileSystem, fileSystem, strnlen(fileSystem, sizeof p.szFileSystem - 1));
    // The thread reads the device's own sector size separately, for rereading damaged areas.
    p.nBytesPerSector = 512;
    if (!StartWorker(DeepScanThread, &p, running)) {
        // No scan ran, so there is no result for the window to show.
        if (failed) *failed = true;
        return 2;
    }
    return 0;
}
