/*
 * Sets up the layout for a new NTFS volume before anything is written. `ValidateGeometry` fixes
 * the sector, cluster and record sizes on the volume. Allocated clusters are tracked as a sorted
 * linked list of disjoint extents. Each runlist it builds marks its clusters in that list: boot
 * region first, then the MFT bitmap, then `$MFT` and its mirror, then `$LogFile`. Each step reads
 * locations the one before it stored, so `InitBootRunlist` and `InitClusterBitmap` must run before
 * `InitMftRunlists`, and that before `InitLogFileRunlist`. `AllocateClusters` later takes free
 * clusters one by one, searching outward from the MFT zone.
 */
#include "ntfs/tools/NtfsFormatter.h"

#include <cstdlib>
#include <ctime>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/volume/NtfsEngineHelpers.h"

namespace {

using namespace ntfshelp;

// Floor of log2; e.g. 4096 gives 12 and 1 or 0 gives 0, so it is exact only for powers of two.
uint32_t Bits(uint64_t v) {
    uint32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

// A buffer size: to 8 bytes, then to a whole 512-byte sector.
int64_t BitmapBytes(int64_t bits) {
    // E.g. 1000 bits: 125 bytes, then 128, then 512.
    int64_t bytes = (bits + 7) / 8;
    bytes = (bytes + 7) & ~int64_t(7);
    return (bytes + 511) & ~int64_t(511);
}


} // namespace

int64_t CNtfsFormatter::UnixToNtfsTime(int64_t seconds, int64_t nanoseconds) {
    // Seconds become 100-nanosecond units, and the constant shifts the count from the Unix epoch
    // to the NTFS one.
    return seconds * 10000000 + 116444736000000000LL + nanoseconds / 100;
}

int64_t CNtfsFormatter::CurrentNtfsTime() { return UnixToNtfsTime(static_cast<int64_t>(std::time(nullptr)), 0); }

// One sector is kept back for the backup boot sector, or enough small sectors to make 512 bytes:
// 256-byte sectors give 2.
int64_t CNtfsFormatter::ReservedSectors(uint32_t sectorSize) { return sectorSize < 512 ? 512 / sectorSize : 1; }

int CNtfsFormatter::ValidateGeometry(ntfs_volume* v, int disk, int64_t startSector, uint32_t sectorSize,
                                     int64_t sectorCount) {
    if (sectorSize < 256 || sectorSize > 4096) {
        EngineLog("The sector size is invalid.  The minimum size is 256 bytes and the maximum is 4096 bytes,%s",
                  kRepairHint);
        return 0;
    }
    if (sectorCount < 0) {
        EngineLog("Couldn't determine the size of 0.\n");
        return 0;
    }
    // The backup boot sector lies in the partition's last 512 bytes (or last
    // sector), outside the volume.
    sectorCount -= ReservedSectors(sectorSize);
    m_qwStartSector = startSector;
    if (startSector < 0) {
        EngineLog("The partition start sector specified < 0");
        return 0;
    }
    if (startSector >= (int64_t(1) << 32)) {
        EngineLog("Invalid partition start sector.  Maximum is 4294967295 (2^32-1).\n");
        return 0;
    }
    const bool known = disk >= 0 && disk < kMaxDisks;
    m_qwSectorsPerTrack = known ? g_aDiskGeometry[disk].nSectorsPerTrack : 0;
    if (m_qwSectorsPerTrack > 65535) {
        EngineLog("Invalid number of sectors per track.  Maximum is 65535.\n %s", kRepairHint);
        return 0;
    }
    m_qwHeads = known ? g_aDiskGeometry[disk].nTracksPerCylinder : 0;
    if (m_qwHeads > 65535) {
        EngineLog("Invalid number of heads.  Maximum is 65535.\n %s", kRepairHint);
        return 0;
    }
    const int64_t volumeSize = sectorCount * int64_t(sectorSize);
    if (sectorCount < 0 || volumeSize < 1048576) {
        EngineLog("Device is too small.  Minimum NTFS volume size is 7MB.\n");
        return 0;
    }
    if (!v->clusterSize) {
        // Picks the smallest power of two from 4096 up that keeps the cluster count below 2^32,
        // giving up past 65535.
        uint32_t cluster = sectorSize > 4096 ? sectorSize : 4096;
        while (volumeSize / cluster >= (int64_t(1) << 32)) {
            cluster <<= 1;
            if (cluster > 65535) {
                EngineLog("Device is too large to hold an NTFS volume (maximum size is 256TiB).\n");
                return 0;
            }
        }
        v->clusterSize = cluster;
    }
    const uint32_t cs = v->clusterSize;
    if (!PowerOfTwo(cs)) {
        EngineLog("The cluster size is invalid.  It must be a power of two, e.g. 1024, 4096.\n");
        return 0;
    }
    if (cs < sectorSize) {
        EngineLog("The cluster size is invalid.  It must be equal to, or larger than, the sector size.\n");
        return 0;
    }
    if (cs > 128 * sectorSize) {
        EngineLog("The cluster size is invalid.  It cannot be more that 128 times the size of the sector size.\n");
        return 0;
    }
    if (cs > 65536) {
        EngineLog("The cluster size is invalid.  The maximum cluster size is 65536 bytes (64kiB).\n");
        return 0;
    }
    v->clusterSizeBits = Bits(cs);
    if (m_bEnableCompression && cs > 4096) {
        if (!m_bForce) {
            EngineLog("Windows cannot use compression when the cluster size is larger than 4096 bytes.\n");
            return 0;
        }
        m_bEnableCompression = 0;
    }
    v->clusterCount = volumeSize / cs;
    // Recomputes the sizes by division so that a wrapped multiplication shows up as a mismatch
    // instead of passing silently.
    if (sectorCount * int64_t(sectorSize) / cs != v->clusterCount || volumeSize / sectorSize != sectorCount ||
        volumeSize / cs != v->clusterCount) {
        EngineLog("Illegal combination of volume/cluster/sector size and/or cluster/sector number.\n");
        return 0;
    }
    if (v->clusterCount >= (int64_t(1) << 32)) {
        if (cs < 65536)
            EngineLog("Number of clusters exceeds 32 bits.  Please try again with a larger\ncluster size or leave "
                      "the cluster size unspecified and the smallest possible cluster size for the size of the "
                      "device will be used.\n");
        else
            EngineLog("Device is too large to hold an NTFS volume (maximum size is 256TiB).\n");
        return 0;
    }
    v->sectorSize = sectorSize;
    // Records are at least 1024 bytes and index blocks at least 4096, growing to one sector on
    // larger sectors.
    v->mftRecordSize = sectorSize > 1024 ? sectorSize : 1024;
    v->mftRecordSizeBits = Bits(v->mftRecordSize);
    v->indexRecordSize = sectorSize > 4096 ? sectorSize : 4096;
    v->indexRecordSizeBits = Bits(v->indexRecordSize);
    return 1;
}

AllocatedExtent* CNtfsFormatter::Predecessor(int64_t lcn) const {
    AllocatedExtent* pred = nullptr;
    // Relies on the list being sorted by lcn: stops at the first extent past `lcn`, leaving the
    // last one starting at or before it.
    for (AllocatedExtent* e = m_pExtents; e && e->lcn <= lcn; e = e->next) pred = e;
    return pred;
}

int CNtfsFormatter::AddAllocatedExtent(int64_t lcn, int64_t count) {
    if (count == 0) return 1;
    if (count < 0) return 0;
    AllocatedExtent* pred = Predecessor(lcn);
    AllocatedExtent* next = pred ? pred->next : m_pExtents;
    // An overlapping range is refused, not inserted: the list must stay a
    // set of disjoint extents, or the bitmap and the allocator would disagree
    // on which clusters are in use.
    if ((pred && pred->lcn + pred->count > lcn) || (next && lcn + count > next->lcn)) return 0;
    // A range that begins right where its predecessor ends extends that node; it is not merged
    // with a following adjacent node, so the list can hold touching neighbours.
    if (pred && pred->lcn + pred->count == lcn) {
        pred->count += count;
        return 1;
    }
    auto* node = static_cast<AllocatedExtent*>(std::malloc(sizeof(AllocatedExtent)));
    if (!node) return 0;
    *node = {lcn, count, next};
    if (pred) pred->next = node;
    else m_pExtents = node;
    return 1;
}

int CNtfsFormatter::RemoveAllocatedExtent(int64_t lcn, int64_t count) {
    int ok = 1;
    const int64_t end = lcn + count;
    bool again = true;
    // The scan restarts after every removal, because unlinking and re-adding change the links
    // being walked.
    while (again) {
        again = false;
        AllocatedExtent** link = &m_pExtents;
        for (AllocatedExtent* e = m_pExtents; e; link = &e->next, e = e->next) {
            const int64_t eEnd = e->lcn + e->count;
            if (eEnd <= lcn || e->lcn >= end) continue;
            *link = e->next;
            const AllocatedExtent old = *e;
            std::free(e);
            // Pieces outside the removed range are put back. E.g. extent [10,20) minus [12,15)
            // leaves [10,12) and [15,20); re-adding cannot overlap since the old node is already
            // gone.
            if (old.lcn < lcn && !AddAllocatedExtent(old.lcn, lcn - old.lcn)) ok = 0;
            if (eEnd > end && !AddAllocatedExtent(end, eEnd - end)) ok = 0;
            again = true;
            break;
        }
    }
    return ok;
}

void CNtfsFormatter::ReleaseRunlist(const runlist_element* rl) {
    // Walks until the terminator of length 0, and hole runs own no clusters, so they are skipped.
    for (; rl && rl->length; ++rl)
        if (rl->lcn != LCN_HOLE) RemoveAllocatedExtent(rl->lcn, rl->length);
}

int CNtfsFormatter::TestAndMarkCluster(int64_t lcn, int64_t count) {
    if (count != 1) return 0;
    const AllocatedExtent* pred = Predecessor(lcn);
    // Returns 1 when the cluster already lies inside its predecessor extent; otherwise the cluster
    // is marked in use and 0 means it was free.
    if (pred && lcn < pred->lcn + pred->count) return 1;
    AddAllocatedExtent(lcn, 1);
    return 0;
}

runlist_element* CNtfsFormatter::AllocateClusters(int64_t count) {
    // Capacity grows in 4096-byte steps; `used + 1` keeps one slot free for the terminator.
    constexpr int kStep = 4096 / sizeof(runlist_element);
    int capacity = kStep, used = 0;
    auto* rl = static_cast<runlist_element*>(std::malloc(capacity * sizeof(runlist_element)));
    if (!rl) return nullptr;
    int64_t taken = 0;
    int64_t end = m_pVolume ? m_pVolume->clusterCount : 0;
    bool grown = true;
    // Searches from the zone end to the previous limit, then halves the zone and searches below
    // it. E.g. zone end 4 scans [4,end), then [2,4), then [1,2), then stops at 0, so cluster 0 is
    // never offered.
    while (m_qwZoneEnd > 0 && grown) {
        for (int64_t c = m_qwZoneEnd; c < end && grown; ++c) {
            if (TestAndMarkCluster(c, 1)) continue;
            // A cluster right after the last run lengthens it; otherwise a new run starts with its
            // vcn equal to the clusters taken so far.
            if (used && rl[used - 1].lcn + rl[used - 1].length == c) {
                ++rl[used - 1].length;
            } else {
                if (used + 1 >= capacity) {
                    auto* more = static_cast<runlist_element*>(
                        std::realloc(rl, (capacity + kStep) * sizeof(runlist_element)));
                    if (!more) {
                        // The cluster just marked by `TestAndMarkCluster` is unmarked before
                        // giving up, since it is in no run yet.
                        RemoveAllocatedExtent(c, 1);
                        grown = false;
                        break;
                    }
                    rl = more;
                    capacity += kStep;
                }
                rl[used++] = {taken, c, 1};
            }
            if (++taken == count) {
                rl[used] = {count, 0, 0};
                return rl;
            }
        }
        end = m_qwZoneEnd;
        m_qwZoneEnd /= 2;
    }
    // On failure the partial runlist is terminated so `ReleaseRunlist` can unmark everything taken
    // before it is freed.
    rl[used] = {taken, LCN_HOLE, 0};
    ReleaseRunlist(rl);
    std::free(rl);
    return nullptr;
}

runlist_element* CNtfsFormatter::SingleRun(int64_t lcn, int64_t count) {
    auto* rl = static_cast<runlist_element*>(std::malloc(2 * sizeof(runlist_element)));
    if (!rl) return nullptr;
    // One run followed by a zero-length terminator whose vcn is the run's length.
    rl[0] = {0, lcn, count};
    rl[1] = {count, LCN_HOLE, 0};
    return rl;
}

int CNtfsFormatter::InitClusterBitmap() {
    const ntfs_volume& v = *m_pVolume;
    const int64_t bytes = BitmapBytes(v.clusterCount);
    m_nClusterBitmapSize = static_cast<int32_t>(bytes);
    // Bits past the last cluster, up to the end of the rounded buffer, are marked in use so the
    // allocator never hands them out. E.g. 1000 clusters make a 512-byte bitmap and mark
    // [1000,4096).
    if (!AddAllocatedExtent(v.clusterCount, bytes * 8 - v.clusterCount)) return 0;
    // `$MFT` starts with room for 27 records or one cluster, whichever is larger: 27648 bytes with
    // 1024-byte records and 4096-byte clusters.
    m_nMftSize = static_cast<int32_t>(27 * v.mftRecordSize > v.clusterSize ? 27 * v.mftRecordSize : v.clusterSize);
    m_nMftBitmapSize = static_cast<int32_t>(BitmapBytes(m_nMftSize / v.mftRecordSize));
    m_pMftBitmap = static_cast<uint8_t*>(std::calloc(m_nMftBitmapSize, 1));
    if (!m_pMftBitmap) return 0;
    // The MFT bitmap takes the first cluster after the first 8192 bytes, the same count of
    // clusters that `InitBootRunlist` reserves: lcn 2 for 4096-byte clusters, 16 for 512-byte
    // ones.
    const int64_t lcn = (v.clusterSize + 8191) / v.clusterSize;
    m_pRlMftBitmap = SingleRun(lcn, 1);
    return m_pRlMftBitmap && AddAllocatedExtent(lcn, 1);
}

int CNtfsFormatter::InitMftRunlists(int64_t sectorCount) {
    const ntfs_volume& v = *m_pVolume;
    m_qwMftLcn = m_pRlMftBitmap[0].lcn + m_pRlMftBitmap[0].length;
    // `$MFT` follows the MFT bitmap but starts no earlier than 16384 bytes in: with 512-byte
    // clusters, 17 becomes 32. Its start is also where `AllocateClusters` begins searching.
    if (m_qwMftLcn * v.clusterSize < 16384) m_qwMftLcn = (v.clusterSize + 16383) / v.clusterSize;
    m_qwZoneEnd = m_qwMftLcn;
    const int64_t mftClusters = (m_nMftSize + v.clusterSize - 1) / v.clusterSize;
    m_pRlMft = SingleRun(m_qwMftLcn, mftClusters);
    if (!m_pRlMft || !AddAllocatedExtent(m_qwMftLcn, mftClusters)) return 0;
    // The mirror goes near the middle, at half of `sectorCount` times 512 bytes, and holds four
    // records rounded up to whole clusters.
    m_qwMftMirrLcn = (sectorCount * 512 / 2) / v.clusterSize;
    const int64_t mirrClusters = (4 * int64_t(v.mftRecordSize) + v.clusterSize - 1) / v.clusterSize;
    m_pRlMftMirr = SingleRun(m_qwMftMirrLcn, mirrClusters);
    if (!m_pRlMftMirr || !AddAllocatedExtent(m_qwMftMirrLcn, mirrClusters)) return 0;
    // `$LogFile` is placed directly after the mirror.
    m_qwLogFileLcn = m_qwMftMirrLcn + mirrClusters;
    return 1;
}

int CNtfsFormatter::InitLogFileRunlist() {
    const ntfs_volume& v = *m_pVolume;
    const int64_t volumeSize = v.clusterCount * v.clusterSize;
    // Size steps with the volume: e.g. a 100 MiB volume gets 2 MiB. It is then halved until it
    // ends before the last cluster, and rounded up to whole clusters.
    int64_t size = volumeSize < 2 * 1048576 ? 256 * 1024
                   : volumeSize < 4000000   ? 512 * 1024
                   : volumeSize <= 200 * 1048576LL ? 2 * 1048576
                                                   : 64 * 1048576;
    while (size && m_qwLogFileLcn + size / v.clusterSize >= v.clusterCount) size /= 2;
    size = (size + v.clusterSize - 1) / v.clusterSize * v.clusterSize;
    // A log that cannot keep 256 KiB fails the format.
    if (size < 256 * 1024) return 0;
    m_nLogFileSize = static_cast<int32_t>(size);
    m_pRlLogFile = SingleRun(m_qwLogFileLcn, size / v.clusterSize);
    return m_pRlLogFile && AddAllocatedExtent(m_qwLogFileLcn, size / v.clusterSize);
}

int CNtfsFormatter::InitBootRunlist() {
    const int64_t count = (m_pVolume->clusterSize + 8191) / m_pVolume->clusterSize;
    m_pRlBoot = SingleRun(0, count);
    return m_pRlBoot && AddAllocatedExtent(0, count);
}

int CNtfsFormatter::InitBadClusRunlist() {
    // `$BadClus` gets one hole spanning the whole volume, so it marks no clusters.
    m_pRlBadClus = SingleRun(LCN_HOLE, m_pVolume->clusterCount);
    return m_pRlBadClus != nullptr;
}

void CNtfsFormatter::FreeExtents() {
    while (m_pExtents) {
        // The next link is saved before freeing, since the node is no longer readable afterwards.
        AllocatedExtent* next = m_pExtents->next;
        std::free(m_pExtents);
        m_pExtents = next;
    }
}
