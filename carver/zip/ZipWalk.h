#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "carver/DeviceWindow.h"
#include "carver/LengthFinders.h"
#include "carver/zip/ZipEntryEnd.h"
#include "carver/zip/ZipLaterCheck.h"
#include "carver/zip/ZipRecords.h"
#include "carver/zip/ZipSearch.h"
#include "carver/zip/ZipStream.h"
#include "carver/zip/ZipTail.h"

namespace zipfind {

// The walk of one archive from its first local header, each record stepped
// over by the sizes it holds, up to the end of the central directory. In a
// deep scan it may stop where the search for a stored entry's end has read
// as far ahead of the scan as it may, and go on when the scan has read on.
//
// Past a point where an entry's end is not proven, a record continues the
// archive only when the archive proves it, or when it stands right where the
// damaged entry's data is known to end (or one descriptor after) and nothing
// places it elsewhere. The walk follows others, but what it walks stays
// unproven until an end record whose directory lies where it says (its
// offset counts from this archive's first byte) names or holds each of them;
// otherwise the archive ends at that point, and whatever began there
// (another archive, a document) is a file of its own.
//
// An end record places the archive it ends: its directory's offset, read
// back from where the directory ends, says where that archive's first byte
// is. Where that is a local header this walk reached (after its own first),
// another archive was written there, over this one's rest: this archive ends
// there, however well the records after it fit (standing next to an entry
// proves nothing), and the other is carved on its own.
//
// Where the walk comes at a proven point to a local header it cannot read (an
// unreadable sector) or to no record at all (another file, another archive
// too, written over it), the archive's own directory, looked for as for a
// header that fails its check, says what stands there: where it names that
// header the walk goes on where the directory puts the next record, the loss
// costing that entry alone, and the file written over it is carved too. In
// a deep scan the same holds where the walk stops at the end of an entry
// whose sizes its header states, its descriptor lost there or standing with
// no record after it, and where a deflated entry's stream breaks or runs
// into another file before its end (that file may have been written over
// the next header from a sector start in the entry's last bytes; the walk
// may have gone on into it, when it is another archive): the next record
// may lie further than a cut is looked past, and the scan reads that far
// anyway. Where the directory then names the entry the walk was in, it says
// where the next record begins.
//
// A local header the walk reached at a proven point is the archive's
// whatever odd field it holds (a version or method no writer writes, a name
// or extra length, a flag, a size that leads nowhere) once this archive's
// own end record has a directory that names it: the directory then says
// where the entry's data lies and where the next record begins, and the
// entry's CRC-32 whether its data is whole. Where nothing names it, it ends
// the archive as before. For a header that fails its check, which only the
// directory can make a record, the end record is looked for as far as the
// archive may reach (in a deep scan by the scan as it reads on); for one that
// passed it and whose data then failed (what a cut looks like too), as far
// as the next proving record is looked for after any unproven end, and on
// only as far as the archive's own records met on the way carry the look
// (Carry), so that a cut archive, whose rest is another file's bytes,
// neither holds back the files after it nor costs a long look. A
// self-extractor's directory, its offsets counted from the program before
// the archive, names the header as well.
class ZipWalk {
public:
    // How far a search for a stored entry's end may read: `bytes` past what
    // the walk proved, or up to `limit` of the file.
    void AheadOfProven(uint64_t bytes) {
        m_reach = bytes;
        m_fromProven = true;
        m_scanReadsOn = true;
    }
    void Reach(uint64_t limit) {
        m_reach = limit;
        m_fromProven = false;
    }
    // How far in the file the walk may read now (in a deep scan: a little
    // ahead of where the scan has read): a look for a deflated entry's
    // descriptor goes no further, and past it the walk steps to the next
    // record only while it has read little there.
    void ReadTo(uint64_t limit) { m_readTo = limit; }
    // Walks on from where it stopped. True when the archive's length is
    // known, false when a search waits for bytes past its reach.
    bool Run(DeviceWindow& w);
    // What the walk measured (unclamped), and proved.
    uint64_t Length() const { return m_length; }
    uint64_t Verified() const { return m_s.verified; }
    // Its own end record ended it, all of it proven.
    bool EndMarked() const { return m_walked && m_s.ended && m_s.verified >= m_length; }
    // The stretches of what it proved that no CRC-32 covers, ascending; and
    // the deflated entries whose CRC-32 is checked only if the scan asks.
    std::vector<ByteSpan> Unchecked() const;
    std::vector<LaterEntry> Later() const;
    // How far what it proved stands whatever it finds on: neither a point it
    // may go back to nor a header whose entry it is still in lies before.
    uint64_t Settled() const {
        uint64_t to = m_s.verified;
        if (m_fallback) to = std::min(to, m_fallback->p);
        if (m_mark) to = std::min(to, m_mark->state.p);
        return to;
    }
    // Where the search that waits began; what the walk would measure if that
    // entry's end were never found.
    uint64_t WaitsAt() const { return m_waitData; }
    // Where the walk stopped reading ahead of the scan (kNowhere: it waits for
    // no such thing), the look for a deflated entry's descriptor or the next
    // record: it goes on by itself once the scan has read on.
    uint64_t WaitsAhead() const {
        if (!m_waiting) return kNowhere;
        return m_waitRecord ? m_s.p : m_waitDeflated ? m_searchedTo : kNowhere;
    }
    uint64_t SearchedTo() const { return m_searchedTo; }
    uint64_t Unfound(DeviceWindow& w) const;
    // The search that waits goes on at `at`, passing what lies before it
    // (whose CRC-32 is then not known, unless the bytes were fed).
    void JumpTo(uint64_t at) {
        if (at <= m_searchedTo) return;
        m_searchedTo = at;
        m_crc.Break();
    }
    // The bytes at `at` that the deep scan read on and looked at for the
    // records that may end the search that waits (null where a sector did
    // not read), and their CRC-32: what the search passes, and what its
    // CRC-32 is of.
    void Feed(uint64_t at, const uint8_t* p, uint64_t n, uint32_t crc) {
        if (!m_waiting || WaitsAhead() != kNowhere || at + n <= m_searchedTo) return;
        if (!p || at > m_searchedTo) m_crc.Break();
        const uint64_t from = std::max(at, m_searchedTo);
        if (!p) m_tail.Stretch(from, at + n);
        if (p && m_waitPlain) {
            if (at < m_searchedTo) m_crc.Feed(m_searchedTo, p + (m_searchedTo - at), size_t(at + n - m_searchedTo));
            else m_crc.Feed(at, p, static_cast<size_t>(n), crc);
        }
        m_searchedTo = at + n;
    }
    bool ChecksBytes() const { return m_waiting && m_waitPlain; }
    // The walk waits for a stored (or undecodable) entry's end.
    bool StoredWait() const {
        return m_waiting && !m_waitRecord && !m_waitDeflated && m_directory != Sought::Seeking;
    }
    // The search for a stored entry's end waits, and what it met still
    // wants such a header (ZipTail::WantsHeader): the records the scan reads
    // on may be another archive's, or prove their own data.
    bool WantsHeader(bool central, bool sectorStart) const {
        return StoredWait() && m_tail.WantsHeader(central, sectorStart);
    }
    // A file whole on its own (its own end mark ends it), `at` to `end`,
    // that the scan found while that search waits; `tarMember` tells, when
    // asked, whether a tar's header stands right before it.
    // True when it is one the walk's end may depend on.
    bool WholeFile(uint64_t at, uint64_t end, const std::function<bool()>& tarMember);
    bool WantsWholeFiles() const { return StoredWait() && m_tail.WantsWholeFiles(); }
    // The fixed part of the local header at `at` that the scan met while the
    // walk waits for it to meet the directory: kept, for a walk that the
    // directory then takes over it to read none of it again.
    void PassedLocal(uint64_t at, plm::ByteView fixed) {
        if (m_directory == Sought::Seeking) KeepLocal(m_passedLocals, at, fixed);
    }
    // The search that waits finds nothing: the walk ends.
    void GiveUp(DeviceWindow& w);

private:
    // All that the walk knows, as it was at a point where it may have to
    // go back.
    struct State {
        uint64_t p = 0;
        bool proven = true;          // the walk came to p by the sizes of what it proved
        bool ended = false;          // the walk reached the end record
        uint64_t gapAt = kNowhere;   // an unreadable sector the archive's structure reaches
        // Where that sector ends, as the window that met it knew (gapAt where
        // none did): as lostEnd.
        uint64_t gapEnd = 0;
        uint64_t lostAt = 0;         // the record whose header could not be read for an unreadable sector
        uint32_t lostBytes = 0;
        // Where that sector ends, as the window that met it knew: the walk
        // may end in a window of its own (a look for the directory that
        // waited for the scan) that never read there.
        uint64_t lostEnd = 0;
        bool search = false;         // look for the end record from p on, up to `limit`
        uint64_t limit = kZipCap;
        uint64_t entries = 0, centrals = 0;
        uint64_t centralAt = kNowhere;  // the last central header stepped over
        uint64_t localAt = kNowhere, localDataAt = 0;  // the last local header read, and where its data begins
        uint64_t oddAt = kNowhere;      // a local header that fails its check, where the walk stopped
        uint64_t verified = 0;
        uint64_t spanFrom = kNowhere;  // the data of an entry stepped over by its stated size, no record after it yet
        uint64_t spanHeader = kNowhere;  // and its local header
        // From the first record that continued the archive only by standing
        // next to a damaged entry's end: what was proven after it counts once
        // the walk ends with nothing placing it elsewhere.
        uint64_t nextTo = kNowhere;
        uint64_t nextToVerified = 0;
        // Entries' data that no CRC-32 proved to be theirs (the deep scan
        // examines it), and encrypted data (or of a method not decoded here),
        // which is the archive's where its own end record ends the walk.
        std::vector<ByteSpan> unchecked, opaque;
        // Deflated entries' data left for a check when the scan finds a
        // file inside it.
        std::vector<LaterEntry> later;
        // An entry stepped over by its stated size, its data proved once a
        // record follows it: its local header.
        uint64_t stepped = kNowhere;
    };
    // The state at the local header whose entry the walk is in, reached at
    // a proven point, while that entry's end is not proven: where the
    // archive's directory may take over. The lists are kept by their sizes.
    struct Mark {
        State state;
        size_t unchecked = 0, opaque = 0, later = 0, headers = 0, besides = 0;
    };
    enum class Proof { Checked, Unchecked, Opaque, Later };
    // What one step of the walk leaves: the walk goes on at p, it stopped
    // (the records end here, or the archive's end record ended it), or a
    // search waits for the scan to read on.
    enum class Step { On, Stopped, Waits };
    // A record stepped over by the size it states goes on only within the
    // cap.
    Step WithinCap() const { return m_s.p > kZipCap ? Step::Stopped : Step::On; }
    // What a local header says of its entry.
    struct LocalEntryFields {
        uint64_t header = 0, dataAt = 0;
        uint16_t flags = 0, method = 0, nameBytes = 0, extraBytes = 0;
        StatedSizes sizes;
        bool Descriptor() const { return (flags & kFlagDataDescriptor) != 0; }
        bool Encrypted() const { return (flags & kFlagEncrypted) != 0; }
        bool Decodable() const { return method == kMethodDeflated && !Encrypted(); }
    };
    // The entry whose local header is at `header`, `bytes` of data at
    // `dataAt`: what its CRC-32 (in the header, else in the descriptor at
    // `descriptorAt`) says of that data.
    Proof ProveEntry(DeviceWindow& w, Inflater& inflater, uint64_t header, uint64_t dataAt, uint64_t bytes,
                     uint64_t descriptorAt = kNowhere);
    // The same by the entry's fields, wherever they were read.
    Proof ProveFields(DeviceWindow& w, Inflater& inflater, uint16_t flags, uint16_t method, uint32_t crc,
                      uint64_t plain, bool plainKnown, uint64_t dataAt, uint64_t bytes);
    // The walk runs over bytes the deep scan has read past (it found the
    // end record that the walk waited for): what it proves from here on it
    // proves by the directory, reading no entry's data again.
    bool BehindTheScan() const { return !m_fromProven && m_reach < kZipCap; }
    void NoteData(uint64_t from, uint64_t to, Proof proof);
    // The data of an entry whose end `end` found (`opaque`: no CRC can be
    // told of it).
    void NoteEnd(const EntryEnd& end, uint64_t dataAt, bool opaque);

