// What the forensic toolkit read of one volume (tst::ToolkitBatch reads
// many in one start): its report, its listing, the digest of every live file
// and what its programs complained of.
#pragma once
#include <map>
#include <string>

namespace tst {

// What the toolkit read of one volume.
struct ToolkitRead {
    bool read = false;    // the batch reported this volume
    std::string fsstat;   // fsstat's report (when asked for)
    std::string listing;  // `fls -r -p`: every entry by its path, deleted ones marked (when asked for)
    // Path -> MD5 of every live file (no folder, no deleted entry, no file
    // system's own "$" file), as the toolkit reads it (when asked for).
    std::map<std::string, std::string> digests;
    // What the toolkit's programs wrote to their error output, the image's
    // path replaced by "IMAGE" (a copy of a volume reads as the volume).
    std::string complaints;

    // "FAT16", "NTFS" ...: fsstat's "File System Type:" line, or "".
    std::string FileSystemType() const;
    // Whether the listing holds a live or deleted entry by this path ("DOCS/A.TXT").
    bool Lists(const std::string& path) const;
    // The digests with a line "toolkit: <complaint>" -> "said" for each
    // complaint: the whole of what the reading gave, to compare as one value.
    std::map<std::string, std::string> DigestsAndComplaints() const;
};

// The entries in which two readings (path -> digest) differ, a few of
// them, for a failure's message: "" when they are the same.
std::string DigestDifference(const std::map<std::string, std::string>& want,
                             const std::map<std::string, std::string>& got);

} // namespace tst
