// The volume browser's reading: a folder's $I30 index through the NTFS
// engine, on a volume the caller mounted, and the opening and folder reads
// that mount it themselves.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common/EngineLog.h"
#include "common/ErrorBox.h"

#include "ntfs/format/NtfsFields.h"
#include "ntfs/format/NtfsIndexEntries.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/tools/NtfsBrowser.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsRunlist.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/Device.h"
#include "platform/framework/Afx.h"

namespace {

constexpr uint32_t kI30Length = 4;
// Index blocks are whole 512-byte strides (the fix-up's unit), and no
// format makes them larger than 64 KiB.
constexpr uint32_t kMinBlock = 512;
constexpr uint32_t kMaxBlock = 65536;

struct AttrCloser {
    void operator()(ntfs_attr* a) const { ntfs_attr_close(a); }
};
using Attr = std::unique_ptr<ntfs_attr, AttrCloser>;

Attr OpenI30(ntfs_inode* inode, uint32_t type, uint64_t offset) {
    return Attr(ntfs_attr_open(inode, type, g_ntfs_i30_name, kI30Length, offset));
}

bool Resident(const ntfs_attr* a) { return !(a->state & kNtfsAttrStateNonResident); }

// The disk opened for reading only and the volume mounted on it, for the
// length of one operation: unmounted, then closed, on every path. The
// browser never writes, so it mounts for reading: a first record of $MFT
// that one copy of does not give is taken from the other.
class MountedVolume {
public:
    MountedVolume(int disk, uint64_t offset) : m_offset(offset) {
        char path[64];
        std::snprintf(path, sizeof path, "\\\\.\\PHYSICALDRIVE%d", disk);
        m_disk = plm::Device::Open(path, plm::DeviceAccess::Read);
        // A disk that cannot be opened is reported as the mount's failure.
        if (m_disk) m_device.reset(new (std::nothrow) NtfsDevice(*m_disk, offset, NtfsPartitionBytes(*m_disk, offset)));
        if (m_device) m_volume = ntfs_mount(m_device.get(), offset, nullptr, NtfsMountKind::ForReading);
        if (!m_volume) EngineLog("Open NTFS volume failed.");
    }
    ~MountedVolume() {
        if (m_volume) ntfs_umount(m_volume, m_offset);
    }
    MountedVolume(const MountedVolume&) = delete;
    MountedVolume& operator=(const MountedVolume&) = delete;
    ntfs_volume* Volume() const { return m_volume; }

private:
    uint64_t m_offset;
    std::unique_ptr<plm::Device> m_disk;
    std::unique_ptr<NtfsDevice> m_device;
    ntfs_volume* m_volume = nullptr;
};

} // namespace

int CNtfsBrowser::OpenVolume(int disk, uint64_t offset, const char* name) {
    // A browser opened before gives up what it held instead of losing it.
    if (m_pRoot || m_pPathHead) FreeTree();
    m_pPathHead = NewPathNode();
    if (!m_pPathHead) return 0;
    m_pRoot = NewNode();
    NtfsBrowserNode* volume = m_pRoot ? NewNode() : nullptr;
    if (!volume) {
        ShowErrorBox("Can not get more memory.");
        return 0;
    }
    volume->parent = m_pRoot;
    m_pRoot->firstChild = volume;
    if (name) CopyName(volume->name, name, std::strlen(name));
    MountedVolume mounted(disk, offset);
    if (!mounted.Volume()) return 0;
    ReadRootFolder(mounted.Volume(), offset, static_cast<int64_t>(kNtfsRootRecord));
    return 1;
}

int CNtfsBrowser::ReadCurrentFolder(int disk, uint64_t offset, CTreeCtrl& tree, HTREEITEM item) {
    if (!m_pCurrent) return 0;
    MountedVolume mounted(disk, offset);
    if (!mounted.Volume()) return 0;
    // The volume's own records, the root folder's among them, are not read
    // here: the root folder is read by the opening.
    if (m_pCurrent->mftRecord > 16) ReadFolder(mounted.Volume(), offset, m_pCurrent->mftRecord, &tree, item);
    return 1;
}

int64_t CNtfsBrowser::ReadFolder(ntfs_volume* volume, uint64_t offset, int64_t record, CTreeCtrl* tree,
                                 HTREEITEM item) {
    return ReadFolderInto(volume, offset, record, m_pCurrent, tree, item);
}

int64_t CNtfsBrowser::ReadRootFolder(ntfs_volume* volume, uint64_t offset, int64_t record) {
    return ReadFolderInto(volume, offset, record, VolumeNode(), nullptr, nullptr);
}

int64_t CNtfsBrowser::ReadIndexBlocks(ntfs_volume* volume, uint64_t offset, ntfs_attr* indexAllocation,
                                      ntfs_attr* bitmap, uint32_t blockSize, CTreeCtrl* tree, HTREEITEM item) {
    return ReadBlocksInto(volume, offset, indexAllocation, bitmap, blockSize, m_pCurrent, tree, item);
}

int64_t CNtfsBrowser::ReadRootIndexBlocks(ntfs_volume* volume, uint64_t offset, ntfs_attr* indexAllocation,
                                          ntfs_attr* bitmap, uint32_t blockSize) {
    return ReadBlocksInto(volume, offset, indexAllocation, bitmap, blockSize, VolumeNode(), nullptr, nullptr);
}

uint32_t CNtfsBrowser::GetIndexBlockSize(ntfs_attr* indexRoot, uint64_t offset) {
    // The value's fields up to the block size.
    uint8_t head[ntfsfield::indexroot::kBlockSize + 4] = {};
    if (!indexRoot || ntfs_attr_pread(indexRoot, 0, sizeof head, head, offset) != int64_t(sizeof head)) return 0;
    return NtfsIndexRootView{plm::ByteView(head, sizeof head)}.BlockSize();
}

