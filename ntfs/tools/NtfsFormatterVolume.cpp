// The system files of a new volume and the format itself. The records are
// built in m_pMftBuffer and written, protected, to $MFT and to $MFTMirr at
// the end, so both copies hold the same bytes; any write the disk refuses
// ends the format reported as failed.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <new>

#include "common/EngineLog.h"
#include "common/ProgressTicks.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsFormatterBytes.h"
#include "ntfs/format/NtfsNames.h"
#include "ntfs/tools/NtfsFormatter.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsRunlist.h"
#include "ntfs/write/NtfsLogFileReset.h"
#include "ntfs/write/NtfsMftAlloc.h"
#include "platform/SoundSeam.h"

using ntfsfmt::Get;
using ntfsfmt::Put;

namespace {

constexpr uint32_t kAttrDefBytes = 2560;
constexpr uint32_t kFormatBootBytes = 8192;
using namespace ntfshelp;
namespace nf = ntfsfield;

// Record flags beside "in use": the record holds a file-name index, is a
// system file's, holds a view index.
constexpr uint16_t kFolderRecord = 0x0002;
constexpr uint16_t kSystemRecord = 0x0004;
constexpr uint16_t kViewIndexRecord = 0x0008;

// The formatter's records are its own, each of the volume's record size.
NtfsRecordHeaderSetter SetSystemRecordHeader(uint8_t* record) {
    // Wraps the record's header bytes in a field setter so the flags, sequence and link count can
    // be written by name.
    return {NtfsFieldSpan(record, nf::record::kHeaderBytes)};
}

// Packs a record number into a file reference, with the sequence number in the top 16 bits:
// records 1 to 23 carry their own number as sequence, and all others carry 1. For example,
// Reference(5) is 5 | 5 << 48, and Reference(24) is 24 | 1 << 48.
uint64_t Reference(int64_t record) {
    const uint64_t sequence = record >= 1 && record <= 23 ? uint64_t(record) : 1;
    return uint64_t(record) | sequence << 48;
}

// Encodes a size for the boot sector. At or above a cluster it is the count of clusters; below a
// cluster it is minus the bits needed to reach the size. With 4096-byte clusters a 1024-byte
// record gives 10 bits, so -10; with 512-byte clusters it gives 2.
int8_t SizeCode(uint32_t size, uint32_t cluster) {
    if (size >= cluster) return static_cast<int8_t>(size / cluster);
    int bits = 0;
    while ((1u << bits) < size) ++bits;
    return static_cast<int8_t>(-bits);
}

// The stub that stands where a loader would: print the message and halt.
const uint8_t kBootStub[] = {
    0x31, 0xC0,              // xor ax, ax
    0x8E, 0xD8,              // mov ds, ax
    0xBE, 0x6E, 0x7C,        // mov si, 7C6Eh (the message)
    0xFC,                    // cld
    0xAC,                    // lodsb
    0x08, 0xC0,              // or al, al
    0x74, 0x09,              // jz halt
    0xB4, 0x0E,              // mov ah, 0Eh
    0xBB, 0x07, 0x00,        // mov bx, 7
    0xCD, 0x10,              // int 10h
    0xEB, 0xF2,              // jmp lodsb
    0xFA,                    // halt: cli
    0xF4,                    // hlt
    0xEB, 0xFC,              // jmp halt
};
// Copied to offset 0x6E, the address the stub loads into SI. The terminating zero is copied too,
// which is what the stub's `jz halt` stops on.
const char kBootMessage[] = "\r\nThis partition does not have an operating system loader installed on it.\r\n";

} // namespace

