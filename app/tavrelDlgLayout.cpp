// Where the main window and its controls go (for the screen, the client
// area and the scan mode), and how the window paints its caption and body.
#include <cstring>
#include <string>

#include "app/tavrelDlg.h"
#include "controls/TitleBanner.h"
#include "dialogs/DLGAssaistmain.h"
#include "res/resource.h"

namespace {
// Shared by the body fill, the title text and the status control's brush, so the status label and
// the title blend into the same colour.
constexpr COLORREF kBodyColour = 0xFAFAFA;
} // namespace

// On a screen wider than 800 the main window is 800 by 600, centred across and set 50 pixels below
// centre, with an empty assistant rectangle; for example, width 1024 and height 768 give (112,
// 134, 912, 734). Otherwise the assistant takes a full-height strip 200 wide at the left and the
// main window takes the rest.
void CTavrelDlg::ComputePlacement(int width, int height, CRect& rcMain, CRect& rcAssistant) {
    if (width > 800) {
        rcMain = CRect(width / 2 - 400, height / 2 - 250, width / 2 + 400, height / 2 + 350);
        rcAssistant = CRect(0, 0, 0, 0);
    } else {
        rcMain = CRect(200, 0, width, height);
        rcAssistant = CRect(0, 0, 200, height);
    }
}

// Every rectangle comes from the client's right and bottom edges alone, so one call per resize
// suffices. The caption buttons are 32 wide and sit 2 pixels from the right: with R = 800, close
// is (766, 2, 798, 27) and menu is (670, 2, 702, 27).
void CTavrelDlg::ComputeLayout(const CRect& client, const std::string& modeName, Layout& out) {
    const int R = client.right, B = client.bottom, Wc = client.Width();
    out.close = CRect(R - 34, 2, R - 2, 27);
    out.maximise = CRect(R - 66, 2, R - 34, 27);
    out.minimise = CRect(R - 98, 2, R - 66, 27);
    out.menu = CRect(R - 130, 2, R - 98, 27);

    // Widths of 1000, 1066, 1002, 1003 and which of them is raised.
    int widths[4] = {80, 80, 112, 100};
    // The value -1 means no mode name matched, exactly and in the same letter case, so no button
    // is raised.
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
    // Buttons run left to right from x = 20 with a one-pixel gap. The default widths place them at
    // 20, 101, 182 and 295; under "tavrel" they sit at 20, 111, 192 and 305. The raised one starts
    // at 50 instead of 52 with the same bottom, so it is two pixels taller.
    int x = 20;
    for (int i = 0; i < 4; ++i) {
        *buttons[i] = CRect(x, i == raised ? 50 : 52, x + widths[i], 74);
        x += widths[i] + 1;
    }

    // The tree is a fixed 230 wide and the splitter 5. The list fills the rest down to B - 194,
    // which leaves room for the search row, the filter and view buttons, the recover button and
    // the preview. The text and picture previews share one rectangle.
    out.tree = CRect(2, 84, 232, B - 18);
    out.splitter = CRect(233, 84, 238, B - 18);
    out.list = CRect(240, 84, R - 3, B - 194);
    out.filter = CRect(R - 92, B - 192, R - 3, B - 174);
    out.view = CRect(R - 92, B - 172, R - 3, B - 154);
    out.recover = CRect(R - 92, B - 151, R - 3, B - 18);
    out.searchEdit = CRect(240, B - 192, R - 144, B - 174);
    out.search = CRect(R - 143, B - 192, R - 93, B - 174);
    out.preview = CRect(240, B - 172, R - 94, B - 18);
    // The status takes the left half of the bottom strip, and the progress bar takes a
    // 6-pixel-high sliver of the right half.
    out.status = CRect(2, B - 16, Wc / 2, B - 2);
    out.progress = CRect(Wc / 2, B - 8, R - 2, B - 2);
}

void CTavrelDlg::LayoutControls(std::string modeName) {
    CRect client;
    GetClientRect(&client);
    const int W = ::GetSystemMetrics(SM_CXFULLSCREEN);
    const int H = ::GetSystemMetrics(SM_CYFULLSCREEN);

    // This runs only on the first call. The window is kept where it is with the assistant 200 to
    // its left, unless the screen is narrow or the window is within 5 pixels of the left edge. In
    // that case the assistant takes the left 200 and the window the rest. The client area is read
    // again because the move may have resized it.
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

    // Each entry refers into m_layout, so it must follow ComputeLayout. Controls that GetDlgItem
    // cannot find are skipped.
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
    // The progress bar is hidden after every layout, even though it has just been placed.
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
        // The frame is drawn one pixel outside the list so the control does not cover it, and
        // NULL_BRUSH leaves the inside unpainted.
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
        // The caption is painted as two banner bands (rows 0–16 and 16–73), then the header
        // picture, then a one-pixel band at row 73.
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
            // The picture's last column is plain gradient: stretched, it carries
            // the header on seamlessly however wide the window is.
            if (R - 2 > 586) ::StretchBlt(dc, 586, 2, R - 2 - 586, 69, mem, 583, 0, 1, 69, SRCCOPY);
            mem.SelectObject(old);
        }
    }
    {
        CDC mem;
        CBitmap unusedPicture;
        g_TitleBanner.Draw(&dc, &mem, CRect(0, 73, R, 74), CRect(6, 8, 38, 40), &unusedPicture, "", "", 0, 0xDAA42B,
                           0x745715, 2, 1, 1);
    }

    // The body starts below the caption at 74, with a line at 82 just above the controls, which
    // start at 84.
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

    // The outer edges are drawn last so they sit on top of the banners and the header picture.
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
        // The brush is created once, on the first status repaint, and reused afterwards. The
        // dialog keeps it in m_hbrStatus.
        if (!m_hbrStatus) m_hbrStatus = ::CreateSolidBrush(kBodyColour);
        return m_hbrStatus;
    }
    return result;
}


void CTavrelDlg::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    // Before initialisation the controls may not exist yet. After it, the whole window is
    // invalidated because OnEraseBkgnd erases nothing.
    if (!m_bInitialized) return;
    LayoutControls(m_strModeName);
    Invalidate();
}


// The paint handler fills every pixel itself.
BOOL CTavrelDlg::OnEraseBkgnd(CDC*) { return TRUE; }
