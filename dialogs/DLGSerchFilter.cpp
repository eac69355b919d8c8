/*
 * Edits a copy of the scan filter settings in a two-tone dialog and writes the result back only
 * when OK passes its checks. OnInitDialog loads m_settings from m_pTarget, or from
 * ScanFilterSettings::Current() when there is no target, and mirrors it into the radios, check
 * boxes, combo, date pickers and extension list. EnableParts then opens only the fields whose
 * option is on, and the four click handlers call it again after each change. OnOK reads every
 * control back, checks the sizes, orders both ranges and packs the extension lines into fixed
 * slots. It then stores the result in m_pTarget or calls Apply on it.
 */
#include "dialogs/DLGSerchFilter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "dialogs/DialogLook.h"

namespace {

// The combo's two entries; OnInitDialog selects one by this text and OnOK maps the selected text
// back to dateKind 0 or 1.
constexpr char kCreated[] = "Created time";
constexpr char kModified[] = "Modified time";
// Characters SlotText keeps per extension slot; a longer extension is cut to this length.
constexpr int kSlotChars = 5;
// Controls painted with a transparent background on m_brStatic, which has the upper band's colour,
// so their text sits on the dialog's light part.
const int kTransparentControls[] = {IDC_SF_ALL_FILES, IDC_SF_LISTED_FILES, IDC_SF_NOTE,       IDC_SF_BY_SIZE,
                                    IDC_SF_BY_DATE,   IDC_SF_FROM_LABEL,   IDC_SF_TO_LABEL,   IDC_SF_KB_LABEL,
                                    IDC_SF_DATE_TO_LABEL};

// Only dates inside these bounds reach the picker; a record holding zeros, for example, fails the
// year test and leaves the picker as it is.
bool IsValidDate(int year, int month, int day) {
    return year >= 1601 && year <= 30827 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Shows the date, or leaves the picker on today when there is none.
void ShowDate(CDateTimeCtrl& picker, int year, int month, int day) {
    if (!IsValidDate(year, month, day)) return;
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    picker.SetTime(&t);
}

// Packs a date into one number whose order matches calendar order, since month and day each fit in
// two decimal places: month 3, day 5 adds 305 to year times 10000.
int64_t DateKey(int year, int month, int day) { return int64_t(year) * 10000 + int64_t(month) * 100 + day; }

// Splits on CRLF, the line break a multi-line edit returns. Text ending in CRLF gives a last empty
// line and empty text gives one empty line, so the result is never empty.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (;;) {
        const size_t next = text.find("\r\n", at);
        if (next == std::string::npos) {
            lines.push_back(text.substr(at));
            return lines;
        }
        lines.push_back(text.substr(at, next - at));
        at = next + 2;
    }
}

} // namespace

BEGIN_MESSAGE_MAP(CDLGSerchFilter, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_BN_CLICKED(IDC_SF_ALL_FILES, OnAllFiles)
    ON_BN_CLICKED(IDC_SF_LISTED_FILES, OnListedFiles)
    ON_BN_CLICKED(IDC_SF_BY_SIZE, OnBySize)
    ON_BN_CLICKED(IDC_SF_BY_DATE, OnByDate)
END_MESSAGE_MAP()

CDLGSerchFilter::CDLGSerchFilter(CWnd* parent, ScanFilterSettings* target) : CDialog(IDD, parent), m_pTarget(target) {}

CDLGSerchFilter::~CDLGSerchFilter() = default;

bool CDLGSerchFilter::ParseKilobytes(const std::string& text, uint64_t* bytes) {
    // The largest KB count whose byte value still fits a signed 64-bit number: INT64_MAX / 1024 =
    // 9007199254740991.
    constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / 1024;
    uint64_t kb = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const unsigned digit = static_cast<unsigned>(c - '0');
        // Rejects the digit before multiplying when kb * 10 + digit would pass kLimit, so the
        // check itself cannot overflow; kb 900719925474099 accepts digit 1 but not 2.
        if (kb > (kLimit - digit) / 10) return false;
        kb = kb * 10 + digit;
    }
    *bytes = kb * 1024;
    return true;
}

std::string CDLGSerchFilter::SlotText(const std::string& line) {
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    if (line.compare(first, 2, "*.") == 0) first += 2;
    else if (line[first] == '.') first += 1;
    size_t last = line.find_last_not_of(" \t");
    // A line holding only "*." or "." leaves last before first and gives an empty slot.
    if (last == std::string::npos || last < first) return {};
    // Example: "  *.jpeg " gives "jpeg", and ".backup" gives "backu".
    return line.substr(first, std::min<size_t>(kSlotChars, last + 1 - first));
}

