/*
 * Lays out a whole NTFS volume from entries a test adds, writes it into a SparseImage, then
 * records what it wrote as a manifest. Each record is an Item in m_items, keyed by record number.
 * The constructor fills records 0 to 26 with system files, empty records and $Extend's views. Add,
 * AddFile, AddFolder and AddView add entries, taking extension records when $DATA is split over
 * several records. Write runs once, after all adds: PlanMft places the $MFT runs and $MFTMirr,
 * then system files and entry data take clusters through Reserve and Allocate, which share the
 * m_used range map and the m_cursor first-fit position, and live entries are linked into their
 * folders. Records are then built in MFT order (a folder builds its index and allocates its blocks
 * at that point), protected and written, followed by the mirror, both bitmaps, file data, index
 * blocks, the two boot sectors and the manifest that Entry searches.
 */
#include "tests/builder/NtfsVolume.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>

#include "platform/CodePage.h"

namespace tb {

namespace {

// Attribute type codes, as stored in the first four bytes of each attribute header and in
// $ATTRIBUTE_LIST entries and $AttrDef rows.
constexpr uint32_t kStandardInformation = 0x10, kAttributeList = 0x20, kFileName = 0x30, kVolumeName = 0x60, kVolumeInformation = 0x70,
                   kData = 0x80, kIndexRoot = 0x90, kIndexAllocation = 0xA0, kBitmap = 0xB0;
constexpr uint32_t kStride = 512;  // update-sequence stride, whatever the sector size
// Files larger than this (64 MiB) keep only their size in the manifest, not a copy of their bytes.
constexpr uint64_t kManifestDataLimit = 64ull << 20;

// Rounds up to a multiple of 8, the alignment of attributes and index entries: 0x1A becomes 0x20,
// and 0x20 stays 0x20.
uint64_t Align8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

std::u16string Utf16(const std::string& ansi) { return plm::ToUtf16(ansi, plm::CodePage::Ansi); }
std::string Ansi(const std::u16string& s) { return plm::FromUtf16(s, plm::CodePage::Ansi); }

// Writes the UTF-16 code units little-endian from byte `at`, with no length and no terminator; the
// caller sizes the buffer at two bytes a unit.
void PutName(std::vector<uint8_t>& b, size_t at, const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) PutU16(b, at + 2 * i, static_cast<uint16_t>(s[i]));
}

// Uppercase mapping for a few ranges only: ASCII, the Latin-1 letters except the division sign
// 0xF7, 0xFF to U+0178, Greek lowercase except final sigma 0x3C2, and Cyrillic 0x430 to 0x45F;
// every other unit maps to itself. UpcaseTable writes this as $UpCase and NameLess sorts with it,
// so index order and the table agree.
char16_t Upcase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    if (c == 0xFF) return 0x178;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    return c;
}

// Order of $I30 keys: by upcased name, ties by the names as they are.
bool NameLess(const std::u16string& a, const std::u16string& b) {
    // Compares upcased units up to the shorter length, so "abc" sorts before "ABD" (C < D).
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = Upcase(a[i]), y = Upcase(b[i]);
        if (x != y) return x < y;
    }
    // When the names are equal after upcasing, the shorter one comes first; for equal lengths the
    // raw units decide, so "A" (0x41) sorts before "a" (0x61).
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// The fewest bytes that hold v in two's complement: 127 fits in 1, 128 needs 2 (one byte covers
// -128 to 127), and -2048 needs 2; anything beyond seven bytes gets 8.
unsigned SignedBytes(int64_t v) {
    for (unsigned n = 1; n < 8; ++n) {
        int64_t lim = int64_t(1) << (8 * n - 1);
        if (v >= -lim && v < lim) return n;
    }
    return 8;
}

// Mapping pairs for a runlist, ending in a zero byte. Each run is a header byte (offset width in
// the high nibble, length width in the low nibble), then the length, then the LCN as a signed
// delta from the previous stored run. Example: 16 clusters at LCN 0x1000 followed by 8 at LCN
// 0x800 give 21 10 00 10, then 21 08 00 F8, then 00.
std::vector<uint8_t> EncodeRuns(const std::vector<NtfsRun>& runs) {
    std::vector<uint8_t> out;
    int64_t prev = 0;
    for (const NtfsRun& r : runs) {
        if (r.length == 0) throw std::runtime_error("NTFS run of length 0");
        unsigned lb = SignedBytes(static_cast<int64_t>(r.length)), ob = 0;
        int64_t delta = 0;
        // A sparse run writes no offset bytes (high nibble 0) and leaves `prev` alone, so the next
        // stored run's delta still counts from the last real LCN.
        if (!r.sparse) {
            delta = static_cast<int64_t>(r.lcn) - prev;
            ob = SignedBytes(delta);
            prev = static_cast<int64_t>(r.lcn);
        }
        out.push_back(static_cast<uint8_t>(ob << 4 | lb));
        for (unsigned i = 0; i < lb; ++i) out.push_back(static_cast<uint8_t>(r.length >> (8 * i)));
        for (unsigned i = 0; i < ob; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(delta) >> (8 * i)));
    }
    // The zero header ends the list; readers stop at it.
    out.push_back(0);
    return out;
}

uint64_t RunClusters(const std::vector<NtfsRun>& runs) {
    uint64_t n = 0;
    for (auto& r : runs) n += r.length;
    return n;
}

// A resident attribute: the 0x18-byte header, the UTF-16 name at 0x18, then the value at the next
// 8-byte boundary, with the whole padded to 8. For the name "$I30" the value starts at Align8(0x18
// + 8) = 0x20.
std::vector<uint8_t> Resident(uint32_t type, const std::u16string& name, const std::vector<uint8_t>& value,
                              uint16_t id, bool indexed = false) {
    size_t valueOff = Align8(0x18 + 2 * name.size());
    std::vector<uint8_t> a(Align8(valueOff + value.size()), 0);
    PutU32(a, 0, type);
    PutU32(a, 4, static_cast<uint32_t>(a.size()));
    a[9] = static_cast<uint8_t>(name.size());
    PutU16(a, 0x0A, 0x18);
    PutU16(a, 0x0E, id);
    PutU32(a, 0x10, static_cast<uint32_t>(value.size()));
    PutU16(a, 0x14, static_cast<uint16_t>(valueOff));
    // Byte 0x16 marks the attribute as indexed; BuildRecord sets it for $FILE_NAME.
    a[0x16] = indexed ? 1 : 0;
    PutName(a, 0x18, name);
    if (!value.empty()) PutBytes(a, valueOff, value.data(), value.size());
    return a;
}

// Counts the clusters backed by disk, leaving sparse runs out; NonResidentPiece stores this count,
// in bytes, at 0x40 of a sparse attribute's header.
uint64_t StoredClusters(const std::vector<NtfsRun>& runs) {
    uint64_t n = 0;
    for (auto& r : runs)
        if (!r.sparse) n += r.length;
    return n;
}

bool AnySparse(const std::vector<NtfsRun>& runs) {
    return std::any_of(runs.begin(), runs.end(), [](const NtfsRun& r) { return r.sparse; });
}

// One piece of a non-resident attribute whose runs (`all`) are split over
// several records: `piece` maps the clusters from `vcn` on. Only the piece
// that starts the attribute carries its sizes; every piece has the header
// form of the whole (sparse or not).
std::vector<uint8_t> NonResidentPiece(uint32_t type, const std::u16string& name, const std::vector<NtfsRun>& all,
                                      const std::vector<NtfsRun>& piece, uint64_t vcn, uint64_t realSize, uint16_t id,
                                      uint64_t clusterBytes) {
    // The whole attribute decides the header form: a sparse run anywhere makes every piece carry
    // the extra eight-byte field at 0x40, which moves the name from 0x40 to 0x48.
    bool sparse = AnySparse(all);
    size_t nameOff = sparse ? 0x48 : 0x40;
    size_t mpOff = Align8(nameOff + 2 * name.size());
    // An empty piece is encoded as the lone end byte.
    std::vector<uint8_t> mp = piece.empty() ? std::vector<uint8_t>{0} : EncodeRuns(piece);
    std::vector<uint8_t> a(Align8(mpOff + mp.size()), 0);
    const bool first = vcn == 0;
    // Only the piece at VCN 0 carries the allocated, real, initialized and stored sizes; later
    // pieces write zeros there.
    uint64_t clusters = first ? RunClusters(all) : 0, stored = first ? StoredClusters(all) : 0;
    if (!first) realSize = 0;
    PutU32(a, 0, type);
    PutU32(a, 4, static_cast<uint32_t>(a.size()));
    a[8] = 1;
    a[9] = static_cast<uint8_t>(name.size());
    PutU16(a, 0x0A, static_cast<uint16_t>(nameOff));
    // 0x8000 in the flags word marks the attribute as sparse.
    PutU16(a, 0x0C, sparse ? 0x8000 : 0);
    PutU16(a, 0x0E, id);
    PutU64(a, 0x10, vcn);
    PutU64(a, 0x18, vcn + RunClusters(piece) - 1);  // all ones for an empty attribute
    PutU16(a, 0x20, static_cast<uint16_t>(mpOff));
    // Allocated size counts every cluster of the runlist, sparse ones included: 3 stored and 2
    // sparse clusters of 4 KiB give 20,480.
    PutU64(a, 0x28, clusters * clusterBytes);
    PutU64(a, 0x30, realSize);
    PutU64(a, 0x38, realSize);
    if (sparse) PutU64(a, 0x40, stored * clusterBytes);
    PutName(a, nameOff, name);
    PutBytes(a, mpOff, mp.data(), mp.size());
    return a;
}

// A whole non-resident attribute is a single piece, starting at VCN 0 and mapping all the runs.
std::vector<uint8_t> NonResident(uint32_t type, const std::u16string& name, const std::vector<NtfsRun>& runs,
                                 uint64_t realSize, uint16_t id, uint64_t clusterBytes) {
    return NonResidentPiece(type, name, runs, runs, 0, realSize, id, clusterBytes);
}

// Little-endian read of n bytes from `at`, used to take fields back out of attributes already
// built.
uint64_t GetLe(const std::vector<uint8_t>& b, size_t at, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= uint64_t(b[at + i]) << (8 * i);
    return v;
}

// The 0x48-byte $STANDARD_INFORMATION value: the created, modified, MFT-changed and accessed times
// at 0 to 0x18, and the file attributes at 0x20; everything else stays zero.
std::vector<uint8_t> StandardInformation(const NtfsEntryOptions& o, uint32_t fileAttributes) {
    std::vector<uint8_t> v(0x48, 0);
    PutU64(v, 0x00, o.created);
    PutU64(v, 0x08, o.modified);
    PutU64(v, 0x10, o.mftChanged);
    PutU64(v, 0x18, o.accessed);
    PutU32(v, 0x20, fileAttributes);
    PutU32(v, 0x34, 0x100);  // security id
    return v;
}

