// An NTFS volume for tests, written by our own code into a SparseImage: boot
// sector and its backup, $MFT in as many runs as asked (placed up and down the
// volume so that run offsets change sign), $MFTMirr, the system files, the
// folders' indexes (resident roots and INDX blocks), and live and deleted
// files and folders with resident, contiguous, fragmented or sparse data.
// Every record and index block carries its update-sequence fix-up on each
// 512-byte stride. Write() also fills a manifest of what was put where, which
// tests compare scan results against.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/builder/SparseImage.h"

namespace tb {

// Namespace byte of a $FILE_NAME.
enum class NtfsNamespace : uint8_t { Posix = 0, Win32 = 1, Dos = 2, Win32AndDos = 3 };

// How the unnamed $DATA of a file is stored.
enum class NtfsLayout {
    Auto,        // resident when it fits in the record, else one contiguous run
    Resident,
    Contiguous,
    Fragmented,  // `fragments` runs with free clusters between them; the second run lies below the first
    Sparse,      // stored and sparse runs alternate, `sparseClusters` clusters each (the holes read as zeros)
    Explicit,    // the runs given in `runs`, in that order
    None,        // no unnamed $DATA at all
};

// One run of a runlist: `length` clusters at `lcn`, or a hole.
struct NtfsRun {
    uint64_t lcn = 0;
    uint64_t length = 0;
    bool sparse = false;  // a hole: no clusters, reads as zeros (lcn 0)
    bool operator==(const NtfsRun&) const = default;
};

// A key of a view index (an index over something other than file names),
// with the data its entry carries after the key.
struct NtfsViewKey {
    std::vector<uint8_t> key;
    std::vector<uint8_t> data{};
};

// What $LogFile holds: zeros as never written, all 0xFF as a fresh format
// leaves it, or two restart pages (version 1.1, 4 KiB pages, the second the
// newer) that say the volume was shut down cleanly or not.
enum class NtfsLogFileState { Zeros, Empty, Clean, Unclean };

// FILETIME of 26 February 2004 20:00:00 UTC, the default time of every entry.
constexpr uint64_t kNtfsDefaultTime = 127222992000000000ull;

struct NtfsEntryOptions {
    bool deleted = false;
    uint64_t record = 0;  // 0: the next free record number
    NtfsNamespace nameSpace = NtfsNamespace::Win32AndDos;
    // A separate DOS name: the long name is then written as Win32 and this one
    // as a second $FILE_NAME in the DOS namespace (after the long one, or
    // before it with dosNameFirst).
    std::string dosName{};
    bool dosNameFirst = false;
    bool noFileName = false;  // the record has no $FILE_NAME at all

    NtfsLayout layout = NtfsLayout::Auto;
    uint32_t fragments = 3;
    uint64_t sparseClusters = 2;
    std::vector<NtfsRun> runs{};  // Explicit
    // Declared size of the data when it is larger than the bytes given: the
    // rest is a sparse run (lets a test have a file of 5 GiB without writing it).
    uint64_t declaredSize = 0;
    // Named $DATA attributes (alternate data streams), stored resident.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> streams{};

