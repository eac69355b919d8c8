// The formatter's MFT records and attribute builders. Records live in
// m_pMftBuffer; every insertion writes the whole record to its place on the
// device at once (the final, protected copy is written at the end of the
// format). An insertion checks everything, and writes a non-resident value,
// before it opens room: a refusal leaves the record as it was.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/EngineLog.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFormatterBytes.h"
#include "ntfs/format/NtfsNames.h"
#include "ntfs/tools/NtfsFormatter.h"
#include "ntfs/write/NtfsMappingPairsWrite.h"

namespace {

using ntfsfmt::Get;
using ntfsfmt::Put;
using ntfsfmt::PutSid;

constexpr uint32_t kEnd = 0xFFFFFFFF;

uint32_t NameArea(uint32_t nameLength) { return (nameLength * 2 + 7) & ~7u; }

bool Unnamed(const ntfschar* name, uint32_t nameLength, const ntfschar* unnamed) {
    return !name || name == unnamed || !nameLength;
}

// An access-allowed entry; its size.
uint32_t PutAce(uint8_t* p, uint8_t flags, uint32_t mask, uint32_t first, uint32_t second = 0) {
    p[0] = 0;
    p[1] = flags;
    Put<uint32_t>(p, 4, mask);
    const uint16_t size = static_cast<uint16_t>(8 + PutSid(p + 8, first, second));
    Put<uint16_t>(p, 2, size);
    return size;
}

void PutDescriptorHeader(uint8_t* p, uint32_t owner, uint32_t group, uint16_t daclSize, uint16_t aces) {
    p[0] = 1;
    // Self-relative with a DACL present: without these two bits a reader
    // takes the offsets for pointers and ignores the DACL.
    Put<uint16_t>(p, 2, 0x8004);
    Put<uint32_t>(p, 4, owner);
    Put<uint32_t>(p, 8, group);
    Put<uint32_t>(p, 12, 0);
    Put<uint32_t>(p, 16, 20);
    p[20] = 2;
    Put<uint16_t>(p, 22, daclSize);
    Put<uint16_t>(p, 24, aces);
}

} // namespace

NtfsRecordPlace CNtfsFormatter::Place(int64_t recordNumber, int64_t partitionOffset) const {
    return {m_qwMftLcn, recordNumber, m_pVolume->clusterSize, m_pVolume->mftRecordSize, partitionOffset};
}

void CNtfsFormatter::WriteRecord(const uint8_t* record, const NtfsRecordPlace& at) {
    // The final write of every record replaces this copy, but a failure
    // here still fails the format: the disk did not take what it was given.
    if (WriteAtOffset(m_pVolume->device, record, at.recordSize,
                      at.partitionOffset + at.mftLcn * at.clusterSize + at.recordNumber * at.recordSize) !=
        at.recordSize)
        m_bWriteFailed = true;
}

int CNtfsFormatter::MakeRoomInRecord(uint8_t* record, uint32_t position, uint32_t count) {
    const uint32_t used = Get<uint32_t>(record, 24), allocated = Get<uint32_t>(record, 28);
    if (position > used || used + uint64_t(count) > allocated) return kBuildFull;
    std::memmove(record + position + count, record + position, used - position);
    std::memset(record + position, 0, count);
    Put<uint32_t>(record, 24, used + count);
    return 0;
}

