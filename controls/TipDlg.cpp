/*
 * Shows tips one line at a time from a text file opened at construction, resuming at the byte
 * offset kept in the application profile. Open seeks and reads the first tip, Next reads further
 * ones, and dialog data exchange moves the tip, header and footer into the controls. The
 * destructor stores the stream's offset so that the next dialog continues after the last tip
 * shown. A file whose change time differs from the stored stamp starts again at its first tip.
 */
#include "controls/TipDlg.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/MessageBoxSeam.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CTipDlg, CDialog)
    ON_BN_CLICKED(IDC_TIP_NEXT, OnNextTip)
    ON_BN_CLICKED(IDC_TIP_MORE, OnMore)
    ON_WM_CTLCOLOR()
    ON_WM_PAINT()
END_MESSAGE_MAP()

namespace {

constexpr char kSection[] = "Tip";
constexpr char kStartUp[] = "StartUp";
constexpr char kFilePos[] = "FilePos";
constexpr char kTimeStamp[] = "TimeStamp";
constexpr int kLineChars = 1000;

// The profile is the application's; without an application object (a test
// of its own) nothing is read or kept.
int ProfileInt(const char* entry, int fallback) {
    CWinApp* app = AfxGetApp();
    return app && app->m_pszProfileName ? static_cast<int>(app->GetProfileInt(kSection, entry, fallback)) : fallback;
}
void WriteProfileInt(const char* entry, int value) {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pszProfileName) app->WriteProfileInt(kSection, entry, value);
}
CString ProfileString(const char* entry) {
    CWinApp* app = AfxGetApp();
    return app && app->m_pszProfileName ? app->GetProfileString(kSection, entry) : CString();
}
void WriteProfileString(const char* entry, const char* value) {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pszProfileName) app->WriteProfileString(kSection, entry, value);
}

CString LoadText(UINT id) {
    CString text;
    text.LoadString(id);
    return text;
}

void ShowTrouble() {
    plm::ShowMessageBox(nullptr, LoadText(IDS_TIP_FILE_CORRUPT), "", MB_OK | MB_ICONEXCLAMATION);
}

// Only the first character decides, so a blank line, which starts with a line feed or carriage
// return, is skipped too.
bool IsSkipped(const char* line) {
    return line[0] == ' ' || line[0] == '\t' || line[0] == '\n' || line[0] == '\r' || line[0] == ';';
}

// Cuts the module path after its last backslash and appends the name, so the file is looked for in
// the program's folder.
CString BesideProgram(const char* name) {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = std::strrchr(path, '\\');
    if (slash) slash[1] = '\0';
    return CString(path) + name;
}

} // namespace

CTipDlg::CTipDlg(CWnd* parent) : CDialog(IDD_TIP, parent) { Open(BesideProgram("Tips.txt")); }

CTipDlg::CTipDlg(CWnd* parent, const char* tipsPath) : CDialog(IDD_TIP, parent) { Open(tipsPath); }

void CTipDlg::Open(const char* path) {
    // The profile keeps the inverse: 0, also when the entry is missing, means show at start-up,
    // and OnOK writes it back that way.
    m_bStartup = !ProfileInt(kStartUp, 0);
    long position = ProfileInt(kFilePos, 0);
    m_nHelpID = 0;
    // Binary: the position kept in the profile is a byte offset, and a text
    // stream's offsets are not (line ends of either kind are taken below).
    m_pStream = std::fopen(path, "rb");
    // Without a stream Next stays disabled and the destructor stores no offset.
    if (!m_pStream) {
        m_strHeader = "Oops!";
        m_strTip = LoadText(IDS_TIP_FILE_ABSENT);
        return;
    }
    // A changed file starts again at its first tip.
    struct _stat info {};
    if (_stat(path, &info) == 0) {
        // The ctime text ends with a line feed, which TrimRight removes before the comparison with
        // the stored stamp.
        const char* when = std::ctime(&info.st_ctime);
        CString stamp(when ? when : "");
        stamp.TrimRight();
        if (stamp != ProfileString(kTimeStamp)) {
            position = 0;
            WriteProfileString(kTimeStamp, stamp);
        }
    }
    // An offset past the end still seeks; the first read then finds nothing and GetNextTipString
    // rewinds to the first tip.
    if (std::fseek(m_pStream, position, SEEK_SET) != 0)
        ShowTrouble();
    else
        GetNextTipString();
}

CTipDlg::~CTipDlg() {
    if (m_pStream) {
        // The offset lies just past the last line read, so the next dialog shows the following
        // tip.
        WriteProfileInt(kFilePos, static_cast<int>(std::ftell(m_pStream)));
        std::fclose(m_pStream);
        m_pStream = nullptr;
    }
}

