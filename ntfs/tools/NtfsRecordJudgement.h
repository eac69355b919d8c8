// The one judgement of the NTFS tools on a volume's MFT records, shared by
// the checker, the resize and the move: whether each record is free, in use
// and sound, or in use but damaged (its header, its attributes, its
// runlists), and from the records judged in use the cluster usage (clusters
// in use, clusters claimed twice, runs past the last cluster) and the count
// of the clusters that $BadClus lists, plus the bit helpers of the cluster
// bitmaps they build. A damage rule belongs in ntfs_judge_record: every tool
// then refuses what the checker fails. Nothing here writes to the volume.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ntfs/tools/NtfsResizeContext.h"
#include "ntfs/volume/NtfsRunlist.h"
#include "ntfs/volume/NtfsVolume.h"

struct ntfs_volume;
struct ntfs_inode;
struct ntfs_attr_search_ctx;

// Bit i is bit i % 8 of byte i / 8. The callers keep `bit` inside the bytes.
int ntfs_bit_get(const uint8_t* bits, uint64_t bit);
// A value other than 0 or 1 changes nothing.
void ntfs_bit_set(uint8_t* bits, uint64_t bit, int value);
// The old value, the new one stored; a value other than 0 or 1 gives -1 and
// changes nothing.
int ntfs_bit_get_and_set(uint8_t* bits, uint64_t bit, int value);
void ntfs_bit_toggle(uint8_t* bits, uint64_t bit);

// (clusters + 7) / 8 zero bytes (any bits it held before are freed), the
// bits past the last cluster set: 0, or -1 (-4, or -2 for a negative count).
int lcn_bitmap_setup(lcn_bitmap* bitmap, int64_t clusters);
// Sets the bits from `clusters` to the end of the last byte.
void lcn_bitmap_fill_tail(lcn_bitmap* bitmap, int64_t clusters);

// One cluster-usage check. Zeroed by the check; the bitmap's bits belong to
// the caller afterwards (free them with std::free).
struct ntfs_usage_check {
    ntfs_inode* ni;
    ntfs_attr_search_ctx* ctx;
    int64_t inuse;          // the sum of the lengths of all runs
    int multiRef;           // clusters claimed more than once
    int64_t outsider;       // clusters of runs past the volume's last cluster
    lcn_bitmap lcnBitmap;   // the clusters the runs claim
};

// What a cluster claimed by two runs means to the caller. A tool that is
// about to move or cut clusters must refuse the volume (moving one owner's
// clusters would corrupt the other's); a tool that only reports may go on.
enum class NtfsSharedClusters { Count, Refuse };

// What a tool may take from one MFT record, judged by the record's own
// header as written (before its update sequence is undone).
enum class NtfsRecordUse {
    Free,     // neither "FILE" nor "BAAD", or not in use: it claims nothing
    InUse,    // in use, read and fixed up
    Damaged,  // in use, but it cannot be read, is marked "BAAD", or its update sequence does not fit or match
};

// What the records of a volume say of one another. An extension record's
// runs are reached only through the attribute list of its base: one in use
// that its base does not list, or one that a list names but that is not in
// use as an extension of that base, holds runs a tool would leave out of
// what it moves and keeps while a reader following the other side still
// reads them. The walks note what each record says; Judge compares.
class NtfsRecordLinks {
public:
    // The records other than `base` that its attribute list names.
    void NoteList(uint64_t base, const uint64_t* records, size_t count);
    // An extension record in use and the base its header names.
    void NoteExtension(uint64_t extension, uint64_t base);
    // A base record in use that did not load (already logged): its
    // extension records are not judged again.
    void NoteDamaged(uint64_t base);
    // Logs every record the two sides disagree on (once each, naming it):
    // the number of such records.
    int Judge();

private:
    struct Link {
        uint64_t extension, base;
        bool operator<(const Link& o) const { return extension != o.extension ? extension < o.extension : base < o.base; }
        bool operator==(const Link& o) const { return extension == o.extension && base == o.base; }
    };
    std::vector<Link> m_listed;    // named by a base's list
    std::vector<Link> m_inUse;     // in use, naming its base
    std::vector<uint64_t> m_damaged;
};

// Where the bytes of the record to judge come from.
enum class NtfsRecordBytes {
    Read,       // read here, into the buffer given (or one of the judgement's own)
    AsWritten,  // already in the buffer, read from $MFT's data with the update sequence applied
};

// The runs of a record the judgement found in use, for a caller that counts
// its clusters: the runlist of every non-resident attribute its walk met
// (through the attribute list when the record has one), each run checked,
// and the number of attributes visited. Emptied by each judgement.
class NtfsRecordRuns {
public:
    NtfsRecordRuns() = default;
    NtfsRecordRuns(const NtfsRecordRuns&) = delete;
    NtfsRecordRuns& operator=(const NtfsRecordRuns&) = delete;
    ~NtfsRecordRuns() { Clear(); }
    void Clear();
    // Takes `rl` (malloc'ed); false when it cannot be kept (then freed).
    bool Keep(runlist_element* rl);

