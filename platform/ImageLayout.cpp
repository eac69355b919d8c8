/*
 * Reads the partition layout of a disk through a caller-supplied one-sector reader, and writes an
 * MBR layout back through a matching writer. Read checks sector 0 for the boot signature and tries
 * GPT when any slot has type 0xEE. Otherwise it takes the four MBR slots and follows the chain of
 * extended boot records, appending four entries per record. It numbers the partitions only at the
 * end. WriteMbr uses the same order: in[0..3] go into sector 0, and each later group of four goes
 * into the record the previous group's link points at. Read resets every member of ImageLayout
 * before it fills them.
 */
#include "platform/ImageLayout.h"

#include <algorithm>
#include <set>

#include "platform/ByteView.h"
#include "platform/Crc32.h"

namespace plm {

namespace {

// Together with the set of visited sectors, this bounds the chain walk so a looping or runaway
// chain still ends.
constexpr unsigned kMaxEbrs = 1024;        // a chain longer than this is damaged
constexpr uint32_t kMaxGptEntries = 4096;  // far beyond any real array

// Stores little-endian, lowest byte first, as both table formats require.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Cylinder/head/sector bytes of an MBR entry for the usual 255-head,
// 63-sector geometry; addresses past its reach get the conventional maximum.
void PutChs(uint8_t* p, uint64_t lba) {
    // Example: lba 16065 gives c = 16065 / 16065 = 1, h = (16065 / 63) % 255 = 0 and s = 0 + 1 =
    // 1. For c = 1000 (0x3E8), bits 8–9 of c move into bits 6–7 of p[1] (0xC0), and p[2] takes
    // 0xE8.
    const uint64_t heads = 255, spt = 63;
    uint64_t c = lba / (heads * spt);
    // Ten bits hold cylinders 0..1023 only; past that, the fixed bytes FE FF FF are stored.
    if (c > 1023) {
        p[0] = 0xFE; p[1] = 0xFF; p[2] = 0xFF;
        return;
    }
    uint64_t h = (lba / spt) % heads;
    uint64_t s = lba % spt + 1;
    p[0] = static_cast<uint8_t>(h);
    p[1] = static_cast<uint8_t>(s | ((c >> 2) & 0xC0));
    p[2] = static_cast<uint8_t>(c);
}

// The stored start counts from `base`, and a start below `base` is stored as 0. The CHS fields
// always use the absolute sector. An empty type leaves all 16 bytes zero. A zero count makes the
// end CHS equal the start CHS.
void PutMbrEntry(uint8_t* e, const LayoutEntry& le, uint64_t base) {
    std::fill(e, e + 16, 0);
    if (le.type == 0) return;
    uint64_t rel = le.startSector >= base ? le.startSector - base : 0;
    e[0] = le.boot ? 0x80 : 0x00;
    PutChs(e + 1, le.startSector);
    e[4] = le.type;
    PutChs(e + 5, le.sectorCount ? le.startSector + le.sectorCount - 1 : le.startSector);
    // Starts and counts beyond 32 bits are clamped to 0xFFFFFFFF.
    PutU32(e + 8, static_cast<uint32_t>(std::min<uint64_t>(rel, 0xFFFFFFFFu)));
    PutU32(e + 12, static_cast<uint32_t>(std::min<uint64_t>(le.sectorCount, 0xFFFFFFFFu)));
}

bool HasBootSignature(const std::vector<uint8_t>& s) { return s.size() >= 512 && s[510] == 0x55 && s[511] == 0xAA; }

// Slot `i` of the table in an MBR or EBR sector, its start as stored: what
// that counts from depends on the table and the entry type.
LayoutEntry TableEntry(const ByteView& sector, int i) {
    // The table begins at byte 446 with four 16-byte slots: the boot flag is at 0, the type at 4,
    // the start at 8 and the count at 12. An empty slot keeps all defaults. hiddenSectors keeps
    // the raw stored start even after Read rebases startSector.
    ByteView e = sector.Sub(446 + 16 * i, 16);
    LayoutEntry le;
    le.type = e.u8(4);
    if (le.type != 0) {
        le.boot = e.u8(0) == 0x80;
        le.startSector = le.hiddenSectors = e.u32(8);
        le.sectorCount = e.u32(12);
    }
    return le;
}

} // namespace

// With bit 0x80 set, only the low six bits are compared, so 0x86 matches 0x06. Without it, the
// whole byte must match.
bool ImageLayout::IsRecognized(uint8_t type) {
    uint8_t base = type & 0x3F;
    bool ntft = (type & 0x80) != 0;
    switch (ntft ? base : type) {
    case 0x01: case 0x04: case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E:
        return true;
    default:
        return false;
    }
}

// Requiring number != 0 skips empty slots and links.
const LayoutEntry* ImageLayout::FindByStart(uint64_t sector) const {
    for (auto& e : entries)
        if (e.number != 0 && e.startSector == sector) return &e;
    return nullptr;
}

// Every member is reset first, so a failed or blank read leaves no stale entries. Only an
// unreadable sector 0 returns false. A sector without a boot signature leaves the style Raw with
// no entries.
bool ImageLayout::Read(const SectorReader& read, uint32_t sectorSize, uint64_t totalSectors) {
    style = Style::Raw;
    entries.clear();
    ebrSectors.clear();
    signature = 0;
    std::vector<uint8_t> s(sectorSize);
    if (!read(0, s.data())) return false;
    if (!HasBootSignature(s)) return true;  // a blank disk: no layout at all

    ByteView mbr(s.data(), s.size());
    bool protective = false;
    for (int i = 0; i < 4; ++i)
        if (mbr.u8(446 + 16 * i + 4) == 0xEE) protective = true;
    // If the GPT cannot be validated, the disk is read as MBR despite the protective entry.
    if (protective && ReadGpt(read, sectorSize, totalSectors)) return true;

    style = Style::Mbr;
    signature = mbr.u32(440);
    uint64_t extStart = 0, extCount = 0;
    for (int i = 0; i < 4; ++i) {
        LayoutEntry le = TableEntry(mbr, i);
        // Only the first container slot becomes the extended partition that the chain is walked
        // from.
        if (IsContainer(le.type) && extStart == 0) {
            extStart = le.startSector;
            extCount = le.sectorCount;
        }
        entries.push_back(le);
    }

    // The chain of extended boot records: each names at most one link to the
    // next, which must lie inside the extended partition and the disk.
    std::set<uint64_t> visited;
    // An extStart of 0 means there is no chain. A link must point inside both the disk and the
    // extended range.
    uint64_t ebr = extStart;
    auto inside = [&](uint64_t sector) {
        return sector > 0 && sector < totalSectors && sector >= extStart && sector - extStart < extCount;
    };
    // The walk stops on a revisited sector, on reaching the record limit, on a failed read, or on
    // a sector without a boot signature.
    while (extStart && inside(ebr) && !visited.count(ebr) && visited.size() < kMaxEbrs) {
        visited.insert(ebr);
        if (!read(ebr, s.data()) || !HasBootSignature(s)) break;
        ByteView t(s.data(), s.size());
        uint64_t next = 0;
        for (int i = 0; i < 4; ++i) {
            LayoutEntry le = TableEntry(t, i);
            if (le.type != 0) {
                // Links count from the extended partition, drives from their own EBR.
                le.startSector += IsContainer(le.type) ? extStart : ebr;
                if (IsContainer(le.type) && next == 0) next = le.startSector;
            }
            // Empty slots are kept too, so entries always holds 4 + 4 × ebrSectors.size() items.
            entries.push_back(le);
        }
        ebrSectors.push_back(ebr);
        ebr = next;
    }

    uint32_t n = 0;
    for (auto& e : entries) {
        // Non-empty, non-container entries are numbered 1, 2, … in list order. Only numbered
        // entries can count as recognized.
        if (e.type != 0 && !IsContainer(e.type)) e.number = ++n;
        e.recognized = e.number != 0 && IsRecognized(e.type);
    }
    return true;
}

bool ImageLayout::ReadGpt(const SectorReader& read, uint32_t sectorSize, uint64_t totalSectors) {
    std::vector<uint8_t> h(sectorSize);
    auto tryHeader = [&](uint64_t lba) -> bool {
        if (lba == 0 || lba >= totalSectors || !read(lba, h.data())) return false;
        ByteView v(h.data(), h.size());
        // The header size must be at least 92 bytes and must fit in the sector that was read.
        if (!v.Matches(0, "EFI PART", 8)) return false;
        uint32_t hsize = v.u32(12);
        if (hsize < 92 || hsize > sectorSize) return false;
        // The CRC covers the header with its own CRC field zeroed. This is done on a copy, so `h`
        // stays intact.
        std::vector<uint8_t> copy(h.begin(), h.begin() + hsize);
        PutU32(copy.data() + 16, 0);
        if (Crc32(copy.data(), copy.size()) != v.u32(16)) return false;
        // The header's own LBA must equal the sector it came from, so a header found at the wrong
        // place is rejected.
        if (v.u64(24) != lba) return false;
        uint32_t count = v.u32(80), esize = v.u32(84);
        if (count == 0 || count > kMaxGptEntries || esize < 128 || esize % 8 || esize > 4096) return false;
        uint64_t bytes = uint64_t(count) * esize;
        // The byte count is rounded up to whole sectors: 128 entries × 128 bytes = 16384 bytes,
        // which is 32 sectors of 512.
        uint64_t sectors = (bytes + sectorSize - 1) / sectorSize;
        uint64_t at = v.u64(72);
        // The check is written as a subtraction so that at + sectors cannot overflow.
        if (at == 0 || at >= totalSectors || sectors > totalSectors - at) return false;
        std::vector<uint8_t> arr(sectors * sectorSize);
        for (uint64_t i = 0; i < sectors; ++i)
            if (!read(at + i, arr.data() + i * sectorSize)) return false;
        // The CRC covers exactly count × esize bytes, not the padding of the last sector.
        if (Crc32(arr.data(), static_cast<size_t>(bytes)) != v.u32(88)) return false;

        std::copy(h.begin() + 56, h.begin() + 72, diskId.begin());
        firstUsable = v.u64(40);
        lastUsable = v.u64(48);
        maxEntries = count;
        entries.clear();
        ByteView a(arr.data(), static_cast<size_t>(bytes));
        Guid16 zero{};
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i) {
            ByteView e = a.Sub(uint64_t(i) * esize, esize);
            LayoutEntry le;
            e.Copy(0, le.typeGuid.data(), 16);
            // A zero type GUID marks an unused slot. Such slots are skipped without a number, so
            // the numbers have no gaps.
            if (le.typeGuid == zero) continue;
            e.Copy(16, le.idGuid.data(), 16);
            uint64_t first = e.u64(32), last = e.u64(40);
            le.startSector = first;
            // An entry whose last sector lies before its first gets a count of 0.
            le.sectorCount = last >= first ? last - first + 1 : 0;
            le.attributes = e.u64(48);
            for (int k = 0; k < 36; ++k) le.name[k] = e.u16(56 + 2 * k);
            le.number = ++n;
            entries.push_back(le);
        }
        return true;
    };
    // The style is set only on success. On failure, Read goes on as MBR.
    if (tryHeader(1)) { style = Style::Gpt; return true; }
    // The primary header is damaged: the system falls back on the backup.
    if (totalSectors > 1 && tryHeader(totalSectors - 1)) { style = Style::Gpt; return true; }
    return false;
}

