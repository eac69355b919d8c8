#include "fat/format/FatDirectoryReader.h"

#include <algorithm>
#include <cstring>

#include "platform/Device.h"
#include "platform/DeviceRange.h"

FatDirectoryReader::FatDirectoryReader(plm::Device& device, const Fat32Geometry& geometry, uint8_t* buffer)
    : m_device(device), m_geometry(geometry), m_buffer(buffer) {}

bool FatDirectoryReader::WalkEntries(plm::ByteView bytes, FatLongName& longName, const Visit& visit) {
    for (uint64_t off = 0; off + kFatEntryBytes <= bytes.size(); off += kFatEntryBytes) {
        const plm::ByteView e = bytes.Sub(off, kFatEntryBytes);
        if (FatEntryIsDot(e)) continue;
        if (FatEntryIsEnd(e)) {
            longName.Clear();
            return false;
        }
        if (FatEntryAttribute(e) == kFatAttrLongName) {
            longName.Take(e);
            continue;
        }
        visit(e, longName.Text());
        longName.Clear();
    }
    return true;
}

void FatDirectoryReader::ForEachShortEntry(const std::vector<uint64_t>& clusters, const Visit& visit) {
    const uint32_t size = m_geometry.clusterBytes;
    if (size == 0 || size > kFatIoBytes) return;
    FatLongName longName;
    for (const uint64_t cluster : clusters) {
        uint64_t pos = 0;
        if (!m_geometry.ClusterOffset(cluster, pos)) continue;
        std::memset(m_buffer, 0, size);
        plm::ReadDeviceRange(m_device, pos, m_buffer, size, m_geometry.readUnit);
        WalkEntries(plm::ByteView(m_buffer, size), longName, visit);
    }
}

void FatDirectoryReader::ForEachShortEntryInRegion(uint64_t offset, uint64_t length, const Visit& visit) {
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(length, kFatIoBytes));
    if (size == 0) return;
    std::memset(m_buffer, 0, size);
    plm::ReadDeviceRange(m_device, offset, m_buffer, size, m_geometry.readUnit);
    FatLongName longName;
    WalkEntries(plm::ByteView(m_buffer, size), longName, visit);
}
