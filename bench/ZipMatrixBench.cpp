// "zip-matrix": the deep scan of an image of ZIP archives that real writers
// wrote (scripts/make-zip-matrix.py makes it and its manifest): each archive
// whole, cut (only its first bytes left, then random bytes, zeros, 0xFF or
// another file), or damaged in one sector of an entry (zeroed, changed, or
// unreadable through the disk map). Per row of the manifest: the length the
// scan carved at the archive's offset beside the one a user wants back, and
// whether the file after a cut was carved at its own offset and length. The
// generated cases lay out archives as the bench writes them; this one holds
// the writers' own bytes, padding and extra fields included, so that a finder
// is measured against what disks hold. The scan runs with no type and with
// every type on; the read figure shows a finder that reads on too far.
// A row may name another type than a ZIP (a picture written over an entry, a
// file after an archive), and a stretch of the image (span=FIRST+COUNT
// sectors) that is then scanned alone for the row's own read figure; a row
// with a range of the disk (range=FIRST+COUNT) is measured by a scan of that
// range only, as the main window scans part of a disk. A row of right length
// 0 names a place inside a whole archive where nothing may be carved (a
// song's frame in a zip64 archive): right when nothing of its type is.
// A range row's read figure is judged by scripts/compare-zip-matrix.py
// against an older build's scan of the same range, not here.
//   palimor_bench --image DIR/zip-matrix.img zip-matrix   (reads DIR/zip-matrix.img.manifest)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "bench/DeepScanRun.h"
#include "bench/MapOverlay.h"
#include "carver/DeepFileType.h"
#include "carver/LengthFinders.h"
#include "platform/DiskMap.h"

namespace bench {

namespace {

struct MatrixRow {
    std::string name;
    uint64_t at = 0, right = 0, full = 0;
    uint64_t end = 0;  // where the end record ends, when the writer padded its output after it (else 0)
    std::string after, damage = "none", next = "-";
    uint64_t sector = 0, nextAt = 0, nextLength = 0;
    std::string type = "zip";
    uint64_t first = 0, count = 0;  // the row's own scan: a stretch (span) or a range of the disk
    bool range = false;
};

uint64_t Field(const std::string& value) { return std::strtoull(value.c_str(), nullptr, 10); }

// "FIRST+COUNT", in sectors.
void ParseSpan(const std::string& value, MatrixRow& r) {
    const size_t plus = value.find('+');
    if (plus == std::string::npos) return;
    r.first = Field(value.substr(0, plus));
    r.count = Field(value.substr(plus + 1));
}

bool ReadManifest(const std::string& path, std::vector<MatrixRow>& rows) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        MatrixRow r;
        words >> r.name;
        for (std::string w; words >> w;) {
            const size_t eq = w.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
            if (key == "at") r.at = Field(value);
            else if (key == "right") r.right = Field(value);
            else if (key == "full") r.full = Field(value);
            else if (key == "end") r.end = Field(value);
            else if (key == "after") r.after = value;
            else if (key == "damage") r.damage = value;
            else if (key == "sector") r.sector = Field(value);
            else if (key == "next") r.next = value;
            else if (key == "next_at") r.nextAt = Field(value);
            else if (key == "next_len") r.nextLength = Field(value);
            else if (key == "type") r.type = value;
            else if (key == "span") ParseSpan(value, r);
            else if (key == "range") {
                ParseSpan(value, r);
                r.range = true;
            }
        }
        if (r.full) rows.push_back(r);
    }
    return true;
}

bool MeasuredAsZip(uint32_t type) {
    const DeepTypeInfo* info = DeepType(static_cast<DeepFileType>(type));
    return info && info->deviceFinder == GetZipLength;
}

// The manifest names the file after a cut by its kind: every ZIP-based kind
// may be filed under any of the types the ZIP finder measures.
bool OfKind(uint32_t type, const std::string& kind) {
    if (kind == "zip" || kind == "docx" || kind == "jar") return MeasuredAsZip(type);
    const DeepTypeInfo* info = DeepType(static_cast<DeepFileType>(type));
    return info && kind == info->ext;
}

const CarvedFile* CarvedAt(const ScanFigures& f, uint64_t offset, const std::string& kind) {
    for (const CarvedFile& c : f.carved)
        if (c.offset == offset && OfKind(c.type, kind)) return &c;
    return nullptr;
}

std::string Verdict(const CarvedFile* c, uint64_t right, uint64_t end) {
    if (!c) return "not carved";
    if (c->length == right) return "exact";
    if (end && c->length == end) return "end record";
    return c->length < right ? "short" : "long";
}

} // namespace

