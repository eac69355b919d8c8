// Serves disk-map text as the system's disks and volumes for the rest of a
// test (until plm::DiskMap::Uninstall); a map that does not parse fails the
// test with the parser's message.
#pragma once
#include <string>

namespace tst {

// Image paths in `text` are relative to `folder`.
void InstallDiskMap(const std::string& text, const std::string& folder);

} // namespace tst
