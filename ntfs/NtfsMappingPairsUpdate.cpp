/*
 * Updating an attribute's mapping pairs sets kNtfsErrNotSupported and returns -1.
 */
#include "ntfs/NtfsMappingPairsUpdate.h"

#include "ntfs/NtfsErrors.h"

int ntfs_attr_update_mapping_pairs(ntfs_attr* /*attr*/, int64_t /*fromVcn*/, uint64_t /*partitionOffset*/)
{
    g_ntfs_errno = kNtfsErrNotSupported;
    return -1;
}