// The attribute definitions a formatted volume carries in $AttrDef.
struct AttrDefRow { const char* name; uint32_t type, display, collation, flags; uint64_t minSize, maxSize; };
// Fifteen rows, in ascending type order.
const AttrDefRow kAttrDefs[] = {
    {"$STANDARD_INFORMATION", 0x10, 0, 0, 0x40, 0x30, 0x48},
    {"$ATTRIBUTE_LIST", 0x20, 0, 0, 0x80, 0, ~0ull},
    {"$FILE_NAME", 0x30, 0, 0, 0x42, 0x44, 0x242},
    {"$OBJECT_ID", 0x40, 0, 0, 0x40, 0, 0x100},
    {"$SECURITY_DESCRIPTOR", 0x50, 0, 0, 0x80, 0, ~0ull},
    {"$VOLUME_NAME", 0x60, 0, 0, 0x40, 2, 0x100},
    {"$VOLUME_INFORMATION", 0x70, 0, 0, 0x40, 0x0C, 0x0C},
    {"$DATA", 0x80, 0, 0, 0, 0, ~0ull},
    {"$INDEX_ROOT", 0x90, 0, 0, 0x40, 0, ~0ull},
    {"$INDEX_ALLOCATION", 0xA0, 0, 0, 0x80, 0, ~0ull},
    {"$BITMAP", 0xB0, 0, 0, 0x80, 0, ~0ull},
    {"$REPARSE_POINT", 0xC0, 0, 0, 0x80, 0, 0x4000},
    {"$EA_INFORMATION", 0xD0, 0, 0, 0x40, 8, 8},
    {"$EA", 0xE0, 0, 0, 0, 0, 0x10000},
    {"$LOGGED_UTILITY_STREAM", 0x100, 0, 0, 0x80, 0, 0x10000},
};

// Each row takes 0xA0 bytes: the UTF-16 name in the first 0x80, then type, display rule,
// collation, flags, and minimum and maximum size. Fifteen rows fill 0x960 of the 0xA00 bytes, so
// an all-zero row follows the last one.
std::vector<uint8_t> AttrDefTable() {
    std::vector<uint8_t> t(0xA00, 0);
    size_t at = 0;
    for (const AttrDefRow& r : kAttrDefs) {
        PutName(t, at, Utf16(r.name));
        PutU32(t, at + 0x80, r.type);
        PutU32(t, at + 0x84, r.display);
        PutU32(t, at + 0x88, r.collation);
        PutU32(t, at + 0x8C, r.flags);
        PutU64(t, at + 0x90, r.minSize);
        PutU64(t, at + 0x98, r.maxSize);
        at += 0xA0;
    }
    return t;
}

// 65,536 two-byte entries (0x20000 bytes), where entry c is Upcase(c), so $UpCase matches the
// order NameLess gives the indexes.
std::vector<uint8_t> UpcaseTable() {
    std::vector<uint8_t> t(0x20000);
    for (uint32_t c = 0; c < 0x10000; ++c) PutU16(t, 2 * c, Upcase(static_cast<char16_t>(c)));
    return t;
}

// Byte as stored at 0x40/0x44 of the boot sector: a cluster count, or the
// negative power of two of the size when the unit is smaller than a cluster.
uint32_t SizeField(uint32_t bytes, uint64_t clusterBytes) {
    // A unit of a cluster or more is stored as a cluster count: 8,192 bytes with 4 KiB clusters
    // give 2. A smaller unit stores minus its base-2 logarithm in one byte: 1,024 bytes gives 10,
    // stored as 0xF6.
    if (bytes >= clusterBytes) return static_cast<uint32_t>(bytes / clusterBytes);
    int log = 0;
    while ((1u << log) < bytes) ++log;
    return static_cast<uint8_t>(-log);
}

// The `v &&` test excludes zero.
bool PowerOfTwo(uint64_t v) { return v && !(v & (v - 1)); }

// $LogFile's data in the state asked for: restart pages at 0 and 4,096 of
// version 1.1 with one client ("NTFS"), the rest all 0xFF.
std::vector<uint8_t> LogFileData(const NtfsOptions& o, uint64_t size) {
    // The Zeros state leaves the vector empty, so nothing is written over the $LogFile clusters;
    // every other state starts from all 0xFF.
    std::vector<uint8_t> d;
    if (o.logFile != NtfsLogFileState::Zeros) d.assign(static_cast<size_t>(size), 0xFF);
    if (o.logFile == NtfsLogFileState::Clean || o.logFile == NtfsLogFileState::Unclean) {
        uint32_t bits = 0;
        // `bits` is the bit length of size: 4 MiB (2^22) gives 23, so the field at ra + 0x10 gets
        // 67 - 23 = 44.
        for (uint64_t s = size; s; s >>= 1) ++bits;
        for (uint32_t k = 0; k < 2; ++k) {
            std::vector<uint8_t> p(4096, 0);
            PutText(p, 0, "RSTR");
            PutU16(p, 0x04, 0x1E);
            PutU16(p, 0x06, 9);
            PutU32(p, 0x10, 4096);
            PutU32(p, 0x14, 4096);
            PutU16(p, 0x18, 0x30);
            PutU16(p, 0x1A, 1);
            PutU16(p, 0x1C, 1);
            const size_t ra = 0x30;
            PutU64(p, ra + 0x00, 0x100000 + k * 0x1000);  // current LSN
            PutU16(p, ra + 0x08, 1);                      // clients
            PutU16(p, ra + 0x0A, 0xFFFF);                 // free list
            PutU16(p, ra + 0x0C, 0);                      // in use: client 0
            // Only Clean sets 0x0002 here; Unclean leaves it 0, and this is the only difference
            // between the two states.
            PutU16(p, ra + 0x0E, o.logFile == NtfsLogFileState::Clean ? 0x0002 : 0);
            PutU32(p, ra + 0x10, 67 - bits);
            PutU16(p, ra + 0x14, 0x30 + 160);
            PutU16(p, ra + 0x16, 0x30);
            PutU64(p, ra + 0x18, size);
            PutU16(p, ra + 0x24, 0x30);
            PutU16(p, ra + 0x26, 0x40);
            const size_t client = ra + 0x30;
            PutU16(p, client + 0x10, 0xFFFF);
            PutU16(p, client + 0x12, 0xFFFF);
            PutU32(p, client + 0x1C, 8);
            PutName(p, client + 0x20, u"NTFS");
            // Each page gets its own update sequence number (3 and 4) before it is copied to byte
            // 0 or byte 4,096.
            NtfsVolume::ProtectBlock(p, static_cast<uint16_t>(3 + k));
            std::copy(p.begin(), p.end(), d.begin() + k * 4096);
        }
    }
    return d;
}

} // namespace

// One record the writer will put into the MFT.
struct NtfsVolume::Item {
    // The record number, which is also the key in m_items.
    uint64_t record = 0;
    // The parent folder's record number; ParentReference pairs it with the parent's sequence.
    uint64_t parent = NtfsVolume::kRoot;
    // The names as added, in ANSI: nameAnsi goes to the manifest and to paths, and dosAnsi is
    // empty when there is no 8.3 name.
    std::string nameAnsi, dosAnsi;
    std::u16string name, dosName;
    bool folder = false;
    bool system = false;
    bool formattedOnly = false;  // a free (or in-use) record with no attributes
    // Used with formattedOnly to set the in-use flag; records 12 to 15 are made this way.
    bool formattedInUse = false;
    // ORed into the record flags of a live entry (0x0C for $Extend's views).
    uint16_t extraFlags = 0;
    uint32_t fileAttributes = 0x20;
    NtfsEntryOptions o;
    std::vector<uint8_t> data;   // unnamed $DATA as written
    bool hasData = true;
    // The logical size in bytes: the larger of the data's size and declaredSize, set by PlaceData,
    // or by Write for system files.
    uint64_t size = 0;
    // Whether $DATA is written inside the record; PlaceData decides this for user files and Write
    // decides it for system files.
    bool resident = true;
    std::vector<NtfsRun> runs;
    std::vector<std::vector<uint8_t>> extraAttributes;  // system files: ready attributes after $FILE_NAME
    std::vector<NtfsRun> extraRuns;                     // system files: a non-resident attribute's runs
    // folders
    std::vector<Item*> children;
    bool indexView = false;  // $Extend's views: an empty index of their own name
    std::u16string indexName = u"$I30";
    // The collation rule written in $INDEX_ROOT; BuildIndex sorts view keys numerically only for
    // 0x10.
    uint32_t collation = 1;
    // The clusters of $INDEX_ALLOCATION, filled by BuildIndex when the entries outgrow the root.
    std::vector<NtfsRun> indexRuns;
    // The finished INDX blocks, already protected; Write writes them after the records.
    std::vector<std::vector<uint8_t>> indexBlocks;
    std::vector<NtfsViewKey> viewKeys;  // a view index's keys (file names come from the children)
    // The number of levels of index blocks under the root, 0 when the index stays in the root;
    // IndexLevels returns it.
    uint32_t indexLevels = 0;
    // attribute lists
    Item* base = nullptr;               // an extension record: the base record it extends
    size_t piece = 0;                   // ... and the piece of the base's $DATA it holds
    std::vector<Item*> extensions;      // a base record: its extension records, in VCN order
    bool firstPieceInBase = false;      // the base keeps the piece at VCN 0 ($MFT)
    std::vector<std::vector<NtfsRun>> pieces;  // the $DATA's runs split into pieces, in VCN order
    // The VCN at which each entry of `pieces` starts.
    std::vector<uint64_t> pieceVcn;
    std::vector<NtfsRun> listRuns;      // a non-resident $ATTRIBUTE_LIST
    // The list's bytes, kept for writing into listRuns.
    std::vector<uint8_t> listBytes;
};

// Checks the geometry before anything is laid out: sector, record and index block sizes must be
// powers of two of at least 512, and sectors per cluster a power of two.
NtfsVolume::NtfsVolume(const NtfsOptions& options) : m_opt(options) {
    if (!PowerOfTwo(m_opt.bytesPerSector) || m_opt.bytesPerSector < 512) throw std::runtime_error("bad sector size");
    if (!PowerOfTwo(m_opt.sectorsPerCluster)) throw std::runtime_error("bad cluster size");
    if (!PowerOfTwo(m_opt.recordSize) || m_opt.recordSize < 512) throw std::runtime_error("bad record size");
    if (!PowerOfTwo(m_opt.indexBlockSize) || m_opt.indexBlockSize < 512) throw std::runtime_error("bad index size");
    // The last sector is left out of the cluster count because it holds the backup boot sector
    // that Write puts there: 100,000 sectors at 8 per cluster give 99,999 / 8 = 12,499 clusters.
    m_clusters = (m_opt.totalSectors - 1) / m_opt.sectorsPerCluster;
    AddSystemEntries();
    // Extension records replace the empty records 16 to 23 that AddSystemEntries made, which is
    // why this check and the loop below come after it.
    if (m_opt.mftExtensionRecords > 8) throw std::runtime_error("at most 8 $MFT extension records (16 to 23)");
    // $MFT keeps its first piece in record 0, so its extension i holds piece i + 1.
    m_items[0]->firstPieceInBase = true;
    for (uint32_t i = 0; i < m_opt.mftExtensionRecords; ++i) AddExtension(*m_items[0], 16 + i);
}

