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
// Three properties need no right length. A probe of the manifest names one
// more unreadable sector inside a fuzz layout's stretch; the image is scanned
// again with every probe's sector added to the faults (the layouts lie apart,
// so each stretch holds one new sector), and each layout's files are
// compared: none shorter, but an archive whose data runs into the new sector
// and now ends with it (a broken archive takes in the first unreadable
// stretch its data runs into, nothing past it), and each that ended before
// its new sector the same, unless it is the archive of the stored entry whose
// data runs into that sector (the probe names its local header), which may
// then take the sector in. A layout with a file that reaches across its stretch's bounds in either
// scan is judged by two scans of its stretch alone instead. The image with
// 9 MiB of seeded random bytes appended (written beside it for the run, then
// removed) is scanned with every type on: where the disk ends is no record of
// any file, so every file carved in the image's bytes must come out the same
// (offset, length, type), and none more; a verdict line, then each carve that
// differs. And the image's content twice over (written beside it too) is
// scanned with every type on, alternated with the image: a scan costs in
// proportion to the disk when the time doubles and no more.
//   palimor_bench --image DIR/zip-matrix.img zip-matrix   (reads DIR/zip-matrix.img.manifest)
#include <algorithm>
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

// One more unreadable sector in a fuzz layout's stretch, for the second scan.
struct Probe {
    std::string name;
    uint64_t sector = 0, first = 0, count = 0;
    uint64_t stored = 0;  // the local header of the stored entry whose data runs into the sector
    bool inStored = false;
};

bool ReadManifest(const std::string& path, std::vector<MatrixRow>& rows, std::vector<Probe>& probes) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        MatrixRow r;
        words >> r.name;
        if (r.name == "probe") {
            Probe p;
            words >> p.name;
            for (std::string w; words >> w;) {
                const size_t eq = w.find('=');
                if (eq == std::string::npos) continue;
                const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
                if (key == "sector") p.sector = Field(value);
                else if (key == "stored") p.stored = Field(value), p.inStored = true;
                else if (key == "span") {
                    ParseSpan(value, r);
                    p.first = r.first;
                    p.count = r.count;
                }
            }
            if (p.count) probes.push_back(p);
            continue;
        }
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

// The files of a scan by offset and type.
using CarvedIndex = std::map<std::pair<uint64_t, uint32_t>, uint64_t>;

CarvedIndex IndexOf(const ScanFigures& f) {
    CarvedIndex index;
    for (const CarvedFile& c : f.carved) index[{c.offset, c.type}] = c.length;
    return index;
}

// Whether a file of either scan crosses the bounds of the probe's stretch:
// then another layout's new sector may have moved it, or its own moved a
// file of another layout.
bool ReachesAcross(const Probe& p, const ScanFigures& a, const ScanFigures& b) {
    const uint64_t lo = p.first * 512, hi = (p.first + p.count) * 512;
    for (const ScanFigures* f : {&a, &b})
        for (const CarvedFile& c : f->carved) {
            const uint64_t end = c.offset + c.length;
            if ((c.offset >= lo && c.offset < hi && end > hi) || (c.offset < lo && end > lo)) return true;
        }
    return false;
}

// What the probe's new sector changed in its stretch: "" when every file
// carved without it is carved with it no shorter, and each that ended before
// it at the same length, but the archive of the stored entry whose data runs
// into the sector, which may take the sector in (not whole).
std::string ProbeBreaks(const Probe& p, const ScanFigures& before, const CarvedIndex& after) {
    const uint64_t lo = p.first * 512, hi = (p.first + p.count) * 512, bad = p.sector * 512;
    std::string out;
    for (const CarvedFile& c : before.carved) {
        if (c.offset < lo || c.offset >= hi) continue;
        const auto found = after.find({c.offset, c.type});
        const uint64_t length = found == after.end() ? 0 : found->second;
        const uint64_t end = c.offset + c.length;
        bool held;
        if (end <= bad) {
            held = length == c.length ||
                   (length > c.length && p.inStored && MeasuredAsZip(c.type) && c.offset <= p.stored &&
                    p.stored < end && c.offset + length > bad);
        } else {
            // An archive whose data runs into the new sector takes it in and
            // ends with it: the first unreadable stretch its data runs into
            // is the one it takes, nothing past it.
            held = found != after.end() &&
                   (length >= c.length || (MeasuredAsZip(c.type) && c.offset + length == bad + 512));
        }
        if (held) continue;
        char text[160];
        const DeepTypeInfo* info = DeepType(static_cast<DeepFileType>(c.type));
        std::snprintf(text, sizeof text, "%s%s at %llu: %llu, then %s%s", out.empty() ? "" : "; ",
                      info ? info->ext : "?", static_cast<unsigned long long>(c.offset),
                      static_cast<unsigned long long>(c.length),
                      found == after.end() ? "not carved" : std::to_string(length).c_str(),
                      end <= bad ? " (it ended before the sector)" : "");
        out += text;
    }
    return out;
}

