/*
 * Builds a FAT12, FAT16 or FAT32 file system inside a SparseImage, starting at a given sector, and
 * lets tests add and delete files and folders and change raw entries or FAT values. The
 * constructor checks the format, sizes the FAT by iteration, writes the boot sector and an empty
 * root, and keeps the whole table in m_fat. Directory entries and file data go to the image at
 * once; the FAT copies and the FAT32 info sectors reach it only through Flush, so call Flush after
 * the last change. Each added entry is recorded in a manifest with its placement in the parent and
 * indexed by live path, and live folders are kept in m_folders with their clusters, entry counts
 * and used short names.
 */
#include "tests/builder/FatVolume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <windows.h>

namespace tb {

namespace {

constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kAttrLabel = 0x08;
constexpr uint8_t kAttrFolder = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// The end-of-chain value with every bit of the entry set. It also fills FAT entries 0 and 1 and is
// the default for m_endOfChain.
uint32_t FullEndOfChain(FatKind kind) {
    switch (kind) {
    case FatKind::Fat12: return 0xFFF;
    case FatKind::Fat16: return 0xFFFF;
    default: return 0x0FFFFFFF;
    }
}

// Highest cluster number a table of this kind can address below its reserved values.
uint32_t MaxCluster(FatKind kind) {
    switch (kind) {
    case FatKind::Fat12: return 0xFF6;
    case FatKind::Fat16: return 0xFFF6;
    default: return 0x0FFFFFF6;
    }
}

// FAT12 packs two entries into three bytes, rounding up: 5 entries take (15 + 1) / 2 = 8 bytes.
uint64_t FatBytesFor(FatKind kind, uint64_t entries) {
    switch (kind) {
    case FatKind::Fat12: return (entries * 3 + 1) / 2;
    case FatKind::Fat16: return entries * 2;
    default: return entries * 4;
    }
}

// Accepts upper-case letters, digits and the listed punctuation. The extra test is needed because
// strchr also finds the terminator, so '\0' would otherwise pass.
bool ValidShortChar(char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != '\0';
}

// ASCII only: bytes of other code pages pass through unchanged, and ValidShortChar then rejects
// them.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// The name as a plain 8.3 name, when it is one: case may differ, but only
// uniformly inside the base and inside the extension (stored through the case
// flags of the entry).
bool PlainShortName(const std::string& name, std::string& shortName, uint8_t& caseFlags) {
    // Names that start with a period, hold two periods, end in a period, or have an empty or
    // longer-than-8 base or an extension longer than 3 are not plain.
    if (name.empty() || name[0] == '.' || name == "." || name == "..") return false;
    size_t dot = name.find('.');
    if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos) return false;
    std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    caseFlags = 0;
    // A part fails on any character not allowed or on mixed case; an all-lower part sets its flag,
    // 0x08 for the base and 0x10 for the extension. Example: "readme.TXT" gives README.TXT with
    // caseFlags 0x08, while "ReadMe.txt" is not plain.
    auto part = [&](const std::string& s, uint8_t flag) {
        bool lower = false, upper = false;
        for (char c : s) {
            if (!ValidShortChar(Upper(c))) return false;
            lower |= IsLower(c);
            upper |= IsUpper(c);
        }
        if (lower && upper) return false;
        if (lower) caseFlags |= flag;
        return true;
    };
    if (!part(base, 0x08) || !part(ext, 0x10)) return false;
    shortName.clear();
    for (char c : base) shortName += Upper(c);
    if (!ext.empty()) {
        shortName += '.';
        for (char c : ext) shortName += Upper(c);
    }
    return true;
}

// Little-endian writes into a 32-byte directory entry.
void PutU16Array(std::array<uint8_t, 32>& e, size_t at, uint16_t v) {
    e[at] = static_cast<uint8_t>(v);
    e[at + 1] = static_cast<uint8_t>(v >> 8);
}

void PutU32Array(std::array<uint8_t, 32>& e, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) e[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Names come in the program's code page (what literals in the sources become).
std::u16string AnsiToUtf16(const std::string& text) {
    // The first call, with no buffer, returns the needed unit count, and the second converts into
    // a buffer of that size; a failed count (n <= 0) leaves an empty string. The cast relies on
    // wchar_t being 16 bits on Windows.
    if (text.empty()) return std::u16string();
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                            reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}

// Strips leading and trailing slashes only: "/a//b/" becomes "a//b".
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && s[a] == '/') ++a;
    while (b > a && s[b - 1] == '/') --b;
    return s.substr(a, b - a);
}

} // namespace

// Years since 1980 go in the top 7 bits, the month in the next 4 and the day in the low 5.
uint16_t FatTime::DosDate() const {
    return static_cast<uint16_t>(((year - 1980) & 0x7F) << 9 | (month & 0x0F) << 5 | (day & 0x1F));
}

