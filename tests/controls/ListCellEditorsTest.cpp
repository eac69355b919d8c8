// The list's in-place editors report the edited text to their parent; the
// sort header draws its arrow in the sorted column only.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/InPlaceCombo.h"
#include "controls/InPlaceEdit.h"
#include "controls/ListCtrlEx.h"
#include "controls/ListCtrlExSortHead.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

// This is one LVN_ENDLABELEDITA report as the host received it.
struct EndEdit {
    WPARAM wParam;
    HWND from;
    UINT_PTR id;
    int row, column;
    std::string text;
};

class EditorHost : public CDialog {
public:
    std::vector<EndEdit> edits;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            auto* info = reinterpret_cast<NMLVDISPINFOA*>(lParam);
            if (info->hdr.code == LVN_ENDLABELEDITA) {
                edits.push_back({wParam, info->hdr.hwndFrom, info->hdr.idFrom, info->item.iItem,
                                 info->item.iSubItem, std::string(info->item.pszText, info->item.cchTextMax)});
                // The report is taken here and not passed on to CDialog.
                return 0;
            }
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

class CellEditors : public ::testing::Test {
protected:
    void SetUp() override {
        tmpl = std::make_unique<tst::DialogTemplate>("编辑", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 150);
        tmpl->Button("Other", 1002, 200, 120, 60, 14);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        // The dialog is brought to the foreground and made active so that the editors can take the
        // focus that the tests check with GetFocus.
        host.SetForegroundWindow();
        host.SetActiveWindow();
        WindowDriver::PumpPending();
    }
    void TearDown() override {
        // Both editors are process-wide instances, and deleting them lets the next test start with
        // new objects.
        CInPlaceEdit::DeleteInstance();
        CInPlaceCombo::DeleteInstance();
        host.DestroyWindow();
        WindowDriver::PumpPending();
        AfxDeleteTempMaps();
    }
    // The edit ends by a key; its window closes itself afterwards.
    void EndWithKey(CWnd* editor, UINT key) {
        // The handle is saved first because the editor destroys its own window after reporting.
        // The wait ends only when the report has arrived and the window is gone.
        HWND hwnd = editor->m_hWnd;
        WindowDriver::PressKey(hwnd, key);
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return !host.edits.empty() && !IsWindow(hwnd); }));
    }

    std::unique_ptr<tst::DialogTemplate> tmpl;
    EditorHost host;
};

TEST_F(CellEditors, EditReportsTypedTextOnEnterAndTheOldTextOnEscape) {
    CInPlaceEdit* edit = CInPlaceEdit::GetInstance();
    EXPECT_EQ(edit, CInPlaceEdit::GetInstance()) << "one object for the process";
    ASSERT_TRUE(edit->StartEdit(WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 10, 150, 30), &host, 3001, 4, 2, "",
                                "old.txt"));
    EXPECT_EQ("old.txt", WindowDriver::Text(edit->m_hWnd));
    EXPECT_EQ(edit->m_hWnd, ::GetFocus());
    // StartEdit selects the initial text, so typing replaces it.
    WindowDriver::TypeText(edit->m_hWnd, "new.doc");  // replaces the selected text
    EndWithKey(edit, VK_RETURN);
    ASSERT_EQ(1u, host.edits.size());
    EXPECT_EQ("new.doc", host.edits[0].text);
    EXPECT_EQ(4, host.edits[0].row);
    EXPECT_EQ(2, host.edits[0].column);
    // hwndFrom names the parent dialog, while idFrom carries the id passed to StartEdit (3001).
    EXPECT_EQ(host.m_hWnd, host.edits[0].from) << "sent in the parent's name";
    EXPECT_EQ(3001u, host.edits[0].id) << "with the editor's own id";

    host.edits.clear();
    // The same instance starts a second edit after its window has closed.
    ASSERT_TRUE(edit->StartEdit(WS_CHILD | WS_BORDER, CRect(10, 10, 150, 30), &host, 3001, 5, 1, "", "keep.txt"));
    WindowDriver::TypeText(edit->m_hWnd, "gone");
    EndWithKey(edit, VK_ESCAPE);
    ASSERT_EQ(1u, host.edits.size());
    EXPECT_EQ("keep.txt", host.edits[0].text);
    EXPECT_EQ(5, host.edits[0].row);
}

