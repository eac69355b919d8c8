/*
 * Locates, decodes and reads FAT entries of 12, 16 and 32 bits. EntryOffset and EntryWidth find an
 * entry's bytes, and FatEntryFromTable decodes them from any stretch of FAT bytes. ReadFatBytes
 * reads such a stretch, taking each failed sector from the FAT copies after the first.
 * FatTableWindow keeps up to kFatIoBytes of the FAT between calls, so a chain walk mostly decodes
 * from memory.
 */
#include "fat/format/FatChain.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

// Where the entry of `cluster` begins in the FAT, and how many bytes hold it:
// two for FAT12 (the entry straddles them) and FAT16, four for FAT32.
uint64_t EntryOffset(uint32_t entryBits, uint64_t cluster) {
    // For FAT12 the offset is 1.5 bytes per cluster rounded down: cluster 4 starts at byte 6 and
    // cluster 5 at byte 7, so both use byte 7.
    return entryBits == 12 ? cluster + cluster / 2 : cluster * (entryBits / 8);
}
uint32_t EntryWidth(uint32_t entryBits) { return entryBits == 32 ? 4 : 2; }

// Bytes of a FAT that hold the entries of clusters 0 to `last`.
uint64_t TableBytesFor(uint32_t entryBits, uint64_t last) {
    const uint64_t entries = last + 1;
    // FAT12 rounds half bytes up: clusters 0 to 9 are 10 entries and (30 + 1) / 2 = 15 bytes,
    // while clusters 0 to 10 take 17.
    return entryBits == 12 ? (entries * 3 + 1) / 2 : entries * (entryBits / 8);
}

} // namespace

uint64_t FatEntryOffset(uint32_t entryBits, uint64_t cluster) { return EntryOffset(entryBits, cluster); }
uint32_t FatEntryWidth(uint32_t entryBits) { return EntryWidth(entryBits); }

bool FatEntryFromTable(plm::ByteView table, uint32_t entryBits, uint64_t cluster, uint32_t& value, bool whole,
                       uint64_t tableFrom) {
    // No FAT has 2^32 entries; the products below cannot wrap.
    if (cluster > 0xFFFFFFFFull) return false;
    const uint64_t offset = EntryOffset(entryBits, cluster);
    if (offset < tableFrom) return false;
    const uint64_t at = offset - tableFrom;
    switch (entryBits) {
    case 12: {
        uint16_t pair = 0;
        if (!table.U16(at, pair)) return false;
        // Cluster 5's entry is bytes 7 and 8 read as one 16-bit value and shifted right by 4;
        // cluster 4's is bytes 6 and 7 with the top 4 bits masked off.
        value = cluster & 1 ? pair >> 4 : pair & 0x0FFF;
        return true;
    }
    case 16: {
        uint16_t v = 0;
        if (!table.U16(at, v)) return false;
        value = v;
        return true;
    }
    case 32: {
        uint32_t v = 0;
        if (!table.U32(at, v)) return false;
        value = whole ? v : v & 0x0FFFFFFF;
        return true;
    }
    default:
        return false;
    }
}

plm::DeviceReadReport ReadFatBytes(plm::Device& device, const Fat32Geometry& g, uint64_t offset, uint8_t* out,
                                   uint64_t length) {
    plm::DeviceReadRules rules;
    rules.unit = g.readUnit ? g.readUnit : 512;
    rules.passes = plm::ReadPasses::WholeThenRest;
    rules.unread = plm::UnreadSectors::Skipped;
    plm::DeviceReadReport read = plm::ReadDeviceRange(device, offset, out, length, rules);
    const uint32_t copies = g.FatCopies();
    if (read.unread.empty() || copies == 0) return read;
    // Only a sector that failed costs a read of its copies: a healthy FAT
    // is read as before.
    plm::DeviceReadRules one = rules;
    one.passes = plm::ReadPasses::Whole;
    one.unread = plm::UnreadSectors::FailRead;
    std::vector<uint64_t> still;
    for (const uint64_t sector : read.unread) {
        // The failed sector is clipped to the request and to FAT copy 0, so the same stretch k FAT
        // sizes further on is the copy to try.
        const uint64_t from = std::max({sector, offset, g.fatStart});
        const uint64_t to = std::min({sector + rules.unit, offset + length, g.fatEnd});
        bool taken = false;
        // Copies are tried in order, and the first that reads the whole stretch fills it; an empty
        // stretch leaves the sector unread.
        for (uint32_t k = 1; k <= copies && !taken && from < to; ++k)
            taken = plm::ReadDeviceRange(device, from + k * g.fatBytes, out + (from - offset), to - from, one).Whole();
        if (taken) read.bytes += to - from;
        else still.push_back(sector);
    }
    read.unread = std::move(still);
    return read;
}

