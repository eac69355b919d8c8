// One unreadable sector of a FAT volume costs only what it holds, on the quick
// scan (every folder opened) and the full partition scan of FAT12, FAT16 and
// FAT32: a sector of the root, of a live or a deleted folder's cluster, or of
// the FAT near a deleted folder. Exactly the entries stored in that sector are
// missing (a long name with a part there is dropped, its short name kept);
// every other deleted file is found and recovered byte for byte. A FAT sector
// that holds a deleted folder's later entries ends the folder there, as a
// chain ends, and a folder whose first sector does not read is no directory.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/OutputPaths.h"
#include "tests/engine/LostFatFixture.h"
#include "tests/engine/RecoverFixture.h"

namespace {

constexpr uint32_t kSector = 512;

// A deleted file of the fixture and where its entries lie.
struct PlacedFile {
    std::string source;     // as the builder named it ("LIVE/L105.BIN")
    std::string path;       // as the scans name it ("LIVE\\_105.BIN")
    std::string shortPath;  // the same without its long name
    uint64_t shortEntry = 0;            // byte offset of its short entry in the volume
    std::vector<uint64_t> longEntries;  // and of its long-name parts
    uint32_t cluster = 0;               // its one cluster of data
    rect::Bytes bytes;
};

// Where the rows put their unreadable sector (volume sectors).
struct Layout {
    uint64_t rootEmpty = 0, rootEntries = 0;                 // past the root's last entry; entries 16-31
    uint64_t liveSecond = 0, goneFirst = 0, goneSecond = 0;  // the first sectors of those clusters
    uint64_t fat = 0, fatSectors = 0;                        // the first FAT, and the sectors of each
    uint32_t liveCluster = 0, goneCluster = 0;               // the folders' first clusters
    std::vector<PlacedFile> files;
};

const char* TypeName(tb::FatKind kind) {
    return kind == tb::FatKind::Fat12 ? "FAT12" : kind == tb::FatKind::Fat16 ? "FAT16" : "FAT32";
}

enum class Where {
    RootEmpty, RootEntries, LiveEmpty, LiveEntries, GoneEmpty, GoneEntries, FatNearGone, FatOfGonesSecond,
    GonesFirstSector,
};

class FatUnreadableSector : public fatt::LostFatFixture {
protected:
    // A volume of the type on disk 0 (from its sector 0), with clusters of
    // four sectors (64 entries). The folder LIVE and the deleted folder GONE
    // hold 80 deleted files each: 62 in the first cluster, 16 in the first
    // sector of the second and 2 in its second sector; its last two sectors
    // are empty. The root holds 36 deleted files (entries 16-31 fill its
    // second sector) and one whose long name has its first part in entry 31.
    // GONE's first cluster has the last entry of the first FAT sector, its
    // second the first entry of the next; the files' data lies past the FAT
    // sectors the rows make unreadable. With `active` 0 or 1, a FAT32
    // volume's FATs are not mirrored and that one is the FAT in use.
    Layout Make(tb::FatKind kind, int active = -1) {
        const bool fat32 = kind == tb::FatKind::Fat32;
        const tb::FatFormat f =
            Format(kind, kind == tb::FatKind::Fat12 ? 8000 : fat32 ? 40000 : 20000, 4, 224);
        const uint32_t gone = kind == tb::FatKind::Fat12 ? 340 : kind == tb::FatKind::Fat16 ? 255 : 127;
        uint32_t data = kind == tb::FatKind::Fat12 ? 1100 : kind == tb::FatKind::Fat16 ? 1000 : 600;
        Layout out;
        tb::SparseImage img(DiskPath(0), f.sectors * kSector);
        tb::FatVolume v(img, 0, f);
        auto add = [&](const std::string& folder, const std::string& name, bool longName = false) {
            PlacedFile p;
            p.source = folder.empty() ? name : folder + "/" + name;
            p.bytes = rect::Pattern(100 + data * 37 % 1900, data);
            tb::FatEntryOptions o;
            o.longName = longName ? tb::LongName::Always : tb::LongName::Never;
            p.cluster = data;
            o.clusters = {data++};
            const size_t first = v.EntryCount(folder);
            const tb::FatManifestEntry m = v.AddFile(p.source, p.bytes, o);
            const size_t parts = v.EntryCount(folder) - first - 1;
            for (size_t i = 0; i < parts; ++i) p.longEntries.push_back(v.EntryOffset(folder, first + i));
            p.shortEntry = v.EntryOffset(folder, first + parts);
            // A deleted entry's name has lost its first letter, so has the deleted folder's.
            const std::string prefix = folder.empty() ? "" : folder == "GONE" ? "_ONE\\" : folder + "\\";
            p.path = prefix + (longName ? name : "_" + name.substr(1));
            p.shortPath = prefix + "_" + m.shortName.substr(1);
            out.files.push_back(p);
        };
        v.AddFolder("LIVE", ShortOnly());
        for (int i = 0; i < 80; ++i) add("LIVE", "L" + std::to_string(100 + i) + ".BIN");
        const uint32_t firstFree = v.Find("/LIVE").clusters.back() + 1;
        v.AddFileOfSize("FILLER.BIN", uint64_t(gone - firstFree) * v.ClusterBytes(), ShortOnly());
        v.AddFolder("GONE", ShortOnly());
        for (int i = 0; i < 80; ++i) add("GONE", "G" + std::to_string(100 + i) + ".BIN");
        while (v.EntryCount("") < 31) add("", "R" + std::to_string(100 + v.EntryCount("")) + ".BIN");
        add("", "Straddling name.txt", true);
        while (v.EntryCount("") < 42) add("", "R" + std::to_string(100 + v.EntryCount("")) + ".BIN");
        const std::vector<uint32_t> live = v.Find("/LIVE").clusters, goneClusters = v.Find("/GONE").clusters;
        EXPECT_EQ((std::vector<uint32_t>{gone, gone + 1}), goneClusters);
        EXPECT_EQ(2u, live.size());
        for (const PlacedFile& p : out.files) v.Delete(p.source);
        v.Delete("GONE");
        out.rootEmpty =
            (fat32 ? v.ClusterOffset(v.RootCluster()) + v.ClusterBytes() : v.RootDirOffset() + 224 * 32) / kSector - 1;
        out.rootEntries = v.EntryOffset("", 16) / kSector;
        out.liveSecond = v.ClusterOffset(live[1]) / kSector;
        out.goneFirst = v.ClusterOffset(goneClusters[0]) / kSector;
        out.goneSecond = v.ClusterOffset(goneClusters[1]) / kSector;
        out.fat = v.FatOffset(0) / kSector;
        out.fatSectors = v.SectorsPerFat();
        out.liveCluster = live[0];
        out.goneCluster = goneClusters[0];
        v.Flush();
        if (active >= 0) {
            const uint8_t flags[2] = {static_cast<uint8_t>(0x80 | active), 0};
            img.Write(40, flags, sizeof flags);
        }
        return out;
    }

