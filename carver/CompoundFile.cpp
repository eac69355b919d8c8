// OLE compound files (Word, Excel, PowerPoint and Visio documents, 3ds Max
// scenes, installer packages). The header alone does not say which program
// wrote the file: the names of the streams in its directory do.
#include <cstring>
#include <memory>
#include <vector>

#include "carver/DeviceWindow.h"
#include "carver/LengthFinders.h"
#include "carver/Signatures.h"
#include "common/CompareNoCase.h"
#include "platform/Device.h"
#include "platform/DeviceRange.h"

namespace {

constexpr size_t kEntryBytes = 128;            // one directory entry
constexpr size_t kNameChars = 32;              // UTF-16 characters of an entry name
// Directory sectors read at most: far more than the streams of any document
// (a cycle in a damaged chain ends here too).
constexpr uint32_t kMaxDirectorySectors = 256;
constexpr uint32_t kEndOfChain = 0xFFFFFFFA;   // larger values mark chain ends and free sectors

struct StreamName {
    const char* name;
    size_t length;
    DeepFileType type;
};

// The stream that names the file when it is the directory's second entry,
// in the order they are tried. Names are compared over the literal's length,
// ignoring case.
const StreamName kSecondEntryNames[] = {
    {"WordDocument", 12, kDeepDoc},          {"Workbook", 8, kDeepXls},   {"Powerpoint Document", 19, kDeepPpt},
    {"Workspace State", 15, kDeepOleWorkspace}, {"VisioDocument", 13, kDeepVsd}, {"Scene", 5, kDeepMax},
};

// The document streams that name the file wherever they stand in the
// directory: many writers put "\x01CompObj" or a summary stream before them,
// and some office programs keep the document stream further down, in a
// later directory sector.
const StreamName kDocumentStreams[] = {
    {"WordDocument", 12, kDeepDoc},       {"Workbook", 8, kDeepXls}, {"Powerpoint Document", 19, kDeepPpt},
    {"VisioDocument", 13, kDeepVsd},      {"Scene", 5, kDeepMax},
};

// The low bytes of an entry's UTF-16 name, up to its first zero.
void EntryName(const plm::ByteView& dir, size_t entry, char (&name)[kNameChars + 1]) {
    std::memset(name, 0, sizeof name);
    for (size_t i = 0; i < kNameChars; ++i) {
        const uint8_t c = dir.u8(entry * kEntryBytes + 2 * i);
        name[i] = static_cast<char>(c);
        if (c == 0) break;
    }
}

DeepFileType NamedType(const char* name, const StreamName* names, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (CompareNoCaseN(name, names[i].name, names[i].length)) return names[i].type;
    return kDeepNone;
}

// Installer packages keep their tables in streams whose names begin with
// the character U+4840.
bool BeginsWith4840(const plm::ByteView& dir, size_t entry) {
    return dir.u8(entry * kEntryBytes) == 0x40 && dir.u8(entry * kEntryBytes + 1) == 0x48;
}

DeepFileType TypeFromDirectory(const plm::ByteView& dir) {
    const size_t entries = dir.size() / kEntryBytes;
    char name[kNameChars + 1];
    EntryName(dir, 1, name);
    if (DeepFileType t = NamedType(name, kSecondEntryNames, std::size(kSecondEntryNames))) return t;
    for (size_t entry = 2; entry < entries; ++entry) {
        EntryName(dir, entry, name);
        if (DeepFileType t = NamedType(name, kDocumentStreams, std::size(kDocumentStreams))) return t;
    }
    // The root entry comes first in every directory, so a package's table
    // streams follow it.
    for (size_t entry = 0; entry < entries; ++entry)
        if (BeginsWith4840(dir, entry)) return kDeepMsi;
    return kDeepOleOther;
}

// Reads the compound file's sectors from the scan's block where it holds
// them, else from the device (opened once, on the first need).
class CompoundReader {
public:
    explicit CompoundReader(const SectorBytes& s) : m_s(s) {}

