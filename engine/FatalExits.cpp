/*
 * Builds the process-ending out-of-memory fault and the memory and thread-start reports, each as a
 * fault handed to FatalFault or ReportFault.
 */
#include "engine/FatalExits.h"

#include <cstdlib>
#include <string>

#include "common/Fault.h"
#include "common/ProgramExit.h"

void FatalOutOfMemory() {
    FatalFault(EngineBoxFault("Can not get more memory,programe will exit!", "Error!", kMbIconError), kExitOutOfMemory);
}

Fault NotEnoughMemoryFault() { return EngineBoxFault("没有足够内存,请关闭一些程序再试."); }

void ReportNotEnoughMemory() { ReportFault(NotEnoughMemoryFault()); }

void ReportThreadStartFailure(int systemError) {
    // Codes 1455 and 8 get advice of their own; any other code is shown as its decimal number, so
    // 5 gives "Error happened,error code :5".
    std::string text;
    if (systemError == 1455)
        text = "The paging file is too small for this operation to complete.Please change the virtual memory size.'";
    else if (systemError == 8)
        text = "Not enough storage is available to process this command.Please close some programs to get more "
               "memory and try again.'";
    else
        text = "Error happened,error code :" + std::to_string(systemError);
    ReportFault(ErrorBoxFault(text));
}