    // The quick scan of the volume as drive E: with every folder opened, or
    // the full partition scan of disk 0 from sector 0.
    bool Scan(tb::FatKind kind, bool full) {
        const bool fat16 = kind != tb::FatKind::Fat32;
        if (full) return LostScan(0, 0, fat16) == 0;
        engine->SetTarget("\\\\.\\e:", "", 0, 0);
        engine->SetScanMode(fat16 ? "FAT16" : "FAT32");
        engine->ClearBootSector();
        if ((fat16 ? engine->ReadFat16BootSector() : engine->ReadFat32BootSector()) != 0) return false;
        if ((fat16 ? engine->BuildFat16Tree() : engine->ScanFat32Volume()) != 2) return false;
        return engine->LoadFatSubtree(VolumeNode(), fat16) == 2;
    }

    // Ticks every deleted file found and recovers them with the writer of
    // the scan; true when it ran to its end with all but `notWhole` files
    // whole.
    bool Recover(tb::FatKind kind, bool full, const std::string& root, uint64_t total, uint64_t notWhole = 0) {
        const bool fat16 = kind != tb::FatKind::Fat32;
        WalkBelow(engine->m_pFatHolder, [](FatTreeNode* n) {
            if (n->nAttribute == kAttrFile && n->bDeleted) n->bChecked = 1;
        });
        rect::WriterRun run;
        run.Run(
            *engine,
            [&](auto... a) {
                return full ? fat16 ? engine->StartLostFat16Recover(a...) : engine->StartLostFat32Recover(a...)
                       : fat16 ? engine->StartFat16Recover(a...)
                               : engine->StartFatRecovery(a...);
            },
            root, total);
        EXPECT_EQ(notWhole, run.failed.load()) << "files not whole";
        return run.ended;
    }

    // What a row expects: the deleted files found (by the paths the scans
    // give them), their bytes, and how many are counted not whole.
    struct Expected {
        std::set<std::string> paths;
        std::map<std::string, const PlacedFile*> byPath;
        uint64_t total = 0, notWhole = 0;
        void Add(const std::string& path, const PlacedFile& p, bool whole = true) {
            paths.insert(path);
            byPath[path] = &p;
            total += p.bytes.size();
            notWhole += !whole;
        }
    };

