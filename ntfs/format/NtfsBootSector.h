// The NTFS boot sector as the NTFS boot readers parse it, and the geometry
// the readers take from it.
#pragma once
#include <cstdint>

#include "platform/ByteView.h"

struct NtfsBootSector {
    char szOemName[8];
    int32_t nBytesPerSector;
    int32_t nSectorsPerCluster;
    int32_t nMedia;
    uint64_t qwTotalSectors;
    int32_t nClustersPerMftRecord;   // as stored
    int32_t nClustersPerIndexBlock;  // as stored
    uint64_t qwMftCluster;
    uint64_t qwMftMirrCluster;
    int32_t nMftRecordBytes;
};

// Bytes of the readers' buffers (the size of g_pIoBuffer): records are read
// into them, so a record or a cluster larger than this cannot be served.
constexpr uint32_t kNtfsBufferBytes = 409600;

// Fills `boot` from a boot sector and computes the record size. Returns 0
// when the geometry is usable, -1 when it is not: bytes per sector 0 or not a
// multiple of 128; sectors per cluster 0 or not a power of two; a cluster or
// record larger than the readers' buffer; a record size exponent out of
// range or a record size that is not a multiple of 256. `boot` is filled in
// every case.
int DecodeNtfsBootSector(plm::ByteView sector, NtfsBootSector& boot);
// The OEM name is "NTFS    " (only the first four bytes are compared).
bool HasNtfsOemName(const NtfsBootSector& boot);
uint64_t NtfsClusterBytes(const NtfsBootSector& boot);
// The unit the device is read in: the sector size, at least 512 bytes.
uint32_t NtfsSectorUnit(const NtfsBootSector& boot);
// The clusters a run may lie in: the volume's, and no more than 64-bit byte
// positions reach (a damaged sector count must not let a position wrap).
uint64_t NtfsTotalClusters(const NtfsBootSector& boot);
// The volume's bytes, all ones when the sector count is too large for 64-bit
// bytes (so that a cap taken from it caps nothing rather than wrapping).
uint64_t NtfsVolumeBytes(const NtfsBootSector& boot);
// The sectors-per-cluster byte as it is stored: up to 0x80 the count itself,
// above it the negative exponent of a power of two (0xF4: 2^12 sectors, the
// 2 MiB clusters of large volumes); 0 when the exponent is too large.
uint64_t NtfsSectorsPerCluster(uint8_t stored);
