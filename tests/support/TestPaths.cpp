/*
 * Turns paths under the build and source folders into system paths through
 * plm::DiskMap::SystemPath, and hands out scratch folders that each ScratchFolder call empties and
 * recreates.
 */
#include "tests/support/TestPaths.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "platform/DiskMap.h"
#include "platform/OutputFile.h"

namespace tst {

namespace {
// Deletes depth first and ignores failures; a file that stays behind keeps its folder too, since
// RemoveDirectoryA removes only empty folders.
void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            if (n == "." || n == "..") continue;
            std::string p = dir + "\\" + n;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(p);
            else DeleteFileA(p.c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}
} // namespace

std::string SystemPath(const std::string& linuxPath) { return plm::DiskMap::SystemPath(linuxPath, std::string()); }

std::string BinaryDir() { return PALIMOR_BINARY_DIR; }

std::string UnpackedRealImage(const std::string& relative) {
    const std::string path = SystemPath(BinaryDir() + "/realdata/" + relative);
    // Empty when the image was not unpacked into the build folder.
    return ::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES ? std::string() : path;
}

std::string ScratchFolder(const std::string& name) {
    // The shards of one test program run side by side and would otherwise
    // empty and rewrite each other's files.
    std::string own = name;
    const char* shard = std::getenv("GTEST_SHARD_INDEX");
    // With name "x", shard 2 of a sharded run and tag "t", the folder becomes "x-shard2-t".
    if (shard && std::getenv("GTEST_TOTAL_SHARDS")) {
        own += "-shard";
        own += shard;
    }
    // A check that runs tests of a program beside its ctest entries
    // (toolkit_check_catches) names its own.
    if (const char* tag = std::getenv("PALIMOR_SCRATCH_TAG")) {
        own += "-";
        own += tag;
    }
    std::string dir = SystemPath(BinaryDir() + "/scratch/" + own);
    // Emptied before use, so a second call with the same name discards the files of the first.
    RemoveTree(dir);
    plm::OutputFile::CreateFolderPath(dir);
    return dir;
}

std::string SourcePath(const std::string& relative) {
    return SystemPath(std::string(PALIMOR_SOURCE_DIR) + "/" + relative);
}

std::string SharedTestData(const std::string& relative) {
    return SystemPath(std::string(PALIMOR_SOURCE_DIR) + "/../shared/testdata/" + relative);
}

} // namespace tst
