// The result filter "筛选过滤": the settings with which the main window
// narrows its file list by extension group, size and date. The dialog only
// collects them; the main window reads them with GetFilter after OK and does
// the filtering. Every run starts from the same defaults.
#pragma once
#include <cstdint>

#include "platform/framework/Afx.h"
#include "res/resource.h"

class CDlgFilter : public CDialog {
public:
    enum { IDD = IDD_FILTER };

    explicit CDlgFilter(CWnd* parent = nullptr);

    // The confirmed settings, meaningful after OK. Sizes are in bytes (the
    // smaller and the larger entry times 1,024), held in 64 bits so that no
    // entry wraps. Always true.
    bool GetFilter(uint8_t& on, uint8_t& byExtension, uint8_t& bySize, uint8_t& byDate, CString& group,
                   CString& dateKind, int64_t& smallestSize, int64_t& largestSize, int& fromYear, int& toYear,
                   int& fromMonth, int& toMonth, int& fromDay, int& toDay) const;

    // The ten extension groups, in the order they are added to the list.
    static const char* const kGroups[10];

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override;

    void OnFilterChoice();
    void OnAllChoice();
    void OnByExtension();
    void OnBySize();
    void OnByDate();
    void OnSizeChanged();
    void OnDateKindCloseUp();
    void OnCalendarCloseUp(NMHDR* header, LRESULT* result);

    DECLARE_MESSAGE_MAP()

public:
    // ---- result ----
    uint8_t m_bFilterOn = 0;
    uint8_t m_bByExtension = 0;
    uint8_t m_bBySize = 0;
    uint8_t m_bByDate = 0;
    CString m_strGroup;
    CString m_strDateKind;
    int64_t m_nSmallestSize = 0;
    int64_t m_nLargestSize = 0;
    int m_nFromYear = 0, m_nFromMonth = 0, m_nFromDay = 0;
    int m_nToYear = 0, m_nToMonth = 0, m_nToDay = 0;
    int m_bInitialized = 0;

    // ---- controls ----
    CDateTimeCtrl m_dtFrom;
    CDateTimeCtrl m_dtTo;
    CEdit m_editLargest;
    CEdit m_editSmallest;
    CComboBox m_cbGroup;
    CComboBox m_cbDateKind;
    CButton m_chkBySize;
    CButton m_chkByExtension;
    CButton m_chkByDate;

private:
    void EnableCriteria(BOOL enable);
    // Widens the date-kind list to its longest kind and makes room for it
    // on its row (see the definition).
    void FitDateKindRow();
};
