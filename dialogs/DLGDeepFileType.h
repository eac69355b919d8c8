// The deep scan's file-type chooser "请选择你要恢复的文件类型": a check tree of
// the types it offers (six groups under one root; the carved types whose row
// in engine/DeepTypeList.h has a tree text: all but htm). OK hands the ticked
// types to the engine as its 45 type switches (CRecoveryEngine::
// SetDeepTypeFlags) and closes only when at least one type is ticked; the
// switches are the dialog's only output. Cancel and the close box leave the
// engine alone.
#pragma once
#include "carver/DeepFileType.h"
#include "controls/EditEx/EditEx.h"
#include "controls/MutiTreeCtrl2.h"
#include "controls/XPButton.h"
#include "dialogs/DLGDeepFileChild.h"
#include "platform/framework/Afx.h"
#include "platform/kits/HyperLink.h"
#include "res/resource.h"

class CDLGDeepFileType : public CDialog {
public:
    enum { IDD = IDD_DEEP_FILE_TYPE };

    // One row of the tree: the item's text, which is also the key that OK
    // looks up, and the type it stands for.
    struct TypeRow {
        const char* text;
        DeepFileType code;
    };
    struct TypeGroup {
        const char* text;
        const TypeRow* rows;
        int count;
    };
    static constexpr int kGroupCount = kDeepChooserGroups;
    static constexpr int kTypeCount = DeepChoiceCount(&DeepTypeRow::treeText);
    static const TypeGroup kGroups[kGroupCount];
    static constexpr const char kRootText[] = "支持的文件格式";

    explicit CDLGDeepFileType(CWnd* parent = nullptr);
    ~CDLGDeepFileType() override;

    // Places the tree and the link and inserts the root, the groups and
    // their types, all unchecked.
    void FillTypeTree();
    // Writes the switches of the ticked type items into the engine (always,
    // all 45) and tells whether any type item is ticked.
    bool CollectSelectedTypes();

    CMutiTreeCtrl2& Tree() { return m_tree; }
    CHyperLink& Link() { return m_link; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    BOOL OnEraseBkgnd(CDC* dc);
    void OnDestroy();
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    DECLARE_MESSAGE_MAP()

    CBrush m_brUpper, m_brLower, m_brLine;
    CDLGDeepFileChild m_page;      // never created as a window
    CEditDiskPicBk m_editFrame;    // never attached to a control
    CStatic m_stDescription;       // 1013, made at run time
    CFont m_fontDescription;
    CImageList m_ilStates;
    CMutiTreeCtrl2 m_tree;
    CHyperLink m_link;
    CXPButton m_btnOK, m_btnCancel;
    CBrush m_brDescription;        // the description's transparent background
};
