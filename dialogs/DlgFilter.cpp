/*
 * Lets the user choose whether the results are filtered and by what: an extension group, a size
 * range and a date range of a chosen kind. The controls only edit what is on screen. OnOK copies
 * them into the m_ members, and GetFilter hands those members to the caller, giving zeros and
 * empty strings if OK was never pressed. m_bInitialized is set last in OnInitDialog, so the change
 * handlers tick a criterion's box only for edits made by the user. FitDateKindRow runs once, after
 * the date-kind list is filled, and widens that list by taking room from the pickers beside it.
 */
#include "dialogs/DlgFilter.h"

#include <algorithm>
#include <initializer_list>

#include "dialogs/FilterEntries.h"

// Each entry is a comma-separated list of wildcard patterns. The chosen entry's text is what
// GetFilter returns as the group.
const char* const CDlgFilter::kGroups[10] = {
    "*.doc,*.xls,*.ppt,*.pst",       "*.docx,*.xlsx,*.pptx",          "*.jpg,*.gif,*.png,*.bmp",
    "*.cur,*.ico,*.emf,*.wmf,*.tif", "*.mp3,*.wma,*.mid,*.wav",       "*.mp4,*.wmv,*.mov,*.avi,*.3gp4",
    "*.zip,*.rar,*.cab,*.jar",       "*.vsd,*.flv,*.swf,*.ani",       "*.max,*.3ds,*.cdr,*.ma",
    "*.msi,*.hlp,*.chm",
};

namespace {
const char* const kDateKinds[] = {"Created time", "Modified time", "Last access time"};

// The width of `text` in `wnd`'s font.
int TextWidth(CWnd& wnd, const CString& text) {
    // DT_CALCRECT only measures the text; the window's own font is selected first so the result
    // matches what the control shows.
    CClientDC dc(&wnd);
    CFont* old = dc.SelectObject(wnd.GetFont());
    CRect r(0, 0, 0, 0);
    dc.DrawText(text, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    dc.SelectObject(old);
    return r.Width();
}

// What a closed drop-down list or a date picker needs beside its text: the
// button, the sunken edges and the field's inner margins.
int FieldExtra() { return ::GetSystemMetrics(SM_CXVSCROLL) + 4 * ::GetSystemMetrics(SM_CXEDGE) + 6; }

// The rectangle is converted to the parent's client coordinates, which is what MoveWindow expects
// for a child window.
CRect PlaceOf(CWnd& wnd) {
    CRect r;
    wnd.GetWindowRect(&r);
    wnd.GetParent()->ScreenToClient(&r);
    return r;
}
}

BEGIN_MESSAGE_MAP(CDlgFilter, CDialog)
    ON_BN_CLICKED(IDC_FLT_FILTER, OnFilterChoice)
    ON_BN_CLICKED(IDC_FLT_ALL, OnAllChoice)
    ON_BN_CLICKED(IDC_FLT_BY_EXT, OnByExtension)
    ON_BN_CLICKED(IDC_FLT_BY_SIZE, OnBySize)
    ON_BN_CLICKED(IDC_FLT_BY_DATE, OnByDate)
    ON_EN_CHANGE(IDC_FLT_MIN_SIZE, OnSizeChanged)
    ON_EN_CHANGE(IDC_FLT_MAX_SIZE, OnSizeChanged)
    ON_CBN_CLOSEUP(IDC_FLT_DATE_KIND, OnDateKindCloseUp)
    ON_NOTIFY(DTN_CLOSEUP, IDC_FLT_FROM_DATE, OnCalendarCloseUp)
    ON_NOTIFY(DTN_CLOSEUP, IDC_FLT_TO_DATE, OnCalendarCloseUp)
END_MESSAGE_MAP()

CDlgFilter::CDlgFilter(CWnd* parent) : CDialog(IDD, parent) {}

// Copies the values stored by the last OnOK, or the zeros set in OnInitDialog. Always returns
// true.
bool CDlgFilter::GetFilter(uint8_t& on, uint8_t& byExtension, uint8_t& bySize, uint8_t& byDate, CString& group,
                           CString& dateKind, int64_t& smallestSize, int64_t& largestSize, int& fromYear, int& toYear,
                           int& fromMonth, int& toMonth, int& fromDay, int& toDay) const {
    on = m_bFilterOn;
    byExtension = m_bByExtension;
    bySize = m_bBySize;
    byDate = m_bByDate;
    group = m_strGroup;
    dateKind = m_strDateKind;
    smallestSize = m_nSmallestSize;
    largestSize = m_nLargestSize;
    fromYear = m_nFromYear;
    toYear = m_nToYear;
    fromMonth = m_nFromMonth;
    toMonth = m_nToMonth;
    fromDay = m_nFromDay;
    toDay = m_nToDay;
    return true;
}

void CDlgFilter::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_FLT_FROM_DATE, m_dtFrom);
    DDX_Control(dx, IDC_FLT_TO_DATE, m_dtTo);
    DDX_Control(dx, IDC_FLT_MAX_SIZE, m_editLargest);
    DDX_Control(dx, IDC_FLT_MIN_SIZE, m_editSmallest);
    DDX_Control(dx, IDC_FLT_EXT_GROUP, m_cbGroup);
    DDX_Control(dx, IDC_FLT_DATE_KIND, m_cbDateKind);
    DDX_Control(dx, IDC_FLT_BY_SIZE, m_chkBySize);
    DDX_Control(dx, IDC_FLT_BY_EXT, m_chkByExtension);
    DDX_Control(dx, IDC_FLT_BY_DATE, m_chkByDate);
}

