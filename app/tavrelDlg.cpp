/*
 * Builds and runs the main window. The constructor registers the deep-scan carver and loads the
 * icon. OnInitDialog checks the runtime libraries, then creates the assistant panel, the I/O
 * buffer, the fonts, image lists, list columns and splitter, and places both windows before
 * showing them. After that, a 10 ms timer acts as a hub on this thread: it serves the flags that
 * other handlers set for the progress bar, button repaints, list refresh, pending check clicks and
 * key-driven preview. Closing and destroying both release the I/O buffer and the preview files,
 * and menu messages go to the menu kit that draws the owner-drawn items.
 */
#include "app/tavrelDlg.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "app/AboutDlg.h"
#include "carver/DeepScanStarter.h"
#include "carver/DeviceWindow.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "controls/DrawXPMenuItem.h"
#include "dialogs/DLGAssaistmain.h"
#include "engine/RecoveryEngine.h"
#include "platform/PrivateFolder.h"
#include "platform/kits/MenuXP.h"
#include "res/resource.h"

namespace {
// OnSysCommand masks off the low four bits before comparing, so this command ID must keep them
// zero.
constexpr UINT kSysAbout = 16;
constexpr COLORREF kFrameColour = 0xC8D0D4;
constexpr COLORREF kLightColour = 0xF0F0F0;
constexpr COLORREF kTextPaneColour = 0xE6E6E6;
// Both timers use ID 1, but they belong to different windows (this dialog and the tree control),
// so they never collide.
constexpr UINT_PTR kHubTimer = 1;
constexpr UINT kHubPeriod = 10;
// Each name is looked up as a .dll file in a "lib" folder beside the executable.
const char* const kRuntimeFiles[] = {"GdiPlus", "msvcp80", "msvcr80"};
constexpr UINT_PTR kTreeTimer = 1;
constexpr UINT kTreePeriod = 10;

// The Help menu's commands and the icon each shows beside it.
struct MenuImage {
    UINT command;
    UINT icon;
};
// The images set here are cleared by command in OnDestroy.
constexpr MenuImage kMenuImages[] = {
    {ID_MENU_ASSISTANT, IDI_MENU_ASSISTANT}, {ID_MENU_HELP, IDI_MENU_HELP},         {ID_MENU_ABOUT, IDI_MENU_ABOUT},
    {ID_MENU_EXIT, IDI_MENU_EXIT},           {ID_MENU_DOWNLOAD, IDI_MENU_DOWNLOAD},
};

// Adds the 16 x 16 form of an icon resource; its index, or -1 when the
// icon cannot be had.
int AddIcon(CImageList& list, UINT id) {
    HICON icon = static_cast<HICON>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    if (!icon) return -1;
    const int index = list.Add(icon);
    ::DestroyIcon(icon);
    return index;
}
} // namespace

