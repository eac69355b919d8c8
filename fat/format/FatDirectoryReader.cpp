/*
 * Reads FAT directory bytes and walks their 32-byte entries. ReadDirectoryBytes fills the caller's
 * buffer, leaving each unreadable sector zero and named in the report. WalkEntries applies the
 * shared rules to one buffer. The two ForEach methods feed it either a folder's clusters, with one
 * FatLongName carried across them, or a single fixed region.
 */
#include "fat/format/FatDirectoryReader.h"

#include <algorithm>
#include <cstring>

#include "platform/Device.h"
#include "platform/DeviceRange.h"

plm::DeviceReadReport ReadDirectoryBytes(plm::Device& device, const Fat32Geometry& geometry, uint64_t offset,
                                         uint8_t* buffer, uint32_t length) {
    plm::DeviceReadRules rules;
    rules.unit = geometry.readUnit ? geometry.readUnit : 512;
    rules.passes = plm::ReadPasses::WholeThenRest;
    rules.unread = plm::UnreadSectors::Skipped;
    return plm::ReadDeviceRange(device, offset, buffer, length, rules);
}

FatDirectoryReader::FatDirectoryReader(plm::Device& device, const Fat32Geometry& geometry, uint8_t* buffer)
    : m_device(device), m_geometry(geometry), m_buffer(buffer) {}

bool FatDirectoryReader::WalkEntries(plm::ByteView bytes, const plm::DeviceReadReport& read, FatLongName& longName,
                                     const Visit& visit) {
    for (uint64_t off = 0; off + kFatEntryBytes <= bytes.size(); off += kFatEntryBytes) {
        // An entry in a sector that did not read is no entry at all: its
        // zeros are no end entry, and a long name with a part there is lost.
        if (!read.Holds(off, kFatEntryBytes)) {
            longName.Lose();
            continue;
        }
        const plm::ByteView e = bytes.Sub(off, kFatEntryBytes);
        // Dot entries are tested before the end test and leave the gathered long name as it is.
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
    // A cluster larger than the buffer, or a zero cluster size, yields no entries at all.
    if (size == 0 || size > kFatIoBytes) return;
    FatLongName longName;
    for (const uint64_t cluster : clusters) {
        uint64_t pos = 0;
        if (!m_geometry.ClusterOffset(cluster, pos)) continue;
        const plm::DeviceReadReport read = ReadDirectoryBytes(m_device, m_geometry, pos, m_buffer, size);
        // The false that WalkEntries returns is ignored here, so an end entry ends only this
        // cluster and the next cluster in the list is still read.
        WalkEntries(plm::ByteView(m_buffer, size), read, longName, visit);
    }
}

void FatDirectoryReader::ForEachShortEntryInRegion(uint64_t offset, uint64_t length, const Visit& visit) {
    // Longer regions are cut to kFatIoBytes, and a zero length visits nothing.
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(length, kFatIoBytes));
    if (size == 0) return;
    const plm::DeviceReadReport read = ReadDirectoryBytes(m_device, m_geometry, offset, m_buffer, size);
    FatLongName longName;
    WalkEntries(plm::ByteView(m_buffer, size), read, longName, visit);
}
