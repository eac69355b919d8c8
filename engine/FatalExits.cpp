#include "engine/FatalExits.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/ErrorBox.h"
#include "common/ProgramExit.h"
#include "platform/MessageBoxSeam.h"

void FatalOutOfMemory() {
    plm::ShowMessageBox(nullptr, "Can not get more memory,programe will exit!", "Error!", kMbIconError);
    ExitProgram(kExitOutOfMemory);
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

void ClearThreadStartSystemError() { _doserrno = 0; }

int ThreadStartSystemError(int errnoValue) {
    if (_doserrno != 0) return static_cast<int>(_doserrno);
    switch (errnoValue) {
    case ENOMEM: return 8;     // ERROR_NOT_ENOUGH_MEMORY
    case EAGAIN: return 164;   // ERROR_MAX_THRDS_REACHED
    case EACCES: return 5;     // ERROR_ACCESS_DENIED
    case EINVAL: return 87;    // ERROR_INVALID_PARAMETER
    default: return errnoValue;
    }
}
