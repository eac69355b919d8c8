/*
 * Lets the user pick the disk and the sector range that a scan covers. OnInitDialog centres a 700
 * x 520 window, creates the radios, the disk map, the total line and the two sector edits at run
 * time, and fills them for the first present disk. A 10 ms timer then applies the disk combo's
 * close-up and clicks on the map, rebuilding the map or rewriting the edits. OnOK parses the
 * edits, checks them against the disk's sector count, writes the range, the disk and the filter
 * into globals and ends with IDOK. In lost-partition mode the region radio is forced on and the
 * whole-disk radio is disabled.
 */
#include "dialogs/DLGRecoveryDiskRange.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "common/Globals.h"
#include "controls/TitleBanner.h"
#include "dialogs/DLGSerchFilter.h"
#include "dialogs/DialogLook.h"
#include "disk/MyPartition.h"

namespace {

constexpr UINT_PTR kRangeTimer = 1;
constexpr UINT kRangePeriod = 10;
constexpr DWORD kStaticStyle = WS_CHILD | WS_VISIBLE | WS_GROUP;
// These controls are painted over m_brBack with a transparent text background by OnCtlColor.
const int kBackgroundControls[] = {IDC_RANGE_GROUP, IDC_MAP_GROUP, IDC_MAP_HINT, IDC_TOTAL_SECTORS,
                                   IDC_START_LABEL, IDC_END_LABEL, IDC_WHOLE_DISK, IDC_REGION};

// The first disk the disk layer knows, or -1.
int FirstPresentDisk() {
    // Probes disks 0 to kMaxDisks - 1 in order.
    for (int d = 0; d < kMaxDisks; ++d)
        if (g_Partition.IsDiskPresent(d)) return d;
    return -1;
}

// Every other enabled, visible top-level window of this thread, disabled
// while it lives: a box owned by a dialog that is not shown yet is otherwise
// not what the system activates, when such a window (a panel beside the
// main window) is there to take the activation, and then Enter does not
// reach the box.
class OtherWindowsDisabled {
public:
    explicit OtherWindowsDisabled(HWND keep) : m_keep(keep) {
        // Runs Take on each top-level window of the calling thread; the window given as keep stays
        // enabled.
        EnumThreadWindows(GetCurrentThreadId(), Take, reinterpret_cast<LPARAM>(this));
    }
    ~OtherWindowsDisabled() {
        // Only the windows this object disabled are re-enabled, and only if they still exist.
        for (HWND wnd : m_disabled)
            if (IsWindow(wnd)) EnableWindow(wnd, TRUE);
    }
    OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
    OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

private:
    static BOOL CALLBACK Take(HWND wnd, LPARAM param) {
        auto* self = reinterpret_cast<OtherWindowsDisabled*>(param);
        if (wnd != self->m_keep && IsWindowVisible(wnd) && IsWindowEnabled(wnd)) {
            EnableWindow(wnd, FALSE);
            self->m_disabled.push_back(wnd);
        }
        // Returning TRUE keeps the enumeration going.
        return TRUE;
    }

    HWND m_keep;
    std::vector<HWND> m_disabled;
};

} // namespace

BEGIN_MESSAGE_MAP(CDLGRecoveryDiskRange, CDialog)
    ON_WM_CLOSE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_WHOLE_DISK, OnWholeDisk)
    ON_BN_CLICKED(IDC_REGION, OnRegion)
    ON_CBN_DROPDOWN(IDC_DISK_COMBO, OnDiskListDropDown)
    ON_CBN_CLOSEUP(IDC_DISK_COMBO, OnDiskListCloseUp)
    ON_BN_CLICKED(IDC_SEARCH_FILTER, OnSearchFilter)
    ON_EN_CHANGE(IDC_START_SECTOR, OnStartSectorChange)
END_MESSAGE_MAP()

CDLGRecoveryDiskRange::CDLGRecoveryDiskRange(CWnd* parent) : CDialog(IDD, parent) {}

