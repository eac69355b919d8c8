// The file list: the fillers of each kind of results and of the result
// filter, the refill after a tree click, and the check boxes of its rows
// kept in step with the result nodes, the selected count and size and the
// tree's check images.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/ResultFilter.h"
#include "app/ResultKindTable.h"
#include "app/tavrelDlg.h"
#include "common/Globals.h"
#include "engine/FoundTreeItems.h"
#include "engine/RecoveryEngine.h"

namespace {

constexpr char kNoDeletedFiles[] = "没有发现被删除的文件";
constexpr char kSelectedSizePrefix[] = "要恢复的文件大小: ";
constexpr char kClickedSizePrefix[] = "要恢复的文件大小 : ";
constexpr char kMarkerOwnFile[] = "_a__";
constexpr char kMarkerChildFile[] = "_b__";
constexpr char kMarkerCarvedFile[] = "____";
constexpr char kNoTime[] = "-:-:-";
constexpr int kImageDeletedFile = 0;
constexpr int kImageExistingFile = 1;
constexpr int kImageNoFiles = 2;  // the image list holds no picture there

// ---- the three node kinds as the list sees them ----

template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

std::string NameOf(const FatTreeNode* n) { return FieldText(n->szName); }
std::string NameOf(const NtfsTreeNode* n) { return FieldText(n->szName); }
std::string NameOf(const DeepScanNode* n) { return FieldText(n->szName); }
std::string ExtensionOf(const FatTreeNode* n) { return FieldText(n->szExt); }
std::string ExtensionOf(const NtfsTreeNode* n) { return FieldText(n->szExt); }
std::string ExtensionOf(const DeepScanNode* n) { return FieldText(n->szExt); }
uint64_t SizeOf(const FatTreeNode* n) { return n->qwSize; }
uint64_t SizeOf(const NtfsTreeNode* n) { return n->qwSize; }
uint64_t SizeOf(const DeepScanNode* n) { return n->dwLength; }
uint64_t LocationOf(const FatTreeNode* n) { return n->qwFirstCluster; }
uint64_t LocationOf(const NtfsTreeNode* n) { return n->qwMftRecord; }
uint64_t LocationOf(const DeepScanNode* n) { return n->qwStartOffset; }
bool IsListedFile(const FatTreeNode* n) { return n->nAttribute == kAttrFile; }
bool IsListedFile(const NtfsTreeNode* n) { return n->nAttribute == kAttrFile; }
bool IsListedFile(const DeepScanNode* n) { return n->dwLength > 0; }
FatTreeNode* FirstChildOf(FatTreeNode* n) { return n->pFirstChild; }
NtfsTreeNode* FirstChildOf(NtfsTreeNode* n) { return n->pFirstChild; }
DeepScanNode* FirstChildOf(DeepScanNode* n) { return n->pChild; }
FatTreeNode* NextOf(FatTreeNode* n) { return n->pNextSibling; }
NtfsTreeNode* NextOf(NtfsTreeNode* n) { return n->pNextSibling; }
DeepScanNode* NextOf(DeepScanNode* n) { return n->pNext; }
FatTreeNode* PrevOf(FatTreeNode* n) { return n->pPrevSibling; }
NtfsTreeNode* PrevOf(NtfsTreeNode* n) { return n->pPrevSibling; }
DeepScanNode* PrevOf(DeepScanNode* n) { return n->pPrev; }
FatTreeNode* ParentOf(FatTreeNode* n) { return n->pParent; }
NtfsTreeNode* ParentOf(NtfsTreeNode* n) { return n->pParent; }
DeepScanNode* ParentOf(DeepScanNode* n) { return n->pParent; }

std::string TimeText(const int32_t* t) {
    char text[96];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", static_cast<int>(t[0]), static_cast<int>(t[1]),
                  static_cast<int>(t[2]), static_cast<int>(t[3]), static_cast<int>(t[4]), static_cast<int>(t[5]));
    return text;
}
std::string CreatedText(const FatTreeNode* n) { return TimeText(n->anTimes); }
std::string CreatedText(const NtfsTreeNode* n) { return TimeText(n->anTimes); }
std::string CreatedText(const DeepScanNode*) { return kNoTime; }
std::string ModifiedText(const FatTreeNode* n) { return TimeText(n->anTimes + 6); }
std::string ModifiedText(const NtfsTreeNode* n) { return TimeText(n->anTimes + 6); }
std::string ModifiedText(const DeepScanNode*) { return kNoTime; }

