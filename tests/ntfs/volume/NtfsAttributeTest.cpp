// Attributes of the NTFS engine: the search in one record and through the
// attribute list, attributes opened and read (resident, through runs, holes,
// past the initialized size, compressed), damaged headers refused, and a
// mutation run of damaged records and runlists that always ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/EngineLog.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsCompress.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/NtfsAttributeListVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/engine/CompressedNtfsFile.h"
#include "tests/ntfs/NtfsAttributeRecord.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/Md5.h"
#include "tests/support/TestPaths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A volume opened by hand the way the start-up does it: geometry from the
// boot sector, the default upcase table, $MFT's record 0 read straight from
// the device and its $DATA opened through the attribute reader; every other
// record is then read through that $DATA.
class Engine {
public:
    // Tears down through Close, which BuiltVolume's destructor also calls first; Close sets the
    // $MFT pointers to null once it has released them.
    ~Engine() { Close(); }

    // Each step needs the one before it: boot sector, then geometry, then $MFT's record 0 read
    // raw, then its $DATA mapped whole. The first step that fails returns false and leaves
    // whatever was set up for Close to release.
    bool Open(uint64_t partitionOffset, uint64_t partitionBytes) {
        // Disk 0 is whatever the installed disk map names, so the caller installs a map before
        // opening; the access asked for is read only.
        m_disk = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::Read);
        if (!m_disk) return false;
        // The NtfsDevice keeps a reference to *m_disk, so m_disk has to outlive it; Close resets
        // them in that order.
        m_device = std::make_unique<NtfsDevice>(*m_disk, partitionOffset, partitionBytes);
        offset = partitionOffset;
        Bytes boot(512);
        // The boot sector is partition byte 0; a short read fails the open.
        if (ntfs_pread(m_device.get(), 0, 512, boot.data(), offset) != 512) return false;
        // The signature check comes first, and the parse runs only if it passes; a nonzero parse
        // result counts as failure. The device is attached only after the parse has filled in the
        // geometry.
        if (!ntfs_boot_sector_is_ntfs(boot.data()) || ntfs_boot_sector_parse("", &vol, boot.data())) return false;
        vol.device = m_device.get();
        // The table size is passed in bytes, two per unit. vol keeps a pointer into m_upcase, so
        // the vector must not be resized while vol is in use.
        m_upcase.assign(kNtfsUpcaseUnits, 0);
        ntfs_upcase_table_build(m_upcase.data(), kNtfsUpcaseUnits * 2);
        vol.upcase = m_upcase.data();
        vol.upcaseLength = kNtfsUpcaseUnits;
        vol.noAccessTime = 1;

        // Record 0 cannot be read through $MFT's $DATA, which is not open yet, so it is read
        // straight from the device at cluster mftCluster.
        ntfs_inode* mft = Blank(0);
        // The result counts fixed-up blocks, so anything other than 1 means failure. The attribute
        // list is loaded before $DATA is opened, so runs of $MFT that lie in extension records can
        // be found.
        if (ntfs_mst_pread(m_device.get(), vol.mftCluster * vol.clusterSize, 1, vol.mftRecordSize, mft->record,
                           offset) != 1 ||
            !LoadAttributeList(mft)) {
            // vol.mftInode is not set yet, so Close would not free this inode; it is released
            // here.
            ntfs_inode_release(mft);
            return false;
        }
        // Set before the attribute is opened, so Close releases the inode even when the open or
        // the mapping below fails.
        vol.mftInode = mft;
        // Every later Inode call reads records through vol.mftData. The whole runlist is therefore
        // mapped here, before any such read, so a record's VCN is already known without another
        // read through $MFT.
        vol.mftData = ntfs_attr_open(mft, kNtfsData, nullptr, 0, offset);
        return vol.mftData && ntfs_attr_map_whole_runlist(vol.mftData, offset) == 0;
    }

    // The base inode of a record, its attribute list loaded; null when the
    // record cannot be read.
    ntfs_inode* Inode(uint64_t record) {
        // Record n lies at byte n times the record size of $MFT's data. For 1024-byte records,
        // record 39 starts at byte 39936.
        ntfs_inode* ni = Blank(record);
        const int64_t got = ntfs_attr_mst_pread(vol.mftData, static_cast<int64_t>(record * vol.mftRecordSize), 1,
                                                vol.mftRecordSize, ni->record, offset);
        // The magic check rejects blocks that read back but hold no file record. LoadAttributeList
        // runs only when both the read and the magic check pass.
        if (got != 1 || std::memcmp(ni->record, "FILE", 4) != 0 || !LoadAttributeList(ni)) {
            ntfs_inode_release(ni);
            return nullptr;
        }
        return ni;
    }

    // The whole unnamed $DATA of a record through ntfs_attr_pread.
    bool ReadData(uint64_t record, Bytes& out, const ntfschar* name = nullptr, uint32_t nameLength = 0) {
        // The buffer is one byte longer than dataSize and pre-filled with 0xEE. Success needs the
        // full count back and the extra byte untouched. With dataSize 300, pread must return 300
        // and out[300] must still be 0xEE.
        ntfs_inode* ni = Inode(record);
        if (!ni) return false;
        ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, name, nameLength, offset);
        bool ok = false;
        if (na) {
            out.assign(static_cast<size_t>(na->dataSize) + 1, 0xEE);
            ok = ntfs_attr_pread(na, 0, na->dataSize, out.data(), offset) == na->dataSize && out.back() == 0xEE;
            // The extra byte is dropped whether the read passed or not, so out always ends with
            // dataSize bytes.
            out.pop_back();
            ntfs_attr_close(na);
        }
        // The attribute is closed before the inode that owns it.
        ntfs_inode_close(ni, offset);
        return ok;
    }

    // The order is $MFT's $DATA before its inode, then the NtfsDevice before the plm::Device it
    // refers to.
    void Close() {
        ntfs_attr_close(vol.mftData);
        vol.mftData = nullptr;
        // Null when Open failed before record 0 was kept.
        if (vol.mftInode) ntfs_inode_close(vol.mftInode, offset);
        vol.mftInode = nullptr;
        m_device.reset();
        m_disk.reset();
    }

    // Zero-initialized, so every field that Open does not fill stays 0 for the engine.
    ntfs_volume vol{};
    // The partition's byte offset on the disk, passed again to every engine call.
    uint64_t offset = 0;

private:
    // calloc leaves the inode's state, attribute list and flags zero, and gives a zeroed record
    // buffer of the volume's record size.
    ntfs_inode* Blank(uint64_t record) {
        auto* ni = static_cast<ntfs_inode*>(std::calloc(1, sizeof(ntfs_inode)));
        ni->volume = &vol;
        ni->mftNumber = record;
        ni->record = static_cast<uint8_t*>(std::calloc(1, vol.mftRecordSize));
        return ni;
    }

    // When the record has no attribute list, the lookup fails with kNtfsErrNotFound, which counts
    // as success. Any other failure, or a list whose size is out of range or reads short, gives
    // false.
    bool LoadAttributeList(ntfs_inode* ni) {
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
        const int found = ntfs_attr_lookup(kNtfsAttributeList, nullptr, 0, false, 0, nullptr, 0, ctx, offset);
        // Any error other than not-found, such as a damaged record, fails here.
        bool ok = found == 0 || g_ntfs_errno == kNtfsErrNotFound;
        if (found == 0) {
            const int64_t size = ntfs_get_attribute_value_length(ctx->attribute);
            // A size of 0, or one above kNtfsMaxAttrListSize, is refused before anything is
            // allocated.
            ok = size > 0 && size <= kNtfsMaxAttrListSize;
            if (ok) {
                // The flag, size and buffer are placed on the inode before the value is read. A
                // read that comes back short still leaves them there for the caller's release.
                ni->state |= kNtfsInodeAttrList;
                ni->attrListSize = static_cast<uint32_t>(size);
                ni->attrList = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
                // The value can be resident or in clusters of its own. The Linux sample's list is
                // non-resident. The byte count must equal the size exactly.
                ok = ntfs_get_attribute_value(&vol, ctx->attribute, ni->attrList, offset) == size;
            }
        }
        // The search context is freed on every path, found or not.
        ntfs_attr_put_search_ctx(ctx);
        return ok;
    }

    // Members are destroyed in reverse order, so m_device goes before the m_disk it refers to.
    std::unique_ptr<plm::Device> m_disk;
    std::unique_ptr<NtfsDevice> m_device;
    std::vector<ntfschar> m_upcase;
};

