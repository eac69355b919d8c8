// The quick NTFS scan of a volume made and emptied by Windows XP (DFTT #7,
// "NTFS undelete"): every deleted file and folder of its answer key stands
// under its original path, and the file whose folder record was reused
// stands under "Lost Files"; also when a sector of MFT record 0 does not
// read or its runlist is damaged (its copy in $MFTMirr, at cluster 4069,
// holds the $MFT's runlist as well, and serves also when it maps one
// cluster less). The image is unpacked by the test command; without it the
// test is skipped.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>

#include "tests/engine/NtfsFixture.h"

namespace {

// How the image is damaged: the disk map's fault words (none, or one sector
// of record 0, sectors 4010 and 4011, unreadable), or one byte of a copy of
// the image changed.
struct DfttDamage {
    const char* fault;
    uint64_t byteAt = 0;  // 0: none
    uint8_t value = 0;
};

class NtfsDftt : public ntfst::NtfsFixture, public ::testing::WithParamInterface<DfttDamage> {
protected:
    static std::string ImagePath() {
        return tst::SystemPath(tst::BinaryDir() + "/realdata/7-undel-ntfs/7-ntfs-undel.dd");
    }
};

struct Expected {
    const char* path;
    uint64_t record;
    uint64_t size;
    bool folder;
};

TEST_P(NtfsDftt, EveryDeletedFileUnderItsOriginalPath) {
    std::string image = ImagePath();
    if (GetFileAttributesA(image.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "real image not unpacked: " << image << " (scripts/test.sh unpacks it)";
    const DfttDamage& d = GetParam();
    if (d.byteAt) {
        const std::string copy = dir + "\\changed.dd";
        ASSERT_TRUE(CopyFileA(image.c_str(), copy.c_str(), FALSE));
        std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(d.byteAt));
        f.put(static_cast<char>(d.value));
        ASSERT_TRUE(f.good());
        image = copy;
    }
    if (*d.fault)
        Install(tb::DiskMapFile().Disk(0, image, true).Volume('X', 0, 0, "label=NTFS_DEL").Fault(0, d.fault));
    else
        Install(tb::DiskMapFile().VolumeImage('X', image, "ro label=NTFS_DEL"));
    ASSERT_EQ(0, ReadBoot());
    EXPECT_EQ(engine->m_NtfsBoot.nMftRecordBytes, 1024);
    EXPECT_EQ(engine->m_NtfsBoot.qwMftCluster, 2005u);
    ASSERT_TRUE(ReadMft());
    BuildTree();

    EXPECT_STREQ(Volume()->szName, "x: NTFS_DEL (NTFS)");
    auto paths = Paths();
    const Expected answers[] = {
        {"res1.dat", 37, 101, false},           {"sing1.dat", 31, 780, false},
        {"mult1.dat", 32, 3801, false},         {"frag1.dat", 29, 1584, false},
        {"frag2.dat", 30, 3873, false},         {"dir1", 33, 0, true},
        {"dir1\\mult2.dat", 36, 1715, false},   {"dir1\\dir2", 34, 0, true},
        {"dir1\\dir2\\frag3.dat", 35, 2027, false},
        // dir3's record was reused for res1.dat: its file has no folder left
        {"Lost Files\\$Dir0000001\\sing2.dat", 38, 1005, false},
    };
    for (const Expected& a : answers) {
        ASSERT_TRUE(paths.count(a.path)) << a.path;
        NtfsTreeNode* n = paths[a.path];
        EXPECT_EQ(n->qwMftRecord, a.record) << a.path;
        EXPECT_EQ(n->qwSize, a.size) << a.path;
        EXPECT_EQ(n->nAttribute, a.folder ? kAttrFolder : kAttrFile) << a.path;
        EXPECT_EQ(n->bDeleted, 1) << a.path;
        EXPECT_EQ(n->bHasDeletedBelow, 1) << a.path;
        // made on 29 February 2004
        EXPECT_EQ(n->anTimes[0], 2004) << a.path;
        EXPECT_TRUE(n->anTimes[1] == 2 || n->anTimes[1] == 3) << a.path;
    }
    EXPECT_EQ(paths["Lost Files\\$Dir0000001"]->qwMftRecord, 37u);
    EXPECT_EQ(Children(paths["Lost Files"]).size(), 1u);
    EXPECT_STREQ(paths["mult1.dat"]->szExt, "dat");
    // nothing else is deleted on this volume
    for (auto& [path, n] : paths)
        if (n->nAttribute == kAttrFile) {
            bool listed = false;
            for (const Expected& a : answers) listed |= path == a.path;
            EXPECT_TRUE(listed) << path;
        }
}

// The fourth: the first run header of $MFT's $DATA in record 0 made an end
// byte (0x21 at byte 320 of sector 4010), fix-up and $MFTMirr whole: a
// runlist that maps no cluster. The last: record 0 unreadable and the
// mirror's copy one cluster short (its last run's length, byte 325 of
// cluster 4069, 32 made 31): only record 47, not in use, is lost.
INSTANTIATE_TEST_SUITE_P(Faults, NtfsDftt,
                         ::testing::Values(DfttDamage{""}, DfttDamage{"bad=4010"}, DfttDamage{"bad=4011"},
                                           DfttDamage{"", 4010 * 512 + 320, 0x00},
                                           DfttDamage{"bad=4010", 4069 * 1024 + 325, 31}));

} // namespace
