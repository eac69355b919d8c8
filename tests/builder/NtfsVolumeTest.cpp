// The NTFS writer checked by reading its volumes back with a small reader of
// the test's own: fix-ups, runlists, indexes and the manifest must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/ByteView.h"
#include "platform/CodePage.h"
#include "tests/builder/NtfsAttributeListVolume.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/LinuxCommand.h"
#include "tests/support/TestPaths.h"

namespace {

// One attribute of a record as the helpers below see it: its type code, the byte offset of its
// header inside the record, and its name read from the UTF-16 units stored in the header.
struct Attr {
    uint32_t type = 0;
    size_t at = 0;
    std::u16string name;
};

// Walks the attribute headers in order, from the offset stored at 0x14 of the record header, and
// stops at the 0xFFFFFFFF end marker or when fewer than 8 bytes remain.
std::vector<Attr> Attributes(const std::vector<uint8_t>& rec) {
    plm::ByteView v(rec.data(), rec.size());
    std::vector<Attr> out;
    size_t at = v.u16(0x14);
    while (v.Has(at, 8) && v.u32(at) != 0xFFFFFFFF) {
        uint32_t len = v.u32(at + 4);
        // A zero length would never move `at` forward, so the walk would loop forever on a damaged
        // record.
        if (len == 0) break;
        Attr a;
        a.type = v.u32(at);
        a.at = at;
        // The name length in characters is at +9 and its offset, relative to the attribute, at
        // +10; a name of 4 characters at offset 0x18 reads u16s at +0x18, +0x1A, +0x1C and +0x1E.
        for (unsigned i = 0; i < v.u8(at + 9); ++i) a.name.push_back(static_cast<char16_t>(v.u16(at + v.u16(at + 10) + 2 * i)));
        out.push_back(a);
        at += len;
    }
    return out;
}

// Copies a resident attribute's value: its length is the u32 at +0x10 and its start is the u16 at
// +0x14, counted from the attribute header.
std::vector<uint8_t> Value(const std::vector<uint8_t>& rec, const Attr& a) {
    plm::ByteView v(rec.data(), rec.size());
    size_t off = a.at + v.u16(a.at + 0x14);
    return std::vector<uint8_t>(rec.begin() + off, rec.begin() + off + v.u32(a.at + 0x10));
}

// Decodes a non-resident attribute's runlist, which starts at the u16 offset at +0x20. Each run's
// LCN is a signed delta from the previous run's LCN. For example, header 0x21 with bytes 04 02 01
// gives 4 clusters at 0x0102. A following 0x21 04 00 FF gives a delta of -256, so that run is at
// 0x0002.
std::vector<tb::NtfsRun> Runs(const std::vector<uint8_t>& rec, const Attr& a) {
    plm::ByteView v(rec.data(), rec.size());
    size_t p = a.at + v.u16(a.at + 0x20);
    std::vector<tb::NtfsRun> out;
    int64_t lcn = 0;
    // A zero header byte ends the runlist.
    while (uint8_t h = v.u8(p)) {
        // The low nibble is the byte count of the length; the high nibble is the byte count of the
        // LCN delta. With no delta bytes the run is a hole, and the running LCN is left as it was.
        unsigned lb = h & 15, ob = h >> 4;
        uint64_t len = 0;
        v.UVar(p + 1, lb, len);
        tb::NtfsRun r{0, len, ob == 0};
        if (ob) {
            int64_t d = 0;
            v.SVar(p + 1 + lb, ob, d);
            lcn += d;
            r.lcn = static_cast<uint64_t>(lcn);
        }
        out.push_back(r);
        p += 1 + lb + ob;
    }
    return out;
}

// Returns the first attribute with this type and exactly this name. The default empty name selects
// an unnamed attribute, such as the file's main $DATA (0x80), rather than a named stream.
const Attr* Find(const std::vector<Attr>& attrs, uint32_t type, const std::u16string& name = u"") {
    for (auto& a : attrs)
        if (a.type == type && a.name == name) return &a;
    return nullptr;
}

// In a $FILE_NAME value the name length in characters is at 0x40, the namespace byte at 0x41, and
// the UTF-16LE name starts at 0x42.
std::u16string FileNameOf(const std::vector<uint8_t>& value) {
    std::u16string s;
    for (unsigned i = 0; i < value[0x40]; ++i) s.push_back(static_cast<char16_t>(value[0x42 + 2 * i] | value[0x43 + 2 * i] << 8));
    return s;
}

// Reads a volume written at `base` bytes of an image.
class Reader {
public:
    // Keeps references to the image and the volume, so both must outlive the reader. `base` is the
    // volume's byte offset inside the image; it is nonzero when the volume sits in a partition.
    Reader(const tb::SparseImage& img, const tb::NtfsVolume& vol, uint64_t base = 0)
        : m_img(img), m_vol(vol), m_base(base) {}

