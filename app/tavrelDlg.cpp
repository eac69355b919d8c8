#include "app/tavrelDlg.h"

#include <shlobj.h>
#include <winioctl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "app/AboutDlg.h"
#include "app/ResultFilter.h"
#include "common/CompareNoCase.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "controls/DrawXPMenuItem.h"
#include "controls/PictureFile.h"
#include "controls/TitleBanner.h"
#include "dialogs/DLGAssaistmain.h"
#include "dialogs/DLGBigPic.h"
#include "dialogs/DlgDriverDataRecovery.h"
#include "dialogs/DlgMultyProcess.h"
#include "engine/FoundTreeItems.h"
#include "engine/OutputPaths.h"
#include "engine/PreviewCopy.h"
#include "engine/RecoveryEngine.h"
#include "platform/ByteView.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/DriveQueries.h"
#include "platform/FolderBrowserSeam.h"
#include "platform/OutputFile.h"
#include "platform/PrivateFolder.h"
#include "platform/WorkerThread.h"
#include "platform/kits/MenuXP.h"
#include "res/resource.h"

namespace {
constexpr UINT kSysAbout = 16;
constexpr COLORREF kFrameColour = 0xC8D0D4;
constexpr COLORREF kLightColour = 0xF0F0F0;
constexpr COLORREF kTextPaneColour = 0xE6E6E6;
constexpr UINT_PTR kHubTimer = 1;
constexpr UINT kHubPeriod = 10;
constexpr COLORREF kBodyColour = 0xFAFAFA;
const char* const kRuntimeFiles[] = {"GdiPlus", "msvcp80", "msvcr80"};
constexpr UINT_PTR kTreeTimer = 1;
constexpr UINT kTreePeriod = 10;
constexpr int kAssistantWidth = 200;

// The Help menu's commands and the icon each shows beside it.
struct MenuImage {
    UINT command;
    UINT icon;
};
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
    g_pIoBuffer = nullptr;
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME)
                          : ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

// The assistant frame goes with the window that made it, so that no frame
// outlives its main window (a later main window makes its own).
CTavrelDlg::~CTavrelDlg() { delete m_pAssistantFrame; }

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

