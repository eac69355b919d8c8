// The deep scan's file-type chooser and its group page. What both offer, in
// their order and texts, and that every carved type can be ticked in them.
// The chooser: its 47 items in their order and texts, all unchecked; OK turns the ticked types
// into the engine's switches and refuses to close with none ticked; Enter,
// Escape and the arrow keys do nothing; the close box cancels without
// touching the engine. The group page, created as nothing in the program
// creates it: its layout, the group clicks, its collection and its scrolling.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "carver/DeepFileType.h"
#include "carver/DeepScanStarter.h"
#include "dialogs/DLGDeepFileChild.h"
#include "dialogs/DLGDeepFileType.h"
#include "engine/DeepScanCarver.h"
#include "engine/FoundTreeItems.h"
#include "engine/RecoveryEngine.h"
#include "tests/common/Traps.h"
#include "tests/support/DialogTemplate.h"
#include "tests/support/WindowDriver.h"

using tst::WindowDriver;

namespace {

using Switches = std::vector<int>;

Switches EngineSwitches() { return Switches(g_Engine.m_aDeepTypeEnabled, g_Engine.m_aDeepTypeEnabled + 45); }

Switches Only(std::initializer_list<int> codes) {
    Switches s(45, 0);
    for (int c : codes) s[static_cast<size_t>(c)] = 1;
    return s;
}

// The engine keeps its type switches through the carver, registered as the
// program registers it.
void PresetSwitches() {
    RegisterDeepScanCarver(&g_DeepScanStarter);
    int32_t all[45];
    for (int32_t& v : all) v = 7;
    g_Engine.SetDeepTypeFlags(all);
}

HTREEITEM FindItem(CTreeCtrl& tree, const std::string& text) {
    std::vector<HTREEITEM> pending{tree.GetRootItem()};
    while (!pending.empty()) {
        HTREEITEM item = pending.back();
        pending.pop_back();
        for (; item; item = tree.GetNextSiblingItem(item)) {
            if (std::string(tree.GetItemText(item).GetString()) == text) return item;
            pending.push_back(tree.GetChildItem(item));
        }
    }
    return nullptr;
}

void ClickBox(CTreeCtrl& tree, HTREEITEM item) {
    ASSERT_TRUE(WindowDriver::ClickTreeCheckBox(tree.m_hWnd, item));
    WindowDriver::PumpPending();
}

// What the two choosers offer, in their order: the group (0 to 5), the
// tree's text (null where the tree does not offer the type), the page's
// caption and the type's code.
struct OfferedType {
    int group;
    const char* treeText;
    const char* pageText;
    int code;
};
const OfferedType kOffered[] = {
    {0, "*.doc  (MS Word XP/2003 Documents)", "*.doc", 1},
    {0, "*.docx  (MS Word 2007 Documents)", "*.docx", 38},
    {0, "*.xls  (MS Word XP/2003 Spreadsheets)", "*.xls", 2},
    {0, "*.xlsx  (MS Word 2007 Spreadsheets)", "*.xlsx", 39},
    {0, "*.ppt  (MS Word XP/2003 Presentations)", "*.ppt", 3},
    {0, "*.pptx  (MS Word 2007 Presentations)", "*.pptx", 40},
    {0, "*.pst  (MS outlook Data Files)", "*.pst", 30},
    {1, "*.jpg  (JPEG Images)", "*.jpg", 14},
    {1, "*.gif  (GIF Animated Images)", "*.gif", 15},
    {1, "*.png  (Portable Network Graphics)", "*.png", 18},
    {1, "*.bmp  (Bitmap Images)", "*.bmp", 19},
    {1, "*.cur  (Cursor Files)", "*.cur", 20},
    {1, "*.ico  (Icon Files)", "*.ico", 21},
    {1, "*.emf  (EMF Files)", "*.emf", 17},
    {1, "*.wmf  (Windows Meta Files)", "*.wmf", 16},
    {1, "*.tif  (TIFF Images)", "*.tif", 37},
    {2, "*.mp3  (Digital Audio)", "*.mp3", 25},
    {2, "*.wma  (Windows Media Audio Files)", "*.wma", 23},
    {2, "*.mid  (MIDI Sequence)", "*.mid", 27},
    {2, "*.wav  (Wave Sound)", "*.wav", 28},
    {3, "*.mov  (Quick Time File Format)", "*.mov", 26},
    {3, "*.mp4  (MPEG-4 Files)", "*.mp4", 7},
    {3, "*.avi  (Video Clip)", "*.avi", 29},
    {3, "*.wmv  (Windows Media Audio/Video Files)", "*.wmv", 24},
    {3, "*.3gp4  (3gp4 Files)", "*.3gp4", 33},
    {4, "*.zip  (Compressed(zipped) Folder)", "*.zip", 8},
    {4, "*.rar (WinRAR Compressed Files)", "*.rar", 9},
    {4, "*.cab  (Cabinet Files)", "*.cab", 10},
    {4, "*.jar  (JAR Files)", "*.jar", 22},
    {5, "*.vsd  (VSD Files)", "*.vsd", 4},
    {5, "*.flv (FLV Files)", "*.flv", 5},
    {5, "*.ani  (Animated Cursor)", "*.ani", 6},
    {5, "*.max  (MAX Files)", "*.max", 11},
    {5, "*.3ds (3DS Files)", "*.3ds", 12},
    {5, "*.cdr  (CorelDraw Files)", "*.cdr", 13},
    {5, "*.msi  (Windows Installer Package)", "*.msi", 31},
    {5, nullptr, "*.htm", 32},
    {5, "*.hlp  (Help Files)", "*.hlp", 34},
    {5, "*.chm  (Compiled HTML Help Files)", "*.chm", 35},
    {5, "*.swf  (Shockwave Flash Object)", "*.swf", 36},
    {5, "*.ma  (MAYA Files)", "*.ma", 41},
};

// The rows behind both choosers (what OK and the page's collection look a
// ticked text up in) are the table above, group by group.
TEST(DeepFileType, ChooserRowsInTheirOrder) {
    using Row = std::tuple<int, std::string, int>;
    std::vector<Row> tree, page, expectedTree, expectedPage;
    for (const OfferedType& o : kOffered) {
        if (o.treeText) expectedTree.emplace_back(o.group, o.treeText, o.code);
        expectedPage.emplace_back(o.group, o.pageText, o.code);
    }
    for (int g = 0; g < CDLGDeepFileType::kGroupCount; ++g)
        for (int i = 0; i < CDLGDeepFileType::kGroups[g].count; ++i)
            tree.emplace_back(g, CDLGDeepFileType::kGroups[g].rows[i].text, CDLGDeepFileType::kGroups[g].rows[i].code);
    for (int g = 0; g < CDLGDeepFileChild::kGroupCount; ++g)
        for (int i = 0; i < CDLGDeepFileChild::kGroups[g].count; ++i)
            page.emplace_back(g, CDLGDeepFileChild::kGroups[g].types[i].text, CDLGDeepFileChild::kGroups[g].types[i].code);
    EXPECT_EQ(expectedTree, tree);
    EXPECT_EQ(expectedPage, page);
    EXPECT_EQ(40, CDLGDeepFileType::kTypeCount);
    EXPECT_EQ(41, CDLGDeepFileChild::kTypeCount);
}

// Every carved type can be ticked: the page offers each type of the table
// once, the tree each but htm, and neither offers a code outside the table.
TEST(DeepFileType, ChoosersOfferEveryCarvedType) {
    std::vector<int> inTree(kDeepLastType + 1), inPage(kDeepLastType + 1);
    auto count = [](std::vector<int>& seen, DeepFileType code) {
        ASSERT_NE(nullptr, DeepType(code)) << code;
        ++seen[static_cast<size_t>(code)];
    };
    for (const auto& g : CDLGDeepFileType::kGroups)
        for (int i = 0; i < g.count; ++i) count(inTree, g.rows[i].code);
    for (const auto& g : CDLGDeepFileChild::kGroups)
        for (int i = 0; i < g.count; ++i) count(inPage, g.types[i].code);
    for (int code = kDeepFirstType; code <= kDeepLastType; ++code) {
        EXPECT_EQ(code == kDeepHtm ? 0 : 1, inTree[static_cast<size_t>(code)]) << DeepType(code)->ext;
        EXPECT_EQ(1, inPage[static_cast<size_t>(code)]) << DeepType(code)->ext;
    }
}

TEST(DeepFileType, ItemsInOrderAllUnchecked) {
    CDLGDeepFileType dlg;
    WindowDriver::RunModal(dlg, [&] {
        EXPECT_EQ("请选择你要恢复的文件类型", WindowDriver::Text(dlg.m_hWnd));
        CTreeCtrl& tree = dlg.Tree();
        EXPECT_EQ(47u, tree.GetCount());
        std::vector<std::string> texts, expected{CDLGDeepFileType::kRootText};
        int types = 0;
        for (const auto& g : CDLGDeepFileType::kGroups) {
            expected.push_back(g.text);
            for (int i = 0; i < g.count; ++i, ++types) expected.push_back(g.rows[i].text);
        }
        EXPECT_EQ(40, types);
        HTREEITEM root = tree.GetRootItem();
        ASSERT_NE(nullptr, root);
        EXPECT_EQ(nullptr, tree.GetNextSiblingItem(root)) << "one root";
        texts.push_back(tree.GetItemText(root).GetString());
        for (HTREEITEM g = tree.GetChildItem(root); g; g = tree.GetNextSiblingItem(g)) {
            texts.push_back(tree.GetItemText(g).GetString());
            EXPECT_TRUE(tree.GetItemState(g, TVIS_EXPANDED) & TVIS_EXPANDED);
            for (HTREEITEM t = tree.GetChildItem(g); t; t = tree.GetNextSiblingItem(t)) {
                texts.push_back(tree.GetItemText(t).GetString());
                EXPECT_EQ(kCheckUnchecked, GetCheckImage(tree, t));
            }
        }
        EXPECT_EQ(expected, texts);
        EXPECT_EQ("Office Files   *.*", texts[1]);
        EXPECT_EQ("*.rar (WinRAR Compressed Files)", texts[32]);
        EXPECT_EQ("怎么恢复其他的文件类型?", WindowDriver::Text(dlg.Link().m_hWnd));
        EXPECT_EQ(CString("mailto:support@palimor.com"), dlg.Link().GetURL());
        EXPECT_TRUE(dlg.Link().GetUnderline());
        EXPECT_EQ("通过扫描文件标志,深度扫描提供了更有效的文件恢复功能(支持41种文件).",
                  WindowDriver::Text(dlg.GetDlgItem(IDC_TYPE_DESCRIPTION)->m_hWnd));
        WindowDriver::SaveScreenshot(dlg.m_hWnd, "deep_file_type");
        dlg.EndDialog(IDCANCEL);
    });
}

// What OK writes into the engine for a choice, and whether it closes.
TEST(DeepFileType, OkWritesTheTickedTypes) {
    struct Case {
        std::vector<std::string> ticked;
        Switches switches;
    };
    Switches all(45, 0);
    for (int c = 1; c <= 41; ++c) all[static_cast<size_t>(c)] = c == 32 ? 0 : 1;
    const Case cases[] = {
        {{"支持的文件格式"}, all},
        {{"*.docx  (MS Word 2007 Documents)"}, Only({38})},
        {{"Compressed Files   *.*", "*.wmv  (Windows Media Audio/Video Files)"}, Only({8, 9, 10, 22, 24})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticked[0]);
        PresetSwitches();
        CDLGDeepFileType dlg;
        const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
            for (const std::string& text : c.ticked) {
                HTREEITEM item = FindItem(dlg.Tree(), text);
                ASSERT_NE(nullptr, item) << text;
                ClickBox(dlg.Tree(), item);
            }
            WindowDriver::ClickButton(dlg.GetDlgItem(IDOK)->m_hWnd);
            WindowDriver::PumpPending();
        });
        EXPECT_EQ(IDOK, result);
        EXPECT_EQ(c.switches, EngineSwitches());
    }
}

