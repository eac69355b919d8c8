/*
 * A plain holder of seen integers, whose count is the vector's size.
 */
#pragma once
#include <vector>

struct Counter {
    std::vector<int> seen;
};
