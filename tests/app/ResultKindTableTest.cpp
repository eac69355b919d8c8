// Each kind of results picks its own entry points: the boot-sector reader,
// the scan's steps, the tree fill, the list's check-box synchroniser and
// filter, the preview extractor and the recovery writer.
#include <gtest/gtest.h>

#include <string>

#include "app/ResultKindTable.h"
#include "common/Globals.h"

namespace {

using E = CRecoveryEngine;
using D = CTavrelDlg;
using Ops = ResultKindOps;

struct Case {
    const char* mode;
    const char* fileSystem;
    int (E::*readBootSector)();
    int (E::*buildOnInterfaceThread)();
    Ops::WorkerStarter readTable;
    Ops::WorkerStarter buildTree;
    int (E::*fillTree)(CTreeCtrl*);
    int (D::*syncListCheck)(CListCtrlEx&, int, CMutiTreeCtrl&, HTREEITEM);
    Ops::FilterApplier applyFilter;
    Ops::PreviewExtractor extract;
    Ops::RecoveryStarter recover;
};

} // namespace

// Each row is one kind of results: the mode and file-system strings the table is looked up by,
// then the entry points ResultKindOpsFor must return for it, with null where that kind has no such
// step.
TEST(ResultKindTable, EachKindPicksItsEntryPoints) {
    // FAT quick scans build on the interface thread and start no table or tree workers, while NTFS
    // does the reverse; the plain "FAT" row expects exactly the FAT16 entry points, and deep scans
    // have no boot sector, table, tree worker or filter.
    const Case cases[] = {
        {kModeQuickScan, "NTFS", &E::ReadNtfsBootSector, nullptr, &E::StartReadMft, &E::StartBuildNtfsTree,
         &E::FillNtfsTree, &D::SyncNtfsListCheck, &D::ApplyNtfsFilter, &E::ExtractNtfsFileForPreview,
         &E::StartNtfsRecovery},
        {kModeLostPartition, "NTFS", &E::ReadLostNtfsBootSector, nullptr, &E::StartLostNtfsMftScan,
         &E::StartLostNtfsBuildTree, &E::FillLostNtfsTree, &D::SyncNtfsListCheck, &D::ApplyNtfsFilter,
         &E::ExtractLostNtfsFile, &E::StartLostNtfsRecover},
        {kModeQuickScan, "FAT32", &E::ReadFat32BootSector, &E::ScanFat32Volume, nullptr, nullptr, &E::FillFatTree,
         &D::SyncFatListCheck, &D::ApplyFatFilter, &E::ExtractFatFileForPreview, &E::StartFatRecovery},
        {kModeQuickScan, "FAT16", &E::ReadFat16BootSector, &E::BuildFat16Tree, nullptr, nullptr, &E::FillFatTree,
         &D::SyncFatListCheck, &D::ApplyFatFilter, &E::ExtractFat16File, &E::StartFat16Recover},
        {kModeQuickScan, "FAT", &E::ReadFat16BootSector, &E::BuildFat16Tree, nullptr, nullptr, &E::FillFatTree,
         &D::SyncFatListCheck, &D::ApplyFatFilter, &E::ExtractFat16File, &E::StartFat16Recover},
        {kModeLostPartition, "FAT32", &E::ReadLostFat32BootSector, nullptr, nullptr, &E::StartLostFat32BuildTree,
         &E::FillLostFatTree, &D::SyncFatListCheck, &D::ApplyFatFilter, &E::ExtractLostFat32File,
         &E::StartLostFat32Recover},
        {kModeLostPartition, "FAT16", &E::ReadLostFat16BootSector, nullptr, nullptr, &E::StartLostFat16BuildTree,
         &E::FillLostFatTree, &D::SyncFatListCheck, &D::ApplyFatFilter, &E::ExtractLostFat16File,
         &E::StartLostFat16Recover},
        {kModeDeepVolume, "NTFS", nullptr, nullptr, nullptr, nullptr, &E::FillDeepScanTree, &D::SyncDeepListCheck,
         nullptr, &E::ExtractDeepFileForPreview, &E::StartDeepRecovery},
        {kModeDeepDisk, "", nullptr, nullptr, nullptr, nullptr, &E::FillDeepScanTree, &D::SyncDeepListCheck, nullptr,
         &E::ExtractDeepFileForPreview, &E::StartDeepRecovery},
    };
    // Each check is tagged with "mode / file system", so a failure names the row.
    for (const Case& c : cases) {
        const std::string name = std::string(c.mode) + " / " + c.fileSystem;
        // ASSERT stops the test at the first kind with no entry, since every later line
        // dereferences ops.
        const Ops* ops = ResultKindOpsFor(c.mode, c.fileSystem);
        ASSERT_NE(nullptr, ops) << name;
        // Member pointers are compared with == inside EXPECT_TRUE, so a mismatch reports only the
        // row name, not the values.
        EXPECT_TRUE(ops->readBootSector == c.readBootSector) << name;
        // A boot-sector error text exists exactly when a boot-sector reader does; both deep rows
        // have neither.
        EXPECT_EQ(c.readBootSector != nullptr, ops->bootSectorError != nullptr) << name;
        EXPECT_TRUE(ops->buildOnInterfaceThread == c.buildOnInterfaceThread) << name;
        EXPECT_TRUE(ops->readTable == c.readTable) << name;
        // The tree phase of an NTFS scan counts the table it read.
        EXPECT_EQ(c.readTable != nullptr, ops->countTableUnits != nullptr) << name;
        EXPECT_TRUE(ops->buildTree == c.buildTree) << name;
        EXPECT_TRUE(ops->fillTree == c.fillTree) << name;
        EXPECT_TRUE(ops->syncListCheck == c.syncListCheck) << name;
        // The tree follows the list's check boxes only for kinds that have a filter, which here is
        // every kind except the two deep scans.
        EXPECT_EQ(c.applyFilter != nullptr, ops->treeFollowsListCheck) << name;
        EXPECT_TRUE(ops->applyFilter == c.applyFilter) << name;
        EXPECT_TRUE(ops->extractForPreview == c.extract) << name;
        EXPECT_TRUE(ops->startRecovery == c.recover) << name;
        // Only NTFS files have holes that an output may store as holes.
        EXPECT_EQ(c.readTable != nullptr, ops->bytesToWriteSparse != nullptr) << name;
        // Every kind, deep ones included, must find the current node and fill the file list.
        EXPECT_NE(nullptr, ops->findCurrentNode) << name;
        EXPECT_NE(nullptr, ops->fillFileList) << name;
    }
    // The loop only checks that a counter is present; these two lines pin which one: a quick scan
    // counts deleted units, a lost partition counts all of them.
    EXPECT_TRUE(ResultKindOpsFor(kModeQuickScan, "NTFS")->countTableUnits == &E::CountDeletedTableUnits);
    EXPECT_TRUE(ResultKindOpsFor(kModeLostPartition, "NTFS")->countTableUnits == &E::CountTableUnits);

    // No results of these kinds exist.
    EXPECT_EQ(nullptr, ResultKindOpsFor(kModeQuickScan, ""));
    // An empty file system is a known kind only for the deep-disk mode, so the quick-scan lookup
    // with "" just above must fail.
    EXPECT_EQ(nullptr, ResultKindOpsFor(kModeLostPartition, "exFAT"));
    EXPECT_EQ(nullptr, ResultKindOpsFor("", "NTFS"));
}
