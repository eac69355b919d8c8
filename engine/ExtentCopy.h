// Copying a file's data from a raw device: the data as a list of byte ranges
// on the device (or ranges of zeros), read in pieces of the caller's buffer
// and handed to a DataSink, cut at the file's size.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/DataSink.h"

namespace plm {
class Device;
}

struct ByteExtent {
    uint64_t offset = 0;  // device byte (unused for zeros)
    uint64_t length = 0;
    bool zeros = false;   // a hole: no bytes on the device, reads as zeros
};

enum class CopyEnd {
    Complete,     // the file's size was delivered
    Short,        // the data ended before the size (what there was is delivered)
    Stopped,      // the sink's Continue said no
    WriteFailed,  // the sink's Put or PutZeros said no
};

struct CopyOutcome {
    CopyEnd end = CopyEnd::Complete;
    uint64_t bytes = 0;    // delivered to the sink
    bool damaged = false;  // some data could not be decoded (delivered as zeros)
    uint64_t unreadable = 0;  // bytes of the file whose sectors could not be read (delivered as zeros)
    bool foreign = false;  // the bytes may be another file's: the file's place is in use again
    bool cutShort = false;  // the file's end was never found: it may go on past what was copied

    // Every byte of the file came out as it lies on the device.
    bool Whole() const { return end == CopyEnd::Complete && !damaged && unreadable == 0 && !foreign && !cutShort; }
};

// Hands the first `size` bytes of the extents to `sink`. A range on the
// device is read in pieces of at most `bufferBytes` from its start (reads in
// whole units of `unit` bytes; what a read does not deliver is zero). Bytes
// of the file at and past `zeroFrom` (its initialized size) go out as zeros.
CopyOutcome CopyExtents(plm::Device& device, const std::vector<ByteExtent>& extents, uint64_t size, uint64_t zeroFrom,
                        uint32_t unit, uint8_t* buffer, uint32_t bufferBytes, DataSink& sink);

// Reads `length` bytes at device byte `offset` into `out` (cleared first),
// rounding the read up to the device's whole sectors (`unit` bytes when it
// does not say) where the buffer (`room` bytes) allows. A read that fails is
// done again sector by sector, so that one bad sector costs only its own
// bytes; returns how many of
// the `length` bytes stayed unreadable (they are zeros in `out`), and puts
// them in `lost` (when not null) as device byte ranges, one per sector,
// ascending.
uint32_t ReadPiece(plm::Device& device, uint64_t offset, uint8_t* out, uint32_t length, uint32_t room, uint32_t unit,
                   std::vector<ByteExtent>* lost = nullptr);
