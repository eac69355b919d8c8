// The NTFS tools that change a volume (shrink, grow, move) and the checker
// on volumes damaged one kind at a time, and on a short run of mutated
// volumes: a tool either refuses before it writes (the disk byte for byte as
// it was, the log naming the record that stopped it) or finishes with every
// file as it was, through the engine and through the forensic toolkit. A
// record in use that does not load, is marked "BAAD" or whose runs end short
// of its attribute's last cluster, an extension record and its base that
// disagree, a journal not shut down cleanly and clusters past the partition
// are refused; damage that costs no file ($Bitmap out of step with the
// runlists, a deleted file's record torn or marked "BAAD") is not.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/EngineProgress.h"
#include "common/Globals.h"
#include "ntfs/tools/NtfsChecker.h"
#include "ntfs/tools/NtfsMove.h"
#include "ntfs/tools/NtfsResizeVolume.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/ntfs/NtfsMountFixture.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Md5.h"
#include "tests/support/TestPaths.h"
#include "tests/support/ToolkitBatch.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kPartStart = 2048;
constexpr uint64_t kPartSectors = 8 * 2048;  // 8 MiB, 2,047 clusters of 4 KiB and the backup boot sector
constexpr uint64_t kMovedStart = kPartStart + kPartSectors + 1000;
constexpr uint64_t kDiskSectors = kMovedStart + kPartSectors + 2048;
constexpr uint64_t kShrunkSectors = kPartSectors * 6 / 10;
// The partition as a caller grows it (into the gap before kMovedStart) before it grows the volume.
constexpr uint64_t kGrownSectors = kPartSectors + 800;
constexpr uint32_t kSpc = 8;

Bytes Fill(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7 + i / 509);
    return b;
}

// The offset of the first attribute of `type` in a record (0: none).
size_t AttributeAt(const Bytes& rec, uint32_t type) {
    const plm::ByteView v(rec.data(), rec.size());
    for (size_t at = v.u16(0x14); at + 8 <= rec.size() && v.u32(at) != 0xFFFFFFFFu; at += v.u32(at + 4)) {
        if (v.u32(at) == type) return at;
        if (v.u32(at + 4) == 0) break;
    }
    return 0;
}

// Points the first run of the record's non-resident $DATA at `lcn`, the
// offset's width kept (the tests pick a cluster that fits it).
void SetFirstLcn(Bytes& rec, int64_t lcn) {
    const size_t a = AttributeAt(rec, 0x80);
    ASSERT_NE(0u, a);
    ASSERT_EQ(1, rec[a + 8]);
    const size_t pairs = a + plm::ByteView(rec.data(), rec.size()).u16(a + 0x20);
    const uint8_t head = rec[pairs];
    const size_t lengthBytes = head & 0x0F, offsetBytes = head >> 4;
    for (size_t i = 0; i < offsetBytes; ++i) rec[pairs + 1 + lengthBytes + i] = uint8_t(uint64_t(lcn) >> (8 * i));
}

// The volume: small and resident files, one past the shrunk end, one in
// three fragments high up, one whose data lies in extension records named
// by an attribute list, and a deleted file.
struct Built {
    std::unique_ptr<tb::NtfsVolume> volume;
    std::map<std::string, uint64_t> record;  // by name
};

using Options = std::function<void(tb::NtfsOptions&)>;
using Patch = std::function<void(Built&)>;
using ImageEdit = std::function<void(Built&, tb::SparseImage&, uint64_t volumeOffset)>;

