// The volume picker "Devices": lists the engine's volume table (drive, label,
// file system, capacity) and hands back the drive the user confirmed, as a
// letter and a colon. The caller fills the table first; the dialog reads it
// once, when it opens.
#pragma once
#include <cstdint>

#include "controls/SkinListCtrl.h"
#include "controls/XPButton.h"
#include "platform/framework/Afx.h"
#include "res/resource.h"

class CDlgDriverDataRecovery : public CDialog {
public:
    enum { IDD = IDD_DRIVER_DATA_RECOVERY };

    explicit CDlgDriverDataRecovery(CWnd* parent = nullptr);
    ~CDlgDriverDataRecovery() override;

    // Writes the confirmed drive ("e:") into `out` (3 bytes); an empty
    // string when the dialog was cancelled. Returns 2.
    int GetSelectedDrive(char* out) const;

    // The capacity column's text for a volume of `totalBytes` bytes. The
    // units step by 1,024 times powers of 1,000; 1,024,000,000,000 bytes
    // still read "1000 GB".
    static CString CapacityText(uint64_t totalBytes);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    void OnCancel() override;
    void OnPaint();

    CFont m_font;
    CImageList m_imageList;
    char m_szSelectedDrive[3] = {};
    CXPButton m_btnOK;
    CXPButton m_btnCancel;
    CSkinListCtrl m_listVolumes;

    DECLARE_MESSAGE_MAP()

private:
    void FillList();
};