void CDLGSerchFilter::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_SF_BY_DATE, m_chkByDate);
    DDX_Control(dx, IDC_SF_MAX_SIZE, m_editMaxSize);
    DDX_Control(dx, IDC_SF_MIN_SIZE, m_editMinSize);
    DDX_Control(dx, IDC_SF_BY_SIZE, m_chkBySize);
    DDX_Control(dx, IDC_SF_DATE_KIND, m_comboDateKind);
    DDX_Control(dx, IDC_SF_TO_DATE, m_dateTo);
    DDX_Control(dx, IDC_SF_FROM_DATE, m_dateFrom);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDC_SF_ALL_FILES, m_radioAll);
    DDX_Control(dx, IDC_SF_LISTED_FILES, m_radioListed);
    DDX_Control(dx, IDC_SF_EXTENSIONS, m_editExtensions);
}

BOOL CDLGSerchFilter::OnInitDialog() {
    CDialog::OnInitDialog();
    m_brUpper.CreateSolidBrush(kDialogUpper);
    m_brLower.CreateSolidBrush(kDialogLower);
    m_brLine.CreateSolidBrush(kDialogLine);
    m_brStatic.CreateSolidBrush(kDialogUpper);
    CRect c;
    GetClientRect(&c);
    // Puts OK in the grey lower band that OnEraseBkgnd paints over the bottom 40 pixels: 80 from
    // the right edge, 30 from the bottom, 70 by 20.
    m_btnOK.MoveWindow(c.right - 80, c.bottom - 30, 70, 20);

    // The dialog shows what it was given; nothing changes before OK.
    m_settings = m_pTarget ? *m_pTarget : ScanFilterSettings::Current();
    // byExt alone decides both radios, so exactly one of them starts checked.
    m_radioListed.SetCheck(m_settings.byExt ? BST_CHECKED : BST_UNCHECKED);
    m_radioAll.SetCheck(m_settings.byExt ? BST_UNCHECKED : BST_CHECKED);
    m_chkBySize.SetCheck(m_settings.bySize ? BST_CHECKED : BST_UNCHECKED);
    m_chkByDate.SetCheck(m_settings.byDate ? BST_CHECKED : BST_UNCHECKED);

    m_comboDateKind.AddString(kCreated);
    m_comboDateKind.AddString(kModified);
    // A dateKind of 1 selects the modified time; any other value, including the -1 OnOK can store,
    // shows the created time.
    m_comboDateKind.SelectString(-1, m_settings.dateKind == 1 ? kModified : kCreated);

    // The slots up to the last one in use, one per line.
    int used = 0;
    // used is one past the last non-empty slot, so empty slots between used ones show as blank
    // lines and keep their positions when OnOK packs the lines back.
    for (int i = 0; i < kFilterExtSlots; ++i)
        if (m_settings.ext[i][0]) used = i + 1;
    std::string list;
    for (int i = 0; i < used; ++i) {
        if (i) list += "\r\n";
        // strnlen caps the read at the slot size, so a slot filled to its end without a
        // terminating zero is still read within bounds.
        list.append(m_settings.ext[i], strnlen(m_settings.ext[i], kFilterExtSlotBytes));
    }
    m_editExtensions.SetWindowText(list.c_str());

    // With the size test off and both sizes zero the edits stay empty, which OnOK parses as 0.
    // Sizes are stored in bytes and shown in whole KB, so 1536 bytes shows as 1.
    if (m_settings.bySize || m_settings.minSize || m_settings.maxSize) {
        m_editMinSize.SetWindowText(std::to_string(m_settings.minSize / 1024).c_str());
        m_editMaxSize.SetWindowText(std::to_string(m_settings.maxSize / 1024).c_str());
    }
    ShowDate(m_dateFrom, m_settings.fromYear, m_settings.fromMonth, m_settings.fromDay);
    ShowDate(m_dateTo, m_settings.toYear, m_settings.toMonth, m_settings.toDay);
    EnableParts();
    return TRUE;
}

void CDLGSerchFilter::EnableParts() {
    m_editExtensions.EnableWindow(m_radioListed.GetCheck() == BST_CHECKED);
    const BOOL bySize = m_chkBySize.GetCheck() == BST_CHECKED;
    m_editMinSize.EnableWindow(bySize);
    m_editMaxSize.EnableWindow(bySize);
    const BOOL byDate = m_chkByDate.GetCheck() == BST_CHECKED;
    m_comboDateKind.EnableWindow(byDate);
    m_dateFrom.EnableWindow(byDate);
    m_dateTo.EnableWindow(byDate);
}

void CDLGSerchFilter::OnAllFiles() {
    m_radioAll.SetCheck(BST_CHECKED);
    m_radioListed.SetCheck(BST_UNCHECKED);
    EnableParts();
}