struct DamageCase {
    const char* name;
    Options options;
    Patch patch;
    ImageEdit edit;
    bool refused;
    int verdict;      // the checker's
    const char* log;             // a refusal's words
    const char* named = nullptr;  // the file whose record the refusal names ("MFT record N <log>")
    // The record the refusal names when it is not a file's base record.
    std::function<uint64_t(const Built&)> namedRecord = {};
    // The toolkit reads every file whole on the damaged volume: the damage
    // is one a reader goes through, so a tool must not skip it.
    bool toolkitReads = false;
    // The disk sectors that fail every read and write (the disk map's words), when any.
    std::function<std::string(const Built&)> faults = {};
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class NtfsDamagedVolume : public ::testing::Test {
protected:
    void SetUp() override { oldPause = SetEngineProgressPause(0); }
    void TearDown() override {
        Unserve();
        SetEngineProgressPause(oldPause);
    }

    // Builds the volume on its MBR disk, damaged as asked.
    void Make(const Options& options = {}, const Patch& patch = {}, const ImageEdit& edit = {}) {
        Unserve();
        dir = tst::ScratchFolder(std::string("ntfs-damage-") +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        tb::NtfsOptions o;
        o.totalSectors = kPartSectors;
        o.sectorsPerCluster = kSpc;
        o.logFile = tb::NtfsLogFileState::Empty;
        o.mftRecords = 48;
        if (options) options(o);
        b.volume = std::make_unique<tb::NtfsVolume>(o);
        tb::NtfsVolume& v = *b.volume;
        const auto runs = [](std::vector<tb::NtfsRun> r, uint32_t extensions = 0) {
            tb::NtfsEntryOptions e;
            e.layout = tb::NtfsLayout::Explicit;
            e.runs = std::move(r);
            e.dataExtensionRecords = extensions;
            return e;
        };
        const uint64_t folder = v.AddFolder(tb::NtfsVolume::kRoot, "docs");
        b.record["note.txt"] = v.AddFile(tb::NtfsVolume::kRoot, "note.txt", Fill(500, 1));
        b.record["low.bin"] = v.AddFile(folder, "low.bin", Fill(3 * 4096 + 17, 2), runs({{1400, 4}}));
        b.record["high.bin"] = v.AddFile(folder, "high.bin", Fill(12 * 4096 - 100, 3), runs({{1900, 12}}));
        b.record["frag.bin"] =
            v.AddFile(tb::NtfsVolume::kRoot, "frag.bin", Fill(9 * 4096, 4), runs({{1700, 3}, {1500, 3}, {1800, 3}}));
        b.record["listed.bin"] = v.AddFile(folder, "listed.bin", Fill(8 * 4096, 5),
                                           runs({{1600, 2}, {1610, 2}, {1620, 2}, {1630, 2}}, 2));
        b.record["gone.bin"] = v.AddFile(tb::NtfsVolume::kRoot, "gone.bin", Fill(2 * 4096, 6), [] {
            tb::NtfsEntryOptions d;
            d.deleted = true;
            return d;
        }());
        if (patch) patch(b);
        {
            tb::SparseImage img(Path(), kDiskSectors * 512);
            img.Fill(0, kDiskSectors, {0x3C, 0xA5, 0x5A});
            tb::MbrDisk().Primary(0, 0x07, kPartStart, kPartSectors).Write(img);
            v.Write(img, kPartStart);
            if (edit) edit(b, img, kPartStart * 512);
        }
        before = ReadImage();
    }
    std::string Path() const { return dir + "\\disk.img"; }
    Bytes ReadImage() const { return tst::FileBytes(Path()); }
    void WriteImage(const Bytes& bytes) const {
        std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    void Serve() {
        Unserve();
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", false);
        if (!faults.empty()) map.Fault(0, faults);
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), dir));
        disk = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
    }
    void Unserve() {
        disk.reset();
        plm::DiskMap::Uninstall();
    }
    uint64_t Writes() const { return plm::DiskMap::Active()->WriteRequests(0); }

    int Checker() {
        CNtfsChecker checker;
        int verdict = -1;
        checker.Check(disk.get(), kPartStart * 512, &verdict, 0, 0);
        return verdict;
    }
    // The shrink to 60 % of the partition (or the grow into a partition of
    // `partitionSectors`): true when it was done.
    bool Resize(uint64_t partitionSectors = kPartSectors, uint64_t newSectors = kShrunkSectors) {
        uint32_t minimum = 0;
        int64_t sizeOut = 0;
        uint64_t estimate = 0, margin = 0, accumulator = 0;
        int status = -1;
        // The caller's current size is the partition's, less the backup boot
        // sector: what the table says, whatever the boot sector claims.
        const int result = ntfs_resize_volume(disk.get(), kPartStart * 512, partitionSectors, kPartSectors - 1,
                                              newSectors, kSpc, 512, newSectors < kPartSectors, &minimum, &sizeOut,
                                              &estimate, &margin, &accumulator, &status);
        EXPECT_EQ(result == 0 && status == 1 ? 0 : -1, result);
        return result == 0 && status == 1;
    }
    bool Move() {
        uint64_t p = 0, p2 = 0, e = 0;
        return ntfs_volume_move(disk.get(), kMovedStart, kPartStart, 512, kSpc, &p, &e, &p2) == 1;
    }