    bool Read(uint64_t at, uint8_t* out, uint32_t n) {
        if (m_s.bytes.Has(at, n)) return m_s.bytes.Copy(at, out, n);
        if (!m_opened) {
            m_opened = true;
            m_device = plm::Device::Open(m_s.devicePath, plm::DeviceAccess::Read);
        }
        return m_device && at <= ~uint64_t(0) - m_s.sectorOffset &&
               plm::ReadDeviceRange(*m_device, m_s.sectorOffset + at, out, n, 512, plm::ShortRead::None) == n;
    }

private:
    const SectorBytes& m_s;
    bool m_opened = false;
    std::unique_ptr<plm::Device> m_device;
};

// The directory's sectors in the order of its chain, from the first (named by
// the header) on, each next one found in the FAT; bounded.
std::vector<uint8_t> ReadDirectory(const SectorBytes& s) {
    const plm::ByteView& header = s.bytes;
    const uint32_t sectorBytes = header.u16(30) == 12 ? 4096 : 512;
    const uint32_t perFatSector = sectorBytes / 4;
    auto at = [&](uint32_t sector) { return (uint64_t(sector) + 1) * sectorBytes; };
    CompoundReader reader(s);
    std::vector<uint8_t> dir, fat(sectorBytes);
    uint32_t fatLoaded = kEndOfChain;  // the FAT sector now in `fat`
    std::vector<uint32_t> visited;
    for (uint32_t sector = header.u32(48); visited.size() < kMaxDirectorySectors && sector < kEndOfChain;) {
        // A chain that comes back to a sector already read ends there.
        for (uint32_t seen : visited)
            if (seen == sector) return dir;
        visited.push_back(sector);
        const size_t used = dir.size();
        dir.resize(used + sectorBytes);
        if (!reader.Read(at(sector), dir.data() + used, sectorBytes)) {
            dir.resize(used);
            break;
        }
        // The next directory sector: entry `sector` of the FAT, whose sectors
        // the header lists (the first 109 of them).
        const uint32_t index = sector / perFatSector;
        if (index >= 109) break;
        const uint32_t fatSector = header.u32(76 + 4 * size_t(index));
        if (fatSector >= kEndOfChain) break;
        if (fatLoaded != fatSector) {
            if (!reader.Read(at(fatSector), fat.data(), sectorBytes)) break;
            fatLoaded = fatSector;
        }
        sector = plm::ByteView(fat.data(), fat.size()).u32(size_t(sector % perFatSector) * 4);
    }
    return dir;
}

SignatureResult TestCompoundFile(const SectorBytes& s) {
    static const uint8_t kMagic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    const plm::ByteView& b = s.bytes;
    if (!BytesAre(b, 0, kMagic)) return kNoMatch;
    const std::vector<uint8_t> dir = ReadDirectory(s);
    // No directory to read (the device does not open, or the read fails):
    // nothing names the file.
    if (dir.size() < 2 * kEntryBytes) return Matched(kDeepOleOther);
    return Matched(TypeFromDirectory(plm::ByteView(dir.data(), dir.size())));
}

} // namespace

constinit const SignatureTest kCompoundFileSignature{"compound file", 0, 1, {0xD0}, TestCompoundFile};

// ---- Length ------------------------------------------------------------------
// A compound file is its header sector and the sectors that its FAT marks
// used: FAT sector i describes file sectors i × (sector bytes / 4) on. The
// file ends after the last used entry of the last FAT sector that has one.
// Version 4 files have 4,096-byte sectors (sector shift 12 at 30).
namespace {

constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;  // larger values are markers, not sectors
constexpr uint32_t kHeaderFatSectors = 109;   // FAT sector numbers kept in the header
// How many FAT sectors, counted back from the last, are searched for a used
// entry before the measure falls back to the header's count.
constexpr uint32_t kFatSectorsSearched = 8;

uint32_t FirstFreeEntry(const plm::ByteView& fat) {
    const uint32_t entries = static_cast<uint32_t>(fat.size() / 4);
    for (uint32_t i = 0; i < entries; ++i)
        if (fat.u8(4 * i) == 0xFF) return i;
    return entries;
}

// Entries up to and including the last one that is not free; 0 when all are.
uint32_t EntriesInUse(const plm::ByteView& fat) {
    for (uint32_t i = static_cast<uint32_t>(fat.size() / 4); i > 0; --i)
        if (fat.u32(4 * (i - 1)) != kFreeSect) return i;
    return 0;
}

class CompoundFileMeasure {
public:
    CompoundFileMeasure(DeviceWindow& w, uint32_t sectorBytes) : m_w(w), m_sectorBytes(sectorBytes) {}

    uint64_t SectorPos(uint32_t sector) const { return (uint64_t(sector) + 1) * m_sectorBytes; }

