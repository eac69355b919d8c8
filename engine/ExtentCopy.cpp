/*
 * Copies a file's data from a raw device into a DataSink. CopyExtents walks the extents in order,
 * sending holes through PutZeros and device ranges through ReadPiece in pieces no larger than the
 * caller's buffer. It stops at the file's size, on a cancel, or on a failed write. ReadPiece
 * reports how many bytes stayed unreadable, and CopyExtents adds these up in the outcome.
 */
#include "engine/ExtentCopy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ErrorBox.h"
#include "fat/format/FatStructures.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

uint32_t ReadPiece(plm::Device& device, uint64_t offset, uint8_t* out, uint32_t length, uint32_t room, uint32_t unit,
                   std::vector<ByteExtent>* lost) {
    if (lost) lost->clear();
    if (unit == 0) unit = 512;
    if (length == 0) return 0;
    // The device's own sectors: a failed read is read again in them, and a
    // read of whole ones goes straight into the caller's buffer.
    const uint32_t sector = device.SectorBytes(unit);
    uint32_t wanted = length;
    // Rounding happens only for a sector-aligned offset. For example, a length of 1000 with
    // 512-byte sectors reads 1024 bytes, but only when `room` is at least 1024; otherwise exactly
    // `length` bytes are read.
    if (offset % sector == 0 && length % sector != 0) {
        const uint64_t whole = (uint64_t(length) + sector - 1) / sector * sector;
        if (whole <= room) wanted = static_cast<uint32_t>(whole);
    }
    plm::DeviceReadRules rules;
    rules.unit = sector;
    rules.passes = plm::ReadPasses::WholeThenAll;
    rules.unread = plm::UnreadSectors::Skipped;
    const plm::DeviceReadReport read = plm::ReadDeviceRange(device, offset, out, wanted, rules);
    // Of the sectors that did not read, what lies in the piece is lost.
    uint32_t missing = 0;
    for (const uint64_t at : read.unread) {
        // Each unread sector is clipped to the piece, so bytes read past `length` for rounding are
        // never counted. For example, sector 1536 against piece 1024+1000 gives 1536 to 2024,
        // which is 488 bytes.
        const uint64_t from = std::max(at, offset), to = std::min(at + sector, offset + length);
        if (from >= to) continue;
        missing += static_cast<uint32_t>(to - from);
        if (lost) lost->push_back(ByteExtent{from, to - from, false});
    }
    return missing;
}

CopyOutcome CopyExtents(plm::Device& device, const std::vector<ByteExtent>& extents, uint64_t size, uint64_t zeroFrom,
                        uint32_t unit, uint8_t* buffer, uint32_t bufferBytes, DataSink& sink) {
    CopyOutcome r;
    for (const ByteExtent& e : extents) {
        // The loop leaves an extent once it is used up or once the size is reached; the check at
        // 518 then skips the remaining extents.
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
            // A piece that straddles `zeroFrom` keeps only the bytes before it. For example,
            // r.bytes 4096, n 4096 and zeroFrom 6000 keep 1904 bytes and zero 2192.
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
    // The result is Short when the extents together hold fewer bytes than `size`.
    r.end = r.bytes >= size ? CopyEnd::Complete : CopyEnd::Short;
    return r;
}

