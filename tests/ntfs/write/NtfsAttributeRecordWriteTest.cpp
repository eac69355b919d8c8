// Attribute records added, removed and made resident or non-resident on
// builder volumes, written back and read again after a fresh mount; every
// test ends with the checks of NtfsWriteFixture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ntfs/write/NtfsAttributeRecord.h"
#include "ntfs/write/NtfsClusterAlloc.h"
#include "tests/ntfs/NtfsWriteFixture.h"

namespace ntfsmt {
namespace {

// An empty name becomes a null pointer, so unnamed attributes are looked up and opened with a null
// name and length 0.
const ntfschar* Name(const std::u16string& s) { return s.empty() ? nullptr : s.data(); }

// Adds two helpers to the write fixture: one places a search context on an attribute, the other
// reads a whole value back through its own inode.
class NtfsAttributeRecordWrite : public NtfsWriteFixture {
protected:
    // A search context at the attribute (type, name) of the inode; the test owns it.
    ntfs_attr_search_ctx* Find(ntfs_inode* ni, uint32_t type, const std::u16string& name = u"") {
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
        EXPECT_NE(nullptr, ctx);
        // A nonzero return from the lookup is a failure. The context is released here, so a null
        // result leaves the caller nothing to put.
        if (ctx && ntfs_attr_lookup(type, Name(name), static_cast<uint32_t>(name.size()), false, 0, nullptr, 0, ctx,
                                    partitionOffset)) {
            ADD_FAILURE() << "lookup " << type << " " << g_ntfs_errno;
            ntfs_attr_put_search_ctx(ctx);
            return nullptr;
        }
        return ctx;
    }
    // Opens the inode and the attribute, then reads dataSize bytes from offset 0. It returns an
    // empty value when the inode or the attribute can't be opened, and records the failure.
    Bytes ReadAttr(uint64_t record, uint32_t type, const std::u16string& name) {
        ntfs_inode* ni = ntfs_inode_open(vol, record, partitionOffset);
        EXPECT_NE(nullptr, ni);
        if (!ni) return {};
        Bytes out;
        ntfs_attr* na = ntfs_attr_open(ni, type, Name(name), static_cast<uint32_t>(name.size()), partitionOffset);
        EXPECT_NE(nullptr, na) << g_ntfs_errno;
        if (na) {
            out.resize(static_cast<size_t>(na->dataSize));
            // A zero-length value is returned without a read call.
            if (!out.empty()) {
                EXPECT_EQ(na->dataSize, ntfs_attr_pread(na, 0, na->dataSize, out.data(), partitionOffset));
            }
            ntfs_attr_close(na);
        }
        EXPECT_EQ(0, ntfs_inode_close(ni, partitionOffset));
        return out;
    }
};

// Resident and non-resident records laid out as the volume expects them,
// refused when present already, and removed again.
TEST_F(NtfsAttributeRecordWrite, AddsAndRemovesRecords) {
    tb::NtfsVolume v;
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "notes.txt", Bytes(100, 'n'));
    tb::NtfsEntryOptions noData;
    noData.layout = tb::NtfsLayout::None;
    const uint64_t bare = v.AddFile(tb::NtfsVolume::kRoot, "bare.txt", Bytes(), noData);
    ASSERT_NO_FATAL_FAILURE(Open(v));

    ntfs_inode* ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    const std::u16string ads = u"ads", big = u"big", holes = u"holes";
    const Bytes value(50, 'v');
    // Offset 0x28 of the record header is the next-instance counter. The new attribute should take
    // this value, and the counter should step by one.
    const uint16_t instance = U16(ni->record + 0x28);
    // The name length is counted in UTF-16 units, 3 for "ads". A positive result is the new
    // attribute's offset inside ni->record.
    const int at = ntfs_resident_attr_record_add(ni, kNtfsData, ads.data(), 3, value.data(), 50, 0, partitionOffset);
    ASSERT_GT(at, 0) << g_ntfs_errno;
    const uint8_t* a = ni->record + at;
    EXPECT_EQ(88u, U32(a + 4));  // 24 + 8 for the name + 56 for the value
    // The value starts at 32: the 24-byte resident header, then the 6 name bytes rounded up to 8.
    // The name sits at 24, right after the header.
    EXPECT_EQ(32, U16(a + 0x14));
    EXPECT_EQ(24, U16(a + 0x0A));
    // Byte 0x16 holds the resident flags. It is 0 for this $DATA and 1 for the indexed $FILE_NAME
    // below.
    EXPECT_EQ(0, a[0x16]);
    EXPECT_EQ(instance, U16(a + 0x0E));
    EXPECT_EQ(instance + 1, U16(ni->record + 0x28));
    EXPECT_EQ(0, std::memcmp(a + 32, value.data(), 50));
    EXPECT_TRUE(ni->state & kNtfsInodeDirty);
    // The same type and name a second time is refused as existing. The next two calls break the
    // table's residency rules: $INDEX_ALLOCATION can't be resident, and $FILE_NAME can't be
    // non-resident.
    EXPECT_EQ(-1, ntfs_resident_attr_record_add(ni, kNtfsData, ads.data(), 3, value.data(), 50, 0, partitionOffset));
    EXPECT_EQ(kNtfsErrExists, g_ntfs_errno);
    EXPECT_EQ(-1, ntfs_resident_attr_record_add(ni, kNtfsIndexAllocation, nullptr, 0, nullptr, 0, 0,
                                                partitionOffset));
    EXPECT_EQ(kNtfsErrAccess, g_ntfs_errno);
    EXPECT_EQ(-1, ntfs_non_resident_attr_record_add(ni, kNtfsFileName, nullptr, 0, 0, 1, 0, partitionOffset));
    EXPECT_EQ(kNtfsErrAccess, g_ntfs_errno);

