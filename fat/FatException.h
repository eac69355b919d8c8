// The FAT engine's exceptions: a raiser formats its text, offers the answers
// it accepts (option bits) and acts on the one that comes back. With no
// holder the default handler prints the text to standard output (which a
// windowed process does not show) and answers only a single plain option;
// while a holder keeps the hold depth above 0 a raise answers 0 and leaves
// its record for the holder to read and clear. Exceptions never stop the
// program.
#pragma once
#include <cstddef>

// Exception types.
enum FatExceptionType {
    kFatExInformation = 1,
    kFatExWarning = 2,
    kFatExError = 3,
    kFatExFatal = 4,
    kFatExBug = 5,
    kFatExNoImplementation = 6,
};

// Answers (option bits): 2 and 4 answer a question, 8 acknowledges, 32
// carries on despite the problem, 64 cancels; 0 is no answer.
enum FatExceptionOption {
    kFatExYes = 2,
    kFatExNo = 4,
    kFatExOk = 8,
    kFatExIgnore = 32,
    kFatExCancel = 64,
};

constexpr size_t kFatExceptionTextBytes = 8192;

struct FatEngineException {
    char* message;  // kFatExceptionTextBytes bytes, the formatted text
    int type;
    int options;
};

// Raises an exception; the answer (0 when nobody answered).
int fat_throw(int type, int options, const char* format, ...) __attribute__((format(ms_printf, 3, 4)));
void fat_exception_hold();
void fat_exception_release();  // never below 0
// Frees the current exception when its handler ran, and clears that flag.
void fat_exception_clear();

// The current exception (null when none), for a holder to read.
const FatEngineException* fat_exception_current();
// The name of an exception type ("Information" ... "No Implementation"); "" for another number.
const char* fat_exception_type_name(int type);

// Engine-wide state of the exceptions back to its start (no exception, hold
// depth 0): what a new CFatEngine does.
void fat_exception_reset();
