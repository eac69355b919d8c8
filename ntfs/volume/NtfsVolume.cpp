#include "ntfs/volume/NtfsVolume.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsBootSector.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsRunlist.h"
#include "platform/ByteView.h"
#include "platform/CodePage.h"

namespace {

constexpr uint32_t kMountBootBytes = 512;
constexpr uint32_t kMaxClusterBytes = 65536;

using namespace ntfshelp;

uint32_t LowestBit(uint64_t v) {
    uint32_t bits = 0;
    while (v && !(v & 1)) {
        v >>= 1;
        ++bits;
    }
    return bits;
}

// The byte at 0x40 or 0x44: -31 to -9 give 2^-v bytes, 1 to 64 (a power of
// two) that many clusters; 0 for any other value.
uint64_t RecordSize(int8_t v, uint64_t clusterSize) {
    if (v >= -31 && v <= -9) return uint64_t(1) << -v;
    if (v >= 1 && v <= 64 && PowerOfTwo(static_cast<uint64_t>(v))) return static_cast<uint64_t>(v) * clusterSize;
    return 0;
}

} // namespace

int ntfs_boot_sector_is_ntfs(const uint8_t* bootSector) {
    if (!bootSector) return 0;
    const plm::ByteView b(bootSector, kMountBootBytes);
    namespace fb = ntfsfield::boot;
    const NtfsBootSectorView sums{b};
    const uint32_t checksum = sums.Checksum();
    if (checksum != 0 && sums.ChecksumOfWords() != checksum) return 0;
    if (!b.Matches(fb::kOemName, "NTFS    ", 8) && !b.Matches(fb::kOemName, "    SFTN", 8)) return 0;
    NtfsBootSector boot{};
    DecodeNtfsBootSector(b, boot);
    const uint32_t bps = static_cast<uint32_t>(boot.nBytesPerSector);
    const uint32_t spc = static_cast<uint32_t>(boot.nSectorsPerCluster);
    if (bps < 256 || bps > 4096) return 0;
    if (!PowerOfTwo(spc) || spc > 128) return 0;
    if (uint64_t(bps) * spc > kMaxClusterBytes) return 0;
    // Fields only a FAT boot sector uses.
    const NtfsBootSectorFatFieldsView fat{b};
    if (fat.ReservedSectors() || fat.FatCount() || fat.RootEntries() || fat.Sectors16() || fat.SectorsPerFat() ||
        fat.Sectors32())
        return 0;
    const uint64_t cluster = uint64_t(bps) * spc;
    if (!RecordSize(static_cast<int8_t>(boot.nClustersPerMftRecord & 0xFF), cluster)) return 0;
    if (!RecordSize(static_cast<int8_t>(boot.nClustersPerIndexBlock & 0xFF), cluster)) return 0;
    return 1;
}

int ntfs_boot_sector_parse(const char*, ntfs_volume* volume, const uint8_t* bootSector) {
    g_ntfs_errno = kNtfsErrInvalid;
    if (!volume || !bootSector) return -1;
    NtfsBootSector boot{};
    DecodeNtfsBootSector(plm::ByteView(bootSector, kMountBootBytes), boot);
    const uint32_t spc = static_cast<uint32_t>(boot.nSectorsPerCluster);
    volume->sectorSize = static_cast<uint32_t>(boot.nBytesPerSector);
    if (!PowerOfTwo(spc)) return -1;

    // The stored counts are signed; a negative total gives no clusters.
    volume->clusterCount = static_cast<int64_t>(boot.qwTotalSectors) / static_cast<int64_t>(spc);
    volume->mftCluster = static_cast<int64_t>(boot.qwMftCluster);
    volume->mirrorCluster = static_cast<int64_t>(boot.qwMftMirrCluster);
    if (volume->mftCluster > volume->clusterCount || volume->mirrorCluster > volume->clusterCount) return -1;

    const uint64_t cluster = uint64_t(spc) * volume->sectorSize;
    if (!PowerOfTwo(cluster) || cluster > kMaxClusterBytes) return -1;
    volume->clusterSize = static_cast<uint32_t>(cluster);
    volume->clusterSizeBits = LowestBit(cluster);

    const uint64_t record = RecordSize(static_cast<int8_t>(boot.nClustersPerMftRecord & 0xFF), cluster);
    if (!PowerOfTwo(record)) return -1;
    volume->mftRecordSize = static_cast<uint32_t>(record);
    volume->mftRecordSizeBits = LowestBit(record);

    // An index record size of 0 or not a power of two would divide and
    // shift by nonsense later: the volume is refused here.
    const uint64_t index = RecordSize(static_cast<int8_t>(boot.nClustersPerIndexBlock & 0xFF), cluster);
    if (!PowerOfTwo(index)) return -1;
    volume->indexRecordSize = static_cast<uint32_t>(index);
    volume->indexRecordSizeBits = LowestBit(index);

    volume->mirrorSize = cluster < 4 * record ? 4 : static_cast<int>(cluster / record);
    return 0;
}

