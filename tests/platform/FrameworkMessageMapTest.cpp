// Message maps of the framework layer: reflection of notifications, owner
// drawing and colours back to the control (and the _EX forms that let the
// parent see the notification too), command ranges, user messages, and the
// pre-translation walk through a modeless dialog while another runs modally.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/framework/Afx.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

constexpr WORD IDC_LIST = 1005;
constexpr WORD IDC_DRAWN = 1006;
constexpr WORD IDC_LABEL = 1007;
constexpr WORD IDC_FIRST = 2001;
constexpr WORD IDC_LAST = 2003;
constexpr WORD IDC_EDIT = 1001;
// A private message in the application range, answered by OnPing.
constexpr UINT WM_USER_PING = WM_APP + 5;

constexpr COLORREF kRowColour = RGB(0x33, 0x99, 0xCC);
constexpr COLORREF kButtonColour = RGB(0xCC, 0x66, 0x33);
constexpr COLORREF kLabelColour = RGB(0xF8, 0xF8, 0xF8);

// Builds a report list, an owner-drawn button, a label, three buttons with IDs 2001 to 2003 for
// the command range, an edit and OK.
tst::DialogTemplate ControlsTemplate() {
    tst::DialogTemplate t("控件", DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 260, 180);
    t.Add("SysListView32", "", IDC_LIST, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER, 5, 5, 160, 80)
        .Button("", IDC_DRAWN, 175, 5, 60, 20, BS_OWNERDRAW)
        .Static("标签", IDC_LABEL, 175, 30, 60, 20)
        .Button("一", IDC_FIRST, 5, 95, 40, 14)
        .Button("二", 2002, 50, 95, 40, 14)
        .Button("三", IDC_LAST, 95, 95, 40, 14)
        .Edit(IDC_EDIT, 5, 115, 100, 14)
        .Button("确定", IDOK, 200, 160, 50, 14, BS_DEFPUSHBUTTON);
    return t;
}

// Paints row 1 itself after the list drew it, through the reflected custom draw.
class PaintedList : public CListCtrl {
public:
    // Every draw stage the reflected handler saw, in order.
    std::vector<DWORD> stages;
    BOOL spareParentClick = TRUE;
    int clicks = 0;

protected:
    // Prepaint asks for item notifications, item prepaint asks for postpaint, and at item
    // postpaint row 1's bounds are painted over with kRowColour. All other stages keep the
    // default.
    void OnCustomDraw(NMHDR* hdr, LRESULT* result) {
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(hdr);
        stages.push_back(cd->nmcd.dwDrawStage);
        *result = CDRF_DODEFAULT;
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
            *result = CDRF_NOTIFYITEMDRAW;
        } else if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            *result = CDRF_NOTIFYPOSTPAINT;
        } else if (cd->nmcd.dwDrawStage == CDDS_ITEMPOSTPAINT && cd->nmcd.dwItemSpec == 1) {
            CRect row;
            GetItemRect(1, &row, LVIR_BOUNDS);
            CDC::FromHandle(cd->nmcd.hdc)->FillSolidRect(&row, kRowColour);
        }
    }
    // With ON_NOTIFY_REFLECT_EX the return value decides the parent's turn. TRUE keeps the click
    // from the parent's ON_NOTIFY, and FALSE passes it on.
    BOOL OnClickEx(NMHDR*, LRESULT* result) {
        ++clicks;
        *result = 0;
        return spareParentClick;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PaintedList, CListCtrl)
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, OnCustomDraw)
    ON_NOTIFY_REFLECT_EX(NM_CLICK, OnClickEx)
END_MESSAGE_MAP()

class SolidButton : public CButton {
public:
    int draws = 0;
    bool subclassed = false;

protected:
    void PreSubclassWindow() override {
        // The low four style bits hold the button type. This checks that the control is
        // owner-drawn when it gets bound.
        subclassed = (GetStyle() & 0x0F) == BS_OWNERDRAW;
        CButton::PreSubclassWindow();
    }
    // Reached through the parent's reflected WM_DRAWITEM. It fills the whole item rectangle.
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        ++draws;
        CDC::FromHandle(dis->hDC)->FillSolidRect(&dis->rcItem, kButtonColour);
    }
};