    // The walk record by record from p: false while a search waits.
    bool Walk(DeviceWindow& w, Inflater& inflater);
    // The entry stepped over by its stated size: a record after it is what
    // lets its data count, then proved by its CRC-32.
    void ProveStepped(DeviceWindow& w, Inflater& inflater, uint32_t sig);
    // The walk reached a record of signature `sig` (or none) at p: true when
    // it came there by the sizes of what it proved.
    bool Reached(uint32_t sig);
    // The local header at p, reached at a proven point or not.
    Step LocalEntry(DeviceWindow& w, Inflater& inflater, bool provenHere);
    bool ReadLocal(DeviceWindow& w, LocalEntryFields& f) const;
    // Past the scan, the directory that the scan found places the entry at
    // p: true when it names that header, the walk then going on past it.
    bool PlacedByTheDirectory(DeviceWindow& w, Inflater& inflater);
    // The fields of the local header at `at` as the walk met them before
    // (the marked header, or one the look for the directory passed), where
    // it comes back to it behind the scan; else null.
    const LocalFixed* KeptLocal(uint64_t at) const;
    // The entry of this archive's directory that names the local header at
    // `header` and leaves room for it, or null.
    const CentralEntry* NamedEntry(uint64_t header) const;
    // An entry whose data's size only its descriptor says.
    Step SizeInDescriptor(DeviceWindow& w, Inflater& inflater, const LocalEntryFields& f);
    // That entry's end, looked for from where the look stopped, if it did.
    Step DescriptorAfterData(DeviceWindow& w, Inflater& inflater);
    // An entry whose header states its data's size, with no descriptor:
    // stepped over by that size, or ended where its stream says.
    Step StatedSize(DeviceWindow& w, Inflater& inflater, const LocalEntryFields& f);
    // Sizes given in the header and again in a descriptor after the data.
    Step SizeStatedTwice(DeviceWindow& w, Inflater& inflater, const LocalEntryFields& f);
    // The walk stopped in or at the end of the data of the marked entry
    // (its local header at `header`), where its descriptor was lost in an
    // unreadable sector or agreed with the stated sizes with no record after
    // it, or where its deflated stream broke or ran into another file before
    // its end (another file written over the next header, from a sector
    // start in this entry's last bytes): in a deep scan the directory is
    // looked for as for a lost header, as far as the archive's end record
    // can lie, the scan reading on; the next record may lie far past the
    // look a cut is given.
    void DirectoryToSayAfter(uint64_t header) {
        if (m_scanReadsOn && m_mark && m_mark->state.p == header && m_directory != Sought::None)
            m_oddHeader = true;
    }
    // The descriptor at `at` (the stated size's end), or the record after it
    // at `next` (0: none), is not there: the archive was cut here, or a
    // record is damaged. The stated size proves nothing: the data ends where
    // its stream breaks, and no later than another file that begins inside
    // it.
    Step DescriptorMissing(DeviceWindow& w, Inflater& inflater, const LocalEntryFields& f, uint64_t at,
                           uint64_t next);
    // The entry whose data begins at `dataAt` ended as `end` says.
    Step EntryEnded(DeviceWindow& w, const EntryEnd& end, uint64_t dataAt, bool opaque);
    Step CentralHeader(DeviceWindow& w);
    Step EndOfDirectory(DeviceWindow& w);
    // The records stepped over by the length they state, and where none
    // stands.
    Step SizedRecord(DeviceWindow& w, uint32_t sig);
    void MarkEntry(uint64_t header);
    // The walk stopped short of the end record inside the marked entry: this
    // archive's directory may name its header.
    // (A header lost in an unreadable sector is named as well.)
    bool DirectoryMayName() const {
        return m_mark && !m_s.ended && (m_s.lostBytes == 0 || m_oddHeader) &&
               m_s.gapAt == kNowhere && m_directory != Sought::None;
    }
    // The walk came at a proven point, before the directory, to a local
    // header it cannot read (an unreadable sector) or to no record (another
    // file written over it): only this archive's directory can say what
    // stands there. True when the directory, already found, names it, the
    // walk then going on past it; else the point is marked for the
    // directory to be looked for, as for a header that fails its check.
    bool NamedByTheDirectory(DeviceWindow& w, Inflater& inflater, bool provenHere);

