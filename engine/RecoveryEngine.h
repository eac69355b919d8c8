// The engine object: all scan and recovery state of the program lives in
// one instance, g_Engine. The windows call its methods on the interface
// thread and never own engine data; every worker thread gets a pointer to a
// parameter block that is itself a member of g_Engine.
//
// The methods of the scans, fills, previews and writers are declared here
// and defined in the source files of their own subsystems.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/ClusterLink.h"
#include "engine/DeepScanNode.h"
#include "engine/FatTreeNode.h"
#include "engine/MftEntry.h"
#include "engine/NtfsTreeNode.h"
#include "engine/OldDiskTable.h"
#include "engine/ThreadParams.h"
#include "engine/TreePathName.h"
#include "engine/VolumeEntry.h"
#include "fat/format/FatBootSector.h"
#include "ntfs/format/MftExtent.h"
#include "ntfs/format/NtfsBootSector.h"

namespace plm {
class WorkerThread;
}
class CListCtrl;
class CTreeCtrl;
class FatFolderLoader;
struct PreviewCopy;
struct _TREEITEM;  // the system's tree item (HTREEITEM)

constexpr int kVolumeSlots = 26;
constexpr int kRetiredSlots = 6;

class CRecoveryEngine {
public:
    CRecoveryEngine();
    ~CRecoveryEngine();
    CRecoveryEngine(const CRecoveryEngine&) = delete;
    CRecoveryEngine& operator=(const CRecoveryEngine&) = delete;

    // ---- Construction and set-up ----
    // Once at start-up: empty holders, path anchor and extent head; current
    // nodes, retired slots and the MFT table null. Returns 2.
    int InitRoots();
    int ListRecordSizes() { return 1; }
    int SetModeFlag(int value);

    // ---- Scan target ----
    int ClearTarget();
    // The device path is taken up to its terminator (at most 259 characters);
    // the display name is cut to 519 characters. Returns 1.
    int SetTarget(const char* devicePath, std::string name, uint64_t partitionOffset, uint64_t sectorCount);
    // Copies the first 260 bytes of the device path; `buffer` holds 260. Returns 1.
    int GetDevicePath(char* buffer) const;
    int SetScanMode(std::string fileSystem);
    std::string GetScanMode() const { return m_strFileSystem; }
    int ClearBootSector();

    // ---- Volume table ----
    int ResetVolumeCount();
    int IncrementVolumeCount();
    int ClearVolumes();
    // Fills entry `index` for a fixed or removable drive: devicePath is
    // "\\.\x:", rootPath "x:\". Returns 1 (also when the drive is skipped).
    int AddVolume(int index, const char* devicePath, const char* rootPath);
    int GetVolumeCount() const { return m_nVolumeCount; }
    // Index 0 to 25; a value outside copies nothing and returns 0.
    int GetVolumeLetter(int index, char* buffer) const;       // 3 bytes
    int GetVolumeFileSystem(int index, char* buffer) const;   // 9 bytes
    int GetVolumeLabel(int index, char* buffer) const;        // 256 bytes
    int GetVolumeTotalBytes(int index, uint64_t* bytes) const;
    int GetVolumeFreeBytes(int index, uint64_t* bytes) const;

    // ---- Cancellation ----
    int RequestCancel();

    // ---- Retiring and freeing results ----
    // True when each of the four groups of retired slots has a free slot.
    bool HasFreeRetiredSlot() const;
    // Parks the current trees and table in free retired slots, gives the
    // engine empty holders and starts the background release. Returns 1;
    // 0 (and nothing changed) when a group has no free slot. A thread that
    // cannot be started ends the process (exit code 88).
    int RetireTreesForRescan();
    // Hands the current trees and lists to the exit release and starts it;
    // the engine is not used afterwards. Returns 1; exit code 88 on failure.
    int StartExitFree();
    // Frees nothing that a running release still holds. Returns 0.
    int FreeRetired() { return 0; }

    // ---- Workers ----
    // The common start of every engine worker: m_hWorker and the cancel
    // request are cleared, the thread starts and its handle goes to
    // m_hWorker. On failure the report is shown, the caller's running flag
    // (when given) is cleared so that its progress dialog closes, and false
    // is returned.
    bool StartWorker(unsigned (*proc)(void*), void* param, std::atomic<bool>* pbRunning);

