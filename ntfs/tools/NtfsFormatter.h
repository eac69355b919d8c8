// The NTFS formatter: checks a partition's geometry, chooses the cluster
// size, keeps its own sorted list of allocated clusters and places the fixed
// system data (boot area, $MFT:$BITMAP, $MFT, $MFTMirr, $LogFile, $BadClus)
// before any record is built. It writes the device itself, every byte
// through WriteAtOffset, which refuses anything outside the partition.
//
// The extent list refuses an overlap instead of inserting it.
#pragma once
#include <cstdint>
#include <functional>

#include "ntfs/volume/NtfsRunlist.h"
#include "ntfs/volume/NtfsVolume.h"

class NtfsDevice;

// Where a record of m_pMftBuffer lies on the device: partition offset +
// $MFT's first cluster x cluster size + record number x record size.
struct NtfsRecordPlace {
    int64_t mftLcn;
    int64_t recordNumber;
    uint32_t clusterSize;
    uint32_t recordSize;
    int64_t partitionOffset;
};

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
    // The partition's last sectors that hold the backup boot sector (512
    // bytes at the least): outside the volume and outside its total sector
    // count, so that the count names only sectors of whole clusters the
    // cluster bitmap covers.
    static int64_t ReservedSectors(uint32_t sectorSize);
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

    // Record and attribute builders. Names are UTF-16 with their length in
    // units; null (or m_wszUnnamed) is the unnamed attribute. Results: 0,
    // a refusal code below, or a negated error number.
    enum {
        kBuildInvalid = 2,
        kBuildNoContext = 4,
        kBuildNoRoom = 10,
        kBuildFull = 15,
        kBuildNameTooLong = 25,
        kBuildExists = 27,
    };
    // The name collation's answer when a name or the upcase table is missing.
    static constexpr int kCollateError = -2;

    NtfsRecordPlace Place(int64_t recordNumber, int64_t partitionOffset) const;
    void WriteRecord(const uint8_t* record, const NtfsRecordPlace& at);
    int MakeRoomInRecord(uint8_t* record, uint32_t position, uint32_t count);
    int ntfs_names_collate(const ntfschar* name1, uint32_t length1, const ntfschar* name2, uint32_t length2,
                           bool ignoreCase, const ntfschar* upcase, uint32_t upcaseLength) const;
    // 0 found (*found is the attribute), -1 with g_ntfs_errno: -34 not found
    // (*found is where it would be inserted), -24 corrupt, -2 bad arguments.
    int LookupAttribute(uint8_t* record, uint32_t type, const ntfschar* name, uint32_t nameLength, bool ignoreCase,
                        const uint8_t* value, uint32_t valueLength, uint8_t** found) const;
    int InsertResidentAttribute(uint8_t* record, uint32_t type, const ntfschar* name, uint32_t nameLength,
                                bool ignoreCase, uint16_t flags, uint8_t residentFlags, const void* value,
                                uint32_t valueLength, const NtfsRecordPlace& at);
    int InsertAllocatedAttribute(uint8_t* record, uint32_t type, const ntfschar* name, uint32_t nameLength,
                                 bool ignoreCase, uint16_t flags, const void* value, int64_t valueLength, int mode,
                                 const NtfsRecordPlace& at);
    int InsertRunlistAttribute(uint8_t* record, uint32_t type, const ntfschar* name, uint32_t nameLength,
                               bool ignoreCase, uint16_t flags, const runlist_element* rl, const void* value,
                               int64_t valueLength, const NtfsRecordPlace& at);
    int AddStandardInformation(uint8_t* record, uint32_t fileAttributes, uint32_t securityId,
                               const NtfsRecordPlace& at);
    int AddFileName(uint8_t* record, uint64_t parent, int64_t allocatedSize, int64_t dataSize,
                    uint32_t fileAttributes, uint16_t packedEaSize, uint32_t reparseTag, const char* name,
                    uint8_t nameSpace, const NtfsRecordPlace& at);
    int AddData(uint8_t* record, const ntfschar* name, uint32_t nameLength, const void* value, int64_t length,
                const NtfsRecordPlace& at);
    int AddSecurityDescriptor(uint8_t* record, const void* descriptor, uint32_t length, const NtfsRecordPlace& at);
    int AddBitmapAttribute(uint8_t* record, const ntfschar* name, uint32_t nameLength, const void* value,
                           uint32_t length, const NtfsRecordPlace& at);
    int AddIndexAllocation(uint8_t* record, const ntfschar* name, uint32_t nameLength, const void* value,
                           int64_t length, const NtfsRecordPlace& at);
    int AddDataWithRunlist(uint8_t* record, const ntfschar* name, uint32_t nameLength, const runlist_element* rl,
                           const void* value, int64_t length, const NtfsRecordPlace& at);
    int AddBitmapWithRunlist(uint8_t* record, const ntfschar* name, uint32_t nameLength, const runlist_element* rl,
                             const void* value, int64_t length, const NtfsRecordPlace& at);
    int AddVolumeInformation(uint8_t* record, uint16_t flags, uint8_t major, uint8_t minor, const NtfsRecordPlace& at);
    int AddVolumeName(uint8_t* record, const char* label, uint32_t labelLength, const NtfsRecordPlace& at);
    int AddObjectId(uint8_t* record, const uint8_t* objectId, const NtfsRecordPlace& at);
    static constexpr uint32_t kSystemDescriptorBytes = 100;
    static constexpr uint32_t kRootDescriptorBytes = 4140;
    // Null for a negative record number; the buffer is shared per object.
    const uint8_t* BuildSystemSecurityDescriptor(int64_t recordNumber);
    const uint8_t* BuildRootSecurityDescriptor();

    // Indexes and security data.
    enum { kBuildNoIndexRoot = 37 };
    static constexpr uint32_t kSecureStreamBytes = 262396;
    static constexpr uint32_t kSecureEntriesBytes = 252;
    int AddIndexRoot(uint8_t* record, const ntfschar* name, uint32_t nameLength, bool ignoreCase,
                     uint32_t indexedType, uint32_t rule, uint32_t blockSize, uint32_t sectorSize,
                     const NtfsRecordPlace& at);
    int UpgradeToLargeIndex(uint8_t* record, const ntfschar* name, uint32_t nameLength, bool ignoreCase,
                            uint8_t** block, const NtfsRecordPlace& at);
    int InsertIndexBlockEntry(uint8_t* block, uint64_t fileReference, const uint8_t* fileName, uint32_t length);
    int AddDirectoryEntry(uint8_t* block, uint64_t parent, uint8_t* record, uint64_t fileReference,
                          int64_t allocatedSize, int64_t dataSize, uint32_t fileAttributes, uint16_t packedEaSize,
                          uint32_t reparseTag, const char* name, uint8_t nameSpace, const NtfsRecordPlace& at);
    int AddExtendEntry(uint8_t* extendRecord, uint64_t parent, uint8_t* record, uint64_t fileReference,
                       int64_t allocatedSize, int64_t dataSize, uint32_t fileAttributes, uint16_t packedEaSize,
                       uint32_t reparseTag, const char* name, uint8_t nameSpace, const NtfsRecordPlace& at);
    int InsertViewIndexEntry(const uint8_t* entry, uint32_t entryLength, uint8_t* record, const ntfschar* name,
                             uint32_t nameLength, uint32_t indexedType);
    static int CollateViewKeys(const uint8_t* key1, const uint8_t* key2, uint32_t length1, uint32_t length2,
                               uint32_t rule);
    static void BuildSecureStream(uint8_t* stream);
    int IndexSecurityDescriptors(const uint8_t* stream, uint32_t used, uint8_t* secureRecord);
    int AddQuotaDefaults(uint8_t* quotaRecord);
    // The $O entry of $ObjId's index for an object identifier (16 bytes)
    // and the file it names: 0, or a negated refusal code (27 when the
    // identifier is present, 15 when the record is full).
    int AddObjectIdEntry(uint8_t* record, const uint8_t* objectId, uint64_t fileReference);
    int WriteRootIndexBlock(uint8_t* block, uint8_t* rootRecord, const ntfschar* name, uint32_t nameLength,
                            int64_t partitionOffset);
    bool HasNoResidentData(uint8_t* record) const;

    // System files and volume creation. `device` is the caller's disk with
    // the partition; writes are opened for the call and closed after it.
    int CreateVolume(NtfsDevice* device, int disk, const char* label, int64_t sectorCount, int64_t startSector,
                     uint32_t sectorSize, uint32_t clusterSize, int64_t partitionOffset);
    int CreateSystemFiles(const uint8_t* bootImage, int64_t sectorCount, uint32_t sectorSize, int64_t partitionOffset);
    bool CreateVolumeFile(uint8_t* record, uint64_t rootReference, uint16_t volumeFlags, const NtfsRecordPlace& at);
    void ReleaseAll(ntfs_volume* volume);
    // The system's question sound, once for every entry offered to the root
    // directory's index block.
    static void Beep();
    static constexpr uint32_t kBootImageBytes = 4136;
    static void BuildBootImage(uint8_t* image);
    static void BuildAttrDef(uint8_t* table);
    // Set by any record write that moved less than the record: the format
    // then ends reported as failed.
    bool m_bWriteFailed = false;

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
    // The $FILE_NAME value (up to 576 bytes) with the times of the record's
    // $STANDARD_INFORMATION: 0 and *length, or a refusal code.
    int BuildFileNameValue(uint8_t* record, uint64_t parent, int64_t allocatedSize, int64_t dataSize,
                           uint32_t fileAttributes, uint16_t packedEaSize, uint32_t reparseTag, const char* name,
                           uint8_t nameSpace, uint8_t* value, uint32_t* length) const;
    // Where a new file name goes among the entries from `entry` on: 0 and
    // *at, or 27 when the name is present.
    int FindFileNameSlot(uint8_t* entry, const uint8_t* end, const uint8_t* key, uint8_t** at) const;
    // One more name of `record`: its link count raised, the $FILE_NAME
    // `value` inserted, then the index entry `addEntry` makes; when either
    // fails, the link count as it was and that failure's code.
    int LinkFileName(uint8_t* record, const uint8_t* value, uint32_t length, const NtfsRecordPlace& at,
                     const std::function<int()>& addEntry);
    int InsertNonResident(uint8_t* record, uint32_t type, const ntfschar* name, uint32_t nameLength,
                          bool ignoreCase, uint16_t flags, const runlist_element* rl, bool ownRunlist,
                          const void* value, int64_t valueLength, int mode, const NtfsRecordPlace& at);
    int CheckNewAttribute(uint8_t* record, uint32_t type, const ntfschar* name, uint32_t nameLength,
                          bool ignoreCase, const void* value, uint32_t valueLength, uint8_t** at) const;
    uint8_t m_systemDescriptor[kSystemDescriptorBytes] = {};
    uint8_t m_rootDescriptor[kRootDescriptorBytes] = {};
    runlist_element* SingleRun(int64_t lcn, int64_t count);
    AllocatedExtent* Predecessor(int64_t lcn) const;
};
