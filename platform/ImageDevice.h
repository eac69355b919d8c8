// A disk or volume served from an image file named in the disk map. It
// behaves like the system's device handles: whole sectors at 64-bit
// positions, and the disk control requests answered from the image itself.
#pragma once
#include <memory>

#include "platform/Device.h"
#include "platform/DiskMap.h"
#include "platform/ImageFile.h"
#include "platform/ImageLayout.h"

namespace plm {

class ImageDevice : public Device {
public:
    static std::unique_ptr<Device> OpenDisk(std::shared_ptr<const DiskMap> map, int disk, DeviceAccess access,
                                            uint32_t* error);
    static std::unique_ptr<Device> OpenVolume(std::shared_ptr<const DiskMap> map, char letter, DeviceAccess access,
                                              uint32_t* error);

    bool Seek(uint64_t offset) override;
    bool ReadSectors(void* buffer, uint32_t length, uint32_t* done) override;
    bool Write(const void* buffer, uint32_t length, uint32_t* done) override;
    bool IoControl(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                   uint32_t* returned) override;

    uint64_t Length() const { return m_length; }

private:
    ImageDevice() = default;
    bool ReadLayout(ImageLayout& layout) const;
    uint32_t ShortLength(uint32_t length) const;
    bool DiskRequest(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                     uint32_t* returned);
    bool VolumeRequest(uint32_t code, void* out, uint32_t outLength, uint32_t* returned);
    bool Geometry(void* out, uint32_t outLength, uint32_t* returned, bool extended);
    bool SetLayout(const void* in, uint32_t inLength, bool extended);

    std::shared_ptr<const DiskMap> m_map;
    std::shared_ptr<ImageFile> m_file;  // the disk's image, or the volume's own
    int m_disk = -1;                    // disk number, -1 for a volume image
    bool m_isVolume = false;
    uint64_t m_base = 0;                // byte offset of this device in the file
    uint64_t m_length = 0;              // bytes
    uint64_t m_diskBytes = 0;           // whole disk (or volume image) size
    uint32_t m_sectorSize = 512;
    bool m_readOnly = false;
    DiskFaults m_faults;
    std::shared_ptr<DiskActivity> m_activity;  // the disk's, shared by all its devices; null for a volume image
    uint64_t m_faultBase = 0;           // disk sector at byte 0 of this device
    uint64_t m_pos = 0;
    uint64_t m_volumeStart = 0;         // volumes on a disk: first sector
    uint8_t m_volumeType = 0;           // volume images: partition type told from the boot sector
};

} // namespace plm
