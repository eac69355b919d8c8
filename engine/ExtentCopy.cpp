#include "engine/ExtentCopy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ErrorBox.h"
#include "fat/format/FatStructures.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

// The range read again one device sector at a time: every sector that reads
// is kept, the others stay zeros and are counted.
uint32_t SalvageSectors(plm::Device& device, uint64_t offset, uint8_t* out, uint32_t length, uint32_t unit,
                        std::vector<ByteExtent>* lostRanges) {
    const uint32_t sector = device.SectorBytes(unit);
    std::vector<uint8_t> one(sector);
    uint32_t lost = 0;
    const uint64_t end = offset + length;
    for (uint64_t pos = offset - offset % sector; pos < end; pos += sector) {
        const uint64_t from = std::max(pos, offset), to = std::min(pos + sector, end);
        uint32_t got = 0;
        if (device.Seek(pos) && device.Read(one.data(), sector, &got) && got == sector) {
            std::memcpy(out + (from - offset), one.data() + (from - pos), static_cast<size_t>(to - from));
        } else {
            std::memset(out + (from - offset), 0, static_cast<size_t>(to - from));
            lost += static_cast<uint32_t>(to - from);
            if (lostRanges) lostRanges->push_back(ByteExtent{from, to - from, false});
        }
    }
    return lost;
}

} // namespace

uint32_t ReadPiece(plm::Device& device, uint64_t offset, uint8_t* out, uint32_t length, uint32_t room, uint32_t unit,
                   std::vector<ByteExtent>* lost) {
    if (lost) lost->clear();
    if (unit == 0) unit = 512;
    if (length == 0) return 0;
    uint32_t wanted = length;
    if (offset % unit == 0 && length % unit != 0) {
        const uint64_t whole = (uint64_t(length) + unit - 1) / unit * unit;
        if (whole <= room) wanted = static_cast<uint32_t>(whole);
    }
    if (plm::ReadDeviceRange(device, offset, out, wanted, unit) >= length) return 0;
    return SalvageSectors(device, offset, out, length, unit, lost);
}

CopyOutcome CopyExtents(plm::Device& device, const std::vector<ByteExtent>& extents, uint64_t size, uint64_t zeroFrom,
                        uint32_t unit, uint8_t* buffer, uint32_t bufferBytes, DataSink& sink) {
    CopyOutcome r;
    for (const ByteExtent& e : extents) {
        for (uint64_t done = 0; done < e.length && r.bytes < size;) {
            if (!sink.Continue()) {
                r.end = CopyEnd::Stopped;
                return r;
            }
            const uint64_t left = std::min(e.length - done, size - r.bytes);
            if (e.zeros) {
                if (!sink.PutZeros(left)) {
                    r.end = CopyEnd::WriteFailed;
                    return r;
                }
                done += left;
                r.bytes += left;
                continue;
            }
            const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(left, bufferBytes));
            // Past the initialized size the file reads as zeros, whatever the clusters hold.
            if (r.bytes >= zeroFrom) std::memset(buffer, 0, n);
            else r.unreadable += ReadPiece(device, e.offset + done, buffer, n, bufferBytes, unit);
            if (r.bytes + n > zeroFrom) {
                const uint64_t keep = zeroFrom > r.bytes ? zeroFrom - r.bytes : 0;
                std::memset(buffer + keep, 0, static_cast<size_t>(n - keep));
            }
            if (!sink.Put(buffer, n)) {
                r.end = CopyEnd::WriteFailed;
                return r;
            }
            done += n;
            r.bytes += n;
        }
        if (r.bytes >= size) break;
    }
    r.end = r.bytes >= size ? CopyEnd::Complete : CopyEnd::Short;
    return r;
}