const char* CTavrelDlg::FindMissingRuntimeFile(const char* exePath) {
    for (const char* name : kRuntimeFiles) {
        char drive[_MAX_DRIVE] = {}, dir[_MAX_DIR] = {}, file[_MAX_FNAME] = {}, ext[_MAX_EXT] = {};
        // A path that does not fit the buffers is not looked up: the file
        // counts as missing rather than a truncated name being tested.
        if (_splitpath_s(exePath, drive, sizeof(drive), dir, sizeof(dir), file, sizeof(file), ext, sizeof(ext)) != 0)
            return name;
        if (strcat_s(dir, sizeof(dir), "lib\\") != 0) return name;
        char path[MAX_PATH] = {};
        if (_makepath_s(path, sizeof(path), drive, dir, name, ".dll") != 0) return name;
        if (::GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return name;
    }
    return nullptr;
}

void CTavrelDlg::CheckRuntimeFiles() {
    char exePath[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameA(nullptr, exePath, sizeof(exePath));
    const char* missing = (n == 0 || n >= sizeof(exePath)) ? kRuntimeFiles[0] : FindMissingRuntimeFile(exePath);
    if (!missing) return;
    std::string text = std::string("缺失") + missing + ".dll文件.请重新安装程序.";
    MessageBox(text.c_str(), "错误!", MB_ICONEXCLAMATION | MB_OK);
    ExitProgram(kExitMissingLibrary);
}

void CTavrelDlg::ComputePlacement(int width, int height, CRect& rcMain, CRect& rcAssistant) {
    if (width > 800) {
        rcMain = CRect(width / 2 - 400, height / 2 - 250, width / 2 + 400, height / 2 + 350);
        rcAssistant = CRect(0, 0, 0, 0);
    } else {
        rcMain = CRect(200, 0, width, height);
        rcAssistant = CRect(0, 0, 200, height);
    }
}

BOOL CTavrelDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    CMenuXP::SetXPLookNFeel(this, TRUE);
    CMenuXP::SetItemPainter(DrawXPMenuItem);

    CString about;
    if (about.LoadString(IDS_ABOUTBOX) && !about.IsEmpty()) {
        CMenu* sys = GetSystemMenu(FALSE);
        if (sys) {
            sys->AppendMenu(MF_SEPARATOR);
            sys->AppendMenu(MF_STRING, kSysAbout, about);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    CheckRuntimeFiles();

    g_bFreeRunning = false;
    g_nFreePercent = 0;
    m_progress.SetRange(0, 100);
    m_btnView.EnableWindow(FALSE);

    m_pAssistantFrame = new CDLGAssaistmain(nullptr);
    if (m_pAssistantFrame->Create(IDD_ASSAIST_MAIN, nullptr)) {
        m_pAssistantFrame->SetMainWindow(m_hWnd);  // the panel presses this window's buttons only
        m_pAssistantFrame->ShowWindow(SW_SHOW);
    } else {
        delete m_pAssistantFrame;
        m_pAssistantFrame = nullptr;
    }
    ShowWindow(SW_SHOW);

    g_pIoBuffer = new (std::nothrow) uint8_t[kIoBufferBytes]();
    if (!g_pIoBuffer) MessageBox("Can not get memory.", "Error", MB_ICONEXCLAMATION);

    g_strScanMode = kModeQuickScan;

    m_ilMenuImages.Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 0);
    for (const MenuImage& image : kMenuImages) {
        const int index = AddIcon(m_ilMenuImages, image.icon);
        if (index >= 0) CMenuXP::SetMenuItemImage(image.command, m_ilMenuImages.GetSafeHandle(), index);
    }

    SetWindowText(m_strWindowText.c_str());

    g_hLastTreeItem = nullptr;
    g_bListRefresh = false;
    g_nListRefreshKind = 0;
    m_bCheckClickPending = 0;
    m_bPreviewOnKey = 0;

    m_btnRecover.EnableWindow(FALSE);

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

    m_ilFileList.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 4);
    for (UINT icon : {IDI_FILE_DELETED, IDI_FILE_EXISTING}) AddIcon(m_ilFileList, icon);
    m_listFiles.SetExtendedStyle(m_listFiles.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    m_listFiles.SetImageList(&m_ilFileList, LVSIL_NORMAL);
    m_ilTreeIcons.Create(16, 16, ILC_COLOR8 | ILC_MASK, 7, 1);
    for (UINT icon : {IDI_TREE_DRIVE, IDI_TREE_FOLDER, IDI_TREE_FOLDER_DELETED, IDI_TREE_FOLDER_LOST, IDI_TREE_FOLDER_OPEN,
                      IDI_TREE_FOLDER_OPEN_DELETED, IDI_FILE_DELETED})
        AddIcon(m_ilTreeIcons, icon);
    m_treeFolders.SetImageList(&m_ilTreeIcons, TVSIL_NORMAL);
    m_ilTreeStates.Create(IDB_CHECK_STATES, 13, 1, 0xFFFFFF);
    m_treeFolders.SetImageList(&m_ilTreeStates, TVSIL_STATE);
    m_treeFolders.SetTimer(kTreeTimer, kTreePeriod);

    CRect client;
    GetClientRect(&client);
    const int sixth = client.Width() / 6;
    static const char* const kHeadings[] = {"文件名", "大小", "类型", "位置", "创建时间", "更改时间", "状态"};
    for (int i = 0; i < 7; ++i) {
        int width = i == 0 ? 240 : (i == 6 ? 50 : sixth);
        // Column 0 carries the check boxes.
        m_listFiles.InsertColumn(i, kHeadings[i], width, i == 0 ? 1 : 0, LVCFMT_LEFT);
    }

    CRect rcMain, rcAssistant;
    ComputePlacement(::GetSystemMetrics(SM_CXFULLSCREEN), ::GetSystemMetrics(SM_CYFULLSCREEN), rcMain, rcAssistant);
    MoveWindow(&rcMain);
    if (m_pAssistantFrame && !rcAssistant.IsRectEmpty()) m_pAssistantFrame->MoveWindow(&rcAssistant);

    m_strModeName = kModeQuickScan;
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

    ShowWindow(SW_SHOW);
    m_bInitialized = 1;
    SetTimer(kHubTimer, kHubPeriod);
    return TRUE;
}

void CTavrelDlg::ComputeLayout(const CRect& client, const std::string& modeName, Layout& out) {
    const int R = client.right, B = client.bottom, Wc = client.Width();
    out.close = CRect(R - 34, 2, R - 2, 27);
    out.maximise = CRect(R - 66, 2, R - 34, 27);
    out.minimise = CRect(R - 98, 2, R - 66, 27);
    out.menu = CRect(R - 130, 2, R - 98, 27);

    // Widths of 1000, 1066, 1002, 1003 and which of them is raised.
    int widths[4] = {80, 80, 112, 100};
    int raised = -1;
    if (modeName == "tavrel") {
        widths[0] = 90, raised = 0;
    } else if (modeName == "lost partition recovery") {
        widths[1] = 90, widths[2] = 120, raised = 1;
    } else if (modeName == "deep volume recovery") {
        widths[2] = 120, raised = 2;
    } else if (modeName == "deep disk recovery") {
        widths[3] = 110, raised = 3;
    }
    CRect* buttons[4] = {&out.quickScan, &out.fullScan, &out.partitionDeepScan, &out.diskDeepScan};
    int x = 20;
    for (int i = 0; i < 4; ++i) {
        *buttons[i] = CRect(x, i == raised ? 50 : 52, x + widths[i], 74);
        x += widths[i] + 1;
    }

    out.tree = CRect(2, 84, 232, B - 18);
    out.splitter = CRect(233, 84, 238, B - 18);
    out.list = CRect(240, 84, R - 3, B - 194);
    out.filter = CRect(R - 92, B - 192, R - 3, B - 174);
    out.view = CRect(R - 92, B - 172, R - 3, B - 154);
    out.recover = CRect(R - 92, B - 151, R - 3, B - 18);
    out.searchEdit = CRect(240, B - 192, R - 144, B - 174);
    out.search = CRect(R - 143, B - 192, R - 93, B - 174);
    out.preview = CRect(240, B - 172, R - 94, B - 18);
    out.status = CRect(2, B - 16, Wc / 2, B - 2);
    out.progress = CRect(Wc / 2, B - 8, R - 2, B - 2);
}

void CTavrelDlg::LayoutControls(std::string modeName) {
    CRect client;
    GetClientRect(&client);
    const int W = ::GetSystemMetrics(SM_CXFULLSCREEN);
    const int H = ::GetSystemMetrics(SM_CYFULLSCREEN);

    if (!m_bAssistantDocked) {
        m_bAssistantDocked = 1;
        CRect rcMain;
        GetWindowRect(&rcMain);
        if (W > 800 && rcMain.left > 5) {
            if (m_pAssistantFrame)
                m_pAssistantFrame->MoveWindow(rcMain.left - 200, rcMain.top, 200, rcMain.Height());
        } else {
            if (m_pAssistantFrame) m_pAssistantFrame->MoveWindow(0, 0, 200, H);
            MoveWindow(200, 0, W - 200, H);
        }
        GetClientRect(&client);
    }
    m_rcClient = client;
    ComputeLayout(client, modeName, m_layout);

    const struct {
        UINT id;
        const CRect& rc;
    } places[] = {
        {IDC_CAPTION_CLOSE, m_layout.close},
        {IDC_CAPTION_MAXIMIZE, m_layout.maximise},
        {IDC_CAPTION_MINIMIZE, m_layout.minimise},
        {IDC_CAPTION_MENU, m_layout.menu},
        {IDC_QUICK_SCAN, m_layout.quickScan},
        {IDC_FULL_SCAN, m_layout.fullScan},
        {IDC_PARTITION_DEEP_SCAN, m_layout.partitionDeepScan},
        {IDC_DISK_DEEP_SCAN, m_layout.diskDeepScan},
        {IDC_FOLDER_TREE, m_layout.tree},
        {IDC_SPLITTER, m_layout.splitter},
        {IDC_FILE_LIST, m_layout.list},
        {IDC_FILTER, m_layout.filter},
        {IDC_VIEW, m_layout.view},
        {IDOK, m_layout.recover},
        {IDC_SEARCH_EDIT, m_layout.searchEdit},
        {IDC_SEARCH, m_layout.search},
        {IDC_TEXT_PREVIEW, m_layout.preview},
        {IDC_PICTURE_PREVIEW, m_layout.preview},
        {IDC_STATUS, m_layout.status},
        {IDC_RELEASE_PROGRESS, m_layout.progress},
    };
    for (const auto& place : places) {
        if (CWnd* control = GetDlgItem(place.id)) control->MoveWindow(&place.rc, TRUE);
    }
    if (CWnd* progress = GetDlgItem(IDC_RELEASE_PROGRESS)) progress->ShowWindow(SW_HIDE);
}

void CTavrelDlg::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    const int R = client.right, B = client.bottom;

    CPen outline(PS_SOLID, 1, 0xAAAAAA);
    if (CWnd* list = GetDlgItem(IDC_FILE_LIST)) {
        CRect rc;
        list->GetWindowRect(&rc);
        ScreenToClient(&rc);
        rc.InflateRect(1, 1);
        CPen* oldPen = dc.SelectObject(&outline);
        CGdiObject* oldBrush = dc.SelectStockObject(NULL_BRUSH);
        dc.Rectangle(&rc);
        dc.SelectObject(oldBrush);
        dc.SelectObject(oldPen);
    }

    {
        CDC mem;
        CBitmap unusedPicture;
        g_TitleBanner.SetLightText(1);
        g_TitleBanner.Draw(&dc, &mem, CRect(0, 0, R, 16), CRect(6, 8, 38, 40), &unusedPicture, "", "", 0, 0xD2A57A,
                           0xCE9E7A, 1, 1, 1);
        g_TitleBanner.Draw(&dc, &mem, CRect(0, 16, R, 73), CRect(6, 8, 38, 40), &unusedPicture, "", "", 0, 0xC38850,
                           0xB17235, 3, 1, 1);
    }
    {
        CBitmap header;
        CDC mem;
        if (header.LoadBitmap(IDB_MAIN_HEADER) && mem.CreateCompatibleDC(&dc)) {
            CBitmap* old = mem.SelectObject(&header);
            dc.BitBlt(2, 2, 584, 69, &mem, 0, 0, SRCCOPY);
            mem.SelectObject(old);
        }
    }
    {
        CDC mem;
        CBitmap unusedPicture;
        g_TitleBanner.Draw(&dc, &mem, CRect(0, 73, R, 74), CRect(6, 8, 38, 40), &unusedPicture, "", "", 0, 0xDAA42B,
                           0x745715, 2, 1, 1);
    }

    dc.FillSolidRect(0, 74, R, B - 74, kBodyColour);
    dc.FillSolidRect(0, 82, R, 1, 0xFFEFE6);

    CPen framePen(PS_SOLID, 1, 0xC8C8C8);
    CPen* oldPen = dc.SelectObject(&framePen);
    dc.MoveTo(0, 74);
    dc.LineTo(0, B);
    dc.MoveTo(0, B - 1);
    dc.LineTo(R - 1, B - 1);
    dc.MoveTo(R - 1, 74);
    dc.LineTo(R - 1, B);
    dc.SelectObject(oldPen);

    if (m_hIcon) dc.DrawIcon(6, 8, m_hIcon);

    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kBodyColour);
    CFont* oldFont = dc.SelectObject(&m_fontTitle);
    dc.TextOut(50, 10, m_strTitle.c_str(), static_cast<int>(m_strTitle.size()));
    dc.SelectObject(&m_fontSlogan);
    const char* slogan = "最简单的数据恢复方案";
    dc.TextOut(50, 30, slogan, static_cast<int>(strlen(slogan)));
    dc.SelectObject(oldFont);

    dc.FillSolidRect(0, 0, 1, 74, 0x404040);
    dc.FillSolidRect(1, 0, 1, 74, 0xD0A27A);
    dc.FillSolidRect(R - 1, 0, 1, 74, 0x404040);
    dc.FillSolidRect(R - 2, 0, 1, 74, 0xE3C9B0);
    dc.FillSolidRect(1, 1, R - 2, 1, 0xE9D3C0);
    dc.FillSolidRect(0, 0, R, 1, 0x404040);
}

HBRUSH CTavrelDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH result = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    if (pWnd && pWnd->GetDlgCtrlID() == IDC_STATUS) {
        pDC->SetBkMode(TRANSPARENT);
        if (!m_hbrStatus) m_hbrStatus = ::CreateSolidBrush(kBodyColour);
        return m_hbrStatus;
    }
    return result;
}


void CTavrelDlg::OnSysCommand(UINT nID, LPARAM lParam) {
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
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN)) return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

int CTavrelDlg::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CDialog::OnCreate(lpCreateStruct) == -1) return -1;
    return 0;
}

void CTavrelDlg::ReleaseBufferAndPreview() {
    delete[] g_pIoBuffer;
    g_pIoBuffer = nullptr;
    if (!m_strPreviewFile.empty()) ::DeleteFileA(m_strPreviewFile.c_str());
    // The previews' folder holds nothing but this run's own copies.
    plm::RemovePrivateFolder();
}

void CTavrelDlg::OnClose() {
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
    CMenuXP::SetXPLookNFeel(this, FALSE);
    CDialog::OnDestroy();
}

// ---- window frame -------------------------------------------------------------

void CTavrelDlg::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    if (!m_bInitialized) return;
    LayoutControls(m_strModeName);
    Invalidate();
}

