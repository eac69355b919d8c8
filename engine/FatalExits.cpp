#include "engine/FatalExits.h"

#include <cstdlib>
#include <string>

#include "common/ErrorBox.h"
#include "common/ProgramExit.h"
#include "platform/MessageBoxSeam.h"

void FatalOutOfMemory() {
    plm::ShowMessageBox(nullptr, "Can not get more memory,programe will exit!", "Error!", kMbIconError);
    ExitProgram(kExitOutOfMemory);
}

void ReportNotEnoughMemory() {
    plm::ShowMessageBox(nullptr, "没有足够内存,请关闭一些程序再试.", "", kMbIconWarning);
}

void ReportThreadStartFailure(int systemError) {
    std::string text;
    if (systemError == 1455)
        text = "The paging file is too small for this operation to complete.Please change the virtual memory size.'";
    else if (systemError == 8)
        text = "Not enough storage is available to process this command.Please close some programs to get more "
               "memory and try again.'";
    else
        text = "Error happened,error code :" + std::to_string(systemError);
    ShowErrorBox(text, kMbOk);
}