// The jump, the code and the signature are the loader's, laid down whole
// (raw); the fields of the boot sector are set on a copy of the image.
void CNtfsFormatter::BuildBootImage(uint8_t* image) {
    // Zeroing the whole image first leaves every boot field that is not set later at zero.
    std::memset(image, 0, kBootImageBytes);
    image[0] = 0xEB;  // raw: jmp short 54h
    image[1] = 0x52;  // raw: (the jump's offset)
    image[2] = 0x90;  // raw: nop
    std::memcpy(image + nf::boot::kOemName, "NTFS    ", 8);
    std::memcpy(image + 84, kBootStub, sizeof kBootStub);  // raw: the code where the jump lands
    // The stub must end exactly where the message starts. The sector is loaded at 0x7C00, so 84
    // plus the stub's length must equal 0x6E for `mov si, 7C6Eh` to point at the text.
    static_assert(84 + sizeof kBootStub == 0x6E, "the stub's message address");
    std::memcpy(image + 0x6E, kBootMessage, sizeof kBootMessage);  // raw: the message the code prints
    image[510] = 0x55;  // raw: the boot signature
    image[511] = 0xAA;  // raw: (its second byte)
}

// Writes one row per entry of `defs` in table order. Each name is widened byte by byte to UTF-16
// at the row's start, then the fixed fields are set through the row setter.
void CNtfsFormatter::BuildAttrDef(uint8_t* table) {
    struct Def {
        const char* name;
        uint32_t type, flags;
        int64_t minSize, maxSize;
    };
    static const Def defs[] = {
        {"$STANDARD_INFORMATION", 0x10, 0x40, 48, 72},  {"$ATTRIBUTE_LIST", 0x20, 0x80, 0, -1},
        {"$FILE_NAME", 0x30, 0x42, 68, 578},            {"$OBJECT_ID", 0x40, 0x40, 0, 256},
        {"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, -1},    {"$VOLUME_NAME", 0x60, 0x40, 2, 256},
        {"$VOLUME_INFORMATION", 0x70, 0x40, 12, 12},    {"$DATA", 0x80, 0, 0, -1},
        {"$INDEX_ROOT", 0x90, 0x40, 0, -1},             {"$INDEX_ALLOCATION", 0xA0, 0x80, 0, -1},
        {"$BITMAP", 0xB0, 0x80, 0, -1},                 {"$REPARSE_POINT", 0xC0, 0x80, 0, 16384},
        {"$EA_INFORMATION", 0xD0, 0x40, 8, 8},          {"$EA", 0xE0, 0, 0, 65536},
        {"$LOGGED_UTILITY_STREAM", 0x100, 0x80, 0, 65536},
    };
    std::memset(table, 0, kAttrDefBytes);
    uint8_t* e = table;
    for (const Def& d : defs) {
        // The name's UTF-16 units from the row's start.
        for (size_t i = 0; d.name[i]; ++i) Put<uint16_t>(e, 2 * i, static_cast<uint8_t>(d.name[i]));
        const NtfsAttrDefSetter set{NtfsFieldSpan(e, nf::attrdef::kRowBytes)};
        set.SetType(d.type);
        // Only $FILE_NAME (type 0x30) gets collation rule 1; every other type gets 0.
        set.SetCollationRule(d.type == 0x30 ? 1 : 0);
        set.SetFlags(d.flags);
        set.SetMinimumSize(d.minSize);
        set.SetMaximumSize(d.maxSize);
        e += nf::attrdef::kRowBytes;
    }
}

// Each step runs only if the one before returned 0. The steps add the "$Volume" entry to the
// root's index block, then a descriptor, an empty unnamed $DATA, the label and the volume
// information with version 3.1.
bool CNtfsFormatter::CreateVolumeFile(uint8_t* record, uint64_t rootReference, uint16_t volumeFlags,
                                      const NtfsRecordPlace& at) {
    const uint8_t* sd = BuildSystemSecurityDescriptor(3);
    int code = AddDirectoryEntry(m_pRootIndexBlock, rootReference, record, Reference(3), 0, 0, 0x06, 0, 0,
                                 "$Volume", 3, at);
    if (!code) code = AddSecurityDescriptor(record, sd, kSystemDescriptorBytes, at);
    if (!code) code = AddData(record, nullptr, 0, nullptr, 0, at);
    if (!code) code = AddVolumeName(record, m_pVolume->label, m_pVolume->labelLength, at);
    if (!code) code = AddVolumeInformation(record, volumeFlags, 3, 1, at);
    // Returns true only when every step returned exactly zero.
    return code >= 0 && !code;
}

int CNtfsFormatter::CreateSystemFiles(const uint8_t* bootImage, int64_t sectorCount, uint32_t sectorSize,
                                      int64_t off) {
    ntfs_volume& v = *m_pVolume;
    const uint32_t rs = v.mftRecordSize, cs = v.clusterSize;
    // The number of record slots in m_pMftBuffer, each mftRecordSize bytes long.
    const int64_t records = m_nMftSize / rs;
    auto rec = [&](int64_t n) { return m_pMftBuffer + n * rs; };
    auto at = [&](int64_t n) { return Place(n, off); };
    auto round = [&](int64_t bytes) { return (bytes + cs - 1) / cs * cs; };
    // Lays out every slot in the buffer. Records 0 to 15 and 24 to 26 are marked in use both in
    // their header and in the MFT bitmap; records 16 to 23 stay free.
    for (int64_t n = 0; n < records; ++n) {
        if (ntfs_mft_record_layout(m_pVolume, uint64_t(n), rec(n))) return 0;
        // For records past 26 the sequence is the low 16 bits of the record number, so record 30
        // gets 30. Record 0 and records 24 to 26 get 1.
        SetSystemRecordHeader(rec(n)).SetSequence(static_cast<uint16_t>(n < 27 ? Reference(n) >> 48 : uint64_t(n) & 0xFFFF));
        if (n < 27 && (n < 16 || n > 23)) {
            SetSystemRecordHeader(rec(n)).SetFlags(kInUse);
            // Record n is bit n % 8 of byte n / 8; for example, record 11 is byte 1, bit 3.
            m_pMftBitmap[n / 8] |= static_cast<uint8_t>(1u << (n % 8));
        }
    }
    // Standard information goes into all of records 0 to 26, including the free ones 16 to 23. The
    // attributes default to 0x06 and the security id to 0; record 5 adds the option bits; records
    // 9 and 24 to 26 get their own values.
    for (int64_t n = 0; n < 27; ++n) {
        uint32_t attributes = 0x06, securityId = 0;
        if (n == 5) attributes = 0x26 | (m_bNoContentIndexing ? 0x2000 : 0) | (m_bEnableCompression ? 0x800 : 0);
        if (n == 9) attributes = 0x20000006;
        if (n >= 24) attributes = 0x20000026;
        if (n <= 2 || n == 6 || n == 8 || n == 10) securityId = 256;
        if (n == 9 || n == 11 || n >= 24) securityId = 257;
        if (AddStandardInformation(rec(n), attributes, securityId, at(n))) return 0;
    }
    // The root's reference is the parent given for every entry below, except the children of
    // $Extend.
    const uint64_t root = Reference(5);
    auto entry = [&](int64_t n, int64_t allocated, int64_t size, uint32_t attributes, const char* name) {
        return AddDirectoryEntry(m_pRootIndexBlock, root, rec(n), Reference(n), allocated, size, attributes, 0, 0,
                                 name, 3, at(n));
    };
    // Some sections below stop only on a negative code through this check; the others stop on any
    // nonzero code.
    auto bad = [](int code) { return code < 0; };
    static const ntfschar i30[] = {u'$', u'I', u'3', u'0'};

    // The root directory, and its own entry in its block.
    uint8_t* r5 = rec(5);
    SetSystemRecordHeader(r5).SetFlags(kInUse | kFolderRecord);
    SetSystemRecordHeader(r5).SetLinkCount(1);
    // The root's name "." names the root itself as its parent.
    int code = AddFileName(r5, root, 0, 0, 0x10000006, 0, 0, ".", 3, at(5));
    if (!code) code = AddSecurityDescriptor(r5, BuildRootSecurityDescriptor(), kRootDescriptorBytes, at(5));
    if (!code) code = AddIndexRoot(r5, i30, 4, false, 0x30, 1, v.indexRecordSize, sectorSize, at(5));
    if (!code) code = UpgradeToLargeIndex(r5, i30, 4, false, &m_pRootIndexBlock, at(5));
    if (!code) {
        uint8_t* fn = nullptr;
        // A failed lookup returns the engine's error code, taken from g_ntfs_errno.
        code = LookupAttribute(r5, 0x30, m_wszUnnamed, 0, false, nullptr, 0, &fn) ? g_ntfs_errno : 0;
        const NtfsAttribute name = code ? NtfsAttribute{} : NtfsCheckedAttribute(fn);
        // The root's own file name is indexed in its own block before any other entry.
        if (!code) code = InsertIndexBlockEntry(m_pRootIndexBlock, root, fn + name.ValueOffset(), name.ValueLength());
    }
    if (code) return 0;

    const int64_t mirrorBytes = m_pRlMftMirr[0].length * cs;
    code = AddDataWithRunlist(rec(0), nullptr, 0, m_pRlMft, m_pMftBuffer, m_nMftSize, at(0));
    if (!code) code = entry(0, round(m_nMftSize), m_nMftSize, 0x06, "$MFT");
    if (!code) code = AddBitmapWithRunlist(rec(0), nullptr, 0, m_pRlMftBitmap, m_pMftBitmap, m_nMftBitmapSize, at(0));
    if (bad(code)) return 0;
    // The mirror's data is the start of the same buffer, so it begins with the same records as
    // $MFT.
    code = AddDataWithRunlist(rec(1), nullptr, 0, m_pRlMftMirr, m_pMftBuffer, mirrorBytes, at(1));
    if (!code) code = entry(1, mirrorBytes, mirrorBytes, 0x06, "$MFTMirr");
    if (bad(code)) return 0;
    code = AddDataWithRunlist(rec(2), nullptr, 0, m_pRlLogFile, nullptr, m_nLogFileSize, at(2));
    if (!code) code = entry(2, m_nLogFileSize, m_nLogFileSize, 0x06, "$LogFile");
    if (bad(code)) return 0;
    if (!CreateVolumeFile(rec(3), root, 0, at(3))) return 0;

    code = AddData(rec(4), nullptr, 0, v.attrDef, kAttrDefBytes, at(4));
    // The allocated size is rounded up to whole clusters: with 4096-byte clusters, round(2560) is
    // 4096.
    if (!code) code = entry(4, round(kAttrDefBytes), kAttrDefBytes, 0x06, "$AttrDef");
    if (!code) code = AddSecurityDescriptor(rec(4), BuildSystemSecurityDescriptor(4), kSystemDescriptorBytes, at(4));
    if (code) return 0;
    code = InsertAllocatedAttribute(rec(6), 0x80, nullptr, 0, false, 0, nullptr, m_nClusterBitmapSize, kWriteBitmap,
                                    at(6));
    if (!code) code = entry(6, round(m_nClusterBitmapSize), m_nClusterBitmapSize, 0x06, "$Bitmap");
    if (code) return 0;

    // $Boot: the boot sector's fields on a copy of the image.
    auto* boot = static_cast<uint8_t*>(std::calloc(kFormatBootBytes, 1));
    // A failed allocation ends the format before $Boot exists.
    if (!boot) return 0;
    std::memcpy(boot, bootImage, kBootImageBytes);
    const NtfsBootSectorSetter set{NtfsFieldSpan(boot, kNtfsBootSectorBytes)};
    set.SetBytesPerSector(static_cast<uint16_t>(sectorSize));
    // The boot sector counts whole sectors per cluster; for example, 4096 / 512 gives 8.
    set.SetSectorsPerCluster(static_cast<uint8_t>(cs / sectorSize));
    set.SetMediaDescriptor(0xF8);  // a fixed disk
    set.SetSectorsPerTrack(static_cast<uint16_t>(m_qwSectorsPerTrack));
    set.SetHeads(static_cast<uint16_t>(m_qwHeads));
    // The starting sector is cut to the field's 32 bits.
    set.SetHiddenSectors(static_cast<uint32_t>(m_qwStartSector));
    set.SetDriveNumber(0x80);
    set.SetExtendedSignature(0x80);
    // The total leaves out the sectors of the backup boot sector, as volumes
    // made by Windows do: with the partition's full count, a partition of
    // whole clusters would give the engine one cluster more than the
    // volume has (a used bit no file owns, or a bit past the end of $Bitmap).
    set.SetTotalSectors(static_cast<uint64_t>(sectorCount - ReservedSectors(sectorSize)));
    set.SetMftCluster(static_cast<uint64_t>(m_qwMftLcn));
    set.SetMirrorCluster(static_cast<uint64_t>(m_qwMftMirrLcn));
    set.SetClustersPerRecord(SizeCode(rs, cs));
    set.SetClustersPerIndexBlock(SizeCode(v.indexRecordSize, cs));
    set.SetSerialNumber(uint64_t(uint32_t(std::rand())) << 32 | uint32_t(std::rand()));
    // The finished sector must pass the engine's own NTFS boot-sector test before it is stored or
    // copied as the backup.
    if (!ntfs_boot_sector_is_ntfs(boot)) {
        std::free(boot);
        return 0;
    }
    code = AddDataWithRunlist(rec(7), nullptr, 0, m_pRlBoot, boot, kFormatBootBytes, at(7));
    if (!code) code = entry(7, round(kFormatBootBytes), kFormatBootBytes, 0x06, "$Boot");
    if (!code) code = AddSecurityDescriptor(rec(7), BuildSystemSecurityDescriptor(7), kSystemDescriptorBytes, at(7));
    if (!code && WriteBackupBootSector(boot, sectorCount, sectorSize, off)) {
        // The volume is left for the checker: mark it dirty.
        uint8_t* vi = nullptr;
        if (!LookupAttribute(rec(3), 0x70, m_wszUnnamed, 0, false, nullptr, 0, &vi)) {
            const NtfsAttribute a = NtfsCheckedAttribute(vi);
            const NtfsVolumeInformationSetter flags{NtfsFieldSpan(vi + a.ValueOffset(), a.ValueLength())};
            flags.SetFlags(static_cast<uint16_t>(NtfsVolumeInformationView{a.Value()}.Flags() | kNtfsVolumeDirty));
        }
        m_bWriteFailed = true;
    }
    std::free(boot);
    if (code) return 0;

    static const ntfschar badName[] = {u'$', u'B', u'a', u'd'};
    // $BadClus gets a stream named $Bad, as long as the whole volume (clusterCount * cs bytes) and
    // laid out by m_pRlBadClus, plus an empty unnamed $DATA.
    code = AddDataWithRunlist(rec(8), badName, 4, m_pRlBadClus, nullptr, v.clusterCount * cs, at(8));
    if (!code) code = AddData(rec(8), nullptr, 0, nullptr, 0, at(8));
    if (!code) code = entry(8, 0, 0, 0x06, "$BadClus");
    if (bad(code)) return 0;

    // $Secure is marked as holding a view index, not a file-name index.
    SetSystemRecordHeader(rec(9)).SetFlags(kInUse | kViewIndexRecord);
    code = entry(9, 0, 0, 0x20000006, "$Secure");
    if (code) return 0;
    {
        // The $SDS stream is built in a scratch buffer, stored in the record, used to fill the two
        // indexes, then freed.
        auto* sds = static_cast<uint8_t*>(std::calloc(kSecureStreamBytes, 1));
        if (!sds) return 0;
        BuildSecureStream(sds);
        static const ntfschar sdsName[] = {u'$', u'S', u'D', u'S'}, sdh[] = {u'$', u'S', u'D', u'H'},
                              sii[] = {u'$', u'S', u'I', u'I'};
        code = AddData(rec(9), sdsName, 4, sds, kSecureStreamBytes, at(9));
        // $SDH and $SII are view indexes keyed by no attribute type (0), using collation rules 18
        // and 16.
        if (!code) code = AddIndexRoot(rec(9), sdh, 4, false, 0, 18, v.indexRecordSize, sectorSize, at(9));
        if (!code) code = AddIndexRoot(rec(9), sii, 4, false, 0, 16, v.indexRecordSize, sectorSize, at(9));
        if (!code) code = IndexSecurityDescriptors(sds, kSecureEntriesBytes, rec(9));
        std::free(sds);
        if (code) return 0;
    }
    // The upcase table built in CreateVolume, 2 bytes per unit.
    code = AddData(rec(10), nullptr, 0, v.upcase, 2 * kUpcaseUnits, at(10));
    if (!code) code = entry(10, round(2 * kUpcaseUnits), 2 * kUpcaseUnits, 0x06, "$UpCase");
    if (bad(code)) return 0;
    SetSystemRecordHeader(rec(11)).SetFlags(kInUse | kFolderRecord);
    code = entry(11, 0, 0, 0x10000006, "$Extend");
    if (!code) code = AddIndexRoot(rec(11), i30, 4, false, 0x30, 1, v.indexRecordSize, sectorSize, at(11));
    if (code) return 0;
    // Records 12 to 15 get an empty $DATA and a descriptor but no name in any index.
    for (int64_t n = 12; n <= 15; ++n) {
        code = AddData(rec(n), nullptr, 0, nullptr, 0, at(n));
        if (!code) code = AddSecurityDescriptor(rec(n), BuildSystemSecurityDescriptor(n), kSystemDescriptorBytes, at(n));
        if (bad(code)) return 0;
    }
    struct Extended {
        int64_t n;
        const char* name;
    };
    static const ntfschar q[] = {u'$', u'Q'}, o[] = {u'$', u'O'}, r[] = {u'$', u'R'};
    // Records 24 to 26 are entered under $Extend with parent Reference(11). $Quota gets two
    // indexes ($Q and $O) and its default entries, while $ObjId and $Reparse get one index each.
    for (const Extended& x : {Extended{24, "$Quota"}, Extended{25, "$ObjId"}, Extended{26, "$Reparse"}}) {
        SetSystemRecordHeader(rec(x.n)).SetFlags(kInUse | kSystemRecord | kViewIndexRecord);
        code = AddExtendEntry(rec(11), Reference(11), rec(x.n), Reference(x.n), 0, 0, 0x20000026, 0, 0, x.name, 3,
                              at(x.n));
        if (!code && x.n == 24) code = AddIndexRoot(rec(24), q, 2, false, 0, 16, v.indexRecordSize, sectorSize, at(24));
        if (!code && x.n == 24) code = AddIndexRoot(rec(24), o, 2, false, 0, 17, v.indexRecordSize, sectorSize, at(24));
        if (!code && x.n == 24) code = AddQuotaDefaults(rec(24));
        if (!code && x.n == 25) code = AddIndexRoot(rec(25), o, 2, false, 0, 19, v.indexRecordSize, sectorSize, at(25));
        if (!code && x.n == 26) code = AddIndexRoot(rec(26), r, 2, false, 0, 19, v.indexRecordSize, sectorSize, at(26));
        if (code) return 0;
    }

    // The final records, protected, to $MFT, and the first of them to
    // $MFTMirr: the two copies must hold the same bytes.
    const int64_t mirrored = mirrorBytes / rs;
    // Only records 0 to 26 are written here, and each one's update-sequence protection is applied
    // in the buffer first. No record may change after this step, or the checked sector ends would
    // no longer match.
    for (int64_t n = 0; n < 27; ++n) {
        uint8_t* p = rec(n);
        const uint16_t usaOffset = NtfsRecordHeaderOf(p).UsaOffset(), usaCount = NtfsRecordHeaderOf(p).UsaCount();
        // Raw: the update sequence fix-up, on the array and the sectors' last bytes.
        const uint16_t usn = Get<uint16_t>(p, usaOffset);
        // For each 512-byte stride i, the record's last two bytes of that stride move into array
        // slot i and are replaced by the sequence number. A 1024-byte record with usaCount 3
        // changes bytes 510 to 511 and 1022 to 1023.
        for (uint16_t i = 1; i < usaCount; ++i) {
            Put<uint16_t>(p, usaOffset + 2 * i, Get<uint16_t>(p, i * 512 - 2));
            Put<uint16_t>(p, i * 512 - 2, usn);
        }
        // The record's place on disk: the partition offset, plus the $MFT cluster's byte offset,
        // plus n records.
        const int64_t place = off + m_qwMftLcn * cs + n * rs;
        if (WriteAtOffset(v.device, p, rs, place) != rs) return 0;
        // Records below `mirrored` go to $MFTMirr as well, so both copies hold the same protected
        // bytes.
        if (n < mirrored && WriteAtOffset(v.device, p, rs, off + m_qwMftMirrLcn * cs + n * rs) != rs) return 0;
    }
    return 1;
}

void CNtfsFormatter::Beep() { plm::QuestionBeeps(1); }

// Frees the volume's tables and the volume, then the formatter's buffers and its six runlists.
// Each pointer is nulled, so a second call frees nothing twice.
void CNtfsFormatter::ReleaseAll(ntfs_volume* volume) {
    if (volume) {
        std::free(volume->attrDef);
        std::free(volume->upcase);
        delete volume;
    }
    m_pVolume = nullptr;
    std::free(m_pMftBuffer);
    std::free(m_pRootIndexBlock);
    std::free(m_pMftBitmap);
    m_pMftBuffer = m_pRootIndexBlock = m_pMftBitmap = nullptr;
    for (runlist_element** rl : {&m_pRlMft, &m_pRlMftBitmap, &m_pRlMftMirr, &m_pRlLogFile, &m_pRlBoot, &m_pRlBadClus}) {
        std::free(*rl);
        *rl = nullptr;
    }
    FreeExtents();
}

int CNtfsFormatter::CreateVolume(NtfsDevice* device, int disk, const char* label, int64_t sectorCount,
                                 int64_t startSector, uint32_t sectorSize, uint32_t clusterSize,
                                 int64_t partitionOffset) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    uint8_t bootImage[kBootImageBytes];
    BuildBootImage(bootImage);
    // The three options are saved because the assignment two lines down resets every member.
    const uint8_t noContentIndexing = m_bNoContentIndexing, compression = m_bEnableCompression, force = m_bForce;
    // Buffers left by an earlier run are freed before the reset overwrites their pointers.
    ReleaseAll(nullptr);
    *this = CNtfsFormatter();
    m_bNoContentIndexing = noContentIndexing;
    m_bEnableCompression = compression;
    m_bForce = force;
    // NTFS time counts 100-nanosecond units, so dividing by 10,000,000 seeds rand() with the time
    // in seconds.
    std::srand(static_cast<unsigned>(CurrentNtfsTime() / 10000000));

    auto* v = new (std::nothrow) ntfs_volume();
    if (!v) {
        EngineLog("Could not create volume");
        return 0;
    }
    m_pVolume = v;
    v->majorVersion = 3;
    v->minorVersion = 1;
    if (label && *label) {
        std::strncpy(v->label, label, kNtfsLabelBytes - 1);
        v->labelLength = static_cast<uint32_t>(std::strlen(v->label));
    }
    v->clusterSize = clusterSize;
    // Two bytes per upcase unit.
    v->upcase = static_cast<ntfschar*>(std::malloc(2 * kUpcaseUnits));
    int result = 0;
    if (v->upcase) {
        ntfs_upcase_table_build(v->upcase, 2 * kUpcaseUnits);
        v->upcaseLength = kUpcaseUnits;
        v->attrDef = static_cast<uint8_t*>(std::malloc(kAttrDefBytes));
        if (!v->attrDef) EngineLog("Could not create attrdef structure");
    }
    v->device = device;
    // A partition the caller's device does not hold is not formatted, nor
    // one whose sectors are smaller than the disk's own: a write padded to a
    // disk sector could then reach past the cluster it starts in.
    const bool fits = device && sectorCount >= 0 && sectorSize &&
                      uint64_t(sectorCount) * sectorSize <= device->PartitionBytes() &&
                      uint64_t(partitionOffset) == device->PartitionOffset() &&
                      device->SectorBytes() <= (sectorSize > 512 ? sectorSize : 512);
    // The progress steps of a full success add up to 100: 5 + 5 + 5 + 5 + 40 + 5 + 35.
    if (v->attrDef && fits) {
        BuildAttrDef(v->attrDef);
        v->attrDefLength = kAttrDefBytes;
        AdvanceProgressTicks(5);
        if (ValidateGeometry(v, disk, startSector, sectorSize, sectorCount)) {
            AdvanceProgressTicks(5);
            if (InitClusterBitmap()) {
                AdvanceProgressTicks(5);
                if (InitMftRunlists(sectorCount) && InitLogFileRunlist() && InitBootRunlist() &&
                    (m_pMftBuffer = static_cast<uint8_t*>(std::calloc(m_nMftSize, 1))) && InitBadClusRunlist()) {
                    AdvanceProgressTicks(5);
                    device->AllowWrites(0, uint64_t(sectorCount) * sectorSize);
                    static const ntfschar i30[] = {u'$', u'I', u'3', u'0'};
                    if (CreateSystemFiles(bootImage, sectorCount, sectorSize, partitionOffset)) {
                        AdvanceProgressTicks(40);
                        // The root's index block is written only after CreateSystemFiles, which
                        // has put every root entry into it.
                        if (WriteRootIndexBlock(m_pRootIndexBlock, m_pMftBuffer + 5 * v->mftRecordSize, i30, 4,
                                                partitionOffset)) {
                            uint8_t* data = nullptr;
                            uint8_t* r6 = m_pMftBuffer + 6 * v->mftRecordSize;
                            // $Bitmap (record 6) must hold a nonresident unnamed $DATA. Its
                            // runlist is decoded and the bitmap is written through it in bitmap
                            // mode.
                            if (LookupAttribute(r6, 0x80, m_wszUnnamed, 0, false, nullptr, 0, &data)) {
                                EngineLog("BUG: $DATA attribute not found.\n");
                            } else if (!NtfsCheckedAttribute(data).nonResident) {
                                EngineLog("Error : the global bitmap is resident\n");
                            } else if (runlist_element* rl = ntfs_decompress_mapping_pairs(v, data, nullptr)) {
                                AdvanceProgressTicks(5);
                                const int64_t written = WriteThroughRunlist(device, rl, nullptr, m_nClusterBitmapSize,
                                                                            nullptr, kWriteBitmap, partitionOffset);
                                std::free(rl);
                                if (written == m_nClusterBitmapSize && !m_bWriteFailed) {
                                    AdvanceProgressTicks(35);
                                    result = 1;
                                }
                            } else {
                                EngineLog("ntfs runpairs to runlist failed\n");
                            }
                        }
                    }
                    device->ForbidWrites();
                }
            }
        }
    }
    // Runs on every path, including failures, and frees the volume built above.
    ReleaseAll(v);
    return result;
}
