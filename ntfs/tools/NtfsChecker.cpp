#include "ntfs/tools/NtfsChecker.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/EngineLog.h"
#include "common/EngineProgress.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsBootSector.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/tools/NtfsDiskRoom.h"
#include "ntfs/tools/NtfsRecordJudgement.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/ByteView.h"

namespace {

constexpr uint32_t kBootBytes = 512;
constexpr uint32_t kFileMagic = 0x454C4946;  // "FILE"
constexpr uint32_t kRecordHeaderEnd = 42;    // the first attribute lies past the header

long long LL(uint64_t v) { return static_cast<long long>(v); }

} // namespace

int CNtfsChecker::Check(plm::Device* disk, uint64_t bootOffset, int* verdict, uint32_t, uint32_t) {
    // A boot sector that claims more than its disk or partition holds is not
    // sound, whatever its records say: judged at once, before the long walk.
    if (disk && !ntfs_boot_sector_fits(*disk, bootOffset)) {
        if (verdict) *verdict = 0;
        return 0;
    }
    int clean = 0;
    std::unique_ptr<NtfsDevice> device;
    if (disk) device.reset(new (std::nothrow) NtfsDevice(*disk, bootOffset, NtfsPartitionBytes(*disk, bootOffset)));
    NtfsMountFailure failed;
    m_vol = device ? ntfs_mount(device.get(), bootOffset, &failed) : nullptr;
    if (!m_vol) {
        EngineLog("Error opening partition device");
        ntfs_log_unmountable_record(failed);
        if (verdict) *verdict = 0;
        return 0;
    }
    AdvanceEngineProgress(30, 39);
    int result = 1;
    if (CheckBootSector(bootOffset) == 0) {
        AdvanceEngineProgress(40, 49);
        LoadRunlists(bootOffset);
        CheckAllRecords(bootOffset);
        AdvanceEngineProgress(50, 59);
        if (m_errors) EngineLog("Errors found.\n");
        clean = m_errors == 0 ? 1 : 0;
        result = clean;
    }
    ntfs_umount(m_vol, bootOffset);
    m_vol = nullptr;
    std::free(m_mftBitmapRl);
    m_mftBitmapRl = nullptr;
    std::free(m_mftBitmap);
    m_mftBitmap = nullptr;
    m_mftBitmapRecords = 0;
    if (verdict) *verdict = clean;
    return result;
}

int CNtfsChecker::CheckBootSector(uint64_t partitionOffset) {
    m_current = 9;
    uint8_t boot[kBootBytes];
    if (ntfs_pread(m_vol->device, 0, kBootBytes, boot, partitionOffset) != kBootBytes) {
        EngineLog("Failed to read boot sector.\n");
        return -1;
    }
    // The jump instruction that opens the sector, compared byte by byte.
    if (boot[0] != 0xEB || (boot[1] != 0x52 && boot[1] != 0x5B) || boot[2] != 0x90)  // raw: code, not a field
        EngineLog("Boot sector: Bad jump.\n");
    if (std::memcmp(boot + ntfsfield::boot::kOemName, "NTFS    ", 8) != 0) EngineLog("Boot sector: Bad NTFS magic.\n");
    // The geometry as stored, from the boot sector's one decoder; its fields are judged below.
    NtfsBootSector decoded;
    DecodeNtfsBootSector(plm::ByteView(boot, kBootBytes), decoded);
    m_bytesPerSector = static_cast<uint16_t>(decoded.nBytesPerSector);
    if (m_bytesPerSector == 0) EngineLog("Boot sector: Bytes per sector is 0.\n");
    if (m_bytesPerSector % 512) EngineLog("Boot sector: Bytes per sector is not a multiple of 512.\n");
    m_sectorsPerCluster = static_cast<uint16_t>(decoded.nSectorsPerCluster);
    // The mount parsed these same bytes into the volume: parsing them again
    // under its open inodes could only change what they rely on.
    return 0;
}

