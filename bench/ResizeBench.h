// What the resize cases share: their generated image served as disk 0 for
// writing, and the yardstick they are measured against.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace plm {
class Device;
class DiskMap;
}

namespace bench {

// Serves `image` as disk 0, read-write, for the life of the object and opens
// it; the disk map that was active before comes back after.
class ServedDisk {
public:
    ServedDisk(const std::string& image, const char* caseName);
    ~ServedDisk();
    plm::Device* Disk() const { return m_disk.get(); }

private:
    std::shared_ptr<const plm::DiskMap> m_previous;
    std::unique_ptr<plm::Device> m_disk;
};

// The yardstick: `bytes` read at `from` and written at `to`, window by
// window; the seconds it took, or -1 when a transfer failed.
double PlainCopy(plm::Device* disk, uint64_t from, uint64_t to, uint64_t bytes, uint32_t windowBytes);

} // namespace bench
