#pragma once
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "carver/DeviceWindow.h"
#include "common/Globals.h"
#include "platform/Crc32.h"

namespace zipfind {

inline constexpr size_t kLocalHeaderBytes = 30;
inline constexpr size_t kCentralHeaderBytes = 46;
inline constexpr uint32_t kLocalHeader = 0x04034B50;
inline constexpr uint32_t kCentralHeader = 0x02014B50;
inline constexpr uint32_t kEndOfCentralDirectory = 0x06054B50;
inline constexpr uint32_t kDigitalSignature = 0x05054B50;
inline constexpr uint32_t kZip64End = 0x06064B50;
inline constexpr uint32_t kZip64Locator = 0x07064B50;
inline constexpr uint32_t kArchiveExtraData = 0x08064B50;
inline constexpr uint32_t kDataDescriptor = 0x08074B50;
inline constexpr uint64_t kZipCap = 600000000;
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;
inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;
inline constexpr uint64_t kNowhere = ~uint64_t(0);
// The longest name a writer gives an entry.
inline constexpr uint16_t kLongestName = 4096;
// The sectors the deep scan examines, one by one, for the start of a file.
inline constexpr uint64_t kScanSector = kSectorBytes;
// What the identification of one sector is shown: as much as its tests read
// (an MPEG frame and the next one's header, an icon directory).
inline constexpr uint32_t kLookAhead = 4096;
// How far bytes that are no record (padding, a block some writer adds) are
// searched for the end record: beyond that they are taken for the end of a
// damaged archive rather than read through. A signing block of an Android
// package, which may be larger, is stepped over by its own size instead.
inline constexpr uint64_t kGapSearch = 64 << 10;
// How far a deflated entry's descriptor is looked for before its data is
// decoded: decoding costs many times what looking does, and only entries
// larger than this are decoded whole. What a search of a cut entry reads
// past the archive the deep scan takes from its finders' reads (ReadCache),
// which keep more than this.
inline constexpr uint64_t kUndecodedSearch = 48 << 20;
// How far the next proving record is looked for after an entry whose end is
// not proven, or after an unreadable sector that a stream ran into.
inline constexpr uint64_t kRecordSearch = 1 << 20;
// Runs of equal bytes: free space is zeros, or the 0xFF of erased flash. A
// deflate stream holds runs of kSameRun and more where its data holds far
// longer ones (a sparse file, a disk image), and decodes on after them; one
// still decoding after kSameRunLimit of them in a row has stopped where they
// began (a damaged Huffman block can decode all-zero bits for ever). A
// stored entry holds such data as it is: its search passes every run.
inline constexpr uint64_t kSameRun = 512;
inline constexpr uint64_t kSameRunLimit = 1 << 20;
// No deflate stream holds a longer run than this: a stored block holds at
// most 65,535 bytes and its neighbours' headers add three, and the writers'
// Huffman blocks end after some thousands of codes. A stream that decodes
// through a longer run has run into free space.
inline constexpr uint64_t kLongestOwnRun = 72 << 10;
// In a deep scan, how far past what its structure proved a search for a
// stored entry's end reads ahead of the scan; further on, the scan looks for
// that end as it reads (PendingEnd), so the disk is read once however far
// the end lies. A look for a deflated entry's descriptor reads no further
// than this past where the scan has read, and goes on as the scan reads on:
// the scan takes what it read from the finders' kept reads, which hold far
// more.
inline constexpr uint64_t kAheadOfScan = 8 << 20;
// Where an end record can lie after a gap in the central directory: the
// directory's remaining headers (each at most this long), the ZIP64 end
// record and locator, and the end record with the longest comment.
inline constexpr uint64_t kLongestCentralHeader = 46 + 3 * 65535;
inline constexpr uint64_t kLongestEnd = 56 + 20 + 22 + 65535;
// How much of the file a search looks at in one step.
inline constexpr size_t kSearchStep = 32 << 10;
// The decoder's output is only counted and checked, never kept.
inline constexpr uint32_t kInflatedChunk = 64 << 10;

inline uint64_t SectorUp(uint64_t pos) { return (pos + kScanSector - 1) & ~(kScanSector - 1); }
inline uint64_t SectorDown(uint64_t pos) { return pos & ~(kScanSector - 1); }

bool IsRecord(uint32_t sig);

// The CRC-32 of a stored entry's data from its start up to any point among
// the last kLag bytes that a search went over: a descriptor found there is
// checked against the data before it. The CRC runs over everything fed, so
// that the CRC of bytes fed to several entries at once (the deep scan's look
// at what it reads) is worked out once and combined into each; the CRC up to
// an earlier point takes the last bytes off again.
class DataCrc {
public:
    explicit DataCrc(uint64_t from) : m_fedTo(from) {}