void CTipDlg::GetNextTipString() {
    if (!m_pStream) return;
    // fgets stops after 1000 characters, so the rest of a longer line comes back on the next read.
    char line[kLineChars + 1];
    bool found = false;
    // One rewind at most: a file that holds no tip ends the search instead of
    // being read round and round.
    for (int pass = 0; pass < 2 && !found; ++pass) {
        while (std::fgets(line, sizeof line, m_pStream)) {
            if (!IsSkipped(line)) {
                found = true;
                break;
            }
        }
        // A successful fseek also clears the end-of-file flag, which lets the second pass read
        // from the start.
        if (!found && std::fseek(m_pStream, 0, SEEK_SET) != 0) {
            ShowTrouble();
            break;
        }
    }
    m_strHeader = LoadText(IDS_TIP_DID_YOU_KNOW);
    m_strFooter.Empty();
    m_nHelpID = 0;
    if (!found) {
        std::fclose(m_pStream);
        m_pStream = nullptr;
        m_strLine.Empty();
        m_strTip = LoadText(IDS_TIP_FILE_CORRUPT);
        return;
    }
    // The file is read in binary, so the line is cut at its first carriage return or line feed,
    // whichever comes first.
    line[std::strcspn(line, "\r\n")] = '\0';
    m_strLine = line;

    // tip \t header \t footer \t help id
    const char* fields[4] = {line, nullptr, nullptr, nullptr};
    char* p = line;
    // At most three tabs split the line; further tabs stay in the help-id field. Example: "Save
    // often<tab>Hint<tab><tab>42" gives tip "Save often", header "Hint", an empty footer and help
    // id 42.
    for (int f = 1; f < 4; ++f) {
        char* tab = std::strchr(p, '\t');
        if (!tab) break;
        *tab = '\0';
        p = tab + 1;
        fields[f] = p;
    }
    m_strTip = fields[0];
    // An empty header field keeps the default header, while an empty footer field empties the
    // footer.
    if (fields[1] && fields[1][0]) m_strHeader = fields[1];
    if (fields[2]) m_strFooter = fields[2];
    // atoi gives 0 for text that is no number, which leaves More disabled.
    if (fields[3]) m_nHelpID = std::atoi(fields[3]);
}

void CTipDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_TIP_SHOW_AT_START, m_cbStartup);
    DDX_Check(dx, IDC_TIP_STARTUP, m_bStartup);
    DDX_Text(dx, IDC_TIP_TEXT, m_strTip);
    DDX_Text(dx, IDC_TIP_FOOTER, m_strFooter);
    DDX_Text(dx, IDC_TIP_HEADER, m_strHeader);
}

BOOL CTipDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_pStream) GetDlgItem(IDC_TIP_NEXT)->EnableWindow(FALSE);
    GetDlgItem(IDC_TIP_MORE)->EnableWindow(m_nHelpID != 0);
    m_cbStartup.SetCheck(1);
    return TRUE;
}

BOOL CTipDlg::PreTranslateMessage(MSG* msg) {
    // Swallowing these key presses keeps Enter from pressing OK and Escape from cancelling; the
    // arrow keys never reach the dialog either.
    if (msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN || msg->wParam == VK_UP || msg->wParam == VK_DOWN))
        return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

void CTipDlg::OnNextTip() {
    GetNextTipString();
    GetDlgItem(IDC_TIP_MORE)->EnableWindow(m_nHelpID != 0);
    if (!m_pStream) GetDlgItem(IDC_TIP_NEXT)->EnableWindow(FALSE);
    UpdateData(FALSE);
}

void CTipDlg::OnMore() {
    if (m_nHelpID != 0)
        ::WinHelpA(m_hWnd, BesideProgram("Palimor.hlp"), HELP_CONTEXT, static_cast<ULONG_PTR>(m_nHelpID));
}

void CTipDlg::OnOK() {
    CDialog::OnOK();
    // CDialog::OnOK has already read the controls back, m_bStartup included; its inverse is
    // stored.
    WriteProfileInt(kStartUp, !m_bStartup);
}

HBRUSH CTipDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    const int id = wnd ? wnd->GetDlgCtrlID() : 0;
    if (id == IDC_TIP_HEADER || id == IDC_TIP_TEXT || id == IDC_TIP_FOOTER)
        return static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
    return CDialog::OnCtlColor(dc, wnd, ctlColor);
}

void CTipDlg::OnPaint() {
    CPaintDC dc(this);
    CWnd* frame = GetDlgItem(IDC_TIP_FRAME);
    CWnd* bulb = GetDlgItem(IDC_TIP_BULB);
    if (!frame || !bulb) return;
    CRect rect;
    frame->GetWindowRect(&rect);
    ScreenToClient(&rect);
    // Fills the frame 6 pixels inside its border with the button shadow colour.
    rect.DeflateRect(6, 6);
    const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
    CBrush fill(shadow);
    dc.FillRect(&rect, &fill);

    CRect place;
    bulb->GetWindowRect(&place);
    ScreenToClient(&place);
    HBITMAP picture = ::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDB_TIP_BULB));
    if (!picture) return;
    BITMAP info{};
    ::GetObjectA(picture, sizeof info, &info);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = ::SelectObject(memory.m_hDC, picture);
    // The bulb's white surround takes the panel's colour.
    CBrush surround(shadow);
    // The flood fill paints with the selected brush and reaches only the white area joined to the
    // top-left pixel.
    HGDIOBJ oldBrush = ::SelectObject(memory.m_hDC, surround.m_hObject);
    ::ExtFloodFill(memory.m_hDC, 0, 0, RGB(255, 255, 255), FLOODFILLSURFACE);
    ::SelectObject(memory.m_hDC, oldBrush);
    dc.BitBlt(place.left, place.top, info.bmWidth, info.bmHeight, &memory, 0, 0, SRCCOPY);
    ::SelectObject(memory.m_hDC, old);
    ::DeleteObject(picture);
}
