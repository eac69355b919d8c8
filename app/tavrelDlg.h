// CTavrelDlg: the program's main window (template 102), run modally by the
// application until the program ends. It owns every control the user works
// with and routes each action to its handler.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/ButtonST/BtnSTsys.h"
#include "controls/ButtonST/BtnSTtab.h"
#include "controls/EditEx/EditEx.h"
#include "controls/ListCtrlEx.h"
#include "controls/MutiTreeCtrl.h"
#include "controls/StaticEx_Pre_Pic.h"
#include "controls/XPButton.h"
#include "controls/xSplitterWnd.h"
#include "platform/framework/Afx.h"

class CDLGAssaistmain;
class CDlgMultyProcess;
struct FatTreeNode;
struct NtfsTreeNode;

class CTavrelDlg : public CDialog {
public:
    explicit CTavrelDlg(CWnd* pParent = nullptr);
    ~CTavrelDlg() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Returns only when the three runtime libraries exist in "lib\" beside
    // the program; otherwise names the first missing one and ends the
    // process with exit code 9.
    void CheckRuntimeFiles();
    // The first of "GdiPlus", "msvcp80", "msvcr80" (".dll") missing from
    // "lib\" beside the program file `exePath`, or null when all exist. A
    // path too long for the 260-character buffers counts as missing.
    static const char* FindMissingRuntimeFile(const char* exePath);

    // The main window's rectangle for a full-screen client area of
    // `width` x `height`, and the assistant frame's when the main window
    // does not take the 800 x 600 size (empty otherwise).
    static void ComputePlacement(int width, int height, CRect& rcMain, CRect& rcAssistant);

    // Where each control goes for a client rectangle and a scan-mode name.
    struct Layout {
        CRect close, maximise, minimise, menu;
        CRect quickScan, fullScan, partitionDeepScan, diskDeepScan;
        CRect tree, splitter, list, filter, view, recover, searchEdit, search;
        CRect preview;  // the rich edit and the picture pane share it
        CRect status, progress;
    };
    static void ComputeLayout(const CRect& client, const std::string& modeName, Layout& out);

    // Places every control for `modeName`; the first call also docks the
    // assistant frame beside the main window.
    void LayoutControls(std::string modeName);

    // ---- scan commands ----
    // What every scan command does before it asks for its target: false when
    // the command must end here (a worker runs, no retired-result slot is
    // free, or the user kept the results). Otherwise the old results are
    // being released, the mode is `mode` and `button` shows as the current one.
    bool OpenScanCommand(const char* mode, CBtnSTtab& button);
    // One worker phase under the progress dialog: sets the operation and the
    // progress values, calls `start` (which starts the worker with the
    // addresses of g_qwProgressDone and g_bWorkerRunning), shows `progress`
    // until the worker clears the running flag or the user cancels, and then
    // waits for the real end of the thread it started (whether or not the
    // dialog could open). `total` null: the worker sets it.
    // False when the worker could not start or was stopped.
    bool RunWorkerPhase(CDlgMultyProcess& progress, int operation, const uint64_t* total, bool firstPhase,
                        const std::function<void()>& start);
    // Lists the fixed and removable drives into the engine's volume table.
    // Returns how many were listed.
    static int ListVolumes();
    // The shared I/O buffer, allocated again when the initialisation could not
    // have it; false (after telling the user) when it still cannot be had.
    bool EnsureIoBuffer();
    // Shows `button` as the current scan mode and the other three not.
    void SelectScanButton(CBtnSTtab& button);
    // Empties the preview: no picture, an empty text pane, "查看" disabled and
    // nothing left for it to open. Results that go take their preview along.
    void ClearPreview();
    // Runs `dialog` modally with the assistant's buttons disabled around it.
    INT_PTR RunWithPanelDisabled(CDialog& dialog);
    // The quick scan's target: file-system name and the scan it leads to.
    enum class QuickScanKind { None, Fat32, Fat16, Ntfs };
    // `fileSystem` as the volume reports it: the working name the engine
    // keeps ("FAT" counts as "FAT16"; empty when the scan cannot take it)
    // and the scan to run.
    static QuickScanKind ClassifyFileSystem(const char* fileSystem, std::string* workingName);

    // ---- full partition scan (app/PartitionFullScan.cpp) ----
    // The file system a partition's first sector names: "NTFS" at offset 3,
    // "FAT32" at 82, "FAT16" at 54, byte for byte, in that order.
    enum class BootSignature { None, Ntfs, Fat32, Fat16 };
    static BootSignature DetectBootSignature(const uint8_t* sector, size_t length);
    // Reads the first sector (of the disk's own size) of the partition at
    // `startSector` of `disk`, opened for reading only. False when the disk
    // cannot be opened; an unreadable sector names no file system.
    static bool ReadPartitionSignature(int disk, uint64_t startSector, BootSignature* signature);
    // Empties the tree, the list and the preview for a scan's new results and
    // shows `status` on the status line.
    void ShowEmptyResults(const char* status);

