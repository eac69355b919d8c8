// The quick scans' volume node text, from the device path's letter and colon;
// a path too short to name a drive gives no letter and no stray bytes.
#include <gtest/gtest.h>

#include <string>

#include "engine/VolumeNodeName.h"

namespace {

TEST(VolumeNodeName, LetterAndColonAsThePathSpellsThem) {
    struct Case {
        const char* path;
        const char* fileSystem;
        std::string name;
    };
    // No disk map is installed: Q: and q: have no volume, so no label.
    const Case cases[] = {
        {"\\\\.\\Q:", "NTFS", "Q:  (NTFS)"},
        {"\\\\.\\q:", "FAT32", "q:  (FAT32)"},
        {"\\\\.\\Q", "FAT16", "Q  (FAT16)"},
        {"\\\\.\\", "NTFS", "  (NTFS)"},
        {"", "NTFS", "  (NTFS)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.name, VolumeNodeName(c.path, c.fileSystem)) << c.path;
}

} // namespace