// The assistant frame stays docked at the main window's left edge.
void CTavrelDlg::OnMove(int x, int y) {
    CDialog::OnMove(x, y);
    if (!m_bInitialized || !m_pAssistantFrame || !m_pAssistantFrame->m_hWnd) return;
    CRect main;
    GetWindowRect(&main);
    m_pAssistantFrame->MoveWindow(main.left - kAssistantWidth, main.top, kAssistantWidth, main.Height());
}

// The window has no caption bar: it is dragged by its body.
LRESULT CTavrelDlg::OnNcHitTest(CPoint point) {
    CRect client;
    GetClientRect(&client);
    ClientToScreen(&client);
    if (client.PtInRect(point)) return HTCAPTION;
    return CDialog::OnNcHitTest(point);
}

void CTavrelDlg::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
    lpMMI->ptMinTrackSize.x = 640;
    lpMMI->ptMinTrackSize.y = 400;
    CDialog::OnGetMinMaxInfo(lpMMI);
}

// The paint handler fills every pixel itself.
BOOL CTavrelDlg::OnEraseBkgnd(CDC*) { return TRUE; }

void CTavrelDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    CDialog::OnShowWindow(bShow, nStatus);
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

BOOL CTavrelDlg::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    return CDialog::OnSetCursor(pWnd, nHitTest, message);
}

void CTavrelDlg::OnSetFocus(CWnd* pOldWnd) { CDialog::OnSetFocus(pOldWnd); }

void CTavrelDlg::OnLButtonDblClk(UINT, CPoint) {}

void CTavrelDlg::OnRButtonDblClk(UINT, CPoint) {}

void CTavrelDlg::OnHiddenButton() {}

// The caption buttons and the Help menu's commands: tavrelDlgFrame.cpp.

// ---- menus: the kit draws the owner-drawn items ---------------------------------

void CTavrelDlg::OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu) {
    CDialog::OnInitMenuPopup(pPopupMenu, nIndex, bSysMenu);
    if (pPopupMenu) CMenuXP::OnInitMenuPopup(pPopupMenu->GetSafeHmenu(), CMenuXP::GetXPLookNFeel(this));
}

void CTavrelDlg::OnMeasureItem(int, LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
    CMenuXP::OnMeasureItem(lpMeasureItemStruct);
}

// Items the kit does not draw are the owner-drawn buttons' own.
void CTavrelDlg::OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct) {
    if (!CMenuXP::OnDrawItem(lpDrawItemStruct, m_hWnd)) CDialog::OnDrawItem(nIDCtl, lpDrawItemStruct);
}

LRESULT CTavrelDlg::OnMenuChar(UINT nChar, UINT nFlags, CMenu* pMenu) {
    if (pMenu && CMenuXP::IsOwnerDrawn(pMenu->GetSafeHmenu()))
        return CMenuXP::OnMenuChar(pMenu->GetSafeHmenu(), nChar, nFlags);
    return CDialog::OnMenuChar(nChar, nFlags, pMenu);
}

// The filter, the search and the small tree and list handlers: tavrelDlgFilter.cpp, tavrelDlgSearch.cpp.

// ---- scan commands ---------------------------------------------------------------