    uint64_t created = kNtfsDefaultTime, modified = kNtfsDefaultTime, mftChanged = kNtfsDefaultTime,
             accessed = kNtfsDefaultTime;
    uint16_t sequence = 1;  // the record's sequence while in use (a deleted record's header shows it + 1)
    // The parent reference as stored in $FILE_NAME (48-bit record and 16-bit
    // sequence); 0 means "the parent given to Add..., with its sequence".
    uint64_t parentReference = 0;
    int flags = -1;  // raw header flags; -1: from folder/deleted
    // A resident $ATTRIBUTE_LIST of this many (zero) bytes ahead of the names,
    // which pushes the later attributes down the record.
    uint32_t attributeListBytes = 0;
    // Files: the unnamed $DATA (non-resident) is written as this many pieces,
    // its runs shared out evenly, each piece in an extension record of its
    // own (the next free record numbers); the base record keeps no $DATA and
    // names every attribute in an $ATTRIBUTE_LIST. The runs must number at
    // least as many as the pieces.
    uint32_t dataExtensionRecords = 0;
    // That $ATTRIBUTE_LIST in a cluster run of its own instead of the record.
    bool attributeListNonResident = false;
    // Folders: put the index into INDX blocks even when it fits in the record.
    bool indexBlocks = false;
};

struct NtfsOptions {
    uint32_t bytesPerSector = 512;
    uint32_t sectorsPerCluster = 8;
    uint32_t recordSize = 1024;
    uint32_t indexBlockSize = 4096;
    uint64_t totalSectors = 64 * 2048;  // the volume, backup boot sector included
    std::string label = "PALIMOR";      // in the ANSI code page, like the program's literals
    uint64_t serial = 0x5A4D3C2B1A090817ull;
    uint64_t mftRecords = 64;  // at least; more when entries need them
    // Record counts of the $MFT's runs, in runlist order; empty: one run. Each
    // run lies at the cluster given in `mftRunClusters` (same index) or, when
    // none is given, alternately above and below the runs placed so far.
    std::vector<uint64_t> mftRunRecords;
    std::vector<uint64_t> mftRunClusters;
    uint16_t updateSequenceNumber = 1;
    // $MFT record 0 keeps the first of these pieces of the $MFT's runlist,
    // extension records 16, 17 ... (in the first run) hold one piece each,
    // and record 0 names them in an $ATTRIBUTE_LIST. 0: all runs in record 0.
    uint32_t mftExtensionRecords = 0;
    // Raw 32-bit values stored at 0x40 and 0x44 of the boot sector instead of
    // the ones that match recordSize and indexBlockSize (the volume is still
    // written with recordSize).
    int64_t clustersPerRecordField = -1;
    int64_t clustersPerIndexBlockField = -1;
    // Called on the boot sector (and its backup) just before they are written.
    std::function<void(std::vector<uint8_t>&)> bootPatch;
    NtfsLogFileState logFile = NtfsLogFileState::Zeros;
    uint64_t logFileBytes = 256 * 1024;
};

// What the writer put on the volume, one element per record it wrote for an
// entry added by the test (system records are not listed).
struct NtfsManifestEntry {
    uint64_t record = 0;
    uint16_t sequence = 0;       // as in the header
    uint64_t parent = 0;         // the parent folder's record number given to Add...
    uint64_t parentReference = 0;  // as stored in $FILE_NAME
    std::string name;            // the long (or only) name, ANSI code page
    std::string dosName;         // a separate DOS name, ANSI code page
    std::u16string wideName;     // the long (or only) name as stored
    NtfsNamespace nameSpace = NtfsNamespace::Win32AndDos;
    // The path from the root, folders joined by '\' (ANSI code page). A parent that is
    // not an entry of this manifest (nor the root) makes the path start with
    // "?<record>\".
    std::string path;
    bool folder = false;
    bool deleted = false;
    bool resident = false;
    uint64_t size = 0;           // real size of the unnamed $DATA
    std::vector<uint8_t> data;   // its bytes as a reader must get them (holes as zeros); empty beyond 64 MiB
    std::vector<NtfsRun> runs;   // non-resident data: the runs written
    uint64_t created = 0, modified = 0, accessed = 0;
    uint64_t firstIndexBlock = 0;  // folders with INDX blocks: byte offset of the first one in the volume
    std::vector<uint64_t> extensionRecords;  // the records holding pieces of its $DATA, in VCN order
    std::vector<NtfsRun> attributeListRuns;  // a non-resident $ATTRIBUTE_LIST's clusters
};

class NtfsVolume {
public:
    static constexpr uint64_t kRoot = 5;

    explicit NtfsVolume(const NtfsOptions& options = NtfsOptions());
    ~NtfsVolume();
    NtfsVolume(const NtfsVolume&) = delete;
    NtfsVolume& operator=(const NtfsVolume&) = delete;

    // Adds an entry below the folder with record number `parent` and returns
    // its record number. The parent need not exist (orphans). Names are in
    // the ANSI code page (as the program's literals are), or UTF-16.
    uint64_t AddFolder(uint64_t parent, const std::string& name, const NtfsEntryOptions& o = {});
    uint64_t AddFile(uint64_t parent, const std::string& name, const std::vector<uint8_t>& data,
                     const NtfsEntryOptions& o = {});
    uint64_t AddFolder(uint64_t parent, const std::u16string& name, const NtfsEntryOptions& o = {});
    uint64_t AddFile(uint64_t parent, const std::u16string& name, const std::vector<uint8_t>& data,
                     const NtfsEntryOptions& o = {});
    // Adds a file that carries a view index `indexName` of its own holding
    // `keys`, sorted by `collation` (0 bytes, 0x10 unsigned 32-bit numbers).
    uint64_t AddView(uint64_t parent, const std::string& name, const std::u16string& indexName, uint32_t collation,
                     const std::vector<NtfsViewKey>& keys, const NtfsEntryOptions& o = {});
    // A record that is "FILE" but holds no name (a free record left formatted).
    uint64_t AddEmptyRecord(uint64_t record, bool inUse = false);