// Sector 2048 at 512 bytes each: the partition starts at byte 1,048,576.
constexpr uint64_t kPartitionSector = 2048;
constexpr uint64_t kPartition = kPartitionSector * 512;

// A builder volume written at 1 MiB of a disk image and opened as disk 0.
class BuiltVolume {
public:
    // The image is a sparse file of the partition's bytes plus the 1 MiB before it. Its scope ends
    // before the map is installed, so the file is complete when the engine opens it. The result of
    // the open is kept in `opened` for the tests to assert.
    BuiltVolume(const std::string& name, tb::NtfsVolume& v) {
        const std::string dir = tst::ScratchFolder(name);
        // For example, 32 × 1024 sectors of 512 bytes make a 16 MiB partition.
        const uint64_t bytes = v.Options().totalSectors * v.Options().bytesPerSector;
        {
            tb::SparseImage disk(dir + "\\disk.img", kPartition + bytes);
            v.Write(disk, kPartition / 512);
        }
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", true);
        tst::InstallDiskMap(map.Text(), dir);
        opened = engine.Open(kPartition, bytes);
    }
    // The engine's devices come through the disk map, so the engine is closed before the map is
    // uninstalled.
    ~BuiltVolume() {
        engine.Close();
        plm::DiskMap::Uninstall();
    }
    Engine engine;
    bool opened = false;
};

// Each byte becomes one UTF-16 unit, which is correct for the ASCII names used here.
std::u16string U16(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// Byte i is (i·131 + seed + i/4096) mod 256. Since 4096·131 is a multiple of 256, the i/4096 term
// is what makes each 4 KiB differ: i = 0 gives seed, while i = 4096 gives seed + 1.
Bytes Pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed + i / 4096) & 0xFF);
    return b;
}

// Clusters near the end of the volume, away from what the builder places.
uint64_t Lcn(const tb::NtfsVolume& v) { return v.Options().totalSectors / v.Options().sectorsPerCluster - 200; }

// ---- the search in one record ----

// A record with the given attributes, searched bare (without an inode) or
// through an inode of a volume that has an upcase table.
struct AttributeRecordFixture {
    // Only what a search in memory needs: the upcase table, the record size and the cluster size.
    // There is no device, and the inode's record is attached later in Ctx.
    AttributeRecordFixture() {
        upcase.assign(kNtfsUpcaseUnits, 0);
        ntfs_upcase_table_build(upcase.data(), kNtfsUpcaseUnits * 2);
        vol.upcase = upcase.data();
        vol.upcaseLength = kNtfsUpcaseUnits;
        vol.mftRecordSize = 1024;
        vol.clusterSize = 4096;
        vol.clusterSizeBits = 12;
        vol.noAccessTime = 1;
        inode.volume = &vol;
    }
    // Builds a resident attribute whose name comes right after the header and whose value follows
    // the name. For "Zone", the name fills 0x18 to 0x1F, the value starts at 0x20 and its length
    // is 4.
    uint32_t Named(uint32_t type, const char* name, const Bytes& value = {1, 2, 3, 4}) {
        const uint32_t n = static_cast<uint32_t>(std::strlen(name));
        // The value given to Resident only reserves room for the name and the value; both are
        // written over it below.
        Bytes v(2 * n + value.size(), 0);
        const uint32_t at = rec.Resident(type, v, static_cast<uint8_t>(n));
        // The value follows the name.
        auto& b = rec.Bytes();
        // Name offset 0x18: the name starts right after the 24-byte resident header.
        tb::PutU16(b, at + 0x0A, 0x18);
        for (uint32_t i = 0; i < n; ++i) tb::PutU16(b, at + 0x18 + 2 * i, static_cast<uint8_t>(name[i]));
        // The value offset is moved past the name, 0x18 + 2n, and the value length is set to the
        // real value alone.
        tb::PutU16(b, at + 0x14, static_cast<uint16_t>(0x18 + 2 * n));
        tb::PutU32(b, at + 0x10, static_cast<uint32_t>(value.size()));
        tb::PutBytes(b, at + 0x18 + 2 * n, value.data(), value.size());
        return at;
    }
    // The record pointer is taken only now, because adding attributes can reallocate the byte
    // vector. Bytes allocated (0x1C) is set to 1024, the fixture's record size.
    ntfs_attr_search_ctx* Ctx() {
        inode.record = rec.Bytes().data();
        tb::PutU32(rec.Bytes(), 0x1C, 1024);
        return ntfs_attr_get_search_ctx(&inode, nullptr);
    }

    ntfs_test::AttributeRecord rec;
    std::vector<ntfschar> upcase;
    ntfs_volume vol{};
    ntfs_inode inode{};
};