namespace {

bool HasResults() {
    return (g_Engine.m_pNtfsHolder && g_Engine.m_pNtfsHolder->pFirstChild) ||
           (g_Engine.m_pFatHolder && g_Engine.m_pFatHolder->pFirstChild) ||
           (g_Engine.m_pDeepHolder && g_Engine.m_pDeepHolder->pChild);
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

void CTavrelDlg::SelectScanButton(CBtnSTtab& current) {
    for (CBtnSTtab* button : {&m_btnQuickScan, &m_btnFullScan, &m_btnPartitionDeepScan, &m_btnDiskDeepScan}) {
        button->SetSelected(button == &current ? 1 : 0);
        button->Invalidate();
    }
}

INT_PTR CTavrelDlg::RunWithPanelDisabled(CDialog& dialog) {
    if (m_pAssistantFrame) m_pAssistantFrame->EnablePanel(FALSE);
    const INT_PTR result = dialog.DoModal();
    if (m_pAssistantFrame) m_pAssistantFrame->EnablePanel(TRUE);
    return result;
}

bool CTavrelDlg::EnsureIoBuffer() {
    if (!g_pIoBuffer) g_pIoBuffer = new (std::nothrow) uint8_t[kIoBufferBytes]();
    if (g_pIoBuffer) return true;
    MessageBox("Can not get memory.", "Error", MB_ICONEXCLAMATION);
    return false;
}

bool CTavrelDlg::OpenScanCommand(const char* mode, CBtnSTtab& button) {
    if (g_bWorkerRunning) return false;
    if (!g_Engine.HasFreeRetiredSlot()) {
        MessageBox("正在后台释放变量, 请稍后再试.", "信息", MB_ICONINFORMATION);
        return false;
    }
    // Every reader and writer works through the shared buffer.
    if (!EnsureIoBuffer()) return false;

    g_bWorkerStopped = false;
    g_strElapsed.Clear();
    g_strRemaining.Clear();
    g_strWaitNote.Clear();
    g_strPhaseText.Clear();
    g_qwCarvedFileCount = 0;
    m_bRepaintAll = 1;
    g_nOperation = 1;

    if (HasResults()) {
        if (MessageBox("重新扫描会清除已经扫描到的文件,是否继续?", "信息", MB_OKCANCEL) != IDOK) {
            g_bWorkerRunning = false;
            return false;
        }
        CWaitCursor wait;
        m_treeFolders.DeleteAllItems();
        m_listFiles.DeleteAllItems();
        g_strScanMode = mode;
        m_strModeName = mode;
        g_qwSelectedCount = 0;
        g_qwSelectedBytes = 0;
        m_strSizeText.clear();
        m_stStatus.SetWindowText(m_strSizeText.c_str());
    }

    m_btnFilter.EnableWindow(TRUE);
    SelectScanButton(button);
    m_strModeName = mode;
    g_strScanMode = mode;
    LayoutControls(mode);

    // The old results are released in the background from here on, before
    // the user has chosen a target: a later cancel leaves them released.
    g_nOperation = 4;
    g_qwProgressDone = 0;
    g_qwProgressTotal = 100;
    g_Engine.RetireTreesForRescan();

    g_hLastTreeItem = nullptr;
    g_bListRefresh = false;
    g_nListRefreshKind = 0;
    return true;
}

bool CTavrelDlg::RunWorkerPhase(CDlgMultyProcess& progress, int operation, const uint64_t* total, bool firstPhase,
                                const std::function<void()>& start) {
    g_nOperation = operation;
    g_qwProgressDone = 0;
    if (total) g_qwProgressTotal = *total;
    g_bWorkerRunning = true;
    if (firstPhase) g_bWorkerStopped = false;
    start();
    // A worker that could not start has been reported by its starter; no
    // worker will ever clear the flag, so no dialog waits for one.
    if (!g_Engine.m_hWorker) {
        g_bWorkerRunning = false;
        return false;
    }
    g_strElapsedCaption.Clear();
    g_strRemainingCaption.Clear();
    g_nOperation = operation;
    RunWithPanelDisabled(progress);
    // After a cancel the worker runs on until its next test of the request;
    // its results and the flags are touched only once it has really ended.
    {
        CWaitCursor wait;
        progress.WaitForWorkerEnd();
    }
    g_bWorkerRunning = false;
    return !g_bWorkerStopped;
}

int CTavrelDlg::ListVolumes() {
    g_Engine.ResetVolumeCount();
    // The buffer is sized from the system's own answer (all 26 letters take
    // 104 bytes and the closing terminator); drives that appear between the
    // two calls make it ask again.
    std::vector<char> drives(1, '\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint32_t need = plm::LogicalDriveStrings(0, nullptr);
        drives.assign(static_cast<size_t>(need) + 2, '\0');
        if (plm::LogicalDriveStrings(need + 1, drives.data()) <= need) break;
        drives.assign(1, '\0');
    }
    int count = 0;
    for (const char* root = drives.data(); *root && count < kVolumeSlots; root += std::strlen(root) + 1) {
        if (!IsAsciiLetter(root[0]) || root[1] != ':') continue;
        const unsigned type = plm::DriveType(root);
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
        char device[] = "\\\\.\\a:";
        device[4] = AsciiLower(root[0]);
        g_Engine.IncrementVolumeCount();
        g_Engine.AddVolume(count, device, root);
        ++count;
    }
    return count;
}

CTavrelDlg::QuickScanKind CTavrelDlg::ClassifyFileSystem(const char* fileSystem, std::string* workingName) {
    std::string working = fileSystem ? fileSystem : "";
    for (char& c : working) c = AsciiUpper(c);
    if (working == "FAT") working = "FAT16";
    const bool known = working == "NTFS" || working == "FAT32" || working == "FAT16";
    if (workingName) *workingName = known ? working : std::string();
    if (!known) return QuickScanKind::None;
    if (CompareNoCaseN(fileSystem, "FAT32", 5)) return QuickScanKind::Fat32;
    if (CompareNoCaseN(fileSystem, "FAT16", 5) || CompareNoCaseN(fileSystem, "FAT", 3)) return QuickScanKind::Fat16;
    return QuickScanKind::Ntfs;
}

void CTavrelDlg::ShowEmptyResults(const char* status) {
    m_nSelectedRow = 0;
    m_listFiles.DeleteAllItems();
    m_treeFolders.DeleteAllItems();
    m_reText.ShowWindow(SW_SHOW);
    m_reText.SetWindowText("");
    m_stPicture.ShowWindow(SW_HIDE);
    m_btnView.EnableWindow(FALSE);
    m_strStatusText = status;
    m_stStatus.SetWindowText(m_strStatusText.c_str());
}

void CTavrelDlg::OnQuickScan() {
    if (!OpenScanCommand(kModeQuickScan, m_btnQuickScan)) return;
    CDlgDriverDataRecovery picker(this);
    CDlgMultyProcess progress(this);

    ListVolumes();
    RunWithPanelDisabled(picker);
    char chosen[3] = {};
    picker.GetSelectedDrive(chosen);
    if (!IsAsciiLetter(chosen[0])) {
        g_bWorkerRunning = false;
        return;
    }

    CWaitCursor wait;
    g_strScanMode = kModeQuickScan;
    if (m_pAssistantFrame) {
        m_pAssistantFrame->ShowTipsAfterQuickScan();
        m_pAssistantFrame->Invalidate();
    }
    ShowEmptyResults("要恢复的文件总大小: 0 MB");

    char device[] = "\\\\.\\a:";
    device[4] = AsciiLower(chosen[0]);
    char root[] = "a:\\";
    root[0] = chosen[0];
    uint64_t totalBytes = 0;
    plm::DiskFreeSpace(root, nullptr, &totalBytes, nullptr);
    g_Engine.ClearTarget();
    g_Engine.SetTarget(device, "", 0, totalBytes / kSectorBytes);

    char fileSystem[520] = {};
    plm::VolumeInformation(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, sizeof fileSystem);
    std::string working;
    const QuickScanKind kind = ClassifyFileSystem(fileSystem, &working);
    if (kind == QuickScanKind::None) {
        if (m_pAssistantFrame) {
            m_pAssistantFrame->ShowTipsBeforeScan();
            m_pAssistantFrame->Invalidate();
        }
        g_bWorkerRunning = false;
        MessageBox("该分区没有被格式化,或者文件系统被破坏.请尝试'分区全扫描'", "错误", MB_ICONINFORMATION);
        return;
    }
    g_Engine.SetScanMode(working);
    g_Engine.ClearBootSector();

    switch (kind) {
    case QuickScanKind::Fat32:
    case QuickScanKind::Fat16: {
        const bool fat32 = kind == QuickScanKind::Fat32;
        const int boot = fat32 ? g_Engine.ReadFat32BootSector() : g_Engine.ReadFat16BootSector();
        if (boot == 0) {
            // Both FAT scans run here, on the interface thread.
            if (fat32) g_Engine.ScanFat32Volume();
            else g_Engine.BuildFat16Tree();
            wait.Restore();
            g_Engine.FillFatTree(&m_treeFolders);
            m_btnRecover.EnableWindow(TRUE);
        } else {
            MessageBox("read bpb error.", "", MB_OK);
        }
        g_bWorkerRunning = false;
        break;
    }
    case QuickScanKind::Ntfs: {
        if (g_Engine.ReadNtfsBootSector() != 0) {
            g_bWorkerRunning = false;
            MessageBox("BPB结构出现错误.", "", MB_OK);
            break;
        }
        progress.SetVolumeDevice(chosen);
        const bool read = RunWorkerPhase(progress, 1, nullptr, true,
                                         [] { g_Engine.StartReadMft(&g_qwProgressDone, &g_bWorkerRunning); });
        m_btnRecover.EnableWindow(TRUE);
        if (!read) break;
        const uint64_t units = g_Engine.CountDeletedTableUnits();
        RunWorkerPhase(progress, 3, &units, false,
                       [] { g_Engine.StartBuildNtfsTree(&g_qwProgressDone, &g_bWorkerRunning); });
        wait.Restore();
        g_Engine.FillNtfsTree(&m_treeFolders);
        m_btnRecover.EnableWindow(TRUE);
        break;
    }
    case QuickScanKind::None:
        break;
    }
    m_treeFolders.ShowWindow(SW_SHOW);
}

// ---- timer hub, file list, check boxes, preview and recovery --------------------

namespace {

constexpr char kNoDeletedFiles[] = "没有发现被删除的文件";
constexpr char kSelectedSizePrefix[] = "要恢复的文件大小: ";
constexpr char kClickedSizePrefix[] = "要恢复的文件大小 : ";
constexpr char kMarkerOwnFile[] = "_a__";
constexpr char kMarkerChildFile[] = "_b__";
constexpr char kMarkerCarvedFile[] = "____";
constexpr char kNoTime[] = "-:-:-";
constexpr int kImageDeletedFile = 0;
constexpr int kImageExistingFile = 1;
constexpr int kImageNoFiles = 2;  // the image list holds no picture there
constexpr uint64_t kPictureLimit = 0x300000;
constexpr uint64_t kTextLimit = 15360;
// A preview copy that could not be read whole.
constexpr char kDamagedPicture[] =
    "图形文件已被损坏,有的部分无法读取.按\"查看\"显示能读出的部分.";
constexpr char kDamagedText[] = "[文件已被损坏,有的部分无法读取.下面是能读出的部分.]";
const char* const kPictureExtensions[] = {"jpg", "gif", "png", "bmp", "cur", "ico", "emf", "wmf", "tif"};
// File-system folders only, not below the domain. The browse-for-computer
// bit is left out: it greys the OK button for anything but a computer.
constexpr unsigned kBrowseFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;

// Files a recovery writer could not write whole; the writer keeps its
// address until it ends, and the handler waits for that end.
std::atomic<uint64_t> g_qwRecoverFailed{0};

using ResultKind = CMutiTreeCtrl::ResultKind;

using RecoveryStarter = bool (CRecoveryEngine::*)(const char*, SharedText*, std::atomic<uint64_t>*,
                                                  std::atomic<bool>*, std::atomic<uint64_t>*);
// Previews copy into memory: nothing is ever written for a preview, so the
// scanned volume (perhaps the system's own) is never written on.
using PreviewExtractor = int (CRecoveryEngine::*)(PreviewCopy&, uint64_t, uint64_t);

// The engine's writer and preview extractor for the current results.
struct ResultWriters {
    RecoveryStarter recover = nullptr;
    PreviewExtractor extract = nullptr;
};

ResultWriters CurrentResultWriters() {
    using E = CRecoveryEngine;
    const bool quick = g_strScanMode == kModeQuickScan;
    switch (CMutiTreeCtrl::CurrentResultKind()) {
    case ResultKind::Deep:
        return {&E::StartDeepRecovery, &E::ExtractDeepFileForPreview};
    case ResultKind::Ntfs:
        return quick ? ResultWriters{&E::StartNtfsRecovery, &E::ExtractNtfsFileForPreview}
                     : ResultWriters{&E::StartLostNtfsRecover, &E::ExtractLostNtfsFile};
    case ResultKind::Fat:
        if (g_Engine.GetScanMode() == "FAT32")
            return quick ? ResultWriters{&E::StartFatRecovery, &E::ExtractFatFileForPreview}
                         : ResultWriters{&E::StartLostFat32Recover, &E::ExtractLostFat32File};
        return quick ? ResultWriters{&E::StartFat16Recover, &E::ExtractFat16File}
                     : ResultWriters{&E::StartLostFat16Recover, &E::ExtractLostFat16File};
    case ResultKind::None:
        break;
    }
    return {};
}

// ---- the three node kinds as the list sees them ----

template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

std::string NameOf(const FatTreeNode* n) { return FieldText(n->szName); }
std::string NameOf(const NtfsTreeNode* n) { return FieldText(n->szName); }
std::string NameOf(const DeepScanNode* n) { return FieldText(n->szName); }
std::string ExtensionOf(const FatTreeNode* n) { return FieldText(n->szExt); }
std::string ExtensionOf(const NtfsTreeNode* n) { return FieldText(n->szExt); }
std::string ExtensionOf(const DeepScanNode* n) { return FieldText(n->szExt); }
uint64_t SizeOf(const FatTreeNode* n) { return n->qwSize; }
uint64_t SizeOf(const NtfsTreeNode* n) { return n->qwSize; }
uint64_t SizeOf(const DeepScanNode* n) { return n->dwLength; }
uint64_t LocationOf(const FatTreeNode* n) { return n->qwFirstCluster; }
uint64_t LocationOf(const NtfsTreeNode* n) { return n->qwMftRecord; }
uint64_t LocationOf(const DeepScanNode* n) { return n->qwStartOffset; }
bool IsListedFile(const FatTreeNode* n) { return n->nAttribute == kAttrFile; }
bool IsListedFile(const NtfsTreeNode* n) { return n->nAttribute == kAttrFile; }
bool IsListedFile(const DeepScanNode* n) { return n->dwLength > 0; }
FatTreeNode* FirstChildOf(FatTreeNode* n) { return n->pFirstChild; }
NtfsTreeNode* FirstChildOf(NtfsTreeNode* n) { return n->pFirstChild; }
DeepScanNode* FirstChildOf(DeepScanNode* n) { return n->pChild; }
FatTreeNode* NextOf(FatTreeNode* n) { return n->pNextSibling; }
NtfsTreeNode* NextOf(NtfsTreeNode* n) { return n->pNextSibling; }
DeepScanNode* NextOf(DeepScanNode* n) { return n->pNext; }
FatTreeNode* PrevOf(FatTreeNode* n) { return n->pPrevSibling; }
NtfsTreeNode* PrevOf(NtfsTreeNode* n) { return n->pPrevSibling; }
DeepScanNode* PrevOf(DeepScanNode* n) { return n->pPrev; }
FatTreeNode* ParentOf(FatTreeNode* n) { return n->pParent; }
NtfsTreeNode* ParentOf(NtfsTreeNode* n) { return n->pParent; }
DeepScanNode* ParentOf(DeepScanNode* n) { return n->pParent; }

std::string TimeText(const int32_t* t) {
    char text[96];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", static_cast<int>(t[0]), static_cast<int>(t[1]),
                  static_cast<int>(t[2]), static_cast<int>(t[3]), static_cast<int>(t[4]), static_cast<int>(t[5]));
    return text;
}
std::string CreatedText(const FatTreeNode* n) { return TimeText(n->anTimes); }
std::string CreatedText(const NtfsTreeNode* n) { return TimeText(n->anTimes); }
std::string CreatedText(const DeepScanNode*) { return kNoTime; }
std::string ModifiedText(const FatTreeNode* n) { return TimeText(n->anTimes + 6); }
std::string ModifiedText(const NtfsTreeNode* n) { return TimeText(n->anTimes + 6); }
std::string ModifiedText(const DeepScanNode*) { return kNoTime; }

// ---- rows ----

// Column 0's check box without the repaint SetCellCheck makes for every
// cell: the callers fill or change many rows and repaint the list once.
void MarkCheckCell(CListCtrlEx& list, int row, bool checked) {
    if (list.GetColumnType(0) != 1) return;
    CListCtrlExCell& cell = list.GetCell(row, 0);
    if (checked)
        cell.flags |= CListCtrlExCell::kChecked;
    else
        cell.flags &= ~CListCtrlExCell::kChecked;
}

template <class Node>
void AppendFileRow(CListCtrlEx& list, const Node* n, int image, const char* marker) {
    const int row = list.InsertItem(list.GetItemCount(), NameOf(n).c_str(), image);
    if (row < 0) return;
    list.SetCellImage(row, 0, image);
    list.SetItemText(row, 1, std::to_string(SizeOf(n)).c_str());
    list.SetItemText(row, 2, ExtensionOf(n).c_str());
    list.SetItemText(row, 3, std::to_string(static_cast<int64_t>(LocationOf(n))).c_str());
    list.SetItemText(row, 4, CreatedText(n).c_str());
    list.SetItemText(row, 5, ModifiedText(n).c_str());
    list.SetItemText(row, 6, marker);
    MarkCheckCell(list, row, n->bChecked != 0);
}

int ImageOf(uint8_t deleted) { return deleted ? kImageDeletedFile : kImageExistingFile; }

// One fill of the list: the old rows go, the list is drawn once at the end,
// and a fill that lists nothing shows the empty-folder row.
class ListFill {
public:
    explicit ListFill(CListCtrlEx& list) : m_list(list) {
        m_list.SetRedraw(FALSE);
        if (m_list.GetItemCount() > 0) m_list.DeleteAllItems();
    }
    ~ListFill() {
        m_list.SetRedraw(TRUE);
        m_list.Invalidate();
    }
    ListFill(const ListFill&) = delete;
    ListFill& operator=(const ListFill&) = delete;

    void EndWithEmptyRow() {
        if (m_list.GetItemCount() > 0) return;
        const int row = m_list.InsertItem(0, kNoDeletedFiles, kImageNoFiles);
        if (row >= 0) m_list.SetCellEnabled(row, 0, FALSE);
    }

private:
    CListCtrlEx& m_list;
};

// The rows for the tree's current FAT or NTFS node: the node itself when the
// tree path led to a file (and `ownListed` takes it), else those of its
// children that `childListed` takes, when `childrenListed` takes the node.
template <class Node, class Own, class Children, class Child>
int FillNodeRows(CListCtrlEx& list, const Node* node, int attribute, Own ownListed, Children childrenListed,
                 Child childListed) {
    ListFill fill(list);
    if (node && attribute == kAttrFile) {
        if (ownListed(node)) AppendFileRow(list, node, ImageOf(node->bDeleted), kMarkerOwnFile);
    } else if (node && childrenListed(node)) {
        for (const Node* c = node->pFirstChild; c; c = c->pNextSibling)
            if (childListed(c)) AppendFileRow(list, c, ImageOf(c->bDeleted), kMarkerChildFile);
    }
    fill.EndWithEmptyRow();
    return 2;
}

bool ListsNtfsChildren(const NtfsTreeNode* n) {
    return n->nAttribute == kAttrFolder || n->nAttribute == kAttrLostFiles;
}

// ---- check boxes ----

// The row's name against a node's: the whole name on both sides (ignoring
// letter case), so that "a.txt" is never taken for "a.txt.bak".
bool SameName(const CString& rowName, const std::string& nodeName) {
    return ::CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, rowName.GetString(), rowName.GetLength(),
                            nodeName.data(), static_cast<int>(nodeName.size())) == CSTR_EQUAL;
}

template <class Node>
bool AnyChildChecked(Node* n) {
    for (Node* c = FirstChildOf(n); c; c = NextOf(c))
        if (c->bChecked) return true;
    return false;
}

template <class Node>
bool SiblingDiffers(Node* n, uint8_t check) {
    for (Node* s = PrevOf(n); s; s = PrevOf(s))
        if (s->bChecked != check) return true;
    for (Node* s = NextOf(n); s; s = NextOf(s))
        if (s->bChecked != check) return true;
    return false;
}

// The common body of the synchronisers. The node's flag is what the
// recovery writes, so everything else follows the flags: the folders above
// are checked while anything below them is, each folder item shows its
// children's flags (checked or unchecked while they agree, partly checked
// from the first mixed level upward), and a file is counted only when its
// flag really changes.
template <class Node>
void SyncListRow(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM item, Node* current, bool byLocation) {
    const int rows = list.GetItemCount();
    if (rows <= 0 || row < 0 || row >= rows || !current) return;
    const CString name = list.GetItemText(row, 0);
    const int64_t location = _strtoi64(list.GetItemText(row, 3).GetString(), nullptr, 10);
    const uint8_t check = list.GetCellCheck(row, 0) ? 1 : 0;

    auto matches = [&](Node* n) {
        return IsListedFile(n) && SameName(name, NameOf(n)) &&
               (!byLocation || static_cast<int64_t>(LocationOf(n)) == location);
    };
    Node* matched = nullptr;
    for (Node* c = FirstChildOf(current); c && !matched; c = NextOf(c))
        if (matches(c)) matched = c;
    // The row of the file that the tree item itself stands for: that file is
    // the current node, and its item's image is set by the tree.
    const bool ownFile = !matched && matches(current);
    if (ownFile) matched = current;
    if (!matched) return;

    const bool changed = matched->bChecked != check;
    matched->bChecked = check;
    for (Node* n = ParentOf(matched); n; n = ParentOf(n)) n->bChecked = (check || AnyChildChecked(n)) ? 1 : 0;

    HTREEITEM at = ownFile ? (item ? tree.GetParentItem(item) : nullptr) : item;
    int state = kCheckUnchecked;
    for (Node* a = matched; a && at; a = ParentOf(a)) {
        if (state != kCheckPartly) state = SiblingDiffers(a, check) ? kCheckPartly : (check ? kCheckChecked : kCheckUnchecked);
        tree.SetItemState(at, CheckImageBits(state), kCheckImageMask, 1, 1);
        at = tree.GetParentItem(at);
    }

    if (!changed) return;
    if (check)
        ++g_qwSelectedCount;
    else if (static_cast<int64_t>(g_qwSelectedCount) > 0)
        --g_qwSelectedCount;
}

// The tree's part of a list check-box click. Child items whose text is the
// file's name but that stand for folders keep their images: only items of
// files (deleted files shown at an NTFS volume's root) follow the row.
void ApplyTreeCheckRequest(CMutiTreeCtrl& tree, bool checked, const CString& marker, const CString& name) {
    std::vector<std::pair<HTREEITEM, int>> folders;
    if (g_hLastTreeItem && marker == kMarkerChildFile) {
        for (HTREEITEM c = tree.GetChildItem(g_hLastTreeItem); c; c = tree.GetNextSiblingItem(c)) {
            int image = 0, selected = 0;
            if (tree.GetItemText(c) == name && tree.GetItemImage(c, image, selected) && image != kImageRootDeletedFile)
                folders.emplace_back(c, GetCheckImage(tree, c));
        }
    }
    tree.ApplyCheckRequest(checked ? 1 : 0, marker, name);
    for (const auto& [c, value] : folders) SetCheckImage(tree, c, value);
}

// ---- preview ----

bool IsPictureExtension(const std::string& ext) {
    for (const char* picture : kPictureExtensions)
        if (ext == picture) return true;
    return false;
}

// False when no extractor matches the results (nothing is shown then).
bool ExtractForPreview(PreviewCopy& copy, uint64_t location, uint64_t size) {
    const PreviewExtractor extract = CurrentResultWriters().extract;
    return extract && (g_Engine.*extract)(copy, location, size) == 2;
}

// What the text pane is streamed from: the preview's bytes in memory.
struct TextSource {
    const uint8_t* next;
    size_t left;
};

DWORD CALLBACK StreamFromMemory(DWORD_PTR cookie, LPBYTE buffer, LONG bytes, LONG* done) {
    auto* source = reinterpret_cast<TextSource*>(cookie);
    const size_t n = bytes > 0 ? std::min(source->left, static_cast<size_t>(bytes)) : 0;
    if (n) std::memcpy(buffer, source->next, n);
    source->next += n;
    source->left -= n;
    *done = static_cast<LONG>(n);
    return 0;
}

// ---- recovery ----

char UpperDriveLetter(char c) {
    if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    return (c >= 'A' && c <= 'Z') ? c : '\0';
}

// Where the volume of a drive letter lies: its disk and its byte range.
struct VolumeExtent {
    bool known = false;
    uint32_t disk = 0;
    bool rangeKnown = false;
    uint64_t start = 0, length = 0;
};

VolumeExtent AskVolumeExtent(char letter) {
    VolumeExtent extent;
    const char path[7] = {'\\', '\\', '.', '\\', letter, ':', '\0'};
    std::unique_ptr<plm::Device> volume = plm::Device::Open(path, plm::DeviceAccess::Read);
    if (!volume) return extent;
    if (!plm::StorageDeviceNumber(*volume, &extent.disk, nullptr)) return extent;
    extent.known = true;
    uint32_t got = 0;
    uint8_t info[sizeof(PARTITION_INFORMATION_EX)] = {};
    if (volume->IoControl(IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, info, sizeof info, &got)) {
        plm::ByteView v(info, sizeof info);
        extent.rangeKnown = true;
        extent.start = v.u64(offsetof(PARTITION_INFORMATION_EX, StartingOffset));
        extent.length = v.u64(offsetof(PARTITION_INFORMATION_EX, PartitionLength));
    } else if (volume->IoControl(IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, info, sizeof(PARTITION_INFORMATION),
                                 &got)) {
        plm::ByteView v(info, sizeof(PARTITION_INFORMATION));
        extent.rangeKnown = true;
        extent.start = v.u64(offsetof(PARTITION_INFORMATION, StartingOffset));
        extent.length = v.u64(offsetof(PARTITION_INFORMATION, PartitionLength));
    }
    return extent;
}

} // namespace