void ntfs_volume_set_zones(ntfs_volume* volume) {
    volume->mftZoneMultiplier = 1;
    int64_t zoneSize = volume->clusterCount >> 3;
    volume->mftZonePos = volume->mftZoneStart = volume->mftCluster;
    // The clusters the first records of a fresh $MFT take (16 at the least).
    const uint32_t cluster = volume->clusterSize, record = volume->mftRecordSize;
    uint32_t standard = cluster ? (2 * cluster + 8 * record - 1) / cluster : 0;
    if (cluster && standard * cluster < 16 * record) standard = (16 * record + cluster - 1) / cluster;
    if (volume->mftZoneStart <= static_cast<int64_t>(standard)) volume->mftZoneStart = 0;
    volume->mftZoneEnd = volume->mftCluster + zoneSize;
    // An $MFT at the volume's last cluster can never have a zone that ends
    // inside the volume: the halving stops when nothing is left to halve.
    while (volume->mftZoneEnd >= volume->clusterCount && zoneSize > 0) {
        zoneSize >>= 1;
        volume->mftZoneEnd = volume->mftCluster + zoneSize;
    }
    volume->dataZone1Pos = volume->mftZoneEnd;
    volume->dataZone2Pos = 0;
    volume->nextMftRecord = kNtfsFirstUserRecord;
}