    // Returns the record as it lies on disk, with the fix-up still applied. The volume's
    // RecordOffset accounts for where each $MFT run lies.
    std::vector<uint8_t> RawRecord(uint64_t r) const {
        return m_img.Read(m_base + m_vol.RecordOffset(r), m_vol.Options().recordSize);
    }
    // Undoes the fix-up. A failed check is reported as a test failure, but the bytes are still
    // returned so the test can go on.
    std::vector<uint8_t> Record(uint64_t r) const {
        auto b = RawRecord(r);
        EXPECT_TRUE(tb::NtfsVolume::UnprotectBlock(b)) << "record " << r;
        return b;
    }
    // Joins the runs' clusters, with holes as zeros, then cuts or pads the result to `size`. For
    // example, 3 runs of one 1 KiB cluster for a size of 2500 read 3072 bytes and keep 2500.
    std::vector<uint8_t> Clusters(const std::vector<tb::NtfsRun>& runs, uint64_t size) const {
        std::vector<uint8_t> out;
        uint64_t cb = m_vol.ClusterBytes();
        for (auto& r : runs) {
            if (r.sparse) out.resize(out.size() + r.length * cb, 0);
            else {
                auto b = m_img.Read(m_base + r.lcn * cb, static_cast<size_t>(r.length * cb));
                out.insert(out.end(), b.begin(), b.end());
            }
        }
        out.resize(static_cast<size_t>(size));
        return out;
    }
    // Reads the bit for `lcn` in $Bitmap (record 6), at bit lcn % 8 of byte lcn / 8; lcn 1000 is
    // bit 0 of byte 125. Only the first run of $Bitmap is read, so that byte must fall inside it.
    bool ClusterInUse(uint64_t lcn) const {
        auto rec = Record(6);
        auto runs = Runs(rec, *Find(Attributes(rec), 0x80));
        auto byte = m_img.Read(m_base + runs[0].lcn * m_vol.ClusterBytes() + lcn / 8, 1);
        return byte[0] >> (lcn % 8) & 1;
    }
    // All names of a folder's index, in index order (B+ tree walked in order).
    std::vector<std::u16string> IndexNames(uint64_t folder) const {
        auto rec = Record(folder);
        auto attrs = Attributes(rec);
        // The folder's $INDEX_ROOT is the one named $I30; a folder without it yields no names.
        const Attr* root = Find(attrs, 0x90, u"$I30");
        EXPECT_NE(root, nullptr);
        if (!root) return {};
        auto v = Value(rec, *root);
        std::vector<uint8_t> alloc;
        // The index block size is stored at offset 8 of the root's value. Walk needs it to cut
        // INDX blocks out of the allocation.
        uint32_t bs = plm::ByteView(v.data(), v.size()).u32(8);
        if (const Attr* ia = Find(attrs, 0xA0, u"$I30")) {
            plm::ByteView rv(rec.data(), rec.size());
            // The whole $INDEX_ALLOCATION is read into memory, up to its real size at +0x30, so
            // Walk can slice blocks out of it by VCN.
            alloc = Clusters(Runs(rec, *ia), rv.u64(ia->at + 0x30));
        }
        std::vector<std::u16string> names;
        // The root's node header starts at 0x10 of its value.
        Walk(v, 0x10, alloc, bs, names, 0);
        return names;
    }

private:
    // Visits a node in order: each entry's subnode is walked before the entry's own key, which
    // gives collation order across the levels of the B+ tree. The depth limit stops a looping
    // tree. A failed ASSERT leaves only this call.
    void Walk(const std::vector<uint8_t>& node, size_t header, const std::vector<uint8_t>& alloc, uint32_t bs,
              std::vector<std::u16string>& names, int depth) const {
        ASSERT_LT(depth, 8);
        plm::ByteView v(node.data(), node.size());
        // The node header gives the offset of the first entry and the end of the used bytes, both
        // counted from the header itself.
        size_t p = header + v.u32(header), end = header + v.u32(header + 4);
        while (p < end) {
            uint16_t len = v.u16(p + 8);
            uint32_t flags = v.u32(p + 12);
            if (flags & 1) {
                // Entry flag 1 means the entry has a subnode, whose VCN is held in the entry's
                // last 8 bytes.
                uint64_t vcn = v.u64(p + len - 8);
                // VCNs count clusters when a block is at least one cluster, else 512-byte units.
                // With 8 KiB clusters and 4 KiB blocks, VCN 8 maps to byte 4096.
                uint64_t unit = bs >= m_vol.ClusterBytes() ? m_vol.ClusterBytes() : 512;
                size_t off = static_cast<size_t>(vcn * unit);
                ASSERT_LE(off + bs, alloc.size());
                std::vector<uint8_t> block(alloc.begin() + off, alloc.begin() + off + bs);
                ASSERT_TRUE(block[0] == 'I' && block[1] == 'N' && block[2] == 'D' && block[3] == 'X');
                ASSERT_TRUE(tb::NtfsVolume::UnprotectBlock(block));
                // Each INDX block stores its own VCN at 0x10, and that must match the VCN that
                // pointed to it. The block's node header is at 0x18.
                EXPECT_EQ(plm::ByteView(block.data(), block.size()).u64(0x10), vcn);
                Walk(block, 0x18, alloc, bs, names, depth + 1);
            }
            // Flag 2 marks the closing entry, which carries no key; it can still have a subnode,
            // which is walked just above.
            if (flags & 2) break;
            // The key is a $FILE_NAME value that starts 16 bytes into the entry; its length is the
            // u16 at +10.
            names.push_back(FileNameOf(std::vector<uint8_t>(node.begin() + p + 16, node.begin() + p + 16 + v.u16(p + 10))));
            p += len;
        }
    }

