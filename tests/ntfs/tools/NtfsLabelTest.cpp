// The label writer on builder volumes: labels short, long and Chinese
// written and read back by a fresh mount and by the forensic toolkit, the
// attribute added to a $Volume that has none, the bytes around the partition
// untouched; a volume that Windows left unfinished refused before anything
// is written; and a record write the disk refuses leaves $Volume's record
// whole, as it was, in both copies (swept over every write of the run).
#include <gtest/gtest.h>

#include <string>

#include "ntfs/tools/NtfsLabel.h"
#include "ntfs/write/NtfsAttributeRecord.h"
#include "ntfs/write/NtfsInodeSync.h"
#include "ntfs/write/NtfsLogFileReset.h"
#include "platform/CodePage.h"
#include "tests/ntfs/NtfsWriteFixture.h"

namespace {

class NtfsLabelTest : public ntfsmt::NtfsWriteFixture {
protected:
    static tb::NtfsOptions Options(tb::NtfsLogFileState journal = tb::NtfsLogFileState::Clean) {
        tb::NtfsOptions o;
        o.logFile = journal;
        o.totalSectors = 16 * 2048;
        o.label = "OLD LABEL1";  // 10 characters: a 48-byte attribute
        return o;
    }
    static void AddFiles(tb::NtfsVolume& v) {
        const uint64_t dir = v.AddFolder(tb::NtfsVolume::kRoot, "dir");
        v.AddFile(dir, "a.txt", std::vector<uint8_t>(3000, 'a'));
        v.AddFile(tb::NtfsVolume::kRoot, "b.txt", std::vector<uint8_t>(20, 'b'));
    }

    // $Volume's $VOLUME_NAME on a fresh mount: the attribute's length and
    // value (empty when there is none), the record's bytes in use.
    struct LabelRecord {
        bool present = false;
        uint32_t attributeLength = 0;
        std::u16string value;
        uint32_t bytesInUse = 0;
        std::string mountedLabel;
    };
    LabelRecord ReadBack() {
        LabelRecord r;
        ntfs_volume* v = ntfs_mount(dev.get(), partitionOffset);
        EXPECT_NE(nullptr, v);
        if (!v) return r;
        r.mountedLabel = v->label;
        r.bytesInUse = plm::ByteView(v->volumeInode->record, v->mftRecordSize).u32(0x18);
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(v->volumeInode, nullptr);
        if (ntfs_attr_lookup(kNtfsVolumeName, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset) == 0) {
            const plm::ByteView a(ctx->attribute, 0x18);
            r.present = true;
            r.attributeLength = a.u32(4);
            const plm::ByteView value(ctx->attribute + a.u16(0x14), a.u32(0x10));
            for (uint32_t i = 0; i + 1 < value.size(); i += 2) r.value.push_back(char16_t(value.u16(i)));
        }
        ntfs_attr_put_search_ctx(ctx);
        ntfs_umount(v, partitionOffset);
        return r;
    }