    // ---- timer hub, file list, check boxes, preview and recovery ----
    // The size on the status line: "1023 bite", "1 KB" ... "1024 GB", "1 TB",
    // "1 EB"; empty from 2^60 bytes on.
    static CString FormatSizeText(uint64_t bytes);
    int GetFileListCount();
    // The fillers: the list shows the engine's current node of the kind (a
    // file the tree path led to, `attribute` 32, or the files of a folder).
    // `images` is not used. They return 2; the deep filler 0 when no deep
    // node is current.
    int FillFileListQuickFat(CListCtrlEx& list, CImageList* images, int attribute);
    int FillFileListQuickNtfs(CListCtrlEx& list, CImageList* images, int attribute);
    int FillFileListLostFat(CListCtrlEx& list, CImageList* images, int attribute);
    int FillFileListLostNtfs(CListCtrlEx& list, CImageList* images, int attribute);
    int FillFileListDeep(CListCtrlEx& list, CImageList* images);
    // The synchronisers: the check box of `row` goes into the file's node,
    // the flags of the folders above it, the number of checked files and the
    // check images from `item` (the tree item of the listed folder) upward.
    // They return 2.
    int SyncFatListCheck(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM item);
    int SyncNtfsListCheck(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM item);
    int SyncDeepListCheck(CListCtrlEx& list, int row, CMutiTreeCtrl& tree, HTREEITEM item);
    // Copies the file of `row` into the program's private folder and shows it
    // in the picture pane or as text (or says why it cannot).
    void PreviewFile(int row);
    // 1 when GDI+ decodes the file to a picture, else 0.
    static int IsImageFile(CString path);
    // "RecoveredFiles(" + year month day hour minute second millisecond + ")".
    static std::string OutputRootName(int year, int month, int day, int hour, int minute, int second,
                                      int millisecond);
    // Makes a new output root for `name` in `folder`: the name itself, or,
    // when that exists, the name with "_2", "_3" ... appended. The path (with
    // a trailing "\"), or empty when no new folder could be made.
    static std::string CreateOutputRoot(const std::string& folder, const std::string& name);
    // True when recovering into `folder` would write to the volume or the
    // disk area that the current results come from.
    static bool IsOnScannedDevice(const std::string& folder);
    // The bytes the recovery of the checked files puts on the output: the
    // declared sizes (g_qwSelectedBytes), or, when the output stores holes,
    // what the writer of the current results writes there (files with holes
    // go out sparse).
    static uint64_t BytesToWrite(bool holesStored);
    // The closing message of a recovery that could not write `count` files
    // whole: the count, then the files the writer named (paths below the
    // output root), then how many more there are.
    static std::string IncompleteFilesMessage(uint64_t count, const std::vector<std::string>& named);
    // The closing message of a cancelled recovery: that it was cancelled,
    // then, when `count` files are not whole (those found so before the
    // cancel and the one it cut), their count and names the same way.
    static std::string CancelledRecoveryMessage(uint64_t count, const std::vector<std::string>& named);

    // ---- result filter ----
    // The files of the engine's current FAT or NTFS node (the folder last
    // clicked in the tree) that pass the filter, as rows laid out like the
    // fillers' rows, each file once. `list` is the window's file list (the
    // rows come through AddFatFilterRow / AddNtfsFilterRow); `images` is
    // not used. 1 when
    // filtering is on with no test chosen (the list is left as it is), 0
    // when no node is current, else 2.
    int ApplyFatFilter(CListCtrlEx& list, CImageList* images, uint8_t on, uint8_t byExtension, uint8_t bySize,
                       uint8_t byDate, CString group, CString dateKind, int64_t smallestSize, int64_t largestSize,
                       int fromYear, int toYear, int fromMonth, int toMonth, int fromDay, int toDay);
    int ApplyNtfsFilter(CListCtrlEx& list, CImageList* images, uint8_t on, uint8_t byExtension, uint8_t bySize,
                        uint8_t byDate, CString group, CString dateKind, int64_t smallestSize, int64_t largestSize,
                        int fromYear, int toYear, int fromMonth, int toMonth, int fromDay, int toDay);
    // Appends the row of one file to the file list; returns 1.
    int AddFatFilterRow(FatTreeNode* node);
    int AddNtfsFilterRow(NtfsTreeNode* node);

    // ---- window frame and Help menu (tavrelDlgFrame.cpp) ----
    // Opens `path` with the shell only when it is one of the program's two
    // pages (manual, download); anything else is ignored. Returns 0.
    int OpenWithShell(CString path);
    // Everything the close button (`exitCommand` false) or the Exit command
    // does before the process ends: the exit release under the compact
    // progress dialog, the preview files, the GDI objects (and for the close
    // button the assistant frame). Returns the exit code to end with.
    int ReleaseForExit(bool exitCommand);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    HCURSOR OnQueryDragIcon();
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnClose();
    void OnDestroy();
    void OnPaint();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    void OnTimer(UINT_PTR nIDEvent);
    void OnSize(UINT nType, int cx, int cy);
    void OnMove(int x, int y);
    LRESULT OnNcHitTest(CPoint point);
    void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnShowWindow(BOOL bShow, UINT nStatus);
    void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    void OnActivateApp(BOOL bActive, DWORD dwThreadID);
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    void OnSetFocus(CWnd* pOldWnd);
    void OnLButtonDblClk(UINT nFlags, CPoint point);
    void OnRButtonDblClk(UINT nFlags, CPoint point);
    void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
    void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
    void OnDrawItem(int nIDCtl, LPDRAWITEMSTRUCT lpDrawItemStruct);
    LRESULT OnMenuChar(UINT nChar, UINT nFlags, CMenu* pMenu);