    const tb::SparseImage& m_img;
    const tb::NtfsVolume& m_vol;
    uint64_t m_base;
};

using tb::Pattern;

class NtfsVolumeTest : public ::testing::Test {
protected:
    // Each test writes its image under a scratch folder of its own.
    std::string Image(const char* name) { return tst::ScratchFolder("ntfs-builder") + "\\" + name; }
};

TEST_F(NtfsVolumeTest, BootSectorMftRunsMirrorAndLabel) {
    tb::NtfsOptions o;
    o.label = "Data 数据";
    // Four $MFT runs of different sizes; the writer places them alternately above and below, so at
    // least one run offset is negative.
    o.mftRunRecords = {32, 48, 40, 24};
    tb::NtfsVolume vol(o);
    tb::SparseImage img(Image("geometry.img"), o.totalSectors * 512);
    vol.Write(img);

    auto boot = img.ReadSector(0);
    plm::ByteView b(boot.data(), boot.size());
    EXPECT_TRUE(b.Matches(3, "NTFS    ", 8));
    EXPECT_EQ(b.u16(0x0B), 512);
    EXPECT_EQ(b.u8(0x0D), 8);
    // The count excludes the last sector, which holds the backup boot sector checked below.
    EXPECT_EQ(b.u64(0x28), o.totalSectors - 1);
    EXPECT_EQ(b.u32(0x40), 0xF6u);  // 2^10-byte records, smaller than a cluster
    EXPECT_EQ(b.u64(0x30), vol.MftRuns()[0].lcn);
    EXPECT_EQ(b.u64(0x38), vol.MftMirrCluster());
    EXPECT_EQ(img.ReadSector(o.totalSectors - 1), boot);  // the backup

    Reader rd(img, vol);
    // $MFT describes its own runs, one of them lies below the one before it
    auto mft = rd.Record(0);
    auto runs = Runs(mft, *Find(Attributes(mft), 0x80));
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_TRUE(runs == vol.MftRuns());
    bool down = false;
    // Checks that at least one run starts below the run before it.
    for (size_t i = 1; i < runs.size(); ++i) down |= runs[i].lcn < runs[i - 1].lcn;
    EXPECT_TRUE(down);
    EXPECT_EQ(vol.MftRecordCount(), 32u + 48 + 40 + 24);

    // every record, free ones too, carries the fix-up on each sector
    for (uint64_t r = 0; r < vol.MftRecordCount(); ++r) {
        auto raw = rd.RawRecord(r);
        ASSERT_TRUE(raw[0] == 'F' && raw[1] == 'I' && raw[2] == 'L' && raw[3] == 'E') << r;
        // The update sequence number is stored in the last two bytes of every 512-byte stride; a
        // 1024-byte record has them at 510 and 1022.
        for (size_t s = 510; s < raw.size(); s += 512) EXPECT_EQ(raw[s] | raw[s + 1] << 8, o.updateSequenceNumber);
        EXPECT_TRUE(tb::NtfsVolume::UnprotectBlock(raw)) << r;
        // Offset 0x2C of the record header holds the record's own number.
        EXPECT_EQ(plm::ByteView(raw.data(), raw.size()).u32(0x2C), r);
    }
    // $MFTMirr holds the first records as written
    auto mirror = img.Read(vol.MftMirrCluster() * vol.ClusterBytes(), 4 * o.recordSize);
    for (uint64_t r = 0; r < 4; ++r)
        EXPECT_TRUE(std::equal(mirror.begin() + r * o.recordSize, mirror.begin() + (r + 1) * o.recordSize,
                               rd.RawRecord(r).begin()));
    auto volume = rd.Record(3);
    auto label = Value(volume, *Find(Attributes(volume), 0x60));
    std::u16string text;
    // $VOLUME_NAME holds the label as UTF-16LE with no terminator, so it is read in pairs of
    // bytes.
    for (size_t i = 0; i + 1 < label.size(); i += 2) text.push_back(static_cast<char16_t>(label[i] | label[i + 1] << 8));
    EXPECT_EQ(text, u"Data 数据");
}

TEST_F(NtfsVolumeTest, EntriesNamesAndIndexes) {
    tb::NtfsVolume vol;
    auto docs = vol.AddFolder(tb::NtfsVolume::kRoot, "Docs");
    auto gone = vol.AddFolder(tb::NtfsVolume::kRoot, "Gone", {.deleted = true});
    auto inGone = vol.AddFile(gone, "inside.txt", Pattern(10, 1), {.deleted = true});
    auto a = vol.AddFile(docs, "a.txt", Pattern(20, 2), {.nameSpace = tb::NtfsNamespace::Win32});
    auto longName = vol.AddFile(docs, "A long name.text", Pattern(30, 3), {.dosName = "ALONGN~1.TEX"});
    auto dosOnly = vol.AddFile(docs, "SHORT.TXT", {}, {.nameSpace = tb::NtfsNamespace::Dos});
    auto delFile = vol.AddFile(docs, "deleted.bin", Pattern(40, 4), {.deleted = true});
    auto orphan = vol.AddFile(900, "orphan.dat", Pattern(5, 5), {.deleted = true});
    // enough names to push the folder into INDX blocks over two levels
    auto big = vol.AddFolder(tb::NtfsVolume::kRoot, "big");
    std::vector<std::u16string> bigNames;
    for (int i = 0; i < 700; ++i) {
        // 7919 shares no factor with 1000, so the 700 numbers are all different and come in a
        // scrambled order that the index must sort.
        std::string n = "file number " + std::to_string(i * 7919 % 1000) + " of a folder with many.txt";
        vol.AddFile(big, n, {}, {.nameSpace = tb::NtfsNamespace::Win32});
        bigNames.push_back(plm::ToUtf16(n, plm::CodePage::Ansi));
    }
    tb::SparseImage img(Image("entries.img"), vol.Options().totalSectors * 512);
    vol.Write(img);
    Reader rd(img, vol);

    auto flags = [&](uint64_t r) { return plm::ByteView(rd.Record(r).data(), 64).u16(0x16); };
    // Header flags: bit 1 means in use and bit 2 means folder. A live folder gives 3, a deleted
    // folder 2, a deleted file 0 and a live file 1.
    EXPECT_EQ(flags(docs), 3);
    EXPECT_EQ(flags(gone), 2);
    EXPECT_EQ(flags(inGone), 0);
    EXPECT_EQ(flags(a), 1);

    // names, namespaces and parent references
    auto rec = rd.Record(longName);
    std::vector<std::pair<std::u16string, int>> names;
    for (auto& at : Attributes(rec))
        if (at.type == 0x30) {
            auto v = Value(rec, at);
            names.emplace_back(FileNameOf(v), v[0x41]);
            // The parent reference packs Docs' record number with sequence 1 in the top 16 bits.
            EXPECT_EQ(plm::ByteView(v.data(), v.size()).u64(0), docs | uint64_t(1) << 48);
        }
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], std::make_pair(std::u16string(u"A long name.text"), 1));
    EXPECT_EQ(names[1], std::make_pair(std::u16string(u"ALONGN~1.TEX"), 2));
    auto root = rd.Record(tb::NtfsVolume::kRoot);
    auto rootName = Value(root, *Find(Attributes(root), 0x30));
    // The root is its own parent, with record 5 and sequence 5.
    EXPECT_EQ(plm::ByteView(rootName.data(), rootName.size()).u64(0), 5 | uint64_t(5) << 48);
    EXPECT_EQ(plm::ByteView(rd.Record(gone).data(), 64).u16(0x10), 2);  // sequence moved on at deletion
    auto og = Value(rd.Record(inGone), *Find(Attributes(rd.Record(inGone)), 0x30));
    EXPECT_EQ(plm::ByteView(og.data(), og.size()).u64(0), gone | uint64_t(1) << 48);

    // indexes: live entries only, in collation order
    auto docNames = rd.IndexNames(docs);
    // Collation compares upper-cased names, character by character. "A LONG…" comes before "A.TXT"
    // because a space (0x20) is below '.' (0x2E), and "A.TXT" comes before "ALONGN~1" because '.'
    // is below 'L'. The DOS name is an entry of its own, and the deleted file is absent.
    std::vector<std::u16string> want = {u"A long name.text", u"a.txt", u"ALONGN~1.TEX", u"SHORT.TXT"};
    EXPECT_EQ(docNames, want);
    auto rootNames = rd.IndexNames(tb::NtfsVolume::kRoot);
    EXPECT_NE(std::find(rootNames.begin(), rootNames.end(), u"Docs"), rootNames.end());
    EXPECT_NE(std::find(rootNames.begin(), rootNames.end(), u"$MFT"), rootNames.end());
    EXPECT_EQ(std::find(rootNames.begin(), rootNames.end(), u"Gone"), rootNames.end());
    auto bigIndex = rd.IndexNames(big);
    auto sorted = bigNames;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(bigIndex, sorted);  // plain ASCII lower case: code order is collation order
    // The manifest records the byte offset of the first INDX block only for folders whose index
    // left the record.
    EXPECT_NE(vol.Entry(big).firstIndexBlock, 0u);

    // the manifest
    EXPECT_EQ(vol.Entry(inGone).path, "Gone\\inside.txt");
    EXPECT_TRUE(vol.Entry(inGone).deleted);
    // Record 900 is not in the manifest, so the path starts with "?900\".
    EXPECT_EQ(vol.Entry(orphan).path, "?900\\orphan.dat");
    EXPECT_EQ(vol.Entry(delFile).data, Pattern(40, 4));
    EXPECT_EQ(vol.Entry(dosOnly).nameSpace, tb::NtfsNamespace::Dos);
    // Nine entries are added by name above (Docs, Gone, inside.txt, a.txt, the long name,
    // SHORT.TXT, deleted.bin, orphan.dat and big), plus the 700 files.
    EXPECT_EQ(vol.Manifest().size(), 9u + 700);
}

