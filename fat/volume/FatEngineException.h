// The FAT engine's exceptions: a problem a user could overrule (a FAT copy
// that differs, an odd FSInfo signature, a question about converting) is
// raised with the set of answers the raiser accepts, and the raiser acts on
// the answer that comes back. Nothing here unwinds the stack or ends the
// program: a raise is a call that returns an answer.
//
// The built-in handler prints the text to standard output, logs it in the
// engines' message log, and answers only a raise that offers exactly one of
// "ok", "ignore" or "cancel" with that one; every other raise gets 0, nobody
// answered. While the hold depth is above 0 a raise runs no handler at all:
// it answers 0 and leaves its record current for the holder to inspect and
// clear.
#pragma once

// Exception types (the names are "Information" ... "No Implementation").
enum FatExceptionType {
    kFatExInformation = 1,
    kFatExWarning = 2,
    kFatExError = 3,
    kFatExFatal = 4,
    kFatExBug = 5,
    kFatExNoImplementation = 6,
};

// Answers, as bits; a raiser passes the set it accepts.
enum FatExceptionOption {
    kFatExNoAnswer = 0,
    kFatExYes = 2,      // the two answers of a question
    kFatExNo = 4,
    kFatExOk = 8,       // acknowledged
    kFatExIgnore = 32,  // carry on despite the problem
    kFatExCancel = 64,  // give up
    kFatExIgnoreCancel = kFatExIgnore | kFatExCancel,          // 96
    kFatExOkCancel = kFatExOk | kFatExCancel,                  // 72
    kFatExYesNoCancel = kFatExYes | kFatExNo | kFatExCancel,   // 70
};

// Bytes of an exception's formatted message, its terminator included.
constexpr int kFatExceptionMessageBytes = 8192;

struct FatEngineException {
    char* pszMessage;  // kFatExceptionMessageBytes bytes
    int nType;
    int nOptions;
};

// printf-style; answers the handler's answer, or 0.
int fat_throw(int type, int options, const char* format, ...) __attribute__((format(ms_printf, 3, 4)));
void fat_exception_hold();
void fat_exception_release();  // never below 0
// Frees the current exception when a handler has been run for it.
void fat_exception_clear();

// The exception raised last and not yet cleared (while held), or null.
const FatEngineException* fat_exception_current();
int fat_exception_hold_depth();
// "Information" ... "No Implementation"; null for another type.
const char* fat_exception_type_name(int type);

// A handler of one's own in place of the built-in one (null puts that back);
// answers the handler it replaces. It is not part of the state an engine's
// construction resets.
using FatExceptionHandler = int (*)(const FatEngineException& exception);
FatExceptionHandler fat_exception_set_handler(FatExceptionHandler handler);
// The built-in handler, for a handler of one's own that wants it too.
int fat_exception_default_handler(const FatEngineException& exception);

// The exception state as a new engine starts it: no current exception (a
// record still held is freed), hold depth 0, handler-running flag 0.
void fat_exception_reset();
