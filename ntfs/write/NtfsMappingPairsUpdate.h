// A changed runlist written back into the attribute records that describe
// it: every extent record of the attribute is rewritten from the start, in
// order, each grown or shrunk inside its MFT record; the first extent turns
// sparse or normal with the runlist and carries the sizes; new extent
// records are made when the pairs no longer fit, and extent records left
// over are removed. The one place where a runlist goes back to the records.
#pragma once
#include <cstdint>

struct ntfs_attr;

// Rewrites the mapping pairs of the non-resident attribute from `fromVcn`,
// which must be 0 (the whole attribute every time). 0, or -1: -2 a missing
// attribute or runlist, a resident attribute or another VCN; -15 no room
// (an attribute list whose pairs cannot fit the base record); -24 a damaged
// record or runlist; else the error of the failed step. A failure part way
// leaves the records rewritten so far as they are (the callers' rollbacks
// call the update again).
int ntfs_attr_update_mapping_pairs(ntfs_attr* attr, int64_t fromVcn, uint64_t partitionOffset);
