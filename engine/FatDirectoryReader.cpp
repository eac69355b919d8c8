/*
 * Reads a folder's directory cluster by cluster along a ClusterLink chain and reports each short
 * entry to a visitor, together with the long name gathered from the long-name entries just before
 * it. The caller's buffer holds one cluster and is reused for each cluster read.
 */
#include "engine/FatDirectoryReader.h"

#include <cstring>

#include "engine/FatLongName.h"
#include "platform/Device.h"

FatDirectoryReader::FatDirectoryReader(plm::Device& device, const Fat32Geometry& geometry, uint8_t* buffer)
    : m_device(device), m_geometry(geometry), m_buffer(buffer) {}

void FatDirectoryReader::ForEachShortEntry(const ClusterLink* head, const Visit& visit) {
    const uint32_t size = m_geometry.clusterBytes;
    // A cluster larger than kFatIoBytes would not fit the buffer, so nothing is read.
    if (!head || size == 0 || size > kFatIoBytes) return;
    FatLongName longName;
    for (const ClusterLink* link = head->pNextLink; link; link = link->pNextLink) {
        uint64_t pos = 0;
        // A cluster outside the volume is skipped; the chain walk goes on.
        if (!m_geometry.ClusterOffset(link->qwCluster, pos)) continue;
        // Zeroed first so that bytes a read leaves untouched do not carry over from the previous
        // cluster.
        std::memset(m_buffer, 0, size);
        ReadDeviceBytes(m_device, pos, m_buffer, size, m_geometry.readUnit);
        const plm::ByteView cluster(m_buffer, size);
        for (uint32_t off = 0; off + kFatEntryBytes <= size; off += kFatEntryBytes) {
            const plm::ByteView e = cluster.Sub(off, kFatEntryBytes);
            if (FatEntryIsDot(e)) continue;
            // An end entry stops only this cluster; the next cluster in the chain is still read.
            if (FatEntryIsEnd(e)) {
                longName.Clear();
                break;
            }
            if (FatEntryAttribute(e) == kFatAttrLongName) {
                longName.Take(e);
                continue;
            }
            // The long name is cleared after every short entry so it never attaches to the next
            // one.
            visit(e, longName.Text());
            longName.Clear();
        }
    }
}
