// A volume of an image file mounted by the engine for a test, unmounted when
// the test is done with it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "ntfs/volume/NtfsDevice.h"
#include "ntfs/volume/NtfsVolume.h"
#include "platform/Device.h"
#include "tests/support/TestPaths.h"

namespace ntst {

struct MountedVolume {
    // `path` a system path; the volume lies at [offset, offset + bytes) of the image.
    MountedVolume(const std::string& path, uint64_t offset, uint64_t bytes) : offset(offset) {
        disk = plm::Device::Open(path.c_str(), plm::DeviceAccess::Read);
        if (!disk) return;
        device = std::make_unique<NtfsDevice>(*disk, offset, bytes);
        vol = ntfs_mount(device.get(), offset);
    }
    ~MountedVolume() {
        if (vol) ntfs_umount(vol, offset);
    }
    MountedVolume(const MountedVolume&) = delete;
    MountedVolume& operator=(const MountedVolume&) = delete;

    uint64_t offset;
    std::unique_ptr<plm::Device> disk;
    std::unique_ptr<NtfsDevice> device;
    ntfs_volume* vol = nullptr;
};

// The path of a real image unpacked by scripts/realdata.sh, or "" when it is not there.
inline std::string RealImage(const std::string& file) {
    const std::string path = tst::SystemPath(tst::BinaryDir() + "/realdata/" + file);
    auto d = plm::Device::Open(path.c_str(), plm::DeviceAccess::Read);
    return d ? path : std::string();
}

} // namespace ntst