    // The bytes at `pos`, which follow those fed before; `crc` their CRC-32.
    void Feed(uint64_t pos, const uint8_t* p, size_t n, uint32_t crc) {
        if (m_broken || n == 0) return;
        if (pos != m_fedTo) {
            m_broken = true;
            return;
        }
        m_crc = static_cast<uint32_t>(crc32_combine(m_crc, crc, static_cast<z_off_t>(n)));
        if (n >= kLag) {
            std::memcpy(m_tail, p + (n - kLag), kLag);
            m_tailBytes = kLag;
        } else {
            const size_t keep = std::min(m_tailBytes, kLag - n);
            std::memmove(m_tail, m_tail + (m_tailBytes - keep), keep);
            std::memcpy(m_tail + keep, p, n);
            m_tailBytes = keep + n;
        }
        m_fedTo += n;
    }
    void Feed(uint64_t pos, const uint8_t* p, size_t n) {
        if (!m_broken && n > 0) Feed(pos, p, n, plm::Crc32(p, n));
    }
    void Break() { m_broken = true; }

    // The CRC of the data up to `end`; false when it cannot be told (a gap
    // in the data, or `end` not among the last bytes fed).
    bool Of(uint64_t end, uint32_t& crc) const {
        if (m_broken || end > m_fedTo || m_fedTo - end > m_tailBytes) return false;
        // The CRC register steps back over a byte: the table entry it was
        // stepped with is the one whose top byte it now has (the top bytes
        // of the CRC-32 table differ), and the byte tells the rest.
        static const std::array<uint8_t, 256> kByTopByte = [] {
            std::array<uint8_t, 256> by{};
            const z_crc_t* table = get_crc_table();
            for (int i = 0; i < 256; ++i) by[(static_cast<uint32_t>(table[i]) >> 24) & 0xFF] = uint8_t(i);
            return by;
        }();
        const z_crc_t* table = get_crc_table();
        uint32_t reg = ~m_crc;
        for (size_t k = m_tailBytes; k > m_tailBytes - (m_fedTo - end); --k) {
            const uint8_t i = kByTopByte[reg >> 24];
            reg = ((reg ^ static_cast<uint32_t>(table[i])) << 8) | uint8_t(i ^ m_tail[k - 1]);
        }
        crc = ~reg;
        return true;
    }

private:
    static constexpr size_t kLag = 32;
    uint32_t m_crc = 0;  // of the data up to m_fedTo
    uint64_t m_fedTo;
    uint8_t m_tail[kLag] = {};  // the last bytes fed
    size_t m_tailBytes = 0;
    bool m_broken = false;
};

// What a data descriptor must say of the entry's data besides its length.
struct DataCheck {
    bool storedSizes = false;        // the uncompressed size is the data's length too
    const DataCrc* storedCrc = nullptr;  // and the CRC that of the data, where it can be told
    bool decoded = false;            // the entry's stream was decoded to `plain` bytes of CRC `crc`
    uint64_t plain = 0;
    uint32_t crc = 0;
    // A stored entry's data whose CRC-32 is not the descriptor's is damaged,
    // not longer: a descriptor whose sizes fit stands as its end where it
    // bears its signature or a record follows it (its CRC-32 then counts as
    // not checked).
    bool damagedEnds = false;
    // A ZIP64 entry's (sizes of 0xFFFFFFFF or a ZIP64 extra field in its
    // local header): its descriptor has sizes of 64 bits, unless a record
    // right after a 32-bit form says the writer wrote that one.
    bool wide = false;
};

// The position after a data descriptor that stands at `at`, right after the
// data of the entry that starts at `dataAt`: with or without its signature,
// with sizes of 32 or 64 bits (ZIP64), its compressed size being the data's
// length and the rest as `check` asks. Where both widths fit, the record
// that follows tells them apart. 0 when no such descriptor stands there.
// With `crcChecked`, whether the CRC-32 was among what it said.
uint64_t AfterDescriptorAt(DeviceWindow& w, uint64_t at, uint64_t dataAt, const DataCheck& check,
                           bool* crcChecked = nullptr);

// A descriptor at `at`, ending at `next`, that the length of a deflated
// entry's data (from `dataAt`) found: its uncompressed size is one deflate
// can give for that length, and a record follows it (or the readable bytes
// end there), read in the form that `next` says (32 or 64 bits). What checks
// it short of decoding the data. `plain` gets the uncompressed size it states.
bool DescriptorFits(DeviceWindow& w, uint64_t at, uint64_t next, uint64_t dataAt, uint64_t& plain);

// True when a deflate stream `packed` bytes long can decode to `plain` bytes.
bool DeflateCanGive(uint64_t plain, uint64_t packed);

// Where the bytes of a descriptor at `at` (with or without its signature)
// that say what a stream decoded to `plain` bytes of CRC-32 `crc` end, field
// by field: a cut inside a descriptor leaves its first fields, and another
// file's bytes where the rest should be. 0 when not even the CRC is there.
// Of 64-bit sizes only where `wide` (a ZIP64 entry's).
uint64_t DescriptorPrefixEnd(DeviceWindow& w, uint64_t at, uint64_t dataAt, uint64_t plain, uint32_t crc, bool wide);

// The data descriptor of the entry whose data starts at `dataAt`, written
// without its signature (CRC and two sizes of 32 or 64 bits), ending right
// before the record at `at`.
// Where it begins; kNowhere when none stands there.
uint64_t DescriptorEndingAt(DeviceWindow& w, uint64_t dataAt, uint64_t at, const DataCheck& check,
                            bool* crcChecked = nullptr);

// Where the bytes of a local header at `at` that was cut short end: at the
// end of the field in which a run of free space (a sector's worth of zeros
// or 0xFF) begins among its fixed fields, after its signature; `at` when
// none does (another file's bytes follow a cut, which no field tells from
// the header's own).
uint64_t LocalHeaderCutAt(DeviceWindow& w, uint64_t at);

// A local or central header at `at` that the walk can follow: a version and
// a method that writers use, and a name.
bool FollowableRecordAt(DeviceWindow& w, uint64_t at, bool central);

// The sizes a local header at `at` states. A 32-bit field that holds
// 0xFFFFFFFF has its value in the header's ZIP64 extra field: the
// uncompressed size, then the compressed one. A size that no field holds is
// kNowhere, one past every cap is kept short of where a sum could wrap.
// False when the header's fields cannot be read.
struct StatedSizes {
    uint64_t packed = kNowhere, plain = kNowhere;
    bool zip64 = false;  // a size field holds 0xFFFFFFFF, or a ZIP64 extra field is there
};
bool LocalHeaderSizes(DeviceWindow& w, uint64_t at, StatedSizes& sizes);

// The offset (from the archive's first byte) of the local header that the
// central header at `at` names, from its ZIP64 extra field where the 32-bit
// field holds 0xFFFFFFFF. False when it cannot be read or no field holds it.
bool NamedLocalHeader(DeviceWindow& w, uint64_t at, uint64_t& offset);

// Where an archive's central directory lies, by its end record.
struct Directory {
    uint64_t start = 0, end = 0;
    // A self-extractor's: the program's bytes before the archive's first
    // byte, which its offsets count too.
    uint64_t before = 0;
};

// The end of the archive when an end of central directory record stands at
// `at` and the central directory it names ends right before it; 0 otherwise.
// The directory's offset counts from the archive's first byte, so an end
// record of another archive that lies after this one's start does not pass.
// Where the offset is 0xFFFFFFFF and no ZIP64 end record holds it (Info-ZIP
// writing ZIP64 to a pipe), the directory is the one its size places right
// before the end record, and its own numbers must place the archive at the
// first byte: its last entry names a local header at the offset it gives,
// of its name, CRC-32 and sizes, whose data ends where the directory begins.
// With `selfExtractor`, also a directory whose offsets count from a program
// before the archive's first byte: the one its size places right before the
// end record, whose first header names the archive's first local header by
// its name at the offset the directory's own is off by.
uint64_t EndOfArchiveAt(DeviceWindow& w, uint64_t at, Directory* directory = nullptr, bool selfExtractor = false);
// The central header at `at` has the name of the local header at the
// archive's first byte (a self-extractor's first entry, whose offset counts
// from before it).
bool NamesFirstLocalHeader(DeviceWindow& w, uint64_t at);

// Where the archive whose end record stands at `at` begins, by the offset
// and size of its directory read back from there (positions count from this
// walk's first byte); kNowhere when the record places no archive there (its
// fields do not hold, or it places one before this walk's first byte, as a
// self-extractor's data before its first record does). Where the record
// gives no offset (0xFFFFFFFF, no ZIP64 end record), the directory's last
// entry places it (as EndOfArchiveAt says).
uint64_t PlacedStart(DeviceWindow& w, uint64_t at);
// The directory that the end record at `at` ends names a local header that
// stands at `local` (a position of this walk), its offsets counted from its
// own archive's first byte, wherever that lay (before this walk's first byte
// too): that header is its archive's.
bool DirectoryHolds(DeviceWindow& w, uint64_t at, uint64_t local);

// One central directory header: what it says of its entry (the sizes and
// the local header's offset from its ZIP64 extra field where their own
// fields hold 0xFFFFFFFF), and its own length.
struct CentralEntry {
    uint16_t flags = 0, method = 0, nameBytes = 0, extraBytes = 0;
    uint32_t crc = 0;
    uint64_t packed = 0, plain = 0;
    uint64_t offset = 0;   // of its local header, from the archive's first byte
    uint64_t length = 0;   // of the central header
    uint64_t next = 0;     // with DirectoryEntries: see there
};
bool CentralHeaderAt(DeviceWindow& w, uint64_t at, CentralEntry& e);
// What the directory's word over a local header weighs of it, kept where the
// walk met the header: a walk that comes back to it long after the scan
// passed it (by its directory, found as the scan read on) reads none of it
// again.
struct LocalFixed {
    uint64_t at = 0;
    uint32_t crc = 0;
    uint16_t flags = 0, method = 0, nameBytes = 0, extraBytes = 0;
};
// At most this many are kept of an archive's, ascending.
inline constexpr size_t kLocalsKept = 1 << 12;
// Keeps the fields of the local header at `at`, `header` its fixed part
// (kLocalHeaderBytes of it, all read), after those kept before it.
inline void KeepLocal(std::vector<LocalFixed>& kept, uint64_t at, plm::ByteView header) {
    if (header.size() < kLocalHeaderBytes || kept.size() >= kLocalsKept || (!kept.empty() && kept.back().at >= at))
        return;
    kept.push_back({at, header.u32(14), header.u16(6), header.u16(8), header.u16(26), header.u16(28)});
}
// The local header at `header` is the one the directory's entry `e` tells
// of: its signature, method and name length, and its CRC-32 where it states
// one (no descriptor). With `kept`, the header's fields as met before (its
// signature was a local header's).
bool LocalHeaderAgrees(DeviceWindow& w, uint64_t header, const CentralEntry& e, const LocalFixed* kept = nullptr);

// The entries of the central directory `d` whose local headers lie at
// `from` or after, by their offsets (from the archive's first byte), each one's `next` where the next record
// the directory names begins: the nearest local header after it, else the
// directory itself. None when the directory names more than
// kMostNamedEntries of them (no archive of the cap's size holds that many:
// their place would cost more memory than the walk may take).
inline constexpr size_t kMostNamedEntries = 1 << 20;
std::vector<CentralEntry> DirectoryEntries(DeviceWindow& w, const Directory& d, uint64_t from);
// The one whose local header lies at `offset`, if any.
const CentralEntry* EntryNaming(const std::vector<CentralEntry>& entries, uint64_t offset);
// The directory's word over a local header's lengths: where the data of the
// entry `e` of the directory, whose local header is at `header`, begins.
// Where the local fields put it, or the directory's, so that it ends where
// the next named record begins (after the descriptor the directory's flag
// announces); else where the size the directory states ends right there.
// kNowhere when no way fits.
uint64_t NamedDataStart(DeviceWindow& w, uint64_t header, const CentralEntry& e, const LocalFixed* kept = nullptr);

// A local header at `at` whose version, method or name length no writer
// writes is still followed where the sizes it states lead to a record that
// holds: a local header the walk can follow, or central headers that name
// this one. A header that states no sizes (they follow its data) leads to
// nothing here.
bool StatedSizesLeadOn(DeviceWindow& w, uint64_t at);

// True when the central directory names a local header at each of `offsets`
// (from the archive's first byte). A header that cannot be read names
// nothing; one lost in an unreadable sector is not held against the archive.
bool DirectoryNames(DeviceWindow& w, const Directory& d, const std::vector<uint64_t>& offsets);

// The position after an Android package signing block at `at` (its size,
// pairs of IDs and values, its size again and its magic text), when one
// stands there and a central directory header follows it; 0 otherwise.
uint64_t AfterSigningBlock(DeviceWindow& w, uint64_t at);

} // namespace zipfind
