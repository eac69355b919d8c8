#include "engine/DeepScanCarver.h"

#include "engine/RecoveryEngine.h"

namespace {
std::atomic<DeepScanCarver*> g_pDeepScanCarver{nullptr};
} // namespace

void RegisterDeepScanCarver(DeepScanCarver* carver) { g_pDeepScanCarver = carver; }

DeepScanCarver* RegisteredDeepScanCarver() { return g_pDeepScanCarver; }

int CRecoveryEngine::SetDeepTypeFlags(const int32_t* flags) {
    DeepScanCarver* carver = g_pDeepScanCarver;
    return carver ? carver->SetTypeFlags(*this, flags) : 2;
}

int CRecoveryEngine::StartDeepScan(uint64_t firstSector, uint64_t sectorCount, std::atomic<uint64_t>* done,
                                   std::atomic<uint64_t>* found, std::atomic<bool>* running,
                                   std::atomic<bool>* failed, int32_t passedValue, const char* fileSystem,
                                   int32_t callerValue) {
    if (DeepScanCarver* carver = g_pDeepScanCarver)
        return carver->Start(*this, {firstSector, sectorCount, done, found, running, failed, passedValue, fileSystem,
                                     callerValue});
    // A program built without the carver: a scan that could not start, so
    // that the window waiting for it closes and shows nothing.
    if (running) *running = false;
    if (failed) *failed = true;
    return 2;
}
