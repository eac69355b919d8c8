/*
 * Reads disk-map text into disks, volumes and per-disk faults, checks that the images it names can
 * be opened, and hands out the map in force. Parse builds entries line by line. Load supplies the
 * map file's folder for relative paths and then runs CheckImages. Active returns either a map
 * installed by a test or one loaded once from PALIMOR_DISKS. The process-wide state sits behind
 * one mutex, and every copy of a disk's entry shares its DiskActivity counters.
 */
#include "platform/DiskMap.h"
#include "platform/Device.h"
#include "platform/ImageFile.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace plm {

namespace {

// Guards the four values below; Active, Install and LoadError take it before touching them.
std::mutex g_mapLock;
std::shared_ptr<const DiskMap> g_installed;
std::shared_ptr<const DiskMap> g_fromSetting;
// Set before the setting is first tried, so PALIMOR_DISKS is read at most once per process, even
// when its map fails to load.
bool g_settingRead = false;
std::string g_loadError;

struct RequestName { const char* name; uint32_t code; };
// The names a "fault N fail=" word accepts, each mapped to its device control code; any other name
// is refused while parsing.
const RequestName kRequests[] = {
    {"geometry", IOCTL_DISK_GET_DRIVE_GEOMETRY},
    {"geometry_ex", IOCTL_DISK_GET_DRIVE_GEOMETRY_EX},
    {"layout", IOCTL_DISK_GET_DRIVE_LAYOUT},
    {"layout_ex", IOCTL_DISK_GET_DRIVE_LAYOUT_EX},
    {"partition_info", IOCTL_DISK_GET_PARTITION_INFO},
    {"partition_info_ex", IOCTL_DISK_GET_PARTITION_INFO_EX},
    {"device_number", IOCTL_STORAGE_GET_DEVICE_NUMBER},
    {"writable", IOCTL_DISK_IS_WRITABLE},
    {"set_layout", IOCTL_DISK_SET_DRIVE_LAYOUT},
    {"set_layout_ex", IOCTL_DISK_SET_DRIVE_LAYOUT_EX},
    {"update_properties", IOCTL_DISK_UPDATE_PROPERTIES},
};

// Splits a line into words; double quotes keep spaces inside a word.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    // any marks a word as started even when it is empty, so "" yields an empty word, and a"b c"d
    // yields the single word ab cd.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') { quoted = !quoted; any = true; continue; }
        if (!quoted && c == '#') break;
        if (!quoted && std::isspace(static_cast<unsigned char>(c))) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
            continue;
        }
        cur += c;
        any = true;
    }
    if (any) out.push_back(cur);
    return out;
}

// Base 0 lets strtoull take 0x hex and leading-0 octal: "0x200" gives 512 and "010" gives 8.
bool Number(const std::string& s, uint64_t& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long x = std::strtoull(s.c_str(), &end, 0);
    // Refuses overflow, trailing text such as "12k", and a leading minus, which strtoull would
    // otherwise wrap to a huge unsigned value.
    if (errno || *end || s[0] == '-') return false;
    v = x;
    return true;
}

// Empty pieces are dropped, so "1,,2" gives two items and "," gives none.
std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, sep))
        if (!item.empty()) out.push_back(item);
    return out;
}

// "FIRST-LAST" or "SECTOR", comma-separated (at least one), into inclusive ranges.
bool Ranges(const std::string& text, std::vector<std::pair<uint64_t, uint64_t>>& out) {
    // Appends to out without clearing it, so several bad= words accumulate. "10-20,30" adds
    // {10,20} and {30,30}, while "20-10" and "-5" fail.
    const auto ranges = Split(text, ',');
    if (ranges.empty()) return false;
    for (auto& range : ranges) {
        size_t dash = range.find('-');
        uint64_t a, b;
        if (dash == std::string::npos) {
            if (!Number(range, a)) return false;
            b = a;
        } else if (!Number(range.substr(0, dash), a) || !Number(range.substr(dash + 1), b) || b < a) {
            return false;
        }
        out.push_back({a, b});
    }
    return true;
}