    // The file sector numbers of FAT sectors first .. count - 1, from the
    // header and, past the 109th, from the chain of DIFAT sectors (each holds
    // sector bytes / 4 - 1 numbers and the next DIFAT sector's number).
    bool FatSectorNumbers(uint32_t first, uint32_t count, uint32_t* out) {
        const uint32_t perDifat = m_sectorBytes / 4 - 1;
        uint32_t difat = 0, difatCount = 0;
        uint32_t hop = 0;  // DIFAT sector that `difat` names
        bool difatRead = false;
        for (uint32_t i = first; i < count; ++i) {
            if (i < kHeaderFatSectors) {
                if (!m_w.U32(76 + 4 * uint64_t(i), out[i - first])) return false;
                continue;
            }
            if (!difatRead) {
                if (!m_w.U32(68, difat) || !m_w.U32(72, difatCount)) return false;
                difatRead = true;
            }
            const uint32_t want = (i - kHeaderFatSectors) / perDifat;
            if (want >= difatCount) return false;
            // The chain is followed forward only, one hop per DIFAT sector,
            // so a chain that loops still ends after difatCount hops.
            while (hop < want) {
                if (difat >= kMaxRegSect || !m_w.U32(SectorPos(difat) + 4 * uint64_t(perDifat), difat)) return false;
                ++hop;
            }
            if (difat >= kMaxRegSect) return false;
            const uint32_t slot = (i - kHeaderFatSectors) % perDifat;
            if (!m_w.U32(SectorPos(difat) + 4 * uint64_t(slot), out[i - first])) return false;
        }
        return true;
    }

    // Reads FAT sector `sector` into `fat` (sector bytes long).
    bool ReadFatSector(uint32_t sector, uint8_t* fat) {
        return sector < kMaxRegSect && m_w.Copy(SectorPos(sector), fat, m_sectorBytes);
    }

private:
    DeviceWindow& m_w;
    uint32_t m_sectorBytes;
};

} // namespace

uint32_t CountUsedOleFatEntries(plm::Device& device, uint64_t byteOffset) {
    uint8_t fat[512];
    if (plm::ReadDeviceRange(device, byteOffset, fat, sizeof fat, 512, plm::ShortRead::None) != sizeof fat) return 0;
    return FirstFreeEntry(plm::ByteView(fat, sizeof fat));
}

// The count of FAT sectors alone gives an upper bound (n × 65,536 for 512-byte
// sectors), and for fewer than 109 FAT sectors the length up to the first
// free entry of the last one. Where the FAT shows used sectors beyond that
// (a free entry left in the middle by a deleted stream, or a version 4 file
// whose sectors are larger) the file is measured up to its last used sector,
// so that no stream is cut off.
int GetOleLength(plm::Device& device, uint64_t sectorOffset, uint32_t* length) {
    *length = 0;
    DeviceWindow w(device, sectorOffset);
    if (!w.Allocated()) return 2;
    uint32_t n = 0;
    uint16_t shift = 0;
    if (!w.U32(44, n) || !w.U16(30, shift)) return 2;
    if (n == 0) {
        *length = 65536;
        return 2;
    }
    const uint32_t sectorBytes = shift == 12 ? 4096 : 512;
    const uint64_t entriesPerFat = sectorBytes / 4;
    const uint64_t fatCoverage = entriesPerFat * sectorBytes;

    uint64_t counted = 0;  // what the header's count and the last FAT sector say
    if (sectorBytes == 512 && n >= kHeaderFatSectors) counted = uint64_t(n) * fatCoverage;

    CompoundFileMeasure m(w, sectorBytes);
    const uint32_t first = n > kFatSectorsSearched ? n - kFatSectorsSearched : 0;
    uint32_t numbers[kFatSectorsSearched] = {};
    uint64_t measured = 0;
    uint8_t fat[4096];
    // FAT sectors that describe nothing below 4 GiB are not looked for: any
    // length they could give is clamped there, as the header's count is.
    // This also keeps the DIFAT walk to a few hundred hops, however long
    // the chain a damaged header claims.
    const bool beyondAnswer = uint64_t(first) * fatCoverage > 0xFFFFFFFFull;
    if (!beyondAnswer && m.FatSectorNumbers(first, n, numbers)) {
        for (uint32_t i = n; i-- > first;) {
            if (!m.ReadFatSector(numbers[i - first], fat)) break;
            const plm::ByteView view(fat, sectorBytes);
            if (i == n - 1 && sectorBytes == 512 && n < kHeaderFatSectors)
                counted = uint64_t(n - 1) * fatCoverage + 512 + 512 * uint64_t(FirstFreeEntry(view));
            if (const uint32_t used = EntriesInUse(view)) {
                measured = sectorBytes + (uint64_t(i) * entriesPerFat + used) * sectorBytes;
                break;
            }
        }
    }
    // Sectors the FAT marks used were read from the FAT itself; a length
    // from the header's count alone is not confirmed.
    w.Verified(measured);
    uint64_t result = measured > counted ? measured : counted;
    // Nothing readable to measure by: every sector the FAT can describe.
    if (result == 0) result = sectorBytes + uint64_t(n) * fatCoverage;
    *length = w.Clamp(result);
    return 2;
}
