/*
 * Answers questions about what the toolkit reported of a volume, and compares two readings, using
 * plain string searches over the text ToolkitBatch stored.
 */
#include "tests/support/ToolkitRead.h"

#include <sstream>

namespace tst {

std::string ToolkitRead::FileSystemType() const {
    const std::string key = "File System Type: ";
    const size_t at = fsstat.find(key);
    if (at == std::string::npos) return {};
    const size_t from = at + key.size();
    // When no newline follows the key, find returns npos and substr runs to the end of the report.
    return fsstat.substr(from, fsstat.find('\n', from) - from);
}

bool ToolkitRead::Lists(const std::string& path) const {
    // The tab before and the newline after make the path match a whole entry, so "A.TXT" does not
    // match a line ending in "DOCS/A.TXT".
    return listing.find("\t" + path + "\n") != std::string::npos;
}

std::map<std::string, std::string> ToolkitRead::DigestsAndComplaints() const {
    std::map<std::string, std::string> all = digests;
    std::istringstream in(complaints);
    // Identical complaint lines collapse into one key.
    for (std::string line; std::getline(in, line);) all["toolkit: " + line] = "said";
    return all;
}

std::string DigestDifference(const std::map<std::string, std::string>& want,
                             const std::map<std::string, std::string>& got) {
    std::string text;
    size_t count = 0;
    const auto note = [&](const std::string& path, const std::string& a, const std::string& b) {
        // Every difference is counted but only the first five are spelled out: seven differences
        // give five lines plus "... 2 more", headed "7 entries differ:".
        if (++count <= 5) text += "\n  " + path + ": " + a + " wanted, " + b + " read";
    };
    for (const auto& [path, digest] : want) {
        const auto other = got.find(path);
        if (other == got.end()) note(path, digest, "nothing");
        else if (other->second != digest) note(path, digest, other->second);
    }
    for (const auto& [path, digest] : got)
        if (!want.count(path)) note(path, "nothing", digest);
    if (count > 5) text += "\n  ... " + std::to_string(count - 5) + " more";
    return count ? std::to_string(count) + " entries differ:" + text : std::string();
}

} // namespace tst
