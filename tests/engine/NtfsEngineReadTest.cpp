// The NTFS engine's reading against the recovery writers' on volumes made by
// Windows and Linux: every file in use reads the same through a mounted
// volume's inodes and attributes as the writers copy it from its record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/NtfsFileData.h"
#include "ntfs/format/MftExtent.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsRunlist.h"
#include "tests/engine/BytesSink.h"
#include "tests/ntfs/NtfsMountFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kWriterBuffer = 409600;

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
        if (!ServeReal(r.file, r.startSector)) GTEST_SKIP() << "unpacked image missing: " << r.file;
        const uint64_t offset = partitionOffset;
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

        int files = 0;
        // The scans list no file of the volume's own records.
        ForEachFileRecord(v, kNtfsLastSystemRecord + 1, [&](uint64_t record) {
            const ntfsmt::EngineRead engineRead = ntfsmt::ReadThroughEngine(v, record, offset);
            if (engineRead.error == kNtfsErrNotFound) return;  // no unnamed $DATA
            ASSERT_EQ(0, engineRead.error);
            NtfsFileData data;
            // Data kept in extension records is the attribute-list work of the writers.
            if (data.Read(*disk, offset, extents.data(), boot, record) != NtfsDataFind::Ok) return;
            BytesSink sink;
            const CopyOutcome copied = data.Copy(*disk, offset, boot, engineRead.data.size(), readBuffer.data(),
                                                 expandBuffer.data(), kWriterBuffer, sink);
            EXPECT_TRUE(copied.Whole());
            EXPECT_TRUE(sink.bytes == engineRead.data) << sink.bytes.size() << " against " << engineRead.data.size();
            ++files;
        });
        EXPECT_GE(files, r.minimumFiles);
        ntfs_umount(v, offset);
        EXPECT_EQ(0u, Writes());
        Unserve();
    }
}

} // namespace
