/*
 * Keeps at most one current exception record, which fat_throw allocates zero-filled, with its text
 * formatted into a buffer of kFatExceptionTextBytes bytes. With no hold, a raise prints the record
 * through the default handler, frees it and returns the handler's answer. While the hold depth is
 * above 0, a raise returns 0 and leaves the record for fat_exception_current to read until the
 * next raise, clear or reset frees it. Hold and release only move the counter, and reset drops the
 * record and zeroes the counter.
 */
#include "fat/FatException.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

const char* const kTypeNames[] = {"Information", "Warning", "Error", "Fatal", "Bug", "No Implementation"};

int g_holdDepth = 0;
FatEngineException* g_current = nullptr;
bool g_handlerRan = false;

void FreeCurrent() {
    if (!g_current) return;
    std::free(g_current->message);
    std::free(g_current);
    g_current = nullptr;
}

// Prints the exception; answers the option set when it is one plain answer.
int DefaultHandler(const FatEngineException& ex) {
    if (ex.type == kFatExBug)
        std::printf("A bug has been detected in the FAT engine. Please report it, giving the program's version:\n");
    else
        std::printf("%s: ", fat_exception_type_name(ex.type));
    std::printf("%s\n", ex.message);
    std::fflush(stdout);
    const int o = ex.options;
    // Only an options value equal to exactly one of 8, 32 or 64 gets an answer; a set such as 8 |
    // 64 (72) or a yes/no question (2 | 4) gets 0.
    return o == kFatExOk || o == kFatExIgnore || o == kFatExCancel ? o : 0;
}

} // namespace

const char* fat_exception_type_name(int type) {
    // Types 1 to 6 index the table from 0, so type 3 gives "Error".
    return type >= 1 && type <= 6 ? kTypeNames[type - 1] : "";
}

int fat_throw(int type, int options, const char* format, ...) {
    if (g_current) fat_exception_clear();
    // A record whose handler has not run (a raise under a hold) goes too.
    FreeCurrent();
    auto* ex = static_cast<FatEngineException*>(std::calloc(1, sizeof(FatEngineException)));
    char* text = static_cast<char*>(std::calloc(1, kFatExceptionTextBytes));
    if (!ex || !text) {
        std::free(ex);
        std::free(text);
        std::printf("Out of memory in exception handler!\n");
        return 0;
    }
    ex->message = text;
    ex->type = type;
    ex->options = options;
    g_current = ex;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, kFatExceptionTextBytes, format, args);
    va_end(args);

    g_handlerRan = true;
    if (g_holdDepth > 0) return 0;
    const int answer = DefaultHandler(*ex);
    fat_exception_clear();
    return answer;
}

void fat_exception_hold() { ++g_holdDepth; }

void fat_exception_release() {
    if (g_holdDepth > 0) --g_holdDepth;
}

void fat_exception_clear() {
    if (g_handlerRan) FreeCurrent();
    g_handlerRan = false;
}

const FatEngineException* fat_exception_current() { return g_current; }

void fat_exception_reset() {
    // The record of an earlier engine is dropped, not left behind.
    FreeCurrent();
    g_holdDepth = 0;
    g_handlerRan = false;
}
