// The control wrappers hand the right arguments to the controls: what goes in
// through a wrapper comes back out through it (and through the raw messages
// the test harness reads).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "platform/framework/Afx.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// Fixture that gives each test a visible popup dialog to parent its controls. The dialog is built
// from an in-memory template, and that template stays a member for the whole fixture lifetime.
class ControlsHost : public ::testing::Test {
protected:
    void SetUp() override {
        // The numbers are the template's position and size in dialog units. CreateIndirect makes
        // the dialog modeless, so it exists as soon as this call returns.
        tmpl = std::make_unique<tst::DialogTemplate>("控件", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 200);
        // ASSERT in SetUp stops the test here, so no test body ever runs without a parent window.
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
    }
    void TearDown() override {
        host.DestroyWindow();
        // Frees the temporary wrapper objects handed out for raw handles during the test, such as
        // those behind GetHeaderCtrl or GetImageList, so none carry over into the next test.
        AfxDeleteTempMaps();
    }
    std::unique_ptr<tst::DialogTemplate> tmpl;
    CDialog host;
};

TEST_F(ControlsHost, TreeItemsTextsAndCheckStates) {
    CTreeCtrl tree;
    // TVS_CHECKBOXES gives every item a state image, which the loop below sets and reads back.
    ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_CHECKBOXES, CRect(0, 0, 200, 150), &host, 1004));
    // The arguments are text, image and selected image. With no parent argument the item goes at
    // the top level, so it becomes the root.
    HTREEITEM root = tree.InsertItem("C: 本地磁盘 (NTFS)", 1, 4);
    HTREEITEM a = tree.InsertItem("文档", 1, 4, root);
    // b sits under a, so deleting b later leaves a with no children.
    HTREEITEM b = tree.InsertItem("?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?_?", 2, 2, a);
    HTREEITEM c = tree.InsertItem("图片", 2, 5, root);

    EXPECT_EQ(root, tree.GetRootItem());
    EXPECT_EQ(a, tree.GetChildItem(root));
    // c was inserted under root after a, so a and c are neighbouring siblings. b is under a, not
    // in that sibling chain.
    EXPECT_EQ(c, tree.GetNextSiblingItem(a));
    EXPECT_EQ(a, tree.GetPrevSiblingItem(c));
    EXPECT_EQ(a, tree.GetParentItem(b));
    // c is the last child of root, so it has no next sibling.
    EXPECT_EQ(nullptr, tree.GetNextSiblingItem(c));
    EXPECT_STREQ("C: 本地磁盘 (NTFS)", tree.GetItemText(root));
    // The count covers every level: root, a, b and c.
    EXPECT_EQ(4u, tree.GetCount());
    int image = -1;
    int selected = -1;
    ASSERT_TRUE(tree.GetItemImage(c, image, selected));
    EXPECT_EQ(2, image);
    EXPECT_EQ(5, selected);

    // The check trees keep their state value in bits 12 to 15.
    for (UINT value : {3u, 2u, 1u}) {
        // Shifting puts the value into the state-image bits, for example 3 << 12 = 0x3000. The
        // mask limits the change to those bits, and the order 3, 2, 1 makes each pass change the
        // previous value.
        ASSERT_TRUE(tree.SetItemState(a, value << 12, TVIS_STATEIMAGEMASK));
        EXPECT_EQ(value << 12, tree.GetItemState(a, TVIS_STATEIMAGEMASK));
        // The harness reads the raw control and returns the index already shifted down, so it must
        // equal value itself.
        EXPECT_EQ(static_cast<int>(value), WindowDriver::TreeStateImage(tree.m_hWnd, a));
    }
    EXPECT_TRUE(tree.SetItemText(b, "新建文件夹"));
    // The text is read through the harness, so the check proves the control itself holds it, not
    // just the wrapper.
    EXPECT_EQ("新建文件夹", WindowDriver::TreeItemText(tree.m_hWnd, b));
    ASSERT_TRUE(tree.DeleteItem(b));
    // b was a's only child.
    EXPECT_EQ(nullptr, tree.GetChildItem(a));
    tree.SetItemData(c, 0x1234);
    EXPECT_EQ(0x1234u, tree.GetItemData(c));
    CRect rc;
    // TRUE asks for the text-only rectangle, so its centre lies on the label, which is the flag
    // checked below.
    ASSERT_TRUE(tree.GetItemRect(root, &rc, TRUE));
    UINT flags = 0;
    EXPECT_EQ(root, tree.HitTest(rc.CenterPoint(), &flags));
    EXPECT_TRUE(flags & TVHT_ONITEMLABEL);
    // Removes items at every level, so the count falls to zero.
    EXPECT_TRUE(tree.DeleteAllItems());
    EXPECT_EQ(0u, tree.GetCount());
}

