/*
 * Checks an NTFS $LogFile's restart pages and decides whether the journal is clean.
 * CheckNtfsLogFileData probes candidate positions through a read function the caller supplies.
 * Each page that carries restart magic goes through ntfs_check_and_load_restart_page, which runs
 * the header, restart area and client array checks, reads the whole system page and applies
 * ntfs_mst_post_read_fixup. Of two valid pages, the one with the higher LSN is kept.
 * IsNtfsLogFileClean then looks only at that page's in-use client list and clean flag. The last
 * functions tie this to a mounted volume through $LogFile's $DATA, and they keep the volume's
 * logFileEmpty flag so that an empty journal is not scanned again.
 */
#include "ntfs/volume/NtfsLogFile.h"

#include <cstring>
#include <new>

#include "common/EngineLog.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"

namespace {

// The first read of each candidate page has this size. A restart page of exactly this size is
// taken from that read without a second one.
constexpr uint32_t kBlock = 512;
// The last word of the first sector: the update sequence protects the words from here.
constexpr uint32_t kFirstProtected = 510;
constexpr uint32_t kPageHeaderBytes = ntfsfield::logfile::kPageHeaderBytes;
// The journal's size is rounded down to this. It must hold two restart pages plus 48 record pages,
// which is at least 50 × 4096 = 204800 bytes.
constexpr uint32_t kLogPage = 4096;
// Only the first 4 GiB are considered; a larger data size is clamped to this.
constexpr int64_t kMaxConsidered = int64_t(1) << 32;
constexpr int64_t kMinRecordPages = 48;
constexpr uint32_t kClientBytes = ntfsfield::logfile::kClientBytes;
// This value ends a client list, and as a list head it means the list is empty.
constexpr uint16_t kNoClient = 0xFFFF;
constexpr uint16_t kVolumeClean = 0x0002;

constexpr uint32_t kAreaFieldsEnd = ntfsfield::logfile::kAreaFieldsEnd;

using namespace ntfshelp;

// Lowercase ASCII letters are folded to uppercase, so "rstr" matches "RSTR". A view shorter than
// four bytes never matches.
bool MagicIs(plm::ByteView page, const char* magic) {
    if (!page.Has(0, 4)) return false;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>(page.data()[i]);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != magic[i]) return false;
    }
    return true;
}

bool IsChkd(plm::ByteView page) { return MagicIs(page, "CHKD"); }
// A page chkdsk wrote without an update sequence.
bool ChkdWithoutArray(plm::ByteView page) { return IsChkd(page) && NtfsRestartPageView{page}.UsaCount() == 0; }

} // namespace

bool ntfs_check_restart_page_header(plm::ByteView page, int64_t pos) {
    if (!page.Has(0, kPageHeaderBytes)) return false;
    const NtfsRestartPageView header{page};
    const uint32_t systemPage = header.SystemPageSize(), logPage = header.LogPageSize();
    // Both page sizes must be powers of two and at least 512.
    if (systemPage < kBlock || logPage < kBlock || !PowerOfTwo(systemPage) || !PowerOfTwo(logPage)) {
        EngineLog("$LogFile uses unsupported page size.\n");
        return false;
    }
    // A restart page lies only at 0 or at one system page in, where the second copy is kept.
    if (pos != 0 && pos != int64_t(systemPage)) {
        EngineLog("Found restart area in incorrect position in $LogFile.\n");
        return false;
    }
    const int16_t major = header.MajorVersion(), minor = header.MinorVersion();
    if (major != 1 || minor != 1) {
        EngineLog("$LogFile version %i.%i is not supported.  (This driver supports version 1.1 only.)\n", major, minor);
        return false;
    }
    const uint32_t usaOffset = header.UsaOffset(), usaCount = header.UsaCount();
    uint32_t arrayEnd = kPageHeaderBytes;
    // A CHKD page without an update sequence skips the array checks, and arrayEnd stays at the
    // header's end.
    if (!ChkdWithoutArray(page)) {
        // There is one entry per 512-byte sector plus one: a 4096-byte page needs 9. Those 9
        // entries take 18 bytes after usaOffset, and all of them must end before word 510.
        if (usaCount != systemPage / kBlock + 1) {
            EngineLog("$LogFile restart page specifies inconsistent update sequence array count.\n");
            return false;
        }
        arrayEnd = usaOffset + 2 * usaCount;
        if (usaOffset < kPageHeaderBytes || arrayEnd > kFirstProtected) {
            EngineLog("$LogFile restart page specifies inconsistent update sequence array offset.\n");
            return false;
        }
    }
    const uint32_t areaOffset = header.RestartAreaOffset();
    // The restart area must be 8-aligned, lie after the array and start inside the system page.
    if (areaOffset % 8 || areaOffset < arrayEnd || areaOffset > systemPage) {
        EngineLog("$LogFile restart page specifies inconsistent restart area offset.\n");
        return false;
    }
    if (!IsChkd(page) && header.ChkdskLsn() != 0) {
        EngineLog("$LogFile restart page is not modified by chkdsk but a chkdsk LSN is specified.\n");
        return false;
    }
    return true;
}