// Seconds are stored halved, so odd seconds round down: 13:45:31 packs as 13 << 11 | 45 << 5 | 15
// = 26624 + 1440 + 15 = 28079.
uint16_t FatTime::DosTime() const {
    return static_cast<uint16_t>((hour & 0x1F) << 11 | (minute & 0x3F) << 5 | ((second / 2) & 0x1F));
}

// For each of the 11 bytes, the sum is rotated right by one bit and the byte is added. Long-name
// parts carry this value so they can be matched to their short entry.
uint8_t FatShortNameChecksum(const uint8_t* name11) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

// Splits at the last period and space-pads into 8 + 3 bytes: "A.B" becomes "A", seven spaces, "B"
// and two spaces. Characters are copied as given, without upper-casing or checking.
std::array<uint8_t, 11> FatPackShortName(const std::string& shortName) {
    std::array<uint8_t, 11> out;
    out.fill(' ');
    size_t dot = shortName.rfind('.');
    std::string base = dot == std::string::npos ? shortName : shortName.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : shortName.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) throw std::runtime_error("bad short name " + shortName);
    for (size_t i = 0; i < base.size(); ++i) out[i] = static_cast<uint8_t>(base[i]);
    for (size_t i = 0; i < ext.size(); ++i) out[8 + i] = static_cast<uint8_t>(ext[i]);
    return out;
}

FatVolume::FatVolume(SparseImage& image, uint64_t startSector, const FatFormat& format)
    : m_image(image), m_base(startSector * image.SectorSize()), m_f(format) {
    // Every check runs before anything is written to the image. Zero reserved sectors defaults to
    // 32 on FAT32 and to 1 otherwise.
    const uint32_t bps = m_f.bytesPerSector;
    if (bps < 512 || bps > 4096 || bps % 512) throw std::runtime_error("FAT volume: unsupported sector size");
    if (m_f.sectorsPerCluster == 0 || m_f.sectorsPerCluster > 128 ||
        (m_f.sectorsPerCluster & (m_f.sectorsPerCluster - 1)))
        throw std::runtime_error("FAT volume: sectors per cluster must be a power of two up to 128");
    if (m_f.fatCount == 0) throw std::runtime_error("FAT volume: no FAT");
    if (m_f.reservedSectors == 0) m_f.reservedSectors = m_f.kind == FatKind::Fat32 ? 32 : 1;
    if (m_f.sectors > 0xFFFFFFFFull) throw std::runtime_error("a FAT volume counts its sectors in 32 bits");
    // The range starting at m_base must fit the image before any write.
    if (m_base + VolumeBytes() > image.Size()) throw std::runtime_error("FAT volume does not fit the image");
    // A nonzero endOfChain in the format changes the marker written at chain ends; entries 0 and 1
    // below still get the full value.
    m_endOfChain = m_f.endOfChain ? m_f.endOfChain : FullEndOfChain(m_f.kind);

    // The FAT must hold an entry for every cluster it describes; the cluster
    // count in turn depends on the FAT's size, so settle both by iteration.
    const uint64_t rootSectors =
        m_f.kind == FatKind::Fat32 ? 0 : (uint64_t(m_f.rootEntries) * 32 + bps - 1) / bps;
    // Example: FAT16 with 1 reserved sector, 2 FATs, 512 root entries (32 sectors), 20000 sectors
    // and 4 per cluster. Round 1: meta 35, clusters 4991, need ceil(4993 * 2 / 512) = 20. Round 2:
    // meta 73, clusters 4981, need 20 <= 20, so the loop stops. The loop stops after 64 rounds at
    // most.
    uint64_t fatSectors = 1, clusters = 0;
    for (int round = 0; round < 64; ++round) {
        uint64_t meta = m_f.reservedSectors + m_f.fatCount * fatSectors + rootSectors;
        if (meta >= m_f.sectors) throw std::runtime_error("FAT volume too small");
        clusters = (m_f.sectors - meta) / m_f.sectorsPerCluster;
        uint64_t need = (FatBytesFor(m_f.kind, clusters + 2) + bps - 1) / bps;
        if (need <= fatSectors) break;
        fatSectors = need;
    }
    // Cluster numbers start at 2, so the highest is clusters + 1, and it must stay below the
    // kind's reserved values.
    if (clusters == 0) throw std::runtime_error("FAT volume has no data cluster");
    if (clusters + 1 > MaxCluster(m_f.kind)) throw std::runtime_error("too many clusters for this FAT kind");
    m_sectorsPerFat = static_cast<uint32_t>(fatSectors);
    m_clusterCount = static_cast<uint32_t>(clusters);

    // One value per cluster number, including the reserved entries 0 and 1; zero means free, which
    // AllocateOne and FreeClusters rely on.
    m_fat.assign(size_t(m_clusterCount) + 2, 0);
    uint32_t full = FullEndOfChain(m_f.kind);
    // Entry 0 carries the media byte in its low 8 bits, e.g. 0xFFF8 on FAT16 with media 0xF8.
    m_fat[0] = (full & ~0xFFu) | m_f.media;
    m_fat[1] = full;

    // A formatter clears the reserved region and the fixed root directory.
    m_image.Write(m_base, std::vector<uint8_t>(size_t(m_f.reservedSectors) * bps, 0));
    // FAT32 has no fixed root area; its root lives in a cluster.
    if (m_f.kind != FatKind::Fat32)
        m_image.Write(m_base + RootDirOffset(), std::vector<uint8_t>(size_t(rootSectors) * bps, 0));

    Folder root;
    if (m_f.kind == FatKind::Fat32) {
        // A given root cluster need only be in range, since every data cluster is still free at
        // this point.
        if (m_f.rootCluster) {
            if (m_f.rootCluster < 2 || m_f.rootCluster > m_clusterCount + 1)
                throw std::runtime_error("root cluster outside the volume");
            m_rootCluster = m_f.rootCluster;
        } else {
            m_rootCluster = AllocateOne();
        }
        // Linking marks the root's single cluster as a chain end, so later allocation skips it.
        Link({m_rootCluster});
        WriteClusterZeros(m_rootCluster);
        root.firstCluster = m_rootCluster;
        root.clusters = {m_rootCluster};
    } else {
        root.fixedRoot = true;
    }
    // The root is keyed by the empty path, which Normal yields for both "" and "/".
    m_folders[""] = root;
    // Must run before Flush, which writes the saved m_boot again as the FAT32 backup.
    WriteBoot();

    // The label becomes a root entry too: its first 11 characters, space padded, with the label
    // attribute and times from a default-constructed FatTime.
    if (!m_f.label.empty()) {
        std::array<uint8_t, 32> e{};
        std::string label = m_f.label.substr(0, 11);
        std::memset(e.data(), ' ', 11);
        std::memcpy(e.data(), label.data(), label.size());
        e[11] = kAttrLabel;
        FatTime t;
        PutU16Array(e, 22, t.DosTime());
        PutU16Array(e, 24, t.DosDate());
        AppendEntries("", {e});
    }
    // The FAT copies reach the image for the first time here.
    Flush();
}