// ---- rows ----

// Column 0's check box without the repaint SetCellCheck makes for every
// cell: the callers fill or change many rows and repaint the list once.
void MarkCheckCell(CListCtrlEx& list, int row, bool checked) {
    if (list.GetColumnType(0) != 1) return;
    CListCtrlExCell& cell = list.GetCell(row, 0);
    if (checked)
        cell.flags |= CListCtrlExCell::kChecked;
    else
        cell.flags &= ~CListCtrlExCell::kChecked;
}

template <class Node>
void AppendFileRow(CListCtrlEx& list, const Node* n, int image, const char* marker) {
    const int row = list.InsertItem(list.GetItemCount(), NameOf(n).c_str(), image);
    if (row < 0) return;
    list.SetCellImage(row, 0, image);
    list.SetItemText(row, 1, std::to_string(SizeOf(n)).c_str());
    list.SetItemText(row, 2, ExtensionOf(n).c_str());
    list.SetItemText(row, 3, std::to_string(static_cast<int64_t>(LocationOf(n))).c_str());
    list.SetItemText(row, 4, CreatedText(n).c_str());
    list.SetItemText(row, 5, ModifiedText(n).c_str());
    list.SetItemText(row, 6, marker);
    MarkCheckCell(list, row, n->bChecked != 0);
}

int ImageOf(uint8_t deleted) { return deleted ? kImageDeletedFile : kImageExistingFile; }

// One fill of the list: the old rows go, the list is drawn once at the end,
// and a fill that lists nothing shows the empty-folder row.
class ListFill {
public:
    explicit ListFill(CListCtrlEx& list) : m_list(list) {
        m_list.SetRedraw(FALSE);
        if (m_list.GetItemCount() > 0) m_list.DeleteAllItems();
    }
    ~ListFill() {
        m_list.SetRedraw(TRUE);
        m_list.Invalidate();
    }
    ListFill(const ListFill&) = delete;
    ListFill& operator=(const ListFill&) = delete;

    void EndWithEmptyRow() {
        if (m_list.GetItemCount() > 0) return;
        const int row = m_list.InsertItem(0, kNoDeletedFiles, kImageNoFiles);
        if (row >= 0) m_list.SetCellEnabled(row, 0, FALSE);
    }

private:
    CListCtrlEx& m_list;
};

// The rows for the tree's current FAT or NTFS node: the node itself when the
// tree path led to a file (and `ownListed` takes it), else those of its
// children that `childListed` takes, when `childrenListed` takes the node.
template <class Node, class Own, class Children, class Child>
int FillNodeRows(CListCtrlEx& list, const Node* node, int attribute, Own ownListed, Children childrenListed,
                 Child childListed) {
    ListFill fill(list);
    if (node && attribute == kAttrFile) {
        if (ownListed(node)) AppendFileRow(list, node, ImageOf(node->bDeleted), kMarkerOwnFile);
    } else if (node && childrenListed(node)) {
        for (const Node* c = node->pFirstChild; c; c = c->pNextSibling)
            if (childListed(c)) AppendFileRow(list, c, ImageOf(c->bDeleted), kMarkerChildFile);
    }
    fill.EndWithEmptyRow();
    return 2;
}

bool ListsNtfsChildren(const NtfsTreeNode* n) {
    return n->nAttribute == kAttrFolder || n->nAttribute == kAttrLostFiles;
}

// ---- check boxes ----

// The row's name against a node's: the whole name on both sides (ignoring
// letter case), so that "a.txt" is never taken for "a.txt.bak".
bool SameName(const CString& rowName, const std::string& nodeName) {
    return ::CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, rowName.GetString(), rowName.GetLength(),
                            nodeName.data(), static_cast<int>(nodeName.size())) == CSTR_EQUAL;
}

template <class Node>
bool AnyChildChecked(Node* n) {
    for (Node* c = FirstChildOf(n); c; c = NextOf(c))
        if (c->bChecked) return true;
    return false;
}

template <class Node>
bool SiblingDiffers(Node* n, uint8_t check) {
    for (Node* s = PrevOf(n); s; s = PrevOf(s))
        if (s->bChecked != check) return true;
    for (Node* s = NextOf(n); s; s = NextOf(s))
        if (s->bChecked != check) return true;
    return false;
}