namespace {

constexpr uint32_t kSystemError32 = 32;  // the file is in use by another process

// Fails with a message and an error number.
int MountFail(const char* message, int32_t error) {
    if (message) EngineLog("%s", message);
    g_ntfs_errno = error;
    return -1;
}
// Fails with a message, keeping the error number the failing call left.
int FailKeep(const char* message) {
    if (message) EngineLog("%s", message);
    return -1;
}

// The attribute record the search context points at, bounded by the record.
NtfsAttribute Current(const ntfs_attr_search_ctx* ctx, uint32_t recordSize) {
    return ContextAttribute(ctx, recordSize);
}

// Closes an inode of the volume; one whose write-back fails is freed anyway.
void CloseInode(ntfs_inode*& ni, uint64_t partitionOffset) {
    if (ni && ntfs_inode_close(ni, partitionOffset) != 0) ntfs_inode_release(ni);
    ni = nullptr;
}
void CloseAttribute(ntfs_attr*& na) {
    ntfs_attr_close(na);
    na = nullptr;
}

// Loads the whole runlist of a system file's unnamed $DATA extent by extent
// (the file may keep them in other records through its attribute list).
// The extents must follow each other without gap and cover the allocated
// size; with `mftMessages` the checks of the end log as for $MFT.
int LoadWholeRunlist(ntfs_volume* volume, ntfs_attr* na, ntfs_attr_search_ctx* ctx, const char* decoderMessage,
                     bool mftMessages, uint64_t partitionOffset) {
    ntfs_attr_reinit_search_ctx(ctx);
    const int64_t lastVcn = na->allocatedSize >> volume->clusterSizeBits;
    int64_t nextVcn = 0, highest = 0;
    bool found = false;
    while (ntfs_attr_lookup(kNtfsData, nullptr, 0, false, nextVcn, nullptr, 0, ctx, partitionOffset) == 0) {
        const NtfsAttribute a = Current(ctx, volume->mftRecordSize);
        if (!a.bytes.Has(0, ntfsfield::attr::kNonResidentHeader)) return MountFail(nullptr, kNtfsErrIo);
        if (!a.nonResident)
            return MountFail("$MFT must be non-resident but a resident extent was found. $MFT is corrupt. Please click "
                        "MENU 'Partition - Check file system' to fix the problem and try again.",
                        kNtfsErrIo);
        if (a.Flags() & (kNtfsAttrCompressionMask | kNtfsAttrEncrypted))
            return MountFail("$MFT must be uncompressed and unencrypted but a compressed/encrypted extent was found. "
                        "Please click MENU 'Partition - Check file system' to fix the problem and try again.",
                        kNtfsErrIo);
        const int64_t lowest = static_cast<int64_t>(a.LowestVcn());
        // An extent that does not continue where the last one ended ends the walk.
        if (lowest != nextVcn) break;
        runlist_element* rl = ntfs_decompress_mapping_pairs(volume, ctx->attribute, na->runlist);
        if (!rl) return FailKeep(decoderMessage);
        na->runlist = rl;
        found = true;
        highest = static_cast<int64_t>(a.HighestVcn());
        nextVcn = highest + 1;
        if (nextVcn <= 0) break;
        if (nextVcn < lowest)
            return MountFail("$MFT has corrupt attribute list attribute. Please click MENU 'Partition - Check file "
                        "system' to fix the problem and try again.",
                        kNtfsErrIo);
    }
    if (!found)
        return MountFail(mftMessages ? "$MFT/$DATA attribute not found. $MFT is corrupt. Please click MENU 'Partition - "
                                  "Check file system' to fix the problem and try again."
                                : nullptr,
                    kNtfsErrIo);
    const char* incomplete = mftMessages ? "Failed to load the complete runlist for $MFT/$DATA. Bug or corrupt $MFT. "
                                           "Please click MENU 'Partition - Check file system' to fix the problem and "
                                           "try again."
                                         : nullptr;
    if (highest && highest != lastVcn - 1) return MountFail(incomplete, kNtfsErrIo);
    // $MFT's runs themselves must reach the last cluster its headers name:
    // pairs cut short by a damaged header byte decode as a whole list of
    // fewer runs, and every record past them would fail to read, blamed on
    // itself rather than on record 0. Mounted for reading, runs that stop
    // short still read every record they reach (the start-up took the copy
    // of record 0 that maps the most); runs that map nothing read none.
    if (mftMessages) {
        bool mapped = false;
        int64_t end = 0;
        for (const runlist_element* r = na->runlist; r && r->length && r->lcn != LCN_NOT_MAPPED; ++r) {
            mapped |= r->lcn >= 0;
            end = r->vcn + r->length;
        }
        const bool strict = volume->kind != NtfsMountKind::ForReading;
        if (!mapped || (strict && highest && end - 1 < highest)) return MountFail(incomplete, kNtfsErrIo);
    }
    return 0;
}

// Reads $MFT's attribute list into its hand-made inode. 0 or -1.
int LoadMftAttributeList(ntfs_volume* volume, ntfs_inode* ni, ntfs_attr_search_ctx* ctx, uint64_t partitionOffset) {
    if (ntfs_attr_lookup(kNtfsAttributeList, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset) != 0) {
        if (g_ntfs_errno == kNtfsErrNotFound) return 0;
        return MountFail("Error: $MFT has corrupt attribute list.\n", kNtfsErrIo);
    }
    ni->state |= kNtfsInodeAttrList;
    const int64_t length = ntfs_get_attribute_value_length(ctx->attribute);
    if (length < 1 || length > kNtfsMaxAttrListSize)
        return MountFail("Error: $MFT/$ATTRIBUTE_LIST has invalid length.\n", kNtfsErrIo);
    ni->attrListSize = static_cast<uint32_t>(length);
    ni->attrList = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
    if (!ni->attrList) return MountFail("Error: failed to allocate buffer for attribute list.\n", kNtfsErrNoMemory);
    const int64_t got = ntfs_get_attribute_value(volume, ctx->attribute, ni->attrList, partitionOffset);
    if (got == 0) return MountFail("Error: failed to get value of $MFT/$ATTRIBUTE_LIST.\n", kNtfsErrIo);
    if (got != length)
        return MountFail("Error: got unexpected amount of data when reading $MFT/$ATTRIBUTE_LIST.\n", kNtfsErrIo);
    return 0;
}

int MftLoadSteps(ntfs_volume* volume, ntfs_attr_search_ctx*& ctx, uint64_t partitionOffset) {
    const uint32_t size = volume->mftRecordSize;
    ntfs_inode* ni = volume->mftInode = ntfs_inode_allocate(volume);
    if (ni) ni->record = static_cast<uint8_t*>(std::malloc(size));
    if (!ni || !ni->record) return MountFail("Error allocating memory for $MFT", kNtfsErrNoMemory);

    int64_t got = ntfs_mft_record0_copy(volume, 0, ni->record, partitionOffset);
    // Mounted for reading, record 0 comes from the copy every reader of the
    // volume takes: $MFT's when it passes, else $MFTMirr's when that one
    // does, else the one whose runs map more of the $MFT.
    if (volume->kind == NtfsMountKind::ForReading && ntfs_mft_record0_choose(volume, ni->record, partitionOffset) >= 0)
        got = 1;
    if (got != 1) {
        if (got != -1) g_ntfs_errno = kNtfsErrIo;
        return FailKeep("Error reading $MFT");
    }
    if (std::memcmp(ni->record, "BAAD", 4) == 0)
        return MountFail("Error: Incomplete multi sector transfer detected in $MFT.\n", kNtfsErrIo);
    if (std::memcmp(ni->record, "FILE", 4) != 0) return MountFail("Error: $MFT has invalid magic.\n", kNtfsErrIo);

    if (!(ctx = ntfs_attr_get_search_ctx(ni, nullptr))) return -1;
    if (NtfsRecordHeader{plm::ByteView(ni->record, size)}.FirstAttribute() >= size)
        return MountFail("Error: $MFT is corrupt.\n", kNtfsErrIo);
    if (LoadMftAttributeList(volume, ni, ctx, partitionOffset) != 0) return -1;

    if (!(volume->mftData = ntfs_attr_open(ni, kNtfsData, nullptr, 0, partitionOffset)))
        return FailKeep("Failed to open ntfs attribute.");
    if (LoadWholeRunlist(volume, volume->mftData, ctx, "ntfs_runpairs_to_runlist() failed", true, partitionOffset))
        return -1;
    ntfs_attr_put_search_ctx(ctx);
    ctx = nullptr;
    if (!(volume->mftBitmap = ntfs_attr_open(ni, kNtfsBitmap, nullptr, 0, partitionOffset)))
        return FailKeep("Failed to open $MFT/$BITMAP");
    return 0;
}

int MirrorLoadSteps(ntfs_volume* volume, uint64_t partitionOffset) {
    if (!(volume->mirrorData = ntfs_attr_open(volume->mirrorInode, kNtfsData, nullptr, 0, partitionOffset)))
        return FailKeep("Failed to open $MFTMirr/$DATA");
    if (ntfs_attr_map_runlist(volume->mirrorData, 0, partitionOffset) != 0)
        return FailKeep("Failed to map runlist of $MFTMirr/$DATA");
    const char* location = "Error: $MFTMirr location mismatch! Please click MENU 'Partition - Check file system' to "
                           "fix the problem and try again.\n";
    const char* length = "Error: $MFTMirr length mismatch! Please click MENU 'Partition - Check file system' to fix "
                         "the problem and try again.\n";
    const int64_t clusters =
        (int64_t(volume->mirrorSize) * volume->mftRecordSize + volume->clusterSize - 1) / volume->clusterSize;
    const runlist_element* rl = volume->mirrorData->runlist;
    if (!rl) return MountFail(location, kNtfsErrIo);
    const runlist_element want[2] = {{0, volume->mirrorCluster, clusters}, {clusters, LCN_ENOENT, 0}};
    for (const runlist_element& w : want) {
        if (rl->vcn != w.vcn || rl->lcn != w.lcn) return MountFail(location, kNtfsErrIo);
        if (rl->length != w.length) return MountFail(length, kNtfsErrIo);
        ++rl;
    }
    return 0;
}

// The label: $VOLUME_NAME's UTF-16 value in the OEM code page, cut at a
// character boundary to fit the field.
void SetLabel(ntfs_volume* volume, plm::ByteView value) {
    std::memset(volume->label, 0, sizeof volume->label);
    const NtfsVolumeNameView units{value};
    std::u16string name(units.Units(), u'\0');
    for (size_t i = 0; i < name.size(); ++i) name[i] = units.Unit(i);
    const std::string text = plm::FromUtf16(name, plm::CodePage::Oem);
    size_t keep = 0;
    while (keep < text.size()) {
        const size_t step = plm::IsLeadByte(static_cast<unsigned char>(text[keep]), plm::CodePage::Oem) ? 2 : 1;
        if (keep + step > kNtfsLabelBytes - 1 || keep + step > text.size()) break;
        keep += step;
    }
    std::memcpy(volume->label, text.data(), keep);
}

// Logs which copy of mirrored record `i` does not serve, and why.
void LogUnservedCopy(int i, int64_t got, const char* copy) {
    EngineLog(got == 1 ? "MFT record %d does not pass the record checks in %s." : "MFT record %d does not read in %s.",
              i, copy);
}

// Mount steps 2-6: the first records of $MFT and of $MFTMirr agree. Each
// copy is read whole at once, and record by record only when that fails,
// so that a record that does not read is known. Strict, every copy must
// read and pass the checks; mounted for reading, a record needs one copy
// that does (later reads of it take that one, ntfs_mft_records_read), the
// copies are compared only where both do, and record 0 is each copy as the
// start-up read it, its sectors not asked for again.
int CompareMirror(ntfs_volume* volume, uint64_t partitionOffset) {
    const uint32_t size = volume->mftRecordSize;
    const int count = volume->mirrorSize;
    const size_t bytes = static_cast<size_t>(count) * size;
    const bool either = volume->kind == NtfsMountKind::ForReading;
    auto* mft = static_cast<uint8_t*>(std::malloc(bytes));
    auto* mirror = static_cast<uint8_t*>(std::malloc(bytes));
    int result = 0;
    struct Copy {
        ntfs_attr* data;
        uint8_t* buf;
        const char* name;
        const char* failed;
        const char* shortRead;
    };
    const Copy copies[2] = {
        {volume->mftData, mft, "$MFT", "Failed to read $MFT.", "Failed to read $MFT, unexpected length."},
        {volume->mirrorData, mirror, "$MFTMirr", "Failed to read $MFTMirr.",
         "Failed to read $MFTMirr, unexpected length."},
    };
    // Per copy and record: 1 when it read whole, else what its read gave.
    std::vector<int64_t> got(2 * static_cast<size_t>(std::max(count, 0)), 1);
    volume->loadingRecord = -1;  // until the records are compared one by one
    if (!mft || !mirror) result = FailKeep("Failed to allocate memory");
    const int first = either && count > 0 ? 1 : 0;
    for (int c = 0; !result && c < 2; ++c) {
        const Copy& copy = copies[c];
        if (first) got[size_t(c) * count] = ntfs_mft_record0_copy(volume, c, copy.buf, partitionOffset);
        const int64_t rest = count - first;
        const int64_t all =
            rest ? ntfs_attr_mst_pread(copy.data, int64_t(first) * size, rest, size, copy.buf + size_t(first) * size,
                                       partitionOffset)
                 : 0;
        if (all == rest) continue;
        for (int i = first; !result && i < count; ++i) {
            int64_t& one = got[size_t(c) * count + i];
            one = ntfs_attr_mst_pread(copy.data, int64_t(i) * size, 1, size, copy.buf + size_t(i) * size,
                                      partitionOffset);
            if (one == 1 || either) continue;
            volume->loadingRecord = i;
            volume->loadingCopy = copy.name;
            result = one == -1 ? FailKeep(copy.failed) : MountFail(copy.shortRead, kNtfsErrIo);
            LogUnservedCopy(i, one, copy.name);
        }
        // The whole read failed, yet every record read on its own: what the
        // whole read said stands.
        if (!result && !either && all != rest)
            result = all == -1 ? FailKeep(copy.failed) : MountFail(copy.shortRead, kNtfsErrIo);
    }
    for (int i = 0; !result && i < count; ++i) {
        volume->loadingRecord = i;
        uint8_t* records[2] = {mft + size_t(i) * size, mirror + size_t(i) * size};
        const int64_t read[2] = {got[i], got[size_t(count) + i]};
        // Strict, $MFT's own runs were held to record 0's rule as they
        // loaded: a mirror copy that alone fails it differs from $MFT's and
        // is named by the comparison, as the mirror's fault.
        bool serves[2];
        for (int c = 0; c < 2; ++c)
            serves[c] = read[c] == 1 && (either ? ntfs_mft_copy_passes(records[c], size, uint64_t(i))
                                                : ntfs_mft_copy_is_record(records[c], size));
        if (either && serves[0] != serves[1]) {
            const int unserved = serves[0] ? 1 : 0;
            LogUnservedCopy(i, read[unserved], copies[unserved].name);
            EngineLog("MFT record %d is taken from %s.", i, copies[1 - unserved].name);
            continue;
        }
        // Strict, a copy that did not read was named above; the one that
        // fails the checks is named by the record that stops the mount.
        for (int c = 0; either && c < 2; ++c)
            if (!serves[c]) LogUnservedCopy(i, read[c], copies[c].name);
        // Mounted for reading, record 0 that neither copy passes goes on
        // through the one the start-up took, whose runs map part of $MFT.
        if (either && i == 0 && !serves[0] && !serves[1] && volume->recordZero && volume->recordZero->taken >= 0)
            continue;
        // Strict, the mount stops at the first copy that fails; mounted for
        // reading, only when neither serves: the record's failure, not one
        // copy's.
        for (int c = 0; !result && c < 2; ++c) {
            if (serves[c]) continue;
            if (!either) volume->loadingCopy = copies[c].name;
            if (read[c] != 1)
                result = MountFail(read[c] == -1 ? copies[c].failed : copies[c].shortRead, kNtfsErrIo);
            else if (std::memcmp(records[c], "BAAD", 4) == 0)
                result = MountFail("$MFT error: Incomplete multi sector transfer detected.\n", kNtfsErrIo);
            else
                result = MountFail("$MFT error: Invalid mft record.\n", kNtfsErrIo);
        }
        const uint32_t inUse = std::min(ntfs_mft_record_get_data_size(records[0]), size);
        if (!result && std::memcmp(records[0], records[1], inUse) != 0) {
            // A copy that alone fails the record checks is the one at fault.
            const bool passes[2] = {ntfs_mft_copy_passes(records[0], size, uint64_t(i)),
                                    ntfs_mft_copy_passes(records[1], size, uint64_t(i))};
            if (passes[0] != passes[1]) volume->loadingCopy = copies[passes[0] ? 1 : 0].name;
            result = MountFail("$MFTMirr does not match $MFT. Please click MENU 'Partition - Check file system' to fix the "
                          "problem and try again.\n",
                          kNtfsErrIo);
        }
    }
    std::free(mft);
    std::free(mirror);
    if (!result) volume->loadingRecord = -1;
    return result;
}

// Reads all of a system file's unnamed $DATA into a new buffer of its size.
// Mount steps 12-16 and 24-28 differ only in the file and the messages.
struct SystemTable {
    uint64_t record;
    const char* openInode;
    const char* openData;
    int64_t limit;  // the data size must stay below this
    const char* tooBig;
    const char* noMemory;
};

int LoadSystemTable(ntfs_volume* volume, const SystemTable& t, uint8_t*& table, uint32_t& length,
                    uint64_t partitionOffset) {
    volume->loadingRecord = int64_t(t.record);
    ntfs_inode* ni = ntfs_inode_open(volume, t.record, partitionOffset);
    if (!ni) return FailKeep(t.openInode);
    ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, partitionOffset);
    int result = 0;
    if (!na) result = FailKeep(t.openData);
    const int64_t size = na ? na->dataSize : 0;
    if (!result && (size < 0 || size >= t.limit)) result = MountFail(t.tooBig, kNtfsErrInvalid);
    // A size beyond the clusters the attribute holds, or clusters beyond the
    // volume, is a damaged record: nothing is allocated for it.
    const int64_t volumeBytes = volume->clusterCount << volume->clusterSizeBits;
    if (!result && (size > na->allocatedSize || na->allocatedSize > volumeBytes))
        result = MountFail("Amount of data read does not correspond to expected length!\n", kNtfsErrIo);
    if (!result && (!table || static_cast<uint64_t>(size) != length)) {
        // A table of no bytes still gets a block, so that null keeps meaning "none".
        auto* grown = static_cast<uint8_t*>(std::realloc(table, std::max<size_t>(static_cast<size_t>(size), 2)));
        if (grown) {
            table = grown;
            length = static_cast<uint32_t>(size);
        } else {
            result = FailKeep(t.noMemory);
        }
    }
    if (!result && ntfs_attr_pread(na, 0, size, table, partitionOffset) != size)
        result = MountFail("Amount of data read does not correspond to expected length!\n", kNtfsErrIo);
    NtfsErrnoKeeper keep;
    ntfs_attr_close(na);
    CloseInode(ni, partitionOffset);
    return result;
}

