/*
 * Tests the engine's own bookkeeping: setting up and clearing its roots, target and volume table,
 * and handing finished result trees to a background release. Every engine is prepared by NewEngine
 * and, unless a release already took its roots, freed by Dispose, so each test can compare
 * LiveRecordCount before and after to catch records left behind. FillResults builds a scan's
 * results in every tree, RetireTreesForRescan parks them in the per-tree retired slots for a
 * worker to free, and WaitForReleases blocks until that worker has ended and every slot is empty
 * again. Failures to allocate or to start a worker are forced through hooks and checked by exit
 * code and message box.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/Globals.h"
#include "engine/RecordAlloc.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"
#include "platform/DiskMap.h"
#include "platform/WorkerThread.h"
#include "tests/builder/SparseImage.h"
#include "tests/common/Traps.h"
#include "tests/engine/EngineResults.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/HangLimit.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WorkerEnd.h"

namespace {

// Checks byte by byte; a length of zero counts as all zero.
bool AllZero(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

// Runs the same preparation steps for every test; after it the engine holds the five records
// InitRoots makes, which Dispose gives back.
std::unique_ptr<CRecoveryEngine> NewEngine() {
    auto e = std::make_unique<CRecoveryEngine>();
    e->ListRecordSizes();
    e->ResetVolumeCount();
    e->ClearVolumes();
    e->InitRoots();
    e->ClearBootSector();
    e->ClearTarget();
    return e;
}

// Frees what InitRoots gave an engine that no release has taken over.
void Dispose(std::unique_ptr<CRecoveryEngine>& e) {
    // Both roots null means a release has already taken the roots over, so there is nothing left
    // to free here.
    if (!e->m_pPathAnchor && !e->m_pNtfsHolder) return;
    enginet::FreeResults(*e);
}

template <class Node>
Node* AddChild(Node* parent) {
    // Pushes the node at the front of the sibling list, so children come out in the reverse of the
    // order they were added; the old first child's back link is set so the list stays walkable
    // both ways.
    Node* n = NewRecord<Node>();
    n->pParent = parent;
    n->pNextSibling = parent->pFirstChild;
    if (parent->pFirstChild) parent->pFirstChild->pPrevSibling = n;
    parent->pFirstChild = n;
    return n;
}

// Same front insertion as AddChild, for the deep-scan tree's own link field names.
DeepScanNode* AddDeepChild(DeepScanNode* parent) {
    DeepScanNode* n = NewRecord<DeepScanNode>();
    n->pParent = parent;
    n->pNext = parent->pChild;
    if (parent->pChild) parent->pChild->pPrev = n;
    parent->pChild = n;
    return n;
}

// Chains every entry into one of the first four slots only (i % 4): with 40 entries each of slots
// 0 to 3 holds 10, and entry i gets record i + 16, e.g. i = 5 goes to slot 1 as record 21.
MftEntry** TableWithEntries(uint64_t slots) {
    MftEntry** t = AllocateMftTable(slots);
    for (uint64_t i = 0; i < slots; ++i) {
        MftEntry* e = NewRecord<MftEntry>();
        e->qwRecord = i + 16;
        e->pNextInSlot = t[i % 4];
        if (t[i % 4]) t[i % 4]->pPrevInSlot = e;
        t[i % 4] = e;
    }
    return t;
}

// Results of a finished scan: a volume node with folders and files in every
// tree, a clicked path, $MFT extents and the child-list table.
void FillResults(CRecoveryEngine& e) {
    // Five folders under the volume, each with one child: eleven NTFS nodes below the holder, and
    // the same shape for FAT.
    NtfsTreeNode* vol = AddChild(e.m_pNtfsHolder);
    for (int i = 0; i < 5; ++i) AddChild(AddChild(vol));
    FatTreeNode* fvol = AddChild(e.m_pFatHolder);
    for (int i = 0; i < 5; ++i) AddChild(AddChild(fvol));
    // The deep tree gets a root with three children, each with one child of its own.
    DeepScanNode* root = AddDeepChild(e.m_pDeepHolder);
    for (int i = 0; i < 3; ++i) AddDeepChild(AddDeepChild(root));
    e.m_pCurrentNtfs = vol;
    e.m_pCurrentNtfsParent = e.m_pNtfsHolder;
    e.m_pCurrentFat = fvol;
    e.m_pCurrentDeep = root;
    // Appends three path entries after the anchor, linked both ways.
    TreePathName* last = e.m_pPathAnchor;
    for (int i = 0; i < 3; ++i) {
        TreePathName* p = NewRecord<TreePathName>();
        p->pPrev = last;
        last->pNext = p;
        last = p;
    }
    // One extent is linked after the list head, so the head's next pointer is not null.
    MftExtent* x = NewRecord<MftExtent>();
    x->pPrevExtent = e.m_pMftExtents;
    e.m_pMftExtents->pNextExtent = x;
    e.m_pMftTable = TableWithEntries(40);
}

// Reads each slot through atomic_ref because the release worker empties the slots on its own
// thread; the const_cast only lets atomic_ref bind to the const array.
template <class T>
bool SlotsFree(T* const (&slots)[kRetiredSlots]) {
    for (auto* s : slots)
        if (std::atomic_ref<T*>(const_cast<T*&>(s)).load()) return false;
    return true;
}

bool AllSlotsFree(const CRecoveryEngine& e) {
    return SlotsFree(e.m_apRetiredNtfs) && SlotsFree(e.m_apRetiredFat) && SlotsFree(e.m_apRetiredDeep) &&
           SlotsFree(e.m_apRetiredTables);
}

// Waits for the releases a test started (never a timing check: a release
// that does not end fails the test at the hang limit).
void WaitForReleases(const CRecoveryEngine& e) {
    // Both conditions are waited for: the worker's end first, then SleepUntil polls until all four
    // slot groups are empty.
    ASSERT_TRUE(tst::WaitForWorkerEnd(e.m_hWorker));
    ASSERT_TRUE(tst::SleepUntil([&] { return AllSlotsFree(e); }));
}

} // namespace

TEST(RecoveryEngine, InitRootsGivesEmptyHoldersAndLists) {
    // Measured before the engine exists, so the difference counts exactly what InitRoots
    // allocated.
    int64_t live = LiveRecordCount();
    auto e = NewEngine();
    EXPECT_EQ(live + 5, LiveRecordCount());
    EXPECT_EQ(kAttrFolder, e->m_pNtfsHolder->nAttribute);
    EXPECT_EQ(kAttrFolder, e->m_pFatHolder->nAttribute);
    EXPECT_EQ(kAttrFolder, e->m_pDeepHolder->nAttribute);
    EXPECT_EQ(nullptr, e->m_pNtfsHolder->pFirstChild);
    EXPECT_EQ(nullptr, e->m_pDeepHolder->pChild);
    EXPECT_EQ(nullptr, e->m_pPathAnchor->pNext);
    EXPECT_TRUE(AllZero(e->m_pMftExtents, sizeof(MftExtent)));
    // A freshly initialised engine has no mode chosen, shown as -1.
    EXPECT_EQ(-1, e->m_nModeFlag);
    EXPECT_EQ(nullptr, e->m_pMftTable);
    EXPECT_TRUE(e->HasFreeRetiredSlot());
    Dispose(e);
    EXPECT_EQ(live, LiveRecordCount());
}

TEST(RecoveryEngine, InitRootsWithoutMemoryEndsTheProcess) {
    tst::BoxRecorder boxes;
    auto e = std::make_unique<CRecoveryEngine>();
    // One failed allocation is enough: InitRoots shows the memory box and the process exits with
    // code 0.
    FailNextRecordAllocations(1);
    EXPECT_EQ(0, tst::ExitCodeOf([&] { e->InitRoots(); }));
    FailNextRecordAllocations(0);
    EXPECT_EQ("Can not get more memory,programe will exit!", boxes.Boxes().at(0).text);
}

TEST(RecoveryEngine, TargetSetAndCleared) {
    auto e = NewEngine();
    char path[260];
    // The buffer is filled with 'x' first, so the zero check proves GetDevicePath wrote all 260
    // bytes.
    std::memset(path, 'x', sizeof path);
    e->GetDevicePath(path);
    EXPECT_TRUE(AllZero(path, sizeof path));

    // A short literal path: only its text is taken.
    e->SetTarget("\\\\.\\d:", "", 0, 2048);
    e->GetDevicePath(path);
    EXPECT_STREQ("\\\\.\\d:", path);
    // Bytes after the terminator are zero too: the path is copied with zero padding, not just up
    // to its end.
    EXPECT_TRUE(AllZero(path + 7, sizeof path - 7));
    EXPECT_TRUE(AllZero(e->m_szTargetName, sizeof e->m_szTargetName));
    EXPECT_EQ(2048u, e->m_qwTargetSectors);

    // A 600-character name is cut to 519 characters; the partition offset of 63 sectors of 512
    // bytes is kept as 32256.
    e->SetTarget("\\\\.\\PHYSICALDRIVE1", std::string(600, 'n'), 63 * 512, 100);
    EXPECT_EQ(519u, strnlen(e->m_szTargetName, sizeof e->m_szTargetName));
    EXPECT_EQ(63u * 512, e->m_qwPartitionOffset);
    e->SetScanMode("FAT16");
    EXPECT_EQ("FAT16", e->GetScanMode());

    // ClearTarget resets every field SetTarget and SetScanMode touched.
    e->ClearTarget();
    EXPECT_TRUE(AllZero(e->m_szDevicePath, sizeof e->m_szDevicePath));
    EXPECT_TRUE(AllZero(e->m_szTargetName, sizeof e->m_szTargetName));
    EXPECT_EQ("", e->GetScanMode());
    EXPECT_EQ(0u, e->m_qwPartitionOffset);
    EXPECT_EQ(0u, e->m_qwTargetSectors);
    Dispose(e);
}

TEST(RecoveryEngine, ClearBootSectorKeepsTheNtfsOemName) {
    auto e = NewEngine();
    std::memcpy(e->m_NtfsBoot.szOemName, "NTFS    ", 8);
    e->m_NtfsBoot.nBytesPerSector = 512;
    e->m_NtfsBoot.qwMftCluster = 786432;
    e->m_FatBoot.nBytesPerSector = 512;
    std::memcpy(e->m_FatBoot.szOemName, "MSDOS5.0", 8);
    e->m_FatBoot.abSignature[0] = 0x55;
    e->m_qwDataOffset = 99;
    // The returned 2 and the zeroed FAT boot sector are checked together; of the NTFS boot sector
    // only its OEM name survives.
    EXPECT_EQ(2, e->ClearBootSector());
    EXPECT_TRUE(AllZero(&e->m_FatBoot, sizeof e->m_FatBoot));
    EXPECT_EQ(0u, e->m_qwDataOffset);
    EXPECT_EQ(0, std::memcmp(e->m_NtfsBoot.szOemName, "NTFS    ", 8));
    EXPECT_EQ(0, e->m_NtfsBoot.nBytesPerSector);
    EXPECT_EQ(0u, e->m_NtfsBoot.qwMftCluster);
    Dispose(e);
}

TEST(RecoveryEngine, ClearVolumesLeavesTwoSpaces) {
    auto e = NewEngine();
    // Set beforehand to show ClearVolumes resets only the drive text and type.
    e->m_aVolumes[3].qwTotalBytes = 5;
    e->ClearVolumes();
    for (auto& v : e->m_aVolumes) {
        EXPECT_STREQ("  ", v.szDrive);
        EXPECT_EQ(0, v.nDriveType);
    }
    EXPECT_EQ(5u, e->m_aVolumes[3].qwTotalBytes);  // the other fields keep their values
    // Prefilled with 1s so that rejected indexes 26 and -1 are seen to leave the output untouched.
    char out[3] = {1, 1, 1};
    EXPECT_EQ(0, e->GetVolumeLetter(26, out));
    EXPECT_EQ(0, e->GetVolumeLetter(-1, out));
    EXPECT_EQ(1, out[0]);
    Dispose(e);
}

// The volume table from drives that the disk map emulates.
class VolumeTable : public ::testing::Test {
protected:
    // Each image gets only the boot sector bytes that identify it: the NTFS name at offset 3 with
    // the 55 AA signature, the FAT32 label at 71 and type at 82, the FAT16 label at 43 and type at
    // 54; the inner block ends every image object before the map is installed.
    void SetUp() override {
        dir = tst::ScratchFolder("engine-volumes");
        {
            tb::SparseImage ntfs(dir + "\\ntfs.img", 64 * 1024 * 1024);
            std::vector<uint8_t> boot(512);
            tb::PutText(boot, 3, "NTFS    ");
            boot[510] = 0x55;
            boot[511] = 0xAA;
            ntfs.WriteSector(0, boot);
            tb::SparseImage fat32(dir + "\\fat32.img", 40 * 1024 * 1024);
            std::vector<uint8_t> b32(512);
            tb::PutText(b32, 71, "NO NAME    ");
            tb::PutText(b32, 82, "FAT32   ");
            fat32.WriteSector(0, b32);
            tb::SparseImage fat16(dir + "\\fat16.img", 16 * 1024 * 1024);
            std::vector<uint8_t> b16(512);
            tb::PutText(b16, 43, "           ");
            tb::PutText(b16, 54, "FAT16   ");
            fat16.WriteSector(0, b16);
            tb::SparseImage disk(dir + "\\disk.img", 8 * 1024 * 1024);
        }
        // K is a labelled NTFS volume with 1 MiB free, L a removable FAT32, M a FAT16, N a
        // partition at sector 2048 on disk 0, whose open fault keeps N's volume from opening; q
        // has no entry at all.
        std::string text = "volume K file=ntfs.img label=DATA free=1048576\n"
                           "volume L file=fat32.img type=removable\n"
                           "volume M file=fat16.img\n"
                           "disk 0 file=disk.img\n"
                           "volume N disk=0 start=2048\n"
                           "fault 0 open=5\n";
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(text, dir));
    }
    void TearDown() override { plm::DiskMap::Uninstall(); }
    std::string dir;
};

TEST_F(VolumeTable, FixedAndRemovableDrivesAreListed) {
    auto e = NewEngine();
    const char* letters = "klmnq";
    int index = 0;
    for (const char* l = letters; *l; ++l) {
        char device[] = "\\\\.\\x:";
        char root[] = "x:\\";
        device[4] = *l;
        root[0] = *l;
        e->AddVolume(index, device, root);
        // The index moves on only when AddVolume filled in a drive type, so the missing q leaves
        // no gap in the table.
        if (e->m_aVolumes[index].nDriveType) ++index;
    }
    ASSERT_EQ(4, index);  // q: is no drive at all and got no entry
    char letter[3], fs[9], label[256];
    uint64_t total = 1, free = 1;

    e->GetVolumeLetter(0, letter);
    e->GetVolumeFileSystem(0, fs);
    e->GetVolumeLabel(0, label);
    e->GetVolumeTotalBytes(0, &total);
    e->GetVolumeFreeBytes(0, &free);
    EXPECT_STREQ("k:", letter);
    EXPECT_STREQ("NTFS", fs);
    EXPECT_STREQ("DATA", label);
    EXPECT_EQ(64u * 1024 * 1024, total);
    EXPECT_EQ(1048576u, free);
    // Drive types follow the Windows values: 3 for a fixed drive, 2 for a removable one.
    EXPECT_EQ(3, e->m_aVolumes[0].nDriveType);

    e->GetVolumeFileSystem(1, fs);
    e->GetVolumeLabel(1, label);
    EXPECT_STREQ("FAT32", fs);
    // FAT32 with the NO NAME label is shown by its drive kind; the FAT16 with a blank label
    // likewise becomes Local Disk.
    EXPECT_STREQ("Removable Medium", label);
    EXPECT_EQ(2, e->m_aVolumes[1].nDriveType);

    e->GetVolumeFileSystem(2, fs);
    e->GetVolumeLabel(2, label);
    // FAT16 is reported as plain FAT.
    EXPECT_STREQ("FAT", fs);
    EXPECT_STREQ("Local Disk", label);

    // A drive whose volume cannot be opened: listed, sizes 0.
    e->GetVolumeLetter(3, letter);
    e->GetVolumeLabel(3, label);
    e->GetVolumeTotalBytes(3, &total);
    e->GetVolumeFreeBytes(3, &free);
    EXPECT_STREQ("n:", letter);
    EXPECT_STREQ("Local Disk", label);
    EXPECT_EQ(0u, total);
    EXPECT_EQ(0u, free);
    Dispose(e);
}

TEST(RecoveryEngine, RetireParksResultsAndTheReleaseFreesThem) {
    auto e = NewEngine();
    // Counted after NewEngine, so the final equality means the retired trees were freed and the
    // new holders replace the old ones one for one.
    const int64_t live = LiveRecordCount();
    FillResults(*e);
    NtfsTreeNode* oldNtfs = e->m_pNtfsHolder;
    std::strcpy(e->m_szDevicePath, "\\\\.\\d:");
    std::memcpy(e->m_NtfsBoot.szOemName, "NTFS    ", 8);
    e->m_NtfsBoot.nSectorsPerCluster = 8;
    e->m_FatBoot.nFatCount = 2;
    // Set to false so the later check shows the retire turns the extension filter on.
    g_bFilterByExt = false;
    std::strcpy(g_aszFilterExt[0], "jpg");
    std::strcpy(g_aszFilterExt[19], "exe");
    g_bFilterBySize = true;
    g_qwFilterMinSize = 1024;
    g_bFilterByDate = true;
    g_nFilterFromYear = 2020;
    g_bCancelRequest = true;

    // Everything below is checked right after the call, while the release may still be running.
    EXPECT_EQ(1, e->RetireTreesForRescan());

    EXPECT_NE(oldNtfs, e->m_pNtfsHolder);
    // Unlike InitRoots, the new holders are zeroed whole, so their attribute is 0 rather than the
    // folder value.
    EXPECT_TRUE(AllZero(e->m_pNtfsHolder, sizeof(NtfsTreeNode)));  // attribute 0 too
    EXPECT_TRUE(AllZero(e->m_pFatHolder, sizeof(FatTreeNode)));
    EXPECT_TRUE(AllZero(e->m_pDeepHolder, sizeof(DeepScanNode)));
    EXPECT_EQ(nullptr, e->m_pCurrentNtfs);
    EXPECT_EQ(nullptr, e->m_pCurrentNtfsParent);
    EXPECT_EQ(nullptr, e->m_pCurrentFat);
    EXPECT_EQ(nullptr, e->m_pCurrentDeep);
    EXPECT_EQ(nullptr, e->m_pPathAnchor->pNext);
    EXPECT_EQ(nullptr, e->m_pMftExtents->pNextExtent);
    EXPECT_EQ(nullptr, e->m_pMftTable);
    EXPECT_TRUE(AllZero(e->m_szDevicePath, sizeof e->m_szDevicePath));
    EXPECT_EQ(0, e->m_NtfsBoot.nSectorsPerCluster);
    EXPECT_EQ(0, std::memcmp(e->m_NtfsBoot.szOemName, "NTFS    ", 8));
    EXPECT_EQ(0, e->m_FatBoot.nFatCount);
    // With every slot free, the release is handed slot 0 of each group.
    EXPECT_EQ(&e->m_apRetiredNtfs[0], e->m_FreeParams.ppNtfs);
    EXPECT_EQ(&e->m_apRetiredTables[0], e->m_FreeParams.pppTable);
    // The retire also clears a pending cancel so the next scan does not stop at once.
    EXPECT_FALSE(g_bCancelRequest.load());
    // Only the extension part of the search filter is reset.
    EXPECT_TRUE(g_bFilterByExt);
    EXPECT_TRUE(AllZero(g_aszFilterExt, sizeof g_aszFilterExt));
    EXPECT_TRUE(g_bFilterBySize);
    EXPECT_EQ(1024u, g_qwFilterMinSize);
    EXPECT_TRUE(g_bFilterByDate);
    EXPECT_EQ(2020, g_nFilterFromYear);

    WaitForReleases(*e);
    EXPECT_EQ(live, LiveRecordCount());  // old holders and trees gone, new holders in their place
    EXPECT_FALSE(g_bFreeRunning.load());
    EXPECT_EQ(100, g_nFreePercent.load());
    EXPECT_TRUE(e->HasFreeRetiredSlot());
    // The size and date filters survive a retire, so they are put back by hand for later tests.
    g_bFilterBySize = false;
    g_bFilterByDate = false;
    g_qwFilterMinSize = 0;
    g_nFilterFromYear = 0;
    Dispose(e);
}

// A slot still held by an earlier release is left alone; the retire takes
// the next free one.
TEST(RecoveryEngine, RetireWhileAnEarlierReleaseRunsUsesTheNextSlots) {
    auto e = NewEngine();
    // A two-record tree in slot 0 stands for a release that has not ended yet.
    NtfsTreeNode* busy = NewRecord<NtfsTreeNode>();
    AddChild(busy);
    e->m_apRetiredNtfs[0] = busy;
    FillResults(*e);
    EXPECT_EQ(1, e->RetireTreesForRescan());
    // Each group picks its own first free slot: NTFS moves on to slot 1 while FAT still gets slot
    // 0.
    EXPECT_EQ(&e->m_apRetiredNtfs[1], e->m_FreeParams.ppNtfs);
    EXPECT_EQ(&e->m_apRetiredFat[0], e->m_FreeParams.ppFat);
    ASSERT_TRUE(tst::WaitForWorkerEnd(e->m_hWorker));
    EXPECT_EQ(busy, e->m_apRetiredNtfs[0]);
    EXPECT_NE(nullptr, busy->pFirstChild);
    EXPECT_EQ(nullptr, e->m_apRetiredNtfs[1]);
    FreeNtfsTree(&e->m_apRetiredNtfs[0]);
    Dispose(e);
}

// Six releases that have not ended fill a group: the next scan is refused
// before it retires anything, and a retire that slips through changes nothing.
TEST(RecoveryEngine, SeventhRetireWhileSixReleasesRunIsRefused) {
    auto e = NewEngine();
    // Filling all six FAT slots makes the whole retire group full even though the other groups are
    // empty.
    for (int i = 0; i < kRetiredSlots; ++i) e->m_apRetiredFat[i] = NewRecord<FatTreeNode>();
    EXPECT_FALSE(e->HasFreeRetiredSlot());
    NtfsTreeNode* holder = e->m_pNtfsHolder;
    // Refused with 0 before anything moves: the holder stays and no NTFS slot is taken.
    EXPECT_EQ(0, e->RetireTreesForRescan());
    EXPECT_EQ(holder, e->m_pNtfsHolder);
    EXPECT_EQ(nullptr, e->m_apRetiredNtfs[0]);
    // Emptying one FAT slot is enough for a retire to be allowed again.
    FreeFatTree(&e->m_apRetiredFat[2]);
    EXPECT_TRUE(e->HasFreeRetiredSlot());
    for (auto& slot : e->m_apRetiredFat) FreeFatTree(&slot);
    Dispose(e);
}

// After an FAT-only scan there is no table: the table slot stays free. A
// later retire may fill that slot while the first release still runs; the
// first release must neither free that table nor empty its slot.
TEST(RecoveryEngine, NullTablesAndTablesRetiredInQuickSuccession) {
    auto e = NewEngine();
    const int64_t live = LiveRecordCount();
    for (int round = 0; round < 60; ++round) {
        while (!e->HasFreeRetiredSlot()) std::this_thread::yield();
        AddChild(AddChild(e->m_pFatHolder));
        // Only odd rounds have a table; even rounds check that a null table leaves the release's
        // table pointer null.
        if (round % 2) e->m_pMftTable = TableWithEntries(8);
        EXPECT_EQ(1, e->RetireTreesForRescan());
        if (round % 2 == 0) {
            EXPECT_EQ(nullptr, e->m_FreeParams.pppTable);
        }
    }
    WaitForReleases(*e);
    EXPECT_EQ(live, LiveRecordCount());
    Dispose(e);
}

TEST(RecoveryEngine, ReleaseThatCannotStartEndsTheProcessWith88) {
    tst::BoxRecorder boxes;
    auto e = NewEngine();
    // With the worker failing to start for lack of memory, the process exits with 88 after one
    // box.
    plm::WorkerThread::FailNextStarts(ENOMEM);
    EXPECT_EQ(88, tst::ExitCodeOf([&] { e->RetireTreesForRescan(); }));
    auto shown = boxes.Boxes();
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ("Not enough storage is available to process this command.Please close some programs to get more "
              "memory and try again.'",
              shown[0].text);
    EXPECT_EQ("异常!", shown[0].caption);
    EXPECT_EQ(nullptr, e->m_hWorker);
    // The trees were already parked in slot 0 when the start failed, so the test frees them
    // itself.
    FreeNtfsTree(&e->m_apRetiredNtfs[0]);
    FreeFatTree(&e->m_apRetiredFat[0]);
    FreeDeepTree(&e->m_apRetiredDeep[0]);
    Dispose(e);
}

// Any other engine starter returns after the report; the caller's running
// flag is cleared so that its progress dialog does not wait for nothing.
TEST(RecoveryEngine, WorkerThatCannotStartIsReportedAndItsFlagCleared) {
    tst::BoxRecorder boxes;
    auto e = NewEngine();
    std::atomic<bool> running{true};
    // EAGAIN here yields the box with error code 164, and StartWorker returns false.
    plm::WorkerThread::FailNextStarts(EAGAIN);
    EXPECT_FALSE(e->StartWorker([](void*) -> unsigned { return 0; }, nullptr, &running));
    EXPECT_FALSE(running.load());
    EXPECT_EQ("Error happened,error code :164", boxes.Boxes().at(0).text);
    Dispose(e);
}

TEST(RecoveryEngine, ExitReleaseFreesEverythingAndEndsTheWait) {
    const int64_t live = LiveRecordCount();
    auto e = NewEngine();
    FillResults(*e);
    // Progress and running globals are set so the release can be seen to finish them: done reaches
    // the total of 100 and the running flag is cleared.
    g_nOperation = 5;
    g_qwProgressDone = 0;
    g_qwProgressTotal = 100;
    g_bWorkerRunning = true;
    // The anchor and current pointers are cleared at once; the holders and table are freed by the
    // worker.
    EXPECT_EQ(1, e->StartExitFree());
    EXPECT_EQ(nullptr, e->m_pPathAnchor);
    EXPECT_EQ(nullptr, e->m_pCurrentNtfs);
    ASSERT_TRUE(tst::WaitForWorkerEnd(e->m_hWorker));
    EXPECT_FALSE(g_bWorkerRunning.load());
    EXPECT_EQ(100u, g_qwProgressDone.load());
    EXPECT_EQ(nullptr, e->m_pNtfsHolder);
    EXPECT_EQ(nullptr, e->m_pFatHolder);
    EXPECT_EQ(nullptr, e->m_pDeepHolder);
    EXPECT_EQ(nullptr, e->m_pMftTable);
    EXPECT_EQ(live, LiveRecordCount());
    // Nothing is left in the retired slots, and no Dispose is needed since the holders are already
    // null.
    EXPECT_EQ(0, e->FreeRetired());
}

TEST(RecoveryEngine, ExitReleaseWithNoScanDone) {
    const int64_t live = LiveRecordCount();
    auto e = NewEngine();
    g_bWorkerRunning = true;
    e->StartExitFree();
    ASSERT_TRUE(tst::WaitForWorkerEnd(e->m_hWorker));
    EXPECT_FALSE(g_bWorkerRunning.load());
    // Even with no scan done, the release still ends the wait with progress done at 100.
    EXPECT_EQ(100u, g_qwProgressDone.load());
    EXPECT_EQ(live, LiveRecordCount());
}

TEST(RecoveryEngine, RequestCancelSetsTheRequest) {
    g_bCancelRequest = false;
    // Works on the global engine; the flag is reset afterwards so later tests start without a
    // pending cancel.
    EXPECT_EQ(0, g_Engine.RequestCancel());
    EXPECT_TRUE(g_bCancelRequest.load());
    g_bCancelRequest = false;
}
