// A resize that fails at any write, whichever the disk refuses, leaves a
// volume our code mounts and checks again (mount, checker, cluster usage) and that reads every file byte
// for byte (engine and forensic toolkit): the old size after a failure, the
// new one where the resize says it finished. Swept over a shrink that moves
// a few hundred files and $MFTMirr, and over the grow back: every write of
// the metadata at both ends of the run, a sample of the data copied between.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/EngineProgress.h"
#include "common/Globals.h"
#include "ntfs/tools/NtfsChecker.h"
#include "ntfs/tools/NtfsRecordJudgement.h"
#include "ntfs/tools/NtfsResizeContext.h"
#include "ntfs/tools/NtfsResizeVolume.h"
#include "ntfs/write/NtfsLogFileReset.h"
#include "tests/ntfs/NtfsVolumeReads.h"
#include "tests/ntfs/NtfsWriteFixture.h"
#include "tests/ntfs/WriteSweep.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ToolkitBatch.h"

namespace {

constexpr uint64_t kResizeSectors = 64 * 2048;  // the partition: 32 MiB, 8,191 clusters of 4 KiB
constexpr uint64_t kFailedShrinkSectors = kResizeSectors * 35 / 100 / 8 * 8;

class NtfsResizeFailure : public ntfsmt::NtfsWriteFixture {
protected:
    // $MFT's first run low, a deleted file holding clusters 400 to 3,099 (free in
    // $Bitmap), so that three hundred files (every third in four fragments,
    // every fourth long-named, some resident) and their folders' index
    // blocks lie past the shrunk end, and $MFTMirr in the middle.
    void Build() {
        tb::NtfsOptions o;
        o.totalSectors = kResizeSectors;
        o.logFile = tb::NtfsLogFileState::Empty;
        // $MFT in two runs, the second past the shrunk end: it moves last.
        o.mftRunRecords = {64, 400};
        o.mftRunClusters = {16, 3300};
        volume = std::make_unique<tb::NtfsVolume>(o);
        tb::NtfsVolume& v = *volume;
        tb::NtfsEntryOptions filler;
        filler.layout = tb::NtfsLayout::Explicit;
        filler.runs = {{400, 2700}};
        filler.deleted = true;
        v.AddFile(tb::NtfsVolume::kRoot, "old.bin", writesweep::Fill(5000, 1), filler);
        writesweep::FillMany(v);
        ASSERT_NO_FATAL_FAILURE(Open(v));
        ntfs_umount(vol, partitionOffset);
        vol = nullptr;
    }

    // The disk served afresh with the fault words given (the write count restarts).
    void ServeAgain(const std::string& faults) {
        dev.reset();
        Unserve();
        const std::string folder = imagePath.substr(0, imagePath.find_last_of('\\'));
        ASSERT_NO_FATAL_FAILURE(
            Serve(folder, "disk.img", partitionOffset, kResizeSectors * 512, 512, false, faults));
    }
    void TakeSnapshot() { snapshot = tst::FileBytes(imagePath); }
    // The image as the snapshot holds it (the disk not served).
    void PutSnapshotBack() {
        dev.reset();
        Unserve();
        std::fstream out(imagePath, std::ios::binary | std::ios::in | std::ios::out);
        out.write(reinterpret_cast<const char*>(snapshot.data()), std::streamsize(snapshot.size()));
    }

    uint64_t BootTotal() {
        uint8_t boot[512] = {};
        EXPECT_TRUE(disk->ReadAt(partitionOffset, boot, 512));
        return plm::ByteView(boot, 512).u64(0x28);
    }
    int Resize(uint64_t sectors, int* status) {
        const uint64_t current = BootTotal();
        uint32_t minimum = 0;
        int64_t sizeOut = 0;
        uint64_t estimate = 0, margin = 0, accumulator = 0;
        return ntfs_resize_volume(disk.get(), partitionOffset, kResizeSectors, current, sectors, 8, 512,
                                  sectors < current, &minimum, &sizeOut, &estimate, &margin, &accumulator, status);
    }
    // What a check at start-up does after a resize: the dirty flag cleared.
    void ClearDirty() {
        ntfs_volume* v = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, v);
        dev->AllowWrites(0, dev->PartitionBytes());
        ASSERT_EQ(0, ntfs_volume_write_flags(v, v->volumeFlags & ~1u, partitionOffset));
        ntfs_umount(v, partitionOffset);
        dev->ForbidWrites();
    }