class LightLabel : public CStatic {
public:
    // Kept as a member so the handle returned from CtlColor stays valid after the call.
    CBrush brush{kLabelColour};
    int colourRequests = 0;

protected:
    // A reflected colour request. The transparent mode keeps text from painting its own
    // background, and the returned brush wins over the parent's default, as the colour test shows.
    HBRUSH CtlColor(CDC* dc, UINT ctlColor) {
        ++colourRequests;
        EXPECT_EQ(static_cast<UINT>(CTLCOLOR_STATIC), ctlColor);
        dc->SetBkMode(TRANSPARENT);
        return brush;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(LightLabel, CStatic)
    ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class ControlsDialog : public CDialog {
public:
    // Bound by DDX_Control. The base OnInitDialog runs before the rows are inserted, so m_list
    // already has its window by then.
    PaintedList m_list;
    SolidButton m_drawn;
    LightLabel m_label;
    int parentCustomDraws = 0;
    int parentClicks = 0;
    int parentDrawnClicks = 0;
    std::vector<UINT> rangeIds;
    int parentColourCalls = 0;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        DDX_Control(dx, IDC_LIST, m_list);
        DDX_Control(dx, IDC_DRAWN, m_drawn);
        DDX_Control(dx, IDC_LABEL, m_label);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        m_list.InsertColumn(0, "文件名", LVCFMT_LEFT, 150);
        m_list.InsertItem(0, "a.txt");
        m_list.InsertItem(1, "b.txt");
        m_list.InsertItem(2, "c.txt");
        return TRUE;
    }
    // The parent handlers only count calls, so the tests can see whether reflection left anything
    // to the parent.
    void OnParentCustomDraw(NMHDR*, LRESULT*) { ++parentCustomDraws; }
    void OnParentClick(NMHDR*, LRESULT*) { ++parentClicks; }
    void OnDrawnClicked() { ++parentDrawnClicks; }
    // Receives the ID of whichever button in the range was clicked.
    void OnRange(UINT id) { rangeIds.push_back(id); }
    // For example, wParam 3 and lParam 4 give 3 * 100 + 4 = 304.
    LRESULT OnPing(WPARAM wParam, LPARAM lParam) { return static_cast<LRESULT>(wParam * 100 + lParam); }
    // Counts calls, then defers to the base. The label still ends up painted with its own
    // reflected brush.
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
        ++parentColourCalls;
        return CDialog::OnCtlColor(dc, wnd, ctlColor);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ControlsDialog, CDialog)
    ON_NOTIFY(NM_CUSTOMDRAW, IDC_LIST, OnParentCustomDraw)
    ON_NOTIFY(NM_CLICK, IDC_LIST, OnParentClick)
    ON_BN_CLICKED(IDC_DRAWN, OnDrawnClicked)
    ON_COMMAND_RANGE(IDC_FIRST, IDC_LAST, OnRange)
    ON_MESSAGE(WM_USER_PING, OnPing)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

TEST(FrameworkMessageMap, ReflectedCustomDrawPaintsTheListAndSparesTheParent) {
    auto tmpl = ControlsTemplate();
    ControlsDialog dlg;
    dlg.InitModalIndirect(tmpl.Get());
    COLORREF row1 = CLR_INVALID;
    COLORREF row0 = CLR_INVALID;
    WindowDriver::RunModal(dlg, [&] {
        // The image is in window coordinates, while item rectangles are in client coordinates,
        // hence the offset below.
        tst::WindowImage image = WindowDriver::Capture(dlg.m_list.m_hWnd);
        WindowDriver::SaveScreenshot(dlg.m_hWnd, "reflected-custom-draw");
        CRect r0;
        CRect r1;
        dlg.m_list.GetItemRect(0, &r0, LVIR_BOUNDS);
        dlg.m_list.GetItemRect(1, &r1, LVIR_BOUNDS);
        // Client to window coordinates: the list has a one-pixel border.
        CRect window;
        dlg.m_list.GetWindowRect(&window);
        CPoint origin(0, 0);
        dlg.m_list.ClientToScreen(&origin);
        // The offset is the gap between window and client origins, added to every client point
        // sampled.
        int dx = origin.x - window.left;
        int dy = origin.y - window.top;
        row1 = image.At(r1.CenterPoint().x + dx, r1.CenterPoint().y + dy);
        // Row 0 is sampled 100 pixels in, inside its 150-wide column, to show it kept the list's
        // own colour.
        row0 = image.At(r0.left + 100 + dx, r0.CenterPoint().y + dy);
    });
    EXPECT_EQ(kRowColour, row1);
    EXPECT_NE(kRowColour, row0);
    ASSERT_FALSE(dlg.m_list.stages.empty());
    EXPECT_EQ(static_cast<DWORD>(CDDS_PREPAINT), dlg.m_list.stages.front());
    EXPECT_NE(dlg.m_list.stages.end(),
              std::find(dlg.m_list.stages.begin(), dlg.m_list.stages.end(), static_cast<DWORD>(CDDS_ITEMPOSTPAINT)));
    // Reflection consumed the custom draw, so the parent's ON_NOTIFY for it never ran.
    EXPECT_EQ(0, dlg.parentCustomDraws);
}

// ON_NOTIFY_REFLECT_EX: the control's answer decides whether the parent sees it.
TEST(FrameworkMessageMap, ExtendedReflectionLetsTheParentSeeTheNotificationWhenTheControlDeclines) {
    // spare TRUE should leave the parent 0 clicks, and FALSE should give it 1.
    for (BOOL spare : {TRUE, FALSE}) {
        auto tmpl = ControlsTemplate();
        ControlsDialog dlg;
        dlg.m_list.spareParentClick = spare;
        dlg.InitModalIndirect(tmpl.Get());
        WindowDriver::RunModal(dlg, [&] {
            CRect r;
            dlg.m_list.GetItemRect(2, &r, LVIR_LABEL);
            WindowDriver::ClickAt(dlg.m_list.m_hWnd, r.CenterPoint());
            WindowDriver::PumpUntil([&] { return dlg.m_list.clicks > 0; });
            // Lets a forwarded notification reach the parent before the dialog closes.
            WindowDriver::PumpPending();
        });
        EXPECT_EQ(1, dlg.m_list.clicks) << "spare " << spare;
        EXPECT_EQ(spare ? 0 : 1, dlg.parentClicks) << "spare " << spare;
    }
}

TEST(FrameworkMessageMap, OwnerDrawnButtonPaintsThroughReflectionAndStillReportsClicks) {
    auto tmpl = ControlsTemplate();
    ControlsDialog dlg;
    dlg.InitModalIndirect(tmpl.Get());
    COLORREF centre = CLR_INVALID;
    WindowDriver::RunModal(dlg, [&] {
        tst::WindowImage image = WindowDriver::Capture(dlg.m_drawn.m_hWnd);
        centre = image.At(image.Width() / 2, image.Height() / 2);
        WindowDriver::ClickButton(dlg.m_drawn.m_hWnd);
        WindowDriver::PumpUntil([&] { return dlg.parentDrawnClicks > 0; });
    });
    // Sampling the centre avoids the button's edges.
    EXPECT_TRUE(dlg.m_drawn.subclassed) << "PreSubclassWindow runs when data exchange binds the control";
    EXPECT_GT(dlg.m_drawn.draws, 0);
    EXPECT_EQ(kButtonColour, centre);
    // The BN_CLICKED command still reaches the parent even though painting was reflected.
    EXPECT_EQ(1, dlg.parentDrawnClicks);
}

TEST(FrameworkMessageMap, ReflectedControlColourWinsOverTheParentsDefault) {
    auto tmpl = ControlsTemplate();
    ControlsDialog dlg;
    dlg.InitModalIndirect(tmpl.Get());
    COLORREF corner = CLR_INVALID;
    WindowDriver::RunModal(dlg, [&] {
        tst::WindowImage image = WindowDriver::Capture(dlg.m_label.m_hWnd);
        // Sampled 2 pixels in from the bottom-right corner of the label.
        corner = image.At(image.Width() - 2, image.Height() - 2);
    });
    EXPECT_GT(dlg.m_label.colourRequests, 0);
    EXPECT_GT(dlg.parentColourCalls, 0);
    EXPECT_EQ(kLabelColour, corner);
}

TEST(FrameworkMessageMap, CommandRangesAndUserMessages) {
    auto tmpl = ControlsTemplate();
    ControlsDialog dlg;
    dlg.InitModalIndirect(tmpl.Get());
    LRESULT ping = 0;
    WindowDriver::RunModal(dlg, [&] {
        WindowDriver::ClickButton(dlg.GetDlgItem(IDC_LAST)->m_hWnd);
        WindowDriver::ClickButton(dlg.GetDlgItem(IDC_FIRST)->m_hWnd);
        // IDs are recorded in click order, last button first.
        WindowDriver::PumpUntil([&] { return dlg.rangeIds.size() == 2; });
        // SendMessage returns OnPing's result directly.
        ping = dlg.SendMessage(WM_USER_PING, 3, 4);
    });
    EXPECT_EQ((std::vector<UINT>{IDC_LAST, IDC_FIRST}), dlg.rangeIds);
    EXPECT_EQ(304, ping);
}

class CountingEdit : public CEdit {
public:
    int keys = 0;
    // Counts each key-down that reaches the edit's own pre-translation, then takes the base route.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN) ++keys;
        return CEdit::PreTranslateMessage(msg);
    }
};

