// The scrolling group page of file types (template 177): six group check
// labels, each with a row of type check labels under it (every carved type,
// by its page text in engine/DeepTypeList.h); a click on a group label gives
// its types the group's state. The file-type chooser holds one
// without ever creating it as a window, so in the program none of this runs.
#pragma once
#include <cstdint>

#include "carver/DeepFileType.h"
#include "controls/ButtonST/BtnSTtab.h"
#include "controls/CheckLabel.h"
#include "platform/framework/Afx.h"
#include "res/resource.h"

class CDLGDeepFileChild : public CDialog {
public:
    enum { IDD = IDD_DEEP_FILE_CHILD };

    struct TypeLabel {
        const char* text;
        DeepFileType code;
    };
    struct GroupLabel {
        const char* text;
        UINT id;
        int width;
        const TypeLabel* types;
        int count;
    };
    static constexpr int kGroupCount = kDeepChooserGroups;
    static constexpr int kTypeCount = DeepChoiceCount(&DeepTypeRow::pageText);
    static const GroupLabel kGroups[kGroupCount];

    explicit CDLGDeepFileChild(CWnd* parent = nullptr);
    ~CDLGDeepFileChild() override;

    // Sets the page's scroll range and creates the group labels and the type labels.
    void LayoutPage();
    // Writes the switches of the checked type labels into the engine.
    void CollectPageTypes();
    uint8_t IsNothingChosen() const { return m_bNothingChosen; }

    CCheckLabel& Group(int g) { return m_groupLabels[g]; }
    // The type labels in creation order (group by group).
    CCheckLabel& Type(int i) { return m_typeLabels[i]; }
    int LayoutState() const { return m_nLayoutState; }
    int ScrollPosition() const { return m_nScrollPos; }
    int ScrollMaximum() const { return m_nScrollMax; }
    int ScrollRawRange() const { return m_nScrollRaw; }
    // For a page whose layout is made: the range and position in units of 5 pixels.
    void SetScrollState(int raw, int position);

protected:
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnTimer(UINT_PTR id);
    void OnPaint();
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnGroupClicked(UINT id);
    DECLARE_MESSAGE_MAP()

    CCheckLabel m_groupLabels[kGroupCount];
    CCheckLabel m_typeLabels[kTypeCount];
    CBtnSTtab m_btnSpare1, m_btnSpare2;  // never attached to a window
    CFont m_font;
    CRect m_rcGroups[kGroupCount];
    CRect m_rcPage;
    int m_nLayoutState = 0;  // 1 after initialisation, 2 once the labels exist
    int m_nScrollRaw = 0;
    int m_nScrollMax = 0;
    int m_nScrollPos = 0;
    uint8_t m_bNothingChosen = 0;
};
