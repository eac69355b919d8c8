/*
 * Builds the deep scan's file-type chooser. OnInitDialog makes the brushes, the description line
 * and the check-state image list. FillTypeTree then places the tree and the link and fills the
 * tree from the kGroups table, with every item unchecked. Because kGroups and the tree share the
 * type texts, CollectSelectedTypes can map each ticked leaf back to its type by its text and write
 * the engine's switch array. OnOK closes the dialog only when that walk finds a ticked type, and
 * the paint handlers draw an upper band, a one-pixel line and a lower band.
 */
#include "dialogs/DLGDeepFileType.h"

#include <cstring>

#include "common/WebPages.h"
#include "dialogs/DialogKeys.h"
#include "dialogs/DialogLook.h"
#include "engine/FoundTreeItems.h"
#include "engine/RecoveryEngine.h"

BEGIN_MESSAGE_MAP(CDLGDeepFileType, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_DESTROY()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

namespace {

constexpr char kDescription[] = "通过扫描文件标志,深度扫描提供了更有效的文件恢复功能(支持41种文件).";
constexpr char kLinkText[] = "怎么恢复其他的文件类型?";
constexpr char kNothingTicked[] = "请至少选择一种要恢复的文件类型";

// The tree's rows of each group: the types whose row in the list of carved
// types (engine/DeepTypeList.h) has a tree text, in the list's order.
template <DeepChooserGroup G>
constexpr auto kRowsOf = DeepChoices<CDLGDeepFileType::TypeRow, &DeepTypeRow::treeText, G>();

// The group's rows live in the kRowsOf variable for G, so the pointer kept in TypeGroup stays
// valid for the life of the program; the size is narrowed to int for the loops that read it.
template <DeepChooserGroup G>
constexpr CDLGDeepFileType::TypeGroup GroupOf(const char* text) {
    return {text, kRowsOf<G>.data(), static_cast<int>(kRowsOf<G>.size())};
}

} // namespace

// The order here is the order of the groups under the tree's root, and the order in which OK
// searches for a ticked text.
const CDLGDeepFileType::TypeGroup CDLGDeepFileType::kGroups[kGroupCount] = {
    GroupOf<DeepChooserGroup::Office>("Office Files   *.*"),
    GroupOf<DeepChooserGroup::Pictures>("Pictures   *.*"),
    GroupOf<DeepChooserGroup::Music>("Musics   *.*"),
    GroupOf<DeepChooserGroup::Video>("Video/Films   *.*"),
    GroupOf<DeepChooserGroup::Compressed>("Compressed Files   *.*"),
    GroupOf<DeepChooserGroup::Other>("Other Files   *.*"),
};

CDLGDeepFileType::CDLGDeepFileType(CWnd* parent) : CDialog(IDD, parent) {}

CDLGDeepFileType::~CDLGDeepFileType() = default;

void CDLGDeepFileType::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_TYPE_TREE, m_tree);
    DDX_Control(dx, IDC_TYPE_LINK, m_link);
    DDX_Control(dx, IDOK, m_btnOK);
    DDX_Control(dx, IDCANCEL, m_btnCancel);
}

BOOL CDLGDeepFileType::OnInitDialog() {
    CDialog::OnInitDialog();
    m_brUpper.CreateSolidBrush(kDialogUpper);
    m_brLower.CreateSolidBrush(kDialogLower);
    m_brLine.CreateSolidBrush(kDialogLine);
    m_brDescription.CreateSolidBrush(kDialogUpper);
    m_fontDescription.CreateFont(15, 0, 0, 0, 300, 0, 0, 0, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS, CLIP_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, DEFAULT_PITCH, "宋体");
    CRect c;
    GetClientRect(&c);
    m_stDescription.Create(kDescription, WS_CHILD | WS_VISIBLE | SS_NOTIFY,
                           CRect(c.left + 2, c.top + 2, c.right - 2, c.top + 52), this, IDC_TYPE_DESCRIPTION);
    m_stDescription.SetFont(&m_fontDescription);
    // Each state image is 13 pixels wide and white is masked out; installing the list as the
    // tree's state list is what lets SetCheckImage and GetCheckImage draw and read the checks.
    m_ilStates.Create(IDB_CHECK_STATES, 13, 1, 0xFFFFFF);
    m_tree.SetImageList(&m_ilStates, TVSIL_STATE);
    FillTypeTree();
    return TRUE;
}