    // The volume the boot sector names is `sectors` long, mounts, passes the
    // checks a tool runs before it writes, and reads every file through the
    // engine (the toolkit's reading: ToolkitReads).
    void ExpectReads(uint64_t sectors) {
        EXPECT_EQ(sectors, BootTotal());
        ntfs_volume* v = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, v) << g_strEngineLog.Get().substr(g_strEngineLog.Length() - 300);
        // $MFT lies inside the volume the boot sector names (after a shrink:
        // its second run moved).
        for (const runlist_element* e = v->mftData->runlist; e && e->length; ++e)
            if (e->lcn >= 0) {
                EXPECT_LE(e->lcn + e->length, v->clusterCount);
            }
        ntfs_resize r{};
        EXPECT_GE(resize_count_bad_clusters(&r, v, partitionOffset), 0);
        ntfs_usage_check usage{};
        EXPECT_EQ(0, resize_check_cluster_allocation(v, &usage, partitionOffset));
        std::free(usage.lcnBitmap.bm);
        ntfs_umount(v, partitionOffset);
        const uint32_t pause = SetEngineProgressPause(0);
        CNtfsChecker checker;
        int verdict = -1;
        EXPECT_EQ(1, checker.Check(disk.get(), partitionOffset, &verdict, 0, 0));
        SetEngineProgressPause(pause);
        ntfsreads::ExpectEngineReads(*disk, partitionOffset / 512, kResizeSectors * 512, volume->Manifest());
    }

    // The resize from the snapshot (a volume of `from` sectors) to a
    // partition of `to` sectors, once whole to count its
    // writes, then with its k-th write refused for k over the run.
    void Sweep(uint64_t from, uint64_t to) {
        ASSERT_NO_FATAL_FAILURE(PutSnapshotBack());
        ASSERT_NO_FATAL_FAILURE(ServeAgain(""));
        int status = -1;
        ASSERT_EQ(0, Resize(to, &status)) << g_strEngineLog.Get();
        ASSERT_EQ(1, status);
        const uint64_t writes = Writes();
        // The volume takes the partition's whole clusters less one.
        const uint64_t resized = (to / 8 - 1) * 8;
        ASSERT_NO_FATAL_FAILURE(ExpectReads(resized));
        // The toolkit reads a few runs' volumes, copied as they were left, in
        // one batch after the sweep.
        const std::set<uint64_t> toolkit = {1, writes / 2, writes};
        tst::ToolkitBatch batch;
        std::vector<std::pair<size_t, std::string>> reads;  // in the batch, and the run
        size_t failed = 0;
        for (const uint64_t k : writesweep::Points(writes, 12, 16)) {
            const std::string run = "write " + std::to_string(k) + " of " + std::to_string(writes) + " refused";
            SCOPED_TRACE(run);
            ASSERT_NO_FATAL_FAILURE(PutSnapshotBack());
            ASSERT_NO_FATAL_FAILURE(ServeAgain("writestuck=" + std::to_string(k)));
            const size_t mark = g_strEngineLog.Length();
            const int result = Resize(to, &status);
            const std::string log = g_strEngineLog.Get().substr(mark);
            EXPECT_EQ(result ? 2 : 1, status) << log;
            failed += result != 0;
            ASSERT_NO_FATAL_FAILURE(ServeAgain(""));
            ASSERT_NO_FATAL_FAILURE(ExpectReads(result ? from : resized)) << log;
            if (toolkit.count(k)) reads.emplace_back(batch.AddCopy(imagePath, partitionOffset / 512), run + "\n" + log);
            if (HasFailure()) break;
        }
        EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
        for (const auto& [at, run] : reads) {
            SCOPED_TRACE(run);
            ntfsreads::ExpectToolkitRead(batch[at], volume->Manifest());
        }
        if (HasFailure()) return;
        EXPECT_GT(failed, 0u);
    }

    std::unique_ptr<tb::NtfsVolume> volume;
    std::vector<uint8_t> snapshot;
};

TEST_F(NtfsResizeFailure, ShrinkWithEachWriteRefused) {
    ASSERT_NO_FATAL_FAILURE(Build());
    TakeSnapshot();
    Sweep(kResizeSectors - 1, kFailedShrinkSectors - 8);
}

TEST_F(NtfsResizeFailure, GrowWithEachWriteRefused) {
    ASSERT_NO_FATAL_FAILURE(Build());
    ASSERT_NO_FATAL_FAILURE(ServeAgain(""));
    int status = -1;
    ASSERT_EQ(0, Resize(kFailedShrinkSectors, &status)) << g_strEngineLog.Get();
    ASSERT_NO_FATAL_FAILURE(ClearDirty());
    dev.reset();
    Unserve();
    TakeSnapshot();
    Sweep(kFailedShrinkSectors - 8, kResizeSectors);
}

} // namespace
