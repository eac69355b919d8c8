#include "ntfs/write/NtfsMappingPairsUpdate.h"

#include <algorithm>
#include <cstring>

#include "common/EngineLog.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"
#include "ntfs/write/NtfsAttributeRecord.h"
#include "ntfs/write/NtfsAttrlist.h"
#include "ntfs/write/NtfsMappingPairsWrite.h"
#include "ntfs/write/NtfsMftAlloc.h"
#include "platform/ByteView.h"

namespace {

constexpr int64_t kMarkedForRemoval = -2;
using namespace ntfshelp;
// Every start-over follows a change that made room; a damaged volume that
// keeps asking for room must still end.
constexpr int kMaxStartOvers = 32;



bool Packed(uint16_t flags) { return flags & (kNtfsAttrCompressed | kNtfsAttrSparse); }

// The non-resident header of an extent record laid out as its flags say: the
// header (72 bytes when compressed or sparse) before the name, the name
// before the mapping pairs, the pairs inside the record.
bool SoundExtentHeader(const uint8_t* attribute) {
    const NtfsAttribute a = NtfsCheckedAttribute(attribute);
    if (!a.nonResident) return false;
    const uint32_t length = a.length;
    const uint32_t nameAt = a.NameOffset(), pairsAt = a.MappingPairsOffset();
    const uint32_t header = kNonResidentHeader + (Packed(a.Flags()) ? 8 : 0);
    if (pairsAt < header || pairsAt > length) return false;
    return !a.nameLength || (nameAt >= header && nameAt + 2u * a.nameLength <= pairsAt);
}

// Moves the name and the start of the mapping pairs `by` bytes (+8 or -8):
// the room for the compressed size after the non-resident header is opened
// or closed.
void ShiftNameAndPairs(uint8_t* attribute, int by) {
    const NtfsAttribute a = NtfsCheckedAttribute(attribute);
    const uint32_t nameAt = a.NameOffset(), pairsAt = a.MappingPairsOffset();
    if (a.nameLength) std::memmove(attribute + nameAt + by, attribute + nameAt, 2u * a.nameLength);
    const NtfsAttributeSetter set = NtfsAttributeSetterOf(attribute, a.length);
    set.SetNameOffset(static_cast<uint16_t>(static_cast<int>(nameAt) + by));
    set.SetMappingPairsOffset(static_cast<uint16_t>(static_cast<int>(pairsAt) + by));
    // Until the pairs are built again they read as an empty array.
    std::memset(attribute + pairsAt + by, 0, a.length - (pairsAt + by));
}

void MarkDirty(ntfs_inode* ni) { ntfs_inode_mark_dirty(ni); }

enum class Pass { Done, StartOver, Failed };

class MappingPairsUpdate {
public:
    MappingPairsUpdate(ntfs_attr* na, uint64_t off)
        : m_na(na), m_vol(na->inode->volume), m_base(BaseOf(na->inode)), m_offset(off) {}
    ~MappingPairsUpdate() { Release(); }
    MappingPairsUpdate(const MappingPairsUpdate&) = delete;
    MappingPairsUpdate& operator=(const MappingPairsUpdate&) = delete;

    Pass Run() {
        m_ctx = ntfs_attr_get_search_ctx(m_base, nullptr);
        if (!m_ctx) {
            EngineLog("Couldn't get search context.\n");
            return Pass::Failed;
        }
        // Every extent is visited in list order, whatever VCN it held
        // before: one that the rewritten extents before it now cover is
        // rewritten or marked, never skipped with stale pairs.
        while (!Lookup()) {
            const Pass step = RewriteExtent();
            if (step != Pass::Done) return step;
        }
        if (g_ntfs_errno != kNtfsErrNotFound) {
            EngineLog("Attribute lookup failed.\n");
            return Pass::Failed;
        }
        if (m_marked && RemoveMarked()) return Pass::Failed;
        Release();
        if (m_finished) return Pass::Done;
        return AddExtents() ? Pass::Failed : Pass::Done;
    }

private:
    int Lookup() {
        return ntfs_attr_lookup(m_na->type, m_na->name, m_na->nameLength, false, 0, nullptr, 0, m_ctx, m_offset);
    }

    void Release() {
        if (m_ctx) ntfs_attr_put_search_ctx(m_ctx);
        m_ctx = nullptr;
    }