bool ntfs_check_restart_area(plm::ByteView page) {
    const NtfsRestartPageView header{page};
    const uint32_t systemPage = header.SystemPageSize();
    const uint32_t ra = header.RestartAreaOffset();
    // The fields read below must all be in the bytes given.
    if (ra + 24 > kFirstProtected || !page.Has(ra, kAreaFieldsEnd)) return false;
    const NtfsRestartAreaView area = header.Area();
    const uint32_t clientArray = area.ClientArray();
    if (clientArray % 8 || ra + clientArray > kFirstProtected) {
        EngineLog("$LogFile restart area specifies  inconsistent client array offset.\n");
        return false;
    }
    const uint32_t clients = area.Clients(), areaLength = area.Length();
    // The product is computed in 64 bits, so a large client count cannot wrap around 32 bits.
    const uint64_t length = clientArray + uint64_t(clients) * kClientBytes;
    if (ra + length > systemPage || ra + uint64_t(areaLength) > systemPage || length > areaLength) {
        EngineLog("$LogFile restart area is out of bounds of the system page size specified by the restart page "
                  "header and/or the specified restart area length is inconsistent.\n");
        return false;
    }
    const uint16_t freeList = area.FreeList(), inUse = area.InUseList();
    // Each list head must be empty or index an existing client.
    if ((freeList != kNoClient && freeList >= clients) || (inUse != kNoClient && inUse >= clients)) {
        EngineLog("$LogFile restart area specifies overflowing client free and/or in use lists.\n");
        return false;
    }
    uint64_t fileSize = area.FileSize();
    uint32_t bits = 0;
    // Counts the significant bits of the file size. 4 MiB (0x400000) has 23, so the area must give
    // 67 − 23 = 44.
    while (fileSize) {
        fileSize >>= 1;
        ++bits;
    }
    if (area.SeqNumberBits() != 67 - bits) {
        EngineLog("$LogFile restart area specifies inconsistent sequence number bits.\n");
        return false;
    }
    if (area.RecordHeaderLength() % 8) {
        EngineLog("$LogFile restart area specifies inconsistent log record header length.\n");
        return false;
    }
    if (area.PageDataOffset() % 8) {
        EngineLog("$LogFile restart area specifies inconsistent log page data offset.\n");
        return false;
    }
    return true;
}

bool ntfs_check_log_client_array(plm::ByteView page) {
    const NtfsRestartPageView header{page};
    const NtfsRestartAreaView area = header.Area();
    const uint64_t array = header.RestartAreaOffset() + uint64_t(area.ClientArray());
    const uint32_t clients = area.Clients();
    uint32_t budget = clients;
    // The free list is walked first, then the in-use list.
    for (uint16_t head : {area.FreeList(), area.InUseList()}) {
        bool first = true;
        for (uint16_t idx = head; idx != kNoClient; first = false) {
            const uint64_t at = array + uint64_t(idx) * kClientBytes;
            const NtfsLogClientView client{page.Sub(at, kClientBytes)};
            // The || order matters: the entry's fields are read only after idx and budget pass and
            // Has confirms that the entry lies in the page. The budget is shared by both lists, so
            // a loop among entries fails once the client count is used up instead of looping
            // forever.
            if (idx >= clients || budget == 0 || !page.Has(at, kClientBytes) ||
                (first && client.PrevClient() != kNoClient)) {
                EngineLog("$LogFile log client array is corrupt.\n");
                return false;
            }
            --budget;
            idx = client.NextClient();
        }
    }
    return true;
}