// The common body of the synchronisers. The node's flag is what the
// recovery writes, so everything else follows the flags: the folders above
// are checked while anything below them is, each folder item shows its
// children's flags (checked or unchecked while they agree, partly checked
// from the first mixed level upward), and a file is counted only when its
// flag really changes.
template <class Node>
void SyncListRow(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM item, Node* current, bool byLocation) {
    const int rows = list.GetItemCount();
    if (rows <= 0 || row < 0 || row >= rows || !current) return;
    const CString name = list.GetItemText(row, 0);
    const int64_t location = _strtoi64(list.GetItemText(row, 3).GetString(), nullptr, 10);
    const uint8_t check = list.GetCellCheck(row, 0) ? 1 : 0;

    auto matches = [&](Node* n) {
        return IsListedFile(n) && SameName(name, NameOf(n)) &&
               (!byLocation || static_cast<int64_t>(LocationOf(n)) == location);
    };
    Node* matched = nullptr;
    for (Node* c = FirstChildOf(current); c && !matched; c = NextOf(c))
        if (matches(c)) matched = c;
    // The row of the file that the tree item itself stands for: that file is
    // the current node, and its item's image is set by the tree.
    const bool ownFile = !matched && matches(current);
    if (ownFile) matched = current;
    if (!matched) return;

    const bool changed = matched->bChecked != check;
    matched->bChecked = check;
    for (Node* n = ParentOf(matched); n; n = ParentOf(n)) n->bChecked = (check || AnyChildChecked(n)) ? 1 : 0;

    HTREEITEM at = ownFile ? (item ? tree.GetParentItem(item) : nullptr) : item;
    int state = kCheckUnchecked;
    for (Node* a = matched; a && at; a = ParentOf(a)) {
        if (state != kCheckPartly) state = SiblingDiffers(a, check) ? kCheckPartly : (check ? kCheckChecked : kCheckUnchecked);
        tree.SetItemState(at, CheckImageBits(state), kCheckImageMask, 1, 1);
        at = tree.GetParentItem(at);
    }

    if (!changed) return;
    if (check)
        ++g_qwSelectedCount;
    else if (static_cast<int64_t>(g_qwSelectedCount) > 0)
        --g_qwSelectedCount;
}

// The tree's part of a list check-box click. Child items whose text is the
// file's name but that stand for folders keep their images: only items of
// files (deleted files shown at an NTFS volume's root) follow the row.
void ApplyTreeCheckRequest(CMutiTreeCtrl& tree, bool checked, const CString& marker, const CString& name) {
    std::vector<std::pair<HTREEITEM, int>> folders;
    if (g_hLastTreeItem && marker == kMarkerChildFile) {
        for (HTREEITEM c = tree.GetChildItem(g_hLastTreeItem); c; c = tree.GetNextSiblingItem(c)) {
            int image = 0, selected = 0;
            if (tree.GetItemText(c) == name && tree.GetItemImage(c, image, selected) && image != kImageRootDeletedFile)
                folders.emplace_back(c, GetCheckImage(tree, c));
        }
    }
    tree.ApplyCheckRequest(checked ? 1 : 0, marker, name);
    for (const auto& [c, value] : folders) SetCheckImage(tree, c, value);
}

} // namespace

void CTavrelDlg::ServeListRefresh() {
    const int kind = g_nListRefreshKind;
    if (kind < 1 || kind > 3) return;
    bool refilled = false;
    int32_t attribute = 0;
    // The fillers clear the old rows themselves.
    if (const ResultKindOps* ops = CurrentResultKindOps(); ops && ops->findCurrentNode(&attribute) == 0) {
        CWaitCursor wait;
        ops->fillFileList(*this, attribute);
        refilled = true;
    }
    if (kind == 3) return;
    // The rows of the folder just ticked or cleared. Rows of another folder
    // (the lookup found nothing) keep their boxes: their nodes did not change.
    if (refilled) {
        const int rows = m_listFiles.GetItemCount();
        for (int row = 0; row < rows; ++row)
            if (m_listFiles.GetItemText(row, 0) != kNoDeletedFiles) MarkCheckCell(m_listFiles, row, kind == 1);
        m_listFiles.Invalidate();
    }
    ShowSelectedSize(kSelectedSizePrefix);
}