    void MarkForRemoval(uint8_t* a) {
        EngineLog("Mark attr_record 0x%x for delete in inode 0x%I64d.\n", NtfsCheckedAttribute(a).type,
                  static_cast<long long>(m_ctx->inode->mftNumber));
        NtfsCheckedAttributeSetter(a).SetHighestVcn(kMarkedForRemoval);
        MarkDirty(m_ctx->inode);
        m_marked = true;
    }

    // Gives the first extent its sizes and turns it sparse or normal with
    // the runlist. Done, or StartOver after room was made, or Failed.
    Pass FirstExtent(uint8_t* a) {
        NtfsCheckedAttributeSetter(a).SetAllocatedSize(m_na->allocatedSize);
        const int sparse = ntfs_rl_sparse(m_na->runlist);
        if (sparse < 0) {
            EngineLog("Bad runlist.\n");
            g_ntfs_errno = kNtfsErrIo;
            return Pass::Failed;
        }
        const NtfsAttribute extent = NtfsCheckedAttribute(a);
        const uint16_t flags = extent.Flags();
        const uint32_t length = extent.length, pairsAt = extent.MappingPairsOffset();
        // Pairs end on the record's 8-byte grid: a gap of 1-7 bytes is damage
        // the shifts below would turn into writes past the attribute.
        if (pairsAt != length && length - pairsAt < 8) {
            g_ntfs_errno = kNtfsErrIo;
            return Pass::Failed;
        }
        if (sparse && !Packed(flags)) {
            uint8_t* record = m_ctx->record;
            if (length - pairsAt == 8) {
                // The compressed size would take the pairs' last 8 bytes (a
                // record with no room for pairs reads as damaged): the
                // record grows by 8 where its MFT record has room; else it
                // moves where there is room, or the file's attributes are
                // listed so that it can.
                const NtfsRecordHeader header = NtfsRecordHeaderOf(record);
                if (header.BytesInUse() + 8 <= header.BytesAllocated()) {
                    if (ntfs_attr_record_resize(record, a, length + 8)) {
                        g_ntfs_errno = kNtfsErrIo;
                        return Pass::Failed;
                    }
                    return FirstExtent(a);
                }
                if (m_na->inode->state & kNtfsInodeAttrList) {
                    if (ntfs_attr_record_move_away(m_ctx, 8, m_offset)) {
                        EngineLog("Failed to move attribute to another extent. Aborting..\n");
                        return Pass::Failed;
                    }
                } else if (ntfs_inode_add_attrlist(m_na->inode, m_offset)) {
                    return Pass::Failed;
                }
                return Pass::StartOver;
            }
            if (pairsAt == length) {
                EngineLog("Size of the space allocated for mapping pairs should not be 0.  Aborting ...\n");
                g_ntfs_errno = kNtfsErrIo;
                return Pass::Failed;
            }
            m_na->state |= kNtfsAttrStateSparse;
            const NtfsAttributeSetter set = NtfsAttributeSetterOf(a, length);
            set.SetFlags(flags | kNtfsAttrSparse);
            set.SetCompressionUnit(4);
            ShiftNameAndPairs(a, 8);
        } else if (!sparse && (flags & kNtfsAttrSparse) && !(flags & kNtfsAttrCompressed)) {
            m_na->state &= ~kNtfsAttrStateSparse;
            const NtfsAttributeSetter set = NtfsAttributeSetterOf(a, length);
            set.SetFlags(flags & 0x7FFF);
            set.SetCompressionUnit(0);
            ShiftNameAndPairs(a, -8);
        }
        int64_t compressed = 0;
        // A compressed attribute keeps its compressed size too (its header
        // holds the field whether or not the runlist has holes).
        if (Packed(NtfsCheckedAttribute(a).Flags())) {
            compressed = ntfs_rl_get_compressed_size(m_vol, m_na->runlist);
            if (compressed < 0) {
                EngineLog("BUG! Leaving inconstant metadata.\n");
                return Pass::Failed;
            }
            m_na->compressedSize = compressed;
            NtfsCheckedAttributeSetter(a).SetCompressedSize(compressed);
        }
        if (UnnamedData(m_na)) {
            m_na->inode->allocatedSize = sparse ? compressed : m_na->allocatedSize;
            m_na->inode->state |= kNtfsInodeFileNameDirty;
        }
        return Pass::Done;
    }

