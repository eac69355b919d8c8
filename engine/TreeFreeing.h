// Freeing of whole result trees, MFT child-list tables and the engine's
// small lists, and the two threads that do it in the background (before a
// rescan and at exit). Any thread may call the freeing routines; each frees
// the node in the slot and everything below it, then sets the slot to null.
#pragma once
#include "engine/DeepScanNode.h"
#include "engine/FatTreeNode.h"
#include "engine/MftTable.h"
#include "engine/NtfsTreeNode.h"
#include "engine/ThreadParams.h"
#include "engine/TreePathName.h"
#include "ntfs/format/MftExtent.h"

int FreeNtfsTree(NtfsTreeNode** slot);
int FreeFatTree(FatTreeNode** slot);
// A deep slot holding all ones counts as empty, like null.
int FreeDeepTree(DeepScanNode** slot);

// Frees every element behind the anchor or head and clears its links; the
// anchor or head itself stays.
void EmptyPathList(TreePathName* anchor);
void EmptyExtentList(MftExtent* head);
// The same, then the anchor or head itself.
void FreePathList(TreePathName* anchor);
void FreeExtentList(MftExtent* head);

// The release before a rescan: frees the trees and the table parked in the
// retired slots that `params` names, then frees those slots again. Reports
// through g_bFreeRunning and g_nFreePercent only. Returns 0.
unsigned FreeTreesForRescanThread(FreeTreesParams* params);
// The release at exit: frees the current trees with their holders, the
// table, the path list with its anchor and the extent list with its head;
// moves g_qwProgressDone to 100 and clears g_bWorkerRunning. Returns 0.
unsigned FreeTreesAtExitThread(FreeTreesParams* params);