TEST_F(ControlsHost, ListRowsColumnsAndLongTexts) {
    CListCtrl list;
    // LVS_REPORT is needed for columns and sub-items to exist.
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(0, 0, 280, 150), &host, 1005));
    const char* heads[] = {"文件名", "大小", "类型", "位置", "创建时间", "更改时间", "状态"};
    // InsertColumn returns the index it used. Column i is 40 + i wide, so column 3 is 43.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(i, list.InsertColumn(i, heads[i], LVCFMT_LEFT, 40 + i));
    // The column count comes from the header control that the list owns.
    EXPECT_EQ(7, list.GetHeaderCtrl()->GetItemCount());
    EXPECT_EQ(43, list.GetColumnWidth(3));
    // Row 0 gets image 1. Row 1 is inserted with no image.
    EXPECT_EQ(0, list.InsertItem(0, "a.txt", 1));
    EXPECT_EQ(1, list.InsertItem(1, "b.doc"));
    // The text is made long enough to outrun GetItemText's first buffer. The trailing non-ASCII
    // characters show that its end survives.
    std::string longName(600, 'x');
    longName += "结尾";
    ASSERT_TRUE(list.SetItemText(1, 3, longName.c_str()));
    EXPECT_STREQ(longName.c_str(), list.GetItemText(1, 3)) << "texts longer than the first buffer come back whole";
    // Column 0 holds the item's own text, not a sub-item's.
    EXPECT_EQ("b.doc", WindowDriver::ListCellText(list.m_hWnd, 1, 0));
    // Both state and mask name the two bits, so selection and focus are set together.
    ASSERT_TRUE(list.SetItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
    EXPECT_TRUE(WindowDriver::IsListRowSelected(list.m_hWnd, 1));
    // A start of -1 searches from the top. Row 1 is the only selected row.
    EXPECT_EQ(1, list.GetNextItem(-1, LVNI_SELECTED));
    UINT_PTR pos = list.GetFirstSelectedItemPosition();
    EXPECT_EQ(1, list.GetNextSelectedItem(pos));
    // After the last selected row is returned, the position drops to 0, which ends the iteration.
    EXPECT_EQ(0u, pos);
    list.SetItemData(0, 77);
    EXPECT_EQ(77u, list.GetItemData(0));
    CRect cell;
    // Columns 0 and 1 lie before sub-item 2, so its bounds start to the right of column 0's label.
    ASSERT_TRUE(list.GetSubItemRect(0, 2, LVIR_BOUNDS, cell));
    CRect column0;
    ASSERT_TRUE(list.GetItemRect(0, &column0, LVIR_LABEL));
    EXPECT_GT(cell.left, column0.left);
    // Only the format is requested. The format is masked afterwards because it can carry bits
    // other than the justification.
    LVCOLUMNA col{};
    col.mask = LVCF_FMT;
    ASSERT_TRUE(list.GetColumn(0, &col));
    EXPECT_EQ(LVCFMT_LEFT, col.fmt & LVCFMT_JUSTIFYMASK);
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    EXPECT_TRUE(list.GetExtendedStyle() & LVS_EX_FULLROWSELECT);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(0, list.GetItemCount());
}

TEST_F(ControlsHost, ImageListsGoToTheControls) {
    CImageList images;
    // Images are 16x16, 8-bit colour with a mask, room for 4 at first, growing by 1.
    ASSERT_TRUE(images.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 1));
    // A null instance loads the shared system icon, which needs no destroying.
    HICON icon = ::LoadIconA(nullptr, IDI_APPLICATION);
    EXPECT_EQ(0, images.Add(icon));
    // Add returns each new image's index, so the same icon added twice gives entries 0 and 1.
    EXPECT_EQ(1, images.Add(icon));
    EXPECT_EQ(2, images.GetImageCount());
    CListCtrl list;
    ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, CRect(0, 0, 100, 100), &host, 1005));
    // SetImageList returns the previous list, and none was set yet.
    EXPECT_EQ(nullptr, list.SetImageList(&images, LVSIL_SMALL));
    EXPECT_EQ(&images, list.GetImageList(LVSIL_SMALL)) << "the owning object answers for its handle";
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE, CRect(100, 0, 200, 100), &host, 1004));
    // Handles are compared, not objects, so the check holds whether GetImageList returns the
    // owning object or a temporary one.
    tree.SetImageList(&images, TVSIL_STATE);
    EXPECT_EQ(images.m_hImageList, tree.GetImageList(TVSIL_STATE)->m_hImageList);
}