// The hub: requests that other code leaves behind as flags are served here,
// each flag cleared before its work so that a request made meanwhile is
// served on the next tick.
void CTavrelDlg::OnTimer(UINT_PTR nIDEvent) {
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
        for (UINT id : {IDC_CAPTION_MENU, IDC_CAPTION_MAXIMIZE, IDC_CAPTION_MINIMIZE, IDC_CAPTION_CLOSE,
                        IDC_DISK_DEEP_SCAN, IDC_PARTITION_DEEP_SCAN, IDC_FULL_SCAN, IDC_QUICK_SCAN})
            if (CWnd* button = GetDlgItem(id)) button->Invalidate(TRUE);
    }
    if (m_bRepaintAll) {
        m_bRepaintAll = 0;
        Invalidate();
    }
    if (g_bListRefresh) {
        g_bListRefresh = false;
        ServeListRefresh();
    }
    if (m_bCheckClickPending) {
        m_bCheckClickPending = 0;
        ServeCheckClick();
    }
    if (m_bPreviewOnKey) {
        m_bPreviewOnKey = 0;
        DeletePreviewFiles();
        m_bPictureShown = 0;
        m_nSelectedRow = m_listFiles.GetSelectionMark();
        PreviewFile(m_nSelectedRow);
    }
    CDialog::OnTimer(nIDEvent);
}