void CTavrelDlg::ServeCheckClick() {
    const int row = m_nClickedRow;
    if (row < 0 || row >= m_listFiles.GetItemCount() || !m_bClickOnCheckBox) return;
    const uint64_t countBefore = g_qwSelectedCount;
    const bool checked = m_listFiles.GetCellCheck(row, 0) != FALSE;
    const ResultKindOps* ops = CurrentResultKindOps();
    if (!ops) return;
    if (ops->treeFollowsListCheck)
        ApplyTreeCheckRequest(m_treeFolders, checked, m_listFiles.GetItemText(row, 6), m_listFiles.GetItemText(row, 0));
    (this->*ops->syncListCheck)(m_listFiles, row, m_treeFolders, g_hLastTreeItem);
    // The byte total moves with the count: only a file whose flag changed
    // is added or taken away.
    const uint64_t size = _strtoui64(m_listFiles.GetItemText(row, 1).GetString(), nullptr, 10);
    if (static_cast<int64_t>(g_qwSelectedCount) <= 0)
        g_qwSelectedBytes = 0;
    else if (g_qwSelectedCount > countBefore)
        g_qwSelectedBytes += size;
    else if (g_qwSelectedCount < countBefore && g_qwSelectedBytes >= size)
        g_qwSelectedBytes -= size;
    ShowSelectedSize(kClickedSizePrefix);

    const int rows = m_listFiles.GetItemCount();
    for (int r = 0; r < rows; ++r)
        if (!m_listFiles.IsCellEnabled(r, 0)) m_listFiles.SetCellEnabled(r, 0, TRUE);
}

void CTavrelDlg::ShowSelectedSize(const char* prefix) {
    m_strSizeText = std::string(prefix) + FormatSizeText(g_qwSelectedBytes).GetString();
    if (m_strSizeText == m_strStatusText) return;
    m_stStatus.SetWindowText(m_strSizeText.c_str());
    m_stStatus.Invalidate();
}

CString CTavrelDlg::FormatSizeText(uint64_t bytes) {
    // Counted as a signed number: a total that went below zero shows as
    // such instead of as an enormous size. The gigabyte step includes 2^40.
    const int64_t v = static_cast<int64_t>(bytes);
    const struct {
        bool below;
        int shift;
        const char* unit;
    } steps[] = {
        {v < (int64_t(1) << 10), 0, " bite"}, {v < (int64_t(1) << 20), 10, " KB"},
        {v < (int64_t(1) << 30), 20, " MB"},  {v <= (int64_t(1) << 40), 30, " GB"},
        {v < (int64_t(1) << 50), 40, " TB"},  {v < (int64_t(1) << 60), 50, " EB"},
    };
    for (const auto& step : steps)
        if (step.below) return CString((std::to_string(v >> step.shift) + step.unit).c_str());
    return CString();
}

int CTavrelDlg::GetFileListCount() { return m_listFiles.GetItemCount(); }

void CTavrelDlg::OnKeyDownFolderTree(NMHDR*, LRESULT* pResult) { *pResult = 0; }

// ---- fillers ----

int CTavrelDlg::FillFileListQuickFat(CListCtrlEx& list, CImageList*, int attribute) {
    return FillNodeRows(list, g_Engine.m_pCurrentFat, attribute, [](const FatTreeNode* n) { return n->bDeleted != 0; },
                        [](const FatTreeNode*) { return true; },
                        [](const FatTreeNode* c) { return c->bDeleted && c->nAttribute != kAttrFolder; });
}

int CTavrelDlg::FillFileListQuickNtfs(CListCtrlEx& list, CImageList*, int attribute) {
    return FillNodeRows(list, g_Engine.m_pCurrentNtfs, attribute,
                        [](const NtfsTreeNode* n) { return n->bDeleted != 0; }, ListsNtfsChildren,
                        [](const NtfsTreeNode* c) {
                            return c->nAttribute == kAttrFile && c->bDeleted && c->szName[0];
                        });
}

int CTavrelDlg::FillFileListLostFat(CListCtrlEx& list, CImageList*, int attribute) {
    return FillNodeRows(list, g_Engine.m_pCurrentFat, attribute, [](const FatTreeNode* n) { return n->bDeleted != 0; },
                        [](const FatTreeNode*) { return true; },
                        [](const FatTreeNode* c) { return c->nAttribute != kAttrFolder; });
}

int CTavrelDlg::FillFileListLostNtfs(CListCtrlEx& list, CImageList*, int attribute) {
    return FillNodeRows(list, g_Engine.m_pCurrentNtfs, attribute, [](const NtfsTreeNode*) { return true; },
                        ListsNtfsChildren,
                        [](const NtfsTreeNode* c) { return c->nAttribute == kAttrFile && c->szName[0]; });
}