    // The builder's live files, as the toolkit should list them.
    std::map<std::string, std::string> Manifest() const {
        std::map<std::string, std::string> digests;
        for (const auto& e : b.volume->Manifest()) {
            if (e.deleted || e.folder) continue;
            std::string path = e.path;
            for (char& c : path)
                if (c == '\\') c = '/';
            digests[path] = tst::Md5::Of(e.data);
        }
        return digests;
    }
    // Every live file of the manifest reads back whole through the engine
    // from the volume at `start`.
    void ExpectEngineReads(uint64_t start, uint64_t sectors = kPartSectors) {
        NtfsDevice dev(*disk, start * 512, sectors * 512);
        ntfs_volume* vol = ntfs_mount(&dev, start * 512);
        ASSERT_NE(nullptr, vol) << g_strEngineLog.Get();
        for (const auto& e : b.volume->Manifest()) {
            if (e.deleted || e.folder) continue;
            const ntfsmt::EngineRead r = ntfsmt::ReadThroughEngine(vol, e.record, start * 512);
            EXPECT_EQ(0, r.error) << e.path;
            EXPECT_TRUE(r.data == e.data) << e.path;
        }
        ntfs_umount(vol, start * 512);
    }

    Built b;
    std::string dir;
    std::string faults;  // the disk map's fault words for every Serve
    Bytes before;
    std::unique_ptr<plm::Device> disk;
    uint32_t oldPause = 0;
};

// A record's raw bytes (as on disk, update sequence applied) or its bytes as
// a reader sees them after the fix-up.
Patch Raw(const char* name, std::function<void(Bytes&)> f) {
    return [name, f](Built& b) { b.volume->PatchRecord(b.record.at(name), f, true); };
}
Patch Fixed(const char* name, std::function<void(Bytes&)> f) {
    return [name, f](Built& b) { b.volume->PatchRecord(b.record.at(name), f, false); };
}
// Makes the mapping pairs of a record's first non-resident $DATA undecodable.
void BreakDataRunlist(Bytes& r) {
    const plm::ByteView v(r.data(), r.size());
    for (size_t at = v.u16(0x14); at + 8 <= r.size() && v.u32(at) != 0xFFFFFFFFu && v.u32(at + 4); at += v.u32(at + 4))
        if (v.u32(at) == 0x80 && r[at + 8] == 1) {
            r[at + v.u16(at + 0x20)] = 0x9F;  // a length of 15 bytes: more than any field holds
            return;
        }
    FAIL() << "no non-resident $DATA";
}
// A record of the volume's own files, patched as a reader sees it.
Patch SystemFixed(uint64_t record, std::function<void(Bytes&)> f) {
    return [record, f](Built& b) { b.volume->PatchRecord(record, f, false); };
}
template <uint64_t N>
uint64_t Record(const Built&) {
    return N;
}

// listed.bin's first extension record, the one after its base.
uint64_t FirstExtension(const Built& b) { return b.volume->Entry(b.record.at("listed.bin")).extensionRecords.at(0); }
Patch FirstExtensionFixed(std::function<void(Bytes&)> f) {
    return [f](Built& b) { b.volume->PatchRecord(b.record.at("listed.bin") + 1, f, false); };
}
Patch FirstExtensionRaw(std::function<void(Bytes&)> f) {
    return [f](Built& b) { b.volume->PatchRecord(b.record.at("listed.bin") + 1, f, true); };
}
// The second sector of a file's record fails every read.
std::string SecondSectorBad(const Built& b, const char* name) {
    const uint64_t sector = kPartStart + b.volume->RecordOffset(b.record.at(name)) / 512 + 1;
    return "bad=" + std::to_string(sector) + "-" + std::to_string(sector);
}
// Clears a record's bit in the MFT bitmap.
ImageEdit MftBitFree(const char* name) {
    return [name](Built& b, tb::SparseImage& img, uint64_t at) {
        const uint64_t rec = b.record.at(name);
        const uint64_t byte = at + b.volume->MftBitmapRuns().at(0).lcn * 4096 + rec / 8;
        Bytes bits = img.Read(byte, 1);
        bits.at(0) = uint8_t(bits[0] & ~(1u << (rec % 8)));
        img.Write(byte, bits);
    };
}