void CTavrelDlg::ServeListRefresh() {
    const int kind = g_nListRefreshKind;
    if (kind < 1 || kind > 3) return;
    const bool quick = g_strScanMode == kModeQuickScan;
    bool refilled = false;
    int32_t attribute = 0;
    // The fillers clear the old rows themselves.
    auto refill = [&](auto fill) {
        CWaitCursor wait;
        fill();
        refilled = true;
    };
    switch (CMutiTreeCtrl::CurrentResultKind()) {
    case ResultKind::Fat:
        if (g_Engine.FindFatNodeByPath(&attribute) == 0) refill([&] {
            if (quick) FillFileListQuickFat(m_listFiles, &m_ilFileList, attribute);
            else FillFileListLostFat(m_listFiles, &m_ilFileList, attribute);
        });
        break;
    case ResultKind::Ntfs:
        if (g_Engine.FindNtfsNodeByPath(&attribute) == 0) refill([&] {
            if (quick) FillFileListQuickNtfs(m_listFiles, &m_ilFileList, attribute);
            else FillFileListLostNtfs(m_listFiles, &m_ilFileList, attribute);
        });
        break;
    case ResultKind::Deep:
        if (g_Engine.FindDeepNodeByPath() == 0) refill([&] { FillFileListDeep(m_listFiles, &m_ilFileList); });
        break;
    case ResultKind::None:
        break;
    }
    if (kind == 3) return;
    // The rows of the folder just ticked or cleared. Rows of another folder
    // (the lookup found nothing) keep their boxes: their nodes did not change.
    if (refilled) {
        const int rows = m_listFiles.GetItemCount();
        for (int row = 0; row < rows; ++row)
            if (m_listFiles.GetItemText(row, 0) != kNoDeletedFiles) MarkCheckCell(m_listFiles, row, kind == 1);
        m_listFiles.Invalidate();
    }
    ShowSelectedSize(kSelectedSizePrefix);
}

void CTavrelDlg::ServeCheckClick() {
    const int row = m_nClickedRow;
    if (row < 0 || row >= m_listFiles.GetItemCount() || !m_bClickOnCheckBox) return;
    const uint64_t countBefore = g_qwSelectedCount;
    const bool checked = m_listFiles.GetCellCheck(row, 0) != FALSE;
    switch (CMutiTreeCtrl::CurrentResultKind()) {
    case ResultKind::Fat:
        ApplyTreeCheckRequest(m_treeFolders, checked, m_listFiles.GetItemText(row, 6), m_listFiles.GetItemText(row, 0));
        SyncFatListCheck(m_listFiles, row, m_treeFolders, g_hLastTreeItem);
        break;
    case ResultKind::Ntfs:
        ApplyTreeCheckRequest(m_treeFolders, checked, m_listFiles.GetItemText(row, 6), m_listFiles.GetItemText(row, 0));
        SyncNtfsListCheck(m_listFiles, row, m_treeFolders, g_hLastTreeItem);
        break;
    case ResultKind::Deep:
        SyncDeepListCheck(m_listFiles, row, m_treeFolders, g_hLastTreeItem);
        break;
    case ResultKind::None:
        return;
    }
    // The byte total moves with the count: only a file whose flag changed
    // is added or taken away.
    const uint64_t size = _strtoui64(m_listFiles.GetItemText(row, 1).GetString(), nullptr, 10);
    if (static_cast<int64_t>(g_qwSelectedCount) <= 0)
        g_qwSelectedBytes = 0;
    else if (g_qwSelectedCount > countBefore)
        g_qwSelectedBytes += size;
    else if (g_qwSelectedCount < countBefore && g_qwSelectedBytes >= size)
        g_qwSelectedBytes -= size;
    ShowSelectedSize(kClickedSizePrefix);

    const int rows = m_listFiles.GetItemCount();
    for (int r = 0; r < rows; ++r)
        if (!m_listFiles.IsCellEnabled(r, 0)) m_listFiles.SetCellEnabled(r, 0, TRUE);
}

void CTavrelDlg::ShowSelectedSize(const char* prefix) {
    m_strSizeText = std::string(prefix) + FormatSizeText(g_qwSelectedBytes).GetString();
    if (m_strSizeText == m_strStatusText) return;
    m_stStatus.SetWindowText(m_strSizeText.c_str());
    m_stStatus.Invalidate();
}