    // A $FILE_NAME is indexed; it goes again through its search context.
    const Bytes fn(0x44, 0);
    // The record is 24 header bytes plus the 0x44-byte value: 92, rounded up to 96 (0x60). That is
    // how much the removal below must take off the bytes in use.
    const int named = ntfs_resident_attr_record_add(ni, kNtfsFileName, nullptr, 0, fn.data(), 0x44, 0,
                                                    partitionOffset);
    ASSERT_GT(named, 0);
    EXPECT_EQ(1, ni->record[named + 0x16]);
    const uint32_t inUse = U32(ni->record + 0x18);
    {
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
        // Passing the value makes the search match on content as well as on type.
        ASSERT_EQ(0, ntfs_attr_find(kNtfsFileName, nullptr, 0, false, fn.data(), 0x44, ctx));
        ASSERT_EQ(0, ntfs_attr_record_rm(ctx, partitionOffset));
        ntfs_attr_put_search_ctx(ctx);
        EXPECT_EQ(inUse - 0x60, U32(ni->record + 0x18));
    }

    // Empty first extents: named, and named and sparse (room for the compressed size).
    const struct {
        const std::u16string* name;
        uint16_t flags;
        uint32_t length, nameAt, pairsAt;
    } extents[] = {{&big, 0, 80, 64, 72}, {&holes, kNtfsAttrSparse, 96, 72, 88}};
    for (const auto& e : extents) {
        SCOPED_TRACE(std::string(e.name->begin(), e.name->end()));
        const int off = ntfs_non_resident_attr_record_add(ni, kNtfsData, e.name->data(),
                                                          static_cast<uint8_t>(e.name->size()), 0, 1, e.flags,
                                                          partitionOffset);
        ASSERT_GT(off, 0) << g_ntfs_errno;
        const uint8_t* r = ni->record + off;
        EXPECT_EQ(1, r[8]);
        EXPECT_EQ(e.length, U32(r + 4));
        EXPECT_EQ(e.nameAt, U16(r + 0x0A));
        EXPECT_EQ(e.pairsAt, U16(r + 0x20));
        // An empty first extent has lowest VCN 0 and highest VCN -1. Its allocated and data sizes
        // are 0, and its pairs are only the terminating zero byte.
        EXPECT_EQ(0, S64(r + 0x10));
        EXPECT_EQ(-1, S64(r + 0x18));
        EXPECT_EQ(0, S64(r + 0x28));
        EXPECT_EQ(0, S64(r + 0x30));
        EXPECT_EQ(0, r[e.pairsAt]);
        EXPECT_EQ(e.flags, U16(r + 0x0C));
    }
    // The name is refused as existing even though the earlier record is non-resident.
    EXPECT_EQ(-1, ntfs_non_resident_attr_record_add(ni, kNtfsData, big.data(), 3, 0, 1, 0, partitionOffset));
    EXPECT_EQ(kNtfsErrExists, g_ntfs_errno);
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset)) << g_ntfs_errno;

    // The unnamed first extent of a file without data: 72 bytes.
    ni = ntfs_inode_open(vol, bare, partitionOffset);
    ASSERT_NE(nullptr, ni);
    const int off = ntfs_non_resident_attr_record_add(ni, kNtfsData, nullptr, 0, 0, 1, 0, partitionOffset);
    ASSERT_GT(off, 0);
    // With no name, the pairs follow the 64-byte header directly: 64 + 8 = 72.
    EXPECT_EQ(72u, U32(ni->record + off + 4));
    EXPECT_EQ(64, U16(ni->record + off + 0x20));
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));

    // After a fresh mount, each value is read again from disk, so these checks cover what the
    // inode close wrote back.
    ASSERT_NO_FATAL_FAILURE(Remount());
    EXPECT_EQ(value, ReadAttr(file, kNtfsData, ads));
    EXPECT_EQ(Bytes(), ReadAttr(file, kNtfsData, big));
    EXPECT_EQ(Bytes(100, 'n'), ReadAttr(file, kNtfsData, u""));
    EXPECT_EQ(Bytes(), ReadAttr(bare, kNtfsData, u""));
    // The toolkit addresses the stream as record-type-instance. 128 is 0x80, $DATA, and the
    // instance is the one the resident add took.
    const std::string stream = Toolkit("icat", std::to_string(file) + "-128-" + std::to_string(instance));
    EXPECT_EQ(std::string(value.begin(), value.end()), stream);

    // Removing the non-resident one leaves the rest as it was.
    ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    ntfs_attr_search_ctx* ctx = Find(ni, kNtfsData, big);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(0, ntfs_attr_record_rm(ctx, partitionOffset));
    ntfs_attr_put_search_ctx(ctx);
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    ASSERT_NO_FATAL_FAILURE(Remount());
    ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    // After a remount the removed stream is not found, while the resident and sparse streams still
    // read as before.
    EXPECT_EQ(nullptr, ntfs_attr_open(ni, kNtfsData, big.data(), 3, partitionOffset));
    EXPECT_EQ(kNtfsErrNotFound, g_ntfs_errno);
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    EXPECT_EQ(value, ReadAttr(file, kNtfsData, ads));
    EXPECT_EQ(Bytes(), ReadAttr(file, kNtfsData, holes));
    Finish();
}

