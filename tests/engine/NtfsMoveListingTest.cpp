// The NTFS volume move judged by what the full partition scan gets back from
// the disk: after a move by less than the volume's length (the two places
// overlap) and the table pointed at the new start, the scan lists the same
// live files, with the same sizes and content digests, as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/PartitionListing.h"
#include "tests/ntfs/NtfsMoveDisk.h"
#include "tests/support/TestPaths.h"

namespace {

using ntfsmove::kVolumeSectors;

TEST(NtfsMoveListing, SameLiveFilesAfterTheMove) {
    const uint64_t from = 2048, to = from + 1003, other = from + 3 * kVolumeSectors;
    ntfsmove::MoveDisk d;
    d.Make(tst::ScratchFolder("ntfs-move-listing"), from, other, kVolumeSectors / 2, other + kVolumeSectors);
    ASSERT_NO_FATAL_FAILURE(d.Serve());
    const std::string out = d.dir + "\\out";

    const plst::Listing before = plst::ListPartition(0, from, kVolumeSectors, plst::ScanKind::Ntfs, out);
    ASSERT_TRUE(before.ok) << before.error;
    std::vector<plst::ListedFile> expected;
    for (const auto& e : d.volume->Manifest())
        if (!e.deleted && !e.folder) expected.push_back({e.path, e.size, tst::Md5::Of(e.data)});
    std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.path < b.path; });
    ASSERT_EQ(expected, before.files);

    ASSERT_EQ(1, d.Move(to)) << g_strEngineLog.Get();
    ASSERT_NO_FATAL_FAILURE(d.PointTableAt(to));
    const plst::Listing after = plst::ListPartition(0, to, kVolumeSectors, plst::ScanKind::Ntfs, out);
    ASSERT_TRUE(after.ok) << after.error;
    EXPECT_EQ(before.files, after.files);
}

} // namespace
