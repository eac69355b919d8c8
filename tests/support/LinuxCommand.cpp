#include "tests/support/LinuxCommand.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/TestPaths.h"
#include "tests/support/ToolkitReaders.h"

namespace tst {

std::string LinuxPath(const std::string& path) {
    std::string p = path.size() > 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':' ? path.substr(2) : path;
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

namespace {

// The toolkit's programs that `command` names as words, in the list's order ("fls icat").
std::string ToolkitPrograms(const std::string& command) {
    std::set<std::string> words;
    std::string word;
    for (const char c : command + " ") {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') {
            word += c;
        } else if (!word.empty()) {
            words.insert(word);
            word.clear();
        }
    }
    std::string found;
    for (const char* program : {"fsstat", "fls", "icat", "istat", "ils", "tsk_recover"})
        if (words.count(program)) found += (found.empty() ? "" : " ") + std::string(program);
    return found;
}

} // namespace

std::string RunLinuxCommand(const std::string& command) {
    static std::atomic<int> serial{0};
    // A folder of this process's own, emptied once: test programs run side by
    // side, and one emptying a shared folder would take another's script away.
    static const std::string folder = ScratchFolder("linux-command/" + std::to_string(GetCurrentProcessId()));
    const std::string base = folder + "\\run" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++serial);
    const std::string script = base + ".sh", result = base + ".txt";
    const std::string programs = ToolkitPrograms(command);
    if (!programs.empty()) ToolkitReaders::Note("sh " + programs);
    {
        std::ofstream out(script, std::ios::binary);
        // A fault seeded in the toolkit's reading (toolkit_check_catches):
        // its programs as the fault makes them, for this shell and the batch.
        const std::string fault = ToolkitReaders::Fault();
        if (!fault.empty())
            out << "PALIMOR_TOOLKIT_FAULT='" << fault << "'; export PALIMOR_TOOLKIT_FAULT; . '"
                << LinuxPath(SourcePath("tests/support/toolkit-fault.sh")) << "'\n";
        out << "( " << command << "\n) >\"$1\" 2>&1; mv \"$1\" \"$2\"\n";
        if (!out) return "<no shell>";
    }
    DeleteFileA(result.c_str());
    std::string line = "Z:\\bin\\sh \"" + LinuxPath(script) + "\" \"" + LinuxPath(base + ".part") + "\" \"" +
                       LinuxPath(result) + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return "<no shell>";
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Generous: on a machine busy with other builds and test programs one
    // toolkit run over a few hundred files has taken over two minutes.
    const DWORD start = GetTickCount();
    while (GetFileAttributesA(result.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start > 600000) return "<no shell>";
        Sleep(20);
    }
    std::ifstream in(result, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> RunLinuxCommands(const std::vector<std::string>& commands) {
    if (commands.empty()) return {};
    // Each command's output is followed by a line of its own after a newline
    // of the script's, which the split takes off again.
    const std::string mark = "\n@linux-command-end@\n";
    std::string script;
    for (const std::string& c : commands) script += "( " + c + "\n) 2>&1; printf '\\n@linux-command-end@\\n'\n";
    const std::string out = RunLinuxCommand(script);
    std::vector<std::string> each;
    size_t from = 0;
    for (size_t i = 0; i < commands.size(); ++i) {
        const size_t end = out.find(mark, from);
        if (end == std::string::npos) return std::vector<std::string>(commands.size(), "<no shell>");
        each.push_back(out.substr(from, end - from));
        from = end + mark.size();
    }
    return each;
}

} // namespace tst
