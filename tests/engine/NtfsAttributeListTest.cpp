// Attribute lists in the NTFS scans and writers: an $MFT in 48 runs whose
// record 0 keeps the later pieces of its runlist in extension records is read
// whole by the quick and the full partition scan, files whose data lies in
// extension records come back whole, and damaged lists end cleanly with what
// can be read.
#include <gtest/gtest.h>

#include <functional>

#include "engine/NtfsRunlists.h"
#include "engine/OutputPaths.h"
#include "engine/RecoveryWriters.h"
#include "engine/ScanFilter.h"
#include "platform/ByteView.h"
#include "tests/builder/NtfsAttributeListVolume.h"
#include "tests/engine/LostNtfsFixture.h"
#include "tests/engine/RecoverFixture.h"

namespace {

using rect::Bytes;

class NtfsAttributeLists : public ntfst::LostNtfsFixture {
protected:
    void SetUp() override {
        LostNtfsFixture::SetUp();
        root = rect::MakeOutputRoot(dir);
    }

    // The full partition scan of the volume written at `start` of disk 0.
    void ScanOnDisk(tb::NtfsVolume& vol, uint64_t start) {
        {
            tb::SparseImage img(dir + "\\disk.img", (start + vol.Options().totalSectors + 64) * 512);
            tb::MbrDisk().Primary(0, 0x07, start, vol.Options().totalSectors).Write(img);
            vol.Write(img, start);
        }
        Install(tb::DiskMapFile().Disk(0, "disk.img", true));
        LostScan(start, "Data");
    }

    // Ticks every file, runs `start`'s writer and gives each file's output by its tree path.
    template <class Start>
    std::map<std::string, Bytes> RecoverAll(Start start, rect::WriterRun& run) {
        rect::CheckAllFiles(engine->m_pNtfsHolder);
        uint64_t total = 0;
        auto paths = Paths();
        for (auto& [path, n] : paths)
            if (n->nAttribute == kAttrFile) total += n->qwSize;
        run.Run(*engine, start, root, total);
        EXPECT_TRUE(run.ended);
        std::map<std::string, Bytes> out;
        for (auto& [path, n] : paths) {
            if (n->nAttribute != kAttrFile) continue;
            std::string folder, file;
            MakeNtfsOutputPath(n, root.c_str(), folder, file);
            out[path] = rect::ReadAll(file);
        }
        return out;
    }

    std::string root;
};

uint64_t MftRecords(const MftExtent* head) {
    uint64_t n = 0;
    for (const MftExtent* e = head->pNextExtent; e; e = e->pNextExtent) n += e->nLastRecord - e->nFirstRecord + 1;
    return n;
}

// The quick scan reads all 784 records of the $MFT's 48 runs (the last 40 runs
// are named only by the extension records) and lists the deleted files with
// their whole size; the writer gives every byte of them.
TEST_F(NtfsAttributeLists, QuickScanReadsTheWholeMftAndRecoversFilesInPieces) {
    tb::NtfsVolume vol(tb::FragmentedMftOptions());
    const tb::AttributeListFiles files = tb::AddAttributeListFiles(vol);
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    EXPECT_EQ(MftRecords(engine->m_pMftExtents), vol.MftRecordCount());
    EXPECT_EQ(MftTableSlotCount(engine->m_pMftTable), vol.MftRecordCount());

    auto paths = Paths();
    for (uint64_t r : {files.deleted, files.late[1]}) {
        const tb::NtfsManifestEntry& e = vol.Entry(r);
        ASSERT_TRUE(paths.count(e.path)) << e.path;
        EXPECT_EQ(paths[e.path]->qwSize, e.size) << e.path;
    }
    rect::WriterRun run;
    auto out = RecoverAll([this](auto... a) { return engine->StartNtfsRecovery(a...); }, run);
    EXPECT_EQ(run.failed, 0u);
    EXPECT_EQ(out.size(), 2u);
    for (uint64_t r : {files.deleted, files.late[1]}) {
        EXPECT_TRUE(out[vol.Entry(r).path] == vol.Entry(r).data) << r;
    }
}

// The full partition scan lists every file, live and deleted, whatever holds
// its data (extension records, a list in clusters of its own, a record in
// the $MFT's last run), with its whole size; the writer and the preview give
// every byte.
TEST_F(NtfsAttributeLists, PartitionScanFindsAndRecoversEveryFile) {
    tb::NtfsVolume vol(tb::FragmentedMftOptions());
    const tb::AttributeListFiles files = tb::AddAttributeListFiles(vol);
    ScanOnDisk(vol, 2048);
    EXPECT_EQ(MftRecords(engine->m_pMftExtents), vol.MftRecordCount());

    auto paths = Paths();
    size_t listed = 0;
    for (const tb::NtfsManifestEntry& e : vol.Manifest()) {
        ASSERT_TRUE(paths.count(e.path)) << e.path;
        EXPECT_EQ(paths[e.path]->qwSize, e.size) << e.path;
        ++listed;
    }
    EXPECT_EQ(listed, 6u);
    rect::WriterRun run;
    auto out = RecoverAll([this](auto... a) { return engine->StartLostNtfsRecover(a...); }, run);
    EXPECT_EQ(run.failed, 0u);
    for (const tb::NtfsManifestEntry& e : vol.Manifest()) {
        if (!e.folder) {
            EXPECT_TRUE(out[e.path] == e.data) << e.path;
        }
    }

    const std::string preview = MakePreviewFilePath("bin");
    ASSERT_EQ(2, engine->ExtractLostNtfsFile(preview, files.listInClusters, vol.Entry(files.listInClusters).size));
    EXPECT_TRUE(rect::ReadAll(preview) == vol.Entry(files.listInClusters).data);
}


// The attribute list of a record as the builder wrote it (resident), and its
// entries of $DATA, for the damage below.
struct ListEdit {
    std::vector<uint8_t>& rec;
    size_t value = 0;        // offset of the list's value in the record
    size_t valueLengthAt = 0;
    std::vector<size_t> data;  // offsets of the $DATA entries in the record