// Compares inclusive ranges with first..first+count-1. With range {10,20}, first 18 and count 5,
// last is 22; 10 <= 22 and 18 <= 20, so they overlap.
bool Overlaps(const std::vector<std::pair<uint64_t, uint64_t>>& ranges, uint64_t first, uint64_t count) {
    if (count == 0) return false;
    uint64_t last = first + count - 1;
    for (auto& r : ranges)
        if (r.first <= last && first <= r.second) return true;
    return false;
}

// "error E: what it means", in the words a person looks for in the file manager.
std::string OpenErrorText(uint32_t error) {
    std::string why;
    switch (error) {
        case ERROR_FILE_NOT_FOUND: why = ": no such file"; break;
        case ERROR_PATH_NOT_FOUND: why = ": no such folder"; break;
        case ERROR_ACCESS_DENIED: why = ": not readable (access denied)"; break;
        case ERROR_SHARING_VIOLATION: why = ": in use by another program"; break;
        default: break;
    }
    return "error " + std::to_string(error) + why;
}

// "maps/a.map" gives "maps"; a bare name gives "", which leaves the map's relative paths relative.
std::string FolderOf(const std::string& file) {
    size_t p = file.find_last_of("/\\");
    return p == std::string::npos ? std::string() : file.substr(0, p);
}

} // namespace

bool DiskFaults::Fails(uint32_t code) const {
    return std::find(failingRequests.begin(), failingRequests.end(), code) != failingRequests.end();
}

bool DiskFaults::Bad(uint64_t first, uint64_t count) const { return Overlaps(badSectors, first, count); }

bool DiskFaults::BadForWrite(uint64_t first, uint64_t count) const { return Overlaps(badWriteSectors, first, count); }

// Tests [s, s+n) against [first, first+count). With s=100 and n=8, a one-sector write at 107 is
// stuck and one at 108 is not. An n of 0 means no stuck write has been recorded yet.
bool DiskActivity::Stuck(uint64_t first, uint64_t count) const {
    const uint64_t n = stuckCount.load();
    const uint64_t s = stuckFirst.load();
    return n && count && first < s + n && s < first + count;
}

