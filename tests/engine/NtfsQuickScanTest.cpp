// Phase 1 of the quick NTFS scan on generated volumes: which records become
// entries and what they hold, fix-ups on every stride, batches of whole
// records, reads that fail half way, the $MFT in several runs, and the
// routines that read single records and runlists for recovery.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/NtfsQuickScan.h"
#include "engine/NtfsRunlists.h"
#include "engine/RecordAlloc.h"
#include "ntfs/format/DataRun.h"
#include "ntfs/format/NtfsRecords.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "tests/common/Traps.h"
#include "tests/engine/NtfsFixture.h"

namespace {

using ntfst::SeedBytes;

// Adds nothing to the shared fixture. Each test here serves a volume and reads its boot sector
// with ReadBoot before phase 1 runs through ReadMft, because phase 1 reads the MFT extents and
// boot values that ReadBoot leaves in the engine.
class NtfsQuickScan : public ntfst::NtfsFixture {};

// Compares the 15 time values of an entry with the three FILETIMEs converted to local time.
// Created and modified each give year, month, day, hour, minute and second, 12 values in all;
// accessed gives only year, month and day, which makes 15.
void ExpectTimes(const MftEntry& e, uint64_t created, uint64_t modified, uint64_t accessed) {
    plm::LocalTime c, m, a;
    // An ASSERT inside this void helper ends only the helper and not the calling test, so a failed
    // conversion still lets the test's later checks run.
    ASSERT_TRUE(plm::FileTimeToLocal(created, c) && plm::FileTimeToLocal(modified, m) &&
                plm::FileTimeToLocal(accessed, a));
    const int32_t want[15] = {c.year, c.month, c.day, c.hour, c.minute, c.second, m.year, m.month,
                              m.day,  m.hour,  m.minute, m.second, a.year, a.month, a.day};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(e.anTimes[i], want[i]) << "time value " << i;
}

// Deleted files and folders and live folders become entries with the fields
// of their records; files in use, system records and nameless records do not.
TEST_F(NtfsQuickScan, WhichRecordsBecomeEntries) {
    // Each option set below copies `del` and changes one thing, so each case differs from a plain
    // deleted file by that one option alone.
    tb::NtfsVolume vol;
    tb::NtfsEntryOptions del;
    del.deleted = true;
    tb::NtfsEntryOptions at27 = del;
    at27.record = 27;
    at27.created = 127000000000000000ull;  // 2003
    at27.modified = 128000000000000000ull;
    at27.accessed = 129000000000000000ull;
    const uint64_t gone = vol.AddFile(5, "gone.txt", SeedBytes(3000, 1), at27);
    const uint64_t live = vol.AddFile(5, "live.txt", SeedBytes(10, 2));
    const uint64_t docs = vol.AddFolder(5, "Docs");
    const uint64_t old = vol.AddFolder(5, "Old", del);
    const uint64_t inside = vol.AddFile(old, "inside.doc", SeedBytes(50, 3), del);
    // Record 20 is expected to give no entry, while gone.txt at record 27 gives one, so the cut
    // for system records lies between those two numbers.
    tb::NtfsEntryOptions sys = del;
    sys.record = 20;
    vol.AddFile(5, "system.dat", SeedBytes(10, 4), sys);
    tb::NtfsEntryOptions nine = del;
    // With this flags value the record still becomes an entry, but with attribute 0 and bDeleted
    // 0, as the expectations below show.
    nine.flags = 9;
    const uint64_t odd = vol.AddFile(5, "odd.bin", {}, nine);
    tb::NtfsEntryOptions dual = del;
    // The long name plus a DOS alias, written in both orders: szName takes the long name whether
    // the DOS name comes after it or first.
    dual.dosName = "ALONGN~1.TEX";
    const uint64_t longName = vol.AddFile(docs, "A long name.text", SeedBytes(5, 5), dual);
    dual.dosNameFirst = true;
    dual.dosName = "OTHERN~1.TEX";
    const uint64_t longFirst = vol.AddFile(docs, "Other name.text", SeedBytes(5, 5), dual);
    tb::NtfsEntryOptions dos = del;
    // A record whose only name is in the DOS namespace gives no entry at all. The Posix name below
    // does give one.
    dos.nameSpace = tb::NtfsNamespace::Dos;
    const uint64_t dosOnly = vol.AddFile(docs, "SHORT.TXT", SeedBytes(5, 6), dos);
    tb::NtfsEntryOptions posix = del;
    posix.nameSpace = tb::NtfsNamespace::Posix;
    const uint64_t posixName = vol.AddFile(docs, "Posix:name", SeedBytes(5, 6), posix);
    tb::NtfsEntryOptions farOptions = del;
    // The low 32 bits of this reference equal 5, so this case tells a full 48-bit parent
    // comparison from one cut to 32 bits. The test expects no entry.
    farOptions.parentReference = (uint64_t(5) << 48) | 0x100000005ull;  // 2^32 + 5: not the root
    const uint64_t farParent = vol.AddFile(5, "far.dat", {}, farOptions);
    tb::NtfsEntryOptions huge = del;
    // The declared size of 5 GiB is above 2^32, while only 4096 bytes are stored, so qwDataSize
    // must be taken in 64 bits from the declared size.
    huge.declaredSize = 5ull << 30;
    const uint64_t big = vol.AddFile(5, "big.iso", SeedBytes(4096, 7), huge);
    tb::NtfsEntryOptions noName = del;
    noName.noFileName = true;
    const uint64_t nameless = vol.AddFile(5, "", SeedBytes(10, 8), noName);
    // A record with no content at 60 is expected to give no entry.
    vol.AddEmptyRecord(60);
    // The name is expected in szName converted to the OEM code page, as in the check below.
    const uint64_t chinese = vol.AddFile(5, "报告.文档", SeedBytes(77, 9), del);
    const uint64_t lower = vol.AddFile(5, "lower.txt", SeedBytes(7, 9), del);
    // This overwrites the record's signature with the lowercase form "file".
    vol.PatchRecord(lower, [](std::vector<uint8_t>& r) { std::memcpy(r.data(), "file", 4); }, true);
    ServeVolume(vol);

    ASSERT_EQ(0, ReadBoot());
    ASSERT_TRUE(ReadMft());
    auto entries = Entries();

    ASSERT_TRUE(entries.count(gone));
    const MftEntry& g = *entries[gone];
    EXPECT_STREQ(g.szName, "gone.txt");
    EXPECT_STREQ(g.szExt, "txt");
    EXPECT_EQ(g.nAttribute, kAttrFile);
    EXPECT_EQ(g.bDeleted, 1);
    EXPECT_EQ(g.qwParentRecord, 5u);
    EXPECT_EQ(g.qwDataSize, 3000u);
    EXPECT_EQ(g.bIndexLost, 0);
    ExpectTimes(g, at27.created, at27.modified, at27.accessed);
    // The table is indexed by parent record, and gone.txt's parent is the root (5), so slot 5
    // holds at least that entry.
    EXPECT_EQ(engine->m_pMftTable[5] != nullptr, true);

    EXPECT_FALSE(entries.count(live));
    ASSERT_TRUE(entries.count(docs));
    EXPECT_EQ(entries[docs]->nAttribute, kAttrFolder);
    EXPECT_EQ(entries[docs]->bDeleted, 0);
    ASSERT_TRUE(entries.count(old));
    EXPECT_EQ(entries[old]->nAttribute, kAttrFolder);
    EXPECT_EQ(entries[old]->bDeleted, 1);
    ASSERT_TRUE(entries.count(inside));
    EXPECT_EQ(entries[inside]->qwParentRecord, old);
    EXPECT_FALSE(entries.count(20));
    ASSERT_TRUE(entries.count(odd));
    EXPECT_EQ(entries[odd]->nAttribute, 0);
    EXPECT_EQ(entries[odd]->bDeleted, 0);
    ASSERT_TRUE(entries.count(longName) && entries.count(longFirst));
    EXPECT_STREQ(entries[longName]->szName, "A long name.text");
    EXPECT_STREQ(entries[longFirst]->szName, "Other name.text");
    EXPECT_FALSE(entries.count(dosOnly));
    ASSERT_TRUE(entries.count(posixName));
    EXPECT_STREQ(entries[posixName]->szExt, "");  // nothing after the colon has a dot
    EXPECT_FALSE(entries.count(farParent));
    ASSERT_TRUE(entries.count(big));
    EXPECT_EQ(entries[big]->qwDataSize, 5ull << 30);
    EXPECT_FALSE(entries.count(nameless));
    EXPECT_FALSE(entries.count(60));
    ASSERT_TRUE(entries.count(chinese));
    EXPECT_EQ(std::string(entries[chinese]->szName), plm::FromUtf16(u"报告.文档", plm::CodePage::Oem));
    EXPECT_TRUE(entries.count(lower));  // the signature in any case
    // Phase 1 counts every MFT record, those that became entries and those that did not, so done
    // and total both end at the record count.
    EXPECT_EQ(g_qwProgressDone.load(), vol.MftRecordCount());
    EXPECT_EQ(g_qwProgressTotal.load(), vol.MftRecordCount());
}

// Every stride of a record is repaired: a name that runs across the end of
// the second stride is read whole; a record with a torn stride still gives
// its file from what it holds.
TEST_F(NtfsQuickScan, FixupOnEveryStride) {
    tb::NtfsOptions o;
    // A 4096-byte record spans eight 512-byte strides, and each stride carries its own update
    // sequence value at its last two bytes.
    o.recordSize = 4096;
    tb::NtfsVolume vol(o);
    tb::NtfsEntryOptions pushed;
    pushed.deleted = true;
    // Offsets 0x3FE–0x3FF are the last two bytes of the second stride (0x200–0x3FF). The name
    // bytes there are right only once that stride's fix-up has put them back.
    pushed.attributeListBytes = 0x300;  // the name starts near 0x3C0 and runs past 0x3FE
    std::string longName(120, 'n');
    longName += ".bin";
    const uint64_t across = vol.AddFile(5, longName, SeedBytes(100, 1), pushed);
    tb::NtfsEntryOptions del;
    del.deleted = true;
    const uint64_t torn = vol.AddFile(5, "torn.dat", SeedBytes(100, 2), del);
    // This flips one bit in the last byte of the fourth stride (3 * 512 + 511), so that stride's
    // sequence value no longer matches the record's.
    vol.PatchRecord(torn, [](std::vector<uint8_t>& r) { r[3 * 512 + 511] ^= 0x40; }, true);
    const uint64_t after = vol.AddFile(5, "after.dat", SeedBytes(100, 3), del);
    ServeVolume(vol);

    ASSERT_EQ(0, ReadBoot());
    ASSERT_TRUE(ReadMft());
    auto entries = Entries();
    ASSERT_TRUE(entries.count(across));
    EXPECT_EQ(std::string(entries[across]->szName), longName);
    ASSERT_TRUE(entries.count(torn));
    EXPECT_EQ(std::string(entries[torn]->szName), "torn.dat");
    // The record after the torn one is read too, so a bad stride does not end the scan.
    EXPECT_TRUE(entries.count(after));
}


// Empty deleted files in the root folder at the given records, each named
// `prefix` and its record number.
void AddDeletedAt(tb::NtfsVolume& vol, const std::vector<uint64_t>& records, const std::string& prefix) {
    // One option set is reused; only the record number changes from file to file.
    tb::NtfsEntryOptions del = ntfst::Deleted();
    for (uint64_t r : records) {
        del.record = r;
        vol.AddFile(5, prefix + std::to_string(r), {}, del);
    }
}

// Batches hold whole records whatever their size: none is skipped at the
// batch and extent boundaries, and progress counts them all.
class NtfsBatches : public ntfst::NtfsFixture, public ::testing::WithParamInterface<uint32_t> {};

// The test runs once per record size (1024 and 4096), so the same record numbers fall in different
// places within batches and clusters.
TEST_P(NtfsBatches, WholeRecordsAtEveryBoundary) {
    tb::NtfsOptions o;
    o.recordSize = GetParam();
    // Two MFT runs of 1000 and 1200 records, 2200 in all. The second run starts at record 1000.
    o.mftRunRecords = {1000, 1200};
    tb::NtfsVolume vol(o);
    // The records sit on both sides of multiples of 100, 200, 400 and 800 and of the run boundary
    // at 1000. Record 2199 is the last one of the MFT.
    std::vector<uint64_t> records = {27, 99, 100, 101, 199, 200, 399, 400, 401, 799, 800, 801, 999, 1000,
                                     1001, 1399, 1400, 1999, 2199};
    AddDeletedAt(vol, records, "f");
    ServeVolume(vol);
    ASSERT_EQ(0, ReadBoot());
    ASSERT_TRUE(ReadMft());
    auto entries = Entries();
    for (uint64_t r : records) EXPECT_TRUE(entries.count(r)) << r;
    // The exact size shows that no extra entry comes from a record read twice or read from a
    // neighbour's bytes.
    EXPECT_EQ(entries.size(), records.size());
    // 1000 + 1200 records: progress counts every record of both runs.
    EXPECT_EQ(g_qwProgressDone.load(), 2200u);
}

INSTANTIATE_TEST_SUITE_P(RecordSizes, NtfsBatches, ::testing::Values(1024u, 4096u));

// A batch that cannot be read whole is read again record by record: the
// records that can be read are examined, and no record is examined from
// bytes an earlier batch left in the buffer.
TEST_F(NtfsQuickScan, AFailedBatchNeverReexaminesStaleBytes) {
    // Records 100 and 500 are 400 apart (see the comment below), so record 500 lands where record
    // 100 lay in the buffer.
    tb::NtfsOptions o;
    o.mftRecords = 1700;
    tb::NtfsVolume vol(o);
    tb::NtfsEntryOptions del;
    del.deleted = true;
    del.record = 100;
    vol.AddFile(5, "stale.dat", {}, del);
    del.record = 500;  // same place in the buffer, one batch later
    vol.AddFile(5, "unreadable.dat", {}, del);
    del.record = 510;
    vol.AddFile(5, "beside.dat", {}, del);
    // The partition starts at sector 2048. The image holds the partition plus 64 spare sectors.
    const uint64_t start = 2048;
    {
        tb::SparseImage img(dir + "\\disk.img", (start + o.totalSectors + 64) * 512);
        tb::MbrDisk().Primary(0, 0x07, start, o.totalSectors).Write(img);
        vol.Write(img, start);
    }
    // This is the disk sector that holds record 500: the partition start plus the record's byte
    // offset divided by 512. The fault covers it and the sector after it.
    const uint64_t bad = start + vol.RecordOffset(500) / 512;
    Install(tb::DiskMapFile()
                .Disk(0, "disk.img", true)
                .Volume('X', 0, start)
                .Fault(0, "bad=" + std::to_string(bad) + "-" + std::to_string(bad + 1)));
    ASSERT_EQ(0, ReadBoot());
    ASSERT_TRUE(ReadMft());
    auto entries = Entries();
    int stale = 0;
    // Exactly one stale.dat means record 100's bytes were not taken a second time for the
    // unreadable record 500.
    for (auto& [r, e] : entries) stale += std::string(e->szName) == "stale.dat";
    EXPECT_EQ(stale, 1);
    EXPECT_TRUE(entries.count(100));
    // Record 500 cannot be read and gives nothing. Record 510, in the same failed batch, is still
    // found by the reads record by record.
    EXPECT_FALSE(entries.count(500));
    EXPECT_TRUE(entries.count(510));
}

// The $MFT in four runs, one of them below the one before it: every run is
// read, and the extents carry the records each run holds.
TEST_F(NtfsQuickScan, MftInSeveralRunsWithANegativeOffset) {
    tb::NtfsOptions o;
    // Runs of 40, 64, 48 and 32 records start at records 0, 40, 104 and 152, 184 records in all.
    // The chosen records sit on both sides of each start and at the last record, 183.
    o.mftRunRecords = {40, 64, 48, 32};
    tb::NtfsVolume vol(o);
    std::vector<uint64_t> records = {27, 39, 40, 103, 104, 151, 152, 183};
    AddDeletedAt(vol, records, "r");
    ServeVolume(vol);
    ASSERT_EQ(0, ReadBoot());
    ASSERT_TRUE(ReadMft());
    auto entries = Entries();
    for (uint64_t r : records) EXPECT_TRUE(entries.count(r)) << r;

    std::vector<const MftExtent*> extents;
    // The list starts with a head node, so the real extents begin at pNextExtent.
    for (const MftExtent* e = engine->m_pMftExtents->pNextExtent; e; e = e->pNextExtent) extents.push_back(e);
    ASSERT_EQ(extents.size(), vol.MftRuns().size());
    uint64_t first = 0;
    for (size_t i = 0; i < extents.size(); ++i) {
        // Records in a run = the run's clusters × bytes per cluster / record size. Each extent
        // then covers [first, first + records − 1].
        const uint64_t records = vol.MftRuns()[i].length * vol.ClusterBytes() / o.recordSize;
        EXPECT_EQ(extents[i]->nStartCluster, vol.MftRuns()[i].lcn);
        EXPECT_EQ(extents[i]->nClusterCount, vol.MftRuns()[i].length);
        EXPECT_EQ(extents[i]->nFirstRecord, first);
        EXPECT_EQ(extents[i]->nLastRecord, first + records - 1);
        first += records;
    }
    // The third run lies below the second, so its start is written in the runlist as a negative
    // offset.
    EXPECT_LT(extents[2]->nStartCluster, extents[1]->nStartCluster);
    EXPECT_EQ(CountMftRecords(&engine->m_NtfsScanParams), vol.MftRecordCount());
}

// Bytes in use of 65,536 pass; 65,537 stop the reading with a message, and
// the tree is then built from what was read before.
TEST_F(NtfsQuickScan, BytesInUseAboveTheLimitStopTheReading) {
    tb::NtfsVolume vol;
    tb::NtfsEntryOptions del;
    del.deleted = true;
    const uint64_t before = vol.AddFile(5, "before.dat", {}, del);
    const uint64_t edge = vol.AddFile(5, "edge.dat", {}, del);
    // Offset 0x18 of an MFT record header holds the bytes in use. 65536 is the largest value
    // expected to pass.
    vol.PatchRecord(edge, [](std::vector<uint8_t>& r) { tb::PutU32(r, 0x18, 65536); });
    const uint64_t over = vol.AddFile(5, "over.dat", {}, del);
    vol.PatchRecord(over, [](std::vector<uint8_t>& r) { tb::PutU32(r, 0x18, 65537); });
    const uint64_t later = vol.AddFile(5, "later.dat", {}, del);
    ServeVolume(vol);
    ASSERT_EQ(0, ReadBoot());
    tst::BoxRecorder boxes;
    // ReadMft returns true because the phase ends; the message box does not make it a stop.
    EXPECT_TRUE(ReadMft());  // ended, not stopped
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Unexpected NTFS file system.");
    EXPECT_TRUE(boxes.Boxes()[0].ownerless);
    auto entries = Entries();
    EXPECT_TRUE(entries.count(before));
    EXPECT_TRUE(entries.count(edge));
    // Reading stops at the over-limit record, so later.dat, which comes after it, is missing as
    // well.
    EXPECT_FALSE(entries.count(over));
    EXPECT_FALSE(entries.count(later));
    // The running flag is cleared even though the reading ended early.
    EXPECT_FALSE(g_bWorkerRunning);
}

// ReadBoot returns 0 for a usable boot sector, -1 for a boot sector it rejects, and 1 when there
// is nothing to read or the device does not open.
TEST_F(NtfsQuickScan, BootSectorsThatCannotServe) {
    {
        tst::BoxRecorder boxes;
        EXPECT_EQ(tst::ExitCodeOf([&] { EXPECT_EQ(1, ReadBoot()); }), -1);  // no drive X: at all
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, "Open device failed.");
    }
    tb::NtfsOptions o;
    // Offset 0x0D of an NTFS boot sector holds the sectors per cluster, and zero there makes the
    // boot sector unusable.
    o.bootPatch = [](std::vector<uint8_t>& s) { s[0x0D] = 0; };
    tb::NtfsVolume vol(o);
    ServeVolume(vol);
    EXPECT_EQ(-1, ReadBoot());
    {
        // A zero-length image: the drive opens, but no boot sector can be read.
        tb::SparseImage empty(dir + "\\empty.img", 0);
    }
    Install(tb::DiskMapFile().VolumeImage('X', "empty.img", "ro fs=NTFS"));
    tst::BoxRecorder boxes;
    EXPECT_EQ(1, ReadBoot());  // nothing to read
}