int ntfs_check_and_load_restart_page(const NtfsLogRead& read, int64_t dataSize, plm::ByteView first, int64_t pos,
                                     std::vector<uint8_t>* page, int64_t* lsn) {
    // Returns 0 or an error code, not -1. The invalid code means no restart page is here, and the
    // caller moves on.
    if (!ntfs_check_restart_page_header(first, pos) || !ntfs_check_restart_area(first)) return kNtfsErrInvalid;
    const uint32_t systemPage = NtfsRestartPageView{first}.SystemPageSize();
    // A page is part of the journal: one that would reach past it is not a
    // restart page, and its size must not make us allocate gigabytes.
    if (pos < 0 || pos > dataSize || int64_t(systemPage) > dataSize - pos) return kNtfsErrInvalid;
    std::vector<uint8_t> copy;
    try {
        copy.assign(systemPage, 0);
    } catch (const std::bad_alloc&) {
        return kNtfsErrNoMemory;
    }
    // The header check has already rejected sizes under 512, so a page not larger than kBlock is
    // exactly the block read before.
    if (systemPage > kBlock) {
        if (read(pos, systemPage, copy.data()) != int64_t(systemPage)) {
            EngineLog("Failed to read whole restart page into the buffer.\n");
            return kNtfsErrIo;
        }
    } else {
        first.Copy(0, copy.data(), kBlock);  // raw: the whole first block, a byte copy
    }
    const plm::ByteView view(copy.data(), copy.size());
    const uint32_t ra = NtfsRestartPageView{view}.RestartAreaOffset();
    const NtfsRestartAreaView area{view.From(ra)};  // its fields read as the fix-up leaves them
    // A failed ntfs_mst_post_read_fixup rejects the page only when the restart area reaches word
    // 510 or beyond. An area that ends before it is not touched by the update sequence.
    if (!ChkdWithoutArray(view) && ntfs_mst_post_read_fixup(copy.data(), systemPage) != 0 &&
        ra + uint32_t(area.Length()) > kFirstProtected) {
        EngineLog("Multi sector transfer error detected in $LogFile restart page.\n");
        return kNtfsErrInvalid;
    }
    // A torn sequence leaves "BAAD" in the magic; the page was a restart page all the same.
    if (area.InUseList() != kNoClient && !ntfs_check_log_client_array(view)) return kNtfsErrInvalid;
    if (lsn)
        *lsn = static_cast<int64_t>(IsChkd(first) ? NtfsRestartPageView{first}.ChkdskLsn() : area.CurrentLsn());
    if (page) *page = std::move(copy);
    return 0;
}

bool CheckNtfsLogFileData(const NtfsLogRead& read, int64_t dataSize, int* empty, std::vector<uint8_t>* page) {
    // A journal already seen as empty is not scanned again.
    if (empty && *empty) return true;
    int64_t size = dataSize < 0 ? 0 : dataSize > kMaxConsidered ? kMaxConsidered : dataSize;
    // Clamping and rounding down: 1000000 bytes becomes 999424 (244 pages).
    size &= ~int64_t(kLogPage - 1);
    if (size < 2 * kLogPage || (size - 2 * kLogPage) / kLogPage < kMinRecordPages) {
        EngineLog("$LogFile is too small.\n");
        return false;
    }
    uint8_t buf[kBlock];
    bool isEmpty = true;
    std::vector<uint8_t> pages[2];
    int64_t lsns[2] = {0, 0};
    int found = 0;
    // Positions tried are 0, 512, 1024, 2048, 4096 and so on, doubling, so the second restart page
    // is met at its system page size whatever power of two that is.
    for (int64_t pos = 0; pos < size; pos = pos ? pos * 2 : kBlock) {
        if (read(pos, kBlock, buf) != kBlock) {
            EngineLog("Failed to read first NTFS_BLOCK_SIZE bytes of potential restart page.\n");
            return false;
        }
        plm::ByteView v(buf, kBlock);
        // An all-0xFF magic marks a page that was never written. One seen after a written page
        // ends the scan.
        if (NtfsRestartPageView{v}.Magic() != 0xFFFFFFFF) isEmpty = false;
        else if (!isEmpty) break;
        // A log record page means the restart pages are behind us.
        if (MagicIs(v, "RCRD")) break;
        if (!MagicIs(v, "RSTR") && !IsChkd(v)) continue;
        const int r = ntfs_check_and_load_restart_page(read, size, v, pos, &pages[found], &lsns[found]);
        // An invalid candidate is skipped. Read and memory errors end the check.
        if (r == kNtfsErrInvalid) continue;
        if (r != 0) return false;
        ++found;
        // After a page at 0 the scan goes on for the second copy. A first page found elsewhere, or
        // a second page, ends it.
        if (pos != 0 || found == 2) break;
    }
    if (isEmpty) {
        if (empty) *empty = 1;
        return true;
    }
    if (found == 0) {
        EngineLog("Did not find any restart pages in $LogFile and it was not empty.\n");
        return false;
    }
    // The second page wins only with a strictly greater LSN. Equal LSNs keep the first.
    const int keep = found == 2 && lsns[1] > lsns[0] ? 1 : 0;
    if (page) *page = std::move(pages[keep]);
    return true;
}