TEST_F(NtfsVolumeTest, DataLayoutsAndClusterBitmap) {
    tb::NtfsOptions o;
    o.sectorsPerCluster = 2;  // 1 KiB clusters
    tb::NtfsVolume vol(o);
    // Under Auto, 101 bytes fit in the record, so the data is stored resident.
    auto res = vol.AddFile(5, "res.dat", Pattern(101, 1));
    auto contig = vol.AddFile(5, "contig.dat", Pattern(3801, 2));
    auto frag = vol.AddFile(5, "frag.dat", Pattern(5000, 3), {.layout = tb::NtfsLayout::Fragmented, .fragments = 3});
    auto sparse = vol.AddFile(5, "sparse.dat", Pattern(9000, 4), {.layout = tb::NtfsLayout::Sparse, .sparseClusters = 2});
    // Only 2048 bytes are stored; the declared 5 GiB is reached with a trailing sparse run.
    auto huge = vol.AddFile(5, "huge.bin", Pattern(2048, 5), {.declaredSize = 5ull << 30});
    auto del = vol.AddFile(5, "del.dat", Pattern(4000, 6), {.deleted = true, .layout = tb::NtfsLayout::Contiguous});
    tb::SparseImage img(Image("layouts.img"), o.totalSectors * 512);
    vol.Write(img);
    Reader rd(img, vol);

    EXPECT_TRUE(vol.Entry(res).resident);
    auto rr = rd.Record(res);
    EXPECT_EQ(Value(rr, *Find(Attributes(rr), 0x80)), Pattern(101, 1));

    for (uint64_t r : {contig, frag, sparse, huge, del}) {
        const auto& e = vol.Entry(r);
        auto rec = rd.Record(r);
        const Attr* data = Find(Attributes(rec), 0x80);
        ASSERT_NE(data, nullptr);
        // Byte +8 of an attribute header is the non-resident flag; +0x30 is the real data size.
        EXPECT_EQ(rec[data->at + 8], 1);
        EXPECT_EQ(plm::ByteView(rec.data(), rec.size()).u64(data->at + 0x30), e.size);
        auto runs = Runs(rec, *data);
        EXPECT_TRUE(runs == e.runs) << r;
        // Data of 1 MiB or more is not read back, which keeps the 5 GiB file out of memory.
        if (e.size < (1u << 20)) {
            EXPECT_EQ(rd.Clusters(runs, e.size), e.data) << r;
        }
        for (auto& run : runs) {
            if (!run.sparse) {
                // Clusters of a deleted file must read as free in $Bitmap, and those of a live
                // file as used.
                EXPECT_EQ(rd.ClusterInUse(run.lcn), !e.deleted) << r;
            }
        }
    }
    auto fr = vol.Entry(frag).runs;
    ASSERT_EQ(fr.size(), 3u);
    EXPECT_LT(fr[1].lcn, fr[0].lcn);  // a negative run offset
    auto sp = vol.Entry(sparse).runs;
    EXPECT_TRUE(sp[1].sparse);
    // With two 1 KiB clusters per stored run, bytes 0 to 2047 are data and the first hole starts
    // at byte 2048.
    EXPECT_EQ(vol.Entry(sparse).data[2048], 0);  // the hole reads as zeros
    EXPECT_EQ(vol.Entry(huge).size, 5ull << 30);
    EXPECT_TRUE(vol.Entry(huge).runs.back().sparse);
}