// Puts a record holding one piece of base's $DATA at `record`, replacing any empty record there,
// and appends it to base.extensions, so piece numbers follow the order of the calls.
NtfsVolume::Item& NtfsVolume::AddExtension(Item& base, uint64_t record) {
    auto it = std::make_unique<Item>();
    it->record = record;
    it->system = true;  // no entry of its own: not listed, not indexed
    it->hasData = false;
    it->base = &base;
    // When the base keeps no piece of its own, its first extension takes piece 0.
    it->piece = base.extensions.size() + (base.firstPieceInBase ? 1 : 0);
    // An extension follows its base's deleted state, so it is written free and with its sequence
    // bumped, like the base.
    it->o.deleted = base.o.deleted;
    base.extensions.push_back(it.get());
    Item& ref = *it;
    m_items[record] = std::move(it);
    return ref;
}

// The extension records of $MFT, in piece order; empty unless mftExtensionRecords was set.
std::vector<uint64_t> NtfsVolume::MftExtensionRecords() const {
    std::vector<uint64_t> out;
    for (const Item* e : m_items.at(0)->extensions) out.push_back(e->record);
    return out;
}

NtfsVolume::~NtfsVolume() = default;

// Fills records 0 to 26: the twelve system files, the empty records 12 to 23, and $Quota, $ObjId
// and $Reparse under $Extend.
void NtfsVolume::AddSystemEntries() {
    static const char* const kNames[] = {"$MFT",  "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", ".",
                                         "$Bitmap", "$Boot", "$BadClus", "$Secure", "$UpCase", "$Extend"};
    for (uint64_t r = 0; r < 12; ++r) {
        auto it = std::make_unique<Item>();
        it->record = r;
        it->system = true;
        it->nameAnsi = kNames[r];
        it->name = Utf16(kNames[r]);
        // Records 5 (".") and 11 ($Extend) are folders, so they get no $DATA.
        it->folder = r == 5 || r == 11;
        it->fileAttributes = 0x06;
        // Each system record's sequence number equals its record number, except $MFT, which gets
        // 1.
        it->o.sequence = static_cast<uint16_t>(r == 0 ? 1 : r);
        it->hasData = !it->folder;
        it->parent = kRoot;
        m_items[r] = std::move(it);
    }
    // Records 12 to 15 are empty but marked in use; records 16 to 23 are empty and free, and may
    // become $MFT extension records.
    for (uint64_t r = 12; r < 16; ++r) AddEmptyRecord(r, true);
    for (uint64_t r = 16; r < 24; ++r) AddEmptyRecord(r, false);
    static const char* const kViews[] = {"$Quota", "$ObjId", "$Reparse"};
    static const char16_t* const kViewIndex[] = {u"$Q", u"$O", u"$R"};
    for (uint64_t r = 24; r < 27; ++r) {
        auto it = std::make_unique<Item>();
        it->record = r;
        it->system = true;
        it->nameAnsi = kViews[r - 24];
        it->name = Utf16(it->nameAnsi);
        it->parent = 11;
        it->fileAttributes = 0x26;
        it->extraFlags = 0x0C;
        it->indexView = true;
        it->indexName = kViewIndex[r - 24];
        // $Quota's index uses collation 0x10, which BuildIndex compares as 32-bit numbers; the
        // other two views get 0x13.
        it->collation = r == 24 ? 0x10 : 0x13;
        it->hasData = false;
        it->o.sequence = static_cast<uint16_t>(r);
        m_items[11]->children.push_back(it.get());
        m_items[r] = std::move(it);
    }
    // The root lists the system files 0 to 11 other than itself; user entries are added to it in
    // Write.
    for (uint64_t r = 0; r < 12; ++r)
        if (r != 5) m_items[5]->children.push_back(m_items[r].get());
    m_items[5]->children.push_back(m_items[5].get());  // "." lists itself
}

// Returns the lowest number not yet in m_items, from m_nextRecord on. Empty formatted records
// count as taken, so automatic numbering never lands on them; only an explicit o.record can
// replace one.
uint64_t NtfsVolume::NextRecord() {
    while (m_items.count(m_nextRecord)) ++m_nextRecord;
    return m_nextRecord++;
}

// A record with no attributes; `inUse` decides its flags and its bit in the $MFT bitmap.
uint64_t NtfsVolume::AddEmptyRecord(uint64_t record, bool inUse) {
    auto it = std::make_unique<Item>();
    it->record = record;
    it->system = true;
    it->formattedOnly = true;
    it->formattedInUse = inUse;
    it->hasData = false;
    m_items[record] = std::move(it);
    return record;
}

// Shared by the Add* overloads; every call must come before Write.
uint64_t NtfsVolume::Add(uint64_t parent, const std::u16string& name, bool folder, const std::vector<uint8_t>* data,
                         const NtfsEntryOptions& o) {
    if (m_written) throw std::runtime_error("NTFS volume already written");
    // An o.record of 0 asks for the next free number, so record 0 cannot be requested explicitly.
    uint64_t rec = o.record ? o.record : NextRecord();
    auto old = m_items.find(rec);
    // An empty formatted record may be replaced; any other taken record throws.
    if (old != m_items.end() && !old->second->formattedOnly)
        throw std::runtime_error("NTFS record " + std::to_string(rec) + " is taken");
    auto it = std::make_unique<Item>();
    it->record = rec;
    it->parent = parent;
    it->nameAnsi = Ansi(name);
    it->name = name;
    it->dosAnsi = o.dosName;
    it->dosName = Utf16(o.dosName);
    // $FILE_NAME keeps the name length in a single byte.
    if (it->name.size() > 255 || it->dosName.size() > 255) throw std::runtime_error("NTFS name too long");
    it->folder = folder;
    it->o = o;
    it->fileAttributes = folder ? 0x10 : 0x20;
    if (data) it->data = *data;
    // Layout None gives an entry with no $DATA.
    it->hasData = !folder && o.layout != NtfsLayout::None;
    // Extension records only hold pieces of a non-resident runlist. Auto is accepted here, because
    // PlaceData never picks resident for an entry that wants extension records.
    if (o.dataExtensionRecords && (!it->hasData || o.layout == NtfsLayout::Resident))
        throw std::runtime_error("extension records need non-resident data");
    Item& base = *it;
    m_items[rec] = std::move(it);
    // The base is stored first, so NextRecord skips its number: with records 30 and up free, a
    // base at 30 with two extensions takes 31 and 32.
    for (uint32_t i = 0; i < o.dataExtensionRecords; ++i) AddExtension(base, NextRecord());
    return rec;
}

uint64_t NtfsVolume::AddView(uint64_t parent, const std::string& name, const std::u16string& indexName,
                             uint32_t collation, const std::vector<NtfsViewKey>& keys, const NtfsEntryOptions& o) {
    // Forces no $DATA, whatever `o` asks for, so the view's record carries only its index.
    NtfsEntryOptions opt = o;
    opt.layout = NtfsLayout::None;
    uint64_t rec = Add(parent, Utf16(name), false, nullptr, opt);
    Item& it = *m_items[rec];
    it.indexView = true;
    it.indexName = indexName;
    it.collation = collation;
    it.viewKeys = keys;
    return rec;
}

uint64_t NtfsVolume::AddFolder(uint64_t parent, const std::string& name, const NtfsEntryOptions& o) {
    return Add(parent, Utf16(name), true, nullptr, o);
}

uint64_t NtfsVolume::AddFile(uint64_t parent, const std::string& name, const std::vector<uint8_t>& data,
                             const NtfsEntryOptions& o) {
    return Add(parent, Utf16(name), false, &data, o);
}

uint64_t NtfsVolume::AddFolder(uint64_t parent, const std::u16string& name, const NtfsEntryOptions& o) {
    return Add(parent, name, true, nullptr, o);
}

uint64_t NtfsVolume::AddFile(uint64_t parent, const std::u16string& name, const std::vector<uint8_t>& data,
                             const NtfsEntryOptions& o) {
    return Add(parent, name, false, &data, o);
}

// Pre-fixup patches see the plain record bytes; post-fixup patches see them after ProtectBlock, as
// they lie in the image. Several patches for one record run in the order given.
void NtfsVolume::PatchRecord(uint64_t record, std::function<void(std::vector<uint8_t>&)> patch, bool afterFixup) {
    (afterFixup ? m_postPatches : m_prePatches).emplace_back(record, std::move(patch));
}

// Linear search of the manifest, which is only filled at the end of Write, so calling this earlier
// throws.
const NtfsManifestEntry& NtfsVolume::Entry(uint64_t record) const {
    for (auto& e : m_manifest)
        if (e.record == record) return e;
    throw std::runtime_error("no manifest entry for record " + std::to_string(record));
}

// ---------------------------------------------------------------- clusters

bool NtfsVolume::IsUsed(uint64_t lcn, uint64_t clusters) const {
    // m_used maps a range's first cluster to its length, and ranges never overlap. The range
    // starting at or before lcn may reach into the window; the first range after lcn overlaps if
    // it starts before lcn + clusters. Example: with {10: 5}, IsUsed(12, 1) finds 10 + 5 = 15 > 12
    // and returns true.
    auto it = m_used.upper_bound(lcn);
    if (it != m_used.begin()) {
        auto prev = std::prev(it);
        if (prev->first + prev->second > lcn) return true;
    }
    return it != m_used.end() && it->first < lcn + clusters;
}

// Takes clusters at a fixed place, throwing on overlap or when past the end; zero clusters changes
// nothing.
void NtfsVolume::Reserve(uint64_t lcn, uint64_t clusters) {
    if (clusters == 0) return;
    if (lcn + clusters > m_clusters) throw std::runtime_error("NTFS clusters past the volume end");
    if (IsUsed(lcn, clusters)) throw std::runtime_error("NTFS clusters " + std::to_string(lcn) + " used twice");
    m_used[lcn] = clusters;
}

// First fit from m_cursor, with one more pass from cluster 0; each step jumps past the range that
// blocks the window. Example: cursor 20, used {20: 4, 30: 2}, 6 clusters wanted: the range at 20
// moves `at` to 24, the range at 30 does not start before 30, so clusters 24 to 29 are taken and
// the cursor moves to 30.
uint64_t NtfsVolume::Allocate(uint64_t clusters) {
    for (int pass = 0; pass < 2; ++pass) {
        uint64_t at = m_cursor;
        while (at + clusters <= m_clusters) {
            // the first used range that meets [at, at + clusters)
            auto it = m_used.upper_bound(at);
            if (it != m_used.begin() && std::prev(it)->first + std::prev(it)->second > at) {
                at = std::prev(it)->first + std::prev(it)->second;
                continue;
            }
            if (it != m_used.end() && it->first < at + clusters) {
                at = it->first + it->second;
                continue;
            }
            m_used[at] = clusters;
            m_cursor = at + clusters;
            return at;
        }
        // The second pass searches from cluster 0 for gaps below the old cursor; if both passes
        // fail, it throws.
        m_cursor = 0;
    }
    throw std::runtime_error("NTFS volume full");
}

// ---------------------------------------------------------------- layout