runlist_element* CNtfsChecker::LoadRunlist(uint64_t position, uint32_t type, uint64_t partitionOffset) {
    const uint32_t size = m_vol->mftRecordSize;
    if (size <= 21) return nullptr;
    std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[size]);
    if (!record) return nullptr;
    if (ntfs_pread(m_vol->device, int64_t(position), size, record.get(), partitionOffset) != int64_t(size)) {
        EngineLog("Failed to read file record at offset %lld (0x%llx).\n", LL(position), LL(position));
        return nullptr;
    }
    // Runs that cross a stride end read true only with the fix-up undone;
    // a stride that does not carry the sequence number keeps its bytes.
    ApplyNtfsFixupSalvaging(record.get(), size);
    const plm::ByteView r(record.get(), size);
    uint32_t at = NtfsRecordHeader{r}.FirstAttribute();
    if (at < kRecordHeaderEnd) EngineLog("First attribute must be after the header (%u).\n", at);
    for (;;) {
        if (at > size - 4) {
            EngineLog("file record corrupted at offset %lld (0x%llx).\n", LL(position), LL(position));
            return nullptr;
        }
        const NtfsAttributeHeaderView header{r.From(at)};
        const uint32_t found = header.Type();
        if (found == kNtfsEndMarker) {
            EngineLog("Attribute 0x%x not found in file record at offset %lld (0x%llx).\n", type, LL(position),
                      LL(position));
            return nullptr;
        }
        if (at > size - 8) {
            EngineLog("Attribute 0x%x is not AT_END, yet no room for the length field.\n", found);
            return nullptr;
        }
        const uint32_t length = header.Length();
        if (length >= size - at) {
            EngineLog("Attribute (0x%x) is larger than FILE record at offset %lld (0x%llx).\n", found, LL(position),
                      LL(position));
            return nullptr;
        }
        // A length of 0 would hold the walk on one attribute for ever.
        if (length == 0) {
            EngineLog("file record corrupted at offset %lld (0x%llx).\n", LL(position), LL(position));
            return nullptr;
        }
        if (found == type) {
            // The decoder takes the attribute's header and pairs as lying
            // inside it: a non-resident header whose pairs start inside.
            const uint8_t* a = record.get() + at;
            if (length < ntfsfield::attr::kNonResidentHeader || header.NonResident() != 1 ||
                header.MappingPairsOffset() >= length)
                return nullptr;
            return ntfs_decompress_mapping_pairs(m_vol, a, nullptr);
        }
        at += length;
    }
}

void CNtfsChecker::LoadRunlists(uint64_t partitionOffset) {
    m_current = 0;
    const uint64_t mftAt = uint64_t(m_vol->mftCluster) * m_vol->clusterSize;
    const uint64_t mirrorAt = uint64_t(m_vol->mirrorCluster) * m_vol->clusterSize;
    runlist_element* data = LoadRunlist(mftAt, kNtfsData, partitionOffset);
    if (!data) {
        EngineLog("Loading $MFT runlist failed. Trying $MFTMirr.\n");
        data = LoadRunlist(mirrorAt, kNtfsData, partitionOffset);
        if (!data) {
            EngineLog("Loading $MFTMirr runlist failed too. Aborting.\n");
            return;
        }
    }
    std::free(data);  // read only to show that it can be
    m_mftBitmapRl = LoadRunlist(mftAt, kNtfsBitmap, partitionOffset);
    if (!m_mftBitmapRl) {
        EngineLog("Loading $MFT/Bitmap runlist failed. Trying $MFTMirr.\n");
        m_mftBitmapRl = LoadRunlist(mirrorAt, kNtfsBitmap, partitionOffset);
        if (!m_mftBitmapRl) {
            EngineLog("Loading $MFTMirr/Bitmap runlist failed too. Aborting.\n");
            return;
        }
    }
    LoadMftBitmap(partitionOffset);
}

void CNtfsChecker::LoadMftBitmap(uint64_t partitionOffset) {
    m_mftBitmapRecords = 0;
    m_mftBitmapBytes = 0;
    std::free(m_mftBitmap);
    m_mftBitmap = nullptr;
    int64_t end = 0;
    if (m_mftBitmapRl) {
        const runlist_element* run = m_mftBitmapRl;
        while (run->length) ++run;
        end = run == m_mftBitmapRl ? 0 : run[-1].vcn + run[-1].length;
    }
    // Only the bytes that cover $MFT's records are read: a damaged runlist
    // can claim any length.
    const uint64_t records = uint64_t(m_vol->mftData->initializedSize) / m_vol->mftRecordSize;
    const uint64_t cluster = m_vol->clusterSize;
    const uint64_t needed = ((records + 7) / 8 + cluster - 1) / cluster * cluster;
    const uint64_t bytes = end <= 0 ? 0 : (uint64_t(end) > needed / cluster ? needed : uint64_t(end) * cluster);
    if (bytes) m_mftBitmap = static_cast<uint8_t*>(std::malloc(bytes));
    if (!m_mftBitmap ||
        ntfs_rl_pread(m_vol, m_mftBitmapRl, 0, int64_t(bytes), m_mftBitmap, partitionOffset) != int64_t(bytes)) {
        EngineLog("Could not load $MFT/Bitmap.\n");
        return;
    }
    m_mftBitmapBytes = bytes;
    m_mftBitmapRecords = bytes > UINT32_MAX / 8 ? UINT32_MAX : uint32_t(bytes * 8);
}