const DamageCase kDamage[] = {
    {"Sound", {}, {}, {}, false, 1, ""},
    // A record in use whose second stride does not end with the update
    // sequence number: the toolkit reads the file once the two bytes are put back.
    {"TornRecordInUse", {}, Raw("high.bin", [](Bytes& r) { r[1022] ^= 0x5A; }), {}, true, 0,
     "is in use but its update sequence does not match", "high.bin"},
    {"UpdateSequenceThatDoesNotFit", {}, Raw("high.bin", [](Bytes& r) { r[6] = 2, r[7] = 0; }), {}, true, 0,
     "is in use but its update sequence does not fit it", "high.bin"},
    // An array at an odd offset is one the fix-up does not take: the record
    // would be read with the sequence number still at every stride's end.
    {"UpdateSequenceAtAnOddOffset", {}, Raw("high.bin", [](Bytes& r) { r[4] |= 1; }), {}, true, 0,
     "is in use but its update sequence does not fit it", "high.bin"},
    // The toolkit reads this one as it stands.
    {"BytesInUseZero", {}, Fixed("high.bin", [](Bytes& r) { std::memset(r.data() + 0x18, 0, 4); }), {}, true, 0,
     "is in use but its attributes cannot be walked", "high.bin"},
    {"AttributeListThatCannotBeWalked", {},
     Fixed("listed.bin",
           [](Bytes& r) {
               const size_t a = AttributeAt(r, 0x20);
               ASSERT_NE(0u, a);
               const size_t value = a + plm::ByteView(r.data(), r.size()).u16(a + 0x14);
               r[value + 4] = r[value + 5] = 0;  // the first entry's length
           }),
     {}, true, 0, "is in use but its attribute list cannot be walked", "listed.bin"},
    // A record that its header does not mark in use claims nothing, torn or not.
    {"DeletedRecordTorn", {}, Raw("gone.bin", [](Bytes& r) { r[1022] ^= 0x5A; }), {}, false, 1, ""},
    // The header calls the torn record in use, the MFT bitmap free: the tools
    // go by the header, and so does the checker.
    {"TornRecordFreeInTheMftBitmap", {}, Raw("high.bin", [](Bytes& r) { r[1022] ^= 0x5A; }), MftBitFree("high.bin"),
     true, 0, "is in use but its update sequence does not match", "high.bin"},
    // What a system writes over a record whose fix-up failed: the toolkit
    // still reads the file.
    {"MarkedBaadInUse", {}, Raw("high.bin", [](Bytes& r) { std::memcpy(r.data(), "BAAD", 4); }), {}, true, 0,
     "is in use but marked \"BAAD\"", "high.bin", {}, true},
    {"DeletedRecordMarkedBaad", {}, Raw("gone.bin", [](Bytes& r) { std::memcpy(r.data(), "BAAD", 4); }), {}, false, 1,
     ""},
    // A record in use that the disk does not give: its clusters are unknown.
    {"UnreadableRecordInUse", {}, {}, {}, true, 0, "cannot be read", "high.bin", {}, false,
     [](const Built& b) { return SecondSectorBad(b, "high.bin"); }},
    // A torn extension record fails its base first, which comes before it
    // and cannot reach its attributes.
    {"TornExtensionRecord", {}, FirstExtensionRaw([](Bytes& r) { r[1022] ^= 0x5A; }), {}, true, 0,
     "is in use but its attribute list cannot be walked", "listed.bin"},
    // The runs an extension record holds are decoded through its base's list,
    // and the refusal names the base.
    {"ExtensionRunlistThatCannotBeDecoded", {}, FirstExtensionFixed(BreakDataRunlist), {}, true, 0,
     "is in use but a runlist of it cannot be decoded", "listed.bin"},
    // listed.bin's list still leads a reader to the extension's runs (past
    // the shrunk end), though the extension's header says it is free.
    {"ListedExtensionNotInUse", {}, FirstExtensionFixed([](Bytes& r) { r[0x16] &= 0xFE; }), {}, true, 0,
     "is named by the attribute list of MFT record", nullptr, FirstExtension, true},
    // high.bin's base reference names note.txt, which lists nothing: a
    // reader still reads high.bin through its folder, the walks took it for
    // an extension record and left its clusters out.
    {"BaseReferenceToARecordThatDoesNotListIt", {},
     [](Built& b) {
         const uint64_t note = b.record.at("note.txt") | uint64_t(1) << 48;
         b.volume->PatchRecord(b.record.at("high.bin"), [note](Bytes& r) { std::memcpy(r.data() + 0x20, &note, 8); });
     },
     {}, true, 0, "is in use but its base, MFT record", "high.bin", {}, true},
    // The volume's own files, each read first by another step than the
    // cluster walk (the mount, the journal's check, the count of bad
    // clusters): the refusal names the record there too.
    {"UpcaseRecordThatDoesNotLoad", {}, SystemFixed(10, [](Bytes& r) { std::memset(r.data() + 0x18, 0, 4); }), {}, true,
     0, "($UpCase) does not load", nullptr, Record<10>},
    {"JournalRecordThatDoesNotLoad", {}, SystemFixed(2, [](Bytes& r) { r[0x18] = 0, r[0x19] = 8; }), {}, true, 0,
     "is in use but its attributes cannot be walked", nullptr, Record<2>},
    {"BadClusterListThatCannotBeDecoded", {}, SystemFixed(8, BreakDataRunlist), {}, true, 0,
     "is in use but a runlist of it cannot be decoded", nullptr, Record<8>},
    // Only the runlists are trusted: $Bitmap calling a file's clusters free costs nothing.
    {"BitmapMarksAFileFree", {}, {},
     [](Built& b, tb::SparseImage& img, uint64_t at) {
         const uint64_t bitmap = at + b.volume->BitmapRuns().at(0).lcn * 4096;
         for (uint64_t c = 1900; c < 1912; c += 8) img.Write(bitmap + c / 8, Bytes{0});
     },
     false, 1, ""},
    {"DirtyFlag", {},
     [](Built& b) {
         b.volume->PatchRecord(3, [](Bytes& r) {
             const size_t a = AttributeAt(r, 0x70);
             ASSERT_NE(0u, a);
             r[a + plm::ByteView(r.data(), r.size()).u16(a + 0x14) + 0x0A] |= 1;
         });
     },
     {}, true, 1, "marked dirty or its journal is not clean"},
    {"JournalNotClean", [](tb::NtfsOptions& o) { o.logFile = tb::NtfsLogFileState::Unclean; }, {}, {}, true, 1,
     "marked dirty or its journal is not clean"},
    {"BootSectorLargerThanThePartition",
     [](tb::NtfsOptions& o) {
         // Past the grown partition too.
         o.bootPatch = [](Bytes& boot) { tb::PutU64(boot, 0x28, kGrownSectors + 64); };
     },
     {}, {}, true, 0, "The file system is bigger than it's volume! Its boot sector counts 17248 sectors"},
    // frag.bin's first run made 0 clusters long (the second takes its clusters, so the
    // VCNs still add up): a runlist that ended there would hide the runs after it,
    // and their clusters, past the shrunk end, would count as free.
    {"RunOfZeroClusters", {},
     Fixed("frag.bin",
           [](Bytes& r) {
               const size_t a = AttributeAt(r, 0x80);
               ASSERT_NE(0u, a);
               const size_t pairs = a + plm::ByteView(r.data(), r.size()).u16(a + 0x20);
               ASSERT_EQ(0x21, r[pairs]);
               ASSERT_EQ(0x21, r[pairs + 4]);
               r[pairs + 1] = 0;
               r[pairs + 5] = 6;
           }),
     {}, true, 0, "is in use but a runlist of it cannot be decoded", "frag.bin"},
    // high.bin's one run made a cluster shorter than its header's last VCN:
    // a reader finds no run for the last cluster, and the tools would count
    // it free.
    {"RunsEndBeforeTheLastCluster", {},
     Fixed("high.bin",
           [](Bytes& r) {
               const size_t a = AttributeAt(r, 0x80);
               ASSERT_NE(0u, a);
               const plm::ByteView v(r.data(), r.size());
               ASSERT_EQ(11u, v.u64(a + 0x18));
               const size_t pairs = a + v.u16(a + 0x20);
               ASSERT_EQ(0x21, r[pairs]);
               ASSERT_EQ(12, r[pairs + 1]);
               r[pairs + 1] = 11;
           }),
     {}, true, 0, "is in use but a runlist of it ends before the attribute's last cluster", "high.bin"},
    // Refused before, refused still.
    {"RunPastTheEnd", {}, Fixed("high.bin", [](Bytes& r) { SetFirstLcn(r, 2040); }), {}, true, 1,
     "Detected some errors in ntfs bitmap file"},
    {"ClusterClaimedTwice", {}, Fixed("low.bin", [](Bytes& r) { SetFirstLcn(r, 1901); }), {}, true, 1,
     "referenced more than once"},
};

