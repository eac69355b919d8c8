// Formats as the program would run them: a partition of a sparse disk image
// served through the disk map (with its sector size and fault words), a
// pattern in the megabyte before and after the partition, the formatter
// writing through the engine's device for the partition.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/Globals.h"
#include "ntfs/format/NtfsFormatterBytes.h"
#include "ntfs/tools/NtfsFormatter.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsRunlist.h"
#include "tests/ntfs/NtfsFormatterDisk.h"
#include "tests/ntfs/NtfsWriteFixture.h"

namespace ntfsfmt {

class FormattedImage : public ntfsmt::NtfsWriteFixture {
protected:
    static constexpr uint64_t kAround = 1 << 20;  // the partition starts here and this much follows it

    // A new image with the partition of `sectors` sectors, served and
    // formatted: the formatter's result.
    int Format(uint64_t sectors, uint32_t sectorSize = 512, uint32_t cluster = 0, const std::string& faults = "",
               const char* label = "PALIMOR") {
        if (vol) ntfs_umount(vol, partitionOffset);
        vol = nullptr;
        dev.reset();
        Unserve();
        g_aDiskGeometry[0].nSectorsPerTrack = 63;
        g_aDiskGeometry[0].nTracksPerCylinder = 255;
        const std::string folder = Scratch();
        partitionBytes = sectors * sectorSize;
        {
            tb::SparseImage image(folder + "\\disk.img", kAround + partitionBytes + kAround, sectorSize);
            image.Write(0, Pattern(0, kAround));
            image.Write(kAround + partitionBytes, Pattern(kAround + partitionBytes, kAround));
            imagePath = image.Path();
        }
        Serve(folder, "disk.img", kAround, partitionBytes, sectorSize, false, faults);
        if (!dev) return -1;
        CNtfsFormatter f;
        return f.CreateVolume(dev.get(), 0, label, static_cast<int64_t>(sectors), kAround / sectorSize, sectorSize,
                              cluster, kAround);
    }

    // The megabytes around the partition as they were before the format.
    void ExpectAroundUnchanged() const {
        std::ifstream in(imagePath, std::ios::binary);
        std::vector<uint8_t> before(kAround), after(kAround);
        in.read(reinterpret_cast<char*>(before.data()), kAround);
        in.seekg(static_cast<std::streamoff>(kAround + partitionBytes));
        in.read(reinterpret_cast<char*>(after.data()), kAround);
        ASSERT_TRUE(in);
        EXPECT_TRUE(before == Pattern(0, kAround)) << "bytes before the partition changed";
        EXPECT_TRUE(after == Pattern(kAround + partitionBytes, kAround)) << "bytes after the partition changed";
    }

    // The first cluster of the first non-resident attribute of `type` in
    // record `n` of the mounted volume `v`; -1 when there is none.
    int64_t FirstLcn(ntfs_volume* v, uint64_t n, uint32_t type) const {
        std::vector<uint8_t> record(v->mftRecordSize);
        if (ntfs_mft_record_read(v, n, record.data(), partitionOffset)) return -1;
        ntfs_attr_search_ctx* ctx = ntfs_attr_get_search_ctx(nullptr, record.data());
        int64_t lcn = -1;
        while (lcn < 0 && !ntfs_attr_find(0, nullptr, 0, false, nullptr, 0, ctx)) {
            if (Get<uint32_t>(ctx->attribute, 0) != type || !ctx->attribute[8]) continue;
            if (runlist_element* rl = ntfs_decompress_mapping_pairs(v, ctx->attribute, nullptr)) {
                lcn = rl[0].lcn;
                std::free(rl);
            }
        }
        ntfs_attr_put_search_ctx(ctx);
        return lcn;
    }

    uint64_t partitionBytes = 0;
    QuickTicks quick;
};

} // namespace ntfsfmt