    // ---- Quick FAT32 scan and FAT32 chains (engine/Fat32QuickScan.cpp) ----
    // Boot sector of the target volume into m_FatBoot and the three derived
    // offsets: 0 usable, 1 nothing read (or the device would not open),
    // -1 unusable geometry. Lives beside its twins in engine/LostFatScan.cpp.
    int ReadFat32BootSector();
    // Frees the quick FAT tree and gives the volume node's name, "e: LABEL (FAT32)".
    std::string ClearFatTreeForVolume(const char* fileSystem);
    // The root level of the FAT tree: 2 built, 0 no buffer or no device.
    int ScanFat32Volume();
    int Fat32NextCluster(const uint8_t* window, uint64_t windowFirst, uint64_t cluster, uint64_t* next);
    // The chain from `start` on the target volume behind `head`: 2, or 0.
    int ReadFat32Chain(ClusterLink* head, uint64_t start);
    int64_t CountFat32Clusters() const;
    uint64_t GetFat32TableBytes() const;

    // ---- Quick NTFS scan (engine/NtfsQuickScan.cpp, engine/NtfsTreeBuilder.cpp) ----
    // Boot sector of the target volume into m_NtfsBoot: 0 usable, 1 nothing
    // read (or the device would not open), -1 unusable geometry.
    int ReadNtfsBootSector();
    // Phase 1 (MFT reader) and phase 2 (tree builder) on worker threads; both return 0.
    int StartReadMft(std::atomic<uint64_t>* progress, std::atomic<bool>* running);
    int StartBuildNtfsTree(std::atomic<uint64_t>* progress, std::atomic<bool>* running);
    // The two NTFS phases' shared parameter block, filled for a start.
    NtfsScanParams& PrepareNtfsScanParams(std::atomic<uint64_t>* progress, std::atomic<bool>* running);
    // Progress total of phase 2: 1 per deleted file entry (CountTableUnits:
    // per file entry) and 2 per folder entry of the table.
    uint64_t CountDeletedTableUnits() const;
    uint64_t CountTableUnits() const;

    // ---- Full partition scans and FAT16 volumes (engine/LostNtfsScan.cpp,
    // engine/LostFatScan.cpp, engine/Fat16QuickScan.cpp) ----
    // The target is a partition on "\\.\PHYSICALDRIVEn" at m_qwPartitionOffset,
    // or (quick FAT16) a volume by drive letter. Boot readers: 0 usable,
    // 1 nothing read (or the device would not open), -1 unusable geometry.
    int ReadLostNtfsBootSector();
    int ReadLostFat32BootSector();
    int ReadFat16BootSector();
    int ReadLostFat16BootSector();
    // The NTFS phases (as StartReadMft and StartBuildNtfsTree) and the FAT
    // tree workers; all return 0.
    int StartLostNtfsMftScan(std::atomic<uint64_t>* progress, std::atomic<bool>* running);
    int StartLostNtfsBuildTree(std::atomic<uint64_t>* progress, std::atomic<bool>* running);
    int StartLostFat32BuildTree(std::atomic<uint64_t>* progress, std::atomic<bool>* running);
    int StartLostFat16BuildTree(std::atomic<uint64_t>* progress, std::atomic<bool>* running);
    FatTreeParams& PrepareFatTreeParams(std::atomic<uint64_t>* progress, std::atomic<bool>* running);
    // The root level of a FAT16 (or FAT12) volume's tree: 2 built, 0 no
    // buffer or no device (the tree is left as it was).
    int BuildFat16Tree();
    // The FAT16 chain from `start` on the target volume behind `head`: 2, or 0.
    int GetVolumeFat16ClusterChain(ClusterLink* head, uint64_t start);
    int NextFat16ClusterTwin(const uint8_t* window, uint64_t windowFirst, uint64_t cluster, uint64_t* next);

    // ---- Deep scan: forwarded to the carver registered with
    // RegisterDeepScanCarver (engine/DeepScanCarver.h) ----
    // Starts DeepScanThread over `sectorCount` sectors from `firstSector` of
    // the target device with the current type switches; the thread fills the
    // deep tree under m_pDeepHolder. The last three values are kept in the
    // parameter block and not used. Returns 0 when the thread runs, 2 when
    // it could not be started (reported; running flag cleared, failure set;
    // also when no carver is registered).
    int StartDeepScan(uint64_t firstSector, uint64_t sectorCount, std::atomic<uint64_t>* done,
                      std::atomic<uint64_t>* found, std::atomic<bool>* running, std::atomic<bool>* failed,
                      int32_t passedValue = 0, const char* fileSystem = nullptr, int32_t callerValue = 0);
    // Copies the kDeepTypeSwitches type switches (index = type code, 1 = carve). Returns 2.
    int SetDeepTypeFlags(const int32_t* flags);

