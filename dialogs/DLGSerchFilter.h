// The search filter of the full partition scan ("设置搜索过滤"): the wanted
// extensions (one per line), a size range in KB and a date range. It shows
// the settings it is given and writes them back only on a confirmed OK; the
// close box leaves them as they were.
#pragma once
#include <cstdint>
#include <string>

#include "controls/EditEx/EditEx.h"
#include "controls/XPButton.h"
#include "engine/ScanFilter.h"
#include "platform/framework/Afx.h"
#include "res/resource.h"

class CDLGSerchFilter : public CDialog {
public:
    enum { IDD = IDD_SERCH_FILTER };

    // `target` is the settings the dialog shows and, on OK, writes; null
    // means the ScanFilter record itself.
    explicit CDLGSerchFilter(CWnd* parent = nullptr, ScanFilterSettings* target = nullptr);
    ~CDLGSerchFilter() override;

    // A size entry in KB as bytes: digits only (an empty entry is 0). False
    // for any other character and for a size whose bytes do not fit a signed
    // 64-bit number.
    static bool ParseKilobytes(const std::string& text, uint64_t* bytes);
    // The extension of one line of the list as a slot holds it: surrounding
    // blanks and a leading "*." or "." dropped, at most 5 characters.
    static std::string SlotText(const std::string& line);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnAllFiles();
    void OnListedFiles();
    void OnBySize();
    void OnByDate();

    CBrush m_brUpper, m_brLower, m_brLine;
    CButton m_chkByDate;
    CEdit m_editMaxSize;
    CEdit m_editMinSize;
    CButton m_chkBySize;
    CComboBox m_comboDateKind;
    CDateTimeCtrl m_dateTo;
    CDateTimeCtrl m_dateFrom;
    CXPButton m_btnOK;
    CButton m_radioAll;
    CButton m_radioListed;
    CEditEx m_editExtensions;
    CBrush m_brStatic;  // the transparent statics' background
    ScanFilterSettings* m_pTarget;
    ScanFilterSettings m_settings;

    DECLARE_MESSAGE_MAP()

private:
    void EnableParts();
};