// FAT copies follow the reserved sectors back to back; copy == fatCount gives the first byte after
// the last copy, which is where the fixed root starts.
uint64_t FatVolume::FatOffset(uint32_t copy) const {
    return (uint64_t(m_f.reservedSectors) + uint64_t(copy) * m_sectorsPerFat) * m_f.bytesPerSector;
}

uint64_t FatVolume::RootDirOffset() const { return FatOffset(m_f.fatCount); }

// On FAT12 and FAT16 the data area follows the fixed root rounded up to whole sectors: 512 entries
// at 512 bytes per sector add 16384 bytes. On FAT32 it follows the FATs directly.
uint64_t FatVolume::DataOffset() const {
    uint64_t root = m_f.kind == FatKind::Fat32
                        ? 0
                        : (uint64_t(m_f.rootEntries) * 32 + m_f.bytesPerSector - 1) / m_f.bytesPerSector *
                              m_f.bytesPerSector;
    return RootDirOffset() + root;
}

// Cluster 2 is the first one in the data area; valid numbers run from 2 to m_clusterCount + 1.
uint64_t FatVolume::ClusterOffset(uint32_t cluster) const {
    if (cluster < 2 || cluster > m_clusterCount + 1) throw std::runtime_error("cluster out of range");
    return DataOffset() + uint64_t(cluster - 2) * ClusterBytes();
}

