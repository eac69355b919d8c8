#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "carver/DeviceWindow.h"
#include "carver/zip/ZipRecords.h"
#include "carver/zip/ZipSearch.h"

namespace zipfind {

// The rules that decide where an entry of a broken archive ends, and the
// archive with it, each named in the decision it makes: first the records
// of the archive's own that its search found (a record proves only with
// every field it can check), then, where they do not say, the rules for the
// rest. Bytes alone cannot tell whether what follows such an archive's last
// proven byte is its data or another file's, so those are fixed: a file at
// a sector start, then one unreadable stretch, the first its data runs
// into.
enum class TailRule : uint8_t {
    // The archive's own records.
    // Its own directory (its end record's, the offsets counted from this
    // archive's first byte) names the local header the walk is at, or the
    // entry the walk was in: whatever the walk met there, the entry lies as
    // the directory says, and the archive goes on at the next record it
    // names.
    Directory,
    // The entry's own descriptor, proven by every field it can check: its
    // sizes and CRC-32, or its sizes and a record right after it.
    OwnDescriptor,
    // The archive's end record, whose directory ends right before it.
    EndRecord,
    // A descriptor whose sizes fit the entry's data while its CRC-32 fails
    // (the data is damaged), and nothing better was found after it: the
    // entry ends there, its data unchecked.
    DamagedDescriptor,
    // A later local header whose own CRC-32 proves its entry's data, and
    // that no other file begun before it holds: the damaged data ends right
    // before it, and the archive goes on there.
    ProvingHeader,
    // A record stands right where the damaged entry's data is known to end
    // (or one descriptor after it): the damage lay in the entry's own bytes,
    // and the archive goes on there.
    NextToDataEnd,
    // A record the walk can follow stands past the damaged entry, and
    // nothing proves it the archive's yet: the walk follows it, its own
    // directory to say whether it is.
    FollowedUnproven,
    // Another file's records are never the archive's: the record the walk
    // went on at past a damaged entry is named by another archive's
    // directory, or lies in an archive begun at a sector start on the way:
    // the archive ends where the damaged entry's proof did.
    AnotherArchive,
    // The walk's records end the archive where they stopped.
    Records,
    // A file at a sector start.
    // A file whole on its own (its own end mark ends it) that begins at a
    // sector start after the data began, not as a tar's member: a stored
    // entry that nothing ends keeps every byte up to it, and it is carved.
    // Another archive carved whole is such a file. Among bytes the walk
    // stepped over that nothing after them proves (a stated size's data
    // that shows it was written over: its CRC-32 fails, its stream breaks;
    // the last header's name or extra field, the end record's comment), any
    // file the deep scan would begin there ends them.
    FileAtSectorStart,
    // Free space.
    // The first unreadable stretch the data meets lies in free space (64 KiB
    // of zeros or 0xFF before it, a sector's worth after): the data had
    // ended before it; a stated size's data cut before free space ends where
    // the free space begins.
    FreeSpace,
    // The walk stopped at a local header cut short before free space: its
    // first fields are what is left of the archive.
    HeaderCut,
    // One unreadable stretch.
    // The data takes in the first unreadable stretch it runs into (its end
    // may lie there), counted not whole; nothing past it unless a record of
    // the archive's own vouches for the bytes between.
    Stretch,
    // A deflated stream (or its descriptor, right after it) ran into an
    // unreadable stretch and nothing of the archive's own follows it: that
    // stretch is taken in.
    StreamStretch,
    // A record of the archive lies in an unreadable stretch: its sector is
    // taken in.
    LostInStretch,
    // Nothing proves where the data ends: the archive's proven part ends
    // before the entry.
    NothingProves,
};
const char* TailRuleName(TailRule rule);

// Where the evidence puts the archive's end.
struct TailEnd {
    enum How {
        GoesOn,      // the entry's data ended right before `at`, where the archive goes on
        Checked,     // the entry's own descriptor ends it, its CRC-32 checked, the archive going on at `at`
        Descriptor,  // the entry's own descriptor ends it, the archive going on at `at`
        EndRecord,   // the archive's end record ends it at `at`
        Follows,     // the walk follows the record at `at`, unproven
        TakesIn,     // the data runs into the unreadable sector at `at`, which it takes in
        CutData,     // the data stated was cut at `at`: its bytes before are the entry's, unchecked
        Ends,        // the archive's bytes end at `at`
        Back,        // what the walk took from its first unproven point, `at`, is dropped: it ends there
        Named,       // the archive's directory names the local header the walk is at: its entry lies as the
                     // directory says, the archive going on at `at`
        NamedEnds,   // the archive's directory names the entry the walk was in: its data ends right before `at`,
                     // where the archive goes on, unchecked
        LooksOn,     // the walk's records reach `at`, nothing bounding them: the walk looks on there for the next
                     // record
    } how = Ends;
    uint64_t at = 0;
    TailRule rule = TailRule::NothingProves;
    bool operator==(const TailEnd&) const = default;
};

// The one home of what is known about a broken archive's tail, and of the
// rules that turn it into an end: the data of an entry whose end its search
// looks for (a stored entry, its own end found or not; a deflated stream
// that ran into an unreadable stretch), what lies after its start, where
// the walk's records stopped, and what the archive's own directory and end
// record say there. The walk's own searches and
// the deep scan (as it reads on, while the walk waits for it) feed it alike;
// Decide turns it into the end, the rules' precedence written there once.
class ZipTail {
public:
    // An unreadable stretch met, and what lies around it, once Settle has
    // looked (only the stretch that may decide is looked at).
    struct Gap {
        uint64_t from = 0, to = 0;
        enum Facts : uint8_t {
            Unknown,
            ReadsNow,     // it reads now: no gap
            InFreeSpace,  // free space before and after it: no data runs into it
            InData,       // data may run into it
        } facts = Unknown;
    };