    Pass RewriteExtent() {
        uint8_t* a = m_ctx->attribute;
        // Checked before anything is written into it, a surplus extent too.
        if (!SoundExtentHeader(a)) {
            EngineLog("Eeek!  Damaged attribute. Name is placed after the mapping pairs array.Please click MENU "
                      "'Partition - Check file system' to fix the problem and try again.");
            g_ntfs_errno = kNtfsErrIo;
            return Pass::Failed;
        }
        if (m_finished) {
            MarkForRemoval(a);
            return Pass::Done;
        }
        const int64_t lowest = static_cast<int64_t>(NtfsCheckedAttribute(a).LowestVcn());
        if (lowest == 0) {
            const Pass first = FirstExtent(a);
            if (first != Pass::Done) return first;
        } else if (m_stopVcn == 0) {
            // The list's first entry of the attribute is no first extent.
            g_ntfs_errno = kNtfsErrIo;
            return Pass::Failed;
        }
        int64_t size = ntfs_get_size_for_mapping_pairs(m_vol, m_na->runlist, m_stopVcn);
        if (size <= 0) {
            EngineLog("Get size for mapping pairs failed.\n");
            return Pass::Failed;
        }
        uint8_t* record = m_ctx->record;
        const uint32_t pairsAt = NtfsCheckedAttribute(a).MappingPairsOffset();
        const int64_t current = NtfsCheckedAttribute(a).length - pairsAt;
        const NtfsRecordHeader header = NtfsRecordHeaderOf(record);
        const int64_t possible = current + header.BytesAllocated() - header.BytesInUse();
        if (size > possible) {
            if (m_na->type == kNtfsAttributeList) {
                Release();
                if (ntfs_inode_free_space(m_na->inode, size - current, m_offset) == 0) return Pass::StartOver;
                if (g_ntfs_errno == kNtfsErrNoSpace)
                    EngineLog("Attribute list mapping pairs size to big, can't fit them in the base MFT record."
                              "Defragment volume and try once again.\n");
                return Pass::Failed;
            }
            if (!(m_base->state & kNtfsInodeAttrList)) {
                Release();
                if (ntfs_inode_add_attrlist(m_base, m_offset)) {
                    EngineLog("Couldn't add attribute list.\n");
                    return Pass::Failed;
                }
                return Pass::StartOver;
            }
            size = possible;
        }
        if (((size + 7) & ~int64_t(7)) != current &&
            ntfs_attr_record_resize(record, a, static_cast<uint32_t>(pairsAt + size))) {
            g_ntfs_errno = kNtfsErrIo;
            return Pass::Failed;
        }
        const NtfsAttributeSetter set = NtfsCheckedAttributeSetter(a);
        set.SetLowestVcn(m_stopVcn);
        MarkDirty(m_ctx->inode);
        if ((m_ctx->inode != m_base || (m_base->state & kNtfsInodeAttrList)) && m_na->type != kNtfsAttributeList &&
            m_ctx->listEntry) {
            NtfsListEntrySetterOf(m_ctx->listEntry).SetLowestVcn(m_stopVcn);
            ntfs_attrlist_mark_dirty(m_base);
        }
        // No stale bytes (an old name, longer pairs) after the new terminator.
        std::memset(a + pairsAt, 0, NtfsCheckedAttribute(a).length - pairsAt);
        int64_t next = m_stopVcn;
        if (ntfs_mapping_pairs_build(m_vol, a + pairsAt, static_cast<int>(size), m_na->runlist, m_stopVcn, &next) ==
            0) {
            m_finished = true;
        } else if (g_ntfs_errno != kNtfsErrNoSpace) {
            EngineLog("%s", kUpdateFailed);
            return Pass::Failed;
        }
        if (!m_finished && next <= m_stopVcn) {
            // Not one pair fitted: a later extent goes; a first one cannot.
            if (m_stopVcn == 0) {
                g_ntfs_errno = kNtfsErrNoSpace;
                return Pass::Failed;
            }
            MarkForRemoval(a);
            return Pass::Done;
        }
        set.SetHighestVcn(next - 1);
        m_stopVcn = next;
        return Pass::Done;
    }

    // Removes every extent record marked for removal. 0 or -1.
    int RemoveMarked() {
        ntfs_attr_reinit_search_ctx(m_ctx);
        while (!Lookup()) {
            const NtfsAttribute a = NtfsCheckedAttribute(m_ctx->attribute);
            if (!a.nonResident || static_cast<int64_t>(a.HighestVcn()) != kMarkedForRemoval) continue;
            if (ntfs_attr_record_rm(m_ctx, m_offset)) {
                EngineLog("Couldn't remove unused attribute record.\n");
                return -1;
            }
            ntfs_attr_reinit_search_ctx(m_ctx);
        }
        if (g_ntfs_errno == kNtfsErrNotFound) return 0;
        EngineLog("Attribute lookup failed.\n");
        return -1;
    }

