// Loading folders of a quick FAT32 or FAT12/16 scan: the quick scans build
// the root level only, and a folder's directory is read from the volume the
// first time the user opens it, or, with every folder below it, when the
// user ticks it, so that what is ticked is all there is to recover. The
// folders are parsed by the rules of the full partition scan
// (FatTreeBuilder.h, fat/format/FatFolderClusters.h), for the files a quick scan lists.
//
// Every walk is bounded, so that a crafted volume cannot make the tree grow
// without end: a folder reads at most the 65,536 entries a FAT folder can
// hold; a folder entry that points at the folder itself or at one of its
// ancestors makes no node; and a directory cluster is read for one folder of
// the tree only, however many folder entries point at it.
#include <memory>

#include "common/Globals.h"
#include "engine/FatFolderLoader.h"
#include "engine/FatTreeBuilder.h"
#include "engine/RecoveryEngine.h"
#include "engine/WorkStack.h"

namespace {

FatFolderLoader& FolderLoader(CRecoveryEngine& engine) {
    const FatTreeNode* tree = engine.m_pFatHolder ? engine.m_pFatHolder->pFirstChild : nullptr;
    if (!engine.m_pFolderLoader || engine.m_pFolderLoaderTree != tree) {
        engine.m_pFolderLoader = std::make_shared<FatFolderLoader>();
        engine.m_pFolderLoaderTree = tree;
    }
    return *engine.m_pFolderLoader;
}

bool NeedsLoading(const FatTreeNode* n) {
    return n && n->nAttribute == kAttrFolder && !n->pFirstChild && !n->bDirDataLost;
}

// Runs `load` with the tree's builder over the engine's target volume
// (FatFolderLoader.h), which knows the directory clusters already read and
// the root entries that read them.
template <class Load>
int WithFolderBuilder(CRecoveryEngine& engine, bool fat16, Load load) {
    FatFolderLoader& loader = FolderLoader(engine);
    switch (loader.Prepare(engine.m_szDevicePath, fat16, engine.m_FatBoot)) {
    case FatFolderLoader::Outcome::NoBuffers: return 0;
    // A volume that cannot be opened reads like an unusable directory.
    case FatFolderLoader::Outcome::NoVolume: return 2;
    case FatFolderLoader::Outcome::Ready: break;
    }
    load(loader.Builder());
    return 2;
}

} // namespace

int CRecoveryEngine::LoadFatFolder(FatTreeNode* folder, bool fat16, uint8_t loadChecked) {
    // A folder is read once; its nodes stay as the user left them.
    if (!NeedsLoading(folder)) return 2;
    return WithFolderBuilder(*this, fat16, [&](FatTreeBuilder& builder) {
        builder.ParseFolder(folder, FatScanKind::Quick);
        // Files that arrive checked count as chosen, with their bytes, as if
        // the user had ticked them one by one.
        if (!loadChecked) return;
        for (FatTreeNode* n = folder->pFirstChild; n; n = n->pNextSibling) {
            n->bChecked = 1;
            if (n->nAttribute != kAttrFile) continue;
            ++g_qwSelectedCount;
            g_qwSelectedBytes += n->qwSize;
        }
    });
}

int CRecoveryEngine::LoadFatSubtree(FatTreeNode* top, bool fat16) {
    if (!top || top->nAttribute != kAttrFolder) return 2;
    return WithFolderBuilder(*this, fat16, [&](FatTreeBuilder& builder) {
        // Each folder is parsed when the walk reaches it; its new children
        // are walked in turn.
        if (NeedsLoading(top)) builder.ParseFolder(top, FatScanKind::Quick);
        WalkBelow(top, [&](FatTreeNode* n) {
            if (NeedsLoading(n)) builder.ParseFolder(n, FatScanKind::Quick);
        });
    });
}
