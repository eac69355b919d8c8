// The carved-file result tree: the root "Recovered Files" under the engine's
// deep tree holder, one folder per carved type (more when a type has more
// files than a folder takes), and the numbered carved files in them.
#pragma once
#include <cstdint>
#include <string>

#include "carver/DeepFileType.h"
#include "engine/DeepScanNode.h"

// A type folder takes a file while it holds DEEPSCAN_FOLDER_LIMIT files or
// fewer, so a full folder holds 501.
constexpr uint32_t DEEPSCAN_FOLDER_LIMIT = 500;

inline constexpr const char kDeepRootName[] = "Recovered Files";

// "recovered_" + ext + "_files"; empty for a code outside 1 to 41.
std::string DeepTypeFolderName(DeepFileType type);
// "recovered_" + ext + "_file(" + number + ")." + file extension.
std::string DeepFileName(DeepFileType type, int number);

// The nodes below are allocated zeroed; null when the allocation fails (the
// deep scan then ends as a cancel does and keeps what it filed, rather than
// ending the process and losing the whole scan). None is linked into a tree.
DeepScanNode* MakeDeepRootFolder();
// A type folder: attribute folder, the type code, its name (none for a code
// outside 1 to 41).
DeepScanNode* MakeDeepTypeFolder(DeepFileType type);
// A carved file: only the low 32 bits of `length` are kept; the extension is
// cut to 5 characters, the name to 255.
DeepScanNode* MakeDeepFoundFileNode(DeepFileType type, uint64_t startOffset, uint64_t length, int number,
                                    const char* ext, const char* name);

// Files a carved file under `root`: into the first folder of its type that
// still takes a file, at the head of its list; when none does, into a new
// folder of the type put at the head of the root's list. Returns 1; 0 when
// a node could not be allocated (the tree is then as it was).
int AddDeepFoundFile(DeepScanNode* root, DeepFileType type, uint64_t startOffset, uint64_t length, int number,
                     const char* ext, const char* name);

// Appends "(first-last)" to the name of a type folder that holds files: the
// numbers of the oldest and newest file (files enter at the head, so the
// oldest is the last of the list).
void AppendDeepFolderRange(DeepScanNode* folder);
