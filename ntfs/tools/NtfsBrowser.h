// The NTFS volume browser: one NTFS volume of a disk shown as a folder tree
// and a file list by a host window that owns the two controls. It keeps
// what it has read in a tree of its own nodes, built lazily: the root folder
// when the volume is opened, every other folder when the host asks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/ByteView.h"

class CTreeCtrl;
class CListCtrl;
struct _TREEITEM;
struct ntfs_volume;
struct ntfs_attr;

// Node and path-element names: a name of 255 UTF-16 units in the OEM code
// page (two bytes per character in code page 936) and its terminator.
constexpr uint32_t kNtfsBrowserNameBytes = 520;

// Node kinds.
constexpr uint64_t kNtfsBrowserTop = 0;  // the root node and the volume node
constexpr uint64_t kNtfsBrowserFolder = 16;
constexpr uint64_t kNtfsBrowserFile = 32;

// The only child item of a folder item whose sub-folders have not been read.
constexpr char kNtfsBrowserPlaceholder[] = "?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?";
// Images of every tree item the browser inserts.
constexpr int kNtfsBrowserItemImage = 1;
constexpr int kNtfsBrowserItemSelectedImage = 4;

// One file, folder or top node. Made zero-filled (CNtfsBrowser::NewNode).
// The root node's only child is the volume node, which stands for the
// volume's root folder (record 5) although its record number field holds 0.
struct NtfsBrowserNode {
    char name[kNtfsBrowserNameBytes];      // OEM code page, zero-terminated
    uint64_t kind;
    int64_t mftRecord;                     // low 48 bits of the index entry's reference
    char sizeText[kNtfsBrowserNameBytes];  // CNtfsBrowser::FormatSizeText
    int32_t created[6];                    // local time: year, month, day, hour, minute, second
    int32_t modified[6];
    NtfsBrowserNode* next;                 // siblings in the order read
    NtfsBrowserNode* firstChild;
    NtfsBrowserNode* previous;             // none for a first child
    NtfsBrowserNode* parent;
};

// One element of the path list, from the head (empty name, length 0)
// through the tree's root item down to the item last asked for.
struct NtfsBrowserPathNode {
    char name[kNtfsBrowserNameBytes];  // one tree item's text, zero-terminated
    uint32_t length;                   // bytes stored, terminator included
    NtfsBrowserPathNode* next;         // towards the tail
    NtfsBrowserPathNode* previous;     // towards the head
};

// A cell of the work stack that walks the node tree without recursion. A
// stack is one base cell (all fields none) and the cells pushed on it.
struct NtfsBrowserStackCell {
    NtfsBrowserNode* item;
    NtfsBrowserStackCell* below;
    NtfsBrowserStackCell* above;
};

class CNtfsBrowser {
public:
    CNtfsBrowser() = default;
    ~CNtfsBrowser() { FreeTree(); }
    CNtfsBrowser(const CNtfsBrowser&) = delete;
    CNtfsBrowser& operator=(const CNtfsBrowser&) = delete;

    // Zero-filled records, each its own allocation; null when out of memory.
    static NtfsBrowserNode* NewNode();
    static NtfsBrowserPathNode* NewPathNode();

    // Pushes a cell holding `item` (may be none) on `top`, which becomes the
    // new cell. 2, or 0 with the stack unchanged when out of memory.
    int PushNode(NtfsBrowserStackCell*& top, NtfsBrowserNode* item);
    // Pops the top cell into `item` unless `top` is the base cell (then
    // nothing changes). Always 2.
    int PopNode(NtfsBrowserStackCell*& top, NtfsBrowserNode*& item);

    // Frees the node tree (every node after its descendants and before its
    // later siblings, without recursion), the root node and the path list,
    // and forgets the current node. 0.
    int FreeTree();

    // The size text of `size` bytes ("%.2f" and a unit: " bite", " KB",
    // " MB", " GB" up to and including 2^40, " TB", " PB", " EB") written
    // into `out` without a terminator; `out` holds 520 zero bytes. 0.
    static int FormatSizeText(double size, char* out);

    // ---- opening, tree and list views, navigation (the host's calls) ----
    // The host calls OpenVolume once, then FillTree; to open a folder item
    // that still holds the placeholder, BuildPath, FindCurrentNode and
    // ReadCurrentFolder; to list a folder's files, BuildPath, FindCurrentNode
    // and FillFileList; FreeTree at the end. Every operation that reads opens
    // disk `disk` for reading only, mounts the volume at the partition's byte
    // `offset`, and unmounts and closes it again before it returns.

