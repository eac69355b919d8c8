// Small helpers the engine's sources share: an attribute record's type and
// form in memory (the caller has checked that its header lies inside its
// buffer), the failure return that leaves the error number, and
// the few attribute and inode facts many steps ask. A source takes them all
// with one using-directive in its own unnamed namespace.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/Globals.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsInode.h"
#include "platform/ByteView.h"

namespace ntfshelp {

// The engine's failure: the error number left in g_ntfs_errno, -1 returned.
inline int Fail(int32_t error) {
    g_ntfs_errno = error;
    return -1;
}

// Runlists are allocated in blocks of this many bytes.
constexpr size_t kRunlistBlock = 4096;

// The $UpCase table's length in units.
constexpr uint32_t kUpcaseUnits = 65536;

constexpr const char* kUpdateFailed =
    "Eeek! Mapping pairs update failed. Leaving inconstant metadata. Please click MENU 'Partition - Check file "
    "system' to fix the problem and try again.";

// The advice the tools' messages end with.
constexpr char kRepairHint[] = "please click MENU 'Partition - Check file system' to fix the problem and try again.";

// A tool that moves or cuts clusters refuses a volume Windows did not shut
// down cleanly: a journal replay could undo the change, and clusters that
// only the journal gives to a file would not be kept.
constexpr const char* kUncleanVolume =
    "The volume is marked dirty or its journal is not clean.Please click MENU 'Partition - Check file system' to "
    "fix the problem and try again.";
// A boot sector whose clusters reach past the partition (the FAT tools' words).
constexpr const char* kFsBiggerThanPartition = "The file system is bigger than it's volume!";

inline bool PowerOfTwo(uint64_t v) { return v && !(v & (v - 1)); }

// An optional status out-parameter.
inline void SetStatus(int* status, int value) {
    if (status) *status = value;
}

// MFT records: where the offset of the first attribute lies; the flag of a
// record in use.
constexpr uint32_t kFirstAttributeField = ntfsfield::record::kFirstAttribute;
constexpr uint16_t kInUse = 0x0001;

// The header sizes of a resident and a non-resident attribute record.
constexpr uint32_t kResidentHeader = ntfsfield::attr::kResidentHeader;
constexpr uint32_t kNonResidentHeader = ntfsfield::attr::kNonResidentHeader;

// Header fields of an attribute record.
inline uint32_t AttrType(const uint8_t* a) { return NtfsAttributeCommonOf(a).Type(); }
inline bool NonResident(const uint8_t* a) { return NtfsAttributeCommonOf(a).NonResident() != 0; }

// The attribute record a search context points at, bounded by its own length
// and by the record (`recordSize` bytes) it lies in; empty when it does not
// fit the record.
inline NtfsAttribute ContextAttribute(const ntfs_attr_search_ctx* ctx, uint32_t recordSize) {
    const plm::ByteView record(ctx->record, recordSize);
    const NtfsAttribute a = NtfsAttributeAt(record.From(static_cast<uint64_t>(ctx->attribute - ctx->record)));
    return a.bytes.size() == a.length ? a : NtfsAttribute{};
}

// The base inode of an extent inode (an extent whose base is unknown stands
// for itself).
inline ntfs_inode* BaseOf(ntfs_inode* ni) { return ni->extentCount == -1 && ni->base ? ni->base : ni; }

// The attribute is the unnamed $DATA, whose sizes the inode caches.
inline bool UnnamedData(const ntfs_attr* na) {
    return na->type == kNtfsData && (!na->nameLength || !na->name || !na->name[0]);
}

} // namespace ntfshelp