void CNtfsChecker::CheckAllRecords(uint64_t partitionOffset) {
    m_errors = 0;
    m_current = 0;
    // A damaged $MFT size is no reason to walk past what the volume can hold.
    const int64_t records = std::min(m_vol->mftData->initializedSize / int64_t(m_vol->mftRecordSize),
                                     NtfsVolumeRecordLimit(m_vol));
    m_links = NtfsRecordLinks();
    for (int64_t r = 0; r < records; ++r) {
        ++g_qwEngineProgressDone;
        m_current = r;
        CheckRecord(partitionOffset);
    }
    // Extension records and their bases that disagree, as the tools judge them.
    m_errors += m_links.Judge();
}

void CNtfsChecker::CheckRecord(uint64_t partitionOffset) {
    const uint64_t r = uint64_t(m_current);
    // A record the MFT bitmap calls free is still judged as the tools judge
    // it (by its own header): one they would refuse is an error here too,
    // but its header and attributes are not examined.
    bool marked = true;
    if (r >= m_mftBitmapRecords) {
        EngineLog("Error getting bit value for record %lld.\n", LL(r));
    } else if (!((m_mftBitmap[r / 8] >> (r % 8)) & 1)) {
        marked = false;
    }
    const uint32_t size = m_vol->mftRecordSize;
    // The record as read, and a copy for the load below: the header check
    // undoes the update sequence in place.
    std::unique_ptr<uint8_t[]> record(new (std::nothrow) uint8_t[2 * size_t(size)]);
    if (!record) {
        ++m_errors;
        return;
    }
    if (ntfs_attr_pread(m_vol->mftData, int64_t(r * size), size, record.get(), partitionOffset) != int64_t(size)) {
        EngineLog("Couldn't read $MFT record %lld", LL(r));
        ++m_errors;
        return;
    }
    uint8_t* const asWritten = record.get() + size;
    std::memcpy(asWritten, record.get(), size);
    if (marked) CheckRecordHeader(record.get(), size);
    // A record in use that does not load as the tools load it (its update
    // sequence torn, its attributes or attribute list not walkable) holds a
    // file they would lose: an error, not only a finding. Its bytes are not
    // read again: a second read of each record, through $MFT's window, breaks
    // the forward run the device reads ahead for, and the check then reads
    // $MFT many times over.
    if (ntfs_judge_record(m_vol, r, partitionOffset, asWritten, NtfsRecordBytes::AsWritten, &m_links) ==
        NtfsRecordUse::Damaged)
        ++m_errors;
}

void CNtfsChecker::CheckRecordHeader(uint8_t* record, uint32_t size) {
    const plm::ByteView r(record, size);
    const NtfsRecordHeader header{r};
    AssertEqual("FILE record magic", kFileMagic, NtfsRecordSignature(r));
    const uint32_t usaOffset = header.UsaOffset(), usaCount = header.UsaCount(), attrs = header.FirstAttribute();
    const uint32_t inUse = header.BytesInUse(), allocated = header.BytesAllocated();
    if (!AssertAtMost("usa_ofs+usa_count <= attrs_offset", usaOffset + usaCount, attrs) ||
        !AssertBelow("attrs_offset < bytes_in_use", attrs, inUse) ||
        !AssertAtMost("bytes_in_use <= bytes_allocated", inUse, allocated) ||
        !AssertAtMost("bytes_allocated <= max_record_size", allocated, size))
        return;
    const uint16_t flags = header.Flags();
    if (flags > 15) EngineLog("Unknown MFT record flags (0x%x).\n", flags);
    AssertEqual("USA length", size / kNtfsFixupStride, usaCount - 1);
    // Only strides inside the record whose array entry lies inside it too.
    // The fix-up works on raw stride ends and array entries, not on fields.
    const uint16_t usn = NtfsUpdateSequenceNumber(r);
    for (uint32_t i = 1; i < usaCount && i <= size / kNtfsFixupStride && usaOffset + 2 * i + 2 <= size; ++i) {
        const uint32_t end = i * kNtfsFixupStride - 2;
        AssertEqual("fixup", usn, r.u16(end));  // raw: the fix-up's stride end
        std::memcpy(record + end, record + usaOffset + 2 * i, 2);
    }
    uint32_t at = attrs;
    while (at && at <= size - 4) {
        const uint32_t type = NtfsAttributeHeaderView{r.From(at)}.Type();
        if (type == kNtfsEndMarker) return;
        if (at > size - 8) {
            EngineLog("Attribute 0x%x is not AT_END, yet no room for the length field.\n", type);
            return;
        }
        at = CheckAttributeHeader(record, size, at);
    }
}

