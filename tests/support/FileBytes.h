// A whole file's bytes in one read. Tests compare disk images of many
// megabytes after every run of a sweep; reading them a character at a time
// through a stream iterator cost a third of the NTFS test program's time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tst {

// The bytes of the file at `path` (a system path); empty when it does not open.
std::vector<uint8_t> FileBytes(const std::string& path);

} // namespace tst