    // ---- Found-files tree: fills, node lookup, check states and folder loading ----
    // (engine/TreeFill.cpp, engine/NodeLookup.cpp, engine/CheckState.cpp,
    // engine/FatFolderLoad.cpp.) Interface thread only.
    // Each fill empties the tree control and inserts the root item and the
    // first level of folders, each folder with its placeholder child. Returns 2.
    int FillFatTree(CTreeCtrl* tree);
    int FillLostFatTree(CTreeCtrl* tree);
    int FillNtfsTree(CTreeCtrl* tree);
    int FillLostNtfsTree(CTreeCtrl* tree);
    int FillDeepScanTree(CTreeCtrl* tree);
    // Find the node named by the path list on m_pPathAnchor (top-level item
    // first) and make it the current node of its kind: 0 found (with its
    // attribute); 1 an element has no match (current node unchanged,
    // attribute 0); for FAT also 1, for NTFS and deep 99, when there is no result.
    int FindFatNodeByPath(int32_t* attribute);
    int FindNtfsNodeByPath(int32_t* attribute);
    int FindDeepNodeByPath();
    // The check walkers: tick (check 1) or untick the current node of the kind
    // with its whole subtree, keep g_qwSelectedCount and *selectedBytes, and
    // set the check images of `item` (the item that shows the current node),
    // its descendants and its ancestors. 0 when there is no current node, else 2.
    int CheckFatNode(uint8_t check, uint64_t* selectedBytes, CTreeCtrl* tree, _TREEITEM* item);
    int CheckNtfsNode(uint8_t check, uint64_t* selectedBytes, CTreeCtrl* tree, _TREEITEM* item);
    int CheckDeepNode(uint8_t check, uint64_t* selectedBytes, CTreeCtrl* tree, _TREEITEM* item);
    uint8_t IsCurrentFatNodeChecked() const;
    uint8_t IsCurrentNtfsNodeChecked() const;
    uint8_t IsCurrentDeepNodeChecked() const;
    // False when a node in the previous-sibling chain of the node's first child is checked.
    bool AreFatSiblingsChecked(const FatTreeNode* node) const;
    bool AreNtfsSiblingsChecked(const NtfsTreeNode* node) const;
    bool AreDeepSiblingsChecked(const DeepScanNode* node) const;
    // Whether a file child of the current node's parent is checked.
    bool AnyFatFileChecked() const;
    bool AnyNtfsFileChecked() const;
    // *state: 1 nothing below the current node checked, 3 all, 2 some. Returns 0.
    int CountFatSelection(int32_t* state) const;
    int CountNtfsSelection(int32_t* state) const;
    // Reads the directory of a folder of a quick FAT32 or FAT16 scan from the
    // target volume and hangs its deleted files and its folders under it,
    // checked when loadChecked is 1. 2 done (also when the folder cannot be
    // read), 0 when the read buffer cannot be had (nothing changed).
    int LoadFatFolder(FatTreeNode* folder, bool fat16, uint8_t loadChecked);
    // The same for `top` and every folder below it not yet read, unchecked:
    // what the user ticks is then all there is below the folder. 2 done, 0
    // when the read buffers cannot be had.
    int LoadFatSubtree(FatTreeNode* top, bool fat16);

