#include "ntfs/volume/NtfsMftRecord.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsRecordZero.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/ByteView.h"

namespace {

constexpr uint32_t kSector = 512;

bool Magic(const uint8_t* record, const char* magic) { return std::memcmp(record, magic, 4) == 0; }

// The array offset and count when the layout fits the record: whole
// sectors, an even offset, one unit per sector and the sequence number, all
// inside the record.
bool Layout(const uint8_t* record, uint32_t size, uint16_t& offset, uint16_t& count) {
    const plm::ByteView v(record, size);
    if (size == 0 || size % kSector) return false;
    const NtfsRecordHeader header{v};  // whole sectors: the header lies inside
    offset = header.UsaOffset();
    count = header.UsaCount();
    return (offset & 1) == 0 && count >= 1 && uint32_t(count - 1) == size / kSector &&
           v.Has(offset, uint64_t(count) * 2);
}

constexpr int64_t kMftWindowBytes = 64 * 1024;

// The records [m, m + count) lie inside $MFT's initialized data.
bool RecordsInside(const ntfs_volume* volume, uint64_t m, int64_t count) {
    const uint64_t records = static_cast<uint64_t>(volume->mftData->initializedSize) / volume->mftRecordSize;
    return m <= records && static_cast<uint64_t>(count) <= records - m;
}

// How many of the bytes [pos, pos + count) of $MFT's data its runlist
// already maps, from pos on without a gap. A record is never read through a
// runlist that must first be mapped: the mapping may itself need an
// extension record of $MFT, and a record that lies where only it could map
// would be looked for without end.
int64_t MappedBytes(const ntfs_volume* volume, int64_t pos, int64_t count) {
    const runlist_element* rl = volume->mftData->runlist;
    if (!rl || count <= 0) return 0;
    const uint32_t bits = volume->clusterSizeBits;
    int64_t first = pos >> bits;
    for (; rl->length > 0; ++rl) {
        const int64_t end = rl->vcn + rl->length;
        if (end <= first) continue;
        if (rl->vcn > first || rl->lcn < LCN_HOLE) break;
        first = end;
        if ((first << bits) - pos >= count) return count;
    }
    return std::max<int64_t>((first << bits) - pos, 0);
}

bool ArgumentsFit(const ntfs_volume* volume, const void* buf, uint64_t mref, int64_t count) {
    return volume && volume->mftData && volume->mftRecordSize && buf && count >= 0 &&
           volume->mftData->initializedSize >= 0 && RecordsInside(volume, mref & kNtfsRecordNumberMask, count);
}

// Writes `count` bytes at byte `pos` of a non-resident attribute through its
// runlist. A hole or a run past the runlist cannot take data: -24. With
// `puttingBack`, the bytes are what a failed write may have torn: sectors
// that refuse count when they hold them already (ntfs_pwrite_or_same).
bool WriteThroughRuns(ntfs_attr* attr, int64_t pos, uint32_t count, const uint8_t* bytes, uint64_t partitionOffset,
                      bool puttingBack = false) {
    ntfs_volume* volume = attr->inode->volume;
    const uint32_t bits = volume->clusterSizeBits;
    while (count) {
        const runlist_element* run = ntfs_attr_find_vcn(attr, pos >> bits, partitionOffset);
        if (!run || run->lcn < 0) {
            g_ntfs_errno = kNtfsErrIo;
            return false;
        }
        const int64_t inRun = pos - (run->vcn << bits);
        const int64_t chunk = std::min<int64_t>(count, (run->length << bits) - inRun);
        if (chunk <= 0) {
            g_ntfs_errno = kNtfsErrIo;
            return false;
        }
        if (puttingBack && !volume->readOnly) {
            if (!ntfs_pwrite_or_same(volume->device, (run->lcn << bits) + inRun, chunk, bytes, partitionOffset)) {
                g_ntfs_errno = kNtfsErrIo;
                return false;
            }
        } else if (!volume->readOnly) {
            const int64_t put = ntfs_pwrite(volume->device, (run->lcn << bits) + inRun, chunk, bytes, partitionOffset);
            if (put != chunk) {
                if (put >= 0) g_ntfs_errno = kNtfsErrIo;
                return false;
            }
        }
        pos += chunk;
        bytes += chunk;
        count -= static_cast<uint32_t>(chunk);
    }
    return true;
}

// Writes whole records at byte `pos` of the attribute, each under a new
// update sequence that is taken back afterwards (the caller's bytes end as
// they were, bar the sequence number). Records written, or -1 when none was.
int64_t WriteRecords(ntfs_attr* attr, int64_t pos, int64_t count, uint32_t size, uint8_t* buf,
                     uint64_t partitionOffset) {
    int64_t written = 0;
    for (; written < count; ++written) {
        uint8_t* record = buf + written * size;
        if (ntfs_mst_pre_write_fixup(record, size) != 0) break;
        const bool ok = WriteThroughRuns(attr, pos + written * size, size, record, partitionOffset);
        ntfs_mst_post_write_fixup(record, size);
        if (!ok) break;
    }
    return written || !count ? written : -1;
}

// Raw bytes of records [pos, pos + count records) of $MFT and of the first
// `mirrored` of them in $MFTMirr, read before a write, to put back records a
// failed write tore. Nothing is kept when they cannot be read.
class RecordsAsOnDisk {
public:
    RecordsAsOnDisk(ntfs_volume* volume, int64_t pos, int64_t count, int64_t mirrored, uint64_t partitionOffset)
        : m_pos(pos), m_size(volume->mftRecordSize) {
        const NtfsErrnoKeeper keep;
        Read(volume->mftData, count, m_mft, partitionOffset);
        if (mirrored) Read(volume->mirrorData, mirrored, m_mirror, partitionOffset);
    }
    // Records [first, first + n) of `attr` ($MFT's or $MFTMirr's data) as they were.
    void PutBack(ntfs_attr* attr, int64_t first, int64_t n, uint64_t partitionOffset) const {
        const std::vector<uint8_t>& kept = attr == attr->inode->volume->mftData ? m_mft : m_mirror;
        if (n <= 0) return;
        const NtfsErrnoKeeper keep;
        const uint64_t from = uint64_t(first) * m_size, bytes = uint64_t(n) * m_size;
        if (from + bytes <= kept.size() &&
            WriteThroughRuns(attr, m_pos + int64_t(from), uint32_t(bytes), kept.data() + from, partitionOffset, true))
            return;
        EngineLog("Record %lld could not be put back as it was on disk: it may be damaged.",
                  static_cast<long long>((m_pos + int64_t(from)) / m_size));
    }

private:
    void Read(ntfs_attr* attr, int64_t count, std::vector<uint8_t>& out, uint64_t partitionOffset) {
        if (!attr || count <= 0) return;
        out.resize(size_t(count) * m_size);
        if (ntfs_attr_pread(attr, m_pos, int64_t(out.size()), out.data(), partitionOffset) != int64_t(out.size()))
            out.clear();
    }

