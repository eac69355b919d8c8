// Values shared by the records of the result trees.
#pragma once
#include <cstdint>

// Attribute codes of nodes and MFT entries.
constexpr int32_t kAttrFolder = 16;
constexpr int32_t kAttrFile = 32;
constexpr int32_t kAttrLostFiles = 76;  // the NTFS "Lost Files" folder

// Time values of a node: created y/m/d/h/m/s, modified y/m/d/h/m/s, last
// access y/m/d (local time).
constexpr int kTimeValues = 15;