bool IsNtfsLogFileClean(int empty, const std::vector<uint8_t>* page) {
    if (empty) return true;
    if (!page || page->empty()) {
        EngineLog("Restart page header is NULL.\n");
        return false;
    }
    plm::ByteView v(page->data(), page->size());
    if (!MagicIs(v, "RSTR") && !IsChkd(v)) {
        EngineLog("Restart page buffer is invalid.\nThis is probably a bug in that the $LogFile should have been "
                  "\nconsistency checked before calling this function.\n");
        return false;
    }
    const NtfsRestartAreaView area = NtfsRestartPageView{v}.Area();
    // The journal is clean when no client is in use or the restart area's clean flag is set.
    return area.InUseList() == kNoClient || (area.Flags() & kVolumeClean);
}

// ---- over a mounted volume -----------------------------------------------------

namespace {

ntfs_volume* VolumeOf(const ntfs_attr* attr) { return attr && attr->inode ? attr->inode->volume : nullptr; }

} // namespace

bool ntfs_check_logfile(ntfs_attr* attr, std::vector<uint8_t>* page, uint64_t partitionOffset) {
    ntfs_volume* vol = VolumeOf(attr);
    if (!vol) return false;
    // The lambda keeps the attribute pointer, so it is valid only during this call.
    NtfsLogRead read = [attr, partitionOffset](int64_t pos, int64_t count, void* buf) {
        return ntfs_attr_pread(attr, pos, count, buf, partitionOffset);
    };
    // The volume's flag is passed in, so an empty result is remembered on the volume.
    return CheckNtfsLogFileData(read, attr->dataSize, &vol->logFileEmpty, page);
}

bool ntfs_is_logfile_clean(ntfs_attr* attr, const std::vector<uint8_t>* page) {
    ntfs_volume* vol = VolumeOf(attr);
    return IsNtfsLogFileClean(vol ? vol->logFileEmpty : 0, page);
}

int ntfs_volume_check_logfile(ntfs_volume* volume, uint64_t partitionOffset) {
    if (!volume) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    ntfs_inode* ni = ntfs_inode_open(volume, kNtfsLogFileRecord, partitionOffset);
    if (!ni) {
        EngineLog("Failed to open inode FILE_LogFile.\n");
        g_ntfs_errno = kNtfsErrIo;
        return -1;
    }
    int32_t error = 0;
    ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, partitionOffset);
    if (!na) {
        EngineLog("Failed to open $FILE_LogFile/$DATA\n");
        error = kNtfsErrIo;
    } else {
        std::vector<uint8_t> page;
        // The clean test runs only after a successful check has filled the page. A failed check or
        // an unclean journal both give not-supported.
        if (!ntfs_check_logfile(na, &page, partitionOffset) || !ntfs_is_logfile_clean(na, &page))
            error = kNtfsErrNotSupported;
        ntfs_attr_close(na);
    }
    // The inode is closed on every path after it was opened, and the result of the close is not
    // looked at.
    ntfs_inode_close(ni, partitionOffset);
    if (!error) return 0;
    g_ntfs_errno = error;
    return -1;
}