// Nothing ticked: the message, the dialog stays and the switches are all 0.
// Enter, Escape and the arrows do nothing; Space ticks; the close box cancels
// and leaves the engine as it was.
TEST(DeepFileType, RefusalKeysAndCloseBox) {
    PresetSwitches();
    CDLGDeepFileType dlg;
    tst::BoxRecorder boxes(IDOK);
    const INT_PTR result = WindowDriver::RunModal(dlg, [&] {
        WindowDriver::ClickButton(dlg.GetDlgItem(IDOK)->m_hWnd);
        WindowDriver::PumpPending();
        ASSERT_EQ(1u, boxes.Boxes().size());
        EXPECT_EQ("请至少选择一种要恢复的文件类型", boxes.Boxes()[0].text);
        EXPECT_EQ("注意", boxes.Boxes()[0].caption);
        EXPECT_EQ(static_cast<unsigned>(MB_OK | MB_ICONINFORMATION), boxes.Boxes()[0].type);
        EXPECT_TRUE(dlg.IsWindowVisible());
        EXPECT_EQ(Switches(45, 0), EngineSwitches());

        CTreeCtrl& tree = dlg.Tree();
        HTREEITEM docx = FindItem(tree, "*.docx  (MS Word 2007 Documents)");
        tree.SelectItem(docx);
        tree.SetFocus();
        for (UINT key : {VK_RETURN, VK_ESCAPE, VK_UP, VK_DOWN}) WindowDriver::PressKey(tree.m_hWnd, key);
        WindowDriver::PumpPending();
        EXPECT_TRUE(dlg.IsWindowVisible());
        EXPECT_EQ(docx, tree.GetSelectedItem()) << "the arrows do not move the selection";
        WindowDriver::PressKey(tree.m_hWnd, VK_SPACE);
        WindowDriver::PumpPending();
        EXPECT_EQ(kCheckChecked, GetCheckImage(tree, docx));
        EXPECT_EQ(kCheckPartly, GetCheckImage(tree, tree.GetRootItem()));

        PresetSwitches();
        dlg.PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        WindowDriver::PumpPending();
    });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(Switches(45, 7), EngineSwitches()) << "the close box leaves the engine alone";
}