int VolumeInformation(ntfs_volume* volume, ntfs_attr_search_ctx*& ctx, uint64_t partitionOffset) {
    volume->loadingRecord = kNtfsVolumeRecord;
    if (!(volume->volumeInode = ntfs_inode_open(volume, kNtfsVolumeRecord, partitionOffset)))
        return FailKeep("Failed to open inode $Volume");
    if (!(ctx = ntfs_attr_get_search_ctx(volume->volumeInode, nullptr)))
        return FailKeep("Failed to allocate attribute search context.");
    if (ntfs_attr_lookup(kNtfsVolumeInformation, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset) != 0)
        return FailKeep("$ ATTR_CONTENT_0x70 attribute not found in $Volume?!?\n");
    const uint32_t size = volume->mftRecordSize;
    NtfsAttribute a = Current(ctx, size);
    if (a.nonResident)
        return MountFail("Error: Attribute $ ATTR_CONTENT_0x70 must be resident (and it isn't)!\n", kNtfsErrIo);
    const uint64_t at = static_cast<uint64_t>(ctx->attribute - ctx->record);
    const uint32_t inUse = std::min(NtfsRecordBytesInUse(plm::ByteView(ctx->record, size)), size);
    const NtfsVolumeInformationView value{a.Value()};
    // The three fields read must be there too.
    if (value.bytes.size() < ntfsfield::volinfo::kBytes || at + a.ValueOffset() + value.bytes.size() > inUse)
        return MountFail("Error: Attribute $ATTR_CONTENT_0x70 in $Volume is corrupt!\n", kNtfsErrIo);
    volume->majorVersion = value.MajorVersion();
    volume->minorVersion = value.MinorVersion();
    volume->volumeFlags = value.Flags();

    ntfs_attr_reinit_search_ctx(ctx);
    if (ntfs_attr_lookup(kNtfsVolumeName, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset) != 0) {
        if (g_ntfs_errno == kNtfsErrNotFound) return 0;
        return FailKeep("Error: Lookup of $VOLUME_NAME attribute in $Volume failed.  This probably means something "
                        "is corrupt.Please click MENU 'Partition - Check file system' to fix the problem and try "
                        "again.\n");
    }
    a = Current(ctx, size);
    if (a.nonResident) return MountFail("Error: Attribute $VOLUME_NAME must be resident!\n", kNtfsErrIo);
    SetLabel(volume, a.Value());
    return 0;
}

