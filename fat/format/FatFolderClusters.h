// The directory clusters of a FAT folder, and whose directory they are, as
// both the quick scan and the full partition scan read them (FAT12, FAT16
// and FAT32 alike): one rule, so that both scans give a folder the same
// files, and a rule that depends on the volume alone, never on which folder
// was read first.
//
// A live folder's directory is its chain. A deleted folder's FAT entries are
// free, so its chain is only its first cluster; the clusters after it are
// read on only while each one is free and holds directory entries that go on
// with the folder: the first cluster in use, or one that holds no directory
// entries, ends the folder. A free cluster that begins another deleted
// folder whose directory ends inside it is passed over: that folder has no
// further cluster, so what follows it can only be the first folder's (two
// folders made one after the other and then filled leave this shape). A
// folder never reads more than the 65,536 entries a FAT folder can hold.
// A FAT entry that no copy of the FAT gives is not known to be free: the
// folder ends at that cluster, as a chain does, and not before. A sector of
// the folder's clusters that cannot be read costs only its own entries: its
// zeros end nothing, and the entries read around it judge the cluster.
//
// Only one folder entry reads a directory: the directory whose first cluster
// begins with "." and ".." entries. A live entry is the directory's own. A
// deleted entry's cluster may since have been given to another folder, so a
// deleted entry reads the directory only when its ".." entry names the
// folder the entry lies in (0, or the FAT32 root cluster, at the root). Of
// several entries of one folder that name the same cluster, the first live
// one reads it, else the first.
#pragma once
#include <cstdint>
#include <vector>

#include "fat/format/FatStructures.h"

namespace plm {
class Device;
}

namespace plm {
class ByteView;
struct DeviceReadReport;
}

// Whether a 32-byte entry can be a directory entry at all (deleted ones included).
bool FatEntryPlausible(plm::ByteView entry);
// Whether a cluster of directory entries holds an end entry. With `read`
// (how the cluster was read), only the entries read count: the zeros of a
// sector that did not read are no end entry.
bool FatClusterHasEndEntry(plm::ByteView cluster, const plm::DeviceReadReport* read = nullptr);

// What a cluster after a deleted folder's first one is to that folder's
// directory: No when it begins with an end entry or holds something that is
// no directory entry; OtherFolder when it begins with a "." entry (another
// folder's first cluster); Yes when it holds directory entries to its end;
// YesAndEnds when they run up to an end entry. With `read`, the entries of
// sectors that did not read are passed over: they tell nothing either way,
// so a cluster of which nothing could be read counts as going on with the
// folder, and the next cluster is judged on its own.
enum class FatFollowingCluster { No, OtherFolder, Yes, YesAndEnds };
FatFollowingCluster ClassifyFollowingCluster(plm::ByteView cluster, const plm::DeviceReadReport* read = nullptr);

// The most clusters a folder's directory can fill.
uint64_t MaxFolderClusters(const Fat32Geometry& geometry);

// A usable folder directory begins with a "." and a ".." entry; `dotDot`
// (may be null) receives the first cluster the ".." entry names.
bool BeginsWithDotEntries(plm::Device& device, const Fat32Geometry& geometry, uint64_t cluster,
                          uint64_t* dotDot = nullptr);

// Appends to `clusters` (which holds the folder's first cluster alone) the
// clusters after it that go on with the directory of a deleted folder, by
// the rule above: only when the first cluster is free in the FAT and holds
// no end entry. `buffer` holds one cluster.
void AppendFreedFolderClusters(plm::Device& device, const Fat32Geometry& geometry, uint8_t* buffer,
                               std::vector<uint64_t>& clusters);
