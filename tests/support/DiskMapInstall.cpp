/*
 * Parses the map text and installs it; a failed ASSERT_TRUE returns from the function, so no map
 * is installed.
 */
#include "tests/support/DiskMapInstall.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/DiskMap.h"

namespace tst {

void InstallDiskMap(const std::string& text, const std::string& folder) {
    auto map = std::make_shared<plm::DiskMap>();
    std::string error;
    ASSERT_TRUE(map->Parse(text, folder, &error)) << error;
    plm::DiskMap::Install(map);
}

} // namespace tst
