// Whether a volume written by the builder still reads every file it holds,
// byte for byte: through our own engine (it mounts, each live file's data
// reads whole) and through the forensic toolkit (it takes the volume for
// NTFS, lists every live entry by its path and gives each live file's
// bytes). The tools that change a volume in place use it after every run,
// failed or not, on the layout the run's result names.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/Device.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/ntfs/NtfsMountFixture.h"
#include "tests/support/Md5.h"
#include "tests/support/ToolkitBatch.h"

namespace ntfsreads {

// The volume at `startSector` of `disk` (a partition of `partitionBytes`)
// mounts, and the engine reads every live file as the manifest says.
inline void ExpectEngineReads(plm::Device& disk, uint64_t startSector, uint64_t partitionBytes,
                              const std::vector<tb::NtfsManifestEntry>& manifest) {
    const uint64_t offset = startSector * 512;
    NtfsDevice dev(disk, offset, partitionBytes);
    ntfs_volume* vol = ntfs_mount(&dev, offset);
    ASSERT_NE(nullptr, vol) << g_ntfs_errno << " " << g_strEngineLog.Get();
    size_t wrong = 0;
    std::string first;
    for (const auto& e : manifest) {
        if (e.deleted || e.folder) continue;
        const ntfsmt::EngineRead r = ntfsmt::ReadThroughEngine(vol, e.record, offset);
        if (r.error != 0 || r.data != e.data) {
            if (wrong++ == 0) first = e.path + " (error " + std::to_string(r.error) + ")";
        }
    }
    EXPECT_EQ(0u, wrong) << "files that do not read back whole, the first: " << first;
    ntfs_umount(vol, offset);
}

// The same through the toolkit: its reading of the volume (tst::ToolkitBatch,
// all of it) took it for NTFS, lists every live entry by its path and gives
// each live file's bytes, and its readers said nothing against it.
inline void ExpectToolkitRead(const tst::ToolkitRead& read, const std::vector<tb::NtfsManifestEntry>& manifest) {
    ASSERT_TRUE(read.read) << "the toolkit gave no report";
    EXPECT_EQ("NTFS", read.FileSystemType());
    EXPECT_EQ("", read.complaints);
    size_t unlisted = 0, wrong = 0;
    std::string firstUnlisted, firstWrong;
    for (const auto& e : manifest) {
        if (e.deleted) continue;
        std::string path = e.path;
        for (char& c : path)
            if (c == '\\') c = '/';
        if (!read.Lists(path) && unlisted++ == 0) firstUnlisted = path;
        if (e.folder) continue;
        const auto digest = read.digests.find(path);
        if ((digest == read.digests.end() || digest->second != tst::Md5::Of(e.data)) && wrong++ == 0) firstWrong = path;
    }
    EXPECT_EQ(0u, unlisted) << "entries the toolkit does not list, the first: " << firstUnlisted;
    EXPECT_EQ(0u, wrong) << "files the toolkit does not read whole, the first: " << firstWrong;
}

// The same at once, on the image file at `imagePath`.
inline void ExpectToolkitReads(const std::string& imagePath, uint64_t startSector,
                               const std::vector<tb::NtfsManifestEntry>& manifest) {
    tst::ToolkitBatch batch;
    batch.Add(imagePath, startSector);
    EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
    ExpectToolkitRead(batch[0], manifest);
}

} // namespace ntfsreads