TEST_F(CellEditors, EditWithValidCharactersRefusesOthersTypedOrPasted) {
    CInPlaceEdit* edit = CInPlaceEdit::GetInstance();
    // Only the characters in "0123456789" are let through, so typing "1a2" leaves "12".
    ASSERT_TRUE(edit->StartEdit(WS_CHILD | WS_BORDER, CRect(10, 10, 150, 30), &host, 3001, 0, 1, "0123456789", ""));
    WindowDriver::TypeText(edit->m_hWnd, "1a2");
    WindowDriver::PumpPending();
    EXPECT_EQ("12", WindowDriver::Text(edit->m_hWnd));
    WindowDriver::TypeText(edit->m_hWnd, "\b");
    WindowDriver::PumpPending();
    EXPECT_EQ("1", WindowDriver::Text(edit->m_hWnd)) << "Backspace always passes";

    // The GMEM_MOVEABLE block goes to the clipboard through SetClipboardData, so the test does not
    // free it.
    auto setClipboard = [&](const char* text) {
        ASSERT_TRUE(OpenClipboard(host.m_hWnd));
        EmptyClipboard();
        HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
        strcpy(static_cast<char*>(GlobalLock(mem)), text);
        GlobalUnlock(mem);
        SetClipboardData(CF_TEXT, mem);
        CloseClipboard();
    };
    setClipboard("3x");
    edit->SendMessage(WM_PASTE);
    // A paste is refused as a whole when any character in it is invalid, and "34" is accepted in
    // full.
    EXPECT_EQ("1", WindowDriver::Text(edit->m_hWnd)) << "a letter in the clipboard refuses the paste";
    setClipboard("34");
    edit->SendMessage(WM_PASTE);
    EXPECT_EQ("134", WindowDriver::Text(edit->m_hWnd));
    setClipboard("56");
    WindowDriver::TypeText(edit->m_hWnd, "\x16");  // Ctrl+V passes the character filter
    WindowDriver::PumpPending();
    EXPECT_EQ("13456", WindowDriver::Text(edit->m_hWnd));
}

TEST_F(CellEditors, ComboSelectsByIndexOrPrefixAndReports) {
    CStringList items;
    items.AddTail("Created time");
    items.AddTail("Modified time");
    items.AddTail("Accessed time");
    CInPlaceCombo* combo = CInPlaceCombo::GetInstance();
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST;
    // With index -1 the selection comes from the text: "Modif" is the start of "Modified time",
    // entry 1.
    ASSERT_TRUE(combo->StartEdit(style, CRect(10, 10, 160, 120), &host, 3002, 1, 3, items, "Modif", -1));
    EXPECT_EQ(3, combo->GetCount());
    EXPECT_EQ(1, combo->GetCurSel()) << "the entry the text starts";
    EXPECT_EQ(combo->m_hWnd, ::GetFocus());

    // Again while the window exists: new cell and texts, same place.
    CRect before;
    combo->GetWindowRect(&before);
    // Calling StartEdit while the window exists keeps the old position but takes the new row,
    // column and selection. Index 2 wins over the empty text and becomes the previous text,
    // "Accessed time".
    EXPECT_TRUE(combo->StartEdit(style, CRect(50, 50, 200, 160), &host, 3002, 2, 4, items, "", 2));
    CRect after;
    combo->GetWindowRect(&after);
    EXPECT_EQ(before, after);
    EXPECT_EQ(2, combo->GetRow());
    EXPECT_EQ(4, combo->GetColumn());
    EXPECT_EQ(2, combo->GetCurSel());
    EXPECT_STREQ("Accessed time", combo->GetPreviousText());

    combo->SetCurSel(0);
    // The user's SetCurSel(0) is discarded by Escape, which reports the text the cell had before.
    EndWithKey(combo, VK_ESCAPE);
    ASSERT_EQ(1u, host.edits.size());
    EXPECT_EQ("Accessed time", host.edits[0].text) << "Escape reports the text the cell had";
    EXPECT_EQ(2, host.edits[0].row);

    host.edits.clear();
    ASSERT_TRUE(combo->StartEdit(style, CRect(10, 10, 160, 120), &host, 3002, 0, 3, items, "Created time", -1));
    // Enter reports the entry selected at that moment, not the starting text.
    combo->SetCurSel(1);
    EndWithKey(combo, VK_RETURN);
    ASSERT_EQ(1u, host.edits.size());
    EXPECT_EQ("Modified time", host.edits[0].text);
}

