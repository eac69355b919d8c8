// The application object and the modal flow the program is built on: an
// InitInstance that runs dialogs modally and returns FALSE ends the program
// through ExitInstance; nested dialogs disable their owner while they run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/MessageBoxSeam.h"
#include "platform/framework/Afx.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// OuterDialog's message map routes a click on this button to OnOpen.
constexpr WORD IDC_OPEN = 1010;

// Each template carries the button mapped to OnOpen and a default IDOK button that the driver
// clicks to end inner dialogs.
tst::DialogTemplate SmallTemplate(const std::string& caption) {
    tst::DialogTemplate t(caption, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 20, 20, 160, 80);
    t.Button("打开", IDC_OPEN, 10, 10, 50, 14).Button("确定", IDOK, 100, 60, 50, 14, BS_DEFPUSHBUTTON);
    return t;
}

class InnerDialog : public CDialog {
public:
    bool ownerDisabledWhileOpen = false;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CWnd* owner = GetWindow(GW_OWNER);
        // Checked while the inner dialog is up; a missing owner counts as not disabled.
        ownerDisabledWhileOpen = owner && !owner->IsWindowEnabled();
        return TRUE;
    }
};

class OuterDialog : public CDialog {
public:
    // Held as a member so the template lives as long as inner does.
    tst::DialogTemplate innerTemplate = SmallTemplate("内层");
    InnerDialog inner;
    INT_PTR innerResult = 0;

protected:
    void OnOpen() {
        // Passing this as parent makes the outer dialog the owner that InnerDialog checks.
        inner.InitModalIndirect(innerTemplate.Get(), this);
        // The closure clicks OK and pumps until inner is hidden. innerResult then receives IDOK,
        // which is nonzero and so ends the outer test's wait.
        innerResult = WindowDriver::RunModal(inner, [this] {
            WindowDriver::ClickButton(inner.GetDlgItem(IDOK)->m_hWnd);
            WindowDriver::PumpUntil([this] { return !inner.IsWindowVisible(); });
        });
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(OuterDialog, CDialog)
    ON_BN_CLICKED(IDC_OPEN, OnOpen)
END_MESSAGE_MAP()

TEST(FrameworkApp, NestedModalDialogDisablesItsOwnerWhileItRuns) {
    auto tmpl = SmallTemplate("外层");
    OuterDialog outer;
    outer.InitModalIndirect(tmpl.Get());
    bool enabledAfterInner = false;
    // While outer runs modally, clicking Open runs inner nested inside it. Once innerResult is
    // set, the test records whether outer is enabled again, then ends it with IDCANCEL.
    INT_PTR result = WindowDriver::RunModal(outer, [&] {
        WindowDriver::ClickButton(outer.GetDlgItem(IDC_OPEN)->m_hWnd);
        WindowDriver::PumpUntil([&] { return outer.innerResult != 0; });
        enabledAfterInner = outer.IsWindowEnabled() != FALSE;
        outer.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(IDOK, outer.innerResult);
    EXPECT_TRUE(outer.inner.ownerDisabledWhileOpen);
    EXPECT_TRUE(enabledAfterInner);
}

class EndsAtOnce : public CDialog {
public:
    bool shown = false;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // Ending during initialisation makes DoModal return 7 with the window never shown and
        // m_hWnd left null.
        EndDialog(7);
        return TRUE;
    }
    void OnShowWindow(BOOL show, UINT status) {
        // Only a show, not a hide, counts.
        if (show) shown = true;
        CDialog::OnShowWindow(show, status);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(EndsAtOnce, CDialog)
    ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

TEST(FrameworkApp, DialogEndedDuringInitialisationReturnsWithoutShowing) {
    auto tmpl = SmallTemplate("启动");
    EndsAtOnce dlg;
    dlg.InitModalIndirect(tmpl.Get());
    EXPECT_EQ(7, dlg.DoModal());
    EXPECT_FALSE(dlg.shown);
    EXPECT_EQ(nullptr, dlg.m_hWnd);
}

TEST(FrameworkApp, MissingTemplateFailsTheModalRun) {
    // No template exists for this id, so DoModal returns -1.
    CDialog dlg(54321);
    EXPECT_EQ(-1, dlg.DoModal());
}

class TestApp : public CWinApp {
public:
    explicit TestApp(LPCSTR name) : CWinApp(name) {}
    std::vector<std::string> steps;
    CWnd* mainDuringRun = nullptr;
    int boxResult = 0;

    // InitInstance runs its dialog modally and returns FALSE. AfxWinMain then calls ExitInstance,
    // whose 5 becomes the program's exit code.
    BOOL InitInstance() override {
        steps.push_back("init");
        tmpl = SmallTemplate("主窗口");
        CDialog dlg;
        dlg.InitModalIndirect(tmpl.Get());
        // While the dialog runs it is the main window that AfxGetMainWnd answers with. The pointer
        // is cleared before the local dialog goes out of scope.
        m_pMainWnd = &dlg;
        WindowDriver::RunModal(dlg, [&] {
            mainDuringRun = AfxGetMainWnd();
            // The box goes to the handler installed by the test, which answers IDCANCEL.
            boxResult = AfxMessageBox("扫描完成.", MB_OKCANCEL);
            dlg.EndDialog(IDOK);
        });
        m_pMainWnd = nullptr;
        return FALSE;
    }
    int ExitInstance() override {
        steps.push_back("exit");
        return 5;
    }

private:
    tst::DialogTemplate tmpl = SmallTemplate("");
};

TEST(FrameworkApp, InitInstanceReturningFalseEndsThroughExitInstance) {
    std::string caption;
    HWND owner = nullptr;
    // The handler records the caption and owner of each box, so the test can check that the
    // application's name and a window reached it.
    plm::SetMessageBoxHandler([&](void* o, const std::string&, const std::string& c, unsigned) {
        caption = c;
        owner = static_cast<HWND>(o);
        return IDCANCEL;
    });
    TestApp app("Palimor");
    // Constructing TestApp makes it the object AfxGetApp returns.
    EXPECT_EQ(&app, AfxGetApp());
    int code = AfxWinMain(::GetModuleHandleA(nullptr), nullptr, const_cast<LPSTR>(""), SW_SHOW);
    EXPECT_EQ(5, code);
    EXPECT_EQ((std::vector<std::string>{"init", "exit"}), app.steps);
    EXPECT_NE(nullptr, app.mainDuringRun);
    EXPECT_EQ(IDCANCEL, app.boxResult);
    EXPECT_EQ("Palimor", caption) << "the application's name captions its message boxes";
    EXPECT_NE(nullptr, owner);
}

} // namespace