    int64_t m_pos;
    uint32_t m_size;
    std::vector<uint8_t> m_mft, m_mirror;
};

} // namespace

struct NtfsMftWindow {
    int64_t start;   // byte of $MFT's data
    int64_t from;    // the first byte held: start, or past record 0
    int64_t bytes;   // held up to start + bytes
    uint8_t data[kMftWindowBytes];
};

namespace {

// Copies the records at byte `pos` of $MFT's data from the volume's window,
// reading the window that holds them first when needed. False when they do
// not lie in one window or it cannot be read (the caller then reads them
// itself).
bool FromWindow(ntfs_volume* volume, int64_t pos, int64_t bytes, uint8_t* out, uint64_t partitionOffset) {
    const int64_t start = pos / kMftWindowBytes * kMftWindowBytes;
    if (pos + bytes > start + kMftWindowBytes) return false;
    NtfsMftWindow* w = volume->mftWindow;
    if (!w || w->start != start || pos < w->from || pos + bytes > start + w->bytes) {
        if (!w && !(w = volume->mftWindow = static_cast<NtfsMftWindow*>(std::malloc(sizeof(NtfsMftWindow)))))
            return false;
        const int64_t want =
            MappedBytes(volume, start, std::min(kMftWindowBytes, volume->mftData->initializedSize - start));
        // Mounted for reading, record 0 is the copy the start-up took: the
        // window leaves its bytes out, so that a bad sector there is not
        // asked for again with every record near it.
        const int64_t skip =
            volume->kind == NtfsMountKind::ForReading && start == 0 ? std::min<int64_t>(volume->mftRecordSize, want) : 0;
        NtfsErrnoKeeper keep;
        const int64_t got =
            want > skip ? ntfs_attr_pread(volume->mftData, start + skip, want - skip, w->data + skip, partitionOffset) : 0;
        w->start = start;
        w->from = start + skip;
        w->bytes = got > 0 ? skip + got : 0;
        if (pos < w->from || pos + bytes > start + w->bytes) return false;
    }
    std::memcpy(out, w->data + (pos - start), static_cast<size_t>(bytes));
    return true;
}

} // namespace