int MountSteps(ntfs_volume* volume, ntfs_attr_search_ctx*& ctx, uint64_t partitionOffset) {
    if (CompareMirror(volume, partitionOffset) != 0) return -1;

    volume->loadingRecord = 6;
    if (!(volume->bitmapInode = ntfs_inode_open(volume, 6, partitionOffset)))
        return FailKeep("Failed to open inode.\n");
    if (!(volume->bitmapData = ntfs_attr_open(volume->bitmapInode, kNtfsData, nullptr, 0, partitionOffset)))
        return FailKeep("Failed to open ntfs attribute");
    if (!(ctx = ntfs_attr_get_search_ctx(volume->bitmapInode, nullptr)))
        return FailKeep("Failed to allocate attribute search context");
    if (LoadWholeRunlist(volume, volume->bitmapData, ctx, "runpairs to runlist failed.", false, partitionOffset))
        return -1;
    ntfs_attr_put_search_ctx(ctx);
    ctx = nullptr;
    const int64_t clusters = volume->bitmapData->allocatedSize >> volume->clusterSizeBits;
    if (clusters < 1 || clusters > volume->clusterCount) return MountFail(nullptr, kNtfsErrIo);

    // Every UTF-16 unit has one entry: a longer table holds nothing more.
    const SystemTable upcase = {10,
                                "Failed to open inode $UpCase.",
                                "Failed to open ntfs attribute of $UpCase",
                                int64_t(kUpcaseUnits) * sizeof(ntfschar) + 1,
                                "Error: Upcase table is too big (max 32-bit allowed).\n",
                                "Not enough memory to load $UpCase.\n"};
    auto* table = reinterpret_cast<uint8_t*>(volume->upcase);  // raw: our own table, loaded as bytes
    uint32_t bytes = volume->upcaseLength * 2;
    const int loaded = LoadSystemTable(volume, upcase, table, bytes, partitionOffset);
    volume->upcase = reinterpret_cast<ntfschar*>(table);  // raw: our own table, back as its units
    volume->upcaseLength = bytes / 2;
    if (loaded != 0) return -1;

    if (VolumeInformation(volume, ctx, partitionOffset) != 0) return -1;
    ntfs_attr_put_search_ctx(ctx);
    ctx = nullptr;

    const SystemTable attrDef = {4,
                                 "Failed to open inode $AttrDef.",
                                 "Failed to open ntfs attribute",
                                 int64_t(1) << 32,
                                 "Error: Attribute definition table is too big (max 32-bit allowed).\n",
                                 "Not enough memory to load $AttrDef.\n"};
    if (LoadSystemTable(volume, attrDef, volume->attrDef, volume->attrDefLength, partitionOffset) != 0) return -1;
    volume->loadingRecord = -1;
    return 0;
}

} // namespace

