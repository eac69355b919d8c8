// The decoders that find one attribute's meaning in a record: which $DATA a
// reader takes (the query is the difference between the runlist reader, the
// writers and previews, and the $MFT reader), what the scans' MFT reader
// takes from a record, the volume label, and the $MFT's extents from its runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ntfs/format/MftExtent.h"
#include "ntfs/format/NtfsBootSector.h"
#include "ntfs/format/NtfsDataAttribute.h"
#include "ntfs/format/NtfsRecordSummary.h"
#include "ntfs/format/NtfsRecords.h"
#include "tests/ntfs/NtfsAttributeRecord.h"

namespace {

using ntfs_test::AttributeRecord;

plm::ByteView View(std::vector<uint8_t>& b) { return plm::ByteView(b.data(), b.size()); }

// One record with three $DATA attributes: a named one, an unnamed piece
// that continues the file (lowest VCN 4), and the unnamed piece that starts
// it, compressed.
struct DataCase {
    const char* what;
    NtfsDataQuery query;
    uint64_t firstRun;
    uint64_t initialized;
    unsigned unit;
};

TEST(FindNtfsDataTest, TheQueryPicksWhichDataCounts) {
    AttributeRecord r;
    const uint32_t named = r.NonResident(kNtfsData, {0x11, 0x02, 0x10, 0x00}, 0, 0x2000, 0x2000, 3);
    const uint32_t later = r.NonResident(kNtfsData, {0x11, 0x04, 0x20, 0x00}, 4, 0, 0x4000);
    const uint32_t first = r.NonResident(kNtfsData, {0x11, 0x04, 0x30, 0x00}, 0, 0x8000, 0x6000, 0, 0x0001, 4);
    NtfsDataQuery anyName, firstPiece;
    anyName.anyName = true;
    firstPiece.firstPieceOnly = true;
    const DataCase cases[] = {
        {"the first unnamed piece, whatever its VCN", NtfsDataQuery(), 0x20, 0x4000, 0},
        {"the piece that starts the file", firstPiece, 0x30, 0x6000, 4},
        {"the first $DATA of any name", anyName, 0x10, 0x2000, 0},
    };
    const uint32_t offsets[] = {later, first, named};
    for (size_t i = 0; i < 3; ++i) {
        const DataCase& c = cases[i];
        SCOPED_TRACE(c.what);
        NtfsDataAttribute d;
        EXPECT_EQ(NtfsWalkEnd::Stopped, FindNtfsData(View(r.Bytes()), r.Bytes().size(), c.query, d));
        ASSERT_TRUE(d.found);
        EXPECT_EQ(offsets[i], d.offset);
        EXPECT_TRUE(d.nonResident);
        ASSERT_EQ(1u, d.runs.size());
        EXPECT_EQ(c.firstRun, d.runs[0].start);
        EXPECT_EQ(c.initialized, d.initializedSize);
        EXPECT_EQ(c.unit, d.compressionUnit);
        EXPECT_EQ(NtfsRunlistEnd::End, d.runlistEnd);
    }
}

TEST(FindNtfsDataTest, ResidentMissingAndDamaged) {
    AttributeRecord resident;
    resident.Resident(kNtfsData, {'a', 'b', 'c'});
    NtfsDataAttribute d;
    FindNtfsData(View(resident.Bytes()), resident.Bytes().size(), NtfsDataQuery(), d);
    ASSERT_TRUE(d.found);
    EXPECT_FALSE(d.nonResident);
    EXPECT_EQ(std::string("abc"), std::string(reinterpret_cast<const char*>(d.value.data()), d.value.size()));
    EXPECT_EQ(3u, d.initializedSize);

    AttributeRecord none;
    none.Resident(kNtfsStandardInformation, std::vector<uint8_t>(0x48));
    EXPECT_EQ(NtfsWalkEnd::EndMarker, FindNtfsData(View(none.Bytes()), none.Bytes().size(), NtfsDataQuery(), d));
    EXPECT_FALSE(d.found);

    // A runlist cut off by the end of its attribute keeps the run before it.
    AttributeRecord cut;
    const uint32_t at = cut.NonResident(kNtfsData, {0x11, 0x02, 0x10, 0x32});
    tb::PutU32(cut.Bytes(), at + 4, 0x44);  // the attribute ends inside the second run
    FindNtfsData(View(cut.Bytes()), cut.Bytes().size(), NtfsDataQuery(), d);
    EXPECT_EQ(NtfsRunlistEnd::Damaged, d.runlistEnd);
    EXPECT_EQ(1u, d.runs.size());

    // An attribute that runs past the record ends the walk as damage.
    AttributeRecord past;
    const uint32_t bad = past.Resident(kNtfsStandardInformation, std::vector<uint8_t>(0x48));
    tb::PutU32(past.Bytes(), bad + 4, 0x1000);
    EXPECT_EQ(NtfsWalkEnd::Damaged, FindNtfsData(View(past.Bytes()), past.Bytes().size(), NtfsDataQuery(), d));
}

TEST(SummarizeNtfsRecordTest, TheLastNameOutsideTheDosNamespaceTimesAndSize) {
    AttributeRecord r;
    std::vector<uint8_t> times(0x48, 0);
    tb::PutU64(times, 0x00, 111);
    tb::PutU64(times, 0x08, 222);
    tb::PutU64(times, 0x18, 333);
    r.Resident(kNtfsStandardInformation, times);
    r.Resident(kNtfsFileName, AttributeRecord::FileName(40, 1, u"Long name.txt"));
    r.Resident(kNtfsFileName, AttributeRecord::FileName(41, kNtfsDosNamespace, u"LONGNA~1.TXT"));
    r.NonResident(kNtfsData, {0x11, 0x01, 0x10, 0x00}, 0, 0x1234, 0x1234, 2);  // named: not the file's data
    r.NonResident(kNtfsData, {0x11, 0x01, 0x20, 0x00}, 0, 5000, 5000);
    NtfsRecordSummary s;
    SummarizeNtfsRecord(View(r.Bytes()), r.End(), s);
    ASSERT_TRUE(s.named);
    EXPECT_EQ(u"Long name.txt", s.name.name);
    EXPECT_EQ(40u, s.name.parentRecord);
    ASSERT_TRUE(s.timed);
    EXPECT_EQ(111u, s.created);
    EXPECT_EQ(222u, s.modified);
    EXPECT_EQ(333u, s.accessed);
    EXPECT_EQ(5000u, s.dataSize);

    // The bytes in use end the walk: what lies beyond them is not taken.
    AttributeRecord resident;
    resident.Resident(kNtfsData, std::vector<uint8_t>(77));
    const uint32_t limit = resident.End();
    resident.Resident(kNtfsFileName, AttributeRecord::FileName(5, 1, u"beyond"));
    SummarizeNtfsRecord(View(resident.Bytes()), limit, s);
    EXPECT_EQ(77u, s.dataSize);
    EXPECT_FALSE(s.named);

    // A piece that continues the data (lowest VCN 4) holds no size; the list
    // tells the reader to look for the piece that starts it elsewhere.
    AttributeRecord piece;
    piece.Resident(kNtfsAttributeList, std::vector<uint8_t>(32));
    piece.NonResident(kNtfsData, {0x11, 0x01, 0x20, 0x00}, 4, 0, 0);
    SummarizeNtfsRecord(View(piece.Bytes()), piece.End(), s);
    EXPECT_TRUE(s.attributeList);
    EXPECT_FALSE(s.dataFound);
    EXPECT_EQ(0u, s.dataSize);
}

TEST(FindNtfsVolumeNameTest, LabelEndAndDamage) {
    std::u16string name;
    AttributeRecord labelled;
    labelled.Resident(kNtfsStandardInformation, std::vector<uint8_t>(0x48));
    labelled.Resident(kNtfsVolumeName, {'V', 0, 'o', 0, 'l', 0});
    EXPECT_EQ(NtfsVolumeNameFind::Found, FindNtfsVolumeName(View(labelled.Bytes()), name));
    EXPECT_EQ(u"Vol", name);

    AttributeRecord none;
    none.Resident(kNtfsStandardInformation, std::vector<uint8_t>(0x48));
    EXPECT_EQ(NtfsVolumeNameFind::None, FindNtfsVolumeName(View(none.Bytes()), name));
    const uint32_t end = none.End();
    tb::PutU32(none.Bytes(), end, kNtfsVolumeName);  // a length of 0 ends the list too
    tb::PutU32(none.Bytes(), end + 4, 0);
    EXPECT_EQ(NtfsVolumeNameFind::None, FindNtfsVolumeName(View(none.Bytes()), name));

    AttributeRecord empty;
    empty.Resident(kNtfsVolumeName, {});
    EXPECT_EQ(NtfsVolumeNameFind::Damaged, FindNtfsVolumeName(View(empty.Bytes()), name));
    AttributeRecord outside;
    outside.NonResident(kNtfsVolumeName, {0x11, 0x01, 0x10, 0x00});
    EXPECT_EQ(NtfsVolumeNameFind::Damaged, FindNtfsVolumeName(View(outside.Bytes()), name));
    AttributeRecord notFile;
    notFile.Bytes()[0] = 'B';
    EXPECT_EQ(NtfsVolumeNameFind::Damaged, FindNtfsVolumeName(View(notFile.Bytes()), name));
}

// ---------------------------------------------------------------- $MFT extents

NtfsBootSector BootGeometry(uint32_t bps, uint32_t spc, uint32_t record, uint64_t totalSectors) {
    NtfsBootSector b{};
    b.nBytesPerSector = static_cast<int32_t>(bps);
    b.nSectorsPerCluster = static_cast<int32_t>(spc);
    b.nMftRecordBytes = static_cast<int32_t>(record);
    b.qwTotalSectors = totalSectors;
    return b;
}

struct ExtentCase {
    const char* what;
    NtfsBootSector boot;
    std::vector<NtfsRun> runs;
    std::vector<MftExtent> want;  // start cluster, cluster count, first and last record
};

TEST(DecodeMftExtentsTest, RecordsThatBeginAndEndInsideARun) {
    const ExtentCase cases[] = {
        {"4 KiB clusters; a sparse run holds no record",
         BootGeometry(512, 8, 1024, 1 << 20),
         {{100, 3, false}, {0, 1, true}, {200, 2, false}},
         {{100, 3, 0, 11, nullptr, nullptr}, {200, 2, 16, 23, nullptr, nullptr}}},
        {"a record split between two runs is in neither",
         BootGeometry(512, 1, 1024, 1 << 20),
         {{100, 3, false}, {300, 3, false}},
         {{100, 2, 0, 0, nullptr, nullptr}, {301, 2, 2, 2, nullptr, nullptr}}},
        {"no record beyond the volume's end",
         BootGeometry(512, 8, 1024, 64),  // 32 KiB: 32 records
         {{100, 1000, false}},
         {{100, 8, 0, 31, nullptr, nullptr}}},
        {"a run too long for 64-bit bytes ends the list",
         BootGeometry(512, 8, 1024, 0),
         {{100, 1, false}, {200, uint64_t(1) << 62, false}},
         {{100, 1, 0, 3, nullptr, nullptr}}},
    };
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<MftExtent> got = DecodeMftExtents(c.runs, c.boot);
        ASSERT_EQ(c.want.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.want[i].nStartCluster, got[i].nStartCluster) << i;
            EXPECT_EQ(c.want[i].nClusterCount, got[i].nClusterCount) << i;
            EXPECT_EQ(c.want[i].nFirstRecord, got[i].nFirstRecord) << i;
            EXPECT_EQ(c.want[i].nLastRecord, got[i].nLastRecord) << i;
        }
    }
}

TEST(NtfsSectorsPerClusterTest, StoredCountOrNegativeExponent) {
    EXPECT_EQ(8u, NtfsSectorsPerCluster(8));
    EXPECT_EQ(128u, NtfsSectorsPerCluster(0x80));
    EXPECT_EQ(4096u, NtfsSectorsPerCluster(0xF4));
    EXPECT_EQ(0u, NtfsSectorsPerCluster(0x81));  // 2^127 sectors: no volume has them
}

} // namespace
