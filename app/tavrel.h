// CTavrelApp: the application object. Its initialisation brings the process
// up (framework services, GDI+, the disk object, the Windows version gate,
// the start-up disk scan behind the splash), then runs the main dialog
// modally; the program has no message loop of its own.
#pragma once
#include "platform/framework/Afx.h"

class CTavrelApp : public CWinApp {
public:
    CTavrelApp();

    BOOL InitInstance() override;
    int ExitInstance() override;

    // Reads the system's version and refuses anything below Windows XP
    // (5.1): the error box, then exit code 99. Returns only when it passes.
    static void CheckWindowsVersion();
    // Ends the program with a message naming the file, line and reason when
    // the disk map named by PALIMOR_DISKS cannot be taken.
    static void CheckDiskMap();
    // Starts GDI+ into g_ulGdiplusToken; a failure is not acted upon (the
    // picture previews then show nothing).
    static void StartGdiplus();
    static void StopGdiplus();

    DECLARE_MESSAGE_MAP()
};

// The one application object (defined beside the program entry).
extern CTavrelApp theApp;