void CDLGSerchFilter::OnListedFiles() {
    m_radioListed.SetCheck(BST_CHECKED);
    m_radioAll.SetCheck(BST_UNCHECKED);
    EnableParts();
}

void CDLGSerchFilter::OnBySize() { EnableParts(); }

void CDLGSerchFilter::OnByDate() { EnableParts(); }

BOOL CDLGSerchFilter::PreTranslateMessage(MSG* msg) {
    // Escape, Up and Down never reach the dialog manager, so Escape cannot cancel the dialog.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_UP || msg->wParam == VK_DOWN))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CDLGSerchFilter::OnOK() {
    const bool bySize = m_chkBySize.GetCheck() == BST_CHECKED;
    uint64_t a = 0, b = 0;
    const bool aValid = ParseKilobytes(TextOf(m_editMinSize), &a);
    const bool bValid = ParseKilobytes(TextOf(m_editMaxSize), &b);
    // A bad entry blocks OK only while the size test is on, and the dialog stays open for
    // correction.
    if (bySize && (!aValid || !bValid)) {
        MessageBox("Invalid file size format.", "Error", MB_OK | MB_ICONSTOP);
        return;
    }
    // With the size test off an entry that is no size counts as 0.
    if (!aValid) a = 0;
    if (!bValid) b = 0;
    // Both bounds zero is refused while the size test is on, for example min "0" with max empty; a
    // single zero bound is accepted.
    if (bySize && a == 0 && b == 0) {
        MessageBox("Size of the file can not be zero.", "Error", MB_OK | MB_ICONSTOP);
        return;
    }
    // Starting from m_settings carries over every field this dialog does not edit.
    ScanFilterSettings s = m_settings;
    // The entries may come in either order: 500 and 100 KB store minSize 102400 and maxSize 512000
    // bytes.
    s.minSize = std::min(a, b);
    s.maxSize = std::max(a, b);

    const std::string kind = TextOf(m_comboDateKind);
    // -1 when the combo text matches neither entry, for example when nothing is selected.
    s.dateKind = kind == kCreated ? 0 : kind == kModified ? 1 : -1;
    SYSTEMTIME from{}, to{};
    m_dateFrom.GetTime(&from);
    m_dateTo.GetTime(&to);
    // A range given the wrong way round is taken the right way round, as whole dates.
    if (DateKey(to.wYear, to.wMonth, to.wDay) < DateKey(from.wYear, from.wMonth, from.wDay)) std::swap(from, to);
    s.fromYear = from.wYear, s.fromMonth = from.wMonth, s.fromDay = from.wDay;
    s.toYear = to.wYear, s.toMonth = to.wMonth, s.toDay = to.wDay;

    s.bySize = bySize;
    s.byDate = m_chkByDate.GetCheck() == BST_CHECKED;
    // Listed-files mode is on whenever the all-files radio is not checked.
    s.byExt = m_radioAll.GetCheck() != BST_CHECKED;

    // Clearing every slot first drops extensions the list no longer holds and zero-fills each slot
    // past its copied characters.
    std::memset(s.ext, 0, sizeof s.ext);
    const std::vector<std::string> lines = Lines(TextOf(m_editExtensions));
    // Lines past kFilterExtSlots are dropped; a blank line becomes an empty slot at its position.
    const size_t n = std::min<size_t>(lines.size(), kFilterExtSlots);
    for (size_t i = 0; i < n; ++i) {
        const std::string slot = SlotText(lines[i]);
        std::memcpy(s.ext[i], slot.data(), slot.size());
    }

    if (m_pTarget) *m_pTarget = s;
    else s.Apply();
    EndDialog(IDOK);
}

BOOL CDLGSerchFilter::OnEraseBkgnd(CDC* dc) {
    CRect c;
    GetClientRect(&c);
    // Three bands: the light upper part down to 40 pixels above the bottom, a one-pixel rule, then
    // the 39-pixel grey lower part that holds OK.
    dc->FillRect(CRect(c.left, c.top, c.right, c.bottom - 40), &m_brUpper);
    dc->FillRect(CRect(c.left, c.bottom - 40, c.right, c.bottom - 39), &m_brLine);
    dc->FillRect(CRect(c.left, c.bottom - 39, c.right, c.bottom), &m_brLower);
    return TRUE;
}

HBRUSH CDLGSerchFilter::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    if (std::find(std::begin(kTransparentControls), std::end(kTransparentControls), id) !=
        std::end(kTransparentControls)) {
        dc->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brStatic.GetSafeHandle());
    }
    return CDialog::OnCtlColor(dc, wnd, ctlColor);
}