    // The runlist outgrew the existing extents: new extent records take the
    // rest. 0 or -1.
    int AddExtents() {
        const uint32_t header = kNonResidentHeader +
                                ((m_na->state & (kNtfsAttrStateCompressed | kNtfsAttrStateSparse)) ? 8 : 0);
        const uint32_t nameBytes = (2 * m_na->nameLength + 7) & ~7u;
        for (;;) {
            int64_t size = ntfs_get_size_for_mapping_pairs(m_vol, m_na->runlist, m_stopVcn);
            if (size <= 0) {
                EngineLog("Get size for mapping pairs failed.\n");
                return -1;
            }
            ntfs_inode* extent = ntfs_mft_record_alloc(m_vol, m_base, m_offset);
            if (!extent) {
                EngineLog("Couldn't allocate new MFT record.\n");
                return -1;
            }
            const NtfsRecordHeader fresh = NtfsRecordHeaderOf(extent->record);
            const int64_t room = int64_t(fresh.BytesAllocated()) - fresh.BytesInUse() - header - nameBytes;
            size = std::min(size, room);
            const int at = ntfs_non_resident_attr_record_add(extent, m_na->type, m_na->name,
                                                              static_cast<uint8_t>(m_na->nameLength), m_stopVcn,
                                                              static_cast<int>(size), 0, m_offset);
            if (at < 0) {
                NtfsErrnoKeeper keep;
                if (ntfs_mft_record_free(m_vol, extent, m_offset)) EngineLog("Couldn't free MFT record.\n");
                return -1;
            }
            uint8_t* a = extent->record + at;
            int64_t next = m_stopVcn;
            const int built = ntfs_mapping_pairs_build(m_vol, a + NtfsCheckedAttribute(a).MappingPairsOffset(),
                                                       static_cast<int>(size),
                                                       m_na->runlist, m_stopVcn, &next);
            if (built && g_ntfs_errno != kNtfsErrNoSpace) {
                EngineLog("%s", kUpdateFailed);
                DropNewExtent(extent);
                return -1;
            }
            if (next <= m_stopVcn) {
                g_ntfs_errno = kNtfsErrIo;
                DropNewExtent(extent);
                return -1;
            }
            NtfsCheckedAttributeSetter(a).SetHighestVcn(next - 1);
            MarkDirty(extent);
            m_stopVcn = next;
            if (built == 0) return 0;
        }
    }

    // Takes a new extent record out again: its record with its list entry
    // (which frees the emptied MFT record).
    void DropNewExtent(ntfs_inode* extent) {
        NtfsErrnoKeeper keep;
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(m_base, nullptr);
        bool removed = false;
        if (ctx) {
            while (!ntfs_attr_lookup(m_na->type, m_na->name, m_na->nameLength, false, 0, nullptr, 0, ctx, m_offset)) {
                if (ctx->inode != extent) continue;
                removed = ntfs_attr_record_rm(ctx, m_offset) == 0;
                break;
            }
            ntfs_attr_put_search_ctx(ctx);
        }
        if (!removed) EngineLog("Couldn't free MFT record.\n");
    }

    ntfs_attr* m_na;
    ntfs_volume* m_vol;
    ntfs_inode* m_base;
    uint64_t m_offset;
    ntfs_attr_search_ctx* m_ctx = nullptr;
    int64_t m_stopVcn = 0;
    bool m_finished = false;
    bool m_marked = false;
};

} // namespace

int ntfs_attr_update_mapping_pairs(ntfs_attr* na, int64_t fromVcn, uint64_t partitionOffset) {
    if (!na || !na->runlist || fromVcn != 0 || !na->inode || !na->inode->volume) {
        EngineLog("Invalid parameters passed.\n");
        return Fail(kNtfsErrInvalid);
    }
    if (!(na->state & kNtfsAttrStateNonResident)) {
        EngineLog("Attribute should be non resident.\n");
        return Fail(kNtfsErrInvalid);
    }
    for (int round = 0; round < kMaxStartOvers; ++round) {
        MappingPairsUpdate update(na, partitionOffset);
        const Pass result = update.Run();
        if (result == Pass::Done) return 0;
        if (result == Pass::Failed) return -1;
    }
    return Fail(kNtfsErrNoSpace);
}