TEST(NtfsAttrFind, TypesNamesAndValues) {
    AttributeRecordFixture f;
    const uint32_t si = f.rec.Resident(0x10, Bytes(0x48, 0));
    const uint32_t fn = f.rec.Resident(0x30, ntfs_test::AttributeRecord::FileName(5, 1, u"a.txt"));
    const uint32_t zone = f.Named(0x80, "Zone");
    const uint32_t root = f.Named(0x90, "$I30");
    ntfs_attr_search_ctx* ctx = f.Ctx();
    // Offsets in the cases are compared with ctx->attribute taken relative to this base.
    uint8_t* base = f.rec.Bytes().data();

    struct Case {
        const char* what;
        uint32_t type;
        const char* name;
        bool ignoreCase;
        int result;
        int32_t error;
        uint32_t at;  // where the context points afterwards
    };
    // A miss leaves the context where the walk in attribute order stopped. That is $FILE_NAME for
    // type 0x20, Zone for unnamed $DATA, and the end marker for type 0xB0 and for a case-sensitive
    // $i30.
    const Case cases[] = {
        {"$STANDARD_INFORMATION", 0x10, nullptr, false, 0, 0, si},
        {"$FILE_NAME", 0x30, nullptr, false, 0, 0, fn},
        {"$I30 by its name", 0x90, "$I30", false, 0, 0, root},
        {"$i30 case-sensitively", 0x90, "$i30", false, -1, kNtfsErrNotFound, f.rec.End()},
        {"$i30 ignoring case", 0x90, "$i30", true, 0, 0, root},
        {"unnamed $DATA where only Zone is", 0x80, nullptr, false, -1, kNtfsErrNotFound, zone},
        {"Zone", 0x80, "Zone", false, 0, 0, zone},
        {"a type past the last", 0xB0, nullptr, false, -1, kNtfsErrNotFound, f.rec.End()},
        {"a type between two", 0x20, nullptr, false, -1, kNtfsErrNotFound, fn},
    };
    for (const Case& c : cases) {
        // Each case starts again from the first attribute. errno is cleared so a value left by an
        // earlier case cannot satisfy the check.
        ntfs_attr_reinit_search_ctx(ctx);
        g_ntfs_errno = 0;
        // A null name is searched with length 0; a name is passed as UTF-16 with its unit count.
        const std::u16string name = c.name ? U16(c.name) : u"";
        EXPECT_EQ(c.result, ntfs_attr_find(c.type, c.name ? name.c_str() : nullptr,
                                           static_cast<uint32_t>(name.size()), c.ignoreCase, nullptr, 0, ctx))
            << c.what;
        EXPECT_EQ(c.error, g_ntfs_errno) << c.what;
        EXPECT_EQ(base + c.at, ctx->attribute) << c.what;
    }

    // Type 0 enumerates, each call after the last match.
    ntfs_attr_reinit_search_ctx(ctx);
    // Offsets of each attribute that type 0 returns, in the order they are returned.
    std::vector<uint32_t> seen;
    while (ntfs_attr_find(0, nullptr, 0, false, nullptr, 0, ctx) == 0) seen.push_back(ctx->attribute - base);
    EXPECT_EQ((std::vector<uint32_t>{si, fn, zone, root}), seen);
    EXPECT_EQ(kNtfsErrNotFound, g_ntfs_errno);

    // A value: equal bytes and length match; a shorter or different one does not.
    const Bytes want = ntfs_test::AttributeRecord::FileName(5, 1, u"a.txt");
    ntfs_attr_reinit_search_ctx(ctx);
    EXPECT_EQ(0, ntfs_attr_find(0x30, nullptr, 0, false, want.data(), static_cast<uint32_t>(want.size()), ctx));
    ntfs_attr_reinit_search_ctx(ctx);
    // The bytes given are a prefix of the real value, but the length differs by 2, so there is no
    // match.
    EXPECT_EQ(-1, ntfs_attr_find(0x30, nullptr, 0, false, want.data(), static_cast<uint32_t>(want.size() - 2), ctx));
    Bytes other = want;
    // 0x42 is where the name starts inside a $FILE_NAME value, so this changes the first letter of
    // "a.txt".
    other[0x42] = 'b';
    ntfs_attr_reinit_search_ctx(ctx);
    EXPECT_EQ(-1, ntfs_attr_find(0x30, nullptr, 0, false, other.data(), static_cast<uint32_t>(other.size()), ctx));

    // Without an inode there is no upcase table: names are refused.
    ntfs_attr_search_ctx* bare = ntfs_attr_get_search_ctx(nullptr, base);
    const std::u16string zoneName = u"Zone";
    EXPECT_EQ(-1, ntfs_attr_find(0x80, zoneName.c_str(), 4, false, nullptr, 0, bare));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
    ntfs_attr_reinit_search_ctx(bare);
    // An unnamed search still works without an inode.
    EXPECT_EQ(0, ntfs_attr_find(0x30, nullptr, 0, false, nullptr, 0, bare));
    ntfs_attr_put_search_ctx(bare);
    ntfs_attr_put_search_ctx(ctx);

    // A context needs an inode or a record; with neither, it is refused with kNtfsErrInvalid.
    EXPECT_EQ(nullptr, ntfs_attr_get_search_ctx(nullptr, nullptr));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
}

// Every header field that places bytes is checked before the bytes are used.
TEST(NtfsAttrFind, DamagedHeadersAreCorrupt) {
    // Each damage function gets the record bytes and the offsets of the resident $FILE_NAME and
    // the non-resident $DATA, which is the last attribute.
    struct Case {
        const char* what;
        void (*damage)(Bytes& r, uint32_t resident, uint32_t nonResident);
    };
    const Case cases[] = {
        {"length 0", [](Bytes& r, uint32_t a, uint32_t) { tb::PutU32(r, a + 4, 0); }},
        {"length below a header", [](Bytes& r, uint32_t a, uint32_t) { tb::PutU32(r, a + 4, 8); }},
        {"length past the bytes in use", [](Bytes& r, uint32_t, uint32_t n) { tb::PutU32(r, n + 4, 0x400); }},
        {"bytes in use past the record", [](Bytes& r, uint32_t, uint32_t) { tb::PutU32(r, 0x18, 0x800); }},
        {"end marker missing", [](Bytes& r, uint32_t, uint32_t n) {
             // Bytes in use now end just past the $DATA, and type 0x100 is written where the end
             // marker stood, so the bytes in use hold no marker.
             tb::PutU32(r, 0x18, n + 0x48);
             tb::PutU32(r, n + 0x48, 0x100);
         }},
        {"first attribute outside", [](Bytes& r, uint32_t, uint32_t) { tb::PutU16(r, 0x14, 0x3FE); }},
        {"name past the attribute", [](Bytes& r, uint32_t a, uint32_t) { r[a + 9] = 200; }},
        {"value past the attribute", [](Bytes& r, uint32_t a, uint32_t) { tb::PutU32(r, a + 0x10, 0x100); }},
        {"value offset past the attribute", [](Bytes& r, uint32_t a, uint32_t) { tb::PutU16(r, a + 0x14, 0xFFF0); }},
        {"non-resident header cut short", [](Bytes& r, uint32_t, uint32_t n) { tb::PutU32(r, n + 4, 0x38); }},
        {"mapping pairs past the attribute", [](Bytes& r, uint32_t, uint32_t n) { tb::PutU16(r, n + 0x20, 0x48); }},
        {"mapping pairs inside the header", [](Bytes& r, uint32_t, uint32_t n) { tb::PutU16(r, n + 0x20, 0x30); }},
    };
    // A fresh record for each case, so every case carries exactly one kind of damage.
    for (const Case& c : cases) {
        AttributeRecordFixture f;
        // The 0x44 bytes are not a valid $FILE_NAME value; only the attribute header is looked at
        // here.
        const uint32_t resident = f.rec.Resident(0x30, Bytes(0x44, 'n'));
        // Pairs 0x11 0x04 0x20 0x00: one run of 4 clusters at cluster 0x20, then the terminator,
        // with 4096 bytes allocated and in use.
        const uint32_t nonResident = f.rec.NonResident(0x80, {0x11, 0x04, 0x20, 0x00}, 0, 4096, 4096);
        c.damage(f.rec.Bytes(), resident, nonResident);
        ntfs_attr_search_ctx* ctx = f.Ctx();
        // The log is cleared so the message has to come from this case's search.
        g_strEngineLog.Clear();
        g_ntfs_errno = 0;
        // A type after every attribute: the walk meets each of them.
        EXPECT_EQ(-1, ntfs_attr_find(0xB0, nullptr, 0, false, nullptr, 0, ctx)) << c.what;
        EXPECT_EQ(kNtfsErrIo, g_ntfs_errno) << c.what;
        EXPECT_NE(std::string::npos, g_strEngineLog.Get().find("ntfs attr find : File is corrupt.")) << c.what;
        ntfs_attr_put_search_ctx(ctx);
    }
}

// ---- attributes opened and read on generated volumes ----

struct AttributeGeometry {
    uint32_t bytesPerSector, sectorsPerCluster, recordSize;
};