    // ---- Recovery writers (engine/RecoveryWriters.cpp) ----
    // Start the writer of the last scan's results: every checked file goes
    // below `outputRoot` (the "RecoveredFiles(...)" folder) under its folder
    // path. The writer advances *progress by the bytes written, publishes
    // "Recovering file: " + name in *status, adds one to *failed (when given;
    // set to 0 here) for every checked file it could not write whole, and
    // clears *running at its end. A starter first waits for the previous
    // writer that used the same parameter block. True when the thread runs;
    // false after the start-failure report (*running cleared).
    bool StartNtfsRecovery(const char* outputRoot, SharedText* status, std::atomic<uint64_t>* progress,
                           std::atomic<bool>* running, std::atomic<uint64_t>* failed = nullptr);
    bool StartFatRecovery(const char* outputRoot, SharedText* status, std::atomic<uint64_t>* progress,
                          std::atomic<bool>* running, std::atomic<uint64_t>* failed = nullptr);
    bool StartDeepRecovery(const char* outputRoot, SharedText* status, std::atomic<uint64_t>* progress,
                           std::atomic<bool>* running, std::atomic<uint64_t>* failed = nullptr);
    // What the NTFS writer (quick: partition offset 0; full partition scan:
    // m_qwPartitionOffset) would write of the checked files into an output
    // that stores holes, where it writes files with holes sparse: each file's
    // bytes outside its holes, the declared size of a file without holes,
    // nothing for a file whose record no longer holds its data (the writer
    // makes no file of it). Reads the checked files' records; the declared
    // sizes when the device will not open.
    uint64_t CountNtfsBytesToWriteSparse(uint64_t partitionOffset);
    // The files that the writer started last could not write whole, by their
    // paths below its output root: the first kNamedIncompleteFiles of them
    // (RecoveryWriters.h), and last the file a cancel cut, if any. Read once
    // that writer has ended.
    const std::vector<std::string>& LastIncompleteFiles() const;
    // The blocks as the starters fill them (partition offset 0), after the
    // previous writer of the block has ended.
    NtfsRecoverParams& PrepareNtfsRecoverParams(const char* outputRoot, SharedText* status,
                                                std::atomic<uint64_t>* progress, std::atomic<bool>* running,
                                                std::atomic<uint64_t>* failed);
    FatRecoverParams& PrepareFatRecoverParams(const char* outputRoot, SharedText* status,
                                              std::atomic<uint64_t>* progress, std::atomic<bool>* running,
                                              std::atomic<uint64_t>* failed);
    // The writers of the full partition scans (the partition's offset on its
    // disk added to every position) and of the quick FAT16 scan
    // (engine/LostRecovery.cpp); as the starters above.
    bool StartLostNtfsRecover(const char* outputRoot, SharedText* status, std::atomic<uint64_t>* progress,
                              std::atomic<bool>* running, std::atomic<uint64_t>* failed = nullptr);
    bool StartLostFat32Recover(const char* outputRoot, SharedText* status, std::atomic<uint64_t>* progress,
                               std::atomic<bool>* running, std::atomic<uint64_t>* failed = nullptr);
    bool StartLostFat16Recover(const char* outputRoot, SharedText* status, std::atomic<uint64_t>* progress,
                               std::atomic<bool>* running, std::atomic<uint64_t>* failed = nullptr);
    bool StartFat16Recover(const char* outputRoot, SharedText* status, std::atomic<uint64_t>* progress,
                           std::atomic<bool>* running, std::atomic<uint64_t>* failed = nullptr);

    // ---- Preview extraction (engine/PreviewExtract.cpp) ----
    // Copies one file of the last scan into `path` (made with
    // MakePreviewFilePath, engine/OutputPaths.h), replacing what was there.
    // The NTFS and deep copies have `size` bytes (zeros where the data ends
    // early); the FAT copy ends with its data. 2 done (also when the copy
    // file cannot be created); 0 when no buffer could be had or the device
    // would not open ("Open device failed.").
    // Each has a twin that copies into memory instead (PreviewCopy.h, with
    // whether the copy is whole): what the main window's preview uses, so
    // that a preview writes on no volume at all.
    int ExtractNtfsFileForPreview(std::string path, uint64_t record, uint64_t size);
    int ExtractFatFileForPreview(std::string path, uint64_t firstCluster, uint64_t size);
    int ExtractDeepFileForPreview(std::string path, uint64_t startOffset, uint64_t size);
    int ExtractNtfsFileForPreview(PreviewCopy& copy, uint64_t record, uint64_t size);
    int ExtractFatFileForPreview(PreviewCopy& copy, uint64_t firstCluster, uint64_t size);
    int ExtractDeepFileForPreview(PreviewCopy& copy, uint64_t startOffset, uint64_t size);
    // The shared bodies: an NTFS file at a partition offset; a file of any
    // FAT kind (DescribeFatVolume) at m_qwPartitionOffset. `deleted`: the
    // file is known to be a deleted one (the quick scans list no other), so
    // a first cluster in use again is another file's and the copy is not
    // whole; otherwise a first cluster in use is taken for a live file's.
    int ExtractNtfsFileAt(std::string path, uint64_t partitionOffset, uint64_t record, uint64_t size);
    int ExtractFatFileAt(std::string path, uint64_t firstCluster, uint64_t size, bool deleted = false);
    int ExtractNtfsFileAt(PreviewCopy& copy, uint64_t partitionOffset, uint64_t record, uint64_t size);
    int ExtractFatFileAt(PreviewCopy& copy, uint64_t firstCluster, uint64_t size, bool deleted = false);
    // The previews of the full partition scans (at m_qwPartitionOffset, left
    // as the scan set it) and of the quick FAT16 scan (which sets it to 0),
    // as above (engine/LostRecovery.cpp).
    int ExtractLostNtfsFile(std::string path, uint64_t record, uint64_t size);
    int ExtractLostFat32File(std::string path, uint64_t firstCluster, uint64_t size);
    int ExtractLostFat16File(std::string path, uint64_t firstCluster, uint64_t size);
    int ExtractFat16File(std::string path, uint64_t firstCluster, uint64_t size);
    int ExtractLostNtfsFile(PreviewCopy& copy, uint64_t record, uint64_t size);
    int ExtractLostFat32File(PreviewCopy& copy, uint64_t firstCluster, uint64_t size);
    int ExtractLostFat16File(PreviewCopy& copy, uint64_t firstCluster, uint64_t size);
    int ExtractFat16File(PreviewCopy& copy, uint64_t firstCluster, uint64_t size);