std::string DiskMap::SystemPath(const std::string& path, const std::string& folder) {
    std::string p = path;
    bool absolute = (!p.empty() && (p[0] == '/' || p[0] == '\\')) || (p.size() > 1 && p[1] == ':');
    if (!absolute && !folder.empty()) p = folder + "/" + p;
    if (!p.empty() && p[0] == '/') p = "Z:" + p;  // the emulator's Z: is the Linux root
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// Entries are appended, and the first bad line stops parsing with "line N: reason", leaving
// entries from earlier lines in place. Duplicate checks and fault lines see only entries already
// parsed, so a fault line must follow its disk line.
bool DiskMap::Parse(const std::string& text, const std::string& folder, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto bad = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        auto w = Words(line);
        if (w.empty()) continue;
        const std::string& kind = w[0];
        // Every kind needs a second word, so this is checked before the kind; a lone unknown word
        // gets this message too.
        if (w.size() < 2) return bad("missing disk number or letter");
        if (kind == "disk") {
            MappedDisk d;
            d.line = lineNo;
            uint64_t n;
            if (!Number(w[1], n) || n > 63) return bad("disk number must be 0-63");
            d.number = static_cast<int>(n);
            if (Disk(d.number)) return bad("disk listed twice");
            for (size_t i = 2; i < w.size(); ++i) {
                const std::string& t = w[i];
                if (t == "ro") d.readOnly = true;
                else if (t.rfind("file=", 0) == 0) d.path = SystemPath(t.substr(5), folder);
                else if (t.rfind("sector=", 0) == 0) {
                    uint64_t s;
                    // s & (s-1) is zero only for powers of two: 4096 passes, while 1000 fails
                    // (1000 & 999 = 992).
                    if (!Number(t.substr(7), s) || s < 512 || s > 65536 || (s & (s - 1))) return bad("bad sector size");
                    d.sectorSize = static_cast<uint32_t>(s);
                } else return bad("unknown word " + t);
            }
            if (d.path.empty()) return bad("disk without file=");
            disks.push_back(d);
        } else if (kind == "volume") {
            MappedVolume v;
            v.line = lineNo;
            // Letters are stored upper case, so "c" and "C" count as one letter in the duplicate
            // check.
            if (w[1].size() != 1 || !std::isalpha(static_cast<unsigned char>(w[1][0]))) return bad("volume letter");
            v.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(w[1][0])));
            if (Volume(v.letter)) return bad("letter listed twice");
            for (size_t i = 2; i < w.size(); ++i) {
                const std::string& t = w[i];
                size_t eq = t.find('=');
                std::string key = eq == std::string::npos ? t : t.substr(0, eq);
                std::string val = eq == std::string::npos ? std::string() : t.substr(eq + 1);
                uint64_t n = 0;
                // Each word splits at its first '=' into key and value; a value that fails its
                // check, such as disk=64 or type=cdrom, falls through to the error.
                if (key == "ro") v.readOnly = true;
                else if (key == "disk" && Number(val, n) && n <= 63) v.disk = static_cast<int>(n);
                else if (key == "start" && Number(val, n)) v.startSector = n;
                else if (key == "sectors" && Number(val, n)) v.sectorCount = n;
                else if (key == "file") v.path = SystemPath(val, folder);
                else if (key == "label") { v.label = val; v.labelGiven = true; }
                else if (key == "fs") v.fileSystem = val;
                else if (key == "free" && Number(val, n)) v.freeBytes = n;
                else if (key == "type" && (val == "fixed" || val == "removable")) v.removable = val == "removable";
                else return bad("unknown or bad word " + t);
            }
            // Exactly one of disk= and file= is required: with neither or both, the two sides
            // compare equal and the line is refused.
            if ((v.disk < 0) == v.path.empty()) return bad("volume needs either disk= or file=");
            volumes.push_back(v);
        } else if (kind == "fault") {
            uint64_t n;
            if (!Number(w[1], n) || n > 63) return bad("disk number must be 0-63");
            // The non-const lookup lets the fault fields be filled in; the pointer stays valid
            // because disks does not grow inside this loop.
            MappedDisk* d = Disk(static_cast<int>(n));
            if (!d) return bad("fault for a disk not listed above");
            for (size_t i = 2; i < w.size(); ++i) {
                const std::string& t = w[i];
                uint64_t e;
                // open= must be nonzero, because 0 means no open fault, and must fit 32 bits;
                // anything else falls to "unknown word".
                if (t.rfind("open=", 0) == 0 && Number(t.substr(5), e) && e > 0 && e <= 0xFFFFFFFF) {
                    d->faults.openError = static_cast<uint32_t>(e);
                } else if (t.rfind("fail=", 0) == 0) {
                    for (auto& name : Split(t.substr(5), ',')) {
                        auto it = std::find_if(std::begin(kRequests), std::end(kRequests),
                                               [&](const RequestName& r) { return name == r.name; });
                        if (it == std::end(kRequests)) return bad("unknown request " + name);
                        d->faults.failingRequests.push_back(it->code);
                    }
                } else if (t.rfind("bad=", 0) == 0) {
                    if (!Ranges(t.substr(4), d->faults.badSectors)) return bad("bad sector range");
                } else if (t.rfind("writebad=", 0) == 0) {
                    if (!Ranges(t.substr(9), d->faults.badWriteSectors)) return bad("bad sector range");
                } else if (t.rfind("short=", 0) == 0 && Number(t.substr(6), e) && e > 0) {
                    d->faults.shortSectors = e;
                } else if (t.rfind("writefail=", 0) == 0 && Number(t.substr(10), e) && e > 0) {
                    d->faults.failingWrite = e;
                } else if (t.rfind("writestuck=", 0) == 0 && Number(t.substr(11), e) && e > 0) {
                    d->faults.stuckWrite = e;
                } else return bad("unknown word " + t);
            }
        } else {
            return bad("unknown entry " + kind);
        }
    }
    // Checked only after all lines are read, so a volume line may come before its disk's line.
    for (auto& v : volumes)
        if (v.disk >= 0 && !Disk(v.disk)) return bad(std::string("volume ") + v.letter + " on a disk not listed");
    return true;
}

// Reads the whole file as bytes; CheckImages runs only if parsing succeeded.
bool DiskMap::Load(const std::string& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + file;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    // The reason names the file too: the person who has to mend it may have
    // several maps.
    if (Parse(ss.str(), FolderOf(file), error) && CheckImages(error)) return true;
    if (error) *error = file + ", " + *error;
    return false;
}

