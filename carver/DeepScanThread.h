// The deep scan's worker thread: reads a sector range of one device in
// 409,600-byte blocks, has every sector identified, measures and files the
// carved files, and publishes its progress. Started by
// CRecoveryEngine::StartDeepScan.
#pragma once
#include <cstdint>

#include "common/Globals.h"

constexpr uint32_t DEEPSCAN_BLOCK_BYTES = kIoBufferBytes;  // 800 sectors
constexpr uint32_t DEEPSCAN_BLOCK_SECTORS = DEEPSCAN_BLOCK_BYTES / kSectorBytes;

// `param` is the engine's DeepScanParams block. Returns 0.
unsigned DeepScanThread(void* param);
