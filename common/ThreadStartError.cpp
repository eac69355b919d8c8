/*
 * The runtime's saved system code is returned whenever it is non-zero. Otherwise four common errno
 * values become their system codes, and any other value is returned unchanged.
 */
#include "common/ThreadStartError.h"

#include <cerrno>
#include <cstdlib>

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