void ntfs_mft_window_drop(ntfs_volume* volume) {
    if (!volume) return;
    std::free(volume->mftWindow);
    volume->mftWindow = nullptr;
}

bool ntfs_mst_layout_fits(const uint8_t* record, uint32_t size) {
    uint16_t offset = 0, count = 0;
    return record && Layout(record, size, offset, count);
}

int ntfs_mst_post_read_fixup(uint8_t* record, uint32_t size) {
    uint16_t offset = 0, count = 0;
    if (!record || !Layout(record, size, offset, count)) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    if (FixNtfsStrides(record, size) != NtfsFixupResult::Repaired) {
        std::memcpy(record, "BAAD", 4);
        g_ntfs_errno = kNtfsErrIo;
        return -1;
    }
    return 0;
}

int ntfs_mst_pre_write_fixup(uint8_t* record, uint32_t size) {
    uint16_t offset = 0, count = 0;
    if (!record || size < 4 || Magic(record, "BAAD") || Magic(record, "HOLE") || !Layout(record, size, offset, count)) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    // The update sequence works on the bytes themselves: its array (checked
    // by Layout) and the last two bytes of every sector.
    uint16_t usn = NtfsUpdateSequenceNumber(plm::ByteView(record, size));
    usn = usn >= 0xFFFE ? 1 : static_cast<uint16_t>(usn + 1);
    SetNtfsUpdateSequenceNumber(NtfsFieldSpan(record, size), usn);
    for (uint32_t k = 1; k < count; ++k) {
        uint8_t* end = record + k * kSector - 2;
        record[offset + 2 * k] = end[0];  // raw: the fix-up saves the sector's last bytes
        record[offset + 2 * k + 1] = end[1];  // raw: the fix-up saves the sector's last bytes
        end[0] = static_cast<uint8_t>(usn);  // raw: the fix-up stamps the sector's end
        end[1] = static_cast<uint8_t>(usn >> 8);  // raw: the fix-up stamps the sector's end
    }
    return 0;
}

void ntfs_mst_post_write_fixup(uint8_t* record, uint32_t size) {
    uint16_t offset = 0, count = 0;
    if (!record || !Layout(record, size, offset, count)) return;
    // Raw bytes: the array's saved values go back to the sector ends.
    for (uint32_t k = 1; k < count; ++k) {
        uint8_t* end = record + k * kSector - 2;
        end[0] = record[offset + 2 * k];      // raw: the fix-up puts the sector's last bytes back
        end[1] = record[offset + 2 * k + 1];  // raw: the fix-up puts the sector's last bytes back
    }
}