    std::vector<runlist_element*> runlists;
    uint64_t attributes = 0;
};

// The judgement of MFT record `mref`: its header as written (a record in use
// that cannot be read, is marked "BAAD", or whose update sequence does not
// fit or match is Damaged: a system marks a record "BAAD" after a failed
// fix-up, and a reader that puts the strides back still takes it for the
// file it was), then, for a base record in use, every attribute walked
// (through its attribute list when it has one) and every runlist decoded
// and held against the attribute's header. Damaged when any of that fails,
// logged with the record's number: a tool that skipped the record would
// leave its clusters out of what it moves and keeps, and the file was
// readable before. An extension record in use is InUse on its header alone:
// its runs are reached through its base.
// `record` is a buffer of the volume's record size (null: the judgement's
// own), holding the record as written when `bytes` is AsWritten (fixed up in
// place); it holds the record fixed up afterwards when the verdict is InUse.
// With `links`, what the record says of its extensions or its base is noted
// there; with `runs`, the runlists of a base record in use are handed back.
NtfsRecordUse ntfs_judge_record(ntfs_volume* volume, uint64_t mref, uint64_t partitionOffset,
                                uint8_t* record = nullptr, NtfsRecordBytes bytes = NtfsRecordBytes::Read,
                                NtfsRecordLinks* links = nullptr, NtfsRecordRuns* runs = nullptr);

// The header part of ntfs_judge_record alone: MFT record `mref` read into
// `record` and judged, fixed up when InUse. For a walk that follows a
// judgement of every record (the resize's constraints) and takes the
// attributes itself.
NtfsRecordUse ntfs_judge_record_header(ntfs_volume* volume, uint64_t mref, uint8_t* record,
                                       uint64_t partitionOffset);

// Logs "MFT record N <what>: the volume cannot be read whole," and the
// repair hint: the message of every record that stops a tool.
void ntfs_log_damaged_record(uint64_t mref, const char* what);

// Logs the line that names the MFT record a tool's mount failed to load,
// and the copy that stopped it when one did (from ntfs_mount; a record of
// -1 logs nothing).
void ntfs_log_unmountable_record(const NtfsMountFailure& failed);
// Judges system record `mref` when a step that reads it failed: a Damaged
// record is logged with its number (by ntfs_judge_record), one that the
// judgement finds sound is named with `what` when `what` is given.
void ntfs_name_failed_record(ntfs_volume* volume, uint64_t mref, const char* what, uint64_t partitionOffset);

// Rebuilds the cluster usage into `check` from the runlists of every record
// that ntfs_judge_record finds in use (and of no other): 0, or -1 (a record
// the judgement finds Damaged, an extension record and its base that
// disagree (NtfsRecordLinks), runs past the last cluster, no memory; with
// `Refuse`, any cluster claimed twice). The counts are filled in either way.
int resize_check_cluster_allocation(ntfs_volume* volume, ntfs_usage_check* check, uint64_t partitionOffset,
                                    NtfsSharedClusters shared = NtfsSharedClusters::Refuse);

// The clusters that $BadClus:$Bad lists (also stored in resize->badclusters),
// or -1: the stream is missing, resident, in an attribute list, cannot be
// decoded or claims more clusters than the volume has.
int resize_count_bad_clusters(ntfs_resize* resize, ntfs_volume* volume, uint64_t partitionOffset);

// Opens record `mref` and positions a new search context (*ctx) on its $DATA
// named `name` (null: the unnamed stream), the name compared exactly: 0, or
// -1 with nothing left open. resize_put_data_attr releases both.
int resize_lookup_data_attr(ntfs_volume* volume, uint64_t mref, const char* name, ntfs_attr_search_ctx** ctx,
                            uint64_t partitionOffset);
// Releases the context and closes its inode (null: nothing).
void resize_put_data_attr(ntfs_attr_search_ctx* ctx, uint64_t partitionOffset);

// $Bitmap's data read cluster by cluster into `check`'s bitmap, for the runs
// that start below VCN `vcnLimit`; every set bit counts as a cluster in use.
// 0 or -1. Nothing calls it: the rebuilt bitmap is what the tools trust.
int resize_load_volume_bitmap(ntfs_volume* volume, ntfs_usage_check* check, int64_t vcnLimit,
                              uint64_t partitionOffset);
// $Bitmap's data compared bit by bit with `bitmap`: 0 when they agree, -1
// with a message otherwise. Nothing calls it either.
int resize_compare_bitmaps(ntfs_volume* volume, const lcn_bitmap* bitmap, uint64_t partitionOffset);