BOOL CDlgFilter::OnInitDialog() {
    CDialog::OnInitDialog();
    CheckRadioButton(IDC_FLT_FILTER, IDC_FLT_ALL, IDC_FLT_FILTER);
    GetDlgItem(IDC_FLT_FILTER)->EnableWindow(TRUE);
    GetDlgItem(IDC_FLT_ALL)->EnableWindow(TRUE);

    // Cleared at every opening, so nothing from an earlier run reaches GetFilter unless OK is
    // pressed again.
    m_bFilterOn = m_bByExtension = m_bBySize = m_bByDate = 0;
    m_strGroup.Empty();
    m_strDateKind.Empty();
    m_nSmallestSize = m_nLargestSize = 0;
    m_nFromYear = m_nFromMonth = m_nFromDay = m_nToYear = m_nToMonth = m_nToDay = 0;

    for (const char* group : kGroups) m_cbGroup.AddString(group);
    m_cbGroup.SetWindowText(kGroups[0]);
    m_cbGroup.SetCurSel(0);
    for (const char* kind : kDateKinds) m_cbDateKind.AddString(kind);
    m_cbDateKind.SetWindowText(kDateKinds[0]);
    m_cbDateKind.SetCurSel(0);
    FitDateKindRow();

    // Before the dialog counts as initialised: these do not tick the size box.
    m_editSmallest.SetWindowText("0");
    m_editLargest.SetWindowText("0");

    // Only the extension box is ticked at the start. The date and size controls follow whatever
    // state their boxes have in the template.
    m_chkByExtension.SetCheck(BST_CHECKED);
    const BOOL byDate = m_chkByDate.GetCheck() == BST_CHECKED;
    m_cbDateKind.EnableWindow(byDate);
    m_dtFrom.EnableWindow(byDate);
    m_dtTo.EnableWindow(byDate);
    m_cbGroup.EnableWindow(m_chkByExtension.GetCheck() == BST_CHECKED);
    const BOOL bySize = m_chkBySize.GetCheck() == BST_CHECKED;
    m_editSmallest.EnableWindow(bySize);
    m_editLargest.EnableWindow(bySize);

    // Set only after the size texts are written, so the EN_CHANGE notifications sent during setup
    // leave the size box as it was.
    m_bInitialized = 1;
    return TRUE;
}

void CDlgFilter::FitDateKindRow() {
    // The template's list is narrower than "Created time" in the dialog's
    // font, which then shows as "Created tin". It is widened to its longest
    // kind; the room comes first from the "from" picker (down to what its
    // date needs), then the "到" label and the "to" picker move right, the
    // "to" picker keeping its right edge (down to what its date needs).
    int widest = 0;
    for (const char* kind : kDateKinds) widest = std::max(widest, TextWidth(m_cbDateKind, kind));
    CRect kind = PlaceOf(m_cbDateKind);
    // Example: with a widest kind of 80, a field extra of 31 and a list width of 100, grow is 11
    // and the row is rearranged. A zero or negative grow leaves the row untouched.
    const int grow = widest + FieldExtra() - kind.Width();
    if (grow <= 0) return;
    CRect from = PlaceOf(m_dtFrom), to = PlaceOf(m_dtTo);
    CWnd* between = nullptr;  // the "到" label between the pickers
    // The label is found by position: a child lying horizontally between the two pickers and
    // overlapping the "from" picker vertically. If several children match, the last one in window
    // order wins.
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
        const CRect r = PlaceOf(*child);
        if (r.left >= from.right && r.right <= to.left && r.top < from.bottom && r.bottom > from.top) between = child;
    }
    auto dateNeeds = [](CDateTimeCtrl& picker) {
        CString text;
        picker.GetWindowText(text);
        return TextWidth(picker, text.IsEmpty() ? CString("0000/00/00") : text) + FieldExtra();
    };

    kind.right += grow;
    m_cbDateKind.MoveWindow(&kind, FALSE);
    // Continuing the example: if the "from" picker is 120 wide and its date needs 90, fromCut is
    // 11. The picker then moves right by 11 with its right edge unchanged, shift is 0, and nothing
    // else moves. If its spare room were only 4, shift would be 7, and the label and the "to"
    // picker's left edge would move right by 7.
    const int fromSpare = std::max(0, from.Width() - dateNeeds(m_dtFrom));
    const int fromCut = std::min(grow, fromSpare);
    from.left += grow;
    from.right += grow - fromCut;
    m_dtFrom.MoveWindow(&from, FALSE);
    const int shift = grow - fromCut;
    if (shift > 0) {
        if (between) {
            CRect r = PlaceOf(*between);
            r.OffsetRect(shift, 0);
            between->MoveWindow(&r, FALSE);
        }
        to.left += shift;
        // The "to" picker's right edge stays put unless the picker would become narrower than its
        // date needs.
        to.right = std::max(to.right, to.left + dateNeeds(m_dtTo));
        m_dtTo.MoveWindow(&to, FALSE);
    }
    // Each move above passes FALSE so that nothing is redrawn halfway; this one invalidation
    // repaints the whole dialog.
    Invalidate();
}