int ntfs_mft_load(ntfs_volume* volume, uint64_t partitionOffset) {
    if (!volume) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    ntfs_attr_search_ctx* ctx = nullptr;
    if (MftLoadSteps(volume, ctx, partitionOffset) == 0) return 0;
    NtfsErrnoKeeper keep;
    ntfs_attr_put_search_ctx(ctx);
    CloseAttribute(volume->mftBitmap);
    CloseAttribute(volume->mftData);
    CloseInode(volume->mftInode, partitionOffset);
    return -1;
}

int ntfs_mftmirr_load(ntfs_volume* volume, uint64_t partitionOffset) {
    if (!volume) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    if (!(volume->mirrorInode = ntfs_inode_open(volume, 1, partitionOffset)))
        return FailKeep("Failed to open inode $MFTMirr.");
    if (MirrorLoadSteps(volume, partitionOffset) == 0) return 0;
    NtfsErrnoKeeper keep;
    CloseAttribute(volume->mirrorData);
    CloseInode(volume->mirrorInode, partitionOffset);
    return -1;
}

namespace {

// What stopped the volume's mount, into *failed when given.
void SayWhatFailed(const ntfs_volume* volume, NtfsMountFailure* failed) {
    if (failed) *failed = {volume->loadingRecord, volume->loadingCopy};
}

// The start-up; on failure *failed (when given) as ntfs_mount says.
ntfs_volume* StartVolume(NtfsDevice* device, uint64_t partitionOffset, NtfsMountFailure* failed, NtfsMountKind kind) {
    if (failed) *failed = NtfsMountFailure();
    if (!device) {
        EngineLog(GetLastError() == kSystemError32
                      ? "Cannot access the file because it is being used by another process."
                      : "Cannot not access drive.");
        g_ntfs_errno = kNtfsErrInvalid;
        return nullptr;
    }
    auto* volume = static_cast<ntfs_volume*>(std::calloc(1, sizeof(ntfs_volume)));
    if (!volume) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return nullptr;
    }
    volume->noAccessTime = 1;
    volume->loadingRecord = -1;
    volume->kind = kind;
    volume->device = device;
    volume->upcaseLength = kUpcaseUnits;
    int result = 0;
    if (!(volume->upcase = static_cast<ntfschar*>(std::malloc(kUpcaseUnits * sizeof(ntfschar)))))
        result = MountFail("Error allocating memory for upcase table.", kNtfsErrNoMemory);
    else
        ntfs_upcase_table_build(volume->upcase, kUpcaseUnits * sizeof(ntfschar));