    void OnQuickScan();
    void OnPartitionFullScan();
    void OnPartitionDeepScan();
    void OnDiskDeepScan();
    void OnSearch();
    void OnFilter();
    void OnClickFolderTree(NMHDR* pNMHDR, LRESULT* pResult);
    void OnItemExpandingFolderTree(NMHDR* pNMHDR, LRESULT* pResult);
    void OnRClickFileList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnCloseButton();
    void OnMenuButton();
    void OnMaximizeButton();
    void OnMinimizeButton();
    void OnHiddenButton();
    void OnMenuToggleAssistant();
    void OnMenuHelp();
    void OnMenuAbout();
    void OnMenuDownload();
    void OnMenuExit();

    // Frees the shared I/O buffer and deletes the preview temporary file;
    // both the close and the destroy processing come here, so each happens once.
    void ReleaseBufferAndPreview();

    void OnRecover();
    void OnView();
    void OnClickFileList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnKeyDownFileList(NMHDR* pNMHDR, LRESULT* pResult);
    void OnKeyDownFolderTree(NMHDR* pNMHDR, LRESULT* pResult);
    // The hub's list work: a refill after a tree click, a check-box click.
    void ServeListRefresh();
    void ServeCheckClick();
    // Rewrites the status line with `prefix` and the selected size.
    void ShowSelectedSize(const char* prefix);
    void ShowTextPane(const char* text);
    // Deletes the preview copies this window made.
    void DeletePreviewFiles();
    // Writes the checked files below a new output root in `folder` and says
    // how it went.
    void RecoverInto(const std::string& folder);

public:
    // ---- state ----
    std::string m_strModeName;
    std::string m_strWindowText = "Palimor";
    std::string m_strTitle = "Palimor";
    uint8_t m_bMaximized = 0;
    CRect m_rcSavedMain;
    CRect m_rcSavedAssistant;
    // Whether the assistant was shown when the rectangles were saved: shown
    // or hidden while enlarged, it gets the rectangles restore gives.
    bool m_bSavedAssistantShown = false;
    uint8_t m_bAssistantDocked = 0;
    uint8_t m_bInitialized = 0;
    CImageList m_ilMenuImages;
    uint8_t m_bRepaintAll = 0;
    uint8_t m_bCheckClickPending = 0;
    int m_nClickedRow = 0;
    std::string m_strSizeText;
    std::string m_strStatusText;
    std::string m_strLastPreviewFile;
    uint8_t m_bPreviewOnKey = 0;
    CBrush m_brFrame;
    CBrush m_brLight;
    CFont m_fontList;
    CFont m_fontStatus;
    CFont m_fontEdit;
    CFont m_fontScanButtons;
    CFont m_fontTitle;
    CFont m_fontSlogan;
    std::string m_strPreviewFile;
    PictureBytes m_pPreviewPicture;  // the previewed picture's bytes (previews write no file)
    CImageList m_ilFileList;
    CImageList m_ilTreeIcons;
    CImageList m_ilTreeStates;
    int m_bPictureShown = 0;
    int m_nSelectedRow = 0;
    CRect m_rcClient;
    Layout m_layout;  // the rectangles of the last layout
    CDLGAssaistmain* m_pAssistantFrame = nullptr;  // made by the initialisation
    HBRUSH m_hbrStatus = nullptr;       // made on first use, kept for the run
    CxSplitterWnd m_wndSplitter;

    // ---- controls ----
    CXPButton m_btnView;
    CProgressCtrl m_progress;
    CXPButton m_btnFilter;
    CBtnSTtab m_btnFullScan;
    CBtnSTsys m_btnMenu;
    CBtnSTsys m_btnClose;
    CBtnSTsys m_btnMaximise;
    CBtnSTsys m_btnMinimise;
    CStatic m_stStatus;
    CStaticEx_Pre_Pic m_stPicture;
    CListCtrlEx m_listFiles;
    CRichEditCtrl m_reText;
    CMutiTreeCtrl m_treeFolders;
    CXPButton m_btnSearch;
    CXPButton m_btnRecover;
    CEditEx m_editSearch;
    CBtnSTtab m_btnDiskDeepScan;
    CBtnSTtab m_btnPartitionDeepScan;
    CBtnSTtab m_btnQuickScan;

    // The last click in the list hit the check box of its row (the list
    // flipped the box; the timer carries it into the nodes).
    bool m_bClickOnCheckBox = false;

    HICON m_hIcon = nullptr;

    DECLARE_MESSAGE_MAP()
};
