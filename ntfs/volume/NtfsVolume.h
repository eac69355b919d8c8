// The mounted NTFS volume record and the steps of its start-up that need no
// record of the volume: the boot-sector test, its parse into the volume's
// geometry, and the cluster-allocation zones.
#pragma once
#include <cstdint>

#include "ntfs/format/NtfsNames.h"

class NtfsDevice;
struct ntfs_inode;
struct ntfs_attr;
struct NtfsMftWindow;
struct NtfsRecordZeroKept;

// The size of the label field, terminator included.
constexpr uint32_t kNtfsLabelBytes = 256;
// The record the allocator tries first: the ones below are the volume's own.
constexpr int64_t kNtfsFirstUserRecord = 24;

// What the mount asks of the first records of $MFT (records 0 to the mirror
// size - 1), which $MFTMirr keeps a second copy of.
enum class NtfsMountKind {
    // Both copies of every one read, pass the record checks and agree: for
    // the tools that write (they must write what they read) and the checker.
    Strict,
    // For reading only (the browser): each record from whichever copy reads
    // and passes the record checks, the two compared where both do; a
    // record fails the mount only when neither copy serves.
    ForReading,
};

// One mounted volume. Made zero-filled by the start-up; owned by the caller
// of the mount until the unmount releases it.
struct ntfs_volume {
    NtfsDevice* device;                 // the caller's; never closed here
    char label[kNtfsLabelBytes];        // $VOLUME_NAME in the OEM code page, all zero when there is none
    uint32_t labelLength;               // only the formatter sets it
    int readOnly;                       // access times are not updated and the write side skips device writes
    int logFileEmpty;
    int noAccessTime;                   // 1 from start-up on: reading never changes an inode
    ntfs_inode* volumeInode;            // record 3
    uint8_t majorVersion;
    uint8_t minorVersion;
    uint32_t volumeFlags;
    uint32_t sectorSize;
    uint32_t clusterSize;
    uint32_t clusterSizeBits;
    uint32_t mftRecordSize;
    uint32_t mftRecordSizeBits;
    uint32_t indexRecordSize;
    uint32_t indexRecordSizeBits;
    uint32_t mftZoneMultiplier;
    int64_t nextMftRecord;              // where the record allocator tries first
    int64_t mftZoneStart;               // clusters
    int64_t mftZoneEnd;
    int64_t mftZonePos;
    int64_t dataZone1Pos;
    int64_t dataZone2Pos;
    int64_t clusterCount;
    ntfs_inode* bitmapInode;            // record 6
    ntfs_attr* bitmapData;              // its $DATA, with the whole runlist
    int64_t mftCluster;
    ntfs_inode* mftInode;               // record 0
    ntfs_attr* mftData;
    ntfs_attr* mftBitmap;
    int mirrorSize;                     // records
    int64_t mirrorCluster;
    ntfs_inode* mirrorInode;            // record 1
    ntfs_attr* mirrorData;
    ntfschar* upcase;
    uint32_t upcaseLength;              // units
    uint8_t* attrDef;                   // the bytes of $AttrDef's data
    uint32_t attrDefLength;
    // $MFT's bytes around the last record read (owned; NtfsMftRecord.h).
    NtfsMftWindow* mftWindow;
    // The copies of record 0 the start-up read, each at most once, and the
    // one a volume mounted for reading takes (owned; NtfsMftRecord.h).
    NtfsRecordZeroKept* recordZero;
    // The MFT record the start-up or the mount is loading (-1: none), so
    // that a failed mount can say which record stopped it, and of a record
    // $MFTMirr mirrors the copy whose check stopped it ("$MFT", "$MFTMirr";
    // null: not one copy's).
    int64_t loadingRecord;
    const char* loadingCopy;
    // Strict unless mounted for reading: then a record below the mirror
    // size whose copy in $MFT does not serve is read from $MFTMirr.
    NtfsMountKind kind;
};

// How many MFT records the volume's clusters could hold at most: the bound of
// a walk over record numbers that must not trust a damaged $MFT size.
inline int64_t NtfsVolumeRecordLimit(const ntfs_volume* v) {
    const int64_t perCluster = v->clusterSize;
    if (v->clusterCount <= 0 || !perCluster || !v->mftRecordSize) return 0;
    if (v->clusterCount > INT64_MAX / perCluster) return INT64_MAX / v->mftRecordSize;
    return v->clusterCount * perCluster / v->mftRecordSize;
}

// 1 when the 512 bytes are an NTFS boot sector: checksum (when the word at
// 0x50 is not 0), OEM identifier (also reversed), bytes per sector 256 to
// 4,096, sectors per cluster a power of two up to 128, clusters of at most
// 64 KiB, the FAT-only fields 0, and the MFT and index record sizes by the
// size rule. Else 0.
int ntfs_boot_sector_is_ntfs(const uint8_t* bootSector);

// Fills the volume's geometry from a boot sector that passed the test: 0,
// or -1 with -2 (which stays set on success too). The device name is not
// used. Besides what the test checks, the cluster size and the MFT and index
// record sizes must be powers of two, and the first clusters of $MFT and
// $MFTMirr no further than the cluster count.
int ntfs_boot_sector_parse(const char* deviceName, ntfs_volume* volume, const uint8_t* bootSector);

// The start-up's zones: the MFT zone from the first cluster of $MFT over an
// eighth of the volume (halved until it ends inside the volume, and given up
// when it shrinks to nothing), the first data zone behind it, the second at
// 0, the record allocator at record 24, the zone multiplier 1.
void ntfs_volume_set_zones(ntfs_volume* volume);

// Makes a volume from the partition's boot sector: geometry, zones, $MFT
// (record 0 read by hand, its whole $DATA runlist) and $MFTMirr (which must
// lie where the boot sector says, in one run of the mirror's length). From
// here on the device reads only the volume's clusters. Null on failure, one
// message logged, the cause in g_ntfs_errno; the device stays the caller's.
ntfs_volume* ntfs_volume_startup(NtfsDevice* device, uint64_t partitionOffset);
// The start-up's loading of $MFT and $MFTMirr: 0, or -1 with the fields
// they set cleared again.
int ntfs_mft_load(ntfs_volume* volume, uint64_t partitionOffset);
int ntfs_mftmirr_load(ntfs_volume* volume, uint64_t partitionOffset);

// What stopped a mount: the MFT record whose load failed (a copy of a
// mirrored record that did not read included), or -1 when the failure was
// not one record's (the device, the boot sector, memory); and, when the
// comparison of the mirrored records stopped at one copy of it, that copy.
struct NtfsMountFailure {
    int64_t record = -1;
    const char* copy = nullptr;  // "$MFT" or "$MFTMirr"
};

// Mounts the volume read-only in effect (nothing is ever marked changed, so
// nothing is written): start-up, $MFT and $MFTMirr compared over the
// mirrored records, $Bitmap's whole runlist, $UpCase, the version, flags and
// label of $Volume, and $AttrDef; the mirrored records as `kind` says, a
// copy that does not serve named in the log ("MFT record 2 does not read in
// $MFT."). The volume, or null with a message and g_ntfs_errno; then
// *failed (when given) says what stopped it.
ntfs_volume* ntfs_mount(NtfsDevice* device, uint64_t partitionOffset, NtfsMountFailure* failed = nullptr,
                        NtfsMountKind kind = NtfsMountKind::Strict);
// Closes everything the mount opened (writing back what was changed) and
// frees the volume; the device's reach goes back to the whole partition.
void ntfs_umount(ntfs_volume* volume, uint64_t partitionOffset);