TEST_F(NtfsVolumeTest, FourKibRecordsInAPartition) {
    tb::NtfsOptions o;
    o.sectorsPerCluster = 1;  // records larger than clusters
    o.recordSize = 4096;
    o.totalSectors = 40000;
    o.mftRunRecords = {20, 20};
    tb::NtfsVolume vol(o);
    auto f = vol.AddFile(5, "four.txt", Pattern(2500, 9));
    const uint64_t start = 2048;
    // The image leaves 2048 sectors ahead of the volume and 100 spare sectors after it.
    tb::SparseImage img(Image("part.img"), (start + o.totalSectors + 100) * 512);
    tb::MbrDisk().Primary(0, 0x07, start, o.totalSectors).Write(img);
    vol.Write(img, start);

    auto boot = img.ReadSector(start);
    plm::ByteView b(boot.data(), boot.size());
    EXPECT_EQ(b.u32(0x40), 8u);  // clusters per record
    // Offset 0x1C is the count of hidden sectors, which here is the partition's first sector.
    EXPECT_EQ(b.u32(0x1C), start);
    // The reader takes a byte offset, so the sector count is multiplied by 512.
    Reader rd(img, vol, start * 512);
    auto rec = rd.Record(f);
    EXPECT_EQ(rec.size(), 4096u);
    EXPECT_EQ(plm::ByteView(rec.data(), rec.size()).u16(6), 9);  // 8 strides + the sequence number
    EXPECT_EQ(Value(rec, *Find(Attributes(rec), 0x80)), Pattern(2500, 9));  // resident across strides
}

