// The test programs' precompiled set: the standard headers and GoogleTest,
// which every test source includes and which costs more to read than most
// tests do to compile.
#include "cmake/pch/std.h"
#include <array>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>