    explicit ListEdit(std::vector<uint8_t>& r) : rec(r) {
        plm::ByteView v(rec.data(), rec.size());
        for (size_t at = v.u16(0x14); v.u32(at) != 0xFFFFFFFF && v.u32(at + 4); at += v.u32(at + 4)) {
            if (v.u32(at) != 0x20) continue;
            value = at + v.u16(at + 0x14);
            valueLengthAt = at + 0x10;
            const size_t end = value + v.u32(at + 0x10);
            for (size_t e = value; e < end; e += v.u16(e + 4))
                if (v.u32(e) == 0x80) data.push_back(e);
            return;
        }
        ADD_FAILURE() << "no attribute list";
    }
    void Record(size_t k, uint64_t record) { tb::PutU64(rec, data.at(k) + 0x10, record | uint64_t(1) << 48); }
};

// Damaged lists and extension records: the writer ends, the file comes out
// as far as its pieces can be joined (never with bytes from elsewhere), and
// the file beside it, with lists of its own, comes back whole.
TEST_F(NtfsAttributeLists, DamagedListsEndWithWhatCanBeRead) {
    struct Case {
        const char* what;
        bool onExtension;  // the patch is on the victim's second extension record, not its base
        std::function<void(std::vector<uint8_t>&, uint64_t base, uint64_t otherExtension)> patch;
    };
    const Case cases[] = {
        {"a piece in another file's extension record", false,
         [](auto& r, uint64_t, uint64_t other) { ListEdit(r).Record(2, other); }},
        {"a piece in the base record, which holds none", false,
         [](auto& r, uint64_t base, uint64_t) { ListEdit(r).Record(1, base); }},
        {"every piece in the first extension record", false,
         [](auto& r, uint64_t, uint64_t) {
             ListEdit l(r);
             const uint64_t first = plm::ByteView(r.data(), r.size()).u64(l.data[0] + 0x10) & 0xFFFFFFFFFFFFull;
             for (size_t k = 1; k < l.data.size(); ++k) l.Record(k, first);
         }},
        {"a record past the $MFT", false, [](auto& r, uint64_t, uint64_t) { ListEdit(r).Record(1, 0xFFFFFFFFFFFFull); }},
        {"a list cut inside an entry", false,
         [](auto& r, uint64_t, uint64_t) {
             ListEdit l(r);
             tb::PutU32(r, l.valueLengthAt, static_cast<uint32_t>(l.data[3] + 10 - l.value));
         }},
        {"an entry of length 0", false, [](auto& r, uint64_t, uint64_t) { tb::PutU16(r, ListEdit(r).data[2] + 4, 0); }},
        {"a name past its entry", false, [](auto& r, uint64_t, uint64_t) { r[ListEdit(r).data[2] + 6] = 200; }},
        {"an extension record of another base", true,
         [](auto& r, uint64_t, uint64_t other) { tb::PutU64(r, 0x20, other); }},
        {"an extension record that is no FILE record", true, [](auto& r, uint64_t, uint64_t) { tb::PutText(r, 0, "BAAD"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        tb::NtfsVolume vol;
        tb::NtfsEntryOptions o = ntfst::Deleted(tb::NtfsLayout::Fragmented);
        o.fragments = 40;
        o.dataExtensionRecords = 4;
        const uint64_t victim = vol.AddFile(5, "victim.bin", rect::Pattern(50 * 4096, 1), o);
        o.dataExtensionRecords = 2;
        const uint64_t other = vol.AddFile(5, "other.bin", rect::Pattern(30 * 4096 + 9, 2), o);
        const uint64_t otherExtension = other + 1;  // the extension records follow their base
        const uint64_t patched = c.onExtension ? victim + 2 : victim;
        vol.PatchRecord(patched, [&](std::vector<uint8_t>& r) { c.patch(r, victim, otherExtension); });
        ServeVolume(vol);
        ASSERT_TRUE(QuickScan());
        rect::WriterRun run;
        auto out = RecoverAll([this](auto... a) { return engine->StartNtfsRecovery(a...); }, run);
        EXPECT_TRUE(out["other.bin"] == vol.Entry(other).data);
        ASSERT_TRUE(out.count("victim.bin"));
        const Bytes& got = out["victim.bin"];
        const Bytes& want = vol.Entry(victim).data;
        EXPECT_LT(got.size(), want.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
    }
}

// Record 0's list cut short: the $MFT is read as far as the pieces that can
// be joined map it, and the files there are still found.
TEST_F(NtfsAttributeLists, DamagedMftListReadsWhatItMaps) {
    tb::NtfsVolume vol(tb::FragmentedMftOptions());
    const tb::AttributeListFiles files = tb::AddAttributeListFiles(vol);
    vol.PatchRecord(0, [](std::vector<uint8_t>& r) {
        ListEdit l(r);
        tb::PutU32(r, l.valueLengthAt, static_cast<uint32_t>(l.data[2] + 4 - l.value));
    });
    ServeVolume(vol);
    ASSERT_TRUE(QuickScan());
    const uint64_t mapped = MftRecords(engine->m_pMftExtents);
    EXPECT_GT(mapped, 0u);
    EXPECT_LT(mapped, vol.MftRecordCount());
    EXPECT_EQ(Paths().count(vol.Entry(files.deleted).path), 1u);  // record 38 lies in the first run
}

} // namespace