bool ImageLayout::WriteMbr(const std::vector<LayoutEntry>& in, uint32_t signature, uint32_t sectorSize,
                           uint64_t totalSectors, const SectorReader& read, const SectorWriter& write) {
    // Needs at least the four MBR slots. If sector 0 cannot be read, it starts from zeros,
    // otherwise its other bytes are kept.
    if (in.size() < 4) return false;
    std::vector<uint8_t> s(sectorSize, 0);
    if (!read(0, s.data())) std::fill(s.begin(), s.end(), 0);
    uint64_t extStart = 0;
    for (int i = 0; i < 4; ++i) {
        // The primary slots store absolute starts (base 0).
        PutMbrEntry(s.data() + 446 + 16 * i, in[i], 0);
        if (extStart == 0 && IsContainer(in[i].type)) extStart = in[i].startSector;
    }
    PutU32(s.data() + 440, signature);
    s[510] = 0x55;
    s[511] = 0xAA;
    if (!write(0, s.data())) return false;

    std::set<uint64_t> written;
    uint64_t ebr = extStart;
    // Only whole groups of four are written, and a trailing partial group is ignored. The loop
    // stops on a missing link, a link beyond the disk, or a sector already written.
    for (size_t g = 4; g + 4 <= in.size(); g += 4) {
        if (ebr == 0 || ebr >= totalSectors || written.count(ebr)) break;
        written.insert(ebr);
        if (!read(ebr, s.data())) std::fill(s.begin(), s.end(), 0);
        uint64_t next = 0;
        for (int i = 0; i < 4; ++i) {
            const LayoutEntry& le = in[g + i];
            bool link = IsContainer(le.type);
            // This is the inverse of Read's rebasing: links are stored relative to extStart,
            // drives relative to their own record.
            PutMbrEntry(s.data() + 446 + 16 * i, le, link ? extStart : ebr);
            // The first link in a group names the sector of the next record.
            if (link && next == 0) next = le.startSector;
        }
        s[510] = 0x55;
        s[511] = 0xAA;
        if (!write(ebr, s.data())) return false;
        ebr = next;
    }
    return true;
}

} // namespace plm