int64_t ntfs_mst_pread(NtfsDevice* dev, int64_t pos, int64_t count, uint32_t size, void* buf,
                       uint64_t partitionOffset) {
    if (size < kSector || (size & (size - 1)) || count < 0 || count > INT64_MAX / size) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    const int64_t got = ntfs_pread(dev, pos, count * size, buf, partitionOffset);
    if (got < 0) return got;
    const int64_t records = got / size;
    auto* bytes = static_cast<uint8_t*>(buf);
    {
        // A torn record is the caller's to see by its magic, not a failure here.
        NtfsErrnoKeeper keep;
        for (int64_t i = 0; i < records; ++i) ntfs_mst_post_read_fixup(bytes + i * size, size);
    }
    return records;
}

uint32_t ntfs_mft_record_get_data_size(const uint8_t* record) {
    if (!record || !Magic(record, "FILE")) return 0;
    return NtfsRecordHeaderOf(record).BytesInUse();
}

bool ntfs_mft_copy_is_record(const uint8_t* record, uint32_t size) {
    if (!record) return false;
    return !(NtfsRecordHeader{plm::ByteView(record, size)}.Flags() & ntfshelp::kInUse) || Magic(record, "FILE");
}

bool ntfs_mft_copy_passes(const uint8_t* record, uint32_t size, uint64_t number) {
    // Record 0 maps the $MFT itself: its copies are judged by the rule every
    // reader of the volume chooses between them by.
    if (number == 0) return record && JudgeNtfsRecordZero(record, size).passes;
    return ntfs_mft_copy_is_record(record, size);
}

namespace {

// Copy `number` of $MFTMirr, read straight from the device into `out`:
// true when it read whole. The mirror is one run at the cluster the boot
// sector names (the start-up refuses any other): its records are read from
// there, also before $MFTMirr's own record has been read.
bool ReadMirrorCopy(ntfs_volume* volume, uint64_t number, uint8_t* out, uint64_t partitionOffset) {
    if (number >= static_cast<uint64_t>(std::max(volume->mirrorSize, 0))) return false;
    const NtfsErrnoKeeper keep;
    // Unsigned, so that a cluster number no volume has wraps instead of
    // overflowing; the read refuses any position outside the volume.
    const int64_t pos = static_cast<int64_t>(static_cast<uint64_t>(volume->mirrorCluster) * volume->clusterSize +
                                             number * volume->mftRecordSize);
    return ntfs_mst_pread(volume->device, pos, 1, volume->mftRecordSize, out, partitionOffset) == 1;
}

// The copy of record `number` (below the mirror size) that $MFTMirr holds,
// into `out` when it reads whole and passes ntfs_mft_copy_passes.
bool MirrorCopyServes(ntfs_volume* volume, uint64_t number, uint8_t* out, uint64_t partitionOffset) {
    std::vector<uint8_t> copy(volume->mftRecordSize);
    if (!ReadMirrorCopy(volume, number, copy.data(), partitionOffset) ||
        !ntfs_mft_copy_passes(copy.data(), volume->mftRecordSize, number))
        return false;
    std::memcpy(out, copy.data(), copy.size());
    return true;
}

// What one copy of record 0 maps, for the log.
std::string RecordZeroText(const NtfsRecordZeroCopy& r) {
    if (!r.read) return "it is unreadable";
    if (!r.file) return "it does not read whole as a \"FILE\" record";
    if (!r.mapped) return "its runs map no cluster";
    char text[120];
    std::snprintf(text, sizeof text, "its runs map %llu of the %llu clusters its header names",
                  static_cast<unsigned long long>(r.mapped), static_cast<unsigned long long>(r.named));
    return text;
}

} // namespace