// A device that goes away between the boot sector and phase 1: a message,
// the phase ends as stopped, the program goes on.
TEST_F(NtfsQuickScan, DeviceGoneBeforePhaseOne) {
    tb::NtfsVolume vol;
    ServeVolume(vol);
    ASSERT_EQ(0, ReadBoot());
    // Without the disk map, the device path that ReadBoot used no longer opens when phase 1
    // starts.
    plm::DiskMap::Uninstall();
    tst::BoxRecorder boxes;
    bool ended = true;
    EXPECT_EQ(tst::ExitCodeOf([&] { ended = ReadMft(); }), -1);
    EXPECT_FALSE(ended);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Open device failed.");
    // A failed open leaves no table allocated.
    EXPECT_EQ(engine->m_pMftTable, nullptr);
}

TEST_F(NtfsQuickScan, ACancelBeforeTheFirstReadStopsThePhase) {
    tb::NtfsVolume vol;
    tb::NtfsEntryOptions del;
    del.deleted = true;
    vol.AddFile(5, "x.dat", {}, del);
    ServeVolume(vol);
    ASSERT_EQ(0, ReadBoot());
    // The parameters are filled by hand from the engine state that ReadBoot left, so the reader
    // runs on this thread.
    NtfsScanParams p{};
    p.pExtents = engine->m_pMftExtents;
    p.ppTable = &engine->m_pMftTable;
    std::strcpy(p.szDevicePath, "\\\\.\\x:");
    p.pqwProgress = &g_qwProgressDone;
    p.pbRunning = &g_bWorkerRunning;
    p.Boot = engine->m_NtfsBoot;
    g_bWorkerRunning = true;
    // The cancel is already set before the first read. The reader clears it, marks the worker
    // stopped and leaves no entries.
    g_bCancelRequest = true;
    RunMftReader(&p, MftReaderOptions());
    EXPECT_FALSE(g_bCancelRequest);
    EXPECT_TRUE(g_bWorkerStopped);
    EXPECT_FALSE(g_bWorkerRunning);
    EXPECT_TRUE(Entries().empty());
}

