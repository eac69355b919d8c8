/*
 * Reads and writes the check image kept in bits 12 to 15 of a tree item's state, spreads a new
 * check value down to descendants and up to ancestors, and adds, recognises and removes the
 * placeholder child of a folder not loaded yet. The readers and setters answer a null item with
 * kCheckNone, FALSE or false.
 */
#include "engine/FoundTreeItems.h"

#include <cstring>
#include <vector>

#include "platform/framework/Afx.h"

int GetCheckImage(const CTreeCtrl& tree, HTREEITEM item) {
    if (!item) return kCheckNone;
    // Masking and then shifting right by 12 turns state 0x3000 into 3 (checked) and 0x2000 into 2
    // (partly).
    return static_cast<int>((tree.GetItemState(item, kCheckImageMask) & kCheckImageMask) >> 12);
}

int SetCheckImage(CTreeCtrl& tree, HTREEITEM item, int value) {
    if (!item) return FALSE;
    return tree.SetItemState(item, CheckImageBits(value), kCheckImageMask);
}

void SetDescendantsCheckImage(CTreeCtrl& tree, HTREEITEM item, int value) {
    if (!item) return;
    // Items whose children are still to be handled; a folder tree of any
    // depth costs heap, not stack.
    std::vector<HTREEITEM> pending{item};
    // Popping from the back makes the walk depth-first; every child is pushed whether or not its
    // image changed, so items without a box are still walked through.
    while (!pending.empty()) {
        HTREEITEM parent = pending.back();
        pending.pop_back();
        HTREEITEM child = tree.GetChildItem(parent);
        bool first = true;
        for (; child; child = tree.GetNextSiblingItem(child), first = false) {
            if (first || GetCheckImage(tree, child) != kCheckNone) SetCheckImage(tree, child, value);
            pending.push_back(child);
        }
    }
}

void UpdateAncestorsCheckImage(CTreeCtrl& tree, HTREEITEM item, int value) {
    for (HTREEITEM at = item; at;) {
        HTREEITEM parent = tree.GetParentItem(at);
        if (!parent) return;
        auto disagrees = [&](HTREEITEM s) {
            const int v = GetCheckImage(tree, s);
            return v != kCheckNone && v != value;
        };
        bool agree = true;
        // Siblings are checked in both directions from `at`; a sibling showing no image never
        // disagrees, so checked items beside box-less ones still agree.
        for (HTREEITEM s = tree.GetNextSiblingItem(at); s && agree; s = tree.GetNextSiblingItem(s))
            agree = !disagrees(s);
        for (HTREEITEM s = tree.GetPrevSiblingItem(at); s && agree; s = tree.GetPrevSiblingItem(s))
            agree = !disagrees(s);
        // Example: an item set to 3 beside a sibling showing 1 disagrees, so the parent and every
        // imaged ancestor above it become 2 and the climb stops.
        if (!agree) {
            for (HTREEITEM a = parent; a; a = tree.GetParentItem(a))
                if (GetCheckImage(tree, a) != kCheckNone) SetCheckImage(tree, a, kCheckPartly);
            return;
        }
        if (GetCheckImage(tree, parent) != kCheckNone) SetCheckImage(tree, parent, value);
        at = parent;
    }
}

HTREEITEM InsertFolderItem(CTreeCtrl& tree, HTREEITEM parent, const char* text, bool deleted) {
    return tree.InsertItem(text, deleted ? kImageDeletedFolder : kImageFolder,
                           deleted ? kImageDeletedFolderSelected : kImageFolderSelected, parent ? parent : TVI_ROOT,
                           TVI_LAST);
}

HTREEITEM InsertPlaceholder(CTreeCtrl& tree, HTREEITEM folder) {
    HTREEITEM item = tree.InsertItem(kPlaceholderText, kImagePlaceholder, kImagePlaceholder, folder, TVI_LAST);
    // A check-box tree gives every new item a box; the placeholder shows none.
    if (item) SetCheckImage(tree, item, kCheckNone);
    return item;
}

bool IsPlaceholder(const CTreeCtrl& tree, HTREEITEM item) {
    if (!item) return false;
    return std::strcmp(tree.GetItemText(item), kPlaceholderText) == 0;
}

bool DeletePlaceholder(CTreeCtrl& tree, HTREEITEM item) {
    if (!item) return false;
    HTREEITEM first = tree.GetChildItem(item);
    if (!IsPlaceholder(tree, first)) return false;
    return tree.DeleteItem(first) != FALSE;
}