int64_t ntfs_mft_record0_copy(ntfs_volume* volume, int copy, uint8_t* out, uint64_t partitionOffset) {
    if (!volume || !out || copy < 0 || copy > 1) return -1;
    const uint32_t size = volume->mftRecordSize;
    if (!volume->recordZero && !(volume->recordZero = new (std::nothrow) NtfsRecordZeroKept)) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return -1;
    }
    NtfsRecordZeroKept::Copy& kept = volume->recordZero->copies[copy];
    if (kept.held.size() != size) {
        kept.held.assign(size, 0);
        if (copy == 0) {
            kept.got = ntfs_mst_pread(volume->device, volume->mftCluster * volume->clusterSize, 1, size,
                                      kept.held.data(), partitionOffset);
        } else {
            kept.got = ReadMirrorCopy(volume, 0, kept.held.data(), partitionOffset) ? 1 : -1;
        }
    }
    std::memcpy(out, kept.held.data(), size);
    return kept.got;
}

int ntfs_mft_record0_choose(ntfs_volume* volume, uint8_t* out, uint64_t partitionOffset) {
    if (!volume || !out) return -1;
    const NtfsRecordZeroChoice choice = ChooseNtfsRecordZero(
        volume->mftRecordSize,
        [&](int copy, uint8_t* bytes) { return ntfs_mft_record0_copy(volume, copy, bytes, partitionOffset) == 1; },
        out);
    if (volume->recordZero) volume->recordZero->taken = choice.taken;
    if (choice.mirrorRead && !choice.copies[1].passes) {
        const std::string texts[2] = {RecordZeroText(choice.copies[0]), RecordZeroText(choice.copies[1])};
        const std::string where = texts[0] == texts[1] ? texts[0] + " in both copies"
                                                       : "in $MFT " + texts[0] + ", in $MFTMirr " + texts[1];
        const char* taken = choice.taken < 0    ? "neither copy serves"
                            : choice.taken == 0 ? "the copy in $MFT is taken"
                                                : "the copy in $MFTMirr is taken";
        EngineLog("MFT record 0: %s; %s.", where.c_str(), taken);
    }
    return choice.taken;
}

void ntfs_mft_record0_drop(ntfs_volume* volume) {
    if (!volume) return;
    delete volume->recordZero;
    volume->recordZero = nullptr;
}

namespace {

int ReadThroughMft(ntfs_volume* volume, uint64_t m, int64_t count, void* buf, uint64_t partitionOffset) {
    const uint32_t size = volume->mftRecordSize;
    const int64_t pos = static_cast<int64_t>(m * size);
    if (MappedBytes(volume, pos, count * size) != count * size) {
        g_ntfs_errno = kNtfsErrIo;
        EngineLog("Error reading $Mft record(s)");
        return -1;
    }
    auto* bytes = static_cast<uint8_t*>(buf);
    if (FromWindow(volume, pos, count * size, bytes, partitionOffset)) {
        // A torn record keeps "BAAD" for the caller to see, as a direct read leaves it.
        NtfsErrnoKeeper keep;
        for (int64_t i = 0; i < count; ++i) ntfs_mst_post_read_fixup(bytes + i * size, size);
        return 0;
    }
    const int64_t got = ntfs_attr_mst_pread(volume->mftData, pos, count, size, buf, partitionOffset);
    if (got == count) return 0;
    if (got != -1) g_ntfs_errno = kNtfsErrIo;
    EngineLog(got < 0 ? "Error reading $Mft record(s)" : "Error: partition is smaller than it should be!\n");
    return -1;
}

// One record below the mirror size on a volume mounted for reading: the
// copy in $MFT when it serves, else the one in $MFTMirr when that does, else
// what $MFT gave. Record 0 is the copy the start-up took, never asked of the
// disk again.
int ReadEitherCopy(ntfs_volume* volume, uint64_t m, uint8_t* out, uint64_t partitionOffset) {
    if (m == 0) {
        const NtfsRecordZeroKept* kept = volume->recordZero;
        if (!kept || kept->taken < 0) {
            g_ntfs_errno = kNtfsErrIo;
            return -1;
        }
        std::memcpy(out, kept->copies[kept->taken].held.data(), volume->mftRecordSize);
        return 0;
    }
    const int got = ReadThroughMft(volume, m, 1, out, partitionOffset);
    if (got == 0 && ntfs_mft_copy_passes(out, volume->mftRecordSize, m)) return 0;
    return MirrorCopyServes(volume, m, out, partitionOffset) ? 0 : got;
}

} // namespace

