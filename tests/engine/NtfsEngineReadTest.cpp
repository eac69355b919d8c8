// The NTFS engine's reading against the recovery writers' on volumes made by
// Windows and Linux: every file in use reads the same through a mounted
// volume's inodes and attributes as the writers copy it from its record.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/NtfsFileData.h"
#include "ntfs/MftExtent.h"
#include "ntfs/NtfsMftRecord.h"
#include "ntfs/NtfsRunlist.h"
#include "tests/ntfs/NtfsMountFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kWriterBuffer = 409600;

class BytesSink : public DataSink {
public:
    bool Put(const uint8_t* data, uint32_t length) override {
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }
    bool PutZeros(uint64_t length) override {
        bytes.resize(bytes.size() + static_cast<size_t>(length), 0);
        return true;
    }
    Bytes bytes;
};

class NtfsEngineRead : public ntfsmt::NtfsMountFixture {};

struct RealImage {
    const char* file;
    uint64_t startSector;
    int minimumFiles;
};

TEST_F(NtfsEngineRead, EveryFileOfTheRealVolumesReadsAsTheWritersCopyIt) {
    const RealImage images[] = {
        {"ntfs-lastaccess.raw", 128, 9},
        {"ntfs-ramslack.raw", 128, 9},
        {"ntfs_index.raw", 128, 10},
        // Its files keep their data in extension records, which the writers do not read yet.
        {"ntfs3_attrlist.raw", 0, 0},
        {"7-undel-ntfs/7-ntfs-undel.dd", 0, 1},
        {"8-jpeg-search/8-jpeg-search.dd", 0, 10},
    };
    Bytes readBuffer(kWriterBuffer), expandBuffer(kWriterBuffer);
    for (const RealImage& r : images) {
        SCOPED_TRACE(r.file);
        const std::string path = tst::BinaryDir() + "/realdata/" + r.file;
        std::ifstream in(tst::SystemPath(path), std::ios::binary | std::ios::ate);
        if (!in) GTEST_SKIP() << "unpacked image missing: " << path;
        const uint64_t size = static_cast<uint64_t>(in.tellg());
        const uint64_t offset = r.startSector * 512;
        ASSERT_NO_FATAL_FAILURE(Serve(Scratch(), tst::SystemPath(path), offset, size - offset, 512, true));
        ntfs_volume* v = ntfs_mount(dev.get(), offset);
        ASSERT_NE(nullptr, v) << g_strEngineLog.Get();

        // What the writers know of the volume: its boot sector and the $MFT's runs.
        Bytes bootSector(512);
        uint32_t got = 0;
        ASSERT_TRUE(disk->ReadAt(offset, bootSector.data(), 512, &got));
        NtfsBootSector boot{};
        DecodeNtfsBootSector(plm::ByteView(bootSector.data(), 512), boot);
        std::vector<NtfsRun> runs;
        for (const runlist_element* rl = v->mftData->runlist; rl->length; ++rl)
            runs.push_back(NtfsRun{static_cast<uint64_t>(rl->lcn), static_cast<uint64_t>(rl->length), rl->lcn < 0});
        std::vector<MftExtent> extents(1, MftExtent{});
        for (const MftExtent& e : DecodeMftExtents(runs, boot)) extents.push_back(e);
        for (size_t i = 0; i + 1 < extents.size(); ++i) {
            extents[i].pNextExtent = &extents[i + 1];
            extents[i + 1].pPrevExtent = &extents[i];
        }

        const uint64_t records = static_cast<uint64_t>(v->mftData->initializedSize) / v->mftRecordSize;
        Bytes record(v->mftRecordSize);
        int files = 0;
        // The scans list no file of the volume's own records.
        for (uint64_t i = kNtfsLastSystemRecord + 1; i < records; ++i) {
            ASSERT_EQ(0, ntfs_mft_record_read(v, i, record.data(), offset)) << i;
            const plm::ByteView view(record.data(), record.size());
            if (!IsNtfsFileRecord(view) || (NtfsRecordFlags(view) & 3) != 1 || view.u64(0x20)) continue;
            SCOPED_TRACE(i);
            const ntfsmt::EngineRead engineRead = ntfsmt::ReadThroughEngine(v, i, offset);
            if (engineRead.error == kNtfsErrNotFound) continue;  // no unnamed $DATA
            ASSERT_EQ(0, engineRead.error);
            NtfsFileData data;
            // Data kept in extension records is the attribute-list work of the writers.
            if (data.Read(*disk, offset, extents.data(), boot, i) != NtfsDataFind::Ok) continue;
            BytesSink sink;
            const CopyOutcome copied = data.Copy(*disk, offset, boot, engineRead.data.size(), readBuffer.data(),
                                                 expandBuffer.data(), kWriterBuffer, sink);
            EXPECT_TRUE(copied.Whole());
            EXPECT_TRUE(sink.bytes == engineRead.data) << sink.bytes.size() << " against " << engineRead.data.size();
            ++files;
        }
        EXPECT_GE(files, r.minimumFiles);
        ntfs_umount(v, offset);
        EXPECT_EQ(0u, Writes());
        disk.reset();
        plm::DiskMap::Uninstall();
    }
}

} // namespace