uint32_t CNtfsChecker::CheckAttributeHeader(const uint8_t* record, uint32_t size, uint32_t at) {
    const plm::ByteView r(record, size);
    // The fields are read over the rest of the record, not cut to the
    // attribute's length: a short attribute is reported and its bytes still
    // examined.
    const NtfsAttributeHeaderView a{r.From(at)};
    const uint32_t type = a.Type(), length = a.Length();
    if (length >= size - at) {
        EngineLog("Attribute (0x%x) is larger than FILE record (%lld).\n", type, LL(uint64_t(m_current)));
        return 0;
    }
    // A length of 0 names the same attribute again: the walk ends there.
    const uint32_t next = length ? at + length : 0;
    if ((type > 0xFF || type % 0x10) && type != 0x100) {
        EngineLog("Unknown attribute type 0x%x.\n", type);
        return next;
    }
    if (length < ntfsfield::attr::kResidentHeader) {
        EngineLog("Attribute %lld:0x%x Length too short (%u).\n", LL(uint64_t(m_current)), type, length);
        return next;
    }
    const NtfsRecordHeader header{r};
    if (at == header.FirstAttribute()) {
        if (header.BaseReference() == 0) AssertEqual("First attribute type", kNtfsStandardInformation, type);
    } else {
        AssertNotEqual("Not-first attribute type", kNtfsStandardInformation, type);
    }
    const uint16_t flags = a.Flags();
    if (flags & 0x3F00) EngineLog("Attribute %lld:0x%x Unknown flags (0x%x).\n", LL(uint64_t(m_current)), type, flags);
    const uint8_t nonResident = a.NonResident();
    if (nonResident > 1) {
        EngineLog("Attribute %lld:0x%x Unknown non-resident flag (0x%x).\n", LL(uint64_t(m_current)), type,
                  nonResident);
        return next;
    }
    if (nonResident) {
        if (length < ntfsfield::attr::kNonResidentHeader)
            EngineLog("Non-resident attribute %lld:0x%x too short (%u).\n", LL(uint64_t(m_current)), type, length);
        if (a.CompressionUnit() != 0 && length < ntfsfield::attr::kCompressedHeader)
            EngineLog("Compressed attribute %lld:0x%x too short (%u).\n", LL(uint64_t(m_current)), type, length);
        return next;
    }
    const uint8_t nameLength = a.NameLength();
    const uint16_t nameOffset = a.NameOffset();
    const uint16_t valueOffset = a.ValueOffset();
    if (nameLength) {
        if (nameOffset < ntfsfield::attr::kResidentHeader)
            EngineLog("Resident attribute with name intersecting header.\n");
        if (valueOffset < nameOffset + nameLength) EngineLog("Named resident attribute with value before name.\n");
    }
    const uint32_t valueLength = a.ValueLength();
    if (uint64_t(valueLength) + valueOffset > length) {
        EngineLog("value_length(%d)+value_offset(%d)>length(%d) for attribute 0x%x.\n", int(valueLength),
                  int(valueOffset), int(length), type);
        return 0;
    }
    const uint8_t residentFlags = a.ResidentFlags();
    if (residentFlags > 1) EngineLog("Unknown resident flags (0x%x) for attribute 0x%x.\n", residentFlags, type);
    if (residentFlags == 1 && type != kNtfsFileName) EngineLog("Resident flags mark attribute 0x%x as indexed.\n", type);
    AssertEqual("Resident Reserved", 0, a.ResidentReserved());
    return next;
}

bool CNtfsChecker::AssertEqual(const char* name, uint32_t expected, uint32_t found) {
    if (expected == found) return true;
    EngineLog("Assertion failed for '%lld:%s'. should be 0x%x, was 0x%x.\n", LL(uint64_t(m_current)), name, expected,
              found);
    return false;
}

bool CNtfsChecker::AssertNotEqual(const char* name, uint32_t unexpected, uint32_t found) {
    if (unexpected != found) return true;
    EngineLog("Assertion failed for '%lld:%s'. should not be 0x%x.\n", LL(uint64_t(m_current)), name, unexpected);
    return false;
}

bool CNtfsChecker::AssertAtMost(const char* name, uint32_t value, uint32_t limit) {
    if (value <= limit) return true;
    EngineLog("Assertion failed for '%s'. 0x%x > 0x%x\n", name, value, limit);
    return false;
}

bool CNtfsChecker::AssertBelow(const char* name, uint32_t value, uint32_t limit) {
    if (value < limit) return true;
    EngineLog("Assertion failed for '%s'. 0x%x >= 0x%x\n", name, value, limit);
    return false;
}
