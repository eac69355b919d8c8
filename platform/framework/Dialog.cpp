/*
 * Implements CDialog on the system dialog manager. A template is loaded from the resource handle
 * or taken as given, and CreateDialogIndirectParamA builds the window while AfxHookWindowCreate
 * attaches it to this object, so messages reach the framework's window procedure rather than
 * AfxDlgProc. DoModal does not use the system modal loop: it disables the owner, creates a
 * modeless dialog, runs RunModalLoop until EndDialog stops it, then restores the owner and
 * destroys the window. OnInitDialog and OnOK call UpdateData to move data into and out of the
 * controls.
 */
#include "platform/framework/Dialog.h"

#include "platform/framework/AfxGlobals.h"
#include "platform/framework/DataExchange.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

namespace {

// The dialog manager asks the dialog procedure about every message; the
// framework's window procedure has handled them already, so it declines all.
INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

} // namespace

CDialog::CDialog() = default;

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(MAKEINTRESOURCEA(templateId)), m_pParentWnd(parent), m_nIDHelp(templateId) {}

CDialog::CDialog(LPCSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    // Destroys the window only while this object is still its permanent mapping.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) DestroyWindow();
}

LPCDLGTEMPLATE CDialog::LoadTemplate() const {
    // A template set by InitModalIndirect takes priority over a named resource.
    if (m_lpDialogTemplate) return m_lpDialogTemplate;
    if (!m_lpszTemplateName) return nullptr;
    HINSTANCE instance = AfxGetResourceHandle();
    HRSRC resource = ::FindResourceA(instance, m_lpszTemplateName, MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    if (!resource) return nullptr;
    HGLOBAL loaded = ::LoadResource(instance, resource);
    return loaded ? static_cast<LPCDLGTEMPLATE>(::LockResource(loaded)) : nullptr;
}

BOOL CDialog::CreateDlgIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, HINSTANCE instance) {
    if (!dialogTemplate || m_hWnd) return FALSE;
    AfxHookWindowCreate(this);
    HWND hWnd = ::CreateDialogIndirectParamA(instance, dialogTemplate, parent ? parent->m_hWnd : nullptr, AfxDlgProc, 0);
    AfxUnhookWindowCreate();
    if (!hWnd) return FALSE;
    // Succeeds only if the creation hook attached the new window to this object.
    return hWnd == m_hWnd;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCEA(templateId), parent); }

BOOL CDialog::Create(LPCSTR templateName, CWnd* parent) {
    m_lpszTemplateName = templateName;
    // For a numeric resource ID the same number becomes the help ID.
    if (IS_INTRESOURCE(templateName)) m_nIDHelp = static_cast<UINT>(reinterpret_cast<UINT_PTR>(templateName));
    m_pParentWnd = parent;
    return CreateDlgIndirect(LoadTemplate(), parent, AfxGetResourceHandle());
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent) {
    m_pParentWnd = parent;
    return CreateDlgIndirect(dialogTemplate, parent, AfxGetInstanceHandle());
}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent) {
    m_lpDialogTemplate = dialogTemplate;
    m_pParentWnd = parent;
    return dialogTemplate != nullptr;
}

INT_PTR CDialog::DoModal() {
    LPCDLGTEMPLATE dialogTemplate = LoadTemplate();
    if (!dialogTemplate) return -1;

    // Owner: the given parent's top-level window, else the main window; it is
    // disabled while the dialog runs.
    HWND owner = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        if (main && main != this) owner = main->m_hWnd;
    }
    // A handle that is no longer a window is dropped rather than disabled.
    if (owner && !::IsWindow(owner)) owner = nullptr;
    if (owner) owner = ::GetAncestor(owner, GA_ROOT);
    bool enableOwner = false;
    // Only an owner that was enabled here is enabled again afterwards, so an owner that was
    // already disabled stays disabled.
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        enableOwner = true;
    }

    m_nModalResult = -1;
    m_nFlags |= WF_CONTINUEMODAL;
    if (CreateDlgIndirect(dialogTemplate, FromHandle(owner), AfxGetResourceHandle())) {
        // WM_INITDIALOG is handled during creation, and OnInitDialog may already have called
        // EndDialog; the loop runs only while WF_CONTINUEMODAL is still set.
        if (m_nFlags & WF_CONTINUEMODAL) {
            DWORD flags = MLF_SHOWONIDLE;
            if (GetStyle() & DS_NOIDLEMSG) flags |= MLF_NOIDLEMSG;
            RunModalLoop(flags);
        }
        // Hides the dialog first, so it is no longer shown while the owner is enabled and
        // activated again.
        if (m_hWnd) {
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                           SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
        }
    }
    m_nFlags &= ~WF_CONTINUEMODAL;
    if (enableOwner) ::EnableWindow(owner, TRUE);
    // Activation goes back to the owner before the dialog window is destroyed.
    if (owner && m_hWnd && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(owner);
    DestroyWindow();
    return m_nModalResult;
}

void CDialog::EndDialog(int result) {
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) EndModalLoop(result);
    // The result is stored even when no modal loop runs, because DoModal returns m_nModalResult.
    m_nModalResult = result;
    ::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnInitDialog() {
    // A failed exchange while filling the controls ends the dialog with -1.
    if (!UpdateData(FALSE)) {
        EndDialog(-1);
        return FALSE;
    }
    return TRUE;
}

void CDialog::OnOK() {
    // When validation fails the dialog stays open, and Fail has already focused the bad control.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    if (CWnd::PreTranslateMessage(msg)) return TRUE;
    // Escape in a multi-line edit would otherwise be eaten by the edit.
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_CANCEL) &&
        (::GetWindowLongA(msg->hwnd, GWL_STYLE) & ES_MULTILINE)) {
        // Eight characters hold "Edit" and its terminator; longer class names are cut off and so
        // never compare equal.
        char className[8] = {};
        ::GetClassNameA(msg->hwnd, className, sizeof(className));
        if (::lstrcmpiA(className, "Edit") == 0) {
            HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
            // Cancel is sent when there is no Cancel button or it is enabled; a disabled one lets
            // the key go on to PreTranslateInput.
            if (!cancel || ::IsWindowEnabled(cancel)) {
                SendMessage(WM_COMMAND, IDCANCEL, 0);
                return TRUE;
            }
        }
    }
    return PreTranslateInput(msg);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    // An lParam of 1 tells WM_NEXTDLGCTL that wParam is a window handle, not a direction flag.
    if (control) ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control->m_hWnd), 1);
}

// The return value of OnInitDialog becomes the WM_INITDIALOG result.
LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

// Routes the IDOK and IDCANCEL commands to OnOK and OnCancel, and WM_INITDIALOG to
// HandleInitDialog, with CWnd's map as the base.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
    ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()