int ntfs_mft_records_read(ntfs_volume* volume, uint64_t mref, int64_t count, void* buf, uint64_t partitionOffset) {
    if (!ArgumentsFit(volume, buf, mref, count)) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    const uint64_t m = mref & kNtfsRecordNumberMask;
    const uint64_t mirrored = static_cast<uint64_t>(std::max(volume->mirrorSize, 0));
    if (volume->kind != NtfsMountKind::ForReading || m >= mirrored || count == 0)
        return ReadThroughMft(volume, m, count, buf, partitionOffset);
    // Each mirrored record on its own, so that a copy that does not serve
    // costs only itself.
    const uint32_t size = volume->mftRecordSize;
    auto* bytes = static_cast<uint8_t*>(buf);
    const int64_t first = std::min<int64_t>(count, static_cast<int64_t>(mirrored - m));
    for (int64_t k = 0; k < first; ++k)
        if (ReadEitherCopy(volume, m + k, bytes + k * size, partitionOffset) != 0) return -1;
    return first == count ? 0 : ReadThroughMft(volume, m + first, count - first, bytes + first * size, partitionOffset);
}

int ntfs_mft_record_read(ntfs_volume* volume, uint64_t mref, void* buf, uint64_t partitionOffset) {
    return ntfs_mft_records_read(volume, mref, 1, buf, partitionOffset);
}

int ntfs_mft_records_write(ntfs_volume* volume, uint64_t mref, int64_t count, void* buf, uint64_t partitionOffset) {
    if (!ArgumentsFit(volume, buf, mref, count) || volume->mirrorSize <= 0) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    const uint32_t size = volume->mftRecordSize;
    const uint64_t m = mref & kNtfsRecordNumberMask;
    const int64_t pos = static_cast<int64_t>(m * size);
    auto* bytes = static_cast<uint8_t*>(buf);
    // The mirrored records are copied before the write changes their
    // sequence numbers, so both copies go out under one update sequence.
    uint8_t* mirror = nullptr;
    int64_t mirrored = 0;
    if (m < static_cast<uint64_t>(volume->mirrorSize)) {
        if (!volume->mirrorData) {
            g_ntfs_errno = kNtfsErrInvalid;
            return -1;
        }
        mirrored = std::min<int64_t>(volume->mirrorSize - static_cast<int64_t>(m), count);
        mirror = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(mirrored) * size));
        if (!mirror) {
            g_ntfs_errno = kNtfsErrNoMemory;
            return -1;
        }
        std::memcpy(mirror, bytes, static_cast<size_t>(mirrored) * size);
    }
    // The records as they are on disk, raw: a write that fails may leave a
    // record torn (the sectors that took it under the new update sequence,
    // the others under the old), which no reader takes; these bytes put it
    // back whole. A protected write of them would tear it again.
    const RecordsAsOnDisk before(volume, pos, count, mirrored, partitionOffset);
    ntfs_mft_window_drop(volume);
    int32_t error = 0;
    const int64_t written = WriteRecords(volume->mftData, pos, count, size, bytes, partitionOffset);
    if (written != count) {
        if (written != -1) g_ntfs_errno = kNtfsErrIo;
        EngineLog(written < 0 ? "Error writing $Mft record(s)"
                              : "Error: partial write while writing $Mft record(s)!\n");
        error = g_ntfs_errno;
        before.PutBack(volume->mftData, std::max<int64_t>(written, 0), 1, partitionOffset);
    }
    if (mirror && written > 0) {
        const int64_t want = std::min(mirrored, written);
        const int64_t put = WriteRecords(volume->mirrorData, pos, want, size, mirror, partitionOffset);
        if (put != want) {
            if (put != -1) g_ntfs_errno = kNtfsErrIo;
            EngineLog("Write MFT sector error. Please make sure you have right property, or restart computer and try "
                      "again.");
            error = g_ntfs_errno;
            // The two copies must agree for the volume to mount: the records
            // the mirror did not take go back to what both held.
            const int64_t torn = std::max<int64_t>(put, 0);
            before.PutBack(volume->mirrorData, torn, 1, partitionOffset);
            before.PutBack(volume->mftData, torn, want - torn, partitionOffset);
        }
    }
    ntfs_mft_window_drop(volume);
    std::free(mirror);
    if (!error) return 0;
    g_ntfs_errno = error;
    return -1;
}

