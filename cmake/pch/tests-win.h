// The window test programs' precompiled set: the test set and the system
// headers that every window test reaches through the framework layer anyway
// (about half of a test source's reading when it is read afresh).
#include "cmake/pch/tests.h"
#include <windows.h>
#include <commctrl.h>