void NtfsVolume::PlanMft() {
    // Must run before any file data is allocated, because the $MFT runs and the mirror are
    // reserved at fixed places here.
    const uint64_t cb = ClusterBytes();
    // Enough records for every item, and at least the 27 system records.
    uint64_t needed = std::max<uint64_t>(m_opt.mftRecords, 27);
    if (!m_items.empty()) needed = std::max(needed, m_items.rbegin()->first + 1);
    std::vector<uint64_t> runs = m_opt.mftRunRecords;
    if (runs.empty()) runs.push_back(needed);
    uint64_t sum = 0;
    for (auto r : runs) sum += r;
    // Records the run list leaves out are added to the last run: {16, 16} with 40 needed becomes
    // {16, 24}.
    if (sum < needed) runs.back() += needed - sum;
    // Whole clusters per run, whole records per cluster (or per record).
    const uint64_t perCluster = m_opt.recordSize < cb ? cb / m_opt.recordSize : 1;
    const uint64_t clustersPerRecord = m_opt.recordSize < cb ? 1 : m_opt.recordSize / cb;
    // Records 0 to 15 and all $MFT extension records must lie in the first run.
    if (runs.front() < 16ull + m_opt.mftExtensionRecords) throw std::runtime_error("first MFT run too small");

    // $Boot's 8,192 bytes sit at cluster 0: 2 clusters of 4 KiB, or 16 of 512 bytes.
    const uint64_t bootClusters = (8192 + cb - 1) / cb;
    Reserve(0, bootClusters);
    m_mftRecords = 0;
    m_mftRuns.clear();
    m_mftRunFirstRecord.clear();
    uint64_t low = 0, high = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        // Records per run are rounded up to whole clusters: 30 records of 1 KiB in 4 KiB clusters
        // become 32 records in 8 clusters.
        uint64_t recs = (runs[i] + perCluster - 1) / perCluster * perCluster;
        uint64_t clusters = m_opt.recordSize < cb ? recs / perCluster : recs * clustersPerRecord;
        uint64_t lcn;
        // LCNs given in mftRunClusters win. Otherwise run 0 sits at a quarter of the volume (and
        // at least 64 clusters past $Boot), odd runs go 3 clusters above the highest end so far,
        // and even runs 3 clusters below the lowest start. Example: on 10,000 clusters, runs of 8,
        // 4 and 4 clusters go to 2,500, 2,511 and 2,493, so run offsets go both up and down.
        if (i < m_opt.mftRunClusters.size()) lcn = m_opt.mftRunClusters[i];
        else if (i == 0) lcn = std::max<uint64_t>(bootClusters + 64, m_clusters / 4);
        else if (i % 2 == 1) lcn = high + 3;
        else {
            // An even run needs room below the lowest run, with its 3-cluster gap, while staying
            // above $Boot.
            if (low < clusters + 3 + bootClusters) throw std::runtime_error("no room below the MFT for another run");
            lcn = low - clusters - 3;
        }
        Reserve(lcn, clusters);
        if (i == 0 || lcn < low) low = lcn;
        if (i == 0 || lcn + clusters > high) high = lcn + clusters;
        m_mftRuns.push_back(NtfsRun{lcn, clusters, false});
        m_mftRunFirstRecord.push_back(m_mftRecords);
        m_mftRecords += recs;
    }
    // $MFTMirr: the first four records, or one cluster's worth.
    m_mirrClusters = (4ull * m_opt.recordSize + cb - 1) / cb;
    // $MFTMirr goes at the middle cluster when that is free, else first fit after $Boot; with 1
    // KiB records and 4 KiB clusters it is one cluster holding records 0 to 3.
    uint64_t mid = m_clusters / 2;
    if (!IsUsed(mid, m_mirrClusters) && mid + m_mirrClusters <= m_clusters) {
        m_mirrLcn = mid;
        Reserve(mid, m_mirrClusters);
    } else {
        m_cursor = bootClusters;
        m_mirrLcn = Allocate(m_mirrClusters);
    }
    // File data is allocated from just after $Boot, so it fills the space below the $MFT first.
    m_cursor = bootClusters;
}

// Searches the runs from the last one back for the run whose first record is at or below `record`;
// a record past that run's clusters falls in no run and throws. With runs starting at records 0,
// 32 and 48, record 40 lies 8 records into the second run.
uint64_t NtfsVolume::RecordOffset(uint64_t record) const {
    for (size_t i = m_mftRuns.size(); i-- > 0;) {
        if (record >= m_mftRunFirstRecord[i]) {
            uint64_t within = (record - m_mftRunFirstRecord[i]) * m_opt.recordSize;
            if (within >= m_mftRuns[i].length * ClusterBytes()) break;
            return m_mftRuns[i].lcn * ClusterBytes() + within;
        }
    }
    throw std::runtime_error("record outside the MFT");
}

// Sets the size and, for non-resident layouts, the runlist; clusters come from Allocate, or from
// Reserve for explicit runs.
void NtfsVolume::PlaceData(Item& it) {
    const uint64_t cb = ClusterBytes();
    const NtfsEntryOptions& o = it.o;
    // A declaredSize larger than the data adds a tail with no stored bytes, which the sparse run
    // added at the end covers.
    it.size = std::max<uint64_t>(it.data.size(), o.declaredSize);
    NtfsLayout layout = o.layout;
    // Auto estimates what else the record holds: the header with its update sequence array,
    // $STANDARD_INFORMATION (0x18 + 0x48 = 0x60), the 8-byte end marker, and any placeholder list,
    // names and named streams. For a 1 KiB record the header part is Align8(0x30 + 6) = 0x38.
    if (layout == NtfsLayout::Auto) {
        // resident when the record still has room for it
        size_t fixed = Align8(0x30 + 2 * (m_opt.recordSize / kStride + 1)) + 0x60 + 8;
        if (o.attributeListBytes) fixed += Align8(0x18 + o.attributeListBytes);
        auto nameBytes = [](const std::u16string& n) { return Align8(0x18 + 0x42 + 2 * n.size()); };
        if (!o.noFileName) fixed += nameBytes(it.name) + (it.dosName.empty() ? 0 : nameBytes(it.dosName));
        for (auto& s : o.streams) fixed += Align8(0x18 + 2 * Utf16(s.first).size() + s.second.size());
        // Resident only when no size beyond the data is declared, the data fits, and no extension
        // records are wanted.
        bool fits = o.declaredSize <= it.data.size() && fixed + Align8(0x18 + it.data.size()) <= m_opt.recordSize &&
                    !o.dataExtensionRecords;
        layout = fits ? NtfsLayout::Resident : NtfsLayout::Contiguous;
    }
    it.resident = layout == NtfsLayout::Resident;
    if (it.resident) return;
    // `stored` counts the clusters that hold bytes and `total` those of the logical size: 5,000
    // bytes declared as 10,000 in 4 KiB clusters give 2 and 3.
    const uint64_t stored = (it.data.size() + cb - 1) / cb;
    const uint64_t total = (it.size + cb - 1) / cb;
    switch (layout) {
    case NtfsLayout::Contiguous:
        // Empty data gets no stored run; a declared size then becomes a single sparse run.
        if (stored) it.runs.push_back(NtfsRun{Allocate(stored), stored, false});
        break;
    case NtfsLayout::Fragmented: {
        // There are k pieces, at least 1 and at most one per stored cluster, and their sizes
        // differ by at most one: 10 clusters in 3 pieces give 4, 3 and 3.
        uint64_t k = std::min<uint64_t>(std::max<uint32_t>(o.fragments, 1), stored);
        std::vector<NtfsRun> pieces;
        for (uint64_t i = 0; i < k; ++i) {
            uint64_t len = stored / k + (i < stored % k ? 1 : 0);
            pieces.push_back(NtfsRun{Allocate(len), len, false});
            ++m_cursor;  // leave a free cluster between the pieces
        }
        // the file's second piece lies below its first: a negative run offset
        std::vector<uint64_t> order;
        for (uint64_t i = 0; i < k; ++i) order.push_back(i);
        // Allocation moves upward, so putting piece 1 first makes the delta to piece 0 negative;
        // the data is written in this run order.
        if (k >= 2) std::swap(order[0], order[1]);
        for (uint64_t i : order) it.runs.push_back(pieces[i]);
        break;
    }
    case NtfsLayout::Sparse: {
        // The runs alternate between stored and sparse steps of sparseClusters clusters, starting
        // with a stored one; the bytes falling in holes are zeroed in `data`, so the expected
        // contents read back as zeros.
        uint64_t step = std::max<uint64_t>(o.sparseClusters, 1);
        for (uint64_t at = 0, n = 0; at < stored; at += step, ++n) {
            uint64_t len = std::min(step, stored - at);
            if (n % 2 == 0) it.runs.push_back(NtfsRun{Allocate(len), len, false});
            else {
                it.runs.push_back(NtfsRun{0, len, true});
                for (uint64_t b = at * cb; b < std::min<uint64_t>((at + len) * cb, it.data.size()); ++b) it.data[b] = 0;
            }
        }
        break;
    }
    case NtfsLayout::Explicit:
        // Explicit runs are used as given and reserved; together they must cover the data.
        it.runs = o.runs;
        for (auto& r : it.runs)
            if (!r.sparse) Reserve(r.lcn, r.length);
        if (RunClusters(it.runs) * cb < it.data.size()) throw std::runtime_error("explicit runs too short");
        break;
    default:
        break;
    }
    uint64_t have = RunClusters(it.runs);
    // Any clusters still missing up to the logical size become one trailing sparse run.
    if (have < total) it.runs.push_back(NtfsRun{0, total - have, true});
}

// Splits the runlist into one piece per record that holds $DATA, cutting at run indexes i * n / k.
// Example: 48 runs in 5 pieces cut at 0, 9, 19, 28, 38 and 48, giving 9, 10, 9, 10 and 10 runs.
// Each piece's VCN is the sum of the clusters of the pieces before it.
void NtfsVolume::SplitData(Item& it) {
    const size_t k = it.extensions.size() + (it.firstPieceInBase ? 1 : 0);
    const size_t n = it.runs.size();
    // Every piece needs at least one run.
    if (n < k) throw std::runtime_error("fewer runs than pieces of $DATA in record " + std::to_string(it.record));
    it.pieces.clear();
    it.pieceVcn.clear();
    uint64_t vcn = 0;
    for (size_t i = 0; i < k; ++i) {
        std::vector<NtfsRun> piece(it.runs.begin() + static_cast<ptrdiff_t>(i * n / k),
                                   it.runs.begin() + static_cast<ptrdiff_t>((i + 1) * n / k));
        it.pieceVcn.push_back(vcn);
        vcn += RunClusters(piece);
        it.pieces.push_back(std::move(piece));
    }
}

