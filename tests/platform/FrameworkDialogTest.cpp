// Dialogs of the framework layer run from in-memory templates: the modal
// loop's key routing, timers, data exchange, message boxes through the seam
// and GBK window texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/MessageBoxSeam.h"
#include "platform/framework/Afx.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// The control IDs are shared by BasicTemplate and the exchange and asking dialogs.
constexpr WORD IDC_NAME = 1001;
constexpr WORD IDC_ALL = 1002;
constexpr WORD IDC_COUNT = 1003;

// Builds the name edit, an auto check box, the count edit, OK as the default push button, and
// Cancel. OK being the default is what makes Enter end the dialog with IDOK.
tst::DialogTemplate BasicTemplate(const std::string& caption = "数据恢复") {
    tst::DialogTemplate t(caption, DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 10, 10, 220, 110);
    t.Edit(IDC_NAME, 10, 10, 120, 14)
        .Button("全部", IDC_ALL, 10, 30, 80, 12, BS_AUTOCHECKBOX)
        .Edit(IDC_COUNT, 10, 46, 60, 14)
        .Button("确定", IDOK, 100, 86, 50, 14, BS_DEFPUSHBUTTON)
        .Button("取消", IDCANCEL, 160, 86, 50, 14);
    // Returned by value. Each test keeps its copy in a local that lives while the dialog runs from
    // Get().
    return t;
}

// Records every message box instead of showing it, answering with `answer`.
struct BoxRecorder {
    struct Box {
        HWND owner;
        std::string text;
        std::string caption;
        unsigned type;
    };
    std::vector<Box> boxes;
    // The handler captures this, so every box lands in this object's vector and gets answer back.
    // Tests that expect boxes build a recorder before running the dialog.
    explicit BoxRecorder(int answer) {
        plm::SetMessageBoxHandler([this, answer](void* owner, const std::string& text, const std::string& caption,
                                                 unsigned type) {
            // The owner arrives as void* and is cast back to the window handle it carries.
            boxes.push_back(Box{static_cast<HWND>(owner), text, caption, type});
            return answer;
        });
    }
};

class SwallowingDialog : public CDialog {
public:
    int swallowed = 0;
    // Returning TRUE for Enter and Escape key-downs keeps them from being dispatched, so the
    // dialog manager never sees them. All other messages take the base route.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) {
            ++swallowed;
            return TRUE;
        }
        return CDialog::PreTranslateMessage(msg);
    }
};

TEST(FrameworkDialog, PreTranslateMessageSeesKeysBeforeTheDialogManager) {
    auto tmpl = BasicTemplate();
    SwallowingDialog dlg;
    // Only records the template. The window comes into being when the modal run starts.
    dlg.InitModalIndirect(tmpl.Get());
    bool openAfterKeys = false;
    // The lambda runs while the modal loop is active. RunModal returns the dialog's end code.
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        HWND edit = dlg.GetDlgItem(IDC_NAME)->m_hWnd;
        ::SetFocus(edit);
        WindowDriver::PressKey(edit, VK_RETURN);
        WindowDriver::PressKey(edit, VK_ESCAPE);
        // Delivers the queued key messages before the visibility check, so the check sees their
        // effect.
        WindowDriver::PumpPending();
        openAfterKeys = dlg.IsWindowVisible() != FALSE;
        // The run is ended with OK, so the result cannot come from the swallowed keys.
        WindowDriver::ClickButton(dlg.GetDlgItem(IDOK)->m_hWnd);
        WindowDriver::PumpUntil([&] { return !dlg.IsWindowVisible(); });
    });
    EXPECT_TRUE(openAfterKeys);
    // One Enter and one Escape key-down. Key-ups are not counted.
    EXPECT_EQ(2, dlg.swallowed);
    EXPECT_EQ(IDOK, result);
}

// Without a PreTranslateMessage of its own, a dialog's keys reach the dialog
// manager through the framework's loop: Enter presses the default button,
// Escape cancels.
TEST(FrameworkDialog, KeysReachTheDialogManagerThroughTheModalLoop) {
    struct Case {
        UINT key;
        INT_PTR expected;
    };
    for (const Case& c : {Case{VK_RETURN, IDOK}, Case{VK_ESCAPE, IDCANCEL}}) {
        // Each case gets a fresh template and dialog, because the previous dialog has already
        // ended.
        auto tmpl = BasicTemplate();
        CDialog dlg;
        dlg.InitModalIndirect(tmpl.Get());
        INT_PTR result = WindowDriver::RunModal(dlg, [&] {
            HWND edit = dlg.GetDlgItem(IDC_NAME)->m_hWnd;
            ::SetFocus(edit);
            // Enter presses the template's default button, IDOK. Escape maps to IDCANCEL.
            WindowDriver::PressKey(edit, c.key);
            WindowDriver::PumpUntil([&] { return !dlg.IsWindowVisible(); });
        });
        EXPECT_EQ(c.expected, result) << "key " << c.key;
    }
}