    uint8_t boot[kMountBootBytes];
    if (!result) {
        const int64_t got = ntfs_pread(device, 0, kMountBootBytes, boot, partitionOffset);
        if (got != kMountBootBytes) {
            if (got != -1) g_ntfs_errno = kNtfsErrInvalid;
            result = FailKeep(got == 0 ? "Error: partition is smaller than bootsector size. Weird!\n"
                                       : "Error reading bootsector.");
        }
    }
    if (!result && !ntfs_boot_sector_is_ntfs(boot))
        result = MountFail("Error: the volume is not a valid NTFS partition!\n", kNtfsErrInvalid);
    if (!result && ntfs_boot_sector_parse("", volume, boot) != 0) result = FailKeep("Failed to parse ntfs bootsector.");
    if (!result) {
        // From here on a run that points past the volume's clusters is corrupt, never read.
        const uint64_t clusters = static_cast<uint64_t>(std::max<int64_t>(volume->clusterCount, 0));
        device->LimitToVolume(clusters > UINT64_MAX / volume->clusterSize ? UINT64_MAX
                                                                           : clusters * volume->clusterSize);
        ntfs_volume_set_zones(volume);
        volume->loadingRecord = 0;
        if (ntfs_mft_load(volume, partitionOffset) != 0) {
            result = FailKeep("Failed to load $MFT.");
        } else {
            volume->loadingRecord = 1;
            if (ntfs_mftmirr_load(volume, partitionOffset) != 0) result = FailKeep("Failed to load $MFTMirr.");
        }
    }
    if (!result) {
        volume->loadingRecord = -1;
        return volume;
    }
    NtfsErrnoKeeper keep;
    SayWhatFailed(volume, failed);
    ntfs_umount(volume, partitionOffset);
    return nullptr;
}

} // namespace

