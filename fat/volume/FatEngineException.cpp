/*
 * Raises engine exceptions as ordinary calls. fat_throw formats a zeroed record and makes it
 * current; unless a hold is active, it passes the record to the installed or built-in handler and
 * frees it afterwards. A held raise leaves its record current, for the holder to read through
 * fat_exception_current and free with fat_exception_clear.
 */
#include "fat/volume/FatEngineException.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/EngineLog.h"
#include "fat/volume/FatMemory.h"

namespace {

// Indexed by type minus 1: type 5 reads index 4, "Bug".
const char* const kTypeNames[] = {"Information", "Warning", "Error", "Fatal", "Bug", "No Implementation"};

const char kBugText[] = "A bug has been detected in the FAT engine. Please report it, with the version of the "
                        "program you run, and the message below: ";

// The engine-wide exception state (one engine thread at a time uses it).
int g_holdDepth = 0;
FatEngineException* g_current = nullptr;
// Every raise sets this flag; fat_exception_clear frees the current record only while it is set.
bool g_handlerRunning = false;
FatExceptionHandler g_handler = nullptr;

void FreeException(FatEngineException* e) {
    if (!e) return;
    fat_free(e->pszMessage);
    fat_free(e);
}

} // namespace

const char* fat_exception_type_name(int type) {
    return type >= kFatExInformation && type <= kFatExNoImplementation ? kTypeNames[type - 1] : nullptr;
}

int fat_exception_default_handler(const FatEngineException& e) {
    const char* name = fat_exception_type_name(e.nType);
    if (e.nType == kFatExBug) std::printf("%s", kBugText);
    else std::printf("%s: ", name ? name : "");
    std::printf("%s\n", e.pszMessage);
    std::fflush(stdout);
    // A windowed program shows no standard output: the log keeps the text.
    EngineLog("%s: %s", name ? name : "", e.pszMessage);
    // An answer comes back only when exactly one answer was offered. kFatExOkCancel (72) matches
    // no case and gets 0.
    switch (e.nOptions) {
    case kFatExOk:
    case kFatExIgnore:
    case kFatExCancel:
        return e.nOptions;
    default:
        return kFatExNoAnswer;
    }
}

int fat_throw(int type, int options, const char* format, ...) {
    // Freeing the earlier record first means only one record is ever current.
    if (g_current) fat_exception_clear();
    // A record left current by a holder that never cleared it is replaced.
    FreeException(g_current);
    g_current = nullptr;
    auto* e = static_cast<FatEngineException*>(std::calloc(1, sizeof(FatEngineException)));
    char* message = e ? static_cast<char*>(std::calloc(1, kFatExceptionMessageBytes)) : nullptr;
    if (!e || !message) {
        std::free(e);
        std::printf("Out of memory in exception handler!\n");
        return kFatExNoAnswer;
    }
    e->pszMessage = message;
    e->nType = type;
    e->nOptions = options;
    va_list args;
    va_start(args, format);
    // A null format leaves the zeroed message empty.
    if (format) std::vsnprintf(message, kFatExceptionMessageBytes, format, args);
    va_end(args);
    g_current = e;
    g_handlerRunning = true;
    // g_handlerRunning is already set at this point, so the holder's later clear frees this
    // record.
    if (g_holdDepth > 0) return kFatExNoAnswer;
    const int answer = g_handler ? g_handler(*e) : fat_exception_default_handler(*e);
    fat_exception_clear();
    return answer;
}

void fat_exception_hold() { ++g_holdDepth; }

void fat_exception_release() {
    if (g_holdDepth > 0) --g_holdDepth;
}

void fat_exception_clear() {
    if (g_handlerRunning) {
        FreeException(g_current);
        g_current = nullptr;
    }
    g_handlerRunning = false;
}

const FatEngineException* fat_exception_current() { return g_current; }

int fat_exception_hold_depth() { return g_holdDepth; }

FatExceptionHandler fat_exception_set_handler(FatExceptionHandler handler) {
    FatExceptionHandler old = g_handler;
    g_handler = handler;
    return old;
}

// Unlike clear, this frees any current record regardless of the flag, and it leaves the installed
// handler in place.
void fat_exception_reset() {
    FreeException(g_current);
    g_current = nullptr;
    g_holdDepth = 0;
    g_handlerRunning = false;
}