int ntfs_mft_record_write(ntfs_volume* volume, uint64_t mref, void* buf, uint64_t partitionOffset) {
    return ntfs_mft_records_write(volume, mref, 1, buf, partitionOffset);
}

int ntfs_mft_record_put_back(ntfs_volume* volume, uint64_t mref, const void* raw, uint64_t partitionOffset) {
    if (!ArgumentsFit(volume, raw, mref, 1)) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    const uint32_t size = volume->mftRecordSize;
    const int64_t pos = static_cast<int64_t>((mref & kNtfsRecordNumberMask) * size);
    ntfs_mft_window_drop(volume);
    const bool ok =
        WriteThroughRuns(volume->mftData, pos, size, static_cast<const uint8_t*>(raw), partitionOffset, true);
    ntfs_mft_window_drop(volume);
    return ok ? 0 : -1;
}

int ntfs_file_record_read(ntfs_volume* volume, uint64_t mref, uint8_t** record, uint8_t** attribute,
                          uint64_t partitionOffset) {
    if (!volume || !record) {
        g_ntfs_errno = kNtfsErrInvalid;
        return -1;
    }
    uint8_t* buf = *record;
    const bool owned = !buf;
    if (owned && !(buf = static_cast<uint8_t*>(std::malloc(volume->mftRecordSize)))) {
        g_ntfs_errno = kNtfsErrNoMemory;
        return -1;
    }
    if (ntfs_mft_record_read(volume, mref, buf, partitionOffset) != 0) {
        if (owned) std::free(buf);
        return -1;
    }
    // The volume's own records may be read whatever their magic; the
    // sequence number is checked whenever the reference carries one (the
    // record number decides, not the reference taken as a signed number).
    const NtfsRecordHeader header{plm::ByteView(buf, volume->mftRecordSize)};
    const uint64_t number = mref & kNtfsRecordNumberMask;
    const uint16_t sequence = static_cast<uint16_t>(mref >> 48);
    bool ok = number < static_cast<uint64_t>(kNtfsFirstUserRecord) || Magic(buf, "FILE");
    if (sequence && sequence != header.Sequence()) ok = false;
    const uint16_t first = header.FirstAttribute();
    if (first >= volume->mftRecordSize) ok = false;
    // The record writers grow attributes up to the bytes-allocated field:
    // one that claims more than the record would let them write past it.
    if (header.BytesAllocated() > volume->mftRecordSize) ok = false;
    if (!ok) {
        if (owned) std::free(buf);
        g_ntfs_errno = kNtfsErrIo;
        return -1;
    }
    *record = buf;
    if (attribute) *attribute = buf + first;
    return 0;
}

bool ntfs_mft_record_is_file(ntfs_volume* volume, uint64_t mref, uint64_t partitionOffset) {
    if (!volume) return false;
    auto* buf = static_cast<uint8_t*>(std::malloc(volume->mftRecordSize));
    if (!buf) return false;
    const bool file = ntfs_mft_record_read(volume, mref, buf, partitionOffset) == 0 && Magic(buf, "FILE");
    std::free(buf);
    return file;
}