// The group page, made as a child of a window (nothing in the program does so).
class GroupPage : public ::testing::Test {
protected:
    void SetUp() override {
        tmpl = std::make_unique<tst::DialogTemplate>("分组", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 300, 300);
        ASSERT_TRUE(host.CreateIndirect(tmpl->Get()));
        ASSERT_TRUE(page.Create(IDD_DEEP_FILE_CHILD, &host));
        page.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
        EXPECT_EQ(1, page.LayoutState());
        EXPECT_EQ(1, page.IsNothingChosen());
        ASSERT_TRUE(WindowDriver::PumpUntil([&] { return page.LayoutState() == 2; }));
        ASSERT_TRUE(WindowDriver::PumpUntil([&] {
            for (int i = 0; i < CDLGDeepFileChild::kTypeCount; ++i)
                if (page.Type(i).IsBoxPending()) return false;
            for (int g = 0; g < CDLGDeepFileChild::kGroupCount; ++g)
                if (page.Group(g).IsBoxPending()) return false;
            return true;
        }));
    }
    void TearDown() override {
        page.DestroyWindow();
        host.DestroyWindow();
        AfxDeleteTempMaps();
    }
    CRect PlaceOf(CWnd& wnd) {
        CRect r;
        wnd.GetWindowRect(&r);
        page.ScreenToClient(&r);
        return r;
    }
    std::unique_ptr<tst::DialogTemplate> tmpl;
    CDialog host;
    CDLGDeepFileChild page;
};