    // Both scans of the volume of `kind` as `map` serves it; each finds the
    // deleted files expected and writes every one with its bytes.
    void ScanAndRecover(tb::FatKind kind, const tb::DiskMapFile& map, const std::string& what, const Expected& e) {
        const char* type = TypeName(kind);
        for (const bool full : {false, true}) {
            SCOPED_TRACE(::testing::Message() << type << (full ? ", full partition scan: " : ", quick scan: ") << what);
            plm::DiskMap::Uninstall();
            Install(map);
            ASSERT_TRUE(Scan(kind, full));
            std::set<std::string> found;
            const auto paths = Paths();
            for (const auto& [path, node] : paths)
                if (node->nAttribute == kAttrFile && node->bDeleted) found.insert(path);
            EXPECT_EQ(e.paths, found);
            const std::string out = dir + "\\out" + std::to_string(m_outputs++);
            CreateDirectoryA(out.c_str(), nullptr);
            const std::string root = rect::MakeOutputRoot(out);
            ASSERT_TRUE(Recover(kind, full, root, e.total, e.notWhole));
            for (const auto& [path, node] : paths) {
                auto placed = e.byPath.find(path);
                if (placed == e.byPath.end()) continue;
                std::string folder, file;
                MakeFatOutputPath(node, root.c_str(), folder, file);
                EXPECT_TRUE(rect::ReadAll(file) == placed->second->bytes) << path;
            }
        }
    }

