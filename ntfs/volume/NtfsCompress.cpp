#include "ntfs/volume/NtfsCompress.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/Globals.h"
#include "ntfs/format/Lznt1.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsEngineHelpers.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsVolume.h"

namespace {

using namespace ntfshelp;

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

} // namespace

bool ntfs_is_cb_compressed(ntfs_attr* attr, const runlist_element* run, int64_t vcn, int64_t clusters,
                           uint64_t partitionOffset) {
    if (!attr || !run) return true;
    int64_t n = clusters;
    for (;;) {
        n -= run->length - (vcn - run->vcn);
        bool restart = false;
        while (n > 0) {
            ++run;
            if (!run->length || run->lcn < LCN_HOLE) {
                // Not mapped yet (or the runlist moved): look the run up.
                const int64_t next = run->vcn;
                run = ntfs_attr_find_vcn(attr, next, partitionOffset);
                if (!run || run->lcn < LCN_HOLE || !run->length) return true;
                if (run->vcn < next) {
                    // Merged with the run before: count the clusters from `next` on.
                    vcn = next;
                    restart = true;
                    break;
                }
            }
            if (run->lcn == LCN_HOLE) return true;
            if (run->length >= n) return false;
            n -= run->length;
        }
        if (!restart) return false;
    }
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
    if (!blockSize || blockSize > kNtfsMaxCompressionBlock || blockSize < cluster || !attr->compressionBlockClusters)
        return Fail(kNtfsErrIo);
    auto* packed = static_cast<uint8_t*>(std::malloc(blockSize));
    auto* expanded = static_cast<uint8_t*>(std::malloc(blockSize));
    if (!packed || !expanded) {
        std::free(packed);
        std::free(expanded);
        return Fail(kNtfsErrNoMemory);
    }

    int64_t done = 0;
    int32_t stop = 0;
    int64_t blockStart = pos - pos % blockSize;
    uint32_t offset = static_cast<uint32_t>(pos % blockSize);
    for (; count > 0; blockStart += blockSize, offset = 0) {
        const int64_t vcn = blockStart / cluster;
        const int64_t toCopy = std::min<int64_t>(count, blockSize - offset);
        const runlist_element* run = ntfs_attr_find_vcn(attr, vcn, partitionOffset);
        if (!run || run->lcn < LCN_HOLE) {
            stop = kNtfsErrIo;
            break;
        }
        if (run->lcn == LCN_HOLE) {
            std::memset(out + done, 0, static_cast<size_t>(toCopy));
        } else if (!ntfs_is_cb_compressed(attr, run, vcn, attr->compressionBlockClusters, partitionOffset)) {
            RawView raw(attr);
            if (!raw.Read(blockStart + offset, toCopy, out + done, partitionOffset)) {
                stop = g_ntfs_errno;
                break;
            }
        } else {
            // The clusters of the last block may end before the block does.
            const int64_t have = std::min<int64_t>(blockSize, attr->allocatedSize - blockStart);
            if (have <= 0) {
                stop = kNtfsErrIo;
                break;
            }
            std::memset(packed, 0, blockSize);
            {
                RawView raw(attr);
                if (!raw.Read(blockStart, have, packed, partitionOffset)) {
                    stop = g_ntfs_errno;
                    break;
                }
            }
            if (ntfs_decompress(expanded, blockSize, packed, static_cast<uint32_t>(have))) {
                stop = g_ntfs_errno;
                break;
            }
            std::memcpy(out + done, expanded + offset, static_cast<size_t>(toCopy));
        }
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