bool ZipMatrixBench(const Options& opt) {
    if (opt.image.empty()) {
        std::printf("zip-matrix: give the image with --image (scripts/make-zip-matrix.py makes it)\n");
        return false;
    }
    const std::string path = plm::DiskMap::SystemPath(opt.image, "");
    std::vector<MatrixRow> rows;
    if (!ReadManifest(path + ".manifest", rows) || rows.empty()) {
        std::printf("zip-matrix: no rows in %s.manifest\n", path.c_str());
        return false;
    }
    const uint64_t sectors = FileBytes(path) / 512;
    // Rows of one case may name the same unreadable sector: the map lists it once.
    std::string bad;
    std::set<uint64_t> badSectors;
    for (const MatrixRow& r : rows)
        if (r.damage == "unreadable" && badSectors.insert(r.sector).second)
            bad += (bad.empty() ? "" : ",") + std::to_string(r.sector);
    std::printf("zip-matrix: %zu rows in %s (%llu bytes)%s%s\n", rows.size(), path.c_str(),
                static_cast<unsigned long long>(sectors * 512), bad.empty() ? "" : "; unreadable sectors ",
                bad.c_str());

    // Served as a volume of a disk, so that the disk map's faults apply; a
    // range of the disk is scanned on the disk itself, which goes on past it.
    std::string map = ImageVolume(path, sectors);
    if (!bad.empty()) map += "fault 9 bad=" + bad + "\n";
    MapOverlay overlay(map);
    if (!overlay.ok()) return false;
    const PairedScans scans =
        TimePairedScans("\\\\.\\w:", sectors, "zip matrix, no type on", "zip matrix, all types");
    const ScanFigures& f = scans.last;
    PrintPerType(f);

    // The rows' own scans, each stretch or range once.
    std::map<std::pair<uint64_t, uint64_t>, ScanFigures> own[2];
    bool ok = scans.ok;
    for (const MatrixRow& r : rows) {
        if (!r.count || own[r.range].count({r.first, r.count})) continue;
        ScanFigures s = TimeDeepScan(r.range ? "\\\\.\\PHYSICALDRIVE9" : "\\\\.\\w:", r.count, true, "", r.first);
        ok = ok && s.ok;
        own[r.range][{r.first, r.count}] = std::move(s);
    }

    uint64_t right = 0, atEnd = 0, exact = 0, shorter = 0, longer = 0, missed = 0, nexts = 0, nextsExact = 0;
    uint64_t ownRows = 0;
    double ownWorst = 0;
    std::printf("  %-40s %10s %10s  %-10s  %s\n", "row", "right", "carved", "archive", "next file");
    for (const MatrixRow& r : rows) {
        const ScanFigures* ownScan = r.count ? &own[r.range][{r.first, r.count}] : nullptr;
        const ScanFigures& from = r.range ? *ownScan : f;
        const CarvedFile* c = CarvedAt(from, r.at, r.type);
        const std::string verdict = Verdict(c, r.right, r.end);
        exact += verdict == "exact";
        atEnd += verdict == "end record";
        shorter += verdict == "short";
        longer += verdict == "long";
        missed += verdict == "not carved";
        // A row of right length 0 stands where nothing may be carved (inside a whole archive).
        bool rowRight = verdict == "exact" || verdict == "end record" || (r.right == 0 && !c);
        std::string next;
        if (r.next != "-") {
            ++nexts;
            const CarvedFile* n = CarvedAt(from, r.nextAt, r.next);
            const bool nextExact = n && n->length == r.nextLength;
            nextsExact += nextExact;
            rowRight = rowRight && nextExact;
            char text[160];
            if (!n)
                std::snprintf(text, sizeof text, "%s at %llu: not carved", r.next.c_str(),
                              static_cast<unsigned long long>(r.nextAt));
            else if (nextExact)
                std::snprintf(text, sizeof text, "%s at %llu: exact", r.next.c_str(),
                              static_cast<unsigned long long>(r.nextAt));
            else
                std::snprintf(text, sizeof text, "%s at %llu: carved %llu of its %llu", r.next.c_str(),
                              static_cast<unsigned long long>(r.nextAt), static_cast<unsigned long long>(n->length),
                              static_cast<unsigned long long>(r.nextLength));
            next = text;
        }
        // After the file after the cut, whose verdict the row's own counts in.
        const std::string then = next.empty() ? "" : next + "; ";
        if (r.damage == "unreadable") {
            // The sector cannot be read: a file that takes it in is never written whole.
            const bool takesIn = c && r.sector * 512 >= r.at && r.sector * 512 < r.at + c->length;
            next = then + "unreadable sector " + std::to_string(r.sector) +
                   (takesIn ? " inside: not whole" : ": whole");
        } else if (r.damage == "byte") {
            next = then + "a byte changed in sector " + std::to_string(r.sector);
        } else if (r.damage != "none") {
            next = then + r.damage + " sector " + std::to_string(r.sector);
        }
        if (ownScan) {
            char text[96];
            std::snprintf(text, sizeof text, "%sread %.3fx of %s %llu+%llu", next.empty() ? "" : "; ",
                          ownScan->readTimes, r.range ? "range" : "span", static_cast<unsigned long long>(r.first),
                          static_cast<unsigned long long>(r.count));
            next += text;
            ++ownRows;
            if (ownScan->readTimes > ownWorst) ownWorst = ownScan->readTimes;
        }
        right += rowRight;
        std::printf("  %-40s %10llu %10llu  %-10s  %s\n", r.name.c_str(), static_cast<unsigned long long>(r.right),
                    static_cast<unsigned long long>(c ? c->length : 0), verdict.c_str(), next.c_str());
    }
    std::printf("  at the rows' offsets: exact %llu, at their end record (the writer's padding left out) %llu, short "
                "%llu, long %llu, not carved %llu; files after a cut carved exactly: %llu of %llu\n",
                static_cast<unsigned long long>(exact), static_cast<unsigned long long>(atEnd),
                static_cast<unsigned long long>(shorter), static_cast<unsigned long long>(longer),
                static_cast<unsigned long long>(missed), static_cast<unsigned long long>(nextsExact),
                static_cast<unsigned long long>(nexts));
    std::printf("  scan with all types: %.3f s, read %.2fx; medians: all types at %.2f of the no-type speed\n",
                f.seconds, f.readTimes, scans.allMedian > 0 ? scans.noneMedian / scans.allMedian : 0.0);
    if (ownRows)
        std::printf("  rows scanned alone (their stretch or range): %llu, read at most %.2fx\n",
                    static_cast<unsigned long long>(ownRows), ownWorst);
    std::printf("  %llu of %zu rows right\n", static_cast<unsigned long long>(right), rows.size());
    return ok;
}

} // namespace bench
