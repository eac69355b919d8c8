// The recovery writer threads: each walks the result tree of its kind and
// copies every checked file from the raw device to its output path. The
// starters are members of CRecoveryEngine (RecoveryEngine.h).
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>

class CRecoveryEngine;

// Thread entries; the parameter is the block the starter filled. Each ends
// with 2, or 0 when it stopped on a cancel request, when the device would not
// open ("Open device failed.") or its own buffer could not be had.
unsigned NtfsRecoveryThread(void* param);  // NtfsRecoverParams
unsigned FatRecoveryThread(void* param);   // FatRecoverParams
unsigned DeepRecoveryThread(void* param);  // DeepRecoverParams

// How many of the files a writer could not write whole it names in its
// block (incompleteFiles): enough for the user to find them, few enough for
// a message. The file a cancel cut is named besides.
constexpr size_t kNamedIncompleteFiles = 5;

// A writer's block must not change while that writer runs: a starter waits
// for the thread that last used the block before it fills the block again
// (a cancelled writer ends at its next check).
void WaitForWriterOf(const void* block);
// Starts `proc` through the engine's common start and remembers its thread
// as the user of `block`. False after the start-failure report (*running cleared).
bool StartWriterThread(CRecoveryEngine& engine, unsigned (*proc)(void*), void* block, std::atomic<bool>* running);

// Tests: called at every cancellation check of a writer (each node and each
// piece of data), on the writer's thread. An empty function removes it.
void SetWriterCheckHook(std::function<void()> hook);
