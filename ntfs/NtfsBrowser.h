// The NTFS volume browser: one NTFS volume of a disk shown as a folder tree
// and a file list by a host window that owns the two controls. It keeps
// what it has read in a tree of its own nodes, built lazily: the root folder
// when the volume is opened, every other folder when the host asks.
#pragma once
#include <cstdint>

// Node and path-element names: a name of 255 UTF-16 units in the OEM code
// page (two bytes per character in code page 936) and its terminator.
constexpr uint32_t kNtfsBrowserNameBytes = 520;

// Node kinds.
constexpr uint64_t kNtfsBrowserTop = 0;  // the root node and the volume node
constexpr uint64_t kNtfsBrowserFolder = 16;
constexpr uint64_t kNtfsBrowserFile = 32;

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
    int FormatSizeText(double size, char* out);

    NtfsBrowserPathNode* m_pPathHead = nullptr;
    NtfsBrowserNode* m_pRoot = nullptr;
    NtfsBrowserNode* m_pCurrent = nullptr;

private:
    void FreePathList();
};
