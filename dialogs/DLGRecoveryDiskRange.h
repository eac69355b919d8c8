// The disk-range chooser "Disk Range": the user picks a physical disk in the
// disk list, then a partition on its disk map (or, for the disk deep scan,
// the whole disk or a region), or types the first and last sector. On OK
// with a valid range it publishes the range (g_nRangeDisk,
// g_qwRangeStartSector, g_qwProgressTotal as the sector count,
// g_strRangePartition) and the search filter; Cancel and the close box leave
// both as they were. The full partition scan shows its "搜索过滤" button.
#pragma once
#include <cstdint>
#include <string>

#include "controls/EditEx/EditEx.h"
#include "controls/StaticEx_Disk.h"
#include "controls/XPButton.h"
#include "dialogs/ComboBoxCheck.h"
#include "engine/ScanFilter.h"
#include "platform/framework/Afx.h"
#include "res/resource.h"

class CDLGRecoveryDiskRange : public CDialog {
public:
    enum { IDD = IDD_RECOVERY_DISK_RANGE };

    explicit CDLGRecoveryDiskRange(CWnd* parent = nullptr);
    ~CDLGRecoveryDiskRange() override;

    // 1 shows the "搜索过滤" button, 0 hides it; before the modal run.
    void SetShowSearchFilter(uint8_t show) { m_bShowFilter = show; }

    // The disk a combo-box text names: "Disk 0" to "Disk 63" exactly, else -1.
    static int DiskOfName(const std::string& text);
    // A sector edit's text as a signed number: optional sign, then leading
    // digits (none gives 0); values past the 64-bit range stop at its ends.
    static int64_t ParseSector(const std::string& text);

    int GetDisk() const { return m_nDisk; }
    CStaticEx_Disk& DiskMap() { return m_diskMap; }
    const ScanFilterSettings& Filter() const { return m_filter; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    void OnClose();
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    void OnTimer(UINT_PTR id);
    void OnWholeDisk();
    void OnRegion();
    void OnDiskListDropDown();
    void OnDiskListCloseUp();
    void OnSearchFilter();
    void OnStartSectorChange();

    uint8_t m_bShowFilter = 0;
    int m_nDisk = 0;
    uint8_t m_bComboClosed = 0;
    CBrush m_brUpper, m_brLower, m_brLine;
    CRect m_rcDiskMap;
    CRect m_rcWindow, m_rcClient;
    CFont m_fontLight, m_fontBold;
    CStatic m_stHint, m_stTotal, m_stStartLabel, m_stEndLabel;
    CEditEx m_editStart, m_editEnd;
    CButton m_grpRange, m_grpMap;
    CButton m_radioWholeDisk, m_radioRegion;
    CStaticEx_Disk m_diskMap;
    int m_nScreenWidth = 0, m_nScreenHeight = 0;
    CXPButton m_btnSearchFilter;
    CComboBoxCheck m_comboDisk;
    CXPButton m_btnOK, m_btnCancel;
    CBrush m_brWhite, m_brBack;
    // The search filter as the user sets it here; put in place by OK.
    ScanFilterSettings m_filter;

    DECLARE_MESSAGE_MAP()

private:
    bool IsLostPartitionMode() const;
    // Builds the map of m_nDisk again (selectable in the full partition scan).
    void RebuildMap();
    void SetRadiosForMode();
    void SetEdits(uint64_t start, uint64_t end);
    void ShowTotal(uint64_t total);
    // Whole disk: 0 and the disk's last sector.
    void FillWholeDisk(int disk);
    void EnableEdits(bool enable);
    // The radios' modes: the map selectable and the edits open only in region mode.
    void SetRegionMode(bool region);
};
