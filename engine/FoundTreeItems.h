// How the found-files tree shows the result trees: the item images, the
// check images and the placeholder child, and the few item operations that
// the engine's fills and check walkers and the tree's folder expansions share.
// Tree items carry only a text and images, never a node: the node behind an
// item is found again by its path of names (NodeLookup.cpp).
#pragma once
#include <cstdint>

class CTreeCtrl;
struct _TREEITEM;  // the system's tree item (HTREEITEM)

// A folder item whose children are not loaded yet has exactly one child with this text.
inline constexpr const char kPlaceholderText[] = "?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?";

// Images of the tree's normal image list (image, selected image).
constexpr int kImageFolder = 1, kImageFolderSelected = 4;
constexpr int kImageDeletedFolder = 2, kImageDeletedFolderSelected = 5;
constexpr int kImagePlaceholder = 2;
constexpr int kImageRootDeletedFile = 6;

// Check images: the state value in bits 12 to 15 of an item's state.
constexpr int kCheckNone = 0, kCheckUnchecked = 1, kCheckPartly = 2, kCheckChecked = 3;
constexpr unsigned kCheckImageMask = 0xF000;
constexpr unsigned CheckImageBits(int value) { return static_cast<unsigned>(value) << 12; }

int GetCheckImage(const CTreeCtrl& tree, _TREEITEM* item);
// Returns the control's success flag.
int SetCheckImage(CTreeCtrl& tree, _TREEITEM* item, int value);
// The descendants of `item` (not the item): the first child of every level
// takes `value`; a later sibling takes it only when it already shows a check
// image. Every level below is visited, without recursion.
void SetDescendantsCheckImage(CTreeCtrl& tree, _TREEITEM* item, int value);
// The ancestors of `item` after it took `value`: while no sibling shows
// another check image (0, no image, never disagrees), the parent takes
// `value` when it shows an image and the rule goes on from the parent; at
// the first level where a sibling disagrees every ancestor that shows an
// image becomes partly checked.
void UpdateAncestorsCheckImage(CTreeCtrl& tree, _TREEITEM* item, int value);

// A folder item appended under `parent` (null: at the root), with the folder
// or deleted-folder images and no state given.
_TREEITEM* InsertFolderItem(CTreeCtrl& tree, _TREEITEM* parent, const char* text, bool deleted);
// The placeholder child of a folder item: images 2 and 2, no check image.
_TREEITEM* InsertPlaceholder(CTreeCtrl& tree, _TREEITEM* folder);
// Deletes the first child of `item` when it is the placeholder; true when it did.
bool DeletePlaceholder(CTreeCtrl& tree, _TREEITEM* item);
bool IsPlaceholder(const CTreeCtrl& tree, _TREEITEM* item);