BEGIN_MESSAGE_MAP(CTavrelDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_QUERYDRAGICON()
    ON_WM_DESTROY()
    ON_WM_CLOSE()
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDOK, OnRecover)
    ON_NOTIFY(NM_CLICK, IDC_FILE_LIST, OnClickFileList)
    ON_NOTIFY(LVN_KEYDOWN, IDC_FILE_LIST, OnKeyDownFileList)
    ON_NOTIFY(TVN_KEYDOWN, IDC_FOLDER_TREE, OnKeyDownFolderTree)
    ON_BN_CLICKED(IDC_VIEW, OnView)
    ON_WM_SHOWWINDOW()
    ON_COMMAND(ID_MENU_DOWNLOAD, OnMenuDownload)
    ON_COMMAND(ID_MENU_EXIT, OnMenuExit)
    ON_COMMAND(ID_MENU_HELP, OnMenuHelp)
    ON_BN_CLICKED(IDC_PARTITION_DEEP_SCAN, OnPartitionDeepScan)
    ON_BN_CLICKED(IDC_QUICK_SCAN, OnQuickScan)
    ON_BN_CLICKED(IDC_DISK_DEEP_SCAN, OnDiskDeepScan)
    ON_BN_CLICKED(IDC_SEARCH, OnSearch)
    ON_NOTIFY(NM_CLICK, IDC_FOLDER_TREE, OnClickFolderTree)
    ON_NOTIFY(TVN_ITEMEXPANDING, IDC_FOLDER_TREE, OnItemExpandingFolderTree)
    ON_NOTIFY(NM_RCLICK, IDC_FILE_LIST, OnRClickFileList)
    ON_WM_SETCURSOR()
    ON_WM_SIZE()
    ON_WM_NCHITTEST()
    ON_BN_CLICKED(IDC_CAPTION_CLOSE, OnCloseButton)
    ON_BN_CLICKED(IDC_CAPTION_MENU, OnMenuButton)
    ON_BN_CLICKED(IDC_CAPTION_MAXIMIZE, OnMaximizeButton)
    ON_BN_CLICKED(IDC_CAPTION_MINIMIZE, OnMinimizeButton)
    ON_COMMAND(ID_MENU_ASSISTANT, OnMenuToggleAssistant)
    ON_WM_SETFOCUS()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDBLCLK()
    ON_WM_GETMINMAXINFO()
    ON_BN_CLICKED(IDC_FILTER, OnFilter)
    ON_BN_CLICKED(IDC_FULL_SCAN, OnPartitionFullScan)
    ON_BN_CLICKED(IDC_HIDDEN_BUTTON, OnHiddenButton)
    ON_COMMAND(ID_MENU_ABOUT, OnMenuAbout)
    ON_WM_ACTIVATE()
    ON_WM_ACTIVATEAPP()
    ON_WM_MOVE()
    ON_WM_ERASEBKGND()
    ON_WM_INITMENUPOPUP()
    ON_WM_MEASUREITEM()
    ON_WM_DRAWITEM()
    ON_WM_MENUCHAR()
END_MESSAGE_MAP()

CTavrelDlg::CTavrelDlg(CWnd* pParent) : CDialog(IDD_TAVREL_DIALOG, pParent) {
    // The buffer pointer starts null, so releasing it before OnInitDialog allocates deletes
    // nothing.
    g_pIoBuffer = nullptr;
    // The engine's deep scans are carried out by the carver, a layer above it.
    RegisterDeepScanCarver(&g_DeepScanStarter);
    // Without an application object, the icon is loaded directly from the resource module.
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME)
                          : ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

// The assistant frame goes with the window that made it, so that no frame
// outlives its main window (a later main window makes its own).
CTavrelDlg::~CTavrelDlg() { delete m_pAssistantFrame; }

// Ties each control member to its dialog item; the members cannot be used as controls before this
// has run.
void CTavrelDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_VIEW, m_btnView);
    DDX_Control(pDX, IDC_RELEASE_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_FILTER, m_btnFilter);
    DDX_Control(pDX, IDC_FULL_SCAN, m_btnFullScan);
    DDX_Control(pDX, IDC_CAPTION_MENU, m_btnMenu);
    DDX_Control(pDX, IDC_CAPTION_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_CAPTION_MAXIMIZE, m_btnMaximise);
    DDX_Control(pDX, IDC_CAPTION_MINIMIZE, m_btnMinimise);
    DDX_Control(pDX, IDC_STATUS, m_stStatus);
    DDX_Control(pDX, IDC_PICTURE_PREVIEW, m_stPicture);
    DDX_Control(pDX, IDC_FILE_LIST, m_listFiles);
    DDX_Control(pDX, IDC_TEXT_PREVIEW, m_reText);
    DDX_Control(pDX, IDC_FOLDER_TREE, m_treeFolders);
    DDX_Control(pDX, IDC_SEARCH, m_btnSearch);
    DDX_Control(pDX, IDOK, m_btnRecover);
    DDX_Control(pDX, IDC_SEARCH_EDIT, m_editSearch);
    DDX_Control(pDX, IDC_DISK_DEEP_SCAN, m_btnDiskDeepScan);
    DDX_Control(pDX, IDC_PARTITION_DEEP_SCAN, m_btnPartitionDeepScan);
    DDX_Control(pDX, IDC_QUICK_SCAN, m_btnQuickScan);
}

