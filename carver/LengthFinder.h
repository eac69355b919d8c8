// How the deep scan measures a carved file once the identification has named
// its type. A finder answers the file's length in bytes; 0 means no file (the
// scan files nothing and moves on).
//
// A type's finder is hooked into the scan through its entry in the type table
// (carver/DeepFileType.cpp); a type whose entry has no finder is recognised
// but not carved.
#pragma once
#include <cstdint>

#include "platform/ByteView.h"

namespace plm {
class Device;
}

enum class FinderKind : uint8_t {
    Fixed,   // a fixed length (vsd, htm)
    Sector,  // from the 512 bytes of the sector in memory
    Device,  // by reading the scanned device from the sector on
};

// `sector`: the 512 bytes of the sector where the file begins. Returns 2.
using SectorFinder = int (*)(plm::ByteView sector, uint32_t* length);
// `device`: the scan's open device; `sectorOffset`: byte offset of the sector
// on it. The finder may move the device's position (the scan seeks before
// every block). Returns 2. It reads through a DeviceWindow, which tells the
// scan how far the finder confirmed the file's structure: the scan skips no
// further after the file (a sector finder's or a fixed length is never
// confirmed).
using DeviceFinder = int (*)(plm::Device& device, uint64_t sectorOffset, uint32_t* length);