ntfs_volume* ntfs_volume_startup(NtfsDevice* device, uint64_t partitionOffset) {
    return StartVolume(device, partitionOffset, nullptr, NtfsMountKind::Strict);
}

ntfs_volume* ntfs_mount(NtfsDevice* device, uint64_t partitionOffset, NtfsMountFailure* failed, NtfsMountKind kind) {
    ntfs_volume* volume = StartVolume(device, partitionOffset, failed, kind);
    if (!volume) {
        EngineLog("Failed to startup volume.");
        return nullptr;
    }
    ntfs_attr_search_ctx* ctx = nullptr;
    if (MountSteps(volume, ctx, partitionOffset) == 0) return volume;
    NtfsErrnoKeeper keep;
    SayWhatFailed(volume, failed);
    ntfs_attr_put_search_ctx(ctx);
    ntfs_umount(volume, partitionOffset);
    return nullptr;
}

void ntfs_umount(ntfs_volume* volume, uint64_t partitionOffset) {
    if (!volume) return;
    CloseInode(volume->volumeInode, partitionOffset);
    CloseAttribute(volume->bitmapData);
    CloseInode(volume->bitmapInode, partitionOffset);
    CloseAttribute(volume->mftBitmap);
    // Records 0 and 1 are written through both $MFT's and $MFTMirr's data,
    // whose attributes point at these inodes: both go out while all is open.
    for (ntfs_inode* ni : {volume->mirrorInode, volume->mftInode}) {
        if (ni && (ni->state & (kNtfsInodeDirty | kNtfsInodeAttrListDirty))) ntfs_inode_write_back(ni, partitionOffset);
    }
    CloseAttribute(volume->mirrorData);
    CloseInode(volume->mirrorInode, partitionOffset);
    // $MFT goes last: closing the others (and itself) may still write
    // records through its data.
    CloseInode(volume->mftInode, partitionOffset);
    CloseAttribute(volume->mftData);
    std::free(volume->upcase);
    std::free(volume->attrDef);
    ntfs_mft_window_drop(volume);
    ntfs_mft_record0_drop(volume);
    if (volume->device) volume->device->LimitToVolume(UINT64_MAX);
    std::free(volume);
}
