/*
 * Walks the directory tree depth first with one open cursor per level on a vector, so tree depth
 * never becomes call depth. Each pass takes the top cursor's next entry, records its cluster in
 * `read`, visits the entry, and pushes a subdirectory only after the ancestor, `entered` and depth
 * checks pass. An end entry closes and pops the level. After any failure the loop stops and the
 * cursors still open are closed, innermost first.
 */
#include "fat/volume/FatDirWalk.h"

#include <vector>

#include "common/EngineLog.h"
#include "fat/format/ClusterSet.h"
#include "fat/volume/FatDirCursor.h"
#include "fat/volume/FatDirEntry.h"
#include "fat/volume/FatEngine.h"
#include "fat/volume/FatVolume.h"

namespace {

// lastRead starts at -1, which no cluster number matches, so the first cluster a level reads is
// always recorded.
struct Level {
    FatDirCursor* cursor;
    uint64_t first;     // the directory's first cluster (0: the FAT16 root area)
    int64_t lastRead;   // the cluster the cursor held when last looked at
};

// Records the cluster the cursor holds now; false when another directory
// (or this one) read it already.
bool NoteCluster(Level& level, ClusterSet& read) {
    const FatDirCursor* c = level.cursor;
    // The FAT16 root area has no clusters to record. A cluster unchanged since the last look is
    // the same read continuing, not a second one.
    if (c->bFixedRoot || c->qwThisCluster == level.lastRead) return true;
    level.lastRead = c->qwThisCluster;
    if (read.Insert(static_cast<uint64_t>(c->qwThisCluster))) return true;
    if (read.Failed()) EngineLog("Out of memory.");
    else
        EngineLog("Cluster %lld of directory %s belongs to another directory too.",
                  static_cast<long long>(c->qwThisCluster), c->pszPath);
    return false;
}

} // namespace

int fat_dir_walk(FatVolume* volume, uint32_t bytesPerSector, FatDirVisit visit, void* user) {
    if (!volume || !volume->pInfo || !visit) return 0;
    const bool fat32 = volume->pInfo->nFatType == kFatType32;
    const uint64_t root = fat32 ? static_cast<uint64_t>(volume->pInfo->qwRootCluster) : 0;
    FatDirCursor* rootCursor = fat_dir_open(volume, root, "\\", bytesPerSector);
    if (!rootCursor) return 0;

    std::vector<Level> stack;
    ClusterSet read, entered;
    stack.push_back({rootCursor, root, -1});
    entered.Insert(root);
    int ok = 1;
    while (ok && !stack.empty()) {
        Level& top = stack.back();
        uint8_t* entry = fat_dir_next(top.cursor);
        // The cluster is noted after fat_dir_next, because fetching the entry is what may move the
        // cursor into a new cluster.
        if (entry && !NoteCluster(top, read)) ok = 0;
        if (!ok) break;
        if (!entry || fat_entry_is_end(entry)) {
            // A cursor that stopped on a failure is no clean end.
            if (!entry && top.cursor->bFailed) ok = 0;
            if (!fat_dir_close(top.cursor)) {
                ok = 0;
                break;
            }
            stack.pop_back();
            continue;
        }
        if (!visit(user, top.cursor, entry)) {
            ok = 0;
            break;
        }
        if (!fat_entry_is_dir(entry) || fat_entry_is_dot(entry) || fat_entry_is_deleted(entry) ||
            !fat_entry_has_chain(volume, entry))
            continue;
        const uint64_t first = fat_entry_first_cluster(volume, entry);
        // Every level is compared, the top one included. For example, on FAT32 with the root at
        // cluster 2, an entry naming cluster 2 matches the bottom level and is logged as leading
        // back to \.
        for (const Level& up : stack)
            if (up.first == first) {
                char name[16];
                fat_entry_name_text(entry, name, sizeof name);
                EngineLog("Directory %s%s leads back to %s.", top.cursor->pszPath, name, up.cursor->pszPath);
                ok = 0;
            }
        if (!ok) break;
        // This catches a second entry for a directory that is not an ancestor, which would
        // otherwise walk that directory's tree twice.
        if (!entered.Insert(first)) {
            char name[16];
            fat_entry_name_text(entry, name, sizeof name);
            EngineLog("Directory %s%s starts at cluster %lld, where another directory starts too.",
                      top.cursor->pszPath, name, static_cast<long long>(first));
            ok = 0;
            break;
        }
        if (static_cast<int>(stack.size()) >= kFatWalkMaxDepth) {
            EngineLog("Directory %s lies deeper than %d levels.", top.cursor->pszPath, kFatWalkMaxDepth);
            ok = 0;
            break;
        }
        FatDirCursor* sub = fat_dir_open_sub(top.cursor, entry, bytesPerSector);
        if (!sub) {
            ok = 0;
            break;
        }
        stack.push_back({sub, first, -1});
    }
    // A failed walk still writes back what its visitor changed, where it can.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if (!fat_dir_close(it->cursor)) {
            fat_dir_discard(it->cursor);
            ok = 0;
        }
    // A set that failed to grow left its duplicate checks incomplete, so the walk cannot count as
    // passed.
    if (read.Failed() || entered.Failed()) ok = 0;
    return ok;
}