class PanelDialog : public CDialog {
public:
    int swallowed = 0;
    CountingEdit m_edit;
    // Swallowing Escape keeps the dialog manager from cancelling the panel, so it stays visible.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
            ++swallowed;
            return TRUE;
        }
        return CDialog::PreTranslateMessage(msg);
    }

protected:
    // Only binds the edit, so its PreTranslateMessage override is in the walk.
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, IDC_EDIT, m_edit); }
};

// A modeless panel keeps its own key handling while another dialog runs
// modally: the walk goes from the control to the panel, each window first.
TEST(FrameworkMessageMap, ModelessDialogPreTranslatesWhileAnotherRunsModally) {
    auto panelTmpl = ControlsTemplate();
    PanelDialog panel;
    // Created modeless and shown explicitly, because the template has no WS_VISIBLE.
    ASSERT_TRUE(panel.CreateIndirect(panelTmpl.Get()));
    panel.ShowWindow(SW_SHOW);
    auto tmpl = ControlsTemplate();
    CDialog modal;
    modal.InitModalIndirect(tmpl.Get());
    bool panelOpen = false;
    WindowDriver::RunModal(modal, [&] {
        // The key targets the panel's edit while the other dialog's modal loop runs, so that loop
        // must walk from the edit up to the panel.
        WindowDriver::PressKey(panel.m_edit.m_hWnd, VK_ESCAPE);
        WindowDriver::PumpUntil([&] { return panel.swallowed > 0; });
        panelOpen = panel.IsWindowVisible() != FALSE;
    });
    EXPECT_EQ(1, panel.swallowed);
    EXPECT_EQ(1, panel.m_edit.keys) << "the control's own PreTranslateMessage runs first";
    EXPECT_TRUE(panelOpen);
    panel.DestroyWindow();
}