int CTavrelDlg::FillFileListDeep(CListCtrlEx& list, CImageList*) {
    ListFill fill(list);
    const DeepScanNode* node = g_Engine.m_pCurrentDeep;
    if (!node) return 0;
    for (const DeepScanNode* c = node->pChild; c; c = c->pNext)
        if (c->dwLength > 0) AppendFileRow(list, c, kImageDeletedFile, kMarkerCarvedFile);
    fill.EndWithEmptyRow();
    return 2;
}

// ---- result filter rows ----

namespace {

// The files of `node` that `listed` takes and the filter passes, each added
// once by `add`; the empty-folder row when none is.
template <class Node, class Listed, class Add>
int FilterNodeRows(CListCtrlEx& list, Node* node, const ResultFilterSettings& s, Listed listed, Add add) {
    if (s.NoTestChosen()) return 1;
    if (!node) return 0;
    ListFill fill(list);
    for (Node* c = node->pFirstChild; c; c = c->pNextSibling)
        if (listed(c) && PassesResultFilter(s, NameOf(c), SizeOf(c), c->anTimes)) add(c);
    fill.EndWithEmptyRow();
    return 2;
}

ResultFilterSettings FilterSettings(uint8_t on, uint8_t byExtension, uint8_t bySize, uint8_t byDate, const CString& group,
                                    const CString& dateKind, int64_t smallestSize, int64_t largestSize, int fromYear,
                                    int toYear, int fromMonth, int toMonth, int fromDay, int toDay) {
    return {on != 0,       byExtension != 0, bySize != 0, byDate != 0, group.GetString(), dateKind.GetString(),
            smallestSize,  largestSize,      fromYear,    toYear,      fromMonth,         toMonth,
            fromDay,       toDay};
}

} // namespace

int CTavrelDlg::ApplyFatFilter(CListCtrlEx& list, CImageList*, uint8_t on, uint8_t byExtension, uint8_t bySize,
                               uint8_t byDate, CString group, CString dateKind, int64_t smallestSize,
                               int64_t largestSize, int fromYear, int toYear, int fromMonth, int toMonth, int fromDay,
                               int toDay) {
    return FilterNodeRows(list, g_Engine.m_pCurrentFat,
                          FilterSettings(on, byExtension, bySize, byDate, group, dateKind, smallestSize, largestSize,
                                         fromYear, toYear, fromMonth, toMonth, fromDay, toDay),
                          [](const FatTreeNode* c) { return c->nAttribute != kAttrFolder; },
                          [this](FatTreeNode* c) { AddFatFilterRow(c); });
}

int CTavrelDlg::ApplyNtfsFilter(CListCtrlEx& list, CImageList*, uint8_t on, uint8_t byExtension, uint8_t bySize,
                                uint8_t byDate, CString group, CString dateKind, int64_t smallestSize,
                                int64_t largestSize, int fromYear, int toYear, int fromMonth, int toMonth, int fromDay,
                                int toDay) {
    NtfsTreeNode* node = g_Engine.m_pCurrentNtfs;
    const bool folder = node && ListsNtfsChildren(node);
    return FilterNodeRows(list, node,
                          FilterSettings(on, byExtension, bySize, byDate, group, dateKind, smallestSize, largestSize,
                                         fromYear, toYear, fromMonth, toMonth, fromDay, toDay),
                          [folder](const NtfsTreeNode* c) {
                              return folder && c->nAttribute == kAttrFile && c->szName[0];
                          },
                          [this](NtfsTreeNode* c) { AddNtfsFilterRow(c); });
}

int CTavrelDlg::AddFatFilterRow(FatTreeNode* node) {
    AppendFileRow(m_listFiles, node, ImageOf(node->bDeleted), kMarkerChildFile);
    return 1;
}

int CTavrelDlg::AddNtfsFilterRow(NtfsTreeNode* node) {
    AppendFileRow(m_listFiles, node, ImageOf(node->bDeleted), kMarkerChildFile);
    return 1;
}

// ---- synchronisers ----

int CTavrelDlg::SyncFatListCheck(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM item) {
    SyncListRow(list, row, tree, item, g_Engine.m_pCurrentFat, true);
    return 2;
}

int CTavrelDlg::SyncNtfsListCheck(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM item) {
    SyncListRow(list, row, tree, item, g_Engine.m_pCurrentNtfs, true);
    return 2;
}

int CTavrelDlg::SyncDeepListCheck(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM item) {
    SyncListRow(list, row, tree, item, g_Engine.m_pCurrentDeep, false);
    return 2;
}

