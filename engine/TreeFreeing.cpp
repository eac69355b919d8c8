/*
 * Frees result trees and lists without recursion. FreeTree walks a tree with WalkBelow, freeing
 * each node once its first child has been taken, then frees the root and nulls the slot. The list
 * routines follow the next links until they reach null or come back to the anchor or head. Both
 * thread bodies call the tree freers in the order NTFS, FAT, deep, MFT table, and step a progress
 * value between the calls.
 */
#include "engine/TreeFreeing.h"

#include <atomic>
#include <cstdint>

#include "common/Globals.h"
#include "engine/RecordAlloc.h"
#include "engine/WorkStack.h"

namespace {

template <class Node>
int FreeTree(Node** slot) {
    if (!slot || !*slot) return 0;
    Node* root = *slot;
    // The release callback runs only after the walk has read m's first child, and m's next sibling
    // was pushed when m was visited, so freeing m there leaves no link of it still to be followed.
    WalkBelow(root, [](Node*) {}, [](Node* n) { FreeRecord(n); });
    FreeRecord(root);
    *slot = nullptr;
    return 0;
}

// The slots a rescan release works on are looked at by the interface thread
// (is a slot free?) while the release runs.
template <class T>
T LoadSlot(T* slot) {
    return std::atomic_ref<T>(*slot).load(std::memory_order_acquire);
}

// Clears a slot only while it still holds what this release took from it.
template <class T>
void ReleaseSlot(T* slot, T taken) {
    if (!slot || !taken) return;
    std::atomic_ref<T>(*slot).compare_exchange_strong(taken, nullptr, std::memory_order_acq_rel);
}

} // namespace

int FreeNtfsTree(NtfsTreeNode** slot) { return FreeTree(slot); }
int FreeFatTree(FatTreeNode** slot) { return FreeTree(slot); }

int FreeDeepTree(DeepScanNode** slot) {
    // An all-ones deep slot is a marker, not a node: it is only cleared, never freed.
    if (slot && reinterpret_cast<uintptr_t>(*slot) == ~uintptr_t(0)) {
        *slot = nullptr;
        return 0;
    }
    return FreeTree(slot);
}

void EmptyPathList(TreePathName* anchor) {
    if (!anchor) return;
    TreePathName* p = anchor->pNext;
    // Stops at null or on coming back to the anchor, so both an open list and a circular one end.
    while (p && p != anchor) {
        TreePathName* next = p->pNext;
        FreeRecord(p);
        p = next;
    }
    anchor->pNext = nullptr;
    anchor->pPrev = nullptr;
}

void EmptyExtentList(MftExtent* head) {
    if (!head) return;
    MftExtent* p = head->pNextExtent;
    while (p && p != head) {
        MftExtent* next = p->pNextExtent;
        FreeRecord(p);
        p = next;
    }
    head->pNextExtent = nullptr;
    head->pPrevExtent = nullptr;
}

void FreePathList(TreePathName* anchor) {
    EmptyPathList(anchor);
    FreeRecord(anchor);
}

void FreeExtentList(MftExtent* head) {
    EmptyExtentList(head);
    FreeRecord(head);
}

unsigned FreeTreesForRescanThread(FreeTreesParams* params) {
    // Take the slots and what they hold before anything else: a later retire
    // may rewrite the block, and may fill a slot that this release left free.
    NtfsTreeNode** ntfsSlot = params->ppNtfs;
    FatTreeNode** fatSlot = params->ppFat;
    DeepScanNode** deepSlot = params->ppDeep;
    MftEntry*** tableSlot = params->pppTable;
    // Only loads here: the freers below work on local copies, so the slots keep their values until
    // the freeing is done.
    NtfsTreeNode* ntfs = ntfsSlot ? LoadSlot(ntfsSlot) : nullptr;
    FatTreeNode* fat = fatSlot ? LoadSlot(fatSlot) : nullptr;
    DeepScanNode* deep = deepSlot ? LoadSlot(deepSlot) : nullptr;
    MftEntry** table = tableSlot ? LoadSlot(tableSlot) : nullptr;

    g_bFreeRunning = true;
    g_nFreePercent = 0;
    g_nFreePercent = 10;
    NtfsTreeNode* n = ntfs;
    FreeNtfsTree(&n);
    g_nFreePercent = 30;
    FatTreeNode* f = fat;
    FreeFatTree(&f);
    g_nFreePercent = 50;
    DeepScanNode* d = deep;
    FreeDeepTree(&d);
    g_nFreePercent = 70;
    MftEntry** t = table;
    FreeMftTable(&t);
    g_nFreePercent = 90;
    // Compare-and-clear: a slot that a later retire refilled while this release ran keeps the new
    // value.
    ReleaseSlot(ntfsSlot, ntfs);
    ReleaseSlot(fatSlot, fat);
    ReleaseSlot(deepSlot, deep);
    ReleaseSlot(tableSlot, table);
    g_nFreePercent = 100;
    g_bFreeRunning = false;
    return 0;
}

unsigned FreeTreesAtExitThread(FreeTreesParams* params) {
    g_qwProgressDone = 10;
    // Unlike the rescan release, these free through the slots themselves, so each slot is null
    // afterwards.
    FreeNtfsTree(params->ppNtfs);
    g_qwProgressDone = 20;
    FreeFatTree(params->ppFat);
    g_qwProgressDone = 30;
    FreeDeepTree(params->ppDeep);
    g_qwProgressDone = 40;
    FreeMftTable(params->pppTable);
    g_qwProgressDone = 50;
    if (params->pPathList) {
        FreePathList(params->pPathList);
        params->pPathList = nullptr;
    }
    if (params->pExtents) {
        FreeExtentList(params->pExtents);
        params->pExtents = nullptr;
    }
    g_qwProgressDone = 80;
    g_qwProgressDone = 100;
    g_bWorkerRunning = false;
    return 0;
}