int64_t CNtfsBrowser::ReadFolderInto(ntfs_volume* volume, uint64_t offset, int64_t record, NtfsBrowserNode* parent,
                                     CTreeCtrl* tree, HTREEITEM item) {
    if (!volume) return -1;
    // Nowhere to hang what would be read.
    if (!parent || record < 0) return 0;
    // A folder is read once: its item, if it still holds the placeholder
    // (the tree was filled again), gets the sub-folders read before.
    if (parent->firstChild) {
        if (tree && item && HoldsPlaceholder(*tree, item)) ShowChain(*tree, item, parent->firstChild);
        return 0;
    }
    ntfs_inode* inode = ntfs_inode_open(volume, static_cast<uint64_t>(record), offset);
    if (!inode) return 0;
    struct InodeCloser {
        ntfs_inode* inode;
        uint64_t offset;
        ~InodeCloser() { ntfs_inode_close(inode, offset); }
    } closeInode{inode, offset};
    // An extension record holds no index of its own.
    if (NtfsRecordHeader{plm::ByteView(inode->record, volume->mftRecordSize)}.BaseReference() != 0) return 0;

    // Every folder keeps the top of its index in $INDEX_ROOT: small folders
    // all their entries, large ones some entries besides the pointers to
    // their blocks, so the root is listed in both cases.
    Attr root = OpenI30(inode, kNtfsIndexRoot, offset);
    if (!root || !Resident(root.get())) return 0;
    const int64_t rootBytes = root->dataSize;
    if (rootBytes <= 0 || rootBytes > volume->mftRecordSize) return 0;
    std::unique_ptr<uint8_t[]> value(new (std::nothrow) uint8_t[static_cast<size_t>(rootBytes)]());
    if (!value || ntfs_attr_pread(root.get(), 0, rootBytes, value.get(), offset) != rootBytes) return 0;
    const plm::ByteView rootValue(value.get(), static_cast<size_t>(rootBytes));
    NtfsBrowserNode* chain = nullptr;
    uint64_t first = 0, end = 0;
    if (NtfsIndexNodeBounds(rootValue, kNtfsIndexRootHeader, first, end) &&
        !ParseIndexEntries(rootValue, first, end, parent, chain))
        return 0;
    if (tree && item) ShowChain(*tree, item, chain);
    AttachChain(parent, chain);

    Attr allocation = OpenI30(inode, kNtfsIndexAllocation, offset);
    if (!allocation || Resident(allocation.get()) || ntfs_attr_map_whole_runlist(allocation.get(), offset) != 0)
        return 0;
    Attr bitmap = OpenI30(inode, kNtfsBitmap, offset);
    if (!bitmap) return 0;
    const uint32_t blockSize = GetIndexBlockSize(root.get(), offset);
    if (blockSize == 0) return 0;
    ReadBlocksInto(volume, offset, allocation.get(), bitmap.get(), blockSize, parent, tree, item);
    return 0;
}

int64_t CNtfsBrowser::ReadBlocksInto(ntfs_volume* volume, uint64_t offset, ntfs_attr* indexAllocation,
                                     ntfs_attr* bitmap, uint32_t blockSize, NtfsBrowserNode* parent, CTreeCtrl* tree,
                                     HTREEITEM item) {
    if (!volume || !indexAllocation || !bitmap || !parent) return -1;
    if (blockSize < kMinBlock || blockSize > kMaxBlock || (blockSize & (blockSize - 1))) return -1;
    if (indexAllocation->allocatedSize <= 0 || bitmap->dataSize <= 0) return 0;
    // Blocks past the bitmap's bits count as not in use; bits past the
    // allocation are not looked at, so a damaged size asks for no more
    // than the allocation needs.
    const uint64_t blocks = static_cast<uint64_t>(indexAllocation->allocatedSize) / blockSize;
    const uint64_t bitmapBytes = std::min<uint64_t>(static_cast<uint64_t>(bitmap->dataSize), (blocks + 7) / 8);
    if (bitmapBytes == 0) return 0;
    // (A 32-bit build must not cut the size it allocates below the size it reads.)
    if (bitmapBytes > SIZE_MAX / 2) return -1;
    std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[static_cast<size_t>(bitmapBytes)]());
    if (!bits || ntfs_attr_pread(bitmap, 0, static_cast<int64_t>(bitmapBytes), bits.get(), offset) !=
                     static_cast<int64_t>(bitmapBytes))
        return -1;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[blockSize]);
    if (!block) return -1;
    const uint64_t inUse = std::min<uint64_t>(blocks, bitmapBytes * 8);
    for (uint64_t k = 0; k < inUse; ++k) {
        if (!(bits[k / 8] & (1u << (k % 8)))) continue;
        if (ntfs_rl_pread(volume, indexAllocation->runlist, static_cast<int64_t>(k * blockSize), blockSize,
                          block.get(), offset) != blockSize)
            return -1;
        const plm::ByteView b(block.get(), blockSize);
        // A block is taken only whole: its own signature, every stride
        // intact. A torn or foreign block is passed over; the others still list.
        if (!IsNtfsIndexBlock(b) || ntfs_mst_post_read_fixup(block.get(), blockSize) != 0) continue;
        if (!NtfsIndexBlockSizeMatches(b, blockSize)) return -1;
        uint64_t first = 0, end = 0;
        if (!NtfsIndexNodeBounds(b, kNtfsIndexBlockHeader, first, end)) continue;
        NtfsBrowserNode* chain = nullptr;
        if (!ParseIndexEntries(b, first, end, parent, chain)) return -1;
        if (tree && item) ShowChain(*tree, item, chain);
        AttachChain(parent, chain);
    }
    return 0;
}
