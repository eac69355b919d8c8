// Builder volumes and real images served as disk 0, with the engine's
// device for their partition, for the tests that mount them; and a whole
// file read through the engine.
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/MftExtent.h"
#include "ntfs/format/NtfsBootSector.h"
#include "ntfs/format/NtfsErrors.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/ByteView.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"
#include "tests/support/DiskMapInstall.h"
#include "tests/support/TestPaths.h"

namespace ntfsmt {

using Bytes = std::vector<uint8_t>;

// Little-endian fields of the records and runlists a test reads back.
inline uint16_t U16(const uint8_t* p) { return plm::ByteView(p, 2).u16(0); }
inline uint32_t U32(const uint8_t* p) { return plm::ByteView(p, 4).u32(0); }
inline int64_t S64(const uint8_t* p) { return static_cast<int64_t>(plm::ByteView(p, 8).u64(0)); }

constexpr uint64_t kStartSector = 2048;

// The engine's read of a whole file's unnamed $DATA, or why it failed.
struct EngineRead {
    int32_t error = 0;
    Bytes data;
};

inline EngineRead ReadThroughEngine(ntfs_volume* vol, uint64_t mref, uint64_t offset) {
    EngineRead r;
    ntfs_inode* ni = ntfs_inode_open(vol, mref, offset);
    if (!ni) {
        r.error = g_ntfs_errno;
        return r;
    }
    ntfs_attr* na = ntfs_attr_open(ni, kNtfsData, nullptr, 0, offset);
    if (!na) {
        r.error = g_ntfs_errno;
    } else {
        r.data.resize(static_cast<size_t>(na->dataSize));
        const int64_t got = r.data.empty() ? 0 : ntfs_attr_pread(na, 0, na->dataSize, r.data.data(), offset);
        if (got != na->dataSize) r.error = got < 0 ? g_ntfs_errno : kNtfsErrIo;
        ntfs_attr_close(na);
    }
    EXPECT_EQ(0, ntfs_inode_close(ni, offset));
    return r;
}

class NtfsMountFixture : public ::testing::Test {
protected:
    void TearDown() override {
        disk.reset();
        plm::DiskMap::Uninstall();
    }
    std::string Scratch() {
        return tst::ScratchFolder(std::string("mount-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Serves `path` as disk 0 and makes the engine's device for the partition.
    // Writes would be counted even on a read-only disk. `faults`: the disk
    // map's fault words for the disk ("writebad=FIRST-LAST" ...).
    void Serve(const std::string& folder, const std::string& path, uint64_t offset, uint64_t bytes,
               uint32_t sectorBytes = 512, bool readOnly = false, const std::string& faults = "") {
        tb::DiskMapFile map;
        map.Disk(0, path, readOnly, sectorBytes);
        if (!faults.empty()) map.Fault(0, faults);
        ASSERT_NO_FATAL_FAILURE(tst::InstallDiskMap(map.Text(), folder));
        disk = plm::Device::Open("\\\\.\\PhysicalDrive0",
                                 readOnly ? plm::DeviceAccess::Read : plm::DeviceAccess::ReadWrite);
        ASSERT_TRUE(disk);
        dev = std::make_unique<NtfsDevice>(*disk, offset, bytes);
        partitionOffset = offset;
    }
    // Writes the builder's volume at kStartSector of a disk image and serves
    // it; `edit` may change the image's bytes at a volume offset afterwards.
    void ServeBuilt(tb::NtfsVolume& vol,
                    const std::function<void(tb::SparseImage&, uint64_t volumeOffset)>& edit = nullptr,
                    const std::string& faults = "") {
        const std::string folder = Scratch();
        const uint32_t sector = vol.Options().bytesPerSector;
        const uint64_t start = kStartSector * 512 / sector;
        const uint64_t bytes = vol.Options().totalSectors * sector;
        {
            tb::SparseImage image(folder + "\\disk.img", start * sector + bytes + (1 << 20), sector);
            vol.Write(image, start);
            if (edit) edit(image, start * sector);
        }
        Serve(folder, "disk.img", start * sector, bytes, sector, false, faults);
    }
    // Serves the real image `file` (under the build's realdata folder, as
    // scripts/realdata.sh unpacks it) read-only with its volume at
    // `startSector`; false when the image is not there (the caller skips).
    bool ServeReal(const std::string& file, uint64_t startSector) {
        const std::string path = tst::SystemPath(tst::BinaryDir() + "/realdata/" + file);
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        if (!in) return false;
        const uint64_t size = static_cast<uint64_t>(in.tellg());
        Serve(Scratch(), path, startSector * 512, size - startSector * 512, 512, true);
        return true;
    }
    // Calls `file` with the number of every base record of a file in use
    // (not a folder, not an extension record) from record `first` on.
    void ForEachFileRecord(ntfs_volume* v, uint64_t first, const std::function<void(uint64_t)>& file) {
        const uint64_t records = static_cast<uint64_t>(v->mftData->initializedSize) / v->mftRecordSize;
        std::vector<uint8_t> record(v->mftRecordSize);
        for (uint64_t i = first; i < records; ++i) {
            ASSERT_EQ(0, ntfs_mft_record_read(v, i, record.data(), partitionOffset)) << i;
            const plm::ByteView view(record.data(), record.size());
            if (!IsNtfsFileRecord(view) || (NtfsRecordFlags(view) & 3) != 1 || view.u64(0x20)) continue;
            SCOPED_TRACE(i);
            file(i);
        }
    }
    // What the recovery writers know of a mounted volume: its boot sector and
    // the $MFT's extents (linked to one another, after an empty first one).
    void WriterView(ntfs_volume* v, NtfsBootSector& boot, std::vector<MftExtent>& extents) {
        Bytes bootSector(512);
        uint32_t got = 0;
        ASSERT_TRUE(disk->ReadAt(partitionOffset, bootSector.data(), 512, &got));
        boot = NtfsBootSector{};
        DecodeNtfsBootSector(plm::ByteView(bootSector.data(), 512), boot);
        std::vector<NtfsRun> runs;
        for (const runlist_element* rl = v->mftData->runlist; rl->length; ++rl)
            runs.push_back(NtfsRun{static_cast<uint64_t>(rl->lcn), static_cast<uint64_t>(rl->length), rl->lcn < 0});
        extents.assign(1, MftExtent{});
        for (const MftExtent& e : DecodeMftExtents(runs, boot)) extents.push_back(e);
        for (size_t i = 0; i + 1 < extents.size(); ++i) {
            extents[i].pNextExtent = &extents[i + 1];
            extents[i + 1].pPrevExtent = &extents[i];
        }
    }
    // Drops the served disk (a test serving several in turn).
    void Unserve() {
        disk.reset();
        plm::DiskMap::Uninstall();
    }
    uint64_t Writes() const { return plm::DiskMap::Active()->WriteRequests(0); }
    size_t LogLength() const { return g_strEngineLog.Length(); }
    std::string LogSince(size_t at) const { return g_strEngineLog.Get().substr(at); }

    std::unique_ptr<plm::Device> disk;
    std::unique_ptr<NtfsDevice> dev;
    uint64_t partitionOffset = 0;
};

} // namespace ntfsmt
