// Where tests keep their files: a scratch folder per test program in the
// build folder, named as the system (Windows) sees it.
#pragma once
#include <string>

namespace tst {

// "Z:\...\build\scratch\<name>" ("<name>-shard<i>" in one shard of a test
// program that ctest runs as several side by side, "<name>-<tag>" with
// PALIMOR_SCRATCH_TAG set), created empty.
std::string ScratchFolder(const std::string& name);
// A Linux path as the system sees it ("/a/b" -> "Z:\a\b").
std::string SystemPath(const std::string& linuxPath);
// The source tree and the shared test data (read only).
std::string SourcePath(const std::string& relative);
// The build folder as a Linux path (real images are unpacked below it).
std::string BinaryDir();
// A real image the test command unpacked below the build folder
// ("8-jpeg-search/8-jpeg-search.dd"), as the system sees it; empty when it
// is not there (the test then skips).
std::string UnpackedRealImage(const std::string& relative);
std::string SharedTestData(const std::string& relative);

} // namespace tst
