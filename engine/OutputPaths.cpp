#include "engine/OutputPaths.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/CodePage.h"
#include "platform/OutputFile.h"
#include "platform/PrivateFolder.h"

namespace {

// No folder tree is this deep; a longer chain of parents is a cycle.
constexpr int kMaxDepth = 4096;

// Length in bytes of the character at `i`: 2 for a whole two-byte character
// of the code page the system reads paths in, else 1.
size_t CharLength(std::string_view s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 || i + 1 >= s.size() || !plm::IsLeadByte(c, plm::CodePage::Ansi)) return 1;
    const unsigned char t = static_cast<unsigned char>(s[i + 1]);
    return t >= 0x40 && t != 0x7F && t != 0xFF ? 2 : 1;
}

bool IsDeviceName(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

template <class Node>
int MakeOutputPath(const Node* node, const char* outputRoot, std::string& folderPath, std::string& filePath) {
    folderPath.clear();
    filePath.clear();
    if (!node) return 0;
    std::vector<std::string> parts;
    for (const Node* n = node; n->pParent; n = n->pParent) {
        if (parts.size() >= kMaxDepth) return 0;
        parts.push_back(MakeSafeComponent(std::string_view(n->szName, strnlen(n->szName, sizeof n->szName))));
    }
    std::string root = outputRoot ? outputRoot : "";
    while (!root.empty() && root.back() == '\\') root.pop_back();
    folderPath = root;
    for (size_t i = parts.size(); i-- > 1;) folderPath += "\\" + parts[i];
    folderPath += "\\";
    filePath = folderPath + (parts.empty() ? std::string("_") : parts[0]);
    return 2;
}

} // namespace

std::string MakeSafeComponent(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 1);
    for (size_t i = 0; i < name.size();) {
        const size_t n = CharLength(name, i);
        if (n == 2) {
            out.append(name.substr(i, 2));
            i += 2;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(name[i++]);
        switch (c) {
        case ':':
        case ' ': out += '_'; break;
        case '*': out += '-'; break;
        case '\\':
        case '/':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|': out += '_'; break;
        default:
            // A control character, or the first byte of a two-byte character
            // whose second byte is missing.
            if (c < 0x20 || (c >= 0x80 && plm::IsLeadByte(c, plm::CodePage::Ansi))) out += '_';
            else out += static_cast<char>(c);
        }
    }
    // The system drops trailing dots (and spaces, which are gone already),
    // so "a." would land on "a" and ".." would climb out of the folder.
    while (!out.empty() && out.back() == '.') out.pop_back();
    if (out.empty()) return "_";
    if (IsDeviceName(out)) out.insert(out.begin(), '_');
    return out;
}

int MakeNtfsOutputPath(const NtfsTreeNode* node, const char* outputRoot, std::string& folderPath,
                       std::string& filePath) {
    return MakeOutputPath(node, outputRoot, folderPath, filePath);
}

int MakeFatOutputPath(const FatTreeNode* node, const char* outputRoot, std::string& folderPath,
                      std::string& filePath) {
    return MakeOutputPath(node, outputRoot, folderPath, filePath);
}

int MakeDeepOutputPath(const DeepScanNode* node, const char* outputRoot, std::string& folderPath,
                       std::string& filePath) {
    return MakeOutputPath(node, outputRoot, folderPath, filePath);
}

bool IsInsideOutputRoot(const std::string& rootIn, const std::string& path) {
    std::string root = rootIn;
    while (!root.empty() && root.back() == '\\') root.pop_back();
    if (root.empty() || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
        path[root.size()] != '\\')
        return false;
    const std::string_view rest = std::string_view(path).substr(root.size() + 1);
    std::string part;
    auto partOk = [](const std::string& p) { return !p.empty() && p != "." && p != ".."; };
    for (size_t i = 0; i < rest.size();) {
        const size_t n = CharLength(rest, i);
        if (n == 1) {
            const char c = rest[i];
            if (c == ':' || c == '/') return false;
            if (c == '\\') {
                if (!partOk(part)) return false;
                part.clear();
                ++i;
                continue;
            }
        }
        part.append(rest.substr(i, n));
        i += n;
    }
    return partOk(part);
}

