#include "app/tavrelDlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/AboutDlg.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "engine/RecoveryEngine.h"
#include "res/resource.h"

namespace {
constexpr UINT kSysAbout = 16;
constexpr COLORREF kFrameColour = 0xC8D0D4;
constexpr COLORREF kLightColour = 0xF0F0F0;
constexpr COLORREF kTextPaneColour = 0xE6E6E6;
const char* const kRuntimeFiles[] = {"GdiPlus", "msvcp80", "msvcr80"};
} // namespace

BEGIN_MESSAGE_MAP(CTavrelDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_QUERYDRAGICON()
    ON_WM_DESTROY()
    ON_WM_CLOSE()
    ON_WM_CREATE()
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
    return TRUE;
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
