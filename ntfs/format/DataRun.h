// One run of a file's data. A run list starts with a zeroed head record; the
// runs follow it in file order. The list's maker frees it.
#pragma once
#include <cstdint>

struct DataRun {
    uint64_t qwStartCluster;  // absolute: the running sum of the signed run offsets (0 for a sparse run)
    uint64_t qwLength;        // clusters
    DataRun* pNextRun;
    DataRun* pPrevRun;
    uint8_t bSparse;          // a run without clusters (no offset bytes): its data reads as zeros
};