    int m_outputs = 0;
};

// One test a FAT type, so that the types' volumes spread over the program's shards.
class FatUnreadableSectorOfKind : public FatUnreadableSector, public ::testing::WithParamInterface<tb::FatKind> {};

TEST_P(FatUnreadableSectorOfKind, CostsOnlyTheEntriesItHolds) {
    struct Row {
        const char* what;
        Where where;
    };
    const Row rows[] = {
        {"a root sector past the last entry", Where::RootEmpty},
        {"a root sector of entries, one with a long-name part", Where::RootEntries},
        {"an empty sector of a live folder's second cluster", Where::LiveEmpty},
        {"a sector of entries of a live folder's second cluster", Where::LiveEntries},
        {"an empty sector of a deleted folder's second cluster", Where::GoneEmpty},
        {"a sector of entries of a deleted folder's second cluster", Where::GoneEntries},
        {"a FAT sector near the deleted folder's entries, in both FATs", Where::FatNearGone},
        {"the FAT sector of the deleted folder's second cluster, in both FATs", Where::FatOfGonesSecond},
        {"the deleted folder's first sector", Where::GonesFirstSector},
    };
    const tb::FatKind kind = GetParam();
    plm::DiskMap::Uninstall();
    const Layout layout = Make(kind);
    for (const Row& row : rows) {
        uint64_t bad = 0;
        switch (row.where) {
        case Where::RootEmpty: bad = layout.rootEmpty; break;
        case Where::RootEntries: bad = layout.rootEntries; break;
        case Where::LiveEmpty: bad = layout.liveSecond + 3; break;
        case Where::LiveEntries: bad = layout.liveSecond; break;
        case Where::GoneEmpty: bad = layout.goneSecond + 3; break;
        case Where::GoneEntries: bad = layout.goneSecond; break;
        case Where::FatNearGone: bad = layout.fat + 2; break;
        case Where::FatOfGonesSecond: bad = layout.fat + 1; break;
        case Where::GonesFirstSector: bad = layout.goneFirst; break;
        }
        auto inBad = [&](uint64_t at) { return at / kSector == bad; };
        // What the row costs: the entries in the sector; a folder that
        // ends at an unknown FAT entry loses its later clusters, one
        // whose first sector does not read all of its directory.
        Expected expected;
        for (const PlacedFile& p : layout.files) {
            const bool inGone = p.path.rfind("_ONE\\", 0) == 0;
            const uint64_t sector = p.shortEntry / kSector;
            if (inBad(p.shortEntry)) continue;
            if (row.where == Where::FatOfGonesSecond && inGone && sector >= layout.goneSecond &&
                sector < layout.goneSecond + 4)
                continue;
            if (row.where == Where::GonesFirstSector && inGone) continue;
            bool partLost = false;
            for (uint64_t at : p.longEntries) partLost |= inBad(at);
            expected.Add(partLost ? p.shortPath : p.path, p);
        }
        // A FAT sector is unreadable in both FATs: the second one holds a copy.
        std::string faults = "bad=" + std::to_string(bad);
        if (bad >= layout.fat && bad < layout.fat + layout.fatSectors)
            faults += "," + std::to_string(bad + layout.fatSectors);
        tb::DiskMapFile map;
        map.Disk(0, DiskFile(0), true).Volume('E', 0, 0).Fault(0, faults);
        ScanAndRecover(kind, map, std::string(row.what) + " (" + faults + ")", expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FatUnreadableSectorOfKind,
                         ::testing::Values(tb::FatKind::Fat12, tb::FatKind::Fat16, tb::FatKind::Fat32),
                         [](const ::testing::TestParamInfo<tb::FatKind>& i) { return TypeName(i.param); });

// A FAT sector that does not read is taken from the next FAT that reads
// (each sector of a FAT12 entry that straddles two from whichever FAT reads
// it), so it costs nothing: every deleted file is found and counted whole.
// Only where no FAT read gives a sector are its entries unknown: then a
// deleted folder whose entries lie there ends at its first cluster, and a
// deleted file whose entry lies there is written but counted not whole. A
// FAT32 volume whose FATs are not mirrored is read from the FAT in use
// alone: the others may hold what it held long ago.
TEST_F(FatUnreadableSector, TakesAFatSectorFromTheNextFat) {
    struct Row {
        const char* what;
        tb::FatKind kind;
        int active;                                      // -1: the FATs mirrored; else the FAT32 FAT in use
        std::vector<std::pair<uint32_t, uint64_t>> bad;  // unreadable sectors: FAT (0, 1) and sector of it
        std::set<uint64_t> unknown;                      // sectors of the FAT read that no FAT gives
    };
    // Sector 1 holds the entry of the deleted folder's second cluster (on
    // FAT12 half of it), sectors 3, 4 and 5 the entries of most files.
    const Row rows[] = {
        {"sectors of FAT 1", tb::FatKind::Fat12, -1, {{0, 1}, {0, 3}}, {}},
        {"an entry's two sectors unreadable in one FAT each", tb::FatKind::Fat12, -1, {{0, 1}, {1, 0}}, {}},
        {"the same sectors of both FATs", tb::FatKind::Fat12, -1, {{0, 1}, {0, 3}, {1, 1}, {1, 3}}, {1, 3}},
        {"sectors of FAT 1", tb::FatKind::Fat16, -1, {{0, 1}, {0, 4}}, {}},
        {"the same sectors of both FATs", tb::FatKind::Fat16, -1, {{0, 1}, {0, 4}, {1, 1}, {1, 4}}, {1, 4}},
        {"mirrored, sectors of FAT 1", tb::FatKind::Fat32, -1, {{0, 1}, {0, 5}}, {}},
        {"mirrored, the same sectors of both FATs", tb::FatKind::Fat32, -1, {{0, 1}, {0, 5}, {1, 1}, {1, 5}},
         {1, 5}},
        {"not mirrored, FAT 1 in use, sectors of it", tb::FatKind::Fat32, 0, {{0, 1}, {0, 5}}, {1, 5}},
        {"not mirrored, FAT 2 in use, sectors of FAT 1", tb::FatKind::Fat32, 1, {{0, 1}, {0, 5}}, {}},
        {"not mirrored, FAT 2 in use, sectors of it", tb::FatKind::Fat32, 1, {{1, 1}, {1, 5}}, {1, 5}},
    };
    for (const Row& row : rows) {
        plm::DiskMap::Uninstall();
        const Layout layout = Make(row.kind, row.active);
        const uint32_t bits = row.kind == tb::FatKind::Fat12 ? 12 : row.kind == tb::FatKind::Fat16 ? 16 : 32;
        auto unknown = [&](uint64_t cluster) {
            const uint64_t at = cluster * bits / 8, last = at + (bits == 32 ? 3 : 1);
            return row.unknown.count(at / kSector) || row.unknown.count(last / kSector);
        };
        const bool goneEnds = unknown(layout.goneCluster) || unknown(layout.goneCluster + 1);
        const bool liveEnds = unknown(layout.liveCluster);
        Expected expected;
        for (const PlacedFile& p : layout.files) {
            const uint64_t sector = p.shortEntry / kSector;
            const bool inGone = p.path.rfind("_ONE\\", 0) == 0, inLive = p.path.rfind("LIVE\\", 0) == 0;
            if (inGone && goneEnds && sector >= layout.goneSecond && sector < layout.goneSecond + 4) continue;
            if (inLive && liveEnds && sector >= layout.liveSecond && sector < layout.liveSecond + 4) continue;
            expected.Add(p.path, p, !unknown(p.cluster));
        }
        // A row whose sectors no FAT gives costs files; one whose sectors a copy gives, none.
        EXPECT_EQ(row.unknown.empty(), expected.notWhole == 0) << row.what;
        std::string faults = "bad=";
        for (const auto& [fat, sector] : row.bad)
            faults += (faults.size() > 4 ? "," : "") + std::to_string(layout.fat + fat * layout.fatSectors + sector);
        tb::DiskMapFile map;
        map.Disk(0, DiskFile(0), true).Volume('E', 0, 0).Fault(0, faults);
        ScanAndRecover(row.kind, map, std::string(row.what) + " (" + faults + ")", expected);
    }
}

} // namespace
