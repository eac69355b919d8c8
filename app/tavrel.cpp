#include "app/tavrel.h"

#include <gdiplus.h>

#include "app/tavrelDlg.h"
#include "common/ErrorBox.h"
#include "common/Globals.h"
#include "common/ProgramExit.h"
#include "controls/SplashDlg.h"
#include "disk/MyPartition.h"
#include "platform/DiskMap.h"
#include "platform/InterfaceBoxes.h"

BEGIN_MESSAGE_MAP(CTavrelApp, CWinApp)
    ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CTavrelApp::CTavrelApp() : CWinApp(nullptr) {}

void CTavrelApp::StartGdiplus() {
    Gdiplus::GdiplusStartupInput input;  // version 1, no callback, thread and codecs not suppressed
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) g_ulGdiplusToken = token;
}

void CTavrelApp::StopGdiplus() {
    // A token of 0 means GDI+ never started; shutting it down then would be
    // a call on nothing.
    if (g_ulGdiplusToken) Gdiplus::GdiplusShutdown(static_cast<ULONG_PTR>(g_ulGdiplusToken));
    g_ulGdiplusToken = 0;
}

void CTavrelApp::CheckWindowsVersion() {
    if (g_Partition.GetWindowsVersion() == 0) {
        ShowErrorBox("One error happened while getting windows version.Process will exit!", kMbOk);
        ExitProgram(kExitFatalDiskLayer);
    }
    if (g_nWinMajor < 5 || (g_nWinMajor == 5 && g_nWinMinor == 0)) {
        ShowErrorBox("We are so sorry we do not support this windows operating system.Minimum supported client is "
                     "Windows XP,Minimum supported server is Windows Server 2003.Process will exit!",
                     kMbOk);
        ExitProgram(kExitFatalDiskLayer);
    }
}

void CTavrelApp::CheckDiskMap() {
    // A disk map that was asked for but cannot be taken would leave the
    // program on the emulator's fake devices, whose failures say nothing
    // about the map: say what is wrong with it and where, and stop.
    plm::DiskMap::Active();
    const std::string error = plm::DiskMap::LoadError();
    if (error.empty()) return;
    ShowErrorBox("磁盘映射文件有错误 (PALIMOR_DISKS):\r\n" + error, kMbOk);
    ExitProgram(kExitFatalDiskLayer);
}

BOOL CTavrelApp::InitInstance() {
    AfxInitRichEdit();
    AfxEnableControlContainer();
    StartGdiplus();

    // Boxes of the workers (the start-up disk scan first) come up on this thread.
    plm::InstallInterfaceBoxes();

    CSplashDlg splash(nullptr);

    g_nSystemDisk = -1;
    g_bRepaintRequest = false;
    g_hDiskScanThread.reset();

    CheckDiskMap();
    g_Partition.AllocateTables();
    CheckWindowsVersion();
    g_Partition.CheckGptSupport();
    g_Partition.StartDiskScan();

    splash.DoModal();
    // A box the scan posted just before its end still comes before the main window.
    plm::ShowPendingBoxes();

    // The thread has published its end through g_bDiskScanDone; it is not
    // waited for, only let go.
    g_hDiskScanThread.reset();

    Enable3dControlsStatic();

    {
        CTavrelDlg dlg(nullptr);
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    return FALSE;
}

int CTavrelApp::ExitInstance() {
    StopGdiplus();
    return CWinApp::ExitInstance();
}
