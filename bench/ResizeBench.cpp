/*
 * Serves a generated image as disk 0 for the resize cases and times the plain windowed copy they
 * are measured against. ServedDisk installs a one-line disk map naming the image and opens the
 * physical drive read-write; its destructor closes the device, then restores the map that was
 * active before, or uninstalls the map when there was none.
 */
#include "bench/ResizeBench.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/BenchCases.h"
#include "platform/Device.h"
#include "platform/DiskMap.h"

namespace bench {

ServedDisk::ServedDisk(const std::string& image, const char* caseName) : m_previous(plm::DiskMap::Active()) {
    auto map = std::make_shared<plm::DiskMap>();
    std::string error;
    if (!map->Parse("disk 0 file=\"" + image + "\"\n", "", &error)) {
        std::printf("%s: %s\n", caseName, error.c_str());
        // On a parse failure the earlier map stays active and m_disk stays null, so Disk() returns
        // null and callers skip their work.
        return;
    }
    plm::DiskMap::Install(map);
    m_disk = plm::Device::Open("\\\\.\\PHYSICALDRIVE0", plm::DeviceAccess::ReadWrite);
    if (!m_disk) std::printf("%s: cannot open the disk\n", caseName);
}

ServedDisk::~ServedDisk() {
    m_disk.reset();
    if (m_previous) plm::DiskMap::Install(m_previous);
    else plm::DiskMap::Uninstall();
}

double PlainCopy(plm::Device* disk, uint64_t from, uint64_t to, uint64_t bytes, uint32_t windowBytes) {
    std::vector<uint8_t> buf(windowBytes);
    const double t0 = Seconds();
    for (uint64_t done = 0; done < bytes; done += buf.size()) {
        // Only the last window can be shorter: 1,000,000 bytes in 409,600-byte windows are
        // 409,600, 409,600 and 180,800.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(buf.size(), bytes - done));
        if (!disk->ReadAt(from + done, buf.data(), n) || !disk->WriteAt(to + done, buf.data(), n)) return -1;
    }
    return Seconds() - t0;
}

} // namespace bench