CDLGRecoveryDiskRange::~CDLGRecoveryDiskRange() = default;

int CDLGRecoveryDiskRange::DiskOfName(const std::string& text) {
    // Exact names only: "Disk 2" gives 2 when 2 is below kMaxDisks, while "disk 2", "Disk 02" or
    // "Disk 2 " give -1.
    for (int d = 0; d < kMaxDisks; ++d)
        if (text == "Disk " + std::to_string(d)) return d;
    return -1;
}

// Skips leading spaces and tabs, takes one optional sign, reads digits up to the first other
// character and ignores the rest. For example, "  123abc" gives 123, "-5" gives -5, and "" or "-"
// give 0.
int64_t CDLGRecoveryDiskRange::ParseSector(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    uint64_t value = 0;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        // This is the test value * 10 + digit > INT64_MAX, rearranged so it cannot overflow; a
        // longer number clamps to INT64_MAX, or to INT64_MIN when negative.
        if (value > (kMax - digit) / 10) return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        value = value * 10 + digit;
    }
    // value never exceeds INT64_MAX here, so negating it cannot overflow.
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

void CDLGRecoveryDiskRange::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_SEARCH_FILTER, m_btnSearchFilter);
    DDX_Control(dx, IDC_DISK_COMBO, m_comboDisk);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
}

bool CDLGRecoveryDiskRange::IsLostPartitionMode() const { return g_strScanMode == kModeLostPartition; }