    // Unmounts the fixture's volume and writes the label through the disk.
    int WriteLabel(const char* label) {
        if (vol) ntfs_umount(vol, partitionOffset);
        vol = nullptr;
        return ntfs_write_label(disk.get(), partitionOffset, label);
    }
};

TEST_F(NtfsLabelTest, WrittenAndReadBack) {
    struct Case {
        const char* what;
        std::string label;          // ANSI code page
        std::u16string stored;
        uint32_t attributeLength;
        std::string toolkitName;    // as fsstat prints it (UTF-8); empty: not asked
    };
    const std::string longLabel(200, 'x');
    const Case cases[] = {
        {"short", "DATA5", u"DATA5", 40, "DATA5"},
        {"long: 128 characters kept", longLabel, std::u16string(128, u'x'), 24 + 256, ""},
        {"Chinese", "数据恢复", u"数据恢复", 32, "\xE6\x95\xB0\xE6\x8D\xAE\xE6\x81\xA2\xE5\xA4\x8D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::NtfsVolume v(Options());
        AddFiles(v);
        ASSERT_NO_FATAL_FAILURE(Open(v));
        const uint32_t before = ReadBack().bytesInUse;
        const size_t log = LogLength();
        ASSERT_EQ(1, WriteLabel(c.label.c_str())) << LogSince(log);
        EXPECT_EQ("", LogSince(log));
        const LabelRecord r = ReadBack();
        EXPECT_TRUE(r.present);
        EXPECT_TRUE(r.value == c.stored);
        EXPECT_EQ(c.attributeLength, r.attributeLength);
        EXPECT_EQ(before + c.attributeLength - 48, r.bytesInUse);
        EXPECT_EQ(plm::FromUtf16(c.stored, plm::CodePage::Oem).substr(0, 255), r.mountedLabel);
        if (!c.toolkitName.empty()) {
            const std::string fsstat = Toolkit("fsstat");
            EXPECT_NE(std::string::npos, fsstat.find("Volume Name: " + c.toolkitName + "\n")) << fsstat;
        }
        Finish();
        Unserve();
    }
}

// A $Volume without a label gets the attribute, in type order.
TEST_F(NtfsLabelTest, AttributeAddedWhereMissing) {
    tb::NtfsVolume v(Options());
    ASSERT_NO_FATAL_FAILURE(Open(v));
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(vol->volumeInode, nullptr);
    ASSERT_EQ(0, ntfs_attr_lookup(kNtfsVolumeName, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset));
    ASSERT_EQ(0, ntfs_attr_record_rm(ctx, partitionOffset));
    ntfs_attr_put_search_ctx(ctx);
    ASSERT_EQ(0, ntfs_inode_sync(vol->volumeInode, partitionOffset));
    ASSERT_FALSE(ReadBack().present);

    ASSERT_EQ(1, WriteLabel("NEW"));
    const LabelRecord r = ReadBack();
    EXPECT_TRUE(r.present);
    EXPECT_TRUE(r.value == u"NEW");
    EXPECT_EQ(32u, r.attributeLength);
    EXPECT_EQ("NEW", r.mountedLabel);
    // The attributes stay in type order: $VOLUME_NAME (0x60) before $VOLUME_INFORMATION (0x70).
    ntfs_volume* check = ntfs_mount(dev.get(), partitionOffset);
    ASSERT_NE(nullptr, check);
    ctx = ntfs_attr_get_search_ctx(check->volumeInode, nullptr);
    uint32_t previous = 0;
    while (ntfs_attr_find(0, nullptr, 0, false, nullptr, 0, ctx) == 0) {
        const uint32_t type = plm::ByteView(ctx->attribute, 4).u32(0);
        if (type == kNtfsEndMarker) break;
        EXPECT_LE(previous, type);
        previous = type;
    }
    ntfs_attr_put_search_ctx(ctx);
    ntfs_umount(check, partitionOffset);
    Finish();
}

// A volume Windows left unfinished is refused before anything is written.
TEST_F(NtfsLabelTest, RefusedOnAnUnfinishedVolume) {
    struct Case {
        const char* what;
        tb::NtfsLogFileState journal;
        bool dirty;
        const char* log;
    };
    const Case cases[] = {
        {"dirty flag", tb::NtfsLogFileState::Clean, true, "Volume is scheduled for check."},
        {"journal not clean", tb::NtfsLogFileState::Unclean, false, "The journal of the volume is not clean."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tb::NtfsVolume v(Options(c.journal));
        ASSERT_NO_FATAL_FAILURE(Open(v));
        if (c.dirty) {
            ASSERT_EQ(0, ntfs_volume_write_flags(vol, vol->volumeFlags | kNtfsVolumeDirty, partitionOffset));
        }
        const uint64_t writes = Writes();
        const size_t log = LogLength();
        EXPECT_EQ(0, WriteLabel("NEW"));
        EXPECT_NE(std::string::npos, LogSince(log).find(c.log)) << LogSince(log);
        EXPECT_EQ(writes, Writes());
        EXPECT_TRUE(ReadBack().value == u"OLD LABEL1");
        ExpectOutsideUnchanged();
        Unserve();
    }
    EXPECT_EQ(0, ntfs_write_label(nullptr, 0, "X"));
}

// The disk sector of the second 512 bytes of record 3 in $MFT (or in $MFTMirr).
std::string SecondSectorOfRecord3(const ntfs_volume* v, uint64_t partitionOffset, bool mirror) {
    const uint64_t at = partitionOffset + uint64_t(mirror ? v->mirrorCluster : v->mftCluster) * v->clusterSize +
                        3 * uint64_t(v->mftRecordSize) + 512;
    return std::to_string(at / 512) + "-" + std::to_string(at / 512);
}

// A sector of $Volume's record that never takes a write: the write fails,
// and the record is left as it was on disk, whole in both copies (not torn
// under a new update sequence), so the volume still mounts and reads.
TEST_F(NtfsLabelTest, RefusedRecordWriteLeavesTheRecordWhole) {
    for (const bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "$MFTMirr's copy refuses" : "$MFT's copy refuses");
        tb::NtfsVolume v(Options());
        AddFiles(v);
        ASSERT_NO_FATAL_FAILURE(Open(v));
        const std::string sector = SecondSectorOfRecord3(vol, partitionOffset, mirror);
        ASSERT_NO_FATAL_FAILURE(Reopen("writebad=" + sector));
        const size_t log = LogLength();
        EXPECT_EQ(0, WriteLabel("NEW"));
        EXPECT_NE(std::string::npos, LogSince(log).find("Error writing MFT Record to disk.")) << LogSince(log);
        ASSERT_NO_FATAL_FAILURE(Reopen(""));
        EXPECT_TRUE(ReadBack().value == u"OLD LABEL1");
        const std::string fsstat = Toolkit("fsstat");
        EXPECT_NE(std::string::npos, fsstat.find("Volume Name: OLD LABEL1\n")) << fsstat;
        Finish();
        Unserve();
    }
}

// Every write of the label writer's run refused in turn: a run that fails
// leaves the old label, one that answers 1 the new one, and the volume
// mounts and reads (our engine, the toolkit) either way.
TEST_F(NtfsLabelTest, EveryWriteRefusedInTurnLeavesAReadableVolume) {
    uint64_t writes = 0;
    {
        tb::NtfsVolume v(Options());
        AddFiles(v);
        ASSERT_NO_FATAL_FAILURE(Open(v));
        ASSERT_NO_FATAL_FAILURE(Reopen(""));
        ASSERT_EQ(1, WriteLabel("NEW"));
        writes = Writes();
        Unserve();
    }
    ASSERT_GT(writes, 0u);
    for (uint64_t k = 1; k <= writes; ++k) {
        SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(writes) + " refused");
        tb::NtfsVolume v(Options());
        AddFiles(v);
        ASSERT_NO_FATAL_FAILURE(Open(v));
        ASSERT_NO_FATAL_FAILURE(Reopen("writestuck=" + std::to_string(k)));
        const int result = WriteLabel("NEW");
        ASSERT_NO_FATAL_FAILURE(Reopen(""));
        EXPECT_TRUE(ReadBack().value == (result ? u"NEW" : u"OLD LABEL1")) << result;
        const std::string fsstat = Toolkit("fsstat");
        EXPECT_NE(std::string::npos, fsstat.find(result ? "Volume Name: NEW\n" : "Volume Name: OLD LABEL1\n"))
            << fsstat;
        Finish();
        Unserve();
    }
}

} // namespace
