/*
 * Turns the MFT child-list table (one chain of MftEntry per parent record number) into the
 * NtfsTreeNode tree under the engine's holder, on a worker thread. RunNtfsTreeBuilder first calls
 * BuildTree, which frees the old tree and makes the volume node, "Lost Files" and the root slot's
 * entries. A pre-order walk then fills every childless folder from its own slot, and a second walk
 * sets bHasDeletedBelow up the parent chain. GroupLostNtfsFiles comes last and groups deleted
 * files across every slot. Each slot is freed once read, and g_bCancelRequest and the progress
 * counter are shared with the caller; every exit goes through EndBuilder.
 */
#include "engine/NtfsTreeBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/ErrorBox.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "engine/FatalExits.h"
#include "engine/MftTable.h"
#include "engine/ProgressClock.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "engine/VolumeNodeName.h"
#include "engine/WorkStack.h"
#include "ntfs/format/NtfsRecords.h"
#include "platform/DriveQueries.h"
#include "platform/MessageBoxSeam.h"

namespace {

// Highest counter that still gets a seven-digit "$Dir" name; 9,999,999 is the largest value
// "%07llu" prints in seven digits.
constexpr uint64_t kLastNumberedDir = 9999999;

// Allocation for tree nodes that passes out-of-memory to FatalFault with the worker's exit code;
// callers use the result without a null check.
NtfsTreeNode* NewNode() {
    NtfsTreeNode* node = NewRecord<NtfsTreeNode>();
    if (!node) {
        FatalFault(NotEnoughMemoryFault(), kExitWorkerFatal);
    }
    return node;
}

// Zero-fills the whole buffer first, so the name is always terminated; a longer name is cut to 259
// bytes (a 300-byte name keeps its first 259).
void SetName(NtfsTreeNode* node, const std::string& name) {
    std::memset(node->szName, 0, sizeof node->szName);
    std::memcpy(node->szName, name.data(), std::min(name.size(), sizeof node->szName - 1));
}

// strnlen bounds the read to the 260-byte buffer even when no terminator is present.
std::string NameOf(const NtfsTreeNode* node) { return std::string(node->szName, strnlen(node->szName, sizeof node->szName)); }

// Copies the entry's fields and forces the last name byte to zero. The links are not set here:
// callers attach the node with Append or by hand. `check` becomes bChecked.
NtfsTreeNode* NodeFromEntry(const MftEntry& e, uint8_t check) {
    NtfsTreeNode* n = NewNode();
    std::memcpy(n->szName, e.szName, sizeof n->szName);
    n->szName[sizeof n->szName - 1] = 0;
    std::memcpy(n->szExt, e.szExt, sizeof n->szExt);
    n->qwMftRecord = e.qwRecord;
    n->qwSize = e.qwDataSize;
    n->nAttribute = e.nAttribute;
    n->bIndexLost = e.bIndexLost;
    n->bDeleted = e.bDeleted;
    n->qwParentRecord = e.qwParentRecord;
    std::memcpy(n->anTimes, e.anTimes, sizeof n->anTimes);
    n->bChecked = check;
    return n;
}

// Linear walk to the last sibling of the first child; null for a childless node, which Append then
// treats as "no tail".
NtfsTreeNode* LastChild(NtfsTreeNode* node) {
    NtfsTreeNode* c = node->pFirstChild;
    while (c && c->pNextSibling) c = c->pNextSibling;
    return c;
}

// `tail` is the caller's cursor to the last child and is advanced here, so appending n children
// costs n steps. A null tail makes the child the parent's first child.
void Append(NtfsTreeNode* parent, NtfsTreeNode*& tail, NtfsTreeNode* child) {
    child->pParent = parent;
    child->pPrevSibling = tail;
    if (tail) tail->pNextSibling = child;
    else parent->pFirstChild = child;
    tail = child;
}

// At the root level a folder and the first later sibling of the same name
// would land in one output folder: the sibling is renamed "$Dir0", "$Dir1"...
// (names compared exactly, the renamed ones with their new names).
void RenameRootDuplicates(NtfsTreeNode* first) {
    std::vector<NtfsTreeNode*> nodes;
    for (NtfsTreeNode* n = first; n; n = n->pNextSibling) nodes.push_back(n);
    // Maps each name to the set of sibling indices carrying it; std::set keeps them ordered for
    // upper_bound.
    std::unordered_map<std::string, std::set<size_t>> byName;
    for (size_t i = 0; i < nodes.size(); ++i) byName[NameOf(nodes[i])].insert(i);
    int counter = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i]->nAttribute != kAttrFolder) continue;
        auto& same = byName[NameOf(nodes[i])];
        // The first later sibling of the same name, whatever its attribute. For [A folder, B, A
        // file, A folder], i=0 renames index 2 to "$Dir0" and leaves {0,3} under "A"; i=3 finds no
        // later one, so indices 0 and 3 keep "A".
        auto later = same.upper_bound(i);
        if (later == same.end()) continue;
        const size_t s = *later;
        same.erase(later);
        char name[32];
        std::snprintf(name, sizeof name, "$Dir%d", counter++);
        SetName(nodes[s], name);
        // The renamed node is filed under its new name, so a later folder already called "$Dir0"
        // is paired with it.
        byName[name].insert(s);
    }
}