BOOL CDLGRecoveryDiskRange::OnInitDialog() {
    CDialog::OnInitDialog();
    // The search filter starts from its defaults here; the record itself
    // changes only when the range is confirmed.
    m_filter = ScanFilterSettings::Defaults();
    m_brUpper.CreateSolidBrush(kDialogUpper);
    m_brLower.CreateSolidBrush(kDialogLower);
    m_brLine.CreateSolidBrush(kDialogLine);
    m_brWhite.CreateSolidBrush(0xFFFFFF);
    m_brBack.CreateSolidBrush(kDialogUpper);
    // Cleared during set-up; it is set again further down, once the map is made selectable.
    g_bRangeRegionMode = false;
    m_bComboClosed = 0;

    m_nScreenWidth = ::GetSystemMetrics(SM_CXSCREEN);
    m_nScreenHeight = ::GetSystemMetrics(SM_CYSCREEN);
    // Halved through unsigned; a 1920 x 1080 screen, for example, places the window at 610, 280.
    const int cx = static_cast<int>(static_cast<unsigned>(m_nScreenWidth) >> 1);
    const int cy = static_cast<int>(static_cast<unsigned>(m_nScreenHeight) >> 1);
    MoveWindow(cx - 350, cy - 260, 700, 520);
    GetWindowRect(&m_rcWindow);
    GetClientRect(&m_rcClient);
    const int W = m_rcClient.Width(), H = m_rcClient.Height();

    // When disk 0 is absent the first disk that is there is shown.
    m_nDisk = std::max(0, FirstPresentDisk());
    const uint64_t total = g_Partition.GetDiskSectorCount(m_nDisk);

    m_fontLight.CreateFont(12, 0, 0, 0, 300, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
    m_fontBold.CreateFont(12, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS,
                          DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
    m_grpRange.Create("搜索范围: ", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_GROUPBOX, CRect(20, 90, W - 20, H - 80), this,
                      IDC_RANGE_GROUP);
    m_radioWholeDisk.Create("全盘搜索    (搜索整个硬盘.)", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON,
                            CRect(30, 110, W - 30, 130), this, IDC_WHOLE_DISK);
    m_radioRegion.Create("区域搜索    (搜索指定的区域.)", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON,
                         CRect(30, 140, W - 30, 160), this, IDC_REGION);
    m_grpMap.Create("", WS_CHILD | WS_VISIBLE | WS_GROUP | BS_GROUPBOX, CRect(30, 170, W - 30, H - 90), this,
                    IDC_MAP_GROUP);
    m_stHint.Create("你可以点击图框选择搜索范围.", kStaticStyle, CRect(40, 190, W - 40, 220), this, IDC_MAP_HINT);
    // Set before RebuildMap, which creates the map in this rectangle.
    m_rcDiskMap = CRect(40, 230, W - 40, 296);

    RebuildMap();

    m_stTotal.Create("", kStaticStyle, CRect(40, 306, 490, 326), this, IDC_TOTAL_SECTORS);
    ShowTotal(total);
    m_stStartLabel.Create("起始扇区 : ", kStaticStyle, CRect(40, 336, 130, 356), this, IDC_START_LABEL);
    // Digits only: a partition the table no longer lists is reached by typing its first sector.
    const DWORD editStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | ES_NUMBER;
    m_editStart.CreateEx(WS_EX_CLIENTEDGE, "Edit", "", editStyle, CRect(140, 336, 440, 356), this, IDC_START_SECTOR);
    m_stEndLabel.Create("结束扇区 : ", kStaticStyle, CRect(40, 366, 130, 386), this, IDC_END_LABEL);
    m_editEnd.CreateEx(WS_EX_CLIENTEDGE, "Edit", "", editStyle, CRect(140, 366, 440, 386), this, IDC_END_SECTOR);

    // The sector count is read again after the switch to the live table, and a count of 0 aborts
    // the set-up.
    g_Partition.UseLiveTable();
    m_editStart.SetWindowText("0");
    if (g_Partition.GetDiskSectorCount(m_nDisk) == 0) {
        // The set-up stops half done: the dialog ends once the box is
        // answered, before it ever shows (buttons over the edits, no disk).
        {
            // The other windows of this thread are disabled only while the box is up; leaving the
            // block re-enables them before EndDialog.
            OtherWindowsDisabled others(m_hWnd);
            MessageBox("Get disk total sector error.", "Error", MB_OK | MB_ICONWARNING);
        }
        EndDialog(IDCANCEL);
        return TRUE;
    }
    // The last sector, not the count: the range names sectors that exist.
    FillWholeDisk(m_nDisk);

    // The three buttons sit right to left in the 39-pixel lower band that OnEraseBkgnd paints.
    m_btnCancel.MoveWindow(W - 110, H - 30, 90, 20);
    m_btnOK.MoveWindow(W - 210, H - 30, 90, 20);
    m_btnSearchFilter.MoveWindow(W - 310, H - 30, 90, 20);
    m_btnSearchFilter.UseSecondFace();
    m_btnSearchFilter.Invalidate();

    m_comboDisk.ResetState();
    m_comboDisk.MoveWindow(20, 60, 160, 160);
    // Fills the combo with the disks and selects the entry for m_nDisk.
    g_Partition.FillDiskCombo(m_comboDisk, m_nDisk);

    for (CWnd* wnd : std::initializer_list<CWnd*>{&m_radioWholeDisk, &m_radioRegion, &m_grpRange, &m_grpMap, &m_stHint,
                                                  &m_stTotal, &m_stStartLabel, &m_editStart, &m_stEndLabel,
                                                  &m_editEnd, &m_comboDisk})
        wnd->SetFont(&m_fontLight);

    SetRadiosForMode();

    // Whichever radio SetRadiosForMode checked, the map ends set-up selectable, in state 1, with
    // g_bRangeRegionMode set.
    g_bRangeRegionMode = true;
    m_diskMap.SetSelectable(1);
    m_diskMap.SetState(1);
    m_diskMap.SelectPartition(g_nSelectedDisk, 0);
    m_diskMap.Invalidate();

    // In lost-partition mode the edits start at 0 and 0, so OK refuses until a partition is picked
    // on the map.
    if (IsLostPartitionMode()) SetEdits(0, 0);
    m_btnSearchFilter.ShowWindow(m_bShowFilter ? SW_SHOW : SW_HIDE);
    // The timer handles the combo's close-up and clicks on the map.
    SetTimer(kRangeTimer, kRangePeriod);
    return TRUE;
}

void CDLGRecoveryDiskRange::RebuildMap() {
    // The map window is destroyed and created again, so the disk index set before Create applies
    // to the new window.
    if (m_diskMap.GetSafeHwnd()) m_diskMap.DestroyWindow();
    m_diskMap.SetDiskIndex(m_nDisk);
    m_diskMap.SetSelectable(0);
    m_diskMap.Create("", WS_CHILD | WS_VISIBLE | SS_NOTIFY, m_rcDiskMap, this, IDC_DISK_MAP);
    m_diskMap.SetDiskInfo(m_nDisk, g_Partition.GetPartitionStyle(m_nDisk), g_Partition.GetDiskToken(m_nDisk));
    // State 2 with selection off is what SetRegionMode(false) also sets; lost-partition mode then
    // switches to the selectable state 1.
    m_diskMap.SetState(2);
    m_diskMap.SetDiskSectorCount(g_Partition.GetDiskSectorCount(m_nDisk));
    m_diskMap.SetDiskName(g_Partition.GetDiskName(m_nDisk).c_str());
    if (IsLostPartitionMode()) {
        g_bRangeRegionMode = true;
        m_diskMap.SetSelectable(1);
        m_diskMap.SetState(1);
        m_diskMap.SelectPartition(g_nSelectedDisk, 0);
        m_diskMap.Invalidate();
    }
}

void CDLGRecoveryDiskRange::SetRadiosForMode() {
    const bool lost = IsLostPartitionMode();
    // Lost-partition mode forces the region radio, disables the whole-disk radio and enables the
    // edits; otherwise whole disk is checked and the edits are disabled. The region radio stays
    // enabled either way.
    m_radioWholeDisk.SetCheck(lost ? BST_UNCHECKED : BST_CHECKED);
    m_radioWholeDisk.EnableWindow(!lost);
    m_radioRegion.SetCheck(lost ? BST_CHECKED : BST_UNCHECKED);
    m_radioRegion.EnableWindow(TRUE);
    EnableEdits(lost);
}

void CDLGRecoveryDiskRange::EnableEdits(bool enable) {
    m_editStart.EnableWindow(enable);
    m_editEnd.EnableWindow(enable);
    m_editStart.Invalidate();
    m_editEnd.Invalidate();
}

void CDLGRecoveryDiskRange::SetEdits(uint64_t start, uint64_t end) {
    m_editStart.SetWindowText(std::to_string(start).c_str());
    m_editEnd.SetWindowText(std::to_string(end).c_str());
}

void CDLGRecoveryDiskRange::ShowTotal(uint64_t total) {
    m_stTotal.SetWindowText((std::string("硬盘总扇区数 : ") + std::to_string(total)).c_str());
}

void CDLGRecoveryDiskRange::FillWholeDisk(int disk) {
    const uint64_t total = g_Partition.GetDiskSectorCount(disk);
    // For example, 1000 sectors give 0 and 999, and 0 sectors give 0 and 0.
    SetEdits(0, total ? total - 1 : 0);
}

BOOL CDLGRecoveryDiskRange::PreTranslateMessage(MSG* msg) {
    // Escape, Up and Down are dropped here, while Enter still reaches OnOK.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_UP || msg->wParam == VK_DOWN))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CDLGRecoveryDiskRange::OnTimer(UINT_PTR id) {
    // The close-up is handled on the next tick rather than in its handler; the edits and the
    // radios return to the mode's defaults before the disk is read from the combo's text.
    if (m_bComboClosed) {
        m_bComboClosed = 0;
        SetEdits(0, 0);
        SetRadiosForMode();
        // Only a name the list offers selects a disk; any other text keeps the disk shown.
        const int disk = DiskOfName(TextOf(m_comboDisk));
        if (disk >= 0) m_nDisk = disk;
        RebuildMap();
        ShowTotal(g_Partition.GetDiskSectorCount(m_nDisk));
        // Only with the whole-disk radio checked do the edits get the new disk's full range;
        // otherwise they stay at 0 and 0.
        if (m_radioWholeDisk.GetCheck() == BST_CHECKED) FillWholeDisk(m_nDisk);
    }
    // A click on the map is ignored while the whole-disk radio is checked.
    if (g_bDiskMapClicked) {
        g_bDiskMapClicked = false;
        if (m_radioWholeDisk.GetCheck() != BST_CHECKED) {
            // A whole-disk pick on the map clears any partition selection and fills the edits with
            // the full range of g_nSelectedDisk; in lost-partition mode it changes nothing.
            if (g_bWholeDiskSelected) {
                if (!IsLostPartitionMode()) {
                    if (m_diskMap.HasSelection()) m_diskMap.ClearSelection();
                    m_diskMap.SetState(1);
                    m_diskMap.Invalidate();
                    FillWholeDisk(g_nSelectedDisk);
                }
            } else {
                m_diskMap.SetState(0);
                m_diskMap.SelectPartition(g_nSelectedDisk, g_qwSelectedStart);
                m_diskMap.Invalidate();
                // Stays 0 if GetPartitionEndSector does not set it, and OK then asks for a region.
                uint64_t end = 0;
                g_Partition.GetPartitionEndSector(g_nSelectedDisk, g_qwSelectedStart, end);
                SetEdits(g_qwSelectedStart, end);
            }
        }
    }
    CDialog::OnTimer(id);
}

void CDLGRecoveryDiskRange::SetRegionMode(bool region) {
    g_bRangeRegionMode = region;
    m_diskMap.SetSelectable(region ? 1 : 0);
    m_diskMap.SetState(region ? 1 : 2);
    m_diskMap.SelectPartition(g_nSelectedDisk, 0);
    m_diskMap.Invalidate();
    (region ? m_radioWholeDisk : m_radioRegion).SetCheck(BST_UNCHECKED);
    EnableEdits(region);
}

void CDLGRecoveryDiskRange::OnWholeDisk() {
    SetRegionMode(false);
    // The whole-disk choice also restores the full range in the edits, which region mode leaves as
    // they were.
    FillWholeDisk(m_nDisk);
}

void CDLGRecoveryDiskRange::OnRegion() { SetRegionMode(true); }

void CDLGRecoveryDiskRange::OnDiskListDropDown() { m_comboDisk.SetDropped(1); }

void CDLGRecoveryDiskRange::OnDiskListCloseUp() {
    m_bComboClosed = 1;
    m_comboDisk.SetDropped(0);
}

void CDLGRecoveryDiskRange::OnSearchFilter() {
    // The filter dialog edits only m_filter; the changes reach the record in OnOK through Apply,
    // so a cancelled range discards them.
    CDLGSerchFilter filter(this, &m_filter);
    filter.DoModal();
}

// A first sector typed past the last one offers the rest of the disk.
void CDLGRecoveryDiskRange::OnStartSectorChange() {
    // Only typing into the start edit reacts; changes made while it lacks focus, such as those
    // from SetEdits, are ignored.
    if (::GetFocus() != m_editStart.GetSafeHwnd()) return;
    const int64_t start = ParseSector(TextOf(m_editStart));
    const int64_t end = ParseSector(TextOf(m_editEnd));
    const uint64_t total = g_Partition.GetDiskSectorCount(m_nDisk);
    // For example, with 1000 sectors and an end of 500, typing a start of 700 sets the end to 999;
    // an end at or above the start is kept.
    if (total && start >= 0 && end < start) m_editEnd.SetWindowText(std::to_string(total - 1).c_str());
}

void CDLGRecoveryDiskRange::OnOK() {
    const int64_t start = ParseSector(TextOf(m_editStart));
    const int64_t end = ParseSector(TextOf(m_editEnd));
    const uint64_t total = g_Partition.GetDiskSectorCount(m_nDisk);
    // The checks run in this order, each showing its box and keeping the dialog open; an empty end
    // edit parses to 0 and is stopped here.
    if (end == 0) {
        MessageBox("请选择要搜索的区域.", "注意", MB_OK);
        return;
    }
    if (start < 0) {
        MessageBox("开始扇区必须大于0.", "错误", MB_OK);
        return;
    }
    // Sectors 0 to total - 1 exist; a range may be a single sector.
    if (end < 0 || total == 0 || static_cast<uint64_t>(end) > total - 1) {
        MessageBox("结束扇区大于磁盘的总扇区数.", "注意", MB_OK);
        return;
    }
    if (start > end) {
        MessageBox("起始扇区必须小于结束扇区,请重新输入.", "注意", MB_OK);
        return;
    }
    if (m_radioRegion.GetCheck() == BST_CHECKED) {
        g_qwRangeStartSector = static_cast<uint64_t>(start);
        // The count includes both ends: sectors 100 to 199 give 100.
        g_qwProgressTotal = static_cast<uint64_t>(end - start) + 1;
        g_Partition.GetPartitionNameByStart(m_nDisk, static_cast<uint64_t>(start), g_strRangePartition);
    } else {
        // Whole disk ignores the edits: the scan starts at sector 0 and covers the disk's whole
        // count.
        g_qwRangeStartSector = 0;
        g_qwProgressTotal = total;
    }
    g_nRangeDisk = m_nDisk;
    // The search filter record changes only here, after every check has passed.
    m_filter.Apply();
    EndDialog(IDOK);
}

void CDLGRecoveryDiskRange::OnClose() {
    // Closing leaves g_bRangeRegionMode set, as the end of set-up does, and removes the map before
    // the default close.
    g_bRangeRegionMode = true;
    if (m_diskMap.GetSafeHwnd()) m_diskMap.DestroyWindow();
    CDialog::OnClose();
}

void CDLGRecoveryDiskRange::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);
    // The shared banner draws the header text across the client's width.
    g_TitleBanner.DrawDialogHeader(&dc, c, m_rcClient.Width(), "请选择一个要搜索的区域.");
}