bool ReadFatEntry(plm::Device& device, const Fat32Geometry& g, uint64_t cluster, uint32_t& value) {
    if (!g.HasCluster(cluster)) return false;
    const uint64_t at = EntryOffset(g.entryBits, cluster);
    const uint32_t width = EntryWidth(g.entryBits);
    if (g.fatStart + at + width > g.fatEnd) return false;
    uint8_t bytes[4] = {};
    if (!ReadFatBytes(device, g, g.fatStart + at, bytes, width).Whole()) return false;
    // Passing `at` as tableFrom decodes the small buffer as if it lay at the entry's place in the
    // FAT; the reserved FAT32 bits are dropped.
    return FatEntryFromTable(plm::ByteView(bytes, width), g.entryBits, cluster, value, false, at);
}

int NextFatClusterInWindow(const uint8_t* window, uint32_t entryBits, uint64_t windowFirst, uint64_t cluster,
                           uint64_t* next) {
    const uint64_t width = entryBits / 8;
    // An entry counts as in the window only when all its bytes are: for 32 bits and windowFirst
    // 1,000, cluster 1,010's entry is bytes 40 to 43.
    auto inWindow = [&](uint64_t c) { return c >= windowFirst && (c - windowFirst) * width + width <= kFatIoBytes; };
    if (!inWindow(cluster)) {
        *next = cluster;
        return -1;
    }
    // A 16- or 32-bit entry lies by its distance from the window's first
    // entry alone, so the window is decoded as a FAT of its own.
    uint32_t value = 0;
    // The result is not checked because inWindow already proved that the entry's bytes lie in the
    // window; all 32 bits are kept.
    FatEntryFromTable(plm::ByteView(window, kFatIoBytes), entryBits, cluster - windowFirst, value, true);
    *next = value;
    return inWindow(*next) ? 2 : -1;
}

int NextFat16Cluster(const uint8_t* window, uint64_t windowFirst, uint64_t cluster, uint64_t* next) {
    return NextFatClusterInWindow(window, 16, windowFirst, cluster, next);
}

int Fat32NextClusterInWindow(const uint8_t* window, uint64_t windowFirst, uint64_t cluster, uint64_t* next) {
    return NextFatClusterInWindow(window, 32, windowFirst, cluster, next);
}

FatChainRules FatChainRulesOf(const Fat32Geometry& g, uint64_t limit) {
    FatChainRules rules;
    rules.entryBits = g.entryBits;
    rules.wholeEntries = g.entryBits == 32;
    rules.limit = limit;
    return rules;
}

FatTableWindow::FatTableWindow(uint8_t* buffer) : m_buffer(buffer) {
    if (!m_buffer) {
        m_own.reset(new (std::nothrow) uint8_t[kFatIoBytes]);
        // If this allocation fails, m_buffer stays null, Ready answers false and Entry refuses
        // every call.
        m_buffer = m_own.get();
    }
}

bool FatTableWindow::Entry(plm::Device& device, const Fat32Geometry& g, uint32_t entryBits, uint64_t cluster,
                           bool whole, uint32_t& value) {
    if (!m_buffer || cluster > 0xFFFFFFFFull || g.fatEnd <= g.fatStart) return false;
    const uint64_t at = g.fatStart + EntryOffset(entryBits, cluster);
    const uint32_t width = EntryWidth(entryBits);
    if (at + width > g.fatEnd) return false;
    // A new stretch is read only when the window is empty or does not hold all of the entry's
    // bytes.
    if (m_bytes == 0 || at < m_from || at + width > m_from + m_bytes) {
        const uint64_t table = TableBytesFor(entryBits, g.lastCluster);
        uint64_t from = g.fatStart;
        // A table too large for one window is read from the FAT sector that holds the entry.
        if (table > kFatIoBytes) from = at - (at - g.fatStart) % g.bytesPerSector;
        const uint64_t bytes = std::min<uint64_t>({table > kFatIoBytes ? kFatIoBytes : table, g.fatEnd - from,
                                                   kFatIoBytes});
        // Zeroing first means no byte of the previous stretch survives in any part this read
        // leaves out.
        std::memset(m_buffer, 0, kFatIoBytes);
        m_read = ReadFatBytes(device, g, from, m_buffer, bytes);
        m_from = from;
        m_bytes = bytes;
        if (at < m_from || at + width > m_from + m_bytes) return false;
    }
    // An entry whose sector no FAT copy gave is unknown, not free.
    if (!m_read.Holds(at - m_from, width)) return false;
    // The window's distance from the FAT start is passed as tableFrom, so the entry is found at
    // its own offset.
    return FatEntryFromTable(plm::ByteView(m_buffer, static_cast<size_t>(m_bytes)), entryBits, cluster, value, whole,
                             m_from - g.fatStart);
}