// Resident to non-resident and back: the value moves between the record and
// clusters, the sizes follow, the clusters are taken and given back.
TEST_F(NtfsAttributeRecordWrite, MakesValuesNonResidentAndResidentAgain) {
    tb::NtfsVolume v;
    Bytes hundred(100), six(600);
    for (size_t i = 0; i < hundred.size(); ++i) hundred[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < six.size(); ++i) six[i] = static_cast<uint8_t>(i * 13 + 1);
    const uint64_t small = v.AddFile(tb::NtfsVolume::kRoot, "small.bin", hundred);
    tb::NtfsEntryOptions resident;
    resident.layout = tb::NtfsLayout::Resident;
    const uint64_t empty = v.AddFile(tb::NtfsVolume::kRoot, "empty.bin", Bytes(), resident);
    tb::NtfsEntryOptions contiguous;
    contiguous.layout = tb::NtfsLayout::Contiguous;
    const uint64_t outside = v.AddFile(tb::NtfsVolume::kRoot, "outside.bin", six, contiguous);
    ASSERT_NO_FATAL_FAILURE(Open(v));

    const struct {
        uint64_t record;
        int64_t size, allocated;
        uint32_t length;
    } cases[] = {{small, 100, 4096, 72}, {empty, 0, 0, 72}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        ntfs_inode* ni = ntfs_inode_open(vol, c.record, partitionOffset);
        ASSERT_NE(nullptr, ni);
        ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, partitionOffset);
        ASSERT_NE(nullptr, na);
        ntfs_attr_search_ctx* ctx = Find(ni, kNtfsData);
        ASSERT_NE(nullptr, ctx);
        ASSERT_EQ(0, ntfs_attr_make_non_resident(na, ctx, partitionOffset)) << g_ntfs_errno;
        EXPECT_TRUE(na->state & kNtfsAttrStateNonResident);
        EXPECT_EQ(c.allocated, na->allocatedSize);
        EXPECT_EQ(c.size, na->dataSize);
        EXPECT_EQ(c.size, na->initializedSize);
        const uint8_t* a = ctx->attribute;
        EXPECT_EQ(1, a[8]);
        EXPECT_EQ(c.length, U32(a + 4));
        // One cluster spans VCN 0 only, so the highest VCN is 0. With no clusters it is -1.
        EXPECT_EQ(c.allocated ? 0 : -1, S64(a + 0x18));  // highest VCN
        EXPECT_EQ(c.allocated, S64(a + 0x28));
        EXPECT_EQ(c.size, S64(a + 0x30));
        EXPECT_EQ(c.size, S64(a + 0x38));
        if (!c.allocated) {
            // With no runs, the first byte of the pairs is the terminator.
            EXPECT_EQ(0, a[U16(a + 0x20)]);
        }
        // An attribute that is already non-resident is refused as invalid.
        EXPECT_EQ(-1, ntfs_attr_make_non_resident(na, ctx, partitionOffset));
        EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
        ntfs_attr_put_search_ctx(ctx);
        ntfs_attr_close(na);
        ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    }

    // Back into the record: the value read from its clusters, which are freed.
    ntfs_inode* ni = ntfs_inode_open(vol, outside, partitionOffset);
    ASSERT_NE(nullptr, ni);
    ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, partitionOffset);
    ASSERT_NE(nullptr, na);
    ntfs_attr_search_ctx* ctx = Find(ni, kNtfsData);
    ASSERT_NE(nullptr, ctx);
    // The compressed bit is set on the attribute state only, to show the refusal. It is cleared
    // before the real conversion.
    na->state |= kNtfsAttrStateCompressed;
    EXPECT_EQ(-1, ntfs_attr_make_resident(na, ctx, partitionOffset));
    EXPECT_EQ(kNtfsErrNotSupported, g_ntfs_errno);
    na->state &= ~kNtfsAttrStateCompressed;
    ASSERT_EQ(0, ntfs_attr_make_resident(na, ctx, partitionOffset)) << g_ntfs_errno;
    EXPECT_FALSE(na->state & kNtfsAttrStateNonResident);
    EXPECT_EQ(600, na->dataSize);
    // A resident value's allocated size equals its data size, 600, not a whole cluster.
    EXPECT_EQ(600, na->allocatedSize);
    EXPECT_EQ(0, ctx->attribute[8]);
    EXPECT_EQ(600u, U32(ctx->attribute + 0x10));
    EXPECT_EQ(0, std::memcmp(ctx->attribute + U16(ctx->attribute + 0x14), six.data(), 600));
    // An attribute that is already resident is refused as invalid.
    EXPECT_EQ(-1, ntfs_attr_make_resident(na, ctx, partitionOffset));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    ntfs_attr_put_search_ctx(ctx);
    ntfs_attr_close(na);
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));

    // $MFT's bitmap stays where it is.
    ctx = Find(vol->mftInode, kNtfsBitmap);
    ASSERT_NE(nullptr, ctx);
    // The bitmap of $MFT is refused with an access error, whatever its size.
    EXPECT_EQ(-1, ntfs_attr_make_resident(vol->mftBitmap, ctx, partitionOffset));
    EXPECT_EQ(kNtfsErrAccess, g_ntfs_errno);
    ntfs_attr_put_search_ctx(ctx);

    ASSERT_NO_FATAL_FAILURE(Remount());
    EXPECT_EQ(hundred, ReadThroughEngine(vol, small, partitionOffset).data);
    EXPECT_EQ(six, ReadThroughEngine(vol, outside, partitionOffset).data);
    EXPECT_EQ(Bytes(), ReadThroughEngine(vol, empty, partitionOffset).data);
    // The two changed files are passed with their expected content for the fixture's closing
    // checks.
    Finish({{small, hundred}, {outside, six}});
}

