// A read-only examination of an NTFS volume: the boot sector, the runlists
// of $MFT's data and of the MFT bitmap (from $MFTMirr when $MFT's record
// does not give them), and the header, fix-up and attribute headers of every
// record the MFT bitmap marks in use. Every finding is a line in the engines'
// message log; unreadable records count as errors, and so do records in use
// by their own header (whatever the MFT bitmap says) that do not load as the
// tools load them, and extension records that disagree with their bases.
//
// The fix-up is tested on 512-byte strides whatever the sector size, and only the MFT bitmap bytes that cover
// `$MFT`'s records are read.
#pragma once
#include <cstdint>

#include "ntfs/tools/NtfsRecordJudgement.h"
#include "ntfs/volume/NtfsRunlist.h"

namespace plm {
class Device;
}
struct ntfs_volume;

class CNtfsChecker {
public:
    // Examines the volume at `bootOffset` of `disk`. *verdict is 1 for a
    // clean volume, else 0. The result is 1 for a clean volume, 0 when
    // records could not be read or loaded, the volume does not mount, or its
    // boot sector counts more sectors than its disk or partition holds
    // (`ntfs_boot_sector_fits`, before anything else is read), and 1 (with
    // verdict 0) when the boot sector cannot be read. The last two values
    // are not used. Nothing is written.
    int Check(plm::Device* disk, uint64_t bootOffset, int* verdict, uint32_t unused1, uint32_t unused2);

    // The steps of Check; each works on the mounted volume in m_vol.
    int CheckBootSector(uint64_t partitionOffset);
    void LoadRunlists(uint64_t partitionOffset);
    void LoadMftBitmap(uint64_t partitionOffset);
    void CheckAllRecords(uint64_t partitionOffset);
    void CheckRecord(uint64_t partitionOffset);
    void CheckRecordHeader(uint8_t* record, uint32_t size);
    // Checks the attribute at `offset`; the offset of the next one, or 0 when
    // the walk ends.
    uint32_t CheckAttributeHeader(const uint8_t* record, uint32_t size, uint32_t offset);

    // Assertions: they log a failure and change nothing else (the error
    // count neither). True when the assertion holds.
    bool AssertEqual(const char* name, uint32_t expected, uint32_t found);
    bool AssertNotEqual(const char* name, uint32_t unexpected, uint32_t found);
    bool AssertAtMost(const char* name, uint32_t value, uint32_t limit);
    bool AssertBelow(const char* name, uint32_t value, uint32_t limit);

    // The runlist of the record's attribute `type` at byte `position` of the
    // partition, read without fix-up; null with a message when there is none.
    runlist_element* LoadRunlist(uint64_t position, uint32_t type, uint64_t partitionOffset);

private:
    runlist_element* m_mftBitmapRl = nullptr;
    ntfs_volume* m_vol = nullptr;
    uint8_t* m_mftBitmap = nullptr;
    uint16_t m_bytesPerSector = 0;
    uint16_t m_sectorsPerCluster = 0;
    uint32_t m_mftBitmapRecords = 0;
    int m_errors = 0;
    int64_t m_current = 0;
    uint64_t m_mftBitmapBytes = 0;
    NtfsRecordLinks m_links;  // what the records walked say of one another
};