bool CreateOutputFolders(const std::string& folderPath, std::vector<std::string>* made) {
    if (plm::OutputFile::Exists(folderPath)) return true;
    // Level by level from the top; the drive ("C:\") or the server and share
    // of a network path are never made. Separators are found by character:
    // the second byte of a two-byte character may be '\'.
    size_t start = 0;
    if (folderPath.size() >= 2 && folderPath[1] == ':') {
        start = 3;
    } else if (folderPath.rfind("\\\\", 0) == 0) {
        size_t p = folderPath.find('\\', 2);
        p = p == std::string::npos ? p : folderPath.find('\\', p + 1);
        if (p == std::string::npos) return false;
        start = p + 1;
    }
    for (size_t i = 0; i <= folderPath.size();) {
        const bool end = i == folderPath.size();
        const size_t len = end ? 1 : CharLength(folderPath, i);
        if ((end || (len == 1 && folderPath[i] == '\\')) && i > start) {
            const std::string level = folderPath.substr(0, i);
            if (!plm::OutputFile::Exists(level)) {
                if (!plm::OutputFile::CreateFolder(level)) return false;
                if (made) made->push_back(level);
            }
        }
        i += len;
    }
    return true;
}

std::string NumberedFilePath(const std::string& filePath, unsigned n) {
    // The name begins after the last separator that is a character of its own.
    size_t nameAt = 0;
    for (size_t i = 0; i < filePath.size();) {
        const size_t len = CharLength(filePath, i);
        if (len == 1 && filePath[i] == '\\') nameAt = i + 1;
        i += len;
    }
    const size_t dot = filePath.rfind('.');
    const std::string suffix = " (" + std::to_string(n) + ")";
    if (dot == std::string::npos || dot <= nameAt) return filePath + suffix;
    return filePath.substr(0, dot) + suffix + filePath.substr(dot);
}

namespace {

std::unique_ptr<plm::OutputFile> CreateNumberedFile(const std::string& filePath, std::string* usedPath) {
    for (unsigned n = 1; n < 10000; ++n) {
        const std::string path = n == 1 ? filePath : NumberedFilePath(filePath, n);
        auto file = plm::OutputFile::CreateNew(path);
        if (file) {
            if (usedPath) *usedPath = path;
            return file;
        }
        // Only a name that is taken is worth another try.
        if (!plm::OutputFile::Exists(path)) return nullptr;
    }
    return nullptr;
}

// The folders made for a file that could not be written go again, the
// deepest first (a folder that holds something stays).
void RemoveMadeFolders(const std::vector<std::string>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (!plm::OutputFile::RemoveEmptyFolder(*it)) break;
}

} // namespace

std::unique_ptr<plm::OutputFile> CreateRecoveredFile(const std::string& folderPath, const std::string& filePath,
                                                     std::string* usedPath, KnownFolders* known) {
    if (known && known->count(folderPath)) {
        if (auto file = CreateNumberedFile(filePath, usedPath)) return file;
        // The folder may have gone since (removed by the user): made again below.
        known->erase(folderPath);
    }
    std::vector<std::string> made;
    if (!CreateOutputFolders(folderPath, &made)) {
        RemoveMadeFolders(made);
        return nullptr;
    }
    auto file = CreateNumberedFile(filePath, usedPath);
    if (!file) {
        RemoveMadeFolders(made);
        return nullptr;
    }
    if (known) known->insert(folderPath);
    return file;
}

std::string MakePreviewFilePath(std::string_view extension) {
    static std::atomic<unsigned> counter{0};
    const std::string folder = plm::PrivateFolder();
    if (folder.empty()) return {};
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    std::string ext;
    for (char c : extension) {
        if (!std::isalnum(static_cast<unsigned char>(c)) || ext.size() == 8) {
            ext.clear();
            break;
        }
        ext += c;
    }
    std::string path = folder + "preview" + std::to_string(++counter);
    if (!ext.empty()) path += "." + ext;
    return path;
}
