/*
 * Runs an assistant panel that suggests the next scan, lays itself out for the stage the user has
 * reached and forwards its scan buttons to the main window. OnInitDialog styles the buttons and
 * starts a 10 ms timer. The first tick applies the start layout, and every tick refreshes the
 * deep-scan count and enables or disables the panel's controls from g_bWorkerRunning and
 * m_bEnabled. Each Layout method hands a static table to ApplyLayout, which moves, hides and
 * retitles controls and records the layout number. The panel scrolls vertically by its bar or by
 * dragging with the left button.
 */
#include "dialogs/DlgAssaist.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/Globals.h"
#include "common/WebPages.h"
#include "dialogs/DialogKeys.h"
#include "dialogs/DlgMultyProcess.h"
#include "platform/ShellOpenSeam.h"

BEGIN_MESSAGE_MAP(CDlgAssaist, CDialog)
    ON_WM_TIMER()
    ON_WM_PAINT()
    ON_WM_CTLCOLOR()
    ON_WM_ERASEBKGND()
    ON_WM_VSCROLL()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_KILLFOCUS()
    ON_WM_SIZE()
    ON_CONTROL_RANGE(BN_CLICKED, IDC_AST_QUICK_SCAN, IDC_AST_QUICK_SCAN, OnScanButton)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_AST_FULL_SCAN, IDC_AST_FULL_SCAN, OnScanButton)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_AST_PARTITION_DEEP_SCAN, IDC_AST_PARTITION_DEEP_SCAN, OnScanButton)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_AST_DISK_DEEP_SCAN, IDC_AST_DISK_DEEP_SCAN, OnScanButton)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_AST_CHANGE_FILTER, IDC_AST_CHANGE_FILTER, OnScanButton)
    ON_BN_CLICKED(IDC_AST_NO_NAMES, OnNoNames)
    ON_BN_CLICKED(IDC_AST_WHAT_IS_DEEP_SCAN, OnWhatIsDeepScan)
    ON_BN_CLICKED(IDC_AST_OTHER_TYPES, OnOtherTypes)
    ON_BN_CLICKED(IDC_AST_FEEDBACK, OnFeedback)
END_MESSAGE_MAP()