    // Looks for this archive's end record from the marked header on: false
    // while the search waits for bytes past its reach.
    bool SeekDirectory(DeviceWindow& w);
    // What the search for this archive's end record gave: its directory's
    // entries when it found one, else `notFound`.
    enum class Sought;
    void TakeDirectory(DeviceWindow& w, const SearchResult& r, Sought notFound);
    // The header the walk stopped at fails its check.
    Step OddHeader() {
        m_oddHeader = m_mark && m_mark->state.p == m_s.p;
        m_s.oddAt = m_s.p;
        return NoRecord();
    }
    // The directory's word over the marked entry's local fields, as ZipTail
    // decides: true when it names that header (or the entry the mark lies
    // in), the walk then going on where the directory says the next record
    // begins.
    bool ByTheDirectory(DeviceWindow& w, Inflater& inflater);
    // Back to the marked header, as if the walk had just come to it.
    void BackToMark();
    // The entry whose local header is at `header`, named `e`, placed by the
    // directory: the walk goes on at the next record it names, `next`.
    void StepByTheDirectory(DeviceWindow& w, Inflater& inflater, uint64_t header, const CentralEntry& e,
                            uint64_t next);
    // What this archive's directory, found, says of the local header at
    // `header` where the walk is (ZipTail::Decide): whether it names it
    // (`named`: its entry), and with `over`, whether it names the entry the
    // walk was in there.
    TailEnd DirectorySays(uint64_t header, bool over, const CentralEntry*& named) const;
    // The walk at a local header the directory names: it steps over its
    // entry as the directory says. True when it does.
    bool StepIfNamed(DeviceWindow& w, Inflater& inflater);
    // Where the walk stopped short of the end record: the end record looked
    // for a little further (past a record lost in an unreadable sector, or
    // where no record stood), else back to the first unproven point.
    void LookForEnd(DeviceWindow& w);
    // No record stands where the walk is: unless this is the archive's very
    // first byte, its end record may still follow a little further. Ends the
    // walk.
    Step NoRecord() {
        m_s.search = m_s.p > 0;
        m_s.limit = std::min(m_s.p + kGapSearch, kZipCap);
        return Step::Stopped;
    }
    // Where an entry's end leaves the walk: true when it goes on at p.
    bool After(DeviceWindow& w, const EntryEnd& end);
    // A local header at `at`, followed past damage, whose own CRC-32 proves
    // its entry's data: the archive goes on there.
    bool ProvenHeader(DeviceWindow& w, uint64_t at);
    // The end record at `recordAt` ends the walk: the archive's end when it
    // proves what was walked after an unproven point, else that point.
    void EndRecord(DeviceWindow& w, uint64_t recordAt, const Directory& d);
    // The search for a stored entry's descriptor: false while it waits.
    bool StoredSearch(DeviceWindow& w, Inflater& inflater, EntryEnd& end);
    // Where that entry ends, as the evidence its search gathered says
    // (ZipTail): its own end found, or what the tail's rules make of the rest.
    EntryEnd StoredEnd(DeviceWindow& w);
    // How far a search that may wait for the scan reads now.
    uint64_t SearchLimit() const {
        return std::min(m_fromProven ? AddSaturated(m_s.verified, m_reach) : m_reach, kZipCap);
    }
    // A search that found nothing up to `limit`, short of the cap, waits for
    // the scan to read on from where it stopped: true then.
    bool WaitsForTheScan(const SearchResult& r, uint64_t limit);
    void Finish(DeviceWindow& w);
    // How far the data of the entry stepped over by its stated size, no
    // record after it, shows itself the entry's own: all of it unless its
    // CRC-32 fails (stored) or its stream breaks (deflated); what cannot be
    // told (an unreadable sector in it) shows nothing else.
    uint64_t StatedDataOwnTo(DeviceWindow& w);
    void Verify(uint64_t bytes) {
        if (m_fallback) return;
        uint64_t& to = m_s.nextTo != kNowhere ? m_s.nextToVerified : m_s.verified;
        to = std::max(to, bytes);
    }
    // The end record at `recordAt` places another archive at a local header
    // this walk reached: true when it does, this archive then ending there.
    bool OtherArchive(DeviceWindow& w, uint64_t recordAt);
    // The end record at `recordAt`, not this archive's, has a directory that
    // names a record where the walk went on past a damaged entry: that
    // record was its archive's, and this one ends where the damaged entry's
    // proof did. True when it does.
    bool WentOnIntoAnother(DeviceWindow& w, uint64_t recordAt);
    // The archive ends at `at`, before what the walk took after it.
    void CutAt(uint64_t at);
    struct Beside;
    // The record `b` the walk went on at past a damaged entry proved another
    // archive's: what that says of this one's end (it ends where the damaged
    // entry's proof did, `provenTo`, or in the first unreadable stretch its
    // data ran into), put in `tail`.
    void AnothersAfter(ZipTail& tail, const Beside& b, uint64_t provenTo) const;
    // The archive ends before another archive's records as `tail` decides
    // (ZipTail): cut there, or back to its first unproven point.
    TailEnd EndBeforeAnothers(ZipTail& tail);
    // And what the walk took from `at` on was another archive's: the
    // directory of this one is to say what stands there.
    void ForgetFrom(uint64_t at);
    // The central header at `at` as the first of this archive's directory:
    // it names a local header the walk reached (or the first entry, offsets
    // counted from before it).
    bool OwnDirectoryAt(DeviceWindow& w, uint64_t at) const;
    void Lost(DeviceWindow& w, uint64_t at, uint32_t bytes) {
        if (!w.Unreadable(at, bytes)) return;
        m_s.lostAt = at;
        m_s.lostBytes = bytes;
        m_s.lostEnd = w.PastGap(at, bytes);
    }
    void GoBack() {
        m_s = *m_fallback;
        m_fallback.reset();
        m_followed.clear();
    }