// A record in use counts for the full partition scan's twin, and a filter
// decides on file entries only.
TEST_F(NtfsQuickScan, ReaderOptionsOfTheFullPartitionScan) {
    tb::NtfsVolume vol;
    const uint64_t live = vol.AddFile(5, "live.jpg", SeedBytes(10, 1));
    const uint64_t other = vol.AddFile(5, "other.txt", SeedBytes(10, 1));
    const uint64_t folder = vol.AddFolder(5, "Folder.txt");
    ServeVolume(vol);
    ASSERT_EQ(0, ReadBoot());
    NtfsScanParams p{};
    p.pExtents = engine->m_pMftExtents;
    p.ppTable = &engine->m_pMftTable;
    std::strcpy(p.szDevicePath, "\\\\.\\x:");
    p.pqwProgress = &g_qwProgressDone;
    p.pbRunning = &g_bWorkerRunning;
    p.Boot = engine->m_NtfsBoot;
    MftReaderOptions opt;
    // keepFilesInUse admits the live files. acceptFile then decides on files only: live.jpg
    // passes, other.txt does not, and the folder "Folder.txt" stays although its extension fails
    // the filter.
    opt.keepFilesInUse = true;
    opt.acceptFile = [](const MftEntry& e) { return std::strcmp(e.szExt, "jpg") == 0; };
    RunMftReader(&p, opt);
    auto entries = Entries();
    ASSERT_TRUE(entries.count(live));
    EXPECT_EQ(entries[live]->bDeleted, 0);
    EXPECT_EQ(entries[live]->nAttribute, kAttrFile);
    EXPECT_FALSE(entries.count(other));
    EXPECT_TRUE(entries.count(folder));
}