class TimerDialog : public CDialog {
public:
    int ticks = 0;

protected:
    // The base runs first. Timer 1 fires every 10 ms, and returning TRUE leaves the default focus
    // to the system.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetTimer(1, 10);
        return TRUE;
    }
    void OnTimer(UINT_PTR id) {
        // The timer is killed before EndDialog, so no tick can arrive before the window closes and
        // ticks stops at exactly 3.
        if (id == 1 && ++ticks == 3) {
            KillTimer(1);
            EndDialog(42);
        }
        CDialog::OnTimer(id);
    }
    // OnTimer is reached only through the map entry ON_WM_TIMER, not by a virtual call.
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TimerDialog, CDialog)
    ON_WM_TIMER()
END_MESSAGE_MAP()

TEST(FrameworkDialog, TimerHandlerEndsTheDialog) {
    auto tmpl = BasicTemplate();
    TimerDialog dlg;
    dlg.InitModalIndirect(tmpl.Get());
    // The lambda only waits. The timer handler is what ends the dialog.
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        WindowDriver::PumpUntil([&] { return !dlg.IsWindowVisible(); });
    });
    EXPECT_EQ(42, result);
    EXPECT_EQ(3, dlg.ticks);
}

class ExchangeDialog : public CDialog {
public:
    CString m_name = "恢复文件";
    int m_all = 1;
    int m_count = 7;
    // Plain CWnd bound to the name edit by DDX_Control. It stays unbound until the exchange runs.
    CWnd m_nameBox;

protected:
    // Runs both ways: it fills the controls when the dialog initialises and reads them back on OK.
    // DDX_Control binds m_nameBox to the same edit whose text is exchanged.
    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        DDX_Control(dx, IDC_NAME, m_nameBox);
        DDX_Text(dx, IDC_NAME, m_name);
        DDX_Check(dx, IDC_ALL, m_all);
        // The integer exchange converts between text and int. Text that will not convert makes it
        // fail, as the next test shows.
        DDX_Text(dx, IDC_COUNT, m_count);
    }
};

TEST(FrameworkDialog, DataExchangeFillsControlsAndReadsThemBackOnOk) {
    auto tmpl = BasicTemplate();
    ExchangeDialog dlg;
    dlg.InitModalIndirect(tmpl.Get());
    std::string shownName;
    bool shownChecked = false;
    std::string shownCount;
    bool bound = false;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        // The binding is checked while the dialog is still open.
        bound = dlg.m_nameBox.m_hWnd == dlg.GetDlgItem(IDC_NAME)->m_hWnd;
        shownName = WindowDriver::Text(dlg.GetDlgItem(IDC_NAME)->m_hWnd);
        shownChecked = WindowDriver::IsChecked(dlg.GetDlgItem(IDC_ALL)->m_hWnd);
        shownCount = WindowDriver::Text(dlg.GetDlgItem(IDC_COUNT)->m_hWnd);
        dlg.SetDlgItemText(IDC_NAME, "新的名字");
        dlg.CheckDlgButton(IDC_ALL, BST_UNCHECKED);
        // The spaces around 12 are tolerated, and the value reads back as 12.
        dlg.SetDlgItemText(IDC_COUNT, " 12 ");
        WindowDriver::ClickButton(dlg.GetDlgItem(IDOK)->m_hWnd);
        WindowDriver::PumpUntil([&] { return !dlg.IsWindowVisible(); });
    });
    EXPECT_TRUE(bound);
    EXPECT_EQ("恢复文件", shownName);
    EXPECT_TRUE(shownChecked);
    EXPECT_EQ("7", shownCount);
    EXPECT_EQ(IDOK, result);
    EXPECT_STREQ("新的名字", dlg.m_name);
    EXPECT_EQ(0, dlg.m_all);
    EXPECT_EQ(12, dlg.m_count);
    EXPECT_EQ(nullptr, dlg.m_nameBox.m_hWnd) << "the control's object is unbound when the dialog ends";
}

