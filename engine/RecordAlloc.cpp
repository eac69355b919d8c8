/*
 * Allocates zeroed heap blocks with calloc, counts the blocks not yet freed, and can make a
 * test-set number of later allocations return null.
 */
#include "engine/RecordAlloc.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<int> g_failCount{0};
std::atomic<int64_t> g_live{0};
} // namespace

void* AllocateRecord(size_t bytes) {
    int pending = g_failCount.load();
    // Compare-exchange takes one from the count per failing call, so a count of 2 fails exactly
    // two calls, even concurrent ones.
    while (pending > 0) {
        if (g_failCount.compare_exchange_weak(pending, pending - 1)) return nullptr;
    }
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (p) g_live.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void FreeRecord(void* record) {
    if (!record) return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(record);
}

void FailNextRecordAllocations(int count) { g_failCount = count < 0 ? 0 : count; }

int64_t LiveRecordCount() { return g_live.load(); }