TEST(NtfsAttrRead, EveryFileOfGeneratedVolumes) {
    // Cluster sizes of 512 bytes, 4 KiB and 64 KiB, with 1 KiB or 4 KiB records.
    const AttributeGeometry geometries[] = {{512, 1, 1024}, {512, 8, 1024}, {512, 8, 4096}, {512, 128, 4096}};
    for (const AttributeGeometry& g : geometries) {
        SCOPED_TRACE(testing::Message() << g.sectorsPerCluster * g.bytesPerSector << "-byte clusters, "
                                        << g.recordSize << "-byte records");
        tb::NtfsOptions o;
        o.bytesPerSector = g.bytesPerSector;
        o.sectorsPerCluster = g.sectorsPerCluster;
        o.recordSize = g.recordSize;
        // With 128-sector clusters the volume gets 128 × 1024 sectors, which is 1024 clusters
        // instead of the 256 that 32 × 1024 sectors would give.
        o.totalSectors = g.sectorsPerCluster == 128 ? 128 * 1024 : 32 * 1024;
        o.mftRunRecords = {20, 30, 40};  // $MFT in three runs, the second below the first
        tb::NtfsVolume v(o);
        const uint64_t cluster = v.ClusterBytes();
        // The order matters below: files[3] is pieces.bin, files[4] is sparse.bin, and
        // files.back() is streams.txt.
        std::vector<uint64_t> files;
        tb::NtfsEntryOptions resident;
        resident.layout = tb::NtfsLayout::Resident;
        // Record 5 is the root folder.
        files.push_back(v.AddFile(5, "small.txt", Pattern(300, 1), resident));
        files.push_back(v.AddFile(5, "empty.bin", {}));
        tb::NtfsEntryOptions contiguous;
        contiguous.layout = tb::NtfsLayout::Contiguous;
        files.push_back(v.AddFile(5, "whole.bin", Pattern(3 * cluster + 77, 2), contiguous));
        tb::NtfsEntryOptions fragmented;
        fragmented.layout = tb::NtfsLayout::Fragmented;
        fragmented.fragments = 5;
        files.push_back(v.AddFile(5, "pieces.bin", Pattern(9 * cluster + 5, 3), fragmented));
        tb::NtfsEntryOptions sparse;
        sparse.layout = tb::NtfsLayout::Sparse;
        files.push_back(v.AddFile(5, "sparse.bin", Pattern(8 * cluster + 1, 4), sparse));
        tb::NtfsEntryOptions stream;
        stream.streams = {{"Zone.Identifier", Pattern(40, 5)}};
        files.push_back(v.AddFile(5, "streams.txt", Pattern(20, 6), stream));

        // Built fresh for each geometry. Its destructor uninstalls the map at the end of each
        // pass.
        BuiltVolume bv("NtfsAttrRead", v);
        ASSERT_TRUE(bv.opened);
        for (uint64_t record : files) {
            const tb::NtfsManifestEntry& e = v.Entry(record);
            Bytes got;
            ASSERT_TRUE(bv.engine.ReadData(record, got)) << e.name;
            EXPECT_EQ(e.data, got) << e.name;
        }
        // The named stream, by its name.
        const std::u16string zone = u"Zone.Identifier";
        Bytes got;
        // Only streams.txt has the stream, so the name has to select it; the unnamed $DATA was
        // checked above.
        ASSERT_TRUE(bv.engine.ReadData(files.back(), got, zone.c_str(), static_cast<uint32_t>(zone.size())));
        EXPECT_EQ(Pattern(40, 5), got);

        // Pieces at every alignment of the fragmented file: what the manifest holds.
        ntfs_inode* ni = bv.engine.Inode(files[3]);
        ASSERT_NE(nullptr, ni);
        ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, kPartition);
        ASSERT_NE(nullptr, na);
        const Bytes& want = v.Entry(files[3]).data;
        // Positions at the start, one byte in, just before a cluster boundary and inside the third
        // cluster. Counts run up to 2^40, which is capped below.
        for (int64_t pos : {int64_t(0), int64_t(1), int64_t(cluster - 1), int64_t(2 * cluster + 100)}) {
            for (int64_t count : {int64_t(1), int64_t(cluster), int64_t(3 * cluster + 3), int64_t(1) << 40}) {
                // 16 guard bytes of 0xAB follow the requested count.
                Bytes buf(static_cast<size_t>(std::min<int64_t>(count, 16 * cluster)) + 16, 0xAB);
                // The request is capped at 16 clusters, so it can reach past the end of the
                // 9-cluster file. With 512-byte clusters, pos 1124 asks 8192 bytes and gets 4613 −
                // 1124 = 3489.
                const int64_t ask = std::min<int64_t>(count, 16 * cluster);
                const int64_t n = ntfs_attr_pread(na, pos, ask, buf.data(), kPartition);
                const int64_t expect = std::min<int64_t>(ask, static_cast<int64_t>(want.size()) - pos);
                ASSERT_EQ(expect, n) << pos << "+" << count;
                EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + n, want.begin() + pos)) << pos << "+" << count;
                // Even a short read must leave the first byte past the request untouched.
                EXPECT_EQ(0xAB, buf[static_cast<size_t>(ask)]) << "wrote past the count";
            }
        }
        // A read starting exactly at the data size returns 0 bytes.
        EXPECT_EQ(0, ntfs_attr_pread(na, static_cast<int64_t>(want.size()), 10, got.data(), kPartition));
        // A negative position is refused with kNtfsErrInvalid.
        EXPECT_EQ(-1, ntfs_attr_pread(na, -1, 10, got.data(), kPartition));
        EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);

        // A VCN in a hole is mapped already: nothing to do.
        ntfs_attr_close(na);
        ntfs_inode_close(ni, kPartition);
        ni = bv.engine.Inode(files[4]);
        na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, kPartition);
        ASSERT_NE(nullptr, na);
        ASSERT_EQ(0, ntfs_attr_map_whole_runlist(na, kPartition));
        // VCN 2 lies in a hole of the builder's sparse layout, and the mapped runlist says so with
        // LCN_HOLE.
        EXPECT_EQ(LCN_HOLE, ntfs_rl_vcn_to_lcn(na->runlist, 2));
        // Mapping a VCN that the runlist already covers, hole or not, returns 0 and does nothing.
        EXPECT_EQ(0, ntfs_attr_map_runlist(na, 2, kPartition));
        ntfs_attr_close(na);
        ntfs_inode_close(ni, kPartition);
    }
}

// $MFT's runs in extension records, files whose $DATA lies in pieces in
// extension records (the list in the record or in clusters of its own):
// read whole, and from a fresh attribute at a VCN of a late piece, which
// maps only that piece.
TEST(NtfsAttrRead, DataInExtensionRecords) {
    tb::NtfsVolume v(tb::FragmentedMftOptions());
    const tb::AttributeListFiles files = tb::AddAttributeListFiles(v);
    BuiltVolume bv("NtfsAttrExtents", v);
    ASSERT_TRUE(bv.opened);
    Engine& e = bv.engine;
    // $MFT's own record 0 needs an attribute list, because its runs lie in extension records.
    EXPECT_TRUE(e.vol.mftInode->state & kNtfsInodeAttrList);
    for (uint64_t record : {files.extended, files.listInClusters, files.late[0]}) {
        Bytes got;
        ASSERT_TRUE(e.ReadData(record, got)) << record;
        EXPECT_EQ(v.Entry(record).data, got) << record;
    }

    ntfs_inode* ni = e.Inode(files.extended);
    ASSERT_NE(nullptr, ni);
    ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, kPartition);
    ASSERT_NE(nullptr, na);
    const Bytes& want = v.Entry(files.extended).data;
    // The last 5000 bytes are read from a fresh attribute, so only the piece that holds those VCNs
    // should be mapped.
    const int64_t pos = static_cast<int64_t>(want.size()) - 5000;
    Bytes buf(5000);
    ASSERT_EQ(5000, ntfs_attr_pread(na, pos, 5000, buf.data(), kPartition));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), want.begin() + pos));
    EXPECT_EQ(LCN_NOT_MAPPED, ntfs_rl_vcn_to_lcn(na->runlist, 0)) << "the first piece was mapped too";
    ASSERT_EQ(0, ntfs_attr_map_whole_runlist(na, kPartition));
    // Once the whole runlist is mapped, every seventh VCN (4096-byte clusters) must resolve to a
    // real cluster, never to a hole or an unmapped entry.
    for (int64_t vcn = 0; vcn < static_cast<int64_t>(want.size() / 4096); vcn += 7)
        EXPECT_LE(0, ntfs_rl_vcn_to_lcn(na->runlist, vcn)) << vcn;
    ntfs_attr_close(na);
    ntfs_inode_close(ni, kPartition);
}

