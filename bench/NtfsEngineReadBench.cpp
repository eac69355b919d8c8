// Reading every file of an NTFS volume through the mounted engine (inode,
// unnamed $DATA, whole read) in MB/s of file data, beside a raw read of the
// same volume. An image given with --image (an NTFS volume at --start) is
// read as it is; otherwise a volume of 100,000 files of 4 KiB in 200 folders
// is made for the run (sparse, 1 GiB of address space) and removed after.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchCases.h"
#include "common/Globals.h"
#include "ntfs/format/NtfsRecords.h"
#include "ntfs/volume/NtfsAttribute.h"
#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsInode.h"
#include "ntfs/volume/NtfsMftRecord.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "tests/builder/NtfsVolume.h"
#include "tests/builder/SparseImage.h"

namespace bench {

namespace {

// 200 folders of 500 files of 4 KiB come to 100,000 files and 409,600,000 bytes of file data.
constexpr int kReadFolders = 200;
constexpr int kReadFilesPerFolder = 500;
constexpr size_t kReadFileBytes = 4096;
constexpr uint64_t kVolumeBytes = 1ull << 30;

void WriteReadVolume(const std::string& path) {
    tb::NtfsOptions o;
    o.totalSectors = kVolumeBytes / 512;
    o.label = "BENCH";
    // Two MFT runs hold 110,000 records, room for the 100,000 files and 200 folders.
    o.mftRunRecords = {60000, 50000};
    tb::NtfsVolume vol(o);
    tb::NtfsEntryOptions file;
    file.nameSpace = tb::NtfsNamespace::Win32;
    // Contiguous layout gives each file a single run of clusters.
    file.layout = tb::NtfsLayout::Contiguous;
    std::vector<uint8_t> data(kReadFileBytes);
    char name[64];
    for (int f = 0; f < kReadFolders; ++f) {
        std::snprintf(name, sizeof name, "Folder %03d", f);
        const uint64_t folder = vol.AddFolder(5, name);
        for (int i = 0; i < kReadFilesPerFolder; ++i) {
            std::snprintf(name, sizeof name, "file %06d.bin", f * kReadFilesPerFolder + i);
            // Each file is filled with the byte i, so files in a folder cycle through 256 fill
            // values.
            std::memset(data.data(), i, data.size());
            vol.AddFile(folder, name, data, file);
        }
    }
    tb::SparseImage image(path, kVolumeBytes);
    vol.Write(image);
}

// The volume's bytes from its start in 409,600-byte blocks.
uint64_t RawRead(plm::Device& disk, uint64_t offset, uint64_t bytes, double* seconds) {
    // Reads go in 409,600-byte blocks and stop at the first failed or empty read. The return value
    // is the number of bytes actually read.
    std::vector<uint8_t> buf(409600);
    uint64_t done = 0;
    const double t0 = Seconds();
    while (done < bytes) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(buf.size(), bytes - done));
        uint32_t got = 0;
        if (!disk.ReadAt(offset + done, buf.data(), n, &got) || got == 0) break;
        done += got;
    }
    *seconds = Seconds() - t0;
    return done;
}

} // namespace

bool NtfsEngineReadBench(const Options& opt) {
    // The image given (disk 0) when it holds NTFS at --start, else a volume of our own.
    uint64_t offset = opt.start * 512;
    std::string path = opt.image;
    auto disk = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::Read);
    uint8_t boot[512] = {};
    // The volume is built here when drive 0 does not open, the read at `offset` fails, or the
    // sector there lacks the NTFS OEM ID at byte 3.
    const bool own = !disk || !disk->ReadAt(offset, boot, sizeof boot) || std::memcmp(boot + 3, "NTFS    ", 8) != 0;
    auto previous = plm::DiskMap::Active();
    if (own) {
        // The handle is dropped before the new map is installed, so the reopen below goes through
        // the scratch image.
        disk.reset();
        offset = 0;
        path = ScratchPath(opt, "palimor-bench-ntfs-read.img");
        if (!WriteCaseVolume("ntfs-read", path, [&] { WriteReadVolume(path); })) return false;
        auto map = std::make_shared<plm::DiskMap>();
        std::string error;
        if (!map->Parse("disk 0 file=\"" + path + "\" ro\n", "", &error)) {
            std::printf("ntfs-read: %s\n", error.c_str());
            return false;
        }
        plm::DiskMap::Install(map);
        disk = plm::Device::Open("\\\\.\\PhysicalDrive0", plm::DeviceAccess::Read);
    }
    bool ok = false;
    if (disk) {
        // The file is opened at its end, so tellg gives its length. The value is clamped to 0 when
        // tellg fails and returns -1.
        std::ifstream in(plm::DiskMap::SystemPath(path, ""), std::ios::binary | std::ios::ate);
        const uint64_t length = static_cast<uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
        NtfsDevice dev(*disk, offset, length - offset);
        double t0 = Seconds();
        ntfs_volume* vol = ntfs_mount(&dev, offset);
        const double mount = Seconds() - t0;
        if (vol) {
            std::printf("ntfs-read: mounted in %.3f s\n", mount);
            // Records in use are counted as the initialized size of the $MFT's data divided by the
            // record size.
            const uint64_t records = static_cast<uint64_t>(vol->mftData->initializedSize) / vol->mftRecordSize;
            std::vector<uint8_t> data;
            uint64_t files = 0, bytes = 0, failed = 0;
            t0 = Seconds();
            // Records not in use do not open; folders have no unnamed $DATA.
            for (uint64_t r = kNtfsLastSystemRecord + 1; r < records; ++r) {
                ntfs_inode* ni = ntfs_inode_open(vol, r, offset);
                ntfs_attr* na = ni ? ntfs_attr_open(ni, kNtfsData, nullptr, 0, offset) : nullptr;
                if (na) {
                    data.resize(static_cast<size_t>(na->dataSize));
                    // An empty file reads nothing, gets 0, and still counts as read, because 0
                    // equals its size.
                    const int64_t got = data.empty() ? 0 : ntfs_attr_pread(na, 0, na->dataSize, data.data(), offset);
                    if (got == na->dataSize) {
                        ++files;
                        bytes += static_cast<uint64_t>(got);
                    } else {
                        ++failed;
                    }
                }
                ntfs_attr_close(na);
                ntfs_inode_close(ni, offset);
            }
            const double read = Seconds() - t0;
            double raw = 0;
            // The raw read covers clusterCount times clusterSize bytes from the volume's start,
            // the same span as the mounted volume.
            const uint64_t rawBytes = RawRead(*disk, offset, uint64_t(vol->clusterCount) * vol->clusterSize, &raw);
            Report("raw read of the volume", rawBytes / 512, "sectors", rawBytes, raw);
            Report("every file through the NTFS engine", files, "files", bytes, read);
            if (failed) std::printf("ntfs-read: %llu files failed\n", static_cast<unsigned long long>(failed));
            ntfs_umount(vol, offset);
            // A generated volume must also yield all 100,000 files.
            ok = failed == 0 && (!own || files >= uint64_t(kReadFolders) * kReadFilesPerFolder);
        } else {
            std::printf("ntfs-read: the volume does not mount (error %d)\n", g_ntfs_errno);
        }
    }
    // The device is closed before the earlier map comes back, so no handle outlives the map it was
    // opened through.
    disk.reset();
    if (own) {
        if (previous) plm::DiskMap::Install(previous);
        else plm::DiskMap::Uninstall();
        DeleteFileA(path.c_str());
    }
    return ok;
}

} // namespace bench
