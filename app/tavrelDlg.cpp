#include "app/tavrelDlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/AboutDlg.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "controls/TitleBanner.h"
#include "engine/RecoveryEngine.h"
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
END_MESSAGE_MAP()

CTavrelDlg::CTavrelDlg(CWnd* pParent) : CDialog(IDD_TAVREL_DIALOG, pParent) {
    g_pIoBuffer = nullptr;
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME)
                          : ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
}

CTavrelDlg::~CTavrelDlg() = default;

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

    g_pIoBuffer = new (std::nothrow) uint8_t[kIoBufferBytes]();
    if (!g_pIoBuffer) MessageBox("Can not get memory.", "Error", MB_ICONEXCLAMATION);

    g_strScanMode = "tavrel";
    SetWindowText(m_strWindowText.c_str());

    g_hLastTreeItem = nullptr;
    g_bListRefresh = false;
    g_nListRefreshKind = 0;
    m_bCheckClickPending = 0;
    m_bPreviewOnKey = 0;

    m_btnRecover.EnableWindow(FALSE);

    m_strStatusText = "要恢复的文件总大小: 0 MB";
    m_fontStatus.CreateFont(13, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体");
    m_stStatus.SetFont(&m_fontStatus);
    m_stStatus.SetWindowText(m_strStatusText.c_str());
    m_brLight.CreateSolidBrush(kLightColour);
    m_brFrame.CreateSolidBrush(kFrameColour);

    m_fontList.CreateFont(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体");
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

    CRect client;
    GetClientRect(&client);
    const int sixth = client.Width() / 6;
    static const char* const kHeadings[] = {"文件名", "大小", "类型", "位置", "创建时间", "更改时间", "状态"};
    for (int i = 0; i < 7; ++i) {
        int width = i == 0 ? 240 : (i == 6 ? 50 : sixth);
        m_listFiles.InsertColumn(i, kHeadings[i], width, 0, LVCFMT_LEFT);
    }

    CRect rcMain, rcAssistant;
    ComputePlacement(::GetSystemMetrics(SM_CXFULLSCREEN), ::GetSystemMetrics(SM_CYFULLSCREEN), rcMain, rcAssistant);
    MoveWindow(&rcMain);

    m_strModeName = "tavrel";
    LayoutControls("tavrel");

    m_fontEdit.CreateFont(14, 0, 0, 0, 300, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体");
    m_fontTitle.CreateFont(17, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体");
    m_fontSlogan.CreateFont(13, 0, 0, 0, 300, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体");
    m_editSearch.SetFont(&m_fontEdit);

    m_fontScanButtons.CreateFont(12, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体");
    m_btnQuickScan.SetFont(&m_fontScanButtons);
    m_btnFullScan.SetFont(&m_fontScanButtons);
    m_btnPartitionDeepScan.SetFont(&m_fontScanButtons);
    m_btnDiskDeepScan.SetFont(&m_fontScanButtons);
    m_btnQuickScan.SetWindowText("快速扫描");
    m_btnPartitionDeepScan.SetWindowText("分区深度扫描");
    m_btnDiskDeepScan.SetWindowText("硬盘深度扫描");

    m_strTitle = "Palimor";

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

// The hub: requests that other code leaves behind as flags are served here.
void CTavrelDlg::OnTimer(UINT_PTR nIDEvent) { CDialog::OnTimer(nIDEvent); }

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
    CDialog::OnDestroy();
}