    // Edits a record's bytes after it is built: before the fix-up is applied
    // (the test sees the record as a reader sees it after its own fix-up) or
    // after (raw bytes as on disk).
    void PatchRecord(uint64_t record, std::function<void(std::vector<uint8_t>&)> patch, bool afterFixup = false);

    // Writes the volume at `startSector` (in the image's sectors); with a
    // partition table, the table is the caller's. Fills the manifest.
    void Write(SparseImage& image, uint64_t startSector = 0);

    const std::vector<NtfsManifestEntry>& Manifest() const { return m_manifest; }
    const NtfsManifestEntry& Entry(uint64_t record) const;
    const NtfsOptions& Options() const { return m_opt; }

    // Layout facts known after Write.
    uint64_t ClusterBytes() const { return uint64_t(m_opt.bytesPerSector) * m_opt.sectorsPerCluster; }
    uint64_t TotalClusters() const { return m_clusters; }
    uint64_t MftRecordCount() const { return m_mftRecords; }
    const std::vector<NtfsRun>& MftRuns() const { return m_mftRuns; }
    uint64_t MftMirrCluster() const { return m_mirrLcn; }
    // The $MFT's extension records (mftExtensionRecords), in VCN order.
    std::vector<uint64_t> MftExtensionRecords() const;
    // The runs of the cluster bitmap ($Bitmap's data).
    const std::vector<NtfsRun>& BitmapRuns() const;
    // The runs of the MFT bitmap ($MFT's $BITMAP).
    const std::vector<NtfsRun>& MftBitmapRuns() const;
    // Levels of INDX blocks below the root of a record's index (0: all in the root).
    uint32_t IndexLevels(uint64_t record) const;
    // The runs of $LogFile's data.
    const std::vector<NtfsRun>& LogFileRuns() const;
    // Byte offset of a record inside the volume.
    uint64_t RecordOffset(uint64_t record) const;

    // Applies (or checks and undoes) the update-sequence fix-up of a multi-
    // sector block in place; the stride is 512 bytes whatever the sector size.
    static void ProtectBlock(std::vector<uint8_t>& block, uint16_t usn);
    static bool UnprotectBlock(std::vector<uint8_t>& block);
    // Offsets in a record (as on disk) of the run header bytes of its first
    // non-resident $DATA, the 0 that ends them last: where a test damages a
    // runlist by one byte. Empty when the record holds none.
    static std::vector<size_t> DataRunHeaders(const std::vector<uint8_t>& record);

private:
    struct Item;

    uint64_t Add(uint64_t parent, const std::u16string& name, bool folder, const std::vector<uint8_t>* data,
                 const NtfsEntryOptions& o);
    uint64_t NextRecord();
    void AddSystemEntries();
    void PlanMft();
    uint64_t Allocate(uint64_t clusters);
    void Reserve(uint64_t lcn, uint64_t clusters);
    bool IsUsed(uint64_t lcn, uint64_t clusters) const;
    void PlaceData(Item& it);
    std::vector<uint8_t> BuildRecord(Item& it);
    void SplitData(Item& it);
    std::vector<uint8_t> AttributeList(Item& it, const std::vector<std::vector<uint8_t>>& attrs, uint16_t& id);
    Item& AddExtension(Item& base, uint64_t record);
    std::vector<std::vector<uint8_t>> FileNameValues(const Item& it) const;
    uint64_t ParentReference(const Item& it) const;
    void BuildIndex(Item& folder, std::vector<uint8_t>& rec, size_t& at, size_t room, uint16_t& id);
    void WriteClusters(SparseImage& image, uint64_t lcn, const std::vector<uint8_t>& bytes);
    void WriteRunData(SparseImage& image, const std::vector<NtfsRun>& runs, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> BootSector() const;
    void MakeManifest();

    NtfsOptions m_opt;
    std::map<uint64_t, std::unique_ptr<Item>> m_items;  // by record number
    uint64_t m_nextRecord = 27;
    uint64_t m_clusters = 0;
    uint64_t m_mftRecords = 0;
    std::vector<NtfsRun> m_mftRuns;
    std::vector<uint64_t> m_mftRunFirstRecord;
    uint64_t m_mirrLcn = 0;
    uint64_t m_mirrClusters = 0;
    std::map<uint64_t, uint64_t> m_used;  // allocated cluster ranges: start -> count
    uint64_t m_cursor = 0;
    uint64_t m_base = 0;                  // byte offset of the volume in the image
    uint64_t m_startSector = 0;
    std::vector<std::pair<uint64_t, std::function<void(std::vector<uint8_t>&)>>> m_prePatches, m_postPatches;
    std::vector<NtfsManifestEntry> m_manifest;
    bool m_written = false;
};

} // namespace tb
