// The NTFS formatter: checks a partition's geometry, chooses the cluster
// size, keeps its own sorted list of allocated clusters and places the fixed
// system data (boot area, $MFT:$BITMAP, $MFT, $MFTMirr, $LogFile, $BadClus)
// before any record is built. It writes the device itself, every byte
// through WriteAtOffset, which refuses anything outside the partition.
#pragma once
#include <cstdint>

#include "ntfs/NtfsRunlist.h"
#include "ntfs/NtfsVolume.h"

class NtfsDevice;

struct AllocatedExtent {
    int64_t lcn;    // first cluster
    int64_t count;  // clusters
    AllocatedExtent* next;
};

class CNtfsFormatter {
public:
    // Writer modes of WriteThroughRunlist.
    enum { kWriteData = 0, kWriteBitmap = 1, kWriteLogFile = 2 };

    // Geometry and cluster layout. The sector count is the partition's full
    // count; the sectors of the backup boot sector are kept out here.
    int ValidateGeometry(ntfs_volume* volume, int disk, int64_t startSector, uint32_t sectorSize,
                         int64_t sectorCount);
    int AddAllocatedExtent(int64_t lcn, int64_t count);
    int RemoveAllocatedExtent(int64_t lcn, int64_t count);
    void ReleaseRunlist(const runlist_element* rl);
    int TestAndMarkCluster(int64_t lcn, int64_t count);
    runlist_element* AllocateClusters(int64_t count);
    int InitClusterBitmap();
    int InitMftRunlists(int64_t sectorCount);
    int InitLogFileRunlist();
    int InitBootRunlist();
    int InitBadClusRunlist();
    void FreeExtents();

    static int64_t UnixToNtfsTime(int64_t seconds, int64_t nanoseconds);
    static int64_t CurrentNtfsTime();

    // Device writers. Positions are disk byte positions (the partition offset
    // added); counts are rounded up to whole 512-byte sectors, the bytes past
    // the caller's data written as zeros.
    int64_t WriteThroughRunlist(NtfsDevice* device, const runlist_element* rl, const void* data, int64_t length,
                                int64_t* initialized, int mode, int64_t partitionOffset);
    int64_t WriteLogFileData(NtfsDevice* device, int64_t count, int64_t position);
    int64_t WriteClusterBitmap(NtfsDevice* device, int64_t byteOffset, int64_t count, int64_t position);
    void FillClusterBitmap(uint8_t* buffer, int64_t firstBit, int64_t bitCount) const;
    // The one routine that reaches the disk for writing: the whole rounded
    // range must lie inside the partition, else nothing is written and the
    // result is 0. One request; when it moves nothing, sector by sector.
    int64_t WriteAtOffset(NtfsDevice* device, const void* data, int64_t count, int64_t position);
    int64_t WriteSectors(NtfsDevice* device, int64_t position, const void* data, int64_t count);
    int64_t ReadSectors(NtfsDevice* device, int64_t position, void* buffer, int64_t count);
    int WriteBackupBootSector(const uint8_t* bootImage, int64_t sectorCount, uint32_t sectorSize,
                              int64_t partitionOffset);

    uint8_t* m_pMftBuffer = nullptr;
    uint8_t m_bNoContentIndexing = 0;
    int32_t m_nMftBitmapSize = 0;
    uint8_t* m_pMftBitmap = nullptr;
    int32_t m_nClusterBitmapSize = 0;
    runlist_element* m_pRlMft = nullptr;
    runlist_element* m_pRlMftBitmap = nullptr;
    runlist_element* m_pRlMftMirr = nullptr;
    runlist_element* m_pRlLogFile = nullptr;
    runlist_element* m_pRlBoot = nullptr;
    runlist_element* m_pRlBadClus = nullptr;
    uint8_t* m_pRootIndexBlock = nullptr;
    ntfs_volume* m_pVolume = nullptr;
    int32_t m_nMftSize = 0;
    int64_t m_qwMftLcn = 0;
    int64_t m_qwMftMirrLcn = 0;
    int64_t m_qwLogFileLcn = 0;
    int32_t m_nLogFileSize = 0;
    int64_t m_qwZoneEnd = 0;
    AllocatedExtent* m_pExtents = nullptr;
    int64_t m_qwStartSector = 0;
    int64_t m_qwSectorsPerTrack = 0;
    int64_t m_qwHeads = 0;
    uint8_t m_bEnableCompression = 0;
    uint8_t m_bForce = 0;
    ntfschar m_wszUnnamed[1] = {0};

private:
    runlist_element* SingleRun(int64_t lcn, int64_t count);
    AllocatedExtent* Predecessor(int64_t lcn) const;
};
