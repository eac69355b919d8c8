// The volume browser's side towards the host's controls: index entries made
// into nodes, chains hung and shown in the tree, the path of a tree item,
// the node it names, and the file list.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/CompareNoCase.h"
#include "common/ErrorBox.h"
#include "ntfs/format/NtfsIndexEntries.h"
#include "ntfs/tools/NtfsBrowser.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/framework/Afx.h"

namespace {

// Names left out of the tree and the file list. They are compared without regard to case and with
// their terminator, so only a whole name is hidden: "$MFT" is hidden, but "$mftx" still lists.
constexpr const char* kHiddenNames[] = {"$attrdef", "$badclus", "$bitmap", "$boot",   "$logfile",
                                        "$mft",     "$mftmirr", "$secure", "$upcase", "$volume",
                                        "$extend",  "$recycle.bin", "."};

// Local date and time of a file time; an unconvertible time leaves zeros.
void BreakDown(uint64_t fileTime, int32_t out[6]) {
    plm::LocalTime t;
    // The output is written only when the conversion succeeds, so on failure the six fields keep
    // whatever the node already held.
    if (!plm::FileTimeToLocal(fileTime, t)) return;
    const int32_t fields[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    std::memcpy(out, fields, sizeof fields);
}

std::string TimeText(const int32_t t[6]) {
    char text[96];
    // The fields are printed without zero padding, so a time of 7:04:02 shows as "7:4:2".
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", static_cast<int>(t[0]), static_cast<int>(t[1]),
                  static_cast<int>(t[2]), static_cast<int>(t[3]), static_cast<int>(t[4]), static_cast<int>(t[5]));
    return text;
}

HTREEITEM InsertBrowserItem(CTreeCtrl& tree, const char* text, HTREEITEM parent) {
    return tree.InsertItem(text, kNtfsBrowserItemImage, kNtfsBrowserItemSelectedImage, parent, TVI_LAST);
}

// Each folder item gets a placeholder child so the control shows an expand button before the
// folder has been read. HoldsPlaceholder later detects that child and ShowChain removes it.
void InsertFolderItem(CTreeCtrl& tree, const NtfsBrowserNode* node, HTREEITEM parent) {
    if (HTREEITEM item = InsertBrowserItem(tree, node->name, parent))
        InsertBrowserItem(tree, kNtfsBrowserPlaceholder, item);
}

} // namespace

// Copies up to length bytes, stopping at a NUL. It never splits a double-byte OEM character and
// always leaves room for the terminator. A lead byte that lands on the last free slot is dropped
// together with its trail byte rather than cut in half.
void CNtfsBrowser::CopyName(char* field, const char* text, size_t length) {
    size_t n = 0;
    while (n < length && text[n]) {
        const size_t step = plm::IsLeadByte(static_cast<unsigned char>(text[n]), plm::CodePage::Oem) ? 2 : 1;
        if (n + step > length || n + step > kNtfsBrowserNameBytes - 1) break;
        n += step;
    }
    std::memcpy(field, text, n);
    field[n] = '\0';
}

bool CNtfsBrowser::HoldsPlaceholder(CTreeCtrl& tree, HTREEITEM item) {
    HTREEITEM child = tree.GetChildItem(item);
    // Only the first child's text is checked, so a folder whose entries are already shown reads as
    // filled.
    return child && tree.GetItemText(child) == kNtfsBrowserPlaceholder;
}

bool CNtfsBrowser::IsHiddenName(const char* name) {
    // An empty name is hidden as well.
    if (!name[0]) return true;
    for (const char* hidden : kHiddenNames)
        if (CompareNoCaseN(name, hidden, std::strlen(hidden) + 1)) return true;  // raw: a name and its end, no field
    return false;
}

bool CNtfsBrowser::ParseIndexEntries(plm::ByteView node, uint64_t first, uint64_t end, NtfsBrowserNode* parent,
                                     NtfsBrowserNode*& chain) {
    // Builds a detached, doubly linked chain in index order. Each node's parent is set, but the
    // parent's child list is left alone: the caller shows the chain, then hangs it with
    // AttachChain.
    chain = nullptr;
    NtfsBrowserNode* last = nullptr;
    bool allocated = true;
    WalkNtfsIndexEntries(node, first, end, [&](const NtfsIndexEntry& e) {
        // A DOS name doubles the long name of the same file.
        if (e.key.nameSpace == kNtfsDosNamespace) return true;
        const std::string name = plm::FromUtf16(e.key.name, plm::CodePage::Oem);
        if (IsHiddenName(name.c_str())) return true;
        NtfsBrowserNode* n = NewNode();
        if (!n) {
            allocated = false;
            // Returning false stops WalkNtfsIndexEntries, so no entries after the failed
            // allocation are turned into nodes.
            return false;
        }
        // Only the low 48 bits of the file reference (the record number) are kept. The top 16 bits
        // (the sequence number) are dropped.
        n->mftRecord = static_cast<int64_t>(e.reference & 0xFFFFFFFFFFFFull);
        BreakDown(e.key.created, n->created);
        BreakDown(e.key.modified, n->modified);
        FormatSizeText(static_cast<double>(e.key.dataSize), n->sizeText);
        // Hidden, system and compressed folders are folders too; a reparse
        // point (a junction or link) is not descended into.
        n->kind = (e.key.fileAttributes & kNtfsFileAttributeFolder) && e.key.reparseTag == 0 ? kNtfsBrowserFolder
                                                                                             : kNtfsBrowserFile;
        CopyName(n->name, name.c_str(), name.size());
        n->parent = parent;
        n->previous = last;
        (last ? last->next : chain) = n;
        last = n;
        return true;
    });
    if (allocated) return true;
    // The partial chain was never attached to the parent, so freeing it here leaves no dangling
    // child pointers.
    FreeChain(chain);
    chain = nullptr;
    ShowErrorBox("Can not get more memory.");
    return false;
}