    // The evidence about a stored entry's data from `dataAt` (or one that
    // cannot be decoded: no end of its own shows), or about a deflated
    // stream's that ran into an unreadable stretch at `dataAt`; what was
    // known before is forgotten.
    void Begin(uint64_t dataAt, bool stream = false);
    uint64_t DataAt() const { return m_dataAt; }

    // What this archive's own directory says of where the walk stopped: it
    // names the local header at `header`, which the walk is at, its entry
    // followed by the record at `next`; or it names the entry the walk was
    // in (its header one the walk reached before), whose data ends where
    // the next record begins, at `next`.
    void NamedHeader(uint64_t header, uint64_t next) {
        m_namedHeader = header;
        m_namedNext = next;
    }
    void NamedEntryOver(uint64_t next) { m_namedOver = next; }

    // What the data's search met, from the walk's searches or the deep scan.
    // The entry's own end, as the search found it (a descriptor it proved,
    // its CRC-32 checked or not; a record the walk can follow; the end
    // record): what it found first of those.
    void Found(const SearchResult& r) {
        if (m_found.kind == SearchResult::Nothing) m_found = r;
    }
    // That end as found (the end record and the directory it names).
    const SearchResult& FoundEnd() const { return m_found; }
    // An unreadable stretch.
    void Stretch(uint64_t from, uint64_t to);
    // Another archive's record (a place no entry's data runs over): nothing
    // met past it is this archive's.
    void OtherArchive(uint64_t at) { m_barrier = std::min(m_barrier, at); }
    // A local header whose own CRC-32 proves its entry's data.
    void Prover(uint64_t at) {
        if (m_prover == kNowhere) m_prover = at;
    }
    // A descriptor whose sizes fit the data, its CRC-32 failing, no record
    // after it, ending at `next`: the entry's end unless a better one is
    // found.
    void Damaged(uint64_t next) {
        if (m_damaged == kNowhere) m_damaged = next;
    }
    // A file whole on its own (its own end mark ends it), `at` to `end`,
    // that the scan found over the data; `tarMember` tells when asked
    // whether a tar's header stands right before it.
    // True when it is the first such file, which may decide.
    bool WholeFile(uint64_t at, uint64_t end, const std::function<bool()>& tarMember);
    bool WantsWholeFiles() const { return m_wholeAt == kNowhere; }
    // The entry's end was not found, but a record the walk can follow stands
    // at `at` after it; the entry's data is known to end at `endedAt`
    // (kNowhere: not known).
    void Followed(uint64_t at, uint64_t endedAt) {
        m_followedAt = at;
        m_endedAt = endedAt;
    }
    // That record stands right where the data ends, or one descriptor after.
    bool NextToDataEnd() const;
    // That record proved to be another archive's (its directory names it, or
    // it lies in one begun at a sector start on the way); what was proven of
    // the damaged entry ended at `provenTo`.
    void AnothersRecord(uint64_t provenTo) { m_anothers = provenTo; }
    // Another archive's end record places that archive's first byte at
    // `at`, a local header the walk reached (or stepped over going on past
    // a damaged entry): this archive ends there at the latest.
    void Placed(uint64_t at) { m_placed = at; }
    // The walk went on past an entry whose end nothing proved from `at`, its
    // first unproven point: what it took after that stands only where
    // nothing places another archive there.
    void Unproven(uint64_t at) { m_unproven = at; }
    // Where the walk stopped: the archive's own end record has a directory
    // that names every record it took unproven, which then stand; or the
    // walk stopped at an unreadable sector, where what would prove them
    // (the directory) may lie, and they stay, unproven.
    void UnprovenNamed() { m_unprovenNamed = true; }
    void StoppedInStretch() { m_stoppedInStretch = true; }