TEST_F(NtfsVolumeTest, PatchesSeeTheRecordBeforeOrAfterTheFixup) {
    tb::NtfsVolume vol;
    auto f = vol.AddFile(5, "x.txt", Pattern(8, 1));
    // Offset 0x3FE is the last stride's slot for the sequence number. Patched before the fix-up,
    // the byte goes into the update sequence array, and the reader's unprotect puts it back.
    vol.PatchRecord(f, [](std::vector<uint8_t>& r) { r[0x3FE] = 0xAB; }, false);
    auto g = vol.AddFile(5, "y.txt", Pattern(8, 1));
    // Patched after the fix-up, the slot no longer matches the sequence number, so the check below
    // must fail.
    vol.PatchRecord(g, [](std::vector<uint8_t>& r) { r[0x3FE] ^= 0xFF; }, true);  // a torn sector
    tb::SparseImage img(Image("patch.img"), vol.Options().totalSectors * 512);
    vol.Write(img);
    Reader rd(img, vol);
    EXPECT_EQ(rd.Record(f)[0x3FE], 0xAB);
    auto torn = rd.RawRecord(g);
    EXPECT_FALSE(tb::NtfsVolume::UnprotectBlock(torn));
}

// The pieces of a $DATA that an attribute list names, read back from the
// records it points at, join into the runs the builder placed; extension
// records name their base record.
TEST_F(NtfsVolumeTest, AttributeListsNameThePiecesOfTheData) {
    tb::NtfsVolume vol(tb::FragmentedMftOptions());
    const tb::AttributeListFiles files = tb::AddAttributeListFiles(vol);
    tb::SparseImage img(Image("attrlist.img"), vol.Options().totalSectors * 512);
    vol.Write(img);
    Reader rd(img, vol);

    // Each case gives a record that holds an $ATTRIBUTE_LIST, the runs its $DATA pieces must join
    // into, how many records other than the base hold pieces, and whether the base keeps a piece
    // itself. Record 0, the $MFT, keeps the first piece.
    struct Case { uint64_t base; std::vector<tb::NtfsRun> runs; size_t extensions; bool baseKeepsData; };
    const Case cases[] = {
        {0, vol.MftRuns(), 4, true},
        {files.extended, vol.Entry(files.extended).runs, 5, false},
        {files.listInClusters, vol.Entry(files.listInClusters).runs, 3, false},
        {files.deleted, vol.Entry(files.deleted).runs, 2, false},
    };
    EXPECT_EQ(vol.MftRuns().size(), 48u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        auto rec = rd.Record(c.base);
        auto attrs = Attributes(rec);
        const Attr* list = Find(attrs, 0x20);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(Find(attrs, 0x80) != nullptr, c.baseKeepsData);
        std::vector<uint8_t> bytes;
        // A non-resident list is read from its clusters, up to its real size at +0x30.
        if (rec[list->at + 8]) bytes = rd.Clusters(Runs(rec, *list), plm::ByteView(rec.data(), rec.size()).u64(list->at + 0x30));
        else bytes = Value(rec, *list);
        plm::ByteView lv(bytes.data(), bytes.size());
        std::vector<tb::NtfsRun> joined;
        std::vector<uint64_t> others;
        // Each list entry has its type at 0, its length at +4, its lowest VCN at +8 and the
        // holding record's reference at +0x10. The length must be at least 0x1A, which also keeps
        // the loop moving forward.
        for (size_t at = 0; at < bytes.size(); at += lv.u16(at + 4)) {
            ASSERT_GE(lv.u16(at + 4), 0x1A);
            if (lv.u32(at) != 0x80) continue;
            const uint64_t holder = lv.u64(at + 0x10) & 0xFFFFFFFFFFFFull;
            if (holder != c.base) others.push_back(holder);
            auto piece = rd.Record(holder);
            // Offset 0x20 of a record header names the base record: 0 in the base itself, and the
            // base's number in an extension record.
            EXPECT_EQ(plm::ByteView(piece.data(), piece.size()).u64(0x20) & 0xFFFFFFFFFFFFull, holder == c.base ? 0 : c.base);
            const auto pieceAttrs = Attributes(piece);
            const Attr* data = Find(pieceAttrs, 0x80);
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(plm::ByteView(piece.data(), piece.size()).u64(data->at + 0x10), lv.u64(at + 8));  // lowest VCN
            uint64_t vcn = 0;
            for (auto& r : joined) vcn += r.length;
            // The pieces must follow each other with no gap: each starts at the sum of the lengths
            // joined so far.
            EXPECT_EQ(lv.u64(at + 8), vcn);
            for (auto& r : Runs(piece, *data)) joined.push_back(r);
        }
        EXPECT_EQ(others.size(), c.extensions);
        EXPECT_TRUE(joined == c.runs);
    }
    EXPECT_EQ(vol.Entry(files.extended).extensionRecords.size(), 5u);
    EXPECT_FALSE(vol.Entry(files.listInClusters).attributeListRuns.empty());
    // The $MFT's runlist pieces sit in records 16 to 19, in VCN order.
    EXPECT_EQ(vol.MftExtensionRecords(), (std::vector<uint64_t>{16, 17, 18, 19}));
}