// Builds $ATTRIBUTE_LIST from the base record's attributes in `attrs` plus one $DATA entry per
// extension, and takes the next attribute id. It must run after all other attributes are
// collected, because the list covers only those.
std::vector<uint8_t> NtfsVolume::AttributeList(Item& it, const std::vector<std::vector<uint8_t>>& attrs, uint16_t& id) {
    struct Entry {
        uint32_t type;
        std::u16string name;
        uint64_t vcn, ref;
        uint16_t id;
    };
    std::vector<Entry> entries;
    // A file reference: the record number in the low 48 bits and the sequence in the top 16.
    const uint64_t self = it.record | uint64_t(it.o.sequence) << 48;
    for (auto& a : attrs) {
        // A non-resident attribute (byte 8 set) is listed with its starting VCN from 0x10; a
        // resident one with 0.
        Entry e{static_cast<uint32_t>(GetLe(a, 0, 4)), u"", a[8] ? GetLe(a, 0x10, 8) : 0, self,
                static_cast<uint16_t>(GetLe(a, 0x0E, 2))};
        const size_t nameOff = static_cast<size_t>(GetLe(a, 0x0A, 2));
        for (unsigned i = 0; i < a[9]; ++i) e.name.push_back(static_cast<char16_t>(GetLe(a, nameOff + 2 * i, 2)));
        entries.push_back(e);
    }
    // An extension's piece is listed with id 0, the id BuildRecord gives the only attribute in an
    // extension record.
    for (const Item* x : it.extensions)
        entries.push_back(Entry{kData, u"", it.pieceVcn[x->piece], x->record | uint64_t(x->o.sequence) << 48, 0});
    // Stable sort by type, name and VCN, so the $DATA pieces follow each other in VCN order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.type != b.type) return a.type < b.type;
        if (a.name != b.name) return a.name < b.name;
        return a.vcn < b.vcn;
    });
    std::vector<uint8_t> list;
    for (auto& e : entries) {
        const size_t at = list.size();
        // Each entry is 0x1A bytes plus the name, padded to 8: an unnamed entry takes 0x20.
        list.resize(at + Align8(0x1A + 2 * e.name.size()), 0);
        PutU32(list, at, e.type);
        PutU16(list, at + 4, static_cast<uint16_t>(list.size() - at));
        list[at + 6] = static_cast<uint8_t>(e.name.size());
        list[at + 7] = 0x1A;
        PutU64(list, at + 8, e.vcn);
        PutU64(list, at + 0x10, e.ref);
        PutU16(list, at + 0x18, e.id);
        PutName(list, at + 0x1A, e.name);
    }
    // Resident by default; otherwise the list gets its own clusters now, and its bytes are kept in
    // listBytes for Write.
    if (!it.o.attributeListNonResident) return Resident(kAttributeList, u"", list, id++);
    const uint64_t cb = ClusterBytes();
    const uint64_t clusters = (list.size() + cb - 1) / cb;
    it.listRuns = {NtfsRun{Allocate(clusters), clusters, false}};
    it.listBytes = list;
    return NonResident(kAttributeList, u"", it.listRuns, list.size(), id++, cb);
}

// ---------------------------------------------------------------- records