bool DiskMap::CheckImages(std::string* error) const {
    // An image that does not open would otherwise be met only later, as a
    // device that reads nothing: a volume of no file system and no size, a
    // scan that advises a full scan, a disk of no sectors. Said here, the
    // person who wrote the map learns which line to mend.
    // An image shorter than one sector (an empty file, a download cut
    // short) opens, but is served as a disk or volume of no sectors, which
    // offers the user a nameless 0-byte drive that no scan can read.
    auto usable = [&](const std::string& path, int line, uint32_t sectorBytes) {
        uint32_t err = 0;
        const std::shared_ptr<ImageFile> image = ImageFile::Open(path, false, &err);
        if (!image) {
            if (error)
                *error = "line " + std::to_string(line) + ": cannot open " + path + " (" + OpenErrorText(err) + ")";
            return false;
        }
        if (image->Size() >= sectorBytes) return true;
        if (error)
            *error = "line " + std::to_string(line) + ": " + path + " is " + std::to_string(image->Size()) +
                     " bytes long, shorter than one sector (" + std::to_string(sectorBytes) + " bytes)";
        return false;
    };
    // Disks with open= are skipped because their opens are meant to fail; every other disk must
    // hold at least one sector of its own sector size.
    for (auto& d : disks)
        if (!d.faults.openError && !usable(d.path, d.line, d.sectorSize)) return false;
    // Volumes on a disk are covered by their disk's check, so only standalone volume images are
    // opened here.
    for (auto& v : volumes)
        if (v.disk < 0 && !usable(v.path, v.line, kVolumeImageSectorBytes)) return false;
    return true;
}

const MappedDisk* DiskMap::Disk(int number) const {
    for (auto& d : disks)
        if (d.number == number) return &d;
    return nullptr;
}

// The returned pointer points into disks and holds only until that vector grows.
MappedDisk* DiskMap::Disk(int number) {
    for (auto& d : disks)
        if (d.number == number) return &d;
    return nullptr;
}

// activity is a shared_ptr, so every copy of this disk's entry reads and adds to the same
// counters.
uint64_t DiskMap::WriteRequests(int number) const {
    const MappedDisk* d = Disk(number);
    return d ? d->activity->writeRequests.load() : 0;
}

uint64_t DiskMap::ReadRequests(int number) const {
    const MappedDisk* d = Disk(number);
    return d ? d->activity->readRequests.load() : 0;
}

const MappedVolume* DiskMap::Volume(char letter) const {
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (auto& v : volumes)
        if (v.letter == up) return &v;
    return nullptr;
}

// A map installed by a test always wins. Otherwise the setting is tried once, and only when it is
// non-empty and the program runs under the emulator. A failed load leaves g_fromSetting null with
// the reason in g_loadError, and a null result means no map is in force.
std::shared_ptr<const DiskMap> DiskMap::Active() {
    std::lock_guard<std::mutex> lock(g_mapLock);
    if (g_installed) return g_installed;
    if (!g_settingRead) {
        g_settingRead = true;
        const char* setting = std::getenv("PALIMOR_DISKS");
        if (setting && *setting && RunningUnderEmulator()) {
            auto map = std::make_shared<DiskMap>();
            std::string file = setting;
            std::string why;
            // The setting may be a Linux path; open it the way the system would.
            if (map->Load(SystemPath(file, std::string()), &why)) g_fromSetting = map;
            else g_loadError = why;
        }
    }
    return g_fromSetting;
}

// Callers still holding the previous map keep it alive through their own shared_ptr.
void DiskMap::Install(std::shared_ptr<const DiskMap> map) {
    std::lock_guard<std::mutex> lock(g_mapLock);
    g_installed = std::move(map);
}

// After this, Active falls back to the map from PALIMOR_DISKS, if one loaded.
void DiskMap::Uninstall() { Install(nullptr); }

// Empty unless a PALIMOR_DISKS map was tried and refused.
std::string DiskMap::LoadError() {
    std::lock_guard<std::mutex> lock(g_mapLock);
    return g_loadError;
}

} // namespace plm