int CNtfsFormatter::ntfs_names_collate(const ntfschar* name1, uint32_t length1, const ntfschar* name2,
                                       uint32_t length2, bool ignoreCase, const ntfschar* upcase,
                                       uint32_t upcaseLength) const {
    // A missing name or table is the caller's error, not a reason to end the
    // process: the search that asked fails instead.
    if ((!name1 && length1) || (!name2 && length2) || !upcase || !upcaseLength) {
        EngineLog("ntfs_names_collate received NULL pointer!\n");
        g_ntfs_errno = kNtfsErrInvalid;
        return kCollateError;
    }
    auto up = [&](ntfschar c) { return c < upcaseLength ? upcase[c] : c; };
    const uint32_t n = std::min(length1, length2);
    uint32_t i = 0;
    if (!ignoreCase)
        while (i < n && name1[i] == name2[i]) ++i;
    for (uint32_t j = i; j < n; ++j) {
        const ntfschar a = up(name1[j]), b = up(name2[j]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (length1 != length2) return length1 < length2 ? -1 : 1;
    if (ignoreCase || i == n) return 0;
    return name1[i] < name2[i] ? -1 : 1;
}

int CNtfsFormatter::LookupAttribute(uint8_t* record, uint32_t type, const ntfschar* name, uint32_t nameLength,
                                    bool ignoreCase, const uint8_t* value, uint32_t valueLength,
                                    uint8_t** found) const {
    if (!record || !found) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    const uint32_t allocated = Get<uint32_t>(record, 28);
    const ntfschar* upcase = m_pVolume ? m_pVolume->upcase : nullptr;
    const uint32_t upcaseLength = m_pVolume ? m_pVolume->upcaseLength : 0;
    for (uint32_t o = Get<uint16_t>(record, 20);;) {
        if (o + 8 > allocated) break;
        uint8_t* a = record + o;
        *found = a;
        const uint32_t t = Get<uint32_t>(a, 0);
        if (t == kEnd || (type && t > type)) {
            g_ntfs_errno = kNtfsErrNotFound;
            return -1;
        }
        const uint32_t length = Get<uint32_t>(a, 4);
        if (!length || length < 16 || o + uint64_t(length) > allocated) break;
        o += length;
        if (type && t != type) continue;
        if (!type) return 0;
        const uint32_t aNameLength = a[9];
        const uint16_t aNameOffset = Get<uint16_t>(a, 10);
        if (aNameOffset + aNameLength * 2u > length) break;
        const auto* aName = reinterpret_cast<const ntfschar*>(a + aNameOffset);
        if (Unnamed(name, nameLength, m_wszUnnamed)) {
            if (aNameLength) {
                g_ntfs_errno = kNtfsErrNotFound;
                return -1;
            }
        } else if (!ntfs_names_are_equal(name, nameLength, aName, aNameLength, ignoreCase, upcase, upcaseLength)) {
            int c = ntfs_names_collate(name, nameLength, aName, aNameLength, true, upcase, upcaseLength);
            if (!c) c = ntfs_names_collate(name, nameLength, aName, aNameLength, false, upcase, upcaseLength);
            if (c == kCollateError) return -1;
            if (c < 0) {
                g_ntfs_errno = kNtfsErrNotFound;
                return -1;
            }
            if (c > 0) continue;
        }
        if (!value) return 0;
        if (a[8]) continue;  // values are compared only when resident
        const uint32_t aValueLength = Get<uint32_t>(a, 16);
        const uint16_t aValueOffset = Get<uint16_t>(a, 20);
        if (aValueOffset + uint64_t(aValueLength) > length) break;
        const int c = std::memcmp(value, a + aValueOffset, std::min(valueLength, aValueLength));
        if (!c && valueLength == aValueLength) return 0;
        if (c < 0 || (!c && valueLength < aValueLength)) {
            g_ntfs_errno = kNtfsErrNotFound;
            return -1;
        }
    }
    EngineLog("File is corrupt. Please click MENU 'Partition - Check file system' to fix the problem and try again.");
    g_ntfs_errno = kNtfsErrIo;
    return -1;
}

int CNtfsFormatter::CheckNewAttribute(uint8_t* record, uint32_t type, const ntfschar* name, uint32_t nameLength,
                                      bool ignoreCase, const void* value, uint32_t valueLength,
                                      uint8_t** at) const {
    if (ignoreCase) return kBuildNoRoom;
    if (nameLength > 255) return kBuildNameTooLong;
    if (!LookupAttribute(record, type, Unnamed(name, nameLength, m_wszUnnamed) ? m_wszUnnamed : name, nameLength,
                         false, static_cast<const uint8_t*>(value), valueLength, at))
        return kBuildExists;
    return g_ntfs_errno == kNtfsErrNotFound ? 0 : g_ntfs_errno;
}

int CNtfsFormatter::InsertResidentAttribute(uint8_t* record, uint32_t type, const ntfschar* name,
                                            uint32_t nameLength, bool ignoreCase, uint16_t flags,
                                            uint8_t residentFlags, const void* value, uint32_t valueLength,
                                            const NtfsRecordPlace& at) {
    if (Unnamed(name, nameLength, m_wszUnnamed)) nameLength = 0;
    uint8_t* a = nullptr;
    // Only file names may repeat a type and name (one per link); any other
    // attribute is present once, whatever its value.
    const bool byValue = type == 0x30;
    if (const int refused = CheckNewAttribute(record, type, name, nameLength, ignoreCase, byValue ? value : nullptr,
                                              byValue ? valueLength : 0, &a))
        return refused;
    const uint32_t area = NameArea(nameLength);
    const uint32_t length = (24 + area + valueLength + 7) & ~7u;
    if (MakeRoomInRecord(record, static_cast<uint32_t>(a - record), length)) return kBuildNoRoom;
    Put<uint32_t>(a, 0, type);
    Put<uint32_t>(a, 4, length);
    a[9] = static_cast<uint8_t>(nameLength);
    Put<uint16_t>(a, 10, type == 0x40 ? 0 : 24);
    Put<uint16_t>(a, 12, flags);
    const uint16_t instance = Get<uint16_t>(record, 40);
    Put<uint16_t>(a, 14, instance);
    Put<uint16_t>(record, 40, static_cast<uint16_t>(instance + 1));
    Put<uint32_t>(a, 16, valueLength);
    Put<uint16_t>(a, 20, static_cast<uint16_t>(24 + area));
    a[22] = residentFlags;
    if (nameLength) std::memcpy(a + 24, name, nameLength * 2);
    if (valueLength) std::memcpy(a + 24 + area, value, valueLength);
    WriteRecord(record, at);
    return 0;
}

int CNtfsFormatter::InsertNonResident(uint8_t* record, uint32_t type, const ntfschar* name, uint32_t nameLength,
                                      bool ignoreCase, uint16_t flags, const runlist_element* given,
                                      bool allocate, const void* value, int64_t valueLength, int mode,
                                      const NtfsRecordPlace& at) {
    if (Unnamed(name, nameLength, m_wszUnnamed)) nameLength = 0;
    uint8_t* a = nullptr;
    if (const int refused = CheckNewAttribute(record, type, name, nameLength, ignoreCase, nullptr, 0, &a))
        return refused;
    if ((flags & 0xFF) || (flags & 0xC000)) return kBuildNoRoom;
    if (valueLength < 0) return kBuildInvalid;
    const int64_t cluster = m_pVolume->clusterSize;
    runlist_element* owned = nullptr;
    const runlist_element* rl = given;
    if (allocate && valueLength) {
        rl = owned = AllocateClusters((valueLength + cluster - 1) / cluster);
        if (!rl) return kNtfsErrNoSpace;
    }
    int64_t clusters = 0;
    for (const runlist_element* r = rl; r && r->length; ++r) clusters += r->length;
    if (clusters * cluster < valueLength) return kBuildInvalid;
    // The mapping pairs always end in a 0 byte, even with no runs.
    int64_t pairs = valueLength && rl ? ntfs_get_size_for_mapping_pairs(m_pVolume, rl, 0) : 1;
    const uint32_t area = NameArea(nameLength);
    const uint32_t length = static_cast<uint32_t>((64 + area + std::max<int64_t>(pairs, 0) + 7) & ~int64_t(7));
    const uint32_t used = Get<uint32_t>(record, 24), allocated = Get<uint32_t>(record, 28);
    int result = pairs < 0 ? g_ntfs_errno : used + uint64_t(length) > allocated ? kBuildNoRoom : 0;
    int64_t initialized = 0;
    if (!result && valueLength) {
        const int64_t written = WriteThroughRunlist(m_pVolume->device, rl, value, valueLength, &initialized, mode,
                                                    at.partitionOffset);
        if (written != (valueLength + 511) / 512 * 512 && written != valueLength) result = kNtfsErrIo;
    }
    if (result) {
        if (owned) {
            ReleaseRunlist(owned);
            std::free(owned);
        }
        return result;
    }
    MakeRoomInRecord(record, static_cast<uint32_t>(a - record), length);
    Put<uint32_t>(a, 0, type);
    Put<uint32_t>(a, 4, length);
    a[8] = 1;
    a[9] = static_cast<uint8_t>(nameLength);
    Put<uint16_t>(a, 10, 64);
    Put<uint16_t>(a, 12, flags);
    const uint16_t instance = Get<uint16_t>(record, 40);
    Put<uint16_t>(a, 14, instance);
    Put<uint16_t>(record, 40, static_cast<uint16_t>(instance + 1));
    Put<int64_t>(a, 24, valueLength ? clusters - 1 : -1);
    Put<uint16_t>(a, 32, static_cast<uint16_t>(64 + area));
    Put<int64_t>(a, 40, allocate ? (valueLength + cluster - 1) / cluster * cluster : clusters * cluster);
    Put<int64_t>(a, 48, valueLength);
    // The writer counts whole sectors; the initialized size never passes
    // the data size.
    Put<int64_t>(a, 56, allocate ? valueLength : std::min(initialized, valueLength));
    if (nameLength) std::memcpy(a + 64, name, nameLength * 2);
    if (valueLength && rl &&
        ntfs_mapping_pairs_build(m_pVolume, a + 64 + area, static_cast<int>(length - 64 - area), rl, 0, nullptr)) {
        result = g_ntfs_errno;
    }
    std::free(owned);
    WriteRecord(record, at);
    return result;
}

int CNtfsFormatter::InsertAllocatedAttribute(uint8_t* record, uint32_t type, const ntfschar* name,
                                             uint32_t nameLength, bool ignoreCase, uint16_t flags, const void* value,
                                             int64_t valueLength, int mode, const NtfsRecordPlace& at) {
    return InsertNonResident(record, type, name, nameLength, ignoreCase, flags, nullptr, true, value, valueLength,
                             mode, at);
}

int CNtfsFormatter::InsertRunlistAttribute(uint8_t* record, uint32_t type, const ntfschar* name,
                                           uint32_t nameLength, bool ignoreCase, uint16_t flags,
                                           const runlist_element* rl, const void* value, int64_t valueLength,
                                           const NtfsRecordPlace& at) {
    const int mode = type == 0x80 && Get<uint32_t>(record, 44) == 2 ? kWriteLogFile : kWriteData;
    return InsertNonResident(record, type, name, nameLength, ignoreCase, flags, rl, false, value, valueLength, mode,
                             at);
}

int CNtfsFormatter::AddStandardInformation(uint8_t* record, uint32_t fileAttributes, uint32_t securityId,
                                           const NtfsRecordPlace& at) {
    uint8_t v[72] = {};
    const int64_t now = CurrentNtfsTime();
    for (int i = 0; i < 4; ++i) Put<int64_t>(v, 8 * i, now);
    Put<uint32_t>(v, 32, fileAttributes);
    Put<uint32_t>(v, 52, securityId);
    return InsertResidentAttribute(record, 0x10, nullptr, 0, false, 0, 0, v, securityId ? 72 : 48, at);
}

int CNtfsFormatter::BuildFileNameValue(uint8_t* record, uint64_t parent, int64_t allocatedSize, int64_t dataSize,
                                       uint32_t fileAttributes, uint16_t packedEaSize, uint32_t reparseTag,
                                       const char* name, uint8_t nameSpace, uint8_t* v, uint32_t* length) const {
    uint8_t* si = nullptr;
    if (LookupAttribute(record, 0x10, m_wszUnnamed, 0, false, nullptr, 0, &si)) return g_ntfs_errno;
    if (packedEaSize && reparseTag) return kBuildInvalid;
    int units = 0;
    ntfschar* uname = ntfs_str2ucs(name, &units);
    if (!uname) return g_ntfs_errno == kNtfsErrTooLong ? kBuildNameTooLong : kBuildInvalid;
    if (!units) {
        ntfs_ucsfree(uname);
        return kBuildInvalid;
    }
    std::memset(v, 0, 66 + 2 * size_t(units));
    Put<uint64_t>(v, 0, parent);
    std::memcpy(v + 8, si + Get<uint16_t>(si, 20), 32);  // the four times of $STANDARD_INFORMATION
    Put<int64_t>(v, 40, allocatedSize);
    Put<int64_t>(v, 48, dataSize);
    Put<uint32_t>(v, 56, fileAttributes);
    Put<uint32_t>(v, 60, packedEaSize ? packedEaSize : reparseTag);
    v[64] = static_cast<uint8_t>(units);
    v[65] = nameSpace;
    std::memcpy(v + 66, uname, 2 * size_t(units));
    ntfs_ucsfree(uname);
    *length = 66 + 2 * uint32_t(units);
    return 0;
}

int CNtfsFormatter::AddFileName(uint8_t* record, uint64_t parent, int64_t allocatedSize, int64_t dataSize,
                                uint32_t fileAttributes, uint16_t packedEaSize, uint32_t reparseTag,
                                const char* name, uint8_t nameSpace, const NtfsRecordPlace& at) {
    uint8_t v[66 + 2 * 255];
    uint32_t length = 0;
    if (const int refused = BuildFileNameValue(record, parent, allocatedSize, dataSize, fileAttributes, packedEaSize,
                                               reparseTag, name, nameSpace, v, &length))
        return refused;
    return InsertResidentAttribute(record, 0x30, nullptr, 0, false, 0, 1, v, length, at);
}

int CNtfsFormatter::AddData(uint8_t* record, const ntfschar* name, uint32_t nameLength, const void* value,
                            int64_t length, const NtfsRecordPlace& at) {
    const uint32_t used = Get<uint32_t>(record, 24), allocated = Get<uint32_t>(record, 28);
    const int64_t room = allocated > 511 ? allocated - 512 : allocated;
    if (used + 24 + length <= room)
        return InsertResidentAttribute(record, 0x80, name, nameLength, false, 0, 0, value,
                                       static_cast<uint32_t>(length), at);
    return InsertAllocatedAttribute(record, 0x80, name, nameLength, false, 0, value, length, kWriteData, at);
}

int CNtfsFormatter::AddSecurityDescriptor(uint8_t* record, const void* descriptor, uint32_t length,
                                          const NtfsRecordPlace& at) {
    if (Get<uint32_t>(record, 24) + uint64_t(length) + 24 <= Get<uint32_t>(record, 28))
        return InsertResidentAttribute(record, 0x50, nullptr, 0, false, 0, 0, descriptor, length, at);
    return InsertAllocatedAttribute(record, 0x50, nullptr, 0, false, 0, descriptor, length, kWriteData, at);
}

int CNtfsFormatter::AddBitmapAttribute(uint8_t* record, const ntfschar* name, uint32_t nameLength,
                                       const void* value, uint32_t length, const NtfsRecordPlace& at) {
    if (Get<uint32_t>(record, 24) + uint64_t(length) + 24 <= Get<uint32_t>(record, 28))
        return InsertResidentAttribute(record, 0xB0, name, nameLength, false, 0, 0, value, length, at);
    return InsertAllocatedAttribute(record, 0xB0, name, nameLength, false, 0, value, length, kWriteData, at);
}

int CNtfsFormatter::AddIndexAllocation(uint8_t* record, const ntfschar* name, uint32_t nameLength,
                                       const void* value, int64_t length, const NtfsRecordPlace& at) {
    return InsertAllocatedAttribute(record, 0xA0, name, nameLength, false, 0, value, length, kWriteData, at);
}

int CNtfsFormatter::AddDataWithRunlist(uint8_t* record, const ntfschar* name, uint32_t nameLength,
                                       const runlist_element* rl, const void* value, int64_t length,
                                       const NtfsRecordPlace& at) {
    return InsertRunlistAttribute(record, 0x80, name, nameLength, false, 0, rl, value, length, at);
}

int CNtfsFormatter::AddBitmapWithRunlist(uint8_t* record, const ntfschar* name, uint32_t nameLength,
                                         const runlist_element* rl, const void* value, int64_t length,
                                         const NtfsRecordPlace& at) {
    return InsertRunlistAttribute(record, 0xB0, name, nameLength, false, 0, rl, value, length, at);
}

int CNtfsFormatter::AddVolumeInformation(uint8_t* record, uint16_t flags, uint8_t major, uint8_t minor,
                                         const NtfsRecordPlace& at) {
    uint8_t v[12] = {};
    v[8] = major;
    v[9] = minor;
    Put<uint16_t>(v, 10, static_cast<uint16_t>(flags & 0xC03F));
    return InsertResidentAttribute(record, 0x70, nullptr, 0, false, 0, 0, v, sizeof v, at);
}

int CNtfsFormatter::AddVolumeName(uint8_t* record, const char* label, uint32_t labelLength,
                                  const NtfsRecordPlace& at) {
    if (!label || !labelLength || !*label)
        return InsertResidentAttribute(record, 0x60, nullptr, 0, false, 0, 0, nullptr, 0, at);
    ntfschar* name = nullptr;
    const int units = ntfs_mbstoucs(label, &name, 0);
    if (units < 0) return g_ntfs_errno;
    const int result =
        InsertResidentAttribute(record, 0x60, nullptr, 0, false, 0, 0, name, 2 * static_cast<uint32_t>(units), at);
    ntfs_ucsfree(name);
    return result;
}

int CNtfsFormatter::AddObjectId(uint8_t* record, const uint8_t* objectId, const NtfsRecordPlace& at) {
    return InsertResidentAttribute(record, 0x40, nullptr, 0, false, 0, 0, objectId, 16, at);
}

const uint8_t* CNtfsFormatter::BuildSystemSecurityDescriptor(int64_t recordNumber) {
    if (recordNumber < 0) return nullptr;
    uint8_t* p = m_systemDescriptor;
    std::memset(p, 0, kSystemDescriptorBytes);
    PutDescriptorHeader(p, 72, 84, 52, 2);
    const uint32_t mask = recordNumber == 4 || recordNumber == 7 ? 0x120089 : 0x12019F;
    uint32_t at = 28;
    at += PutAce(p + at, 0, mask, 18);
    at += PutAce(p + at, 0, mask, 32, 544);
    at += PutSid(p + at, 18);
    PutSid(p + at, 32, 544);
    return p;
}

const uint8_t* CNtfsFormatter::BuildRootSecurityDescriptor() {
    uint8_t* p = m_rootDescriptor;
    std::memset(p, 0, kRootDescriptorBytes);
    PutDescriptorHeader(p, 4116, 4128, 4096, 8);
    struct Ace {
        uint8_t flags;
        uint32_t mask, first, second;
    };
    static const Ace aces[] = {{0, 0x1F01FF, 32, 544},    {0x0B, 0x10000000, 32, 544}, {0, 0x1F01FF, 18, 0},
                               {0x0B, 0x10000000, 18, 0}, {0, 0x1301BF, 11, 0},        {0x0B, 0xE0010000, 11, 0},
                               {0, 0x1200A9, 32, 545},    {0x0B, 0xA0000000, 32, 545}};
    uint32_t at = 28;
    for (const Ace& a : aces) at += PutAce(p + at, a.flags, a.mask, a.first, a.second);
    PutSid(p + 4116, 18);
    PutSid(p + 4128, 18);
    return p;
}
