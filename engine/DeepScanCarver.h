// The deep scan lives in carver/, a layer above the engine. The engine's
// deep-scan entry points (CRecoveryEngine::StartDeepScan, SetDeepTypeFlags)
// forward to the carver through this interface: the carver implements it and
// the program registers that object once at start-up.
#pragma once
#include <atomic>
#include <cstdint>

class CRecoveryEngine;

// What StartDeepScan was given, as it was given.
struct DeepScanRequest {
    uint64_t firstSector;
    uint64_t sectorCount;
    std::atomic<uint64_t>* done;
    std::atomic<uint64_t>* found;
    std::atomic<bool>* running;
    std::atomic<bool>* failed;
    int32_t passedValue;
    const char* fileSystem;
    int32_t callerValue;
};

class DeepScanCarver {
public:
    // As CRecoveryEngine::SetDeepTypeFlags and StartDeepScan, on `engine`.
    virtual int SetTypeFlags(CRecoveryEngine& engine, const int32_t* flags) = 0;
    virtual int Start(CRecoveryEngine& engine, const DeepScanRequest& request) = 0;

protected:
    ~DeepScanCarver() = default;
};

// The carver every engine forwards to; null takes it away again.
void RegisterDeepScanCarver(DeepScanCarver* carver);
DeepScanCarver* RegisteredDeepScanCarver();