CString CTavrelDlg::FormatSizeText(uint64_t bytes) {
    // Counted as a signed number: a total that went below zero shows as
    // such instead of as an enormous size. The gigabyte step includes 2^40.
    const int64_t v = static_cast<int64_t>(bytes);
    const struct {
        bool below;
        int shift;
        const char* unit;
    } steps[] = {
        {v < (int64_t(1) << 10), 0, " bite"}, {v < (int64_t(1) << 20), 10, " KB"},
        {v < (int64_t(1) << 30), 20, " MB"},  {v <= (int64_t(1) << 40), 30, " GB"},
        {v < (int64_t(1) << 50), 40, " TB"},  {v < (int64_t(1) << 60), 50, " EB"},
    };
    for (const auto& step : steps)
        if (step.below) return CString((std::to_string(v >> step.shift) + step.unit).c_str());
    return CString();
}

int CTavrelDlg::GetFileListCount() { return m_listFiles.GetItemCount(); }

void CTavrelDlg::OnKeyDownFileList(NMHDR*, LRESULT* pResult) {
    m_bPreviewOnKey = 1;
    *pResult = 0;
}

void CTavrelDlg::OnKeyDownFolderTree(NMHDR*, LRESULT* pResult) { *pResult = 0; }

// ---- fillers ----

int CTavrelDlg::FillFileListQuickFat(CListCtrlEx& list, CImageList*, int attribute) {
    return FillNodeRows(list, g_Engine.m_pCurrentFat, attribute, [](const FatTreeNode* n) { return n->bDeleted != 0; },
                        [](const FatTreeNode*) { return true; },
                        [](const FatTreeNode* c) { return c->bDeleted && c->nAttribute != kAttrFolder; });
}

int CTavrelDlg::FillFileListQuickNtfs(CListCtrlEx& list, CImageList*, int attribute) {
    return FillNodeRows(list, g_Engine.m_pCurrentNtfs, attribute,
                        [](const NtfsTreeNode* n) { return n->bDeleted != 0; }, ListsNtfsChildren,
                        [](const NtfsTreeNode* c) {
                            return c->nAttribute == kAttrFile && c->bDeleted && c->szName[0];
                        });
}

int CTavrelDlg::FillFileListLostFat(CListCtrlEx& list, CImageList*, int attribute) {
    return FillNodeRows(list, g_Engine.m_pCurrentFat, attribute, [](const FatTreeNode* n) { return n->bDeleted != 0; },
                        [](const FatTreeNode*) { return true; },
                        [](const FatTreeNode* c) { return c->nAttribute != kAttrFolder; });
}

int CTavrelDlg::FillFileListLostNtfs(CListCtrlEx& list, CImageList*, int attribute) {
    return FillNodeRows(list, g_Engine.m_pCurrentNtfs, attribute, [](const NtfsTreeNode*) { return true; },
                        ListsNtfsChildren,
                        [](const NtfsTreeNode* c) { return c->nAttribute == kAttrFile && c->szName[0]; });
}

int CTavrelDlg::FillFileListDeep(CListCtrlEx& list, CImageList*) {
    ListFill fill(list);
    const DeepScanNode* node = g_Engine.m_pCurrentDeep;
    if (!node) return 0;
    for (const DeepScanNode* c = node->pChild; c; c = c->pNext)
        if (c->dwLength > 0) AppendFileRow(list, c, kImageDeletedFile, kMarkerCarvedFile);
    fill.EndWithEmptyRow();
    return 2;
}

// ---- result filter rows ----

namespace {

// The files of `node` that `listed` takes and the filter passes, each added
// once by `add`; the empty-folder row when none is.
template <class Node, class Listed, class Add>
int FilterNodeRows(CListCtrlEx& list, Node* node, const ResultFilterSettings& s, Listed listed, Add add) {
    if (s.NoTestChosen()) return 1;
    if (!node) return 0;
    ListFill fill(list);
    for (Node* c = node->pFirstChild; c; c = c->pNextSibling)
        if (listed(c) && PassesResultFilter(s, NameOf(c), SizeOf(c), c->anTimes)) add(c);
    fill.EndWithEmptyRow();
    return 2;
}

ResultFilterSettings FilterSettings(uint8_t on, uint8_t byExtension, uint8_t bySize, uint8_t byDate, const CString& group,
                                    const CString& dateKind, int64_t smallestSize, int64_t largestSize, int fromYear,
                                    int toYear, int fromMonth, int toMonth, int fromDay, int toDay) {
    return {on != 0,       byExtension != 0, bySize != 0, byDate != 0, group.GetString(), dateKind.GetString(),
            smallestSize,  largestSize,      fromYear,    toYear,      fromMonth,         toMonth,
            fromDay,       toDay};
}

} // namespace

int CTavrelDlg::ApplyFatFilter(CListCtrlEx& list, CImageList*, uint8_t on, uint8_t byExtension, uint8_t bySize,
                               uint8_t byDate, CString group, CString dateKind, int64_t smallestSize,
                               int64_t largestSize, int fromYear, int toYear, int fromMonth, int toMonth, int fromDay,
                               int toDay) {
    return FilterNodeRows(list, g_Engine.m_pCurrentFat,
                          FilterSettings(on, byExtension, bySize, byDate, group, dateKind, smallestSize, largestSize,
                                         fromYear, toYear, fromMonth, toMonth, fromDay, toDay),
                          [](const FatTreeNode* c) { return c->nAttribute != kAttrFolder; },
                          [this](FatTreeNode* c) { AddFatFilterRow(c); });
}

int CTavrelDlg::ApplyNtfsFilter(CListCtrlEx& list, CImageList*, uint8_t on, uint8_t byExtension, uint8_t bySize,
                                uint8_t byDate, CString group, CString dateKind, int64_t smallestSize,
                                int64_t largestSize, int fromYear, int toYear, int fromMonth, int toMonth, int fromDay,
                                int toDay) {
    NtfsTreeNode* node = g_Engine.m_pCurrentNtfs;
    const bool folder = node && ListsNtfsChildren(node);
    return FilterNodeRows(list, node,
                          FilterSettings(on, byExtension, bySize, byDate, group, dateKind, smallestSize, largestSize,
                                         fromYear, toYear, fromMonth, toMonth, fromDay, toDay),
                          [folder](const NtfsTreeNode* c) {
                              return folder && c->nAttribute == kAttrFile && c->szName[0];
                          },
                          [this](NtfsTreeNode* c) { AddNtfsFilterRow(c); });
}

int CTavrelDlg::AddFatFilterRow(FatTreeNode* node) {
    AppendFileRow(m_listFiles, node, ImageOf(node->bDeleted), kMarkerChildFile);
    return 1;
}

int CTavrelDlg::AddNtfsFilterRow(NtfsTreeNode* node) {
    AppendFileRow(m_listFiles, node, ImageOf(node->bDeleted), kMarkerChildFile);
    return 1;
}

// ---- synchronisers ----

int CTavrelDlg::SyncFatListCheck(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM item) {
    SyncListRow(list, row, tree, item, g_Engine.m_pCurrentFat, true);
    return 2;
}

int CTavrelDlg::SyncNtfsListCheck(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM item) {
    SyncListRow(list, row, tree, item, g_Engine.m_pCurrentNtfs, true);
    return 2;
}

int CTavrelDlg::SyncDeepListCheck(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM item) {
    SyncListRow(list, row, tree, item, g_Engine.m_pCurrentDeep, false);
    return 2;
}

// ---- preview ----

void CTavrelDlg::OnClickFileList(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    m_bPreviewOnKey = 0;
    m_bPictureShown = 0;
    const DWORD pos = ::GetMessagePos();
    CPoint point(static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos)));
    m_listFiles.ScreenToClient(&point);
    const int row = m_listFiles.HitTest(point);
    m_nClickedRow = row;
    m_nSelectedRow = row;
    DeletePreviewFiles();
    // The same test as the list's own, on the click's position: the box the
    // list flipped is the box the timer carries into the nodes.
    CRect box;
    m_bClickOnCheckBox = row >= 0 && m_listFiles.GetCheckBoxRect(row, 0, box) && box.PtInRect(point);
    if (!m_bClickOnCheckBox) PreviewFile(row);
    m_bCheckClickPending = 1;
}

void CTavrelDlg::DeletePreviewFiles() {
    // Both names were made in the program's private folder, so only copies
    // of its own are ever deleted here.
    if (!m_strPreviewFile.empty()) ::DeleteFileA(m_strPreviewFile.c_str());
    if (!m_strLastPreviewFile.empty() && plm::OutputFile::Exists(m_strLastPreviewFile))
        ::DeleteFileA(m_strLastPreviewFile.c_str());
}

void CTavrelDlg::ShowTextPane(const char* text) {
    m_reText.SetWindowText(text);
    m_reText.ShowWindow(SW_SHOW);
}