BOOL CDlgFilter::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN || msg->wParam == VK_UP || msg->wParam == VK_DOWN))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CDlgFilter::EnableCriteria(BOOL enable) {
    // Only enables or disables the nine controls; their check states and texts stay as they are,
    // and OnOK still reads them.
    for (CWnd* control : std::initializer_list<CWnd*>{&m_dtFrom, &m_dtTo, &m_editLargest, &m_editSmallest, &m_cbGroup,
                                                      &m_cbDateKind, &m_chkBySize, &m_chkByExtension, &m_chkByDate})
        control->EnableWindow(enable);
}

void CDlgFilter::OnFilterChoice() { EnableCriteria(TRUE); }

void CDlgFilter::OnAllChoice() { EnableCriteria(FALSE); }

void CDlgFilter::OnByExtension() { m_cbGroup.EnableWindow(m_chkByExtension.GetCheck() == BST_CHECKED); }

void CDlgFilter::OnBySize() {
    const BOOL on = m_chkBySize.GetCheck() == BST_CHECKED;
    m_editSmallest.EnableWindow(on);
    m_editLargest.EnableWindow(on);
}

void CDlgFilter::OnByDate() {
    const BOOL on = m_chkByDate.GetCheck() == BST_CHECKED;
    m_cbDateKind.EnableWindow(on);
    m_dtFrom.EnableWindow(on);
    m_dtTo.EnableWindow(on);
}

void CDlgFilter::OnSizeChanged() {
    // Editing either size ticks the size box. The same handler serves both edit fields.
    if (m_bInitialized) m_chkBySize.SetCheck(BST_CHECKED);
}

void CDlgFilter::OnDateKindCloseUp() {
    if (m_bInitialized) m_chkByDate.SetCheck(BST_CHECKED);
}

void CDlgFilter::OnCalendarCloseUp(NMHDR*, LRESULT* result) {
    if (m_bInitialized) m_chkByDate.SetCheck(BST_CHECKED);
    *result = 0;
}

void CDlgFilter::OnOK() {
    // Both dates are read even when the date box is unticked, and they are put in order through
    // OrderDatesByYear before being stored.
    SYSTEMTIME first{}, last{};
    m_dtFrom.GetTime(&first);
    m_dtTo.GetTime(&last);
    FilterDate from{first.wYear, first.wMonth, first.wDay};
    FilterDate to{last.wYear, last.wMonth, last.wDay};
    OrderDatesByYear(from, to);
    m_nFromYear = from.year;
    m_nFromMonth = from.month;
    m_nFromDay = from.day;
    m_nToYear = to.year;
    m_nToMonth = to.month;
    m_nToDay = to.day;

    m_bFilterOn = GetCheckedRadioButton(IDC_FLT_FILTER, IDC_FLT_ALL) == IDC_FLT_FILTER ? 1 : 0;
    m_bBySize = m_chkBySize.GetCheck() == BST_CHECKED ? 1 : 0;
    m_bByExtension = m_chkByExtension.GetCheck() == BST_CHECKED ? 1 : 0;
    m_bByDate = m_chkByDate.GetCheck() == BST_CHECKED ? 1 : 0;
    m_cbGroup.GetWindowText(m_strGroup);
    m_cbDateKind.GetWindowText(m_strDateKind);

    CString smallest, largest;
    m_editSmallest.GetWindowText(smallest);
    m_editLargest.GetWindowText(largest);
    int64_t a = 0, b = 0;
    // When a size entry is rejected, the dialog stays open, but the date members and the four
    // flags above have already been overwritten.
    if (!ReadKilobyteEntry(smallest.GetString(), &a) || !ReadKilobyteEntry(largest.GetString(), &b)) {
        MessageBox("Invalid file size format.", "Error", MB_ICONSTOP);
        return;
    }
    // The smaller entry becomes the lower bound whichever field it was typed in: entries of 500
    // and 20 store 20 and 500.
    m_nSmallestSize = a < b ? a : b;
    m_nLargestSize = a < b ? b : a;
    EndDialog(IDOK);
}
