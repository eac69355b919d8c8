// A FAT12/16/32 volume written into a test image: boot sector (with FSInfo
// and backup copy on FAT32), both FATs, the root directory, folders and files
// with 8.3 and long-name entries, deletion as Windows does it, and placement
// of clusters on demand. Every change is recorded in a manifest that tests
// compare scan results against.
//
// Directory entries and file data go to the image as they are made; the FATs
// and FSInfo live in memory until Flush(), so call Flush() after the last
// change (and again after later changes).
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/builder/SparseImage.h"

namespace tb {

enum class FatKind { Fat12, Fat16, Fat32 };

// A local date and time as a directory entry keeps it (seconds in steps of two).
struct FatTime {
    int year = 2021, month = 6, day = 15, hour = 10, minute = 20, second = 30;
    uint16_t DosDate() const;
    uint16_t DosTime() const;
};

struct FatFormat {
    FatKind kind = FatKind::Fat32;
    uint64_t sectors = 0;            // volume size in its own sectors
    uint32_t bytesPerSector = 512;
    uint32_t sectorsPerCluster = 8;
    uint32_t reservedSectors = 0;    // 0: 32 on FAT32, 1 otherwise
    uint32_t fatCount = 2;
    uint32_t rootEntries = 512;      // FAT12/16 only
    uint8_t media = 0xF8;
    std::string oemName = "MSDOS5.0";
    std::string label;               // empty: "NO NAME" in the boot sector and no label entry
    uint32_t serial = 0x5A3C1E07;
    uint32_t endOfChain = 0;         // 0: 0x0FFFFFFF, 0xFFFF or 0xFFF
    uint32_t rootCluster = 0;        // FAT32: 0 takes the first free cluster
};

enum class LongName { Auto, Always, Never };

struct FatEntryOptions {
    // The 8.3 name as "BASE.EXT" bytes (may hold OEM bytes); empty: made
    // from the long name the way Windows does (BASIS~N).
    std::string shortName;
    LongName longName = LongName::Auto;  // Auto: long-name entries when the name is no valid 8.3 name
    std::u16string longNameUnits;        // the long name's UTF-16 units when they differ from the name's
    int attributes = -1;                 // -1: 0x20 for a file, 0x10 for a folder; else the exact byte
    FatTime created, modified, accessed; // accessed: date only
    uint8_t createdTenths = 0;
    bool fragmented = false;             // leave a free cluster after each cluster of the file
    std::vector<uint32_t> clusters;      // exact cluster placement (count must fit the size)
};

struct FatManifestEntry {
    std::string path;       // "/folder/name" with the names as given (code page 936)
    std::string name;       // the last element
    std::string shortName;  // "BASE.EXT" as stored
    bool folder = false;
    bool deleted = false;
    bool hasLongName = false;
    uint8_t attributes = 0;
    uint64_t size = 0;
    uint32_t firstCluster = 0;
    std::vector<uint32_t> clusters;  // the chain as allocated
    std::vector<uint8_t> bytes;      // the file's data as written (empty when only a size was given)
    FatTime created, modified, accessed;
};

class FatVolume {
public:
    // Formats a volume that begins at `startSector` (in the image's sectors).
    FatVolume(SparseImage& image, uint64_t startSector, const FatFormat& format);

    // Geometry as the boot sector states it.
    FatKind Kind() const { return m_f.kind; }
    uint32_t BytesPerSector() const { return m_f.bytesPerSector; }
    uint32_t SectorsPerCluster() const { return m_f.sectorsPerCluster; }
    uint32_t ReservedSectors() const { return m_f.reservedSectors; }
    uint32_t FatCount() const { return m_f.fatCount; }
    uint32_t SectorsPerFat() const { return m_sectorsPerFat; }
    uint32_t RootEntries() const { return m_f.kind == FatKind::Fat32 ? 0 : m_f.rootEntries; }
    uint32_t ClusterBytes() const { return m_f.bytesPerSector * m_f.sectorsPerCluster; }
    uint32_t ClusterCount() const { return m_clusterCount; }      // data clusters 2 .. ClusterCount() + 1
    uint32_t RootCluster() const { return m_rootCluster; }        // FAT32; 0 otherwise
    uint64_t VolumeOffset() const { return m_base; }              // byte offset of the volume in the image
    uint64_t VolumeBytes() const { return m_f.sectors * m_f.bytesPerSector; }
    // Byte offsets inside the volume.
    uint64_t FatOffset(uint32_t copy = 0) const;
    uint64_t RootDirOffset() const;  // FAT12/16 fixed root directory
    uint64_t DataOffset() const;
    uint64_t ClusterOffset(uint32_t cluster) const;
    size_t EntriesPerCluster() const { return ClusterBytes() / 32; }

