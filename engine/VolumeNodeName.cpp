/*
 * Builds the node text from the device path's characters at positions 4 and 5, then a space, the
 * label asked of that drive's root (empty when none is asked), and the file system in parentheses.
 */
#include "engine/VolumeNodeName.h"

#include <cstring>

#include "platform/DriveQueries.h"

std::string VolumeNodeName(const char* devicePath, const char* fileSystem) {
    const size_t n = strnlen(devicePath, 6);
    std::string name;
    char label[256] = {};
    if (n > 4) {
        name += devicePath[4];
        if (n > 5) name += devicePath[5];
        const char root[4] = {devicePath[4], ':', '\\', '\0'};
        plm::VolumeInformation(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0);
    }
    name += ' ';
    name += label;
    name += " (";
    name += fileSystem;
    name += ")";
    return name;
}