void CNtfsBrowser::FreeChain(NtfsBrowserNode* chain) {
    while (chain) {
        NtfsBrowserNode* next = chain->next;
        delete chain;
        chain = next;
    }
}

void CNtfsBrowser::AttachChain(NtfsBrowserNode* parent, NtfsBrowserNode* chain) {
    if (!chain) return;
    // Chains from the index root and then from each index block append in the order they are read.
    // The head's previous pointer is reset, because ParseIndexEntries leaves it null only for a
    // fresh chain.
    if (!parent->firstChild) {
        parent->firstChild = chain;
        chain->previous = nullptr;
        return;
    }
    NtfsBrowserNode* last = parent->firstChild;
    while (last->next) last = last->next;
    last->next = chain;
    chain->previous = last;
}

void CNtfsBrowser::ShowChain(CTreeCtrl& tree, HTREEITEM item, const NtfsBrowserNode* chain) {
    // The placeholder goes before the real children are inserted. Only folders become tree items;
    // files appear only in the file list.
    if (HoldsPlaceholder(tree, item)) tree.DeleteItem(tree.GetChildItem(item));
    for (const NtfsBrowserNode* n = chain; n; n = n->next)
        if (n->kind == kNtfsBrowserFolder) InsertFolderItem(tree, n, item);
    tree.Expand(item, TVE_EXPAND);
}

void CNtfsBrowser::FillTree(CTreeCtrl& tree) {
    // The tree is rebuilt from nodes already read, without touching the disk. Sub-folders get
    // placeholders again, and ReadFolderInto re-shows their stored children when they are
    // expanded.
    tree.DeleteAllItems();
    if (NtfsBrowserNode* volume = VolumeNode()) {
        HTREEITEM top = InsertBrowserItem(tree, volume->name, TVI_ROOT);
        for (const NtfsBrowserNode* n = volume->firstChild; top && n; n = n->next)
            if (n->kind == kNtfsBrowserFolder) InsertFolderItem(tree, n, top);
        if (top) tree.Expand(top, TVE_EXPAND);
    }
    tree.Invalidate(TRUE);
}

// Clears every element after the head, then walks from the item up through its parents. Each
// element is inserted right after the head, so the finished list runs from the top item down to
// the item. Returns 2 on success. If an allocation fails it returns 0, leaving a partial path.
int CNtfsBrowser::BuildPath(CTreeCtrl& tree, HTREEITEM item) {
    if (!m_pPathHead) return 0;
    // Every element after the head goes.
    NtfsBrowserPathNode* rest = m_pPathHead->next;
    m_pPathHead->next = nullptr;
    while (rest) {
        NtfsBrowserPathNode* next = rest->next;
        delete rest;
        rest = next;
    }
    if (!item) return 0;
    const HTREEITEM root = tree.GetRootItem();
    // Parents of a tree control end at the top, so the walk ends even for an
    // item outside the volume item's branch.
    for (HTREEITEM at = item; at; at = tree.GetParentItem(at)) {
        NtfsBrowserPathNode* e = NewPathNode();
        if (!e) return 0;
        const CString text = tree.GetItemText(at);
        CopyName(e->name, text.GetString(), static_cast<size_t>(text.GetLength()));
        // The length counts the terminator, so FindCurrentNode compares whole names only.
        e->length = static_cast<uint32_t>(std::strlen(e->name) + 1);
        e->previous = m_pPathHead;
        e->next = m_pPathHead->next;
        if (e->next) e->next->previous = e;
        m_pPathHead->next = e;
        if (at == root) break;
    }
    return 2;
}

int CNtfsBrowser::FindCurrentNode() {
    m_pCurrent = nullptr;
    if (!m_pRoot || !m_pRoot->firstChild) return 0;
    // The first path element (the top tree item) is matched against the volume node. Each later
    // element is matched against the children of the previous match.
    NtfsBrowserNode* candidates = m_pRoot->firstChild;
    NtfsBrowserNode* match = nullptr;
    for (const NtfsBrowserPathNode* e = m_pPathHead ? m_pPathHead->next : nullptr; e; e = e->next) {
        match = nullptr;
        // The terminator takes part: only a whole name matches.
        for (NtfsBrowserNode* n = candidates; n && !match; n = n->next)
            if (CompareNoCaseN(n->name, e->name, e->length)) match = n;
        // A folder that is not (or no longer) there: nothing is current, and
        // the caller reads and lists nothing.
        if (!match) return 1;
        candidates = match->firstChild;
    }
    m_pCurrent = match;
    return 1;
}

int CNtfsBrowser::FillFileList(CListCtrl& list) {
    // Each file is inserted at row 0, so the list shows the folder's files in reverse index order.
    if (list.GetItemCount() > 0) list.DeleteAllItems();
    if (!m_pCurrent) return 2;
    for (const NtfsBrowserNode* n = m_pCurrent->firstChild; n; n = n->next) {
        if (n->kind != kNtfsBrowserFile) continue;
        const int row = list.InsertItem(0, n->name, 0);
        if (row < 0) continue;
        list.SetItemText(row, 1, n->sizeText);
        const char* dot = std::strrchr(n->name, '.');
        // The extension column keeps the dot. A name without a dot leaves the column empty.
        list.SetItemText(row, 2, dot ? dot : "");
        char record[32];
        std::snprintf(record, sizeof record, "%lld", static_cast<long long>(n->mftRecord));
        list.SetItemText(row, 3, record);
        list.SetItemText(row, 4, TimeText(n->created).c_str());
        list.SetItemText(row, 5, TimeText(n->modified).c_str());
    }
    return 2;
}
