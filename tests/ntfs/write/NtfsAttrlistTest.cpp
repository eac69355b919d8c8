// Attribute lists kept in step with the records on builder volumes: the list
// created, records moved into extent records when the base record fills,
// entries added and removed, the list dropped once it names only the base
// record; written back and read again after a fresh mount.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ntfs/format/NtfsAttributeList.h"
#include "ntfs/write/NtfsAttributeRecord.h"
#include "ntfs/write/NtfsAttrlist.h"
#include "tests/ntfs/NtfsWriteFixture.h"

namespace ntfsmt {
namespace {

std::vector<NtfsAttributeListEntry> ListOf(const ntfs_inode* ni) {
    std::vector<NtfsAttributeListEntry> out;
    EXPECT_EQ(NtfsListEnd::End, DecodeNtfsAttributeList(plm::ByteView(ni->attrList, ni->attrListSize), out));
    return out;
}

std::u16string StreamName(int i) { return u"s" + std::u16string(1, u'0' + i / 10) + std::u16string(1, u'0' + i % 10) + u"x"; }

TEST(NtfsAttrlistEntries, LengthsAndDamagedLists) {
    const struct {
        uint32_t units, length;
    } lengths[] = {{0, 32}, {1, 32}, {2, 40}, {5, 40}, {6, 48}, {9, 48}, {255, 544}};
    for (const auto& l : lengths) EXPECT_EQ(l.length, ntfs_attrlist_entry_length(l.units)) << l.units;

    // An entry of length 0 (or one past the list) is damage, never a loop.
    Bytes list(64, 0);
    list[4] = 32;
    list[0x10] = 30;  // names record 30
    ntfs_inode ni{};
    ni.mftNumber = 30;
    ni.attrList = list.data();
    ni.attrListSize = 64;
    ni.state = kNtfsInodeAttrList;
    EXPECT_EQ(-1, ntfs_attrlist_need(&ni));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    list[32 + 4] = 40;
    EXPECT_EQ(-1, ntfs_attrlist_need(&ni));
    list[32 + 4] = 32;
    list[32 + 0x10] = 30;
    EXPECT_EQ(0, ntfs_attrlist_need(&ni));
    list[32 + 0x10] = 31;
    EXPECT_EQ(1, ntfs_attrlist_need(&ni));
    ni.state = 0;
    EXPECT_EQ(-1, ntfs_attrlist_need(&ni));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
}

class NtfsAttrlist : public NtfsWriteFixture {
protected:
    // Adds a resident named stream, moving attributes out of the record
    // when it is full. 0 or the failure's error.
    int32_t AddStream(ntfs_inode* ni, const std::u16string& name, const Bytes& value) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (ntfs_resident_attr_record_add(ni, kNtfsData, name.data(), static_cast<uint8_t>(name.size()),
                                              value.data(), static_cast<uint32_t>(value.size()), 0,
                                              partitionOffset) > 0)
                return 0;
            if (g_ntfs_errno != kNtfsErrNoSpace || attempt) break;
            if (ntfs_inode_free_space(ni, 24 + 8 + static_cast<int64_t>(value.size()) + 8, partitionOffset))
                return g_ntfs_errno;
        }
        return g_ntfs_errno;
    }
    Bytes ReadStream(ntfs_inode* ni, const std::u16string& name) {
        ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, name.empty() ? nullptr : name.data(),
                                       static_cast<uint32_t>(name.size()), partitionOffset);
        EXPECT_NE(nullptr, na) << g_ntfs_errno;
        if (!na) return {};
        Bytes out(static_cast<size_t>(na->dataSize));
        if (!out.empty()) {
            EXPECT_EQ(na->dataSize, ntfs_attr_pread(na, 0, na->dataSize, out.data(), partitionOffset));
        }
        ntfs_attr_close(na);
        return out;
    }
    // Removes the named $DATA found through a lookup: 0 or the error.
    int32_t RemoveStream(ntfs_inode* ni, const std::u16string& name) {
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
        int32_t error = 0;
        if (ntfs_attr_lookup(kNtfsData, name.data(), static_cast<uint32_t>(name.size()), false, 0, nullptr, 0, ctx,
                             partitionOffset) ||
            ntfs_attr_record_rm(ctx, partitionOffset))
            error = g_ntfs_errno ? g_ntfs_errno : -1;
        ntfs_attr_put_search_ctx(ctx);
        return error;
    }
    // The toolkit's bytes of a named stream, found by its id in the istat
    // listing ("Type: $DATA (128-<id>)   Name: <name>").
    std::string ToolkitStream(uint64_t file, const std::string& istat, const std::u16string& name) {
        const size_t at = istat.find("Name: " + std::string(name.begin(), name.end()));
        const size_t id = istat.rfind("(128-", at);
        if (at == std::string::npos || id == std::string::npos) return "(not listed)";
        return Toolkit("icat", std::to_string(file) + "-" + istat.substr(id + 1, istat.find(')', id) - id - 1));
    }
    bool RecordInUse(uint64_t number) {
        Bytes r(vol->mftRecordSize);
        EXPECT_EQ(0, ntfs_mft_record_read(vol, number, r.data(), partitionOffset));
        return plm::ByteView(r.data(), r.size()).u16(0x16) & 1;
    }
};