    // ---- Older volume list (engine/OldVolumeList.cpp; nothing calls it) ----
    // Disks "\\.\PHYSICALDRIVE0".. with their MBR and EBR volumes, named after
    // drive letters. Returns the number of disks listed.
    int BuildOldVolumeList();
    // Disk and slot outside 0..25 give 0 and copy nothing; otherwise 2.
    int OldDiskTableCopyName(char* buffer) const;  // 256 bytes, of the selected slot
    int GetOldVolume(int disk, int slot, int32_t* nDisk, char* name, char* fileSystem, uint64_t* areaStart,
                     uint64_t* bytes) const;
    int GetOldLetterVolume(uint8_t* hasLetter, int disk, int slot, int32_t* nDisk, char* label, char* fileSystem,
                           uint64_t* areaStart, uint64_t* bytes) const;
    uint64_t GetOldVolumeBytes(int disk, int slot) const;
    uint64_t GetOldDiskBytes(int disk) const;
    int GetOldVolumeCount() const { return m_nOldVolumeCount; }
    int GetOldDiskVolumeCount(int disk) const;
    int CountOldVolumes() const;  // disks 0 to 8
    int SelectOldSlot(int slot) { m_nOldSlot = slot; return 2; }
    int SelectOldDisk(int disk) { m_nOldDisk = disk; return 2; }
    int SetOldText(const char* text);  // 19 characters each way; `text` holds 20
    int GetOldText(char* text) const;
    int SetOldValues(int a, int b) { m_nOldValueA = a; m_nOldValueB = b; return 2; }
    int GetOldValueA() const { return m_nOldValueA; }
    int GetOldValueB() const { return m_nOldValueB; }
    uint64_t CountDeepTopNodes() const;
    // CMyPartition::FormatSize's text, without a terminator. Returns 0.
    int FormatSizeText(double bytes, char* buffer) const;
    // The older fillers (engine/OldFileLists.cpp): the live files under the
    // current NTFS or FAT node as list rows (name, size, extension, MFT record
    // or first cluster, created, modified), and the FAT volume's folders as a
    // tree with placeholder children. 2, or 0 without a control.
    int FillOldNtfsFileList(CListCtrl* list);
    int FillOldFatFileList(CListCtrl* list);
    int FillOldFatFolderTree(CTreeCtrl* tree);

    // ---- Older FAT readers of a partition on a disk (engine/OldFatReaders.cpp;
    // nothing calls them). The disk is "\\.\PHYSICALDRIVE<disk>", read only. ----
    // Boot sector into m_OldFatBoot and the three derived offsets: 0 usable,
    // 1 nothing read (or the device would not open), -1 unusable geometry.
    int ReadOldFatBootSector(const char* devicePath, uint64_t partitionOffset, bool fat16);
    // The chain from `start` behind `head` by m_OldFatBoot: 2, or 0.
    int GetOldFatChain(int disk, uint64_t partitionOffset, bool fat16, ClusterLink* head, uint64_t start);
    // Frees the FAT tree below its holder, keeping the holder. 2, or 0 without one.
    int ClearOldFatTree();
    // A fresh FAT tree whose root node is named `displayText`, holding the
    // root directory's folders and deleted files. 2, or 0 (tree unchanged).
    int BuildOldFatPartitionTree(int disk, uint64_t partitionOffset, bool fat16, const char* displayText);
    // Reads the current FAT node's folder (once), marks its entries `checked`
    // and puts its folders under `item` of `tree` (when given), each with the
    // placeholder child. 2, or 0.
    int ReadOldFatFolder(int disk, uint64_t partitionOffset, bool fat16, uint8_t checked, CTreeCtrl* tree,
                         _TREEITEM* item);

