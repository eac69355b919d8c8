/*
 * Checks that each test which starts the toolkit is listed in tests/support/toolkit-readers.txt
 * for this test program, and logs each start when the check asks for it. The list is read once per
 * process and filtered to this program's name. Its patterns are then matched against the running
 * test's "Suite.Name".
 */
#include "tests/support/ToolkitReaders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/TestPaths.h"

namespace tst {

namespace {

std::string ReadersEnvironment(const char* name) {
    char value[1024];
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    // Empty both when the variable is unset and when its value does not fit in 1023 characters, in
    // which case the call returns the size it needs.
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// `pattern` matches `name` with each `*` standing for any run of characters.
bool ReadersPatternMatches(const char* pattern, const char* name) {
    if (*pattern == '*')
        return ReadersPatternMatches(pattern + 1, name) || (*name && ReadersPatternMatches(pattern, name + 1));
    if (!*pattern) return !*name;
    return *name == *pattern && ReadersPatternMatches(pattern + 1, name + 1);
}

// "fat" for test_fat.exe.
std::string ReadersProgramName() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string name(path, n);
    // "C:\b\test_fat.exe" loses its folder, then "test_", then the extension, giving "fat".
    name = name.substr(name.find_last_of("\\/") + 1);
    if (name.compare(0, 5, "test_") == 0) name = name.substr(5);
    return name.substr(0, name.rfind('.'));
}

// The list's patterns of this program: "program pattern [the rows the check
// runs]" a line, "#" a comment.
const std::vector<std::string>& ReadersListed() {
    static const std::vector<std::string> patterns = [] {
        std::vector<std::string> found;
        std::ifstream in(SourcePath("tests/support/toolkit-readers.txt"));
        const std::string program = ReadersProgramName();
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string name, pattern;
            // Only the first two words count. A "#" line never matches a program name, and a line
            // with no pattern is skipped.
            if (words >> name >> pattern && name == program) found.push_back(pattern);
        }
        return found;
    }();
    return patterns;
}

} // namespace

void ToolkitReaders::Note(const std::string& what) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test (no current test info), nothing is checked or logged.
    if (!test) return;
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    bool listed = false;
    for (const std::string& pattern : ReadersListed())
        listed = listed || ReadersPatternMatches(pattern.c_str(), name.c_str());
    // A non-fatal failure: the test goes on running but is marked failed.
    if (!listed)
        ADD_FAILURE() << name << " reads volumes through the toolkit (" << what
                      << ") but is not on tests/support/toolkit-readers.txt, so toolkit_check_catches never shows "
                         "that it notices a blind reader";
    const std::string log = ReadersEnvironment("PALIMOR_TOOLKIT_LOG");
    // Each start appends one "Suite.Name<TAB>what" line to the log file.
    if (!log.empty()) std::ofstream(SystemPath(log), std::ios::app) << name << "\t" << what << "\n";
}

std::string ToolkitReaders::Fault() { return ReadersEnvironment("PALIMOR_TOOLKIT_FAULT"); }

} // namespace tst