// The same files through the engine's own mount and inodes.
TEST(NtfsAttrRead, MountedVolumeEveryLiveFile) {
    tb::NtfsVolume v(tb::FragmentedMftOptions());
    const tb::AttributeListFiles files = tb::AddAttributeListFiles(v);
    tb::NtfsEntryOptions sparse;
    sparse.layout = tb::NtfsLayout::Sparse;
    v.AddFile(files.folder, "sparse.bin", Pattern(70000, 9), sparse);
    // The compressed file is placed 200 clusters before the volume's end, away from the builder's
    // own placement.
    rect::AddCompressedFile(v, 5, "packed.txt", rect::MixedCompressibleData(v.ClusterBytes()), Lcn(v), {});
    BuiltVolume bv("NtfsAttrMounted", v);
    ASSERT_TRUE(bv.opened);
    // The hand-built engine is closed. The same image is then read through its own device and
    // ntfs_mount, while bv keeps the disk map installed until its scope ends.
    bv.engine.Close();
    auto disk = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::Read);
    ASSERT_TRUE(disk);
    // The device covers the partition only: totalSectors × 512 bytes from byte 1 MiB.
    NtfsDevice dev(*disk, kPartition, v.Options().totalSectors * 512);
    ntfs_volume* vol = ntfs_mount(&dev, kPartition);
    ASSERT_NE(nullptr, vol) << g_strEngineLog.Get();
    int read = 0;
    for (const tb::NtfsManifestEntry& m : v.Manifest()) {
        if (m.deleted || m.folder) continue;
        ntfs_inode* ni = ntfs_inode_open(vol, m.record, kPartition);
        ASSERT_NE(nullptr, ni) << m.name;
        ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, kPartition);
        ASSERT_NE(nullptr, na) << m.name;
        // One extra byte is allocated and popped again after the read; unlike ReadData, it is not
        // checked.
        Bytes got(static_cast<size_t>(na->dataSize) + 1);
        EXPECT_EQ(na->dataSize, ntfs_attr_pread(na, 0, na->dataSize, got.data(), kPartition)) << m.name;
        got.pop_back();
        // packed.txt is compared with the data it was built from rather than its manifest bytes.
        EXPECT_EQ(m.name == "packed.txt" ? rect::MixedCompressibleData(v.ClusterBytes()) : m.data, got) << m.name;
        ++read;
        ntfs_attr_close(na);
        ntfs_inode_close(ni, kPartition);
    }
    // At least five live files must have been read, so an empty manifest cannot pass.
    EXPECT_GE(read, 5);
    ntfs_umount(vol, kPartition);
}

// Sizes and reading limits: a resident value read near its end, the part of
// a non-resident attribute past its initialized size, whole blocks with
// their fix-ups, and ntfs_get_attribute_value over two runs.
TEST(NtfsAttrRead, SizesAndBlocks) {
    // 4096-byte records leave room for a 3500-byte value to stay resident.
    tb::NtfsOptions o;
    o.recordSize = 4096;
    tb::NtfsVolume v(o);
    tb::NtfsEntryOptions resident;
    resident.layout = tb::NtfsLayout::Resident;
    const uint64_t big = v.AddFile(5, "big.txt", Pattern(3500, 7), resident);
    tb::NtfsEntryOptions fragmented;
    fragmented.layout = tb::NtfsLayout::Fragmented;
    fragmented.fragments = 2;
    const uint64_t part = v.AddFile(5, "part.bin", Pattern(8192, 8), fragmented);
    const uint64_t two = v.AddFile(5, "two.bin", Pattern(3 * 4096 + 100, 9), fragmented);
    // The attribute walk starts at the first-attribute offset (0x14) and follows each length until
    // it reaches unnamed $DATA. The initialized size (0x38) is then lowered while the data size
    // stays at 8192.
    v.PatchRecord(part, [](Bytes& rec) {
        // The unnamed $DATA's initialized size becomes 1,024.
        size_t at = rec[0x14] | rec[0x15] << 8;
        while (!(rec[at] == 0x80 && rec[at + 9] == 0)) at += rec[at + 4] | rec[at + 5] << 8;
        // Everything past byte 1024 must now read as zeros, although the clusters hold the
        // pattern.
        tb::PutU64(rec, at + 0x38, 1024);
    });
    BuiltVolume bv("NtfsAttrSizes", v);
    ASSERT_TRUE(bv.opened);
    Engine& e = bv.engine;

    ntfs_inode* ni = e.Inode(big);
    ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, kPartition);
    ASSERT_NE(nullptr, na);
    EXPECT_FALSE(na->state & kNtfsAttrStateNonResident);
    EXPECT_EQ(3500, na->dataSize);
    // The allocated size is the value size rounded up to 8: 3500 becomes 3504.
    EXPECT_EQ(3504, na->allocatedSize);
    Bytes buf(200, 0xAB);
    // 100 bytes are asked for at 3450, but only 3500 − 3450 = 50 exist.
    EXPECT_EQ(50, ntfs_attr_pread(na, 3450, 100, buf.data(), kPartition));
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 50, Pattern(3500, 7).begin() + 3450));
    EXPECT_EQ(0xAB, buf[50]);
    ntfs_attr_close(na);
    ntfs_inode_close(ni, kPartition);

    ni = e.Inode(part);
    na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, kPartition);
    ASSERT_NE(nullptr, na);
    EXPECT_EQ(1024, na->initializedSize);
    buf.assign(2048 + 8, 0xAB);
    // Bytes 512 to 1023 come from disk and 1024 to 2559 are zeros. In the buffer, that is 512 real
    // bytes followed by 1536 zeros.
    EXPECT_EQ(2048, ntfs_attr_pread(na, 512, 2048, buf.data(), kPartition));
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, Pattern(8192, 8).begin() + 512));
    EXPECT_TRUE(std::all_of(buf.begin() + 512, buf.begin() + 2048, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(0xAB, buf[2048]);
    // The whole range lies past the initialized size, so the full count comes back as zeros.
    EXPECT_EQ(100, ntfs_attr_pread(na, 3000, 100, buf.data(), kPartition));
    EXPECT_EQ(0, buf[99]);
    ntfs_attr_close(na);
    ntfs_inode_close(ni, kPartition);

    // ntfs_get_attribute_value copies the first run whole and only the needed
    // bytes of the second; nothing past the value.
    ni = e.Inode(two);
    // The value of two.bin spans two runs: 12,388 bytes in all.
    ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
    ASSERT_EQ(0, ntfs_attr_lookup(kNtfsData, nullptr, 0, false, 0, nullptr, 0, ctx, kPartition));
    ASSERT_EQ(3 * 4096 + 100, ntfs_get_attribute_value_length(ctx->attribute));
    buf.assign(3 * 4096 + 100 + 64, 0xAB);
    EXPECT_EQ(3 * 4096 + 100, ntfs_get_attribute_value(&e.vol, ctx->attribute, buf.data(), kPartition));
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 3 * 4096 + 100, Pattern(3 * 4096 + 100, 9).begin()));
    // The byte just past the value's length stays 0xAB, so the second run's tail beyond the value
    // is not copied.
    EXPECT_EQ(0xAB, buf[3 * 4096 + 100]);
    ntfs_attr_put_search_ctx(ctx);
    ntfs_inode_close(ni, kPartition);

    // Records 0 to 3 through $MFT's data, as whole fixed-up blocks.
    buf.assign(4 * 4096, 0);
    // Four 4096-byte blocks from byte 0 of $MFT's data, each fixed up, so each starts with the
    // FILE magic.
    ASSERT_EQ(4, ntfs_attr_mst_pread(e.vol.mftData, 0, 4, 4096, buf.data(), kPartition));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0, std::memcmp(buf.data() + i * 4096, "FILE", 4)) << i;
    // A block size of 1000 is refused with kNtfsErrInvalid.
    EXPECT_EQ(-1, ntfs_attr_mst_pread(e.vol.mftData, 0, 1, 1000, buf.data(), kPartition));
    EXPECT_EQ(kNtfsErrInvalid, g_ntfs_errno);
}

