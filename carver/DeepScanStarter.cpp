// The engine's deep-scan entry points, carried out: the type switches and
// the starter of the scan thread.
#include "carver/DeepScanStarter.h"

#include <cstring>

#include "carver/DeepScanThread.h"
#include "engine/RecoveryEngine.h"

CDeepScanStarter g_DeepScanStarter;

int CDeepScanStarter::SetTypeFlags(CRecoveryEngine& engine, const int32_t* flags) {
    if (flags) std::memcpy(engine.m_aDeepTypeEnabled, flags, sizeof engine.m_aDeepTypeEnabled);
    return 2;
}

int CDeepScanStarter::Start(CRecoveryEngine& engine, const DeepScanRequest& r) {
    DeepScanParams& p = engine.m_DeepScanParams;
    for (int i = 0; i < kDeepCountSlots; ++i) p.apnTypeFound[i] = &engine.m_aDeepTypeFound[i];
    std::memset(p.szDevicePath, 0, sizeof p.szDevicePath);
    std::memcpy(p.szDevicePath, engine.m_szDevicePath, strnlen(engine.m_szDevicePath, sizeof p.szDevicePath - 1));
    std::memcpy(p.anTypeEnabled, engine.m_aDeepTypeEnabled, sizeof p.anTypeEnabled);
    p.qwFirstSector = r.firstSector;
    p.qwSectorCount = r.sectorCount;
    p.pqwDone = r.done;
    p.pqwFound = r.found;
    p.qwUnused = 0;
    p.pbRunning = r.running;
    p.pbFailed = r.failed;
    p.pHolder = engine.m_pDeepHolder;
    p.nPassedValue = r.passedValue;
    p.nCallerValue = r.callerValue;
    std::memset(p.szFileSystem, 0, sizeof p.szFileSystem);
    if (r.fileSystem) std::memcpy(p.szFileSystem, r.fileSystem, strnlen(r.fileSystem, sizeof p.szFileSystem - 1));
    p.nBytesPerSector = 512;
    if (!engine.StartWorker(DeepScanThread, &p, r.running)) {
        // No scan ran, so there is no result for the window to show.
        if (r.failed) *r.failed = true;
        return 2;
    }
    return 0;
}