// A file's list grows with its streams until they spill into extent
// records, reads back the same after a fresh mount, and goes again when the
// streams are removed.
TEST_F(NtfsAttrlist, CreatedFilledAndDropped) {
    tb::NtfsVolume v;
    const Bytes data(100, 'l');
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "list.txt", data);
    ASSERT_NO_FATAL_FAILURE(Open(v));

    ntfs_inode* ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    ASSERT_EQ(0, ntfs_inode_add_attrlist(ni, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();
    EXPECT_TRUE(ni->state & kNtfsInodeAttrList);
    EXPECT_TRUE(ni->state & kNtfsInodeAttrListDirty);
    std::vector<NtfsAttributeListEntry> list = ListOf(ni);
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ(96u, ni->attrListSize);
    const uint32_t types[] = {kNtfsStandardInformation, kNtfsFileName, kNtfsData};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(types[i], list[i].type);
        EXPECT_EQ(32, list[i].length);
        EXPECT_EQ(file, list[i].record);
    }
    EXPECT_EQ(0, ntfs_attrlist_need(ni));
    EXPECT_EQ(-1, ntfs_inode_add_attrlist(ni, partitionOffset));
    EXPECT_EQ(kNtfsErrExists, g_ntfs_errno);

    // Streams of 4-unit names (40-byte entries) until several extents hold them.
    std::vector<Bytes> values;
    const int streams = 9;
    for (int i = 0; i < streams; ++i) {
        values.emplace_back(200, static_cast<uint8_t>('A' + i));
        ASSERT_EQ(0, AddStream(ni, StreamName(i), values.back())) << i << g_strEngineLog.Get();
    }
    EXPECT_EQ(1, ntfs_attrlist_need(ni));
    EXPECT_GE(ni->extentCount, 1);
    list = ListOf(ni);
    ASSERT_EQ(3u + streams, list.size());
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_LE(list[i - 1].type, list[i].type) << "entries out of order at " << i;
    for (const NtfsAttributeListEntry& e : list)
        if (e.type == kNtfsData && !e.name.empty()) {
            EXPECT_EQ(40, e.length);
        }
    // $STANDARD_INFORMATION never leaves the base record.
    EXPECT_EQ(file, list[0].record);
    std::vector<uint64_t> extents;
    for (int32_t i = 0; i < ni->extentCount; ++i) extents.push_back(ni->extents[i]->mftNumber);

    // An entry that is there already is refused, the list unchanged.
    {
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
        const std::u16string last = StreamName(streams - 1);
        ASSERT_EQ(0, ntfs_attr_lookup(kNtfsData, last.data(), 4, false, 0, nullptr, 0, ctx, partitionOffset));
        const Bytes before(ni->attrList, ni->attrList + ni->attrListSize);
        EXPECT_EQ(-1, ntfs_attrlist_entry_add(ctx->inode, ctx->attribute, partitionOffset));
        EXPECT_EQ(kNtfsErrExists, g_ntfs_errno);
        EXPECT_TRUE(before == Bytes(ni->attrList, ni->attrList + ni->attrListSize));
        ntfs_attr_put_search_ctx(ctx);
    }
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();

    ASSERT_NO_FATAL_FAILURE(Remount());
    ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    EXPECT_TRUE(ni->state & kNtfsInodeAttrList);
    EXPECT_EQ(3u + streams, ListOf(ni).size());
    EXPECT_EQ(data, ReadStream(ni, u""));
    for (int i = 0; i < streams; ++i) EXPECT_EQ(values[i], ReadStream(ni, StreamName(i))) << i;
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    EXPECT_EQ(std::string(data.begin(), data.end()), Toolkit("icat", std::to_string(file)));
    // The toolkit reads the list (3 entries of 32 bytes, the streams' of 40)
    // wherever it went when the record filled.
    const std::string istat = Toolkit("istat", std::to_string(file));
    const size_t listLine = istat.find("$ATTRIBUTE_LIST");
    ASSERT_NE(std::string::npos, listLine) << istat;
    EXPECT_NE(std::string::npos, istat.find("size: 456", listLine)) << istat;
    for (int i = 0; i < streams; ++i) {
        EXPECT_EQ(std::string(values[i].begin(), values[i].end()), ToolkitStream(file, istat, StreamName(i))) << i;
    }

    // The streams go again; the records they emptied are freed, the names
    // and the data still read where they are.
    ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    for (int i = 0; i < streams; ++i) ASSERT_EQ(0, RemoveStream(ni, StreamName(i))) << i;
    EXPECT_EQ(3u, ListOf(ni).size());
    std::vector<uint64_t> kept;
    for (const NtfsAttributeListEntry& e : ListOf(ni)) kept.push_back(e.record);
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset)) << g_ntfs_errno;

    ASSERT_NO_FATAL_FAILURE(Remount());
    for (uint64_t e : extents) {
        if (std::find(kept.begin(), kept.end(), e) == kept.end()) {
            EXPECT_FALSE(RecordInUse(e)) << e;
        }
    }
    ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    EXPECT_EQ(data, ReadStream(ni, u""));
    EXPECT_EQ(nullptr, ntfs_attr_open(ni, kNtfsData, StreamName(0).data(), 4, partitionOffset));
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    Finish();
}