// ---- compressed attributes ----


TEST(NtfsCompressedRead, BlocksOfEveryKind) {
    tb::NtfsVolume v;
    const Bytes data = rect::MixedCompressibleData(v.ClusterBytes());
    rect::CompressedLayout layout;
    const uint64_t record = rect::AddCompressedFile(v, 5, "packed.txt", data, Lcn(v), {}, &layout);
    // The data must give at least one block of each kind: compressed, stored whole, and a hole.
    ASSERT_GT(layout.compressedBlocks, 0u);
    ASSERT_GT(layout.storedBlocks, 0u);
    ASSERT_GT(layout.holeBlocks, 0u);
    BuiltVolume bv("NtfsCompressedRead", v);
    ASSERT_TRUE(bv.opened);
    Bytes got;
    ASSERT_TRUE(bv.engine.ReadData(record, got));
    EXPECT_EQ(data, got);

    ntfs_inode* ni = bv.engine.Inode(record);
    ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, kPartition);
    ASSERT_NE(nullptr, na);
    // 64 KiB blocks are 16 clusters of 4096 bytes.
    EXPECT_EQ(65536u, na->compressionBlockSize);
    EXPECT_EQ(16u, na->compressionBlockClusters);
    // Pieces inside one block, across blocks, and up to the end.
    struct Piece {
        int64_t pos, count;
    };
    // Pieces inside a block, across the boundary at 65536, from 0 past the end, and across 131072
    // and 196608.
    for (const Piece& p : {Piece{5000, 100}, Piece{65530, 20}, Piece{0, 200000}, Piece{131000, 70000},
                           Piece{196600, 10000}}) {
        Bytes buf(static_cast<size_t>(p.count) + 8, 0xAB);
        const int64_t expect = std::min<int64_t>(p.count, static_cast<int64_t>(data.size()) - p.pos);
        ASSERT_EQ(expect, ntfs_attr_pread(na, p.pos, p.count, buf.data(), kPartition)) << p.pos;
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + expect, data.begin() + p.pos)) << p.pos;
        // The guard is checked at the requested count, not at the count returned.
        EXPECT_EQ(0xAB, buf[static_cast<size_t>(p.count)]) << p.pos;
    }
    // Which blocks count as compressed: the runlist decides.
    ASSERT_EQ(0, ntfs_attr_map_whole_runlist(na, kPartition));
    // VCNs 0 and 16 are the first clusters of the first and second 16-cluster blocks.
    const runlist_element* first = ntfs_attr_find_vcn(na, 0, kPartition);
    const runlist_element* second = ntfs_attr_find_vcn(na, 16, kPartition);
    ASSERT_TRUE(first && second);
    // The runlist marks the first block as compressed and the second as not, matching the layout
    // MixedCompressibleData gives.
    EXPECT_TRUE(ntfs_is_cb_compressed(na, first, 0, 16, kPartition));
    EXPECT_FALSE(ntfs_is_cb_compressed(na, second, 16, 16, kPartition));

    // Encrypted data is refused before anything is read.
    na->state |= kNtfsAttrStateEncrypted;
    EXPECT_EQ(-1, ntfs_attr_pread(na, 0, 10, got.data(), kPartition));
    EXPECT_EQ(kNtfsErrAccess, g_ntfs_errno);
    ntfs_attr_close(na);
    ntfs_inode_close(ni, kPartition);
}

// A compression unit that makes the block 0 bytes or larger than the
// engine's buffers makes the attribute corrupt.
TEST(NtfsCompressedRead, CompressionUnitOutOfRange) {
    // Each unit gets a fresh volume. Only the unit byte of $DATA is changed, so the open still
    // succeeds and the read is what fails.
    for (uint8_t unit : {uint8_t(9), uint8_t(40), uint8_t(255)}) {
        tb::NtfsVolume v;
        const Bytes data = rect::MixedCompressibleData(v.ClusterBytes());
        const uint64_t record = rect::AddCompressedFile(v, 5, "packed.txt", data, Lcn(v), {});
        v.PatchRecord(record, [unit](Bytes& rec) {
            size_t at = rec[0x14] | rec[0x15] << 8;
            while (!(rec[at] == 0x80 && rec[at + 9] == 0)) at += rec[at + 4] | rec[at + 5] << 8;
            // 0x22 is the compression unit: a power of two of clusters per block.
            rec[at + 0x22] = unit;
        });
        BuiltVolume bv("NtfsCompressedUnit", v);
        ASSERT_TRUE(bv.opened);
        ntfs_inode* ni = bv.engine.Inode(record);
        ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, kPartition);
        ASSERT_NE(nullptr, na) << int(unit);
        Bytes buf(100);
        g_ntfs_errno = 0;
        EXPECT_EQ(-1, ntfs_attr_pread(na, 0, 100, buf.data(), kPartition)) << int(unit);
        EXPECT_EQ(kNtfsErrIo, g_ntfs_errno) << int(unit);
        ntfs_attr_close(na);
        ntfs_inode_close(ni, kPartition);
    }
}

// ---- real volumes ----

std::string RealImagePath(const std::string& name) { return tst::SystemPath(tst::BinaryDir() + "/realdata/" + name); }
// An image counts as present when it can be opened for reading.
bool Present(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }

// Windows 10 compressed 1.txt (record 39) of the RAM-slack sample in 64 KiB blocks.
TEST(NtfsCompressedRead, RamSlackVolumeMadeByWindows) {
    const std::string image = RealImagePath("ntfs-ramslack.raw");
    if (!Present(image))
        GTEST_SKIP() << "real image not unpacked: " << image << " (scripts/realdata.sh unpacks it)";
    tb::DiskMapFile map;
    map.Disk(0, image, true);
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), tst::ScratchFolder("NtfsRamSlack")));
    {
        Engine e;
        // The partition starts at sector 128 and is 2,091,008 sectors long.
        ASSERT_TRUE(e.Open(128 * 512, 2091008ull * 512));
        Bytes got;
        ASSERT_TRUE(e.ReadData(39, got));
        EXPECT_EQ(6460u, got.size());
        // The file's size and content digest after decompression.
        EXPECT_EQ("36f90669011e09f6f82dc12e5383a32e", tst::Md5::Of(got));
    }
    // The map is uninstalled after the braces close, once the Engine has released its devices.
    plm::DiskMap::Uninstall();
}

// The Linux-written sample: record 27 has 100 names (1.txt to 100.txt), most of them in
// extension records that its non-resident attribute list points to.
TEST(NtfsAttrLookup, AttributeListOfLinuxVolume) {
    const std::string image = RealImagePath("ntfs3_attrlist.raw");
    if (!Present(image))
        GTEST_SKIP() << "real image not unpacked: " << image << " (scripts/realdata.sh unpacks it)";
    tb::DiskMapFile map;
    map.Disk(0, image, true);
    ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), tst::ScratchFolder("NtfsAttrList")));
    {
        Engine e;
        // This image has the file system at byte 0, so the offset passed below is 0.
        ASSERT_TRUE(e.Open(0, 32ull << 20));
        ntfs_inode* ni = e.Inode(27);
        ASSERT_NE(nullptr, ni);
        EXPECT_TRUE(ni->state & kNtfsInodeAttrList);
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
        std::vector<std::u16string> names;
        std::vector<uint64_t> records;
        // Each match can lie in an extension record. ctx->inode then names that record, and
        // ctx->attribute points into it.
        while (ntfs_attr_lookup(0x30, nullptr, 0, false, 0, nullptr, 0, ctx, 0) == 0) {
            NtfsFileName fn;
            const uint8_t* a = ctx->attribute;
            // The value offset is read at 0x14 and only the low 16 bits of the value length at
            // 0x10. A $FILE_NAME value is far shorter than 64 KiB.
            const uint16_t valueAt = static_cast<uint16_t>(a[0x14] | a[0x15] << 8);
            ASSERT_TRUE(ParseNtfsFileName(plm::ByteView(a + valueAt, a[0x10] | a[0x11] << 8), fn));
            names.push_back(fn.name);
            records.push_back(ctx->inode->mftNumber);
        }
        EXPECT_EQ(kNtfsErrNotFound, g_ntfs_errno);
        EXPECT_EQ(100u, names.size());
        for (int i = 1; i <= 100; ++i) {
            const std::string n = std::to_string(i) + ".txt";
            EXPECT_NE(names.end(), std::find(names.begin(), names.end(), std::u16string(n.begin(), n.end()))) << n;
        }
        // At least one name must have come from a record other than 27, or the list was never
        // followed.
        EXPECT_NE(records.end(), std::find_if(records.begin(), records.end(), [](uint64_t r) { return r != 27; }))
            << "no name came from an extension record";
        // A failed search leaves the context in the base record.
        EXPECT_EQ(ni, ctx->inode);
        ntfs_attr_put_search_ctx(ctx);
        ntfs_inode_close(ni, 0);
    }
    plm::DiskMap::Uninstall();
}

