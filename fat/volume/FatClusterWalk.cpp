// The cluster walk: which clusters of a volume hold file data, which hold
// directories and which are bad, from the directory tree (walked by
// fat_dir_walk, one cursor per level on its own stack) and the FAT image.
#include <cstring>
#include <string>

#include "common/Globals.h"
#include "fat/volume/FatClusterUsage.h"
#include "fat/volume/FatDirCursor.h"
#include "fat/volume/FatDirEntry.h"
#include "fat/volume/FatDirWalk.h"
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatTableImage.h"
#include "fat/volume/FatVolume.h"
#include "platform/ByteView.h"

namespace {

// Carries the volume and sector size through fat_dir_walk's untyped user pointer into RecordEntry.
struct WalkState {
    FatVolume* volume;
    uint32_t bytesPerSector;
};

// Progress advances for every entry, skipped or not. Entries without a chain, dot entries and
// deleted entries answer 1 and record nothing. Otherwise the result is fat_record_chain's.
int RecordEntry(void* user, FatDirCursor* dir, uint8_t* entry) {
    const WalkState& state = *static_cast<const WalkState*>(user);
    ++g_qwEngineProgressDone;
    if (!fat_entry_has_chain(state.volume, entry) || fat_entry_is_dot(entry) || fat_entry_is_deleted(entry)) return 1;
    char name[16];
    fat_entry_name_text(entry, name, sizeof name);
    const std::string path = std::string(dir && dir->pszPath ? dir->pszPath : "\\") + name;
    // The size field at byte 28, rounded up to whole sectors: 1000 bytes at 512 per sector give 2.
    // A size of 0 means no size check.
    const uint64_t bytes = plm::ByteView(entry, 32).u32(28);
    const int64_t sectors = static_cast<int64_t>((bytes + state.bytesPerSector - 1) / state.bytesPerSector);
    return fat_record_chain(state.volume, path.c_str(), fat_entry_first_cluster(state.volume, entry),
                            fat_entry_is_dir(entry) ? kFatDirectory : kFatFileData, sectors);
}

} // namespace

int fat_cluster_walk(FatVolume* volume, uint32_t bytesPerSector) {
    if (!volume || !volume->pInfo || !volume->pInfo->pFat || !volume->pInfo->pClusterFlags || bytesPerSector == 0)
        return 0;
    FatVolumeInfo& info = *volume->pInfo;
    // Every word must start at 0, since a nonzero usage left over would be taken for a cross-link.
    std::memset(info.pClusterFlags, 0, static_cast<size_t>(info.qwClusterCount + 2) * sizeof(uint32_t));
    info.qwDirClusters = 0;
    WalkState state{volume, bytesPerSector};
    if (!fat_dir_walk(volume, bytesPerSector, RecordEntry, &state)) return 0;
    // The FAT32 root is a chain that no entry names, so it is recorded here.
    if (info.nFatType == kFatType32 &&
        !fat_record_chain(volume, "\\", static_cast<uint64_t>(info.qwRootCluster), kFatDirectory, 0))
        return 0;
    // Runs after all chains, so a bad mark replaces any usage recorded for the cluster and clears
    // its fill.
    for (uint64_t cluster = 2; cluster < uint64_t(info.qwClusterCount) + 2; ++cluster)
        if (fat_cluster_is_bad(info.pFat, cluster)) info.pClusterFlags[cluster] = uint32_t(kFatBadCluster) << 6;
    return 1;
}
