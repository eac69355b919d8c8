// Records of the result trees and scan lists (nodes, MFT entries, runs,
// extents, cluster links, path names, work-stack cells) are allocated one by
// one on the heap. Every such allocation and every release goes through
// here: records come zeroed, allocation failures are reported as null (the
// caller decides between FatalOutOfMemory and its own message), and tests
// can count live records and make allocations fail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Zero-filled block of `bytes`; null when the heap refuses or a test made it fail.
void* AllocateRecord(size_t bytes);
// Releases a block from AllocateRecord; null is ignored.
void FreeRecord(void* record);

// A zeroed record of a plain type. Free it with FreeRecord.
template <class T>
T* NewRecord() {
    static_assert(std::is_trivial_v<T>, "records are plain data");
    return static_cast<T*>(AllocateRecord(sizeof(T)));
}

// Tests: the next `count` allocations fail; the number of blocks not freed.
void FailNextRecordAllocations(int count);
int64_t LiveRecordCount();