void CDLGDeepFileType::FillTypeTree() {
    CRect c;
    GetClientRect(&c);
    // The tree fills the area between the description (top 52 pixels) and the link; the link sits
    // just above the 50-pixel lower band that OnEraseBkgnd paints.
    m_tree.MoveWindow(CRect(c.left, c.top + 60, c.right, c.bottom - 90));
    m_link.SetURL(kSupportMail);
    m_link.SetUnderline(TRUE);
    m_link.SetWindowText(kLinkText);
    m_link.ShowWindow(SW_SHOW);
    m_link.MoveWindow(CRect(c.left + 30, c.bottom - 85, c.left + 270, c.bottom - 65));

    auto insert = [this](const char* text, HTREEITEM parent) {
        HTREEITEM item = m_tree.InsertItem(text, parent, TVI_LAST);
        SetCheckImage(m_tree, item, kCheckUnchecked);
        return item;
    };
    HTREEITEM root = insert(kRootText, TVI_ROOT);
    for (const TypeGroup& g : kGroups) {
        HTREEITEM group = insert(g.text, root);
        for (int i = 0; i < g.count; ++i) insert(g.rows[i].text, group);
        m_tree.Expand(group, TVE_EXPAND);
    }
    m_tree.Expand(root, TVE_EXPAND);
}

bool CDLGDeepFileType::CollectSelectedTypes() {
    // Zeroed, so every type not found ticked is sent as 0, including all of them when nothing is
    // ticked.
    int32_t flags[kDeepTypeSwitches] = {};
    bool any = false;
    HTREEITEM root = m_tree.GetRootItem();
    // With no root there are no groups, and all switches go out as 0.
    for (HTREEITEM group = root ? m_tree.GetChildItem(root) : nullptr; group; group = m_tree.GetNextSiblingItem(group)) {
        for (HTREEITEM item = m_tree.GetChildItem(group); item; item = m_tree.GetNextSiblingItem(item)) {
            // Only the leaves under the groups are read; the root's and the groups' own check
            // images are ignored, and any image other than unchecked counts as ticked.
            if (GetCheckImage(m_tree, item) == kCheckUnchecked) continue;
            any = true;
            const CString text = m_tree.GetItemText(item);
            bool found = false;
            // The first row in kGroups order with the same text gives the switch; a text that
            // matches no row still counts towards any but sets no switch.
            for (const TypeGroup& g : kGroups)
                for (int i = 0; i < g.count && !found; ++i)
                    if (text == g.rows[i].text) {
                        flags[g.rows[i].code] = 1;
                        found = true;
                    }
        }
    }
    // Called even when nothing is ticked, so a refused OK has already cleared the engine's
    // switches.
    g_Engine.SetDeepTypeFlags(flags);
    return any;
}

void CDLGDeepFileType::OnOK() {
    if (CollectSelectedTypes()) {
        EndDialog(IDOK);
        return;
    }
    // The dialog stays open after the box; only Cancel or the close box leave it without a ticked
    // type.
    MessageBox(kNothingTicked, "注意", MB_OK | MB_ICONINFORMATION);
}

BOOL CDLGDeepFileType::PreTranslateMessage(MSG* msg) {
    if (IsSwallowedDialogKey(msg)) return TRUE;
    return CDialog::PreTranslateMessage(msg);
}

BOOL CDLGDeepFileType::OnEraseBkgnd(CDC* dc) {
    CRect c;
    GetClientRect(&c);
    // Upper band down to 50 pixels from the bottom, a one-pixel line, then the 49-pixel lower
    // band; returning TRUE keeps the default erase from painting over them.
    dc->FillRect(CRect(c.left, c.top, c.right, c.bottom - 50), &m_brUpper);
    dc->FillRect(CRect(c.left, c.bottom - 50, c.right, c.bottom - 49), &m_brLine);
    dc->FillRect(CRect(c.left, c.bottom - 49, c.right, c.bottom), &m_brLower);
    return TRUE;
}

void CDLGDeepFileType::OnDestroy() {
    m_brUpper.DeleteObject();
    m_brLower.DeleteObject();
    m_brLine.DeleteObject();
    CDialog::OnDestroy();
}

HBRUSH CDLGDeepFileType::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    // The description static gets a transparent text background and the upper band's colour as its
    // brush, so it blends into the band around it.
    if (wnd && wnd->GetDlgCtrlID() == IDC_TYPE_DESCRIPTION) {
        dc->SetBkMode(TRANSPARENT);
        return static_cast<HBRUSH>(m_brDescription.GetSafeHandle());
    }
    return CDialog::OnCtlColor(dc, wnd, ctlColor);
}
