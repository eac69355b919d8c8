/*
 * Builds a dynamic-disk (LDM) layout for test images. Each record call (Disk, Volume, Component,
 * Partition, Raw) appends one 128-byte VBLK record to m_blocks in call order. WriteMbrDisk or
 * WriteGptDisk then fills unset header fields, writes the partition table, writes the private
 * header and writes the database. Records added after a Write call only reach the image when it is
 * called again. Both Write calls update `header` in place, so a second call keeps the first call's
 * placement.
 */
#include "tests/builder/LdmDisk.h"

#include <stdexcept>

namespace tb {

namespace {

// Big-endian, growing the buffer with zeros when needed; PutBE(b, 4, 0x0102, 4) writes 00 00 01 02
// at offsets 4..7.
void PutBE(std::vector<uint8_t>& b, size_t at, uint64_t v, int width) {
    if (b.size() < at + width) b.resize(at + width, 0);
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (width - 1 - i)));
}

// Drops every '-', requires exactly 32 hex digits, and emits the 16 bytes in the order they appear
// in the text, with no field reordering.
std::vector<uint8_t> GuidBytesInOrder(const std::string& text) {
    std::vector<uint8_t> out;
    std::string hex;
    for (char c : text)
        if (c != '-') hex += c;
    if (hex.size() != 32) throw std::runtime_error("bad GUID text " + text);
    for (size_t i = 0; i < 32; i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Sector index counted from header.databaseStart; both TOC copies point here, and the records
// follow from the next sector on.
constexpr uint64_t kVmdbSector = 17;  // in the database
constexpr uint32_t kFirstSequence = 4;  // the VMDB takes the first four block numbers

} // namespace

// A length byte, then the value's big-endian bytes with no leading zeros; 0x17800 becomes 03 01 78
// 00, and zero still takes one byte, giving 01 00.
void LdmDisk::PutNumber(std::vector<uint8_t>& data, uint64_t value) {
    std::vector<uint8_t> bytes;
    for (uint64_t v = value; v; v >>= 8) bytes.insert(bytes.begin(), static_cast<uint8_t>(v));
    if (bytes.empty()) bytes.push_back(0);
    data.push_back(static_cast<uint8_t>(bytes.size()));
    data.insert(data.end(), bytes.begin(), bytes.end());
}

// A length byte, then the raw text; over 255 bytes throws, since the length must fit one byte.
void LdmDisk::PutText(std::vector<uint8_t>& data, const std::string& text) {
    if (text.size() > 255) throw std::runtime_error("text too long for a VBLK field");
    data.push_back(static_cast<uint8_t>(text.size()));
    data.insert(data.end(), text.begin(), text.end());
}

// The sequence number also serves as the group number, and each record is marked as record 0 of a
// one-record group; the payload starts at 0x18 and the block is sized to exactly 128 bytes.
std::vector<uint8_t> LdmDisk::Block(uint8_t type, const std::vector<uint8_t>& data, uint32_t sequence) {
    std::vector<uint8_t> b(0x18, 0);
    tb::PutText(b, 0, "VBLK");
    PutBE(b, 0x04, sequence, 4);
    PutBE(b, 0x08, sequence, 4);  // group number
    PutBE(b, 0x0C, 0, 2);         // record number
    PutBE(b, 0x0E, 1, 2);         // records in the group
    b[0x13] = type;
    PutBE(b, 0x14, data.size(), 4);
    b.insert(b.end(), data.begin(), data.end());
    b.resize(128, 0);  // a longer record continues beyond its first block
    return b;
}

// The disk's GUID is stored as text here, in a 0x34 record; DiskBinary below stores the same GUID
// as 16 raw bytes in a 0x44 record.
LdmDisk& LdmDisk::Disk(uint64_t id, const std::string& name, const std::string& guidText) {
    std::vector<uint8_t> d;
    PutNumber(d, id);
    PutText(d, name);
    PutText(d, guidText);
    PutText(d, "");  // alternative name
    m_blocks.push_back(Block(0x34, d));
    return *this;
}

LdmDisk& LdmDisk::DiskBinary(uint64_t id, const std::string& name, const std::string& guidText) {
    std::vector<uint8_t> d;
    PutNumber(d, id);
    PutText(d, name);
    std::vector<uint8_t> guid = GuidBytesInOrder(guidText);
    d.insert(d.end(), guid.begin(), guid.end());
    d.insert(d.end(), 16, 0);  // alternative identifier
    m_blocks.push_back(Block(0x44, d));
    return *this;
}

// Most fields are fixed bytes and the size field is always 0x17800, whatever the partition's size;
// the drive hint field is left out entirely when the hint is empty.
LdmDisk& LdmDisk::Volume(uint64_t id, const std::string& name, const std::string& driveHint) {
    std::vector<uint8_t> d;
    PutNumber(d, id);
    PutText(d, name);
    PutText(d, "gen");
    d.push_back(0);
    const char state[14] = "ACTIVE";
    d.insert(d.end(), state, state + 14);
    d.insert(d.end(), {0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x11, 0x01, 0x01});  // type, flags, children
    d.insert(d.end(), 16, 0);                                                  // commit id, ...
    PutNumber(d, 0x17800);                                                     // size
    d.insert(d.end(), 4, 0);
    d.push_back(0x07);  // partition type
    if (!driveHint.empty()) PutText(d, driveHint);
    m_blocks.push_back(Block(0x51, d));
    return *this;
}

LdmDisk& LdmDisk::Component(uint64_t id, const std::string& name, uint64_t volumeId) {
    std::vector<uint8_t> d;
    PutNumber(d, id);
    PutText(d, name);
    PutText(d, "ACTIVE");
    // The volume id is the last field, linking this component to its volume.
    d.push_back(0x02);          // component type: concatenated
    d.insert(d.end(), 4, 0);
    PutNumber(d, 1);            // children
    d.insert(d.end(), 16, 0);   // commit id, ...
    PutNumber(d, volumeId);
    m_blocks.push_back(Block(0x32, d));
    return *this;
}

LdmDisk& LdmDisk::Partition(uint64_t id, const std::string& name, uint64_t start, uint64_t size, uint64_t componentId,
                            uint64_t diskId) {
    std::vector<uint8_t> d;
    PutNumber(d, id);
    PutText(d, name);
    d.insert(d.end(), 12, 0);  // 4 bytes, commit id
    // The start goes at the current end of d, so PutBE grows d by exactly 16 bytes for the start
    // and the zero volume offset.
    size_t at = d.size();
    PutBE(d, at, start, 8);
    PutBE(d, at + 8, 0, 8);  // offset in the volume
    PutNumber(d, size);
    PutNumber(d, componentId);
    PutNumber(d, diskId);
    m_blocks.push_back(Block(0x33, d));
    return *this;
}

// Uses three consecutive ids. With id 5: volume 5, component 6 "name-01" pointing at 5, and
// partition 7 "Disk-name" pointing at component 6 and the given disk.
LdmDisk& LdmDisk::SimpleVolume(uint64_t id, uint64_t diskId, const std::string& name, uint64_t start, uint64_t size,
                               const std::string& driveHint) {
    Volume(id, name, driveHint);
    Component(id + 1, name + "-01", id);
    return Partition(id + 2, "Disk-" + name, start, size, id + 1, diskId);
}

// The given bytes are used as a whole record, cut or zero-padded to 128 bytes.
LdmDisk& LdmDisk::Raw(const std::vector<uint8_t>& block) {
    std::vector<uint8_t> b = block;
    b.resize(128, 0);
    m_blocks.push_back(b);
    return *this;
}

// Every string is cut to its field's width before it is placed, so long header values cannot spill
// into the next field.
std::vector<uint8_t> LdmDisk::PrivateHeader() const {
    std::vector<uint8_t> h(512, 0);
    tb::PutText(h, 0, "PRIVHEAD");
    PutBE(h, 0x08, 0x00020000000B, 6);  // version 2.11
    PutBE(h, 0x20, header.valueA, 8);
    PutBE(h, 0x28, header.valueB, 8);
    tb::PutText(h, 0x30, header.diskId.substr(0, 64));
    tb::PutText(h, 0x70, header.hostId.substr(0, 64));
    tb::PutText(h, 0xB0, header.groupId.substr(0, 64));
    tb::PutText(h, 0xF0, header.groupName.substr(0, 32));
    PutBE(h, 0x11B, header.logicalStart, 8);
    PutBE(h, 0x123, header.logicalSize, 8);
    PutBE(h, 0x12B, header.databaseStart, 8);
    PutBE(h, 0x133, header.databaseSize, 8);
    h.resize(512);
    return h;
}

void LdmDisk::WriteHeader(SparseImage& image, uint64_t offset) const { image.Write(offset, PrivateHeader()); }

void LdmDisk::WriteDatabase(SparseImage& image) const {
    const uint64_t ss = image.SectorSize();
    const uint64_t base = header.databaseStart * ss;
    // Two identical TOC blocks, at database sectors 1 and 2.
    for (uint64_t t : {1u, 2u}) {
        std::vector<uint8_t> toc(512, 0);
        tb::PutText(toc, 0, "TOCBLOCK");
        tb::PutText(toc, 0x24, "config");
        PutBE(toc, 0x2E, kVmdbSector, 8);
        tb::PutText(toc, 0x46, "log");
        image.Write(base + t * ss, toc);
    }
    std::vector<uint8_t> vmdb(512, 0);
    tb::PutText(vmdb, 0, "VMDB");
    // Counts the VMDB's four block numbers plus one per record; with three records the last block
    // number is 7.
    PutBE(vmdb, 0x04, kFirstSequence + m_blocks.size(), 4);  // last block number
    PutBE(vmdb, 0x08, 128, 4);                              // block size
    PutBE(vmdb, 0x0C, 512, 4);                              // first block's offset
    tb::PutText(vmdb, 0x16, header.groupName.substr(0, 31));
    tb::PutText(vmdb, 0x35, header.groupId.substr(0, 64));
    vmdb.resize(512);
    image.Write(base + kVmdbSector * ss, vmdb);
    // The records fill four blocks to the 512 bytes at the start of each sector.
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        // Record i goes to sector 18 + i/4 at byte (i%4)*128; record 5 lands in sector 19 at byte
        // 128. Larger sectors use only their first 512 bytes.
        uint64_t sector = kVmdbSector + 1 + i / 4;
        std::vector<uint8_t> b = m_blocks[i];
        image.Write(base + sector * ss + (i % 4) * 128, b);
    }
}

