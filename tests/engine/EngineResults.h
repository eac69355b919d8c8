// An engine object of a test made ready, and everything it holds after its
// roots were made and scans ran freed again: the three result trees with
// their holders, the MFT child-list table, the path list with its anchor and
// the extent list with its head. The engine is left with none of them, so it
// can go away.
#pragma once
#include "engine/MftTable.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"

namespace enginet {

// A new engine object made ready as the program's start-up makes it: record
// sizes listed, no volumes, the result roots made, no boot sector or target.
inline void PrepareEngine(CRecoveryEngine& engine) {
    engine.ListRecordSizes();
    engine.ResetVolumeCount();
    engine.ClearVolumes();
    engine.InitRoots();
    engine.ClearBootSector();
    engine.ClearTarget();
}

inline void FreeResults(CRecoveryEngine& engine) {
    FreeMftTable(&engine.m_pMftTable);
    FreeNtfsTree(&engine.m_pNtfsHolder);
    FreeFatTree(&engine.m_pFatHolder);
    FreeDeepTree(&engine.m_pDeepHolder);
    FreePathList(engine.m_pPathAnchor);
    FreeExtentList(engine.m_pMftExtents);
    engine.m_pPathAnchor = nullptr;
    engine.m_pMftExtents = nullptr;
}

} // namespace enginet