// ---- damaged records and runlists ----

// An attribute list for `record` that points every attribute to the record
// itself, as a base record whose list names no extension record has.
Bytes SelfList(const Bytes& record, uint64_t number) {
    // Writes one list entry for each attribute of the record. An entry is 0x1A bytes plus the
    // name, rounded up to 8: an unnamed attribute takes 32 bytes, and $I30 takes 0x1A + 8 → 40.
    Bytes list;
    // The sequence number at 0x10 goes into the high 16 bits of each reference, so the references
    // match the record.
    const uint16_t sequence = static_cast<uint16_t>(record[0x10] | record[0x11] << 8);
    // The walk stops at the end marker, at a zero length, or when fewer than 8 bytes remain.
    for (size_t at = record[0x14] | record[0x15] << 8; at + 8 <= record.size();) {
        const uint32_t type = record[at] | record[at + 1] << 8 | record[at + 2] << 16 | uint32_t(record[at + 3]) << 24;
        const uint32_t length =
            record[at + 4] | record[at + 5] << 8 | record[at + 6] << 16 | uint32_t(record[at + 7]) << 24;
        if (type == 0xFFFFFFFF || length == 0) break;
        const uint8_t nameLength = record[at + 9];
        const size_t entry = list.size();
        const size_t size = (0x1A + 2 * nameLength + 7) & ~size_t(7);
        list.resize(entry + size, 0);
        tb::PutU32(list, entry, type);
        tb::PutU16(list, entry + 4, static_cast<uint16_t>(size));
        list[entry + 6] = nameLength;
        list[entry + 7] = 0x1A;
        // Only a non-resident attribute copies its lowest VCN; resident entries keep the zero from
        // resize.
        if (record[at + 8]) std::memcpy(&list[entry + 8], &record[at + 0x10], 8);
        tb::PutU64(list, entry + 0x10, number | uint64_t(sequence) << 48);
        // The attribute id (0x0E) is copied, so each entry names exactly one attribute of the
        // record.
        std::memcpy(&list[entry + 0x18], &record[at + 0x0E], 2);
        const uint16_t nameAt = static_cast<uint16_t>(record[at + 0x0A] | record[at + 0x0B] << 8);
        if (nameLength) std::memcpy(&list[entry + 0x1A], &record[at + nameAt], 2 * nameLength);
        at += length;
    }
    return list;
}

// An inode made from record bytes held in memory, with an attribute list
// when `list` is not empty (freed by ntfs_inode_close).
ntfs_inode* InodeOf(ntfs_volume& vol, uint64_t number, const Bytes& record, const Bytes& list) {
    // calloc leaves every field other than those set here at zero. The record and the list are
    // copies, so damaging them later does not change the caller's bytes.
    auto* ni = static_cast<ntfs_inode*>(std::calloc(1, sizeof(ntfs_inode)));
    ni->volume = &vol;
    ni->mftNumber = number;
    ni->record = static_cast<uint8_t*>(std::malloc(record.size()));
    std::memcpy(ni->record, record.data(), record.size());
    if (!list.empty()) {
        ni->state |= kNtfsInodeAttrList;
        ni->attrListSize = static_cast<uint32_t>(list.size());
        ni->attrList = static_cast<uint8_t*>(std::malloc(list.size()));
        std::memcpy(ni->attrList, list.data(), list.size());
    }
    return ni;
}

