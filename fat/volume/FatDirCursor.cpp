/*
 * Opens a cursor on one directory, hands out its 32-byte entries, writes changed buffers back and
 * frees it. fat_dir_open builds the record, a copy of the path, a cluster set and a buffer sized
 * to the root area or to one cluster, then loads the first part. fat_dir_next serves entries from
 * the buffer. When the buffer is used up, it writes a dirty buffer back and loads the next cluster
 * through LoadNext. LoadNext checks each cluster against the volume and the clusters already read
 * before following its FAT link. Failures in fat_dir_open release the partly built record through
 * fat_dir_discard.
 */
#include "fat/volume/FatDirCursor.h"

#include <cstring>
#include <new>

#include "common/EngineLog.h"
#include "fat/format/ClusterSet.h"
#include "fat/format/FatStructures.h"
#include "fat/volume/FatClusterIo.h"
#include "fat/volume/FatDirEntry.h"
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatMemory.h"
#include "fat/volume/FatTableImage.h"
#include "fat/volume/FatVolume.h"

namespace {

// A heap copy of the path that the cursor owns and fat_dir_discard frees; null when the allocation
// fails.
char* CopyText(const char* text) {
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(fat_alloc(n + 1));
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

// Loads next cluster into the buffer: it must be a cluster of the volume and
// one the directory has not passed yet.
bool LoadNext(FatDirCursor* c) {
    const FatVolumeInfo* info = c->pVolume->pInfo;
    // Taken before the checks so the messages below name the cluster that was refused.
    c->qwThisCluster = c->qwNextCluster;
    const uint64_t cluster = static_cast<uint64_t>(c->qwThisCluster);
    // cluster < 2 is tested first so cluster - 2 cannot wrap. With 1000 clusters, 2 .. 1001 pass.
    if (cluster < 2 || cluster - 2 >= static_cast<uint64_t>(info->qwClusterCount) || !info->pFat) {
        EngineLog("Cluster %lld in directory %s is outside filesystem!", static_cast<long long>(c->qwThisCluster),
                  c->pszPath);
        return false;
    }
    // Insert fails either for lack of memory or for a cluster already in the set; Failed() tells
    // which.
    if (!c->pChain->Insert(cluster)) {
        if (c->pChain->Failed()) EngineLog("Out of memory.");
        else
            EngineLog("Cluster %lld in directory %s is already in its chain: the chain runs in a circle.",
                      static_cast<long long>(c->qwThisCluster), c->pszPath);
        return false;
    }
    // The link is read before the data so fat_dir_next can test qwNextCluster for the end.
    c->qwNextCluster = fat_table_get(info->pFat, cluster);
    return fat_clusters_read(c->pVolume, c->pBuffer, cluster, 1) != 0;
}

} // namespace

// A pending change is dropped without being written.
void fat_dir_discard(FatDirCursor* cursor) {
    if (!cursor) return;
    delete cursor->pChain;
    fat_free(cursor->pBuffer);
    fat_free(cursor->pszPath);
    fat_free(cursor);
}

FatDirCursor* fat_dir_open(FatVolume* volume, uint64_t firstCluster, const char* path, uint32_t bytesPerSector) {
    if (!volume || !volume->pInfo || !volume->pRegion || !path || bytesPerSector == 0 || bytesPerSector % 512)
        return nullptr;
    const FatVolumeInfo* info = volume->pInfo;
    FatDirCursor* c = fat_alloc_record<FatDirCursor>();
    if (!c) return nullptr;
    c->pVolume = volume;
    // The first fat_dir_next increments this to entry 0.
    c->nEntryIndex = -1;
    // On FAT32, cluster 0 takes the chain path and fails LoadNext's range check.
    c->bFixedRoot = info->nFatType == kFatType16 && firstCluster == 0;
    c->pszPath = CopyText(path);
    c->pChain = new (std::nothrow) ClusterSet;
    if (!c->pszPath || !c->pChain) {
        fat_dir_discard(c);
        return nullptr;
    }
    size_t bytes;
    if (c->bFixedRoot) {
        // The root area's entries: root entries x 32 bytes, read in the whole
        // sectors that hold them. A root of no sectors or no entries is no
        // root at all.
        const int64_t sectors = info->qwRootDirSectors;
        // 512 entries give 16384 bytes, which is 32 sectors of 512. nBufferBytes keeps the smaller
        // of the entry bytes and the sector bytes, so the slack of a partly used last sector is
        // never handed out.
        const uint64_t entryBytes = uint64_t(static_cast<uint32_t>(info->nRootEntries)) * kFatEntryBytes;
        if (sectors <= 0 || entryBytes == 0 || sectors > 0x10000) {
            EngineLog("The root directory of %s has no valid size.", c->pszPath);
            fat_dir_discard(c);
            return nullptr;
        }
        bytes = static_cast<size_t>(sectors) * bytesPerSector;
        c->nReadSectors = static_cast<int>(sectors);
        c->nBufferBytes = static_cast<int>(entryBytes < bytes ? entryBytes : bytes);
    } else {
        // A positive multiple of 32 bytes, so the buffer holds whole entries.
        if (info->nClusterBytes <= 0 || info->nClusterBytes % kFatEntryBytes) {
            fat_dir_discard(c);
            return nullptr;
        }
        bytes = static_cast<size_t>(info->nClusterBytes);
        c->nBufferBytes = info->nClusterBytes;
    }
    c->pBuffer = static_cast<uint8_t*>(fat_alloc(bytes));
    if (!c->pBuffer) {
        fat_dir_discard(c);
        return nullptr;
    }
    bool loaded;
    if (c->bFixedRoot) {
        loaded = fat_region_read(volume->pRegion, c->pBuffer, info->qwRootDirOffset, c->nReadSectors) != 0;
    } else {
        // LoadNext moves the next cluster into place, so the first cluster is set as the next one.
        c->qwNextCluster = static_cast<int64_t>(firstCluster);
        loaded = LoadNext(c);
    }
    if (!loaded) {
        fat_dir_discard(c);
        return nullptr;
    }
    return c;
}

uint8_t* fat_dir_next(FatDirCursor* c) {
    if (!c || c->bAtEnd || c->bFailed) return nullptr;
    ++c->nEntryIndex;
    // A 4096-byte cluster holds 128 entries, indices 0 .. 127.
    if (c->nEntryIndex < c->nBufferBytes / static_cast<int>(kFatEntryBytes))
        return c->pBuffer + size_t(c->nEntryIndex) * kFatEntryBytes;
    // The dirty buffer must reach the disk before the next cluster overwrites it.
    if (c->bDirty && !fat_dir_flush(c)) {
        c->bFailed = 1;
        return nullptr;
    }
    // 0 because the pointer answered below is the new buffer's first entry.
    c->nEntryIndex = 0;
    const FatTableImage* fat = c->pVolume->pInfo->pFat;
    // The fixed root is a single buffer, so reaching its end ends the directory.
    if (c->bFixedRoot || !fat || fat_value_is_end(fat, static_cast<uint32_t>(c->qwNextCluster))) {
        c->bAtEnd = 1;
        return nullptr;
    }
    if (!LoadNext(c)) {
        // A later call must not answer the old buffer's entries again.
        c->bFailed = 1;
        return nullptr;
    }
    return c->pBuffer;
}

void fat_dir_mark_dirty(FatDirCursor* cursor) {
    if (cursor) cursor->bDirty = 1;
}

int fat_dir_flush(FatDirCursor* c) {
    if (!c) return 0;
    const FatVolume* v = c->pVolume;
    // Written back to where it came from: the root area's whole sectors, or the cluster last
    // loaded.
    const int ok = c->bFixedRoot
                       ? fat_region_write(v->pRegion, c->pBuffer, v->pInfo->qwRootDirOffset, c->nReadSectors) != 0
                       : fat_clusters_write(v, c->pBuffer, static_cast<uint64_t>(c->qwThisCluster), 1);
    // On failure bDirty stays set, so fat_dir_close answers 0 and keeps the cursor.
    if (ok) c->bDirty = 0;
    return ok;
}

int fat_dir_close(FatDirCursor* c) {
    if (!c) return 0;
    if (c->bDirty && !fat_dir_flush(c)) return 0;
    fat_dir_discard(c);
    return 1;
}

FatDirCursor* fat_dir_open_sub(const FatDirCursor* c, const uint8_t* entry, uint32_t bytesPerSector) {
    if (!c || !entry) return nullptr;
    const uint64_t first = fat_entry_first_cluster(c->pVolume, entry);
    char name[16];
    fat_entry_name_text(entry, name, sizeof name);
    // The parent path already ends in "\": "\DIR\" and "SUB" give "\DIR\SUB\".
    const size_t base = std::strlen(c->pszPath), n = std::strlen(name);
    char* path = static_cast<char*>(fat_alloc(base + n + 2));
    if (!path) return nullptr;
    std::memcpy(path, c->pszPath, base);
    std::memcpy(path + base, name, n);
    path[base + n] = '\\';
    // Cluster 0 would name the FAT16 root area: no subdirectory starts there.
    FatDirCursor* sub = nullptr;
    if (first == 0)
        EngineLog("Cluster 0 in directory %s is outside filesystem!", path);
    else
        sub = fat_dir_open(c->pVolume, first, path, bytesPerSector);
    // fat_dir_open keeps its own copy, so this buffer is freed on either path.
    fat_free(path);
    return sub;
}