TEST_F(GroupPage, LayoutClicksCollectionAndScroll) {
    const int groupTops[] = {20, 93, 166, 239, 312, 385};
    const int widths[] = {200, 100, 100, 130, 150, 130};
    int first = 0;
    for (int g = 0; g < CDLGDeepFileChild::kGroupCount; ++g) {
        EXPECT_EQ(CRect(20, groupTops[g], 20 + widths[g], groupTops[g] + 20), PlaceOf(page.Group(g))) << g;
        EXPECT_EQ(CRect(20, groupTops[g] + 25, 76, groupTops[g] + 43), PlaceOf(page.Type(first))) << g;
        first += CDLGDeepFileChild::kGroups[g].count;
    }
    // Every type label's caption, in creation order.
    for (int i = 0; i < CDLGDeepFileChild::kTypeCount; ++i)
        EXPECT_STREQ(kOffered[i].pageText, page.Type(i).GetCaption()) << i;
    // The last group's second row: "*.chm", "*.swf", "*.ma".
    EXPECT_EQ(CRect(20, 438, 76, 456), PlaceOf(page.Type(38)));
    EXPECT_STREQ("*.chm", page.Type(38).GetCaption());
    EXPECT_EQ(CRect(172, 438, 228, 456), PlaceOf(page.Type(40)));
    EXPECT_EQ(IDC_TYPE_ZIP, page.Type(25).GetDlgCtrlID());
    EXPECT_STREQ("*.zip", page.Type(25).GetCaption());
    EXPECT_STREQ("其他文件   *.*  ", page.Group(5).GetCaption());

    // "压缩文件": a click checks its four types, a second one clears them.
    for (int expected : {1, 0}) {
        WindowDriver::ClickAt(page.Group(4).m_hWnd, POINT{60, 10});
        WindowDriver::PumpPending();
        for (int i = 25; i < 29; ++i) EXPECT_EQ(expected, page.Type(i).GetCheck()) << page.Type(i).GetCaption();
        EXPECT_EQ(0, page.Type(24).GetCheck());
    }

    // Only "*.htm": code 32 alone.
    page.Type(36).SetCheck(true);
    EXPECT_STREQ("*.htm", page.Type(36).GetCaption());
    PresetSwitches();
    page.CollectPageTypes();
    EXPECT_EQ(Only({32}), EngineSwitches());
    EXPECT_EQ(0, page.IsNothingChosen());

    // Every type label checked: every carved type's switch.
    for (int i = 0; i < CDLGDeepFileChild::kTypeCount; ++i) page.Type(i).SetCheck(true);
    page.CollectPageTypes();
    Switches all(45, 0);
    for (int c = 1; c <= 41; ++c) all[static_cast<size_t>(c)] = 1;
    EXPECT_EQ(all, EngineSwitches());

    // Scrolling in units of 5 pixels within 0..maximum.
    struct Scroll {
        int raw, position;
        UINT code;
        int expected;
    };
    const Scroll scrolls[] = {{10, 10, SB_LINEDOWN, 10}, {10, 3, SB_PAGEUP, 0}, {10, 3, SB_PAGEDOWN, 10},
                              {10, 3, SB_LINEUP, 2},     {10, 3, SB_BOTTOM, 10}, {0, 0, SB_PAGEDOWN, 0},
                              {-4, 0, SB_LINEDOWN, 0},   {10, 4, SB_TOP, 0},     {10, 4, SB_ENDSCROLL, 4}};
    for (const Scroll& s : scrolls) {
        page.SetScrollState(s.raw, s.position);
        page.SendMessage(WM_VSCROLL, MAKEWPARAM(s.code, 0), 0);
        EXPECT_EQ(s.expected, page.ScrollPosition()) << s.raw << " " << s.position << " " << s.code;
        EXPECT_EQ(s.expected, ::GetScrollPos(page.m_hWnd, SB_VERT));
    }
}

} // namespace
