/*
 * Builds the seven constant rows and chooses among them. The scan mode picks deep, quick or lost,
 * and within quick and lost the engine's file-system name picks NTFS, FAT32 or FAT16. Small free
 * functions adapt engine and window calls to the row's fixed slot shapes, for instance list
 * fillers that pass the window's own list and image list. The rows are static constants, so a
 * returned pointer stays valid for the program's whole run.
 */
#include "app/ResultKindTable.h"

#include "common/Globals.h"

namespace {

using E = CRecoveryEngine;
using D = CTavrelDlg;

int FindFatNode(int32_t* attribute) { return g_Engine.FindFatNodeByPath(attribute); }
int FindNtfsNode(int32_t* attribute) { return g_Engine.FindNtfsNodeByPath(attribute); }
// The deep finder ignores the attribute; the engine finds the node without it.
int FindDeepNode(int32_t*) { return g_Engine.FindDeepNodeByPath(); }

int FillQuickFat(D& w, int attribute) { return w.FillFileListQuickFat(w.m_listFiles, &w.m_ilFileList, attribute); }
int FillLostFat(D& w, int attribute) { return w.FillFileListLostFat(w.m_listFiles, &w.m_ilFileList, attribute); }
int FillQuickNtfs(D& w, int attribute) { return w.FillFileListQuickNtfs(w.m_listFiles, &w.m_ilFileList, attribute); }
int FillLostNtfs(D& w, int attribute) { return w.FillFileListLostNtfs(w.m_listFiles, &w.m_ilFileList, attribute); }
// The deep fill takes no attribute, and lists without one.
int FillDeep(D& w, int) { return w.FillFileListDeep(w.m_listFiles, &w.m_ilFileList); }

// A quick NTFS scan counts from offset 0, while a lost one counts from the partition offset the
// engine holds.
uint64_t QuickNtfsBytesToWriteSparse() { return g_Engine.CountNtfsBytesToWriteSparse(0); }
uint64_t LostNtfsBytesToWriteSparse() { return g_Engine.CountNtfsBytesToWriteSparse(g_Engine.m_qwPartitionOffset); }

constexpr char kReadBpbError[] = "read bpb error.";

// The values are positional and follow the order of ResultKindOps's fields, so adding or moving a
// field shifts every later value in all seven rows.
const ResultKindOps kQuickNtfs = {
    &E::ReadNtfsBootSector, "BPB结构出现错误.", nullptr, &E::StartReadMft, &E::CountDeletedTableUnits,
    &E::StartBuildNtfsTree, &E::FillNtfsTree,
    FindNtfsNode, FillQuickNtfs, &D::SyncNtfsListCheck, true, &D::ApplyNtfsFilter,
    &E::ExtractNtfsFileForPreview, &E::StartNtfsRecovery, QuickNtfsBytesToWriteSparse,
};
// Unlike the quick row, this row counts all table units for the tree phase, not only the deleted
// ones.
const ResultKindOps kLostNtfs = {
    &E::ReadLostNtfsBootSector, "BPB structure error.", nullptr, &E::StartLostNtfsMftScan, &E::CountTableUnits,
    &E::StartLostNtfsBuildTree, &E::FillLostNtfsTree,
    FindNtfsNode, FillLostNtfs, &D::SyncNtfsListCheck, true, &D::ApplyNtfsFilter,
    &E::ExtractLostNtfsFile, &E::StartLostNtfsRecover, LostNtfsBytesToWriteSparse,
};
// The quick FAT rows build on the interface thread and have no worker slots.
const ResultKindOps kQuickFat32 = {
    &E::ReadFat32BootSector, kReadBpbError, &E::ScanFat32Volume, nullptr, nullptr, nullptr, &E::FillFatTree,
    FindFatNode, FillQuickFat, &D::SyncFatListCheck, true, &D::ApplyFatFilter,
    &E::ExtractFatFileForPreview, &E::StartFatRecovery, nullptr,
};
const ResultKindOps kQuickFat16 = {
    &E::ReadFat16BootSector, kReadBpbError, &E::BuildFat16Tree, nullptr, nullptr, nullptr, &E::FillFatTree,
    FindFatNode, FillQuickFat, &D::SyncFatListCheck, true, &D::ApplyFatFilter,
    &E::ExtractFat16File, &E::StartFat16Recover, nullptr,
};
// The lost FAT rows build their tree with a worker instead, so they have neither a table reader
// nor an interface-thread builder.
const ResultKindOps kLostFat32 = {
    &E::ReadLostFat32BootSector, kReadBpbError, nullptr, nullptr, nullptr, &E::StartLostFat32BuildTree,
    &E::FillLostFatTree,
    FindFatNode, FillLostFat, &D::SyncFatListCheck, true, &D::ApplyFatFilter,
    &E::ExtractLostFat32File, &E::StartLostFat32Recover, nullptr,
};
const ResultKindOps kLostFat16 = {
    &E::ReadLostFat16BootSector, kReadBpbError, nullptr, nullptr, nullptr, &E::StartLostFat16BuildTree,
    &E::FillLostFatTree,
    FindFatNode, FillLostFat, &D::SyncFatListCheck, true, &D::ApplyFatFilter,
    &E::ExtractLostFat16File, &E::StartLostFat16Recover, nullptr,
};
// The carved files hang below type folders, not in a folder tree of the
// volume: the tree's items do not follow their rows, and no filter applies.
const ResultKindOps kDeep = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &E::FillDeepScanTree,
    FindDeepNode, FillDeep, &D::SyncDeepListCheck, false, nullptr,
    &E::ExtractDeepFileForPreview, &E::StartDeepRecovery, nullptr,
};

} // namespace

const ResultKindOps* ResultKindOpsFor(const std::string& scanMode, const std::string& fileSystem) {
    // The deep modes get the deep row whatever the file system is.
    if (scanMode == kModeDeepVolume || scanMode == kModeDeepDisk) return &kDeep;
    const bool quick = scanMode == kModeQuickScan;
    // Any mode other than quick, lost partition or the two deep modes has no row.
    if (!quick && scanMode != kModeLostPartition) return nullptr;
    if (fileSystem == "NTFS") return quick ? &kQuickNtfs : &kLostNtfs;
    // "FAT" is how a volume may name FAT16 (and FAT12).
    if (fileSystem == "FAT32") return quick ? &kQuickFat32 : &kLostFat32;
    if (fileSystem == "FAT16" || fileSystem == "FAT") return quick ? &kQuickFat16 : &kLostFat16;
    return nullptr;
}

// Combines the current scan mode with the engine's file system; the result is null when the engine
// names none of the four file systems.
const ResultKindOps* CurrentResultKindOps() { return ResultKindOpsFor(g_strScanMode, g_Engine.GetScanMode()); }