    // Paths use '/' between names in the program's code page (936: what
    // literals in the sources become); the parent folder must exist ("" or
    // "/" is the root).
    FatManifestEntry AddFolder(const std::string& path, const FatEntryOptions& options = {});
    FatManifestEntry AddFile(const std::string& path, const std::vector<uint8_t>& data,
                                    const FatEntryOptions& options = {});
    // A file whose clusters are allocated but not written (they read as zeros).
    FatManifestEntry AddFileOfSize(const std::string& path, uint64_t size, const FatEntryOptions& options = {});
    // Deletes as Windows does: the first byte of the short entry and of its
    // long-name entries becomes 0xE5 and the chain's FAT entries are freed;
    // a folder's live contents are deleted first. The data stays.
    void Delete(const std::string& path);

    // Raw shapes for damaged-volume cases.
    void AddRawEntry(const std::string& folder, const std::array<uint8_t, 32>& entry);
    // Adds live 8.3 files of size 0 until the folder's next entry has index `index`.
    void PadFolder(const std::string& folder, size_t index);
    size_t EntryCount(const std::string& folder) const;
    // Byte offset in the volume of entry `index` of a folder.
    uint64_t EntryOffset(const std::string& folder, size_t index) const;
    uint32_t FatEntry(uint32_t cluster) const;
    void SetFatEntry(uint32_t cluster, uint32_t value);
    // The chain from `first` as the in-memory FAT holds it.
    std::vector<uint32_t> Chain(uint32_t first) const;
    uint32_t FreeClusters() const;
    const std::vector<uint8_t>& BootSector() const { return m_boot; }

    // Writes the FATs and FSInfo (and the backup boot region on FAT32).
    void Flush();

    const std::vector<FatManifestEntry>& Manifest() const { return m_manifest; }
    FatManifestEntry Find(const std::string& path) const;

private:
    struct Folder {
        uint32_t firstCluster = 0;        // 0: the FAT12/16 root region
        std::vector<uint32_t> clusters;
        size_t entries = 0;
        bool fixedRoot = false;
        std::map<std::string, int> tails;  // short-name basis -> last ~N used
        std::set<std::string> shortNames;
    };
    struct Placement {
        std::string folder;
        size_t firstEntry = 0, count = 0;  // long-name entries and the short entry
    };

    FatManifestEntry AddEntry(const std::string& path, bool folder, const std::vector<uint8_t>* data,
                                     uint64_t size, const FatEntryOptions& options);
    std::vector<uint32_t> Allocate(uint32_t count, bool fragmented);
    uint32_t AllocateOne();
    void Link(const std::vector<uint32_t>& chain);
    void WriteClusterZeros(uint32_t cluster);
    size_t AppendEntries(const std::string& folder, const std::vector<std::array<uint8_t, 32>>& entries);
    void WriteEntryByte(const std::string& folder, size_t index, uint8_t value);
    std::string MakeShortName(Folder& dir, const std::string& name, const std::u16string& units, bool& needLong,
                              uint8_t& caseFlags) const;
    Folder& FolderAt(const std::string& path);
    const Folder& FolderAt(const std::string& path) const;
    static std::string Normal(const std::string& path);
    void WriteBoot();

    SparseImage& m_image;
    uint64_t m_base;
    FatFormat m_f;
    uint32_t m_sectorsPerFat = 0;
    uint32_t m_clusterCount = 0;
    uint32_t m_rootCluster = 0;
    uint32_t m_endOfChain = 0;
    uint32_t m_nextFree = 2;
    int m_padCount = 0;
    std::vector<uint32_t> m_fat;
    std::vector<uint8_t> m_boot;
    std::map<std::string, Folder> m_folders;      // by normalised path ("" = root)
    std::map<std::string, size_t> m_index;        // live path -> manifest index
    std::vector<Placement> m_placements;          // per manifest entry
    std::vector<FatManifestEntry> m_manifest;
};

// Long-name checksum of an 11-byte short name as stored.
uint8_t FatShortNameChecksum(const uint8_t* name11);
// The 11 stored bytes of a "BASE.EXT" short name.
std::array<uint8_t, 11> FatPackShortName(const std::string& shortName);

} // namespace tb