namespace {

// One index key, either a child's name or a view key, with an optional subnode given as a block
// number; vcnOf turns that into a VCN when the bytes are made.
struct IndexEntry {
    std::u16string name;
    uint64_t fileRef = 0;
    std::vector<uint8_t> key;  // the $FILE_NAME value, or a view's key
    std::vector<uint8_t> data; // a view entry's data, after the key
    bool view = false;
    int64_t child = -1;        // subnode block, -1 none
    // A 0x10-byte header plus key and data, padded to 8, plus 8 bytes for the subnode VCN: a
    // 0x5A-byte key takes 0x70, or 0x78 with a subnode.
    size_t Size() const { return Align8(0x10 + key.size() + data.size()) + (child >= 0 ? 8 : 0); }
};

std::vector<uint8_t> EntryBytes(const IndexEntry& e, uint64_t childVcn, bool last) {
    std::vector<uint8_t> b(e.Size(), 0);
    // A view entry keeps its data offset and length in the first four bytes, where a file entry
    // keeps the file reference.
    if (e.view) {
        PutU16(b, 0, static_cast<uint16_t>(0x10 + e.key.size()));
        PutU16(b, 2, static_cast<uint16_t>(e.data.size()));
        if (!e.data.empty()) PutBytes(b, 0x10 + e.key.size(), e.data.data(), e.data.size());
    } else {
        PutU64(b, 0, e.fileRef);
    }
    PutU16(b, 8, static_cast<uint16_t>(b.size()));
    PutU16(b, 10, static_cast<uint16_t>(e.key.size()));
    // Flag 1 means the entry has a subnode; flag 2 means it is the last entry of the node.
    PutU32(b, 12, (e.child >= 0 ? 1u : 0u) | (last ? 2u : 0u));
    if (!e.key.empty()) PutBytes(b, 0x10, e.key.data(), e.key.size());
    if (e.child >= 0) PutU64(b, b.size() - 8, childVcn);
    return b;
}

// Entries of one index node (root or block) with the end entry; `endChild`
// the subnode of the end entry, -1 for a leaf.
std::vector<uint8_t> NodeEntries(const std::vector<IndexEntry>& entries, int64_t endChild,
                                 const std::function<uint64_t(int64_t)>& vcnOf) {
    std::vector<uint8_t> out;
    for (auto& e : entries) {
        auto b = EntryBytes(e, e.child >= 0 ? vcnOf(e.child) : 0, false);
        out.insert(out.end(), b.begin(), b.end());
    }
    // Every node ends in a keyless entry, which carries the node's last subnode, if any.
    IndexEntry end;
    end.child = endChild;
    auto b = EntryBytes(end, endChild >= 0 ? vcnOf(endChild) : 0, true);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

} // namespace

// Builds one record's bytes before protection: the header, the attributes in type order, the index
// if any, then the end marker.
std::vector<uint8_t> NtfsVolume::BuildRecord(Item& it) {
    const uint32_t rs = m_opt.recordSize;
    const uint64_t cb = ClusterBytes();
    std::vector<uint8_t> rec(rs, 0);
    // One update sequence slot per 512 bytes, plus one: 3 for 1 KiB records, so attributes start
    // at Align8(0x30 + 6) = 0x38.
    const uint16_t usaCount = static_cast<uint16_t>(rs / kStride + 1);
    const uint16_t firstAttr = static_cast<uint16_t>(Align8(0x30 + 2 * usaCount));
    // A deleted entry's record shows a sequence one past its own, the same number MakeManifest
    // reports.
    const uint16_t seq = static_cast<uint16_t>(it.o.sequence + (it.o.deleted ? 1 : 0));
    PutText(rec, 0, "FILE");
    PutU16(rec, 4, 0x30);
    PutU16(rec, 6, usaCount);
    PutU16(rec, 0x10, seq);
    PutU16(rec, 0x14, firstAttr);
    PutU32(rec, 0x1C, rs);
    PutU32(rec, 0x2C, static_cast<uint32_t>(it.record));
    uint16_t flags;
    // Empty records carry only the in-use bit; o.flags, when not negative, replaces whatever was
    // computed.
    if (it.formattedOnly) flags = it.formattedInUse ? 1 : 0;
    else flags = static_cast<uint16_t>((it.o.deleted ? 0 : 1) | (it.folder ? 2 : 0) | it.extraFlags);
    if (it.o.flags >= 0) flags = static_cast<uint16_t>(it.o.flags);
    PutU16(rec, 0x16, flags);
    // An extension points to its base, using the base's own sequence.
    if (it.base) PutU64(rec, 0x20, it.base->record | uint64_t(it.base->o.sequence) << 48);

    std::vector<std::vector<uint8_t>> attrs;
    uint16_t id = 0;
    // An extension holds only its piece of the base's $DATA, with id 0. The base's runs decide the
    // header form, and the base's size is written only when the piece starts at VCN 0.
    if (it.base) {
        const Item& b = *it.base;
        attrs.push_back(NonResidentPiece(kData, u"", b.runs, b.pieces[it.piece], b.pieceVcn[it.piece], b.size, id++, cb));
    } else if (!it.formattedOnly) {
        attrs.push_back(Resident(kStandardInformation, u"", StandardInformation(it.o, it.fileAttributes), id++));
        // A placeholder $ATTRIBUTE_LIST of attributeListBytes zero bytes, independent of any
        // extensions.
        if (it.o.attributeListBytes)
            attrs.push_back(Resident(kAttributeList, u"", std::vector<uint8_t>(it.o.attributeListBytes, 0), id++));
        for (auto& v : FileNameValues(it)) attrs.push_back(Resident(kFileName, u"", v, id++, true));
        // When there are pieces, the base holds $DATA only if it keeps piece 0 ($MFT); an ordinary
        // file's $DATA then lies entirely in extension records.
        if (it.hasData && !it.pieces.empty()) {
            if (it.firstPieceInBase)
                attrs.push_back(NonResidentPiece(kData, u"", it.runs, it.pieces[0], 0, it.size, id++, cb));
        } else if (it.hasData) {
            if (it.resident) attrs.push_back(Resident(kData, u"", it.data, id++));
            else attrs.push_back(NonResident(kData, u"", it.runs, it.size, id++, cb));
        }
        for (auto& s : it.o.streams) attrs.push_back(Resident(kData, Utf16(s.first), s.second, id++));
        for (auto& a : it.extraAttributes) {
            attrs.push_back(a);
            // Ready-made attributes get fresh ids in record order, replacing the 0 they were built
            // with.
            PutU16(attrs.back(), 0x0E, id++);
        }
        // The list goes in last, so it covers every attribute collected before it.
        if (!it.extensions.empty()) attrs.push_back(AttributeList(it, attrs, id));
    }
    // Everything but the index goes in now; the index takes what room is left.
    size_t at = firstAttr;
    // Stable sort on the low two bytes of the type, so attributes of equal type, such as the Win32
    // and DOS $FILE_NAME values, keep their order.
    std::stable_sort(attrs.begin(), attrs.end(), [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        uint32_t ta = a[0] | a[1] << 8, tb2 = b[0] | b[1] << 8;
        return ta < tb2;
    });
    for (auto& a : attrs) {
        // 8 bytes stay free for the end marker.
        if (at + a.size() + 8 > rs) throw std::runtime_error("NTFS record " + std::to_string(it.record) + " overflows");
        PutBytes(rec, at, a.data(), a.size());
        at += a.size();
    }
    // The index takes the room that is left, minus the end marker, and advances `at` and `id`.
    if (it.folder || it.indexView) BuildIndex(it, rec, at, rs - 8 - at, id);
    PutU32(rec, at, 0xFFFFFFFF);
    at += 8;
    PutU32(rec, 0x18, static_cast<uint32_t>(at));
    // The link count: one per $FILE_NAME value, and none for empty, extension or nameless records.
    PutU16(rec, 0x12, static_cast<uint16_t>(it.o.noFileName || it.formattedOnly || it.base ? 0 : (it.dosName.empty() ? 1 : 2)));
    // The next attribute id, one past the last one used.
    PutU16(rec, 0x28, id);
    return rec;
}

// Gives the $FILE_NAME values for both an entry's own record and its parent's index keys, so the
// two always agree. Sizes come from the runs, so PlaceData must already have run; Write places all
// data before it builds any record.
std::vector<std::vector<uint8_t>> NtfsVolume::FileNameValues(const Item& it) const {
    std::vector<std::pair<std::u16string, NtfsNamespace>> names;
    if (!it.o.noFileName && !it.formattedOnly) {
        // A single name is Win32AndDos for system files and o.nameSpace otherwise; with a DOS name
        // both values go in, Win32 first unless dosNameFirst is set.
        if (it.dosName.empty()) names.emplace_back(it.name, it.system ? NtfsNamespace::Win32AndDos : it.o.nameSpace);
        else if (it.o.dosNameFirst) {
            names.emplace_back(it.dosName, NtfsNamespace::Dos);
            names.emplace_back(it.name, NtfsNamespace::Win32);
        } else {
            names.emplace_back(it.name, NtfsNamespace::Win32);
            names.emplace_back(it.dosName, NtfsNamespace::Dos);
        }
    }
    const uint64_t cb = ClusterBytes();
    std::vector<std::vector<uint8_t>> out;
    for (auto& n : names) {
        std::vector<uint8_t> v(0x42 + 2 * n.first.size(), 0);
        PutU64(v, 0x00, ParentReference(it));
        PutU64(v, 0x08, it.o.created);
        PutU64(v, 0x10, it.o.modified);
        PutU64(v, 0x18, it.o.mftChanged);
        PutU64(v, 0x20, it.o.accessed);
        // Allocated size: resident data rounded up to 8, otherwise every run cluster in bytes,
        // sparse ones included; folders write 0 for both sizes.
        uint64_t alloc = it.resident ? Align8(it.size) : RunClusters(it.runs) * cb;
        PutU64(v, 0x28, it.folder ? 0 : alloc);
        PutU64(v, 0x30, it.folder ? 0 : it.size);
        PutU32(v, 0x38, it.folder ? 0x10000000u : it.fileAttributes);
        v[0x40] = static_cast<uint8_t>(n.first.size());
        v[0x41] = static_cast<uint8_t>(n.second);
        PutName(v, 0x42, n.first);
        out.push_back(std::move(v));
    }
    return out;
}

// An explicit parentReference wins; otherwise the parent's record number with its sequence, or
// with sequence 1 when the parent is not in this volume.
uint64_t NtfsVolume::ParentReference(const Item& it) const {
    if (it.o.parentReference) return it.o.parentReference;
    auto p = m_items.find(it.parent);
    uint16_t ps = p != m_items.end() ? p->second->o.sequence : 1;
    return it.parent | uint64_t(ps) << 48;
}

// Writes the index of a folder or view at rec[at] within `room` bytes: entirely in $INDEX_ROOT
// when it fits, otherwise as a tree of INDX blocks with $INDEX_ALLOCATION and $BITMAP.
void NtfsVolume::BuildIndex(Item& it, std::vector<uint8_t>& rec, size_t& at, size_t room, uint16_t& id) {
    const uint64_t cb = ClusterBytes();
    const uint32_t bs = m_opt.indexBlockSize;
    std::vector<IndexEntry> entries;
    // Children are the live entries Write linked in, plus the system ones; each of a child's names
    // is its own key, so a file with a DOS name is listed twice.
    for (Item* c : it.children) {
        // each of the child's names is a key: its $FILE_NAME value as the record holds it
        for (auto& v : FileNameValues(*c)) {
            IndexEntry e;
            e.key = v;
            for (size_t i = 0; i < v[0x40]; ++i)
                e.name.push_back(static_cast<char16_t>(v[0x42 + 2 * i] | v[0x43 + 2 * i] << 8));
            // Uses the child's own sequence; deleted children were never added to the list.
            e.fileRef = c->record | uint64_t(c->o.sequence) << 48;
            entries.push_back(std::move(e));
        }
    }
    for (const NtfsViewKey& k : it.viewKeys) {
        IndexEntry e;
        e.view = true;
        e.key = k.key;
        e.data = k.data;
        entries.push_back(std::move(e));
    }
    // File names sort by NameLess. A view with collation 0x10 sorts 4-byte keys as little-endian
    // numbers (2 before 256); everything else sorts by raw bytes.
    auto keyLess = [&](const IndexEntry& a, const IndexEntry& b) {
        if (!it.indexView) return NameLess(a.name, b.name);
        if (it.collation == 0x10 && a.key.size() == 4 && b.key.size() == 4) {
            auto num = [](const std::vector<uint8_t>& k) { return uint32_t(k[0] | k[1] << 8 | k[2] << 16 | uint32_t(k[3]) << 24); };
            return num(a.key) < num(b.key);
        }
        return a.key < b.key;  // bytes, then the shorter key first
    };
    std::stable_sort(entries.begin(), entries.end(), keyLess);

    // The index root value: the indexed type (0 for views), the collation, the block size, and the
    // block size in clusters or, when smaller than a cluster, in 512-byte units (4 KiB blocks give
    // 1 with 4 KiB clusters and 8 with 1 KiB clusters). Then comes the node header with entries at
    // 0x10; `large` marks that subnodes exist.
    auto rootAttr = [&](const std::vector<uint8_t>& nodeEntries, bool large) {
        std::vector<uint8_t> v(0x20 + nodeEntries.size(), 0);
        PutU32(v, 0, it.indexView ? 0 : kFileName);
        PutU32(v, 4, it.collation);
        PutU32(v, 8, bs);
        v[12] = static_cast<uint8_t>(bs >= cb ? bs / cb : bs / kStride);
        PutU32(v, 0x10, 0x10);
        PutU32(v, 0x14, static_cast<uint32_t>(0x10 + nodeEntries.size()));
        PutU32(v, 0x18, static_cast<uint32_t>(0x10 + nodeEntries.size()));
        v[0x1C] = large ? 1 : 0;
        PutBytes(v, 0x20, nodeEntries.data(), nodeEntries.size());
        return Resident(kIndexRoot, it.indexName, v, id++);
    };
    auto noVcn = [](int64_t) -> uint64_t { return 0; };

    // Setting indexBlocks forces the tree even when the entries would fit in the root.
    if (!it.o.indexBlocks) {
        auto small = rootAttr(NodeEntries(entries, -1, noVcn), false);
        if (small.size() <= room) {
            PutBytes(rec, at, small.data(), small.size());
            at += small.size();
            return;
        }
    }

    // A B+ tree built from the bottom: full blocks of entries, one entry
    // between each two blocks moving up a level, until a level fits the root.
    struct Node { std::vector<IndexEntry> entries; int64_t endChild = -1; bool leaf = true; };
    std::vector<Node> blocks;
    // Entries start after the 0x28-byte header and the update sequence array: for 4 KiB blocks
    // that is Align8(0x28 + 18) = 0x40.
    const size_t firstEntry = Align8(0x28 + 2 * (bs / kStride + 1));
    // For 4 KiB blocks this leaves 4,096 - 0x40 - 0x18 = 4,008 bytes of entries.
    const size_t blockRoom = bs - firstEntry - 0x18;  // the end entry (with a subnode) always fits
    // The root's entries must leave 0x128 (296) bytes of `room` for the rest of the three
    // attributes; with less room, levels are built until one has no entries left.
    const size_t rootRoom = room > 0x20 + 0x20 + 0x60 + 0x30 + 0x18 ? room - (0x20 + 0x20 + 0x60 + 0x30 + 0x18) : 0;

    // level items: entries, each with the child left of it; plus the last child
    std::vector<IndexEntry> items = entries;
    // The block holding the level's highest keys, which becomes the end entry's subnode one level
    // up.
    int64_t lastChild = -1;
    bool leafLevel = true;
    for (;;) {
        size_t bytes = 0;
        for (auto& e : items) bytes += e.Size();
        // The leaf level always goes into blocks; higher levels stop once they fit in the root.
        if (!leafLevel && bytes <= rootRoom) break;
        ++it.indexLevels;
        std::vector<IndexEntry> up;
        Node cur;
        cur.leaf = leafLevel;
        size_t used = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            IndexEntry& e = items[i];
            if (e.Size() > blockRoom) throw std::runtime_error("index entry larger than an index block");
            // When a block is full, the entry that does not fit moves up as a separator: its own
            // left subnode ends this block, and the block becomes the separator's subnode. Example
            // with 0x60-byte entries and 4,008 bytes: 41 entries fit, so entry 41 moves up and the
            // next block starts at entry 42; 100 leaf entries give blocks of 41, 41 and 16, plus
            // two separators for the root.
            if (used + e.Size() > blockRoom) {
                // e moves up; its left child ends this block
                cur.endChild = e.child;
                blocks.push_back(std::move(cur));
                IndexEntry sep = e;
                sep.child = static_cast<int64_t>(blocks.size() - 1);
                up.push_back(std::move(sep));
                cur = Node();
                cur.leaf = leafLevel;
                used = 0;
                continue;
            }
            used += e.Size();
            cur.entries.push_back(e);
        }
        // A level's last block ends with the previous level's last block, and becomes the block
        // the next level ends with.
        cur.endChild = lastChild;
        blocks.push_back(std::move(cur));
        lastChild = static_cast<int64_t>(blocks.size() - 1);
        items = std::move(up);
        leafLevel = false;
    }

    // Block k sits at byte k * bs of the allocation.
    const uint64_t vcnUnit = bs >= cb ? cb : kStride;
    // VCNs count clusters when a block is at least one cluster, and 512-byte units otherwise: 4
    // KiB blocks with 8 KiB clusters put block 3 at VCN 24.
    auto vcnOf = [&](int64_t k) { return uint64_t(k) * bs / vcnUnit; };
    // All blocks lie in one contiguous run of whole clusters.
    uint64_t clusters = (uint64_t(blocks.size()) * bs + cb - 1) / cb;
    it.indexRuns = {NtfsRun{Allocate(clusters), clusters, false}};
    it.indexBlocks.clear();
    for (size_t k = 0; k < blocks.size(); ++k) {
        std::vector<uint8_t> b(bs, 0);
        auto body = NodeEntries(blocks[k].entries, blocks[k].endChild, vcnOf);
        if (firstEntry + body.size() > bs) throw std::runtime_error("index block overflows");
        PutText(b, 0, "INDX");
        PutU16(b, 4, 0x28);
        PutU16(b, 6, static_cast<uint16_t>(bs / kStride + 1));
        PutU64(b, 0x10, vcnOf(static_cast<int64_t>(k)));
        // The node header's offsets count from 0x18; its allocated size is the block minus that
        // header.
        PutU32(b, 0x18, static_cast<uint32_t>(firstEntry - 0x18));
        PutU32(b, 0x1C, static_cast<uint32_t>(firstEntry - 0x18 + body.size()));
        PutU32(b, 0x20, bs - 0x18);
        // 1 marks a node with subnodes, 0 a leaf.
        b[0x24] = blocks[k].leaf ? 0 : 1;
        PutBytes(b, firstEntry, body.data(), body.size());
        ProtectBlock(b, m_opt.updateSequenceNumber);
        it.indexBlocks.push_back(std::move(b));
    }
    // The root holds whatever entries remain at the top level and ends with the last block of the
    // level below.
    auto root = rootAttr(NodeEntries(items, lastChild, vcnOf), true);
    auto alloc = NonResident(kIndexAllocation, it.indexName, it.indexRuns, blocks.size() * uint64_t(bs), id++, cb);
    // One bit per block, all set, padded to 8 bytes.
    std::vector<uint8_t> bits(Align8((blocks.size() + 7) / 8), 0);
    for (size_t k = 0; k < blocks.size(); ++k) bits[k / 8] |= static_cast<uint8_t>(1 << (k % 8));
    auto bitmap = Resident(kBitmap, it.indexName, bits, id++);
    // All three attributes must fit in the room together.
    if (root.size() + alloc.size() + bitmap.size() > room)
        throw std::runtime_error("NTFS index root of record " + std::to_string(it.record) + " overflows");
    for (auto* a : {&root, &alloc, &bitmap}) {
        PutBytes(rec, at, a->data(), a->size());
        at += a->size();
    }
}