// The jump offset differs because the FAT32 parameter block is longer. For the same reason, the
// extended fields (drive number, signature 0x29, serial, label and type text) start at 36, or at
// 64 on FAT32.
void FatVolume::WriteBoot() {
    const uint32_t bps = m_f.bytesPerSector;
    const bool f32 = m_f.kind == FatKind::Fat32;
    std::vector<uint8_t> b(bps, 0);
    b[0] = 0xEB;
    b[1] = f32 ? 0x58 : 0x3C;
    b[2] = 0x90;
    std::string oem = (m_f.oemName + "        ").substr(0, 8);
    PutText(b, 3, oem);
    PutU16(b, 11, static_cast<uint16_t>(bps));
    PutU8(b, 13, static_cast<uint8_t>(m_f.sectorsPerCluster));
    PutU16(b, 14, static_cast<uint16_t>(m_f.reservedSectors));
    PutU8(b, 16, static_cast<uint8_t>(m_f.fatCount));
    PutU16(b, 17, static_cast<uint16_t>(f32 ? 0 : m_f.rootEntries));
    // The 16-bit total is used only by FAT12 and FAT16 volumes under 65536 sectors; otherwise it
    // is zero and the 32-bit total at 32 holds the count.
    bool small = !f32 && m_f.sectors < 0x10000;
    PutU16(b, 19, static_cast<uint16_t>(small ? m_f.sectors : 0));
    PutU8(b, 21, m_f.media);
    PutU16(b, 22, static_cast<uint16_t>(f32 ? 0 : m_sectorsPerFat));
    // Fixed geometry of 63 sectors per track and 255 heads. Hidden sectors are the volume's start
    // in image sectors.
    PutU16(b, 24, 63);
    PutU16(b, 26, 255);
    PutU32(b, 28, static_cast<uint32_t>(m_base / m_image.SectorSize()));
    PutU32(b, 32, static_cast<uint32_t>(small ? 0 : m_f.sectors));
    // An empty label becomes "NO NAME" here, but no label entry is added to the root.
    std::string label = ((m_f.label.empty() ? std::string("NO NAME") : m_f.label) + "           ").substr(0, 11);
    size_t ext = 36;
    if (f32) {
        PutU32(b, 36, m_sectorsPerFat);
        PutU16(b, 40, 0);
        PutU16(b, 42, 0);
        PutU32(b, 44, m_rootCluster);
        PutU16(b, 48, 1);
        // The backup boot sector is given as 6 under the same condition, 8 or more reserved
        // sectors, under which Flush writes the copies.
        PutU16(b, 50, m_f.reservedSectors >= 8 ? 6 : 0);
        ext = 64;
    }
    PutU8(b, ext, 0x80);
    PutU8(b, ext + 2, 0x29);
    PutU32(b, ext + 3, m_f.serial);
    PutText(b, ext + 7, label);
    PutText(b, ext + 18, f32 ? "FAT32   " : m_f.kind == FatKind::Fat16 ? "FAT16   " : "FAT12   ");
    // A boot program that only says there is nothing to boot.
    static const uint8_t code[] = {0xCD, 0x18, 0xEB, 0xFE};
    PutBytes(b, ext + 26, code, sizeof code);
    b[510] = 0x55;
    b[511] = 0xAA;
    // Kept so that Flush can write the same sector again as the FAT32 backup.
    m_boot = b;
    m_image.Write(m_base, b);
}

// A next-fit search: it starts at m_nextFree, wraps to cluster 2 once and throws only after both
// passes find nothing. Marking the entry at once keeps later calls from handing the same cluster
// out again before Link runs.
uint32_t FatVolume::AllocateOne() {
    const uint32_t last = m_clusterCount + 1;
    for (uint32_t pass = 0; pass < 2; ++pass) {
        for (uint32_t c = std::max<uint32_t>(m_nextFree, 2); c <= last; ++c) {
            if (m_fat[c] == 0) {
                m_fat[c] = m_endOfChain;  // taken; Link() sets the real value
                m_nextFree = c + 1;
                return c;
            }
        }
        m_nextFree = 2;
    }
    throw std::runtime_error("FAT volume is full");
}

// With `fragmented`, after each cluster but the last, m_nextFree moves past the next free cluster,
// leaving a gap. Example: on an empty volume, count 3 gives clusters 2, 4 and 6.
std::vector<uint32_t> FatVolume::Allocate(uint32_t count, bool fragmented) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(AllocateOne());
        if (fragmented && i + 1 < count) {
            // Step over one free cluster so that the next one is not adjacent.
            for (uint32_t c = out.back() + 1; c <= m_clusterCount + 1; ++c)
                if (m_fat[c] == 0) {
                    m_nextFree = c + 1;
                    break;
                }
        }
    }
    return out;
}

