// Reads the entries of a FAT folder cluster by cluster and hands each short
// entry to the caller together with the long name gathered in front of it.
// The rules every FAT directory walker of the program shares:
// - an entry whose first byte is '.' is passed over without touching the
//   long name being gathered;
// - an entry of 32 zero bytes ends the cluster it lies in (the walk goes on
//   with the folder's next cluster) and drops the parts gathered so far;
// - long-name entries (attribute 0x0F) are gathered;
// - any other entry is a short entry; after it the long name starts afresh.
// A long name whose parts begin at the end of one cluster and end in the
// next is gathered whole: clusters of one folder are read as one sequence.
// A sector of the directory that cannot be read costs only the entries it
// holds: the walk goes on after it (its zeros are no end entry), and a long
// name with parts in it is dropped, the short entry after the gap named by
// its short name.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fat/format/FatLongName.h"
#include "fat/format/FatStructures.h"
#include "platform/ByteView.h"
#include "platform/DeviceRange.h"

namespace plm {
class Device;
}

// Directory bytes (a cluster, the FAT12/16 root region) at byte `offset` of
// the device: a failed request is read on sector by sector, each sector that
// does not read left zero and named in the report, so that a walker can pass
// over its entries.
plm::DeviceReadReport ReadDirectoryBytes(plm::Device& device, const Fat32Geometry& geometry, uint64_t offset,
                                         uint8_t* buffer, uint32_t length);

class FatDirectoryReader {
public:
    // `buffer` holds at least one cluster (409,600 bytes serve every usable volume).
    FatDirectoryReader(plm::Device& device, const Fat32Geometry& geometry, uint8_t* buffer);

    // `visit` gets each short entry (32 bytes) and its long name in the OEM
    // code page (empty when there was none). Clusters outside the volume are
    // passed over, and so are the entries of sectors that cannot be read.
    using Visit = std::function<void(plm::ByteView entry, const std::string& longName)>;
    void ForEachShortEntry(const std::vector<uint64_t>& clusters, const Visit& visit);
    // The same over one byte region of the device (the fixed root directory
    // of FAT12/16), of which the first 409,600 bytes are read; here an end
    // entry ends the walk.
    void ForEachShortEntryInRegion(uint64_t offset, uint64_t length, const Visit& visit);

private:
    // Walks the entries of `bytes` that `read` holds; false when an end
    // entry stopped it.
    static bool WalkEntries(plm::ByteView bytes, const plm::DeviceReadReport& read, FatLongName& longName,
                            const Visit& visit);

    plm::Device& m_device;
    const Fat32Geometry& m_geometry;
    uint8_t* m_buffer;
};
