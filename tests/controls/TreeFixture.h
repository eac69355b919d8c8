// The found-files tree as the main window has it: a CMutiTreeCtrl in a host
// window, with the program's engine object g_Engine holding the result of a
// real quick scan of a generated FAT32 or NTFS volume, filled in the way the
// scan handlers fill it. Clicks and keys go to the control as posted input.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "controls/MutiTreeCtrl.h"
#include "engine/FoundTreeItems.h"
#include "engine/MftTable.h"
#include "engine/RecoveryEngine.h"
#include "engine/TreeFreeing.h"
#include "platform/DiskMap.h"
#include "platform/framework/Afx.h"
#include "tests/builder/FatVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/engine/EngineResults.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorkerEnd.h"

namespace treet {

// Deterministic file contents: byte i is seed*31 + i*13 + i/509, truncated to 8 bits, so seed 1
// starts 31, 44, 57 and files with different seeds differ from the first byte.
inline std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 13 + i / 509);
    return v;
}

// Each test gets a fresh tree in a host dialog and a reset global engine; a QuickScan helper then
// fills the tree, and the click helpers drive it through posted mouse input followed by a message
// pump.
class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own scratch folder named after the test, so the volume image one test
        // writes is not the file another test scans.
        dir = tst::ScratchFolder(std::string("tree-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // g_Engine is global and outlives tests, so its roots, boot sector and target are cleared
        // before each test.
        g_Engine.InitRoots();
        g_Engine.ClearBootSector();
        g_Engine.ClearTarget();
        io.assign(kIoBufferBytes, 0);
        // The previous global IO buffer is kept and the engine is pointed at this test's zeroed
        // buffer; TearDown puts the old pointer back.
        savedIo = g_pIoBuffer;
        g_pIoBuffer = io.data();
        g_qwSelectedCount = 0;
        g_qwSelectedBytes = 0;
        g_bListRefresh = false;
        // -1 stands for no request yet; the tests expect 1, 2 or 3 after a click.
        g_nListRefreshKind = -1;
        g_hLastTreeItem = nullptr;
        tmpl = std::make_unique<tst::DialogTemplate>("找到的文件", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 300);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        // TVS_CHECKBOXES gives every item a state image, and Image() reads the check state back
        // through that index.
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES |
                                    TVS_LINESATROOT | TVS_CHECKBOXES | TVS_SHOWSELALWAYS,
                                CRect(0, 0, 440, 440), &host, 1004));
        // The same icon fills both lists; the tests compare image indices only, never pixels.
        images.Create(16, 16, ILC_COLOR24 | ILC_MASK, 7, 1);
        states.Create(13, 13, ILC_COLOR24 | ILC_MASK, 4, 1);
        HICON icon = ::LoadIconA(nullptr, IDI_APPLICATION);
        for (int i = 0; i < 7; ++i) images.Add(icon);
        for (int i = 0; i < 4; ++i) states.Add(icon);
        tree.SetImageList(&images, TVSIL_NORMAL);
        tree.SetImageList(&states, TVSIL_STATE);
    }

    // The windows go first, then the engine results are freed; the current-node pointers are
    // cleared because they point into those freed results.
    void TearDown() override {
        tree.DestroyWindow();
        host.DestroyWindow();
        AfxDeleteTempMaps();
        g_pIoBuffer = savedIo;
        plm::DiskMap::Uninstall();
        enginet::FreeResults(g_Engine);
        g_Engine.m_pCurrentFat = nullptr;
        g_Engine.m_pCurrentNtfs = nullptr;
        g_Engine.m_pCurrentDeep = nullptr;
        g_Engine.m_pFolderLoader.reset();
        g_strScanMode.clear();
        g_qwSelectedCount = 0;
        g_qwSelectedBytes = 0;
        g_hLastTreeItem = nullptr;
    }

    // The disk map names image files relative to this test's folder.
    void Install(const tb::DiskMapFile& file) {
        tst::InstallDiskMap(file.Text(), dir);
    }

    // A FAT32 volume written by `fill`, served as E:, quick-scanned and filled in.
    template <class Fill>
    void QuickScanFat32(Fill fill, uint64_t sectors = 70000) {
        tb::FatFormat f;
        f.kind = tb::FatKind::Fat32;
        f.sectors = sectors;
        f.sectorsPerCluster = 1;
        f.label = "DATA";
        {
            tb::SparseImage img(dir + "\\volume.img", f.sectors * f.bytesPerSector);
            tb::FatVolume vol(img, 0, f);
            fill(vol);
            vol.Flush();
        }
        Install(tb::DiskMapFile().VolumeImage('E', "volume.img", "ro"));
        g_strScanMode = kModeQuickScan;
        g_Engine.SetTarget("\\\\.\\e:", "", 0, 0);
        g_Engine.SetScanMode("FAT32");
        // The fixture accepts only 0 from the boot-sector read and 2 from the volume scan; any
        // other result stops the test there.
        ASSERT_EQ(0, g_Engine.ReadFat32BootSector());
        ASSERT_EQ(2, g_Engine.ScanFat32Volume());
        g_Engine.FillFatTree(&tree);
        // Messages posted while filling must reach the tree before the test inspects it.
        tst::WindowDriver::PumpPending();
    }

    // The worker the engine started last has ended, having cleared the running flag.
    static bool WaitForWorker() { return tst::WaitForWorkerEnd(g_Engine.m_hWorker, &g_bWorkerRunning); }

    // An NTFS volume served as X:, both phases of the quick scan, filled in.
    void QuickScanNtfs(tb::NtfsVolume& vol) {
        {
            // Image size is the volume's total sectors times its bytes per sector, and the scope
            // closes the file before it is served as X:.
            tb::SparseImage img(dir + "\\volume.img", vol.Options().totalSectors * vol.Options().bytesPerSector);
            vol.Write(img);
        }
        Install(tb::DiskMapFile().VolumeImage('X', "volume.img", "ro"));
        g_strScanMode = kModeQuickScan;
        g_Engine.SetTarget("\\\\.\\x:", "", 0, 0);
        g_Engine.SetScanMode("NTFS");
        ASSERT_EQ(0, g_Engine.ReadNtfsBootSector());
        // Each phase runs on a worker that clears this flag when done, so the flag is set again
        // before each start; the MFT read must finish before the tree build begins.
        g_bWorkerRunning = true;
        g_Engine.StartReadMft(&g_qwProgressDone, &g_bWorkerRunning);
        ASSERT_TRUE(WaitForWorker());
        g_bWorkerRunning = true;
        g_Engine.StartBuildNtfsTree(&g_qwProgressDone, &g_bWorkerRunning);
        ASSERT_TRUE(WaitForWorker());
        g_Engine.FillNtfsTree(&tree);
        tst::WindowDriver::PumpPending();
    }

    // Where to click on an item: its label, or its check box.
    POINT OnLabel(HTREEITEM item) {
        CRect rc;
        // TRUE asks for the rectangle of the label text only, without the icons.
        EXPECT_TRUE(tree.GetItemRect(item, &rc, TRUE));
        return rc.CenterPoint();
    }
    // The first point left of the label where the hit test finds `part`.
    POINT OnPart(HTREEITEM item, UINT part) {
        CRect rc;
        EXPECT_TRUE(tree.GetItemRect(item, &rc, TRUE)) << tree.GetItemText(item) << " is not shown";
        // Walks left along the label's middle row, one pixel at a time, until the hit test reports
        // this item with the wanted part; the state icon and the expand button lie left of the
        // label. On failure it returns (0, 0).
        for (int x = rc.left - 1; x >= 0; --x) {
            UINT flags = 0;
            CPoint pt(x, rc.CenterPoint().y);
            if (tree.HitTest(pt, &flags) == item && (flags & part)) return pt;
        }
        ADD_FAILURE() << "no part " << part << " found for " << tree.GetItemText(item);
        return POINT{0, 0};
    }
    POINT OnCheckBox(HTREEITEM item) { return OnPart(item, TVHT_ONITEMSTATEICON); }
    POINT OnButton(HTREEITEM item) { return OnPart(item, TVHT_ONITEMBUTTON); }
    void Click(POINT pt) {
        tst::WindowDriver::ClickAt(tree.m_hWnd, pt);
        tst::WindowDriver::PumpPending();
    }
    void ClickLabel(HTREEITEM item) { Click(OnLabel(item)); }
    void ClickCheckBox(HTREEITEM item) { Click(OnCheckBox(item)); }
    // Opens a folder with its expand button, as the user opens it.
    void ClickButton(HTREEITEM item) { Click(OnButton(item)); }
    // Reads only the TVIS_EXPANDED bit, so a selected but closed folder counts as not expanded.
    bool Expanded(HTREEITEM item) { return (tree.GetItemState(item, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; }

    int Image(HTREEITEM item) { return tst::WindowDriver::TreeStateImage(tree.m_hWnd, item); }
    std::string Text(HTREEITEM item) { return tst::WindowDriver::TreeItemText(tree.m_hWnd, item); }
    HTREEITEM Root() { return tree.GetRootItem(); }
    // Exact, case-sensitive text match; of namesakes the first is returned, and nullptr if none
    // matches.
    HTREEITEM Child(HTREEITEM parent, const std::string& text) {
        for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c))
            if (Text(c) == text) return c;
        return nullptr;
    }
    std::vector<std::string> ChildTexts(HTREEITEM parent) {
        std::vector<std::string> out;
        for (HTREEITEM c = tree.GetChildItem(parent); c; c = tree.GetNextSiblingItem(c)) out.push_back(Text(c));
        return out;
    }
    // A folder not loaded yet has exactly one child, the placeholder item.
    bool HasPlaceholderOnly(HTREEITEM item) {
        return ChildTexts(item) == std::vector<std::string>{kPlaceholderText};
    }

    std::string dir;
    std::vector<uint8_t> io;
    uint8_t* savedIo = nullptr;
    std::unique_ptr<tst::DialogTemplate> tmpl;
    CDialog host;
    // Declared after host, so it is destroyed before it; TearDown destroys both windows explicitly
    // anyway.
    CMutiTreeCtrl tree;
    CImageList images;
    CImageList states;
};

} // namespace treet