    State m_s;
    std::optional<State> m_fallback;  // the walk's state at the first unproven point
    std::optional<Mark> m_mark;
    // This archive's own end record and the directory it names, once looked
    // for.
    enum class Sought { Not, Seeking, Found, None };
    Sought m_directory = Sought::Not;
    Directory m_named;
    std::vector<CentralEntry> m_namedEntries;
    // The local headers whose fields the walk keeps (KeptLocal): the last
    // one it marked, and those the look for the directory passed.
    std::optional<LocalFixed> m_markedLocal;
    std::vector<LocalFixed> m_passedLocals;
    bool m_endLooked = false;         // LookForEnd ran since the walk stopped
    // The walk stopped where only the directory can say what stands: at the
    // marked header, which fails its check, or at a point past it where no
    // record stands or none can be read.
    bool m_oddHeader = false;
    std::vector<uint64_t> m_followed; // the records followed past unproven points
    std::vector<uint64_t> m_headers;  // the local headers the walk reached, ascending
    // The records that continued the archive by standing next to a damaged
    // entry's end, and where that entry's data was known to end.
    struct Beside {
        uint64_t record;   // the record the archive went on at
        uint64_t endedAt;  // where the damaged entry's data was known to end
        uint64_t header;   // that entry's local header
        uint64_t provenTo; // and where what was proven of it ended
        uint64_t stretchAt; // the first unreadable stretch its data ran into before the record
    };
    std::vector<Beside> m_besides;
    bool m_walked = false;            // the walk has stopped; only Finish is left
    // The walk as it ended in the guess at its length made when it began to
    // wait for the scan to meet its directory (where only the directory can
    // say what stands at the point it stopped): the scan then still held
    // what that end looks at. When the directory never comes, the walk ends
    // so, and reads none of it again long after the scan has passed it.
    mutable std::shared_ptr<const ZipWalk> m_guessed;
    bool EndsAsGuessed();
    bool m_waiting = false;
    uint64_t m_waitData = 0;          // the stored entry whose end is searched for
    bool m_waitPlain = false;
    bool m_waitWide = false;          // a ZIP64 entry's: its descriptor has 64-bit sizes
    bool m_waitDeflated = false;      // the entry whose descriptor is looked for is deflated
    bool m_waitRecord = false;        // the walk waits before the record at p
    DescriptorSearch m_descriptorSearch;
    uint64_t m_readTo = kZipCap;
    uint64_t m_searchedTo = 0;
    Carry m_carry;                    // how far the records met carry the look for a passed header's directory
    // What that search met after the entry's data began.
    ZipTail m_tail;
    DataCrc m_crc{0};
    uint64_t m_reach = kZipCap;
    bool m_fromProven = false;
    // A deep scan reads on over what follows the archive: a look that may
    // have to run far (for the directory past a lost record) waits for it,
    // the disk still read once; outside a scan such a look would read all
    // that follows.
    bool m_scanReadsOn = false;
    // The walk's own decoder (a copy of the walk sets up one of its own).
    struct OwnInflater : Inflater {
        OwnInflater() = default;
        OwnInflater(const OwnInflater&) : Inflater() {}
        OwnInflater& operator=(const OwnInflater&) { return *this; }
    };
    OwnInflater m_decoder;
    uint64_t m_length = 0;
};

} // namespace zipfind