// ---------------------------------------------------------------- single records

TEST_F(NtfsQuickScan, ReadMftDataRunsForRecovery) {
    // Two sectors per cluster and an MFT in two runs. Record 80 lies in the second run, which
    // starts at record 32.
    tb::NtfsOptions o;
    o.sectorsPerCluster = 2;
    o.mftRunRecords = {32, 64};
    tb::NtfsVolume vol(o);
    tb::NtfsEntryOptions frag;
    frag.deleted = true;
    frag.layout = tb::NtfsLayout::Fragmented;
    frag.record = 80;  // in the second run
    const uint64_t f = vol.AddFile(5, "frag.dat", SeedBytes(9000, 1), frag);
    tb::NtfsEntryOptions sparse;
    sparse.layout = tb::NtfsLayout::Sparse;
    const uint64_t s = vol.AddFile(5, "sparse.dat", SeedBytes(9000, 2), sparse);
    const uint64_t r = vol.AddFile(5, "res.dat", SeedBytes(100, 3));
    tb::NtfsEntryOptions named;
    named.layout = tb::NtfsLayout::None;
    named.streams = {{"stream", SeedBytes(30, 4)}};
    const uint64_t onlyNamed = vol.AddFile(5, "named.dat", {}, named);
    ServeVolume(vol);
    ASSERT_EQ(0, ReadBoot());
    ASSERT_TRUE(ReadMft());
    // Snapshot of live allocations, so the test can check that freeing each DataRun chain brings
    // the count back.
    const int64_t live = LiveRecordCount();

    for (uint64_t rec : {f, s}) {
        // The head comes from NewRecord, and the runs are linked after it, so the loop at the end
        // frees the head and every run with FreeRecord.
        DataRun* head = NewRecord<DataRun>();
        // Values the call would never write, so the test can see which outputs it set.
        uint8_t nonResident = 9;
        int32_t at = -1;
        // 2 means done. For a non-resident $DATA, nonResident becomes 1, `at` the attribute's
        // offset, and the decoded runs, sparse ones included, must equal the builder's.
        EXPECT_EQ(2, ReadMftDataRuns("\\\\.\\x:", head, rec, &nonResident, engine->m_pMftExtents, engine->m_NtfsBoot, &at));
        EXPECT_EQ(nonResident, 1);
        EXPECT_GT(at, 0);
        std::vector<tb::NtfsRun> got;
        for (DataRun* d = head->pNextRun; d; d = d->pNextRun) {
            got.push_back(tb::NtfsRun{d->qwStartCluster, d->qwLength, d->bSparse != 0});
            EXPECT_EQ(d->pPrevRun->pNextRun, d);
        }
        EXPECT_EQ(got, vol.Entry(rec).runs) << rec;
        for (DataRun* d = head; d;) {
            DataRun* next = d->pNextRun;
            FreeRecord(d);
            d = next;
        }
    }
    EXPECT_EQ(LiveRecordCount(), live);

    // A head on the stack is enough here: a resident $DATA gives no runs to free.
    DataRun head{};
    uint8_t nonResident = 9;
    int32_t at = -1;
    EXPECT_EQ(2, ReadMftDataRuns("\\\\.\\x:", &head, r, &nonResident, engine->m_pMftExtents, engine->m_NtfsBoot, &at));
    EXPECT_EQ(nonResident, 0);
    EXPECT_EQ(head.pNextRun, nullptr);
    ASSERT_GT(at, 0);
    // the attribute offset points at the resident $DATA of the record
    std::vector<uint8_t> rec(o.recordSize);
    {
        auto dev = plm::Device::Open("\\\\.\\x:", plm::DeviceAccess::Read);
        ASSERT_TRUE(dev);
        ASSERT_EQ(ReadMftRecord(*dev, 0, engine->m_pMftExtents, engine->m_NtfsBoot, r, rec.data()), MftRecordRead::Ok);
    }
    plm::ByteView v(rec.data(), rec.size());
    // `at` is the offset of the $DATA attribute header in the record. Offset 0x10 of a resident
    // attribute holds its value length, here the 100 bytes of res.dat.
    EXPECT_EQ(v.u32(at), kNtfsData);
    EXPECT_EQ(v.u32(at + 0x10), 100u);

    // a record whose only $DATA is named: done, nothing decoded, nothing reported
    nonResident = 9;
    // Both outputs are set back to their marker values, so that untouched outputs show up after
    // the next call.
    at = -1;
    // A record with only a named $DATA still returns 2 but leaves every output as it was.
    EXPECT_EQ(2, ReadMftDataRuns("\\\\.\\x:", &head, onlyNamed, &nonResident, engine->m_pMftExtents, engine->m_NtfsBoot, &at));
    EXPECT_EQ(head.pNextRun, nullptr);
    EXPECT_EQ(nonResident, 9);
    EXPECT_EQ(at, -1);

    // Record 5000 lies past the last MFT record: the call returns 0.
    EXPECT_EQ(0, ReadMftDataRuns("\\\\.\\x:", &head, 5000, &nonResident, engine->m_pMftExtents, engine->m_NtfsBoot, &at));
    tst::BoxRecorder boxes;
    // A drive that does not open gives -1 and one message box.
    EXPECT_EQ(-1, ReadMftDataRuns("\\\\.\\q:", &head, r, &nonResident, engine->m_pMftExtents, engine->m_NtfsBoot, &at));
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(NtfsQuickScan, IndexBlockProbe) {
    tb::NtfsVolume vol;
    tb::NtfsEntryOptions blocks;
    // With indexBlocks, the folders get index blocks, and firstIndexBlock gives the byte position
    // of each folder's first block in the image.
    blocks.indexBlocks = true;
    const uint64_t kept = vol.AddFolder(5, "kept", blocks);
    vol.AddFile(kept, "a.txt", SeedBytes(10, 1));
    const uint64_t lost = vol.AddFolder(5, "lost", blocks);
    vol.AddFile(lost, "b.txt", SeedBytes(10, 1));
    {
        tb::SparseImage img(dir + "\\volume.img", vol.Options().totalSectors * 512);
        vol.Write(img);
        ASSERT_NE(vol.Entry(kept).firstIndexBlock, 0u);
        // Filling the first 512 bytes of "lost"'s block with 0xE5 makes it no longer read as an
        // index block, while "kept"'s block stays as written.
        std::vector<uint8_t> junk(512, 0xE5);
        img.Write(vol.Entry(lost).firstIndexBlock, junk);
    }
    Install(tb::DiskMapFile().VolumeImage('X', "volume.img", "ro"));
    EXPECT_FALSE(IsIndexBlockLost(vol.Entry(kept).firstIndexBlock, "\\\\.\\x:"));
    EXPECT_TRUE(IsIndexBlockLost(vol.Entry(lost).firstIndexBlock, "\\\\.\\x:"));
    // A position 4096 bytes past the end of the volume also counts as lost.
    EXPECT_TRUE(IsIndexBlockLost(vol.Options().totalSectors * 512 + 4096, "\\\\.\\x:"));
}

// A volume of more than 2^32 clusters whose $MFT starts beyond cluster 2^32
// and goes on far below it: offsets of five bytes, one of them negative.
TEST_F(NtfsQuickScan, MftBeyondClusterTwoToThe32) {
    tb::NtfsOptions o;
    o.sectorsPerCluster = 1;
    // At one sector per cluster, 2^32 + 2^20 sectors give more than 2^32 clusters.
    o.totalSectors = (uint64_t(1) << 32) + (uint64_t(1) << 20);
    o.mftRunRecords = {64, 64};
    // The first run starts at cluster 2^32 + 1000 and the second at 5000. The step between them is
    // negative, and its size needs five bytes.
    o.mftRunClusters = {(uint64_t(1) << 32) + 1000, 5000};
    tb::NtfsVolume vol(o);
    tb::NtfsEntryOptions del;
    del.deleted = true;
    del.record = 40;
    const uint64_t high = vol.AddFile(5, "high.dat", SeedBytes(10, 1), del);
    del.record = 100;
    const uint64_t low = vol.AddFile(5, "low.dat", SeedBytes(10, 2), del);
    ServeVolume(vol);
    ASSERT_EQ(0, ReadBoot());
    // The boot sector's MFT cluster must be kept in 64 bits; cut to 32 bits it would read as 1000.
    EXPECT_EQ(engine->m_NtfsBoot.qwMftCluster, (uint64_t(1) << 32) + 1000);
    ASSERT_TRUE(ReadMft());
    auto entries = Entries();
    EXPECT_TRUE(entries.count(high));
    EXPECT_TRUE(entries.count(low));
    const MftExtent* second = engine->m_pMftExtents->pNextExtent->pNextExtent;
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->nStartCluster, 5000u);
    // The first run holds 64 records, so the second extent starts at record 64.
    EXPECT_EQ(second->nFirstRecord, 64u);
}

} // namespace