// One damage: a byte, a 16-, 32- or 64-bit field made extreme, or a run of
// bytes overwritten, mostly where the attributes and their pairs lie.
void Damage(Bytes& b, std::mt19937& rng, size_t hot) {
    if (b.empty()) return;
    // hot limits the damage to the first hot bytes; 0 means the whole buffer. For a record, the
    // tests pass the bytes in use plus 8, which covers the attributes and the end marker.
    const size_t span = std::min(b.size(), hot ? hot : b.size());
    const size_t at = rng() % span;
    const uint64_t extremes[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFFFFFFFFFFull,
                                 0x8000000000000000ull, ~0ull, 0x400, 0x1000};
    // One time in four a single random byte, one in two an extreme field, and one in four a random
    // run of 1 to 24 bytes.
    switch (rng() % 4) {
    case 0:
        b[at] = static_cast<uint8_t>(rng());
        break;
    case 1:
    case 2: {
        // The field is 2, 4 or 8 bytes wide.
        const unsigned width = 1u << (1 + rng() % 3);
        const uint64_t v = extremes[rng() % std::size(extremes)] + (rng() % 3) - 1;
        // Written little-endian and cut off at the end of the buffer.
        for (unsigned i = 0; i < width && at + i < b.size(); ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        break;
    }
    default:
        for (size_t i = 0, n = 1 + rng() % 24; i < n && at + i < b.size(); ++i) b[at + i] = static_cast<uint8_t>(rng());
    }
}

// Every search and reader over a damaged record (and a damaged attribute
// list of it) ends without touching memory outside its buffers.
TEST(NtfsAttrMutation, DamagedRecordsAndRunlistsEnd) {
    tb::NtfsVolume v;
    std::vector<uint64_t> records;
    tb::NtfsEntryOptions fragmented;
    fragmented.layout = tb::NtfsLayout::Fragmented;
    fragmented.fragments = 6;
    records.push_back(v.AddFile(5, "pieces.bin", Pattern(40000, 1), fragmented));
    tb::NtfsEntryOptions sparse;
    sparse.layout = tb::NtfsLayout::Sparse;
    sparse.streams = {{"Zone.Identifier", Pattern(60, 2)}};
    records.push_back(v.AddFile(5, "sparse.bin", Pattern(50000, 3), sparse));
    // packed.txt is stored uncompressed, while packed2.txt holds the same data compressed.
    records.push_back(v.AddFile(5, "packed.txt", rect::MixedCompressibleData(v.ClusterBytes()), {}));
    records.push_back(rect::AddCompressedFile(v, 5, "packed2.txt", rect::MixedCompressibleData(v.ClusterBytes()),
                                              Lcn(v), {}));
    // The folder gives one record with an $INDEX_ROOT named $I30, for the open below.
    records.push_back(v.AddFolder(5, "folder"));
    BuiltVolume bv("NtfsAttrMutation", v);
    ASSERT_TRUE(bv.opened);
    Engine& e = bv.engine;
    const uint32_t rs = e.vol.mftRecordSize;

    std::vector<Bytes> originals;
    for (uint64_t r : records) {
        Bytes rec(rs);
        // Each record is read once. Every case damages a copy of these originals, and the image
        // itself is never written.
        ASSERT_EQ(1, ntfs_attr_mst_pread(e.vol.mftData, static_cast<int64_t>(r * rs), 1, rs, rec.data(), kPartition));
        originals.push_back(rec);
    }
    const std::u16string zone = u"Zone.Identifier";
    constexpr int kCases = 3000;
    constexpr int kMaxSteps = 5000;  // far more attributes than any record holds
    // 1 MiB caps every value read and every pread count below.
    Bytes buf(1 << 20);
    int reads = 0, found = 0;  // cases that still got somewhere: the damage is not all caught at the door
    for (int i = 0; i < kCases; ++i) {
        // Each case has its own seed, 7919·i + 17, so a failing case i can be run again on its
        // own.
        std::mt19937 rng(7919u * static_cast<unsigned>(i) + 17);
        const size_t which = rng() % records.size();
        Bytes rec = originals[which];
        const uint32_t inUse = rec[0x18] | rec[0x19] << 8;
        // The list is built from the undamaged record, so until it is damaged it points at
        // attributes that exist.
        Bytes list = SelfList(rec, records[which]);
        const bool withList = i % 3 == 0;
        // One to four damages. With a list, each damage goes to the list or to the record with
        // even odds; without one, always to the record.
        for (int d = 0, n = 1 + static_cast<int>(rng() % 4); d < n; ++d) {
            if (withList && rng() % 2) Damage(list, rng, 0);
            else Damage(rec, rng, inUse + 8);
        }
        SCOPED_TRACE(testing::Message() << "case " << i);

        ntfs_inode* ni = InodeOf(e.vol, records[which], rec, withList ? list : Bytes());

        // Enumeration, then the searches and readers of each kind.
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
        ASSERT_NE(nullptr, ctx);
        int steps = 0;
        // The step bound turns a search that never ends into a failed check instead of a hang.
        // found adds up every attribute returned over all cases.
        while (steps < kMaxSteps && ntfs_attr_lookup(0, nullptr, 0, false, 0, nullptr, 0, ctx, kPartition) == 0) {
            ++steps;
            ++found;
            const int64_t length = ntfs_get_attribute_value_length(ctx->attribute);
            // A value is read only when its length is in (0, 1 MiB], so a damaged length cannot
            // overrun buf.
            if (length > 0 && length <= static_cast<int64_t>(buf.size()))
                ntfs_get_attribute_value(&e.vol, ctx->attribute, buf.data(), kPartition);
        }
        EXPECT_LT(steps, kMaxSteps);
        ntfs_attr_reinit_search_ctx(ctx);
        steps = 0;
        // $DATA pieces from lowest VCN 3 onward, bounded like the enumeration above.
        while (steps < kMaxSteps && ntfs_attr_lookup(kNtfsData, nullptr, 0, false, 3, nullptr, 0, ctx, kPartition) == 0)
            ++steps;
        EXPECT_LT(steps, kMaxSteps);
        ntfs_attr_put_search_ctx(ctx);

        // Both the unnamed $DATA and the Zone.Identifier stream. An attribute that does not open
        // is skipped.
        for (const std::u16string& name : {std::u16string(), zone}) {
            ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, name.empty() ? nullptr : name.c_str(),
                                           static_cast<uint32_t>(name.size()), kPartition);
            if (!na) continue;
            // dataSize may be damaged, so the count is clamped to [0, 1 MiB].
            const int64_t count = std::min<int64_t>(std::max<int64_t>(na->dataSize, 0), buf.size());
            if (ntfs_attr_pread(na, 0, count, buf.data(), kPartition) > 0) ++reads;
            // A read at 70,000 bytes, beyond the 40,000- and 50,000-byte files; only its ending
            // matters, not its result.
            ntfs_attr_pread(na, 70000, 5000, buf.data(), kPartition);
            // The runlist calls apply only to non-resident attributes.
            if (na->state & kNtfsAttrStateNonResident) {
                ntfs_attr_map_whole_runlist(na, kPartition);
                ntfs_attr_find_vcn(na, 5, kPartition);
                ntfs_attr_mst_pread(na, 0, 2, 512, buf.data(), kPartition);
            }
            ntfs_attr_close(na);
        }
        // Only the folder normally has $I30; in the other records the open fails and nothing is
        // read.
        if (ntfs_attr* root = ntfs_attr_open(ni, kNtfsIndexRoot, g_ntfs_i30_name, 4, kPartition)) {
            ntfs_attr_pread(root, 0, 4096, buf.data(), kPartition);
            ntfs_attr_close(root);
        }
        ntfs_inode_close(ni, kPartition);
    }
    // At least a third of the cases must still read bytes, and more attributes than cases must be
    // found. Together these show the damage is not all refused at the first check.
    EXPECT_GT(reads, kCases / 3);
    EXPECT_GT(found, kCases);
}

// Attribute lists that name a piece again and again, or start over: every
// walk ends, and a repeated piece is read once.
TEST(NtfsAttrLookup, RepeatedListEntriesEnd) {
    tb::NtfsVolume v;
    tb::NtfsEntryOptions fragmented;
    fragmented.layout = tb::NtfsLayout::Fragmented;
    fragmented.fragments = 4;
    const uint64_t record = v.AddFile(5, "pieces.bin", Pattern(30000, 4), fragmented);
    BuiltVolume bv("NtfsAttrRepeats", v);
    ASSERT_TRUE(bv.opened);
    Engine& e = bv.engine;
    const uint32_t rs = e.vol.mftRecordSize;
    Bytes rec(rs);
    ASSERT_EQ(1, ntfs_attr_mst_pread(e.vol.mftData, static_cast<int64_t>(record * rs), 1, rs, rec.data(), kPartition));
    const Bytes list = SelfList(rec, record);
    // The $DATA entry (the last one) and what comes before it.
    size_t dataAt = 0;
    // The entries are walked by their lengths, and the offset of the last $DATA entry is kept.
    for (size_t at = 0; at < list.size(); at += list[at + 4] | list[at + 5] << 8)
        if (list[at] == 0x80) dataAt = at;
    const Bytes data(list.begin() + static_cast<std::ptrdiff_t>(dataAt), list.end());

    struct Variant {
        const char* what;
        Bytes list;
    };
    // once appends the $DATA entry one more time, many appends it 500 more times (501 in all), and
    // twice appends the whole list again.
    Bytes once = list, many = list, twice = list;
    once.insert(once.end(), data.begin(), data.end());
    for (int i = 0; i < 500; ++i) many.insert(many.end(), data.begin(), data.end());
    twice.insert(twice.end(), list.begin(), list.end());
    const Variant variants[] = {
        {"the piece twice", once}, {"the piece 501 times", many}, {"the list twice over", twice}};
    for (const Variant& var : variants) {
        ntfs_inode* ni = InodeOf(e.vol, record, rec, var.list);

        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(ni, nullptr);
        size_t found = 0;
        // Bounded by the list's byte size, so a walk that never ends still stops.
        while (found <= var.list.size() && ntfs_attr_lookup(0, nullptr, 0, false, 0, nullptr, 0, ctx, kPartition) == 0)
            ++found;
        // Every entry is at least 0x20 bytes, so list size / 0x20 bounds the entry count. The walk
        // must return no more attributes than that.
        EXPECT_LE(found, var.list.size() / 0x20) << var.what;
        ntfs_attr_put_search_ctx(ctx);

        ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, kPartition);
        ASSERT_NE(nullptr, na) << var.what;
        // Mapping must succeed despite the repeated entries, and the file reads back whole and
        // equal to its pattern.
        EXPECT_EQ(0, ntfs_attr_map_whole_runlist(na, kPartition)) << var.what;
        Bytes got(30000);
        EXPECT_EQ(30000, ntfs_attr_pread(na, 0, 30000, got.data(), kPartition)) << var.what;
        EXPECT_EQ(Pattern(30000, 4), got) << var.what;
        ntfs_attr_close(na);
        ntfs_inode_close(ni, kPartition);
    }
}

} // namespace
