/*
 * Builds MBR and GPT partition tables and a disk-map text file for test disk images. MbrDisk and
 * GptDisk collect entries through chained calls and touch the SparseImage only in Write. MbrDisk
 * writes sector 0, then one EBR per logical drive chained in call order, then lays any raw EBR
 * entries over those. GptDisk writes a protective MBR, a primary header and array at the front,
 * and a backup array and header at the end. DiskMapFile appends one text line per call and saves
 * them all at once.
 */
#include "tests/builder/PartitionTables.h"

#include <stdexcept>

#include "platform/Crc32.h"
#include "platform/OutputFile.h"

namespace tb {

namespace {

// Writes one 16-byte entry at 446 + 16 * index, so index 2 lands at 478. The entry is zeroed
// first, so an all-zero slot (type, start and count all 0) clears whatever was there and leaves it
// empty.
void PutSlot(std::vector<uint8_t>& s, int index, const MbrSlot& e) {
    size_t at = 446 + 16 * static_cast<size_t>(index);
    for (int i = 0; i < 16; ++i) s[at + i] = 0;
    if (e.type == 0 && e.start == 0 && e.count == 0) return;
    s[at] = e.boot ? 0x80 : 0;
    s[at + 1] = 0xFE; s[at + 2] = 0xFF; s[at + 3] = 0xFF;  // beyond CHS reach
    s[at + 4] = e.type;
    s[at + 5] = 0xFE; s[at + 6] = 0xFF; s[at + 7] = 0xFF;
    PutU32(s, at + 8, e.start);
    PutU32(s, at + 12, e.count);
}

// Narrows a sector value to the 32 bits an entry holds. It throws rather than truncating, which
// also rejects an EBR link whose subtraction wrapped below zero.
uint32_t U32(uint64_t v) {
    if (v > 0xFFFFFFFFull) throw std::runtime_error("value does not fit an MBR entry");
    return static_cast<uint32_t>(v);
}

} // namespace

// For "00112233-4455-6677-8899-AABBCCDDEEFF" the result starts 33 22 11 00 55 44 77 66, and the
// last eight bytes 88 99 AA BB CC DD EE FF are kept in text order.
Guid ParseGuid(const std::string& t) {
    // 8-4-4-4-12 hex digits
    std::string hex;
    for (char c : t)
        if (c != '-' && c != '{' && c != '}') hex += c;
    if (hex.size() != 32) throw std::runtime_error("bad GUID " + t);
    uint8_t raw[16];
    for (int i = 0; i < 16; ++i) raw[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    Guid g{};
    g[0] = raw[3]; g[1] = raw[2]; g[2] = raw[1]; g[3] = raw[0];
    g[4] = raw[5]; g[5] = raw[4];
    g[6] = raw[7]; g[7] = raw[6];
    for (int i = 8; i < 16; ++i) g[i] = raw[i];
    return g;
}

// at() throws std::out_of_range unless slot is 0 to 3, and U32 rejects a start or count over 32
// bits.
MbrDisk& MbrDisk::Primary(int slot, uint8_t type, uint64_t start, uint64_t count, bool boot) {
    m_slots.at(static_cast<size_t>(slot)) = MbrSlot{type, U32(start), U32(count), boot};
    return *this;
}

// The recorded start is the base for every EBR-to-EBR link in Write. If Extended is never called,
// links are measured from sector 0.
MbrDisk& MbrDisk::Extended(int slot, uint64_t start, uint64_t count, uint8_t type) {
    m_slots.at(static_cast<size_t>(slot)) = MbrSlot{type, U32(start), U32(count), false};
    m_extStart = start;
    m_extCount = count;
    return *this;
}

// Drives are kept in call order, not sorted, and Write links each one to the next in that order.
MbrDisk& MbrDisk::Logical(uint64_t ebrSector, uint8_t type, uint64_t start, uint64_t count) {
    if (start <= ebrSector) throw std::runtime_error("a logical drive starts after its EBR");
    m_logicals.push_back({ebrSector, type, start, count});
    return *this;
}

// Entries are keyed by sector and index, so a second call for the same pair replaces the first.
MbrDisk& MbrDisk::RawEbrEntry(uint64_t ebrSector, int index, const MbrSlot& slot) {
    m_raw[ebrSector][index] = slot;
    return *this;
}

void MbrDisk::Write(SparseImage& image) const {
    // Sector 0 is read back so that bytes outside the table, signature and boot marker, such as
    // boot code already written, survive.
    std::vector<uint8_t> s = image.ReadSector(0);
    for (int i = 0; i < 4; ++i) PutSlot(s, i, m_slots[static_cast<size_t>(i)]);
    PutU32(s, 440, m_signature);
    s[510] = 0x55;
    s[511] = 0xAA;
    image.WriteSector(0, s);

    std::map<uint64_t, std::vector<uint8_t>> ebrs;
    for (size_t i = 0; i < m_logicals.size(); ++i) {
        const auto& l = m_logicals[i];
        std::vector<uint8_t> e(image.SectorSize(), 0);
        // Entry 0 is relative to its own EBR. With the EBR at 2048 and the drive at 2111 for 1000
        // sectors, it stores start 63, count 1000.
        PutSlot(e, 0, MbrSlot{l.type, U32(l.start - l.ebr), U32(l.count), false});
        if (i + 1 < m_logicals.size()) {
            const auto& n = m_logicals[i + 1];
            // The link is relative to the extended start, and its count runs from the next EBR to
            // the end of the next drive. With extStart 2048 and the next EBR at 4096, drive 4159
            // for 500 sectors, it stores start 2048, count 563. The last EBR keeps entry 1 empty,
            // which ends the chain.
            PutSlot(e, 1, MbrSlot{0x05, U32(n.ebr - m_extStart), U32(n.start + n.count - n.ebr), false});
        }
        e[510] = 0x55;
        e[511] = 0xAA;
        ebrs[l.ebr] = e;
    }
    // Raw entries go on after the generated chain so they win. A sector holding only raw entries
    // starts as zeros plus the 0x55AA marker.
    for (auto& [sector, entries] : m_raw) {
        auto it = ebrs.find(sector);
        if (it == ebrs.end()) {
            std::vector<uint8_t> e(image.SectorSize(), 0);
            e[510] = 0x55;
            e[511] = 0xAA;
            it = ebrs.emplace(sector, e).first;
        }
        for (auto& [index, slot] : entries) PutSlot(it->second, index, slot);
    }
    for (auto& [sector, bytes] : ebrs) image.WriteSector(sector, bytes);
}

const Guid GptDisk::kBasicData = ParseGuid("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7");
const Guid GptDisk::kMsReserved = ParseGuid("E3C9E316-0B5C-4DB8-817D-F92DF00215AE");
const Guid GptDisk::kLdmMetadata = ParseGuid("5808C8AA-7E8F-42E0-85D2-E1E90434CFB3");
const Guid GptDisk::kLdmData = ParseGuid("AF9B60A0-1431-4F62-BC68-3311714A69AD");
const Guid GptDisk::kEfiSystem = ParseGuid("C12A7328-F81F-11D2-BA4B-00A0C93EC93B");

GptDisk& GptDisk::Add(const Guid& type, uint64_t first, uint64_t last, const std::u16string& name) {
    GptPartition p;
    p.type = type;
    p.first = first;
    p.last = last;
    p.name = name;
    // A stable, distinct id per partition.
    p.id = ParseGuid("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    p.id[15] = static_cast<uint8_t>(partitions.size() + 1);
    partitions.push_back(p);
    return *this;
}

// 2 sectors (MBR, header) plus the 16384-byte array rounded up: 34 for 512-byte sectors, 6 for
// 4096. This matches firstUsable in Write.
uint64_t GptDisk::FirstUsable(uint32_t sectorSize) { return 2 + (128 * 128 + sectorSize - 1) / sectorSize; }

void GptDisk::Write(SparseImage& image) const {
    const uint32_t ss = image.SectorSize();
    const uint64_t total = image.Sectors();
    const uint32_t count = 128, esize = 128;
    const uint64_t arraySectors = (uint64_t(count) * esize + ss - 1) / ss;
    // With 512-byte sectors and 1000 sectors in all, lastUsable is 966, leaving 967–998 for the
    // backup array and 999 for the backup header.
    const uint64_t firstUsable = 2 + arraySectors, lastUsable = total - 2 - arraySectors;

    std::vector<uint8_t> mbr(ss, 0);
    // The 0xEE entry covers sector 1 to the end, capped at the 32-bit maximum on larger disks.
    PutSlot(mbr, 0, MbrSlot{0xEE, 1, static_cast<uint32_t>(std::min<uint64_t>(total - 1, 0xFFFFFFFFull)), false});
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    image.WriteSector(0, mbr);

    std::vector<uint8_t> arr(arraySectors * ss, 0);
    // Partitions past the 128th are dropped, and names are cut to 36 UTF-16 units.
    for (size_t i = 0; i < partitions.size() && i < count; ++i) {
        const auto& p = partitions[i];
        size_t at = i * esize;
        PutBytes(arr, at, p.type.data(), 16);
        PutBytes(arr, at + 16, p.id.data(), 16);
        PutU64(arr, at + 32, p.first);
        PutU64(arr, at + 40, p.last);
        PutU64(arr, at + 48, p.attributes);
        for (size_t k = 0; k < p.name.size() && k < 36; ++k) PutU16(arr, at + 56 + 2 * k, p.name[k]);
    }
    uint32_t arrayCrc = plm::Crc32(arr.data(), uint64_t(count) * esize);

    auto header = [&](uint64_t self, uint64_t other, uint64_t entries) {
        std::vector<uint8_t> h(ss, 0);
        PutText(h, 0, "EFI PART");
        PutU32(h, 8, 0x00010000);
        PutU32(h, 12, 92);
        PutU64(h, 24, self);
        PutU64(h, 32, other);
        PutU64(h, 40, firstUsable);
        PutU64(h, 48, lastUsable);
        PutBytes(h, 56, m_diskId.data(), 16);
        PutU64(h, 72, entries);
        PutU32(h, 80, count);
        PutU32(h, 84, esize);
        PutU32(h, 88, arrayCrc);
        // The CRC is taken last, over 92 bytes while its own field is still zero, so every other
        // field must be set before it.
        PutU32(h, 16, plm::Crc32(h.data(), 92));
        return h;
    };
    // Each header names its own sector, the other header's sector and where its own array lies:
    // the primary at sector 2, the backup just before the last sector.
    image.Write(2 * uint64_t(ss), arr);
    image.WriteSector(1, header(1, total - 1, 2));
    image.Write((total - 1 - arraySectors) * ss, arr);
    image.WriteSector(total - 1, header(total - 1, 1, total - 1 - arraySectors));
}

DiskMapFile& DiskMapFile::Disk(int number, const std::string& path, bool readOnly, uint32_t sectorSize) {
    m_text += "disk " + std::to_string(number) + " file=\"" + path + "\"" + (readOnly ? " ro" : "") +
              (sectorSize != 512 ? " sector=" + std::to_string(sectorSize) : "") + "\n";
    return *this;
}

DiskMapFile& DiskMapFile::Volume(char letter, int disk, uint64_t startSector, const std::string& extra) {
    m_text += std::string("volume ") + letter + " disk=" + std::to_string(disk) + " start=" +
              std::to_string(startSector) + (extra.empty() ? "" : " " + extra) + "\n";
    return *this;
}

DiskMapFile& DiskMapFile::VolumeImage(char letter, const std::string& path, const std::string& extra) {
    m_text += std::string("volume ") + letter + " file=\"" + path + "\"" + (extra.empty() ? "" : " " + extra) + "\n";
    return *this;
}

DiskMapFile& DiskMapFile::Fault(int disk, const std::string& what) {
    m_text += "fault " + std::to_string(disk) + " " + what + "\n";
    return *this;
}

// Throws if the file cannot be created, written in full or closed.
void DiskMapFile::Write(const std::string& path) const {
    auto f = plm::OutputFile::CreateAlways(path);
    if (!f || !f->Write(m_text.data(), static_cast<uint32_t>(m_text.size())) || !f->Close())
        throw std::runtime_error("cannot write disk map " + path);
}

} // namespace tb