namespace {

// The one timer OnInitDialog starts, at a 10 ms interval; OnTimer does its work on every tick.
constexpr UINT_PTR kAssistTimer = 1;
// Background of the client area and of the four transparent texts, so those texts blend with it.
constexpr COLORREF kBackground = 0xFAFAFA;

// The deep layout's advice while no scan runs; OnTimer puts it back once the worker stops.
constexpr const char kFixedAdvice[] =
    "如果你没有找到你想恢复的文件,有可能它已经被永久性的覆盖或者擦除了,或是本软件目前不支持的文件格式.";
// The full-scan button's caption; ApplyLayout restores it before each layout, so only
// LayoutFullScan's table can replace it.
constexpr const char kFullScanCaption[] = "分区全扫描";

// The nine buttons, the link and the four texts that follow the panel's
// enabled state.
constexpr int kFollowers[] = {
    IDC_AST_QUICK_SCAN, IDC_AST_FULL_SCAN,  IDC_AST_PARTITION_DEEP_SCAN, IDC_AST_DISK_DEEP_SCAN,
    IDC_AST_CHANGE_FILTER, IDC_AST_OTHER_TYPES, IDC_AST_NO_NAMES, IDC_AST_WHAT_IS_DEEP_SCAN,
    IDC_AST_FEEDBACK, IDC_AST_CONTACT, IDC_AST_HEADING, IDC_AST_ADVICE, IDC_AST_FEEDBACK_NOTE,
    IDC_AST_MAIL_NOTE,
};

// The four texts drawn without their own background; OnCtlColor gives them the brushes from
// TextBrush.
bool IsTransparentText(int id) {
    return id == IDC_AST_HEADING || id == IDC_AST_ADVICE || id == IDC_AST_FEEDBACK_NOTE || id == IDC_AST_MAIL_NOTE;
}

// One brush per text, made on first use and kept until the process ends.
HBRUSH TextBrush(int id) {
    static HBRUSH brushes[4] = {};
    // Slot by id: any id other than the first three maps to slot 3, and OnCtlColor calls this only
    // for the four transparent texts.
    const int slot = id == IDC_AST_HEADING ? 0 : id == IDC_AST_ADVICE ? 1 : id == IDC_AST_FEEDBACK_NOTE ? 2 : 3;
    if (!brushes[slot]) brushes[slot] = ::CreateSolidBrush(kBackground);
    return brushes[slot];
}

// State passed through EnumWindows' LPARAM: the title sought and whether a window of this process
// carries it.
struct TitleSearch {
    const char* title;
    bool found = false;
};

BOOL CALLBACK MatchOwnTitle(HWND wnd, LPARAM param) {
    auto* s = reinterpret_cast<TitleSearch*>(param);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(wnd, &pid);
    // Windows of other processes are skipped; returning TRUE continues the enumeration.
    if (pid != ::GetCurrentProcessId()) return TRUE;
    // Titles are read into 64 bytes, so a longer title is compared in its cut form.
    char text[64] = {};
    ::GetWindowTextA(wnd, text, sizeof text);
    if (std::strcmp(text, s->title) != 0) return TRUE;
    s->found = true;
    // FALSE stops EnumWindows at the first match.
    return FALSE;
}

// A top-level window of this process with this title; a window of another
// process that happens to carry it is not ours to wait for.
bool OwnWindowTitled(const char* title) {
    TitleSearch search{title};
    ::EnumWindows(MatchOwnTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

// ---- layouts ------------------------------------------------------------------------

struct CDlgAssaist::Layout {
    // One control's band: from the left edge plus inset to the right edge minus inset, between top
    // and bottom, in unscrolled client coordinates.
    struct Place {
        int id;
        int inset;
        int top;
        int bottom;
        const char* text;  // null: the control keeps its text
    };
    int number;
    std::initializer_list<int> removed;  // moved to the empty rectangle
    // Hidden controls keep their rectangle and stay hidden until a later layout places them. Only
    // the change-filter button is hidden, by both scan layouts, and the deep layout places and
    // shows it again.
    std::initializer_list<int> hidden;
    std::initializer_list<Place> places;
};

namespace {

const char kStartHeading[] = "建议先运行快速扫描.只扫描被删除的文件.";
const char kStartAdvice[] = "如果你想恢复丢失(损坏)分区里面的文件? 请运行丢失/损坏分区扫描...";
const char kQuickHeading[] = "如果快速扫描没有找到你需要的文件, 请尝试全区扫描,扫描整个文件系统.";
const char kQuickAdvice[] = "如果全扫描没有找到你需要的文件, 请尝试深度扫描...";
const char kFullHeading[] = "如果你没有找到你想要的文件?可能是文件名的目录已经被删除,建议使用以下操作:";
const char kFullAdvice[] = "如果分区全扫描没有找到你想要的文件,请点击硬盘深度扫描...";
const char kChangeFilterCaption[] = "改变搜索过滤再试";
const char kDeepHeading[] = "你可能想知道:";

} // namespace

// Offers quick and full scan with the start texts; the deep-scan, change-filter and help buttons
// are moved out of sight.
void CDlgAssaist::LayoutStart() {
    static const Layout layout{kLayoutStart,
                               {IDC_AST_PARTITION_DEEP_SCAN, IDC_AST_DISK_DEEP_SCAN, IDC_AST_CHANGE_FILTER,
                                IDC_AST_OTHER_TYPES, IDC_AST_NO_NAMES, IDC_AST_WHAT_IS_DEEP_SCAN},
                               {},
                               {{IDC_AST_HEADING, 0, 27, 64, kStartHeading},
                                {IDC_AST_QUICK_SCAN, 0, 67, 107, nullptr},
                                {IDC_AST_ADVICE, 3, 117, 187, kStartAdvice},
                                {IDC_AST_FULL_SCAN, 0, 190, 230, nullptr},
                                {IDC_AST_FEEDBACK_NOTE, 3, 240, 300, nullptr},
                                {IDC_AST_FEEDBACK, 0, 320, 360, nullptr},
                                {IDC_AST_MAIL_NOTE, 3, 370, 440, nullptr},
                                {IDC_AST_CONTACT, 0, 443, 463, nullptr}}};
    ApplyLayout(layout);
}

// After a quick scan the quick-scan button is removed, and the full scan and both deep scans are
// offered.
void CDlgAssaist::LayoutQuickScan() {
    static const Layout layout{kLayoutScan,
                               {IDC_AST_QUICK_SCAN, IDC_AST_OTHER_TYPES, IDC_AST_NO_NAMES},
                               {IDC_AST_CHANGE_FILTER},
                               {{IDC_AST_HEADING, 3, 27, 84, kQuickHeading},
                                {IDC_AST_FULL_SCAN, 0, 89, 129, nullptr},
                                {IDC_AST_ADVICE, 3, 149, 209, kQuickAdvice},
                                {IDC_AST_PARTITION_DEEP_SCAN, 0, 212, 252, nullptr},
                                {IDC_AST_DISK_DEEP_SCAN, 0, 255, 295, nullptr},
                                {IDC_AST_WHAT_IS_DEEP_SCAN, 0, 298, 338, nullptr},
                                {IDC_AST_FEEDBACK_NOTE, 3, 348, 408, nullptr},
                                {IDC_AST_FEEDBACK, 0, 428, 468, nullptr},
                                {IDC_AST_MAIL_NOTE, 3, 478, 548, nullptr},
                                {IDC_AST_CONTACT, 0, 551, 571, nullptr}}};
    ApplyLayout(layout);
}

// Button 1084 changes its caption but still presses the full partition scan.
void CDlgAssaist::LayoutFullScan() {
    static const Layout layout{kLayoutScan,
                               {IDC_AST_OTHER_TYPES, IDC_AST_NO_NAMES, IDC_AST_QUICK_SCAN},
                               {IDC_AST_CHANGE_FILTER},
                               {{IDC_AST_HEADING, 3, 27, 84, kFullHeading},
                                {IDC_AST_FULL_SCAN, 0, 89, 129, kChangeFilterCaption},
                                {IDC_AST_PARTITION_DEEP_SCAN, 0, 134, 174, nullptr},
                                {IDC_AST_WHAT_IS_DEEP_SCAN, 0, 177, 217, nullptr},
                                {IDC_AST_ADVICE, 3, 227, 317, kFullAdvice},
                                {IDC_AST_DISK_DEEP_SCAN, 0, 320, 360, nullptr},
                                {IDC_AST_FEEDBACK_NOTE, 3, 370, 430, nullptr},
                                {IDC_AST_FEEDBACK, 0, 450, 490, nullptr},
                                {IDC_AST_MAIL_NOTE, 3, 500, 570, nullptr},
                                {IDC_AST_CONTACT, 0, 573, 593, nullptr}}};
    ApplyLayout(layout);
}

// After a deep scan all four scan buttons are removed. The help buttons and the change-filter
// button, which presses the partition deep scan, take their place, and OnTimer keeps this layout's
// advice text current.
void CDlgAssaist::LayoutDeepScan() {
    static const Layout layout{kLayoutDeep,
                               {IDC_AST_PARTITION_DEEP_SCAN, IDC_AST_DISK_DEEP_SCAN, IDC_AST_QUICK_SCAN,
                                IDC_AST_FULL_SCAN},
                               {},
                               {{IDC_AST_HEADING, 3, 27, 64, kDeepHeading},
                                {IDC_AST_OTHER_TYPES, 0, 67, 107, nullptr},
                                {IDC_AST_NO_NAMES, 0, 110, 150, nullptr},
                                {IDC_AST_WHAT_IS_DEEP_SCAN, 0, 153, 193, nullptr},
                                {IDC_AST_ADVICE, 3, 203, 293, kFixedAdvice},
                                {IDC_AST_CHANGE_FILTER, 3, 296, 336, nullptr},
                                {IDC_AST_FEEDBACK_NOTE, 3, 346, 406, nullptr},
                                {IDC_AST_FEEDBACK, 0, 426, 466, nullptr},
                                {IDC_AST_MAIL_NOTE, 3, 476, 546, nullptr},
                                {IDC_AST_CONTACT, 0, 549, 569, nullptr}}};
    ApplyLayout(layout);
}

void CDlgAssaist::ApplyLayout(const Layout& layout) {
    // Places are absolute client coordinates, so the scroll position returns to 0 for the controls
    // to appear where the table puts them.
    m_nScrollPos = 0;
    SetScrollPos(SB_VERT, 0, TRUE);
    // Undoes a retitle by LayoutFullScan before every layout; a table with its own text for this
    // button sets it again below.
    SetDlgItemText(IDC_AST_FULL_SCAN, kFullScanCaption);
    // OnTimer reads this number to decide whether the advice text shows the deep-scan count.
    m_nLayout = layout.number;

    CRect client;
    GetClientRect(&client);
    // W is the client width, since GetClientRect's left is 0; a band with inset 3 spans 3 to W -
    // 3.
    const int W = client.right;
    for (int id : layout.removed)
        if (CWnd* control = GetDlgItem(id)) control->MoveWindow(0, 0, 0, 0);
    for (int id : layout.hidden)
        if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
    for (const Layout::Place& place : layout.places) {
        CWnd* control = GetDlgItem(place.id);
        // A missing control is skipped so the rest of the table still applies.
        if (!control) continue;
        control->MoveWindow(CRect(client.left + place.inset, place.top, W - place.inset, place.bottom));
        control->ShowWindow(SW_SHOW);
        if (place.text) control->SetWindowText(place.text);
    }
    Invalidate();
}

// ---- set-up ---------------------------------------------------------------------------

CDlgAssaist::CDlgAssaist(CWnd* parent) : CDialog(IDD_ASSAIST, parent) {}

CDlgAssaist::~CDlgAssaist() = default;

void CDlgAssaist::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_AST_CHANGE_FILTER, m_btnChangeFilter);
    DDX_Control(dx, IDC_AST_FEEDBACK, m_btnFeedback);
    DDX_Control(dx, IDC_AST_FULL_SCAN, m_btnFullScan);
    DDX_Control(dx, IDC_AST_CONTACT, m_linkContact);
    DDX_Control(dx, IDC_AST_QUICK_SCAN, m_btnQuickScan);
    DDX_Control(dx, IDC_AST_DISK_DEEP_SCAN, m_btnDiskDeepScan);
    DDX_Control(dx, IDC_AST_WHAT_IS_DEEP_SCAN, m_btnWhatIsDeepScan);
    DDX_Control(dx, IDC_AST_OTHER_TYPES, m_btnOtherTypes);
    DDX_Control(dx, IDC_AST_NO_NAMES, m_btnNoNames);
    DDX_Control(dx, IDC_AST_PARTITION_DEEP_SCAN, m_btnPartitionDeepScan);
}

BOOL CDlgAssaist::OnInitDialog() {
    CDialog::OnInitDialog();
    // The window's height at start-up becomes the scroll range's maximum in OnSize and decides in
    // OnLButtonDown whether a drag may start.
    GetWindowRect(&m_rcTotal);
    m_nScrollPos = 0;
    // The arrow is restored after a drag, and the up-down cursor is shown during one.
    m_hAfterDragCursor = ::LoadCursor(nullptr, IDC_ARROW);
    m_hDragCursor = ::LoadCursor(nullptr, IDC_SIZENS);

    m_linkContact.SetURL(kSupportMail);
    m_linkContact.SetUnderline(TRUE);
    m_linkContact.SetWindowText("联系我们");

    // The nine scan and help buttons share a flat, borderless look with a hand cursor.
    for (CBtnSTast* button : {&m_btnFeedback, &m_btnQuickScan, &m_btnDiskDeepScan, &m_btnFullScan,
                              &m_btnPartitionDeepScan, &m_btnChangeFilter, &m_btnWhatIsDeepScan, &m_btnOtherTypes,
                              &m_btnNoNames}) {
        button->SetFlat(TRUE);
        button->DrawBorder(FALSE);
        button->SetBtnCursor(IDC_CURSOR_HAND);
    }
    m_btnQuickScan.SetTooltipText("只搜索删除的文件。采用特殊的搜索引擎搜索文件\r\nFAT32 很快,NTFS 快");
    m_btnFullScan.SetTooltipText("搜索所有的文件。\r\nFAT32 慢,NTFS 慢");
    m_btnPartitionDeepScan.SetTooltipText("扫描分区里文件的内部标识符.支持动态卷\r\nFAT32 慢, NTFS 慢");
    m_btnDiskDeepScan.SetTooltipText("扫描硬盘上文件的内部标识符)\r\nFAT32 慢, NTFS 慢");
    m_btnFeedback.SetTooltipText("记得给我们反馈你的建议或意见,这将帮助我们改善未来的版本.");

    // The first layout waits for the first timer tick rather than running during initialisation;
    // OnTimer clears this flag so it runs once.
    m_bLayoutPending = 1;
    SetTimer(kAssistTimer, 10, nullptr);
    return TRUE;
}

// Only records the flag; the next timer tick applies it to the controls, and OnLButtonDown checks
// it before a drag. The return value is always 1.
int CDlgAssaist::SetEnabled(BOOL enabled) {
    m_bEnabled = enabled ? 1 : 0;
    return 1;
}

BOOL CDlgAssaist::PreTranslateMessage(MSG* msg) {
    if (IsSwallowedDialogKey(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

// ---- timer --------------------------------------------------------------------------------

void CDlgAssaist::OnTimer(UINT_PTR id) {
    if (m_bLayoutPending) {
        m_bLayoutPending = 0;
        LayoutStart();
    }
    // Read once per tick so the advice text and the enabled state agree.
    const bool running = g_bWorkerRunning.load();
    if (m_nLayout == kLayoutDeep) {
        CString wanted = kFixedAdvice;
        if (running) wanted = CString("深度扫描已经找到文件数 : \r\n\r\n  ") + FormatCount(
                                  static_cast<int64_t>(g_qwCarvedFileCount.load()));
        CString shown;
        GetDlgItemText(IDC_AST_ADVICE, shown);
        // The text is set only when it differs, so an unchanged count is not set again every 10
        // ms.
        if (shown != wanted) SetDlgItemText(IDC_AST_ADVICE, wanted);
    }
    // Controls are enabled only while no worker runs and SetEnabled last received a nonzero value.
    const BOOL enable = !running && m_bEnabled;
    for (int control : kFollowers) {
        CWnd* wnd = GetDlgItem(control);
        // EnableWindow is called only on a change of state; both sides are compared as bool, since
        // any nonzero BOOL means true.
        if (wnd && (wnd->IsWindowEnabled() != FALSE) != (enable != FALSE)) wnd->EnableWindow(enable);
    }
    CDialog::OnTimer(id);
}

CString CDlgAssaist::FormatCount(int64_t n) {
    // Negative counts are printed as plain numbers; all others go through
    // CDlgMultyProcess::FormatCount as unsigned values.
    if (n < 0) {
        CString text;
        text.Format("%lld", static_cast<long long>(n));
        return text;
    }
    return CDlgMultyProcess::FormatCount(static_cast<uint64_t>(n));
}

// ---- commands -----------------------------------------------------------------------------

const char* CDlgAssaist::MainButtonCaption(UINT id) {
    // The caption of the main-window button each scan button presses; the change-filter button
    // presses the partition deep scan. Other ids get null, and ClickMainButton then does nothing.
    switch (id) {
    case IDC_AST_QUICK_SCAN: return "快速扫描";
    case IDC_AST_FULL_SCAN: return "分区全扫描";
    case IDC_AST_PARTITION_DEEP_SCAN:
    case IDC_AST_CHANGE_FILTER: return "分区深度扫描";
    case IDC_AST_DISK_DEEP_SCAN: return "硬盘深度扫描";
    default: return nullptr;
    }
}

void CDlgAssaist::OnScanButton(UINT id) { ClickMainButton(id); }

// Only the window handed to SetMainWindow is pressed, and only this process's
// own volume picker or disk-range chooser holds the press back: a window of
// another process with one of those titles must neither take the press nor
// block it.
void CDlgAssaist::ClickMainButton(UINT id) {
    const char* caption = MainButtonCaption(id);
    if (!caption) return;
    if (OwnWindowTitled("Devices") || OwnWindowTitled("Disk Range")) return;
    // The press goes only to a live window of this process held in m_hMainWnd.
    if (!m_hMainWnd || !::IsWindow(m_hMainWnd)) return;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(m_hMainWnd, &pid);
    if (pid != ::GetCurrentProcessId()) return;
    // A child Button captioned "ButtonP" must exist; without it nothing is pressed. It is clicked
    // first and the captioned button after it, and SendMessage runs each click before returning,
    // so that order holds.
    HWND hidden = ::FindWindowExA(m_hMainWnd, nullptr, "Button", "ButtonP");
    if (!hidden) return;
    ::SendMessageA(hidden, BM_CLICK, 0, 0);
    // A main window without a button of that caption takes only the first click.
    if (HWND button = ::FindWindowExA(m_hMainWnd, nullptr, "Button", caption))
        ::SendMessageA(button, BM_CLICK, 0, 0);
}

// Every page and mail target opens through the shell with no owner window.
void CDlgAssaist::OpenPage(const char* target) { plm::OpenWithShell(nullptr, target, SW_SHOW); }

// Opens the same page as OnWhatIsDeepScan.
void CDlgAssaist::OnNoNames() { OpenPage(WebPageUrl(kManualPage).c_str()); }

void CDlgAssaist::OnWhatIsDeepScan() { OpenPage(WebPageUrl(kManualPage).c_str()); }

// Opens the support mail target rather than a web page.
void CDlgAssaist::OnOtherTypes() { OpenPage(kSupportMail); }

void CDlgAssaist::OnFeedback() { OpenPage(WebPageUrl(kFeedbackPage).c_str()); }

// ---- painting -----------------------------------------------------------------------------

void CDlgAssaist::OnPaint() { CPaintDC dc(this); }

// Fills the whole client area with kBackground, which OnPaint leaves untouched because its
// CPaintDC only validates the region. The brush is made and freed on every erase.
BOOL CDlgAssaist::OnEraseBkgnd(CDC* dc) {
    CRect client;
    GetClientRect(&client);
    CBrush fill(kBackground);
    dc->FillRect(&client, &fill);
    return TRUE;
}

HBRUSH CDlgAssaist::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    // Only the four transparent texts take the panel's background; every other control gets the
    // default colours.
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    if (!IsTransparentText(id)) return CDialog::OnCtlColor(dc, wnd, ctlColor);
    dc->SetBkMode(TRANSPARENT);
    return TextBrush(id);
}

// ---- scrolling ----------------------------------------------------------------------------

void CDlgAssaist::ScrollBy(int delta) {
    // A zero step returns at once, so the bar is not reset and nothing scrolls.
    if (delta == 0) return;
    m_nScrollPos += delta;
    SetScrollPos(SB_VERT, m_nScrollPos, TRUE);
    // Contents move opposite to the position: a delta of 20 raises the position by 20 and shifts
    // the client area and its child windows 20 pixels up.
    ScrollWindow(0, -delta);
}

void CDlgAssaist::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    // The page is the client height, and the bar's range runs from 0 to the start-up window
    // height.
    m_nPage = cy;
    // A page that grows past the contents' end brings them back down, so the
    // bar and the contents never disagree.
    const int limit = MaxScroll() > 0 ? MaxScroll() : 0;
    if (m_nScrollPos > limit) ScrollBy(limit - m_nScrollPos);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    info.nMin = 0;
    info.nMax = m_rcTotal.Height();
    info.nPage = static_cast<UINT>(cy > 0 ? cy : 0);
    info.nPos = m_nScrollPos;
    SetScrollInfo(SB_VERT, &info, TRUE);
}

void CDlgAssaist::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
    const int M = MaxScroll();
    // Steps scale with the scrollable distance but are at least 5 pixels: M 400 gives a line of 20
    // and a page of 40, and M 60 gives 5 and 6.
    const int line = M / 20 > 5 ? M / 20 : 5;
    const int page = M / 10 > 5 ? M / 10 : 5;
    int delta = 0;
    switch (code) {
    case SB_LINEUP:
    case SB_PAGEUP: {
        const int step = code == SB_LINEUP ? line : page;
        // Moving up stops at 0: at position 12 a line of 20 moves only 12.
        if (m_nScrollPos > 0) delta = -(step < m_nScrollPos ? step : m_nScrollPos);
        break;
    }
    case SB_LINEDOWN:
    case SB_PAGEDOWN: {
        const int step = code == SB_LINEDOWN ? line : page;
        // Moving down stops at M: at 390 with M 400 a line of 20 moves only 10.
        if (m_nScrollPos < M) delta = step < M - m_nScrollPos ? step : M - m_nScrollPos;
        break;
    }
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        // The bar's range reaches one past the last position; stay inside 0..M.
        int target = static_cast<int>(pos);
        if (target > M) target = M;
        if (target < 0) target = 0;
        delta = target - m_nScrollPos;
        break;
    }
    // Other codes, such as SB_ENDSCROLL, are ignored and not passed to the base class.
    default:
        return;
    }
    // The base handler runs only when the view actually moved.
    if (delta == 0) return;
    ScrollBy(delta);
    CDialog::OnVScroll(code, pos, bar);
}