TEST_F(CellEditors, DestroyingTheListClosesAnOpenEditor) {
    auto list = std::make_unique<CListCtrlEx>();
    ASSERT_TRUE(list->Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 40, 280, 140), &host, 1005));
    CInPlaceEdit* edit = CInPlaceEdit::GetInstance();
    // The editor's parent is the host, not the list, so its closing after the list is destroyed
    // comes from the list's destruction and not from window parentage.
    ASSERT_TRUE(edit->StartEdit(WS_CHILD | WS_BORDER, CRect(10, 10, 150, 30), &host, 3001, 0, 0, "", "x"));
    HWND hwnd = edit->m_hWnd;
    list->DestroyWindow();
    ASSERT_TRUE(WindowDriver::PumpUntil([&] { return !IsWindow(hwnd); }));
    list.reset();
}

TEST(SortHeader, ArrowOnlyInTheSortedColumn) {
    tst::DialogTemplate tmpl("排序", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 150);
    CDialog host;
    ASSERT_TRUE(host.CreateIndirect(tmpl.Get()));
    CListCtrlEx list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, CRect(0, 0, 400, 150), &host, 1005));
    // Three 120-pixel columns make the header 360 pixels wide, which fits inside the 400-pixel
    // list.
    for (int i = 0; i < 3; ++i) list.InsertColumn(i, "Head", 120, 0);
    CListCtrlExSortHead head;
    ASSERT_TRUE(head.SubclassWindow(list.GetHeaderCtrl()->m_hWnd));

    // This reads whether the column has the HDF_OWNERDRAW format bit, which is how the header
    // draws its arrow.
    auto ownerDrawn = [&](int column) {
        HDITEMA item{};
        item.mask = HDI_FORMAT;
        head.GetItem(column, &item);
        return (item.fmt & HDF_OWNERDRAW) != 0;
    };
    // COLOR_BTNSHADOW pixels are counted in the 38 columns from right - 40 to right - 3 of the
    // item, over its full height.
    auto shadowIn = [&](int column) {
        CRect rc;
        head.GetItemRect(column, &rc);
        tst::WindowImage img = WindowDriver::Capture(head.m_hWnd);
        int n = 0;
        // The arrow sits in the last three text offsets of the item.
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.right - 40; x < rc.right - 2; ++x)
                if (img.At(x, y) == GetSysColor(COLOR_BTNSHADOW)) ++n;
        return n;
    };

    EXPECT_FALSE(ownerDrawn(1));
    head.SetSortImage(1, TRUE);
    EXPECT_EQ(1, head.GetSortColumn());
    EXPECT_TRUE(ownerDrawn(1));
    EXPECT_GT(shadowIn(1), 2);
    // Moving the sort to column 2 leaves column 1 owner-drawn but with no shadow pixels in its
    // arrow area.
    head.SetSortImage(2, FALSE);
    EXPECT_TRUE(ownerDrawn(1)) << "an earlier sort column stays owner-drawn";
    EXPECT_GT(shadowIn(2), 2);
    EXPECT_EQ(0, shadowIn(1)) << "no arrow left behind";
    // The header is unsubclassed before the host is destroyed, because the head object itself
    // lives until the end of the test.
    head.UnsubclassWindow();
    host.DestroyWindow();
    AfxDeleteTempMaps();
}

} // namespace
