// The main window's frame and Help-menu commands: the caption buttons, the
// assistant on or off, the web pages, the About box and the two ways out.
#include <algorithm>

#include "app/AboutDlg.h"
#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "common/WebPages.h"
#include "dialogs/DLGAssaistmain.h"
#include "dialogs/DLGRecoverProgress.h"
#include "engine/RecoveryEngine.h"
#include "platform/PrivateFolder.h"
#include "platform/ShellOpenSeam.h"
#include "res/resource.h"

namespace {
constexpr int kAssistantWidth = 200;
constexpr int kNarrowWidth = 640;      // the main window beside a newly shown assistant, when narrow
constexpr int kNarrowThreshold = 840;  // narrower than this counts as narrow

bool IsPageUrl(const char* text) {
    for (const char* page : {kManualPage, kDownloadPage})
        if (WebPageUrl(page) == text) return true;
    return false;
}

// The main window's rectangle once the assistant is shown beside it (the
// window gives up the panel's width, or becomes narrow with its right edge
// kept) or hidden (the window takes the panel's place).
CRect MainAfterToggle(CRect main, bool shown) {
    if (!shown) main.left -= kAssistantWidth;
    else if (main.Width() < kNarrowThreshold) main.left = main.right - kNarrowWidth;
    else main.left += kAssistantWidth;
    return main;
}

// The rectangles restore gives when the assistant was shown or hidden while
// the window was enlarged: those the toggle would have made of the saved
// ones before enlarging, the assistant docked at the main window's left. The
// toggle moves the pair's left edge; where that puts a window off the work
// area (and it was on it before), the pair moves right onto it.
void RestoredAfterToggle(bool shownNow, const CRect& area, CRect& main, CRect& assistant) {
    const int leftBefore = shownNow ? main.left : assistant.left;
    main = MainAfterToggle(main, shownNow);
    assistant = CRect(main.left - kAssistantWidth, main.top, main.left, main.bottom);
    const int left = shownNow ? assistant.left : main.left;
    const int bound = std::min<int>(area.left, leftBefore);
    if (left < bound) {
        main.OffsetRect(bound - left, 0);
        assistant.OffsetRect(bound - left, 0);
    }
}
} // namespace

void CTavrelDlg::OnMenuButton() {
    CMenu menu;
    if (!menu.LoadMenu(IDR_MENU_HELP)) {
        MessageBox("Load menu failed.", nullptr, MB_OK);
        return;
    }
    CMenu* popup = menu.GetSubMenu(0);
    if (!popup) return;
    CRect button;
    m_btnMenu.GetWindowRect(&button);
    popup->TrackPopupMenu(TPM_LEFTALIGN, button.left, button.bottom, this);
}

void CTavrelDlg::OnMinimizeButton() {
    ShowWindow(IsIconic() ? SW_RESTORE : SW_MINIMIZE);
    Invalidate();
}

void CTavrelDlg::OnMaximizeButton() {
    // The primary display's work area, not the full-screen metrics: those
    // can come out taller than the screen (under the emulator they do), and
    // the status line at the bottom is then cut off; the work area also
    // leaves a task bar uncovered.
    CRect area;
    if (!::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0) || area.IsRectEmpty())
        area = CRect(0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    CWnd* frame = (m_pAssistantFrame && m_pAssistantFrame->m_hWnd) ? m_pAssistantFrame : nullptr;
    const bool shown = frame && frame->IsWindowVisible();
    if (m_bMaximized) {
        // Shown or hidden while enlarged, the assistant would otherwise come
        // back where it no longer belongs (off the screen beside a window
        // that kept its width, or a window a panel's width too narrow).
        CRect main = m_rcSavedMain, assistant = m_rcSavedAssistant;
        if (frame && shown != m_bSavedAssistantShown) RestoredAfterToggle(shown, area, main, assistant);
        MoveWindow(&main);
        if (frame) frame->MoveWindow(&assistant);
        m_bMaximized = 0;
    } else {
        GetWindowRect(&m_rcSavedMain);
        if (frame) frame->GetWindowRect(&m_rcSavedAssistant);
        m_bSavedAssistantShown = shown;
        if (shown) {
            MoveWindow(area.left + kAssistantWidth, area.top, area.Width() - kAssistantWidth, area.Height());
            frame->MoveWindow(area.left, area.top, kAssistantWidth, area.Height());
        } else {
            MoveWindow(&area);
        }
        m_bMaximized = 1;
    }
    Invalidate();
}

void CTavrelDlg::OnMenuToggleAssistant() {
    if (!m_pAssistantFrame || !m_pAssistantFrame->m_hWnd) return;
    CRect main;
    GetWindowRect(&main);
    if (!m_pAssistantFrame->IsWindowVisible()) {
        m_pAssistantFrame->ShowWindow(SW_SHOW);
        main = MainAfterToggle(main, true);
        MoveWindow(&main);
        // Taken after the move, which has docked the frame at the new left edge.
        CRect frame;
        m_pAssistantFrame->GetWindowRect(&frame);
        frame.right = main.left;
        frame.left = frame.right - kAssistantWidth;
        m_pAssistantFrame->MoveWindow(&frame);
    } else {
        m_pAssistantFrame->ShowWindow(SW_HIDE);
        main = MainAfterToggle(main, false);
        MoveWindow(&main);
    }
}

// A page that cannot be opened is not reported: the user sees no browser.
void CTavrelDlg::OnMenuHelp() { plm::OpenWithShell(m_hWnd, WebPageUrl(kManualPage).c_str(), SW_SHOWNORMAL); }

void CTavrelDlg::OnMenuDownload() { plm::OpenWithShell(m_hWnd, WebPageUrl(kDownloadPage).c_str(), SW_SHOWNORMAL); }

void CTavrelDlg::OnMenuAbout() {
    CAboutDlg about;
    about.DoModal();
}

// Only the program's own pages: a path handed in never reaches the shell,
// which would start whatever program or document it names.
int CTavrelDlg::OpenWithShell(CString path) {
    if (IsPageUrl(path.GetString())) plm::OpenWithShell(m_hWnd, path.GetString(), SW_SHOWNORMAL);
    return 0;
}

int CTavrelDlg::ReleaseForExit(bool exitCommand) {
    if (exitCommand) {
        DeletePreviewFiles();
        plm::RemovePrivateFolder();
        m_brFrame.DeleteObject();
        m_brLight.DeleteObject();
        m_fontEdit.DeleteObject();
    }

    CDLGRecoverProgress progress(this);
    g_nOperation = 5;
    g_qwProgressDone = 0;
    g_qwProgressTotal = 100;
    g_bWorkerRunning = true;
    g_Engine.StartExitFree();
    progress.DoModal();
    g_Engine.FreeRetired();

    if (!exitCommand) {
        if (m_pAssistantFrame) {
            m_pAssistantFrame->DestroyWindow();
            delete m_pAssistantFrame;
            m_pAssistantFrame = nullptr;
        }
        DeletePreviewFiles();
        plm::RemovePrivateFolder();
        m_brFrame.DeleteObject();
        m_brLight.DeleteObject();
    }
    return kExitNormal;
}

void CTavrelDlg::OnCloseButton() {
    const int code = ReleaseForExit(false);
    CWaitCursor wait;
    ExitProgram(code);
}

void CTavrelDlg::OnMenuExit() {
    const int code = ReleaseForExit(true);
    CWaitCursor wait;
    ExitProgram(code);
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