void CTavrelDlg::PreviewFile(int row) {
    const bool hasRow = row >= 0 && row < m_listFiles.GetItemCount();
    const uint64_t size = hasRow ? _strtoui64(m_listFiles.GetItemText(row, 1).GetString(), nullptr, 10) : 0;
    std::string ext = hasRow ? m_listFiles.GetItemText(row, 2).GetString() : "";
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The copy stays in memory: no file is written for a preview, on the
    // scanned volume or anywhere else.
    m_strPreviewFile.clear();
    m_pPreviewPicture.reset();
    m_bPictureShown = 0;
    const int64_t location = hasRow ? _strtoi64(m_listFiles.GetItemText(row, 3).GetString(), nullptr, 10) : 0;

    ShowTextPane("Loading file.Please wait...");
    m_reText.UpdateWindow();
    m_stPicture.ShowWindow(SW_HIDE);
    m_btnView.EnableWindow(FALSE);

    const bool picture = IsPictureExtension(ext);
    if (size == 0 || size >= (picture ? kPictureLimit : kTextLimit)) {
        ShowTextPane("文件超过了预览限制.");
        return;
    }
    if (!EnsureIoBuffer()) {
        ShowTextPane("");
        return;
    }
    PreviewCopy copy;
    bool extracted;
    {
        CWaitCursor wait;
        extracted = ExtractForPreview(copy, static_cast<uint64_t>(location), size);
    }
    // A copy that is not whole is never shown as if it were: the pane says
    // so, and what could be read is shown beside the note.
    const bool whole = extracted && copy.Whole();
    if (picture) {
        auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(copy.bytes));
        const bool decodes = CPictureFile(bytes).IsImage();
        if (decodes) m_pPreviewPicture = bytes;
        if (decodes && whole) {
            m_bPictureShown = 1;
            m_reText.ShowWindow(SW_HIDE);
            m_stPicture.SetImage(bytes, m_layout.preview.Width(), m_layout.preview.Height());
            m_stPicture.ShowWindow(SW_SHOW);
            m_btnView.EnableWindow(TRUE);
        } else if (decodes) {
            // The readable part of a damaged picture opens with "查看".
            ShowTextPane(kDamagedPicture);
            m_btnView.EnableWindow(TRUE);
        } else {
            ShowTextPane("图形文件已被损坏.");
        }
    } else if (!extracted) {
        ShowTextPane("文件读取失败.");
    } else {
        std::string text;
        if (!whole) text = std::string(kDamagedText) + "\r\n";
        text.append(copy.bytes.begin(), copy.bytes.end());
        TextSource source{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
        EDITSTREAM stream{};
        stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
        stream.pfnCallback = StreamFromMemory;
        m_reText.StreamIn(SF_TEXT, stream);
        m_reText.ShowWindow(SW_SHOW);
    }
    InvalidateRect(&m_layout.preview);
    m_reText.Invalidate();
    m_strLastPreviewFile.clear();
}

int CTavrelDlg::IsImageFile(CString path) { return CStaticEx_Pre_Pic::IsImageFile(path) ? 1 : 0; }

void CTavrelDlg::OnView() {
    CDLGBigPic view(this);
    view.SetPictureBytes(m_pPreviewPicture);
    view.DoModal();
}

// ---- recovery ----

std::string CTavrelDlg::OutputRootName(int year, int month, int day, int hour, int minute, int second,
                                       int millisecond) {
    char digits[128];
    std::snprintf(digits, sizeof digits, "%d%d%d%d%d%d%d", year, month, day, hour, minute, second, millisecond);
    return std::string("RecoveredFiles(") + digits + ")";
}

std::string CTavrelDlg::CreateOutputRoot(const std::string& folder, const std::string& name) {
    if (folder.empty()) return {};
    std::string base = folder;
    if (base.back() != '\\') base += '\\';
    // The time digits are not unique (11 January and 1 November give the
    // same ones), so a folder that exists is never reused: the files of two
    // runs would mix, or later ones get numbered names.
    for (unsigned n = 1; n <= 999; ++n) {
        const std::string path = base + name + (n == 1 ? std::string() : "_" + std::to_string(n));
        if (::CreateDirectoryA(path.c_str(), nullptr)) return path + "\\";
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

bool CTavrelDlg::IsOnScannedDevice(const std::string& folder) {
    if (folder.size() < 2 || folder[1] != ':') return false;
    const char letter = UpperDriveLetter(folder[0]);
    if (!letter) return false;
    const char* device = g_Engine.m_szDevicePath;
    const size_t length = strnlen(device, sizeof g_Engine.m_szDevicePath);
    if (length < 4 || std::strncmp(device, "\\\\.\\", 4) != 0) return false;
    // A volume by its letter.
    if (length == 6 && device[5] == ':') return UpperDriveLetter(device[4]) == letter;
    // A disk: the chosen folder's volume may lie on it.
    constexpr char kDisk[] = "PHYSICALDRIVE";
    if (length <= 4 + sizeof kDisk - 1 || _strnicmp(device + 4, kDisk, sizeof kDisk - 1) != 0) return false;
    char* end = nullptr;
    const unsigned long disk = std::strtoul(device + 4 + sizeof kDisk - 1, &end, 10);
    if (!end || *end) return false;
    const VolumeExtent volume = AskVolumeExtent(letter);
    if (!volume.known || volume.disk != disk) return false;
    // A partition scan reads that partition only; a disk scan carves the
    // disk's free areas too, so any volume of the disk counts.
    if (g_strScanMode != kModeLostPartition || !volume.rangeKnown) return true;
    const uint64_t at = g_Engine.m_qwPartitionOffset;
    return at >= volume.start && at - volume.start < volume.length;
}

void CTavrelDlg::OnRecover() {
    if (g_bWorkerRunning) return;
    g_strElapsed.Clear();
    g_strRemaining.Clear();
    g_strWaitNote.Clear();
    g_strPhaseText.Clear();
    g_qwCarvedFileCount = 0;
    g_szRecoverStatus.Clear();
    // g_hLastTreeItem stays: the list's check boxes go on reaching the tree
    // item of the listed folder after the recovery.
    g_bListRefresh = false;
    g_nListRefreshKind = 0;

    if (g_qwSelectedBytes == 0) {
        MessageBox("请选择要恢复的文件.", "错误!", MB_OK);
        return;
    }
    std::string folder;
    if (!plm::BrowseForFolder(::GetFocus(), "选择一个源文件子文件夹.", kBrowseFlags, folder)) return;
    if (folder.empty()) return;
    RecoverInto(folder);
}

void CTavrelDlg::RecoverInto(const std::string& folder) {
    const RecoveryStarter start = CurrentResultWriters().recover;
    if (!start) return;
    if (IsOnScannedDevice(folder)) {
        MessageBox("不能把文件恢复到正在扫描的分区上,那样会覆盖要恢复的数据.请选择其他分区上的文件夹.", "错误!",
                   MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    uint64_t freeBytes = 0;
    if (folder.size() >= 2 && folder[1] == ':') {
        const char root[4] = {folder[0], ':', '\\', '\0'};
        if (!plm::DiskFreeSpace(root, nullptr, nullptr, &freeBytes)) freeBytes = 0;
    }
    if (g_qwSelectedBytes >= freeBytes) {
        MessageBox("磁盘空间不够,请重新选择一个分区.", "错误.", MB_OK);
        return;
    }
    if (!EnsureIoBuffer()) return;
    const plm::LocalTime t = plm::GetLocalTime();
    const std::string root = CreateOutputRoot(
        folder, OutputRootName(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond));
    if (root.empty()) {
        MessageBox("无法在选择的文件夹中建立恢复文件夹,请重新选择一个文件夹.", "错误!", MB_OK | MB_ICONEXCLAMATION);
        return;
    }

    g_qwProgressDone = 0;
    g_qwProgressTotal = g_qwSelectedBytes;
    g_bWorkerRunning = true;
    const bool started = (g_Engine.*start)(root.c_str(), &g_szRecoverStatus, &g_qwProgressDone, &g_bWorkerRunning,
                                           &g_qwRecoverFailed);
    g_nOperation = 2;
    if (!started) {
        // The starter has told the user; no writer will clear the flag.
        g_bWorkerRunning = false;
        return;
    }
    const std::shared_ptr<plm::WorkerThread> writer = g_Engine.m_hWorker;
    CDlgMultyProcess progress(this);
    const INT_PTR result = RunWithPanelDisabled(progress);
    {
        // After a cancel the writer finishes the piece in hand; no other
        // command starts before it has ended.
        CWaitCursor wait;
        if (writer) writer->Wait(~0u);
    }
    g_bWorkerRunning = false;

    uint32_t code = 0;
    const bool whole = writer && writer->ExitCode(&code) && code == 2;
    const uint64_t failed = g_qwRecoverFailed;
    if (whole && failed == 0) {
        MessageBox("恢复完成.", "信息!", MB_ICONINFORMATION);
    } else if (result == IDCANCEL) {
        MessageBox("恢复已取消.已经恢复的文件保留在目标文件夹中.", "信息!", MB_ICONINFORMATION);
    } else if (failed > 0) {
        const std::string text = "恢复结束,有" + std::to_string(failed) + "个文件没有能完整恢复.";
        MessageBox(text.c_str(), "错误!", MB_ICONEXCLAMATION);
    } else {
        MessageBox("恢复没有完成.", "错误!", MB_ICONEXCLAMATION);
    }
}
