// Builder volumes mounted with writes allowed, for the tests of the engine's
// writing side, and the checks each such test ends with: a fresh mount whose
// cluster bitmap matches the runlists (NtfsClusterCheck.h), the forensic
// toolkit's reading of the volume (read-only), and the disk's bytes outside
// the partition as they were.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/ntfs/NtfsClusterCheck.h"
#include "tests/ntfs/NtfsMountFixture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LinuxCommand.h"
#include "tests/support/Md5.h"
#include "tests/support/ToolkitBatch.h"

namespace ntfsmt {

class NtfsWriteFixture : public NtfsMountFixture {
protected:
    static constexpr uint64_t kOutside = 1 << 20;  // bytes of pattern before and after the partition

    void TearDown() override {
        if (vol) ntfs_umount(vol, partitionOffset);
        vol = nullptr;
        NtfsMountFixture::TearDown();
    }

    // Writes the volume with a pattern around it, serves it with the fault
    // words given, mounts it and opens the partition for writing.
    void Open(tb::NtfsVolume& v, const std::string& faults = "") {
        built = &v;
        ServeBuilt(
            v,
            [this](tb::SparseImage& image, uint64_t volumeOffset) {
                image.Write(0, Pattern(0, volumeOffset));
                const uint64_t end = volumeOffset + built->Options().totalSectors * built->Options().bytesPerSector;
                image.Write(end, Pattern(end, kOutside));
                imagePath = image.Path();
            },
            faults);
        vol = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, vol) << g_ntfs_errno << " " << g_strEngineLog.Get();
        dev->AllowWrites(0, dev->PartitionBytes());
    }

    // Serves the same image again, now with the fault words given, and
    // mounts it afresh.
    void Reopen(const std::string& faults) {
        if (vol) ntfs_umount(vol, partitionOffset);
        vol = nullptr;
        const uint64_t bytes = dev->PartitionBytes();
        dev.reset();
        disk.reset();
        plm::DiskMap::Uninstall();
        const std::string folder = imagePath.substr(0, imagePath.find_last_of('\\'));
        ASSERT_NO_FATAL_FAILURE(Serve(folder, "disk.img", partitionOffset, bytes, 512, false, faults));
        vol = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, vol) << g_ntfs_errno;
        dev->AllowWrites(0, dev->PartitionBytes());
    }

    // The same volume mounted afresh, writes allowed again.
    void Remount() {
        ntfs_umount(vol, partitionOffset);
        vol = ntfs_mount(dev.get(), partitionOffset);
        ASSERT_NE(nullptr, vol) << g_ntfs_errno;
        dev->AllowWrites(0, dev->PartitionBytes());
    }

    // Ends the test: unmounts, then checks the volume as a whole. `data`
    // holds the bytes expected of files the test changed (by record).
    void Finish(const std::map<uint64_t, std::vector<uint8_t>>& data = {}) {
        if (vol) ntfs_umount(vol, partitionOffset);
        vol = nullptr;
        const ClusterOwnership own = CheckClusterOwnership(dev.get(), partitionOffset);
        EXPECT_TRUE(own.Sound()) << own.Describe();
        ExpectOutsideUnchanged();
        ExpectToolkitReads(data);
    }

    void ExpectOutsideUnchanged() const {
        const std::vector<uint8_t> all = tst::FileBytes(imagePath);
        const uint64_t end = partitionOffset + built->Options().totalSectors * built->Options().bytesPerSector;
        ASSERT_GE(all.size(), end + kOutside);
        EXPECT_TRUE(std::vector<uint8_t>(all.begin(), all.begin() + static_cast<long>(partitionOffset)) ==
                    Pattern(0, partitionOffset))
            << "bytes before the partition changed";
        EXPECT_TRUE(std::vector<uint8_t>(all.begin() + static_cast<long>(end),
                                         all.begin() + static_cast<long>(end + kOutside)) == Pattern(end, kOutside))
            << "bytes after the partition changed";
    }

    // A toolkit command on the image at the partition: "fsstat", "fls -r -p" ...
    std::string Toolkit(const std::string& tool, const std::string& tail = "") const {
        return tst::RunLinuxCommand(tool + " -o " + std::to_string(partitionOffset / 512) + " '" +
                                    tst::LinuxPath(imagePath) + "' " + tail);
    }

    // The toolkit reads the volume (one start for all of it): it takes it
    // for NTFS, lists the volume's own files and every live entry by its
    // path, gives every live file's bytes (the manifest's, or data's), and
    // its readers say nothing against it.
    void ExpectToolkitReads(const std::map<uint64_t, std::vector<uint8_t>>& data) const {
        tst::ToolkitBatch batch;
        batch.Add(imagePath, partitionOffset / 512);
        EXPECT_TRUE(batch.Run()) << "the toolkit left a volume of the batch unread";
        const tst::ToolkitRead& read = batch[0];
        ASSERT_TRUE(read.read) << "the toolkit gave no report";
        EXPECT_EQ("NTFS", read.FileSystemType()) << read.fsstat;
        EXPECT_EQ("", read.complaints);
        // The volume's own files, which its root lists whatever else the
        // test left on it (some tests' volumes hold no file of their own).
        for (const char* own : {"$MFT", "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", "$Bitmap", "$Boot", "$UpCase"})
            EXPECT_TRUE(read.Lists(own)) << own << "\n" << read.listing;
        for (const auto& e : built->Manifest()) {
            if (e.deleted) continue;
            std::string path = e.path;
            for (char& c : path)
                if (c == '\\') c = '/';
            EXPECT_TRUE(read.Lists(path)) << path << "\n" << read.listing;
            if (e.folder) continue;
            const auto changed = data.find(e.record);
            const std::vector<uint8_t>& want = changed != data.end() ? changed->second : e.data;
            const auto got = read.digests.find(path);
            EXPECT_EQ(tst::Md5::Of(want), got == read.digests.end() ? "none" : got->second)
                << path << " (record " << e.record << ", " << want.size() << " bytes)";
        }
    }

    static std::vector<uint8_t> Pattern(uint64_t at, uint64_t bytes) {
        std::vector<uint8_t> p(static_cast<size_t>(bytes));
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((at + i) * 131 >> 3);
        return p;
    }

    // The disk sectors of a volume cluster (for fault words).
    std::string ClusterSectors(uint64_t lcn, uint64_t clusters = 1) const {
        const uint64_t perCluster = built->ClusterBytes() / 512;
        const uint64_t first = partitionOffset / 512 + lcn * perCluster;
        return std::to_string(first) + "-" + std::to_string(first + clusters * perCluster - 1);
    }

    tb::NtfsVolume* built = nullptr;
    std::string imagePath;
    ntfs_volume* vol = nullptr;
};

} // namespace ntfsmt
