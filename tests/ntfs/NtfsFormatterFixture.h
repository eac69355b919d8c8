// A formatter over a 1 MiB partition of a disk in memory, with 4 KiB
// clusters, $MFT at cluster 4, and one laid-out record (number 7).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ntfs/format/NtfsFormatterBytes.h"
#include "ntfs/format/NtfsNames.h"
#include "ntfs/tools/NtfsFormatter.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/write/NtfsMftAlloc.h"
#include "tests/ntfs/NtfsFormatterDisk.h"

namespace ntfsfmt {

// The partition starts at sector 2048 (1 MiB of 512-byte sectors), so the disk is 2 MiB: 1 MiB
// before the partition and 1 MiB of partition.
constexpr uint64_t kOffset = 2048 * 512;
constexpr uint64_t kPartBytes = 1 << 20;

class RecordFixture : public ::testing::Test {
protected:
    RecordFixture() : disk(kOffset + kPartBytes), device(disk, kOffset, kPartBytes), record(1024) {
        device.AllowWrites(0, kPartBytes);
        upcase.resize(65536);
        // The table holds 65536 two-byte characters, so its size in bytes is 131072.
        ntfs_upcase_table_build(upcase.data(), 131072);
        volume.clusterSize = 4096;
        volume.clusterSizeBits = 12;
        volume.mftRecordSize = 1024;
        // 1 MiB / 4 KiB gives 256 clusters.
        volume.clusterCount = kPartBytes / 4096;
        volume.device = &device;
        volume.upcase = upcase.data();
        volume.upcaseLength = 65536;
        volume.majorVersion = 3;
        volume.minorVersion = 1;
        f.m_pVolume = &volume;
        f.m_qwMftLcn = 4;
        f.m_qwZoneEnd = 16;
        // Marks the first 16 clusters, up to the zone end, as taken; the destructor frees these
        // extents.
        f.AddAllocatedExtent(0, 16);
        EXPECT_EQ(ntfs_mft_record_layout(&volume, 7, record.data()), 0);
        at = f.Place(7, kOffset);
    }
    ~RecordFixture() override { f.FreeExtents(); }

    // The types of the record's attributes in order.
    std::vector<uint32_t> Types() const {
        std::vector<uint32_t> out;
        // The first attribute's offset is the 16-bit field at byte 20; each attribute's length is
        // at its offset + 4; the type 0xFFFFFFFF ends the walk.
        for (uint32_t o = Get<uint16_t>(record.data(), 20); Get<uint32_t>(record.data(), o) != 0xFFFFFFFF;
             o += Get<uint32_t>(record.data(), o + 4))
            out.push_back(Get<uint32_t>(record.data(), o));
        return out;
    }
    uint8_t* Find(uint32_t type, const ntfschar* name = nullptr, uint32_t nameLength = 0) {
        uint8_t* a = nullptr;
        // A nonzero result from LookupAttribute means not found, so this returns nullptr; a null
        // name searches the unnamed attribute.
        return f.LookupAttribute(record.data(), type, name ? name : f.m_wszUnnamed, nameLength, false, nullptr, 0,
                                 &a)
                   ? nullptr
                   : a;
    }
    // Record 7 on disk: kOffset + 4 × 4096 + 7 × 1024 = kOffset + 23552.
    const uint8_t* OnDisk() const { return disk.bytes.data() + kOffset + 4 * 4096 + 7 * 1024; }

    MemoryDisk disk;
    NtfsDevice device;
    std::vector<ntfschar> upcase;
    ntfs_volume volume{};
    CNtfsFormatter f;
    std::vector<uint8_t> record;
    NtfsRecordPlace at{};
};

} // namespace ntfsfmt
