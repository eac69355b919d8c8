/*
 * Fills a list of the engine's volumes, one row per volume index, and lets the user confirm one of
 * them. The engine's volume table is read once, in OnInitDialog through FillList, so the caller
 * must fill it before the dialog opens. OnOK copies the chosen row's first column into
 * m_szSelectedDrive and closes the dialog. GetSelectedDrive reads that field afterwards, and
 * OnInitDialog clears it, so a cancelled dialog yields an empty string.
 */
#include "dialogs/DlgDriverDataRecovery.h"

#include <cstring>

#include "controls/TitleBanner.h"
#include "engine/RecoveryEngine.h"

BEGIN_MESSAGE_MAP(CDlgDriverDataRecovery, CDialog)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CDlgDriverDataRecovery::CDlgDriverDataRecovery(CWnd* parent) : CDialog(IDD, parent) {}

CDlgDriverDataRecovery::~CDlgDriverDataRecovery() = default;

// Always writes a terminator at out[2]. When no drive was stored, out[1] is zeroed too, so the
// empty first byte is never followed by a stale second byte.
int CDlgDriverDataRecovery::GetSelectedDrive(char* out) const {
    out[0] = m_szSelectedDrive[0];
    out[1] = m_szSelectedDrive[0] ? m_szSelectedDrive[1] : 0;
    out[2] = 0;
    return 2;
}

// For example, 5,000,000 bytes is not below 1,024,000 but is below 1,024,000,000, so the divisor
// is 1,024,000 and the text is "4 MB": integer division truncates 4.88.
CString CDlgDriverDataRecovery::CapacityText(uint64_t totalBytes) {
    struct Unit {
        uint64_t divisor;
        const char* name;
    };
    // Past the largest unit the count simply grows: a volume too large for
    // the table still shows its size rather than no text at all.
    static const Unit kTerabytes = {1024000000000ull, " TB"};
    Unit unit = kTerabytes;
    if (totalBytes < 1024ull) {
        unit = {1, " bite"};
    } else if (totalBytes < 1024000ull) {
        unit = {1024ull, " KB"};
    } else if (totalBytes < 1024000000ull) {
        unit = {1024000ull, " MB"};
    } else if (totalBytes <= 1024000000000ull) {
        unit = {1024000000ull, " GB"};
    }
    CString text;
    // At most 18,014,398 (the largest count of terabytes): fits an int.
    text.Format("%d%s", static_cast<int>(totalBytes / unit.divisor), unit.name);
    return text;
}

void CDlgDriverDataRecovery::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
    DDX_Control(dx, IDC_VOLUME_LIST, m_listVolumes);
}

BOOL CDlgDriverDataRecovery::OnInitDialog() {
    CDialog::OnInitDialog();

    m_listVolumes.SetBkColor(0xFFFFFF);
    m_listVolumes.SetTextColor(0x000000);

    LOGFONTA lf{};
    lf.lfHeight = 14;
    std::strcpy(lf.lfFaceName, "宋体");
    m_font.CreateFontIndirect(&lf);
    m_listVolumes.SetFont(&m_font, TRUE);

    // The image list keeps its own copy of an added icon, so the loaded icon is destroyed right
    // after. If loading fails, the list has no image at all.
    m_imageList.Create(48, 48, ILC_COLOR32 | ILC_MASK, 4, 0);
    HICON icon = static_cast<HICON>(
        ::LoadImageA(AfxGetResourceHandle(), MAKEINTRESOURCEA(IDI_VOLUME), IMAGE_ICON, 48, 48, 0));
    if (icon) {
        m_imageList.Add(icon);
        ::DestroyIcon(icon);
    }
    m_listVolumes.SetImageList(&m_imageList, LVSIL_SMALL);
    m_listVolumes.SetExtendedStyle(m_listVolumes.GetExtendedStyle() | LVS_EX_FULLROWSELECT);

    CRect listClient;
    m_listVolumes.GetClientRect(&listClient);
    const int w = listClient.Width();
    // The last column takes whatever width remains, so the four widths add up to the client width
    // exactly. For w = 600 they are 200, 120, 120 and 160.
    m_listVolumes.InsertColumn(0, "卷", LVCFMT_LEFT, w / 3);
    m_listVolumes.InsertColumn(1, "卷标", LVCFMT_LEFT, w / 5);
    m_listVolumes.InsertColumn(2, "文件系统", LVCFMT_LEFT, w / 5);
    m_listVolumes.InsertColumn(3, "容量", LVCFMT_LEFT, w - w / 3 - w / 5 - w / 5);

    FillList();

    CRect c;
    GetClientRect(&c);
    // Leaves a 50-pixel band above the list for the header that OnPaint draws, and a 50-pixel band
    // below it for the two buttons.
    m_listVolumes.MoveWindow(c.left, c.top + 50, c.Width(), c.Height() - 100);
    const int b = c.bottom - 50;
    m_btnCancel.MoveWindow(c.right - 70, b + 10, 60, 25);
    m_btnOK.MoveWindow(c.right - 140, b + 10, 60, 25);

    // Cleared at every opening, so cancelling never returns a drive from an earlier run.
    std::memset(m_szSelectedDrive, 0, sizeof m_szSelectedDrive);
    return TRUE;
}