    // Makes the path head, the root node and the volume node (named `name`,
    // cut to its field) and reads the root folder into it. 1 when the volume
    // mounted; 0 otherwise ("Open NTFS volume failed." in the engines' log),
    // or when a record cannot be allocated. Expects an empty browser.
    int OpenVolume(int disk, uint64_t offset, const char* name);
    // The volume item alone at the top, expanded, with one item per
    // sub-folder of the root folder (each holding the placeholder).
    void FillTree(CTreeCtrl& tree);
    // The path list from the tree's root item down to `item`. 2; 0 for no
    // item (the list then empty), an element that cannot be allocated, or
    // no path head. A walk up that does not meet the root item ends at the top.
    int BuildPath(CTreeCtrl& tree, _TREEITEM* item);
    // The node the path list names, matched element by element, whole
    // names, letters in either case. An element that matches nothing ends the
    // search: the current node is then none. 0 without a root node or a
    // volume node, else 1.
    int FindCurrentNode();
    // Reads the current node's folder into it and into `item` (records up
    // to 16, the volume node's 0 among them, are not read here). 1 when the
    // volume mounted, else 0 (also without a current node).
    int ReadCurrentFolder(int disk, uint64_t offset, CTreeCtrl& tree, _TREEITEM* item);
    // The current node's files, newest in the chain at the top: name and
    // image 0, then the size text, the type (from the last dot on), the MFT
    // record number, and the creation and modification times. 2.
    int FillFileList(CListCtrl& list);

    // ---- reading folder indexes (on a volume the caller mounted) ----
    // The folder of MFT record `record` as the current node's children, its
    // sub-folders shown under `item`. -1 without a volume, else 0 whatever
    // was read. A folder whose node has children already is not read again:
    // an item that still holds the placeholder gets the sub-folders read before.
    int64_t ReadFolder(ntfs_volume* volume, uint64_t offset, int64_t record, CTreeCtrl* tree, _TREEITEM* item);
    // The same into the volume node, touching no control.
    int64_t ReadRootFolder(ntfs_volume* volume, uint64_t offset, int64_t record);
    // The in-use blocks of a large folder (`indexAllocation` with its whole
    // runlist mapped, `bitmap` its $BITMAP). -1 when a buffer cannot be
    // allocated, the bitmap cannot be read whole, or a block cannot be read
    // whole or has the wrong size; blocks read before stay. Else 0.
    int64_t ReadIndexBlocks(ntfs_volume* volume, uint64_t offset, ntfs_attr* indexAllocation, ntfs_attr* bitmap,
                            uint32_t blockSize, CTreeCtrl* tree, _TREEITEM* item);
    int64_t ReadRootIndexBlocks(ntfs_volume* volume, uint64_t offset, ntfs_attr* indexAllocation, ntfs_attr* bitmap,
                                uint32_t blockSize);
    // The index block size at byte 8 of an $INDEX_ROOT value; 0 when it
    // cannot be read whole.
    uint32_t GetIndexBlockSize(ntfs_attr* indexRoot, uint64_t offset);

    // One index node's entries as a chain of new nodes under `parent`, in
    // index order: DOS names and the volume's own entries left out, a folder
    // being an entry with the folder attribute and no reparse tag. True with
    // the chain (possibly none); false when a node cannot be allocated (the
    // error box is shown, nothing is kept).
    static bool ParseIndexEntries(plm::ByteView node, uint64_t first, uint64_t end, NtfsBrowserNode* parent,
                                  NtfsBrowserNode*& chain);
    // True for the names the browser never lists ("$mft" ... "." and the
    // empty name), in any letter case.
    static bool IsHiddenName(const char* name);

    NtfsBrowserPathNode* m_pPathHead = nullptr;
    NtfsBrowserNode* m_pRoot = nullptr;
    NtfsBrowserNode* m_pCurrent = nullptr;

private:
    void FreePathList();
    // The twins' one body: the chain goes under `parent`; a tree is updated
    // when given.
    int64_t ReadFolderInto(ntfs_volume* volume, uint64_t offset, int64_t record, NtfsBrowserNode* parent,
                           CTreeCtrl* tree, _TREEITEM* item);
    int64_t ReadBlocksInto(ntfs_volume* volume, uint64_t offset, ntfs_attr* indexAllocation, ntfs_attr* bitmap,
                           uint32_t blockSize, NtfsBrowserNode* parent, CTreeCtrl* tree, _TREEITEM* item);
    // Shows a chain's sub-folders under `item` (dropping the placeholder)
    // and expands it; hangs a chain after the parent's last child.
    static void ShowChain(CTreeCtrl& tree, _TREEITEM* item, const NtfsBrowserNode* chain);
    static bool HoldsPlaceholder(CTreeCtrl& tree, _TREEITEM* item);
    static void AttachChain(NtfsBrowserNode* parent, NtfsBrowserNode* chain);
    static void FreeChain(NtfsBrowserNode* chain);
    // Copies a text of `length` bytes into a name field, cut so that the
    // terminator fits and no double-byte character is split.
    static void CopyName(char* field, const char* text, size_t length);
    NtfsBrowserNode* VolumeNode() const { return m_pRoot ? m_pRoot->firstChild : nullptr; }
};