// The old nodes below `holder` are freed through WalkBelow's second callback before the holder's
// links are cleared. With no root slot the volume node stands alone and 0 is returned. Otherwise
// "Lost Files" (record all ones, deleted, marked) comes first, then the root slot's entries, and
// the root slot is freed afterwards.
int BuildTree(MftEntry** table, NtfsTreeNode* holder, const std::string& volumeName) {
    WalkBelow(holder, [](NtfsTreeNode*) {}, [](NtfsTreeNode* n) { FreeRecord(n); });
    holder->pFirstChild = holder->pNextSibling = holder->pPrevSibling = holder->pParent = nullptr;

    NtfsTreeNode* volume = NewRecord<NtfsTreeNode>();
    if (!volume) FatalOutOfMemory();
    SetName(volume, volumeName);
    volume->nAttribute = kAttrFolder;
    volume->pParent = holder;
    holder->pFirstChild = volume;

    const uint64_t slots = MftTableSlotCount(table);
    if (slots <= kNtfsRootRecord) return 0;
    NtfsTreeNode* lost = NewNode();
    SetName(lost, "Lost Files");
    lost->nAttribute = kAttrLostFiles;
    lost->qwMftRecord = ~uint64_t(0);
    lost->bDeleted = 1;
    lost->bHasDeletedBelow = 1;
    NtfsTreeNode* tail = nullptr;
    Append(volume, tail, lost);

    // Unlike AttachNtfsChildren, this keeps unnamed entries too; all start unchecked, in the
    // slot's chain order.
    for (const MftEntry* e = table[kNtfsRootRecord]; e; e = e->pNextInSlot) Append(volume, tail, NodeFromEntry(*e, 0));
    RenameRootDuplicates(volume->pFirstChild);
    FreeMftSlot(table, kNtfsRootRecord);
    return 2;
}

// Pre-order walk below `start` on the heap work stack; `visit` returns false
// to stop the walk. Children that `visit` gives a node are walked too.
template <class Visit>
bool WalkPreOrder(NtfsTreeNode* start, Visit visit) {
    // The stack holds a null after each chain of siblings. A non-null top is visited, then its
    // first child (possibly null) is pushed. A null top is popped, the node under it is popped,
    // and that node's next sibling is pushed. For start→A(A1),B the visits are A, A1, B. `start`
    // itself is not visited. Children added by `visit` are already in place when n->pFirstChild is
    // pushed.
    NodeStackCell* top = NewStackBottom();
    bool completed = true;
    PushNtfsNode(&top, start->pFirstChild);
    while (!StackEmpty(top)) {
        if (auto* n = static_cast<NtfsTreeNode*>(top->pItem)) {
            if (!visit(n)) {
                completed = false;
                break;
            }
            PushNtfsNode(&top, n->pFirstChild);
            continue;
        }
        NtfsTreeNode* done = nullptr;
        PopNtfsNode(&top, &done);  // the null that ended a chain
        // Only the bottom cell is left: the chain below `start` is finished.
        if (StackEmpty(top)) break;
        PopNtfsNode(&top, &done);
        PushNtfsNode(&top, done->pNextSibling);
    }
    FreeStack(top);
    return completed;
}

