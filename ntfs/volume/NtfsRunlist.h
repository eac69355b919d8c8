// The NTFS engine's runlists: the runs of a non-resident attribute in VCN
// order, ended by a terminator of length 0, into which the mapping pairs of
// each of the attribute's extents are decoded and merged as they are needed.
#pragma once
#include <cstdint>

struct ntfs_volume;

struct runlist_element {
    int64_t vcn;     // first virtual cluster of the run
    int64_t lcn;     // first cluster on the volume, or one of the values below
    int64_t length;  // clusters; 0 in the terminator
};

constexpr int64_t LCN_HOLE = -1;        // sparse: reads as zeros
constexpr int64_t LCN_NOT_MAPPED = -2;  // not decoded yet
constexpr int64_t LCN_ENOENT = -3;      // the attribute ends here; a VCN outside the runlist
constexpr int64_t LCN_EINVAL = -4;      // a negative VCN

// Arrays are heap blocks of whole 4,096-byte blocks. A new count that fits
// the block keeps it (a reservation made before a merge then holds); a
// larger one reallocates to the count's bytes rounded up. Null when out of
// memory (the old array is then untouched).
runlist_element* ntfs_rl_realloc(runlist_element* rl, int oldCount, int newCount);
// Moves elements within one array; copies them from another. Nothing for a
// count of 0 or less (nor for a move onto itself).
void ntfs_rl_mm(runlist_element* rl, int to, int from, int count);
void ntfs_rl_mc(runlist_element* dst, int to, const runlist_element* src, int from, int count);

bool ntfs_rl_are_mergeable(const runlist_element* first, const runlist_element* second);
void ntfs_rl_join(runlist_element* first, const runlist_element* second);

// Placing `ss` elements of src at position `loc` of dst (ds elements, the
// terminator included): after, before, instead of, or into the middle of
// dst[loc]. The destination (possibly moved) or null (-2 for a null array,
// or out of memory; dst is then untouched).
runlist_element* ntfs_rl_append(runlist_element* dst, int ds, runlist_element* src, int ss, int loc);
runlist_element* ntfs_rl_insert(runlist_element* dst, int ds, runlist_element* src, int ss, int loc);
runlist_element* ntfs_rl_replace(runlist_element* dst, int ds, runlist_element* src, int ss, int loc);
runlist_element* ntfs_rl_split(runlist_element* dst, int ds, runlist_element* src, int ss, int loc);

// Merges a newly decoded piece into a runlist: the merged runlist (drl,
// possibly moved; srl when there is no drl), or null with -2 (a source that
// maps nothing), +34 (overlapping runs) or the allocator's error. Success
// frees srl when drl was given; failure leaves both as they were.
runlist_element* ntfs_runlists_merge(runlist_element* drl, runlist_element* srl);

// Decodes the mapping pairs of a non-resident attribute record (an extent
// of the attribute; its whole length, from its header, lies in memory, as
// the attribute search checks) into a runlist, merged into `old` when given. Null with
// -2 for a resident attribute or a negative lowest VCN, -24 for corrupt
// pairs (refused by the engine's rules of `WalkNtfsMappingPairs`: no length
// bytes, a length of 0 or a negative one, a field of more than 8 bytes or
// past the attribute, a VCN or LCN outside signed 64 bits, an LCN below -1;
// or runs beyond the highest VCN), or the merge's error; `old` is then
// unchanged. (A run of 0 clusters would end the runlist where it stands.)
runlist_element* ntfs_decompress_mapping_pairs(const ntfs_volume* volume, const uint8_t* attribute,
                                               runlist_element* old);

// The LCN of a VCN, or LCN_EINVAL, LCN_NOT_MAPPED, LCN_ENOENT, LCN_HOLE.
int64_t ntfs_rl_vcn_to_lcn(const runlist_element* rl, int64_t vcn);

// A run's bytes, capped where 64 bits end (no volume holds such a run).
inline int64_t ntfs_rl_run_bytes(const runlist_element& r, int64_t clusterSize) {
    return r.length > INT64_MAX / clusterSize ? INT64_MAX : r.length * clusterSize;
}

// The run of `rl` on that holds byte `*offset` of the runs (the terminator when
// they end first), with `*offset` made relative to that run: where a read or
// write through the runs starts.
inline const runlist_element* ntfs_rl_seek_bytes(const runlist_element* rl, int64_t clusterSize, int64_t* offset) {
    while (rl->length && *offset >= ntfs_rl_run_bytes(*rl, clusterSize)) {
        *offset -= ntfs_rl_run_bytes(*rl, clusterSize);
        ++rl;
    }
    return rl;
}

// Reads `count` bytes at byte `pos` of the attribute through its runlist:
// holes read as zeros. The bytes read, or -1 (-2 for bad arguments, -24 at
// a run that is not mapped or past the end, or the read's own error) when
// nothing could be read.
int64_t ntfs_rl_pread(const ntfs_volume* volume, const runlist_element* rl, int64_t pos, int64_t count, void* buf,
                      uint64_t partitionOffset);