class TallCombo : public CComboBox {
public:
    int measures = 0;
    // Every item gets a fixed 30-pixel height. DrawItem is left empty because only measuring is
    // tested.
    void MeasureItem(LPMEASUREITEMSTRUCT mis) override {
        ++measures;
        mis->itemHeight = 30;
    }
    void DrawItem(LPDRAWITEMSTRUCT) override {}
};

// WM_MEASUREITEM goes to the parent while the combo box is being created; the
// parent hands it back to the combo box's object.
TEST(FrameworkMessageMap, MeasureItemReachesAComboBoxCreatedAtRunTime) {
    auto tmpl = ControlsTemplate();
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(tmpl.Get()));
    TallCombo combo;
    // CBS_HASSTRINGS makes the control keep the text AddString gives it.
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                             CRect(5, 5, 100, 200), &dlg, 3001));
    combo.AddString("一");
    EXPECT_GT(combo.measures, 0);
    // The control reports the height MeasureItem set.
    EXPECT_EQ(30, combo.GetItemHeight(0));
    dlg.DestroyWindow();
    EXPECT_EQ(nullptr, combo.m_hWnd) << "destroying the parent unbinds the child's object";
}

TEST(FrameworkMessageMap, TemporaryWrappersAreSharedPerHandle) {
    auto tmpl = ControlsTemplate();
    CDialog dlg;
    ASSERT_TRUE(dlg.CreateIndirect(tmpl.Get()));
    // The edit is bound to no object of its own, so GetDlgItem hands out a temporary wrapper.
    // FromHandle on the same handle then returns that same wrapper.
    CWnd* a = dlg.GetDlgItem(IDC_EDIT);
    CWnd* b = CWnd::FromHandle(::GetDlgItem(dlg.m_hWnd, IDC_EDIT));
    EXPECT_EQ(a, b);
    // A bound window maps back to its own object.
    EXPECT_EQ(&dlg, CWnd::FromHandle(dlg.m_hWnd));
    // The temporary wrapper is not a permanent binding.
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(a->m_hWnd));
    dlg.DestroyWindow();
    // Frees the temporary wrappers once the dialog is gone.
    AfxDeleteTempMaps();
}

} // namespace
