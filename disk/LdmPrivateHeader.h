// The way into a dynamic disk's LDM database: the private header, a sector
// that begins with "PRIVHEAD" (numbers big-endian). It tells where the
// database lies and where the disk's usable area (the logical disk) begins,
// and carries the disk's identifier, by which the disk finds its own record
// in the database. The readers check the header against the system's drive
// layout of the disk and against the disk's size.
#pragma once
#include <cstdint>

namespace plm {
class Device;
}

// GPT partition types of the two parts of a dynamic disk (the LDM metadata
// and the LDM data partition), as stored.
extern const uint8_t kLdmMetadataType[16];
extern const uint8_t kLdmDataType[16];

// What a reader delivers. Each value is written as soon as it is decoded, so
// a reader that stops early leaves the later ones as the caller set them;
// the texts come last, only on success. Each text field of the header is
// copied up to its first zero byte or its full width; the buffers are one
// byte longer so that they always end in a zero.
struct LdmPrivateHeader {
    uint64_t qwLogicalDiskStart = 0;
    uint64_t qwLogicalDiskSize = 0;
    uint64_t qwDatabaseStart = 0;
    uint64_t qwDatabaseSize = 0;
    uint64_t qwHeaderValueA = 0;
    uint64_t qwHeaderValueB = 0;
    char szDiskId[65] = {};
    char szHostId[65] = {};
    char szGroupId[65] = {};
    char szGroupName[33] = {};
};

// A dynamic disk on an MBR (style 2): the header at byte 3,072 of the disk,
// its logical-disk start checked against the first partition of the layout.
// 1 when the header was found and passed every check, 0 otherwise. With
// `report` set the reasons are shown; "Run out of the memory." always is.
int ReadLdmMbrDisk(plm::Device& device, int nDisk, uint32_t bytesPerSector, uint64_t totalSectors, bool report,
                   LdmPrivateHeader& out);
// A dynamic disk on a GPT (style 3): the header in the last sector of the LDM
// metadata partition, which is also where the database starts; the logical
// disk starts with the LDM data partition. Both partitions are found by their
// type.
int ReadLdmGptDisk(plm::Device& device, int nDisk, uint32_t bytesPerSector, uint64_t totalSectors, bool report,
                   LdmPrivateHeader& out);