    // ---- Members, in order ----
    DeepScanNode* m_pCurrentDeepParent = nullptr;
    FatTreeNode* m_pCurrentFatParent = nullptr;
    NtfsTreeNode* m_pCurrentNtfsParent = nullptr;
    FatBootSector m_FatBoot{};
    FatBootSector m_OldFatBoot{};
    NtfsBootSector m_NtfsBoot{};
    int32_t m_nOldValueA = 0, m_nOldValueB = 0;
    FatTreeParams m_FatTreeParams{};
    char m_szOldText[520]{};
    int32_t m_nOldSlot = 0, m_nOldDisk = 0;
    char m_szDevicePath[520]{};   // "\\.\x:" (letter in lower case) or "\\.\PHYSICALDRIVEn"
    char m_szTargetName[520]{};
    uint64_t m_qwPartitionOffset = 0;
    uint64_t m_qwTargetSectors = 0;
    std::string m_strFileSystem;  // "NTFS", "FAT32", "FAT16" or empty
    DeepScanNode* m_pDeepHolder = nullptr;
    DeepScanNode* m_pCurrentDeep = nullptr;
    VolumeEntry m_aVolumes[kVolumeSlots]{};
    uint8_t m_bSpareFlag = 0;
    int32_t m_nModeFlag = 0;
    OldDiskTable m_aOldDiskTables[26]{};
    std::shared_ptr<plm::WorkerThread> m_hWorker;
    uint64_t m_qwVolumeBytes = 0;
    uint64_t m_qwFatOffset = 0;
    uint64_t m_qwDataOffset = 0;
    int32_t m_nVolumeCount = 0;
    MftExtent* m_pMftExtents = nullptr;
    int32_t m_nOldVolumeCount = 0;
    NtfsScanParams m_NtfsScanParams{};
    NtfsRecoverParams m_NtfsRecoverParams{};
    FatRecoverParams m_FatRecoverParams{};
    DeepScanParams m_DeepScanParams{};
    int32_t m_aDeepTypeEnabled[kDeepTypeSwitches]{};
    int32_t m_aDeepTypeFound[kDeepCountSlots]{};
    uint64_t m_qwSpareA = 0, m_qwSpareB = 0;
    TreePathName* m_pPathAnchor = nullptr;
    FatTreeNode* m_pCurrentFat = nullptr;
    FatTreeNode* m_pFatHolder = nullptr;
    NtfsTreeNode* m_pCurrentNtfs = nullptr;
    NtfsTreeNode* m_pNtfsHolder = nullptr;
    DeepRecoverParams m_DeepRecoverParams{};
    const std::vector<std::string>* m_pLastIncompleteFiles = nullptr;  // in the block the last starter filled
    FreeTreesParams m_FreeParams{};
    // Read and written through std::atomic_ref: a release thread frees its
    // slots while the interface thread looks for free ones.
    NtfsTreeNode* m_apRetiredNtfs[kRetiredSlots]{};
    FatTreeNode* m_apRetiredFat[kRetiredSlots]{};
    DeepScanNode* m_apRetiredDeep[kRetiredSlots]{};
    MftEntry** m_apRetiredTables[kRetiredSlots]{};
    MftEntry** m_pMftTable = nullptr;
    // What folder loads (LoadFatFolder) share for the FAT tree whose volume
    // node is m_pFolderLoaderTree: the directory clusters read (a cluster is
    // read for one folder only), which root entry reads each directory, and
    // the volume and builder they read through (open while the loader lives).
    std::shared_ptr<FatFolderLoader> m_pFolderLoader;
    const FatTreeNode* m_pFolderLoaderTree = nullptr;

private:
    void ForgetCurrentNodes();
};

extern CRecoveryEngine g_Engine;