// A value whose clusters cannot be written stays resident: the record as it
// was, the clusters given back.
TEST_F(NtfsAttributeRecordWrite, FailedWriteLeavesTheValueResident) {
    tb::NtfsVolume v;
    const uint64_t file = v.AddFile(tb::NtfsVolume::kRoot, "kept.txt", Bytes(300, 'k'));
    ASSERT_NO_FATAL_FAILURE(Open(v));
    // The cluster the allocator hands out first on a fresh mount.
    runlist_element* probe = ntfs_cluster_alloc(vol, 0, 1, -1, kNtfsDataZone, partitionOffset);
    ASSERT_NE(nullptr, probe);
    const int64_t lcn = probe[0].lcn;
    ASSERT_EQ(0, ntfs_cluster_free_from_rl(vol, probe, partitionOffset));
    // The runlist memory is released with std::free once its clusters are free again.
    std::free(probe);
    ASSERT_NO_FATAL_FAILURE(Reopen("writebad=" + ClusterSectors(static_cast<uint64_t>(lcn))));

    ntfs_inode* ni = ntfs_inode_open(vol, file, partitionOffset);
    ASSERT_NE(nullptr, ni);
    ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, partitionOffset);
    ASSERT_NE(nullptr, na);
    ntfs_attr_search_ctx* ctx = Find(ni, kNtfsData);
    ASSERT_NE(nullptr, ctx);
    // The whole MFT record is copied first, so the failure can be shown to leave every byte as it
    // was.
    const Bytes before(ni->record, ni->record + vol->mftRecordSize);
    EXPECT_EQ(-1, ntfs_attr_make_non_resident(na, ctx, partitionOffset));
    EXPECT_NE(0, g_ntfs_errno);
    EXPECT_TRUE(before == Bytes(ni->record, ni->record + vol->mftRecordSize));
    EXPECT_FALSE(na->state & kNtfsAttrStateNonResident);
    // No runlist is left behind after the failed conversion.
    EXPECT_EQ(nullptr, na->runlist);
    EXPECT_EQ(300, na->dataSize);
    ntfs_attr_put_search_ctx(ctx);
    ntfs_attr_close(na);
    ASSERT_EQ(0, ntfs_inode_close(ni, partitionOffset));
    Finish();
}

} // namespace
} // namespace ntfsmt