// The cancel request is cleared only when this builder stopped for it, so one request ends one
// build. The running flag is cleared on every exit, and the result is always 0.
unsigned EndBuilder(NtfsScanParams* p, bool cancelled) {
    if (cancelled) g_bCancelRequest = false;
    if (p->pbRunning) *p->pbRunning = false;
    return 0;
}

} // namespace

std::string LostFolderName(uint64_t counter) {
    if (counter > kLastNumberedDir) return "$LostDir";
    char name[32];
    // 42 gives "$Dir0000042"; seven digits plus the prefix fit the 32-byte buffer.
    std::snprintf(name, sizeof name, "$Dir%07llu", static_cast<unsigned long long>(counter));
    return name;
}

int BuildNtfsTree(MftEntry** table, NtfsTreeNode* holder, const char* devicePath) {
    return BuildTree(table, holder, VolumeNodeName(devicePath, "NTFS"));
}

int BuildNtfsTreeLost(MftEntry** table, NtfsTreeNode* holder, const char* displayText) {
    return BuildTree(table, holder, std::string(displayText) + " (NTFS)");
}

// Returns 1 without doing anything for non-folders (including "Lost Files") and for records with
// no slot. New children go after any existing ones. Unnamed entries are skipped and not counted,
// and the slot is freed even then.
int AttachNtfsChildren(NtfsTreeNode* folder, MftEntry** table, uint8_t check, std::atomic<uint64_t>* progress) {
    if (!table) return 0;
    if (folder->nAttribute != kAttrFolder) return 1;
    if (folder->qwMftRecord >= MftTableSlotCount(table)) return 1;
    NtfsTreeNode* tail = LastChild(folder);
    for (const MftEntry* e = table[folder->qwMftRecord]; e; e = e->pNextInSlot) {
        if (e->szName[0] == 0) continue;
        if (progress) *progress += 1;
        Append(folder, tail, NodeFromEntry(*e, check));
    }
    FreeMftSlot(table, folder->qwMftRecord);
    return 1;
}

// Takes every deleted, named file entry above the system records that is still in the table. It
// makes one folder per distinct parent record, named by the counter in the order first met, with
// its qwMftRecord set to that parent record. New folders are pushed onto the front of a private
// list, and the whole list is spliced after lostFiles' last child at the end.
int GroupLostNtfsFiles(NtfsTreeNode* lostFiles, MftEntry** table, uint8_t check, std::atomic<uint64_t>* progress) {
    if (!table) return 0;
    NtfsTreeNode* newest = nullptr;  // the folder list, newest first
    std::unordered_map<uint64_t, NtfsTreeNode*> byParent;
    uint64_t counter = 1;
    const uint64_t slots = MftTableSlotCount(table);
    for (uint64_t slot = 0; slot < slots; ++slot) {
        for (const MftEntry* e = table[slot]; e; e = e->pNextInSlot) {
            if (!e->bDeleted || e->szName[0] == 0 || e->qwRecord <= kNtfsLastSystemRecord ||
                e->nAttribute != kAttrFile)
                continue;
            NtfsTreeNode* folder;
            auto found = byParent.find(e->qwParentRecord);
            if (found != byParent.end()) {
                folder = found->second;
            } else {
                folder = NewNode();
                SetName(folder, LostFolderName(counter));
                // The counter stops past the last numbered name, so every later folder is
                // "$LostDir" and the counter cannot wrap.
                if (counter <= kLastNumberedDir) ++counter;
                folder->nAttribute = kAttrFolder;
                folder->qwMftRecord = e->qwParentRecord;
                folder->qwParentRecord = kNtfsRootRecord;
                folder->bHasDeletedBelow = 1;
                folder->pNextSibling = newest;
                if (newest) newest->pPrevSibling = folder;
                newest = folder;
                byParent[e->qwParentRecord] = folder;
            }
            if (progress) *progress += 1;
            NtfsTreeNode* file = NodeFromEntry(*e, check);
            file->bDeleted = 1;
            file->bHasDeletedBelow = 1;
            file->pParent = folder;
            // The first file met leads; later ones follow it in the order met.
            if (NtfsTreeNode* lead = folder->pFirstChild) {
                // Each new file goes directly after the lead: files met as f1, f2, f3 end up as
                // f1, f3, f2.
                file->pPrevSibling = lead;
                file->pNextSibling = lead->pNextSibling;
                if (lead->pNextSibling) lead->pNextSibling->pPrevSibling = file;
                lead->pNextSibling = file;
            } else {
                folder->pFirstChild = file;
            }
        }
        // Freed after all its entries were seen, including those not taken.
        FreeMftSlot(table, slot);
    }
    // The folders end up newest first: three folders appear as "$Dir0000003", "$Dir0000002",
    // "$Dir0000001" after lostFiles' existing children.
    if (newest) {
        for (NtfsTreeNode* f = newest; f; f = f->pNextSibling) f->pParent = lostFiles;
        NtfsTreeNode* last = LastChild(lostFiles);
        newest->pPrevSibling = last;
        if (last) last->pNextSibling = newest;
        else lostFiles->pFirstChild = newest;
    }
    return 1;
}

