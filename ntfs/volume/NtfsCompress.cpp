#include "ntfs/volume/NtfsCompress.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsCompressionBlock.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"

namespace {

using ntfshelp::Fail;

// Reads the raw clusters behind a compressed attribute: while it lives the
// attribute reads as plain data up to its allocated size.
class RawView {
public:
    explicit RawView(ntfs_attr* attr)
        : m_attr(attr), m_state(attr->state), m_data(attr->dataSize), m_initialized(attr->initializedSize) {
        attr->state &= ~kNtfsAttrStateCompressed;
        attr->dataSize = attr->initializedSize = attr->allocatedSize;
    }
    ~RawView() {
        m_attr->state = m_state;
        m_attr->dataSize = m_data;
        m_attr->initializedSize = m_initialized;
    }
    RawView(const RawView&) = delete;
    RawView& operator=(const RawView&) = delete;

    // Exactly `count` bytes, or false.
    bool Read(int64_t pos, int64_t count, uint8_t* out, uint64_t partitionOffset) {
        while (count > 0) {
            const int64_t got = ntfs_attr_pread(m_attr, pos, count, out, partitionOffset);
            if (got <= 0) {
                if (got == 0) g_ntfs_errno = kNtfsErrIo;
                return false;
            }
            pos += got;
            out += got;
            count -= got;
        }
        return true;
    }

private:
    ntfs_attr* m_attr;
    uint32_t m_state;
    int64_t m_data;
    int64_t m_initialized;
};

// The spans of the block of `clusters` clusters from `vcn`, looked up (and
// mapped when need be) run by run; false when no run holds `vcn` itself. A
// block whose first cluster is a hole holds nothing whatever follows, so its
// runs are not looked up further.
bool CompressionBlockSpans(ntfs_attr* attr, int64_t vcn, int64_t clusters, uint64_t partitionOffset,
                           std::vector<NtfsBlockSpan>& spans) {
    spans.clear();
    const int64_t end = vcn + clusters;
    for (int64_t at = vcn; at < end;) {
        const runlist_element* run = ntfs_attr_find_vcn(attr, at, partitionOffset);
        const int64_t runEnd = run ? run->vcn + run->length : 0;
        if (!run || run->lcn < LCN_HOLE || run->vcn > at || runEnd <= at) {
            if (at == vcn) return false;
            spans.push_back(NtfsBlockSpan{NtfsBlockSpanKind::Unmapped, 0, static_cast<uint64_t>(end - at)});
            break;
        }
        const int64_t to = std::min(runEnd, end);
        if (run->lcn == LCN_HOLE) {
            spans.push_back(NtfsBlockSpan{NtfsBlockSpanKind::Hole, 0, static_cast<uint64_t>(to - at)});
            if (at == vcn) break;
        } else {
            spans.push_back(NtfsBlockSpan{NtfsBlockSpanKind::Data, static_cast<uint64_t>(run->lcn + (at - run->vcn)),
                                          static_cast<uint64_t>(to - at)});
        }
        at = to;
    }
    return true;
}

} // namespace

bool ntfs_is_cb_compressed(ntfs_attr* attr, const runlist_element* run, int64_t vcn, int64_t clusters,
                           uint64_t partitionOffset) {
    if (!attr || !run) return true;
    std::vector<NtfsBlockSpan> spans;
    if (!CompressionBlockSpans(attr, vcn, clusters, partitionOffset, spans)) return true;
    return ClassifyNtfsCompressionBlock(spans, static_cast<uint64_t>(clusters)) != NtfsBlockKind::Stored;
}

