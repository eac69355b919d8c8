/*
 * Builds the carved-file result tree from records that come zeroed: the root folder, the type
 * folders, and the file nodes. It also files each carved file under a folder of its type, making
 * that folder when needed. Each parent keeps its children in a doubly linked list with the newest
 * at the head. AddDeepFoundFile and AppendDeepFolderRange both rely on that head-first order, and
 * only AddDeepFoundFile links nodes into the tree.
 */
#include "carver/DeepScanTree.h"

#include <cstdio>
#include <cstring>

#include "engine/NodeAttributes.h"
#include "engine/RecordAlloc.h"

namespace {

DeepScanNode* NewNode() { return NewRecord<DeepScanNode>(); }

void CopyName(char (&out)[256], const std::string& text) {
    // Copies at most 255 bytes and always terminates, so a 300-byte name keeps only its first 255.
    const size_t n = text.size() < sizeof out - 1 ? text.size() : sizeof out - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// Puts `node` at the head of `parent`'s child list.
void LinkAtHead(DeepScanNode* parent, DeepScanNode* node) {
    node->pParent = parent;
    node->pPrev = nullptr;
    node->pNext = parent->pChild;
    // Points the old head's back link at the new node so the list stays walkable both ways.
    if (parent->pChild) parent->pChild->pPrev = node;
    parent->pChild = node;
}

} // namespace

std::string DeepTypeFolderName(DeepFileType type) {
    const DeepTypeInfo* t = DeepType(type);
    return t ? std::string("recovered_") + t->ext + "_files" : std::string();
}

std::string DeepFileName(DeepFileType type, int number) {
    const DeepTypeInfo* t = DeepType(type);
    if (!t) return std::string();
    return std::string("recovered_") + t->ext + "_file(" + std::to_string(number) + ")." + t->fileExt;
}

DeepScanNode* MakeDeepRootFolder() {
    DeepScanNode* n = NewNode();
    if (!n) return nullptr;
    n->nAttribute = kAttrFolder;
    CopyName(n->szName, kDeepRootName);
    return n;
}

DeepScanNode* MakeDeepTypeFolder(DeepFileType type) {
    DeepScanNode* n = NewNode();
    if (!n) return nullptr;
    n->nAttribute = kAttrFolder;
    n->dwType = static_cast<uint32_t>(type);
    CopyName(n->szName, DeepTypeFolderName(type));
    return n;
}

DeepScanNode* MakeDeepFoundFileNode(DeepFileType type, uint64_t startOffset, uint64_t length, int number,
                                    const char* ext, const char* name) {
    DeepScanNode* n = NewNode();
    if (!n) return nullptr;
    n->nAttribute = kAttrFile;
    n->dwType = static_cast<uint32_t>(type);
    n->qwStartOffset = startOffset;
    n->dwLength = static_cast<uint32_t>(length);
    n->nNumber = number;
    CopyName(n->szName, name ? std::string(name) : std::string());
    // No terminator is written; the bytes after the copied extension stay as the zeroed allocation
    // left them.
    if (ext) std::memcpy(n->szExt, ext, strnlen(ext, 5));
    return n;
}

int AddDeepFoundFile(DeepScanNode* root, DeepFileType type, uint64_t startOffset, uint64_t length, int number,
                     const char* ext, const char* name) {
    DeepScanNode* folder = root->pChild;
    // A folder holding exactly 500 files still takes one more, so the 502nd file of a type opens a
    // second folder.
    while (folder && !(folder->dwType == static_cast<uint32_t>(type) && folder->dwFileCount <= DEEPSCAN_FOLDER_LIMIT))
        folder = folder->pNext;
    // The file node is made before any folder, so if the folder allocation fails the file is freed
    // and the tree is left untouched.
    DeepScanNode* file = MakeDeepFoundFileNode(type, startOffset, length, number, ext, name);
    if (!file) return 0;
    if (!folder) {
        folder = MakeDeepTypeFolder(type);
        if (!folder) {
            FreeRecord(file);
            return 0;
        }
        LinkAtHead(root, folder);
    }
    LinkAtHead(folder, file);
    folder->dwFileCount += 1;
    return 1;
}

void AppendDeepFolderRange(DeepScanNode* folder) {
    DeepScanNode* newest = folder->pChild;
    if (!newest) return;
    DeepScanNode* oldest = newest;
    while (oldest->pNext) oldest = oldest->pNext;
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "(%d-%d)", oldest->nNumber, newest->nNumber);
    const size_t used = strnlen(folder->szName, sizeof folder->szName - 1);
    const size_t room = sizeof folder->szName - 1 - used;
    // Only what fits is appended: with 250 bytes used the room is 5, so "(1-501)" becomes "(1-50".
    const size_t n = std::strlen(suffix) < room ? std::strlen(suffix) : room;
    std::memcpy(folder->szName + used, suffix, n);
    folder->szName[used + n] = 0;
}
