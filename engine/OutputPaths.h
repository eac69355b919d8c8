// Where recovered files go. Every writer (quick, lost-partition, FAT16, deep)
// builds its paths here: the output root, then one folder per ancestor of the
// node from the volume node (or the deep-scan root) down, then the node's own
// name. The tree holder's name is not used.
//
// Names come from the disk, so each one is made into a single harmless path
// component before it is used; the folders are then made with the file-system
// calls, level by level, never through a command interpreter.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/DeepScanNode.h"
#include "engine/FatTreeNode.h"
#include "engine/NtfsTreeNode.h"

namespace plm {
class OutputFile;
}

// One path component from a name read from a disk (code page 936 bytes,
// walked by character so that the second byte of a two-byte character is
// never taken for '\' or '|'):
// - ':' and ' ' become '_', '*' becomes '-' (so folder names carry no spaces);
// - '\', '/', '?', '"', '<', '>', '|', control characters and a first byte of
//   a two-byte character without its second become '_';
// - trailing dots are dropped; a name left empty (".", "..", only dots) is "_";
// - a device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, also with an
//   extension) gets a leading '_'.
std::string MakeSafeComponent(std::string_view name);

// The output paths of a node: `folderPath` is the root, the node's ancestors
// and a trailing "\", `filePath` the folder path and the node's own name.
// Trailing "\" of the root are not doubled. Returns 2; 0 (both paths empty)
// for a null node or a chain of ancestors that does not end.
int MakeNtfsOutputPath(const NtfsTreeNode* node, const char* outputRoot, std::string& folderPath,
                       std::string& filePath);
int MakeFatOutputPath(const FatTreeNode* node, const char* outputRoot, std::string& folderPath,
                      std::string& filePath);
int MakeDeepOutputPath(const DeepScanNode* node, const char* outputRoot, std::string& folderPath,
                       std::string& filePath);

// True when `path` lies strictly below `root` (trailing "\" of the root
// ignored) and none of its components below the root is empty, "." or "..",
// or holds ':' or '/'.
bool IsInsideOutputRoot(const std::string& root, const std::string& path);

// Makes every missing folder of `folderPath` (one level at a time; a folder
// that already exists counts as made). False when a level cannot be made.
// `made` (may be null) receives the levels this call created, top first.
bool CreateOutputFolders(const std::string& folderPath, std::vector<std::string>* made = nullptr);

// The folders a writer run has made or found already, so that a run of
// thousands of files asks the file system about each folder once.
using KnownFolders = std::unordered_set<std::string>;

// "folder\name (n).ext": the name that the n-th file to want `filePath` gets.
std::string NumberedFilePath(const std::string& filePath, unsigned n);

// Makes the folders of `folderPath` and a new file at `filePath`; when that
// name is taken (another checked file mapped to the same path earlier in the
// run) the file becomes "name (2).ext", "name (3).ext" ... Nothing that exists
// is ever replaced. Null when the folders or the file cannot be made; the
// folders made for it are then removed again (when still empty). `known`
// (may be null) is the run's cache of folders that exist.
std::unique_ptr<plm::OutputFile> CreateRecoveredFile(const std::string& folderPath, const std::string& filePath,
                                                     std::string* usedPath = nullptr, KnownFolders* known = nullptr);

// A new path in the program's private folder for the preview copy of a file
// whose extension is `extension` (kept when it is made of letters and digits,
// at most 8 of them). Empty when the private folder cannot be made.
std::string MakePreviewFilePath(std::string_view extension);