// Each cluster points to the next one in list order, and the last gets m_endOfChain; an empty list
// changes nothing.
void FatVolume::Link(const std::vector<uint32_t>& chain) {
    for (size_t i = 0; i < chain.size(); ++i) m_fat[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : m_endOfChain;
}

void FatVolume::WriteClusterZeros(uint32_t cluster) {
    m_image.Write(m_base + ClusterOffset(cluster), std::vector<uint8_t>(ClusterBytes(), 0));
}

// Trims the outer slashes and collapses inner runs: "//a//b/" becomes "a/b". The result is the key
// used by m_folders and m_index.
std::string FatVolume::Normal(const std::string& path) {
    std::string t = Trim(path), out;
    for (size_t i = 0; i < t.size(); ++i)
        if (!(t[i] == '/' && !out.empty() && out.back() == '/')) out += t[i];
    return out;
}

FatVolume::Folder& FatVolume::FolderAt(const std::string& path) {
    auto it = m_folders.find(Normal(path));
    if (it == m_folders.end()) throw std::runtime_error("no live folder " + path);
    return it->second;
}

const FatVolume::Folder& FatVolume::FolderAt(const std::string& path) const {
    auto it = m_folders.find(Normal(path));
    if (it == m_folders.end()) throw std::runtime_error("no live folder " + path);
    return it->second;
}

size_t FatVolume::EntryCount(const std::string& folder) const { return FolderAt(folder).entries; }

// The fixed root's entries are contiguous after the FATs and limited to rootEntries. Elsewhere
// index * 32 selects the folder's cluster and the offset inside it: with 2048-byte clusters, entry
// 70 is in the folder's cluster 1 at byte 192.
uint64_t FatVolume::EntryOffset(const std::string& folder, size_t index) const {
    const Folder& d = FolderAt(folder);
    if (d.fixedRoot) {
        if (index >= m_f.rootEntries) throw std::runtime_error("root directory is full");
        return RootDirOffset() + uint64_t(index) * 32;
    }
    size_t k = index * 32 / ClusterBytes();
    if (k >= d.clusters.size()) throw std::runtime_error("entry beyond the folder's clusters");
    return ClusterOffset(d.clusters[k]) + (index * 32) % ClusterBytes();
}

// Entries go at the folder's current count, so one group stays contiguous across a cluster
// boundary. When the next index falls past the last cluster, a zeroed cluster is chained on, and
// if the folder has a manifest entry, its recorded cluster list is updated too. Returns the index
// of the first appended entry.
size_t FatVolume::AppendEntries(const std::string& folder, const std::vector<std::array<uint8_t, 32>>& entries) {
    const std::string key = Normal(folder);
    Folder& d = FolderAt(key);
    size_t first = d.entries;
    for (auto& e : entries) {
        size_t index = d.entries;
        if (!d.fixedRoot && index * 32 / ClusterBytes() >= d.clusters.size()) {
            uint32_t c = AllocateOne();
            m_fat[d.clusters.back()] = c;
            m_fat[c] = m_endOfChain;
            WriteClusterZeros(c);
            d.clusters.push_back(c);
            auto it = m_index.find(key);
            if (it != m_index.end()) m_manifest[it->second].clusters = d.clusters;
        }
        m_image.Write(m_base + EntryOffset(key, index), e.data(), e.size());
        ++d.entries;
    }
    return first;
}

void FatVolume::AddRawEntry(const std::string& folder, const std::array<uint8_t, 32>& entry) {
    AppendEntries(folder, {entry});
}

// Adds empty PAD files with 8.3 names and no long-name part, so each takes exactly one entry and
// no cluster, until the folder holds `index` entries and the next entry lands at `index`.
void FatVolume::PadFolder(const std::string& folder, size_t index) {
    FatEntryOptions o;
    o.longName = LongName::Never;
    while (EntryCount(folder) < index) {
        char name[16];
        std::snprintf(name, sizeof name, "PAD%05d.BIN", ++m_padCount % 100000);
        AddFile(Normal(folder) + "/" + name, std::vector<uint8_t>(), o);
    }
}

// Overwrites the first byte of one entry in the image; Delete uses it to write 0xE5.
void FatVolume::WriteEntryByte(const std::string& folder, size_t index, uint8_t value) {
    m_image.Write(m_base + EntryOffset(folder, index), &value, 1);
}

// Reads the in-memory table; a value set through SetFatEntry reaches the image only on Flush, and
// any value is accepted.
uint32_t FatVolume::FatEntry(uint32_t cluster) const {
    if (cluster >= m_fat.size()) throw std::runtime_error("FAT entry out of range");
    return m_fat[cluster];
}

void FatVolume::SetFatEntry(uint32_t cluster, uint32_t value) {
    if (cluster >= m_fat.size()) throw std::runtime_error("FAT entry out of range");
    m_fat[cluster] = value;
}

// Follows links from `first` and stops at a value below 2, past the table (which includes every
// end marker), or at a cluster already seen, so a looped chain ends instead of repeating.
std::vector<uint32_t> FatVolume::Chain(uint32_t first) const {
    std::vector<uint32_t> out;
    std::vector<bool> seen(m_fat.size(), false);
    for (uint32_t c = first; c >= 2 && c < m_fat.size() && !seen[c]; c = m_fat[c]) {
        seen[c] = true;
        out.push_back(c);
    }
    return out;
}

// Counts zero entries from cluster 2 on; Flush writes this count to the FAT32 info sector.
uint32_t FatVolume::FreeClusters() const {
    uint32_t n = 0;
    for (uint32_t c = 2; c < m_fat.size(); ++c) n += m_fat[c] == 0;
    return n;
}

// A plain 8.3 name is used as is, with no long name. Otherwise a basis is built from the UTF-16
// units and a numbered tail is added, skipping names already used in this folder. Example: "My
// File.html" gives the basis MYFILE with extension HTM, and first MYFILE~1.HTM.
std::string FatVolume::MakeShortName(Folder& dir, const std::string& name, const std::u16string& units,
                                     bool& needLong, uint8_t& caseFlags) const {
    std::string plain;
    caseFlags = 0;
    if (PlainShortName(name, plain, caseFlags)) {
        needLong = false;
        return plain;
    }
    needLong = true;
    // The basis: upper case, spaces and all periods but the last dropped,
    // characters an 8.3 name cannot hold turned into '_'.
    size_t from = 0;
    while (from < units.size() && units[from] == u'.') ++from;
    // A period found among the leading periods does not start an extension.
    size_t dot = units.rfind(u'.');
    if (dot != std::u16string::npos && dot < from) dot = std::u16string::npos;
    std::string base, ext;
    auto take = [&](size_t a, size_t b, std::string& out, size_t limit) {
        for (size_t i = a; i < b && out.size() < limit; ++i) {
            char16_t c = units[i];
            if (c == u' ' || c == u'.') continue;
            // Units outside ASCII, and ASCII characters an 8.3 name cannot hold, become '_'.
            char u = c < 0x80 ? Upper(static_cast<char>(c)) : '_';
            out += ValidShortChar(u) ? u : '_';
        }
    };
    take(from, dot == std::u16string::npos ? units.size() : dot, base, 8);
    if (dot != std::u16string::npos) take(dot + 1, units.size(), ext, 3);
    if (base.empty()) base = "_";
    // Numbered tails go on from the last one used for this basis, so a
    // folder of thousands of similar names does not try every number again.
    int& lastTail = dir.tails[base + "." + ext];
    for (int n = lastTail + 1; n < 1000000; ++n) {
        std::string tail = "~" + std::to_string(n);
        // The basis is cut to leave room for the tail: MYFILE with ~1 stays MYFILE~1, and with ~10
        // becomes MYFIL~10.
        std::string candidate = base.substr(0, 8 - tail.size()) + tail + (ext.empty() ? "" : "." + ext);
        if (!dir.shortNames.count(candidate)) {
            lastTail = n;
            return candidate;
        }
    }
    throw std::runtime_error("no free short name for " + name);
}

FatManifestEntry FatVolume::AddFolder(const std::string& path, const FatEntryOptions& options) {
    return AddEntry(path, true, nullptr, 0, options);
}

FatManifestEntry FatVolume::AddFile(const std::string& path, const std::vector<uint8_t>& data,
                                           const FatEntryOptions& options) {
    return AddEntry(path, false, &data, data.size(), options);
}

// No data is given, so clusters are allocated and linked but their contents in the image are left
// as they are.
FatManifestEntry FatVolume::AddFileOfSize(const std::string& path, uint64_t size,
                                                 const FatEntryOptions& options) {
    return AddEntry(path, false, nullptr, size, options);
}

// Adds one file or folder under a live parent. It resolves the short name, claims and links
// clusters, writes the dot entries or the file data, builds the long-name parts and the short
// entry, appends them to the parent, and records a manifest entry and a placement. A path deleted
// earlier may be added again.
FatManifestEntry FatVolume::AddEntry(const std::string& rawPath, bool folder,
                                            const std::vector<uint8_t>* data, uint64_t size,
                                            const FatEntryOptions& options) {
    const std::string path = Normal(rawPath);
    if (path.empty()) throw std::runtime_error("the root cannot be added");
    if (size > 0xFFFFFFFFull) throw std::runtime_error("a FAT file holds at most 4 GiB - 1");
    size_t slash = path.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    Folder& dir = FolderAt(parent);
    if (m_index.count(path)) throw std::runtime_error("a live entry " + path + " exists already");

    FatManifestEntry m;
    m.path = "/" + path;
    m.name = name;
    m.folder = folder;
    m.size = folder ? 0 : size;
    m.created = options.created;
    m.modified = options.modified;
    m.accessed = options.accessed;
    // A negative options.attributes selects the default: folder for folders, archive for files.
    m.attributes = static_cast<uint8_t>(options.attributes >= 0 ? options.attributes
                                                                : folder ? kAttrFolder : kAttrArchive);

    // Long-name units come from the caller when given; otherwise from the name through the code
    // page.
    const std::u16string units =
        options.longNameUnits.empty() ? AnsiToUtf16(name) : options.longNameUnits;
    bool needLong = false;
    uint8_t caseFlags = 0;
    std::string generated = MakeShortName(dir, name, units, needLong, caseFlags);
    // A caller's short name replaces the generated one and clears the case flags; the generated
    // name is still produced, so its tail number is still used up.
    if (!options.shortName.empty()) {
        m.shortName = options.shortName;
        caseFlags = 0;
    } else {
        m.shortName = generated;
    }
    // Auto writes long-name parts only when the name is not a plain 8.3 name.
    m.hasLongName = options.longName == LongName::Always || (options.longName == LongName::Auto && needLong);
    dir.shortNames.insert(m.shortName);

    // Clusters: a folder gets one for its "." and ".." entries, a file as many as its size needs.
    uint32_t count = folder ? 1 : static_cast<uint32_t>((m.size + ClusterBytes() - 1) / ClusterBytes());
    // A caller's list must match the count and name only free, in-range clusters; the chain
    // follows the list's order, however scattered.
    if (!options.clusters.empty()) {
        if (options.clusters.size() != count) throw std::runtime_error("cluster list does not fit the size");
        for (uint32_t c : options.clusters) {
            if (c < 2 || c > m_clusterCount + 1 || m_fat[c] != 0) throw std::runtime_error("cluster not free");
            m_fat[c] = m_endOfChain;
        }
        m.clusters = options.clusters;
    } else {
        m.clusters = Allocate(count, options.fragmented);
    }
    Link(m.clusters);
    m.firstCluster = m.clusters.empty() ? 0 : m.clusters[0];

    // The high 16 bits of the cluster are stored only on FAT32. The lambda reads caseFlags by
    // reference, which is why the folder branch clears it around the dot entries.
    auto entryFor = [&](const std::array<uint8_t, 11>& name11, uint8_t attr, uint32_t cluster, uint32_t bytes) {
        std::array<uint8_t, 32> e{};
        std::memcpy(e.data(), name11.data(), 11);
        e[11] = attr;
        e[12] = caseFlags;
        e[13] = options.createdTenths;
        PutU16Array(e, 14, options.created.DosTime());
        PutU16Array(e, 16, options.created.DosDate());
        PutU16Array(e, 18, options.accessed.DosDate());
        PutU16Array(e, 20, m_f.kind == FatKind::Fat32 ? static_cast<uint16_t>(cluster >> 16) : 0);
        PutU16Array(e, 22, options.modified.DosTime());
        PutU16Array(e, 24, options.modified.DosDate());
        PutU16Array(e, 26, static_cast<uint16_t>(cluster));
        PutU32Array(e, 28, bytes);
        return e;
    };

    // The child must be in m_folders before its dot entries are appended, because AppendEntries
    // looks it up. ".." holds 0 when the parent is the root and the parent's first cluster
    // otherwise.
    if (folder) {
        std::array<uint8_t, 11> dot, dotdot;
        dot.fill(' ');
        dotdot.fill(' ');
        dot[0] = '.';
        dotdot[0] = dotdot[1] = '.';
        WriteClusterZeros(m.firstCluster);
        Folder child;
        child.firstCluster = m.firstCluster;
        child.clusters = m.clusters;
        m_folders[path] = child;
        uint8_t saved = caseFlags;
        caseFlags = 0;
        AppendEntries(path, {entryFor(dot, kAttrFolder, m.firstCluster, 0),
                             entryFor(dotdot, kAttrFolder, parent.empty() ? 0 : dir.firstCluster, 0)});
        caseFlags = saved;
    } else if (data) {
        m.bytes = *data;
        std::vector<uint8_t> cluster(ClusterBytes());
        for (size_t i = 0; i < m.clusters.size(); ++i) {
            size_t from = i * ClusterBytes(), n = std::min<size_t>(ClusterBytes(), data->size() - from);
            std::fill(cluster.begin(), cluster.end(), 0);
            std::memcpy(cluster.data(), data->data() + from, n);
            m_image.Write(m_base + ClusterOffset(m.clusters[i]), cluster);
        }
    }

    std::vector<std::array<uint8_t, 32>> entries;
    const std::array<uint8_t, 11> name11 = FatPackShortName(m.shortName);
    if (m.hasLongName) {
        // Each part holds 13 units, so 20 units need 2 parts. Parts are built from the last to the
        // first, and the last also gets 0x40, so on disk they precede the short entry in reverse
        // order. One zero unit follows the name and 0xFFFF fills the rest; a name that exactly
        // fills its last part gets no zero.
        const size_t parts = (units.size() + 12) / 13;
        const uint8_t sum = FatShortNameChecksum(name11.data());
        // Byte offsets of the 13 unit slots, split into three runs around the attribute, checksum
        // and cluster fields.
        static const int pos[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (size_t p = parts; p >= 1; --p) {
            std::array<uint8_t, 32> e{};
            e[0] = static_cast<uint8_t>(p | (p == parts ? 0x40 : 0));
            e[11] = kAttrLongName;
            e[13] = sum;
            for (size_t k = 0; k < 13; ++k) {
                size_t i = (p - 1) * 13 + k;
                uint16_t u = i < units.size() ? units[i] : i == units.size() ? 0x0000 : 0xFFFF;
                PutU16Array(e, pos[k], u);
            }
            entries.push_back(e);
        }
    }
    entries.push_back(entryFor(name11, m.attributes, m.firstCluster, static_cast<uint32_t>(m.size)));

    // Records where in the parent the entries landed, so Delete can mark each one of them later.
    Placement where;
    where.folder = parent;
    where.count = entries.size();
    where.firstEntry = AppendEntries(parent, entries);

    // m_index maps the live path to this manifest slot; the manifest also keeps deleted entries.
    m_manifest.push_back(m);
    m_placements.push_back(where);
    m_index[path] = m_manifest.size() - 1;
    return m_manifest.back();
}

// Writes 0xE5 to every entry of an item (its long-name parts and short entry) and frees its
// clusters in the table; data and the rest of each entry stay in place. Manifest entries stay as
// well, flagged deleted, while their paths leave m_index and m_folders.
void FatVolume::Delete(const std::string& rawPath) {
    const std::string path = Normal(rawPath);
    auto it = m_index.find(path);
    if (it == m_index.end()) throw std::runtime_error("no live entry " + path);
    std::vector<std::string> order;
    if (m_manifest[it->second].folder) {
        // Contents first, deepest first, as Windows empties a folder before removing it.
        for (auto& [p, i] : m_index)
            if (p.size() > path.size() && p.compare(0, path.size() + 1, path + "/") == 0) order.push_back(p);
        // More slashes means deeper; the stable sort keeps map order among paths of equal depth.
        std::stable_sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
            return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
        });
    }
    order.push_back(path);
    for (const std::string& p : order) {
        size_t i = m_index.at(p);
        FatManifestEntry& m = m_manifest[i];
        const Placement& where = m_placements[i];
        for (size_t k = 0; k < where.count; ++k) WriteEntryByte(where.folder, where.firstEntry + k, 0xE5);
        for (uint32_t c : m.clusters) m_fat[c] = 0;
        m.deleted = true;
        m_index.erase(p);
    }
    // Folders leave m_folders only after every entry is marked, because WriteEntryByte looks up
    // each entry's parent folder.
    for (const std::string& p : order) m_folders.erase(p);
}

