// A tree for picking files and folders whose check marks tell a folder's own
// files apart from its subfolders, keep parent folders consistent with their
// children, and record the picks in two maps. Nothing in the program creates
// one; the found-files tree is another class.
//
// Check states (stored as the state image of the same number, except 0 as
// image 1 and 9 as no image): 0 nothing, 2 some / 3 all of the folder's own
// files, 4 some / 12 all subfolders, 6, 7, 14 and 15 the sums, 5 a picked
// file, 8 a folder without files or subfolders, 9 no check box.
#pragma once
#include <map>
#include <memory>

#include "platform/framework/Afx.h"

class CFileTreeCtrl : public CTreeCtrl {
public:
    struct ItemRecord {
        BYTE bFolder = 0;
        int nSubfolders = -1;  // -1 while not counted
        int nFiles = -1;
        int nPickedFiles = 0;
        int nFullSubfolders = 0;
        int nPartSubfolders = 0;
        CString strText;
        CString strName;  // the name kept in the pick maps
    };
    enum Mode { kThisItem = 0, kChildren = 1, kParents = 2, kBoth = 3 };
    static constexpr int kRecount = -1;
    static constexpr UINT kPickedNotify = 1034;  // WM_NOTIFY code sent to the parent after a click pick

    CFileTreeCtrl();
    ~CFileTreeCtrl() override;

    BOOL Init();
    int GetItemState(HTREEITEM item, ItemRecord** record = nullptr);
    BOOL SetItemState(HTREEITEM item, int state, int mode);
    BOOL IsItemPicked(HTREEITEM item);
    void Pick(HTREEITEM item);
    void Unpick(HTREEITEM item);
    void Toggle(HTREEITEM item);
    void ToggleAlternate(HTREEITEM item);
    void Recount(HTREEITEM item) { SetItemState(item, kRecount, kBoth); }
    void RecountAll() { Recount(m_hRoot); }
    HTREEITEM InsertFolder(LPCSTR text, HTREEITEM parent, BOOL deletedImage = FALSE);
    HTREEITEM InsertRoot(LPCSTR text);
    // A file item (state 0) last under `parent`; the parent is not recounted.
    HTREEITEM InsertFile(LPCSTR text, HTREEITEM parent);

    const CString& GetLastErrorText() const { return m_strError; }
    // Picked files by item (their names), and folders picked before their
    // contents were counted ("f", "F" or "A" and the name).
    const std::map<HTREEITEM, CString>& FilePicks() const { return m_filePicks; }
    const std::map<HTREEITEM, CString>& FolderPicks() const { return m_folderPicks; }

protected:
    void OnLButtonDown(UINT flags, CPoint point);
    void OnRButtonDown(UINT, CPoint) {}
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnDeleteItem(NMHDR* header, LRESULT* result);

    HTREEITEM InsertRecord(LPCSTR text, HTREEITEM parent, int image, int selected, bool folder);
    void WriteState(HTREEITEM item, ItemRecord& record, int state);
    void PushDown(HTREEITEM item, int state);
    void CountChildren(HTREEITEM item, ItemRecord& record, bool recountFolders);
    int StateFromCounts(const ItemRecord& record) const;
    void UpdateParents(HTREEITEM item);
    bool HasSubfolders(HTREEITEM item, const ItemRecord& record);
    bool IsFullyPicked(HTREEITEM item);
    void Apply(HTREEITEM item, int (*transition)(int, bool, bool));

    CImageList m_imgNormal;
    CImageList m_imgState;
    CString m_strError;
    HTREEITEM m_hRoot = nullptr;
    std::map<HTREEITEM, CString> m_filePicks;
    std::map<HTREEITEM, CString> m_folderPicks;
    std::map<HTREEITEM, std::unique_ptr<ItemRecord>> m_records;

    DECLARE_MESSAGE_MAP()
};