// A record moved away into an extent of its own: the list names it; removing
// it frees the extent and the list, which names the base record alone again.
TEST_F(NtfsAttrlist, DroppedWhenTheLastExtentEmpties) {
    tb::NtfsVolume v;
    const Bytes data(40, 'd');
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "moved.txt", data);
    ASSERT_NO_FATAL_FAILURE(Open(v));
    ntfs_inode* ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    ASSERT_EQ(0, ntfs_inode_add_attrlist(ni, partitionOffset));
    const std::u16string name = u"side";
    const Bytes value(64, 's');
    ASSERT_EQ(0, AddStream(ni, name, value));
    EXPECT_EQ(4u, ListOf(ni).size());
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    ASSERT_EQ(0, ntfs_attr_lookup(kNtfsData, name.data(), 4, false, 0, nullptr, 0, ctx, partitionOffset));
    ASSERT_EQ(0, ntfs_attr_record_move_away(ctx, 0, partitionOffset)) << g_ntfs_errno;
    ntfs_attr_put_search_ctx(ctx);
    ASSERT_EQ(1, ni->extentCount);
    const uint64_t extent = ni->extents[0]->mftNumber;
    EXPECT_EQ(1, ntfs_attrlist_need(ni));
    EXPECT_EQ(extent, ListOf(ni).back().record);
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset)) << g_ntfs_errno;

    ASSERT_NO_FATAL_FAILURE(Remount());
    EXPECT_TRUE(RecordInUse(extent));
    ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    EXPECT_EQ(value, ReadStream(ni, name));
    ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    ASSERT_EQ(0, ntfs_attr_lookup(kNtfsData, name.data(), 4, false, 0, nullptr, 0, ctx, partitionOffset));
    EXPECT_EQ(extent, ctx->inode->mftNumber);
    const std::string istat = Toolkit("istat", std::to_string(file));
    EXPECT_NE(std::string::npos, istat.find("$ATTRIBUTE_LIST")) << istat;
    ASSERT_EQ(0, ntfs_attr_record_rm(ctx, partitionOffset)) << g_ntfs_errno;
    ntfs_attr_put_search_ctx(ctx);
    EXPECT_FALSE(ni->state & kNtfsInodeAttrList);
    EXPECT_EQ(nullptr, ni->attrList);
    EXPECT_EQ(0, ni->extentCount);
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset)) << g_ntfs_errno;

    ASSERT_NO_FATAL_FAILURE(Remount());
    EXPECT_FALSE(RecordInUse(extent));
    ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    EXPECT_FALSE(ni->state & kNtfsInodeAttrList);
    EXPECT_EQ(data, ReadStream(ni, u""));
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    EXPECT_EQ(std::string::npos, Toolkit("istat", std::to_string(file)).find("$ATTRIBUTE_LIST"));
    Finish();
}