class NtfsDamageCases : public NtfsDamagedVolume, public ::testing::WithParamInterface<DamageCase> {};

// Each tool on its own copy of the damaged disk: the checker's verdict, the
// shrink, the grow and the move refused with the disk as it was, or done
// with every file whole.
TEST_P(NtfsDamageCases, RefusedUnchangedOrEveryFileWhole) {
    const DamageCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Make(c.options, c.patch, c.edit));
    if (c.faults) faults = c.faults(b);
    const Bytes damaged = before;
    ASSERT_NO_FATAL_FAILURE(Serve());
    EXPECT_EQ(c.verdict, Checker()) << g_strEngineLog.Get();
    // The toolkit reads the damaged volume and each tool's result, copied as
    // they were left, in one batch at the end.
    tst::ToolkitBatch batch;
    std::vector<std::pair<size_t, std::string>> reads;  // in the batch, and which volume
    if (c.toolkitReads) {
        Unserve();
        reads.emplace_back(batch.AddCopy(Path(), kPartStart, tst::ToolkitBatch::kDigests), "the damaged volume");
    }

    enum Tool { Shrink, Grow, MoveUp };
    for (const Tool tool : {Shrink, Grow, MoveUp}) {
        const bool move = tool == MoveUp;
        SCOPED_TRACE(tool == Shrink ? "shrink" : tool == Grow ? "grow" : "move");
        WriteImage(damaged);
        ASSERT_NO_FATAL_FAILURE(Serve());
        const size_t mark = g_strEngineLog.Length();
        const bool done = move ? Move() : tool == Grow ? Resize(kGrownSectors, kGrownSectors) : Resize();
        const std::string log = g_strEngineLog.Get().substr(mark);
        EXPECT_EQ(!c.refused, done) << log;
        if (c.refused) {
            const std::string words =
                c.namedRecord ? "MFT record " + std::to_string(c.namedRecord(b)) + " " + c.log
                : c.named     ? "MFT record " + std::to_string(b.record.at(c.named)) + " " + c.log
                              : c.log;
            EXPECT_NE(std::string::npos, log.find(words)) << log;
            EXPECT_EQ(0u, Writes());
            Unserve();
            EXPECT_TRUE(ReadImage() == damaged) << "a refused tool changed the disk";
            continue;
        }
        const uint64_t start = move ? kMovedStart : kPartStart;
        ASSERT_NO_FATAL_FAILURE(ExpectEngineReads(start, tool == Grow ? kGrownSectors : kPartSectors));
        Unserve();
        reads.emplace_back(batch.AddCopy(Path(), start, tst::ToolkitBatch::kDigests),
                           tool == Shrink ? "shrunk" : tool == Grow ? "grown" : "moved");
    }
    EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
    for (const auto& [at, volume] : reads) {
        EXPECT_TRUE(batch[at].read) << volume;
        EXPECT_EQ("", tst::DigestDifference(Manifest(), batch[at].DigestsAndComplaints())) << volume;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, NtfsDamageCases, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

// A short fixed-seed run of mutated volumes: a few bytes changed at random
// in the boot sector, the system files' and the files' records and the
// cluster bitmap; each mutant shrunk or moved. The tool either leaves the
// disk as it was, or every file the toolkit read on the mutant reads the
// same after it. The toolkit's reading of the sound volume is held against
// what the builder wrote: a toolkit that reads nothing, or every file
// wrong, would otherwise find each two readings the same.
TEST_F(NtfsDamagedVolume, MutantsAreRefusedUnchangedOrKeepEveryFile) {
    ASSERT_NO_FATAL_FAILURE(Make());
    const Bytes sound = before;
    const uint64_t base = kPartStart * 512;
    struct Region {
        uint64_t at, bytes;  // in the volume
    };
    std::vector<Region> regions = {{0, 512}, {b.volume->BitmapRuns().at(0).lcn * 4096, 256}};
    for (uint64_t r = 0; r < 12; ++r) regions.push_back({b.volume->RecordOffset(r), 1024});
    for (const auto& e : b.volume->Manifest()) {
        regions.push_back({b.volume->RecordOffset(e.record), 1024});
        for (uint64_t x : e.extensionRecords) regions.push_back({b.volume->RecordOffset(x), 1024});
    }
    // The toolkit reads the sound volume, and each tool's result that wrote
    // and the mutant it wrote on, copied as they were left, in one batch at
    // the end: each reading after a tool held against the mutant's.
    struct Compare {
        size_t before, after;  // in the batch
        std::string run;       // which run, and its log
    };
    tst::ToolkitBatch batch;
    const size_t soundRead = batch.AddCopy(Path(), kPartStart, tst::ToolkitBatch::kDigests);
    std::vector<Compare> compares;
    std::mt19937 rng(20261214);
    constexpr int kMutants = 24;
    int refused = 0, done = 0;
    for (int m = 0; m < kMutants; ++m) {
        Bytes mutant = sound;
        std::string what;
        for (int flips = 1 + int(rng() % 3); flips > 0; --flips) {
            const Region& r = regions[rng() % regions.size()];
            const uint64_t at = r.at + rng() % r.bytes;
            mutant[size_t(base + at)] ^= uint8_t(1 + rng() % 255);
            what += " " + std::to_string(at);
        }
        std::optional<size_t> wanted;  // the mutant's reading
        for (const bool move : {false, true}) {
            const std::string run = "mutant " + std::to_string(m) + (move ? " moved, bytes" : " shrunk, bytes") + what;
            SCOPED_TRACE(run);
            WriteImage(mutant);
            ASSERT_NO_FATAL_FAILURE(Serve());
            const size_t mark = g_strEngineLog.Length();
            const bool ok = move ? Move() : Resize();
            Unserve();
            if (!ok && ReadImage() == mutant) {
                ++refused;
                continue;
            }
            ++done;
            const size_t after = batch.AddCopy(Path(), move ? kMovedStart : kPartStart, tst::ToolkitBatch::kDigests);
            if (!wanted) {
                WriteImage(mutant);
                wanted = batch.AddCopy(Path(), kPartStart, tst::ToolkitBatch::kDigests);
            }
            compares.push_back({*wanted, after, run + (ok ? ": done" : ": failed after writing") + "\n" +
                                                    g_strEngineLog.Get().substr(mark)});
        }
    }
    EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
    for (size_t i = 0; i < batch.Size(); ++i) EXPECT_TRUE(batch[i].read) << "volume " << i << " of the batch";
    EXPECT_EQ("", tst::DigestDifference(Manifest(), batch[soundRead].DigestsAndComplaints())) << "the sound volume";
    for (const Compare& c : compares) {
        EXPECT_TRUE(batch[c.before].read) << c.run;
        EXPECT_TRUE(batch[c.after].read) << c.run;
        EXPECT_EQ("", tst::DigestDifference(batch[c.before].DigestsAndComplaints(), batch[c.after].DigestsAndComplaints()))
            << c.run;
    }
    // The run means something only when both outcomes occur.
    EXPECT_GT(refused, 0);
    EXPECT_GT(done, 0);
}

} // namespace
