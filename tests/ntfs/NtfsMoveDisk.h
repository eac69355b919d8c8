// A disk for the tests of the NTFS volume move: a pattern in every byte, an
// MBR with the builder's NTFS volume as partition 1 and a second partition
// (its bytes pattern too) as partition 2, served as disk 0; the move run as
// a caller runs it, the table then pointed at the new start, and the disk's
// bytes compared with what they were.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ios>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/tools/NtfsMove.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/ntfs/WriteSweep.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace ntfsmove {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kVolumeSectors = 8 * 2048;  // 8 MiB, the backup boot sector in its last sector

inline Bytes Pattern(size_t n, uint32_t seed) { return writesweep::Fill(n, seed); }

// A volume with a folder and files of every layout, and a deleted file.
inline void FillVolume(tb::NtfsVolume& v) {
    auto layout = [](tb::NtfsLayout l, bool deleted = false) {
        tb::NtfsEntryOptions o;
        o.layout = l;
        o.deleted = deleted;
        return o;
    };
    const uint64_t folder = v.AddFolder(tb::NtfsVolume::kRoot, "Pictures");
    v.AddFile(folder, "photo.jpg", Pattern(300000, 1), layout(tb::NtfsLayout::Contiguous));
    v.AddFile(tb::NtfsVolume::kRoot, "frag.bin", Pattern(100000, 2), layout(tb::NtfsLayout::Fragmented));
    v.AddFile(tb::NtfsVolume::kRoot, "note.txt", Pattern(600, 3), layout(tb::NtfsLayout::Resident));
    v.AddFile(tb::NtfsVolume::kRoot, "holes.dat", Pattern(40000, 4), layout(tb::NtfsLayout::Sparse));
    v.AddFile(folder, "gone.jpg", Pattern(50000, 5), layout(tb::NtfsLayout::Contiguous, true));
}

class MoveDisk {
public:
    // The volume at `oldStart`, the second partition at `otherStart` (of
    // `otherSectors`), on a disk of `diskSectors`.
    void Make(const std::string& folder, uint64_t oldStart, uint64_t otherStart, uint64_t otherSectors,
              uint64_t diskSectors, void (*fill)(tb::NtfsVolume&) = FillVolume) {
        dir = folder;
        start = oldStart;
        other = otherStart;
        otherLength = otherSectors;
        sectors = diskSectors;
        tb::NtfsOptions o;
        o.totalSectors = kVolumeSectors;
        o.logFile = tb::NtfsLogFileState::Empty;  // shut down cleanly: the move refuses any other
        volume = std::make_unique<tb::NtfsVolume>(o);
        fill(*volume);
        {
            tb::SparseImage img(Path(), sectors * 512);
            // Every byte a pattern: a sparse hole reads as zeros, which a
            // stray write of zeros would not show.
            const Bytes fill = Pattern(1 << 20, 77);
            for (uint64_t at = 0; at < sectors * 512; at += fill.size())
                img.Write(at, Bytes(fill.begin(), fill.begin() + long(std::min<uint64_t>(fill.size(),
                                                                                         sectors * 512 - at))));
            Table(start).Write(img);
            volume->Write(img, start);
        }
        before = ReadImage();
    }
    tb::MbrDisk Table(uint64_t volumeStart) const {
        return tb::MbrDisk().Primary(0, 0x07, volumeStart, kVolumeSectors).Primary(1, 0x0B, other, otherLength);
    }
    std::string Path() const { return dir + "\\disk.img"; }

    // Serves the image as disk 0 (with the device layer's fault words) and opens it.
    void Serve(const std::string& faults = "") {
        handle.reset();
        plm::DiskMap::Uninstall();
        tb::DiskMapFile map;
        map.Disk(0, "disk.img", false);
        if (!faults.empty()) map.Fault(0, faults);
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), dir));
        handle = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(handle);
    }
    void Unserve() {
        handle.reset();
        plm::DiskMap::Uninstall();
    }
    uint64_t Writes() const { return plm::DiskMap::Active()->WriteRequests(0); }

    // The move as a caller runs it, with both counters and the estimate.
    int Move(uint64_t to) {
        progress = progress2 = estimate = 0;
        return ntfs_volume_move(handle.get(), to, start, 512, 8, &progress, &estimate, &progress2);
    }
    // The caller's part after a move: the table names the new start.
    void PointTableAt(uint64_t volumeStart) {
        {
            tb::SparseImage table(dir + "\\table.img", 512);
            Table(volumeStart).Write(table);
        }
        std::ifstream in(dir + "\\table.img", std::ios::binary);
        const Bytes sector((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(512u, sector.size());
        ASSERT_TRUE(handle->WriteAt(0, sector.data(), 512));
    }

    // The image as it was made (the disk not served), for the next run of a sweep.
    void Restore() const {
        std::fstream out(Path(), std::ios::binary | std::ios::in | std::ios::out);
        out.write(reinterpret_cast<const char*>(before.data()), static_cast<std::streamsize>(before.size()));
    }

    Bytes ReadImage() const {
        std::ifstream in(Path(), std::ios::binary | std::ios::ate);
        Bytes all(static_cast<size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size()));
        return all;
    }
    // Every byte outside sectors [first, first + count) as it was before the move.
    void ExpectOnlyChanged(uint64_t first, uint64_t count) const {
        const Bytes now = ReadImage();
        ASSERT_EQ(before.size(), now.size());
        const size_t from = std::min<size_t>(now.size(), first * 512);
        const size_t to = std::min<size_t>(now.size(), (first + count) * 512);
        const auto differs = [&](size_t a, size_t b) {
            return !std::equal(now.begin() + long(a), now.begin() + long(b), before.begin() + long(a));
        };
        EXPECT_FALSE(differs(0, from)) << "bytes before the destination changed";
        EXPECT_FALSE(differs(to, now.size())) << "bytes after the destination changed";
    }

    std::string dir;
    uint64_t start = 0, other = 0, otherLength = 0, sectors = 0;
    std::unique_ptr<tb::NtfsVolume> volume;
    std::unique_ptr<plm::Device> handle;
    Bytes before;
    uint64_t progress = 0, progress2 = 0, estimate = 0;
};

} // namespace ntfsmove