TEST_F(ControlsHost, ComboBoxProgressAndDatePicker) {
    CComboBox combo;
    // For a drop-down list the height of 100 includes the dropped list.
    ASSERT_TRUE(combo.Create(WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 120, 100), &host, 1107));
    combo.AddString("Created time");
    combo.AddString("Modified time");
    EXPECT_EQ(2, combo.GetCount());
    // SelectString matches a prefix and searches from the start when given -1. "Modified" is a
    // prefix of the item at index 1.
    EXPECT_EQ(1, combo.SelectString(-1, "Modified"));
    CString text;
    combo.GetLBText(combo.GetCurSel(), text);
    EXPECT_STREQ("Modified time", text);
    // FindStringExact needs the whole string to match.
    EXPECT_EQ(0, combo.FindStringExact(-1, "Created time"));

    CProgressCtrl bar;
    ASSERT_TRUE(bar.Create(WS_VISIBLE, CRect(0, 120, 200, 135), &host, 1102));
    bar.SetRange(0, 100);
    bar.SetPos(42);
    EXPECT_EQ(42, bar.GetPos());
    int lower = -1;
    int upper = -1;
    bar.GetRange(lower, upper);
    EXPECT_EQ(0, lower);
    EXPECT_EQ(100, upper);

    CDateTimeCtrl picker;
    ASSERT_TRUE(picker.Create(WS_VISIBLE | DTS_SHORTDATEFORMAT, CRect(0, 140, 120, 160), &host, 1108));
    // GDT_VALID below means the picker holds a date rather than being cleared. Only the date parts
    // are compared.
    ASSERT_TRUE(picker.SetTime(CTime(2009, 3, 15, 0, 0, 0)));
    CTime chosen;
    EXPECT_EQ(static_cast<DWORD>(GDT_VALID), picker.GetTime(chosen));
    EXPECT_EQ(2009, chosen.GetYear());
    EXPECT_EQ(3, chosen.GetMonth());
    EXPECT_EQ(15, chosen.GetDay());
}

// Holds the text to stream and how far the callback has got through it.
struct Source {
    std::string text;
    size_t pos = 0;
};

// EDITSTREAM callback that copies the next chunk into buffer, advances pos and reports the byte
// count in done. Returning 0 signals success. Once the text runs out it reports 0 bytes, which
// ends the stream.
DWORD CALLBACK ReadSource(DWORD_PTR cookie, LPBYTE buffer, LONG count, LONG* done) {
    auto* s = reinterpret_cast<Source*>(cookie);
    // Caps the copy at what remains. For example, 3 bytes left with a count of 4096 copies 3.
    LONG n = static_cast<LONG>(std::min<size_t>(static_cast<size_t>(count), s->text.size() - s->pos));
    memcpy(buffer, s->text.data() + s->pos, static_cast<size_t>(n));
    s->pos += static_cast<size_t>(n);
    *done = n;
    return 0;
}

TEST_F(ControlsHost, RichEditTakesStreamedText) {
    // Loads the rich edit library so its window class exists before Create.
    ASSERT_TRUE(AfxInitRichEdit());
    CRichEditCtrl edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | ES_MULTILINE | ES_READONLY, CRect(0, 0, 200, 100), &host, 1009));
    Source source{"第一行\r\n第二行"};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
    stream.pfnCallback = ReadSource;
    // SF_TEXT streams plain text, with no RTF parsing.
    edit.StreamIn(SF_TEXT, stream);
    // The CRLF in the source splits it into two lines.
    EXPECT_EQ(2, edit.GetLineCount());
    CString shown;
    edit.GetWindowText(shown);
    // The first line starts at offset 0, and the second follows it, so its offset is positive.
    EXPECT_EQ(0, shown.Find("第一行"));
    EXPECT_GT(shown.Find("第二行"), 0);
    // FALSE uses the given colour instead of the system background colour.
    edit.SetBackgroundColor(FALSE, RGB(0xE6, 0xE6, 0xE6));
}