TEST(FrameworkDialog, ANumberThatDoesNotConvertKeepsTheDialogOpen) {
    // Answering IDOK dismisses the conversion error box immediately.
    BoxRecorder boxes(IDOK);
    auto tmpl = BasicTemplate();
    ExchangeDialog dlg;
    dlg.InitModalIndirect(tmpl.Get());
    bool openAfterOk = false;
    bool focusOnCount = false;
    INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        // "12abc" fails the integer conversion, so OK must keep the dialog open.
        dlg.SetDlgItemText(IDC_COUNT, "12abc");
        WindowDriver::ClickButton(dlg.GetDlgItem(IDOK)->m_hWnd);
        WindowDriver::PumpUntil([&] { return !boxes.boxes.empty(); });
        // Lets the focus change that follows the box settle before focus is read.
        WindowDriver::PumpPending();
        openAfterOk = dlg.IsWindowVisible() != FALSE;
        focusOnCount = ::GetFocus() == dlg.GetDlgItem(IDC_COUNT)->m_hWnd;
        // A negative number converts, so this OK ends the dialog with m_count at -3.
        dlg.SetDlgItemText(IDC_COUNT, "-3");
        WindowDriver::ClickButton(dlg.GetDlgItem(IDOK)->m_hWnd);
        WindowDriver::PumpUntil([&] { return !dlg.IsWindowVisible(); });
    });
    EXPECT_TRUE(openAfterOk);
    EXPECT_EQ(1u, boxes.boxes.size());
    EXPECT_TRUE(focusOnCount) << "the control that failed gets the focus";
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(-3, dlg.m_count);
}

class AskingDialog : public CDialog {
public:
    int answer = 0;

protected:
    // The member MessageBox passes the dialog as owner, which is why the owner checked below is
    // non-null.
    void OnAll() { answer = MessageBox("确定要清除扫描结果吗?", "注意", MB_YESNO | MB_ICONQUESTION); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(AskingDialog, CDialog)
    ON_BN_CLICKED(IDC_ALL, OnAll)
END_MESSAGE_MAP()

TEST(FrameworkDialog, MessageBoxGoesThroughTheSeam) {
    BoxRecorder boxes(IDYES);
    auto tmpl = BasicTemplate();
    AskingDialog dlg;
    dlg.InitModalIndirect(tmpl.Get());
    WindowDriver::RunModal(dlg, [&] {
        WindowDriver::ClickButton(dlg.GetDlgItem(IDC_ALL)->m_hWnd);
        WindowDriver::PumpUntil([&] { return dlg.answer != 0; });
    });
    EXPECT_EQ(IDYES, dlg.answer);
    ASSERT_EQ(1u, boxes.boxes.size());
    EXPECT_EQ("确定要清除扫描结果吗?", boxes.boxes[0].text);
    EXPECT_EQ("注意", boxes.boxes[0].caption);
    EXPECT_EQ(static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION), boxes.boxes[0].type);
    EXPECT_NE(nullptr, boxes.boxes[0].owner);

    // AfxMessageBox reaches the same seam. Its owner is not checked.
    EXPECT_EQ(IDYES, AfxMessageBox("扫描完成.", MB_YESNO));
    ASSERT_EQ(2u, boxes.boxes.size());
    EXPECT_EQ("扫描完成.", boxes.boxes[1].text);
}

TEST(FrameworkDialog, ChineseWindowTextsRoundTripAsGbk) {
    auto tmpl = BasicTemplate("分区深度扫描");
    CDialog dlg;
    // Modeless creation, so texts can be read without running a modal loop.
    ASSERT_TRUE(dlg.CreateIndirect(tmpl.Get()));
    CString caption;
    dlg.GetWindowText(caption);
    EXPECT_STREQ("分区深度扫描", caption);

    CWnd* edit = dlg.GetDlgItem(IDC_NAME);
    edit->SetWindowText("要恢复的文件大小: 0 MB");
    CString text;
    edit->GetWindowText(text);
    EXPECT_STREQ("要恢复的文件大小: 0 MB", text);
    // The system reads the bytes as GBK, not as some other code page.
    wchar_t wide[64] = {};
    ::GetWindowTextW(edit->m_hWnd, wide, 64);
    EXPECT_EQ(std::wstring(L"要恢复的文件大小: 0 MB"), std::wstring(wide));
    dlg.DestroyWindow();
    // DestroyWindow leaves the object unbound.
    EXPECT_EQ(nullptr, dlg.m_hWnd);
}

} // namespace