// The image's bytes twice over into `doubled`.
bool WriteDoubled(const std::string& path, const std::string& doubled) {
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(doubled, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    std::vector<char> chunk(8 << 20);
    for (int pass = 0; pass < 2; ++pass) {
        in.clear();
        in.seekg(0);
        while (in) {
            in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            if (in.gcount() > 0) out.write(chunk.data(), in.gcount());
        }
    }
    return static_cast<bool>(out.flush());
}

std::string SectorList(const std::set<uint64_t>& sectors) {
    std::string list;
    for (uint64_t s : sectors) list += (list.empty() ? "" : ",") + std::to_string(s);
    return list;
}

// The probes' verdicts: the image scanned again with every probe's sector
// added to `bad`, each stretch compared; false when a scan failed.
bool JudgeProbes(const std::string& path, uint64_t sectors, const std::set<uint64_t>& bad,
                 const std::vector<Probe>& probes, const ScanFigures& before,
                 std::map<std::pair<uint64_t, uint64_t>, ScanFigures>& alone) {
    std::set<uint64_t> more = bad;
    for (const Probe& p : probes) more.insert(p.sector);
    std::string map = ImageVolume(path, sectors, 8, 'V') + "fault 8 bad=" + SectorList(more) + "\n";
    MapOverlay overlay(map);
    if (!overlay.ok()) return false;
    const ScanFigures after = TimeDeepScan("\\\\.\\v:", sectors, true);
    Report("zip matrix, all types, a probe's sector more in each layout", after.files, "files", sectors * 512,
           after.seconds, after.readTimes);
    bool ok = after.ok;
    const CarvedIndex afterIndex = IndexOf(after);
    uint64_t held = 0, broken = 0, judgedAlone = 0;
    for (const Probe& p : probes) {
        std::string breaks;
        const bool across = ReachesAcross(p, before, after);
        if (!across) {
            breaks = ProbeBreaks(p, before, afterIndex);
        } else {
            // Both scans of the stretch alone: only its own new sector then.
            ++judgedAlone;
            auto own = alone.find({p.first, p.count});
            if (own == alone.end())
                own = alone.emplace(std::make_pair(p.first, p.count),
                                    TimeDeepScan("\\\\.\\w:", p.count, true, "", p.first)).first;
            std::set<uint64_t> its = bad;
            its.insert(p.sector);
            MapOverlay one(ImageVolume(path, sectors, 7, 'U') + "fault 7 bad=" + SectorList(its) + "\n");
            const ScanFigures again = TimeDeepScan("\\\\.\\u:", p.count, true, "", p.first);
            ok = ok && one.ok() && own->second.ok && again.ok;
            breaks = ProbeBreaks(p, own->second, IndexOf(again));
        }
        held += breaks.empty();
        broken += !breaks.empty();
        char head[96];
        std::snprintf(head, sizeof head, " sector %llu", static_cast<unsigned long long>(p.sector));
        std::printf("  probe %s%s%s%s: %s%s\n", p.name.c_str(), head,
                    p.inStored ? (" (stored entry from " + std::to_string(p.stored) + ")").c_str() : "",
                    across ? " (judged alone)" : "", breaks.empty() ? "held" : "broken: ", breaks.c_str());
    }
    std::printf("  one more unreadable sector in each fuzz layout: %zu layouts, held %llu, broken %llu (%llu judged "
                "alone, a file reaching across their stretch)\n",
                probes.size(), static_cast<unsigned long long>(held), static_cast<unsigned long long>(broken),
                static_cast<unsigned long long>(judgedAlone));
    return ok;
}

// The image's bytes and then `extra` bytes of seeded random data into `appended`.
bool WriteAppended(const std::string& path, const std::string& appended, uint64_t extra) {
    std::ifstream in(path, std::ios::binary);
    std::ofstream out(appended, std::ios::binary | std::ios::trunc);
    if (!in || !out) return false;
    std::vector<char> chunk(8 << 20);
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (in.gcount() > 0) out.write(chunk.data(), in.gcount());
    }
    uint64_t state = 0x9A99E4D5EEDULL;
    for (uint64_t done = 0; done < extra; done += 8) {
        const uint64_t word = NextRandom(state);
        const uint64_t n = std::min<uint64_t>(8, extra - done);
        out.write(reinterpret_cast<const char*>(&word), static_cast<std::streamsize>(n));
    }
    return static_cast<bool>(out.flush());
}

// The rows that stand at `offset`, for the lines of a differing carve.
std::string RowsAt(const std::vector<MatrixRow>& rows, uint64_t offset) {
    std::string names;
    for (const MatrixRow& r : rows)
        if (r.at == offset && !r.range) names += (names.empty() ? " (row " : ", ") + r.name;
    return names.empty() ? names : names + ")";
}