// Puts `usn` at the start of the array and, for each 512-byte stride, saves the stride's last two
// bytes into the array and writes `usn` over them: a 1 KiB record with 3 slots changes bytes
// 510-511 and 1022-1023. Throws when the array or the strides fall outside the block.
void NtfsVolume::ProtectBlock(std::vector<uint8_t>& b, uint16_t usn) {
    uint16_t off = static_cast<uint16_t>(b[4] | b[5] << 8), count = static_cast<uint16_t>(b[6] | b[7] << 8);
    if (count == 0 || size_t(count - 1) * kStride > b.size() || off + 2u * count > b.size())
        throw std::runtime_error("bad update sequence array");
    PutU16(b, off, usn);
    for (uint16_t i = 1; i < count; ++i) {
        size_t end = size_t(i) * kStride - 2;
        b[off + 2 * i] = b[end];
        b[off + 2 * i + 1] = b[end + 1];
        PutU16(b, end, usn);
    }
}

// Returns the offset of every run header byte, the end byte included, of the first non-resident
// $DATA in a record. The walk stops at the end marker, at a zero-length attribute or at the
// buffer's end, and reads past the end count as 0.
std::vector<size_t> NtfsVolume::DataRunHeaders(const std::vector<uint8_t>& r) {
    const auto u16 = [&](size_t at) { return at + 2 <= r.size() ? size_t(r[at] | r[at + 1] << 8) : 0; };
    const auto u32 = [&](size_t at) { return at + 4 <= r.size() ? size_t(u16(at) | u16(at + 2) << 16) : 0; };
    std::vector<size_t> headers;
    for (size_t at = u16(0x14); at + 0x22 <= r.size();) {
        const size_t type = u32(at), length = u32(at + 4);
        if (type == 0xFFFFFFFF || length == 0) break;
        if (type == 0x80 && r[at + 8]) {
            // Each run takes one header byte plus the widths in its two nibbles, so a header of
            // 0x21 moves 4 bytes on.
            for (size_t h = at + u16(at + 0x20); h < at + length && h < r.size(); h += 1 + (r[h] & 15) + (r[h] >> 4)) {
                headers.push_back(h);
                if (r[h] == 0) break;
            }
            break;
        }
        at += length;
    }
    return headers;
}

// The reverse of ProtectBlock: every stride must end in the array's first value, and the saved
// bytes are put back. Returns false for a short block, a bad array or a mismatch.
bool NtfsVolume::UnprotectBlock(std::vector<uint8_t>& b) {
    if (b.size() < 8) return false;
    uint16_t off = static_cast<uint16_t>(b[4] | b[5] << 8), count = static_cast<uint16_t>(b[6] | b[7] << 8);
    if (count == 0 || size_t(count - 1) * kStride > b.size() || off + 2u * count > b.size()) return false;
    for (uint16_t i = 1; i < count; ++i) {
        size_t end = size_t(i) * kStride - 2;
        if (b[end] != b[off] || b[end + 1] != b[off + 1]) return false;
        b[end] = b[off + 2 * i];
        b[end + 1] = b[off + 2 * i + 1];
    }
    return true;
}

// ---------------------------------------------------------------- writing

std::vector<uint8_t> NtfsVolume::BootSector() const {
    const uint64_t cb = ClusterBytes();
    std::vector<uint8_t> s(512, 0);
    s[0] = 0xEB; s[1] = 0x52; s[2] = 0x90;
    PutText(s, 3, "NTFS    ");
    PutU16(s, 0x0B, static_cast<uint16_t>(m_opt.bytesPerSector));
    // Sectors per cluster up to 128 are stored as they are; larger powers of two as 256 minus the
    // logarithm, so 256 sectors store 248.
    if (m_opt.sectorsPerCluster <= 128) s[0x0D] = static_cast<uint8_t>(m_opt.sectorsPerCluster);
    else {
        int log = 0;
        while ((1u << log) < m_opt.sectorsPerCluster) ++log;
        s[0x0D] = static_cast<uint8_t>(256 - log);
    }
    s[0x15] = 0xF8;
    PutU16(s, 0x18, 63);
    PutU16(s, 0x1A, 255);
    // The volume's first sector in the image, capped at 32 bits.
    PutU32(s, 0x1C, static_cast<uint32_t>(std::min<uint64_t>(m_startSector, 0xFFFFFFFF)));
    PutU32(s, 0x24, 0x00800080);
    // Total sectors minus the last one, which holds the backup copy of this sector.
    PutU64(s, 0x28, m_opt.totalSectors - 1);
    PutU64(s, 0x30, m_mftRuns.front().lcn);
    PutU64(s, 0x38, m_mirrLcn);
    // The override fields let a test store any value; otherwise SizeField computes it.
    PutU32(s, 0x40, m_opt.clustersPerRecordField >= 0 ? static_cast<uint32_t>(m_opt.clustersPerRecordField)
                                                      : SizeField(m_opt.recordSize, cb));
    PutU32(s, 0x44, m_opt.clustersPerIndexBlockField >= 0 ? static_cast<uint32_t>(m_opt.clustersPerIndexBlockField)
                                                          : SizeField(m_opt.indexBlockSize, cb));
    PutU64(s, 0x48, m_opt.serial);
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
    // The hook runs last, so it can change any field set above.
    if (m_opt.bootPatch) m_opt.bootPatch(s);
    return s;
}

void NtfsVolume::WriteClusters(SparseImage& image, uint64_t lcn, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) image.Write(m_base + lcn * ClusterBytes(), bytes.data(), bytes.size());
}

// Writes `bytes` along the runs in order: sparse runs skip their share, and writing stops at the
// end of `bytes`. Example: 5,000 bytes over one stored and one sparse 4 KiB cluster write 4,096
// bytes and skip the other 904.
void NtfsVolume::WriteRunData(SparseImage& image, const std::vector<NtfsRun>& runs, const std::vector<uint8_t>& bytes) {
    const uint64_t cb = ClusterBytes();
    uint64_t pos = 0;
    for (auto& r : runs) {
        uint64_t len = r.length * cb;
        if (!r.sparse && pos < bytes.size()) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(len, bytes.size() - pos));
            image.Write(m_base + r.lcn * cb, bytes.data() + pos, n);
        }
        pos += len;
    }
}

