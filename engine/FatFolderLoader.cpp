/*
 * Keeps one opened volume and one FatTreeBuilder across the folder loads of a tree. Prepare reuses
 * them while the device path, geometry and root cluster match the last successful call. Otherwise
 * it reopens the volume and builds a fresh builder over the shared m_record, so the set of parsed
 * clusters survives a reopen.
 */
#include "engine/FatFolderLoader.h"

#include <new>

#include "platform/Device.h"

FatFolderLoader::FatFolderLoader() = default;

// The builder refers to the device: it goes first.
FatFolderLoader::~FatFolderLoader() { m_builder.reset(); }

bool FatFolderLoader::Matches(const std::string& path, const Fat32Geometry& g, uint64_t rootCluster) const {
    // A null builder never matches, so the first Prepare always opens the volume.
    return m_builder && path == m_path && rootCluster == m_rootCluster && g == m_geometry;
}

FatFolderLoader::Outcome FatFolderLoader::Prepare(const char* devicePath, bool fat16, const FatBootSector& boot) {
    Fat32Geometry g;
    if (!devicePath || !(fat16 ? DescribeFat16(boot, 0, g) : DescribeFat32(boot, 0, g))) return Outcome::NoVolume;
    const uint64_t rootCluster = static_cast<uint32_t>(boot.nRootCluster);
    const std::string path = devicePath;
    if (Matches(path, g, rootCluster)) return Outcome::Ready;
    // Dropped before the device is replaced, because the builder holds a reference to it.
    m_builder.reset();
    m_device = plm::Device::Open(devicePath, plm::DeviceAccess::Read);
    if (!m_device) return Outcome::NoVolume;
    std::unique_ptr<FatTreeBuilder> builder(new (std::nothrow)
                                                FatTreeBuilder(*m_device, g, rootCluster, nullptr, &m_record));
    if (!builder || !builder->Ready()) {
        // The previous builder is already gone, so a later Prepare will reopen the volume.
        m_device.reset();
        return Outcome::NoBuffers;
    }
    m_builder = std::move(builder);
    m_path = path;
    m_geometry = g;
    m_rootCluster = rootCluster;
    return Outcome::Ready;
}