// Property (c): the image with 9 MiB of seeded random bytes appended (written
// beside it for the run, then removed), scanned with every type on, its
// faults kept. Where the disk ends is no record of any file: every file the
// image's own scan carved is carved again at its offset, of its type and
// length, and nothing more begins in the image's bytes; the files that begin
// in the appended bytes are aside. A finder that looks a fixed distance ahead,
// or stops at the disk's end, shows here.
bool JudgeAppended(const std::string& path, uint64_t sectors, const std::set<uint64_t>& bad,
                   const std::vector<MatrixRow>& rows, const ScanFigures& before) {
    const uint64_t extra = 9ull << 20;
    const std::string appended = path + ".appended";
    if (!WriteAppended(path, appended, extra)) {
        std::printf("  appended image: cannot write %s\n", appended.c_str());
        std::remove(appended.c_str());
        return false;
    }
    const uint64_t total = sectors + extra / 512;
    std::string map = ImageVolume(appended, total, 5, 'S');
    if (!bad.empty()) map += "fault 5 bad=" + SectorList(bad) + "\n";
    ScanFigures after;
    bool ok = false;
    {
        MapOverlay overlay(map);
        if (overlay.ok()) {
            after = TimeDeepScan("\\\\.\\s:", total, true);
            Report("zip matrix, 9 MiB of random bytes appended, all types", after.files, "files", total * 512,
                   after.seconds, after.readTimes);
            ok = after.ok;
        }
    }
    std::remove(appended.c_str());
    if (!ok) return false;
    const uint64_t end = sectors * 512;
    const CarvedIndex afterIndex = IndexOf(after);
    const CarvedIndex beforeIndex = IndexOf(before);
    std::vector<std::string> differ;
    uint64_t same = 0, changed = 0, missing = 0, added = 0;
    const auto name = [](uint32_t type) {
        const DeepTypeInfo* info = DeepType(static_cast<DeepFileType>(type));
        return info ? info->ext : "?";
    };
    for (const auto& [key, length] : beforeIndex) {
        const auto found = afterIndex.find(key);
        if (found != afterIndex.end() && found->second == length) {
            ++same;
            continue;
        }
        (found == afterIndex.end() ? missing : changed) += 1;
        differ.push_back(std::string(name(key.second)) + " at " + std::to_string(key.first) + RowsAt(rows, key.first) +
                         ": " + std::to_string(length) + ", then " +
                         (found == afterIndex.end() ? std::string("not carved") : std::to_string(found->second)));
    }
    for (const auto& [key, length] : afterIndex) {
        if (key.first >= end || beforeIndex.count(key)) continue;
        ++added;
        differ.push_back(std::string(name(key.second)) + " at " + std::to_string(key.first) + RowsAt(rows, key.first) +
                         ": not carved, then " + std::to_string(length));
    }
    std::printf("  9 MiB of random bytes appended to the image: %zu files carved in the image's bytes, the same %llu, "
                "another length %llu, not carved %llu, carved only then %llu: %s\n",
                beforeIndex.size(), static_cast<unsigned long long>(same), static_cast<unsigned long long>(changed),
                static_cast<unsigned long long>(missing), static_cast<unsigned long long>(added),
                differ.empty() ? "held" : "broken");
    for (const std::string& d : differ) std::printf("  appended: %s\n", d.c_str());
    return true;
}

// The image and its content twice over, each scanned with every type on,
// alternated three times: the ratio of the medians.
bool TimeDoubled(const std::string& path, uint64_t sectors, const std::set<uint64_t>& bad) {
    const std::string doubled = path + ".doubled";
    if (!WriteDoubled(path, doubled)) {
        std::printf("  doubled image: cannot write %s\n", doubled.c_str());
        std::remove(doubled.c_str());
        return false;
    }
    std::set<uint64_t> twice = bad;
    for (uint64_t s : bad) twice.insert(s + sectors);
    std::string map = ImageVolume(doubled, 2 * sectors, 6, 'T');
    if (!twice.empty()) map += "fault 6 bad=" + SectorList(twice) + "\n";
    bool ok = true;
    std::vector<double> single, both;
    {
        MapOverlay overlay(map);
        ok = overlay.ok();
        for (int run = 0; ok && run < 3; ++run) {
            const ScanFigures one = TimeDeepScan("\\\\.\\w:", sectors, true);
            const ScanFigures two = TimeDeepScan("\\\\.\\t:", 2 * sectors, true);
            Report("zip matrix, all types", one.files, "files", sectors * 512, one.seconds, one.readTimes);
            Report("zip matrix twice over, all types", two.files, "files", 2 * sectors * 512, two.seconds,
                   two.readTimes);
            single.push_back(one.seconds);
            both.push_back(two.seconds);
            ok = one.ok && two.ok;
        }
    }
    std::remove(doubled.c_str());
    if (!ok) return false;
    std::sort(single.begin(), single.end());
    std::sort(both.begin(), both.end());
    std::printf("  the image's content twice over: all types %.3f s against %.3f s (medians of 3, alternated): %.2f "
                "times (at most 2.2)\n",
                both[1], single[1], single[1] > 0 ? both[1] / single[1] : 0.0);
    return true;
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
    std::vector<Probe> probes;
    if (!ReadManifest(path + ".manifest", rows, probes) || rows.empty()) {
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
    if (!probes.empty()) ok = JudgeProbes(path, sectors, badSectors, probes, f, own[0]) && ok;
    ok = JudgeAppended(path, sectors, badSectors, rows, f) && ok;
    ok = TimeDoubled(path, sectors, badSectors) && ok;
    return ok;
}

} // namespace bench
