// What every new volume must pass besides mounting: the volume checker finds
// nothing to say (a clean verdict, no log line, no write), and the tools'
// cluster-usage check finds every run inside the volume, no cluster claimed
// twice, and $Bitmap agreeing bit for bit with the usage it rebuilt.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/EngineProgress.h"
#include "common/Globals.h"
#include "ntfs/tools/NtfsChecker.h"
#include "ntfs/tools/NtfsRecordJudgement.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/Device.h"

namespace ntfsfmt {

inline void ExpectNewVolumePassesTheChecks(NtfsDevice& dev, uint64_t offset) {
    const uint32_t pause = SetEngineProgressPause(0);
    const size_t at = g_strEngineLog.Length();
    CNtfsChecker checker;
    int verdict = -1;
    EXPECT_EQ(checker.Check(&dev.Disk(), offset, &verdict, 0, 0), 1);
    EXPECT_EQ(verdict, 1);
    EXPECT_EQ(g_strEngineLog.Get().substr(at), "") << "the checker's findings";
    SetEngineProgressPause(pause);

    ntfs_volume* v = ntfs_mount(&dev, offset);
    ASSERT_NE(v, nullptr) << g_strEngineLog.Get();
    ntfs_usage_check usage{};
    EXPECT_EQ(resize_check_cluster_allocation(v, &usage, offset), 0);
    EXPECT_EQ(usage.multiRef, 0);
    EXPECT_EQ(usage.outsider, 0);
    EXPECT_EQ(resize_compare_bitmaps(v, &usage.lcnBitmap, offset), 0) << g_strEngineLog.Get().substr(at);
    std::free(usage.lcnBitmap.bm);
    ntfs_umount(v, offset);
}

} // namespace ntfsfmt
