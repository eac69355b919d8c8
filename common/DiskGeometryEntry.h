// The geometry of one physical disk as the start-up disk scan finds it. Every
// part of the program that turns a disk's sectors into bytes takes the bytes
// per sector from here.
#pragma once
#include <cstdint>

struct DiskGeometryEntry {
    uint64_t qwCylinders;
    uint32_t nTracksPerCylinder;
    uint32_t nSectorsPerTrack;
    uint32_t nBytesPerSector;
    uint64_t qwTotalSectors;  // disk size in bytes / bytes per sector
};