void CDlgAssaist::OnLButtonDown(UINT flags, CPoint point) {
    // A drag starts only while the panel is enabled and its start-up height is at least the page.
    // Capture keeps mouse moves arriving even outside the window.
    if (m_bEnabled && m_rcTotal.Height() >= m_nPage) {
        m_bDragging = 1;
        SetCapture();
        m_ptLast = point;
        ::SetCursor(m_hDragCursor);
    }
    CDialog::OnLButtonDown(flags, point);
}

void CDlgAssaist::OnMouseMove(UINT flags, CPoint point) {
    if (m_bDragging) {
        const int M = MaxScroll();
        // Dragging the pointer up scrolls down, so the contents follow the pointer. Going from y
        // 100 to y 80 raises the position by 20, kept within 0..M.
        int target = m_nScrollPos + (m_ptLast.y - point.y);
        if (target > M) target = M;
        if (target < 0) target = 0;
        // The last point is updated on every move, so each step scrolls only by the distance since
        // the previous move.
        m_ptLast = point;
        ScrollBy(target - m_nScrollPos);
    }
    CDialog::OnMouseMove(flags, point);
}

// Called on button-up and on focus loss, so capture is released either way; a second call does
// nothing.
void CDlgAssaist::EndDrag() {
    if (!m_bDragging) return;
    m_bDragging = 0;
    ::ReleaseCapture();
    ::SetCursor(m_hAfterDragCursor);
}

void CDlgAssaist::OnLButtonUp(UINT flags, CPoint point) {
    EndDrag();
    CDialog::OnLButtonUp(flags, point);
}

void CDlgAssaist::OnKillFocus(CWnd* newWnd) {
    EndDrag();
    CDialog::OnKillFocus(newWnd);
}