void LdmDisk::WriteMbrDisk(SparseImage& image, uint32_t signature) {
    const uint64_t total = image.Sectors();
    // With total 100000 and databaseSize 2048, the database starts at 97952; with logicalStart 63,
    // logicalSize then becomes 97889, up to the database's first sector.
    if (header.databaseStart == 0) header.databaseStart = total - header.databaseSize;
    if (header.logicalSize == 0) header.logicalSize = header.databaseStart - header.logicalStart;
    MbrDisk mbr(signature);
    mbr.Primary(0, 0x42, header.logicalStart, header.logicalSize);
    mbr.Write(image);
    WriteHeader(image, 3072);
    WriteDatabase(image);
}

void LdmDisk::WriteGptDisk(SparseImage& image, bool metadataFirst) {
    const uint64_t total = image.Sectors();
    const uint64_t first = GptDisk::FirstUsable(image.SectorSize());
    // Leaves as many sectors at the end as the primary GPT takes at the start, for the backup
    // table.
    const uint64_t lastUsable = total - first;
    if (header.databaseStart == 0) header.databaseStart = first;
    // Inclusive last sector of the metadata partition; the private header is written there.
    const uint64_t metaLast = header.databaseStart + header.databaseSize - 1;
    if (header.logicalSize == 0) header.logicalSize = lastUsable - header.logicalStart + 1;
    GptDisk gpt;
    // Kept as lambdas so the metadata entry can be added either before or after the data entry,
    // keeping the same placement on disk.
    auto metadata = [&] { gpt.Add(GptDisk::kLdmMetadata, header.databaseStart, metaLast, u"LDM metadata partition"); };
    auto data = [&] {
        gpt.Add(GptDisk::kLdmData, header.logicalStart, header.logicalStart + header.logicalSize - 1,
                u"LDM data partition");
    };
    if (metadataFirst) metadata();
    // Any gap between the metadata's end and the data's start becomes a reserved partition, so the
    // sectors are not left unassigned.
    if (header.logicalStart > metaLast + 1)
        gpt.Add(GptDisk::kMsReserved, metaLast + 1, header.logicalStart - 1, u"Microsoft reserved partition");
    data();
    if (!metadataFirst) metadata();
    gpt.Write(image);
    WriteHeader(image, metaLast * image.SectorSize());
    WriteDatabase(image);
}

} // namespace tb