TEST_F(ControlsHost, ToolTipsKeepTheirTexts) {
    CButton button;
    ASSERT_TRUE(button.Create("快速扫描", WS_VISIBLE | BS_PUSHBUTTON, CRect(10, 10, 90, 40), &host, 1000));
    CToolTipCtrl tip;
    // The tooltip is created with the button as its parent.
    ASSERT_TRUE(tip.Create(&button));
    // Registers the whole button as one tool with this text, so the tool count becomes 1.
    ASSERT_TRUE(tip.AddTool(&button, "只搜索删除的文件"));
    EXPECT_EQ(1, tip.GetToolCount());
    CString text;
    tip.GetText(text, &button);
    EXPECT_STREQ("只搜索删除的文件", text);
    // Replaces the text of the same tool rather than adding a second one.
    tip.UpdateTipText("搜索所有的文件", &button);
    tip.GetText(text, &button);
    EXPECT_STREQ("搜索所有的文件", text);
    tip.Activate(TRUE);
    // A synthetic mouse move at client point (5, 5) over the button, relayed so the tip can track
    // hovering. Nothing about its effect is asserted.
    MSG msg{button.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5), 0, {0, 0}};
    tip.RelayEvent(&msg);
    tip.DestroyWindow();
}

TEST_F(ControlsHost, ButtonsStaticsAndEdits) {
    CButton check;
    // An auto check box toggles its own state when clicked.
    ASSERT_TRUE(check.Create("下次显示", WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 0, 100, 20), &host, 1085));
    check.SetCheck(BST_CHECKED);
    EXPECT_EQ(BST_CHECKED, check.GetCheck());
    // The low four bits of a button's style hold its type, so masking leaves just BS_AUTOCHECKBOX.
    EXPECT_EQ(static_cast<UINT>(BS_AUTOCHECKBOX), check.GetButtonStyle() & 0x0F);
    CStatic label;
    ASSERT_TRUE(label.Create("要恢复的文件总大小: 0 MB", WS_VISIBLE | SS_CENTERIMAGE, CRect(0, 30, 200, 50), &host, 1039));
    // Reads the raw window text, not the wrapper's copy.
    EXPECT_EQ("要恢复的文件总大小: 0 MB", WindowDriver::Text(label.m_hWnd));
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_VISIBLE | WS_BORDER | ES_MULTILINE, CRect(0, 60, 200, 120), &host, 1099));
    edit.SetWindowText("jpg\r\npng\r\n扫描");
    // The two CRLFs split the text into three lines.
    EXPECT_EQ(3, edit.GetLineCount());
    char line[16] = {};
    int n = edit.GetLine(2, line, sizeof(line) - 1);
    EXPECT_EQ("扫描", std::string(line, static_cast<size_t>(n)));
    // Selects the first three characters, "jpg". ReplaceSel then swaps them for "bmp" and keeps
    // the rest of the text.
    edit.SetSel(0, 3);
    int start = -1;
    int end = -1;
    edit.GetSel(start, end);
    EXPECT_EQ(0, start);
    EXPECT_EQ(3, end);
    edit.ReplaceSel("bmp");
    EXPECT_EQ(0, WindowDriver::Text(edit.m_hWnd).find("bmp\r\n"));
    CFont font;
    // Asks for a 14-unit high, light-weight font in the default charset.
    ASSERT_TRUE(font.CreateFont(14, 0, 0, 0, FW_LIGHT, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, 0, 0, 0, "宋体"));
    edit.SetFont(&font);
    EXPECT_EQ(&font, edit.GetFont()) << "the font's own object answers for its handle";
}

// The dynamic macros give NamedList runtime class data with CListCtrl as its base. IsKindOf then
// walks NamedList, CListCtrl and onward to CWnd.
class NamedList : public CListCtrl {
    DECLARE_DYNAMIC(NamedList)
};
IMPLEMENT_DYNAMIC(NamedList, CListCtrl)

TEST(FrameworkRuntimeClass, NamesFollowTheBaseChain) {
    NamedList list;
    // The name is the class name given to the macro.
    EXPECT_STREQ("NamedList", list.GetRuntimeClass()->m_lpszClassName);
    EXPECT_TRUE(list.IsKindOf(RUNTIME_CLASS(CListCtrl)));
    EXPECT_TRUE(list.IsKindOf(RUNTIME_CLASS(CWnd)));
    // CTreeCtrl is not on NamedList's base chain.
    EXPECT_FALSE(list.IsKindOf(RUNTIME_CLASS(CTreeCtrl)));
    CDialog dlg;
    EXPECT_FALSE(dlg.IsKindOf(RUNTIME_CLASS(CListCtrl)));
}

} // namespace
