#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "carver/zip/ZipTail.h"

using zipfind::kNowhere;
using zipfind::TailEnd;
using zipfind::TailRule;
using zipfind::ZipTail;
using Gap = ZipTail::Gap;

namespace {

// A row of evidence, as the walk's searches and the deep scan would leave it
// (positions from the archive's first byte), and the end it must give.
struct TailRow {
    const char* what;
    std::function<void(ZipTail&)> evidence;
    TailEnd end;
};

constexpr uint64_t kData = 3088;  // where the entry's data begins
constexpr uint64_t kMiB = 1 << 20;

// A file whole on its own, not a tar's member.
void Whole(ZipTail& t, uint64_t at, uint64_t end) {
    t.WholeFile(at, end, [] { return false; });
}

// The entry's own end as the stored search found it.
void Found(ZipTail& t, zipfind::SearchResult::Kind kind, uint64_t next, bool crcChecked = false) {
    zipfind::SearchResult r;
    r.kind = kind;
    r.next = next;
    r.crcChecked = crcChecked;
    t.Found(r);
}

// Everything else the search may meet past the data: a descriptor whose
// CRC-32 fails, a header that proves its data, a file at a sector start, a
// stretch.
void EveryOtherFact(ZipTail& t) {
    t.Damaged(kData + 50016);
    t.Prover(3 * kMiB);
    Whole(t, kMiB, kMiB + 20000);
    t.SettledStretch(2 * kMiB, 2 * kMiB + 512, Gap::InData);
}

} // namespace