void CDlgDriverDataRecovery::FillList() {
    const int count = g_Engine.GetVolumeCount();
    char drive[256], label[256], fileSystem[256];
    for (int i = 0; i < count; ++i) {
        // The buffers are cleared on each pass, so a getter that writes nothing leaves an empty
        // cell rather than the previous volume's text.
        std::memset(drive, 0, sizeof drive);
        std::memset(label, 0, sizeof label);
        std::memset(fileSystem, 0, sizeof fileSystem);
        uint64_t total = 0;
        g_Engine.GetVolumeLetter(i, drive);
        g_Engine.GetVolumeLabel(i, label);
        g_Engine.GetVolumeFileSystem(i, fileSystem);
        g_Engine.GetVolumeTotalBytes(i, &total);
        // Cuts the drive text down to its letter and colon.
        drive[2] = 0;
        m_listVolumes.InsertItem(i, drive, 0);
        m_listVolumes.SetItemText(i, 1, label);
        m_listVolumes.SetItemText(i, 2, fileSystem);
        m_listVolumes.SetItemText(i, 3, CapacityText(total));
    }
}

// Swallowing Enter and Escape means only the buttons can close the dialog. The arrow keys never
// reach the list either, so they cannot move the selection.
BOOL CDlgDriverDataRecovery::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN || msg->wParam == VK_UP || msg->wParam == VK_DOWN)) {
        return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

void CDlgDriverDataRecovery::OnOK() {
    if (m_listVolumes.GetSelectedCount() == 0) {
        MessageBox("请选择一个分区.", "", MB_OK);
        return;
    }
    // The selection mark follows clicks; a row selected any other way may
    // leave it elsewhere, so the selected row itself decides then.
    int row = m_listVolumes.GetSelectionMark();
    if (row < 0 || !(m_listVolumes.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) {
        row = m_listVolumes.GetNextItem(-1, LVNI_SELECTED);
    }
    char drive[3] = {};
    // A buffer of three bytes takes at most two characters and a terminator, which is the letter
    // and the colon.
    m_listVolumes.GetItemText(row, 0, drive, sizeof drive);
    std::memcpy(m_szSelectedDrive, drive, sizeof drive);
    m_szSelectedDrive[2] = 0;
    EndDialog(IDOK);
}

void CDlgDriverDataRecovery::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDlgDriverDataRecovery::OnPaint() {
    CPaintDC dc(this);
    CRect c;
    GetClientRect(&c);

    CRect frame;
    m_listVolumes.GetWindowRect(&frame);
    ScreenToClient(&frame);
    // The frame is drawn one pixel outside the list's own rectangle, so the list's painting does
    // not cover it.
    frame.InflateRect(1, 1);
    CPen framePen;
    framePen.CreatePen(PS_SOLID, 1, 0xAAAAAA);
    CPen* oldPen = dc.SelectObject(&framePen);
    dc.Rectangle(frame.left, frame.top, frame.right, frame.bottom);

    // The old pen is put back before the banner draws with the same DC.
    dc.SelectObject(oldPen);
    g_TitleBanner.DrawDialogHeader(&dc, c, c.Width(), "请选择一个分区卷.");
}
