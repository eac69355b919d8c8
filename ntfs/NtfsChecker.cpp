/*
 * Check stores 0 in verdict when one is given, sets kNtfsErrNotSupported and returns 0.
 */
#include "ntfs/NtfsChecker.h"

#include "ntfs/NtfsErrors.h"

int CNtfsChecker::Check(plm::Device*, uint64_t, int* verdict, uint32_t, uint32_t) {
    if (verdict) *verdict = 0;
    g_ntfs_errno = kNtfsErrNotSupported;
    return 0;
}