// Searches from the newest record, so a path deleted and added again yields the newer entry;
// deleted entries can be returned too.
FatManifestEntry FatVolume::Find(const std::string& path) const {
    const std::string want = "/" + Normal(path);
    for (auto it = m_manifest.rbegin(); it != m_manifest.rend(); ++it)
        if (it->path == want) return *it;
    throw std::runtime_error("nothing written at " + path);
}

// Serialises m_fat into a table of the FAT's full size and writes it to every copy. In FAT12,
// entry n starts at byte n * 3 / 2; even entries take that byte and the low nibble of the next,
// odd ones the high nibble and the next byte. Example: entry 3 puts its low nibble in the top of
// byte 4 and the rest in byte 5.
void FatVolume::Flush() {
    const uint32_t bps = m_f.bytesPerSector;
    std::vector<uint8_t> table(size_t(m_sectorsPerFat) * bps, 0);
    for (size_t n = 0; n < m_fat.size(); ++n) {
        uint32_t v = m_fat[n];
        switch (m_f.kind) {
        case FatKind::Fat12: {
            size_t at = n * 3 / 2;
            if (n & 1) {
                table[at] = static_cast<uint8_t>((table[at] & 0x0F) | ((v & 0x0F) << 4));
                table[at + 1] = static_cast<uint8_t>(v >> 4);
            } else {
                table[at] = static_cast<uint8_t>(v);
                table[at + 1] = static_cast<uint8_t>((table[at + 1] & 0xF0) | ((v >> 8) & 0x0F));
            }
            break;
        }
        case FatKind::Fat16: PutU16(table, n * 2, static_cast<uint16_t>(v)); break;
        case FatKind::Fat32: PutU32(table, n * 4, v); break;
        }
    }
    for (uint32_t copy = 0; copy < m_f.fatCount; ++copy) m_image.Write(m_base + FatOffset(copy), table);

    // The info sector, at sector 1, holds the free count and the next-free hint, or 0xFFFFFFFF
    // once m_nextFree has passed the last cluster. Sector 2 gets only the boot signature. With 8
    // or more reserved sectors, the boot, info and third sectors are repeated at sectors 6 to 8.
    if (m_f.kind == FatKind::Fat32) {
        std::vector<uint8_t> info(bps, 0);
        PutU32(info, 0, 0x41615252);
        PutU32(info, 484, 0x61417272);
        PutU32(info, 488, FreeClusters());
        PutU32(info, 492, m_nextFree <= m_clusterCount + 1 ? m_nextFree : 0xFFFFFFFF);
        PutU32(info, 508, 0xAA550000);
        m_image.Write(m_base + bps, info);
        std::vector<uint8_t> third(bps, 0);
        third[510] = 0x55;
        third[511] = 0xAA;
        m_image.Write(m_base + 2ull * bps, third);
        if (m_f.reservedSectors >= 8) {
            m_image.Write(m_base + 6ull * bps, m_boot);
            m_image.Write(m_base + 7ull * bps, info);
            m_image.Write(m_base + 8ull * bps, third);
        }
    }
}

} // namespace tb