    // What is still wanted: another archive's records (until one is met),
    // and local headers that may prove their data (until one does).
    bool WantsBarriers() const { return m_barrier == kNowhere; }
    bool WantsProvers() const { return WantsBarriers() && m_prover == kNowhere; }
    // Whether a header met (a central one where `central`; `sectorStart`: it
    // begins a sector) is still wanted, as another archive's or as one that
    // may prove its data.
    bool WantsHeader(bool central, bool sectorStart) const {
        return (WantsBarriers() && AnothersPlace(central, sectorStart)) || (!central && WantsProvers());
    }
    // Whether the local header at `at` is still to be asked whether it
    // proves its data: one after the data began, before another archive's
    // record, while none has proven.
    // (Its own end found, none is.)
    bool AsksProver(uint64_t at) const {
        return m_found.kind == SearchResult::Nothing && at > m_dataAt && !PastBarrier(at) && m_prover == kNowhere;
    }
    bool DamagedMet() const { return m_damaged != kNowhere; }

    // Where a header the walk can follow is another archive's, which no
    // entry's data holds: a central one anywhere, a local one where it
    // begins a sector (where the deep scan begins an archive). The one
    // place that says so.
    static bool AnothersPlace(bool central, bool sectorStart) { return central || sectorStart; }

    // Where the walk's records led and stopped (`walked`), and what bounds
    // the bytes they say are the archive's: a file at a sector start among
    // bytes that nothing after them proves, the start of free space a
    // stated size's data was cut before, the end of the fields of a header
    // cut short before free space (where the walk stopped at it), the end
    // of the unreadable sector a record or the data lies in. The decision
    // is then the archive's end.
    void Stop(uint64_t walked) {
        m_stopped = true;
        m_walked = walked;
        m_endRecord = m_lookOn = false;
        m_fileStart = m_freeCut = m_headerCut = m_stretchEnd = kNowhere;
    }
    // The walk stopped at the end of the archive's own end record (its
    // comment too, where its directory's fields hold).
    void ByEndRecord() { m_endRecord = true; }
    // The walk stopped where an entry's stated size ends and neither its
    // descriptor nor a record stands: unless something bounds the bytes
    // before, it looks on there for the next record.
    void LookOn() { m_lookOn = true; }
    void FileStart(uint64_t at) { m_fileStart = std::min(m_fileStart, at); }
    uint64_t FileStartSoFar() const { return m_fileStart; }
    void FreeCut(uint64_t at) { m_freeCut = at; }
    void HeaderCut(uint64_t end) { m_headerCut = end; }
    void StretchEnd(uint64_t end) { m_stretchEnd = end; }

    // Looks at the stretch that may decide (whether it reads now, what lies
    // around it), through the window of the archive.
    void Settle(DeviceWindow& w);
    // The end the evidence gives.
    TailEnd Decide() const;

    // The first unreadable stretch that data may run into, once settled
    // (kNowhere: none).
    uint64_t FirstStretchAt() const {
        const Gap* g = FirstStretch();
        return g && g->facts == Gap::InData ? g->from : kNowhere;
    }

    // A stretch as Settle would leave it (for a decision's table; or one
    // settled before, for a new decision).
    void SettledStretch(uint64_t from, uint64_t to, Gap::Facts facts) {
        Stretch(from, to);
        if (!m_gaps.empty() && m_gaps.back().from <= from) m_gaps.back().facts = facts;
    }

private:
    // Past another archive's record met: nothing there is this archive's
    // (but that archive carved whole, a file at a sector start).
    bool PastBarrier(uint64_t at) const { return at >= m_barrier; }
    // The first unreadable stretch that is one (kept ones that read now
    // aside), or null.
    const Gap* FirstStretch() const;

    uint64_t m_dataAt = 0;
    bool m_stream = false;
    // What the archive's own directory names.
    uint64_t m_namedHeader = kNowhere, m_namedNext = kNowhere, m_namedOver = kNowhere;
    SearchResult m_found;
    uint64_t m_barrier = kNowhere;
    uint64_t m_prover = kNowhere;
    uint64_t m_damaged = kNowhere;
    // Ascending, every one met: any number of them may read after all, the
    // first that does not deciding (at most one a sector up to the cap).
    std::vector<Gap> m_gaps;
    // The first file whole on its own that the scan found in the data.
    uint64_t m_wholeAt = kNowhere, m_wholeEnd = kNowhere;
    // A record followed past the entry, and where its data is known to end.
    uint64_t m_followedAt = kNowhere, m_endedAt = kNowhere, m_anothers = kNowhere;
    // Another archive placed over the walk, and where the walk went on unproven.
    uint64_t m_placed = kNowhere, m_unproven = kNowhere;
    bool m_unprovenNamed = false, m_stoppedInStretch = false;
    // Where the walk stopped, and what bounds its bytes.
    bool m_stopped = false, m_endRecord = false, m_lookOn = false;
    uint64_t m_walked = 0;
    uint64_t m_fileStart = kNowhere, m_freeCut = kNowhere, m_headerCut = kNowhere, m_stretchEnd = kNowhere;
};

} // namespace zipfind