// sleuthkit's fls and icat (read-only) read the attribute-list volume as the
// builder meant it: every file listed by its path, every file's bytes and the
// whole $MFT, whose later runs only the extension records name.
TEST_F(NtfsVolumeTest, SleuthkitReadsTheAttributeListVolume) {
    tb::NtfsVolume vol(tb::FragmentedMftOptions());
    tb::AddAttributeListFiles(vol);
    const std::string path = Image("attrlist-tsk.img");
    {
        // The image is opened in an inner scope, so it is closed before the shell commands read
        // the file.
        tb::SparseImage img(path, vol.Options().totalSectors * 512);
        vol.Write(img);
    }
    // The path is quoted for the shell.
    const std::string image = "'" + tst::LinuxPath(path) + "'";
    // One shell for every reader run: the listing, the whole $MFT and each
    // file's bytes held against a copy of what the builder wrote.
    std::vector<std::string> commands = {"command -v fls icat", "fls -r -p " + image,
                                         "icat " + image + " 0 | wc -c"};
    for (const tb::NtfsManifestEntry& e : vol.Manifest()) {
        if (e.folder) continue;
        // Each file's expected bytes are written next to the image, with the record number added
        // as a suffix.
        const std::string expect = path + "." + std::to_string(e.record);
        std::ofstream(expect, std::ios::binary).write(reinterpret_cast<const char*>(e.data.data()),
                                                     static_cast<std::streamsize>(e.data.size()));
        commands.push_back("icat " + image + " " + std::to_string(e.record) + " | cmp - '" + tst::LinuxPath(expect) +
                           "' && echo same");
    }
    const std::vector<std::string> outs = tst::RunLinuxCommands(commands);
    ASSERT_NE(outs[0], "<no shell>");
    const std::string& listing = outs[1];
    // Record 0 read through icat is the whole $MFT: its record count times the record size.
    EXPECT_EQ(outs[2], std::to_string(vol.MftRecordCount() * vol.Options().recordSize) + "\n");
    size_t files = 0;
    for (const tb::NtfsManifestEntry& e : vol.Manifest()) {
        std::string want = e.path;
        std::replace(want.begin(), want.end(), '\\', '/');
        // The listing shows each path after a tab, and that line must carry " <record>-" to the
        // left of the path.
        const std::string line = " " + std::to_string(e.record) + "-";
        const size_t at = listing.find("\t" + want + "\n");
        ASSERT_NE(at, std::string::npos) << want << "\n" << listing;
        EXPECT_NE(listing.rfind(line, at), std::string::npos) << want;
        // The record number must lie after the newline that ends the line before, so that it
        // belongs to the same line as the path.
        EXPECT_GT(listing.rfind(line, at), listing.rfind('\n', at - 1)) << want;
        if (e.folder) continue;
        // `files` counts only non-folders, just as the commands were pushed, so it picks the
        // matching comparison output.
        EXPECT_EQ(outs[3 + files], "same\n") << want;
        ++files;
    }
    EXPECT_EQ(files, 5u);
}

} // namespace