unsigned RunNtfsTreeBuilder(NtfsScanParams* p, const NtfsTreeOptions& o) {
    int64_t rate = 0;
    StartPhaseClock(&rate);
    g_strPhaseText = " \t  构建虚拟文件系统";
    *p->pqwProgress = 0;
    if (p->pbRunning) *p->pbRunning = true;
    if (g_bCancelRequest) return EndBuilder(p, true);

    MftEntry** table = *p->ppTable;
    NtfsTreeNode* holder = p->pHolder;
    // With no holder there is nothing to build under; this is treated as a normal end, not a
    // cancel.
    if (!holder) return EndBuilder(p, false);
    if (o.displayText) BuildNtfsTreeLost(table, holder, o.displayText);
    else BuildNtfsTree(table, holder, p->szDevicePath);
    // BuildTree always leaves the volume node as the holder's first child; when it returned 0, the
    // volume node has no children and the walks do nothing.
    NtfsTreeNode* volume = holder->pFirstChild;

    // Expansion: every folder takes its children from its own slot; the
    // children made are walked in turn, so the whole reachable tree grows.
    bool whole = WalkPreOrder(volume, [&](NtfsTreeNode* n) {
        if (g_bCancelRequest) return false;
        // Only childless folders are filled, so a node that already has children is never filled
        // twice. Children take the parent's bChecked.
        if ((n->nAttribute == kAttrFolder || n->nAttribute == kAttrLostFiles) && !n->pFirstChild) {
            TickPhaseClock(&rate);
            AttachNtfsChildren(n, table, n->bChecked, p->pqwProgress);
        }
        return true;
    });
    if (!whole) return EndBuilder(p, true);

    // Marking: a deleted file marks itself and every folder above it.
    whole = WalkPreOrder(volume, [&](NtfsTreeNode* n) {
        if (g_bCancelRequest) return false;
        *p->pqwProgress += 1;
        if (n->nAttribute == kAttrFile && (n->bDeleted || o.markEveryFile))
            for (NtfsTreeNode* up = n; up; up = up->pParent) up->bHasDeletedBelow = 1;
        TickPhaseClock(&rate);
        return true;
    });
    if (!whole) return EndBuilder(p, true);

    // Only the first "Lost Files" among the volume's direct children receives the grouped files.
    for (NtfsTreeNode* n = volume->pFirstChild; n; n = n->pNextSibling) {
        if (g_bCancelRequest) return EndBuilder(p, true);
        if (n->nAttribute == kAttrLostFiles) {
            TickPhaseClock(&rate);
            GroupLostNtfsFiles(n, table, n->bChecked, p->pqwProgress);
            break;
        }
    }
    return EndBuilder(p, false);
}

unsigned BuildNtfsTreeThread(void* params) {
    // The quick scan uses the default options: the volume is named from the device path, and only
    // deleted files mark their folders.
    return RunNtfsTreeBuilder(static_cast<NtfsScanParams*>(params), NtfsTreeOptions());
}

// Hands the engine's NtfsScanParams, with the NTFS holder set, to a worker and returns 0; the
// builder clears *running when it ends.
int CRecoveryEngine::StartBuildNtfsTree(std::atomic<uint64_t>* progress, std::atomic<bool>* running) {
    NtfsScanParams& p = PrepareNtfsScanParams(progress, running);
    p.pHolder = m_pNtfsHolder;
    StartWorker(BuildNtfsTreeThread, &p, running);
    return 0;
}