int64_t ntfs_compressed_attr_pread(ntfs_attr* attr, int64_t pos, int64_t count, void* buf, uint64_t partitionOffset) {
    if (!attr || !(attr->state & kNtfsAttrStateCompressed) || !attr->inode || !attr->inode->volume || !buf ||
        pos < 0 || count < 0)
        return Fail(kNtfsErrInvalid);
    if (attr->state & kNtfsAttrStateEncrypted) return Fail(kNtfsErrAccess);
    if (!count) return 0;
    if (pos >= attr->dataSize) return 0;
    count = std::min(count, attr->dataSize - pos);
    // A resident value is never compressed on disk: read it as it is.
    if (!(attr->state & kNtfsAttrStateNonResident)) return ntfs_attr_pread(attr, pos, count, buf, partitionOffset);
    auto* out = static_cast<uint8_t*>(buf);
    const int64_t tail = ZeroNtfsPastInitialized(attr, pos, count, out);
    if (!count) return tail;

    const ntfs_volume* vol = attr->inode->volume;
    const uint32_t blockSize = attr->compressionBlockSize;
    const int64_t cluster = vol->clusterSize;
    // A compression unit the engine cannot hold (or none) makes the
    // attribute corrupt; blocks smaller than a cluster cannot be addressed.
    if (!blockSize || blockSize > kNtfsMaxCompressionBlock || blockSize < cluster || !attr->compressionBlockClusters ||
        uint64_t(attr->compressionBlockClusters) * uint64_t(cluster) != blockSize)
        return Fail(kNtfsErrIo);
    auto* packed = static_cast<uint8_t*>(std::malloc(blockSize));
    auto* expanded = static_cast<uint8_t*>(std::malloc(blockSize));
    if (!packed || !expanded) {
        std::free(packed);
        std::free(expanded);
        return Fail(kNtfsErrNoMemory);
    }

    // The engine refuses what it cannot read whole: a cluster that does not
    // read, clusters no run maps, data that does not expand. A stored block
    // is read only over the bytes asked for; a compressed one is read over
    // the clusters the attribute allocates and expanded whole.
    NtfsBlockRequest request;
    request.clusterBytes = static_cast<uint32_t>(cluster);
    request.blockClusters = attr->compressionBlockClusters;
    request.expandBytes = blockSize;
    int64_t blockStart = pos - pos % blockSize;
    const NtfsBlockPieceReader readPiece = [&](const NtfsBlockPiece& piece, uint8_t* to) {
        RawView raw(attr);
        return raw.Read(blockStart + piece.blockByte, piece.bytes, to, partitionOffset);
    };
    std::vector<NtfsBlockSpan> spans;
    int64_t done = 0;
    int32_t stop = 0;
    uint32_t offset = static_cast<uint32_t>(pos % blockSize);
    for (; count > 0; blockStart += blockSize, offset = 0) {
        const int64_t vcn = blockStart / cluster;
        const int64_t toCopy = std::min<int64_t>(count, blockSize - offset);
        if (!CompressionBlockSpans(attr, vcn, attr->compressionBlockClusters, partitionOffset, spans)) {
            stop = kNtfsErrIo;
            break;
        }
        // The clusters of the last block may end before the block does.
        const int64_t have = std::min<int64_t>(blockSize, attr->allocatedSize - blockStart);
        if (ClassifyNtfsCompressionBlock(spans, attr->compressionBlockClusters) == NtfsBlockKind::Compressed &&
            have <= 0) {
            stop = kNtfsErrIo;
            break;
        }
        request.storedFrom = offset;
        request.storedBytes = static_cast<uint32_t>(toCopy);
        request.packedBytes = static_cast<uint32_t>(std::max<int64_t>(have, 0));
        const NtfsBlockResult got = ReadNtfsCompressionBlock(spans, request, packed, expanded, readPiece);
        if (got.readFailed || got.expandFailed) {
            stop = g_ntfs_errno;
            break;
        }
        if (got.kind == NtfsBlockKind::Sparse)
            std::memset(out + done, 0, static_cast<size_t>(toCopy));
        else
            std::memcpy(out + done, got.bytes + offset, static_cast<size_t>(toCopy));
        done += toCopy;
        count -= toCopy;
    }
    std::free(packed);
    std::free(expanded);
    if (count > 0) {
        if (done) return done;
        return Fail(stop ? stop : kNtfsErrIo);
    }
    return done + tail;
}
