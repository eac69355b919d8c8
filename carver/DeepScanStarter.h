// The carver's side of the engine's deep-scan entry points: it hands the
// scan thread the engine's target and the type table's switches and count
// slots. The program registers g_DeepScanStarter with RegisterDeepScanCarver.
#pragma once
#include "engine/DeepScanCarver.h"

class CDeepScanStarter final : public DeepScanCarver {
public:
    // Copies the kDeepTypeSwitches type switches (index = type code, 1 = carve). Returns 2.
    int SetTypeFlags(CRecoveryEngine& engine, const int32_t* flags) override;
    // Starts DeepScanThread: 0 when it runs, 2 when it could not be started
    // (reported; running flag cleared, failure set).
    int Start(CRecoveryEngine& engine, const DeepScanRequest& request) override;
};

extern CDeepScanStarter g_DeepScanStarter;
