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

} // namespace

// Every rule that takes bytes into a broken archive or cuts them off has a
// row here that fails when the rule is switched off.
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
        {"a stretch in free space is no data's",
         [](ZipTail& t) {
             t.Begin(kData);
             t.SettledStretch(kMiB, kMiB + 512, Gap::InFreeSpace);
         },
         {TailEnd::Ends, kData, TailRule::NothingProves}},
        {"a stretch that reads now is none",
         [](ZipTail& t) {
             t.Begin(kData);
             t.SettledStretch(kMiB, kMiB + 512, Gap::ReadsNow);
         },
         {TailEnd::Ends, kData, TailRule::NothingProves}},
        {"the last of two stretches",
         [](ZipTail& t) {
             t.Begin(kData);
             t.SettledStretch(kMiB, kMiB + 512, Gap::InData);
             t.SettledStretch(3 * kMiB, 3 * kMiB + 512, Gap::InData);
         },
         {TailEnd::TakesIn, 3 * kMiB, TailRule::Stretch}},
        {"no stretch past two files whole on their own",
         [](ZipTail& t) {
             t.Begin(kData);
             Whole(t, kMiB, kMiB + 20000);
             Whole(t, 2 * kMiB, 2 * kMiB + 2048);
             t.SettledStretch(3 * kMiB, 3 * kMiB + 512, Gap::InData);
         },
         {TailEnd::Ends, kData, TailRule::NothingProves}},
        {"no stretch past a whole file and free space",
         [](ZipTail& t) {
             t.Begin(kData);
             Whole(t, kMiB, kMiB + 20000);
             t.FreeRunAt(kMiB + 20480);
             t.SettledStretch(3 * kMiB, 3 * kMiB + 512, Gap::InData);
         },
         {TailEnd::Ends, kData, TailRule::NothingProves}},
        {"a local header past the data proves its own",
         [](ZipTail& t) {
             t.Begin(kData);
             t.SettledStretch(kMiB, kMiB + 512, Gap::InData);
             t.Prover(2 * kMiB);
         },
         {TailEnd::GoesOn, 2 * kMiB, TailRule::ProvingHeader}},
        {"no stretch past another archive's record",
         [](ZipTail& t) {
             t.Begin(kData);
             t.OtherArchive(kMiB);
             t.SettledStretch(2 * kMiB, 2 * kMiB + 512, Gap::InData);
             t.Prover(3 * kMiB);
         },
         {TailEnd::Ends, kData, TailRule::NothingProves}},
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
        {"a record followed past the data, nothing proving it",
         [](ZipTail& t) { t.Followed(kMiB + 100, kMiB); },
         {TailEnd::Follows, kMiB + 100, TailRule::FollowedUnproven}},
        {"the walk's records end it",
         [](ZipTail& t) { t.Stop(kMiB); },
         {TailEnd::Ends, kMiB, TailRule::Records}},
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
         {TailEnd::Ends, kMiB - 700, TailRule::FreeSpace}},
        {"a header cut before free space",
         [](ZipTail& t) {
             t.Stop(kMiB);
             t.HeaderCut(kMiB + 26);
         },
         {TailEnd::Ends, kMiB + 26, TailRule::HeaderCut}},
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
