// Dynamic disks for tests: the private header ("PRIVHEAD"), the database
// with its table of contents ("TOCBLOCK"), its header ("VMDB") and its
// 128-byte "VBLK" records of disks (0x34, 0x44), volumes (0x51), components
// (0x32) and partitions (0x33), and the partition table a dynamic disk has on
// an MBR (one type 0x42 partition) or a GPT (LDM metadata, reserved and LDM
// data partitions). All numbers of the format are big-endian.
//
// A record that does not fit its block (a long name) is cut at 128 bytes, as
// a record continued in a further block looks in its first one; Raw() and
// Last() give tests any other damaged shape.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/builder/PartitionTables.h"
#include "tests/builder/SparseImage.h"

namespace tb {

class LdmDisk {
public:
    struct Header {
        std::string diskId = "d17c2c04-6afc-46c3-84b7-cdc2f3956c5c";
        std::string hostId = "1b77da20-c717-11d0-a5be-00a0c91db73c";
        std::string groupId = "03c0c4fc-8b6f-402b-9431-4be2e5823b1c";
        std::string groupName = "TestDg0";
        uint64_t logicalStart = 63;    // first sector of the usable area (the logical disk)
        uint64_t logicalSize = 0;      // its sectors
        uint64_t databaseStart = 0;    // first sector of the database
        uint64_t databaseSize = 2048;  // sectors
        uint64_t valueA = 2047, valueB = 1856;
    };
    Header header;

    // Records, stored in the database in the order they are added.
    LdmDisk& Disk(uint64_t id, const std::string& name, const std::string& guidText);        // 0x34
    LdmDisk& DiskBinary(uint64_t id, const std::string& name, const std::string& guidText);  // 0x44
    // `driveHint` such as "E:" is stored at the end of the record's data.
    LdmDisk& Volume(uint64_t id, const std::string& name, const std::string& driveHint = "");
    LdmDisk& Component(uint64_t id, const std::string& name, uint64_t volumeId);
    // `start` counts from the logical disk's first sector.
    LdmDisk& Partition(uint64_t id, const std::string& name, uint64_t start, uint64_t size, uint64_t componentId,
                       uint64_t diskId);
    // The volume, component and partition records of a simple volume on disk
    // `diskId`, with ids id, id + 1 and id + 2.
    LdmDisk& SimpleVolume(uint64_t id, uint64_t diskId, const std::string& name, uint64_t start, uint64_t size,
                          const std::string& driveHint = "");
    // Any block (cut or zero-filled to 128 bytes).
    LdmDisk& Raw(const std::vector<uint8_t>& block);
    // The block added last, to be changed by the test.
    std::vector<uint8_t>& Last() { return m_blocks.back(); }

    // A record's block: the common head, type `type`, and `data` from 0x18.
    static std::vector<uint8_t> Block(uint8_t type, const std::vector<uint8_t>& data, uint32_t sequence = 4);
    // Variable-width fields: a length byte and the bytes.
    static void PutNumber(std::vector<uint8_t>& data, uint64_t value);
    static void PutText(std::vector<uint8_t>& data, const std::string& text);

    // The 512-byte private header.
    std::vector<uint8_t> PrivateHeader() const;
    // The header at byte `offset` of the image (any sector size).
    void WriteHeader(SparseImage& image, uint64_t offset) const;
    // TOCBLOCKs, VMDB and the records, from the database's first sector.
    void WriteDatabase(SparseImage& image) const;

    // A whole dynamic disk on an MBR: one 0x42 partition over the logical
    // disk, the header at byte 3,072 and the database. When the database
    // start is 0 it is put in the last `databaseSize` sectors.
    void WriteMbrDisk(SparseImage& image, uint32_t signature = 0x4C444D31);
    // A whole dynamic disk on a GPT: the LDM metadata partition over the
    // database (the header in its last sector), a reserved partition up to the
    // logical disk, and the LDM data partition over it. `metadataFirst`:
    // metadata before the data partition in the entry array.
    void WriteGptDisk(SparseImage& image, bool metadataFirst = true);

private:
    std::vector<std::vector<uint8_t>> m_blocks;
};

} // namespace tb
