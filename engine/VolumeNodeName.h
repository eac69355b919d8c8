// The text of a quick scan's volume node: "d: LABEL (NTFS)", "e: LABEL (FAT32)".
#pragma once
#include <string>

// The drive letter and colon as the device path "\\.\d:" spells them, the
// volume's label and the file system's name. A path too short to hold a
// letter gives the node no letter (and asks no label) rather than stray bytes.
std::string VolumeNodeName(const char* devicePath, const char* fileSystem);