// Every rule that takes bytes into a broken archive or cuts them off has a
// row here that fails when the rule is switched off. The rows name the
// layouts they stand for.
TEST(ZipTail, TheEvidenceDecidesTheEnd) {
    const TailRow rows[] = {
        {"a stored entry whose search met nothing",
         [](ZipTail& t) { t.Begin(kData); },
         {TailEnd::Ends, kData, TailRule::NothingProves}},
        {"its data runs into an unreadable stretch",
         [](ZipTail& t) {
             t.Begin(kData);
             t.SettledStretch(kMiB, kMiB + 4096, Gap::InData);
         },
         {TailEnd::TakesIn, kMiB, TailRule::Stretch}},
        // A download's own tail unreadable, then a picture, a song, and one
        // sector unreadable 3 MiB on inside a file of no carved type.
        {"only the first of two stretches",
         [](ZipTail& t) {
             t.Begin(kData);
             t.SettledStretch(kMiB, kMiB + 4096, Gap::InData);
             Whole(t, kMiB + 8192, kMiB + 28000);
             t.SettledStretch(4 * kMiB, 4 * kMiB + 512, Gap::InData);
         },
         {TailEnd::TakesIn, kMiB, TailRule::Stretch}},
        {"a first stretch that reads now is none",
         [](ZipTail& t) {
             t.Begin(kData);
             t.SettledStretch(kMiB, kMiB + 512, Gap::ReadsNow);
             t.SettledStretch(3 * kMiB, 3 * kMiB + 512, Gap::InData);
         },
         {TailEnd::TakesIn, 3 * kMiB, TailRule::Stretch}},
        {"however many stretches read now, the first that does not decides",
         [](ZipTail& t) {
             t.Begin(kData);
             for (uint64_t n = 1; n <= 40; ++n) t.SettledStretch(n * 65536, n * 65536 + 512, Gap::ReadsNow);
             t.SettledStretch(3 * kMiB, 3 * kMiB + 512, Gap::InData);
         },
         {TailEnd::TakesIn, 3 * kMiB, TailRule::Stretch}},
        {"a first stretch in free space ends the data before it",
         [](ZipTail& t) {
             t.Begin(kData);
             t.SettledStretch(kMiB, kMiB + 512, Gap::InFreeSpace);
             t.SettledStretch(3 * kMiB, 3 * kMiB + 512, Gap::InData);
         },
         {TailEnd::Ends, kData, TailRule::FreeSpace}},
        // Cut 1 MiB into its big entry by a JPEG, a sector megabytes on; two
        // pictures at sector starts in a stored entry whose tail is unreadable;
        // a document written where the archive was cut.
        {"a file at a sector start before the first stretch",
         [](ZipTail& t) {
             t.Begin(kData);
             Whole(t, kMiB, kMiB + 20000);
             Whole(t, 2 * kMiB, 2 * kMiB + 20000);
             t.SettledStretch(3 * kMiB, 3 * kMiB + 512, Gap::InData);
         },
         {TailEnd::Ends, kMiB, TailRule::FileAtSectorStart}},
        {"a file after the first stretch",
         [](ZipTail& t) {
             t.Begin(kData);
             t.SettledStretch(kMiB, kMiB + 512, Gap::InData);
             Whole(t, 2 * kMiB, 2 * kMiB + 20000);
         },
         {TailEnd::TakesIn, kMiB, TailRule::Stretch}},
        {"a tar's member is the data's own",
         [](ZipTail& t) {
             t.Begin(kData);
             t.WholeFile(kMiB, kMiB + 20000, [] { return true; });
             t.SettledStretch(3 * kMiB, 3 * kMiB + 512, Gap::InData);
         },
         {TailEnd::TakesIn, 3 * kMiB, TailRule::Stretch}},
        {"nothing past another archive's record",
         [](ZipTail& t) {
             t.Begin(kData);
             t.OtherArchive(kMiB);
             Whole(t, 2 * kMiB, 2 * kMiB + 2048);
             t.SettledStretch(3 * kMiB, 3 * kMiB + 512, Gap::InData);
             t.Prover(4 * kMiB);
         },
         {TailEnd::Ends, kData, TailRule::NothingProves}},
        {"nothing past another archive's record, whatever was met first",
         [](ZipTail& t) {
             t.Begin(kData);
             Whole(t, 2 * kMiB, 2 * kMiB + 2048);
             t.SettledStretch(3 * kMiB, 3 * kMiB + 512, Gap::InData);
             t.OtherArchive(kMiB);
         },
         {TailEnd::Ends, kData, TailRule::NothingProves}},
        // A stored entry cut 1 MiB in, random bytes, then a whole archive at
        // a sector start, a sector 1 MiB past it.
        {"another archive carved whole at a sector start is a file there",
         [](ZipTail& t) {
             t.Begin(kData);
             t.OtherArchive(kMiB);
             Whole(t, kMiB, kMiB + 5124);
             t.SettledStretch(2 * kMiB, 2 * kMiB + 512, Gap::InData);
         },
         {TailEnd::Ends, kMiB, TailRule::FileAtSectorStart}},
        {"a local header past the data proves its own, past the first stretch too",
         [](ZipTail& t) {
             t.Begin(kData);
             t.SettledStretch(kMiB, kMiB + 512, Gap::InData);
             t.Prover(2 * kMiB);
         },
         {TailEnd::GoesOn, 2 * kMiB, TailRule::ProvingHeader}},
        // A document written at a cut inside the next local header: its
        // second entry's header proves its data, but it is the document's.
        {"a proving header inside a file whole on its own is that file's",
         [](ZipTail& t) {
             t.Begin(kData);
             Whole(t, kData - 13, kData + 13353);
             t.Prover(kData + 2000);
         },
         {TailEnd::Ends, kData - 13, TailRule::FileAtSectorStart}},
        // 16 bytes "PK 7 8" with a wrong CRC-32 and sizes that fit in a stored
        // entry's data, the real descriptor and directory lost; files at sector
        // starts and a stretch after it.
        {"a descriptor whose CRC-32 fails, nothing better after it",
         [](ZipTail& t) {
             t.Begin(kData);
             t.Damaged(kData + 50016);
             Whole(t, kMiB, kMiB + 20000);
             t.SettledStretch(2 * kMiB, 2 * kMiB + 512, Gap::InData);
             t.Prover(3 * kMiB);
         },
         {TailEnd::Descriptor, kData + 50016, TailRule::DamagedDescriptor}},
        // The archive's own records come first: the entry's own end, found,
        // over everything else its search met.
        {"its descriptor, its CRC-32 checked",
         [](ZipTail& t) {
             t.Begin(kData);
             EveryOtherFact(t);
             Found(t, zipfind::SearchResult::Descriptor, 4 * kMiB, true);
         },
         {TailEnd::Checked, 4 * kMiB, TailRule::OwnDescriptor}},
        {"its descriptor, a record right after it",
         [](ZipTail& t) {
             t.Begin(kData);
             EveryOtherFact(t);
             Found(t, zipfind::SearchResult::Descriptor, 4 * kMiB);
         },
         {TailEnd::Descriptor, 4 * kMiB, TailRule::OwnDescriptor}},
        {"a record the walk can follow",
         [](ZipTail& t) {
             t.Begin(kData);
             EveryOtherFact(t);
             Found(t, zipfind::SearchResult::Record, 4 * kMiB);
         },
         {TailEnd::Follows, 4 * kMiB, TailRule::FollowedUnproven}},
        {"its end record",
         [](ZipTail& t) {
             t.Begin(kData);
             EveryOtherFact(t);
             Found(t, zipfind::SearchResult::EndRecord, 4 * kMiB);
         },
         {TailEnd::EndRecord, 4 * kMiB, TailRule::EndRecord}},
        // An unreadable sector on a local header (or a file written over it)
        // of an archive whose directory and end record are readable.
        {"its directory names the header the walk is at, whatever else was met",
         [](ZipTail& t) {
             t.Begin(kData);
             EveryOtherFact(t);
             Found(t, zipfind::SearchResult::EndRecord, 4 * kMiB);
             t.Stop(3 * kMiB);
             t.Placed(kMiB);
             t.NamedEntryOver(kMiB + 100);
             t.NamedHeader(kMiB + 4096, 2 * kMiB);
         },
         {TailEnd::Named, 2 * kMiB, TailRule::Directory}},
        // The last bytes of an entry and the next header written over from a
        // sector start.
        {"its directory names the entry the walk was in",
         [](ZipTail& t) {
             t.Stop(kMiB);
             t.FileStart(kMiB - 4096);
             t.NamedEntryOver(kMiB + 100);
         },
         {TailEnd::NamedEnds, kMiB + 100, TailRule::Directory}},
        {"a deflated stream ran into a stretch",
         [](ZipTail& t) { t.Begin(kMiB, true); },
         {TailEnd::TakesIn, kMiB, TailRule::StreamStretch}},
        {"a record next to the data's end",
         [](ZipTail& t) { t.Followed(kMiB + 16, kMiB); },
         {TailEnd::GoesOn, kMiB + 16, TailRule::NextToDataEnd}},
        {"a record followed past the data that proves its own",
         [](ZipTail& t) {
             t.Followed(kMiB + 100, kMiB);
             t.Prover(kMiB + 100);
         },
         {TailEnd::GoesOn, kMiB + 100, TailRule::ProvingHeader}},
        // A run of zeros over a jar's last entry, another archive's remains
        // after it (its last entry, directory and end record); an archive
        // written at a cut inside a local header.
        {"a record followed past the data is another archive's",
         [](ZipTail& t) {
             t.Followed(kMiB + 20577, kNowhere);
             t.Prover(kMiB + 20577);
             t.AnothersRecord(kMiB - 3000);
         },
         {TailEnd::Ends, kMiB - 3000, TailRule::AnotherArchive}},
        // A stored entry cut, random bytes, one unreadable sector, then 1 MiB
        // on another archive's remains, whose last local header proves its
        // data.
        {"another archive's record past the first stretch undoes nothing",
         [](ZipTail& t) {
             t.SettledStretch(kMiB, kMiB + 512, Gap::InData);
             t.Followed(2 * kMiB + 100, kNowhere);
             t.Prover(2 * kMiB + 100);
             t.AnothersRecord(kData);
         },
         {TailEnd::TakesIn, kMiB, TailRule::Stretch}},
        // An end record places another archive at a local header the walk
        // reached: this one ends there, and what the walk took past a
        // damaged entry before it, unproven, is dropped.
        {"another archive placed over the walk",
         [](ZipTail& t) {
             t.Placed(kMiB);
             t.Unproven(2 * kMiB);
         },
         {TailEnd::Ends, kMiB, TailRule::AnotherArchive}},
        {"another archive placed past the walk's first unproven point",
         [](ZipTail& t) {
             t.Placed(kMiB);
             t.Unproven(kMiB - 5000);
         },
         {TailEnd::Back, kMiB - 5000, TailRule::AnotherArchive}},
        {"the record followed is another archive's, the walk unproven before the proof's end",
         [](ZipTail& t) {
             t.Followed(kMiB + 100, kMiB);
             t.AnothersRecord(kMiB - 3000);
             t.Unproven(kMiB - 5000);
         },
         {TailEnd::Back, kMiB - 5000, TailRule::AnotherArchive}},
        // The walk went on past a damaged entry, unproven, and stopped.
        {"its end record's directory names what the walk took unproven",
         [](ZipTail& t) {
             t.Stop(3 * kMiB);
             t.Unproven(kMiB);
             t.UnprovenNamed();
         },
         {TailEnd::Ends, 3 * kMiB, TailRule::Records}},
        {"nothing names what the walk took unproven",
         [](ZipTail& t) {
             t.Stop(3 * kMiB);
             t.Unproven(kMiB);
         },
         {TailEnd::Back, kMiB, TailRule::FollowedUnproven}},
        {"the walk took records unproven and stopped at an unreadable sector",
         [](ZipTail& t) {
             t.Stop(3 * kMiB);
             t.Unproven(kMiB);
             t.StoppedInStretch();
         },
         {TailEnd::Ends, 3 * kMiB, TailRule::Records}},
        {"a record followed past the data, nothing proving it",
         [](ZipTail& t) { t.Followed(kMiB + 100, kMiB); },
         {TailEnd::Follows, kMiB + 100, TailRule::FollowedUnproven}},
        {"the walk's records end it",
         [](ZipTail& t) { t.Stop(kMiB); },
         {TailEnd::Ends, kMiB, TailRule::Records}},
        {"its end record ends the walk",
         [](ZipTail& t) {
             t.Stop(kMiB);
             t.ByEndRecord();
         },
         {TailEnd::EndRecord, kMiB, TailRule::EndRecord}},
        {"a stated size's end, neither its descriptor nor a record there",
         [](ZipTail& t) {
             t.Stop(kMiB);
             t.LookOn();
         },
         {TailEnd::LooksOn, kMiB, TailRule::Records}},
        {"a file at a sector start in what the records stepped over",
         [](ZipTail& t) {
             t.Stop(kMiB);
             t.FileStart(kMiB - 4096);
         },
         {TailEnd::Ends, kMiB - 4096, TailRule::FileAtSectorStart}},
        {"a stated size cut before free space",
         [](ZipTail& t) {
             t.Stop(kMiB);
             t.FreeCut(kMiB - 700);
         },
         {TailEnd::CutData, kMiB - 700, TailRule::FreeSpace}},
        {"a header cut before free space",
         [](ZipTail& t) {
             t.Stop(kMiB);
             t.HeaderCut(kMiB + 26);
         },
         {TailEnd::Ends, kMiB + 26, TailRule::HeaderCut}},
        {"no stretch past a file at a sector start",
         [](ZipTail& t) {
             t.Stop(kMiB);
             t.FileStart(kMiB - 4096);
             t.StretchEnd(kMiB + 512);
         },
         {TailEnd::Ends, kMiB - 4096, TailRule::FileAtSectorStart}},
        {"a record lost in an unreadable sector",
         [](ZipTail& t) {
             t.Stop(kMiB);
             t.StretchEnd(kMiB + 512);
         },
         {TailEnd::Ends, kMiB + 512, TailRule::LostInStretch}},
    };
    for (const TailRow& row : rows) {
        SCOPED_TRACE(row.what);
        ZipTail tail;
        row.evidence(tail);
        const TailEnd end = tail.Decide();
        EXPECT_EQ(row.end.how, end.how);
        EXPECT_EQ(row.end.at, end.at);
        EXPECT_EQ(row.end.rule, end.rule) << zipfind::TailRuleName(end.rule);
    }
}