// Returns the first runtime name that cannot be found, in table order, or null when all are
// present. For example, an executable at D:\p\run.exe makes the first test D:\p\lib\GdiPlus.dll.
const char* CTavrelDlg::FindMissingRuntimeFile(const char* exePath) {
    for (const char* name : kRuntimeFiles) {
        char drive[_MAX_DRIVE] = {}, dir[_MAX_DIR] = {}, file[_MAX_FNAME] = {}, ext[_MAX_EXT] = {};
        // A path that does not fit the buffers is not looked up: the file
        // counts as missing rather than a truncated name being tested.
        if (_splitpath_s(exePath, drive, sizeof(drive), dir, sizeof(dir), file, sizeof(file), ext, sizeof(ext)) != 0)
            return name;
        // Fails when the folder plus "lib\" would exceed _MAX_DIR.
        if (strcat_s(dir, sizeof(dir), "lib\\") != 0) return name;
        char path[MAX_PATH] = {};
        if (_makepath_s(path, sizeof(path), drive, dir, name, ".dll") != 0) return name;
        // Only existence is tested; the file is not opened or loaded.
        if (::GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return name;
    }
    return nullptr;
}

void CTavrelDlg::CheckRuntimeFiles() {
    char exePath[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameA(nullptr, exePath, sizeof(exePath));
    // A length of 0, or one that fills the buffer (a possibly truncated path), counts as the first
    // runtime file being missing.
    const char* missing = (n == 0 || n >= sizeof(exePath)) ? kRuntimeFiles[0] : FindMissingRuntimeFile(exePath);
    if (!missing) return;
    std::string text = std::string("缺失") + missing + ".dll文件.请重新安装程序.";
    MessageBox(text.c_str(), "错误!", MB_ICONEXCLAMATION | MB_OK);
    // The program ends after the box, so this returns only when every file is present.
    ExitProgram(kExitMissingLibrary);
}

BOOL CTavrelDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CMenuXP::SetXPLookNFeel(this, TRUE);
    CMenuXP::SetItemPainter(DrawXPMenuItem);

    CString about;
    // The About item is added to the system menu only when its string loads and is not empty.
    if (about.LoadString(IDS_ABOUTBOX) && !about.IsEmpty()) {
        CMenu* sys = GetSystemMenu(FALSE);
        if (sys) {
            sys->AppendMenu(MF_SEPARATOR);
            sys->AppendMenu(MF_STRING, kSysAbout, about);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // This runs before the buffer, panel and controls are set up, so a missing library ends the
    // program before any of that work.
    CheckRuntimeFiles();

    g_bFreeRunning = false;
    g_nFreePercent = 0;
    m_progress.SetRange(0, 100);
    m_btnView.EnableWindow(FALSE);

    // If the panel cannot be created, the pointer is reset to null; every use in this window tests
    // it first.
    m_pAssistantFrame = new CDLGAssaistmain(nullptr);
    if (m_pAssistantFrame->Create(IDD_ASSAIST_MAIN, nullptr)) {
        m_pAssistantFrame->SetMainWindow(m_hWnd);  // the panel presses this window's buttons only
    } else {
        delete m_pAssistantFrame;
        m_pAssistantFrame = nullptr;
    }

    // The buffer is zero-filled. A failed allocation only shows a box, and the window carries on
    // with a null buffer.
    g_pIoBuffer = new (std::nothrow) uint8_t[kIoBufferBytes]();
    if (!g_pIoBuffer) MessageBox("Can not get memory.", "Error", MB_ICONEXCLAMATION);
    // The deep scan's kept reads, ready before a scan pays for fresh memory.
    WindowLease::PrepareMemory();

    g_strScanMode = kModeQuickScan;

    m_ilMenuImages.Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 0);
    for (const MenuImage& image : kMenuImages) {
        const int index = AddIcon(m_ilMenuImages, image.icon);
        // A command gets an image only when its icon loaded.
        if (index >= 0) CMenuXP::SetMenuItemImage(image.command, m_ilMenuImages.GetSafeHandle(), index);
    }

    SetWindowText(m_strWindowText.c_str());

    g_hLastTreeItem = nullptr;
    g_bListRefresh = false;
    g_nListRefreshKind = 0;
    m_bCheckClickPending = 0;
    m_bPreviewOnKey = 0;

    m_btnRecover.EnableWindow(FALSE);

    // The folder tree is the splitter's left pane, and the list, search box and both preview panes
    // are its right panes.
    m_wndSplitter.BindWithControl(this, IDC_SPLITTER);
    m_wndSplitter.SetMinWidth(10, 50);
    m_wndSplitter.AttachAsLeftPane(IDC_FOLDER_TREE);
    for (int pane : {IDC_FILE_LIST, IDC_SEARCH_EDIT, IDC_TEXT_PREVIEW, IDC_PICTURE_PREVIEW})
        m_wndSplitter.AttachAsRightPane(pane);
    if (CWnd* bar = GetDlgItem(IDC_SPLITTER)) bar->ShowWindow(SW_SHOW);
    m_wndSplitter.RecalcLayout();

    m_strStatusText = "要恢复的文件总大小: 0 MB";
    m_fontStatus.CreateFont(13, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体");
    m_stStatus.SetFont(&m_fontStatus);
    m_stStatus.SetWindowText(m_strStatusText.c_str());
    m_brLight.CreateSolidBrush(kLightColour);
    m_brFrame.CreateSolidBrush(kFrameColour);

    m_fontList.CreateFont(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体");
    m_listFiles.EnableScrollBar(SB_BOTH, ESB_DISABLE_BOTH);
    m_listFiles.SetBkColor(0xFFFFFF);
    m_listFiles.SetTextBkColor(0xFFFFFF);
    m_listFiles.SetTextColor(0x000000);
    m_listFiles.SetFont(&m_fontList);

    g_Engine.ResetVolumeCount();
    g_Engine.ClearVolumes();
    g_Engine.InitRoots();
    g_Engine.ClearBootSector();
    g_Engine.ClearTarget();

    m_reText.SetBackgroundColor(FALSE, kTextPaneColour);

    // Icons are added in the listed order, so the list's images are 0 (deleted) and 1 (existing)
    // when both load; an icon that fails shifts the later indexes down.
    m_ilFileList.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 4);
    for (UINT icon : {IDI_FILE_DELETED, IDI_FILE_EXISTING}) AddIcon(m_ilFileList, icon);
    m_listFiles.SetExtendedStyle(m_listFiles.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_listFiles.SetImageList(&m_ilFileList, LVSIL_NORMAL);
    m_ilTreeIcons.Create(16, 16, ILC_COLOR8 | ILC_MASK, 7, 1);
    // The tree's seven images take indexes 0 to 6 in the listed order, under the same rule.
    for (UINT icon : {IDI_TREE_DRIVE, IDI_TREE_FOLDER, IDI_TREE_FOLDER_DELETED, IDI_TREE_FOLDER_LOST, IDI_TREE_FOLDER_OPEN,
                      IDI_TREE_FOLDER_OPEN_DELETED, IDI_FILE_DELETED})
        AddIcon(m_ilTreeIcons, icon);
    m_treeFolders.SetImageList(&m_ilTreeIcons, TVSIL_NORMAL);
    // The check-state images come from one bitmap, cut into 13-pixel-wide pieces, with white as
    // the mask colour.
    m_ilTreeStates.Create(IDB_CHECK_STATES, 13, 1, 0xFFFFFF);
    m_treeFolders.SetImageList(&m_ilTreeStates, TVSIL_STATE);
    // This timer belongs to the tree control, not to this window.
    m_treeFolders.SetTimer(kTreeTimer, kTreePeriod);

    CRect client;
    GetClientRect(&client);
    const int sixth = client.Width() / 6;
    static const char* const kHeadings[] = {"文件名", "大小", "类型", "位置", "创建时间", "更改时间", "状态"};
    for (int i = 0; i < 7; ++i) {
        // Column 0 is 240 pixels wide, the status column 50, and each other column a sixth of the
        // client width; a client width of 1200 gives 200.
        int width = i == 0 ? 240 : (i == 6 ? 50 : sixth);
        // Column 0 carries the check boxes.
        m_listFiles.InsertColumn(i, kHeadings[i], width, i == 0 ? 1 : 0, LVCFMT_LEFT);
    }

    CRect rcMain, rcAssistant;
    // The placement is computed from the full-screen client size. The panel is moved only when its
    // computed rectangle is not empty.
    ComputePlacement(::GetSystemMetrics(SM_CXFULLSCREEN), ::GetSystemMetrics(SM_CYFULLSCREEN), rcMain, rcAssistant);
    MoveWindow(&rcMain);
    if (m_pAssistantFrame && !rcAssistant.IsRectEmpty()) m_pAssistantFrame->MoveWindow(&rcAssistant);

    m_strModeName = kModeQuickScan;
    // The window opens in quick-scan mode, with the matching layout and the quick-scan button
    // selected.
    LayoutControls(kModeQuickScan);

    if (m_pAssistantFrame) m_pAssistantFrame->ShowPanelItem(IDC_AST_PARTITION_DEEP_SCAN, SW_SHOW);

    m_fontEdit.CreateFont(14, 0, 0, 0, 300, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体");
    m_fontTitle.CreateFont(17, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体");
    m_fontSlogan.CreateFont(13, 0, 0, 0, 300, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体");
    m_editSearch.SetFont(&m_fontEdit);

    const struct {
        CBtnSTtab* button;
        const char* tip;
    } scanButtons[] = {
        {&m_btnQuickScan, "只搜索删除的文件。采用特殊的搜索引擎搜索文件\r\nFAT32 很快,NTFS 快"},
        {&m_btnFullScan, "搜索所有的文件"},
        {&m_btnPartitionDeepScan, "扫描分区里文件的内部标识符.支持动态卷"},
        {&m_btnDiskDeepScan, "扫描硬盘上文件的内部标识符)"},
    };
    for (const auto& scan : scanButtons) {
        scan.button->SetTabStyle(0);
        scan.button->SetFlat(TRUE);
        scan.button->DrawBorder(FALSE);
        scan.button->SetBtnCursor(IDC_CURSOR_HAND);
        scan.button->SetTooltipText(scan.tip);
        scan.button->SetColor(CBtnSTBase::kTextLit, 0x505050);
        scan.button->SetColor(CBtnSTBase::kTextIdle, 0x3C3C3C);
    }

    const struct {
        CBtnSTsys* button;
        int icon;
    } captionButtons[] = {
        {&m_btnClose, IDI_CAPTION_CLOSE},
        {&m_btnMaximise, IDI_CAPTION_MAXIMIZE},
        {&m_btnMinimise, IDI_CAPTION_MINIMIZE},
        {&m_btnMenu, IDI_CAPTION_MENU},
    };
    for (const auto& caption : captionButtons) {
        caption.button->SetFlat(TRUE);
        caption.button->DrawBorder(FALSE);
        // Only the close button gets the close style.
        caption.button->SetCloseStyle(caption.button == &m_btnClose ? 1 : 0);
        caption.button->SetIcon(caption.icon, 0);
    }

    m_fontScanButtons.CreateFont(12, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体");
    m_btnQuickScan.SetFont(&m_fontScanButtons);
    m_btnFullScan.SetFont(&m_fontScanButtons);
    m_btnPartitionDeepScan.SetFont(&m_fontScanButtons);
    m_btnDiskDeepScan.SetFont(&m_fontScanButtons);
    m_btnQuickScan.SetWindowText("快速扫描");
    m_btnPartitionDeepScan.SetWindowText("分区深度扫描");
    m_btnDiskDeepScan.SetWindowText("硬盘深度扫描");

    m_strTitle = "Palimor";

    SelectScanButton(m_btnQuickScan);

    // Shown once placed and laid out: shown earlier, both flash up empty at
    // the template's size and place.
    if (m_pAssistantFrame) m_pAssistantFrame->ShowWindow(SW_SHOW);
    ShowWindow(SW_SHOW);
    m_bInitialized = 1;
    // The hub starts last, so the flags are never served while controls are half set up.
    SetTimer(kHubTimer, kHubPeriod);
    return TRUE;
}

void CTavrelDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // The low four bits of a system command are reserved for the system, so they are masked off
    // before the comparison.
    if ((nID & 0xFFF0) == kSysAbout) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

HCURSOR CTavrelDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

// Escape and Enter never end the window nor press the default button.
BOOL CTavrelDlg::PreTranslateMessage(MSG* pMsg) {
    // Swallowing the key press keeps the dialog's default handling from closing the window or
    // pressing a button.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

int CTavrelDlg::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CDialog::OnCreate(lpCreateStruct) == -1) return -1;
    return 0;
}

// Called from both OnClose and OnDestroy. Because the pointer is reset to null, the second
// delete[] does nothing.
void CTavrelDlg::ReleaseBufferAndPreview() {
    delete[] g_pIoBuffer;
    g_pIoBuffer = nullptr;
    if (!m_strPreviewFile.empty()) ::DeleteFileA(m_strPreviewFile.c_str());
    // The previews' folder holds nothing but this run's own copies.
    plm::RemovePrivateFolder();
}

void CTavrelDlg::OnClose() {
    // The fonts are deleted on close, before the base handler ends the dialog.
    m_fontEdit.DeleteObject();
    m_fontScanButtons.DeleteObject();
    m_fontTitle.DeleteObject();
    m_fontSlogan.DeleteObject();
    ReleaseBufferAndPreview();
    CDialog::OnClose();
}

void CTavrelDlg::OnDestroy() {
    ReleaseBufferAndPreview();
    m_wndSplitter.Unbind();
    // The menu kit keeps the images by command; they go with this window's list.
    for (const MenuImage& image : kMenuImages) CMenuXP::SetMenuItemImage(image.command, nullptr, -1);
    // The XP look is turned off before the base handler destroys the window.
    CMenuXP::SetXPLookNFeel(this, FALSE);
    CDialog::OnDestroy();
}

// ---- window frame -------------------------------------------------------------

void CTavrelDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    CDialog::OnShowWindow(bShow, nStatus);
    // The whole window is repainted on show, activation and application activation, so the custom
    // frame is redrawn each time.
    Invalidate();
}

void CTavrelDlg::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
    CDialog::OnActivate(nState, pWndOther, bMinimized);
    Invalidate();
}

void CTavrelDlg::OnActivateApp(BOOL bActive, DWORD dwThreadID) {
    CDialog::OnActivateApp(bActive, dwThreadID);
    Invalidate();
}

// Passes through to the base handler with nothing added.
BOOL CTavrelDlg::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    return CDialog::OnSetCursor(pWnd, nHitTest, message);
}

void CTavrelDlg::OnSetFocus(CWnd* pOldWnd) { CDialog::OnSetFocus(pOldWnd); }

// Double-clicks on the client area and the hidden button do nothing.
void CTavrelDlg::OnLButtonDblClk(UINT, CPoint) {}

void CTavrelDlg::OnRButtonDblClk(UINT, CPoint) {}

void CTavrelDlg::OnHiddenButton() {}

// The caption buttons, the dragging and the Help menu's commands: tavrelDlgFrame.cpp;
// the layout and the painting: tavrelDlgLayout.cpp.

// ---- menus: the kit draws the owner-drawn items ---------------------------------

void CTavrelDlg::OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu) {
    CDialog::OnInitMenuPopup(pPopupMenu, nIndex, bSysMenu);
    // The kit prepares the popup's items with the window's current XP setting; a null popup is
    // skipped.
    if (pPopupMenu) CMenuXP::OnInitMenuPopup(pPopupMenu->GetSafeHmenu(), CMenuXP::GetXPLookNFeel(this));
}

void CTavrelDlg::OnMeasureItem(int, LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
    CMenuXP::OnMeasureItem(lpMeasureItemStruct);
}

// Items the kit does not draw are the owner-drawn buttons' own.
void CTavrelDlg::OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct) {
    // The kit returns false for items that are not menu items.
    if (!CMenuXP::OnDrawItem(lpDrawItemStruct, m_hWnd)) CDialog::OnDrawItem(nIDCtl, lpDrawItemStruct);
}

LRESULT CTavrelDlg::OnMenuChar(UINT nChar, UINT nFlags, CMenu* pMenu) {
    // The kit handles mnemonics only for owner-drawn menus; other menus go to the base handler.
    if (pMenu && CMenuXP::IsOwnerDrawn(pMenu->GetSafeHmenu()))
        return CMenuXP::OnMenuChar(pMenu->GetSafeHmenu(), nChar, nFlags);
    return CDialog::OnMenuChar(nChar, nFlags, pMenu);
}

// The filter, the search and the small tree and list handlers: tavrelDlgFilter.cpp, tavrelDlgSearch.cpp.

// ---- scan commands ---------------------------------------------------------------

// The shared protocol: tavrelDlgScan.cpp; the quick scan: tavrelDlgQuickScan.cpp;
// the full partition scan: PartitionFullScan.cpp. The per-kind entry points
// they use are in ResultKindTable.h.

// The hub: requests that other code leaves behind as flags are served here,
// each flag cleared before its work so that a request made meanwhile is
// served on the next tick.
void CTavrelDlg::OnTimer(UINT_PTR nIDEvent) {
    // The progress bar is touched only once its window exists. It is shown while g_bFreeRunning is
    // set, at g_nFreePercent within the 0..100 range set in OnInitDialog, and hidden otherwise.
    if (m_progress.m_hWnd) {
        if (g_bFreeRunning) {
            if (!m_progress.IsWindowVisible()) m_progress.ShowWindow(SW_SHOW);
            m_progress.SetPos(g_nFreePercent);
        } else if (m_progress.IsWindowVisible()) {
            m_progress.ShowWindow(SW_HIDE);
        }
    }
    if (g_bRepaintRequest) {
        g_bRepaintRequest = false;
        // The eight caption and scan buttons are redrawn; an ID with no control is skipped.
        for (UINT id : {IDC_CAPTION_MENU, IDC_CAPTION_MAXIMIZE, IDC_CAPTION_MINIMIZE, IDC_CAPTION_CLOSE,
                        IDC_DISK_DEEP_SCAN, IDC_PARTITION_DEEP_SCAN, IDC_FULL_SCAN, IDC_QUICK_SCAN})
            if (CWnd* button = GetDlgItem(id)) button->Invalidate(TRUE);
    }
    if (m_bRepaintAll) {
        m_bRepaintAll = 0;
        Invalidate();
    }
    // The flag is cleared before the refresh runs, so a request made during the refresh is served
    // on the next tick.
    if (g_bListRefresh) {
        g_bListRefresh = false;
        ServeListRefresh();
    }
    if (m_bCheckClickPending) {
        m_bCheckClickPending = 0;
        ServeCheckClick();
    }
    // Removes the previous preview files, clears the picture flag, and previews the row at the
    // selection mark, which may be -1 when no row is marked.
    if (m_bPreviewOnKey) {
        m_bPreviewOnKey = 0;
        DeletePreviewFiles();
        m_bPictureShown = 0;
        m_nSelectedRow = m_listFiles.GetSelectionMark();
        PreviewFile(m_nSelectedRow);
    }
    CDialog::OnTimer(nIDEvent);
}

// The file list and its check boxes: tavrelDlgList.cpp; the preview:
// tavrelDlgPreview.cpp; recovery: tavrelDlgRecover.cpp.