BOOL CDLGRecoveryDiskRange::OnEraseBkgnd(CDC* dc) {
    CRect c;
    GetClientRect(&c);
    // Upper colour down to 40 pixels from the bottom, a one-pixel line, then the 39-pixel lower
    // band.
    dc->FillSolidRect(CRect(c.left, c.top, c.right, c.bottom - 40), kDialogUpper);
    dc->FillSolidRect(CRect(c.left, c.bottom - 40, c.right, c.bottom - 39), kDialogLine);
    dc->FillSolidRect(CRect(c.left, c.bottom - 39, c.right, c.bottom), kDialogLower);
    return TRUE;
}

HBRUSH CDLGRecoveryDiskRange::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    if (id == IDC_START_SECTOR || id == IDC_END_SECTOR) {
        // The text's own background rather than a transparent one: typed
        // and erased digits would otherwise leave their traces.
        const bool region = m_radioRegion.GetCheck() == BST_CHECKED;
        // White while the region radio is checked and the edits take input, and the upper colour
        // while whole disk disables them.
        dc->SetBkColor(region ? 0xFFFFFF : kDialogUpper);
        return static_cast<HBRUSH>((region ? m_brWhite : m_brBack).GetSafeHandle());
    }
    if (std::find(std::begin(kBackgroundControls), std::end(kBackgroundControls), id) !=
        std::end(kBackgroundControls)) {
        dc->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brBack.GetSafeHandle());
    }
    // Every other control keeps the default colours.
    return CDialog::OnCtlColor(dc, wnd, ctlColor);
}