// The one step that lays out and writes the volume: every Add must come before it, and it may run
// only once.
void NtfsVolume::Write(SparseImage& image, uint64_t startSector) {
    if (m_written) throw std::runtime_error("NTFS volume written twice");
    m_written = true;
    // All cluster positions are relative to this byte offset in the image.
    m_base = startSector * image.SectorSize();
    m_startSector = startSector;
    const uint64_t cb = ClusterBytes();
    // The MFT runs and the mirror are fixed before any other allocation.
    PlanMft();

    // System files' sizes first, their contents once every cluster is placed.
    Item& mft = *m_items[0];
    Item& mirr = *m_items[1];
    Item& log = *m_items[2];
    Item& vol = *m_items[3];
    Item& attrDef = *m_items[4];
    Item& bitmap = *m_items[6];
    Item& boot = *m_items[7];
    Item& bad = *m_items[8];
    Item& secure = *m_items[9];
    Item& upcase = *m_items[10];

    // $MFT's size covers all planned records; its runs come from PlanMft and are split over its
    // extension records when it has any.
    mft.size = m_mftRecords * m_opt.recordSize;
    mft.resident = false;
    mft.runs = m_mftRuns;
    if (!mft.extensions.empty()) SplitData(mft);
    mirr.size = m_mirrClusters * cb;
    mirr.resident = false;
    mirr.runs = {NtfsRun{m_mirrLcn, m_mirrClusters, false}};
    boot.size = 8192;
    boot.resident = false;
    // $Boot maps the clusters PlanMft reserved at 0, rather than allocating new ones.
    boot.runs = {NtfsRun{0, (8192 + cb - 1) / cb, false}};
    // Gives a system file one contiguous run of whole clusters for `bytes`.
    auto place = [&](Item& it, uint64_t bytes) {
        it.size = bytes;
        it.resident = false;
        uint64_t n = (bytes + cb - 1) / cb;
        it.runs = {NtfsRun{Allocate(n), n, false}};
    };
    // $LogFile gets at least one cluster.
    place(log, std::max<uint64_t>(m_opt.logFileBytes, cb));
    log.data = LogFileData(m_opt, log.size);
    place(attrDef, 0xA00);
    attrDef.data = AttrDefTable();
    // One bit per cluster, padded to 8 bytes: 12,499 clusters need 1,563 bytes, stored as 1,568.
    place(bitmap, Align8((m_clusters + 7) / 8));
    place(upcase, 0x20000);
    upcase.data = UpcaseTable();
    // One bit per MFT record, padded to 8 bytes.
    const uint64_t mftBitmapBytes = Align8((m_mftRecords + 7) / 8);
    uint64_t mftBitmapClusters = (mftBitmapBytes + cb - 1) / cb;
    std::vector<NtfsRun> mftBitmapRuns = {NtfsRun{Allocate(mftBitmapClusters), mftBitmapClusters, false}};
    // Id 0 here and below is a placeholder: BuildRecord replaces the ids of extra attributes.
    mft.extraAttributes.push_back(NonResident(kBitmap, u"", mftBitmapRuns, mftBitmapBytes, 0, cb));
    mft.extraRuns = mftBitmapRuns;

    std::u16string label = Utf16(m_opt.label);
    std::vector<uint8_t> labelBytes(2 * label.size());
    PutName(labelBytes, 0, label);
    // The label in UTF-16 without a terminator; $VOLUME_INFORMATION gets 3 and 1 in bytes 8 and 9,
    // with the rest zero.
    vol.extraAttributes.push_back(Resident(kVolumeName, u"", labelBytes, 0));
    std::vector<uint8_t> info(12, 0);
    info[8] = 3;
    info[9] = 1;
    vol.extraAttributes.push_back(Resident(kVolumeInformation, u"", info, 0));
    vol.resident = true;
    bad.resident = true;
    // $BadClus keeps an empty, resident unnamed $DATA and a named $Bad stream that is one sparse
    // run over the whole volume.
    bad.extraAttributes.push_back(
        NonResident(kData, u"$Bad", {NtfsRun{0, m_clusters, true}}, m_clusters * cb, 0, cb));
    secure.hasData = false;
    // $Secure has no unnamed $DATA; it gets an empty resident $SDS and empty index roots for $SDH
    // and $SII.
    secure.extraAttributes.push_back(Resident(kData, u"$SDS", {}, 0));
    for (const char16_t* n : {u"$SDH", u"$SII"}) {
        std::vector<uint8_t> v(0x30, 0);
        // n[2] is 'D' only in "$SDH", which gets collation 0x12; $SII gets 0x10.
        PutU32(v, 4, n[2] == u'D' ? 0x12 : 0x10);
        PutU32(v, 8, m_opt.indexBlockSize);
        v[12] = static_cast<uint8_t>(m_opt.indexBlockSize >= cb ? m_opt.indexBlockSize / cb : m_opt.indexBlockSize / kStride);
        PutU32(v, 0x10, 0x10);
        PutU32(v, 0x14, 0x20);
        PutU32(v, 0x18, 0x20);
        // The value holds only an end entry at 0x20: length 0x10 at 0x28 and flags 2 (last) at
        // 0x2C.
        PutU16(v, 0x28, 0x10);
        PutU32(v, 0x2C, 2);
        secure.extraAttributes.push_back(Resident(kIndexRoot, n, v, 0));
    }
    secure.fileAttributes = 0x06;

    // User data gets its clusters in record order before any record is built, because $FILE_NAME
    // values and parent index keys read the runs.
    for (auto& [rec, it] : m_items)
        if (!it->system && it->hasData) {
            PlaceData(*it);
            if (!it->extensions.empty()) SplitData(*it);
        }
    // A folder's index lists its live children (a deleted entry has left it).
    for (auto& [rec, it] : m_items) {
        if (it->system || it->o.deleted) continue;
        auto p = m_items.find(it->parent);
        // Only folders take children, and an entry never lists itself, even when it is made its
        // own parent.
        if (p != m_items.end() && p->second->folder && p->second.get() != it.get())
            p->second->children.push_back(it.get());
    }

    // Records are built in MFT order as they are written (a folder's index
    // takes its clusters then); free records are formatted empty.
    for (auto& [rec, it] : m_items)
        if (rec >= m_mftRecords) throw std::runtime_error("record beyond the MFT");
    // Any MFT slot without an item is built from this blank, free record, with only its number
    // changed.
    Item blank;
    blank.formattedOnly = true;
    blank.hasData = false;

    // Records 0 to 15 are always marked; other records only when in use, so deleted entries and
    // free empty records stay clear.
    std::vector<uint8_t> mftBitmap(mftBitmapBytes, 0);
    for (auto& [rec, it] : m_items) {
        bool inUse = it->formattedOnly ? it->formattedInUse : !it->o.deleted;
        if (rec < 16 || inUse) mftBitmap[rec / 8] |= static_cast<uint8_t>(1 << (rec % 8));
    }

    std::vector<uint8_t> mirror;
    // Records are built and written 1,024 at a time per run, which bounds the buffer: a run of
    // 3,000 records goes out in writes of 1,024, 1,024 and 952.
    const uint64_t chunkRecords = 1024;
    for (size_t i = 0; i < m_mftRuns.size(); ++i) {
        uint64_t first = m_mftRunFirstRecord[i];
        // Slots per run come from its clusters, which PlanMft rounded up, so a run can hold more
        // slots than were asked for.
        uint64_t count = m_mftRuns[i].length * cb / m_opt.recordSize;
        for (uint64_t c = 0; c < count; c += chunkRecords) {
            uint64_t n = std::min(chunkRecords, count - c);
            std::vector<uint8_t> chunk(static_cast<size_t>(n * m_opt.recordSize));
            for (uint64_t k = 0; k < n; ++k) {
                uint64_t rec = first + c + k;
                std::vector<uint8_t> bytes;
                auto item = m_items.find(rec);
                if (item != m_items.end()) {
                    bytes = BuildRecord(*item->second);
                } else {
                    blank.record = rec;
                    bytes = BuildRecord(blank);
                }
                // Pre-patches run first, then update sequence protection, then post-patches; each
                // list runs in order for its record.
                for (auto& [pr, fn] : m_prePatches)
                    if (pr == rec) fn(bytes);
                ProtectBlock(bytes, m_opt.updateSequenceNumber);
                for (auto& [pr, fn] : m_postPatches)
                    if (pr == rec) fn(bytes);
                // The mirror takes the records whose offset lies within its clusters, in record
                // order: records 0 to 3 for 1 KiB records and one 4 KiB cluster.
                if (rec * m_opt.recordSize < m_mirrClusters * cb) mirror.insert(mirror.end(), bytes.begin(), bytes.end());
                std::copy(bytes.begin(), bytes.end(), chunk.begin() + static_cast<ptrdiff_t>(k * m_opt.recordSize));
            }
            image.Write(m_base + m_mftRuns[i].lcn * cb + c * m_opt.recordSize, chunk.data(), chunk.size());
        }
    }
    // The mirror, $MFT's bitmap, $AttrDef, $LogFile and $UpCase are written now that the records
    // are done; $LogFile in state Zeros writes nothing.
    WriteClusters(image, m_mirrLcn, mirror);
    WriteRunData(image, mftBitmapRuns, mftBitmap);
    WriteRunData(image, attrDef.runs, attrDef.data);
    WriteRunData(image, log.runs, log.data);
    WriteRunData(image, upcase.runs, upcase.data);

    // The cluster bitmap: everything allocated except what deleted entries held.
    std::vector<NtfsRun> freed;
    // The runs of deleted entries (their data, index blocks and attribute list clusters) are
    // cleared in $Bitmap, though they stay reserved and their bytes are still written.
    for (auto& [rec, it] : m_items) {
        if (!it->o.deleted) continue;
        for (auto& r : it->runs)
            if (!r.sparse) freed.push_back(r);
        for (auto& r : it->indexRuns) freed.push_back(r);
        for (auto& r : it->listRuns) freed.push_back(r);
    }
    // Only the chunks of $Bitmap that get a bit are kept and written; each chunk covers 524,288
    // clusters.
    std::map<uint64_t, std::vector<uint8_t>> bitmapChunks;  // 64 KiB pieces of $Bitmap
    const uint64_t chunkBytes = 65536;
    auto setBits = [&](uint64_t lcn, uint64_t count, bool on) {
        for (uint64_t c = lcn; c < lcn + count; ++c) {
            auto& chunk = bitmapChunks[c / 8 / chunkBytes];
            if (chunk.empty()) chunk.assign(chunkBytes, 0);
            uint8_t& byte = chunk[(c / 8) % chunkBytes];
            if (on) byte |= static_cast<uint8_t>(1 << (c % 8));
            else byte &= static_cast<uint8_t>(~(1 << (c % 8)));
        }
    };
    // All reserved ranges are set before the freed ones are cleared, so a cleared cluster stays
    // clear.
    for (auto& [lcn, count] : m_used) setBits(lcn, count, true);
    for (auto& r : freed) setBits(r.lcn, r.length, false);
    const uint64_t bitmapBytes = bitmap.size;
    for (auto& [index, chunk] : bitmapChunks) {
        uint64_t pos = index * chunkBytes;
        // Chunks are cut at $Bitmap's size; a chunk starting past it is skipped.
        if (pos >= bitmapBytes) continue;
        size_t n = static_cast<size_t>(std::min<uint64_t>(chunkBytes, bitmapBytes - pos));
        // $Bitmap is one run
        image.Write(m_base + bitmap.runs.front().lcn * cb + pos, chunk.data(), n);
    }

    for (auto& [rec, it] : m_items) {
        // Deleted entries' data is written too; only system files and resident data are skipped
        // here.
        if (!it->system && it->hasData && !it->resident) WriteRunData(image, it->runs, it->data);
        if (!it->listRuns.empty()) WriteRunData(image, it->listRuns, it->listBytes);
        if (!it->indexBlocks.empty()) {
            std::vector<uint8_t> all;
            for (auto& b : it->indexBlocks) all.insert(all.end(), b.begin(), b.end());
            WriteRunData(image, it->indexRuns, all);
        }
    }

    auto bs = BootSector();
    image.Write(m_base, bs.data(), bs.size());
    // The backup copy of the boot sector goes into the last sector, the one left out of the
    // cluster count.
    image.Write(m_base + (m_opt.totalSectors - 1) * m_opt.bytesPerSector, bs.data(), bs.size());
    // The manifest is made after all records and runs are final.
    MakeManifest();
}

// These return runs set during Write; before Write they are empty.
const std::vector<NtfsRun>& NtfsVolume::BitmapRuns() const { return m_items.at(6)->runs; }
const std::vector<NtfsRun>& NtfsVolume::MftBitmapRuns() const { return m_items.at(0)->extraRuns; }
const std::vector<NtfsRun>& NtfsVolume::LogFileRuns() const { return m_items.at(2)->runs; }

// The levels of index blocks BuildIndex made for the record; 0 for a root-only index, or before
// Write.
uint32_t NtfsVolume::IndexLevels(uint64_t record) const { return m_items.at(record)->indexLevels; }

// One entry per non-system item, in record order; extension and empty records are excluded because
// they are marked system.
void NtfsVolume::MakeManifest() {
    m_manifest.clear();
    for (auto& [rec, it] : m_items) {
        if (it->system) continue;
        NtfsManifestEntry e;
        e.record = rec;
        // The sequence the record carries, one higher for deleted entries.
        e.sequence = static_cast<uint16_t>(it->o.sequence + (it->o.deleted ? 1 : 0));
        e.parent = it->parent;
        e.parentReference = ParentReference(*it);
        e.name = it->nameAnsi;
        e.wideName = it->name;
        e.dosName = it->dosAnsi;
        e.nameSpace = it->o.nameSpace;
        e.folder = it->folder;
        e.deleted = it->o.deleted;
        e.resident = it->resident;
        e.size = it->folder ? 0 : it->size;
        // Data is kept only up to 64 MiB, and is padded with zeros to the logical size, so a
        // declared tail reads as zeros.
        if (!it->folder && it->size <= kManifestDataLimit) {
            e.data = it->data;
            e.data.resize(static_cast<size_t>(it->size), 0);
        }
        e.runs = it->runs;
        e.created = it->o.created;
        e.modified = it->o.modified;
        e.accessed = it->o.accessed;
        // The byte offset of the first index block within the volume, without m_base added.
        if (!it->indexRuns.empty()) e.firstIndexBlock = it->indexRuns.front().lcn * ClusterBytes();
        for (const Item* x : it->extensions) e.extensionRecords.push_back(x->record);
        e.attributeListRuns = it->listRuns;
        // path through the parents that this volume holds
        std::string path = it->nameAnsi;
        uint64_t up = it->parent;
        // Climbs the parents up to the root: a file a.txt in folder docs under the root gets
        // "docs\a.txt". An unknown or system parent, or a chain of more than 4,096 levels, ends
        // the path with "?" and that parent's record number, as in "?11\x" for an entry under
        // $Extend.
        for (int depth = 0; up != kRoot; ++depth) {
            auto q = m_items.find(up);
            if (q == m_items.end() || q->second->system || depth > 4096) {
                path = "?" + std::to_string(up) + "\\" + path;
                break;
            }
            path = q->second->nameAnsi + "\\" + path;
            up = q->second->parent;
        }
        e.path = path;
        m_manifest.push_back(std::move(e));
    }
}

} // namespace tb