// A list kept in clusters (as the builder writes it for a file whose data
// lies in extension records) gains and loses an entry like a resident one.
TEST_F(NtfsAttrlist, NonResidentListGainsAndLosesAnEntry) {
    tb::NtfsVolume v;
    tb::NtfsEntryOptions o;
    o.layout = tb::NtfsLayout::Fragmented;
    o.fragments = 4;
    o.dataExtensionRecords = 2;
    o.attributeListNonResident = true;
    Bytes data(4 * 4096 + 123);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 5);
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "spread.bin", data, o);
    ASSERT_NO_FATAL_FAILURE(Open(v));

    ntfs_inode* ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    const uint32_t size = ni->attrListSize;
    const size_t entries = ListOf(ni).size();
    const std::u16string name = u"tail";
    const Bytes value(48, 't');
    ASSERT_EQ(0, AddStream(ni, name, value)) << g_strEngineLog.Get();
    EXPECT_EQ(size + 40, ni->attrListSize);
    EXPECT_EQ(1, ntfs_attrlist_need(ni));
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset)) << g_ntfs_errno << g_strEngineLog.Get();

    ASSERT_NO_FATAL_FAILURE(Remount());
    ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    EXPECT_EQ(entries + 1, ListOf(ni).size());
    EXPECT_EQ(value, ReadStream(ni, name));
    EXPECT_EQ(data, ReadStream(ni, u""));
    EXPECT_EQ(std::string(value.begin(), value.end()),
              ToolkitStream(file, Toolkit("istat", std::to_string(file)), name));

    ASSERT_EQ(0, RemoveStream(ni, name));
    EXPECT_EQ(size, ni->attrListSize);
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset)) << g_ntfs_errno;
    ASSERT_NO_FATAL_FAILURE(Remount());
    ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    EXPECT_EQ(entries, ListOf(ni).size());
    EXPECT_EQ(data, ReadStream(ni, u""));
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    Finish();
}

// A list found damaged in memory refuses every change: an added record goes
// again, a removed one comes back, the record as it was.
TEST_F(NtfsAttrlist, DamagedListLeavesTheRecordAsItWas) {
    tb::NtfsVolume v;
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "damaged.txt", Bytes(20, 'x'));
    ASSERT_NO_FATAL_FAILURE(Open(v));
    ntfs_inode* ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    ASSERT_EQ(0, ntfs_inode_add_attrlist(ni, partitionOffset));
    const std::u16string name = u"keep";
    ASSERT_EQ(0, AddStream(ni, name, Bytes(16, 'k')));
    ASSERT_EQ(4u, ListOf(ni).size());
    // The used part of the record (what lies past it is never read).
    const auto used = [&] { return Bytes(ni->record, ni->record + plm::ByteView(ni->record, 0x20).u32(0x18)); };
    const Bytes record = used();

    // The last entry's length runs past the list.
    const uint32_t last = ListOf(ni).back().offset;
    ni->attrList[last + 4] = 0x60;
    const std::u16string more = u"more";
    EXPECT_EQ(-1, ntfs_resident_attr_record_add(ni, kNtfsData, more.data(), 4, nullptr, 8, 0, partitionOffset));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    EXPECT_TRUE(record == used());
    EXPECT_EQ(-1, ntfs_attrlist_need(ni));
    EXPECT_EQ(-1, ntfs_inode_attach_all_extents(ni, partitionOffset));

    // Found through the sound part of the list, removed, then put back.
    ni->attrList[last + 4] = 40;
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    ASSERT_EQ(0, ntfs_attr_lookup(kNtfsData, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset));
    ni->attrList[last + 4] = 0x60;
    EXPECT_EQ(-1, ntfs_attr_record_rm(ctx, partitionOffset));
    EXPECT_EQ(kNtfsErrIo, g_ntfs_errno);
    EXPECT_TRUE(record == used());
    ntfs_attr_put_search_ctx(ctx);

    ni->attrList[last + 4] = 40;
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset)) << g_ntfs_errno;
    Finish();
}

// Moving a record into the record where it lives changes nothing; a record
// with no list cannot be moved away.
TEST_F(NtfsAttrlist, MovesRefusedOrIdle) {
    tb::NtfsVolume v;
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "plain.txt", Bytes(10, 'p'));
    ASSERT_NO_FATAL_FAILURE(Open(v));
    ntfs_inode* ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    ASSERT_EQ(0, ntfs_attr_lookup(kNtfsData, nullptr, 0, false, 0, nullptr, 0, ctx, partitionOffset));
    const Bytes before(ni->record, ni->record + vol->mftRecordSize);
    EXPECT_EQ(0, ntfs_attr_record_move_to(ctx, ni, partitionOffset));
    EXPECT_EQ(-1, ntfs_attr_record_move_away(ctx, 0, partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    EXPECT_EQ(-1, ntfs_attrlist_need(ni));
    EXPECT_EQ(0, ntfs_inode_attach_all_extents(ni, partitionOffset));
    EXPECT_TRUE(before == Bytes(ni->record, ni->record + vol->mftRecordSize));
    EXPECT_FALSE(ni->state & kNtfsInodeDirty);
    ntfs_attr_put_search_ctx(ctx);
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    Finish();
}

} // namespace
} // namespace ntfsmt
