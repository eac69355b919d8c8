/*
 * Collects volumes to read with the forensic toolkit and reads them all in one start of a Python
 * script under the Linux shell. Add and AddCopy queue a volume and reserve its ToolkitRead slot at
 * once, so the index they return stays valid. Run feeds the queued volumes to the script as a
 * here-document, deletes the images marked kRemove, and parses the marked sections of the script's
 * output into those slots. AddCopy keeps the waiting copies under kCopyBytes by running the batch
 * early when the next copy would pass that limit.
 */
#include "tests/support/ToolkitBatch.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "tests/support/LinuxCommand.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ToolkitReaders.h"

namespace tst {

size_t ToolkitBatch::Add(const std::string& image, uint64_t startSector, unsigned what) {
    // The reserved read stays empty, with read == false, until a Run fills it.
    queued_.push_back({image, startSector, what});
    reads_.emplace_back();
    return reads_.size() - 1;
}

namespace {

// The batch's own folder: copies of images, and tsk_recover's copies of a
// volume's files while they are hashed.
const std::string& BatchFolder() {
    // Each process gets its own folder, named by its process id, so test programs running side by
    // side do not share copies.
    static const std::string folder = ScratchFolder("toolkit-batch/" + std::to_string(GetCurrentProcessId()));
    return folder;
}

// Copies `from` to `to` leaving each 64 KiB of zeros a hole; the bytes
// copied, or 0 when either file would not open.
uint64_t SparseCopy(const std::string& from, const std::string& to) {
    HANDLE in = CreateFileA(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return 0;
    HANDLE out = CreateFileA(to.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        CloseHandle(in);
        return 0;
    }
    DWORD got = 0;
    // Marking the file sparse first lets the skipped zero pieces stay unallocated; if the call
    // fails, the copy is still made, only not sparse.
    DeviceIoControl(out, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &got, nullptr);
    constexpr size_t kPiece = 64 << 10;
    // Reads 1 MiB at a time and checks it in 64 KiB pieces; a piece of all zeros is never written,
    // only skipped.
    std::vector<char> buffer(16 * kPiece);
    const std::vector<char> zeros(kPiece, 0);
    uint64_t size = 0;
    while (ReadFile(in, buffer.data(), DWORD(buffer.size()), &got, nullptr) && got > 0) {
        for (size_t at = 0; at < got; at += kPiece) {
            const size_t n = std::min<size_t>(kPiece, got - at);
            LARGE_INTEGER to{};
            to.QuadPart = LONGLONG(size + at);
            DWORD put = 0;
            // Each written piece seeks to its own offset (size + at), because earlier zero pieces
            // were skipped rather than written.
            if (std::memcmp(buffer.data() + at, zeros.data(), n) != 0 &&
                (!SetFilePointerEx(out, to, nullptr, FILE_BEGIN) ||
                 !WriteFile(out, buffer.data() + at, DWORD(n), &put, nullptr) || put != n)) {
                // A failed seek or short write makes the whole copy count as 0 bytes, and clearing
                // got also ends the outer loop.
                size = 0;
                got = 0;
                break;
            }
        }
        if (got == 0) break;
        size += got;
    }
    LARGE_INTEGER end{};
    end.QuadPart = LONGLONG(size);
    // Setting the end of file gives the copy its full length even when it ends in skipped zeros.
    // An empty source also returns 0.
    const bool ok = size > 0 && SetFilePointerEx(out, end, nullptr, FILE_BEGIN) && SetEndOfFile(out);
    CloseHandle(in);
    CloseHandle(out);
    return ok ? size : 0;
}

} // namespace

size_t ToolkitBatch::AddCopy(const std::string& image, uint64_t startSector, unsigned what) {
    LARGE_INTEGER size{};
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // When the attributes cannot be read, the size counts as 0 and no early run is made for this
    // image.
    if (GetFileAttributesExA(image.c_str(), GetFileExInfoStandard, &data)) {
        size.LowPart = data.nFileSizeLow;
        size.HighPart = LONG(data.nFileSizeHigh);
    }
    // (A volume of that run left unread shows in its read, and in the last Run's answer.)
    if (copied_ > 0 && copied_ + uint64_t(size.QuadPart) > kCopyBytes) static_cast<void>(Run());
    static int copies = 0;  // in this process, for the copies' names
    const std::string copy = BatchFolder() + "\\copy" + std::to_string(++copies) + ".img";
    copied_ += SparseCopy(image, copy);
    // kRemove is added so that Run deletes the copy once it has been read.
    return Add(copy, startSector, what | kRemove);
}

bool ToolkitBatch::Run() {
    const auto allRead = [this] {
        return std::all_of(reads_.begin(), reads_.end(), [](const ToolkitRead& r) { return r.read; });
    };
    if (queued_.empty()) return allRead();
    // Index of this batch's first read. With 5 reads and 3 queued, first is 2, and the script's
    // volume numbers count from there.
    const size_t first = reads_.size() - queued_.size();
    unsigned asked = 0;
    for (const Volume& v : queued_) asked |= v.what;
    // Builds the summary for ToolkitReaders::Note, such as "batch 3 sld" when three volumes ask
    // for fsstat, listing and digests between them.
    const std::string what = "batch " + std::to_string(queued_.size()) + " " + (asked & kStat ? "s" : "") +
                             (asked & kListing ? "l" : "") + (asked & kDigests ? "d" : "");
    const std::string& scratch = BatchFolder();
    // Uses /usr/bin/python3 when it is executable, otherwise whatever python3 the shell finds. The
    // volumes follow on standard input, one "start<TAB>path<TAB>letters" line each, up to the
    // VOLUMES line.
    std::string command = "p=/usr/bin/python3; [ -x $p ] || p=python3; $p '" +
                          LinuxPath(SourcePath("tests/support/toolkit-batch.py")) + "' '" + LinuxPath(scratch) +
                          "' <<'VOLUMES'\n";
    for (const Volume& v : queued_) {
        std::string letters;
        if (v.what & kStat) letters += 's';
        if (v.what & kListing) letters += 'l';
        if (v.what & kDigests) letters += 'd';
        command += std::to_string(v.start) + "\t" + LinuxPath(v.image) + "\t" + letters + "\n";
    }
    command += "VOLUMES";
    const std::string out = RunLinuxCommand(command);
    // Images are deleted and the queue emptied whatever the output held, so a failed run leaves no
    // copies behind and is not repeated.
    for (const Volume& v : queued_)
        if (v.what & kRemove) DeleteFileA(v.image.c_str());
    queued_.clear();
    copied_ = 0;

    const std::string mark = "@toolkit-batch ";
    std::istringstream in(out);
    ToolkitRead* read = nullptr;
    std::string section;
    // Marker lines "@toolkit-batch volume N", "@toolkit-batch end" and "@toolkit-batch <section>"
    // choose which read and section the following lines go to. Lines outside a volume, or for a
    // number past the reads, are dropped.
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, mark.size(), mark) == 0) {
            const std::string word = line.substr(mark.size());
            if (word.compare(0, 7, "volume ") == 0) {
                const size_t n = first + std::stoul(word.substr(7));
                read = n < reads_.size() ? &reads_[n] : nullptr;
                section.clear();
            } else if (word == "end") {
                // A read counts as read only when its end marker arrives, so output cut off midway
                // leaves read false.
                if (read) read->read = true;
                read = nullptr;
            } else {
                section = word;
            }
            continue;
        }
        if (!read) continue;
        if (section == "fsstat") read->fsstat += line + "\n";
        else if (section == "fls") read->listing += line + "\n";
        else if (section == "complaints") read->complaints += line + "\n";
        else if (section == "digests") {
            // Digest lines have the form "<md5> <path>"; splitting at the first space keeps any
            // spaces inside the path.
            const size_t space = line.find(' ');
            if (space != std::string::npos) read->digests[line.substr(space + 1)] = line.substr(0, space);
        }
    }
    size_t files = 0;
    for (size_t i = first; i < reads_.size(); ++i) files += reads_[i].digests.size();
    ToolkitReaders::Note(what + " " + std::to_string(files));
    // Checks every read, including those of earlier batches, so a volume left unread earlier keeps
    // making Run return false.
    return allRead();
}

} // namespace tst
